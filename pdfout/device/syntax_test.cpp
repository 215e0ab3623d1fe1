// Tests of the syntax writer's values: names, strings, arrays, matrices and entries taken from PostScript objects.
#include "pdfout/device/syntax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "interp/stacks.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfcore/numberform.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/testing/outputtest.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {

// Compares the exact bytes the syntax writer adds to the output file with expected text. SetUp
// opens a file through CreateFile, and each fixture test calls the writer inside Written, which
// returns the part of the host file that the call added. Where a test needs a PostScript object,
// Value runs a scrap of program text and pops the result. Refused values are checked by error name
// through RaisedErrorName. The last test needs no file: it compares pdfcore::FormatReal with
// SPrintf over special and random numbers.
class PDFSyntax : public OutputTest {
 protected:
  std::string path;
  void SetUp() override {
    OutputTest::SetUp();
    path = CreateFile();
  }
  void TearDown() override {
    // The file is given up before the base TearDown, in reverse order of SetUp, while the base
    // fixture still stands.
    AbortPDFFile();
    OutputTest::TearDown();
  }
  // What the writes add to the file.
  std::string Written(const std::function<void()>& write) {
    StreamRecord* s = PDFOutputStream();
    // Without this flush, bytes still buffered from earlier writes would land after the measured
    // size and be counted as part of this write.
    s->procs->Flush(s);
    size_t before = ReadHostFile(path).size();
    write();
    s->procs->Flush(s);
    return ReadHostFile(path).substr(before);
  }
  PSObject Value(const char* text) {
    // A failing program is reported with its text, but the test goes on to the pop because this is
    // EXPECT and not ASSERT.
    EXPECT_EQ(RunText(text), 0) << text;
    return PopOperand();
  }
};

TEST_F(PDFSyntax, Values) {
  float real = 0.0004f;
  float half = 2.5f;
  // The name rows show the escapes: in "A B#/%" the blank, '#', '/' and '%' become #20, #23, #2F
  // and #25, and byte E9 becomes #E9 while '~' stays. In strings, parentheses and the backslash
  // get a backslash, and bytes 1 and FF become \001 and \377. The real 0.0004 rounds to 0 at three
  // decimals and is written without a point.
  struct Row {
    int32_t type;
    intptr_t value;
    int32_t flags;
    const char* text;
  } rows[] = {
      {kPDFNull, 0, 0, "null"},
      {kPDFInteger, -12, kSpaceAfter, "-12 "},
      {kPDFReal, PDFValueOf(&half), kNewLineAfter, "2.5\r\n"},
      {kPDFReal, PDFValueOf(&real), 0, "0"},
      {kPDFBoolean, 1, 0, "true"},
      {kPDFReference, 12, 0, "12 0 R"},
      {kPDFName, PDFValueOf("A B#/%"), 0, "/A#20B#23#2F#25"},
      {kPDFName, PDFValueOf("caf\xE9~"), 0, "/caf#E9~"},
      {kPDFString, PDFValueOf("(a)\\\x01\xFF"), 0, "(\\(a\\)\\\\\\001\\377)"},
  };
  for (const Row& r : rows) EXPECT_EQ(Written([&] { WritePDFValue(r.type, r.value, r.flags); }), r.text) << r.text;
  // A long string is broken with a backslash and a line end after 201 characters, which leaves 49
  // of the 250. A PDF reader skips that pair, so the string's value does not change.
  std::string longText(250, 'x');
  EXPECT_EQ(Written([&] { WritePDFString(longText.c_str(), 0); }),
            "(" + std::string(201, 'x') + "\\\r\n" + std::string(49, 'x') + ")");
  EXPECT_EQ(Written([] { WritePDFKey("Type", kPDFName, PDFValueOf("Page")); }), "/Type /Page\r\n");
}

TEST_F(PDFSyntax, ArraysAndMatrices) {
  int32_t refs[20];
  for (int32_t i = 0; i < 20; ++i) refs[i] = i + 1;
  std::string expected = "/Kids [";
  // The 16th element is followed by a line end in place of the blank, and the count goes on with
  // 17 on the next line.
  for (int32_t i = 1; i <= 16; ++i) expected += std::to_string(i) + " 0 R" + (i == 16 ? "\r\n" : " ");
  expected += "17 0 R 18 0 R 19 0 R 20 0 R]\r\n";
  EXPECT_EQ(Written([&] { WritePDFKeyArray("Kids", kPDFReference, refs, 20); }), expected);
  // With exactly 16 elements the line end still follows the last one, so the closing bracket
  // stands on a line of its own.
  EXPECT_EQ(Written([&] { WritePDFNumberArray(kPDFInteger, refs, 16); }),
            "[1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\r\n]\r\n");
  // 792.0004 rounds to 792 at three decimals, and the trailing zeros and the point go with it.
  const float box[4] = {0, -1.25f, 612, 792.0004f};
  EXPECT_EQ(Written([&] { WritePDFKeyArray("BBox", kPDFReal, box, 4); }), "/BBox [0 -1.25 612 792]\r\n");
  const char* names[] = {"ASCII85Decode", "FlateDecode"};
  EXPECT_EQ(Written([&] { WritePDFKeyArray("Filter", kPDFName, names, 2); }), "/Filter [/ASCII85Decode /FlateDecode]\r\n");
  // The flag chooses the precision: 1.234567 gives 1.23457 with true and 1.235 with false. The
  // tiny negative element must come out as 0, without a minus sign.
  Matrix m{1.234567f, 0, -0.0000001f, 2, 10.5f, -3};
  EXPECT_EQ(Written([&] { WritePDFMatrix(&m, true, 0); }), "[1.23457 0 0 2 10.5 -3]");
  EXPECT_EQ(Written([&] { WritePDFMatrix(&m, false, kSpaceAfter); }), "[1.235 0 0 2 10.5 -3] ");
}

TEST_F(PDFSyntax, EntriesFromPostScriptObjects) {
  // The key passes through the name escapes too, so /Odd#Key is written as /Odd#23Key. In the
  // string row, \251 is one byte to the interpreter and comes out again as an octal escape.
  struct Row {
    const char* key;
    const char* value;
    const char* text;
  } rows[] = {
      {"/Count", "3", "/Count 3\r\n"},
      {"/Scale", "0.25", "/Scale 0.25\r\n"},
      {"/Open", "true", "/Open true\r\n"},
      {"/S", "/GoTo", "/S /GoTo\r\n"},
      {"/T", "(a\\251b)", "/T (a\\251b)\r\n"},
      {"/Odd#Key", "/x", "/Odd#23Key /x\r\n"},
  };
  for (const Row& r : rows) {
    PSObject key = Value(r.key);
    PSObject value = Value(r.value);
    EXPECT_EQ(Written([&] { WritePDFKeyValuePair(key, value); }), r.text) << r.key;
  }
  PSObject key = Value("/Rect");
  PSObject array = Value("[1 2 3 4]");
  // An array is not accepted as the value of a pair and raises typecheck.
  EXPECT_EQ(RaisedErrorName([&] { WritePDFKeyValuePair(key, array); }), "typecheck");
  // The tab and the newline each become a blank, which is why the expected text ends in a blank
  // before the parenthesis.
  PSObject text = Value("(tab\\there\\n)");
  EXPECT_EQ(Written([&] { WritePDFKeyStringObject("Title", text); }), "/Title (tab here )\r\n");
  // key holds the name /Rect, so a name is refused where a string object is required.
  EXPECT_EQ(RaisedErrorName([&] { WritePDFKeyStringObject("Title", key); }), "typecheck");
}

TEST_F(PDFSyntax, StringsRawAndOtherValuesAsPostScript) {
  struct Row {
    const char* object;
    const char* text;
  } rows[] = {
      // Control bytes become blanks; bytes from 0x80 keep their value as octal escapes.
      {"(Caf\\351 (au) \\\\ lait\\n)", "(Caf\\351 \\(au\\) \\\\ lait )"},
      {"[1 /a (b) 2.5]", "[1 /a (b) 2.5]"},
      {"{1 2 add}", "{1 2 add}"},
      {"/Name", "/Name"},
      {"true", "true"},
  };
  for (const Row& r : rows) {
    PSObject o = Value(r.object);
    EXPECT_EQ(Written([&] { WritePDFStringOrValue(o, 0); }), r.text) << r.object;
  }
  PSObject dict = Value("<< /a 1 >>");
  // A dictionary has no written form here and raises undefined, while the arrays and the procedure
  // above are written out in full.
  EXPECT_EQ(RaisedErrorName([&] { WritePDFStringOrValue(dict, 0); }), "undefined");
  // The nesting goes deeper than the writer follows, so it must stop with limitcheck.
  PSObject deep = Value("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]");
  EXPECT_EQ(RaisedErrorName([&] { WritePDFStringOrValue(deep, 0); }), "limitcheck");
}

TEST_F(PDFSyntax, NameEscapesAreNeverCut) {
  char out[7];  // six characters and the NUL
  const uint8_t text[] = {'a', 'b', 'c', 'd', ' ', 'e'};
  // After "abcd" two characters are left, but #20 needs three. The output ends at four characters,
  // and the 'e' behind the blank is not taken either.
  EXPECT_EQ(EscapePDFNameChars(text, 6, out, sizeof out), 4);
  EXPECT_STREQ(out, "abcd");
  // Starting one byte later, "bcd" and #20 fill the six characters exactly, and the 'e' is
  // dropped.
  EXPECT_EQ(EscapePDFNameChars(text + 1, 5, out, sizeof out), 6);
  EXPECT_STREQ(out, "bcd#20");
  // A zero byte is written as a comma, one character, so the answer is 2.
  const uint8_t nul[] = {0, 'x'};
  EXPECT_EQ(EscapePDFNameChars(nul, 2, out, sizeof out), 2);
  EXPECT_STREQ(out, ",x");
}

// The writer's reals are pdfcore's number form, which must be the
// formatter's "%^1.Nf" that the content writers print with: the two are
// held against each other on special values and on a sweep of floats of
// every magnitude.
TEST(PDFNumberForm, IsTheFormattersCaretConversion) {
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 0.125, 0.375, 2.5, 3.5, 1e-7, -1e-7, 0.0004999, 0.0005,
                                12345.6789, 1e20, -1e20, std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::denorm_min(), std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan("")};
  // The fixed seed makes each run test the same numbers, so a failure can be repeated.
  std::mt19937 random(20240611);
  // Each round adds up to two values. The first takes 32 random bits as a float, which spreads
  // over all exponents. The second is a multiple of 1/1024 between about -977 and 977, exact in
  // binary, so true ties occur, such as 0.125 at two places.
  for (int i = 0; i < 20000; ++i) {
    uint32_t bits = random();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // Random bit patterns can be infinities or NaNs; those are left out here because the list
    // above already holds them.
    if (std::isfinite(f)) values.push_back(f);
    // And values of the sizes a page has, with their rounding ties.
    values.push_back(static_cast<float>(static_cast<int32_t>(random() % 2000000) - 1000000) / 1024.0f);
  }
  // The index into formats is the number of decimal places, so the order must match the loop over
  // places.
  const char* formats[] = {"%^1.0f", "%^1.1f", "%^1.2f", "%^1.3f", "%^1.4f", "%^1.5f"};
  int failures = 0;
  for (double v : values) {
    for (int32_t places = 0; places <= 5; ++places) {
      char mine[pdfcore::kNumberTextSize];
      pdfcore::FormatReal(v, places, mine);
      char theirs[pdfcore::kNumberTextSize];
      SPrintf(theirs, sizeof theirs, formats[places], v);
      // The first 19 differences are reported one by one, while the count goes on for the final
      // check.
      if (std::string(mine) != theirs && ++failures < 20) ADD_FAILURE() << v << " with " << places << ": " << mine << " / " << theirs;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
