// The job queue: entries with their output settled, run one at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "converter/shell.h"

struct JobQueueEntry {
  char input[kPathField];
  char output[kPathField];
  uint32_t submitter;  // the hand-over connection that gets the reply; 0 none
};

constexpr int32_t kQueueCapacity = 250;

// Outcome of the last job, for the batch exit status.
enum JobOutcome : int32_t { kJobDone = 0, kJobPostScriptError = 1, kJobNoPDF = 3, kJobCancelled = 130 };

void AllocateQueue();
// The queue is gone: nothing is queued any more.
void FreeQueue();
int32_t QueueCount();
bool QueueFull();
void EnqueueJob(const JobQueueEntry& entry);
int32_t DequeueJob(JobQueueEntry* out);

// 0 when the entry may be queued, 1 when the user cancelled (a submitter
// then gets -1). Modes 1 and 2 ask with the Save chooser in a window.
int32_t ChooseOutputPath(JobQueueEntry* entry, int32_t mode);
// Dropped files with an empty output and no submitter; a full queue skips
// the rest and says so once.
void QueueDroppedFiles(const std::vector<std::string>& files, int32_t mode);
// FileDialogOpen while a chooser is up.
class FileDialogScope {
 public:
  FileDialogScope();
  ~FileDialogScope();
  FileDialogScope(const FileDialogScope&) = delete;
  FileDialogScope& operator=(const FileDialogScope&) = delete;

 private:
  bool was_;
};
// Names separated by blanks or commas, or in double quotes.
void QueueFileList(const std::string& list, const std::string& output, int32_t mode, uint32_t submitter);
// A folder output ("/" last) gets the input's name and ".pdf".
// One name, taken whole.
void QueueOneFile(const std::string& name, const std::string& output, int32_t mode, uint32_t submitter);
std::string CompleteOutputName(const std::string& input, const std::string& output);

void RunNextQueuedJob();
// The names a job's results are placed under: those claimed at its start, or
// when the job redirected its PDF (query 'R'), the redirect's own claim.
struct JobOutputNames;
void PlacedNames(const std::string& input, JobOutputNames* names);
// The reply to a submitter (0 success, -1 failure); set by the hand-over.
void SetReplyProc(void (*reply)(const JobQueueEntry& entry, int32_t result));
void ReplyToSubmitter(const JobQueueEntry& entry, int32_t result);

int32_t RefusePDFInput(const std::string& input, const std::string& output);
// String 76 for a file that could not be opened, or with the system's reason
// ("Could not open file PATH: Permission denied") where the file is not in use.
constexpr int32_t kNotRegularFile = -1;  // an error for a pipe, a device or a socket
std::string FileOpenFailureText(const std::string& path, int32_t error);
// 0 when the output can be made (an existing output and log are left as they
// are); else the text (also in *message) is logged and shown when asked.
int32_t CheckOutputWritable(const std::string& output, const std::string* log, bool showBox,
                            std::string* message = nullptr);
// Places the job's temporary PDF at `output` and its log at `log`; when no
// new PDF was placed and an older one is there, the log goes to NAME.failed.log
// (FailedLogPathFor) instead. The system error of placing the PDF (ENOENT when
// none was made); the log path written, if any, in *logWritten.
int32_t CopyJobResults(const std::string& output, const std::string& log, std::string* logWritten = nullptr);
// Copies to ".NAME.XXXXXX.part" beside the destination (six random
// characters), syncs it and renames it over the destination, then deletes the
// source: 0 or the system error, the destination untouched on failure.
int32_t MoveFileByCopy(const std::string& source, const std::string& destination);
int32_t ReportRelocateError(int32_t code);

// What each job did: the first failure of a batch run and the count of jobs.
struct QueueStats {
  int32_t firstFailure = 0;
  int32_t jobsRun = 0;
  JobOutcome last = kJobDone;
};
QueueStats& Stats();
void NoteOutcome(JobOutcome outcome);

// The resident copy's line on stderr for each finished job (--watch without -q):
// "quorvapr: done: IN -> PDF (log LOG)" or "quorvapr: failed: IN: WHY (log LOG)",
// "(no log)" when none was written. WHY defaults to the outcome's text.
void SetFinishedJobLines(bool on);
void ReportFinishedJob(const std::string& input, const std::string& pdf, const std::string& log, JobOutcome outcome,
                       const std::string& why);
// The reason given for a PDF taken as input.
constexpr const char* kPDFInputReason = "a PDF is not converted";
