// The run's output names: which job or move gets which name in a folder.
#include "converter/outputnames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace {

struct OutputNames : ::testing::Test {
  TempFolder t;
  void SetUp() override { ForgetOutputNames(); }
  void TearDown() override { ForgetOutputNames(); }
  // The PDF a job of `input` (below the folder) gets for `pdf`, "" when none.
  std::string Job(const std::string& input, const std::string& pdf, bool pdfMayBeInput = false) {
    JobOutputNames n;
    if (!ClaimJobOutputs(t.At(input), t.At(pdf), pdfMayBeInput, &n)) return "";
    EXPECT_EQ(n.log, LogPathFor(n.pdf));
    EXPECT_EQ(n.failedLog, FailedLogPathFor(n.log));
    return n.pdf.substr(t.path.size() + 1);
  }
  std::string Moved(const std::string& input, const std::string& destination) {
    std::string to;
    if (!ClaimMovedInput(t.At(input), t.At(destination), &to)) return "";
    return to.substr(t.path.size() + 1);
  }
};

TEST(OutputNamePaths, LogAndFailedLogBesideThePDF) {
  EXPECT_EQ(LogPathFor("/o/report.pdf"), "/o/report.log");
  EXPECT_EQ(LogPathFor("/o/report"), "/o/report.log");
  EXPECT_EQ(FailedLogPathFor("/o/report.log"), "/o/report.failed.log");
  EXPECT_EQ(FailedLogPathFor("/o/dup-2.log"), "/o/dup-2.failed.log");
}

// In the order of the rows, within one run.
TEST_F(OutputNames, InputsThatWouldShareANameAreNumbered) {
  const struct {
    const char* what;
    bool move;
    std::string input, destination, expected;
  } rows[] = {
      {"the first takes its own name", false, "in/dup.ps", "o/dup.pdf", "o/dup.pdf"},
      {"the same stem, another extension", false, "in/dup.eps", "o/dup.pdf", "o/dup-2.pdf"},
      {"and a third", false, "other/dup.ps", "o/dup.pdf", "o/dup-3.pdf"},
      {"the same input again is the successor", false, "in/dup.eps", "o/dup.pdf", "o/dup-2.pdf"},
      {"an extension in other case", false, "in/Case.PS", "o/Case.pdf", "o/Case.pdf"},
      {"", false, "in/Case.ps", "o/Case.pdf", "o/Case-2.pdf"},
      {"a stem in other case", false, "in/case.ps", "o/case.pdf", "o/case-3.pdf"},
      {"an explicit name another job holds", false, "in/x.ps", "o/Dup.PDF", "o/Dup-4.PDF"},
      {"another folder is free", false, "in/dup.eps", "p/dup.pdf", "p/dup.pdf"},
      {"a moved input beside a job's PDF", true, "in/dup.pdf", "o/dup.pdf", "o/dup-5.pdf"},
      {"a moved input meets a job's log", true, "in/Case.log", "o/Case.log", "o/Case-4.log"},
      {"the moved input again", true, "in/Case.log", "o/Case.log", "o/Case-4.log"},
      {"a job's PDF where an input moved", false, "in/w.ps", "o/dup-5.pdf", "o/dup-5-2.pdf"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.move ? Moved(r.input, r.destination) : Job(r.input, r.destination), r.expected) << r.what;
  }
  // A numbered name's successor replaces the file its predecessor made.
  t.Write("o/dup-2.pdf", "made by the first dup.eps");
  EXPECT_EQ(Job("in/dup.eps", "o/dup.pdf"), "o/dup-2.pdf");
  // A new run: every name is free again.
  ForgetOutputNames();
  EXPECT_EQ(Job("in/dup.eps", "o/dup.pdf"), "o/dup.pdf");
}

TEST_F(OutputNames, NoOutputReplacesAnInputTheSummaryOrAFileOfANumberedName) {
  // A job's log would be its own input.
  EXPECT_EQ(Job("notes.log", "notes.pdf"), "notes-2.pdf");
  // Or another input of the run, still to be run.
  HoldInputName(t.At("a.log"));
  EXPECT_EQ(Job("a.ps", "a.pdf"), "a-2.pdf");
  // A PDF given as input and left where it is names itself.
  HoldInputName(t.At("x.pdf"));
  EXPECT_EQ(Job("x.pdf", "x.pdf", true), "x.pdf");
  // A PDF given as input that is not a PDF to the shell (X.PDF) is not replaced.
  EXPECT_EQ(Job("X.PDF", "X.PDF"), "X-2.PDF");
  // The summary's name is no output's.
  ReserveOutputName(t.At("out/dtime.txt"));
  EXPECT_EQ(Moved("in/dtime.txt", "out/dtime.txt"), "out/dtime-2.txt");
  EXPECT_EQ(Moved("in/DTIME.TXT", "out/DTIME.TXT"), "out/DTIME-3.TXT");
  // A numbered name never replaces a file that is there (from an earlier run).
  t.Write("o/r-2.pdf", "earlier");
  t.Write("o/r-3.failed.log", "earlier");
  EXPECT_EQ(Job("r.ps", "o/r.pdf"), "o/r.pdf");
  EXPECT_EQ(Job("r.eps", "o/r.pdf"), "o/r-4.pdf");
  EXPECT_EQ(t.Read("o/r-2.pdf"), "earlier");
  // The first name is the successor's to replace, whatever is there.
  t.Write("o/s.pdf", "yesterday");
  EXPECT_EQ(Job("s.ps", "o/s.pdf"), "o/s.pdf");
  // A name too long for a folder is no name.
  EXPECT_EQ(Job("long.ps", "o/" + std::string(260, 'n') + ".pdf"), "");
}

// A resident copy that runs for ever holds about as many names as there are
// files: the names of outputs never made are let go, those of files that are
// there and the summary's are kept.
TEST_F(OutputNames, ALongRunHoldsTheNamesOfFilesThatAreThere) {
  EXPECT_EQ(Job("in/keep.ps", "o/keep.pdf"), "o/keep.pdf");
  t.Write("o/keep.pdf", "made");
  EXPECT_EQ(Job("in/gone.ps", "o/gone.pdf"), "o/gone.pdf");
  ReserveOutputName(t.At("o/dtime.txt"));
  size_t most = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(Job("in/f" + std::to_string(i) + ".ps", "o/f" + std::to_string(i) + ".pdf"),
              "o/f" + std::to_string(i) + ".pdf");
    most = std::max(most, HeldOutputNames());
  }
  EXPECT_LT(most, 10000u);
  EXPECT_EQ(Job("in/keep.eps", "o/keep.pdf"), "o/keep-2.pdf");
  EXPECT_EQ(Job("in/gone.eps", "o/gone.pdf"), "o/gone.pdf");
  EXPECT_EQ(Moved("in/dtime.txt", "o/dtime.txt"), "o/dtime-2.txt");
}

}  // namespace
