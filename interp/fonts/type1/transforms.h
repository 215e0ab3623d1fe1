// The engine's current point transforms (forward and inverse, chosen by the matrix's shape) and transformed lengths.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

struct Type1Instance;

using PointTransform = void (*)(const FixedPoint* in, FixedPoint* out);

// Matrix kinds: 1 b = c = 0; 2 a = d = 0; 3 any other.
constexpr int32_t kTransformDiagonal = 1;
constexpr int32_t kTransformAntiDiagonal = 2;
constexpr int32_t kTransformGeneral = 3;

struct CurrentTransform {
  int32_t kind;
  int32_t inverseKind;
  Fixed m[6];  // a, b, c, d, tx, ty
  Fixed inverse[6];
  PointTransform forward;   // without translation
  PointTransform forwardT;  // with translation
  PointTransform inverseD;  // inverse without translation
  PointTransform inverseT;  // inverse with translation
};

// The one current transformation of the engine.
extern CurrentTransform g_currentTransform;

// Stores the matrix and chooses the procedures; 2 (inverse procedures kept)
// when the matrix cannot be inverted, else 0.
int32_t SetCurrentTransform(const Fixed* m);
// The instance matrix as the current one (pairs swapped when swapped is set).
int32_t LoadInstanceTransform(const Type1Instance* inst, bool swapped);

// The point transform of unhinted runs: the current transform with translation.
void PlainTransform(const FixedPoint* in, FixedPoint* out);

// max(|x'|, |y'|) + min(|x'|, |y'|) * 22046 / 65536 of the vector transformed without translation.
Fixed TransformedLength(FixedPoint v);
void AxisLengths(const Type1Instance* inst, Fixed value, Fixed* x, Fixed* y);
// The transformed length of (0, width) rounded to whole pixels, less one
// pixel when subtract is set, never below 0; 0 for width 0.
Fixed RoundedStemWidth(Fixed width, Fixed onePixel, bool subtract);

// Inversion of a matrix with translation (1, or 0 on overflow); defined with
// the charstring support procedures.
int32_t InvertTransform(const Fixed* m, Fixed* inverse);
