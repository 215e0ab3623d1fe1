// Text through whole jobs with the standard fonts: the operators of one word, the text outside tools find in the corpus's pages, and the widths of a URW font against its AFM file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {

const char kCorpus[] = "/../shared/corpus/ps/";
const char kURWFolder[] = "/usr/share/fonts/type1/urw-base35/";

// The standard fonts are Type 1 programs only once their loading exists.
bool StandardFontsLoad(const TempFolder& temp) {
  std::string out;
  RunJobToPDF(temp.path, "probe", "/Times-Roman findfont /FontType get == 1 1 moveto 2 2 lineto stroke showpage\n", &out);
  return out.find("1\n") == 0 || out.find("\n1\n") != std::string::npos;
}

#define SKIP_WITHOUT_TYPE1(temp)                                                         \
  if (!HaveProgram("qpdf") || !HaveProgram("pdftotext")) GTEST_SKIP() << "qpdf or poppler-utils missing"; \
  if (!StandardFontsLoad(temp)) GTEST_SKIP() << "findfont gives no FontType 1 font yet"

TEST(TextJobs, OneWordInTimesIsOneTextObject) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  ASSERT_EQ(RunJobToPDF(temp.path, "hello", "/Times-Roman 12 selectfont 72 700 moveto (Hello) show showpage\n"), 0);
  const std::string pdf = temp.path + "/hello.pdf";
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  std::string text = UncompressedPDF(pdf);
  EXPECT_EQ(CountOf(text, "BT\n"), 1) << text;
  EXPECT_EQ(CountOf(text, " Tf\n"), 1) << text;
  EXPECT_EQ(CountOf(text, " Tm\n"), 1) << text;
  EXPECT_EQ(CountOf(text, "(Hello) Tj\n"), 1) << text;
  EXPECT_EQ(CountOf(text, "ET\n"), 1) << text;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &out), 0) << out;
  EXPECT_NE(out.find("Hello"), std::string::npos) << out;
  ASSERT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
  EXPECT_NE(out.find("Type 1"), std::string::npos) << out;
  EXPECT_NE(out.find(" no "), std::string::npos) << "referenced, not embedded\n" << out;
}

TEST(TextJobs, TheCorpusPagesReadAsText) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  struct Case {
    const char* file;
    const char* words[3];
  } cases[] = {
      {"groff-man-ls.ps", {"list directory contents", "DESCRIPTION", nullptr}},
      {"groffdoc-color_boxes.ps", {"Horizontal Rules and Boxes", nullptr, nullptr}},
      {"enscript-gpl.ps", {"GNU General Public License", nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(SourceDir() + kCorpus + c.file, std::ios::binary);
    if (!in) GTEST_SKIP() << "the corpus is missing";
    std::stringstream job;
    job << in.rdbuf();
    std::string name = std::string(c.file).substr(0, std::string(c.file).size() - 3);
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, name, job.str(), &log), 0) << log;
    std::string out;
    ASSERT_EQ(RunCapture("pdftotext " + temp.path + "/" + name + ".pdf -", &out), 0) << out;
    for (const char* w : c.words) {
      if (w) {
        EXPECT_NE(out.find(w), std::string::npos) << w;
      }
    }
  }
}

TEST(TextJobs, AURWFontsWidthsAreItsAFMWidths) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  std::ifstream afm(std::string(kURWFolder) + "NimbusRoman-Regular.afm");
  if (!afm) GTEST_SKIP() << "fonts-urw-base35 is missing";
  std::map<int, int> widths;
  for (std::string line; std::getline(afm, line);) {
    int code = 0, width = 0;
    if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &width) == 2 && code >= 0) widths[code] = width;
  }
  ASSERT_EQ(RunJobToPDF(temp.path, "widths",
                        "/NimbusRoman-Regular findfont 12 scalefont setfont 72 700 moveto "
                        "(The quick brown fox jumps over the lazy dog.) show showpage\n"),
            0);
  std::string out;
  int32_t status = RunCapture(
      "/usr/bin/python3 -c \"import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "for f in p.pages[0].Resources.Font.values():\n"
      "  fc=int(f.FirstChar)\n"
      "  for i,w in enumerate(f.Widths):\n"
      "    print(fc+i,int(w))\" " +
          temp.path + "/widths.pdf",
      &out);
  if (status != 0 && out.find("No module named") != std::string::npos) GTEST_SKIP() << "pikepdf is missing";
  ASSERT_EQ(status, 0) << out;
  std::istringstream lines(out);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    int code = 0, width = 0;
    if (std::sscanf(line.c_str(), "%d %d", &code, &width) != 2 || width == 0) continue;
    ASSERT_TRUE(widths.count(code)) << code;
    EXPECT_EQ(width, widths[code]) << "code " << code;
    ++checked;
  }
  EXPECT_GE(checked, 26) << "every shown letter has its width\n" << out;
}

}  // namespace
