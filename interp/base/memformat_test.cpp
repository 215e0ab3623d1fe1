// Tests of the integer-only memory formatter.
#include "interp/base/memformat.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct IntRow {
  const char* format;
  int32_t value;
  const char* expected;
};

// Formats through SimpleVSPrintf and also checks that the answered count equals the length of the
// stored text, so each use tests both.
std::string Simple(const char* format, ...) {
  char buffer[300];
  va_list ap;
  va_start(ap, format);
  int32_t n = SimpleVSPrintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer))) << format;
  return buffer;
}

TEST(SimpleSPrintf, IntegerAndTextConversions) {
  int anchor = 0;
  void* p = &anchor;
  char hex[32];
  // The address differs from run to run, so the expected text is made by the C library.
  std::snprintf(hex, sizeof hex, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  EXPECT_EQ(Simple("%-6s|%04x|%p", "ab", 0x1f, p), std::string("ab    |001f|") + hex);

  // Each row passes one int32_t. "%hd" keeps the low 16 bits, so 70000 gives 70000 - 65536 = 4464.
  // "%q" leaves its argument unread.
  const IntRow rows[] = {
      {"%d", -5, "-5"},
      {"%i", 42, "42"},
      {"%+d", 5, "+5"},
      {"% d", 5, " 5"},
      {"%5d|", 42, "   42|"},
      {"%-5d|", 42, "42   |"},
      {"%05d", -42, "-0042"},
      {"%-05d|", 42, "42   |"},
      {"%.3d", 7, "007"},
      {"%05.3d", 7, "  007"},
      {"%hd", 70000, "4464"},
      {"%hu", 65537, "1"},
      {"%u", -1, "4294967295"},
      {"%+u", 5, "5"},
      {"%#o", 8, "010"},
      {"%#o", 0, "0"},
      {"%#x", 0, "0"},
      {"%#X", 255, "0XFF"},
      {"%#06x", 255, "0x00ff"},
      {"%.0d", 0, ""},
      {"%c", 'q', "q"},
      {"%q", 0, "q"},
  };
  for (const IntRow& r : rows) {
    SCOPED_TRACE(r.format);
    EXPECT_EQ(Simple(r.format, r.value), r.expected);
  }
  EXPECT_EQ(Simple("%ld|%D", INT64_MIN, static_cast<int64_t>(-3)), "-9223372036854775808|-3");
  EXPECT_EQ(Simple("%U", UINT64_MAX), "18446744073709551615");
  // The star width -4 means left-aligned in 4 places, hence the blanks after x.
  EXPECT_EQ(Simple("%s|%.2s|%*s|", static_cast<const char*>(nullptr), "abc", -4, "x"), "(null)|ab|x   |");
  int32_t count = 0;
  // "%n" takes the pointer and prints nothing; the 5 that follows must still reach "%d".
  EXPECT_EQ(Simple("abc%n%d", &count, 5), "abc5");
  EXPECT_EQ(count, 3);
}

TEST(SimpleSPrintf, CutsLongResultsAtTheBufferSize) {
  char buffer[8];
  // The full text has 10 characters; size 8 leaves room for 7 and the zero.
  EXPECT_EQ(SimpleSPrintf(buffer, sizeof buffer, "%s-%d", "abcdef", 123), 7);
  EXPECT_STREQ(buffer, "abcdef-");
}

}  // namespace
