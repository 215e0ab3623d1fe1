// The writer's number form: integers in decimal, reals in fixed notation without trailing zeros.
#include "pdfcore/numberform.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace pdfcore {

namespace {
constexpr int32_t kSignificantDigits = 17;

size_t Copy(const char* text, char* out) {
  size_t n = std::strlen(text);
  std::memcpy(out, text, n + 1);
  return n;
}
}  // namespace

size_t FormatInteger(int64_t value, char* out) {
  std::to_chars_result r = std::to_chars(out, out + kNumberTextSize - 1, value);
  *r.ptr = 0;
  return static_cast<size_t>(r.ptr - out);
}

size_t FormatReal(double value, int32_t places, char* out) {
  if (std::isinf(value)) return Copy("Infinity", out);
  if (std::isnan(value)) return Copy("NaN", out);
  if (places < 0) places = 0;
  if (places > kMaxRealPlaces) places = kMaxRealPlaces;
  // The magnitude after the sign's place; the sign is decided below.
  char* text = out + 1;
  std::to_chars_result r = std::to_chars(text, out + kNumberTextSize - 1, std::fabs(value), std::chars_format::fixed,
                                         places);
  char* end = r.ptr;
  // Only the first 17 significant digits are kept.
  int32_t significant = 0;
  bool allZero = true;
  for (char* p = text; p < end; ++p) {
    if (*p == '.') continue;
    if (significant == 0 && *p == '0') continue;
    if (significant >= kSignificantDigits) {
      *p = '0';
    } else {
      ++significant;
      allZero = false;
    }
  }
  if (std::memchr(text, '.', static_cast<size_t>(end - text))) {
    while (end > text && end[-1] == '0') --end;
    if (end > text && end[-1] == '.') --end;
  }
  char* start = text;
  if (value < 0 && !allZero) {
    --start;
    *start = '-';
  } else {
    std::memmove(out, text, static_cast<size_t>(end - text));
    end -= 1;
    start = out;
  }
  *end = 0;
  return static_cast<size_t>(end - start);
}

}  // namespace pdfcore
