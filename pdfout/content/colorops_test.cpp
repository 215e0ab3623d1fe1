// Tests of colour operators in content: the colour value of each kind of space as written, with and without a previous value.
#include "pdfout/content/colorops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interp/graphics/pdfoperands.h"
#include "interp/stream/stream.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

// Checks colour output at three depths. The fixture runs a job in process, makes the value of the
// current colour and reads back the operators written for it to a temporary stream. The golden
// tests run psrun as a separate program and search the PDF file for texts, their order and their
// number. The last tests draw the PDF with mutool and compare pixels. Values made in the fixture
// point to shared colour-space records, so a test frees them before the pools and the cache are
// reset.
class ColorOperators : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    g_pdfJob.outputActive = 1;
  }
  void TearDown() override {
    // The pools are emptied while the output still counts as active, and the base class is torn
    // down last, the reverse of SetUp.
    Reset();
    g_pdfJob.outputActive = 0;
    OutputTest::TearDown();
  }
  // Starts resource numbering over, which is why the named spaces in the table below can all
  // expect /CS1.
  void Reset() {
    ResetResourcePools();
    ResetPDFColorSpaceCache();
  }
  // An empty result means the job ran without complaint. The interpreter state stays for the next
  // call, so a later job can build on the space an earlier one set.
  void Run(const std::string& text) { ASSERT_EQ(RunOutputText(text), "") << text; }
  // The value of the colour a mark in the current state is handed.
  static PDFColorValue* CurrentValue() {
    PDFPaintOperands paint;
    ReadPDFPaintOperands(&paint);
    return MakePDFColorValue(nullptr, paint.color);
  }
  // What writing the current colour after the previous value gives.
  std::string Written(const PDFColorValue* value, const PDFColorValue* previous, bool fill = true) {
    int32_t t = CreateTempStream('P');
    WritePDFColorValue(TempStreamStream(t), value, previous, fill);
    // Closed before the file is read, so that what was written is in it.
    CloseTempStream(t);
    std::ifstream in(TempStreamName(t), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    RemoveTempFile(t);
    return s.str();
  }
};

// The same exponent in all three decoding procedures makes this a plain gamma space; the golden
// test expects it to be recognised as CalRGB.
const char* const kGamma22 =
    "[/CIEBasedABC << /RangeABC [0 1 0 1 0 1] /DecodeABC [{2.2 exp} {2.2 exp} {2.2 exp}]"
    " /WhitePoint [0.9505 1 1.089] >>] setcolorspace 0.5 0.25 1 setcolor";
// The usual L*a*b* formulas as procedures: A becomes (L + 16) / 116, B is a / 500 and C is b /
// 200, and the matrix forms A + B, A and A - C. For 50 10 -20 these are about 0.589, 0.569 and
// 0.669. DecodeLMN cubes values from 6/29 up, uses the straight line below that, and scales by the
// white point.
const char* const kLab =
    "[/CIEBasedABC << /RangeABC [0 100 -128 127 -128 127]"
    " /DecodeABC [{16 add 116 div} {500 div} {200 div}] /MatrixABC [1 1 1 1 0 0 0 0 -1]"
    " /DecodeLMN [{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 0.9505 mul}"
    "             {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse}"
    "             {dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse 1.089 mul}]"
    " /WhitePoint [0.9505 1 1.089] >>] setcolorspace 50 10 -20 setcolor";

// Each case gives a level, a job and the expected fill and stroke text. The same space can differ
// by level: an indexed RGB colour is an index at 1.2 but 0 1 0 rg at 1.1. In the last case the
// transfer works on the complement of the ink: 1 - 0.5 squared is 0.25, which leaves 0.75 of ink,
// and 0.753 is 192/255.
TEST_F(ColorOperators, EachSpaceWritesItsOperators) {
  struct Case {
    const char* level;
    const char* job;
    const char* fill;
    const char* stroke;
  } const cases[] = {
      {"1.2", "0.5 setgray", "0.5 g\r\n", "0.5 G\r\n"},
      {"1.2", "1 0 0 setrgbcolor", "1 0 0 rg\r\n", "1 0 0 RG\r\n"},
      {"1.2", "0.1 0.2 0.3 0.4 setcmykcolor", "0.1 0.2 0.3 0.4 k\r\n", "0.1 0.2 0.3 0.4 K\r\n"},
      {"1.2", "[/Separation /Spot /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor", "/CS1 cs 1 scn\r\n",
       "/CS1 CS 1 SCN\r\n"},
      {"1.1", "[/Separation /Spot /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor", "BX /CS1 cs 1 scn EX\r\n",
       "BX /CS1 CS 1 SCN EX\r\n"},
      {"1.1", "[/Separation /None /DeviceGray {}] setcolorspace 0.25 setcolor", "0.25 g\r\n", "0.25 G\r\n"},
      {"1.2", kGamma22, "/CS1 cs 0.5 0.25 1 sc\r\n", "/CS1 CS 0.5 0.25 1 SC\r\n"},
      {"1.2", kLab, "/CS1 cs 50 10 -20 sc\r\n", "/CS1 CS 50 10 -20 SC\r\n"},
      {"1.2", "[/Indexed /DeviceRGB 1 <ff000000ff00>] setcolorspace 1 setcolor", "/CS1 cs 1 sc\r\n",
       "/CS1 CS 1 SC\r\n"},
      {"1.1", "[/Indexed /DeviceRGB 1 <ff000000ff00>] setcolorspace 1 setcolor", "0 1 0 rg\r\n", "0 1 0 RG\r\n"},
      {"1.2", "[/Indexed /DeviceGray 1 <00ff>] setcolorspace 1 setcolor", "1 g\r\n", "1 G\r\n"},
      // A pattern whose cell the output has not made: no resource to name, nothing written.
      {"1.2", "[/Pattern] setcolorspace << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor", "", ""},
      {"1.2", "[/Pattern] setcolorspace null setcolor", "", ""},
      {"1.1", "[/Pattern /DeviceRGB] setcolorspace 0 0 1 << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern setcolor", "0.5 g\r\n", "0.5 G\r\n"},
      {"1.2", "{dup mul} settransfer 0.5 0.5 0.5 0.5 setcmykcolor", "0.753 0.753 0.753 0.753 k\r\n",
       "0.753 0.753 0.753 0.753 K\r\n"},
  };
  for (const Case& c : cases) {
    // Set before the value is made, because the level decides which record and components the
    // colour gets.
    SetWriterParam("CompatibilityLevel", c.level);
    // The state outlives a case, and initgraphics does not touch the transfer function, so an
    // empty one is set explicitly.
    Run(std::string("initgraphics {} settransfer ") + c.job);
    PDFColorValue* v = CurrentValue();
    // One value serves both checks; fill or stroke only chooses the operators.
    EXPECT_EQ(Written(v, nullptr, true), c.fill) << c.level << " " << c.job;
    EXPECT_EQ(Written(v, nullptr, false), c.stroke) << c.level << " " << c.job;
    // The same value again writes nothing.
    PDFColorValue* again = CurrentValue();
    // The value is a second object, so this passes only if both share one colour-space record and
    // have equal contents.
    EXPECT_EQ(Written(again, v), "") << c.job;
    FreePDFColorValue(again);
    FreePDFColorValue(v);
    // Comes after the frees, since the values point to records that this drops.
    Reset();
  }
}

// Follows one colour through four jobs, each written against the one before. The first change
// stays in the CalRGB space and writes components alone; the next two go to device spaces, whose
// operators need no cs.
TEST_F(ColorOperators, AChangeWithinTheSameSpaceWritesNoColourSpace) {
  Run(kGamma22);
  PDFColorValue* first = CurrentValue();
  // No space is named here: setcolor uses the one the previous job left current.
  Run("0.5 0.5 0.5 setcolor");
  PDFColorValue* second = CurrentValue();
  EXPECT_EQ(Written(second, first), "0.5 0.5 0.5 sc\r\n");
  // Checked at once, because the next call of ColorSpaceNameText overwrites the text.
  EXPECT_STREQ(ColorSpaceNameText(second->colorSpace), "/CS1");
  Run("0.5 setgray");
  PDFColorValue* gray = CurrentValue();
  EXPECT_EQ(Written(gray, second), "0.5 g\r\n");
  EXPECT_STREQ(ColorSpaceNameText(gray->colorSpace), "/DeviceGray");
  Run("0.5 0.5 0.5 setrgbcolor");
  PDFColorValue* rgb = CurrentValue();
  EXPECT_EQ(Written(rgb, gray), "0.5 0.5 0.5 rg\r\n");
  for (PDFColorValue* v : {first, second, gray, rgb}) FreePDFColorValue(v);
}

}  // namespace

namespace {

// Jobs through psrun --pdf without page compression: the content and the
// objects the colour and graphics-state writers give.
struct Golden {
  // Shown in failure messages only.
  std::string name;
  std::string options;  // setvaprillerparams entries besides CompressPages
  std::string job;
  std::vector<std::string> present;  // in the file, in this order
  // Exact numbers of occurrences in the whole file; 0 means the text must not appear.
  std::vector<std::pair<std::string, int>> counts;
};

// Wraps a job for the shell, so that its brackets, braces and spaces reach psrun as one argument.
// A quote inside closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The spot function is 1 - (x² + y²): at 0.5 0.5 the squares are 0.25 each and the result is 0.5.
// The first spot-function golden computes the same values with other operators and must still be
// named SimpleDot.
const char* const kSimpleDot = "60 45 {dup mul exch dup mul add 1 exch sub} setscreen ";

TEST(ColorGoldens, ColourAndGraphicsStateInContent) {
  std::string psrun = BuildDir() + "/bin/psrun";
  const std::string lab = std::string(kLab) + " 0 0 100 100 rectfill showpage";
  // The counts carry much of the meaning. In the replaced transfer case, gray 0.25 is written,
  // then 0.749 (191/255) once inverted, nothing for the equal inversion set again, and 0.25 when
  // the transfer is empty: three g operators for four glyphs. In the setcolorscreen case, one type
  // 5 halftone over four of type 1 makes five halftone objects.
  const std::vector<Golden> goldens = {
      {"gray", "", "0.5 setgray 0 0 100 100 rectfill showpage", {"0.5 g\r\n", "0 0 100 100 re\r\nf\r\n", "/HT /Default"},
       {{" g\r\n", 1}, {"/Type /Halftone", 0}}},
      {"a spot function known by its samples in the image", "",
       "60 45 {dup mul exch dup mul add neg 1 add} setscreen 0 0 9 9 rectfill showpage",
       {"/HalftoneType 1\r\n", "/SpotFunction /SimpleDot\r\n"}, {{"/FunctionType", 0}}},
      {"a spot function of its own is sampled on the 33 x 33 grid", "",
       "60 45 {add 2 div} setscreen 0 0 9 9 rectfill showpage",
       {"/SpotFunction ", "/FunctionType 0\r\n/Domain [-1 1 -1 1]\r\n/Range [-1 1]\r\n/BitsPerSample 8\r\n/Size [33 33]\r\n"},
       {}},
      {"Separation at 1.1", "/CompatibilityLevel 1.1",
       "[/Separation /Spot /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor 0 0 100 100 rectfill showpage",
       {"%PDF-1.1", "BX /CS1 cs 1 scn EX\r\n", "[/Separation /Spot /DeviceCMYK "},
       {{"/FunctionType 0", 1}}},
      {"Separation at 1.2", "",
       "[/Separation /Spot /DeviceCMYK {dup dup dup}] setcolorspace 1 setcolor 0 0 100 100 rectfill showpage",
       {"\r\n/CS1 cs 1 scn\r\n"}, {{"BX", 0}}},
      {"gamma 2.2 as CalRGB", "", std::string(kGamma22) + " 0 0 100 100 rectfill showpage",
       {"/CS1 cs 0.5 0.25 1 sc\r\n", "[/CalRGB <<\r\n/Gamma [2.2 2.2 2.2]\r\n/WhitePoint"}, {{"/Matrix", 0}}},
      {"standard Lab", "", lab, {"/CS1 cs 50 10 -20 sc\r\n", "[/Lab <<\r\n/Range [-128 127 -128 127]\r\n"}, {}},
      {"an empty transfer preserved", "/TransferFunctionInfo /Preserve",
       "{} settransfer 0 0 100 100 rectfill showpage", {"/Type /ExtGState\r\n", "/TR /Identity\r\n"},
       {{"/FunctionType", 0}}},
      {"one screen on two pages", "",
       std::string(kSimpleDot) + "0 0 9 9 rectfill showpage " + kSimpleDot + "0 0 9 9 rectfill showpage",
       {"/GS2 gs\r\n", "/GS2 gs\r\n", "/SpotFunction /SimpleDot\r\n"},
       {{"/Type /ExtGState", 1}, {"/HalftoneType 1", 1}, {" gs\r\n", 2}}},
      {"gs at 1.1", "/CompatibilityLevel 1.1", std::string(kSimpleDot) + "0 0 9 9 rectfill showpage",
       {"BX /GS2 gs EX\r\n"}, {{" gs\r\n", 0}, {" gs EX\r\n", 1}}},
      {"setcolorscreen as one type 5 halftone over four", "",
       "30 0 {pop} 40 15 {pop} 50 30 {pop} 60 45 {dup mul exch dup mul add 1 exch sub} setcolorscreen "
       "0 0 9 9 rectfill showpage",
       {"/HalftoneType 5\r\n/Red ", "/Cyan ", "/Default ", "/SpotFunction /LineX\r\n"},
       {{"/HalftoneType 1\r\n", 4}, {"/Type /Halftone", 5}}},
      {"a threshold halftone", "",
       "<< /HalftoneType 3 /Width 2 /Height 3 /Thresholds (abcdef) >> sethalftone 0 0 9 9 rectfill showpage",
       {"/HalftoneType 6\r\n/Width 2\r\n/Height 3\r\n/Length "}, {{"/Type /Halftone", 1}}},
      {"unchanged colour written once", "",
       "0 0 1 setrgbcolor 0 0 9 9 rectfill 20 20 9 9 rectfill 1 0 0 setrgbcolor 40 40 9 9 rectfill showpage",
       {"0 0 1 rg\r\n", "1 0 0 rg\r\n"}, {{" rg\r\n", 2}}},
      {"a colour set again between glyphs written once", "",
       "/Helvetica findfont 12 scalefont setfont 0.25 setgray 10 10 moveto (a) show 0.25 setgray (b) show "
       "gsave 0.25 setgray (c) show grestore (d) show 0 0 1 setrgbcolor (e) show 0 0 1 setrgbcolor (f) show showpage",
       {"0.25 g\r\n", "0 0 1 rg\r\n"}, {{" g\r\n", 1}, {" rg\r\n", 1}}},
      {"a transfer replaced between glyphs writes the colour again", "",
       "/Helvetica findfont 12 scalefont setfont 0.25 setgray 10 10 moveto (a) show {1 exch sub} settransfer (b) show "
       "{1 exch sub} settransfer (c) show {} settransfer (d) show showpage",
       {"0.25 g\r\n", "0.749 g\r\n", "0.25 g\r\n"}, {{" g\r\n", 3}}},
      {"black generation replaced between glyphs, preserved", "/UCRandBGInfo /Preserve",
       "/Helvetica findfont 12 scalefont setfont 10 10 moveto (aa) show {pop 0} setblackgeneration (b) show "
       "(c) show showpage",
       {"/GS2 gs\r\n", "/GS3 gs\r\n", "/BG /Identity", "/BG 8 0 R"}, {{" gs\r\n", 2}}},
      {"overprint, stroke adjustment and the screen changed between glyphs", "",
       "/Helvetica findfont 12 scalefont setfont 10 10 moveto (aa) show true setoverprint (bb) show "
       "true setoverprint (cc) show false setstrokeadjust (dd) show " +
           std::string(kSimpleDot) + "(ee) show false setoverprint true setstrokeadjust (ff) show showpage",
       {"/GS1 gs\r\n0 Tc\r\n(aa) Tj", "/GS2 gs\r\n", "(bbcc) Tj", "/GS3 gs\r\n", "/GS4 gs\r\n", "/GS5 gs\r\n",
        "/OP true\r\n", "/SA false\r\n/OP true\r\n"},
       {{" gs\r\n", 5}}},
      {"setvaprillerparams between glyphs: the transfer preserved, then applied", "/TransferFunctionInfo /Preserve",
       "/Helvetica findfont 12 scalefont setfont 0.25 setgray {1 exch sub} settransfer 10 10 moveto (aa) show "
       "<< /TransferFunctionInfo /Apply >> setvaprillerparams (b) show showpage",
       {"0.25 g\r\n/GS2 gs\r\n", "0.749 g\r\n/GS1 gs\r\n", "/TR "}, {{" g\r\n", 2}}},
  };
  TempFolder temp;
  for (const Golden& g : goldens) {
    std::string options = temp.At("options.ps"), out = temp.At("out.pdf");
    {
      std::ofstream o(options);
      // Uncompressed pages keep the content operators searchable as plain text in the file.
      o << "<< /CompressPages false " << g.options << " >> setvaprillerparams\n";
    }
    // All cases share one output path, so the old file goes first; otherwise a run that wrote
    // nothing could be judged by the previous case's PDF.
    std::remove(out.c_str());
    std::string said;
    int32_t status = RunCapture(psrun + " --pdf " + out + " --options " + options + " -e " + Quoted(g.job), &said);
    // A failed run ends the whole test, since there may be no file to search; the missing texts
    // below only add failures.
    ASSERT_EQ(status, 0) << g.name << ": " << said;
    std::string bytes = ReadHostFile(out);
    size_t at = 0;
    for (const std::string& p : g.present) {
      size_t found = bytes.find(p, at);
      EXPECT_NE(found, std::string::npos) << g.name << ": no " << p << " in\n" << bytes;
      // The search goes on behind each hit, so listing /GS2 gs twice demands two separate uses.
      // After a miss the position stays, and later texts are still looked for from the last hit.
      if (found != std::string::npos) at = found + p.size();
    }
    for (const auto& [text, count] : g.counts) {
      int n = 0;
      // Moves on by one character after each hit, so overlapping occurrences count too.
      for (size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + 1)) ++n;
      EXPECT_EQ(n, count) << g.name << ": " << text;
    }
    // The structural check runs only where qpdf is installed; the text checks above do not depend
    // on it.
    if (HaveProgram("qpdf")) {
      EXPECT_EQ(RunCapture("qpdf --check " + out, &said), 0) << g.name << ": " << said;
    }
  }
}

}  // namespace

namespace {

TEST(ColorGoldens, ColoursAsDrawn) {
  if (!HaveProgram("mutool")) GTEST_SKIP() << "mutool is not installed";
  TempFolder temp;
  std::string out = temp.At("colours.pdf"), pnm = temp.At("colours.pnm"), said;
  // Five squares along the bottom of the page, 100 points apart.
  const std::string job = std::string(kGamma22) + " 1 0 0 setcolor 0 0 100 100 rectfill " + kLab +
                          " 50 0 0 setcolor 100 0 100 100 rectfill"
                          " [/Separation /Spot /DeviceCMYK {0 0 0}] setcolorspace 1 setcolor 200 0 100 100 rectfill"
                          " [/Indexed /DeviceRGB 1 <ff000000ff00>] setcolorspace 1 setcolor 300 0 100 100 rectfill"
                          " {1 exch sub} settransfer 0 0 1 setrgbcolor 400 0 100 100 rectfill showpage";
  ASSERT_EQ(RunCapture(BuildDir() + "/bin/psrun --pdf " + out + " -e " + Quoted(job), &said), 0) << said;
  // At 72 dots per inch a pixel is one point, so page coordinates serve as pixel columns.
  // Antialiasing is off, and rgb output gives a binary PPM with three bytes a pixel.
  ASSERT_EQ(RunCapture("mutool draw -q -r 72 -A 0 -c rgb -o " + pnm + " " + out, &said), 0) << said;
  std::string bytes = ReadHostFile(pnm);
  std::istringstream in(bytes);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  // One whitespace byte separates the header from the pixels; with it consumed, the stream
  // position is the offset of the first pixel.
  in.get();
  ASSERT_EQ(magic, "P6");
  size_t data = static_cast<size_t>(in.tellg());
  auto at = [&](int32_t x, int32_t c) {
    // Rows run from the top of the page, so row h - 50 crosses the squares at half their height.
    // Each pixel takes three bytes, and c selects red, green or blue.
    return static_cast<uint8_t>(bytes[data + (static_cast<size_t>(h - 50) * w + x) * 3 + c]);
  };
  // The x values are the centres of the squares. Ranges are used because the colour conversion is
  // the viewer's: L* 50 comes to roughly 119 in sRGB, within 100 to 140. The other expectations
  // follow from the job, such as tint 1 with three zeros added being pure cyan, and 0 0 1 inverted
  // being 1 1 0.
  struct Expect {
    const char* what;
    int32_t x;
    int32_t low[3], high[3];
  } const expects[] = {
      {"CalRGB with gamma 2.2: XYZ (1 0 0)", 50, {200, 0, 0}, {255, 40, 120}},
      {"Lab L* 50: mid gray", 150, {100, 100, 100}, {140, 140, 140}},
      {"Separation with a cyan alternate", 250, {0, 140, 200}, {40, 255, 255}},
      {"Indexed entry 1: green", 350, {0, 215, 0}, {40, 255, 40}},
      {"blue through an inverting transfer: yellow", 450, {215, 215, 0}, {255, 255, 40}},
  };
  for (const Expect& e : expects)
    for (int32_t c = 0; c < 3; ++c) {
      EXPECT_GE(at(e.x, c), e.low[c]) << e.what << " component " << c;
      EXPECT_LE(at(e.x, c), e.high[c]) << e.what << " component " << c;
    }
}

// A pattern colour the output has no pattern resource for paints nothing,
// as a null pattern paints nothing on the page, instead of a gray of its
// own: text in a null pattern, and a pattern's own colour inside its cell.
TEST(ColorGoldens, APatternColourWithoutAResourcePaintsNothing) {
  if (!HaveProgram("mutool")) GTEST_SKIP() << "mutool is not installed";
  TempFolder temp;
  std::string out = temp.At("patterns.pdf"), pnm = temp.At("patterns.pnm"), said;
  // Four things are painted from left to right: a square in a red pattern, a letter in a null
  // pattern, a square in a pattern whose procedure uses the pattern itself, and a black square.
  // The self-using cell fills its 10 by 10 box before the inner 5 by 5 fill, so leaving out the
  // inner one still shows black there.
  const std::string job =
      "/red << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
      " /PaintProc { pop 1 0 0 setrgbcolor 0 0 10 10 rectfill } >> matrix makepattern def "
      "/self << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
      " /PaintProc { pop 0 0 10 10 rectfill [/Pattern] setcolorspace self setcolor 0 0 5 5 rectfill } >> "
      " matrix makepattern def "
      "[/Pattern] setcolorspace red setcolor 0 0 100 100 rectfill "
      "null setcolor /Helvetica findfont 120 scalefont setfont 100 0 moveto (H) show "
      "self setcolor 300 0 100 100 rectfill "
      "/DeviceGray setcolorspace 0 setgray 450 0 100 100 rectfill showpage";
  ASSERT_EQ(RunCapture(BuildDir() + "/bin/psrun --pdf " + out + " -e " + Quoted(job), &said), 0) << said;
  if (HaveProgram("qpdf")) {
    EXPECT_EQ(RunCapture("qpdf --check " + out, &said), 0) << said;
    // This run leaves page compression alone, so qpdf first rewrites the file with its streams
    // expanded for the searches below.
    ASSERT_EQ(RunCapture("qpdf --qdf --object-streams=disable " + out + " " + temp.At("q.pdf"), &said), 0) << said;
    const std::string q = ReadHostFile(temp.At("q.pdf"));
    // The letter is the job's only text, so any Tj would mean the mark in the null pattern was
    // written, and 0.5 g would be a gray put in place of a pattern. The red pattern must still be
    // there, as P1.
    EXPECT_EQ(q.find("0.5 g"), std::string::npos) << q;
    EXPECT_EQ(q.find("Tj"), std::string::npos) << q;
    EXPECT_NE(q.find("/Pattern cs /P1 scn"), std::string::npos) << q;
  }
  ASSERT_EQ(RunCapture("mutool draw -q -r 72 -A 0 -c rgb -o " + pnm + " " + out, &said), 0) << said;
  std::string bytes = ReadHostFile(pnm);
  std::istringstream in(bytes);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(magic, "P6");
  size_t data = static_cast<size_t>(in.tellg());
  // The pixel at (x, y) points from the page's lower left corner.
  auto at = [&](int32_t x, int32_t y, int32_t c) {
    // The page's y grows upwards while rows run down: y 0 is row h - 1 and y 55 is row h - 56.
    return static_cast<int>(static_cast<uint8_t>(bytes[data + (static_cast<size_t>(h - 1 - y) * w + x) * 3 + c]));
  };
  // Cells repeat every 10 points, so 322 32 lies 2 points into its cell, within the inner 5 by 5
  // fill, and 327 37 lies 7 points in, outside it. Both must be black.
  struct Expect {
    const char* what;
    int32_t x, y;
    int32_t rgb[3];
  } const expects[] = {
      {"the red pattern", 55, 55, {255, 0, 0}},
      {"text in a null pattern: nothing", 130, 40, {255, 255, 255}},
      {"the self-using pattern's cell, its inner use left out", 322, 32, {0, 0, 0}},
      {"the same cell away from the inner use", 327, 37, {0, 0, 0}},
      {"black", 500, 50, {0, 0, 0}},
  };
  for (const Expect& e : expects)
    for (int32_t c = 0; c < 3; ++c) EXPECT_NEAR(at(e.x, e.y, c), e.rgb[c], 30) << e.what << " component " << c;
}

}  // namespace
