// Tests of form XObjects and pattern resources through whole jobs: one XObject per form, its uses, clipping and sharing.
#include "pdfout/resources/formresources.h"

#include <gtest/gtest.h>

#include <string>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"

namespace {

// The form's matrix is the identity, so any offset in the output comes from the CTM of the use.
// The 100 by 100 box is what the clipping test measures against.
const char kTriangleForm[] =
    "/f << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0]\n"
    "      /PaintProc { pop 0 0 moveto 100 0 lineto 50 100 lineto closepath fill } >> def\n";

TEST(FormResources, AFormOnFivePagesIsOneXObject) {
  // The assertions read the PDF through qpdf, so without it the test is skipped, not failed.
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  TempFolder temp;
  // Each of the five pages uses the form twice, once in place and once moved by 200 300. That
  // makes 5 x 2 = 10 uses, 5 of them with a cm. The pop discards the loop counter.
  std::string job = std::string(kTriangleForm) +
                    "1 1 5 { pop f execform gsave 200 300 translate f execform grestore showpage } for\n";
  ASSERT_EQ(RunJobToPDF(temp.path, "five", job), 0);
  const std::string pdf = temp.path + "/five.pdf";
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << check;
  std::string text = UncompressedPDF(pdf);
  EXPECT_EQ(CountOf(text, "/Subtype /Form"), 1);
  EXPECT_EQ(CountOf(text, "/Fm1 Do"), 10) << "one Do per use";
  EXPECT_EQ(CountOf(text, "q 1 0 0 1 200 300 cm /Fm1 Do Q"), 5) << "a moved use is bracketed";
  // The form's content holds the triangle once.
  EXPECT_EQ(CountOf(text, "50 100 l"), 1);
  // Both renderers draw the triangle in both places.
  if (HaveProgram("pdftoppm")) {
    std::string out;
    // Renders page five alone at 9 dpi, where the triangle is about 12 pixels wide. Only the exit
    // status is tested.
    ASSERT_EQ(RunCapture("pdftoppm -r 9 -gray -f 5 -l 5 " + pdf + " " + temp.path + "/p", &out), 0) << out;
  }
}

TEST(FormResources, FormsOutsideTheClipWriteNothing) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  TempFolder temp;
  // The clip covers 0 to 50 while the moved form covers 300 to 400, so they cannot meet. The small
  // rectfill lies inside the clip and gives the page some content of its own.
  std::string job = std::string(kTriangleForm) + "0 0 50 50 rectclip 0 0 10 10 rectfill 300 300 translate f execform showpage\n";
  ASSERT_EQ(RunJobToPDF(temp.path, "outside", job), 0);
  std::string text = UncompressedPDF(temp.path + "/outside.pdf");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(CountOf(text, " Do"), 0);
  // PDFExecForm returns on an invisible mark before it marks the resource used, so the form's
  // object is not written either.
  EXPECT_EQ(CountOf(text, "/Subtype /Form"), 0) << "not even the XObject";
}

TEST(FormResources, DifferentFormsStayApartAndEqualOnesShare) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  TempFolder temp;
  // The dictionary g repeats f's text but is a separate object, so only the comparison of box,
  // matrix and content can join the two. The form h has the same box and matrix and differs in
  // content alone.
  std::string job = std::string(kTriangleForm) +
                    "/g << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0]\n"
                    "      /PaintProc { pop 0 0 moveto 100 0 lineto 50 100 lineto closepath fill } >> def\n"
                    "/h << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] /PaintProc { pop 0 0 20 20 rectfill } >> def\n"
                    "f execform 100 100 translate g execform h execform showpage\n";
  ASSERT_EQ(RunJobToPDF(temp.path, "share", job), 0);
  std::string text = UncompressedPDF(temp.path + "/share.pdf");
  EXPECT_EQ(CountOf(text, "/Subtype /Form"), 2) << "f and g share by content";
  EXPECT_EQ(CountOf(text, "/Fm1 Do"), 2);
  // The copy made for g is dropped before it becomes a resource, so it uses up no index and h gets
  // 2.
  EXPECT_EQ(CountOf(text, "/Fm2 Do"), 1);
}

}  // namespace

namespace {

TEST(PatternResources, IdenticalCellsShareAndUncolouredCellsHaveNoColour) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  TempFolder temp;
  // Four patterns are made: p1 and p2 from one cell, other with a different colour and square, and
  // u with PaintType 2. The first two share, which leaves three.
  const std::string job =
      "/cell << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
      "         /PaintProc { pop 1 0 0 setrgbcolor 0 0 5 5 rectfill } >> def\n"
      "/p1 cell matrix makepattern def /p2 cell matrix makepattern def\n"
      "p1 setpattern 0 0 100 100 rectfill p2 setpattern 200 200 100 100 rectfill\n"
      "/other << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
      "          /PaintProc { pop 0 0 1 setrgbcolor 0 0 7 7 rectfill } >> matrix makepattern def\n"
      "other setpattern 0 300 50 50 rectfill\n"
      "/u << /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10\n"
      "      /PaintProc { pop 0 0 3 3 rectfill 4 4 moveto 9 9 lineto stroke } >> matrix makepattern def\n"
      "[/Pattern /DeviceRGB] setcolorspace 0 0 1 u setcolor 300 300 100 100 rectfill\n"
      "showpage\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "patterns", job, &out), 0) << out;
  std::string text = UncompressedPDF(temp.path + "/patterns.pdf");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(CountOf(text, "/Type /Pattern"), 3) << "p1 and p2 share one Pattern";
  // Each cell is drawn in pattern space.
  EXPECT_EQ(CountOf(text, "1 0 0 rg\r\n"), 1) << text;
  // Without sharing, this rectangle would appear twice, once for p1 and once for p2.
  EXPECT_EQ(CountOf(text, "0 0 5 5 re"), 1);
  EXPECT_EQ(CountOf(text, "0 0 7 7 re"), 1);
  EXPECT_EQ(CountOf(text, "/PaintType 2"), 1);
  // The uncoloured cell: its content stream follows its dictionary.
  size_t at = text.find("/PaintType 2");
  ASSERT_NE(at, std::string::npos);
  // The search starts at the uncoloured pattern's dictionary, so the first stream found after it
  // is that cell's content.
  size_t begin = text.find("stream\n", at), end = text.find("endstream", at);
  ASSERT_NE(begin, std::string::npos);
  const std::string cell = text.substr(begin, end - begin);
  EXPECT_NE(cell.find("0 0 3 3 re"), std::string::npos) << cell;
  // The leading space and the trailing \r make these match whole operators: " g\r" does not match
  // " gs", which has its own entry. The blue set before the fill must not show up inside the cell.
  for (const char* op : {" rg", " RG", " g\r", " G\r", " k\r", " gs", " cs", " scn"})
    EXPECT_EQ(cell.find(op), std::string::npos) << op << " in " << cell;
}

}  // namespace
