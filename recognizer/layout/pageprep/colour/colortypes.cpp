/*
 * Does the arithmetic on colours as 16-bit triples and as real vectors, and measures their lengths
 * and hue angles. Triple arithmetic wraps in 16 bits, while the length and angle work runs in
 * doubles and comes back to triples by adding 0.5 and truncating. Lengths and angles are taken
 * from the shared reference colour, read afresh on each call, so results follow whatever the
 * analysis record holds then. The arithmetic methods change their object and return it, so calls
 * chain from left to right.
 */
#include "recognizer/layout/pageprep/colour/colortypes.h"

#include <cmath>

#include "recognizer/framework/rectset.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/pageprep/colour/coloranalysis.h"

namespace {

// Slightly below pi, so angles come out a trace large; compare them with a tolerance.
constexpr double kPi = 3.1415926;

// Values out of range stop at the int16 limits; the negated first test also sends NaN to
// INT16_MIN, keeping the cast defined.
int16_t TruncToInt16(double value) {
  if (!(value > INT16_MIN)) return INT16_MIN;
  if (value > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(value);
}

const ColorVector& Origin() { return TheColorAnalysis().reference; }

// A squared distance below 0.5 counts as 0, so a colour within about 0.7 of the origin has no
// length.
double LengthFromOrigin(const ColorVector& v) {
  const ColorVector& o = Origin();
  double square = 0.0;
  for (int32_t i = 0; i < 3; ++i) square += (v.v[i] - o.v[i]) * (v.v[i] - o.v[i]);
  return square < 0.5 ? 0.0 : std::sqrt(square);
}

// The analysis cosine of two directions from the origin: 0 when the
// product of their lengths (a length whose square is below 0.5 counting
// as 0) is below 1, else limited to -1..1.
double DirectionCosine(const ColorVector& a, const ColorVector& b) {
  double la = 0.0, lb = 0.0, dot = 0.0;
  for (int32_t i = 0; i < 3; ++i) {
    la += a.v[i] * a.v[i];
    lb += b.v[i] * b.v[i];
    dot += a.v[i] * b.v[i];
  }
  double n = (la < 0.5 ? 0.0 : std::sqrt(la)) * (lb < 0.5 ? 0.0 : std::sqrt(lb));
  if (n < 1.0) return 0.0;
  double c = dot / n;
  return c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c);
}

}  // namespace

ColorTriple& ColorTriple::Add(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] + other.c[i]);
  return *this;
}

ColorTriple& ColorTriple::Subtract(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] - other.c[i]);
  return *this;
}

// The product is formed in 64 bits because a large factor could overflow int32 before the wrap.
ColorTriple& ColorTriple::Scale(int32_t factor) {
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(static_cast<int32_t>(static_cast<int64_t>(c[i]) * factor));
  return *this;
}

ColorTriple& ColorTriple::Divide(int32_t divisor) {
  if (divisor == 0) return *this;
  // The divisor is wrapped first, so a non-zero one such as 65536 becomes 0 and must be caught
  // again.
  int16_t d = Wrap16(divisor);
  if (d == 0) return *this;
  for (int32_t i = 0; i < 3; ++i) c[i] = Wrap16(c[i] / d);
  return *this;
}

ColorTriple& ColorTriple::MinWith(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i)
    if (other.c[i] < c[i]) c[i] = other.c[i];
  return *this;
}

ColorTriple& ColorTriple::MaxWith(const ColorTriple& other) {
  for (int32_t i = 0; i < 3; ++i)
    if (other.c[i] > c[i]) c[i] = other.c[i];
  return *this;
}

int16_t ColorTriple::MaxComponent() const {
  int16_t m = c[0];
  for (int16_t x : c)
    if (x > m) m = x;
  return m;
}

int16_t ColorTriple::MinComponent() const {
  int16_t m = c[0];
  for (int16_t x : c)
    if (x < m) m = x;
  return m;
}

// Components must lie in 0-255 to keep their own byte: 256 in the first would set the lowest bit
// of the second.
int32_t ColorTriple::ToColorValue() const {
  // Shifted as unsigned, so that a negative component cannot make the shift undefined.
  uint32_t v = static_cast<uint16_t>(c[0]) | static_cast<uint32_t>(static_cast<uint16_t>(c[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint16_t>(c[2])) << 16;
  return static_cast<int32_t>(v);
}

// Opposite directions thus share one form. The loop stops at the first non-zero component, before
// the negated values could be read.
ColorTriple& ColorTriple::Canonicalize() {
  for (int16_t x : c) {
    if (x == 0) continue;
    if (x < 0) Scale(-1);
    break;
  }
  return *this;
}

// Halves go up, towards plus infinity: 2.5 becomes 3, and -2.5 becomes -2.
ColorTriple& ColorTriple::RoundFrom(const ColorVector& v) {
  for (int32_t i = 0; i < 3; ++i) c[i] = TruncToInt16(v.v[i] + 0.5);
  return *this;
}

void ColorTriple::ToAngles(double* angle1, double* angle2) const {
  ColorVector v;
  v.FromTriple(*this);
  v.ToAngles(angle1, angle2);
}

ColorVector& ColorVector::FromTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] = t.c[i];
  return *this;
}

ColorVector& ColorVector::AddTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] += t.c[i];
  return *this;
}

ColorVector& ColorVector::SubtractTriple(const ColorTriple& t) {
  for (int32_t i = 0; i < 3; ++i) v[i] -= t.c[i];
  return *this;
}

ColorVector& ColorVector::Add(const ColorVector& other) {
  for (int32_t i = 0; i < 3; ++i) v[i] += other.v[i];
  return *this;
}

ColorVector& ColorVector::Subtract(const ColorVector& other) {
  for (int32_t i = 0; i < 3; ++i) v[i] -= other.v[i];
  return *this;
}

ColorVector& ColorVector::Scale(double factor) {
  for (double& x : v) x *= factor;
  return *this;
}

ColorVector& ColorVector::Divide(double divisor) {
  if (divisor == 0.0) return *this;
  for (double& x : v) x /= divisor;
  return *this;
}

ColorVector& ColorVector::ClampMax(double limit) {
  for (double& x : v)
    if (x > limit) x = limit;
  return *this;
}

ColorVector& ColorVector::ClampMin(double limit) {
  for (double& x : v)
    if (x < limit) x = limit;
  return *this;
}

ColorVector& ColorVector::Canonicalize() {
  for (double x : v) {
    if (x == 0.0) continue;
    if (x < 0.0) Scale(-1.0);
    break;
  }
  return *this;
}

// Within 1 of the origin the direction is too uncertain to stretch, and the early return also
// keeps a zero length out of the division.
ColorVector& ColorVector::Normalize() {
  double length = LengthFromOrigin(*this);
  if (length <= 1.0) return *this;
  const ColorVector& o = Origin();
  for (int32_t i = 0; i < 3; ++i) v[i] = o.v[i] + (v[i] - o.v[i]) * 70.0 / length;
  return *this;
}

void ColorVector::ToAngles(double* angle1, double* angle2) const {
  // The copy is moved to the origin before its sign is settled, since the sign depends on the
  // shifted components.
  ColorVector d = *this;
  d.Subtract(Origin());
  d.Canonicalize();
  ColorVector axis;
  if (std::fabs(d.v[0]) < 0.01 && std::fabs(d.v[1]) < 0.01) {
    *angle1 = 0.0;
  } else {
    // With an axis of length 8, a direction of length 0.71 still gives a product above 1, so
    // DirectionCosine does not discard it as too short.
    axis.Set(0.0, 0.0, 8.0);
    *angle1 = std::acos(DirectionCosine(d, axis)) / kPi * 180.0;
  }
  if (std::fabs(d.v[2]) < 0.01 && std::fabs(d.v[0]) < 0.01) {
    *angle2 = 0.0;
  } else {
    // The third component is dropped only now, because angle 1 and the test above still need it.
    // For (3, 3, 0) the cosine is 24 / (4.24 x 8) = 0.707, which gives 45 degrees.
    d.v[2] = 0.0;
    axis.Set(0.0, 8.0, 0.0);
    *angle2 = std::acos(DirectionCosine(d, axis)) / kPi * 180.0;
  }
}

void ExpandColorTriple(const ColorTriple& in, ColorTriple* out) {
  for (int32_t i = 0; i < 3; ++i) {
    int32_t c = in.c[i];
    if (c == 0) {
      out->c[i] = 0;
      continue;
    }
    // 510 / 140 equals 255 / 70, and adding 70, half the divisor, rounds to nearest: 35 gives
    // 17920 / 140 = 128.
    int32_t e = (c * 510 + 70) / 140;
    out->c[i] = static_cast<int16_t>(e > 255 ? 255 : e);
  }
}

void NormalizeColorTriple(ColorTriple* triple) {
  ColorVector t;
  t.FromTriple(*triple);
  double length = LengthFromOrigin(t);
  if (length <= 1.0) return;
  const ColorVector& o = Origin();
  // The origin is added before the rounding, so the sum is truncated once; (3, 4, 0) has length 5
  // and becomes (42, 56, 0) from black.
  for (int32_t i = 0; i < 3; ++i) triple->c[i] = TruncToInt16(o.v[i] + (t.v[i] - o.v[i]) / length * 70.0 + 0.5);
}

// Neighbours in the list are not relinked, so a caller walking the list must take the next pointer
// first. Clearing the area pointers keeps the destructor, which calls this again, from releasing
// the same sets twice.
void ColorCluster::FreeArea() {
  next = previous = nullptr;
  PoolDelete(area);
  area = nullptr;
  PoolDelete(sampleZone);
  sampleZone = nullptr;
}

// Row 3, column 35 gives index 143 and angles 15 and 175 degrees; rows and columns must stay
// within 0-35 for the index to fit the grid.
AngleCell::AngleCell(int32_t row, int32_t column)
    : index(static_cast<int16_t>(row * 36 + column)), angle1(row * 5.0), angle2(column * 5.0) {}

// Restores the same values as the field initialisers, so the two must be changed together.
void ClassHistograms::Reset() {
  for (int32_t i = 0; i < kClassHistogramBins; ++i) spread[i] = spreadWork[i] = angle[i] = angleWork[i] = 0;
  spreadLimit = 100;
  typicalSpread = -1;
  angleLimit = 0;
  typicalAngle = 0;
}
