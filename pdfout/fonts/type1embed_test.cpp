// Embedded Type 1 fonts through whole jobs, read back by pdffonts, qpdf and fontTools: the URW fonts of the corpus as subsets, seac parts, the switch to the whole font, the made-up .notdef and Subrs, and two versions of one font.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {
namespace QUOR_UNITY_ID {

// The array's address also serves as a marker: a test below compares an option pointer with
// kLevel11 itself, so code that wants to match it must pass this array and not a literal with the
// same text.
const char kLevel11[] = "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n";
const char kLevel12[] = "<< /CompatibilityLevel 1.2 >> setvaprillerparams\n";

// Binary mode keeps PDF and font bytes unchanged. A file that cannot be opened gives an empty
// string and no error, so callers check for empty where a missing file matters.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks for every tool at once, so a test that needs just one of them is skipped as well when
// another is missing. pdftotext, pdftoppm and mutool are not covered; the test that runs them
// checks for them itself.
bool HaveTools() {
  return HaveProgram("qpdf") && HaveProgram("pdffonts") &&
         HavePythonModules("fontTools, pikepdf");
}

using FontFileLines = std::vector<std::map<std::string, std::string>>;

// The key=value fields of the fontTools reader's lines, one map a line.
FontFileLines FontFileFields(const std::string& out) {
  FontFileLines fonts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> f;
    std::istringstream fields(line);
    for (std::string field; fields >> field;) {
      // The split is at the first '=', so a value may itself contain one. Fields are cut at
      // whitespace, so a value cannot hold a space: the Notice expected further down has
      // underscores in those places. A word without '=' is dropped.
      size_t eq = field.find('=');
      if (eq != std::string::npos) f[field.substr(0, eq)] = field.substr(eq + 1);
    }
    // A line without fields adds no entry, so the size of the result can be compared with the
    // number of fonts.
    if (!f.empty()) fonts.push_back(f);
  }
  return fonts;
}

// The trailing space is needed: callers append their arguments directly.
std::string FontFileReader() { return PythonCommand() + " " + SourceDir() + "/pdfout/fonts/testdata/type1fontfiles.py "; }

// One line per embedded font from the fontTools reader, as key=value fields.
FontFileLines FontFiles(const std::string& pdf, const std::string& sources = "") {
  std::string out;
  std::string command = FontFileReader() + pdf;
  if (!sources.empty()) command += " " + sources;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work only
  // in void functions. After a failed run the lines that did arrive are still parsed, and the
  // callers check the count.
  EXPECT_EQ(RunCapture(command, &out), 0) << out;
  return FontFileFields(out);
}

// FontFiles of each PDF against the source fonts, from one run of the reader,
// which reads each source font once for all of them.
std::vector<FontFileLines> FontFilesOfEach(const std::vector<std::string>& pdfs, const std::string& sources) {
  std::string out;
  std::string command = FontFileReader() + "--each " + sources;
  for (const std::string& pdf : pdfs) command += " " + pdf;
  EXPECT_EQ(RunCapture(command, &out), 0) << out;
  std::vector<FontFileLines> each;
  std::istringstream lines(out);
  std::string part;
  size_t at = 0;
  for (std::string line; std::getline(lines, line);) {
    // A line starting with "pdf " opens the section of one PDF; rfind from position 0 is a plain
    // prefix test. The lines up to the next such header belong to that PDF.
    if (line.rfind("pdf ", 0) == 0) {
      // The post-increment makes the first header only count, as no section is complete yet. At
      // the second header at is 1, so the fields of pdfs[0] are stored, at becomes 2 and the
      // header is compared with pdfs[1].
      if (at++) each.push_back(FontFileFields(part));
      part.clear();
      // Checks that the reader keeps the order of its arguments, on which the callers' indexing
      // rests. A header beyond the last PDF is compared with "?" and fails instead of indexing
      // past the end.
      EXPECT_EQ(line, "pdf " + (at <= pdfs.size() ? pdfs[at - 1] : std::string("?")));
    } else {
      part += line + "\n";
    }
  }
  // No header follows the last section, so it is stored here. Without any header at stays 0 and
  // nothing is stored.
  if (at) each.push_back(FontFileFields(part));
  EXPECT_EQ(each.size(), pdfs.size()) << out;
  // The size check above does not stop the caller, which indexes the result by PDF number. The
  // resize keeps that in range: absent sections become empty lists.
  each.resize(pdfs.size());
  return each;
}

std::string CorpusFile(const char* file) { return ReadText(CorpusDir() + "/" + file); }

// The PostScript in testdata goes first, since the bodies use MakeFont without defining it. An
// unreadable file would leave only the body, and the job would then fail on that name.
std::string TestFontJob(const std::string& body) {
  return ReadText(SourceDir() + "/pdfout/fonts/testdata/type1testfont.ps") + body;
}

// At 1.1 Type 1 programs, at 1.2 their CFF form; a font that falls back to
// Type 1 at 1.2 (silently, by design) fails here.
TEST(Type1Embedding, CorpusURWFontsAreTaggedSubsetsWithTheSourceOutlines) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf, poppler-utils or fontTools missing";
  TempFolder temp;
  // A subset tag is six letters from A to P and a plus sign. The pattern covers the whole name, so
  // an untagged font does not match.
  const std::regex tagged("^[A-P]{6}\\+[A-Za-z-]+$");
  struct Level {
    const char* options;
    const char* type;  // pdffonts' column
    const char* kind;  // the font file's
  } levels[] = {{kLevel11, "Type 1 ", "Type1"}, {kLevel12, "Type 1C ", "Type1C"}};
  // Each PDF kept under a name of its own, so that the reader reads them all in one run.
  struct Made {
    std::string trace, pdf;
    // Points into levels, which lives until the end of the test, so the pointer stays good as the
    // vector grows.
    const Level* level;
    int32_t fonts;
  };
  // The jobs run first and are only recorded here; the font files are checked afterwards, from one
  // run of the reader. The index in made is also the number in the kept file's name and the index
  // into the reader's results.
  std::vector<Made> made;
  for (const Level& level : levels) {
    for (const char* file : {"groff-man-ls.ps", "enscript-gpl.ps", "gnuplot-sin.eps", "groffdoc-color_boxes.ps"}) {
      SCOPED_TRACE(std::string(file) + " " + level.kind);
      std::string job = CorpusFile(file);
      ASSERT_FALSE(job.empty()) << "the corpus file is missing";
      std::string log;
      ASSERT_EQ(RunJobToPDF(temp.path, "corpus", job, &log, level.options), 0) << log;
      const std::string pdf = temp.path + "/corpus.pdf";
      std::string out;
      ASSERT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
      ASSERT_EQ(RunCapture("pdffonts " + pdf, &out), 0) << out;
      std::istringstream rows(out);
      std::string row;
      // The first two lines of pdffonts are the column titles and a rule of dashes; the rows
      // counted below start after them.
      std::getline(rows, row);
      std::getline(rows, row);
      int32_t fonts = 0;
      for (; std::getline(rows, row); ++fonts) {
        // The space at the end of level.type matters: "Type 1" alone would also be found in a
        // "Type 1C" row.
        EXPECT_NE(row.find(level.type), std::string::npos) << row;
        // These are the "emb" and "sub" columns: the font is embedded, and as a subset.
        EXPECT_NE(row.find(" yes yes "), std::string::npos) << row;
      }
      // Without a row the loop above would check nothing and the test would pass on a PDF that has
      // no fonts.
      EXPECT_GT(fonts, 0);
      const std::string kept = "corpus-" + std::to_string(made.size()) + ".pdf";
      // The next job writes corpus.pdf again, so the bytes are copied to a numbered name before
      // the loop goes on.
      temp.Write(kept, ReadText(pdf));
      made.push_back({std::string(file) + " " + level.kind, temp.At(kept), &level, fonts});
    }
  }
  std::vector<std::string> pdfs;
  for (const Made& m : made) pdfs.push_back(m.pdf);
  std::vector<FontFileLines> each = FontFilesOfEach(pdfs, URWFontDir());
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(made[i].trace);
    const Level& level = *made[i].level;
    // The reference must not be const, because operator[] on a map inserts a missing key. A field
    // the reader did not print thus reads as empty and fails against a fixed text such as "ok" or
    // "none".
    auto& files = each[i];
    EXPECT_EQ(static_cast<int32_t>(files.size()), made[i].fonts);
    for (auto& f : files) {
      SCOPED_TRACE(f["font"]);
      EXPECT_EQ(f["kind"], level.kind);
      EXPECT_TRUE(std::regex_match(f["font"], tagged));
      EXPECT_EQ(f["basefont"], f["font"]);
      EXPECT_EQ(f["fontname"], f["font"]);
      EXPECT_EQ(f["lengths"], "ok");
      EXPECT_EQ(f["bad"], "none");
      EXPECT_EQ(f["bluescale"], f["sourcebluescale"]);
      EXPECT_EQ(f["charset"].substr(0, 1), "/");
    }
  }
}

// Each file runs at 1.1 and with no options at all, and both results go to the same c.pdf, so
// every check on one run has to come before the next. No source fonts are passed to the reader
// here, so outlines are not compared with a source.
TEST(Type1Embedding, EveryCorpusFilePassesQpdf) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf missing";
  TempFolder temp;
  const char* files[] = {"cairo-libtasn1.ps", "pdftops-libtasn1.ps", "groffdoc-color_boxes.ps", "enscript-gpl.ps",
                         "groff-man-ls.ps", "gnuplot-sin.eps", "im-mono-fax.eps", "im-plasma-eps2.eps"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    // The files whose names begin with "im-" are expected to embed no font, the others at least
    // one; the comparison of fonts.empty() with !withText below checks both directions.
    bool withText = std::string(file).rfind("im-", 0) != 0;
    std::string job = CorpusFile(file);
    ASSERT_FALSE(job.empty()) << "the corpus file is missing";
    for (const char* options : {kLevel11, ""}) {
      std::string log;
      ASSERT_EQ(RunJobToPDF(temp.path, "c", job, &log, options), 0) << log;
      // The job still returns 0 when a font cannot be embedded, as the test of two font versions
      // shows, so the warning has to be looked for in the log.
      EXPECT_EQ(log.find("unable to embed"), std::string::npos) << log;
      std::string out;
      EXPECT_EQ(RunCapture("qpdf --check " + temp.path + "/c.pdf", &out), 0) << out;
      auto fonts = FontFiles(temp.path + "/c.pdf");
      EXPECT_EQ(fonts.empty(), !withText);
      // The default level is 1.2: every font, the job's own included, in its CFF form.
      for (auto& f : fonts) {
        EXPECT_EQ(f["lengths"], "ok") << f["font"];
        // This compares addresses, not text. It works because the option list holds the kLevel11
        // array itself.
        EXPECT_EQ(f["kind"], options == kLevel11 ? "Type1" : "Type1C") << f["font"];
      }
    }
  }
}

// The test font: .notdef (optional), A, acute, Aacute (seac of A and acute) and
// the padding glyphs g000... at codes 100 and up; B shows Aacute.
TEST(Type1Embedding, SubsetCases) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  // The operands of MakeFont in these jobs are the font name, the Subrs or null, a dictionary of
  // extra charstrings, the number of padding glyphs and whether .notdef is present. The expected
  // glyph count includes .notdef while the charset leaves it out: showing B gives three names but
  // four glyphs.
  struct Case {
    const char* name;
    const char* job;
    const char* charset;  // "-" for none
    const char* glyphs;
    const char* notdef;
    const char* subrs;
    bool tagged;
  } cases[] = {
      {"seac brings base and accent", "/T null 0 dict 100 true MakeFont 20 scalefont setfont 72 600 moveto (B) show",
       "/A/acute/Aacute", "4", "0/0/hsbw/endchar", "4", true},
      {"ten glyphs of a hundred stay a subset",
       "/T null 0 dict 96 true MakeFont 20 scalefont setfont 72 600 moveto <646566676869 6a6b6c> show", nullptr, "10",
       "0/0/hsbw/endchar", "4", true},
      {"the eleventh glyph of a hundred loads the whole font",
       "/T null 0 dict 96 true MakeFont 20 scalefont setfont 72 600 moveto <646566676869 6a6b6c6d> show", "-", "100",
       "0/0/hsbw/endchar", "4", false},
      {"a missing .notdef gets four bytes", "/T null 0 dict 100 false MakeFont 20 scalefont setfont 72 600 moveto (A) show",
       "/A", "2", "0/0/hsbw/endchar", "4", true},
      {"Subrs kept", "/T [<0B> <0B> <0B> <0B> <0B> <8B8B150B>] 1 dict dup /C <8BF8880D900A0E> put 100 true MakeFont "
                     "20 scalefont setfont 72 600 moveto (C) show",
       "/C", "2", "0/0/hsbw/endchar", "6", true},
  };
  TempFolder temp;
  const std::regex tagged("^[A-P]{6}\\+T$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    // MaxSubsetPct 10 sets the limit that two of the cases straddle. 96 padding glyphs with
    // .notdef, A, acute and Aacute make 100. Codes 64 to 6c (hex) show nine glyphs, ten with
    // .notdef, which is exactly 10 percent and stays a subset. Code 6d adds the eleventh, and all
    // 100 are written, untagged and without a charset.
    ASSERT_EQ(RunJobToPDF(temp.path, "t", TestFontJob(std::string(c.job) + " showpage\n"), &log,
                          "<< /CompatibilityLevel 1.1 /MaxSubsetPct 10 >> setvaprillerparams\n"),
              0)
        << log;
    std::string out;
    ASSERT_EQ(RunCapture("qpdf --check " + temp.path + "/t.pdf", &out), 0) << out;
    auto files = FontFiles(temp.path + "/t.pdf");
    ASSERT_EQ(files.size(), 1u);
    auto& f = files[0];
    if (c.charset) {
      EXPECT_EQ(f["charset"], c.charset);
    } else {
      // Nine padding glyphs are shown, and each takes five characters in the list, as in "/g000".
      // Only the length is checked, so the order of the names is left open.
      EXPECT_EQ(f["charset"].size(), 9u * 5u) << f["charset"];
    }
    EXPECT_EQ(f["glyphs"], c.glyphs);
    EXPECT_EQ(f["notdef"], c.notdef);
    EXPECT_EQ(f["subrs"], c.subrs);
    EXPECT_EQ(f["lengths"], "ok");
    EXPECT_EQ(std::regex_match(f["font"], tagged), c.tagged) << f["font"];
    EXPECT_EQ(f["fontname"], f["font"]);
    EXPECT_EQ(f["basefont"], f["font"]);
  }
}

// At 1.2 a font that the CFF form cannot carry (RndStemUp in Private) stays a
// Type 1 program, complete and readable; the same font without it is Type 1C.
TEST(Type1Embedding, FontsTheCompactFormCannotCarryStayType1) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  struct Case {
    const char* name;
    const char* privateExtra;
    const char* type;
    const char* kind;
  } cases[] = {
      {"RndStemUp", "/T findfont /Private get /RndStemUp true put\n", "Type 1 ", "Type1"},
      {"plain", "", "Type 1C ", "Type1C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra line changes Private after the font is defined but before its first glyph is
    // shown. The second findfont then picks up the same font for the show.
    std::string job = "/T null 0 dict 100 true MakeFont pop\n" + std::string(c.privateExtra) +
                      "/T findfont 20 scalefont setfont 72 600 moveto (AB) show showpage\n";
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, "t", TestFontJob(job), &log, kLevel12), 0) << log;
    std::string out;
    ASSERT_EQ(RunCapture("qpdf --check " + temp.path + "/t.pdf", &out), 0) << out;
    ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/t.pdf", &out), 0) << out;
    // As in the corpus test, the trailing space keeps "Type 1 " from matching a "Type 1C" row.
    EXPECT_NE(out.find(c.type), std::string::npos) << out;
    EXPECT_NE(out.find(" yes yes "), std::string::npos) << out;
    auto files = FontFiles(temp.path + "/t.pdf");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["kind"], c.kind);
    EXPECT_EQ(files[0]["lengths"], "ok");
    EXPECT_EQ(files[0]["charset"], "/A/acute/Aacute");
    // Both cases expect the same outline, so the compact form must draw A exactly as the Type 1
    // program does.
    EXPECT_EQ(files[0]["A"], "M100,100L300,100L300,300Z");
  }
}

// A Notice with unbalanced parentheses and backslashes reads back as it was
// in our own interpreter, which loads the font file and shows its glyph; the
// Flex OtherSubrs written for a font whose first one is not empty run there
// while the file loads.
TEST(Type1Embedding, FontValuesReadBackUnchanged) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  std::string job = TestFontJob(
      "/TestInfo 2 dict dup /Notice (Odd \\\\ text \\( here) put dup /version (1.0) put def\n"
      "/TestOtherSubrs [{1 pop} {} {} {} {5 pop}] def\n"
      "/T [<0B> <0B> <0B> <0B> <0B>] 0 dict 100 true MakeFont 20 scalefont setfont 72 600 moveto (A) show showpage\n");
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "v", job, &log, kLevel11), 0) << log;
  std::string out;
  // Joins the FontFile streams of all font descriptors into one file. The job embeds a single
  // font, so the result is one font program.
  ASSERT_EQ(RunCapture(PythonCommand() + " -c \"import pikepdf, sys; p = pikepdf.open(sys.argv[1]); "
                       "open(sys.argv[2], 'wb').write(b''.join(bytes(o.FontFile.read_bytes()) for o in p.objects "
                       "if isinstance(o, pikepdf.Dictionary) and '/FontFile' in o))\" " +
                           temp.path + "/v.pdf " + temp.path + "/font.ps",
                       &out),
            0)
      << out;
  std::string font = ReadText(temp.path + "/font.ps");
  ASSERT_FALSE(font.empty());
  // Eight lines of 64 zeros and cleartomark are the usual trailer of a Type 1 file. It is added by
  // hand so that the interpreter can leave eexec and go on to the test lines that follow.
  std::string zeros;
  for (int32_t i = 0; i < 8; ++i) zeros += std::string(64, '0') + "\n";
  {
    // The inner block closes the stream, and so flushes load.ps, before psrun reads it. The tagged
    // name AAAPKA+T is written out, so a change in how tags are made has to be followed here.
    std::ofstream f(temp.path + "/load.ps", std::ios::binary);
    f << font << "\n" << zeros << "cleartomark\n"
      << "/AAAPKA+T findfont dup /FontInfo get /Notice get print (|) print 1000 scalefont setfont "
         "(A) stringwidth pop ==\n";
  }
  ASSERT_EQ(RunCapture(BuildDir() + "/bin/psrun " + temp.path + "/load.ps", &out), 0) << out;
  // The text before the bar is the Notice as the font file gives it back. The 500.0 is the advance
  // of A at a size of 1000, which shows that the glyph itself runs and not just the dictionary.
  EXPECT_EQ(out, "Odd \\ text ( here|500.0\n");
  // Length1 is the size of the clear text, so decryption starts right after it. The procedure name
  // can only be found in the decrypted part, and a wrong Length1 would spoil that search.
  ASSERT_EQ(RunCapture(PythonCommand() + " -c \"import pikepdf, sys; from fontTools.misc import eexec; "
                       "p = pikepdf.open(sys.argv[1]); f = [o.FontFile for o in p.objects "
                       "if isinstance(o, pikepdf.Dictionary) and '/FontFile' in o][0]; "
                       "d = bytes(f.read_bytes()); print(b'/FlxProc' in eexec.decrypt(d[int(f.Length1):], 55665)[0])\" " +
                           temp.path + "/v.pdf",
                       &out),
            0)
      << out;
  EXPECT_EQ(out, "True\n") << "the Flex OtherSubrs are written";

  // The CFF form keeps the Notice's text.
  ASSERT_EQ(RunJobToPDF(temp.path, "v", job, &log, kLevel12), 0) << log;
  auto files = FontFiles(temp.path + "/v.pdf");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["kind"], "Type1C");
  // The same Notice as above, with the reader's underscores for spaces; the backslash and the
  // parenthesis must come through unescaped.
  EXPECT_EQ(files[0]["notice"], "Odd_\\_text_(_here");
}

// SubsetFonts off: the whole font at the first glyph, untagged, unless a
// glyph shown is missing from CharStrings (C is).
TEST(Type1Embedding, WholeFontsWithSubsetFontsOff) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  struct Case {
    const char* text;
    bool tagged;
  } cases[] = {{"(A)", false}, {"(AC)", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, "w",
                          TestFontJob(std::string("/T null 0 dict 100 true MakeFont 20 scalefont setfont 72 600 moveto ") +
                                      c.text + " show showpage\n"),
                          &log, "<< /CompatibilityLevel 1.1 /SubsetFonts false >> setvaprillerparams\n"),
              0)
        << log;
    auto files = FontFiles(temp.path + "/w.pdf");
    ASSERT_EQ(files.size(), 1u);
    // 100 padding glyphs and .notdef, A, acute and Aacute make 104. The count is the same in both
    // cases: a missing C does not cut the font down, it only brings back the tag and the charset.
    EXPECT_EQ(files[0]["glyphs"], "104");
    EXPECT_EQ(files[0]["font"] != "T", c.tagged) << files[0]["font"];
    EXPECT_EQ(files[0]["charset"] != "-", c.tagged);
    EXPECT_EQ(files[0]["basefont"], files[0]["font"]);
  }
}

// Both definitions are named T but differ in Subr 5 and in the extra glyph, C in one and D in the
// other. The job must still succeed and give a valid PDF that only names the font, with the
// warning in the log.
TEST(Type1Embedding, TwoVersionsOfOneFontStopEmbedding) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  std::string job = TestFontJob(
      "/T [<0B> <0B> <0B> <0B> <0B> <8B8B150B>] 1 dict dup /C <8BF8880D900A0E> put 100 true MakeFont "
      "20 scalefont setfont 72 600 moveto (C) show\n"
      "/T [<0B> <0B> <0B> <0B> <0B> <8B8B158B8B150B>] 1 dict dup /D <8BF8880D900A0E> put 100 true MakeFont "
      "20 scalefont setfont 72 500 moveto (D) show showpage\n");
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "v", job, &log, kLevel11), 0) << log;
  EXPECT_NE(log.find("%%[Warning: unable to embed font /T. This file uses 2 incompatible versions of the font.]%%"),
            std::string::npos)
      << log;
  std::string out;
  ASSERT_EQ(RunCapture("qpdf --check " + temp.path + "/v.pdf", &out), 0) << out;
  // No font file may be left over from the first version, whose glyph was shown before the second
  // one appeared.
  EXPECT_TRUE(FontFiles(temp.path + "/v.pdf").empty());
  ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/v.pdf", &out), 0) << out;
  EXPECT_NE(out.find("T        "), std::string::npos) << out;
  // The "emb" and "sub" columns again, both no. The columns are three characters wide, hence the
  // two spaces between the words.
  EXPECT_NE(out.find(" no  no "), std::string::npos) << "referenced only\n" << out;
}

// Seven fonts taking turns: five stay loaded, the others spill and come back
// when they show more glyphs and when their files are written. At 1.2 the
// files are Flate-compressed, with ASCII85 on top when asked; the same job
// gives the same bytes.
TEST(Type1Embedding, SpilledFontsAreWrittenWhole) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  const char* names[] = {"NimbusRoman-Regular", "NimbusSans-Regular", "NimbusMonoPS-Regular", "C059-Roman",
                         "P052-Roman", "URWBookman-Light", "URWGothic-Book"};
  std::string job;
  int32_t y = 750;
  // The words are the outer loop and the fonts the inner one, so a font returns only after the six
  // others have been used. With five kept loaded, that forces spilling and reloading; swapping the
  // loops would show all of a font's text in one go and test much less.
  for (const char* words : {"(Quick brown) show", "(fox jumps) show", "(over lazy dogs 0123) show"}) {
    for (const char* n : names) {
      job += "/" + std::string(n) + " findfont 11 scalefont setfont 40 " + std::to_string(y) + " moveto " + words + "\n";
      y -= 14;
    }
  }
  job += "showpage\n";
  struct Run {
    const char* options;
    const char* filter;
  } runs[] = {
      {"<< /CompatibilityLevel 1.1 >> setvaprillerparams\n", "-"},
      {"<< /CompatibilityLevel 1.2 >> setvaprillerparams\n", "/FlateDecode"},
      {"<< /CompatibilityLevel 1.2 /ASCII85EncodePages true >> setvaprillerparams\n", "/ASCII85Decode,/FlateDecode"},
  };
  // Each run's PDF kept under a name of its own, so that the reader reads them all in one run.
  std::vector<std::string> pdfs;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.options);
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, "seven", job, &log, r.options), 0) << log;
    const std::string pdf = temp.path + "/seven.pdf";
    std::string out;
    ASSERT_EQ(RunCapture("qpdf --check " + pdf, &out), 0) << out;
    // The bytes are read before the second run, which writes to the same path.
    std::string first = ReadText(pdf);
    const std::string kept = "seven-" + std::to_string(pdfs.size()) + ".pdf";
    temp.Write(kept, first);
    pdfs.push_back(temp.At(kept));
    ASSERT_EQ(RunJobToPDF(temp.path, "seven", job, &log, r.options), 0) << log;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing two whole PDFs.
    EXPECT_TRUE(first == ReadText(pdf)) << "the same job gives other bytes";
  }
  std::vector<FontFileLines> each = FontFilesOfEach(pdfs, URWFontDir());
  for (size_t i = 0; i < pdfs.size(); ++i) {
    // The PDFs were added in the order of runs, and a failed ASSERT leaves the test, so one index
    // serves both.
    const Run& r = runs[i];
    SCOPED_TRACE(r.options);
    auto& files = each[i];
    ASSERT_EQ(files.size(), 7u);
    for (auto& f : files) {
      SCOPED_TRACE(f["font"]);
      EXPECT_EQ(f["bad"], "none");
      EXPECT_EQ(f["lengths"], "ok");
      // Q occurs only in the first line of text and the digit 3 only in the last. Finding both
      // names shows that glyphs from before and after a spill end up in the same file.
      EXPECT_NE(f["charset"].find("/Q"), std::string::npos);
      EXPECT_NE(f["charset"].find("/three"), std::string::npos);
      EXPECT_EQ(f["filter"], r.filter);
    }
  }
}

// A Multiple Master instance is written flattened: blends resolved with its
// weights, the standard Subrs only, and its design values in FontInfo.
TEST(Type1Embedding, MultipleMasterInstancesAreFlattened) {
  if (!HaveTools()) GTEST_SKIP() << "qpdf or fontTools missing";
  TempFolder temp;
  // A: 0 500 hsbw 100 100 rmoveto (100 + 0.5 x 200) 0 rlineto 0 200 rlineto closepath endchar.
  std::string job =
      "/cs 3 dict def cs /.notdef <8B8B0D0E> put\n"
      "cs /A <8BF8880DEFEF15EFF75C8D990C100C118B058BF75C05090E> put\n"
      "/pr 4 dict def pr /lenIV -1 put pr /BlueValues [] put pr /password 5839 put\n"
      "pr /Subrs [<8EEB0C100C110C110C210B> <8B8C0C100B> <8B8D0C100B> <0B> <0B>] put\n"
      "10 dict begin /FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontName /TestMM def\n"
      "/FontBBox [0 0 500 500] def /PaintType 0 def /Encoding StandardEncoding def /CharStrings cs def\n"
      "/Private pr def /WeightVector [0.5 0.5] def /Blend 2 dict dup begin /Private 1 dict def end def\n"
      "/FontInfo 3 dict dup begin /BlendDesignPositions [[0] [1]] def /BlendDesignMap [[[200 0] [900 1]]] def\n"
      "/BlendAxisTypes [/Weight] def end def currentdict end /TestMM exch definefont\n"
      "50 scalefont setfont 72 600 moveto (A) show showpage\n";
  std::string log;
  ASSERT_EQ(RunJobToPDF(temp.path, "mm", job, &log, kLevel11), 0) << log;
  std::string out;
  ASSERT_EQ(RunCapture("qpdf --check " + temp.path + "/mm.pdf", &out), 0) << out;
  ASSERT_EQ(RunCapture("pdffonts " + temp.path + "/mm.pdf", &out), 0) << out;
  // The 550 is the design value for the weights: the map takes 200 to 0 and 900 to 1, so 0.5 gives
  // 200 + 0.5 x 700. The match includes the padding between columns, so it depends on the layout
  // of pdffonts and on the full length of the printed name.
  EXPECT_NE(out.find("TestMM_550_                   Type 1            Builtin          yes yes"), std::string::npos)
      << out;
  auto files = FontFiles(temp.path + "/mm.pdf");
  ASSERT_EQ(files.size(), 1u);
  // The blended side is 100 + 0.5 x 200 = 200, which takes x from 100 to 300.
  EXPECT_EQ(files[0]["A"], "M100,100L300,100L300,300Z");
  EXPECT_EQ(files[0]["snapshot"], "SnapshotMM/TestMM/550");
  // The font has five Subrs. The first one, which does the blending, has no use once the
  // charstrings are flattened, and the written font has just the four standard ones.
  EXPECT_EQ(files[0]["subrs"], "4");
  EXPECT_EQ(files[0]["charset"], "/A");
  EXPECT_EQ(files[0]["lengths"], "ok");
}

// The same pages from a subset and from the whole font, as Type 1 programs and in
// their CFF form.
TEST(Type1Embedding, SubsetAndWholeFontGiveTheSamePages) {
  // mutool is not required here; without it the loop below leaves out that comparison.
  if (!HaveTools() || !HaveProgram("pdftotext") || !HaveProgram("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TempFolder temp;
  std::string job = CorpusFile("groff-man-ls.ps");
  ASSERT_FALSE(job.empty()) << "the corpus file is missing";
  struct Run {
    const char* name;
    const char* options;
    bool whole;
  } runs[] = {
      {"sub11", kLevel11, false},
      {"whole11", "<< /CompatibilityLevel 1.1 /SubsetFonts false >> setvaprillerparams\n", true},
      {"sub12", kLevel12, false},
      {"whole12", "<< /CompatibilityLevel 1.2 /SubsetFonts false >> setvaprillerparams\n", true},
  };
  // The results of the first run, a subset at 1.1, to which the three later runs are compared.
  std::string text, pixels, drawn;
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    const std::string pdf = temp.path + "/" + r.name + ".pdf";
    std::string log;
    ASSERT_EQ(RunJobToPDF(temp.path, r.name, job, &log, r.options), 0) << log;
    std::string fonts;
    ASSERT_EQ(RunCapture("pdffonts " + pdf, &fonts), 0);
    if (r.whole) {
      EXPECT_NE(fonts.find(" yes no "), std::string::npos) << fonts;
      // A plus sign would belong to a subset tag, which no font may have when whole fonts are
      // written.
      EXPECT_EQ(fonts.find('+'), std::string::npos) << fonts;
    }
    std::string t;
    ASSERT_EQ(RunCapture("pdftotext " + pdf + " -", &t), 0);
    // Makes sure that the page has real text, as two empty results would compare equal below.
    EXPECT_NE(t.find("list directory contents"), std::string::npos);
    ASSERT_EQ(RunCapture("pdftoppm -r 40 -gray " + pdf + " " + temp.path + "/" + r.name, &log), 0) << log;
    // pdftoppm adds the page number to the name it is given, so this is the first page; only that
    // page is compared.
    std::string p = ReadText(temp.path + "/" + r.name + "-1.pgm");
    EXPECT_FALSE(p.empty());
    // Stays empty in every run when mutool is missing, so the last comparison then holds by
    // itself.
    std::string m;
    if (HaveProgram("mutool")) {
      const std::string out = temp.path + "/m" + r.name + ".pgm";
      ASSERT_EQ(RunCapture("mutool draw -q -r 40 -o " + out + " " + pdf + " 1", &log), 0) << log;
      m = ReadText(out);
      EXPECT_FALSE(m.empty());
    }
    // An empty text marks the first run, which stores its results and has nothing to be compared
    // with.
    if (text.empty()) {
      text = t;
      pixels = p;
      drawn = m;
      continue;
    }
    EXPECT_EQ(t, text);
    EXPECT_TRUE(p == pixels) << "pdftoppm draws another page";
    EXPECT_TRUE(m == drawn) << "mutool draws another page";
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
