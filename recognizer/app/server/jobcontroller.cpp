/*
 * Carries a job from its input files to the exported document. StartJob opens the status window,
 * without which ProcessFile refuses to work, and StartDoc names the document file. ProcessFile
 * then hands its pages one at a time to ProcessPage, which reads the image, has it recognized and
 * saves the blackboard as a document page; FinishDoc exports the document and EndJob shows the
 * errors. The steps share job_, which holds the current file, page and bitmap. A stop arrives
 * through RequestStop, which leaves its choice in stopMode_ for ProcessPage to act on.
 */
#include "recognizer/app/server/jobcontroller.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>

#include "recognizer/app/appservices.h"
#include "recognizer/app/debugframe.h"
#include "recognizer/app/devicetext.h"
#include "recognizer/app/escapes.h"
#include "recognizer/app/export.h"
#include "recognizer/app/fontdb.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/app/server/inputfile.h"
#include "recognizer/app/statuswindow.h"
#include "recognizer/app/w3util.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/errorlog.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/bitmapdraw.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docbb/docbb.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/image/inputrequest.h"
#include "recognizer/image/pagerange.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr int32_t kTimerSavePage = 64;
constexpr int32_t kTimerFlushBlackboard = 65;
constexpr int32_t kTimerInitBlackboard = 68;
constexpr int32_t kTimerOpeningImage = 70;
constexpr int32_t kPhaseKind = 10;
constexpr int32_t kWorkImageKind = 0;
constexpr Status kStatusNoThunk = 9096;

// The value is passed on as a bitmap handle, for the status window to show.
void OnJobStatus(kwJobController* controller, int32_t value) {
  if (controller) controller->ShowPageBitmap(value);
}

void DeleteIfThere(kwFileSpec& file) {
  if (file.Exists()) file.DeleteFile(false);
}

void OnJobStop(kwJobController* controller) {
  if (controller) controller->RequestStop();
}

// The export code of the image-only PDF: a job that asks for it alone wants no text.
constexpr int16_t kImageOnlyExport = 1;

// Formats {1} give false and {1, 3} give true; an empty list gives false as well. The slot limit
// keeps the scan inside the array should the count be larger.
bool WantsText(const kwJobInfo& job) {
  for (int16_t i = 0; i < job.outputFormatCount && i < kJobFormatSlots; ++i)
    if (job.outputFormats[i] != kImageOnlyExport) return true;
  return false;
}

// Searches the children depth first and ends at the first word. The object itself is not tested,
// so CountPageText does that for the roots. A list ends at the EndNode sentinel, not at null.
bool HoldsWord(const kwBBO& object) {
  const kwBBOList& children = object.GetChildren();
  for (const kwBBOList::Node* n = children.FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
    if (n->object->GetType() == BBO_WORD || HoldsWord(*n->object)) return true;
  }
  return false;
}

}  // namespace

void RegisterJobControllerHooks() {
  SetJobStatusHandler(OnJobStatus);
  SetJobStopHandler(OnJobStop);
}

// As it is noexcept, a null from the pool makes the new expression skip the constructor and give
// null, which the caller has to test for.
void* kwJobController::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
void kwJobController::operator delete(void* block) noexcept { PoolFree(block); }

// A constructor cannot return a status, so a failure is left in ConstructionStatus(), which is not
// touched on success. The four starts form a chain: the first that fails keeps the later ones from
// running.
kwJobController::kwJobController() {
  RegisterJobControllerHooks();
  Status status = StartImageInput();
  if (status == kStatusOk) status = BStartup();
  if (status == kStatusOk) status = StartImageRender();
  if (status == kStatusOk) status = CheckFontDatabaseFaces();
  if (LoadEscapeThunk() != 1) {
    status = kStatusNoThunk;
    SetErrorMessageArgs(GetEscapeThunkName(), nullptr, nullptr);
  }
  if (status != kStatusOk) ConstructionStatus() = status;
}

kwJobController::~kwJobController() {
  if (statusWindow_) {
    statusWindow_->HideWindow();
    delete statusWindow_;
    statusWindow_ = nullptr;
  }
  EnableMainWindow();
  StartBusyCursor(0);
  SwitchStageTimer(kTimerInitBlackboard, nullptr, true);
  ReportMessage(0, kPhaseKind);
  StartRecognitionJob(&job_, this);
  // The bitmaps are freed and the blackboard is emptied while the image services still run; their
  // stops come after.
  SetLastStatus(BFreeAll(0));
  EndBusyCursor();
  SwitchStageTimer(kTimerFlushBlackboard, nullptr, true);
  ResetBlackboard();
  ClearBlackboardForJob();
  StopImageInput();
  BShutdown();
  StopImageRender();
  delete owner_;
}

void kwJobController::EnableMainWindow() {
  kwWindow* main = GetMainWindow();
  if (!main) return;
  main->SetEnabled(true);
  main->Invalidate(true);
}

Status kwJobController::StartJob() {
  // A stop chosen in an earlier job does not decide how this one stops.
  stopMode_ = kStopDiscard;
  pagesRead_ = pagesNothingRead_ = filePagesNothingRead_ = 0;
  job_.inputPage.fileNumber = 0;
  // A job that gives no image count is taken as a job of one image.
  if (job_.imageCount == 0) job_.imageCount = 1;
  log_.Start();
  return OpenStatusWindow();
}

Status kwJobController::OpenStatusWindow() {
  kwWindow* main = GetMainWindow();
  if (!main) return kStatusWrongObject;
  kwRect frame;
  main->GetRect(&frame);
  // The main window stays disabled while the job runs; EnableMainWindow undoes this in EndJob and
  // in the destructor.
  main->SetEnabled(false);
  delete owner_;
  owner_ = new kwWindow(nullptr, "", 0);
  if (!owner_) return kStatusNoMemory;
  owner_->SetHandle(job_.parentWindow);
  if (statusWindow_) {
    statusWindow_->HideWindow();
    delete statusWindow_;
  }
  statusWindow_ = new kwStatusWindow(this, frame, owner_, job_.parentWindow);
  if (!statusWindow_) return kStatusNoMemory;
  const Status status = statusWindow_->Create(true);
  statusWindow_->Start();
  return status;
}

Status kwJobController::StartDoc() {
  // ProcessFile raises this for each file. When a page is added to a document that already has
  // pages, OpenDocument replaces it with their count plus one.
  job_.documentPageNumber = 0;
  job_.documentFile.Set(job_.outBaseName.GetText(), kDocumentFileKind, 0, job_.outPath.GetText());
  if (statusWindow_) statusWindow_->ShowImageInfo(job_);
  Status status = TheBlackboard().StartDocResources();
  if (status == kStatusOk) status = DocumentFontTable().Clear();
  log_.Record(&job_, status);
  return status;
}

// Gives back the status of the first page that fails and leaves the file's later pages undone. A
// refused file is recorded here; a page's status is recorded by ProcessPage, so the loop at the
// end records nothing.
Status kwJobController::ProcessFile(const char* path) {
  if (!statusWindow_ || !path) return kStatusWrongObject;
  Status status = job_.inputPage.fileSpec.SetFromFilePath(path);
  if (status != kStatusOk) {
    log_.Record(&job_, status);
    return status;
  }
  ++job_.inputPage.fileNumber;
  ++job_.documentPageNumber;
  filePagesNothingRead_ = 0;
  // What is not a page image is refused by name before anything opens it
  // for reading: a FIFO or a device would hold the job up, and a PDF or a
  // text file would otherwise pass as a file without pages.
  ImageFileKind kind = ImageFileKind::kOther;
  // CheckInputFile lets a scanner path pass, so it has to be caught before that call.
  if (IsScannerPath(path)) {
    // The document keeps its pages' images as files; a job takes none from a scanner.
    SetErrorMessageArgs(path, "a scanner page", nullptr);
    status = RecordError(kStatusInputRefused);
  } else {
    status = CheckInputFile(path, nullptr, &kind);
  }
  const int16_t pages = status == kStatusOk ? SelectReadFormat(job_.inputPage.fileSpec.GetPath(), -1) : 0;
  // The first bytes were those of a page image, yet no pages were found in the file. The message
  // names the kind that was seen.
  if (status == kStatusOk && pages <= 0) {
    SetErrorMessageArgs(path, ImageFileKindText(kind), nullptr);
    status = RecordError(kStatusNoImageReader);
  }
  if (status != kStatusOk) {
    // Otherwise the log entry would be made with the page count of the file before.
    job_.inputPage.pageCount = 0;
    log_.Record(&job_, status);
    return status;
  }
  job_.inputPage.pageCount = pages;
  for (int16_t i = 0; i < pages && status == kStatusOk; ++i) {
    job_.inputPage.pageIndex = i;
    status = ProcessPage();
  }
  return status;
}

// Each step runs only when those before it succeeded, while the blackboard reset and the log entry
// near the end are reached whatever the status. One page's objects therefore do not stay for the
// next.
Status kwJobController::ProcessPage() {
  StartStageTimers();
  if (statusWindow_) statusWindow_->ShowImageInfo(job_);
  StartBusyCursor(0);
  SwitchStageTimer(kTimerInitBlackboard, nullptr, true);
  ReportMessage(0, kPhaseKind);
  Status status = StartRecognitionJob(&job_, this);
  SetLastStatus(BFreeAll(0));
  EndBusyCursor();
  bool nothingRead = false;
  if (status == kStatusOk) status = OpenDocument();
  if (status == kStatusOk) status = ReadPageImage();
  if (status == kStatusOk) {
    if (statusWindow_) statusWindow_->OpenPageView(job_);
    job_.documentPage.fileSpec = job_.inputPage.fileSpec;
    job_.documentPage.pageIndex = job_.inputPage.pageIndex;
    status = RecognizePage(&job_);
    // An ok from RecognizePage is not enough: the last status, set anew from BFreeAll above, has
    // to be ok too.
    if (status == kStatusOk) status = GetLastStatus(true);
    if (status == kStatusOk) nothingRead = !CountPageText();
    // Bits 8 and 16 choose the blackboard's two reports, so 24 gives both; bits 1, 2 and 4 belong
    // to WriteReports. This has to come before ResetBlackboard, which empties what is reported.
    if (KSGlobals().logMemory != 0) {
      if (std::ostream* log = GetErrorLogStream()) {
        *log << "\n=== BlackBoard memory for file '" << job_.inputPage.fileSpec.GetPath() << "' ===\n";
        // The blackboard's report comes from the recognizer that registered it.
        if (kwMemoryReportWriter writer = GetMemoryReportWriter()) {
          if (KSGlobals().logMemory & 8) writer(*log, 0);
          if (KSGlobals().logMemory & 16) {
            *log << "\n";
            writer(*log, 1);
          }
        }
        log->flush();
      }
    }
    if (statusWindow_) statusWindow_->ClosePageView(job_);
    // The page view is closed before the bitmap goes. The -1 then marks that the job holds none,
    // so the handle is not used or freed again.
    if (job_.inputPage.bitmap > 0) FreeBitmapHandle(job_.inputPage.bitmap);
    job_.inputPage.bitmap = -1;
    if (status == kStatusOk) status = SavePageResult();
  }
  SwitchStageTimer(kTimerFlushBlackboard, nullptr, true);
  ResetBlackboard();
  // Skipping turns the status to ok, so that ProcessFile goes on with the next page. Discarding
  // deletes the document files even when keepDocument is set. With kStopKeep neither happens: the
  // pages saved so far stay, and kStatusUserStop ends the file.
  if (status == kStatusUserStop) {
    if (stopMode_ == kStopSkipPage)
      status = kStatusOk;
    else if (stopMode_ == kStopDiscard)
      DeleteDocumentFiles(true);
  }
  if (status == kStatusOk) ++job_.pagesFinished;
  log_.Record(&job_, status);
  if (status == kStatusOk && nothingRead) {
    // A warning, not a failure: the page is in the document, with no text.
    char page[32];
    // pageIndex counts from 0, so index 0 is told as "page 1".
    std::snprintf(page, sizeof page, "page %d", job_.inputPage.pageIndex + 1);
    SetErrorMessageArgs(page, nullptr, nullptr);
    log_.Record(&job_, kStatusNothingRead);
  }
  return status;
}

// A job that wants no text answers true and counts nothing, so its pages do not bring the warning
// that nothing was read.
bool kwJobController::CountPageText() {
  if (!WantsText(job_)) return true;
  const kwBBOList* roots = TheBlackboard().GetRootList();
  bool read = false;
  if (roots)
    for (const kwBBOList::Node* n = roots->FirstNode(); n != kwBBOList::EndNode() && !read; n = n->forward[0])
      read = n->object->GetType() == BBO_WORD || HoldsWord(*n->object);
  if (read) {
    ++pagesRead_;
  } else {
    ++pagesNothingRead_;
    ++filePagesNothingRead_;
  }
  return read;
}

// Decides whether the page starts a document or joins one. Without appendPages, the first page of
// a file removes a document already there. Otherwise the pages are counted: a document of 2 pages
// makes this one number 3, and one of no pages is deleted and gives number 1.
Status kwJobController::OpenDocument() {
  if (!job_.documentFile.Exists()) return kStatusOk;
  if (!job_.appendPages && job_.inputPage.pageIndex == 0) {
    job_.documentFile.DeleteFile(false);
    return kStatusOk;
  }
  kwDoc* doc = new kwDoc(job_.documentFile, false);
  if (!doc) return kStatusNoMemory;
  Status status = TakeConstructionStatus();
  if (status == kStatusOk) {
    const int16_t pages = doc->GetPageCount();
    // The count is taken first and the object deleted before its file is, so that the document is
    // not in use when the file goes.
    delete doc;
    if (pages == 0) job_.documentFile.DeleteFile(false);
    job_.documentPageNumber = static_cast<int16_t>(pages + 1);
    return status;
  }
  delete doc;
  return status;
}

Status kwJobController::ReadPageImage() {
  kwInputImageRequest request;
  PushStageTimer();
  SwitchStageTimer(kTimerOpeningImage, nullptr, true);
  ReportMessage(1, kPhaseKind);
  // ShowImageInfo is called below before the new image is read, so the values of the page before
  // are cleared first.
  job_.inputPage.imageInfo.yResolution = 0;
  job_.inputPage.halfLines = false;
  if (statusWindow_) statusWindow_->ShowImageInfo(job_);
  const char* path = job_.inputPage.fileSpec.GetPath();
  Status status = kStatusOk;
  // The request holds 255 characters and the end mark: a longer path is refused, not cut.
  if (std::strlen(path) >= sizeof request.path) {
    status = kStatusWrongObject;
  } else {
    std::memcpy(request.path, path, std::strlen(path) + 1);
    request.page = job_.inputPage.pageIndex;
    SetJobResolutionRange(request);
    // An ok status passes through unchanged; a failure to open or read comes back as an input
    // status that names the user's file.
    status = NameImageReadFailure(OpenInputImage(request), path);
  }
  if (status == kStatusOk) {
    // The description is the page's own; the recognizer reads a copy at
    // 300 dpi of a page outside its range.
    job_.inputPage.bitmap = request.bitmap;
    job_.inputPage.halfLines = request.rowsDoubled != 0 || request.columnsDoubled != 0;
    status = BGetInfo(request.bitmap, &job_.inputPage.imageInfo);
    BitmapHandle working = -1;
    if (status == kStatusOk)
      status = BringPageIntoRange(request.bitmap, request.rowsDoubled != 0, request.columnsDoubled != 0, &working);
    // working stays -1 when no copy was made, and the bitmap is used as it was read. Otherwise the
    // copy takes its place and the first one is freed, so the job owns a single bitmap. pageRect
    // is then that of the bitmap in use, while imageInfo keeps describing the page as read.
    if (working > 0) {
      FreeBitmapHandle(request.bitmap);
      job_.inputPage.bitmap = working;
    }
    kwBitmapInfo read;
    if (status == kStatusOk) status = BGetInfo(job_.inputPage.bitmap, &read);
    job_.inputPage.pageRect = read.rect;
    if (statusWindow_) statusWindow_->ShowImageInfo(job_);
  }
  PopStageTimer();
  return status;
}

Status kwJobController::SavePageResult() {
  PushStageTimer();
  SwitchStageTimer(kTimerSavePage, nullptr, true);
  kwDocBB* doc = new kwDocBB(job_);
  Status status = doc ? TakeConstructionStatus() : kStatusNoMemory;
  ReportMessage(9, kPhaseKind);
  if (status == kStatusOk) status = doc->BuildFromBlackboard(TheBlackboard(), job_);
  if (status == kStatusOk) status = doc->Save();
  if (doc) {
    // The page is released after a failed build or save too; the result of the release counts only
    // when nothing failed before it.
    const Status released = doc->ReleasePage();
    if (status == kStatusOk) status = released;
  }
  PopStageTimer();
  delete doc;
  return status;
}

Status kwJobController::FinishDoc() {
  job_.outBaseName.AssignText(job_.documentFile.GetStem());
  Status status = ExportDocument(job_, 0, 0);
  FreeScaledFonts();
  // Has to follow the export, which works from the document. With keepDocument set the files stay.
  DeleteDocumentFiles(false);
  // Ends the running stage before WriteReports prints the times.
  SwitchStageTimer(kTimerStop, nullptr, false);
  WriteReports();
  if (KSGlobals().logLeaks) LogPoolStatistics();
  log_.Record(&job_, status);
  return status;
}

Status kwJobController::EndJob() {
  if (statusWindow_) {
    statusWindow_->HideWindow();
    delete statusWindow_;
    statusWindow_ = nullptr;
  }
  EnableMainWindow();
  log_.Record(&job_, kStatusOk);
  return log_.ShowErrors(&job_);
}

// force overrides keepDocument: ProcessPage passes true for a discarded job, FinishDoc passes
// false.
Status kwJobController::DeleteDocumentFiles(bool force) {
  if (!force && job_.keepDocument) return kStatusOk;
  DeleteIfThere(job_.documentFile);
  kwFileSpec image(job_.documentFile.GetStem(), kWorkImageKind, 0, job_.documentFile.GetFolder());
  DeleteIfThere(image);
  // ProcessPage sets documentPage to the input file, so this test of the kind is what keeps a
  // user's file of another kind from being deleted.
  if (job_.documentPage.fileSpec.GetKind() == kWorkImageKind) DeleteIfThere(job_.documentPage.fileSpec);
  // The work images of this job's pages only: a wildcard over the folder
  // would take other jobs' images that share the stem's first characters.
  for (int16_t page = 1; page <= job_.documentPageNumber; ++page) {
    kwFileSpec work;
    NamePageWorkImage(job_, page, &work);
    DeleteIfThere(work);
  }
  return kStatusOk;
}

Status kwJobController::WriteReports() {
  std::ostream* log = GetErrorLogStream();
  if (!log) return kStatusOk;
  // The headings name the file processed last, as job_ holds only the current one.
  const char* path = job_.inputPage.fileSpec.GetPath();
  const KSState& ks = KSGlobals();
  if (ks.logTiming) {
    *log << "\n=== Timing for file '" << path << "' ===\n";
    ReportStageTimes(*log);
    log->flush();
  }
  // The mask 7 covers the three reports below; a value of 5, for example, prints the lowest free
  // memory and the totals.
  if (ks.logMemory & 7) {
    *log << "\n=== Memory Stats for file '" << path << "' ===\n";
    if (ks.logMemory & 1) *log << "Min mem left is " << GetLowestFreeMemory() << "\n";
    if (ks.logMemory & 2) ReportMemoryChanges(*log);
    if (ks.logMemory & 4) ReportMemoryTotals(*log);
    log->flush();
  }
  return kStatusOk;
}

Status kwJobController::RequestStop() {
  int32_t answer = 0;
  // The dialog is built over the job itself, so that it offers what the
  // job allows (an earlier page to keep, images left to skip to).
  if (job_.confirmStop && statusWindow_) {
    // The dialog is built in a block of the pool, so its destructor has to be called by hand
    // before the block is freed.
    void* block = PoolAlloc(sizeof(AbortDlg), 0, PoolGlobals().ui);
    if (!block) return kStatusNoMemory;
    AbortDlg* dlg = new (block) AbortDlg(statusWindow_, job_);
    answer = dlg->Execute();
    dlg->~AbortDlg();
    PoolFree(block);
  }
  switch (answer) {
    case kAbortGoOn:
      // Returns before RequestUserStop, so no stop is raised and the job goes on.
      return kStatusOk;
    case kAbortKeepDocument:
      stopMode_ = kStopKeep;
      break;
    case kAbortDiscardDocument:
    case kAbortDiscardFirst:
      stopMode_ = kStopDiscard;
      break;
    case kAbortSkipPage:
      stopMode_ = kStopSkipPage;
      break;
    default:
      break;
  }
  // Raised only after stopMode_ is set, because ProcessPage reads the mode once the work comes
  // back with kStatusUserStop.
  return RequestUserStop();
}

Status kwJobController::SetStatusWindowVisible(bool show) {
  if (statusWindow_) statusWindow_->Show(show);
  PumpMessages(true);
  return kStatusOk;
}

Status kwJobController::ShowPageBitmap(BitmapHandle bitmap) {
  if (!statusWindow_) return kStatusWrongObject;
  return statusWindow_->SetPageBitmap(bitmap);
}

namespace {

// Each name gets a comma after it, the last one too: "a" and "b" give "a,b,". The names are added
// to what out already holds.
Status AppendList(const char* const* list, kwString* out) {
  if (!list) return kStatusNoMemory;
  for (const char* const* p = list; *p; ++p) {
    out->AppendText(*p);
    out->AppendText(",");
  }
  return kStatusOk;
}

}  // namespace

Status kwJobController::GetImageFormats(kwString* out) {
  char** list = nullptr;
  if (GetImportFormatList(&list) != kStatusOk || !list) return kStatusNoMemory;
  return AppendList(list, out);
}

Status kwJobController::GetDocFormats(kwString* out) { return AppendList(ListExportFormats(GetAppInstance()), out); }
