// The current point transforms of the engine, chosen by the matrix's kind, and transformed lengths.
#include "interp/fonts/type1/transforms.h"

#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/instance.h"

namespace {

// The translation plays no part in the kind. The diagonal test comes first, so a matrix with four
// zero coefficients counts as diagonal.
int32_t KindOf(const Fixed* m) {
  if (m[1] == 0 && m[2] == 0) return kTransformDiagonal;
  if (m[0] == 0 && m[3] == 0) return kTransformAntiDiagonal;
  return kTransformGeneral;
}

template <int32_t Kind, bool Translate, bool Inverse>
void Apply(const FixedPoint* in, FixedPoint* out) {
  const Fixed* m = Inverse ? g_currentTransform.inverse : g_currentTransform.m;
  // Both coordinates are read before anything is written, so in and out may be the same point.
  Fixed x = in->x, y = in->y, rx, ry;
  if (Kind == kTransformDiagonal) {
    rx = FixedMul(m[0], x);
    ry = FixedMul(m[3], y);
  } else if (Kind == kTransformAntiDiagonal) {
    rx = FixedMul(m[2], y);
    ry = FixedMul(m[1], x);
  } else {
    rx = SaturatedAdd(FixedMul(m[0], x), FixedMul(m[2], y));
    ry = SaturatedAdd(FixedMul(m[1], x), FixedMul(m[3], y));
  }
  if (Translate) {
    rx = SaturatedAdd(rx, m[4]);
    ry = SaturatedAdd(ry, m[5]);
  }
  out->x = rx;
  out->y = ry;
}

// Without a translation both pointers get the same function, which spares the two additions.
template <bool Inverse>
void Choose(int32_t kind, bool translated, PointTransform* plain, PointTransform* withT) {
  switch (kind) {
    case kTransformDiagonal:
      *plain = Apply<kTransformDiagonal, false, Inverse>;
      *withT = translated ? Apply<kTransformDiagonal, true, Inverse> : *plain;
      break;
    case kTransformAntiDiagonal:
      *plain = Apply<kTransformAntiDiagonal, false, Inverse>;
      *withT = translated ? Apply<kTransformAntiDiagonal, true, Inverse> : *plain;
      break;
    default:
      *plain = Apply<kTransformGeneral, false, Inverse>;
      *withT = translated ? Apply<kTransformGeneral, true, Inverse> : *plain;
      break;
  }
}

}  // namespace

// Starts as the identity, so points can be transformed before any matrix is set.
CurrentTransform g_currentTransform = {kTransformDiagonal,
                                       kTransformDiagonal,
                                       {kFixedOne, 0, 0, kFixedOne, 0, 0},
                                       {kFixedOne, 0, 0, kFixedOne, 0, 0},
                                       Apply<kTransformDiagonal, false, false>,
                                       Apply<kTransformDiagonal, false, false>,
                                       Apply<kTransformDiagonal, false, true>,
                                       Apply<kTransformDiagonal, false, true>};

int32_t SetCurrentTransform(const Fixed* m) {
  CurrentTransform& t = g_currentTransform;
  for (int i = 0; i < 6; ++i) t.m[i] = m[i];
  t.kind = KindOf(m);
  Choose<false>(t.kind, m[4] != 0 || m[5] != 0, &t.forward, &t.forwardT);
  // The inverse is built in a local array, so a matrix that cannot be inverted returns 2 with the
  // forward side already replaced and the stored inverse still that of the earlier matrix.
  Fixed inverse[6];
  if (!InvertTransform(m, inverse)) return 2;
  for (int i = 0; i < 6; ++i) t.inverse[i] = inverse[i];
  t.inverseKind = KindOf(inverse);
  Choose<true>(t.inverseKind, inverse[4] != 0 || inverse[5] != 0, &t.inverseD, &t.inverseT);
  return 0;
}

int32_t LoadInstanceTransform(const Type1Instance* inst, bool swapped) {
  Fixed m[6];
  for (int i = 0; i < 6; ++i) m[i] = inst->matrix[i];
  if (swapped) {
    // Exchanging each pair swaps the x and y of the result: a diagonal {a, 0, 0, d} becomes the
    // antidiagonal {0, a, d, 0}. Only the local copy changes.
    for (int i = 0; i < 6; i += 2) {
      Fixed t = m[i];
      m[i] = m[i + 1];
      m[i + 1] = t;
    }
  }
  return SetCurrentTransform(m);
}

// Despite the name, the translation is included.
void PlainTransform(const FixedPoint* in, FixedPoint* out) { g_currentTransform.forwardT(in, out); }

// Estimates the length without a square root as the larger part plus about 0.336 of the smaller:
// (3, 4) gives about 5.009 instead of 5. It is exact along an axis, and the translation is left
// out because v is a distance.
Fixed TransformedLength(FixedPoint v) {
  FixedPoint t;
  g_currentTransform.forward(&v, &t);
  Fixed ax = FixedMagnitude(t.x), ay = FixedMagnitude(t.y);
  Fixed hi = ax > ay ? ax : ay;
  Fixed lo = ax > ay ? ay : ax;
  return SaturatedAdd(hi, FixedMul(lo, 22046));
}

// The lengths come from the current transform, not from the instance, so the wanted matrix must be
// set beforehand.
void AxisLengths(const Type1Instance*, Fixed value, Fixed* x, Fixed* y) {
  *x = TransformedLength({value, 0});
  *y = TransformedLength({0, value});
}

Fixed RoundedStemWidth(Fixed width, Fixed onePixel, bool subtract) {
  if (width == 0) return 0;
  Fixed l = TransformedLength({0, width});
  // Rounds to the nearest whole pixel. A length of 2.6 becomes 3, or 2 after subtracting a
  // onePixel of 1; 0.4 becomes 0, and the final test keeps the subtraction from going negative.
  l = static_cast<Fixed>((static_cast<int64_t>(l) + 0x8000) & ~int64_t{0xFFFF});
  if (subtract) l -= onePixel;
  return l < 0 ? 0 : l;
}
