// The job controller through its job steps on real TIFF files: every page
// through the blackboard into the document file, a failing page ending the
// file, the document restarted or appended per file, unreadable files
// skipped, and the job log's entry for a failure.
#include "recognizer/app/server/jobcontroller.h"

#include <functional>
#include <memory>
#include <string>

#include "platform/memorydialog.h"
#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/debugframe.h"
#include "recognizer/app/testview.h"
#include "recognizer/app/joblog.h"
#include "recognizer/app/server/jobfixture.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/statuswindow.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/image/doc.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

int TraceLines() {
  int n = 0;
  for (char c : FakeTrace()) n += c == '\n';
  return n;
}

TEST_F(JobControllerTest, EveryPageOfAFileIntoTheDocument) {
  kwJobInfo& job = controller_->Job();
  job.imageCount = 0;
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  EXPECT_EQ(job.imageCount, 1);  // no count given: one image
  EXPECT_NE(controller_->GetStatusWindow(), nullptr);
  EXPECT_FALSE(main_->IsEnabled());
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
  EXPECT_EQ(TraceLines(), 3);
  EXPECT_EQ(job.pagesFinished, 3);
  EXPECT_EQ(job.inputPage.fileNumber, 1);
  EXPECT_EQ(DocumentPages(), 3);
  EXPECT_EQ(controller_->EndJob(), kStatusOk);
  EXPECT_EQ(controller_->GetStatusWindow(), nullptr);
  EXPECT_TRUE(main_->IsEnabled());
  // No failure: nothing in the job log.
  EXPECT_FALSE(controller_->Log().LogFile()->Exists());
}

TEST_F(JobControllerTest, TheBlackboardMemoryReportGoesToTheLogInTheStylesAsked) {
  SetMemoryReportWriter([](std::ostream& out, int32_t style) { out << "memory style " << style << "\n"; });
  // LOG_MEMORY 8 and 16: the short report, then the long one.
  home_.Write("strategies/test.kwx",
              "procedure page {\n  run PREPARE_PAGE this PAGE\n}\nglobal parameters { LOG_MEMORY = 24 }\n");
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
  EXPECT_EQ(controller_->EndJob(), kStatusOk);
  SetMemoryReportWriter(nullptr);
  const std::string log = State("kwlog.txt");
  const std::string page = "=== BlackBoard memory for file '" + home_.At("in/three.tif") + "' ===\nmemory style 0\n\nmemory style 1\n";
  EXPECT_NE(log.find(page), std::string::npos) << log;
}

TEST_F(JobControllerTest, AFileNoFormatReadsRunsNothingAndChangesNothing) {
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  ASSERT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
  FakeTrace().clear();
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/notes.txt").c_str()), kStatusOk);
  EXPECT_EQ(TraceLines(), 0);
  EXPECT_EQ(DocumentPages(), 1);
  controller_->EndJob();
}

TEST_F(JobControllerTest, EachFileRestartsTheDocumentUnlessPagesAreAppended) {
  for (bool append : {false, true}) {
    kwJobInfo& job = controller_->Job();
    job.appendPages = append ? 1 : 0;
    ASSERT_EQ(controller_->StartJob(), kStatusOk);
    ASSERT_EQ(controller_->StartDoc(), kStatusOk);
    if (job.documentFile.Exists()) job.documentFile.DeleteFile(false);
    EXPECT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
    EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
    EXPECT_EQ(DocumentPages(), append ? 4 : 3) << append;
    controller_->EndJob();
  }
}

TEST_F(JobControllerTest, AFailingPageEndsTheFileAndIsLogged) {
  UseStrategy("fail:9040");
  kwJobInfo& job = controller_->Job();
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), 9040);
  EXPECT_EQ(TraceLines(), 1);  // the later pages never ran
  EXPECT_EQ(job.pagesFinished, 0);
  EXPECT_EQ(controller_->Log().GetStatus(), 9040);
  kwFileSpec* log = controller_->Log().LogFile();
  std::string text = ReadHostFile(log->GetPath());
  EXPECT_EQ(text, std::string("\nthree.tif -\n  ") + FindText(9040) + "\n");
  controller_->EndJob();
}

TEST_F(JobControllerTest, PageStepsNeedAStartedJobAndAPathThatFits) {
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusWrongObject);
  EXPECT_EQ(controller_->ShowPageBitmap(3), kStatusWrongObject);
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  const std::string tooLong = "/" + std::string(4100, 'a') + ".tif";
  EXPECT_EQ(controller_->ProcessFile(tooLong.c_str()), kStatusWrongObject);
  EXPECT_EQ(controller_->Job().inputPage.fileNumber, 0);
  EXPECT_EQ(TraceLines(), 0);
  controller_->EndJob();
}

TEST_F(JobControllerTest, FinishingExportsThenDropsTheDocumentUnlessKept) {
  kwJobInfo& job = controller_->Job();
  job.outputFormatCount = 1;
  job.outputFormats[0] = 3;  // text
  for (bool keep : {false, true}) {
    job.keepDocument = keep ? 1 : 0;
    job.outBaseName.AssignText("letter");
    ASSERT_EQ(controller_->StartJob(), kStatusOk);
    ASSERT_EQ(controller_->StartDoc(), kStatusOk);
    ASSERT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
    ASSERT_EQ(DocumentPages(), 3);
    EXPECT_EQ(controller_->FinishDoc(), kStatusOk) << keep;
    EXPECT_TRUE(home_.Exists("out/letter.txt")) << keep;
    EXPECT_EQ(DocumentPages(), keep ? 3 : -1);
    EXPECT_EQ(controller_->EndJob(), kStatusOk);
  }
}

TEST_F(JobControllerTest, DeletingTheDocumentFilesKeepsOtherJobsImages) {
  kwJobInfo& job = controller_->Job();
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  ASSERT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
  kwFileSpec own;
  NamePageWorkImage(job, 1, &own);
  home_.Write("out/" + std::string(own.GetNameExt()), "work image");
  // Another job's image that shares the first five characters of the stem.
  home_.Write("out/letter999.qsi", "someone else's");
  job.keepDocument = 1;
  EXPECT_EQ(controller_->DeleteDocumentFiles(false), kStatusOk);
  EXPECT_EQ(DocumentPages(), 3);  // kept
  EXPECT_EQ(controller_->DeleteDocumentFiles(true), kStatusOk);
  EXPECT_EQ(DocumentPages(), -1);
  EXPECT_FALSE(home_.Exists("out/" + std::string(own.GetNameExt())));
  EXPECT_TRUE(home_.Exists("out/letter999.qsi"));
  controller_->EndJob();
}

TEST_F(JobControllerTest, AStopSkipsThePageOrDiscardsTheDocumentAsAnswered) {
  ScriptedDialogView view;
  SetMainWindowHandle(&view);
  kwJobInfo& job = controller_->Job();
  struct Row {
    int32_t answer;
    Status status;
    int pagesFinished;
    int documentPages;
  };
  // The fake stops every page: skipping counts each as done (none is
  // saved, and the new file restarted the document); discarding
  // ends at the first with 9026 and no document; going on keeps the mode
  // that was there (discard after a new job's start).
  for (const Row& row : {Row{kAbortSkipPage, kStatusOk, 3, -1}, Row{kAbortDiscardFirst, kStatusUserStop, 0, -1},
                         Row{kAbortGoOn, kStatusUserStop, 0, -1}}) {
    UseStrategy("trace");
    job.imageCount = 2;  // the two files below
    ASSERT_EQ(controller_->StartJob(), kStatusOk);
    EXPECT_EQ(controller_->GetStopMode(), kStopDiscard);
    ASSERT_EQ(controller_->StartDoc(), kStatusOk);
    if (job.documentFile.Exists()) job.documentFile.DeleteFile(false);
    job.pagesFinished = 0;
    ASSERT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
    job.pagesFinished = 0;
    view.script = [&](MemoryDialog& d) { d.Click(row.answer); };
    EXPECT_EQ(controller_->RequestStop(), kStatusOk);
    // What the answer chose stays for the stops of this job.
    // The stop is taken by the next knowledge source of the page.
    UseStrategy("stop", "  run TEXT_LINE_FINDER this PAGE\n");
    ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=trace"));
    EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), row.status) << row.answer;
    EXPECT_EQ(job.pagesFinished, row.pagesFinished) << row.answer;
    EXPECT_EQ(DocumentPages(), row.documentPages) << row.answer;
    controller_->EndJob();
  }
  SetMainWindowHandle(nullptr);
}

}  // namespace
