// Tests of Type 3 fonts: jobs through psrun --pdf, their fonts judged by pdffonts, pdftotext, qpdf and pikepdf.
#include "pdfout/fonts/type3fonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pdfout/testing/outputtest.h"

namespace {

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
    EXPECT_EQ(RunCapture("/usr/bin/python3 " + script + " " + pdf, &checked), 0) << checked;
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

}  // namespace
