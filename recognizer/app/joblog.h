// The job log: one entry per failed job step appended to "job.log" in the
// state folder's "log" folder, shown at the end of a job over the client's
// window; and the dialog that asks how to stop a job.
#pragma once
#include <cstdint>
#include <string>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/modaldlg.h"
#include "recognizer/image/filename.h"

// The stop dialog's answers.
constexpr int32_t kAbortGoOn = 3060;
constexpr int32_t kAbortKeepDocument = 3061;
constexpr int32_t kAbortDiscardDocument = 3062;
constexpr int32_t kAbortSkipPage = 3063;
constexpr int32_t kAbortDiscardFirst = 3064;
constexpr int32_t kJobLogTextId = 3080;
constexpr int32_t kJobDialogHelpId = 5000;

class JobLog {
 public:
  JobLog() = default;
  // A new job: no failure, the old log file deleted, its folder made.
  void Start();
  // An entry for every status but -100 and 9026; -100, 9016 when the file
  // cannot be written, or the text's status when no message text exists.
  Status Record(kwJobInfo* job, Status status);
  // The error dialog over the client's window when the job had a failure.
  Status ShowErrors(kwJobInfo* job);
  Status GetStatus() const { return status_; }
  kwFileSpec* LogFile() { return &logFile_; }

 private:
  Status status_ = kStatusOk;
  kwFileSpec logFile_;
};

// The entry Record appends for a status: a line end, the input's title or
// file name, " -\n  ", the message text and a line end. The status of the
// text load when neither the code's text nor 9009's exists.
Status MakeJobLogEntry(kwJobInfo* job, Status status, std::string* entry);

class ProcErrDlg : public kwModalDlg {
 public:
  ProcErrDlg(kwWinBase* parent, kwJobInfo* job, kwFileSpec* logFile);
  bool OnInitDialog() override;
  int32_t OnControl(int32_t id) override;
  const char* GetTemplateName() override { return "ProcErrDlg"; }
  // The log file's lines, each of at most 399 characters, ended by "\r\n",
  // as the text of the log control; 9016 (empty text) when it does not open.
  Status FillLogText();
  // Called while the dialog starts; does nothing here.
  virtual void OnInitHook() {}
  const std::string& LogText() const { return text_; }

 private:
  kwJobInfo* job_;
  kwFileSpec* logFile_;
  std::string text_;
};

class AbortDlg : public kwModalDlg {
 public:
  // The dialog keeps a copy of the record's settings and of the counters
  // that decide its choices: the document page, the files started.
  AbortDlg(kwWinBase* parent, const kwJobInfo& job);
  bool OnInitDialog() override;
  int32_t OnControl(int32_t id) override;
  const char* GetTemplateName() override { return "AbortDlg"; }

 private:
  kwJobInfo job_;
};
