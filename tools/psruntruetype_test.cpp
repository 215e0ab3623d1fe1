// Type 42 and CIDFontType 2 fonts through psrun: the recorded glyphs and their origins, and the fonts of the PDF.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDroid[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char kGbCMap[] = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H";

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

int Status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

std::string Output(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = Status(st);
  return out;
}

// A job showing "Hello" in DejaVu Sans as Type 42 at 12 points from
// (72, 700) and U+4E2D U+6587 in the Droid fallback font as CIDFontType 2
// through UniGB-UCS2-H from (72, 650); the fixtures lie beside it.
class TrueTypeJob : public ::testing::Test {
 protected:
  TempFolder t;
  void SetUp() override {
    if (!Exists(kDejaVu) || !Exists(kDroid) || !Exists(kGbCMap))
      GTEST_SKIP() << "fonts-dejavu-core, fonts-droid-fallback or poppler-data";
    const std::string script = PythonCommand() + " " + SourceDir() + "/tests/mktype42.py ";
    ASSERT_EQ(std::system((script + "type42 " + kDejaVu + " " + t.At("dv.ps") + " --text Hello 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((script + "cidtype2 " + kDroid + " " + kGbCMap + " " + t.At("cid.ps") +
                           " --text '\xE4\xB8\xAD\xE6\x96\x87' 2>/dev/null")
                              .c_str()),
              0);
    t.Write("UniGB-UCS2-H", std::string(std::istreambuf_iterator<char>(std::ifstream(kGbCMap).rdbuf()), {}));
    t.Write("job.ps", "(" + t.At("UniGB-UCS2-H") + ") run (" + t.At("dv.ps") + ") run (" + t.At("cid.ps") +
                          ") run "
                          "/DejaVuSans findfont 12 scalefont setfont 72 700 moveto (Hello) show "
                          "/G << /FontType 0 /FMapType 9 /CMap /UniGB-UCS2-H /CMap findresource "
                          "/FDepVector [/DroidSansFallback /CIDFont findresource] /Encoding [0] "
                          "/FontMatrix [1 0 0 1 0 0] >> definefont 12 scalefont setfont "
                          "72 650 moveto <4E2D6587> show showpage\n");
  }
};

// Every glyph is recorded where its advance put it: H 1540, e 1260, l 569
// of 2048 units; the Chinese glyphs 256 of 256.
TEST_F(TrueTypeJob, PdfLogShowsBothFontsAtTheirOrigins) {
  int status = -1;
  std::string out = Output(BuildDir() + "/bin/psrun --pdf-log " + t.At("job.log") + " " + t.At("job.ps") + " 2>&1",
                           &status);
  ASSERT_EQ(status, 0) << out;
  std::string log = t.Read("job.log");
  for (const char* line : {"font /DejaVuSans type 42", "font /DroidSansFallback type 11",
                           "glyph /H font /DejaVuSans code 72 at 72.000 700.000",
                           "glyph /e font /DejaVuSans code 101 at 81.023 700.000",
                           "glyph /l font /DejaVuSans code 108 at 88.406 700.000",
                           "glyph /l font /DejaVuSans code 108 at 91.740 700.000",
                           "glyph /o font /DejaVuSans code 111 at 95.074 700.000",
                           "code 20013 at 72.000 650.000", "code 25991 at 84.000 650.000"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("\n!!"), std::string::npos) << log;
}

// With the PDF output the Type 42 font (symbolic: its few glyph names are
// no standard set) becomes an embedded TrueType subset whose Widths are the
// hmtx advances in thousandths of an em.
TEST_F(TrueTypeJob, Type42FontIsAnEmbeddedTrueTypeSubset) {
  int status = -1;
  std::string out = Output(BuildDir() + "/bin/psrun --pdf " + t.At("job.pdf") + " " + t.At("job.ps") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::string check = Output("qpdf --check " + t.At("job.pdf") + " 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  std::string fonts = Output("pdffonts " + t.At("job.pdf") + " 2>&1");
  std::istringstream lines(fonts);
  bool listed = false;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name, type, encoding, embedded, subset;
    words >> name >> type >> encoding >> embedded >> subset;
    if (name.size() != 17 || name.substr(6) != "+DejaVuSans") continue;
    listed = true;
    EXPECT_EQ(type, "TrueType") << line;
    EXPECT_EQ(embedded, "yes") << line;
    EXPECT_EQ(subset, "yes") << line;
  }
  EXPECT_TRUE(listed) << fonts;
  EXPECT_NE(Output("pdftotext " + t.At("job.pdf") + " - 2>&1").find("Hello"), std::string::npos);
  // H 1540, e 1260, l 569, o 1253 of 2048 units.
  std::string widths = Output(
      PythonCommand() + " -c \"import sys, pikepdf\n"
      "p = pikepdf.open(sys.argv[1])\n"
      "for n, f in p.pages[0].Resources.Font.items():\n"
      "    if str(f.BaseFont).endswith('+DejaVuSans'):\n"
      "        w = f.Widths; c = int(f.FirstChar)\n"
      "        print(' '.join(str(int(w[k - c])) for k in (72, 101, 108, 111)), str(f.FontDescriptor.Type))\" " +
      t.At("job.pdf") + " 2>&1");
  EXPECT_EQ(widths, "752 615 278 612 /FontDescriptor\n");
}

}  // namespace
