// The job controller: the work behind the automation's job methods. A job
// is StartJob, StartDoc, ProcessFile for each input file (each page through
// the blackboard and appended to the document file), FinishDoc (the export
// and the reports) and EndJob. One per process; it owns the job
// information, the status window and the job log.
#pragma once
#include <cstdint>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/joblog.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"

class kwStatusWindow;
class kwWindow;

// How a stop by the user ends the work.
constexpr int32_t kStopDiscard = 0;
constexpr int32_t kStopKeep = 1;
constexpr int32_t kStopSkipPage = 2;

class kwJobController {
 public:
  // Starts the image input, the bitmap cache, the renderer and checks the
  // font database's faces; a failure is left in the construction status.
  kwJobController();
  virtual ~kwJobController();
  kwJobController(const kwJobController&) = delete;
  kwJobController& operator=(const kwJobController&) = delete;
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  Status StartJob();
  Status StartDoc();
  // 9019 outside a started job (no status window). An input that is not a
  // readable page image is refused before it is read (inputfile.h), and so
  // are a scanner page and a page image that no image input of the
  // installation reads (9044).
  Status ProcessFile(const char* path);
  Status FinishDoc();
  Status EndJob();

  Status ProcessPage();
  Status OpenDocument();
  Status ReadPageImage();
  Status SavePageResult();
  // The job's document files, unless bKeepACD keeps them (force: always).
  Status DeleteDocumentFiles(bool force);
  Status WriteReports();
  Status OpenStatusWindow();
  // The status window's Stop: asks how to stop, then asks the run to stop.
  Status RequestStop();
  Status SetStatusWindowVisible(bool show);
  Status ShowPageBitmap(BitmapHandle bitmap);
  Status ShowSpy() { return kStatusOk; }
  Status GetImageFormats(kwString* out);
  Status GetDocFormats(kwString* out);

  kwJobInfo& Job() { return job_; }
  int32_t GetStopMode() const { return stopMode_; }
  kwStatusWindow* GetStatusWindow() const { return statusWindow_; }
  JobLog& Log() { return log_; }
  // Pages of the job on which words were read, and pages on which text was
  // sought and nothing was read (a warning in the job log); the second of
  // the last file alone. Zeroed by StartJob.
  int32_t PagesRead() const { return pagesRead_; }
  int32_t PagesNothingRead() const { return pagesNothingRead_; }
  int32_t FilePagesNothingRead() const { return filePagesNothingRead_; }

 private:
  void EnableMainWindow();
  // After a page's recognition: whether anything was read on it, counted.
  // false when nothing was read though the job wants text.
  bool CountPageText();

  kwJobInfo job_;
  kwStatusWindow* statusWindow_ = nullptr;
  kwWindow* owner_ = nullptr;
  JobLog log_;
  int32_t stopMode_ = kStopDiscard;
  int32_t pagesRead_ = 0;
  int32_t pagesNothingRead_ = 0;
  int32_t filePagesNothingRead_ = 0;
};

// Registers the controller's answer to the blackboard's job-status updates.
void RegisterJobControllerHooks();
