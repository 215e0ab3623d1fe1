// The queue and the run of one queued job.
#include "converter/queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "converter/host.h"
#include "converter/log.h"
#include "converter/outputnames.h"
#include "converter/partfiles.h"
#include "platform/eventloop.h"
#include "platform/fdwrite.h"
#include "platform/replacetarget.h"

namespace {

std::deque<JobQueueEntry>* g_queue = nullptr;
bool g_queueFreed = false;
void (*g_reply)(const JobQueueEntry&, int32_t) = nullptr;
QueueStats g_stats;
bool g_jobLines = false;

void Copy(char* field, const std::string& text) {
  std::memset(field, 0, kPathField);
  std::memcpy(field, text.data(), text.size() < kPathField - 1 ? text.size() : kPathField - 1);
}

bool QueuePathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

QueueStats& Stats() { return g_stats; }

void NoteOutcome(JobOutcome outcome) {
  g_stats.last = outcome;
  if (outcome != kJobDone && g_stats.firstFailure == 0) g_stats.firstFailure = outcome;
}

void SetFinishedJobLines(bool on) { g_jobLines = on; }

void ReportFinishedJob(const std::string& input, const std::string& pdf, const std::string& log, JobOutcome outcome,
                       const std::string& why) {
  if (!g_jobLines) return;
  std::string logText = !log.empty() && QueuePathExists(log) ? "(log " + log + ")" : "(no log)";
  if (outcome == kJobDone) {
    std::fprintf(stderr, "quorvapr: done: %s -> %s %s\n", input.c_str(), pdf.c_str(), logText.c_str());
    return;
  }
  std::string reason = why;
  if (reason.empty()) {
    reason = outcome == kJobPostScriptError ? "PostScript error"
             : outcome == kJobCancelled     ? "cancelled"
                                            : "no PDF produced";
  }
  std::fprintf(stderr, "quorvapr: failed: %s: %s %s\n", input.c_str(), reason.c_str(), logText.c_str());
}

void AllocateQueue() {
  // A run starts: its outputs' names are free.
  if (!g_queue) ForgetOutputNames();
  if (!g_queue) g_queue = new std::deque<JobQueueEntry>();
  g_queueFreed = false;
}

void FreeQueue() {
  delete g_queue;
  g_queue = nullptr;
  g_queueFreed = true;
}

int32_t QueueCount() { return g_queue ? static_cast<int32_t>(g_queue->size()) : -1; }
bool QueueFull() { return !g_queue || g_queue->size() >= kQueueCapacity; }

void EnqueueJob(const JobQueueEntry& entry) {
  if (QueueFull()) return;
  g_queue->push_back(entry);
  HoldInputName(entry.input);
}

int32_t DequeueJob(JobQueueEntry* out) {
  if (!g_queue || g_queue->empty()) return 0;
  *out = g_queue->front();
  g_queue->pop_front();
  return 1;
}

void SetReplyProc(void (*reply)(const JobQueueEntry&, int32_t)) { g_reply = reply; }

void ReplyToSubmitter(const JobQueueEntry& entry, int32_t result) {
  if (entry.submitter && g_reply) g_reply(entry, result);
}

std::string CompleteOutputName(const std::string& input, const std::string& output) {
  if (output.empty() || output.back() != '/') return output;
  return output + PathName(input) + ".pdf";
}

static std::string FolderWithoutSlash(const std::string& folder) {
  if (folder.size() > 1 && folder.back() == '/') return folder.substr(0, folder.size() - 1);
  return folder;
}

FileDialogScope::FileDialogScope() : was_(Shell().fileDialogOpen) { Shell().fileDialogOpen = true; }
FileDialogScope::~FileDialogScope() { Shell().fileDialogOpen = was_; }

int32_t ChooseOutputPath(JobQueueEntry* entry, int32_t mode) {
  std::string input = entry->input;
  std::string given = entry->output;
  std::string output = given;
  if ((mode == 1 || mode == 2) && !View().HasWindow()) {
    // Nobody to ask without a window: the PDF goes where mode 0 puts it.
    LogString("Destination mode " + std::to_string(mode) + " asks in a window; using mode 0.\n");
    mode = 0;
  }
  if (mode == 1) {
    std::string folder;
    ReadRegString("", "OutPath", PathFolder(input), &folder);
    if (folder.empty()) folder = PathFolder(input);
    if (folder.back() != '/') folder += '/';
    output = folder + PathName(given.empty() ? input : given) + ".pdf";
  }
  if (mode == 2 || output.empty()) {
    output = PathFolder(input) + (given.empty() ? PathName(input) + ".pdf" : PathName(given) + PathExtension(given));
  }
  if (mode == 1 || mode == 2) {
    std::string chosen;
    bool ok;
    {
      FileDialogScope open;
      ok = View().ChooseSaveFile(FolderWithoutSlash(PathFolder(output)), PathName(output) + ".pdf", &chosen);
    }
    // The default extension; the chooser asked about the name as typed, so
    // a file of the completed name is asked about again.
    if (ok && !chosen.empty() && PathExtension(chosen).empty()) {
      chosen += ".pdf";
      if (QueuePathExists(chosen) && View().MessageBox(chosen + " already exists.\nDo you want to replace it?",
                                              BoxButtons::kYesNo, BoxIcon::kWarning, kBoxNo) != kBoxYes)
        ok = false;
    }
    if (!ok || chosen.empty() || chosen.size() >= kPathField) {
      Copy(entry->output, output);
      ReplyToSubmitter(*entry, -1);
      return 1;
    }
    WriteRegString("", "OutPath", FolderWithoutSlash(PathFolder(chosen)));
    output = chosen;
  }
  // An existing output stays until the job's finished PDF replaces it.
  Copy(entry->output, output);
  return 0;
}

void QueueDroppedFiles(const std::vector<std::string>& files, int32_t mode) {
  int32_t was = Shell().activity;
  Shell().activity = kActivityDropping;
  bool skipped = false;
  for (const auto& f : files) {
    if (QueueFull()) {
      skipped = true;
      NoteOutcome(kJobNoPDF);
      continue;
    }
    if (f.empty() || f.size() >= kPathField) continue;
    JobQueueEntry entry{};
    Copy(entry.input, AbsolutePath(f));
    if (ChooseOutputPath(&entry, mode) == 0) EnqueueJob(entry);
  }
  if (skipped) ShowMessage(64);
  Shell().activity = was;
}

void QueueFileList(const std::string& list, const std::string& output, int32_t mode, uint32_t submitter) {
  size_t i = 0;
  while (i < list.size() && list[i] == ' ') ++i;
  while (i < list.size()) {
    if (QueueFull()) {
      // A file left out is a file without its PDF.
      ShowMessage(64);
      LogString(std::string(ShellString(64)) + "\n");
      NoteOutcome(kJobNoPDF);
      return;
    }
    std::string name;
    if (list[i] == '"') {
      ++i;
      while (i < list.size() && list[i] != '"' && list[i] != ',') name += list[i++];
    } else {
      while (i < list.size() && list[i] != ' ' && list[i] != ',') name += list[i++];
    }
    if (i < list.size()) ++i;  // the quote, blank or comma that ended it
    while (i < list.size() && list[i] == ' ') ++i;
    if (name.empty()) continue;
    if (name.size() >= kPathField) name.resize(kPathField - 1);
    QueueOneFile(name, output, mode, submitter);
  }
}

void QueueOneFile(const std::string& given, const std::string& output, int32_t mode, uint32_t submitter) {
  {
    if (QueueFull()) {
      // A file left out is a file without its PDF.
      ShowMessage(64);
      LogString(std::string(ShellString(64)) + "\n");
      NoteOutcome(kJobNoPDF);
      return;
    }
    std::string name = AbsolutePath(given.size() < kPathField ? given : given.substr(0, kPathField - 1));
    struct stat st;
    int32_t error = ::stat(name.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0) {
      // A missing file has its own text; a folder or a path that cannot be searched the system's reason.
      std::string text;
      if (error == ENOENT) {
        std::vector<char> buffer(name.size() + std::strlen(ShellString(84)) + 1);
        std::snprintf(buffer.data(), buffer.size(), ShellString(84), name.c_str());
        text = buffer.data();
      } else {
        text = FileOpenFailureText(name, error);
      }
      ShowText(text);
      LogString(text + "\n");
      NoteOutcome(kJobNoPDF);
      return;
    }
    JobQueueEntry entry{};
    Copy(entry.input, name);
    Copy(entry.output, CompleteOutputName(name, AbsolutePath(output)));
    entry.submitter = submitter;
    if (ChooseOutputPath(&entry, mode) == 0) EnqueueJob(entry);
  }
}

int32_t RefusePDFInput(const std::string& input, const std::string& output) {
  if (PathExtension(input) != ".pdf") return 0;
  LogText("\n");
  ClearMessages();
  LogText(ShellString(55));
  char buffer[3 * kPathField];
  std::string name = PathName(input), ext = PathExtension(input);
  if (input != output) {
    std::snprintf(buffer, sizeof buffer, ShellString(56), name.c_str(), ext.c_str(), PathFolder(output).c_str());
    LogText(buffer);
    ReportRelocateError(MoveFileByCopy(input, output));
  } else {
    std::snprintf(buffer, sizeof buffer, ShellString(57), name.c_str(), ext.c_str(), PathFolder(input).c_str());
    LogText(buffer);
  }
  return 1;
}

std::string FileOpenFailureText(const std::string& path, int32_t error) {
  // "File may be in use" holds only where the file is busy; otherwise the system's reason.
  if (error == 0 || error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EWOULDBLOCK) {
    std::vector<char> buffer(path.size() + std::strlen(ShellString(76)) + 1);
    std::snprintf(buffer.data(), buffer.size(), ShellString(76), path.c_str());
    return buffer.data();
  }
  std::string reason = error == kNotRegularFile ? "Not a regular file" : std::strerror(error);
  return "Could not open file " + path + ": " + reason;
}

int32_t CheckOutputWritable(const std::string& output, const std::string* log, bool showBox, std::string* message) {
  // Proves the folder takes a new file; an existing output and its log are
  // never cut here: only a finished job replaces them.
  (void)log;
  std::string probe;
  int fd = MakePartFile(output, &probe);
  int32_t error = fd >= 0 ? 0 : errno;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
  struct stat st;
  if (error != 0) {
    // The folder's reason: missing, not a folder, no rights, read-only, full.
  } else if (::stat(output.c_str(), &st) != 0) {
    if (errno != ENOENT) error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = kNotRegularFile;
  } else if (::access(output.c_str(), W_OK) != 0) {
    error = errno;
  }
  if (error == 0) return 0;
  std::string text = FileOpenFailureText(output, error);
  if (message) *message = text;
  if (showBox) ShowText(text);
  LogString(text + "\n");
  if (!Shell().quitting) EventLoopPumpPending();
  return 1;
}

int32_t MoveFileByCopy(const std::string& source, const std::string& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st;
  if (::fstat(in, &st) != 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  // The copy is made whole under a temporary name in the destination's
  // folder and then renamed over the destination: the old file stays as it
  // was until the new one is complete on disk, and a full disk leaves it be.
  // A device or FIFO named as the output is written into; a link, the file it names.
  ReplaceTarget target = ResolveReplaceTarget(destination);
  std::string temp;
  int out = target.writeInto ? OpenWriteInto(target.path) : MakePartFile(target.path, &temp);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int error = CopyAllTo(in, out);
  ::close(in);
  if (target.writeInto) {
    if (::close(out) != 0 && !error) error = errno;
    if (!error) ::unlink(source.c_str());
    return error;
  }
  // The source's permissions (the PDF and log are made with the user's umask).
  if (!error && ::fchmod(out, st.st_mode & 0777) != 0) error = errno;
  if (!error && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && !error) error = errno;
  if (!error && ::rename(temp.c_str(), target.path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  // The rename itself on disk.
  std::string folder = PathFolder(target.path);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  ::unlink(source.c_str());
  return 0;
}

int32_t ReportRelocateError(int32_t code) {
  if (code != 0 && code != ENOENT && code != ENOTDIR) {
    // String 44 with the system's reason: "Error 28 relocating files: No space left on device".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ShellString(44), code);
    std::string text = buffer;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".\n") == 0) text.resize(text.size() - 2);
    LogString(text + ": " + std::strerror(code) + "\n");
  }
  return code;
}

int32_t CopyJobResults(const std::string& output, const std::string& log, std::string* logWritten) {
  int32_t result = 0;
  bool pdfMade = ::access(TempPDFPath().c_str(), F_OK) == 0;
  bool placed = false;
  if (Shell().quitting || Shell().jobStopped) {
    ::unlink(TempPDFPath().c_str());
  } else if (pdfMade) {
    // The rename replaces the old PDF only once the new one is whole.
    result = ReportRelocateError(MoveFileByCopy(TempPDFPath(), output));
    placed = result == 0;
  } else {
    result = ENOENT;
  }
  // The log of a job that left an older PDF in place goes beside it under a
  // name of its own; the older PDF keeps its log.
  std::string to = !placed && QueuePathExists(output) ? FailedLogPathFor(log) : log;
  if (logWritten) logWritten->clear();
  if (::access(TempLogPath().c_str(), F_OK) == 0) {
    if (ReportRelocateError(MoveFileByCopy(TempLogPath(), to)) == 0 && logWritten) *logWritten = to;
  } else if (placed) {
    // The replaced PDF's log goes with it: a job that logged nothing has none.
    ::unlink(log.c_str());
  }
  return result;
}

void PlacedNames(const std::string& input, JobOutputNames* names) {
  // A job that redirected its PDF inside its folder: the new name as free of
  // the run's other outputs as the first.
  JobOutputNames redirected;
  if (JobDestinationPDF() != names->pdf && ClaimJobOutputs(input, JobDestinationPDF(), false, &redirected)) {
    *names = redirected;
  }
}

void RunNextQueuedJob() {
  JobQueueEntry entry;
  if (!DequeueJob(&entry)) return;
  ++g_stats.jobsRun;
  std::string input = entry.input, output = entry.output;
  std::string why;  // a failure's reason, for the resident copy's line
  std::string pdf = output, log;
  bool failed = false;
  JobOutcome outcome = kJobDone;
  // Names that no other output of the run holds; the reply carries them.
  JobOutputNames names;
  bool named = ClaimJobOutputs(input, output, PathExtension(input) == ".pdf", &names);
  if (named) {
    output = pdf = names.pdf;
    Copy(entry.output, output);
  }
  if (!named) {
    LogText("\n");
    ClearMessages();
    why = "No free name for " + output;
    LogString(why + "\n");
    failed = true;
    outcome = kJobNoPDF;
  } else if (RefusePDFInput(input, output)) {
    failed = true;
    outcome = kJobNoPDF;
    why = kPDFInputReason;
  } else {
    int64_t size = 0;
    // Only a regular file is read; opening never waits on a pipe.
    struct stat st;
    int32_t error = 0;
    int fd = -1;
    if (::stat(input.c_str(), &st) != 0)
      error = errno;
    else if (!S_ISREG(st.st_mode))
      error = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    else if ((fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0)
      error = errno;
    if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
    if (fd < 0 || !BeginJobDisplay(input, output, 18, &size)) {
      if (fd >= 0) ::close(fd);
      // The list holds this job's lines only; they reach the user with the failure.
      LogText("\n");
      ClearMessages();
      why = FileOpenFailureText(input, error);
      LogString(why + "\n");
      failed = true;
      outcome = kJobNoPDF;
    } else {
      log = names.log;
      if (CheckOutputWritable(output, &log, false, &why) != 0) {
        log.clear();  // none written
        LogText(ShellString(34));
        EndJobDisplay();
        ::close(fd);
        failed = true;
        outcome = kJobNoPDF;
      } else {
        // What a killed earlier run left beside these outputs goes.
        RemoveStalePartFilesOf(output);
        if (!log.empty()) RemoveStalePartFilesOf(log);
        SetJobDestinations(output, log);
        UseProgramPrologue();
        int32_t r = RunConversionJob(fd, size, input);
        ::close(fd);
        if (!Shell().quitting) EndJobDisplay();
        PlacedNames(input, &names);
        pdf = names.pdf;
        int32_t moved = CopyJobResults(pdf, names.log, &log);
        if (r != 0)
          outcome = Shell().jobStopped || Shell().quitting ? kJobCancelled : kJobPostScriptError;
        else if (Shell().jobStopped || Shell().quitting)
          outcome = kJobCancelled;
        else if (moved != 0)
          outcome = kJobNoPDF;
        failed = outcome != kJobDone;
        if (moved != 0 && moved != ENOENT && moved != ENOTDIR) {
          char buffer[256];
          std::snprintf(buffer, sizeof buffer, ShellString(74), ShellString(73), moved);
          // Shown with the job's other lines.
          LogString(std::string(buffer) + "\n");
          why = std::string(ShellString(73)) + " " + std::strerror(moved);
        }
      }
    }
  }
  NoteOutcome(outcome);
  if (failed) JobFailedLines();
  ReportFinishedJob(input, pdf, log, outcome, why);
  ReplyToSubmitter(entry, failed ? -1 : 0);
  if (!Shell().quitting) SetIdleStatus();
}
