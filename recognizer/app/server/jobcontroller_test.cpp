// The job controller through its job steps on real TIFF files: every page
// through the blackboard into the document file, a failing page ending the
// file, the document restarted or appended per file, inputs that are no page images
// refused by name before anything reads them, the job log's entry for a
// failure and its warning for a page on which nothing was read.
#include "recognizer/app/server/jobcontroller.h"

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/memorydialog.h"
#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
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
#include "recognizer/framework/messages.h"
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

TEST_F(JobControllerTest, APageReadFromHalfItsLinesIsKnownAsSuchToTheRecognition) {
  // A standard fax (204 x 98) came with its rows twice; a fine one (204 x 196)
  // and a square page with every line of their own.
  WriteBarTiff(home_.At("in/standard.tif"), 1, 204.0f, 98.0f);
  WriteBarTiff(home_.At("in/fine.tif"), 1, 204.0f, 196.0f);
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  const struct {
    const char* file;
    bool halfLines;
  } rows[] = {{"standard.tif", true}, {"fine.tif", false}, {"standard.tif", true}, {"one.tif", false}};
  for (const auto& r : rows) {
    ASSERT_EQ(controller_->ProcessFile(home_.At(std::string("in/") + r.file).c_str()), kStatusOk) << r.file;
    EXPECT_EQ(controller_->Job().inputPage.halfLines, r.halfLines) << r.file;
    EXPECT_EQ(RecognitionJobGlobals().halfLines, r.halfLines) << r.file;
  }
  EXPECT_EQ(controller_->EndJob(), kStatusOk);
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

TEST_F(JobControllerTest, InputsThatAreNoPageImagesAreRefusedByNameAndChangeNothing) {
  home_.MakeFolder("in/folder.tif");
  ASSERT_EQ(mkfifo(home_.At("in/fifo.tif").c_str(), 0600), 0);
  home_.Write("in/report.pdf", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n");
  home_.Write("in/empty.tif", "");
  home_.Write("in/picture.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  // A PNG for which this job has no reader: read as a page image by its
  // bytes, refused because nothing reads it.
  home_.Write("in/scan.png", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16));
  struct Case {
    const char* name;
    Status status;
    std::string text;  // the job log's text for it
  };
  const std::string missing = home_.At("in/gone.tif");
  const Case cases[] = {
      {"notes.txt", kStatusInputRefused, home_.At("in/notes.txt") + " is a text file, not a page image (TIFF, PNG or JPEG)."},
      {"folder.tif", kStatusInputRefused, home_.At("in/folder.tif") + " is a folder, not a page image (TIFF, PNG or JPEG)."},
      {"fifo.tif", kStatusInputRefused, home_.At("in/fifo.tif") + " is a FIFO, not a page image (TIFF, PNG or JPEG)."},
      {"gone.tif", kStatusInputMissing, missing + " does not exist."},
      {"report.pdf", kStatusInputRefused, home_.At("in/report.pdf") + " is a PDF document, not a page image (TIFF, PNG or JPEG)."},
      {"empty.tif", kStatusInputRefused, home_.At("in/empty.tif") + " is an empty file, not a page image (TIFF, PNG or JPEG)."},
      {"picture.gif", kStatusInputRefused, home_.At("in/picture.gif") + " is a GIF image, not a page image (TIFF, PNG or JPEG)."},
  };
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  ASSERT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
  std::string log;
  for (const Case& c : cases) {
    FakeTrace().clear();
    EXPECT_EQ(controller_->ProcessFile(home_.At(std::string("in/") + c.name).c_str()), c.status) << c.name;
    EXPECT_EQ(TraceLines(), 0) << c.name;
    EXPECT_EQ(DocumentPages(), 1) << c.name;
    log += std::string("\n") + c.name + " -\n  " + c.text + "\n";
    EXPECT_EQ(ReadHostFile(controller_->Log().LogFile()->GetPath()), log) << c.name;
  }
  // /dev/null: a device, named as given.
  EXPECT_EQ(controller_->ProcessFile("/dev/null"), kStatusInputRefused);
  kwString text;
  ASSERT_EQ(FormatMessageText(kStatusInputRefused, nullptr, nullptr, nullptr, &text), kStatusOk);
  EXPECT_STREQ(text.GetText(), "/dev/null is a device, not a page image (TIFF, PNG or JPEG).");
  // The refusals ran no page; the page read before is still the document.
  EXPECT_EQ(controller_->Job().pagesFinished, 1);
  EXPECT_EQ(DocumentPages(), 1);
  const Status png = controller_->ProcessFile(home_.At("in/scan.png").c_str());
  if (png == kStatusNoImageReader) {
    ASSERT_EQ(FormatMessageText(png, nullptr, nullptr, nullptr, &text), kStatusOk);
    EXPECT_EQ(std::string(text.GetText()), "No image input of this installation reads " + home_.At("in/scan.png") + " (a PNG image).");
  } else {
    // A reader took it and found its data cut short: still named as the user's file.
    EXPECT_EQ(png, kStatusInputUnreadable);
  }
  controller_->EndJob();
}

TEST_F(JobControllerTest, APageWithNothingReadIsAWarningInTheLogWhenTheJobWantsText) {
  kwJobInfo& job = controller_->Job();
  job.outputFormatCount = 1;
  job.outputFormats[0] = 3;  // text
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/three.tif").c_str()), kStatusOk);
  EXPECT_EQ(job.pagesFinished, 3);
  EXPECT_EQ(controller_->PagesNothingRead(), 3);
  EXPECT_EQ(controller_->FilePagesNothingRead(), 3);
  EXPECT_EQ(controller_->PagesRead(), 0);
  EXPECT_EQ(DocumentPages(), 3);
  std::string log;
  for (int page = 1; page <= 3; ++page) log += "\nthree.tif -\n  Nothing was read on page " + std::to_string(page) + ".\n";
  EXPECT_EQ(ReadHostFile(controller_->Log().LogFile()->GetPath()), log);
  EXPECT_EQ(controller_->Log().GetStatus(), kStatusNothingRead);
  // Words on the page: read, and the count of the file starts again.
  UseStrategy("make:WORD*2");
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
  EXPECT_EQ(controller_->PagesRead(), 1);
  EXPECT_EQ(controller_->FilePagesNothingRead(), 0);
  EXPECT_EQ(controller_->PagesNothingRead(), 3);
  EXPECT_EQ(ReadHostFile(controller_->Log().LogFile()->GetPath()), log);
  controller_->EndJob();
  // An image-only job seeks no text: no warning, and a new job counts anew.
  job.outputFormats[0] = 1;
  UseStrategy("trace");
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  EXPECT_EQ(controller_->ProcessFile(home_.At("in/one.tif").c_str()), kStatusOk);
  EXPECT_EQ(controller_->PagesNothingRead(), 0);
  EXPECT_EQ(controller_->PagesRead(), 0);
  EXPECT_FALSE(controller_->Log().LogFile()->Exists());
  controller_->EndJob();
}

// A page image that the image input cannot read is named as the user's file,
// never with the texts of the recognizer's own data.
TEST_F(JobControllerTest, AnImageThatDoesNotReadIsNamedAsTheUsersFile) {
  const std::string whole = ReadHostFile(home_.At("in/one.tif"));
  home_.Write("in/cut.tif", whole.substr(0, 16));
  ASSERT_EQ(controller_->StartJob(), kStatusOk);
  ASSERT_EQ(controller_->StartDoc(), kStatusOk);
  const Status status = controller_->ProcessFile(home_.At("in/cut.tif").c_str());
  EXPECT_EQ(status, kStatusInputUnreadable);
  kwString text;
  ASSERT_EQ(FormatMessageText(status, nullptr, nullptr, nullptr, &text), kStatusOk);
  EXPECT_EQ(std::string(text.GetText()).rfind(home_.At("in/cut.tif") + " cannot be read: ", 0), 0u) << text.GetText();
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
