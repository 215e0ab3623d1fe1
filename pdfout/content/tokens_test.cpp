// Tests of number and token formatting: reals, strings, names and hexadecimal strings as content streams get them.
#include "pdfout/content/tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "interp/access.h"
#include "interp/stream/stream.h"
#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"

namespace {

// Checks the token writers by the exact bytes they produce. Each case hands a small lambda to a
// helper that opens a stream over a memory buffer, runs the lambda and returns what was written as
// a string. Name cases first build a name object from text, and most tests run a table of inputs
// and expected outputs through the same steps.
class Tokens : public OutputTest {
 protected:
  std::string Written(const std::function<void(StreamRecord*)>& write) {
    // The buffer is static and reused by every call, so the result is copied out before returning.
    // The stream is opened over these 8192 bytes, and the cursor's distance from the start gives
    // the length.
    static uint8_t buffer[8192];
    StreamRecord* s = OpenBufferStream(buffer, sizeof buffer, 0);
    write(s);
    // The cursor has to be read before Close, while the record is still in use. Building from a
    // length keeps zero bytes in the output.
    std::string out(reinterpret_cast<char*>(buffer), static_cast<size_t>(s->cursor - buffer));
    s->procs->Close(s);
    return out;
  }
  PSObject NameOf(const std::string& text) {
    PSObject n;
    // The length is passed explicitly, so a name with a zero byte inside keeps its full text.
    NameFromText(text.data(), static_cast<uint32_t>(text.size()), &n);
    return n;
  }
};

TEST_F(Tokens, RealsInFixedNotationWithoutTrailingZeros) {
  // The rows cover rounding, dropped trailing zeros, and decimals outside 0 to 5. A negative that
  // rounds to zero loses its sign: -0.0004 with 3 decimals gives "0 ". The float 0.0005f lies
  // slightly above 0.0005, so it rounds up to 0.001.
  struct Row {
    float value;  // the float the interpreter holds
    int32_t decimals;
    const char* text;
  } rows[] = {
      {1.5f, 3, "1.5 "},          {2.0f, 3, "2 "},           {0.0004f, 3, "0 "},     {-0.0004f, 3, "0 "},
      {12345.6789f, 3, "12345.679 "}, {-2.26f, 1, "-2.3 "},  {12.7f, 0, "13 "},      {0.1f, 7, "0.1 "},
      {1.234567f, 7, "1.23457 "}, {1.234567f, -2, "1 "},     {-0.6f, 0, "-1 "},      {-0.4f, 0, "0 "},
      {100.0f, 5, "100 "},        {0.00049f, 3, "0 "},       {0.0005f, 3, "0.001 "},  {1e10f, 3, "10000000000 "},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFReal(s, r.value, r.decimals); }), r.text)
        << r.value << " with " << r.decimals;
  EXPECT_EQ(Written([](StreamRecord* s) { WritePDFInteger(s, -17); }), "-17 ");
  EXPECT_EQ(Written([](StreamRecord* s) { WritePDFRealLine(s, 0.25, 2, "w"); }), "0.25 w\r\n");
  const float values[] = {1, 2.5f, -3};
  EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFRealArray(s, values, 3, 3, 2.0f); }), "[2 5 -6 ]");
}

TEST_F(Tokens, LiteralStrings) {
  std::string printable(300, 'a');
  // The break comes once the column passes 200, so 201 characters precede it and 99 follow. The
  // opening parenthesis is not counted. A backslash before the line end makes a PDF reader drop
  // both.
  std::string expected = "(" + std::string(201, 'a') + "\\\r\n" + std::string(99, 'a') + ")";
  auto bytes = [](const std::string& t) { return reinterpret_cast<const uint8_t*>(t.data()); };
  EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFLiteralString(s, bytes(printable), 300, true); }), expected);
  struct Row {
    std::string in;
    const char* out;
  } rows[] = {
      {"\xE9", "\\351"},       {"(", "\\("},       {")\\", "\\)\\\\"}, {std::string("a\0b", 3), "a\\000b"},
      {"\x7F\x1F", "\\177\\037"}, {"caf\xC3\xA9", "caf\\303\\251"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(Written([&](StreamRecord* s) {
                WritePDFLiteralString(s, bytes(r.in), static_cast<int32_t>(r.in.size()), false);
              }),
              r.out);
  // Escapes count 4 columns: 51 octal escapes pass 200 and break after the 51st.
  std::string high(60, '\x80');
  std::string out = Written([&](StreamRecord* s) { WritePDFLiteralString(s, bytes(high), 60, false); });
  // Fifty escapes reach exactly 200 columns, which does not break; the next makes 204, the offset
  // where the backslash of the break stands.
  EXPECT_EQ(out.find("\\\r\n"), 51u * 4);
}

TEST_F(Tokens, NamesAndNameTokens) {
  // A null whole means that only the shortened token is checked. With 29 characters, "#20" would
  // need 32, so output stops there and the following y is not tried; with 28 it ends exactly at
  // 31. A zero byte in a name comes out as a comma.
  struct Row {
    std::string name;
    const char* whole;
    const char* token;  // WriteNameToken without the slash
  } rows[] = {
      {"two words", "/two#20words", "two#20words"},
      {"a#b%c(d)e/f", "/a#23b#25c#28d#29e#2Ff", "a#23b#25c#28d#29e#2Ff"},
      {std::string("nul\0x", 5), "/nul,x", "nul,x"},
      {"\xE9t\xE9", "/#E9t#E9", "#E9t#E9"},
      {std::string(40, 'N'), nullptr, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN"},
      // An escape that would straddle the 31st character is left out whole.
      {std::string(29, 'x') + " y", nullptr, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {std::string(28, 'x') + " y", nullptr, "xxxxxxxxxxxxxxxxxxxxxxxxxxxx#20"},
  };
  for (const Row& r : rows) {
    PSObject n = NameOf(r.name);
    if (r.whole) {
      EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFName(s, n); }), r.whole) << r.name;
    }
    EXPECT_EQ(Written([&](StreamRecord* s) { WriteNameToken(s, n, false); }), r.token) << r.name;
  }
  EXPECT_EQ(Written([&](StreamRecord* s) { WriteNameToken(s, NameOf("F1"), true); }), "/F1");
}

TEST_F(Tokens, HexStringsAndLines) {
  const uint8_t bytes[] = {0x00, 0x41, 0xFF, 0x00, 0x0A};
  EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFHexString(s, bytes, 5, true); }), "<0041ff000a>");
  EXPECT_EQ(Written([&](StreamRecord* s) { WritePDFHexStringSkipZero(s, bytes, 5, false); }), "41ff0a");
  std::string many(120, '\x11');
  std::string hex = Written([&](StreamRecord* s) {
    WritePDFHexString(s, reinterpret_cast<const uint8_t*>(many.data()), 120, false);
  });
  // At two digits a byte, the first break follows byte 101, so it is found at offset 202.
  EXPECT_EQ(hex.find("\r\n"), 202u);
  EXPECT_EQ(Written([](StreamRecord* s) { WritePDFLine(s, "BT"); }), "BT\r\n");
}

TEST_F(Tokens, ColourValues) {
  int spaceA = 0, spaceB = 0;
  // The integers only lend distinct addresses; the comparison never reads through the pointers.
  auto cs = [](int* p) { return reinterpret_cast<const PDFColorSpaceRecord*>(p); };
  PDFColorValue a{cs(&spaceA), nullptr, 3, {0.5f, 0.25f, 1.0f, 0}};
  PDFColorValue same = a;
  PDFColorValue otherSpace = a;
  otherSpace.colorSpace = cs(&spaceB);
  PDFColorValue otherValue = a;
  // Components are compared exactly, with no tolerance, so 0.999 against 1 is already a different
  // colour.
  otherValue.components[2] = 0.999f;
  EXPECT_TRUE(PDFColorValuesEqual(a, same));
  EXPECT_FALSE(PDFColorValuesEqual(a, otherSpace));
  EXPECT_FALSE(PDFColorValuesEqual(a, otherValue));
}

}  // namespace
