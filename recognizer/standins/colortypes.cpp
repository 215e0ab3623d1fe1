/*
 * Does the component-wise arithmetic of the colour types. Sums and products of triples wrap in 16
 * bits, whereas rounding a vector into a triple stops at the 16-bit limits. Vectors keep
 * fractions, so lengths and directions are worked out in them.
 */
#include "recognizer/standins/colortypes.h"

#include <cmath>

#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"

namespace {

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, and 40000 becomes 32767.
int16_t RoundToInt16(double value) {
  double r = std::round(value);
  if (r > INT16_MAX) return INT16_MAX;
  if (r < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(r);
}

}  // namespace

void ColorTriple::Subtract(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] - other.c[i]);
}

void ColorTriple::Add(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] + other.c[i]);
}

void ColorTriple::Scale(int32_t factor) {
  // Multiplied in 64 bits, because a 16-bit component times a 32-bit factor can overflow 32 bits.
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(static_cast<int32_t>(static_cast<int64_t>(c[i]) * factor));
}

void ColorTriple::Divide(int32_t divisor) {
  if (divisor == 0) return;
  // Integer division drops the fraction towards zero: 21 / 2 is 10 and -21 / 2 is -10.
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] / divisor);
}

void ColorTriple::RoundFrom(const ColorVector& v) {
  for (int32_t i = 0; i < 3; ++i) c[i] = RoundToInt16(v.v[i]);
}

void ColorTriple::MaxWith(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i)
    if (other.c[i] > c[i]) c[i] = other.c[i];
}

void ColorTriple::MinWith(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i)
    if (other.c[i] < c[i]) c[i] = other.c[i];
}

void ColorVector::FromTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] = t.c[i];
}

void ColorVector::Subtract(const ColorVector& other) {
  for (int32_t i = 0; i < 3; ++i) v[i] -= other.v[i];
}

void ColorVector::Add(const ColorVector& other) {
  for (int32_t i = 0; i < 3; ++i) v[i] += other.v[i];
}

void ColorVector::AddTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] += t.c[i];
}

void ColorVector::SubtractTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] -= t.c[i];
}

void ColorVector::Scale(double factor) {
  for (double& x : v) x *= factor;
}

void ColorVector::Divide(double divisor) {
  if (divisor == 0.0) return;
  for (double& x : v) x /= divisor;
}

void ColorVector::ClampMax(double limit) {
  for (double& x : v)
    if (x > limit) x = limit;
}

void ColorVector::ClampMin(double limit) {
  for (double& x : v)
    if (x < limit) x = limit;
}

// Gives a direction and its opposite one form: (0, -2, 5) becomes (0, 2, -5), and a zero vector
// stays.
void ColorVector::Canonicalize() {
  for (double x : v) {
    if (x == 0.0) continue;
    if (x < 0.0) Scale(-1.0);
    return;
  }
}

void ColorVector::Normalize(const ColorVector& reference) {
  ColorVector d = *this;
  d.Subtract(reference);
  double length = std::sqrt(d.v[0] * d.v[0] + d.v[1] * d.v[1] + d.v[2] * d.v[2]);
  // Also keeps a zero length from becoming the divisor below.
  if (length <= 1.0) return;
  // A difference of (3, 4, 0) has length 5, so it is scaled by 14 to (42, 56, 0).
  d.Scale(70.0 / length);
  *this = reference;
  Add(d);
}

void ExpandColorTriple(const ColorTriple& in, ColorTriple* out) {
  for (int32_t i = 0; i < 3; ++i) {
    int32_t c = in.c[i];
    // The 70 is half the divisor and rounds to nearest: 35 gives 17920 / 140 = 128.
    out->c[i] = c == 0 ? int16_t{0} : Wrap16((c * 510 + 70) / 140);
  }
}

void ColorCluster::FreeArea() {
  // The pointer is cleared because the destructor calls this again.
  PoolDelete(area);
  area = nullptr;
}
