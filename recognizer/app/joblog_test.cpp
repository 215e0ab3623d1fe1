/*
 * Runs the job log and its two dialogs against real files and a scripted dialog view. The fixture
 * gives each test a new job and a freshly started log, and expected entries are built from the
 * same message texts that Record uses, so a reworded text does not break a comparison. Dialog
 * tests store a lambda in the view's script before the dialog runs; the lambda reads the controls
 * and clicks a button, and the checks follow once the dialog has ended.
 */
#include "recognizer/app/joblog.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/memorydialog.h"
#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/testview.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/testks/recenv.h"

namespace {

// Binary mode keeps the line ends as they were written. A file that does not open also reads as an
// empty string, so an empty result says nothing about whether the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class JobLogTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    SetMainWindowHandle(&view_);
    job_.reset(new kwJobInfo());
    // While the job has no title, the name and extension of this path, "scan7.tif", head its log
    // entries.
    ASSERT_EQ(job_->inputPage.fileSpec.SetFromPath("/scans/scan7.tif", 2), kStatusOk);
    // The log's file spec starts in the data folder, which needs the services.
    log_.reset(new JobLog());
    log_->Start();
    // A copy, so that a second Start, which sets the file spec anew, cannot change the path under
    // the test.
    path_ = log_->LogFile()->GetPath();
  }
  void TearDown() override {
    // The view is a member of the fixture, so its registration is cleared before it is destroyed.
    SetMainWindowHandle(nullptr);
    job_.reset();
    log_.reset();
    RecTest::TearDown();
  }
  ScriptedDialogView view_;
  std::unique_ptr<kwJobInfo> job_;
  std::unique_ptr<JobLog> log_;
  std::string path_;
};

TEST_F(JobLogTest, StartMakesTheFolderAndDeletesTheOldLog) {
  EXPECT_NE(path_.find("/state/quorinth/log/job.log"), std::string::npos) << path_;
  struct stat st;
  // Cutting the path at its last slash leaves the folder, which must be there before the first
  // entry is written.
  ASSERT_EQ(stat(path_.substr(0, path_.rfind('/')).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(log_->Record(job_.get(), kStatusNoArchive), kStatusOk);
  ASSERT_FALSE(ReadFile(path_).empty());
  // Stands for the next job: the file must go, and so must the failure status that Record left
  // behind.
  log_->Start();
  EXPECT_EQ(stat(path_.c_str(), &st), -1);
  EXPECT_EQ(log_->GetStatus(), kStatusOk);
}

TEST_F(JobLogTest, EntriesByteForByte) {
  const char* archive = FindText(kStatusNoArchive);
  ASSERT_NE(archive, nullptr);
  // Success and a stop by the user are no failures.
  EXPECT_EQ(log_->Record(job_.get(), kStatusOk), kStatusOk);
  EXPECT_EQ(log_->Record(job_.get(), kStatusUserStop), kStatusOk);
  struct stat st;
  // Record returns before it opens the file, so not even an empty log appears.
  EXPECT_EQ(stat(path_.c_str(), &st), -1);
  EXPECT_EQ(log_->GetStatus(), kStatusOk);

  EXPECT_EQ(log_->Record(job_.get(), kStatusNoArchive), kStatusOk);
  std::string expected = std::string("\nscan7.tif -\n  ") + archive + "\n";
  EXPECT_EQ(ReadFile(path_), expected);

  // The input's title names the entry in place of the file; a code without
  // a text gets the generic text and the code in brackets.
  const int32_t unknown = 9999;
  // The generic text is reached only by a code that has no text of its own.
  ASSERT_EQ(FindText(unknown), nullptr);
  job_->inputFeedback.AssignText("Letter to the bank");
  EXPECT_EQ(log_->Record(job_.get(), unknown), kStatusOk);
  std::string generic = FindText(kStatusGenericText);
  const size_t mark = generic.find("%d");
  // Record fills the "%d" before it adds the brackets, so a text with that mark carries 9999
  // twice.
  if (mark != std::string::npos) generic.replace(mark, 2, "9999");
  expected += "\nLetter to the bank -\n  " + generic + "[9999]\n";
  EXPECT_EQ(ReadFile(path_), expected);
  // Each failure replaces the one before, so the log reports the latest status and not the first.
  EXPECT_EQ(log_->GetStatus(), unknown);

  // A text with arguments is written with the failure's: the resolution refused and the range.
  SetErrorMessageArgs("150 dpi", "200 to 410 dpi", "");
  EXPECT_EQ(log_->Record(job_.get(), 9006), kStatusOk);
  std::string range = FindText(9006);
  ASSERT_NE(range.find("%s"), std::string::npos);
  // This removes the first "%s", so the same search on the next line finds the second one.
  range.replace(range.find("%s"), 2, "150 dpi");
  range.replace(range.find("%s"), 2, "200 to 410 dpi");
  expected += "\nLetter to the bank -\n  " + range + "\n";
  EXPECT_EQ(ReadFile(path_), expected);
}

TEST_F(JobLogTest, AnUnwritableLogIsReportedAndRemembered) {
  // A folder where the file should be: the append fails.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  EXPECT_EQ(log_->Record(job_.get(), kStatusNoArchive), kStatusFileFailed);
  // Record stores the status before it tries the file, so the failure is remembered although
  // nothing was written.
  EXPECT_EQ(log_->GetStatus(), kStatusNoArchive);
  rmdir(path_.c_str());
}

TEST_F(JobLogTest, ErrorsShownOnlyAfterAFailureWithLongLinesInPieces) {
  job_->parentWindow = 77;
  EXPECT_EQ(log_->ShowErrors(job_.get()), kStatusOk);
  EXPECT_EQ(view_.runs, 0);

  // 450 characters are more than the 399 that FillLogText reads in one piece, so the title line
  // has to be split.
  job_->inputFeedback.AssignText(std::string(450, 'a').c_str());
  ASSERT_EQ(log_->Record(job_.get(), kStatusNoArchive), kStatusOk);
  // Not zero, so that the reset done when the dialog starts can be seen.
  job_->pagesFinished = 3;
  std::string shown;
  int32_t focused = 0;
  view_.script = [&](MemoryDialog& d) {
    shown = d.Text(kJobLogTextId);
    focused = d.Focused();
    d.Click(kDialogOk);
  };
  EXPECT_EQ(log_->ShowErrors(job_.get()), kStatusOk);
  EXPECT_EQ(view_.runs, 1);
  EXPECT_EQ(focused, kDialogOk);
  EXPECT_EQ(job_->pagesFinished, 0);
  // The entry's leading line end is read as an empty line. The title line holds 450 letters and "
  // -": the first read takes 399 letters, the second the other 51 with the " -", and each piece
  // gets its own "\r\n".
  const std::string expected = "\r\n" + std::string(399, 'a') + "\r\n" + std::string(51, 'a') + " -\r\n  " +
                               FindText(kStatusNoArchive) + "\r\n";
  EXPECT_EQ(shown, expected);
}

class AbortDlgTest : public JobLogTest {};

TEST_F(AbortDlgTest, ButtonsFollowTheCopiedRecord) {
  kwWindow owner(nullptr, "owner", 0);
  // The handle is made up. It is set back to 0 at the end, as ShowErrors does, so that the owner
  // does not try to destroy a window it never made.
  owner.SetHandle(5);
  struct Row {
    int16_t documentPage, images, started;
    bool keepShown, firstShown, skipEnabled;
    int32_t focus;
  };
  // The first page with nothing else to do; a later page with images left;
  // the last file started.
  for (const Row& row : {Row{0, 1, 1, false, true, false, kAbortDiscardFirst},
                         Row{3, 4, 2, true, false, true, kAbortKeepDocument},
                         Row{2, 2, 2, true, false, false, kAbortKeepDocument}}) {
    // The counters are set before the dialog is built, because its constructor copies them. In the
    // second row page 3 is greater than 1, which shows the keep and discard buttons, and 4 images
    // against 2 files started leave skipping enabled.
    job_->documentPageNumber = row.documentPage;
    job_->imageCount = row.images;
    job_->inputPage.fileNumber = row.started;
    AbortDlg dlg(&owner, *job_);
    // No row expects a focus of 0, so a script that never runs fails in every row.
    bool keep = true, discard = true, first = false, skip = true;
    int32_t focus = 0;
    view_.script = [&](MemoryDialog& d) {
      keep = d.ItemShown(kAbortKeepDocument);
      discard = d.ItemShown(kAbortDiscardDocument);
      first = d.ItemShown(kAbortDiscardFirst);
      skip = d.Enabled(kAbortSkipPage);
      focus = d.Focused();
      d.Click(row.keepShown ? kAbortDiscardFirst : kAbortKeepDocument);  // hidden: takes no click
      d.Click(kAbortGoOn);
    };
    // Had the hidden button taken its click, Execute would have returned that button's id instead.
    EXPECT_EQ(dlg.Execute(), kAbortGoOn);
    EXPECT_EQ(keep, row.keepShown);
    EXPECT_EQ(discard, row.keepShown);
    EXPECT_EQ(first, row.firstShown);
    EXPECT_EQ(skip, row.skipEnabled);
    EXPECT_EQ(focus, row.focus);
  }
  owner.SetHandle(0);
}

}  // namespace
