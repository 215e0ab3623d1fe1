// Print files: the "%" mark search, the title's PDF name, the size rule and the spool listing.
#include "assistant/printfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tempdir.h"

namespace {

TEST(PrintFile, PercentMarksSkipWholeRuns) {
  struct Case {
    const char* bytes;
    size_t at;
  };
  const Case cases[] = {
      {"%%EOF", 0},
      {"showpage\n%%EOF\n", 9},
      {"%%%EOF", std::string::npos},     // the run of three is skipped whole
      {"% %%EOF", 2},                    // a one-"%" run, then the mark
      {"%%EO%%EOF", 4},
      {"%%Trailer\n%%EOF", 10},
      {"EOF%%EO", std::string::npos},
      {"", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(FindPercentMark(c.bytes, "%%EOF"), c.at) << c.bytes;
}

TEST(PrintFile, TitleGivesThePDFName) {
  const std::string long300(300, 'x');
  struct Case {
    std::string header;
    std::string name;
  };
  const Case cases[] = {
      {"%!PS\n%%Title: Report - Budget 1997.doc\n", "Budget"},
      {"%!PS\n%%Title: Budget.doc\r\n", "Budget"},
      {"%!PS\n%%Title: A-  B C\n", "B"},               // the first dash and its blanks
      {"%!PS\n%%Title: A - B - C\n", "B"},
      {"%!PS\n%%Title: Letter\n%%For: x-y\n", "Letter"},  // a dash on a later line is no title's
      {"%!PS\n%%Title: (Report.doc)\n", "job"},          // a leading "(" keeps the file's own name
      {"%!PS\n%%Title: Report - (x)\n", "job"},
      {"%!PS\n%%Creator: x\n", "job"},
      {"%!PS\n%%%Title: Skipped\n", "job"},              // a run of three is no mark
      {"%!PS\n%%Title: \n", "job"},
      {"%!PS\n%%Title: " + long300 + "\n", std::string(255, 'x')},
      {"%!PS\n%%Title: " + long300, std::string(255, 'x')},
      {"%!PS\n%%Title: a/b/../c.ps\n", "a_b_"},            // stays a name in the folder
      {"%!PS\n%%Title: Bob's\"x.doc\n", "Bob's\"x"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFNameFromHeader(c.header, "job"), c.name) << c.header;
}

TEST(PrintFile, CompleteWithEOFOrAtTheSecondLookOfEqualSize) {
  TempFolder t;
  uint64_t last = 0;
  t.Write("spool/done.PS", "%!PS\n%%Title: Report - Budget 1997.doc\nshowpage\n%%EOF\n");
  PrintFileRecord done{t.At("spool/done.PS"), ""};
  EXPECT_TRUE(IsPrintFileComplete(&done, &last));
  EXPECT_EQ(done.output, t.At("spool/Budget.pdf"));

  // Without "%%EOF" in the last 20 bytes: the first look notes the size.
  t.Write("spool/open.ps", "%!PS\n%%EOF\nshowpage\n% nothing more here\n");
  PrintFileRecord open{t.At("spool/open.ps"), ""};
  last = 0;
  EXPECT_FALSE(IsPrintFileComplete(&open, &last));
  EXPECT_EQ(last, 40u);
  t.Write("spool/open.ps", "%!PS\n%%EOF\nshowpage\n% nothing more here, grown\n");
  EXPECT_FALSE(IsPrintFileComplete(&open, &last));
  EXPECT_EQ(last, 47u);
  EXPECT_TRUE(IsPrintFileComplete(&open, &last));
  EXPECT_EQ(open.output, t.At("spool/open.pdf"));

  // Empty, missing or a folder: never.
  t.Write("spool/empty.ps", "");
  PrintFileRecord empty{t.At("spool/empty.ps"), ""}, missing{t.At("spool/none.ps"), ""};
  t.MakeFolder("spool/dir.ps");
  PrintFileRecord dir{t.At("spool/dir.ps"), ""};
  last = 0;
  EXPECT_FALSE(IsPrintFileComplete(&empty, &last));
  EXPECT_FALSE(IsPrintFileComplete(&missing, &last));
  EXPECT_FALSE(IsPrintFileComplete(&dir, &last));
}

TEST(PrintFile, SpoolListingTakesRegularPsFilesOldestFirst) {
  TempFolder t;
  t.Write("s/new.ps", "x");
  t.Write("s/old.PS", "x");
  t.Write("s/mid.Ps", "x");
  t.Write("s/note.txt", "x");
  t.Write("s/.ps", "x");
  t.Write("s/job.ps.failed", "x");
  t.MakeFolder("s/folder.ps");
  ASSERT_EQ(::symlink(t.At("s/new.ps").c_str(), t.At("s/link.ps").c_str()), 0);
  auto age = [&](const char* name, time_t secondsAgo) {
    timespec times[2] = {{time(nullptr) - secondsAgo, 0}, {time(nullptr) - secondsAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, t.At(name).c_str(), times, 0), 0);
  };
  age("s/old.PS", 300);
  age("s/mid.Ps", 200);
  age("s/new.ps", 100);
  std::vector<std::string> want = {t.At("s/old.PS"), t.At("s/mid.Ps"), t.At("s/new.ps")};
  EXPECT_EQ(ListPrintFiles(t.At("s")), want);
  EXPECT_TRUE(ListPrintFiles(t.At("none")).empty());
}

// The first name whose PDF and log are both free; a long title is cut so
// that the numbered file name still fits the system's limit.
TEST(PrintFile, UniquePDFPathsNeverMeetAnEarlierJob) {
  TempFolder t;
  t.MakeFolder("s");
  const std::string f = t.At("s") + "/";
  const std::string long300(300, 'x');
  // 251 bytes of "x" and then "é": the cut must not split it.
  const std::string accented = std::string(250, 'x') + "\xc3\xa9" + "tail";
  const struct {
    const char* what;
    std::vector<std::string> there;  // files in the folder
    std::string name, want;
  } rows[] = {
      {"free", {}, "report", "report.pdf"},
      {"PDF there", {"report.pdf"}, "report", "report (2).pdf"},
      {"two there", {"report.pdf", "report (2).pdf"}, "report", "report (3).pdf"},
      {"a gap is taken", {"report.pdf", "report (3).pdf"}, "report", "report (2).pdf"},
      {"a log there", {"report.log"}, "report", "report (2).pdf"},
      {"other case is free", {"Report.pdf"}, "report", "report.pdf"},
      {"odd bytes", {"a,\"b\"\n.pdf"}, "a,\"b\"\n", "a,\"b\"\n (2).pdf"},
      {"long", {}, long300, std::string(251, 'x') + ".pdf"},
      {"long, numbered", {std::string(251, 'x') + ".pdf"}, long300, std::string(247, 'x') + " (2).pdf"},
      {"not inside a character", {}, accented, std::string(250, 'x') + ".pdf"},
  };
  for (const auto& row : rows) {
    for (const auto& n : row.there) t.Write("s/" + n, "%PDF-");
    EXPECT_EQ(UniquePDFPath(f, row.name), f + row.want) << row.what;
    EXPECT_LE(row.want.size(), 255u) << row.what;
    for (const auto& n : row.there) ::unlink((f + n).c_str());
  }
  // A link to nothing holds its name too.
  ASSERT_EQ(::symlink(t.At("none").c_str(), (f + "job.pdf").c_str()), 0);
  EXPECT_EQ(UniquePDFPath(f, "job"), f + "job (2).pdf");
  // The completeness test names the free PDF.
  t.Write("s/p.ps", "%!PS\n%%Title: job\n%%EOF\n");
  PrintFileRecord r{t.At("s/p.ps"), ""};
  uint64_t last = 0;
  ASSERT_TRUE(IsPrintFileComplete(&r, &last));
  EXPECT_EQ(r.output, f + "job (2).pdf");
}

TEST(PrintFile, PDFPathsBesideTheInput) {
  EXPECT_EQ(MakePDFPathFor("/a/b/letter.ps"), "/a/b/letter.pdf");
  EXPECT_EQ(MakePDFPathFor("/a/b.c/letter"), "/a/b.c/letter.pdf");
  EXPECT_EQ(MakePDFPathFor("/a/x.y.eps"), "/a/x.y.pdf");
}

}  // namespace
