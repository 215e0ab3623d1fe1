#include "recognizer/app/joblog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "recognizer/app/w3util.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/resstring.h"

namespace {

constexpr int32_t kJobLogKind = 14;
constexpr int32_t kErrorsHelpTopic = 14;
constexpr int32_t kAbortHelpTopic = 13;
constexpr size_t kLogLineChars = 399;

}  // namespace

void JobLog::Start() {
  status_ = kStatusOk;
  // The log lives in the state folder; the folder is made here so that the
  // first failure of a fresh installation is not lost.
  char folder[kHostPathChars];
  if (!StateFolderPath("log", folder, sizeof folder)) folder[0] = 0;
  logFile_.Set("job", kJobLogKind, 0, folder);
  if (logFile_.Exists()) logFile_.DeleteFile(true);
}

Status MakeJobLogEntry(kwJobInfo* job, Status status, std::string* entry) {
  kwResString message;
  std::string text;
  if (message.Load(status) == kStatusOk) {
    text = message.GetText();
    // A text with arguments takes those of the failure, as its message box would.
    kwString filled;
    if (text.find('%') != std::string::npos &&
        FormatMessageText(status, nullptr, nullptr, nullptr, &filled) == kStatusOk && filled.GetText())
      text = filled.GetText();
  } else {
    const Status loaded = message.Load(kStatusGenericText);
    if (loaded != kStatusOk) return loaded;
    // The generic text takes the code where it has a "%d" (filled as text,
    // never as a format); the code follows in brackets all the same.
    text = message.GetText();
    const size_t mark = text.find("%d");
    if (mark != std::string::npos) text.replace(mark, 2, std::to_string(status));
    text += "[" + std::to_string(status) + "]";
  }
  *entry = "\n";
  if (job->inputFeedback.GetLength() > 0)
    *entry += job->inputFeedback.GetText();
  else
    *entry += job->inputPage.fileSpec.GetNameExt();
  *entry += " -\n  ";
  *entry += text;
  *entry += "\n";
  return kStatusOk;
}

Status JobLog::Record(kwJobInfo* job, Status status) {
  if (status == kStatusOk || status == kStatusUserStop) return kStatusOk;
  status_ = status;
  std::string entry;
  const Status made = MakeJobLogEntry(job, status, &entry);
  if (made != kStatusOk) return made;
  const char* path = logFile_.GetPath();
  std::FILE* f = path[0] ? std::fopen(path, "a") : nullptr;
  if (!f) return kStatusFileFailed;
  const size_t wrote = std::fwrite(entry.data(), 1, entry.size(), f);
  const bool closed = std::fclose(f) == 0;
  return wrote == entry.size() && closed ? kStatusOk : kStatusFileFailed;
}

Status JobLog::ShowErrors(kwJobInfo* job) {
  if (status_ == kStatusOk) return kStatusOk;
  std::unique_ptr<kwWindow> owner(new kwWindow(nullptr, "", 0));
  if (!owner) return kStatusNoMemory;
  owner->SetHandle(job->parentWindow);
  {
    void* block = PoolAlloc(sizeof(ProcErrDlg), 0, PoolGlobals().ui);
    if (!block) return kStatusNoMemory;
    ProcErrDlg* dlg = new (block) ProcErrDlg(owner.get(), job, &logFile_);
    dlg->Execute();
    dlg->~ProcErrDlg();
    PoolFree(block);
  }
  // The owner stands for the client's window: that window is not ours to destroy.
  owner->SetHandle(0);
  return kStatusOk;
}

ProcErrDlg::ProcErrDlg(kwWinBase* parent, kwJobInfo* job, kwFileSpec* logFile)
    : kwModalDlg(parent), job_(job), logFile_(logFile) {}

Status ProcErrDlg::FillLogText() {
  text_.clear();
  text_.reserve(2048);
  const char* path = logFile_ ? logFile_->GetPath() : "";
  std::FILE* f = path[0] ? std::fopen(path, "r") : nullptr;
  Status status = kStatusOk;
  if (!f) {
    status = kStatusFileFailed;
  } else {
    char line[kLogLineChars + 1];
    while (std::fgets(line, sizeof line, f)) {
      size_t n = std::strlen(line);
      if (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
      text_.append(line, n);
      text_ += "\r\n";
    }
    std::fclose(f);
  }
  SetItemText(kJobLogTextId, text_.c_str());
  return status;
}

bool ProcErrDlg::OnInitDialog() {
  FillLogText();
  job_->pagesFinished = 0;
  OnInitHook();
  SetItemFocus(kDialogOk);
  return true;
}

int32_t ProcErrDlg::OnControl(int32_t id) {
  if (id == kDialogOk) return 0;
  if (id == kJobDialogHelpId) ShowHelpTopic(kErrorsHelpTopic);
  return 1;
}

AbortDlg::AbortDlg(kwWinBase* parent, const kwJobInfo& job) : kwModalDlg(parent) {
  job_.CopyFrom(job);
  // Without the job's counters the dialog would never offer to keep the
  // pages done or to skip the page.
  job_.documentPageNumber = job.documentPageNumber;
  job_.inputPage.fileNumber = job.inputPage.fileNumber;
}

bool AbortDlg::OnInitDialog() {
  const bool earlier = job_.documentPageNumber > 1;
  ShowItem(kAbortKeepDocument, earlier);
  ShowItem(kAbortDiscardDocument, earlier);
  ShowItem(kAbortDiscardFirst, !earlier);
  // Images remain while fewer files were started than the job has.
  EnableItem(kAbortSkipPage, job_.imageCount != job_.inputPage.fileNumber);
  SetItemFocus(earlier ? kAbortKeepDocument : kAbortDiscardFirst);
  return true;
}

int32_t AbortDlg::OnControl(int32_t id) {
  if (id >= kAbortGoOn && id <= kAbortDiscardFirst) return 0;
  if (id == kJobDialogHelpId) ShowHelpTopic(kAbortHelpTopic);
  return 1;
}
