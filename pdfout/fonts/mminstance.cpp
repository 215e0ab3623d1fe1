// The Multiple Master instance vector of a font: its weights or its design coordinates.
#include "pdfout/fonts/mminstance.h"

#include <cmath>

#include "interp/access.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/type1/charstrings.h"

namespace {

// Turns the blend entries of a Multiple Master font into one integer vector, either the weights in
// thousandths or a design coordinate per axis. ComputeMMInstanceVector gathers the entries, picks
// the form and fills the vector; for design coordinates it blends the masters' positions and sends
// the result through DesignValue. A missing entry means the font is no instance and answers false,
// while an entry with bad contents raises invalidfont from the number and array helpers.
bool ArrayEntry(const PSObject& dict, int32_t key, PSObject* out) {
  return DictFind(dict, PDFName(key), out) && IsArrayLike(*out);
}

double Number(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Integer) return ObjInt(o);
  if (ObjType(o) == PSObjectType::Real) return ObjReal(o);
  PDFRaiseInvalidFont();
}

double NumberAt(const PSObject& array, uint32_t i) {
  // The index is checked before the fetch, so an array that is too short is reported as a bad
  // font.
  if (!IsArrayLike(array) || i >= ObjectLength(array)) PDFRaiseInvalidFont();
  PSObject e;
  ArrayGet(array, i, &e);
  return Number(e);
}

PSObject ArrayAt(const PSObject& array, uint32_t i) {
  if (!IsArrayLike(array) || i >= ObjectLength(array)) PDFRaiseInvalidFont();
  PSObject e;
  ArrayGet(array, i, &e);
  if (!IsArrayLike(e)) PDFRaiseInvalidFont();
  return e;
}

int32_t Truncated(double v) {
  // Written as a negated comparison so that NaN fails too; the limit lies below the int32_t
  // maximum of 2147483647, which keeps the cast defined.
  if (!(std::fabs(v) < 2.0e9)) PDFRaiseInvalidFont();
  return static_cast<int32_t>(v);
}

// The design value of normalized coordinate v through a map of (design, normalized) pairs.
int32_t DesignValue(const PSObject& map, double v) {
  // The search expects normalized values in ascending order. With the map [[100 0] [900 1]] and v
  // = 0.7, k stops at 1 and the result is 100 + 0.7 * 800 = 660.
  uint32_t n = ObjectLength(map);
  if (n == 0) PDFRaiseInvalidFont();
  auto design = [&](uint32_t k) { return NumberAt(ArrayAt(map, k), 0); };
  auto normal = [&](uint32_t k) { return NumberAt(ArrayAt(map, k), 1); };
  uint32_t k = 0;
  while (k < n && normal(k) < v) ++k;
  if (k < n && normal(k) == v) return static_cast<int32_t>(std::lround(design(k)));
  // One pair gives no slope, so its design value serves for any v.
  if (n == 1) return static_cast<int32_t>(std::lround(design(0)));
  uint32_t a, b;
  if (k == 0) {
    a = 0, b = 1;  // below the first pair
  } else if (k == n) {
    // The last segment is extended beyond its end: with the map above, v = 1.1 gives 980.
    a = n - 2, b = n - 1;  // beyond the last
  } else {
    a = k - 1, b = k;
  }
  double span = normal(b) - normal(a);
  // Neighbouring pairs with the same normalized value would divide by zero.
  if (span == 0) PDFRaiseInvalidFont();
  double d = design(a) + (v - normal(a)) * (design(b) - design(a)) / span;
  return Truncated(d + 0.5);
}

}  // namespace

bool ComputeMMInstanceVector(const PSObject& font, int32_t** vector, int32_t* count, bool* weights) {
  *vector = nullptr;
  *count = 0;
  *weights = false;
  PSObject weightVector, info, positions, maps, axes;
  // The outputs are already cleared, so a false answer leaves a null vector and a zero count.
  if (!ArrayEntry(font, pdfname::WeightVector, &weightVector) || !DictFind(font, PDFName(pdfname::FontInfo), &info) ||
      ObjType(info) != PSObjectType::Dictionary || !ArrayEntry(info, pdfname::BlendDesignPositions, &positions) ||
      !ArrayEntry(info, pdfname::BlendDesignMap, &maps) || !ArrayEntry(info, pdfname::BlendAxisTypes, &axes))
    return false;
  uint32_t masters = ObjectLength(weightVector);
  if (masters == 0 || masters > static_cast<uint32_t>(kCSMaxWeights)) PDFRaiseInvalidFont();
  PSObject priv, o;
  // Only the presence of NDV or CDV matters; the value found is not used.
  bool byWeights = DictFind(font, PDFName(pdfname::Private), &priv) && ObjType(priv) == PSObjectType::Dictionary &&
                   (DictFind(priv, PDFName(pdfname::NDV), &o) || DictFind(priv, PDFName(pdfname::CDV), &o));
  uint32_t n = byWeights ? masters : ObjectLength(axes);
  // The size is bounded before the allocation, and an empty vector is refused.
  if (n == 0 || n > 64) PDFRaiseInvalidFont();
  auto* out = static_cast<int32_t*>(PDFAllocZeroedOrLimit(n, sizeof(int32_t)));
  // The helpers raise while the vector is still owned here, so it is freed before the error goes
  // on; the caller's pointer is set only after the loop.
  try {
    for (uint32_t j = 0; j < n; ++j) {
      if (byWeights) {
        // A weight of 0.25 becomes 250.
        out[j] = Truncated(NumberAt(weightVector, j) * 1000.0);
        continue;
      }
      double v = 0;
      // The coordinate on axis j is the weighted sum over the masters: weights 0.3 and 0.7 at
      // positions 0 and 1 give 0.7.
      for (uint32_t i = 0; i < masters; ++i) v += NumberAt(weightVector, i) * NumberAt(ArrayAt(positions, i), j);
      out[j] = DesignValue(ArrayAt(maps, j), v);
    }
  } catch (...) {
    PDFFree(out);
    throw;
  }
  *vector = out;
  *count = static_cast<int32_t>(n);
  *weights = byWeights;
  return true;
}
