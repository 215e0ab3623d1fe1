// Text through whole jobs with the standard fonts: the operators of one word, the text outside tools find in the corpus's pages, and the widths of a URW font against its AFM file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

const char kCorpus[] = "/tests/corpus/ps/";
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
    ASSERT_TRUE(in) << "tests/corpus/ps has no " << c.file;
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
    if (name == "groff-man-ls") {
      // groff's fi ligature is one code inside the word, named by the Differences.
      std::string text = UncompressedPDF(temp.path + "/" + name + ".pdf");
      EXPECT_NE(text.find("speci\\214ed"), std::string::npos);
      EXPECT_NE(text.find("/fi\n"), std::string::npos);
      ASSERT_EQ(RunCapture("pdftotext -bbox " + temp.path + "/" + name + ".pdf -", &out), 0) << out;
      EXPECT_NE(out.find(">specified.</word>"), std::string::npos) << "one word";
    }
  }
}

// Words placed by show, ashow, widthshow and moves between them: the word
// boxes a reader finds start at the points the job showed them at, and the
// plain shows end where the job's current point went.
TEST(TextJobs, WordBoxesStandAtTheShowPoints) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "points",
                        "/p { currentpoint pop 20 string cvs print ( ) print } def\n"
                        "/Times-Roman 12 selectfont\n"
                        "72 700 moveto p (Alpha) show p\n"
                        "10 0 rmoveto p 0.5 0 (Beta) ashow\n"
                        "7.3 0 rmoveto p (Gamma) show\n"
                        "72 680 moveto p (one ) stringwidth pop 3 add currentpoint pop add 20 string cvs print ( ) print\n"
                        "  3 0 32 (one two) widthshow p\n"
                        "72 660 moveto p 0.25 0 (wide) ashow 300 0 rmoveto p (far) show p\n"
                        "/Helvetica 9 selectfont 72.37 640.2 moveto p (small) show p\n"
                        "showpage\n",
                        &log),
            0)
      << log;
  std::istringstream points(log);
  double alpha[2], beta, gamma, one, two, twoEnd, wide, far, farEnd, small[2];
  points >> alpha[0] >> alpha[1] >> beta >> gamma >> one >> two >> twoEnd >> wide >> far >> farEnd >> small[0] >> small[1];
  ASSERT_TRUE(points) << log;
  std::string out;
  ASSERT_EQ(RunCapture("pdftotext -bbox " + temp.path + "/points.pdf -", &out), 0) << out;
  std::map<std::string, std::pair<double, double>> boxes;
  for (size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    char word[64] = {};
    if (std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%63[^<]", &x0, &y0,
                    &x1, &y1, word) == 5)
      boxes[word] = {x0, x1};
  }
  struct Case {
    const char* word;
    double start, end;  // end 0: not checked
  } cases[] = {
      {"Alpha", alpha[0], alpha[1]}, {"Beta", beta, 0},     {"Gamma", gamma, 0},  {"one", one, 0},
      {"two", two, twoEnd},          {"wide", wide, 0},     {"far", far, farEnd}, {"small", small[0], small[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(boxes.count(c.word)) << out;
    EXPECT_NEAR(boxes[c.word].first, c.start, 0.01);
    if (c.end != 0) {
      EXPECT_NEAR(boxes[c.word].second, c.end, 0.01);
    }
  }
}

// The AFM widths of a URW font by character code (empty without the file).
std::map<int, int> AFMWidths(const std::string& file) {
  std::map<int, int> widths;
  std::ifstream afm(std::string(kURWFolder) + file);
  for (std::string line; std::getline(afm, line);) {
    int code = 0, width = 0;
    if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &width) == 2 && code >= 0) widths[code] = width;
  }
  return widths;
}

// Long lines shown with fractional spacing, and many lines a fractional
// leading apart: every glyph a reader places stands within 0.01 pt of the
// place its AFM widths and the job's spacing give it, at the line's end and
// at the page's foot as at the start.
TEST(TextJobs, LongRunsOfAdjustedGlyphsDoNotDrift) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  if (!HaveProgram("mutool")) GTEST_SKIP() << "mutool is missing";
  const std::map<int, int> widths = AFMWidths("NimbusRoman-Regular.afm");
  if (widths.empty()) GTEST_SKIP() << "fonts-urw-base35 is missing";
  const std::string text =
      "Pack my box with five dozen liquor jugs; the quick brown fox jumps over the lazy dog, and so on.";
  struct Glyph {
    char c;
    double x, y;
  };
  std::vector<Glyph> expected;
  std::string job = "/NimbusRoman-Regular findfont dup\n";
  // How each line spaces its glyphs: extra after every glyph, extra after
  // spaces, or a different extra after each glyph (moved to one by one).
  struct Line {
    double size, y, ax, cx;
    bool jitter;
  } lines[] = {
      {10, 760, 0.0123, 0, false}, {10, 745, 0.0311, 0.4567, false}, {7, 732, 0.0213, 0, false},
      {11, 718, 0, 0, true},       {10, 704, -0.0071, 0.1234, false},
  };
  auto place = [&](const Line& l, double x, double y) {
    for (size_t k = 0; k < text.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      expected.push_back(Glyph{text[k], x, y});
      double extra = l.jitter ? ((k * 37) % 11) / 100.0 - 0.031 : l.ax + (c == ' ' ? l.cx : 0);
      x += widths.at(c) * l.size / 1000.0 + extra;
    }
  };
  for (const Line& l : lines) {
    char head[160];
    std::snprintf(head, sizeof head, "dup %g scalefont setfont 20 %g moveto\n", l.size, l.y);
    job += head;
    if (l.jitter) {
      job += "0 (" + text + ") { ( ) dup 0 4 -1 roll put show dup 37 mul 11 mod 100 div 0.031 sub 0 rmoveto 1 add }"
             " forall pop\n";
    } else {
      char show[160];
      std::snprintf(show, sizeof show, "%.4f 0 32 %.4f 0 (", l.cx, l.ax);
      job += show + text + ") awidthshow\n";
    }
    place(l, 20, l.y);
  }
  // Forty lines 15.3737 pt apart, each shown where the last one ended.
  job += "10 scalefont setfont 20 680 moveto\n";
  const std::string word = "Line";
  for (int i = 0; i < 40; ++i) {
    job += "(" + word + ") show 20 680 " + std::to_string(i + 1) + " 15.3737 mul sub moveto\n";
    place(Line{10, 0, 0, 0, false}, 20, 680 - i * 15.3737);
    expected.resize(expected.size() - text.size() + word.size());
    double x = 20;
    for (size_t k = 0; k < word.size(); ++k) {
      expected[expected.size() - word.size() + k] = Glyph{word[k], x, 680 - i * 15.3737};
      x += widths.at(static_cast<unsigned char>(word[k])) * 10 / 1000.0;
    }
  }
  job += "showpage\n";
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "long", job, &log), 0) << log;
  const std::string pdf = temp.path + "/long.pdf";
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  // mutool's origin of every glyph, in reading order.
  ASSERT_EQ(RunCapture("mutool draw -F stext -o - " + pdf + " 2>/dev/null", &out), 0) << out;
  std::vector<Glyph> found;
  for (size_t at = out.find("<char "); at != std::string::npos; at = out.find("<char ", at + 1)) {
    size_t x = out.find(" x=\"", at), y = out.find(" y=\"", at), c = out.find(" c=\"", at);
    ASSERT_NE(c, std::string::npos);
    std::string ch = out.substr(c + 4, out.find('"', c + 4) - c - 4);
    found.push_back(Glyph{ch == "&amp;" ? '&' : ch.size() == 1 ? ch[0] : '?', std::atof(out.c_str() + x + 4),
                          792 - std::atof(out.c_str() + y + 4)});
  }
  ASSERT_EQ(found.size(), expected.size()) << out;
  double worst = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(found[i].c, expected[i].c);
    EXPECT_NEAR(found[i].x, expected[i].x, 0.01);
    EXPECT_NEAR(found[i].y, expected[i].y, 0.01);
    worst = std::max(worst, std::fabs(found[i].x - expected[i].x));
  }
  // poppler's word boxes start at their first glyph's place.
  ASSERT_EQ(RunCapture("pdftotext -bbox " + pdf + " -", &out), 0) << out;
  size_t glyph = 0, checked = 0;
  for (size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    char w[64] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%63[^<]", &x0,
                          &y0, &x1, &y1, w),
              5);
    while (glyph < expected.size() && expected[glyph].c == ' ') ++glyph;
    ASSERT_LT(glyph, expected.size());
    EXPECT_NEAR(x0, expected[glyph].x, 0.01) << w;
    glyph += std::string(w).size();
    ++checked;
  }
  EXPECT_EQ(checked, 5 * 20 + 40u);
  RecordProperty("worst", std::to_string(worst));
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
      PythonCommand() + " -c \"import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "fonts=p.pages[0].Resources.Font\n"
      "for k in fonts.keys():\n"
      "  f=fonts[k]\n"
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

// Times-Roman re-encoded with ISOLatin1Encoding, the way groff, enscript and
// dvips prologues do it, shown beside the plain font; the job prints both
// encodings so that the check reads them from the interpreter itself.
const char kReencode[] =
    "/Times-Roman findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall "
    "/Encoding ISOLatin1Encoding def currentdict end /TR-Latin exch definefont pop\n";
const char kShowBoth[] =
    "/Times-Roman 12 selectfont 72 700 moveto (Hello) show /TR-Latin 12 selectfont 72 680 moveto (Hello) show\n";
const char kPrintEncodings[] =
    "(ENC) print StandardEncoding { ( ) print 64 string cvs print } forall (\\n) print "
    "(ENC) print ISOLatin1Encoding { ( ) print 64 string cvs print } forall (\\n) print\n";
// Allocation after the shows, to take any memory the records no longer own.
const char kChurn[] = "500 { 256 array pop (0000000000000000000000000000) 40 string copy pop } repeat\n";

TEST(TextJobs, AReencodedFontKeepsItsDifferencesPastRestores) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  const std::string define = kReencode, both = kShowBoth, churn = kChurn;
  struct Case {
    const char* name;
    std::string job;
  } cases[] = {
      {"plain", define + both + churn + "showpage\n"},
      {"shown-inside-save", define + "save\n" + both + churn + "restore\n" + churn + "showpage\n"},
      {"defined-inside-save", "save\n" + define + both + churn + "restore\n" + churn + "showpage\n"},
      {"shown-after-restore", define + "save\n" + churn + "/TR-Latin 12 selectfont (x) stringwidth pop pop restore\n" +
                                  churn + both + churn + "showpage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, c.name, std::string(kPrintEncodings) + c.job, &log), 0) << log;
    const std::string pdf = temp.path + "/" + c.name + ".pdf";
    std::string out;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &out), 0) << out;
    EXPECT_EQ(CountOf(out, "Hello"), 2) << "both lines read\n" << out;
    // The two encodings as the job printed them.
    std::vector<std::string> encodings;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("ENC ", 0) == 0) encodings.push_back(line.substr(4));
    ASSERT_EQ(encodings.size(), 2u) << log;
    const std::string names = temp.path + "/" + c.name + ".names";
    {
      std::ofstream f(names);
      f << encodings[0] << "\n" << encodings[1] << "\n";
    }
    // Each Font dictionary's codes: the standard encoding under its Differences.
    int32_t status = RunCapture(
        PythonCommand() + " -c \"import pikepdf,sys\n"
        "std,latin=[l.split() for l in open(sys.argv[2])]\n"
        "p=pikepdf.open(sys.argv[1])\n"
        "fonts=p.pages[0].Resources.Font\n"
        "print('fonts',len(fonts.keys()))\n"
        "print('descriptors',len(set(fonts[k].FontDescriptor.objgen for k in fonts.keys())))\n"
        "for k in fonts.keys():\n"
        "  f=fonts[k]\n"
        "  codes=list(std)\n"
        "  e=f.get('/Encoding')\n"
        "  if e is not None:\n"
        "    code=0\n"
        "    for d in e.Differences:\n"
        "      if isinstance(d,int): code=d\n"
        "      else:\n"
        "        codes[code]=str(d)[1:]; code+=1\n"
        "  print('font', 'latin' if codes==latin else 'standard' if codes==std else 'other')\" " +
            pdf + " " + names,
        &out);
    if (status != 0 && out.find("No module named") != std::string::npos) GTEST_SKIP() << "pikepdf is missing";
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("fonts 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("descriptors 1\n"), std::string::npos) << "one program under both\n" << out;
    EXPECT_EQ(CountOf(out, "font latin\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "font standard\n"), 1) << out;
  }
}

}  // namespace

namespace {

// A landscape page turns to the direction its text reads in: the page's
// Rotate follows the glyphs' baselines; an upright or portrait page keeps none.
TEST(TextJobs, ALandscapePageTurnsToItsText) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  struct Case {
    const char* name;
    const char* orientation;
    const char* turn;  // PostScript placing the text
    int rotate;  // clockwise degrees
  } cases[] = {
      {"up", "%%Orientation: Landscape", "550 72 translate 90 rotate", 90},
      {"down", "%%Orientation: Landscape", "62 720 translate -90 rotate", 270},
      {"over", "%%Orientation: Landscape", "550 720 translate 180 rotate", 180},
      {"upright", "%%Orientation: Landscape", "", 0},
      {"portrait", "%%Orientation: Portrait", "550 72 translate 90 rotate", 0},
      {"page-landscape", "%%Orientation: Portrait", "550 72 translate 90 rotate", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string orientation = c.orientation;
    std::string page = "%%Page: 1 1\n";
    // A page's own orientation takes the place of the document's.
    if (std::string(c.name) == "page-landscape") page += "%%PageOrientation: Landscape\n";
    std::string job = "%!PS-Adobe-3.0\n" + orientation + "\n%%Pages: 1\n%%EndComments\n" + page +
                      "/Times-Roman 12 selectfont gsave " + c.turn +
                      " 72 100 moveto (A line of text turned with the page) show"
                      " 72 80 moveto (and a second line) show grestore"
                      " /Times-Roman 6 selectfont 10 10 moveto (tiny upright) show showpage\n%%EOF\n";
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, c.name, job, &log), 0) << log;
    // The turn as a reader takes it.
    std::string out;
    ASSERT_EQ(RunCapture("pdfinfo " + temp.path + "/" + c.name + ".pdf", &out), 0) << out;
    size_t at = out.find("Page rot:");
    ASSERT_NE(at, std::string::npos) << out;
    int rotation = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Page rot: %d", &rotation), 1) << out;
    EXPECT_EQ(rotation, c.rotate) << out;
    ASSERT_EQ(RunCapture("pdftotext " + temp.path + "/" + c.name + ".pdf -", &out), 0) << out;
    EXPECT_NE(out.find("A line of text turned with the page"), std::string::npos) << out;
  }
}

// glyphshow reaches the page as show does: as text, also for names the
// font's Encoding lacks (a second PDF font of the program has codes for
// them).
TEST(TextJobs, GlyphshowGlyphsAreText) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  std::ifstream in(SourceDir() + "/pdfout/fonts/testdata/glyphs/glyphshow.ps", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream job;
  job << in.rdbuf();
  std::string log, out;
  ASSERT_EQ(RunJobToPDF(temp.path, "glyphshow", job.str(), &log), 0) << log;
  ASSERT_EQ(RunCapture("pdftotext " + temp.path + "/glyphshow.pdf -", &out), 0) << out;
  EXPECT_NE(out.find("show: Hello\n"), std::string::npos) << out;
  EXPECT_EQ(CountOf(out, "Hello"), 2) << out;
  ASSERT_EQ(RunJobToPDF(temp.path, "unencoded",
                        "/Helvetica findfont 24 scalefont setfont 72 650 moveto\n"
                        "/Euro glyphshow /A glyphshow /ydieresis glyphshow /Euro glyphshow\n"
                        "72 600 moveto (A) show showpage\n",
                        &log),
            0)
      << log;
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  const std::string pdf = temp.path + "/unencoded.pdf";
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &out), 0) << out;
  EXPECT_NE(out.find("\u20acA\u00ff\u20ac\nA"), std::string::npos) << out;
  ASSERT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
  EXPECT_EQ(CountOf(out, "+Helvetica "), 2) << "one program, two PDF fonts\n" << out;
  const std::string text = UncompressedPDF(pdf);
  const size_t differences = text.find("/Differences");
  ASSERT_NE(differences, std::string::npos) << text;
  EXPECT_LT(text.find("/ydieresis", differences), text.find("/Euro", differences)) << "at 254 and 255\n" << text;
  EXPECT_NE(text.find("/Euro", differences), std::string::npos) << text;
}

// Glyphs shown from the procedures of cshow and kshow, by xyshow, and by
// glyphshow inside a cshow procedure (in the same font and in another) are
// text like those of show.
TEST(TextJobs, GlyphsOfShowProceduresAreText) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  std::string log, out;
  ASSERT_EQ(RunJobToPDF(temp.path, "procs",
                        "/Helvetica findfont 24 scalefont setfont\n"
                        "72 700 moveto (Cshow) { pop pop ( ) dup 0 4 -1 roll put show } exch cshow\n"
                        "72 650 moveto { pop pop 2 0 rmoveto } (Kshow) kshow\n"
                        "72 600 moveto (Xyshow) [14 0 14 0 14 0 14 0 14 0 14 0] xyshow\n"
                        "72 550 moveto (Glyph) { pop pop /g glyphshow } exch cshow\n"
                        "/Sym /Symbol findfont 24 scalefont def\n"
                        "72 500 moveto (ab) { pop pop Sym setfont /alpha glyphshow } exch cshow showpage\n",
                        &log),
            0)
      << log;
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
  ASSERT_EQ(RunCapture("pdftotext " + temp.path + "/procs.pdf -", &out), 0) << out;
  EXPECT_NE(out.find("Cshow\nKshow\nXyshow\nggggg\n\u03b1\u03b1"), std::string::npos) << out;
}

// A real producer: matplotlib writes its figures' text with glyphshow, in
// Type 3 fonts (ps.fonttype 3) or Type 42 fonts (42).
TEST(TextJobs, MatplotlibFiguresKeepTheirText) {
  TempFolder temp;
  if (!HaveProgram("pdftotext") || !HaveProgram("pdffonts")) GTEST_SKIP() << "no poppler-utils";
  std::string out;
  if (!HavePythonModules("matplotlib")) GTEST_SKIP() << "no python3-matplotlib";
  const std::string script = temp.path + "/figure.py";
  {
    std::ofstream s(script);
    s << "import sys, matplotlib\nmatplotlib.use('ps')\nimport matplotlib.pyplot as plt\n"
         "for kind in (3, 42):\n"
         "    matplotlib.rcParams['ps.fonttype'] = kind\n"
         "    fig, ax = plt.subplots(figsize=(4, 3))\n"
         "    ax.plot([-2, 0, 2], [0, 1, 0])\n"
         "    ax.set_title('Quorinth figure')\n"
         "    ax.set_xlabel('elapsed time')\n"
         "    fig.tight_layout()\n"
         "    fig.savefig(sys.argv[1] + '/figure%d.ps' % kind)\n"
         "    fig.savefig(sys.argv[1] + '/figure%d.eps' % kind)\n";
  }
  const std::string env = "HOME=" + temp.path + " MPLCONFIGDIR=" + temp.path + "/mpl XDG_CACHE_HOME=" + temp.path +
                          "/cache XDG_CONFIG_HOME=" + temp.path + "/config ";
  ASSERT_EQ(RunCapture(env + PythonCommand() + " " + script + " " + temp.path, &out), 0) << out;
  for (const char* name : {"figure3.ps", "figure3.eps", "figure42.ps", "figure42.eps"}) {
    SCOPED_TRACE(name);
    std::ifstream in(temp.path + "/" + name, std::ios::binary);
    std::stringstream job;
    job << in.rdbuf();
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, "fig", job.str(), &log), 0) << log;
    EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
    ASSERT_EQ(RunCapture("pdftotext " + temp.path + "/fig.pdf -", &out), 0) << out;
    // The ticks' minus signs too: matplotlib shows /minus, which its
    // fonts' Encodings lack, by glyphshow.
    for (const char* words : {"Quorinth figure", "elapsed time", "0.8", "0.6", "\u22122", "\u22121"})
      EXPECT_NE(out.find(words), std::string::npos) << words << "\n" << out;
    ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/fig.pdf", &out), 0) << out;
    EXPECT_NE(out.find("DejaVuSans"), std::string::npos) << out;
  }
}

// A mirrored font (a negative x scale in its FontMatrix, its makefont
// matrix or the CTM) puts each glyph's origin at the current point and
// advances by the transformed width, leftwards: the glyph's ink lies left
// of its origin, as its outline mirrored. mutool's pixels of each glyph
// hold the outline's box from the AFM, and pdftotext's boxes run from the
// origin leftwards by the advance.
TEST(TextJobs, MirroredFontsPlaceTheirGlyphsAtTheShowPoints) {
  TempFolder temp;
  SKIP_WITHOUT_TYPE1(temp);
  if (!HaveProgram("mutool")) GTEST_SKIP() << "no mutool";
  std::ifstream afmFile(std::string(kURWFolder) + "NimbusSans-Regular.afm");
  if (!afmFile) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  std::map<char, std::vector<int>> afm;  // advance and box of H, E and L
  for (std::string line; std::getline(afmFile, line);) {
    int code, wx, b[4];
    char name[32];
    if (std::sscanf(line.c_str(), "C %d ; WX %d ; N %31s ; B %d %d %d %d", &code, &wx, name, &b[0], &b[1], &b[2],
                    &b[3]) == 7 &&
        name[1] == 0 && std::string("HEL").find(name[0]) != std::string::npos)
      afm[name[0]] = {wx, b[0], b[1], b[2], b[3]};
  }
  ASSERT_EQ(afm.size(), 3u);
  // Each line starts at x 400 with 40-point glyphs; the Type 3 font's glyph
  // fills 100 0 700 700 of a 1000-unit em and advances 800.
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "mirror",
                        "/Helvetica findfont [-40 0 0 40 0 0] makefont setfont 400 700 moveto (HEL) show\n"
                        "/Helvetica findfont dup length dict copy dup /FID undef dup /FontMatrix [-0.001 0 0 0.001 0 0] put\n"
                        "  /MirroredHelvetica exch definefont 40 scalefont setfont 400 600 moveto (HEL) show\n"
                        "gsave 400 500 translate -1 1 scale /Helvetica 40 selectfont 0 0 moveto (HEL) show grestore\n"
                        "8 dict begin /FontType 3 def /FontMatrix [-0.001 0 0 0.001 0 0] def /FontBBox [0 0 700 700] def\n"
                        "  /Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 72 /H put dup 69 /E put\n"
                        "  dup 76 /L put def /BuildChar { pop pop 800 0 100 0 700 700 setcachedevice 100 0 600 700 rectfill } def\n"
                        "currentdict end /Boxes exch definefont 40 scalefont setfont 400 400 moveto (HEL) show\n"
                        "showpage\n",
                        &log),
            0)
      << log;
  const std::string pdf = temp.path + "/mirror.pdf", pgm = temp.path + "/mirror.pgm";
  std::string out;
  ASSERT_EQ(RunCapture("mutool draw -q -A 0 -r 144 -c gray -o " + pgm + " " + pdf + " 1", &out), 0) << out;
  GrayPage page;
  ASSERT_TRUE(ReadGrayPage(pgm, &page));
  ASSERT_EQ(RunCapture("pdftotext -bbox " + pdf + " -", &out), 0) << out;
  std::vector<std::vector<double>> words;  // xMin yMin xMax yMax, in page order
  for (size_t at = out.find("<word "); at != std::string::npos; at = out.find("<word ", at + 1)) {
    double x0, y0, x1, y1;
    if (std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) == 4)
      words.push_back({x0, y0, x1, y1});
  }
  for (int line = 0; line < 4; ++line) {
    SCOPED_TRACE("line " + std::to_string(line));
    const double baseline = 700 - 100 * line;
    double origin = 400;
    for (char c : std::string("HEL")) {
      SCOPED_TRACE(std::string(1, c));
      const std::vector<int> g = line == 3 ? std::vector<int>{800, 100, 0, 700, 700} : afm[c];
      const double advance = g[0] * 0.04;
      // Where pdftotext puts the glyph: from the origin leftwards.
      bool found = false;
      for (const auto& b : words)
        if (std::fabs(b[2] - origin) < 0.05 && std::fabs(b[0] - (origin - advance)) < 0.05 && b[3] > 792 - baseline - 5 &&
            b[1] < 792 - baseline)
          found = true;
      EXPECT_TRUE(found) << "no word box from " << origin - advance << " to " << origin << "\n" << out;
      // The ink in the glyph's cell, against the mirrored outline box (pixels of 144 dpi).
      const double want[4] = {(origin - g[3] * 0.04) * 2, (792 - baseline - g[4] * 0.04) * 2, (origin - g[1] * 0.04) * 2,
                              (792 - baseline - g[2] * 0.04) * 2};
      int ink[4] = {page.width, page.height, -1, -1};
      for (int y = static_cast<int>((792 - baseline - 45) * 2); y < (792 - baseline + 5) * 2; ++y)
        for (int x = static_cast<int>((origin - advance) * 2) + 1; x < origin * 2 - 1; ++x)
          if (page.Dark(x, y)) {
            ink[0] = std::min(ink[0], x);
            ink[1] = std::min(ink[1], y);
            ink[2] = std::max(ink[2], x + 1);
            ink[3] = std::max(ink[3], y + 1);
          }
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink[i], want[i], 1.5) << "edge " << i;
      origin -= advance;
    }
  }
}

}  // namespace
