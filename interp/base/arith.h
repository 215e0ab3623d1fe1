// Fixed-point (16.16, 2.30), float and matrix arithmetic with saturation and guarded math.
#pragma once
#include <cstdint>

// 16.16 signed fixed point (value / 65536).
using Fixed = int32_t;
// 2.30 signed fixed point (value / 2^30).
using Frac = int32_t;

constexpr Fixed kFixedOne = 0x10000;
constexpr Fixed kFixedHalf = 0x8000;
constexpr Frac kFracOne = 0x40000000;
constexpr int32_t kFixedMax = 0x7FFFFFFF;
constexpr int32_t kFixedMin = INT32_MIN;

// A point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty).
struct Matrix {
  float a, b, c, d, tx, ty;
};

struct FloatPoint {
  float x, y;
};

struct FixedPoint {
  Fixed x, y;
};

inline constexpr Matrix kIdentityMatrix = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// --- Matrices and points ------------------------------------------------------

void SetIdentityMatrix(Matrix* m);
void MakeTranslateMatrix(float tx, float ty, Matrix* m);
void MakeScaleMatrix(float sx, float sy, Matrix* m);
// [cos sin -sin cos 0 0]; whole multiples of 90 degrees are exact.
void MakeRotateMatrix(float degrees, Matrix* m);

// out = m1 x m2 (m1 applied first); out may be m1 or m2.
void ConcatMatrices(const Matrix* m1, const Matrix* m2, Matrix* out);
// True when every element differs by less than 0.001.
bool MatricesEqual(const Matrix* m1, const Matrix* m2);

// The inverse of m (out may be m); a singular matrix raises undefinedresult.
// The last inversion is cached.
void InvertMatrix(const Matrix* m, Matrix* out);
// Resets the inversion cache to the identity.
void InitMatrixConstants();

// 0: uniform scale with rotation or reflection; 1: general; 2: singular.
int32_t ClassifyMatrix(const Matrix* m);

// With translation; products with a zero coefficient are skipped.
void TransformPoint(float x, float y, const Matrix* m, FloatPoint* out);
FloatPoint TransformPointValue(float x, float y, const Matrix* m);
// Without translation.
void DTransformPoint(float dx, float dy, const Matrix* m, FloatPoint* out);
// Through the inverse of m (undefinedresult when m is singular).
void ITransformPoint(float x, float y, const Matrix* m, FloatPoint* out);
void IDTransformPoint(float dx, float dy, const Matrix* m, FloatPoint* out);
FloatPoint IDTransformPointValue(float dx, float dy, const Matrix* m);

void AddPoints(const FloatPoint* p, const FloatPoint* q, FloatPoint* out);
void SubtractPoints(const FloatPoint* p, const FloatPoint* q, FloatPoint* out);
void ScalePointByScalar(float a, float b, float s, FloatPoint* out);

// The sign of d*a - c*b: -1, 0 or 1 (0 also for not-a-number).
int32_t CrossProductSign(float a, float b, float c, float d);
// The larger magnitude when the smaller is at most 1/1024 of it, else the
// Euclidean length.
float VectorLength(float x, float y);

// floor(x + 0.5).
float RoundFloat(float x);
// 4 * floor((x + 2) / 4).
float RoundToMultipleOf4(float x);

// --- Conversions (never fail: they saturate) ------------------------------

// Rounded half away from zero; not-a-number gives kFixedMin.
Fixed FloatToFixed(float f);
Fixed DoubleToFixed(double f);
Frac FloatToFrac(float f);
void PointToFixed(const FloatPoint* p, FixedPoint* out);

inline float FixedToFloat(Fixed f) { return static_cast<float>(f / 65536.0); }
void FixedPairToPoint(Fixed fx, Fixed fy, FloatPoint* out);
float FracToFloat(Frac f);

// --- Fixed-point arithmetic (rounded half away from zero, saturating) -------

Fixed FixedMul(Fixed a, Fixed b);
Frac FracMul(Frac a, Frac b);
// b = 0 gives kFixedMax for a >= 0, kFixedMin for a < 0.
Fixed FixedDiv(Fixed a, Fixed b);
Frac FracDiv(Frac a, Frac b);
// a * b / c through a 64-bit product; see Div64By32 for rounding.
int32_t FixedMulDiv(int32_t a, int32_t b, int32_t c, bool round);

// The exact 64-bit product.
int64_t Mul64(int32_t a, int32_t b);
// n / d truncated toward zero, or with round set rounded half up on the
// magnitude; a quotient that does not fit (or d = 0) saturates by its sign.
int32_t Div64By32(int64_t n, int32_t d, bool round);

// --- Guarded floating-point functions ---------------------------------------

// Error codes of the math library.
constexpr int32_t kMathDomainError = 33;
constexpr int32_t kMathRangeError = 34;

// 33 raises rangecheck, any other non-zero code undefinedresult; 0 is a
// fatal error (then undefinedresult).
[[noreturn]] void RaiseFloatError(int32_t code);

// Each clears the error state, calls the math library and raises through
// RaiseFloatError when the call left an error.
double FloatSqrt(double x);
double FloatCos(double radians);
double FloatSin(double radians);
double FloatAtan2(double y, double x);
// 0 when x is +-0 and y > 0.
double FloatPow(double x, double y);
double FloatFloor(double x);
double FloatCeil(double x);
// log2(x) * log10(2).
double Log10(double x);

// Keeps floating-point traps masked, so faults show up as error states that
// the guarded functions check.
void InstallFloatSignalHandler();
