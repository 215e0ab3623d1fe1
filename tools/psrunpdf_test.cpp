// Tests of psrun --pdf: the job's ends and exit status, the content a vector page becomes, pages and leaves, and the files the outside viewers open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorinth/version.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Runs the psrun program as a shell child process and checks its exit status, its messages and the
// bytes of the PDF it writes. RunPdf builds the command line, quoting paths and job text so that a
// quote inside them becomes '\'' and the shell passes them on unchanged, and gathers the outcome
// in a PdfRun. Streams and PageContent then cut page content out of the file, and the tests
// compare it with text spelled out in tables, turned to CRLF line ends by Crlf. The last tests
// hand the files to qpdf and two renderers when those are installed, and query psrun without PDF
// output. State passes between these steps through return values and temporary folders.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file that is missing or cannot be opened reads as an empty string, so callers that must tell
// it from an empty file have to check for existence separately. Binary mode keeps the CRLF pairs
// and stream bytes as they are.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command line (which makes its own redirections).
int32_t Shell(const std::string& command, std::string* output = nullptr) {
  // popen hands over the standard output alone, so a caller that wants the error messages in the
  // output has to put 2>&1 into its command.
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string out;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe is read to its end before this call. The other order could leave a child with much
  // output blocked on a full pipe or cut off, and its exit status would be wrong.
  int st = pclose(p);
  if (output) *output = out;
  // A shell that ended by a signal has no exit status and gives -1, the same as a failed popen. No
  // real status is negative, so a crash cannot pass for an expected 0, 1 or 3.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// command -v is answered by the shell itself and succeeds when the name can be run, so the tool is
// not started here.
bool Have(const std::string& program) { return Shell("command -v " + program + " >/dev/null 2>&1") == 0; }

// The names come in the order readdir gives them, which is not sorted. A folder that cannot be
// opened gives an empty list, the same as an empty folder.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The entries for the folder itself and its parent are present even in an empty folder and
      // would make every leftover check fail.
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// The outcome of one psrun process, copied into memory so that tests can look at it after the
// run's folders are out of scope.
struct PdfRun {
  // Stays -1 unless the shell reports a normal exit, a value that no test expects.
  int status = -1;
  std::string err;
  std::string pdf;  // "" when no file was written
  bool exists = false;
  std::vector<std::string> leftInTmp;  // what the run left in its TMPDIR
};

// Runs psrun --pdf with its own TMPDIR; the job text goes in with -e, or
// as a file when asFile is set.
PdfRun RunPdf(const std::string& job, const std::string& extra = "", const std::string& env = "",
              bool asFile = false) {
  // Two folders keep the leftover check exact: the PDF, the job file and err.txt go into the
  // first, and psrun gets the second as its TMPDIR. Whatever is found in the second after the run
  // was therefore left by psrun.
  TempFolder out, tmp;
  std::string pdf = out.At("o.pdf");
  std::string source = "-e " + Quote(job);
  if (asFile) {
    out.Write("job.ps", job);
    source = Quote(out.At("job.ps"));
  }
  // The variable assignments stand before the program name, so they hold for this one process. The
  // env and extra texts go in unquoted because they may hold several words; a caller with a path
  // in extra has to quote it, as the options file test does.
  std::string cmd = "TMPDIR=" + Quote(tmp.path) + " " + env + " " + BuildDir() + "/bin/psrun --pdf " + Quote(pdf) +
                    " " + extra + " " + source + " >/dev/null 2>" + Quote(out.At("err.txt"));
  PdfRun r;
  // Shell returns after the child has ended, so the files and the folder listing read below are in
  // their final state.
  r.status = Shell(cmd);
  r.err = ReadAll(out.At("err.txt"));
  // Existence is recorded separately because a missing file and an empty one would both give an
  // empty pdf string.
  r.exists = out.Exists("o.pdf");
  if (r.exists) r.pdf = ReadAll(pdf);
  r.leftInTmp = FolderEntries(tmp.path);
  return r;
}

// Every stream's bytes, in file order.
std::vector<std::string> Streams(const std::string& pdf) {
  std::vector<std::string> streams;
  size_t at = 0;
  for (;;) {
    // The search text is the end of a stream's dictionary with its CRLF line ends. A file written
    // with bare line feeds would give no streams at all.
    size_t s = pdf.find(">>\r\nstream\r\n", at);
    if (s == std::string::npos) break;
    // Searching backwards finds the Length entry nearest before the stream, which is the one in
    // its own dictionary. The length must stand there as a direct number, since the digits after
    // the 8 characters of the key are read as the byte count.
    size_t l = pdf.rfind("/Length ", s);
    if (l == std::string::npos) break;
    size_t length = std::strtoul(pdf.c_str() + l + 8, nullptr, 10);
    // The matched text is 12 bytes: 2 for the brackets, 2 for a line end, 6 for the keyword and 2
    // for its line end. The body starts right after it.
    size_t begin = s + 12;
    streams.push_back(pdf.substr(begin, length));
    // The next search starts behind the body, so compressed bytes that happen to look like a
    // stream header are not taken for one.
    at = begin + length;
  }
  return streams;
}

// Lets the expected texts be written with plain line feeds while the PDF has CRLF. The input must
// not hold carriage returns before its line feeds, as those would be doubled.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Put before a job when its page content is to be compared as text. The line feed at the end
// separates it from the job that is appended directly.
const char* const kUncompressed = "<< /CompressPages false >> setvaprillerparams\n";

// The first page's content stream of an uncompressed run of the job.
std::string PageContent(const std::string& job) {
  // The showpage is added here, so a job passed in must leave its page open; one that ended the
  // page itself would produce a second page.
  PdfRun r = RunPdf(std::string(kUncompressed) + job + "\nshowpage");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> s = Streams(r.pdf);
  // The placeholder avoids indexing an empty vector and makes the caller's comparison fail with a
  // readable text. A page without marks is a different case: it has a stream of length 0 and gives
  // an empty string.
  return s.empty() ? "<no stream>" : s[0];
}

// Counts occurrences that do not overlap, since each search resumes behind the last match. The
// part must not be empty, because the position would then never advance and the loop would not
// end.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}


// --- the job's ends ----------------------------------------------------------------------------

TEST(PsrunPDFTest, JobEndsGiveTheirStatusWarningAndFile) {
  // One job and how it must end. Status 3 stands for a job that ran through but completed no page,
  // 1 for a PostScript error, and 0 for a job that produced a file. Marks alone do not make a
  // page: without showpage the job still counts as empty.
  struct Case {
    const char* name;
    const char* job;
    int status;
    const char* warning;  // on stderr, or null for none
    bool file;
  } cases[] = {
      {"no marks, no page", "1 1 add pop", 3, "%%[ Warning: Empty job. No PDF file produced. ] %%", false},
      {"marks without showpage", "0 0 moveto 100 100 lineto stroke 10 10 5 5 rectfill", 3,
       "%%[ Warning: Empty job. No PDF file produced. ] %%", false},
      {"an error after marks", "0 0 moveto 100 100 lineto stroke nosuchoperator showpage", 1,
       "%%[ Warning: PostScript error. No PDF file produced. ] %%", false},
      {"an error before any mark", "nosuchoperator", 1, "%%[ Warning: PostScript error. No PDF file produced. ] %%",
       false},
      {"a lone showpage", "showpage", 0, nullptr, true},
      {"marks and showpage", "0 0 moveto 100 100 lineto stroke showpage", 0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfRun r = RunPdf(c.job);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.exists, c.file);
    if (c.warning) {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    } else {
      // Looks for the bare word, so an unexpected warning of another wording fails the case as
      // well.
      EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    }
    if (c.file) {
      // These jobs set no CompatibilityLevel, so the header shows the default level, 1.2.
      EXPECT_EQ(r.pdf.compare(0, 8, "%PDF-1.2"), 0);
    }
    // The private folder and the job's temporary files are gone.
    EXPECT_TRUE(r.leftInTmp.empty()) << r.leftInTmp.size() << " left, first " << r.leftInTmp[0];
  }
}

// The output ended (a false second value of the output control) inside a
// form's, a pattern's or a Type 3 glyph's procedure: the device the form or
// pattern was being made in goes with what it held, the glyph keeps what was
// drawn before, and the page goes on taking marks.
TEST(PsrunPDFTest, TheOutputEndedInsideAFormPatternOrGlyphProcedure) {
  // The spaces at both ends let this be spliced into the middle of a procedure without joining the
  // neighbouring tokens. What stands before it in a procedure is drawn with the output on, what
  // follows with the output ended.
  const std::string kEnd = " 1 false 3009292024 internaldict /pdfoutputcontrol get exec ";
  // A mark made after the procedure has returned. Its rectangle, 200 300 10 20, occurs nowhere
  // else in the jobs, so finding it in the first stream proves that the page still takes marks.
  const std::string kAfter = "\n0.5 setgray 200 300 10 20 rectfill showpage\n";
  struct Case {
    const char* name;
    std::string job;
    // Both lists are searched in the whole file, not just in the page content, so an abandoned
    // object left anywhere would be found. In the form case 50 50 re is drawn before the end and
    // must still be absent, whereas the glyph's 0 0 400 400 re, also drawn before the end, must be
    // present.
    std::vector<std::string> present, absent;  // in the file
  } cases[] = {
      {"a form",
       "/F << /FormType 1 /BBox [0 0 100 100] /Matrix [1 0 0 1 0 0] /PaintProc { pop 0 0 50 50 rectfill" + kEnd +
           "0 0 20 20 rectfill } >> def 100 100 moveto F execform F execform",
       {},
       {"/Subtype /Form", " Do", "50 50 re", "20 20 re"}},
      {"a pattern",
       "/P << /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
       "/PaintProc { pop 0 0 5 5 rectfill" +
           kEnd + "0 0 2 2 rectfill } >> matrix makepattern def P setpattern 0 0 100 100 rectfill",
       {},
       {"/PatternType", "5 5 re", "2 2 re"}},
      {"a Type 3 glyph",
       "8 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 1000 1000] def "
       "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put "
       "/BuildChar { pop pop 1000 0 0 0 800 800 setcachedevice 0 0 400 400 rectfill" +
           kEnd + "0 0 moveto 800 0 lineto 800 800 lineto closepath fill } def currentdict end /K exch definefont "
                  "20 scalefont setfont 100 100 moveto (AA) show",
       {"/Type3", "(AA) Tj", "0 0 400 400 re"},
       {"800 0 l"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without compression the drawing operators stand in the file as readable text. With it, the
    // searches for absent text would succeed whatever the file held.
    PdfRun r = RunPdf(std::string(kUncompressed) + c.job + kAfter);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> s = Streams(r.pdf);
    // Stops the test here, since the next line reads the first stream.
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s[0].find("200 300 10 20 re"), std::string::npos) << s[0];
    for (const std::string& p : c.present) EXPECT_NE(r.pdf.find(p), std::string::npos) << p;
    for (const std::string& a : c.absent) EXPECT_EQ(r.pdf.find(a), std::string::npos) << a;
    // The structural check is an extra: on a machine without qpdf the searches above still decide
    // the case.
    if (Have("qpdf")) {
      TempFolder t;
      t.Write("o.pdf", r.pdf);
      std::string out;
      EXPECT_EQ(Shell("qpdf --check " + Quote(t.At("o.pdf")) + " 2>&1", &out), 0) << out;
    }
  }
}

TEST(PsrunPDFTest, ALoneShowpageAtLevel11IsTheOnePageLayout) {
  // The fixed epoch settles the date, but its digits still depend on the local time zone. The
  // expected text is therefore split around the 14 digits, and those are checked by their number
  // alone.
  PdfRun r = RunPdf("<< /CompressPages false /CompatibilityLevel 1.1 >> setvaprillerparams showpage", "",
                    "SOURCE_DATE_EPOCH=1700000000");
  ASSERT_EQ(r.status, 0) << r.err;
  // The content stream and resources come before the page object that refers to them, so object 2
  // is first in the file and object 1 third. The offsets in the xref table below count two bytes
  // for a line end: the header lines take 10 and 7 bytes, which puts object 2 at 17, and its 55
  // bytes put object 3 at 72.
  std::string head = Crlf(
      "%PDF-1.1\n%\xe2\xe3\xcf\xd3\n"
      "2 0 obj\n<<\n/Length 0\n>>\nstream\nendstream\nendobj\n"
      "3 0 obj\n<<\n/ProcSet [/PDF ]\n>>\nendobj\n"
      "1 0 obj\n<<\n/Type /Page\n/Parent 4 0 R\n/Resources 3 0 R\n/Contents 2 0 R\n>>\nendobj\n"
      "4 0 obj\n<<\n/Type /Pages\n/Kids [1 0 R]\n/Count 1\n/MediaBox [0 0 612 792]\n>>\nendobj\n"
      "5 0 obj\n<<\n/Type /Catalog\n/Pages 4 0 R\n>>\nendobj\n"
      "6 0 obj\n<<\n/CreationDate (D:");
  ASSERT_GE(r.pdf.size(), head.size());
  EXPECT_EQ(r.pdf.substr(0, head.size()), head);
  // The table is in order of object number, not of position: after the free entry come 115 for
  // object 1 and 17 for object 2. The text stops inside the ID, whose value is not compared. A
  // change in the length of any object moves the later offsets and the 452 used below, which is
  // 377 bytes of head, 14 digits and 61 further bytes without the version and its space.
  std::string tail = Crlf(
      ")\n/Producer (Quorinth Vapriller 3.0 for Linux " QUORINTH_VERSION ")\n>>\nendobj\n"
      "xref\n0 7\n0000000000 65535 f\n0000000115 00000 n\n0000000017 00000 n\n0000000072 00000 n\n"
      "0000000203 00000 n\n0000000292 00000 n\n0000000347 00000 n\ntrailer\n<<\n/Size 7\n/Root 5 0 R\n/Info 6 0 R\n/ID [<");
  size_t t = r.pdf.find(tail);
  ASSERT_NE(t, std::string::npos) << r.pdf;
  EXPECT_EQ(t, head.size() + 14);  // the 14 date digits
  // The xref starts after the producer, which carries the version.
  const std::string startxref = std::to_string(452 + std::string(" " QUORINTH_VERSION).size());
  // Joins up behind the ID value and pins the end of the file: the closing of the trailer, the
  // xref position and the end marker.
  EXPECT_NE(r.pdf.find(Crlf(">]\n>>\nstartxref\n" + startxref + "\n%%EOF\n")), std::string::npos);
}

TEST(PsrunPDFTest, SourceDateEpochGivesTheSameBytesTwice) {
  const char* job = "0 0 moveto 300 400 lineto stroke showpage 10 10 50 50 rectfill showpage";
  // Two separate processes with their own output and TMPDIR folders, so equal bytes also show that
  // no path of the run gets into the file.
  PdfRun a = RunPdf(job, "", "SOURCE_DATE_EPOCH=1700000000");
  PdfRun b = RunPdf(job, "", "SOURCE_DATE_EPOCH=1700000000");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.pdf, b.pdf);
  // The date is the epoch's local time: the same text whatever the clock.
  EXPECT_NE(a.pdf.find("/CreationDate (D:2023111"), std::string::npos);
  // A different epoch has to change the bytes, which proves that the variable is used and that the
  // equality above does not come from a constant date.
  PdfRun c = RunPdf(job, "", "SOURCE_DATE_EPOCH=1600000000");
  EXPECT_NE(a.pdf, c.pdf);
}

TEST(PsrunPDFTest, TheOptionsFileRunsBeforeTheJobFromItsFirstDictionary) {
  TempFolder t;
  // What precedes the first "<<" is dropped: here a line that would fail.
  t.Write("options.ps", "nosuchoperator %\n<< /CompressPages false >> setvaprillerparams\n"
                        "<< /PageSize [300 200] >> setpagedevice\n");
  // The extra text lands between the PDF name and the job source on the command line.
  PdfRun r = RunPdf("10 10 20 20 rectfill showpage", "--options " + Quote(t.At("options.ps")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.pdf.find("/MediaBox [0 0 300 200]"), std::string::npos);
  std::vector<std::string> s = Streams(r.pdf);
  ASSERT_FALSE(s.empty());
  // The readable content is itself evidence that the options ran, since the job does not turn
  // compression off. Here the graphics state line is kept: it follows the colour and precedes the
  // first mark.
  EXPECT_EQ(s[0], Crlf("0 g\n/GS1 gs\n10 10 20 20 re\nf\n"));
  // Without an options file the page device is the letter page.
  PdfRun d = RunPdf("showpage");
  EXPECT_NE(d.pdf.find("/MediaBox [0 0 612 792]"), std::string::npos);
}

TEST(PsrunPDFTest, AJobFileAndAnUnwritableDestination) {
  // The last argument sends the job through a file instead of -e, the other way psrun takes its
  // input.
  PdfRun r = RunPdf("%!PS\n0 0 moveto 50 50 lineto stroke showpage\n", "", "", true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.exists);
  TempFolder tmp;
  // The command is built by hand because RunPdf always writes into a folder that exists. The
  // folder in this path must not exist, and the run must end with status 3 and still clear its
  // TMPDIR.
  std::string cmd = "TMPDIR=" + Quote(tmp.path) + " " + BuildDir() + "/bin/psrun --pdf /nonexistent-folder/o.pdf -e showpage";
  std::string out;
  EXPECT_EQ(Shell(cmd + " 2>&1", &out), 3) << out;
  EXPECT_TRUE(FolderEntries(tmp.path).empty());
}

// --- the content of a vector page ----------------------------------------------------------------

TEST(PsrunPDFTest, PathsClipsAndLineStateBecomeTheseContentStreams) {
  // What the first stroke of a page writes when all line parameters have their defaults: colour,
  // the line state on one line, then the flatness. Cases that change a parameter, or that fill
  // first, spell these lines out instead.
  const std::string kStroke = "0 G\n0 J 0 j 1 w 10 M [] 0 d\n1 i\n";
  struct Case {
    const char* name;
    // Under 2 1 scale a stroke cannot be written with one width, so the geometric mean sqrt(2 * 1)
    // = 1.414 becomes the width and the cm holds the rest, 1.4142 by 0.7071. Their products give
    // back 2 and 1. Points are divided by the cm: 10 becomes 20 in x, and 20 / 1.4142 = 14.142.
    const char* job;
    // Whether a clip is written depends on the reach of the mark, line width included. With a clip
    // from 100 to 300, a stroke 20 wide at y = 95 covers 85 to 105 and is written inside the clip,
    // while one 2 wide at y = 150 lies wholly within it and needs none.
    std::string content;  // with "\n" for the line end
  } cases[] = {
      {"a counter-clockwise rectangle is re and f",
       "100 100 moveto 200 100 lineto 200 200 lineto 100 200 lineto closepath fill", "0 g\n1 i\n100 100 100 100 re\nf\n"},
      {"a clockwise rectangle has a negative height",
       "100 100 moveto 100 200 lineto 200 200 lineto 200 100 lineto closepath fill", "0 g\n1 i\n100 200 100 -100 re\nf\n"},
      {"an open rectangle stroked is m, l and S",
       "100 100 moveto 200 100 lineto 200 200 lineto 100 200 lineto 100 100 lineto stroke",
       kStroke + "100 100 m\n200 100 l\n200 200 l\n100 200 l\n100 100 l\nS\n"},
      {"a closed rectangle stroked is re and s",
       "100 100 moveto 200 100 lineto 200 200 lineto 100 200 lineto closepath stroke", kStroke + "100 100 100 100 re\ns\n"},
      {"a closed path stroked ends with s and no h",
       "100 100 moveto 200 100 lineto 200 200 lineto closepath stroke", kStroke + "100 100 m\n200 100 l\n200 200 l\ns\n"},
      {"fill then stroke of the same path is B",
       "100 100 moveto 200 100 lineto 200 200 lineto gsave fill grestore stroke",
       "0 g\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n1 i\n100 100 m\n200 100 l\n200 200 l\nB\n"},
      {"fill then stroke of a closed path is b",
       "100 100 moveto 200 100 lineto 200 200 lineto closepath gsave fill grestore stroke",
       "0 g\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n1 i\n100 100 m\n200 100 l\n200 200 l\nb\n"},
      {"eofill then stroke is B*",
       "100 100 moveto 200 100 lineto 200 200 lineto gsave eofill grestore stroke",
       "0 g\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n1 i\n100 100 m\n200 100 l\n200 200 l\nB*\n"},
      {"fill then stroke of another path stays two marks",
       "100 100 moveto 200 100 lineto 200 200 lineto fill 0 0 moveto 50 50 lineto stroke",
       "0 g\n1 i\n100 100 m\n200 100 l\n200 200 l\nf\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n0 0 m\n50 50 l\nS\n"},
      {"two strokes with one line state are one S",
       "100 100 moveto 200 100 lineto stroke 100 200 moveto 200 300 lineto stroke",
       kStroke + "100 100 m\n200 100 l\n100 200 m\n200 300 l\nS\n"},
      {"collinear lines are merged", "100 100 moveto 150 100 lineto 200 100 lineto 300 100 lineto stroke",
       kStroke + "100 100 m\n300 100 l\n"
                 "S\n"},
      {"collinear diagonal lines are merged", "0 0 moveto 10 20 lineto 20 40 lineto 30 60 lineto 30 0 lineto stroke",
       kStroke + "0 0 m\n30 60 l\n30 0 l\nS\n"},
      {"a line back over itself is kept", "0 0 moveto 100 0 lineto 50 0 lineto stroke",
       kStroke + "0 0 m\n100 0 l\n50 0 l\nS\n"},
      {"a lineto to the current point is dropped", "10 10 moveto 50 10 lineto 50 10 lineto 50 90 lineto stroke",
       kStroke + "10 10 m\n50 10 l\n50 90 l\nS\n"},
      {"curves: v, y, c and a straight curve as l",
       "100 100 moveto 100 100 150 200 200 200 curveto 250 250 300 300 300 300 curveto "
       "310 320 330 340 350 300 curveto 350 300 380 300 380 300 curveto stroke",
       kStroke + "100 100 m\n150 200 200 200 v\n250 250 300 300 y\n310 320 330 340 350 300 c\n380 300 l\nS\n"},
      {"a 2 by 1 stroke is written under its own cm", "2 1 scale 10 10 moveto 100 100 lineto stroke",
       "0 G\n0 J 0 j 1.414 w 10 M [] 0 d\n1 i\nq\n1.4142 0 0 0.7071 0 0 cm\n14.142 14.142 m\n141.421 141.421 l\nS\nQ\n"},
      {"the cm level closes before a mark without it",
       "gsave 2 1 scale 10 10 moveto 100 100 lineto stroke grestore 0 0 moveto 50 0 lineto stroke",
       "0 G\n0 J 0 j 1.414 w 10 M [] 0 d\n1 i\nq\n1.4142 0 0 0.7071 0 0 cm\n14.142 14.142 m\n141.421 141.421 l\nS\nQ\n"
       "1 w \n0 0 m\n50 0 l\nS\n"},
      {"a clip is W n in a level of its own",
       "100 100 moveto 300 100 lineto 200 300 lineto closepath clip newpath 0 0 400 400 rectfill",
       "q\n1 i\n100 100 m\n300 100 l\n200 300 l\nW n\n0 g\n0 0 400 400 re\nf\nQ\n"},
      {"an even-odd clip is W* n, closed after initclip",
       "100 100 moveto 300 100 lineto 200 300 lineto closepath eoclip newpath 0 0 400 400 rectfill "
       "initclip 0 0 10 10 rectfill",
       "q\n1 i\n100 100 m\n300 100 l\n200 300 l\nW* n\n0 g\n0 0 400 400 re\nf\nQ\n0 g\n0 0 10 10 re\nf\n"},
      {"a mark inside a rectangular clip is not clipped",
       "100 100 200 200 rectclip 150 150 10 10 rectfill 0 0 400 400 rectfill 160 160 10 10 rectfill",
       "0 g\n150 150 10 10 re\nf\nq\n1 i\n100 100 200 200 re\nW n\n0 0 400 400 re\nf\nQ\n160 160 10 10 re\nf\n"},
      {"a stroke along the edge of a rectangular clip is clipped",
       "100 100 200 200 rectclip 20 setlinewidth 150 100 moveto 250 100 lineto stroke",
       "q\n1 i\n100 100 200 200 re\nW n\n0 G\n0 J 0 j 20 w 10 M [] 0 d\n150 100 m\n250 100 l\nS\nQ\n"},
      {"a stroke whose path lies outside the clip but whose width reaches in is kept",
       "100 100 200 200 rectclip 20 setlinewidth 150 95 moveto 250 95 lineto stroke",
       "q\n1 i\n100 100 200 200 re\nW n\n0 G\n0 J 0 j 20 w 10 M [] 0 d\n150 95 m\n250 95 l\nS\nQ\n"},
      {"a stroke wholly inside a rectangular clip is not clipped",
       "100 100 200 200 rectclip 2 setlinewidth 150 150 moveto 250 150 lineto stroke",
       "0 G\n0 J 0 j 2 w 10 M [] 0 d\n1 i\n150 150 m\n250 150 l\nS\n"},
      {"two marks under one clip write it once, another clip closes it first",
       "gsave 0 0 100 100 rectclip 0 0 moveto 200 200 lineto stroke 0 50 moveto 200 50 lineto stroke grestore "
       "50 50 100 100 rectclip 0 0 moveto 200 200 lineto stroke",
       "q\n1 i\n0 0 100 100 re\nW n\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n0 0 m\n200 200 l\n0 50 m\n200 50 l\nS\nQ\n"
       "q\n1 i\n50 50 100 100 re\nW n\n0 G\n0 J 0 j 1 w 10 M [] 0 d\n0 0 m\n200 200 l\nS\nQ\n"},
      {"a clip and a cm level are both closed at the page end",
       "100 100 moveto 300 100 lineto 200 300 lineto closepath clip newpath 2 1 scale 60 150 moveto 120 150 lineto stroke",
       "q\n1 i\n100 100 m\n300 100 l\n200 300 l\nW n\n0 G\n0 J 0 j 1.414 w 10 M [] 0 d\nq\n1.4142 0 0 0.7071 0 0 cm\n"
       "84.853 212.132 m\n169.706 212.132 l\nS\nQ\nQ\n"},
      {"unchanged colour and line state are not written again",
       "0 0 moveto 10 10 lineto stroke 20 20 10 10 rectfill 40 40 moveto 50 50 lineto stroke 60 60 10 10 rectfill",
       kStroke + "0 0 m\n10 10 l\nS\n0 g\n20 20 10 10 re\nf\n40 40 m\n50 50 l\nS\n60 60 10 10 re\nf\n"},
      {"changed line parameters write only themselves",
       "0 0 moveto 10 10 lineto stroke 3 setlinewidth 1 setlinecap 20 20 moveto 30 30 lineto stroke "
       "2 setlinejoin 5 setmiterlimit 40 40 moveto 50 50 lineto stroke",
       kStroke + "0 0 m\n10 10 l\nS\n1 J 3 w \n20 20 m\n30 30 l\nS\n2 j 5 M \n40 40 m\n50 50 l\nS\n"},
      {"a dash, then the solid line as [] 0 d",
       "[3 5] 1 setdash 10 10 moveto 100 10 lineto stroke [] 0 setdash 0 30 moveto 100 30 lineto stroke",
       "0 G\n0 J 0 j 1 w 10 M [3 5 ] 1 d\n1 i\n10 10 m\n100 10 l\nS\n[] 0 d\n0 30 m\n100 30 l\nS\n"},
      {"a dash under a scale is scaled", "2 2 scale [3 5] 0 setdash 10 10 moveto 100 10 lineto stroke",
       "0 G\n0 J 0 j 2 w 10 M [6 10 ] 0 d\n1 i\n20 20 m\n200 20 l\nS\n"},
      {"gray, RGB and CMYK fills and strokes",
       "0.5 setgray 0 0 10 10 rectfill 1 0 0 setrgbcolor 0 0 moveto 5 5 lineto stroke "
       "0 0 1 0 setcmykcolor 20 20 10 10 rectfill",
       "0.5 g\n0 0 10 10 re\nf\n1 0 0 RG\n0 J 0 j 1 w 10 M [] 0 d\n1 i\n0 0 m\n5 5 l\nS\n0 0 1 0 k\n20 20 10 10 re\nf\n"},
      {"a flatness change is written", "5 setflat 0 0 moveto 10 10 lineto stroke", "0 G\n0 J 0 j 1 w 10 M [] 0 d\n5 i\n0 0 m\n10 10 l\nS\n"},
      {"rectfill with a negative width fills from the other edge", "50 10 -40 20 rectfill 60 30 40 -20 rectfill",
       "0 g\n10 10 40 20 re\nf\n60 10 40 20 re\nf\n"},
      {"a rotated rectangle fill is a closed four-point path", "45 rotate 0 0 100 100 rectfill",
       "0 g\n0 0 m\n70.711 70.711 l\n0 141.421 l\n-70.711 70.711 l\nf\n"},
      {"an empty path writes nothing", "newpath fill newpath stroke", ""},
      {"several rectangles of one path stream through the ring",
       "0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath 20 0 moveto 30 0 lineto 30 10 lineto 20 10 lineto "
       "closepath 40 0 moveto 50 0 lineto 50 10 lineto 40 10 lineto closepath fill",
       "0 g\n1 i\n0 0 10 10 re\n20 0 10 10 re\n40 0 10 10 re\nf\n"},
      {"a polyline written out of a full ring before a rectangle",
       "0 0 moveto 10 5 lineto 20 0 lineto 30 5 lineto 40 0 lineto 50 50 moveto 60 50 lineto 60 60 lineto "
       "50 60 lineto closepath fill",
       "0 g\n1 i\n0 0 m\n10 5 l\n20 0 l\n30 5 l\n40 0 l\n50 50 10 10 re\nf\n"},
      {"a collinear line merges into the newest entry of a full ring",
       "0 0 moveto 10 5 lineto 20 0 lineto 30 5 lineto 40 0 lineto 50 5 lineto 60 0 lineto 70 -5 lineto "
       "80 0 lineto 90 5 lineto stroke",
       kStroke + "0 0 m\n10 5 l\n20 0 l\n30 5 l\n40 0 l\n50 5 l\n70 -5 l\n90 5 l\nS\n"},
      {"a moveto to the current point between collinear lines goes with the first line",
       "100 100 moveto 200 100 lineto 200 100 moveto 300 100 lineto stroke", kStroke + "100 100 m\n300 100 l\nS\n"},
      {"a moveto to the current point before a turn stays",
       "100 100 moveto 200 100 lineto 200 100 moveto 200 200 lineto stroke",
       kStroke + "100 100 m\n200 100 l\n200 100 m\n200 200 l\nS\n"},
      {"with round caps and joins a moveto to the current point goes before a turn",
       "1 setlinecap 1 setlinejoin 100 100 moveto 200 100 lineto 200 100 moveto 200 200 lineto stroke",
       "0 G\n1 J 1 j 1 w 10 M [] 0 d\n1 i\n100 100 m\n200 100 l\n200 200 l\nS\n"},
      {"after a curve a moveto to its end goes, the curve stays",
       "100 100 moveto 150 150 200 150 300 100 curveto 300 100 moveto 400 50 lineto stroke",
       kStroke + "100 100 m\n150 150 200 150 300 100 c\n400 50 l\nS\n"},
      {"a long path streams through the ring in order",
       "0 0 moveto 10 5 lineto 20 0 lineto 30 5 lineto 40 0 lineto 50 5 lineto 60 0 lineto 70 5 lineto 80 0 lineto "
       "90 5 lineto 100 0 lineto closepath 0 50 moveto 10 50 lineto 10 60 lineto 0 60 lineto closepath fill",
       "0 g\n1 i\n0 0 m\n10 5 l\n20 0 l\n30 5 l\n40 0 l\n50 5 l\n60 0 l\n70 5 l\n80 0 l\n90 5 l\n100 0 l\nh\n"
       "0 50 10 10 re\nf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A page that marks writes its graphics state with its first mark (and
    // again after a "Q"); the rest is compared without it.
    std::string content = PageContent(c.job);
    // Both sides must agree: a page with marks has the graphics state line, and a page whose paths
    // were all empty has neither it nor anything else.
    EXPECT_EQ(Count(content, " gs\r\n") > 0, !c.content.empty()) << content;
    // Removes the line wherever it occurs, restarting from the front until none is left. The 9 is
    // the length of the searched text with its CRLF, so the two have to be changed together.
    for (size_t gs; (gs = content.find("/GS1 gs\r\n")) != std::string::npos;) content.erase(gs, 9);
    EXPECT_EQ(content, Crlf(c.content));
  }
}

TEST(PsrunPDFTest, ManyMergedStrokesEndAPaintingOperatorEvery128Segments) {
  // 130 strokes of one segment each: one element of paths, painted after
  // every 64 paths (128 segments).
  std::string c = PageContent("0 1 129 { dup 0 moveto 100 lineto stroke } for");
  // 130 paths are painted in groups of 64, 64 and 2, which makes three operators.
  EXPECT_EQ(Count(c, "\r\nS\r\n"), 3u) << c;
  // Grouping must not lose or join any path: there is still one moveto for each stroke.
  EXPECT_EQ(Count(c, " m\r\n"), 130u);
  // More than 200 paths start a new element.
  std::string d = PageContent("0 1 209 { dup 0 moveto 100 lineto stroke } for");
  EXPECT_EQ(Count(d, " m\r\n"), 210u);
  // The first 200 paths take four operators, 64 + 64 + 64 + 8, and the 10 in the new element take
  // a fifth. Without the split, 210 paths would need just four, so this count shows the limit of
  // 200 at work.
  EXPECT_EQ(Count(d, "\r\nS\r\n"), 5u) << d;
}

// --- pages and leaves ----------------------------------------------------------------------------

TEST(PsrunPDFTest, PagesLeavesAndCopiedPages) {
  // The pop discards the loop counter that for pushes on each round; left there, the counters
  // would pile up on the operand stack.
  PdfRun eleven = RunPdf("1 1 11 { pop 10 10 5 5 rectfill showpage } for");
  ASSERT_EQ(eleven.status, 0) << eleven.err;
  // Eleven pages are one more than a leaf of the page tree holds. That gives a leaf of 10, a leaf
  // of 1 and a root that counts 11, three Pages nodes in all.
  EXPECT_EQ(Count(eleven.pdf, "/Type /Pages"), 3u);
  EXPECT_EQ(Count(eleven.pdf, "/Count 10\r\n"), 1u);
  // The line end in the search text matters: without it, /Count 1 would also match the counts 10
  // and 11. In the same way it keeps /Type /Page from matching /Type /Pages.
  EXPECT_EQ(Count(eleven.pdf, "/Count 1\r\n"), 1u);
  EXPECT_EQ(Count(eleven.pdf, "/Count 11\r\n"), 1u);
  EXPECT_EQ(Count(eleven.pdf, "/Type /Page\r\n"), 11u);

  // copypage puts out the page but keeps its marks, so the next page has to show them too. It does
  // so by listing the first page's stream again in a Contents array instead of repeating the
  // operators.
  std::string job = std::string(kUncompressed) + "1 1 10 10 rectfill copypage 20 20 10 10 rectfill showpage";
  PdfRun copied = RunPdf(job);
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(Count(copied.pdf, "/Type /Page\r\n"), 2u);
  // The second page's content follows the first's.
  EXPECT_NE(copied.pdf.find("/Contents [2 0 R "), std::string::npos);
  std::vector<std::string> s = Streams(copied.pdf);
  ASSERT_EQ(s.size(), 2u);
  // The second stream holds the new mark alone, but writes colour and graphics state again and
  // does not count on what the first stream set.
  EXPECT_EQ(s[1], Crlf("0 g\n/GS1 gs\n20 20 10 10 re\nf\n"));

  // An erasepage after copypage drops the marks carried over, so the second page refers to its own
  // stream alone and no Contents array appears.
  PdfRun erased = RunPdf(std::string(kUncompressed) + "1 1 10 10 rectfill copypage erasepage 20 20 10 10 rectfill showpage");
  ASSERT_EQ(erased.status, 0) << erased.err;
  EXPECT_EQ(Count(erased.pdf, "/Type /Page\r\n"), 2u);
  EXPECT_EQ(erased.pdf.find("/Contents ["), std::string::npos);

  // erasepage drops the page's marks; the number is used by the next page.
  PdfRun dropped = RunPdf(std::string(kUncompressed) + "1 1 10 10 rectfill erasepage 20 20 10 10 rectfill showpage");
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_EQ(Count(dropped.pdf, "/Type /Page\r\n"), 1u);
  std::vector<std::string> d = Streams(dropped.pdf);
  // A single stream in the file shows that the erased marks were not written out as an unused
  // object.
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], Crlf("0 g\n/GS1 gs\n20 20 10 10 re\nf\n"));

  // A transfer that maps white to gray paints the following pages with it.
  PdfRun background = RunPdf(std::string(kUncompressed) + "{ 0.5 mul } settransfer showpage showpage");
  ASSERT_EQ(background.status, 0) << background.err;
  std::vector<std::string> b = Streams(background.pdf);
  ASSERT_EQ(b.size(), 2u);
  // White, 1, becomes 0.5 under this transfer and appears as 0.502, which is 128 / 255. The
  // rectangle covers the whole letter page before any mark could, and 0 g sets the colour back to
  // black. The second page is examined because the transfer applies to pages that begin after it
  // was set.
  EXPECT_EQ(b[1], Crlf("0.502 g 0 0 612 792 re f 0 g\n"));
}

// --- what the outside viewers make of it -----------------------------------------------------------


// The smallest of pnmpsnr's figures for two images ("inf" when equal); -1
// when it gave none.
double LeastPSNR(const std::string& a, const std::string& b, std::string* report) {
  std::string out;
  // A failing pnmpsnr, such as one given images that do not match in size or cannot be read,
  // yields -1. That is below any threshold used here, so the comparison fails and its message is
  // in the report.
  if (Shell("pnmpsnr -machine " + Quote(a) + " " + Quote(b) + " 2>&1", &out) != 0) {
    *report = out;
    return -1;
  }
  *report = out;
  // When all figures are inf this start value is returned, so identical images pass any threshold.
  double least = 1e9;
  bool any = false;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find_first_of(" \n", at);
    // The last word may end without a separator; it then runs to the end of the output.
    if (end == std::string::npos) end = out.size();
    std::string word = out.substr(at, end - at);
    at = end + 1;
    // Two separators in a row, such as a space before the line end, give an empty word, which must
    // not count as a figure.
    if (word.empty()) continue;
    any = true;
    if (word == "inf") continue;
    // A word that is not a number converts to 0 and so pulls the result below the thresholds
    // instead of being passed over.
    double v = std::strtod(word.c_str(), nullptr);
    if (v < least) least = v;
  }
  return any ? least : -1;
}

// Viewer output without the line mutool prints for its own build, and
// without its page lines.
std::string ViewerComplaints(const std::string& out) {
  // Collects the lines that are left after the harmless ones are dropped, so an empty result means
  // that the viewer had no complaint and anything else appears in the failure text.
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    at = end + 1;
    // The build notice has to match in full, while page lines are recognised by their first five
    // characters because the rest varies.
    if (line.empty() || line == "warning: ICC support is not available" || line.compare(0, 5, "page ") == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

// The two renderings at 72 dpi agree at least this well (every channel).
constexpr double kViewerAgreementDB = 25.0;
// A rendering at 12 dpi against the golden checked by eye.
constexpr double kGoldenAgreementDB = 30.0;


// The vector samples and two print files from the corpus: qpdf finds no fault, both viewers render them without a word,
// agree with each other, and with the rendering checked by eye.
TEST(PsrunPDFTest, SamplesAndCorpusFilesOpenInTheViewers) {
  // The tools are checked before any work is done, and a single missing one skips the whole test,
  // since the comparisons need them all.
  for (const char* tool : {"qpdf", "pdftoppm", "mutool", "pnmpsnr", "pamscale"})
    if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
  // One input file. The golden name also serves, cut at its first dot, as the base name of the
  // files made for it.
  struct Sample {
    const char* golden;
    std::string path;
    // Chooses the reduced comparison of the two renderings and the corpus- prefix of the golden
    // image.
    bool corpus;
  };
  std::vector<Sample> samples;
  for (const char* s : {"joins", "caps", "dashes", "curves", "clips", "gray", "rgb", "cmyk", "landscape"})
    samples.push_back({s, SourceDir() + "/samples/pdf/" + s + ".ps", false});
  for (const char* s : {"gnuplot-sin.eps", "groffdoc-color_boxes.ps"}) {
    std::string name = s;
    // The golden name is filled in on the next line and must be set before the loop below, which
    // builds a std::string from the pointer.
    samples.push_back({nullptr, CorpusDir() + "/" + name, true});
    samples.back().golden = s;
  }
  TempFolder t;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.path);
    std::string job = ReadAll(s.path);
    // ReadAll gives an empty string for a file it cannot open, so a missing sample stops the test
    // here with its path in the trace.
    ASSERT_FALSE(job.empty());
    std::string name = s.golden;
    // gnuplot-sin.eps becomes gnuplot-sin. A name without a dot, such as joins, is kept whole,
    // because find then returns npos.
    name = name.substr(0, name.find('.'));
    PdfRun r = RunPdf(job, "", "SOURCE_DATE_EPOCH=1700000000", true);
    ASSERT_EQ(r.status, 0) << r.err;
    t.Write(name + ".pdf", r.pdf);
    std::string pdf = t.At(name + ".pdf"), out;
    EXPECT_EQ(Shell("qpdf --check " + Quote(pdf) + " 2>&1", &out), 0) << out;
    // The exit status alone is not relied on: qpdf must also say that it found no errors.
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
    // pdftoppm takes a name root and adds the page number and the suffix itself, which is where
    // the -poppler-1.ppm read below comes from. mutool is given its full file name.
    EXPECT_EQ(Shell("pdftoppm -r 72 " + Quote(pdf) + " " + Quote(t.At(name + "-poppler")) + " 2>&1", &out), 0);
    EXPECT_EQ(ViewerComplaints(out), "");
    EXPECT_EQ(Shell("mutool draw -r 72 -o " + Quote(t.At(name + "-mupdf.ppm")) + " " + Quote(pdf) + " 2>&1", &out), 0);
    EXPECT_EQ(ViewerComplaints(out), "");
    std::string report;
    std::string poppler = t.At(name + "-poppler-1.ppm"), mupdf = t.At(name + "-mupdf.ppm");
    if (s.corpus) {
      // Their text is text: the viewers' glyph rasterizers differ pixel by
      // pixel, so the pages are compared at a quarter of the resolution.
      EXPECT_EQ(Shell("pamscale -reduce 4 " + Quote(poppler) + " > " + Quote(poppler + ".r") + " 2>/dev/null", &out), 0);
      EXPECT_EQ(Shell("pamscale -reduce 4 " + Quote(mupdf) + " > " + Quote(mupdf + ".r") + " 2>/dev/null", &out), 0);
      // From here on the names stand for the reduced images, so the comparison below is the same
      // for both kinds of sample.
      poppler += ".r";
      mupdf += ".r";
    }
    double agree = LeastPSNR(poppler, mupdf, &report);
    EXPECT_GE(agree, kViewerAgreementDB) << report;
    // The golden images are gray and small, so the PDF is rendered again at 12 dpi in gray. A
    // letter page then measures 102 by 132 pixels, where the 72 dpi rendering has 612 by 792.
    std::string golden = SourceDir() + "/samples/pdf/golden/" + (s.corpus ? "corpus-" : "") + name + ".pgm";
    EXPECT_EQ(Shell("mutool draw -q -r 12 -c gray -o " + Quote(t.At(name + "-small.pgm")) + " " + Quote(pdf) + " 2>&1", &out),
              0);
    double same = LeastPSNR(golden, t.At(name + "-small.pgm"), &report);
    EXPECT_GE(same, kGoldenAgreementDB) << report;
  }
}

// The host answers query key 0 with the output's version number, and no other.
TEST(PsrunPDFTest, HostQueryKeyZeroAnswersTheVersion) {
  std::string out;
  // The equals signs print from the top of the stack down, so the truth value comes before the
  // answer string. The unknown key 1 gives false, and the pop removes the operand that remains
  // under it.
  std::string job = "(0) 10 string 3009292024 internaldict /externalcommand get exec = = "
                    "(1) 10 string 3009292024 internaldict /externalcommand get exec = pop";
  // This run has no --pdf, so a job that makes no page ends with 0 here, where a PDF run would end
  // with 3.
  EXPECT_EQ(Shell(BuildDir() + "/bin/psrun -e " + Quote(job) + " 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "true\n3000\nfalse\n");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
