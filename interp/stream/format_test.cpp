// Tests of the stream formatter and the scanner.
#include "interp/stream/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interp/stream/stream.h"

namespace {

// Runs StreamVPrintf on a stream laid over one static buffer, so each call overwrites the last and
// the text is copied out. The result is cut by the cursor, not by a terminating zero. Refused
// characters count in the answer, so output longer than the 40000 bytes fails the length check.
std::string Format(const char* format, ...) {
  static char buffer[40000];
  va_list ap;
  va_start(ap, format);
  StreamRecord s{};
  // Formatting through a plain window: every character is kept.
  s.procs = &kClosedStreamProcs;
  s.base = s.cursor = reinterpret_cast<uint8_t*>(buffer);
  s.count = sizeof buffer;
  s.flags = kStreamWritable;
  int32_t n = StreamVPrintf(&s, format, ap);
  va_end(ap);
  std::string out(buffer, s.cursor - s.base);
  EXPECT_EQ(n, static_cast<int32_t>(out.size())) << format;
  return out;
}

struct DoubleRow {
  const char* format;
  double value;
  const char* expected;
};

TEST(StreamPrintf, FloatingConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rounding comes before the sign and the dropped zeros: -0.0004 at three places becomes 0.000,
  // so it loses its minus and "%^1.3f " leaves "0 ". "%.20f" of 0.1 expects zeros to the end, not
  // the binary expansion of the double. Infinity and NaN ignore sign, width and precision.
  const DoubleRow rows[] = {
      {"%.3e", 12345.678, "1.235e+04"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%G", 1.5e20, "1.5E+20"},
      {"%^f", 2.5, "2.5"},
      {"%^f", 3.0, "3"},
      {"%f", 3.0, "3.000000"},
      {"%^1.3f ", 1.5, "1.5 "},
      {"%^1.3f ", 2.0, "2 "},
      {"%^1.0f", 12.7, "13"},
      {"%^1.2f", 100.0, "100"},
      {"%^1.3f ", 0.0005, "0.001 "},
      {"%^1.3f ", -0.0004, "0 "},
      {"%^1.3f ", -12.3456, "-12.346 "},
      {"%^1.3f ", 612.0, "612 "},
      {"%^1.5f", 0.000001, "0"},
      {"%^1.4f", 0.1, "0.1"},
      {"%^.3f", -0.0004, "0"},
      {"%f", -0.0001, "-0.000100"},
      {"%.2f", -0.004, "0.00"},
      {"%.2f", -0.006, "-0.01"},
      {"%.0f", 0.4, "0"},
      {"%.0f", -0.6, "-1"},
      {"%#.0f", 3.0, "3."},
      {"%f", -0.0, "0.000000"},
      {"%+.1f", 0.0, "+0.0"},
      {"% .1f", 2.0, " 2.0"},
      {"%010.2f", 3.14159, "      3.14"},
      {"%-8.2f|", 3.14159, "3.14    |"},
      {"%f", 1e20, "100000000000000000000.000000"},
      {"%.20f", 0.1, "0.10000000000000000000"},
      {"%f", 123456789012345678901234567890.0, "123456789012345670000000000000.000000"},
      {"%e", 0.0, "0.000000e+00"},
      {"%e", -1.5, "-1.500000e+00"},
      {"%E", 1e100, "1.000000E+100"},
      {"%.0e", 12345.0, "1e+04"},
      {"%#.0e", 12345.0, "1.e+04"},
      {"%.20e", 1.0, "1.00000000000000000000e+00"},
      {"%e", 1e-300, "1.000000e-300"},
      {"%g", 0.0, "0"},
      {"%#g", 0.0, "0.00000"},
      {"%g", 100.0, "100"},
      {"%g", 123456.0, "123456"},
      {"%g", 1234567.0, "1.23457e+06"},
      {"%g", -2.5, "-2.5"},
      {"%.3g", 9.9996, "10"},
      {"%.0g", 26.0, "3e+01"},
      {"%#g", 1.5, "1.50000"},
      {"%^g", 1.5, "1.5"},
      {"%g", 1e-300, "1e-300"},
      {"%.25g", 1e20, "100000000000000000000"},
      {"%8g|", 0.5, "     0.5|"},
      {"%e", inf, "Infinity"},
      {"%f", -inf, "Infinity"},
      {"%+10g", inf, "Infinity"},
      {"%G", -inf, "Infinity"},
      {"%f", nan, "NaN"},
  };
  for (const DoubleRow& r : rows) {
    // The value is only a label here: to_string shows six places, so 1e-300 reads as 0.000000 and
    // the format has to tell such rows apart.
    SCOPED_TRACE(std::string(r.format) + " of " + std::to_string(r.value));
    EXPECT_EQ(Format(r.format, r.value), r.expected);
  }
}

// The value is passed as int32_t even for unsigned conversions, which read the same bits: -1 under
// "%u" expects 4294967295.
struct IntRow {
  const char* format;
  int32_t value;
  const char* expected;
};

TEST(StreamPrintf, IntegerConversions) {
  // A sign or prefix counts towards the width: "%+05d" of 42 is a plus and four digits, "%#08x" of
  // 255 is 0x and six. Precision adds zeros and width then adds spaces, so "%5.3d" of 7 gives two
  // spaces and 007. Zero gets no 0x, and "%c" keeps only the low byte.
  const IntRow rows[] = {
      {"%d", INT32_MIN, "-2147483648"},
      {"%u", -1, "4294967295"},
      {"%#x", 0, "0"},
      {"%#x", 255, "0xff"},
      {"%#X", 255, "0XFF"},
      {"%#o", 8, "010"},
      {"%#o", 0, "0"},
      {"%#.0o", 0, "0"},
      {"%02x", 10, "0a"},
      {"%03o", 8, "010"},
      {"%D", -7, "-7"},
      {"%hd", 70000, "70000"},
      {"%x", -1, "ffffffff"},
      {"%O", 8, "10"},
      {"%05d", -42, "-0042"},
      {"%+05d", 42, "+0042"},
      {"% d", 0, " 0"},
      {"%+u", 5, "5"},
      {"%.0d", 0, ""},
      {"%5.3d", 7, "  007"},
      {"%-5x|", 255, "ff   |"},
      {"%#08x", 255, "0x0000ff"},
      {"%c", 'A' + 256, "A"},
      {"%3c|", 'z', "  z|"},
      {"%-3c|", 'z', "z  |"},
  };
  for (const IntRow& r : rows) {
    SCOPED_TRACE(r.format);
    EXPECT_EQ(Format(r.format, r.value), r.expected);
  }
}

TEST(StreamPrintf, WideIntegersAndStarArguments) {
  EXPECT_EQ(Format("%ld", INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(Format("%lu", UINT64_MAX), "18446744073709551615");
  // With "l" the formatter fetches 64 bits, so 255 needs the cast; a bare literal would be passed
  // as an int.
  EXPECT_EQ(Format("%lx|%lX", static_cast<uint64_t>(0xABCDEF0123456789ull), static_cast<uint64_t>(255)),
            "abcdef0123456789|FF");
  EXPECT_EQ(Format("%*d|", 4, 7), "   7|");
  // A negative width from a star means left-justify in its absolute value: -4 puts three spaces
  // after the 7.
  EXPECT_EQ(Format("%*d|", -4, 7), "7   |");
  EXPECT_EQ(Format("%.*f", 2, 3.14159), "3.14");
  // A negative precision from a star adds no leading zeros.
  EXPECT_EQ(Format("%.*d", -3, 5), "5");
  EXPECT_EQ(Format("%5.1f|%-4d|%+d|% d", 3.14159, 7, 5, 5), "  3.1|7   |+5| 5");
  // Places past 60 are zeros.
  EXPECT_EQ(Format("%.65f", 1.0), "1." + std::string(65, '0'));
}

TEST(StreamPrintf, TextAndOtherCharacters) {
  EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Format("%.2s", "abc"), "ab");
  EXPECT_EQ(Format("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
  // The "0" flag pads only integers, so a text is still padded with spaces.
  EXPECT_EQ(Format("%05s", "ab"), "   ab");
  // An unknown conversion takes no argument and puts its own letter.
  EXPECT_EQ(Format("%q"), "q");
  EXPECT_EQ(Format("%%"), "%");
  // A directive cut off by the end of the format puts nothing, with or without flags.
  EXPECT_EQ(Format("100%"), "100");
  EXPECT_EQ(Format("a%-"), "a");
  std::string longText(40000, 'x');
  // The window has room for all 40000 characters, so the cut at 32767 comes from the text
  // conversion and not from the stream.
  EXPECT_EQ(Format("%s", longText.c_str()).size(), 32767u);
}

TEST(SPrintf, KeepsAtMost32767CharactersAndAnswersTheFullLength) {
  std::string half(20000, 'y');
  std::vector<char> buffer(40010, '#');
  // Each half is under the 32767 limit of a single text, so the full 40000 are counted and only
  // the storing is capped. The terminating zero lands at index 32767, leaving index 32768
  // untouched.
  int32_t n = SPrintf(buffer.data(), static_cast<int32_t>(buffer.size()), "%s%s", half.c_str(), half.c_str());
  EXPECT_EQ(n, 40000);
  EXPECT_EQ(std::strlen(buffer.data()), 32767u);
  EXPECT_EQ(buffer[32768], '#');
}

TEST(SPrintf, NeverWritesPastTheGivenSize) {
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  // Size 5 leaves room for four digits and the zero at index 4, while the answer still counts all
  // seven.
  EXPECT_EQ(SPrintf(buffer, 5, "%d", 1234567), 7);
  EXPECT_STREQ(buffer, "1234");
  EXPECT_EQ(buffer[5], '#');
  // With size 0 not even the terminating zero is written, so the '1' of the previous call
  // survives.
  EXPECT_EQ(SPrintf(buffer, 0, "abc"), 3);
  EXPECT_EQ(buffer[0], '1');
}

TEST(StreamPrintf, AnswersMinusOneWhenTheStreamFailed) {
  uint8_t buffer[4];
  StreamRecord s{};
  s.procs = &kClosedStreamProcs;
  s.base = s.cursor = buffer;
  s.count = 4;
  s.flags = kStreamWritable | kStreamError;
  // There is room for both digits; the error flag alone turns the answer into -1.
  EXPECT_EQ(StreamPrintf(&s, "%d", 12), -1);
  s.flags = kStreamWritable;
  s.cursor = buffer;
  s.count = 2;
  // A refused character still counts.
  EXPECT_EQ(StreamPrintf(&s, "%d", 12345), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "12");
}

// Sizes the vector to exactly the requested length, so a test reads the length of the new text
// from out.size(). The pointer holds only until the next call with the same vector.
char* AllocFromVector(int32_t length, void* destination) {
  auto* v = static_cast<std::vector<char>*>(destination);
  v->assign(length, 0);
  return v->data();
}

char* CallFormatToNewString(std::vector<char>* out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* r = FormatToNewString(AllocFromVector, out, format, ap);
  va_end(ap);
  return r;
}

TEST(FormatToNewString, CutsAt500ExceptForAPlainText) {
  std::vector<char> out;
  std::string longText(600, 'z');
  char* made = CallFormatToNewString(&out, "%d-%s", 5, "ab");
  EXPECT_EQ(made, out.data());
  EXPECT_EQ(std::string(out.begin(), out.end()), "5-ab");
  // The whole output would be 602 characters, so the cut at 500 also loses the closing bracket.
  CallFormatToNewString(&out, "<%s>", longText.c_str());
  EXPECT_EQ(out.size(), 500u);
  EXPECT_EQ(out[0], '<');
  CallFormatToNewString(&out, "%s", longText.c_str());
  EXPECT_EQ(std::string(out.begin(), out.end()), longText);
}

// --- scanning ----------------------------------------------------------------------------

TEST(ScanString, ReadsNumbersAndTexts) {
  float f = 0;
  EXPECT_EQ(ScanString("PS-Resources-1.0", "PS-Resources-%f", &f), 1);
  EXPECT_EQ(f, 1.0f);

  int32_t a = 0, b = 0;
  // A mismatch after an assignment ends the scan but keeps the count, so the unmatched y still
  // answers 1.
  EXPECT_EQ(ScanString("7 x", "%d y", &a), 1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(ScanString("", "%d", &a), -1);
  EXPECT_EQ(ScanString("   ", "%d", &a), -1);
  EXPECT_EQ(ScanString("12\t\n 34", "%d %d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 34);
  int32_t e = 0;
  // Octal 17 is 1 * 8 + 7 = 15, and the sign is accepted for octal too.
  EXPECT_EQ(ScanString("ff -17 +9", "%x %o %d", &a, &b, &e), 3);
  EXPECT_EQ(a, 255);
  EXPECT_EQ(b, -15);
  EXPECT_EQ(e, 9);
  EXPECT_EQ(ScanString("12345", "%2d%d", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 345);
  // The starred directive reads the 5 but neither stores nor counts it, so it takes no argument
  // and the answer is 1.
  EXPECT_EQ(ScanString("*5 7", "*%*d %d", &a), 1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(ScanString("  42", "%D", &a), 1);
  EXPECT_EQ(a, 42);

  int16_t h = 0;
  EXPECT_EQ(ScanString("-12", "%hd", &h), 1);
  EXPECT_EQ(h, -12);

  double d = 0;
  EXPECT_EQ(ScanString("1.5e3", "%lf", &d), 1);
  EXPECT_EQ(d, 1500.0);
  EXPECT_EQ(ScanString("-.25E-1", "%F", &d), 1);
  EXPECT_EQ(d, -0.025);
  char c = 0;
  // The e could begin an exponent, but no digit follows, so it is left for "%c". The trailing 1 is
  // the buffer size that "%c" takes.
  EXPECT_EQ(ScanString("2.5ex", "%f%c", &f, &c, 1), 2);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(c, 'e');

  uint32_t tag = 0;
  char text[32] = {};
  // Unlike in output, "l" does not widen an integer here: the target stays 32 bits. "%%" matches a
  // percent sign, and "%s" stops at the space after "some".
  EXPECT_EQ(ScanString("%ALDImageASCIITag12: some text", "%%ALDImageASCIITag%lu: %s", &tag, text, 32), 2);
  EXPECT_EQ(tag, 12u);
  EXPECT_STREQ(text, "some");
}

TEST(ScanString, CharactersSetsAndMismatches) {
  char t1[16], t2[16];
  std::memset(t1, '#', sizeof t1);
  EXPECT_EQ(ScanString("hello", "%3c", t1, 16), 1);
  // "%3c" adds no terminating zero, so the fourth byte keeps its filler.
  EXPECT_EQ(std::string(t1, 4), "hel#");
  EXPECT_EQ(ScanString("abc def", "%s %s", t1, 16, t2, 16), 2);
  EXPECT_STREQ(t1, "abc");
  EXPECT_STREQ(t2, "def");
  EXPECT_EQ(ScanString("abcdef", "%2s", t1, 16), 1);
  EXPECT_STREQ(t1, "ab");
  int32_t n = 0;
  EXPECT_EQ(ScanString("cab12", "%[abc]%d", t1, 16, &n), 2);
  EXPECT_STREQ(t1, "cab");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(ScanString("key=value", "%[^=]=%s", t1, 16, t2, 16), 2);
  EXPECT_STREQ(t1, "key");
  EXPECT_STREQ(t2, "value");
  // An empty set match fails with 0 rather than -1, because input is still left.
  EXPECT_EQ(ScanString("x", "%[^x]", t1, 16), 0);
  // Texts longer than their buffer are cut; the rest of the word is read.
  std::memset(t1, '#', sizeof t1);
  // Size 4 keeps "abc" and the zero, but the whole word is read, so "%d" finds the 5. With size 0
  // "%c" stores nothing and still counts, making 3.
  EXPECT_EQ(ScanString("abcdefgh 5 wxyz", "%s %d %c", t1, 4, &n, t2, 0), 3);
  // The explicit length 5 carries the comparison past the embedded zero to the untouched filler.
  EXPECT_EQ(std::string(t1, 5), std::string("abc\0#", 5));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(ScanString("abcdef", "%[abc]", t1, 1), 1);
  EXPECT_EQ(t1[0], 0);
  // A mismatch with input left answers 0; the same format on empty input answers -1.
  EXPECT_EQ(ScanString("a", "b"), 0);
  EXPECT_EQ(ScanString("", "b"), -1);
  EXPECT_EQ(ScanString("5", "%d x", &n), 1);
  EXPECT_EQ(ScanString("5 ", "%d x", &n), -1);
  EXPECT_EQ(ScanString("5 ", "%d%", &n), -1);
  EXPECT_EQ(ScanString("abc", "%d", &n), 0);
}

// --- number text and the locale --------------------------------------------------------------

TEST(Formatting, NumberTextIgnoresTheProcessLocale) {
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"};
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    // A name that is not installed gives null and leaves the locale unchanged, so the skip below
    // has nothing to restore.
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
  std::string f = Format("%.2f %g %e", 3.25, 0.5, 1.5);
  float parsed = 0;
  int32_t r = ScanString("2.75", "%f", &parsed);
  // Both results were taken under the chosen locale; it is restored before the checks so that
  // later tests run under the saved one.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(f, "3.25 0.5 1.500000e+00") << chosen;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(parsed, 2.75f);
}

}  // namespace
