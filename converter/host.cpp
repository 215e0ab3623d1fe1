// The interpreter host.
#include "converter/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "converter/fontlookup.h"
#include "converter/joboptions.h"
#include "converter/log.h"
#include "converter/optionsfile.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/watchtimer.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/graphics/odm/install.h"
#include "interp/startup.h"
#include "interp/stream/devices.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/joblife.h"
#include "platform/eventloop.h"
#include "platform/memrange.h"
#include "quorinth/version.h"

#ifndef QUOR_URW_FONT_DIR
// Starts the interpreter and feeds it one job at a time. StartPSInterpreter fills the
// configuration, sets clocks, devices and the temporary folder, starts the interpreter and only
// then installs the font procedures. RunConversionJob opens the temporary outputs, lets the
// interpreter pull its input through ReadJobInput, and ends the PDF according to how the job went.
// Destinations, prologue and options are file-wide variables set before a job, and the callbacks
// share them. A cancel sets a flag that stops the input, and the interrupt itself is raised from
// the poll.
#define QUOR_URW_FONT_DIR "/usr/share/fonts/type1/urw-base35"
#endif

namespace {

constexpr uint32_t kMemoryBytes = 0x580000;
// The least that HostAlloc asks for at a time, 4 MiB; the first block of kMemoryBytes is 5.5 MiB.
constexpr uint32_t kGrowBytes = 4u << 20;
constexpr int32_t kBlock = 4096;

InterpreterConfig g_config;
bool g_configFilled = false;
// The lists the record points at.
std::string g_vmFolders[1];
// Each text points into the string beside it. Whoever assigns the string must take c_str() again,
// or the record keeps a stale pointer.
const char* g_vmFolderTexts[1];
DirectoryList g_vmList;
std::string g_fontFolders[2];
const char* g_fontFolderTexts[2];
ResourceListRecord g_resources;
// The font database beside the image.
std::string g_databaseFolder;
const char* g_databaseFolderText = nullptr;
FontDatabaseRecord g_fontDatabase;
const char* g_tempTexts[1];
DirectoryList g_tempList;
std::string g_title;  // the title the output takes as its producer: string 0 and the version

// Where the running job's results are to go. A redirect through HostQuery changes both in the
// middle of a job.
std::string g_destPDF, g_destLog;
// The destinations the job was given and those its redirects chose.
std::vector<std::string> g_ownDestinations;
std::string g_prologue, g_epilogue, g_jobOptions, g_folderOptions;
uint64_t g_lastPump = 0;
int32_t g_pages = 0;
void (*g_fatalExit)() = nullptr;
bool g_failedToStderr = true;

// With SOURCE_DATE_EPOCH the PDF's date is that time and the interpreter's
// clock counts its calls from each job's start, so that the same job gives
// the same bytes wherever it comes in a run.
int64_t g_epoch = 0;
int64_t g_clockCalls = 0;
int64_t EpochSeconds() { return g_epoch; }
// The first call of a job gives 1, because RunConversionJob sets the counter back to 0.
int64_t CountedSeconds() { return ++g_clockCalls; }

void UseEpochClocks() {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!epoch || !*epoch) return;
  char* end = nullptr;
  long long seconds = std::strtoll(epoch, &end, 10);
  // The whole text must be a number: "12x" or "abc" leaves the ordinary clocks in place.
  if (end == epoch || *end) return;
  g_epoch = seconds;
  SetCreationDateClock(EpochSeconds);
  SetClockSecondsProc(CountedSeconds);
}

// One job's pieces in their order: job options, prologue, job, epilogue.
struct JobReadState {
  int jobFd = -1;
  int64_t size = 0;
  // The position in the job file, including bytes skipped before an EPS section, so it can be set
  // against size for the progress bar.
  int64_t delivered = 0;
  bool eps = false;
  int64_t epsOffset = 0, epsLength = 0;
  bool jobDone = false;
  std::string options;  // delivered from memory
  size_t optionsAt = 0;
  int prologueFd = -1;
  int epilogueFd = -1;
  bool forTest = false;
};
// Shared by all pieces of the input. ReadJobInput hands out its address, so a block is valid only
// until the next read.
uint8_t g_block[kBlock];

// One read may bring less than asked for, so it repeats until the block is full. A short result
// therefore means the end of the file or an error.
int32_t ReadAll(int fd, uint8_t* into, int32_t bytes) {
  int32_t got = 0;
  while (got < bytes) {
    ssize_t n = ::read(fd, into + got, static_cast<size_t>(bytes - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int32_t>(n);
  }
  return got;
}

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Builds the value byte by byte, so the result does not depend on the host's byte order. The casts
// come before the shifts to keep the top byte out of the sign bit.
uint32_t LE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The next block of the job file, the DOS EPS section only when it is one.
int32_t ReadJobFileBlock(JobReadState* s) {
  int32_t n = ReadAll(s->jobFd, g_block, kBlock);
  // Only the first block can hold the binary header, with the section's offset at byte 4 and its
  // length at byte 8. With offset 32 and length 5000, a full first block gives 4096 - 32 = 4064
  // bytes, and the second is cut to 5032 - 4096 = 936, together 5000.
  if (s->delivered == 0 && !s->eps && n >= 13 && g_block[0] == 0xC5 && g_block[1] == 0xD0 && g_block[2] == 0xD3 &&
      g_block[3] == 0xC6) {
    s->eps = true;
    s->epsOffset = LE32(g_block + 4);
    s->epsLength = LE32(g_block + 8);
    // The section starts beyond this block, so the file is positioned there and read afresh. A
    // failed seek counts as no data.
    if (n < s->epsOffset) {
      n = ::lseek(s->jobFd, s->epsOffset, SEEK_SET) < 0 ? 0 : ReadAll(s->jobFd, g_block, kBlock);
    } else {
      n -= static_cast<int32_t>(s->epsOffset);
      std::memmove(g_block, g_block + s->epsOffset, static_cast<size_t>(n));
      // The offset was exactly the number of bytes read, so the file already stands at the
      // section's start.
      if (n == 0) n = ReadAll(s->jobFd, g_block, kBlock);
    }
    s->delivered = s->epsOffset;
  }
  if (s->eps && n > 0 && s->delivered + n >= s->epsOffset + s->epsLength) {
    int64_t keep = s->epsOffset + s->epsLength - s->delivered;
    n = static_cast<int32_t>(keep < 0 ? 0 : keep);
    ::lseek(s->jobFd, 0, SEEK_END);
    // Adding n further down then brings the position to the file's size, so progress ends full
    // although the bytes after the section were skipped.
    s->delivered = s->size - n;
    s->jobDone = true;
  }
  if (n <= 0) {
    s->jobDone = true;
    return 0;
  }
  // Reports the middle of the block, since the interpreter has yet to work through it: the first
  // 4096 bytes of a plain file show as 2048.
  if (!s->forTest) SetProgress(static_cast<double>(s->delivered) + n / 2.0, static_cast<double>(s->size));
  s->delivered += n;
  return n;
}

// Returns the size of the next block and 0 at the end of the input. Each piece falls through to
// the next once it runs dry, so one call never mixes two pieces in a block.
int32_t ReadJobInput(uint8_t** base, int32_t, int32_t final, void* data) {
  auto* s = static_cast<JobReadState*>(data);
  *base = g_block;
  if (final) return 0;
  // A stopped job sees the end of its input here, so even the epilogue is left out.
  if (Shell().jobStopped || Shell().quitting) return 0;
  PumpShellMessages(true);
  // Longer options go out in several calls: 5000 bytes become 4096 and then 904.
  if (s->optionsAt < s->options.size()) {
    size_t n = s->options.size() - s->optionsAt;
    if (n > static_cast<size_t>(kBlock)) n = kBlock;
    std::memcpy(g_block, s->options.data() + s->optionsAt, n);
    s->optionsAt += n;
    return static_cast<int32_t>(n);
  }
  if (s->prologueFd >= 0) {
    int32_t n = ReadAll(s->prologueFd, g_block, kBlock);
    if (n > 0) return n;
    // Sets the descriptor to -1, so later calls skip this piece and go on to the job file.
    CloseFd(&s->prologueFd);
  }
  if (!s->jobDone && s->jobFd >= 0) {
    int32_t n = ReadJobFileBlock(s);
    if (n > 0) return n;
  }
  if (s->epilogueFd >= 0) {
    int32_t n = ReadAll(s->epilogueFd, g_block, kBlock);
    if (n > 0) return n;
    CloseFd(&s->epilogueFd);
  }
  return 0;
}

void EndConversionJob(int32_t status) {
  // Tested before the status, so that a cancelled job is ended as cancelled whatever status the
  // interpreter gave it.
  if (Shell().jobStopped || Shell().quitting) {
    EndPDFJobOnCancel();
  } else if (status != 0) {
    EndPDFJobOnError();
  } else {
    // Finishing the PDF can itself raise an interpreter error. RunProtected then answers false and
    // the job is ended as failed.
    HandlerFrame f;
    if (!RunProtected(f, [] { EndPDFJobNormally(); })) EndPDFJobOnError();
  }
  CloseJobLog();
}

void StderrText(const uint8_t* text, int32_t length, void* data) { HostStdoutText(text, length, data); }

void HostProgressTick(int32_t, int32_t, double, double, uint32_t, int32_t, int32_t, int32_t, void*) {
  // Counts the calls itself and ignores the numbers passed in; RunConversionJob resets the count
  // for each job.
  ShowPageNumber(++g_pages);
  PumpShellMessages(true);
}

// The interpreter is interrupted from its poll only.
bool g_inPoll = false;
bool g_interruptPending = false;

void HostPoll(void*) {
  g_inPoll = true;
  if (g_interruptPending) {
    // Cleared before the interrupt, so one request interrupts once even if the call does not come
    // back here.
    g_interruptPending = false;
    InterruptJob();
  }
  PumpShellMessages(true);
  if (g_interruptPending) {
    g_interruptPending = false;
    InterruptJob();
  }
  g_inPoll = false;
}
void HostIdle(void*) {}

void* HostAlloc(uint32_t* bytes, void*) {
  // The size goes both ways: a request for 100000 bytes is raised to 4194304, and the caller
  // learns the size through the same pointer. Larger requests pass as they are.
  if (*bytes < kGrowBytes) *bytes = kGrowBytes;
  return MemRangeGrow(bytes, nullptr);
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A redirect names a file that is not there yet, or one that is this job's
// own destination already: it never replaces another file of the folder.
bool FreeForThisJob(const std::string& path) {
  for (const auto& own : g_ownDestinations) {
    if (own == path) return true;
  }
  struct stat st;
  // lstat does not follow links, so even a dangling link counts as taken. Errors other than
  // ENOENT, such as a folder that may not be searched, also refuse the path.
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::string TempPDFPath() { return Paths().tempFolder + "/temp.pdf"; }
std::string TempLogPath() { return Paths().tempFolder + "/temp.log"; }

void SetJobDestinations(const std::string& pdf, const std::string& log) {
  g_destPDF = pdf;
  g_destLog = log;
  // Replaces the whole list, so files that the previous job was redirected to are no longer this
  // job's own.
  g_ownDestinations = {pdf, log};
}
const std::string& JobDestinationPDF() { return g_destPDF; }
const std::string& JobDestinationLog() { return g_destLog; }

void SetJobPrologue(const std::string& prologue, const std::string& epilogue) {
  // The option is read at this call. Turning it on or off later has no effect until the prologue
  // is set again.
  bool on = DefaultJobOptions().ProcessPrologueAndEpilogue != 0;
  // A missing file or a folder becomes "", which RunConversionJob takes as no prologue.
  g_prologue = on && IsPlainFile(prologue) ? prologue : "";
  g_epilogue = on && IsPlainFile(epilogue) ? epilogue : "";
}

void UseProgramPrologue() {
  SetJobPrologue(Paths().prologue, Paths().epilogue);
  // Options chosen for a folder's job must not carry over to a job that uses the program's own
  // prologue.
  g_folderOptions.clear();
}

// Serves one job: RunConversionJob clears the path after trying it. The text from
// SetJobOptionsText stays until it is replaced.
void SetFolderJobOptionsFile(const std::string& path) { g_folderOptions = path; }

void SetJobOptionsText(const std::string& text) { g_jobOptions = text; }
void SetFatalExitProc(void (*proc)()) { g_fatalExit = proc; }
void SetFailedLinesToStderr(bool on) { g_failedToStderr = on; }

void JobFailedLines() {
  if (!g_failedToStderr) return;
  for (const auto& line : Panel().list) std::fprintf(stderr, "%s\n", line.c_str());
}

void HostStdoutText(const uint8_t* text, int32_t length, void*) {
  if (text && length > 0) LogText(reinterpret_cast<const char*>(text), length);
}

void HostReportError(int32_t code, const char* text, int32_t length, void*) {
  if (!text || length <= 0) return;
  // Code 1 logs its text bare; other codes get a line with the status text first.
  if (code != 1) {
    LogString(std::string("Error in interpreter: ") + ShellString(InterpreterStatusText(code)) + "\n");
  }
  LogText(text, length);
}

// Answers 0 when the record is ready and 1 when no memory block could be had. The record holds
// pointers only, so what they point at lives in file-wide variables and in the program's paths,
// never in locals.
int32_t FillInterpreterConfig(InterpreterConfig* config) {
  *config = InterpreterConfig{};
  const ProgramPaths& p = Paths();
  // The image in the data folder.
  g_vmFolders[0] = p.dataFolder;
  g_vmFolderTexts[0] = g_vmFolders[0].c_str();
  g_vmList = {1, g_vmFolderTexts};
  // Font locations: the data folder's standard-name resources and the URW fonts.
  g_fontFolders[0] = p.dataFolder + "/fonts";
  g_fontFolders[1] = QUOR_URW_FONT_DIR;
  for (int i = 0; i < 2; ++i) g_fontFolderTexts[i] = g_fontFolders[i].c_str();
  g_resources = {"psres.upr", {2, g_fontFolderTexts}};
  // Points straight into the program's paths. Changing tempFolder afterwards would leave this
  // pointer stale.
  g_tempTexts[0] = p.tempFolder.c_str();
  g_tempList = {1, g_tempTexts};
  g_title = std::string(ShellString(0)) + " " + QUORINTH_VERSION;

  config->vmFileName = "ps.vm";
  config->vmSearchList = &g_vmList;
  config->resourceList = &g_resources;
  g_databaseFolder = p.dataFolder;
  g_databaseFolderText = g_databaseFolder.c_str();
  g_fontDatabase = {"vaprsadb.dos", &g_databaseFolderText};
  config->fontDatabase = &g_fontDatabase;
  config->directoryList = &g_tempList;
  config->pollCount = 1000;
  config->pollRequestWord = nullptr;
  config->productName = "Vapriller";
  // The field is not const, hence the cast. g_title has to keep its text for as long as the record
  // is used.
  config->attachArgument = const_cast<char*>(g_title.c_str());
  config->reservedText = "";
  config->startupFileName = nullptr;
  config->startupSearchList = nullptr;
  config->memoryBase = MemRangeTakeBlock(kMemoryBytes);
  if (!config->memoryBase) return 1;
  config->memoryBytes = kMemoryBytes;
  config->printerArgument1 = 0;
  config->printerArgument2 = 0;
  config->callbacks.standardOutput = HostStdoutText;
  config->callbacks.errorOutput = StderrText;
  config->callbacks.status = HostReportError;
  config->callbacks.progress = HostProgressTick;
  config->callbacks.poll = HostPoll;
  config->callbacks.started = HostIdle;
  config->callbacks.attach = AttachPDFOutput;
  config->callbacks.growMemory = HostAlloc;
  config->callbacks.query = HostQuery;
  config->callbacks.fatal = HostFatalError;
  config->userData = nullptr;
  g_configFilled = true;
  return 0;
}

void FreeInterpreterConfig() { g_configFilled = false; }

int32_t StartPSInterpreter() {
  if (FillInterpreterConfig(&g_config) != 0) {
    ShowText(std::string(ShellString(68)) + ShellString(InterpreterStatusText(8)));
    return 1;
  }
  // Comes before the start, so clock calls made while starting already use the counter if
  // SOURCE_DATE_EPOCH is set.
  UseEpochClocks();
  InstallPageDevices();
  DirectoryList temp{1, g_tempTexts};
  SetFileAccessFolders(FileAccessFolders::Temporary, &temp);
  int32_t status = StartInterpreter(&g_config);
  if (status != 0) {
    std::string text = std::string(ShellString(68)) + ShellString(InterpreterStatusText(status));
    LogString(text + "\n");
    ShowText(text);
    FreeInterpreterConfig();
    return 1;
  }
  // Reached only after a successful start. The list holds the two font folders that
  // FillInterpreterConfig put into g_resources.
  InstallFontFileHooks(&g_resources.directories);
  return 0;
}

// Removes the last job's temporary files first, so that old output cannot be taken for this job's
// if opening the new one fails.
void SetTempOutputNames() {
  ::unlink(TempPDFPath().c_str());
  ::unlink(TempLogPath().c_str());
  SetJobLogPath(TempLogPath());
  std::string pdf = TempPDFPath();
  HandlerFrame f;
  RunProtected(f, [&] { StartPDFJob(pdf.c_str()); });
}

// Returns 0 for success and 1 for failure. The job's descriptor stays the caller's to close; only
// the prologue and epilogue opened here are closed here.
int32_t RunConversionJob(int fd, int64_t size, const std::string& input, bool inputFileOnly) {
  Shell().jobStopped = false;
  Shell().jobRunning = true;
  // A cancel left over from the previous job would otherwise interrupt this one at its first poll.
  g_interruptPending = false;
  g_pages = 0;
  g_clockCalls = 0;
  uint64_t started = EventLoopTick();
  SetTempOutputNames();
  SetJobInputFile(input.c_str(), inputFileOnly ? JobInputReach::FileOnly : JobInputReach::Folder);
  JobReadState state;
  state.jobFd = fd;
  state.size = size;
  state.options = g_jobOptions;
  if (!g_folderOptions.empty()) {
    std::string text, why;
    if (ReadJobOptionsText(g_folderOptions, &text, &why)) {
      ConvertJobOptionsBlock(&text);
      // Appended after the general options, so the interpreter reads the folder's options later.
      // If the file cannot be read, the reason is logged and the job runs without them.
      state.options += text;
    } else {
      LogString(why + "\n");
    }
    g_folderOptions.clear();
  }
  // A failed open gives -1, which ReadJobInput treats as a piece that is not there, so the job
  // still runs.
  if (!g_prologue.empty()) state.prologueFd = ::open(g_prologue.c_str(), O_RDONLY | O_CLOEXEC);
  if (!g_epilogue.empty()) state.epilogueFd = ::open(g_epilogue.c_str(), O_RDONLY | O_CLOEXEC);
  View().SetBusy(true);
  int32_t ok = RunJobProc(ReadJobInput, &state, 0);
  View().SetBusy(false);
  // RunJobProc answers 1 for success, while the status from here on is 0 for success.
  int32_t status = ok == 1 ? 0 : 1;
  SetProgress(static_cast<double>(state.delivered), static_cast<double>(size));
  CloseFd(&state.prologueFd);
  CloseFd(&state.epilogueFd);
  // Takes back the input file set before the run, so it does not stay in force for what follows.
  SetJobInputFile(nullptr);
  EndConversionJob(status);
  Shell().jobRunning = false;
  int32_t s = static_cast<int32_t>((EventLoopTick() - started) / 1000);
  char buffer[128];
  // The format text must take four integers in this order: the total, hours, minutes and seconds.
  // A job of 3725 seconds passes 3725, 1, 2 and 5.
  std::snprintf(buffer, sizeof buffer, ShellString(33), s, s / 3600, (s / 60) % 60, s % 60);
  LogText(buffer);
  LogText(ShellString(34));
  return status != 0 ? 1 : 0;
}

void CancelConversionJob(bool withLogLine) {
  // A second cancel, or one with no job running, does nothing, so the log line appears once.
  if (!Shell().jobRunning || Shell().jobStopped) return;
  Shell().jobStopped = true;
  if (withLogLine) LogText(ShellString(29));
  // Elsewhere (the read procedure, a query) the next poll interrupts.
  g_interruptPending = true;
  // Called from an event that the poll itself pumped, so the interrupt can be raised at once. The
  // request is withdrawn first, or the poll would interrupt again.
  if (g_inPoll) {
    g_interruptPending = false;
    InterruptJob();
  }
}

void PumpShellMessages(bool) {
  uint64_t now = EventLoopTick();
  // Called from many places, so it works only when more than 32 ticks have passed: after a pump at
  // 1000, a call at 1032 returns and one at 1033 runs.
  if (now - g_lastPump <= 32) return;
  // Set before the events are handled, so a handler that comes back here soon returns at once
  // instead of pumping again.
  g_lastPump = now;
  WriteSettingsFilesWhenDue();
  // Settings are still written while the log is suppressed or the program is quitting; only the
  // events wait.
  if (!Shell().logSuppressed && !Shell().quitting) EventLoopPumpPending();
}

// The first byte of the key chooses the question, and an empty key counts as byte 0. answerLength
// brings in the buffer's room and takes out the length of the text.
bool HostQuery(const char* key, int32_t keyLength, char* answer, int32_t* answerLength, void*) {
  PumpShellMessages(false);
  int32_t room = *answerLength;
  // Cuts the text to leave room for the closing zero: with room for 8, at most 7 characters are
  // copied. With no room, nothing is written.
  auto put = [&](const std::string& text) {
    if (room <= 0) return;
    size_t n = text.size() < static_cast<size_t>(room - 1) ? text.size() : static_cast<size_t>(room - 1);
    std::memcpy(answer, text.data(), n);
    answer[n] = 0;
  };
  unsigned char first = keyLength > 0 ? static_cast<unsigned char>(key[0]) : 0;
  if (first == 0) {
    put(std::to_string(PDFOutputVersionNumber()));
  } else if (first >= 1 && first <= 3) {
    put("");
  } else if (first == 'L') {
    Prefs().truncateLog = 0;
  } else if (first == 'R') {
    std::string path(key + 1, static_cast<size_t>(keyLength - 1));
    // The key's length may include a closing zero, so the path ends at the first one.
    if (size_t z = path.find('\0'); z != std::string::npos) path.resize(z);
    // Only inside the job's destination folder.
    bool inside = !path.empty() && path.find('/') != std::string::npos && PathFolder(path) == PathFolder(g_destPDF) &&
                  path.find("/../") == std::string::npos && path.find("/./") == std::string::npos &&
                  !PathName(path).empty();
    std::string log = PathFolder(path) + PathName(path) + ".log";
    // The PDF and its log must both be free before either is taken. A refusal answers "false" and
    // leaves the destinations as they were.
    if (!inside || !FreeForThisJob(path) || !FreeForThisJob(log) || CheckOutputWritable(path, nullptr, false) != 0) {
      put("false");
    } else {
      g_destPDF = path;
      g_destLog = log;
      // Remembered so that the job may later be redirected to the same pair again, although the
      // files may exist by then.
      g_ownDestinations.push_back(g_destPDF);
      g_ownDestinations.push_back(g_destLog);
      LogText(ShellString(51));
      LogString(std::string(ShellString(52)) + g_destPDF + "\n");
      put("true");
    }
  }
  *answerLength = room > 0 ? static_cast<int32_t>(strnlen(answer, static_cast<size_t>(room))) : 0;
  return true;
}

// Does not return to the interpreter. _Exit runs no destructors or exit handlers, so the log is
// closed and the closing lines are written before it.
void HostFatalError(uint32_t code, void*) {
  FreezePanel();
  LogText(ShellString(35));
  LogText(ShellString(37));
  CloseJobLog();
  std::fprintf(stderr, "%s%s", ShellString(35), ShellString(37));
  if (Shell().resident) LogText(ShellString(50));
  WriteClosingLines();
  if (g_fatalExit) g_fatalExit();
  std::_Exit(2);
}

// Runs the same block reader as a real job but without progress, options, prologue or epilogue,
// and returns the bytes the interpreter would get from the file. A file that cannot be opened
// gives "<missing>".
std::string ReadJobFileForTest(const std::string& path) {
  JobReadState s;
  s.forTest = true;
  s.jobFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.jobFd < 0) return "<missing>";
  struct stat st;
  ::fstat(s.jobFd, &st);
  s.size = st.st_size;
  std::string out;
  while (!s.jobDone) {
    int32_t n = ReadJobFileBlock(&s);
    if (n <= 0) break;
    out.append(reinterpret_cast<char*>(g_block), static_cast<size_t>(n));
  }
  ::close(s.jobFd);
  return out;
}
