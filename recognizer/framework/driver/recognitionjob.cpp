#include "recognizer/framework/driver/recognitionjob.h"

#include <cstdio>
#include <cstring>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/image/inputrequest.h"
#include "recognizer/image/markview.h"
#include "recognizer/recog/core/speller.h"

namespace {

// The point pool: fixed blocks of one ring point, 20000 a page.
constexpr size_t kPointBlockBytes = kPointPoolBlockBytes;
constexpr int32_t kPointBlocks = 20000;

// The image file kind of the kept work image (".qsi").
constexpr int32_t kWorkImageFileKind = 0;
// The stem's characters kept before the page number.
constexpr size_t kPageStemChars = 5;

// The speller, the blackboard and the strategy go, what modules keep in the
// page pools is forgotten, then the page pools go and are made anew; the
// blackboard's root list comes from the new blackboard pool.
Status ResetPageBlackboard() {
  kwBlackboard& bb = TheBlackboard();
  bb.CloseSpeller();
  bb.Clear();
  FreeStrategy();
  ForgetPagePoolPointers();
  PoolState& pools = PoolGlobals();
  if (pools.bbPool) FreePool(&pools.bbPool);
  if (pools.pointPool) FreePool(&pools.pointPool);
  Status status = CreatePool(&pools.bbPool);
  if (status == kStatusOk) status = CreateFixedPool(&pools.pointPool, kPointBlockBytes, kPointBlocks);
  if (status == kStatusOk) {
    pools.lastPool = pools.bbPool;
    status = bb.Setup();
  }
  return status;
}

// The strategy file's folder as the loader joins it: with a final "/".
Status LoadJobStrategy(kwJobInfo& job) {
  const char* folder = job.strategyFile.GetFolder();
  size_t length = std::strlen(folder);
  char joined[4096];
  int n = std::snprintf(joined, sizeof joined, "%s%s", folder, length > 0 && folder[length - 1] != '/' ? "/" : "");
  if (n < 0 || static_cast<size_t>(n) >= sizeof joined) return RecordError(kStatusWrongObject);
  return LoadStrategy(joined, job.strategyFile.GetStem());
}

}  // namespace

RecognitionJobState& RecognitionJobGlobals() {
  static RecognitionJobState state;
  static bool registered = (RegisterStateReset(ResetRecognitionJobState), true);
  (void)registered;
  return state;
}

void ResetRecognitionJobState() { RecognitionJobGlobals() = RecognitionJobState(); }

Status ResetBlackboard() { return ResetPageBlackboard(); }

Status StartRecognitionJob(kwJobInfo* job, kwJobController* controller) {
  // The reset's statuses do not stop the start: a blackboard that could not
  // be made fails the page that needs it.
  ResetPageBlackboard();
  RecognitionJobState& g = RecognitionJobGlobals();
  g.job = job;
  g.controller = controller;
  if (!job) return RecordError(kStatusWrongObject);
  g.languageId = job->languageId;
  SetSpellerLanguage(job->languageId);
  Status status = LoadJobStrategy(*job);
  if (status == kStatusOk) status = EnsureBuiltinTableResource();
  if (status == kStatusOk) status = CreateStrategyKS();
  g.jobType = job->jobType;
  return status;
}

Status RecognizePage(kwJobInfo* job) {
  if (!job) return RecordError(kStatusWrongObject);
  RecognitionJobGlobals().halfLines = job->inputPage.halfLines;
  PoolState& pools = PoolGlobals();
  pools.bboPool = pools.bbPool;
  pools.ksPool = pools.bbPool;
  NameTimers();
  kwBlackboard& bb = TheBlackboard();
  Status status = bb.OpenSpeller();
  // A language whose dictionary is not installed reads its pages without
  // one: the speller then accepts no word. Only a lack of memory stops the page.
  if (status == kStatusWrongObject) status = kStatusOk;
  kwPageBBO* page = nullptr;
  if (status == kStatusOk) {
    page = new (pools.bbPool) kwPageBBO(BBO_PAGE, job->inputPage.pageRect);
    if (!page) status = RecordError(kStatusNoMemory);
  }
  if (page) {
    Status made = TakeConstructionStatus();
    if (made != kStatusOk) {
      delete page;
      page = nullptr;
      status = made;
    }
  }
  if (page) {
    page->SetResolution(job->inputPage.bitmap, kScannedImage);
    if (!bb.AddRoot(page)) {
      delete page;
      page = nullptr;
      status = RecordError(kStatusNoMemory);
    }
  }
  if (page && job->documentFile.Exists()) status = ReadDocFontTable(job->documentFile);
  if (page && status == kStatusOk) status = page->AddJobZones(*job);
  // Also for a page that failed: the strategy run's view of the job and the page counter.
  StrategyRunState& run = StrategyRunGlobals();
  run.graphicFeedback = job->graphicFeedback != 0;
  run.markView = job->spyView;
  ++run.pageCounter;
  if (page && status == kStatusOk) {
    kwProcedure* procedure = GetProcedure(0);
    status = procedure ? procedure->Run(page) : RecordError(kStatusMissing);
    if (status == kStatusOk) status = SavePageWorkImage(page, job);
  }
  RecognitionJobGlobals().job = nullptr;
  return status;
}

void ClearBlackboardForJob() { TheBlackboard().DeleteResources(); }

namespace {
// Set once by the application when it is linked; not process state.
JobStatusHandler jobStatusHandler = nullptr;
}  // namespace

void SetJobStatusHandler(JobStatusHandler handler) { jobStatusHandler = handler; }

void UpdateJobStatus(int32_t value) {
  kwJobController* controller = RecognitionJobGlobals().controller;
  if (controller && jobStatusHandler) jobStatusHandler(controller, value);
}

void NamePageWorkImage(const kwJobInfo& job, int16_t documentPage, kwFileSpec* file) {
  const kwJobInfo& record = job;
  const char* stem = record.outBaseName.GetText();
  if (!stem || stem[0] == '\0') stem = record.documentFile.GetStem();
  char name[4096];
  if (record.appendPages == 1)
    std::snprintf(name, sizeof name, "%s", stem);
  else
    std::snprintf(name, sizeof name, "%.*s%03d", static_cast<int>(kPageStemChars), stem, documentPage);
  file->Set(name, kWorkImageFileKind, 0, record.documentFile.GetFolder());
}

Status SavePageWorkImage(kwPageBBO* page, kwJobInfo* job) {
  if (!page || !job) return RecordError(kStatusWrongObject);
  kwImageHandle work = page->GetResolution(kWorkImage);
  if (work <= 0 || work == page->GetResolution(kScannedImage)) return kStatusOk;
  kwFileSpec file;
  NamePageWorkImage(*job, job->documentPageNumber, &file);
  const char* path = file.GetPath();
  kwInputImageRequest request;
  // The request holds 255 characters and the end mark: a longer path is not cut.
  if (!path || path[0] == '\0' || std::strlen(path) >= sizeof request.path) return RecordError(kStatusWrongObject);
  std::memcpy(request.path, path, std::strlen(path) + 1);
  request.bitmap = work;
  request.appendPage = job->appendPages == 1 ? 1 : 0;
  Status status = WriteImageFile(request);
  if (status != kStatusOk) return status;
  kwSavedImageRecord& saved = job->savedImage;
  saved.SetText(0, request.path);
  for (int32_t i = 1; i < 4; ++i) saved.SetText(i, "");
  saved.value = request.bitmap;
  saved.value1 = request.formatNumber;
  saved.value2 = request.appendPage;
  saved.pending = 0;
  return status;
}
