// Tests of Type 3 fonts: jobs through psrun --pdf, their fonts judged by pdffonts, pdftotext, qpdf and pikepdf.
#include "pdfout/fonts/type3fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/regionraster.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

constexpr int32_t kPageWidth = 612, kPageHeight = 792;

// A rectangle of default user space (points, y up): x0 y0 x1 y1.
struct PageRect {
  float x0, y0, x1, y1;
};

// The page's pixels at 72 dpi as mutool paints them without antialiasing
// (it samples pixel centres): set where dark. False when mutool cannot run.
bool MutoolPage(const std::string& pdf, const std::string& pgm, Bitmap* out) {
  std::string said;
  if (RunCapture("mutool draw -q -A 0 -r 72 -c gray -o " + pgm + " " + pdf + " 1", &said) != 0) return false;
  GrayPage page;
  if (!ReadGrayPage(pgm, &page) || page.width != out->width || page.height != out->height) return false;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.Dark(x, y)) out->Set(x, y);
  return true;
}

// The exact fill of the rectangles in page pixels (row 0 at the top),
// each grown or shrunk by a margin in pixels.
Bitmap ReferencePage(const std::vector<PageRect>& rects, float margin) {
  Bitmap b(0, 0, kPageWidth, kPageHeight);
  for (const PageRect& r : rects) {
    auto px = [](float v) { return static_cast<int32_t>(v * 16); };
    const float x0 = r.x0 - margin, x1 = r.x1 + margin;
    const float top = kPageHeight - r.y1 - margin, bottom = kPageHeight - r.y0 + margin;
    if (x0 >= x1 || top >= bottom) continue;
    ExactFill(Polygon{{{px(x0), px(top)}, {px(x1), px(top)}, {px(x1), px(bottom)}, {px(x0), px(bottom)}}}, false, &b);
  }
  return b;
}

// What mutool paints of the page holds every pixel well inside the
// rectangles and nothing beyond their exact fill grown by a pixel (its
// glyph cache places a glyph's bitmap on whole pixels): "" or what differs.
std::string PagePaints(const std::string& pdf, const std::string& pgm, const std::vector<PageRect>& rects) {
  Bitmap got(0, 0, kPageWidth, kPageHeight);
  if (!MutoolPage(pdf, pgm, &got)) return "mutool draw could not be run";
  const Bitmap outer = ReferencePage(rects, 1), inner = ReferencePage(rects, -1);
  std::string differs;
  int32_t missing = 0, extra = 0;
  for (int32_t y = 0; y < kPageHeight; ++y)
    for (int32_t x = 0; x < kPageWidth; ++x) {
      if (inner.Get(x, y) && !got.Get(x, y) && missing++ == 0)
        differs += "missing from " + std::to_string(x) + "," + std::to_string(kPageHeight - y) + "\n";
      if (got.Get(x, y) && !outer.Get(x, y) && extra++ == 0)
        differs += "painted outside at " + std::to_string(x) + "," + std::to_string(kPageHeight - y) + "\n";
    }
  if (missing || extra) differs += std::to_string(missing) + " missing, " + std::to_string(extra) + " outside";
  return differs;
}

// Neither pdftoppm nor mutool draw says a word about the file (but for
// mupdf's note about its own build), and poppler, which antialiases, inks
// the middle of each rectangle: "" or what goes wrong.
std::string ViewersDrawSilently(const std::string& pdf, const std::string& dir, const std::vector<PageRect>& rects) {
  std::string out, wrong;
  if (RunCapture("pdftoppm -r 72 -gray " + pdf + " " + dir + "/p 2>&1", &out) != 0) return "pdftoppm fails: " + out;
  if (!out.empty()) wrong += "pdftoppm has something to say: " + out + "\n";
  if (RunCapture("mutool draw -q -o " + dir + "/m.png " + pdf + " 2>&1", &out) != 0) return "mutool fails: " + out;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.find("ICC support is not available") == std::string::npos) wrong += "mutool says: " + line + "\n";
  GrayPage page;
  if (!ReadGrayPage(dir + "/p-1.pgm", &page) || page.width != kPageWidth || page.height != kPageHeight)
    return wrong + "pdftoppm gave no page of " + std::to_string(kPageWidth) + " by " + std::to_string(kPageHeight);
  for (const PageRect& r : rects) {
    int dark = 0, all = 0;
    for (int y = kPageHeight - static_cast<int>(r.y1) + 2; y < kPageHeight - static_cast<int>(r.y0) - 2; ++y)
      for (int x = static_cast<int>(r.x0) + 2; x < static_cast<int>(r.x1) - 2; ++x, ++all)
        dark += page.Dark(x, y) ? 1 : 0;
    if (dark != all)
      wrong += "poppler leaves out the rectangle at " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "\n";
  }
  return wrong;
}

std::string Fixture(const std::string& name) {
  std::ifstream in(SourceDir() + "/pdfout/fonts/testdata/glyphs/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A Type 3 font /name whose BuildChar runs body after setcachedevice with the metrics given.
std::string Type3Font(const std::string& name, const std::string& matrix, const std::string& metrics,
                      const std::string& body, const std::string& encoding = "") {
  return "/" + name + " 8 dict begin /FontType 3 def /FontMatrix [" + matrix +
         "] def /FontBBox [0 0 1000 1000] def\n"
         "/Encoding " + (encoding.empty() ? "256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put dup 66 /B put dup 67 /C put"
                                          : encoding) +
         " def\n/BuildChar { pop pop " + metrics + " setcachedevice " + body +
         " } bind def currentdict end definefont pop\n";
}

class Type3Fonts : public OutputTest {
 protected:
  // Runs the job and the Python checks (pikepdf opens the PDF as pdf).
  void Check(const std::string& name, const std::string& job, const std::string& python) {
    std::string out;
    ASSERT_EQ(RunJobToPDF(temp.path, name, job, &out), 0) << out;
    const std::string pdf = temp.path + "/" + name + ".pdf";
    std::string check;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << check;
    const std::string script = temp.path + "/" + name + ".py";
    {
      std::ofstream s(script);
      s << "import re, sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
           "def fonts(page):\n    f = page.Resources.get('/Font', {})\n    return [f[k] for k in f.keys()]\n"
           "def t3(): return [f for p in pdf.pages for f in fonts(p) if str(f.Subtype) == '/Type3']\n"
           "def proc(f, name): return f.CharProcs[name].read_bytes().decode('latin-1')\n"
        << python << "print('checked')\n";
    }
    std::string checked;
    EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + pdf, &checked), 0) << checked;
    EXPECT_NE(checked.find("checked"), std::string::npos) << checked;
  }
  std::string Text(const std::string& name) {
    std::string text;
    EXPECT_EQ(RunCapture("pdftotext " + temp.path + "/" + name + ".pdf -", &text), 0) << text;
    return text;
  }
};

TEST_F(Type3Fonts, GlyphProceduresBecomeCharProcsWithD1AndDifferences) {
  if (!HaveProgram("pdffonts") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  // A glyph procedure that draws differently each time it runs: only the
  // first run of a code is kept (the second size builds it again).
  const std::string job = "/runs 0 def\n" +
                          Type3Font("Boxes", "0.001 0 0 0.001 0 0", "600 0 50 0 550 700",
                                    "/runs runs 1 add def runs 1 eq { 50 0 500 700 rectfill } { 50 0 100 100 rectfill } ifelse") +
                          "/Boxes findfont 24 scalefont setfont 72 700 moveto (AC) show\n"
                          "/Boxes findfont 30 scalefont setfont 72 600 moveto (A) show showpage\n";
  Check("boxes", job, R"PY(
fs = t3()
assert len(set(f.objgen for f in fs)) == 1, fs
f = fs[0]
assert [float(x) for x in f.FontMatrix] == [0.001, 0, 0, 0.001, 0, 0], list(f.FontMatrix)
assert int(f.FirstChar) == 65 and int(f.LastChar) == 67
assert [float(w) for w in f.Widths] == [600, 0, 600], list(f.Widths)
d = list(f.Encoding.Differences)
assert [int(d[0]), str(d[1]), int(d[2]), str(d[3])] == [65, '/A', 67, '/C'], d
assert sorted(str(k) for k in f.CharProcs.keys()) == ['/A', '/C']
a = proc(f, '/A')
assert re.match(r'600(\.0+)? 0(\.0+)? 50(\.0+)? 0(\.0+)? 550(\.0+)? 700(\.0+)? d1\r\n', a), a
assert '500' in a and '100 100' not in a, a
assert [float(x) for x in f.FontBBox] == [50, 0, 550, 700], list(f.FontBBox)
)PY");
  std::string fonts;
  ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/boxes.pdf", &fonts), 0) << fonts;
  EXPECT_NE(fonts.find("Type 3"), std::string::npos) << fonts;
  EXPECT_NE(Text("boxes").find("AC"), std::string::npos);
}

TEST_F(Type3Fonts, ATinyFontMatrixIsWrittenInThousandUnits) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "no qpdf";
  const std::string job = Type3Font("Tiny", "0.0001 0 0 0.0001 0 0", "6000 0 500 0 5500 7000",
                                    "500 0 4500 7000 rectfill") +
                          "/Tiny findfont 24 scalefont setfont 72 700 moveto (B) show showpage\n";
  Check("tiny", job, R"PY(
f = t3()[0]
assert [float(x) for x in f.FontMatrix] == [0.001, 0, 0, 0.001, 0, 0], list(f.FontMatrix)
assert [float(w) for w in f.Widths] == [600], list(f.Widths)
b = proc(f, '/B')
v = [float(x) for x in b.split('d1')[0].split()]
assert v == [600, 0, 50, 0, 550, 700], b
# The fill in the same space: 450 x 700 units from (50, 0).
nums = [float(x) for x in re.search(r'(\S+) (\S+) (\S+) (\S+) re', b).groups()]
assert all(abs(n - w) < 0.6 for n, w in zip(nums, [50, 0, 450, 700])), b
assert [float(x) for x in f.FontBBox] == [50, 0, 550, 700], list(f.FontBBox)
)PY");
}

TEST_F(Type3Fonts, TenIdenticalOneGlyphFontsBecomeOne) {
  if (!HaveProgram("pdftotext") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  std::string job;
  for (int i = 0; i < 10; ++i)
    job += "save " + Type3Font("One" + std::to_string(i), "0.001 0 0 0.001 0 0", "500 0 0 0 400 600", "0 0 400 600 rectfill") +
           "/One" + std::to_string(i) + " findfont 20 scalefont setfont 72 " + std::to_string(700 - 30 * i) + " moveto (A) show restore\n";
  job += "showpage\n";
  Check("ten", job, R"PY(
fs = t3()
assert len(set(f.objgen for f in fs)) == 1, [f.objgen for f in fs]
assert len(list(fs[0].CharProcs.keys())) == 1
assert len([o for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Subtype') == '/Type3']) == 1
)PY");
  EXPECT_EQ(CountOf(Text("ten"), "A"), 10);
}

TEST_F(Type3Fonts, AGlyphShowingOneGlyphOfAnotherFontIsThatGlyphsText) {
  if (!HaveProgram("pdftotext") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  const std::string job = Type3Font("Fwd", "0.001 0 0 0.001 0 0", "722 0 0 0 700 720",
                                    "/Helvetica findfont 1000 scalefont setfont 0 0 moveto (H) show") +
                          "/Fwd findfont 24 scalefont setfont 72 700 moveto (A) show showpage\n";
  Check("fwd", job, R"PY(
page = pdf.pages[0]
names = [str(f.BaseFont) for f in fonts(page) if '/BaseFont' in f]
assert len(names) == 1 and re.search(r'(Helvetica|NimbusSans-Regular)$', names[0]), names
assert not [f for f in fonts(page) if str(f.Subtype) == '/Type3'], 'a Type 3 font on the page'
content = page.Contents.read_bytes().decode('latin-1')
assert '(H) Tj' in content, content
# Size 24 in the Tm: the glyph's matrix through the Type 3 font's.
tm = [float(x) for x in re.search(r'(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) Tm', content).groups()]
assert abs(tm[0] - 24) < 0.01 and abs(tm[3] - 24) < 0.01 and abs(tm[4] - 72) < 0.01 and abs(tm[5] - 700) < 0.01, tm
)PY");
  EXPECT_NE(Text("fwd").find("H"), std::string::npos);
}

// Poppler's page 1 at 72 dpi, one byte a pixel (1 dark), row 0 at the top; empty when it cannot be drawn.
std::vector<uint8_t> PopplerDark(const std::string& pdf, const std::string& stem) {
  std::string out;
  GrayPage page;
  if (RunCapture("pdftoppm -r 72 -gray " + pdf + " " + stem, &out) != 0 || !ReadGrayPage(stem + "-1.pgm", &page)) return {};
  std::vector<uint8_t> dark;
  for (unsigned char v : page.pixels) dark.push_back(v < 128);
  return dark;
}

// A stroked font (PaintType 2) gives its StrokeWidth in glyph space: an H of
// StrokeWidth 40 at 200 points is outlined 8 points wide, as the same
// outline stroked with a line width of 8 is, whether the font is shown
// directly, under a scaled CTM or by a Type 3 glyph that shows it (and is
// forwarded to it). Before, the width was written as 40 user-space units
// and the H came out solid.
TEST_F(Type3Fonts, StrokedTextIsAsWideAsItsFontsStrokeWidth) {
  if (!HaveProgram("pdftoppm") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  const std::string outlined =
      "/Helvetica findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall "
      "/PaintType 2 def /StrokeWidth 40 def currentdict end /HelvOut exch definefont pop\n";
  const std::string reference =
      "/Helvetica findfont 200 scalefont setfont 72 400 moveto (H) true charpath 8 setlinewidth stroke showpage\n";
  const struct {
    std::string name, job;
  } cases[] = {
      {"direct", outlined + "/HelvOut findfont 200 scalefont setfont 72 400 moveto (H) show showpage\n"},
      {"scaled", outlined + "2 2 scale /HelvOut findfont 100 scalefont setfont 36 200 moveto (H) show showpage\n"},
      {"forwarded", outlined +
                        Type3Font("Fwd", "0.001 0 0 0.001 0 0", "722 0 -100 -100 900 900",
                                  "/HelvOut findfont 500 scalefont setfont 0 0 moveto (H) show") +
                        "/Fwd findfont 400 scalefont setfont 72 400 moveto (A) show showpage\n"},
  };
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "reference", reference, &out), 0) << out;
  const std::vector<uint8_t> want = PopplerDark(temp.path + "/reference.pdf", temp.path + "/reference");
  ASSERT_FALSE(want.empty());
  size_t inked = 0;
  for (uint8_t v : want) inked += v;
  ASSERT_GT(inked, 1000u);
  for (const auto& c : cases) {
    ASSERT_EQ(RunJobToPDF(temp.path, c.name, c.job, &out), 0) << c.name << ": " << out;
    const std::string pdf = temp.path + "/" + c.name + ".pdf";
    std::string check;
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << check;
    std::string content;
    ASSERT_EQ(RunCapture("qpdf --qdf --object-streams=disable " + pdf + " -", &content), 0);
    EXPECT_NE(content.find("1 Tr"), std::string::npos) << c.name << ": written as stroked text";
    const std::vector<uint8_t> got = PopplerDark(pdf, temp.path + "/" + c.name);
    ASSERT_EQ(got.size(), want.size()) << c.name;
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_LT(differ, inked / 50) << c.name << ": " << differ << " of " << inked << " pixels differ from the stroked outline";
  }
}

// A glyph procedure that shows one CID of a CIDFont (through Identity-H,
// codes are CIDs) is written as that CID's text of the CIDFont; before, the
// glyph was lost (its metrics unknown).
TEST_F(Type3Fonts, AGlyphShowingOneCIDIsThatCIDsText) {
  const std::string droid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  const std::string cmap = "/usr/share/poppler/cMap/Adobe-GB1/UniGB-UCS2-H";
  if (!HaveProgram("pdftotext") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  if (!std::ifstream(droid) || !std::ifstream(cmap)) GTEST_SKIP() << "fonts-droid-fallback or poppler-data missing";
  std::string made;
  ASSERT_EQ(RunCapture(PythonCommand() + " " + SourceDir() + "/tests/mktype42.py cidtype2 " + droid + " " + cmap + " " +
                           temp.path + "/droid.ps --text AB 2>&1",
                       &made),
            0)
      << made;
  // CID 34 of Adobe-GB1 is "A".
  const std::string job = "(" + temp.path + "/droid.ps) run /T0 << /FontType 0 /FMapType 9 /CMap /Identity-H "
                          "/CMap findresource /FDepVector [/DroidSansFallback /CIDFont findresource] /Encoding [0] "
                          "/FontMatrix [1 0 0 1 0 0] >> definefont pop\n" +
                          Type3Font("Fwd", "0.001 0 0 0.001 0 0", "600 0 0 0 600 720",
                                    "/T0 findfont 1000 scalefont setfont 0 0 moveto <0022> show") +
                          "/Fwd findfont 24 scalefont setfont 72 700 moveto (AA) show showpage\n";
  Check("fwdcid", job, R"PY(
page = pdf.pages[0]
subtypes = [str(f.Subtype) for f in fonts(page)]
assert subtypes == ['/Type0'], subtypes
descendant = fonts(page)[0].DescendantFonts[0]
assert str(descendant.Subtype) == '/CIDFontType2', descendant.Subtype
content = page.Contents.read_bytes().decode('latin-1')
assert content.count('<0022> Tj') == 2, content
tm = [float(x) for x in re.search(r'(\S+) (\S+) (\S+) (\S+) (\S+) (\S+) Tm', content).groups()]
assert abs(tm[0] - 24) < 0.01 and abs(tm[3] - 24) < 0.01 and abs(tm[4] - 72) < 0.01 and abs(tm[5] - 700) < 0.01, tm
)PY");
  EXPECT_NE(Text("fwdcid").find("AA"), std::string::npos) << Text("fwdcid");
}

TEST_F(Type3Fonts, AFontOf256GlyphsStaysOneFont) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "no qpdf";
  // Every code gets the name g<code>.
  const std::string names =
      "256 array 0 1 255 { dup 3 string cvs dup length 1 add string dup 0 (g) putinterval dup 1 4 -1 roll putinterval "
      "cvn 2 index 3 1 roll put } for";
  const std::string job = Type3Font("All", "0.001 0 0 0.001 0 0", "500 0 0 0 400 600", "0 0 400 600 rectfill", names) +
                          "/All findfont 10 scalefont setfont /s 256 string def 0 1 255 { s exch dup put } for\n"
                          "0 1 15 { /k exch def 72 700 k 20 mul sub moveto s k 16 mul 16 getinterval show } for\n"
                          "showpage\n";
  Check("all", job, R"PY(
fs = t3()
assert len(set(f.objgen for f in fs)) == 1, [f.objgen for f in fs]
f = fs[0]
assert int(f.FirstChar) == 0 and int(f.LastChar) == 255
assert len(list(f.CharProcs.keys())) == 256
assert len(f.Widths) == 256 and all(float(w) == 500 for w in f.Widths)
d = list(f.Encoding.Differences)
assert int(d[0]) == 0 and str(d[1]) == '/g0' and str(d[-1]) == '/g255' and len(d) == 257, d[:4]
)PY");
}

TEST_F(Type3Fonts, AFailedProcedureIsNotRecordedItsNextRunIs) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "no qpdf";
  // The first run of B fails after setcachedevice; the second is recorded.
  const std::string job = "/runs 0 def\n" +
                          Type3Font("Fails", "0.001 0 0 0.001 0 0", "600 0 0 0 500 700",
                                    "/runs runs 1 add def runs 1 eq { nosuchoperator } if 0 0 500 700 rectfill") +
                          "/Fails findfont 24 scalefont setfont 72 700 moveto { (B) show } stopped pop\n"
                          "72 650 moveto (B) show showpage\n";
  Check("fails", job, R"PY(
f = t3()[0]
assert sorted(str(k) for k in f.CharProcs.keys()) == ['/B']
b = proc(f, '/B')
assert b.count('d1') == 1 and re.search(r'0 0 500 700 re', b), b
)PY");
}

TEST_F(Type3Fonts, TwoCodesOfOneNameKeepTheirOwnProcedures) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "no qpdf";
  // BuildChar draws by code; codes 65 and 66 both carry the name A.
  const std::string font =
      "/Twice 8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
      "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put dup 66 /A put def\n"
      "/BuildChar { exch pop 600 0 0 0 500 700 setcachedevice 65 eq { 0 0 500 700 } { 0 0 300 300 } ifelse rectfill }"
      " bind def currentdict end definefont pop\n";
  Check("twice", font + "/Twice findfont 24 scalefont setfont 72 700 moveto (AB) show showpage\n", R"PY(
f = t3()[0]
d = list(f.Encoding.Differences)
assert int(d[0]) == 65 and str(d[1]) == '/A' and len(d) == 3 and str(d[2]) != '/A', d
assert re.search(r'0 0 500 700 re', proc(f, '/A'))
assert re.search(r'0 0 300 300 re', proc(f, str(d[2])))
)PY");
}

TEST_F(Type3Fonts, ABitmapGlyphKeepsItsImageMaskInItsProcedure) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "no qpdf";
  const std::string job =
      "/Bm 8 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def /FontBBox [0 0 8 8] def\n"
      "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 97 (a b) cvn put def\n"
      "/BuildChar { pop pop 9 0 0 0 8 8 setcachedevice 8 8 true [1 0 0 1 0 0] {<ff818181818181ff>} imagemask } bind def\n"
      "currentdict end definefont pop /Bm findfont 3 scalefont setfont 72 700 moveto (aa) show showpage\n";
  Check("bitmap", job, R"PY(
f = t3()[0]
assert [float(x) for x in f.FontMatrix] == [1, 0, 0, 1, 0, 0], list(f.FontMatrix)
assert [str(k) for k in f.CharProcs.keys()] == ['/a b'], list(f.CharProcs.keys())
assert str(list(f.Encoding.Differences)[1]) == '/a b'
a = proc(f, '/a b')
assert a.startswith('9 0 0 0 8 8 d1'), a
assert re.search(r'8 0 0 -8 0 8 cm', a) and '/IM true' in a and 'EI' in a, a
assert [float(w) for w in f.Widths] == [9], list(f.Widths)
)PY");
}

TEST_F(Type3Fonts, CachedGlyphsKeepTheFillsThatMissTheirBaseline) {
  if (!HaveProgram("mutool") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool or qpdf";
  // Both fonts draw 100 100 600 600 rectfill in a 1000-unit em at 100 points:
  // setcharwidth on the line at 600, setcachedevice on the line at 400.
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "interior", Fixture("type3-interior-fill.ps"), &out), 0) << out;
  std::vector<PageRect> squares;
  for (float y : {600.0f, 400.0f})
    for (int i = 0; i < 3; ++i) squares.push_back({72.0f + 100 * i + 10, y + 10, 72.0f + 100 * i + 70, y + 70});
  EXPECT_EQ(PagePaints(temp.path + "/interior.pdf", temp.path + "/interior.pgm", squares), "");
}

TEST_F(Type3Fonts, EveryKindOfMarkOfACachedGlyphStaysWhereverItLies) {
  if (!HaveProgram("mutool") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool or qpdf";
  // One glyph per kind of mark, each a square 300 units high in an em of
  // 1000: above the baseline, below it, across it; in a font whose glyph
  // space runs up the device and in one whose space runs down it (dvips's
  // fonts under its flipped page).
  const std::string job =
      "/Marks [ { 100 y 300 300 rectfill }\n"
      "    { newpath 100 y moveto 400 y lineto 400 y 300 add lineto 100 y 300 add lineto closepath fill }\n"
      "    { 300 setlinewidth 0 setlinecap newpath 250 y moveto 250 y 300 add lineto stroke }\n"
      "    { gsave 100 y translate 300 300 scale 1 1 true [1 0 0 1 0 0] {<80>} imagemask grestore }\n"
      "    { newpath 100 y moveto 400 y lineto 400 y 300 add lineto 100 y 300 add lineto closepath clip\n"
      "      newpath -50 y 100 sub 600 600 rectfill } ] def\n"
      "/MarkFont { /box exch def /ys exch def /fm exch def\n"
      "  8 dict begin /FontType 3 def /FontBBox box def /FontMatrix fm def\n"
      "  /Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for def\n"
      "  /Ys ys def /Box box def\n"
      "  /BuildChar { exch begin userdict /y Ys 3 index 5 idiv get put\n"
      "    500 0 Box aload pop setcachedevice Marks exch 5 mod get exec end } def\n"
      "  currentdict end } def\n"
      "/Up [0.001 0 0 0.001 0 0] [600 -200 -150] [0 -500 500 1000] MarkFont definefont pop\n"
      "/Down [0.001 0 0 -0.001 0 0] [-900 -300 -600] [0 -1000 500 500] MarkFont definefont pop\n"
      "/s 15 string def 0 1 14 { s exch dup put } for\n"
      "/Up findfont 40 scalefont setfont 36 600 moveto s show\n"
      "gsave 0 792 translate 1 -1 scale /Down findfont 40 scalefont setfont 36 400 moveto s show grestore\n"
      "showpage\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "marks", job, &out), 0) << out;
  // Glyph i stands 20 points after glyph i - 1; its square runs 4 to 16
  // points across and 12 points up from its y.
  std::vector<PageRect> squares;
  const float upY[3] = {600, -200, -150}, downY[3] = {-900, -300, -600};
  for (int i = 0; i < 15; ++i) {
    float x = 36.0f + 20 * i + 4;
    float up = 600 + upY[i / 5] * 0.04f;
    squares.push_back({x, up, x + 12, up + 12});
    // Under the flipped page the flipped font runs up the page again.
    float down = 792 - 400 + downY[i / 5] * 0.04f;
    squares.push_back({x, down, x + 12, down + 12});
  }
  EXPECT_EQ(PagePaints(temp.path + "/marks.pdf", temp.path + "/marks.pgm", squares), "");
}

// The marks of a cached glyph that lie wholly beyond its setcachedevice box
// (a 100-unit square in the middle of the em): the glyph is still built
// and cached, and both viewers draw every mark, poppler too, which
// clips a glyph to its d1 box, and neither says a word about the glyph.
TEST_F(Type3Fonts, MarksBeyondTheCacheBoxReachBothViewers) {
  if (!HaveProgram("mutool") || !HaveProgram("pdftoppm") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool, poppler or qpdf";
  // Each mark a square 300 units high from x 100 to 400 at its y: below the
  // baseline, above the box, a stroke below, an image mask above.
  const float ys[4] = {-700, 600, -400, 450};
  const std::string job =
      "/runs 0 def\n"
      "/Marks [ { 100 y 300 300 rectfill }\n"
      "    { newpath 100 y moveto 400 y lineto 400 y 300 add lineto 100 y 300 add lineto closepath fill }\n"
      "    { 300 setlinewidth 0 setlinecap newpath 250 y moveto 250 y 300 add lineto stroke }\n"
      "    { gsave 100 y translate 300 300 scale 1 1 true [1 0 0 1 0 0] {<80>} imagemask grestore } ] def\n"
      "/Ys [-700 600 -400 450] def\n"
      "8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [200 200 300 300] def\n"
      "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for\n"
      "  dup 0 /g0 put dup 1 /g1 put dup 2 /g2 put dup 3 /g3 put def\n"
      "/BuildChar { exch pop /runs runs 1 add def userdict /y Ys 3 index get put\n"
      "  500 0 200 200 300 300 setcachedevice Marks exch get exec } def\n"
      "currentdict end /Beyond exch definefont pop\n"
      "/Beyond findfont 40 scalefont setfont 36 400 moveto <00010203> show 36 100 moveto <00010203> show\n"
      "/built runs def 36 100 moveto <00010203> show runs built ne { the_glyphs_are_not_cached } if\n"
      "showpage\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "beyond", job, &out), 0) << out;
  const std::string pdf = temp.path + "/beyond.pdf";
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  // Glyph i stands 20 points after glyph i - 1; its square runs 4 to 16
  // points across and 12 points up from its y.
  std::vector<PageRect> squares;
  for (float line : {400.0f, 100.0f})
    for (int i = 0; i < 4; ++i) {
      const float x = 36.0f + 20 * i + 4, y = line + ys[i] * 0.04f;
      squares.push_back({x, y, x + 12, y + 12});
    }
  EXPECT_EQ(PagePaints(pdf, temp.path + "/beyond.pgm", squares), "");
  EXPECT_EQ(ViewersDrawSilently(pdf, temp.path, squares), "");
}

// Clips a cached glyph's procedure makes past its setcachedevice box (the
// same 100-unit box) bound its marks as made: each glyph clips to a
// 300-unit square and paints more than that square through the clip. Wholly
// outside the box, below the baseline, with rectclip and a rectfill; across
// the box's top, rectclip inside a larger one and a rectfill; wholly above
// the box, a path clip of two halves and a fill; across the whole box, a
// path clip of two halves inside gsave and a stroke; below the baseline and
// around the box, a glyph of ZapfDingbats (its black square, 35 to 726 by 0
// to 691 in its em), which the procedure must keep: as text of that font
// alone, it would be drawn whole; wholly outside the box, a form.
TEST_F(Type3Fonts, ClipsPastTheCacheBoxBoundTheirMarksAsMade) {
  if (!HaveProgram("mutool") || !HaveProgram("pdftoppm") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool, poppler or qpdf";
  const float ys[7] = {-700, 250, 600, 100, -300, 150, -700};
  const std::string job =
      "/runs 0 def\n"
      "/Form << /FormType 1 /BBox [0 -1000 1000 1000] /Matrix [1 0 0 1 0 0]\n"
      "  /PaintProc { pop 0 y 200 sub 500 700 rectfill } >> def\n"
      "/square { 100 y 300 300 rectclip /ZapfDingbats findfont 1000 scalefont setfont 0 y 100 sub moveto (n) show } def\n"
      "/halves { newpath 100 y moveto 250 y lineto 250 y 300 add lineto 100 y 300 add lineto closepath\n"
      "  250 y moveto 400 y lineto 400 y 300 add lineto 250 y 300 add lineto closepath } def\n"
      "/Marks [ { 100 y 300 300 rectclip 0 y 200 sub 500 700 rectfill }\n"
      "    { -200 -1000 1000 2000 rectclip 100 y 300 300 rectclip 0 0 500 700 rectfill }\n"
      "    { halves clip newpath 0 500 moveto 500 500 lineto 500 1000 lineto 0 1000 lineto closepath fill }\n"
      "    { gsave halves clip 600 setlinewidth 0 setlinecap newpath 250 -100 moveto 250 500 lineto stroke\n"
      "      grestore } { square } { square } { 100 y 300 300 rectclip Form execform } ] def\n"
      "/Ys [-700 250 600 100 -300 150 -700] def\n"
      "8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [200 200 300 300] def\n"
      "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for\n"
      "  dup 0 /g0 put dup 1 /g1 put dup 2 /g2 put dup 3 /g3 put dup 4 /g4 put dup 5 /g5 put\n"
      "  dup 6 /g6 put def\n"
      "/BuildChar { exch pop /runs runs 1 add def userdict /y Ys 3 index get put\n"
      "  500 0 200 200 300 300 setcachedevice Marks exch get exec } def\n"
      "currentdict end /Clipped exch definefont pop\n"
      "/Clipped findfont 40 scalefont setfont 36 400 moveto <00010203040506> show 36 100 moveto <00010203040506> show\n"
      "/built runs def 36 100 moveto <00010203040506> show runs built ne { the_glyphs_are_not_cached } if\n"
      "showpage\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "clipped", job, &out), 0) << out;
  const std::string pdf = temp.path + "/clipped.pdf";
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
  std::vector<PageRect> squares;
  for (float line : {400.0f, 100.0f})
    for (int i = 0; i < 7; ++i) {
      const float x = 36.0f + 20 * i + 4, y = line + ys[i] * 0.04f;
      squares.push_back({x, y, x + 12, y + 12});
    }
  EXPECT_EQ(PagePaints(pdf, temp.path + "/clipped.pgm", squares), "");
  EXPECT_EQ(ViewersDrawSilently(pdf, temp.path, squares), "");
}

TEST_F(Type3Fonts, GlyphshowShowsTheGlyphAtTheCodeOfItsName) {
  if (!HaveProgram("pdftotext") || !HaveProgram("pdffonts") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  // As matplotlib writes them: BuildGlyph draws by name; glyphshow shows
  // a name the Encoding holds (A) and one it lacks (Z); BuildChar shows a
  // lacking name as its .notdef.
  const std::string named =
      "/Named 8 dict begin /FontType 3 def /FontName /NamedGlyphs def /FontMatrix [0.001 0 0 0.001 0 0] def\n"
      "/FontBBox [0 0 1000 1000] def /Encoding [/space /A] def\n"
      "/BuildGlyph { exch pop /A eq { 600 0 0 0 500 700 setcachedevice 0 0 500 700 rectfill }\n"
      "  { 600 0 0 0 500 700 setcachedevice 0 0 moveto 500 0 lineto 0 700 lineto 500 700 lineto fill } ifelse } def\n"
      "/BuildChar { 1 index /Encoding get exch get 1 index /BuildGlyph get exec } def\n"
      "currentdict end definefont pop\n";
  const std::string job = named + Type3Font("ByCode", "0.001 0 0 0.001 0 0", "600 0 0 0 500 700", "0 0 500 700 rectfill") +
                          "/Named findfont 24 scalefont setfont 72 700 moveto /A glyphshow /Z glyphshow /A glyphshow\n"
                          "/ByCode findfont 24 scalefont setfont 72 650 moveto /A glyphshow /nothere glyphshow\n"
                          "showpage\n";
  Check("named", job, R"PY(
fs = {str(f.get('/BaseFont')): f for f in t3()}
f = fs['/NamedGlyphs']
d = list(f.Encoding.Differences)
assert [int(d[0]), str(d[1]), int(d[2]), str(d[3])] == [1, '/A', 255, '/Z'], d
assert sorted(str(k) for k in f.CharProcs.keys()) == ['/A', '/Z'], list(f.CharProcs.keys())
assert 'rectfill' not in proc(f, '/Z') and ' l' in proc(f, '/Z')
content = pdf.pages[0].Contents.read_bytes().decode('latin-1')
assert '(\\001\\377\\001) Tj' in content and '(A\\377) Tj' in content, content
b = fs['/ByCode']
# The lacking name is the .notdef at the highest code BuildChar is given.
assert sorted(str(k) for k in b.CharProcs.keys()) == ['/A', '/i255'], list(b.CharProcs.keys())
)PY");
  EXPECT_NE(Text("named").find("AZA"), std::string::npos) << Text("named");
  std::string fonts;
  ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/named.pdf", &fonts), 0) << fonts;
  EXPECT_NE(fonts.find("NamedGlyphs "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("ByCode "), std::string::npos) << "a font without FontName goes by its key\n" << fonts;
}

TEST_F(Type3Fonts, AGlyphWithoutACodeIsDrawnAsPaths) {
  if (!HaveProgram("mutool") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool or qpdf";
  // Every code names a glyph: a further name glyphshow shows has no code
  // in the PDF font, and its procedure is drawn on the page.
  const std::string names =
      "256 array 0 1 255 { dup 3 string cvs dup length 1 add string dup 0 (g) putinterval dup 1 4 -1 roll putinterval "
      "cvn 2 index 3 1 roll put } for";
  const std::string font =
      "/Full 8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
      "/Encoding " + names + " def\n"
      "/BuildGlyph { pop pop 1000 0 0 0 1000 1000 setcachedevice 100 100 600 600 rectfill } def\n"
      "currentdict end definefont pop\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "full",
                        font + "/Full findfont 100 scalefont setfont 72 600 moveto /extra glyphshow (\\001) show "
                               "/extra glyphshow showpage\n",
                        &out),
            0)
      << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  std::vector<PageRect> squares;
  for (int i = 0; i < 3; ++i) squares.push_back({72.0f + 100 * i + 10, 610, 72.0f + 100 * i + 70, 670});
  EXPECT_EQ(PagePaints(temp.path + "/full.pdf", temp.path + "/full.pgm", squares), "");
  const std::string text = UncompressedPDF(temp.path + "/full.pdf");
  EXPECT_EQ(CountOf(text, " Tj"), 1) << "the code 1 is text, the others paths\n" << text;
}

TEST_F(Type3Fonts, SetcharwidthGlyphsAreD0ProceduresWithTheirColours) {
  if (!HaveProgram("pdftotext") || !HaveProgram("qpdf")) GTEST_SKIP() << "no poppler or qpdf";
  const std::string font =
      "/Painted 8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
      "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put dup 66 /B put def\n"
      "/BuildChar { exch pop 800 0 setcharwidth 65 eq { 1 0 0 setrgbcolor } { 0 0 1 setrgbcolor } ifelse\n"
      "  100 100 600 600 rectfill } def currentdict end definefont pop\n";
  Check("painted",
        font + "/Painted findfont 50 scalefont setfont 72 700 moveto (ABBA) show 72 600 moveto (AB) show showpage\n",
        R"PY(
f = t3()[0]
assert sorted(str(k) for k in f.CharProcs.keys()) == ['/A', '/B']
a, b = proc(f, '/A'), proc(f, '/B')
assert re.match(r'800(\.0+)? 0(\.0+)? d0\r\n', a), a
assert '1 0 0 rg' in a and '0 0 1 rg' in b, (a, b)
assert re.search(r'100 100 600 600 re', a), a
assert [float(w) for w in f.Widths] == [800, 800], list(f.Widths)
content = pdf.pages[0].Contents.read_bytes().decode('latin-1')
assert ' re' not in content, 'no glyph drawn as paths on the page\n' + content
)PY");
  EXPECT_NE(Text("painted").find("ABBA\nAB"), std::string::npos) << Text("painted");
}

TEST_F(Type3Fonts, AGlyphShowingGlyphsOfFontsKeepsThemAll) {
  if (!HaveProgram("mutool") || !HaveProgram("qpdf")) GTEST_SKIP() << "no mutool or qpdf";
  // Outer's A shows two glyphs of Inner, drawn in A's procedure as paths
  // (mutool, for one, draws no Type 3 text inside a Type 3 glyph); Self's
  // A shows its own B while it is being recorded: paths in A too. Inside
  // BuildChar the current font is the scaled font itself: its glyphs at
  // their size in glyph space take a matrix of 10.
  const std::string job =
      "/mk { /proc exch def /nm exch def\n"
      "  8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def\n"
      "  /Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for dup 65 /A put dup 66 /B put def\n"
      "  /P /proc load def /BuildChar { exch begin P end } def currentdict end nm exch definefont pop } def\n"
      "/Inner { 500 0 0 0 500 1000 setcachedevice 66 eq { 100 100 300 300 rectfill } { 100 600 300 300 rectfill } ifelse } mk\n"
      "/Outer { pop 1000 0 0 0 1000 1000 setcachedevice /Inner findfont 1000 scalefont setfont 0 0 moveto (AB) show } mk\n"
      "/Self { 1000 0 0 0 1000 1000 setcachedevice 65 eq { 10 10 scale 0 0 moveto (B) show }\n"
      "  { 100 100 600 600 rectfill } ifelse } mk\n"
      "/Outer findfont 100 scalefont setfont 72 600 moveto (AA) show\n"
      "/Self findfont 100 scalefont setfont 72 400 moveto (AB) show showpage\n";
  std::string out;
  ASSERT_EQ(RunJobToPDF(temp.path, "nested", job, &out), 0) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  std::vector<PageRect> squares;
  for (int i = 0; i < 2; ++i) {
    float x = 72.0f + 100 * i;
    squares.push_back({x + 10, 660, x + 40, 690});  // Inner's A
    squares.push_back({x + 60, 610, x + 90, 640});  // Inner's B, 50 points on
    squares.push_back({x + 10, 410, x + 70, 470});  // Self's B in A, and B
  }
  EXPECT_EQ(PagePaints(temp.path + "/nested.pdf", temp.path + "/nested.pgm", squares), "");
}

}  // namespace
