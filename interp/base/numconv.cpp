// Checked numeric conversions over std::from_chars and std::to_chars (never the locale).
#include "interp/base/numconv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// For a number that does not fit a double: true when it is too large, false
// when too small. s starts at the first digit or point.
bool BeyondLargest(std::string_view s) {
  // Works out the decimal position of the first nonzero digit and adds the exponent. The caller
  // already knows that the number does not fit, so the sign of that sum is enough.
  size_t i = 0;
  int64_t integerDigits = 0;
  int64_t zerosAfterPoint = 0;
  bool nonzero = false;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    if (nonzero || s[i] != '0') {
      nonzero = true;
      ++integerDigits;
    }
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i) {
      if (nonzero) continue;
      if (s[i] == '0') {
        ++zerosAfterPoint;
      } else {
        nonzero = true;
      }
    }
  }
  // "1000e306" gives 4 + 306 = 310, too large, and "0.0001e313" gives -3 + 313 = 310 as well.
  // "12345e-330" gives 5 - 330 = -325, too small.
  int64_t magnitude = integerDigits > 0 ? integerDigits : -zerosAfterPoint;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Digits are ignored once the exponent has reached 1000000000, so a long exponent cannot
      // overflow int64_t.
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

void CheckFinite(double value) {
  if (!std::isfinite(value)) RaiseFloatError(kMathRangeError);
}

}  // namespace

double ParseReal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The sign was taken off by hand because from_chars accepts no plus. It does accept a minus, so
  // without this test "+-1" would be read as a number.
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0.0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  double v = 0.0;
  std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return 0.0;
  if (r.ec == std::errc::result_out_of_range) {
    // On a range error from_chars leaves v unchanged, but r.ptr still marks the end of the number,
    // so BeyondLargest sees no trailing text.
    v = BeyondLargest(std::string_view(first, static_cast<size_t>(r.ptr - first))) ? HUGE_VAL : 0.0;
  }
  return negative ? -v : v;
}

int32_t DigitsFixed(double value, int32_t places, int32_t* decimalPoint, bool* negative,
                    char (&text)[kDigitTextSize]) {
  // This must come first: to_chars would write a word such as "inf", which the digit loops below
  // would copy as digits.
  CheckFinite(value);
  *negative = std::signbit(value);
  if (places < 0) places = 0;
  // With 60 places the longest form is 309 digits, the point and 60 places, 370 characters, which
  // fits kDigitTextSize.
  if (places > kMaxFixedPlaces) places = kMaxFixedPlaces;
  char form[kDigitTextSize];
  std::to_chars_result r = std::to_chars(form, form + sizeof form, std::fabs(value), std::chars_format::fixed, places);
  const char* end = r.ptr;
  const char* point = static_cast<const char*>(std::memchr(form, '.', static_cast<size_t>(end - form)));
  // With 0 places to_chars writes no point, and all of the form is the integer part.
  if (!point) point = end;
  const char* p = form;
  while (p < point && *p == '0') ++p;
  int32_t n = 0;
  if (p < point) {
    *decimalPoint = static_cast<int32_t>(point - p);
  } else {
    // No integer digits: skip the zeros after the point too.
    p = point < end ? point + 1 : end;
    // For 0.05 with 2 places the form is "0.05": one zero is skipped, so the point is -1 and the
    // text "5". For 0.001234 it is "0.00", which leaves no digits and gives -2.
    const char* firstDigit = p;
    while (p < end && *p == '0') ++p;
    *decimalPoint = -static_cast<int32_t>(p - firstDigit);
  }
  for (; p < end; ++p) {
    if (*p != '.') text[n++] = *p;
  }
  text[n] = '\0';
  return n;
}

int32_t DigitsSignificant(double value, int32_t digits, int32_t* decimalPoint, bool* negative,
                          char (&text)[kDigitTextSize]) {
  CheckFinite(value);
  *negative = std::signbit(value);
  if (digits < 1) digits = 1;
  if (digits > kMaxSignificantDigits) digits = kMaxSignificantDigits;
  double magnitude = std::fabs(value);
  if (magnitude == 0.0) {
    std::memset(text, '0', static_cast<size_t>(digits));
    text[digits] = '\0';
    *decimalPoint = 1;
    return digits;
  }
  char form[64];
  std::to_chars_result r =
      std::to_chars(form, form + sizeof form, magnitude, std::chars_format::scientific, digits - 1);
  const char* p = form;
  int32_t n = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') text[n++] = *p;
  }
  text[n] = '\0';
  int32_t exponent = 0;
  // from_chars reads a minus but not a plus, so the plus is stepped over. 9.999 with 3 digits has
  // the form "1.00e+01", which gives "100" and point 2.
  if (p < r.ptr) std::from_chars(p[1] == '+' ? p + 2 : p + 1, r.ptr, exponent);
  *decimalPoint = exponent + 1;
  return n;
}

bool IsInfinite(uint32_t low, uint32_t high) { return low == 0 && (high == 0x7FF00000u || high == 0xFFF00000u); }

// All exponent bits are set and at least one mantissa bit is set in either half; with an empty
// mantissa the value would be an infinity.
bool IsNotANumber(uint32_t low, uint32_t high) {
  return (high & 0x7FF00000u) == 0x7FF00000u && ((high & 0x000FFFFFu) != 0 || low != 0);
}

double ScaleRealByPowerOfTwo(double value, int32_t exponent) {
  errno = 0;
  double r = std::ldexp(value, exponent);
  int32_t code = errno;
  // Catches an overflow that the library did not report through errno; an infinite input is left
  // alone.
  if (code == 0 && std::isinf(r) && std::isfinite(value)) code = kMathRangeError;
  // The range code can stand for overflow or underflow, and a finite result tells that it was
  // underflow.
  if (code == kMathRangeError && std::isfinite(r)) return r;  // underflow
  if (code != 0) RaiseFloatError(code);
  return r;
}

double NaturalLog(double x) {
  errno = 0;
  long double r = std::log2(static_cast<long double>(x)) * 0.693147180559945309417232121458176568L;
  // The logarithm of zero or a negative value can set errno, which is cleared so that no later
  // check takes it for its own.
  errno = 0;
  return static_cast<double>(r);
}

Frac FracSqrt(Frac v) {
  // The factor is 2^30, the unit of the 2.30 format. An input of 1 is 2^-30, its root 2^-15, and
  // the result 32768.
  double r = FloatSqrt(v / 1073741824.0) * 1073741824.0 + 0.5;
  return static_cast<Frac>(r);
}

Fixed FixedDivFloat(int32_t a, int32_t b) {
  if (b == 0) return a >= 0 ? kFixedMax : kFixedMin;
  double q = static_cast<double>(a) / b * 65536.0;
  // The limits are tested before the cast because converting a double outside the integer range is
  // undefined.
  if (q >= 2147483647.0) return kFixedMax;
  if (q <= -2147483648.0) return kFixedMin;
  return static_cast<Fixed>(q);
}

Fixed UnsignedFixedDivRounded(uint32_t a, uint32_t b) {
  if (b == 0) return kFixedMax;
  // Adding one half before the truncating cast rounds: 2 / 3 gives 43691 here and 43690 in
  // FixedDivFloat.
  double q = static_cast<double>(a) / b * 65536.0 + 0.5;
  if (q >= 2147483647.0) return kFixedMax;
  return static_cast<Fixed>(q);
}

void InitMathSupport() {
  InstallFloatSignalHandler();
  InitMatrixConstants();
}

int32_t ReadDecimalCount(const char*& p) {
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    // Clamping after every digit keeps v below 2^31, so the next multiplication by 10 cannot
    // overflow.
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  }
  return static_cast<int32_t>(v);
}

int32_t UnsignedDigits(uint64_t v, uint32_t base, const char* alphabet, char (&out)[24]) {
  // The digits come out lowest first and are reversed into out, without a terminating zero. Base 8
  // needs up to 22 places, so 24 is enough for bases 8, 10 and 16.
  char rev[24];
  int32_t n = 0;
  while (v != 0) {
    rev[n++] = alphabet[v % base];
    v /= base;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
  return n;
}
