// Font resources through whole jobs: the second PDF font of a TrueType program that takes the names glyphshow gives and the font's Encoding lacks, judged by pdftotext, pdffonts and mutool's pixels.
#include "pdfout/fonts/fontresources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A page's pixels as mutool paints them without antialiasing, at 144 dpi;
// empty when mutool cannot run.
std::string MutoolGray(const std::string& pdf, const std::string& pgm, int* width, int* height) {
  std::string said;
  if (RunCapture("mutool draw -q -A 0 -r 144 -c gray -o " + pgm + " " + pdf + " 1", &said) != 0) return "";
  GrayPage page;
  if (!ReadGrayPage(pgm, &page)) return "";
  *width = page.width;
  *height = page.height;
  return page.pixels;
}

// A Type 42 font re-encoded with glyphs at control codes, which its font
// file moves to free codes from 255 down, then a glyphshow of a name that
// its Encoding lacks: the name's code in the second PDF font is one the
// file leaves free, so each code still draws its own glyph. The line
// paints as the same three glyphs shown by plain show a line below.
TEST(FontResources, GlyphshowNamesOfATrueTypeFontTakeCodesTheFontFileLeavesFree) {
  std::string out;
  if (!HaveProgram("mutool") || !HaveProgram("pdftotext") || !HaveProgram("pdffonts") ||
      !HavePythonModules("fontTools") || !std::ifstream(kDejaVu))
    GTEST_SKIP() << "mutool, poppler-utils, fontTools or fonts-dejavu-core missing";
  TempFolder temp;
  const std::string font = temp.At("dv.font");
  ASSERT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py type42 " + kDejaVu + " " + font +
                           " --text ABC",
                       &out),
            0)
      << out;
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "codes",
                        "(" + font + ") run\n"
                        "/DejaVuSans findfont dup length dict copy begin\n"
                        "  /Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 1 /A put dup 2 /B put def\n"
                        "  currentdict end /Controls exch definefont 40 scalefont setfont\n"
                        "72 700 moveto <0102> show /C glyphshow\n"
                        "/DejaVuSans findfont 40 scalefont setfont 72 600 moveto (ABC) show\n"
                        "showpage\n",
                        &log),
            0)
      << log;
  const std::string pdf = temp.path + "/codes.pdf";
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  ASSERT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
  EXPECT_NE(out.find("Custom"), std::string::npos) << "the glyphshow name's own PDF font\n" << out;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &out), 0) << out;
  EXPECT_NE(out.find("C"), std::string::npos) << "the glyphshow glyph is text\n" << out;
  int w = 0, h = 0;
  const std::string pixels = MutoolGray(pdf, temp.path + "/codes.pgm", &w, &h);
  ASSERT_FALSE(pixels.empty());
  // The band of each line, 30 points above its baseline to 10 below.
  int inked = 0, differ = 0;
  for (int y = (792 - 700 - 30) * 2; y < (792 - 700 + 10) * 2; ++y)
    for (int x = 72 * 2; x < 200 * 2; ++x) {
      bool first = static_cast<uint8_t>(pixels[static_cast<size_t>(y) * w + x]) < 128;
      bool second = static_cast<uint8_t>(pixels[static_cast<size_t>(y + 200) * w + x]) < 128;
      inked += second ? 1 : 0;
      differ += first != second ? 1 : 0;
    }
  EXPECT_GT(inked, 500);
  EXPECT_EQ(differ, 0) << "the line through control codes and glyphshow paints other glyphs";
}

}  // namespace QUOR_UNITY_ID
}  // namespace
