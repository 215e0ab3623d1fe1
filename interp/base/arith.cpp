// Fixed-point, float and matrix arithmetic: rounding, saturation and the inversion cache.
#include "interp/base/arith.h"

#include <bit>
#include <cerrno>
#include <cfenv>
#include <cmath>

#include "interp/base/errors.h"
#include "interp/base/messages.h"

// The header spells these codes out as plain numbers, so the build stops on a platform whose errno
// values differ.
static_assert(EDOM == kMathDomainError && ERANGE == kMathRangeError);
static_assert(sizeof(Matrix) == 24 && sizeof(FloatPoint) == 8 && sizeof(FixedPoint) == 8);

namespace {

// The last inversion: its source and its result.
Matrix g_inverseSource = kIdentityMatrix;
// The identity is its own inverse, so the pair is consistent before the first inversion.
Matrix g_inverseResult = kIdentityMatrix;

// Sine of k quarter turns at index k, cosine at k + 1. The fifth entry repeats the first so that k
// = 3 can read its cosine without wrapping.
constexpr float kQuarterTurns[5] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kNearlyEqual = static_cast<double>(0.001f);
constexpr double kSingularDeterminant = static_cast<double>(1e-30f);

// Negates in unsigned arithmetic, so INT64_MIN gives 2^63 instead of overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// A rounded magnitude with its sign, saturated to 32 bits.
int32_t SignedSaturated(uint64_t magnitude, bool negative) {
  // A magnitude of 2^31 is returned directly as INT32_MIN, because it cannot be cast to int32_t
  // and then negated.
  if (negative) {
    return magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(magnitude);
  }
  return magnitude >= 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(magnitude);
}

// v rounded half away from zero, saturated to 32 bits; not-a-number gives
// the most negative value.
int32_t RoundScaled(double v) {
  if (v >= 0.0) {
    if (v >= 2147483647.0) return INT32_MAX;
    // The fraction is compared with one half after truncation. Adding 0.5 first would go wrong
    // just below a half: 0.49999999999999994 + 0.5 is 1.0 in double.
    double t = std::trunc(v);
    if (v - t >= 0.5) t += 1.0;
    return static_cast<int32_t>(t);
  }
  if (v < 0.0) {
    if (v <= -2147483648.0) return INT32_MIN;
    double t = std::trunc(v);
    if (t - v >= 0.5) t -= 1.0;
    return static_cast<int32_t>(t);
  }
  // Only a NaN gets here, since it fails both comparisons.
  return INT32_MIN;
}

// a * b / 2^shift, rounded half away from zero, saturating.
int32_t ScaledProduct(int32_t a, int32_t b, int shift) {
  int64_t p = static_cast<int64_t>(a) * b;
  // Adding half the divisor before the shift rounds the magnitude, and the sign is put back
  // afterwards. FixedMul(-32768, 1) gives (32768 + 32768) >> 16 = 1, so -1. The product is at most
  // 2^62, which leaves room for the added half.
  uint64_t m = (Magnitude(p) + (1ull << (shift - 1))) >> shift;
  return SignedSaturated(m, (a < 0) != (b < 0));
}

// a * 2^shift / b, rounded half away from zero, saturating.
int32_t ScaledQuotient(int32_t a, int32_t b, int shift) {
  if (b == 0) return a >= 0 ? INT32_MAX : INT32_MIN;
  // With the largest shift in use, 30, this is at most 2^61, so doubling it below still fits in 64
  // bits.
  uint64_t num = Magnitude(a) << shift;
  uint64_t den = Magnitude(b);
  // Equals floor(num / den + 1/2) in whole numbers. For 2 / 3 with shift 16 it is (262144 + 3) / 6
  // = 43691.
  uint64_t q = (2 * num + den) / (2 * den);
  return SignedSaturated(q, (a < 0) != (b < 0));
}

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN matches an identical NaN.
bool SameBits(float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); }

// Rounds to single precision; a negative zero becomes a positive one.
float StoreWithoutNegativeZero(double v) { return static_cast<float>(v) + 0.0f; }

// The math library's faults, found from the arguments and the result
// instead of its error state: an invalid operation yields a NaN from numbers,
// a pole or overflow an infinity from finite numbers.
inline bool NaNFromNumbers(double r, double x, double y) { return std::isnan(r) && !std::isnan(x) && !std::isnan(y); }
// An infinite argument may properly give an infinite result, so only finite arguments make it a
// fault.
inline bool InfinityFromFinite(double r, double x, double y) {
  return std::isinf(r) && std::isfinite(x) && std::isfinite(y);
}

}  // namespace

// --- Matrices and points ------------------------------------------------------

void SetIdentityMatrix(Matrix* m) { *m = kIdentityMatrix; }

void MakeTranslateMatrix(float tx, float ty, Matrix* m) { *m = {1.0f, 0.0f, 0.0f, 1.0f, tx, ty}; }

void MakeScaleMatrix(float sx, float sy, Matrix* m) { *m = {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }

void MakeRotateMatrix(float degrees, Matrix* m) {
  float s;
  float c;
  // The bound keeps the cast to int32_t defined; infinities and NaN go to the general path.
  if (std::isfinite(degrees) && std::fabs(degrees) < 2147483648.0f) {
    int32_t k = static_cast<int32_t>(degrees) / 90;
    // The cast and the division both truncate, so multiplying back tells whole quarter turns from
    // the rest: 90.5 gives k = 1, and 90 differs from 90.5.
    if (static_cast<double>(k) * 90.0 == static_cast<double>(degrees)) {
      // The mask also folds negative turns: -90 gives k = -1, masked to 3, hence sine -1 and
      // cosine 0. The matrix takes 0.0f - s rather than -s so that a zero sine leaves no negative
      // zero.
      s = kQuarterTurns[k & 3];
      c = kQuarterTurns[(k & 3) + 1];
      *m = {c, s, 0.0f - s, c, 0.0f, 0.0f};
      return;
    }
  }
  double r = static_cast<double>(degrees) * kRadiansPerDegree;
  s = static_cast<float>(std::sin(r));
  c = static_cast<float>(std::cos(r));
  *m = {c, s, 0.0f - s, c, 0.0f, 0.0f};
}

void ConcatMatrices(const Matrix* m1, const Matrix* m2, Matrix* out) {
  // Both inputs are copied because out may be either of them and is written one field at a time.
  const Matrix p = *m1;
  const Matrix q = *m2;
  out->a = static_cast<float>(double(p.a) * q.a + double(p.b) * q.c);
  out->b = static_cast<float>(double(p.a) * q.b + double(p.b) * q.d);
  out->c = static_cast<float>(double(p.c) * q.a + double(p.d) * q.c);
  out->d = static_cast<float>(double(p.c) * q.b + double(p.d) * q.d);
  out->tx = static_cast<float>(double(p.tx) * q.a + double(p.ty) * q.c + q.tx);
  out->ty = static_cast<float>(double(p.tx) * q.b + double(p.ty) * q.d + q.ty);
}

bool MatricesEqual(const Matrix* m1, const Matrix* m2) {
  const float p[6] = {m1->a, m1->b, m1->c, m1->d, m1->tx, m1->ty};
  const float q[6] = {m2->a, m2->b, m2->c, m2->d, m2->tx, m2->ty};
  for (int i = 0; i < 6; ++i) {
    // Written as a negated less-than so that a NaN element makes the matrices unequal.
    if (!(std::fabs(double(p[i]) - q[i]) < kNearlyEqual)) return false;
  }
  return true;
}

void InitMatrixConstants() {
  g_inverseSource = kIdentityMatrix;
  g_inverseResult = kIdentityMatrix;
}

// Works in three tiers: an exact repeat returns the stored result, the same linear part reuses the
// stored coefficients and recomputes only the translation, and anything else is inverted in full.
// The source is copied first and out written last, so out may be m.
void InvertMatrix(const Matrix* m, Matrix* out) {
  const Matrix src = *m;
  Matrix r;
  bool linearCached = SameBits(src.a, g_inverseSource.a) && SameBits(src.b, g_inverseSource.b) &&
                      SameBits(src.c, g_inverseSource.c) && SameBits(src.d, g_inverseSource.d);
  if (linearCached) {
    if (SameBits(src.tx, g_inverseSource.tx) && SameBits(src.ty, g_inverseSource.ty)) {
      *out = g_inverseResult;
      return;
    }
    r = g_inverseResult;
  } else {
    // Products of two floats are exact in double, so the test for zero is too.
    double bc = double(src.b) * src.c;
    double ad = double(src.a) * src.d;
    // Raised before the cache or out is touched, so a singular matrix leaves both as they were.
    if (bc == ad) RaiseUndefinedResult();
    // The determinant is taken at single precision, unless that would make
    // it zero or infinite while the inverse itself is representable.
    double det = bc - ad;
    // For a scale of 1e-30 the determinant is about 1e-60, which becomes zero as a float, so the
    // double value is used instead.
    float single = static_cast<float>(det);
    double k = 1.0 / (single != 0.0f && std::isfinite(single) ? static_cast<double>(single) : det);
    // det is bc - ad, the negated determinant, which is why a and d carry the minus sign and b and
    // c do not. For a scale of 2, det = -4 and k = -0.25, so r.a = -2 * -0.25 = 0.5.
    r.a = StoreWithoutNegativeZero(-double(src.d) * k);
    r.b = StoreWithoutNegativeZero(double(src.b) * k);
    r.c = StoreWithoutNegativeZero(double(src.c) * k);
    r.d = StoreWithoutNegativeZero(-double(src.a) * k);
  }
  // A zero translation term is dropped so that an infinite coefficient
  // gives no not-a-number.
  double tx = 0.0;
  double ty = 0.0;
  if (src.tx != 0.0f) {
    tx += double(src.tx) * r.a;
    ty += double(src.tx) * r.b;
  }
  if (src.ty != 0.0f) {
    tx += double(src.ty) * r.c;
    ty += double(src.ty) * r.d;
  }
  r.tx = StoreWithoutNegativeZero(-tx);
  r.ty = StoreWithoutNegativeZero(-ty);
  // An untranslated request on the cached linear part, such as IDTransformPoint makes, does not
  // replace the entry. A following request with the cached translation therefore still hits in
  // full.
  if (!(linearCached && src.tx == 0.0f && src.ty == 0.0f)) {
    g_inverseSource = src;
    g_inverseResult = r;
  }
  *out = r;
}

int32_t ClassifyMatrix(const Matrix* m) {
  double a = m->a;
  double b = m->b;
  double c = m->c;
  double d = m->d;
  bool tiny = false;
  // The first pair of tests finds reflections (d = -a, c = b), the second rotations (d = a, c =
  // -b).
  if ((std::fabs(a + d) < kNearlyEqual && std::fabs(b - c) < kNearlyEqual) ||
      (std::fabs(a - d) < kNearlyEqual && std::fabs(b + c) < kNearlyEqual)) {
    // Elements all close to zero meet the tests above whatever their shape, so such a matrix
    // counts as uniform only if the determinant test does not call it singular.
    if (std::fabs(a) > kNearlyEqual || std::fabs(b) > kNearlyEqual) return 0;
    tiny = true;
  }
  // A scale of 1e-4 has determinant 1e-8 and stays regular; a scale of 1e-16 has about 1e-32 and
  // is singular.
  if (std::fabs(a * d - b * c) <= kSingularDeterminant) return 2;
  return tiny ? 0 : 1;
}

void TransformPoint(float x, float y, const Matrix* m, FloatPoint* out) {
  double sx = 0.0;
  double sy = 0.0;
  // Skipping a zero coefficient keeps an infinite coordinate from turning the other axis into NaN,
  // since 0 times infinity is NaN.
  if (m->a != 0.0f) sx = double(m->a) * x;
  if (m->c != 0.0f) sx += double(m->c) * y;
  if (m->b != 0.0f) sy = double(m->b) * x;
  if (m->d != 0.0f) sy += double(m->d) * y;
  // The linear part is rounded to float before the translation is added, so the result is rounded
  // twice; a single rounding could differ in the last bit.
  out->x = static_cast<float>(double(static_cast<float>(sx)) + m->tx);
  out->y = static_cast<float>(double(static_cast<float>(sy)) + m->ty);
}

FloatPoint TransformPointValue(float x, float y, const Matrix* m) {
  FloatPoint p;
  TransformPoint(x, y, m, &p);
  return p;
}

// Zero coefficients are not skipped here, so an infinite dx or dy can give NaN on both axes.
void DTransformPoint(float dx, float dy, const Matrix* m, FloatPoint* out) {
  out->x = static_cast<float>(double(m->a) * dx + double(m->c) * dy);
  out->y = static_cast<float>(double(m->b) * dx + double(m->d) * dy);
}

void ITransformPoint(float x, float y, const Matrix* m, FloatPoint* out) {
  Matrix inverse;
  InvertMatrix(m, &inverse);
  TransformPoint(x, y, &inverse, out);
}

void IDTransformPoint(float dx, float dy, const Matrix* m, FloatPoint* out) {
  // Clearing the translation on a copy leaves m alone and lets InvertMatrix reuse cached
  // coefficients without replacing the entry.
  Matrix linear = *m;
  linear.tx = 0.0f;
  linear.ty = 0.0f;
  Matrix inverse;
  InvertMatrix(&linear, &inverse);
  DTransformPoint(dx, dy, &inverse, out);
}

FloatPoint IDTransformPointValue(float dx, float dy, const Matrix* m) {
  FloatPoint p;
  IDTransformPoint(dx, dy, m, &p);
  return p;
}

void AddPoints(const FloatPoint* p, const FloatPoint* q, FloatPoint* out) {
  // Both sums are taken before out is written, so out may be p or q.
  float x = p->x + q->x;
  float y = p->y + q->y;
  *out = {x, y};
}

void SubtractPoints(const FloatPoint* p, const FloatPoint* q, FloatPoint* out) {
  float x = p->x - q->x;
  float y = p->y - q->y;
  *out = {x, y};
}

void ScalePointByScalar(float a, float b, float s, FloatPoint* out) { *out = {s * a, s * b}; }

int32_t CrossProductSign(float a, float b, float c, float d) {
  // The product of two floats is exact in double, so only the subtraction can round.
  double v = double(d) * a - double(c) * b;
  if (v > 0.0) return 1;
  if (v < 0.0) return -1;
  return 0;
}

float VectorLength(float x, float y) {
  // Squares of floats cannot overflow in double, so no scaling is needed before the root.
  double ax = std::fabs(double(x));
  double ay = std::fabs(double(y));
  double large = ax > ay ? ax : ay;
  double small = ax > ay ? ay : ax;
  // At this ratio the true length exceeds the larger side by less than one part in two million.
  // The test also returns 0 for the zero vector.
  if (small <= large / 1024.0) return static_cast<float>(large);
  return static_cast<float>(std::sqrt(ax * ax + ay * ay));
}

// Halves go up, not away from zero: -2.5 gives -2, unlike the conversions to fixed point.
float RoundFloat(float x) { return static_cast<float>(std::floor(double(x) + 0.5)); }

float RoundToMultipleOf4(float x) { return static_cast<float>(4.0 * std::floor((double(x) + 2.0) / 4.0)); }

// --- Conversions ----------------------------------------------------------------

Fixed FloatToFixed(float f) { return RoundScaled(double(f) * 65536.0); }

// Scaling by a power of two adds no rounding of its own, and an overflow to infinity simply
// saturates in RoundScaled.
Fixed DoubleToFixed(double f) { return RoundScaled(f * 65536.0); }

Frac FloatToFrac(float f) { return RoundScaled(double(f) * 1073741824.0); }

void PointToFixed(const FloatPoint* p, FixedPoint* out) {
  Fixed x = FloatToFixed(p->x);
  Fixed y = FloatToFixed(p->y);
  *out = {x, y};
}

void FixedPairToPoint(Fixed fx, Fixed fy, FloatPoint* out) { *out = {FixedToFloat(fx), FixedToFloat(fy)}; }

// Divides in double because a Frac can hold more significant bits than a float; the cast is the
// one rounding.
float FracToFloat(Frac f) { return static_cast<float>(f / 1073741824.0); }

// --- Fixed-point arithmetic -----------------------------------------------------

Fixed FixedMul(Fixed a, Fixed b) { return ScaledProduct(a, b, 16); }

Frac FracMul(Frac a, Frac b) { return ScaledProduct(a, b, 30); }

Fixed FixedDiv(Fixed a, Fixed b) { return ScaledQuotient(a, b, 16); }

Frac FracDiv(Frac a, Frac b) { return ScaledQuotient(a, b, 30); }

int64_t Mul64(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// Computes the quotient of 2|n| by |d|, whose lowest bit tells whether the remainder is at least
// half the divisor. For 11 / 2, twice is 11, so q is 5 and rounding makes it 6.
int32_t Div64By32(int64_t n, int32_t d, bool round) {
  bool negative = (n < 0) != (d < 0);
  uint64_t num = Magnitude(n);
  uint64_t den = Magnitude(d);
  // The high word of 2|n| not below |d|: the quotient does not fit.
  if ((num >> 31) >= den) return negative ? INT32_MIN : INT32_MAX;
  uint64_t twice = (num << 1) / den;
  uint64_t q = twice >> 1;
  if (round && (twice & 1)) ++q;
  // Rounding can still carry q to 2^31, as for 4294967295 / 2, so the result is saturated once
  // more.
  return SignedSaturated(q, negative);
}

int32_t FixedMulDiv(int32_t a, int32_t b, int32_t c, bool round) { return Div64By32(Mul64(a, b), c, round); }

// --- Guarded floating-point functions ---------------------------------------

void RaiseFloatError(int32_t code) {
  if (code == kMathDomainError) RaiseRangeCheck();
  // The fatal report can come back when a resume procedure is set; the raise below then keeps the
  // promise not to return.
  if (code == 0) ReportFatalSystemError(0);
  RaiseUndefinedResult();
}

double FloatSqrt(double x) {
  // -0.0 and NaN are not below zero, so both pass through to the library.
  if (x < 0.0) RaiseFloatError(kMathDomainError);
  return std::sqrt(x);
}

double FloatCos(double radians) {
  // Only infinities are refused; a NaN argument passes through as a NaN result.
  if (std::isinf(radians)) RaiseFloatError(kMathDomainError);
  return std::cos(radians);
}

double FloatSin(double radians) {
  if (std::isinf(radians)) RaiseFloatError(kMathDomainError);
  return std::sin(radians);
}

double FloatAtan2(double y, double x) { return std::atan2(y, x); }

double FloatPow(double x, double y) {
  // Handled before the library call because pow(-0.0, 3) would return a negative zero.
  if (x == 0.0 && y > 0.0) return 0.0;
  double r = std::pow(x, y);
  if (NaNFromNumbers(r, x, y)) RaiseFloatError(kMathDomainError);
  if (InfinityFromFinite(r, x, y)) RaiseFloatError(kMathRangeError);
  // Underflow: a nonzero finite base whose power vanished or lost precision.
  int kind = std::fpclassify(r);
  // 2 to the power -2000 vanishes and raises, while an infinite base raised to -1 is properly zero
  // and is let through.
  if ((kind == FP_ZERO || kind == FP_SUBNORMAL) && x != 0.0 && std::isfinite(x) && std::isfinite(y))
    RaiseFloatError(kMathRangeError);
  return r;
}

double FloatFloor(double x) { return std::floor(x); }

double FloatCeil(double x) { return std::ceil(x); }

double Log10(double x) {
  // -0.0 is not below zero, so it falls to the next test and raises undefinedresult like 0.0, not
  // rangecheck.
  if (x < 0.0) RaiseFloatError(kMathDomainError);
  if (x == 0.0) RaiseFloatError(kMathRangeError);
  return static_cast<double>(std::log2(static_cast<long double>(x)) * 0.30102999566398119523L);
}

void InstallFloatSignalHandler() {
  // Floating-point faults must never trap: the guarded functions and the
  // operators look at results and error states instead.
  fedisableexcept(FE_ALL_EXCEPT);
  // Masking the traps leaves flags that are already raised, so they are cleared separately.
  std::feclearexcept(FE_ALL_EXCEPT);
}
