#include "tools/kwtool/rundoc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/image/doc.h"
#include "recognizer/image/docbb/docbb.h"
#include "recognizer/image/filename.h"
#include "tools/kwtool/kwtool.h"

namespace {

constexpr const char* kRunDocGroup = "run";
// The stage timer of building and saving a page.
constexpr int32_t kTimerSavePage = 64;

// The folder of a path ("." for none) and whether it is one.
bool FolderExists(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat sb;
  return stat(folder.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the document was built in the work folder, which it leaves with the run.
bool InWorkFolder(const kwFileSpec& fileName) {
  const char* work = GetWorkTempFolder();
  return work[0] && SameFile(fileName.GetFolder(), work);
}

// A document that opens with no page is no document of this run: it goes.
Status OpenDocument(kwJobInfo& job, int16_t index) {
  if (!job.documentFile.Exists()) return kStatusOk;
  if (!job.appendPages && index == 0) return job.documentFile.DeleteFile(false);
  kwDoc* doc = new kwDoc(job.documentFile, false);
  if (!doc) return RecordError(kStatusNoMemory);
  Status status = TakeConstructionStatus();
  bool empty = status == kStatusOk && doc->GetPageCount() == 0;
  delete doc;
  if (empty) status = job.documentFile.DeleteFile(false);
  return status;
}

// The page built from the blackboard and appended to the document file.
Status SavePage(kwJobInfo& job) {
  kwDocBB* doc = new kwDocBB(job);
  if (!doc) return RecordError(kStatusNoMemory);
  Status status = TakeConstructionStatus();
  if (status == kStatusOk) status = doc->BuildFromBlackboard(TheBlackboard(), job);
  if (status == kStatusOk) status = doc->Save();
  Status released = doc->ReleasePage();
  if (status == kStatusOk) status = released;
  delete doc;
  return status;
}

}  // namespace

int ReadRunDocOption(int argc, char** argv, int* i, RunDocument* d, int* code) {
  const char* a = argv[*i];
  bool isDoc = std::strcmp(a, "--doc") == 0;
  if (!isDoc && std::strcmp(a, "--text") != 0) return 0;
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
    *code = UsageError(kRunDocGroup, isDoc ? "--doc needs OUT.qsd" : "--text needs OUT.txt");
    return -1;
  }
  (isDoc ? d->doc : d->text) = argv[++*i];
  return 1;
}

int CheckRunDocOptions(const RunDocument& d, size_t images, bool append) {
  if (!d.Wanted()) return 0;
  if (images > 1 && !append)
    return UsageError(kRunDocGroup, "--doc and --text take the pages of one image, or of several with --append");
  if (!d.doc.empty() && d.doc == d.text) return UsageError(kRunDocGroup, "--doc and --text name one file: ", d.doc.c_str());
  for (const std::string* out : {&d.doc, &d.text})
    if (!out->empty() && !FolderExists(*out)) {
      std::fprintf(stderr, "kwtool: %s: %s\n", out->c_str(), std::strerror(ENOENT));
      return kExitStatus;
    }
  return 0;
}

Status BeginRunPage(RunDocument& d, kwJobInfo& job, const std::string& image, int16_t index) {
  if (Status status = job.inputPage.fileSpec.SetFromFilePath(image.c_str()); status != kStatusOk) return status;
  job.inputPage.pageIndex = index;
  if (!d.Wanted()) return kStatusOk;
  // Every file of the run goes into the document of its first page.
  if (!d.built) {
    d.built = new kwFileSpec(job.documentFile);
    if (!d.built) return RecordError(kStatusNoMemory);
  } else {
    job.documentFile = *d.built;
  }
  return OpenDocument(job, index);
}

Status SaveRunPage(RunDocument& d, kwJobInfo& job) {
  if (!d.Wanted()) return kStatusOk;
  PushStageTimer();
  SwitchStageTimer(kTimerSavePage, nullptr, true);
  Status status = SavePage(job);
  PopStageTimer();
  return status;
}

int FinishRunDocument(RunDocument& d, int code) {
  if (!d.built) return code;
  std::string built = d.built->GetPath();
  if (code == kExitOk && !d.text.empty()) {
    kwDoc* doc = new kwDoc(*d.built, false);
    Status status = doc ? TakeConstructionStatus() : RecordError(kStatusNoMemory);
    if (status == kStatusOk) status = ExportDocumentText(*doc, d.text.c_str());
    delete doc;
    code = ReportStatus(status, d.text.c_str());
  }
  if (code == kExitOk && !d.doc.empty() && !SameFile(built, d.doc))
    // The copy takes the target's name only when all of it was written.
    code = ReportStatus(CopyOneFile(d.doc.c_str(), built.c_str()), d.doc.c_str());
  if (InWorkFolder(*d.built)) unlink(built.c_str());
  delete d.built;
  d.built = nullptr;
  return code;
}
