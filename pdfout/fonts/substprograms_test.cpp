// Tests of substituted programs: a font without an outline file is shown through its faux font and written as the referenced font with the database's widths and descriptor.
#include "pdfout/fonts/substprograms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/pythoncommand.h"

namespace {

// Runs the whole interpreter on short PostScript jobs and judges the results with outside tools.
// Each test writes a psres.upr without certain outlines, or with another in their place, and
// starts psrun from the build folder with that font folder. The PDF goes to pdftotext, to Python
// scripts using pikepdf or to qpdf, while the last test compares printed values. QUOR_BUILD_DIR
// names the build folder; without it the relative path build is used.
std::string Build() {
  const char* b = std::getenv("QUOR_BUILD_DIR");
  return b ? b : "build";
}

// A font folder like the build's without the outline of one font; an extra
// entry goes at the end of the outline list.
void WriteFolderWithout(const std::string& folder, const std::string& skipped, const std::string& extra = "",
                        const std::vector<std::string>& alsoSkipped = {}) {
  std::ifstream in(Build() + "/fonts/psres.upr");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string name = line.substr(0, eq), path = line.substr(eq + 1);
      // P052-Roman is dropped whatever the caller names, because it is the font whose metrics the
      // checks expect for Palatino-Roman, and its outline must not be found under its own name
      // either.
      bool skip = name == skipped || name == "P052-Roman";
      for (const std::string& other : alsoSkipped) skip = skip || name == other;
      if (skip) continue;
      // The new list lies in another folder, so a path that does not begin with a slash is put
      // under the build's fonts: a.t1 becomes build/fonts/a.t1 with the default folder.
      if (!path.empty() && path[0] != '/') path = Build() + "/fonts/" + path;
      line = name + "=" + path;
    }
    lines.push_back(line);
  }
  // The last line of the list stays the last one, and the extra entry goes in just before it. An
  // empty list has no such place, hence the test.
  if (!extra.empty() && !lines.empty()) lines.insert(lines.end() - 1, extra);
  std::ofstream out(folder + "/psres.upr");
  for (const std::string& l : lines) out << l << "\n";
}

class SubstitutedFont : public OutputTest {};

TEST_F(SubstitutedFont, AMissingFontIsReferencedWithTheDatabasesWidthsAndDescriptor) {
  // Only a missing pdftotext skips the test; missing Python modules or a missing qpdf make it
  // fail.
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "no pdftotext";
  const std::string fonts = temp.At("fonts");
  std::string made;
  ASSERT_EQ(RunCapture("mkdir -p " + fonts, &made), 0) << made;
  WriteFolderWithout(fonts, "Palatino-Roman");
  const std::string job = temp.At("faux.ps"), pdf = temp.At("faux.pdf");
  {
    // The block closes the stream, so the job is completely written before psrun opens it.
    std::ofstream out(job);
    // Two sizes of one font must end up as a single font resource, which the script checks.
    out << "/Palatino-Roman findfont 24 scalefont setfont 72 700 moveto (Faux fonts keep their words) show\n"
           "/Palatino-Roman findfont 12 scalefont setfont 72 650 moveto (Second size) show showpage\n";
  }
  std::string output;
  ASSERT_EQ(RunCapture("SOURCE_DATE_EPOCH=1000000000 " + Build() + "/bin/psrun --font-folder " + fonts + " --pdf " + pdf +
                           " " + job,
                       &output),
            0)
      << output;
  std::string text;
  ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &text), 0);
  EXPECT_NE(text.find("Faux fonts keep their words"), std::string::npos) << text;
  EXPECT_NE(text.find("Second size"), std::string::npos) << text;
  // pikepdf reads the font; the AFM, fontTools' StandardEncoding and the Type 1 file's Private dictionary judge it.
  const std::string script = temp.At("check.py");
  {
    std::ofstream out(script);
    // Each entry of Widths belongs to code FirstChar plus its index; the code's StandardEncoding
    // name leads to the expected width in the AFM, or to 0 for a name not listed. The first and
    // last codes must have a width, so the range has no unused ends. Ascent is expected to be the
    // top of d and Descent the bottom of p.
    out << R"PY(import re, sys, pikepdf
from fontTools.encodings.StandardEncoding import StandardEncoding
from fontTools.t1Lib import T1Font
urw = '/usr/share/fonts/type1/urw-base35/P052-Roman'
afm = {}
box = {}
for line in open(urw + '.afm', encoding='latin-1'):
    f = line.split()
    if f[:1] == ['FontBBox']: bbox = [int(x) for x in f[1:5]]
    if f[:1] == ['CapHeight']: cap = int(f[1])
    if f[:1] == ['XHeight']: xh = int(f[1])
    if f[:1] == ['C']:
        m = re.search(r'WX (\S+) ; N (\S+) ; B (\S+) (\S+) (\S+) (\S+) ;', line)
        afm[m.group(2)] = int(m.group(1)); box[m.group(2)] = [int(m.group(i)) for i in range(3, 7)]
t1 = T1Font(urw + '.t1'); t1.parse()
pdf = pikepdf.open(sys.argv[1])
fonts = [p.Resources.Font[k] for p in pdf.pages for k in p.Resources.Font.keys()]
assert not [f for f in fonts if str(f.Subtype) == '/Type3'], 'the faux font became a Type 3 font'
names = [str(f.BaseFont) for f in fonts]
fonts = [f for f in fonts if str(f.BaseFont) == '/Palatino-Roman']
assert len(fonts) == 1, names
f = fonts[0]
assert str(f.Subtype) == '/Type1', f.Subtype
assert '/Encoding' not in f, 'standard encoding is the font\'s own'
d = f.FontDescriptor
for k in ('/FontFile', '/FontFile2', '/FontFile3'):
    assert k not in d, 'embedded'
first = int(f.FirstChar)
for i, w in enumerate(f.Widths):
    name = StandardEncoding[first + i]
    want = afm.get(name, 0) if name != '.notdef' else 0
    assert int(w) == want, (first + i, name, int(w), want)
assert afm[StandardEncoding[first]] and afm[StandardEncoding[int(f.LastChar)]]
assert [int(x) for x in d.FontBBox] == bbox, list(d.FontBBox)
assert int(d.CapHeight) == cap and int(d.XHeight) == xh
assert int(d.Ascent) == box['d'][3] and int(d.Descent) == box['p'][1], (d.Ascent, d.Descent)
assert round(float(d.StemV)) == round(t1.font['Private']['StdVW'][0]), d.StemV
assert int(d.Flags) & 0x2 and int(d.Flags) & 0x20 and not int(d.Flags) & 0x4, d.Flags
assert float(d.ItalicAngle) == 0
assert str(d.FontName) == '/Palatino-Roman'
print('checked', len(f.Widths))
)PY";
  }
  std::string checked;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + pdf, &checked), 0) << checked;
  // The word is printed after the last assertion, so it shows that the script ran to its end.
  EXPECT_NE(checked.find("checked"), std::string::npos) << checked;
  std::string check;
  EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << check;
}

TEST_F(SubstitutedFont, AFontFoundTakesItsDescriptorFromTheDatabase) {
  // Nimbus Sans outlines under the name Palatino-Roman: the descriptor must
  // give P052-Roman's values from the database, not what the outlines measure.
  const std::string fonts = temp.At("fonts");
  std::string made;
  ASSERT_EQ(RunCapture("mkdir -p " + fonts + " && " + Build() + "/bin/mkmaster /usr/share/fonts/type1/urw-base35/"
                       "NimbusSans-Regular.t1 Palatino-Roman " + fonts + "/pal.t1", &made), 0) << made;
  // The usual entry is left out and one of the same name is added, so findfont meets the sans
  // outlines made above.
  WriteFolderWithout(fonts, "Palatino-Roman", "Palatino-Roman=" + fonts + "/pal.t1");
  const std::string job = temp.At("found.ps"), pdf = temp.At("found.pdf");
  {
    std::ofstream out(job);
    out << "/Palatino-Roman findfont 24 scalefont setfont 72 700 moveto (Found) show showpage\n";
  }
  std::string output;
  ASSERT_EQ(RunCapture(Build() + "/bin/psrun --font-folder " + fonts + " --pdf " + pdf + " " + job, &output), 0) << output;
  const std::string script = temp.At("found.py");
  {
    std::ofstream out(script);
    // The name is matched by its end because an embedded subset carries a tag in front, as in
    // ABCDEF+Palatino-Roman.
    out << R"PY(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
fonts = [p.Resources.Font[k] for p in pdf.pages for k in p.Resources.Font.keys()]
d = [f for f in fonts if str(f.BaseFont).endswith('Palatino-Roman')][0].FontDescriptor
assert int(d.CapHeight) == 692 and int(d.XHeight) == 469, (d.CapHeight, d.XHeight)
assert [int(x) for x in d.FontBBox] == [-166, -283, 1080, 1109], list(d.FontBBox)
assert int(d.Flags) & 0x2, d.Flags
print('checked')
)PY";
  }
  std::string checked;
  EXPECT_EQ(RunCapture(PythonCommand() + " " + script + " " + pdf, &checked), 0) << checked;
}

TEST_F(SubstitutedFont, FauxFontsAreCountedFromOneInAProgramRun) {
  const std::string fonts = temp.At("fonts");
  std::string made;
  ASSERT_EQ(RunCapture("mkdir -p " + fonts, &made), 0) << made;
  // Both names of the narrow font have to go, or its outline would still be found under the other
  // one.
  WriteFolderWithout(fonts, "Palatino-Roman", "", {"Helvetica-Narrow", "NimbusSansNarrow-Regular"});
  std::string output;
  ASSERT_EQ(RunCapture(Build() + "/bin/psrun --font-folder " + fonts +
                           " -e \"/Palatino-Roman findfont dup /FauxFontID get = /FontType get = "
                           "/Helvetica-Narrow findfont dup /FauxFontID get = /SubstMaster get /FontName get = "
                           "/Palatino-Roman findfont /FauxFontID get =\"",
                       &output),
            0)
      << output;
  // In order: Palatino-Roman gets ID 1 and has FontType 3, Helvetica-Narrow gets ID 2 and its
  // master's name follows, and the second findfont of Palatino-Roman gives ID 1 again instead of a
  // new number.
  EXPECT_EQ(output, "1\n3\n2\nTessalySansMM\n1\n");
}

}  // namespace
