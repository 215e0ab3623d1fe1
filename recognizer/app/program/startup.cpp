/*
 * Runs the server from the command line to the exit code. ServerMain parses the options, sets up
 * the recognizer, the signals and the windows, and builds the application object. It then either
 * serves an automation client from the message loop or drives the given files through an
 * automation object of its own. The application's constructor cannot return a status, so it leaves
 * one with SetLastStatus, and the callers read it there. The signal and release callbacks share
 * ProgramState with the loop, which returns the exit code they set. The teardown order matters:
 * automation object, application, window system, recognizer.
 */
#include "recognizer/app/program/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/eventloop.h"
#include "platform/settings.h"
#include "platform/xdg.h"
#include "quorinth/version.h"
#include "recognizer/app/accelerators.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/displaymodule.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/app/namedbmp.h"
#include "recognizer/app/program/automation.h"
#include "recognizer/app/program/automationbus.h"
#include "recognizer/app/program/recognizerstart.h"
#include "recognizer/app/program/serverwindow.h"
#include "recognizer/app/server/inputfile.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/w3util.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/image/imageinput.h"

namespace {

constexpr int32_t kTextMainClass = 2504;
constexpr int32_t kTextMainTitle = 2601;
constexpr Status kStatusTooLittleMemory = 9002;
constexpr Status kStatusProfileMissing = 9027;
constexpr Status kStatusLockingRefused = 9069;
constexpr int32_t kReportEndsLoop = 5;

// There is one for the process. It owns the automation object of the bus service, which ServerMain
// deletes before the application; a command-line job keeps its own object and leaves this one
// null.
struct ProgramState {
  kwApp* app = nullptr;
  kwAutomation* automation = nullptr;
  int32_t exitCode = 0;  // the value the loop ends with
  // The handlers that were in place before: index 0 for SIGINT, index 1 for SIGTERM.
  struct sigaction chained[2] = {};
};

// InstallSignals calls this while it sets up the first handler, so the state already exists when a
// signal can arrive.
ProgramState& Program() {
  static ProgramState state;
  return state;
}

// It has the type a signal handler may write. Zero means no signal yet; otherwise it is the
// signal's number, which the file loop polls and the exit status is made from.
volatile sig_atomic_t g_signal = 0;

// A box nobody can answer: the text on stderr and in the failure log.
void Box(const char* caption, const char* text) { std::fprintf(stderr, "%s: %s\n", caption, text); }

// SIGINT and SIGTERM: the stop request at once (the knowledge source that
// runs takes it), then the event loop's own handler, which wakes the loop.
void OnSignalRaw(int sig) {
  // The number is stored before the stop is requested, so that code which notices the stop can
  // already see its cause.
  g_signal = sig;
  RequestUserStop();
  const struct sigaction& next = Program().chained[sig == SIGINT ? 0 : 1];
  // SIG_DFL and SIG_IGN are marker values and not functions, so they must not be called.
  if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) next.sa_handler(sig);
}

void InstallSignals() {
  // This has to come first: the sigaction calls below save the handlers they replace, and those
  // should be the event loop's.
  EventLoopInit();
  struct sigaction mine {};
  mine.sa_handler = OnSignalRaw;
  sigemptyset(&mine.sa_mask);
  // Interrupted system calls are resumed instead of failing with EINTR, so a long step learns of
  // the signal by asking for it, as the copying of standard input does through StopAsked.
  mine.sa_flags = SA_RESTART;
  sigaction(SIGINT, &mine, &Program().chained[0]);
  sigaction(SIGTERM, &mine, &Program().chained[1]);
}

// The client is gone or has quit: the main window is closed as its close
// button would, which ends the loop.
void OnAutomationRelease() {
  kwWindow* main = GetMainWindow();
  // Without a window there is nothing to send a close to, so the loop is ended directly; the -1
  // leaves the process as 255.
  if (!main || !main->GetHandle()) {
    Program().exitCode = -1;
    QuitMessageLoop();
    return;
  }
  main->SetCloseEnabled(true);
  kwViewMessage close;
  close.event = kwViewEvent::kClose;
  kwWindowProc(main->GetHandle(), close);
}

void OnLoopSignal(int sig) {
  // SIGINT (2) gives 130 and SIGTERM (15) gives 143. The code is set before the release is
  // requested because the release may end the loop.
  Program().exitCode = 128 + sig;
  // Without a client nothing runs: the server ends; with one, its job stops first.
  RequestAutomationRelease();
}

// Needs an application whose main window has been started, since that is what makes the
// controller. The automation object stays in ProgramState even if the service does not start, and
// ServerMain deletes it there.
Status RegisterAutomationServer(kwApp& app) {
  kwServerWindow* main = app.MainWindow();
  if (!main || !main->Controller()) return kStatusNoMemory;
  ProgramState& p = Program();
  p.automation = new kwAutomation(main->Controller());
  if (!p.automation) return kStatusNoMemory;
  return StartAutomationService(p.automation, OnAutomationRelease);
}

// --- the command line ---

struct Options {
  bool automation = false;
  // The output, folder and formats point into argv or at a literal and are not owned. ParseOptions
  // refuses output and folder together.
  const char* output = nullptr;
  const char* folder = nullptr;
  const char* formats = "3";
  int32_t language = 2;
  // Zero means that none was given.
  int32_t dpi = 0;  // of pages whose file gives no resolution
  bool keep = false;
  bool window = false;
  int first = 0;  // of the files in argv
};

const char kUsage[] =
    "usage:\n"
    "  scrivserve [--window] --automation\n"
    "  scrivserve [--window] [-o OUT | -d DIR] [--format N,...] [--language N] [--dpi N] [--keep] FILE...\n"
    "    N: 1 normal PDF, 2 image-only PDF, 3 image with hidden text, 4 plain text\n"
    "    FILE: a TIFF, PNG or JPEG page image; - reads one from standard input\n"
    "    --dpi N: the resolution of images whose file gives none\n"
    "  scrivserve --help | --version\n";

// Returns the exit status so that the parser can print and leave in one statement.
int Usage(const char* problem, const char* what) {
  std::fprintf(stderr, "scrivserve: %s%s\n%s", problem, what, kUsage);
  return kServerExitUsage;
}

// Takes numbers 1 to 4 with single commas between them: "1,3" passes, while "", ",1", "1,,3", "1,"
// and "5" are refused.
bool ValidFormats(const char* text) {
  bool any = false;
  for (const char* p = text; *p;) {
    if (*p == ',') return false;
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 4 || (*end && *end != ',')) return false;
    any = true;
    p = *end ? end + 1 : end;
    // A comma at the very end would otherwise finish the loop as if the list were complete.
    if (*end && !*p) return false;
  }
  return any;
}

// -1 when the command line is fine, else the exit status (usage printed).
int ParseOptions(int argc, char** argv, Options* o) {
  int i = 1;
  // Parsing stops at the first argument that is no option, so an option written after a file name
  // is taken as a file.
  for (; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    // Whatever follows "--" is a file, even if it begins with a dash.
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      // Output is buffered, so only the flush shows whether the text could be written, and the
      // exit status depends on it.
      return std::fflush(stdout) == 0 ? kServerExitOk : kServerExitUsage;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::fputs("scrivserve (Quorinth) " QUORINTH_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? kServerExitOk : kServerExitUsage;
    }
    if (std::strcmp(a, "--automation") == 0) {
      o->automation = true;
    } else if (std::strcmp(a, "--keep") == 0) {
      o->keep = true;
    } else if (std::strcmp(a, "--window") == 0) {
      o->window = true;
    } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "-d") == 0) {
      if (!hasValue || !argv[i + 1][0]) return Usage("a value is missing after ", a);
      (a[1] == 'o' ? o->output : o->folder) = argv[++i];
    } else if (std::strcmp(a, "--format") == 0) {
      if (!hasValue || !ValidFormats(argv[i + 1])) return Usage("--format takes numbers 1 to 4: ", hasValue ? argv[i + 1] : "");
      o->formats = argv[++i];
    } else if (std::strcmp(a, "--language") == 0) {
      char* end = nullptr;
      const long n = hasValue ? std::strtol(argv[i + 1], &end, 10) : 0;
      // The whole argument must be a number: "2x" stops at the x and is refused, and so is an
      // empty argument, where nothing is read.
      if (!hasValue || end == argv[i + 1] || *end || n < 1 || n > 8)
        return Usage("--language takes a number 1 to 8: ", hasValue ? argv[i + 1] : "");
      o->language = static_cast<int32_t>(n);
      ++i;
    } else if (std::strcmp(a, "--dpi") == 0) {
      char* end = nullptr;
      const long n = hasValue ? std::strtol(argv[i + 1], &end, 10) : 0;
      // The upper limit is that of int16_t, to which ServerMain narrows the value.
      if (!hasValue || end == argv[i + 1] || *end || n < 1 || n > 32767)
        return Usage("--dpi takes a resolution 1 to 32767: ", hasValue ? argv[i + 1] : "");
      o->dpi = static_cast<int32_t>(n);
      ++i;
    } else if (a[0] == '-' && a[1]) {
      // A single "-" does not come here: it has no second character and counts as a file, standard
      // input.
      return Usage("unknown option: ", a);
    } else {
      break;
    }
  }
  o->first = i;
  if (o->output && o->folder) return Usage("-o and -d exclude each other", "");
  if (o->automation && (i < argc || o->output || o->folder)) return Usage("--automation takes no files or outputs", "");
  if (!o->automation && i >= argc) return Usage("no files", "");
  return -1;
}

// The path is only prefixed, not tidied: "out/a.pdf" in /work becomes "/work/out/a.pdf", and a
// ".." stays. If the current folder cannot be read, the path comes back unchanged.
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[kHostPathChars];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// Only the last extension goes: "scans/page.1.tif" gives "page.1". A name whose only dot is its
// first character, such as ".page", is kept whole.
std::string StemOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

// The names in the folder that begin with "STEM.", one a line.
std::string OutputsOf(const std::string& folder, const std::string& stem) {
  std::string names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  // Comparing with the dot included keeps "page2.pdf" out of the outputs of "page". A folder that
  // cannot be opened gives an empty list.
  while (dirent* e = readdir(dir))
    if (std::strncmp(e->d_name, (stem + ".").c_str(), stem.size() + 1) == 0) names += std::string(e->d_name) + "\n";
  closedir(dir);
  return names;
}

// What the job wrote that was not there before it.
void RemoveNewOutputs(const std::string& folder, const std::string& stem, const std::string& before) {
  // The folder is listed again and compared with the earlier list. A file whose name was there
  // before is kept, even if the job has written to it since.
  const std::string now = OutputsOf(folder, stem);
  for (size_t at = 0, end; (end = now.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string name = now.substr(at, end - at);
    // The line breaks on both sides make whole names match. Without the leading one, "page.pdf"
    // would be found at the end of "page.page.pdf" and wrongly kept.
    if (("\n" + before).find("\n" + name + "\n") == std::string::npos) ::unlink((folder + "/" + name).c_str());
  }
}

// A step's failure on stderr: the step, what it was given, the status and its text.
void PrintStatus(const char* step, const char* argument, Status status) {
  const char* text = FindText(status);
  kwString filled;
  // Texts with placeholders are filled in first; if that fails, the raw text is printed. The
  // filled string is declared outside because text points into it until the print below.
  if (text && std::strchr(text, '%') && FormatMessageText(status, nullptr, nullptr, nullptr, &filled) == kStatusOk)
    text = filled.GetText();
  std::fprintf(stderr, "scrivserve: %s%s%s: status %d%s%s\n", step, argument[0] ? " " : "", argument,
               static_cast<int>(status), text ? ": " : "", text ? text : "");
}

bool StopAsked() { return g_signal != 0; }

// Calls the automation object by member name, so a command-line job goes through the same members
// as a client on the bus. It only refers to the object, which must outlive it.
class Client {
 public:
  explicit Client(kwAutomation& object) : object_(object) {}
  void Put(const char* name, int32_t number) {
    kwAutoValue in, out;
    in.number = number;
    object_.InvokeByName(name, kwAutoCall::kPut, in, &out);
  }
  bool Put(const char* name, const std::string& text) {
    kwAutoValue in, out;
    in.text.AssignText(text.c_str());
    // Text values report whether they were taken, unlike the numbers above, because a path can be
    // too long for its property.
    return object_.InvokeByName(name, kwAutoCall::kPut, in, &out) == kwInvokeResult::kOk;
  }
  // The step's status (-100 for a member without one); a fatal error is
  // reported and counts as 0. A failure names the argument as shown.
  Status Call(const char* name, const char* argument = "", const char* shown = nullptr) {
    if (!shown) shown = argument;
    kwAutoValue in, out;
    // Set beforehand, so that a call which leaves the number alone reads as success.
    out.number = kStatusOk;
    in.text.AssignText(argument);
    const kwInvokeResult r = object_.InvokeByName(name, kwAutoCall::kMethod, in, &out);
    Status status = static_cast<Status>(out.number);
    if (r == kwInvokeResult::kFatal) {
      std::fprintf(stderr, "scrivserve: %s %s: %s (code %d)\n", name, shown, kFatalErrorText,
                   static_cast<int>(object_.FatalCode()));
      status = 0;
    } else if (status != kStatusOk && !g_signal) {
      // After a signal this is skipped, as the failures that follow are the result of the stop the
      // user asked for.
      PrintStatus(name, shown, status);
      if (status == kStatusBadResolution && ImageInputGlobals().pageWithoutResolution)
        std::fprintf(stderr, "scrivserve: %s has no resolution: give it with --dpi N\n", shown);
    }
    return status;
  }

 private:
  kwAutomation& object_;
};

// The order is fixed: reset and properties, StartJob, StartDoc, one ProcessFile for each file,
// FinishDoc, EndJob. The application must have started, because its main window holds the
// controller used here.
int RunCommandLineJob(kwApp& app, const Options& o, int argc, char** argv) {
  kwServerWindow* main = app.MainWindow();
  kwAutomation* object = new kwAutomation(main->Controller());
  if (!object) return kServerExitNoStart;
  Client client(*object);
  const int files = argc - o.first;
  std::string folder, stem;
  if (o.output) {
    const std::string out = Absolute(o.output);
    // For example, "-o /tmp/a.pdf" gives the folder /tmp and the stem a.
    folder = out.substr(0, out.rfind('/'));
    stem = StemOf(out);
  } else {
    if (o.folder) folder = Absolute(o.folder);
    // Without -o the first file names the output: for p1.tif and p2.tif the stem is p1.
    stem = std::strcmp(argv[o.first], "-") == 0 ? "stdin" : StemOf(argv[o.first]);
  }
  // The outputs there before the job: an interrupted job removes only what it made.
  const std::string where = folder.empty() ? XdgDataHome() + "/quorinth/scrivserve" : folder;
  const std::string before = OutputsOf(where, stem);
  client.Call("ResetJobInfo");
  client.Put("languageID", o.language);
  client.Put("totalImageCnt", files);
  // A BOOL crosses as -1 for true.
  client.Put("bKeepACD", o.keep ? -1 : 0);
  client.Put("bAppendPgs", -1);
  bool named = client.Put("sOutBaseName", stem);
  client.Put("outputFormats", std::string(o.formats));
  client.Put("suspectPrefs", 5);
  client.Put("suspectConfThreshold", 95);
  // The PDF keeps the page images as they were scanned: below 300 the
  // printer would reduce them and code grey and colour as DCT, which
  // nothing on the command line asks for.
  client.Put("imageOutRes", 300);
  // The call stands before the "&&", so the property is set even when an earlier one was refused.
  named = client.Put("sOutPath", folder) && named;
  // Relative file names are the current folder's (its name without a "/." the messages would show).
  char here[kHostPathChars];
  named = client.Put("sInPath", getcwd(here, sizeof here) ? std::string(here) : Absolute(".")) && named;
  client.Put("performPref", 16);
  // A command-line job reads pages that lie any way: all four orientations.
  client.Put("orientOpts", 15);
  if (!named) {
    std::fprintf(stderr, "scrivserve: the output or input path is too long\n");
    // StartJob has not been called yet, so there is no job to end.
    delete object;
    return kServerExitFailed;
  }
  Status status = client.Call("StartJob");
  if (status == kStatusOk) status = client.Call("StartDoc");
  kwJobController& controller = *main->Controller();
  // The job controller judges each file before it reads it: one that is no
  // readable page image is refused by name (and in the job log), and the
  // job goes on with the others. Standard input is copied first and judged
  // here, so that the refusal names it.
  bool refused = false, ran = false;
  // The loop ends at the first real failure or at a signal. A refused file does not count as one,
  // because its status is set back below.
  for (int i = o.first; i < argc && status == kStatusOk && !g_signal; ++i) {
    const bool standardInput = std::strcmp(argv[i], "-") == 0;
    const char* shown = standardInput ? kStandardInputName : argv[i];
    char copy[kHostPathChars];
    if (standardInput) {
      // Each copy is numbered by its place among the files, so in "a.tif -" it gets 2. StopAsked
      // lets a signal end the copying.
      Status input = CopyStandardInput(GetWorkTempFolder(), i - o.first + 1, StopAsked, copy, sizeof copy);
      if (input == kStatusOk) input = CheckInputFile(copy, shown);
      if (input == kStatusUserStop || g_signal) break;
      if (input != kStatusOk) {
        PrintStatus("ProcessFile", shown, input);
        refused = true;
        continue;
      }
    }
    status = client.Call("ProcessFile", standardInput ? copy : argv[i], shown);
    if (IsInputRefusal(status)) {
      // The job goes on, but this flag remembers the refusal and makes the final exit status a
      // failure.
      refused = true;
      status = kStatusOk;
      continue;
    }
    // Stays true once a single file has been processed; without one there is no document to
    // finish.
    ran = ran || status == kStatusOk;
    if (const ImageInputState& image = ImageInputGlobals(); status == kStatusOk && image.placeholderResolution > 0)
      std::fprintf(stderr, "scrivserve: warning: %s gives a camera's placeholder for its resolution: read at %d dpi, %s\n",
                   shown, static_cast<int>(image.placeholderResolution),
                   image.resolutionMeasured ? "measured from its letters" : "as its letters are too few to measure");
    if (const int32_t empty = controller.FilePagesNothingRead(); empty > 0) {
      const int32_t pages = controller.Job().inputPage.pageCount;
      if (pages > 1)
        std::fprintf(stderr, "scrivserve: warning: nothing was read on %d of the %d pages of %s\n",
                     static_cast<int>(empty), static_cast<int>(pages), shown);
      else
        std::fprintf(stderr, "scrivserve: warning: nothing was read on %s\n", shown);
    }
  }
  // After a stop that came without a signal, the document is still finished from the pages
  // processed so far. After a signal it is not, since its files are removed below.
  if ((status == kStatusOk || status == kStatusUserStop) && !g_signal && ran) status = client.Call("FinishDoc");
  const Status ended = client.Call("EndJob");
  // An earlier failure takes precedence over the status of EndJob.
  if (status == kStatusOk) status = ended;
  delete object;
  if (g_signal) {
    // Nothing of an interrupted job stays: its document and what it exported.
    main->Controller()->DeleteDocumentFiles(true);
    RemoveNewOutputs(where, stem, before);
    return 128 + g_signal;
  }
  // A page on which nothing was read fails the job unless another page was read.
  const bool nothingRead = controller.PagesNothingRead() > 0 && controller.PagesRead() == 0;
  // One refused file among several is enough for the failure status, although the document with
  // the other files has been written.
  return status == kStatusOk && ran && !refused && !nothingRead ? kServerExitOk : kServerExitFailed;
}

// Keeps the eight bits a process can return: -1 becomes 255, and 143 stays as it is.
int ExitCode(int32_t value) { return value & 0xFF; }

}  // namespace

// --- the application object ---

void* kwApp::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
// The matching operator new is noexcept and may return null. In that case new kwApp() skips the
// constructor and yields null, which ServerMain reports as out of memory.
void kwApp::operator delete(void* block) noexcept { PoolFree(block); }

// The result lies in a static buffer that the next call writes again. It is empty when there is no
// runtime folder.
const char* LockFilePath() {
  static char path[kHostPathChars];
  const std::string folder = XdgRuntimeFolder(nullptr);
  if (folder.empty()) return "";
  std::snprintf(path, sizeof path, "%s/scrivserve.lock", folder.c_str());
  return path;
}

// True means only that another process holds the lock. False covers both a lock gained, when
// lockFd_ is set, and a failure, which is left in the last status.
bool kwApp::CheckSingleInstance() {
  const char* path = LockFilePath();
  if (!path[0]) {
    SetLastStatus(kStatusWrongObject);
    return false;
  }
  // A lock file held by another copy is left as it is: this copy makes none.
  for (const int flags : {O_RDWR | O_CLOEXEC, O_RDWR | O_CREAT | O_CLOEXEC}) {
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) {
      // The first attempt opens without creating and may fail just because there is no file yet,
      // so only the second, creating attempt reports an error.
      if (flags & O_CREAT) SetLastStatus(kStatusWrongObject);
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // The lock lasts only while this descriptor is open, so it is kept until the destructor.
      lockFd_ = fd;
      return false;
    }
    // Saved at once, because close may change errno.
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return true;
    SetLastStatus(kStatusLockingRefused);
    return false;
  }
  return false;
}

// Each step runs only if those before it succeeded, so the first failure is the status recorded at
// the end. ServerMain must read that status before it uses the object, as main_ may be null or
// only partly started.
kwApp::kwApp() {
  CheckSingleInstance();
  Status status = LoadDefaultLanguageLibrary() == kStatusOk ? kStatusOk : kStatusResourceFailed;
  SetLanguageLibraryLoaded(status == kStatusOk);
  if (status == kStatusOk) {
    // The accelerator table is named as the program is.
    const char* name = FindText(kTextProgramName);
    accelerators_ = name ? LoadAcceleratorTable(name) : nullptr;
    if (!accelerators_) status = kStatusResourceFailed;
  }
  if (status == kStatusOk) status = CheckStartupResources();
  if (status == kStatusOk) status = BuildFileTables();
  if (status == kStatusOk) status = CreateSystemBrushes();
  if (status == kStatusOk) status = LoadAppCursors();
  StartBusyCursor(0);
  if (status == kStatusOk) {
    main_ = CreateMainWindow();
    status = main_ ? main_->Create(true) : kStatusNoMemory;
  }
  if (status == kStatusOk) {
    // The window is made known before Start, so that the messages pumped here and during Start
    // already find it.
    SetMainWindow(main_);
    SetLoopAccelerators(main_->GetHandle(), accelerators_);
    SetApplicationStarted(true);
    PumpMessages(true);
    status = main_->Start();
  }
  PumpMessages(true);
  if (status == kStatusOk) {
    status = main_->OnCommandLine(GetCommandLine());
    // A stop by the user while the command line is handled does not count as a failed start.
    if (status == kStatusUserStop) status = kStatusOk;
  }
  SetLastStatus(status);
  EndBusyCursor();
}

kwApp::~kwApp() {
  // Only a copy that holds the lock removes the file, and it does so before closing the
  // descriptor, while it still has the lock.
  if (lockFd_ >= 0) {
    ::unlink(LockFilePath());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  // The shared pointers are cleared before the objects behind them are deleted.
  SetMainWindow(nullptr);
  SetLoopAccelerators(0, nullptr);
  delete accelerators_;
  accelerators_ = nullptr;
  // The window takes the job controller with it, and goes before the window classes, cursors and
  // brushes are released.
  delete main_;
  main_ = nullptr;
  UnregisterWindowClasses();
  DestroyAppCursors();
  ClearBitmapCache();
  FreeFileTables();
  DeleteSystemBrushes();
}

// Requires a non-empty minMegs in the profile beside the program. If it is missing, the profile's
// path is stored as the argument for the error message.
Status CheckStartupResources() {
  const std::string path = std::string(GetModuleFolderText()) + "/scrivserve.ini";
  SettingsFile profile(path);
  profile.Refresh();
  std::string value;
  if (!profile.Get("Misc", "minMegs", &value) || value.empty()) {
    SetErrorMessageArgs(path.c_str(), nullptr, nullptr);
    return kStatusProfileMissing;
  }
  const long long megs = std::strtoll(value.c_str(), nullptr, 10);
  // Both sides are in kilobytes: a minMegs of 64 asks for 65536. Zero, a negative number or a text
  // that is no number switches the test off.
  if (megs > 0 && GetAvailableVirtualMemory() / 1024 < static_cast<unsigned long long>(megs) * 1024)
    return kStatusTooLittleMemory;
  return kStatusOk;
}

kwServerWindow* CreateMainWindow() {
  const char* title = FindText(kTextMainTitle);
  if (!title) return nullptr;
  kwServerWindow* window = new kwServerWindow(title);
  // Set back so that a status left from building the window is not taken for that of the job
  // controller, which is read later in Start.
  ConstructionStatus() = kStatusOk;
  return window;
}

int32_t RunMessageLoop() {
  // A failed start is reported here and the loop never runs; the same goes for a missing main
  // window.
  const Status failed = GetLastStatus(true);
  if (failed != kStatusOk) {
    ReportMessage(failed, kReportEndsLoop);
    return -1;
  }
  if (!GetMainWindow()) {
    ReportMessage(kStatusNoMainWindow, 4);
    return -1;
  }
  EventLoopRun();
  return Program().exitCode;
}

int ServerMain(int argc, char** argv) {
  Options options;
  const int early = ParseOptions(argc, argv, &options);
  // Help, version and usage errors leave before anything is set up, so they need no teardown.
  if (early >= 0) return early;
  InstallAppServices();
  ResetRecognizerState();
  SetGivenResolution(static_cast<int16_t>(options.dpi));
  SetAppInstance(argv[0]);
  // This makes the pools, so it has to come before the application object is created from one of
  // them.
  StartServerRecognizer();
  InstallSignals();
  EventLoopOnSignal(OnLoopSignal);
  // The windows on the display only when asked for; else they stay in memory.
  std::unique_ptr<kwWindowSystem> display;
  if (options.window) {
    std::string why;
    const DisplayModuleTable* module = LoadDisplayModule(&why);
    if (!module || !module->openDisplay(&why)) {
      // This early exit undoes the recognizer's start itself, as it does not reach the teardown at
      // the end.
      std::fprintf(stderr, "scrivserve: --window: %s\n", why.c_str());
      ResetRecognizerState();
      StopServerRecognizer();
      return kServerExitUsage;
    }
    display = module->newWindowSystem();
    // Only a pointer is handed over; the window system stays owned by this function, which is why
    // it is taken out again before returning.
    SetWindowSystem(display.get());
  } else {
    // The windows stay in memory; nobody reads what they draw.
    HeadlessWindows().SetKeepDrawn(false);
  }
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? " " : "") + argv[i];
  SetCommandLine(line.c_str());
  int code = kServerExitNoStart;
  if (!FindText(kTextMainClass)) {
    Box("Scrivan", "Problem accessing resources.\nProgram file may be corrupted.");
  } else if (kwApp* app = new kwApp()) {
    ProgramState& p = Program();
    p.app = app;
    const bool started = GetLastStatus(false) == kStatusOk;
    if (options.automation) {
      if (started && RegisterAutomationServer(*app) != kStatusOk) {
        Box("Scrivan Server", "Could not initialize OLE");
        code = kServerExitNoStart;
      } else {
        // A failed start also comes this way: RunMessageLoop reports it and returns -1 without
        // waiting for messages.
        code = ExitCode(RunMessageLoop());
      }
      StopAutomationService();
    } else if (!started) {
      ReportMessage(GetLastStatus(true), kReportEndsLoop);
    } else {
      code = RunCommandLineJob(*app, options, argc, argv);
    }
    // The object works on the controller that the application's window owns, so it must go first.
    // After a command-line job it is null and the delete does nothing.
    delete p.automation;
    p.automation = nullptr;
    delete app;
    p.app = nullptr;
  } else {
    // No memory for the application object is a failed start.
    Box("Scrivan", "Out of Memory");
  }
  // By now the application and its windows are gone, so the window system can be taken away before
  // its owner is destroyed at the return.
  SetWindowSystem(nullptr);
  ResetRecognizerState();
  StopServerRecognizer();
  return code;
}
