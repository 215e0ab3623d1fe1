// Tests of the page content state: a colour object is reused only while every input of the mark's colour is unchanged, wherever the input changes (forms, Type 3 glyph procedures, restores, transfers, the writer parameters).
#include "pdfout/content/contentstate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

// One mark in its own 100-point cell, drawn after its PostScript has
// changed the state the marks before it left, and the colour mutool draws
// it in.
struct Mark {
  const char* what;
  const char* setup;  // run before the mark, in the state the last mark left
  // "I": the letter I of Helvetica-Bold; "A3": the Type 3 font's glyph;
  // "box": a filled square; "line": a stroke; "form I" and "form box": the
  // setup's form draws the letter or the square in the cell.
  const char* mark;
  uint8_t rgb[3];
};

// The cell of mark i: six to a row from the bottom left.
int32_t CellX(size_t i) { return static_cast<int32_t>(i % 6) * 100; }
int32_t CellY(size_t i) { return static_cast<int32_t>(i / 6) * 100; }

std::string MarkText(const Mark& m, size_t i) {
  std::ostringstream o;
  int32_t x = CellX(i), y = CellY(i);
  std::string mark = m.mark;
  if (mark == "I") {
    o << x + 10 << " " << y + 10 << " moveto (I) show\n";
  } else if (mark == "A3") {
    o << "/Boxes findfont 80 scalefont setfont " << x + 10 << " " << y + 10
      << " moveto (A) show /Helvetica-Bold findfont 80 scalefont setfont\n";
  } else if (mark == "box") {
    o << x + 10 << " " << y + 10 << " 80 80 rectfill\n";
  } else if (mark == "line") {
    o << "newpath " << x + 10 << " " << y + 40 << " moveto 80 0 rlineto 30 setlinewidth stroke\n";
  }
  return o.str();
}

// Where the mark is sure to be painted: the stem of the I, the middle of the others.
int32_t SampleX(const Mark& m, size_t i) {
  std::string mark = m.mark;
  return CellX(i) + (mark == "I" || mark == "form I" ? 21 : 50);
}
int32_t SampleY(const Mark& m, size_t i) { return CellY(i) + 40; }

// The fonts and procedures the marks use: a Type 3 font whose glyph
// procedure sets its own colour, forms whose procedures change the
// transfer and the colour, an uncoloured pattern of one solid tile.
const char* const kPrologue =
    "/Helvetica-Bold findfont 80 scalefont setfont\n"
    "/Boxes << /FontType 3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 0 100 100] /Encoding StandardEncoding\n"
    "  /BuildChar { pop pop 100 0 setcharwidth 1 0 0 setrgbcolor 0 0 100 100 rectfill } >> definefont pop\n"
    "/InvertingForm << /FormType 1 /BBox [0 0 612 792] /Matrix [1 0 0 1 0 0]\n"
    "  /PaintProc { pop {1 exch sub} settransfer 10 110 moveto (I) show } >> def\n"
    "/BlueForm << /FormType 1 /BBox [0 0 612 792] /Matrix [1 0 0 1 0 0]\n"
    "  /PaintProc { pop 0 0 1 setrgbcolor 210 110 80 80 rectfill } >> def\n"
    "/Solid << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
    "  /PaintProc { pop 0 0 10 10 rectfill } >> matrix makepattern def\n";

const std::vector<Mark>& Marks() {
  static const std::vector<Mark> marks = {
      // Row 0: the same colour set again, the transfer, grestore, restore.
      {"a gray", "0.25 setgray", "I", {64, 64, 64}},
      {"the same gray set again", "0.25 setgray", "I", {64, 64, 64}},
      {"the transfer replaced, the colour not", "{1 exch sub} settransfer", "I", {191, 191, 191}},
      {"the transfer back to the identity", "{} settransfer", "I", {64, 64, 64}},
      {"red inside gsave", "gsave 1 0 0 setrgbcolor", "I", {255, 0, 0}},
      {"gray again after grestore", "grestore", "I", {64, 64, 64}},
      // Row 1: forms and a Type 3 glyph procedure.
      {"a transfer replaced inside a form", "InvertingForm execform", "form I", {191, 191, 191}},
      {"after the form its transfer is gone", "", "I", {64, 64, 64}},
      {"a colour set inside a form", "BlueForm execform", "form box", {0, 0, 255}},
      {"a Type 3 glyph whose procedure sets red", "", "A3", {255, 0, 0}},
      {"after the glyph the colour is the page's", "", "I", {64, 64, 64}},
      {"blue inside save", "save 0 0 1 setrgbcolor", "I", {0, 0, 255}},
      // Row 2: restore, setgstate, the writer parameters, setcolortransfer.
      {"gray again after restore", "restore", "I", {64, 64, 64}},
      {"green, then a gstate kept earlier", "/Kept gstate def 0 1 0 setrgbcolor 170 210 20 20 rectfill Kept setgstate",
       "I", {64, 64, 64}},
      {"an inverting transfer applied", "{1 exch sub} settransfer", "I", {191, 191, 191}},
      {"setvaprillerparams: transfers removed", "<< /TransferFunctionInfo /Remove >> setvaprillerparams", "I",
       {64, 64, 64}},
      {"setvaprillerparams: transfers applied again", "<< /TransferFunctionInfo /Apply >> setvaprillerparams", "I",
       {191, 191, 191}},
      {"red under an inverting red transfer", "{} settransfer {1 exch sub} {} {} {} setcolortransfer 1 0 0 setrgbcolor",
       "I", {0, 0, 0}},
      // Row 3: indexed, separation, strokes and patterns.
      {"indexed entry 0", "{} {} {} {} setcolortransfer [/Indexed /DeviceRGB 1 <ff0000 0000ff>] setcolorspace 0 setcolor",
       "box", {255, 0, 0}},
      {"indexed entry 1, the space unchanged", "1 setcolor", "box", {0, 0, 255}},
      {"a separation tint", "[/Separation /Spot /DeviceGray {1 exch sub}] setcolorspace 0.25 setcolor", "box",
       {191, 191, 191}},
      {"another tint of the same separation", "0.75 setcolor", "box", {64, 64, 64}},
      {"a red stroke", "1 0 0 setrgbcolor", "line", {255, 0, 0}},
      {"a blue stroke", "0 0 1 setrgbcolor", "line", {0, 0, 255}},
      // Row 4: patterns, the same pattern in another colour, initgraphics.
      {"an uncoloured pattern in red", "[/Pattern /DeviceRGB] setcolorspace 1 0 0 Solid setcolor", "box",
       {255, 0, 0}},
      {"the same pattern in blue", "0 0 1 Solid setcolor", "box", {0, 0, 255}},
      {"a stroke in the same blue pattern", "", "line", {0, 0, 255}},
      {"black after initgraphics", "initgraphics /Helvetica-Bold findfont 80 scalefont setfont", "I", {0, 0, 0}},
  };
  return marks;
}

// The colours of the marks as mutool draws the page, one job for all of
// them: every mark is drawn in the state the marks before it left.
TEST(ContentState, EveryColourInputChangeIsWritten) {
  if (!HaveProgram("mutool")) GTEST_SKIP() << "mutool is not installed";
  TempFolder temp;
  std::string job = kPrologue;
  const std::vector<Mark>& marks = Marks();
  for (size_t i = 0; i < marks.size(); ++i) job += std::string(marks[i].setup) + "\n" + MarkText(marks[i], i);
  job += "showpage\n";
  std::string said;
  ASSERT_EQ(RunJobToPDF(temp.path, "marks", job, &said, "<< /CompressPages false >> setvaprillerparams"), 0)
      << said;
  std::string pdf = temp.At("marks.pdf"), pnm = temp.At("marks.pnm");
  if (HaveProgram("qpdf")) {
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &said), 0) << said;
  }
  ASSERT_EQ(RunCapture("mutool draw -q -r 72 -A 0 -c rgb -o " + pnm + " " + pdf, &said), 0) << said;
  std::string bytes = ReadHostFile(pnm);
  std::istringstream in(bytes);
  std::string magic;
  int32_t w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  ASSERT_EQ(magic, "P6");
  size_t data = static_cast<size_t>(in.tellg());
  for (size_t i = 0; i < marks.size(); ++i) {
    const Mark& m = marks[i];
    int32_t x = SampleX(m, i), y = SampleY(m, i);
    size_t at = data + (static_cast<size_t>(h - 1 - y) * w + x) * 3;
    ASSERT_LT(at + 2, bytes.size());
    for (int32_t c = 0; c < 3; ++c) {
      int32_t got = static_cast<uint8_t>(bytes[at + c]);
      EXPECT_NEAR(got, m.rgb[c], 3) << m.what << " (mark " << i << ") component " << c;
    }
  }
}

}  // namespace
