// quorvapr's start, modes and exit.
#include "converter/app.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "converter/dialogviews.h"
#include "converter/foldersdialogview.h"
#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/handover.h"
#include "converter/host.h"
#include "converter/joboptions.h"
#include "converter/log.h"
#include "converter/mainwindow.h"
#include "converter/optionsfile.h"
#include "converter/partfiles.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/summary.h"
#include "converter/tempfolder.h"
#include "converter/watchfolders.h"
#include "converter/watchtimer.h"
#include "converter/writerparams.h"
#include "platform/datafolder.h"
#include "platform/eventloop.h"
#include "platform/handover.h"
#include "platform/hostfs.h"
#include "platform/process.h"
#include "platform/xdg.h"
#include "quorinth/version.h"

namespace {

constexpr int kExitNoStart = 2;
constexpr uint32_t kNudgeTimer = 2;

int g_signalStatus = 0;
std::vector<std::string> g_restartArgs;
int g_listenFd = -1;
std::map<uint32_t, int> g_connections;  // submitter id -> descriptor
uint32_t g_nextConnection = 1;

void RemoveTree(const std::string& folder) {
  if (folder.empty()) return;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string p = folder + "/" + e->d_name;
      struct stat st;
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(p);
      else
        ::unlink(p.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

void Cleanup() { RemoveTree(Paths().tempFolder); }

bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Standard input into a file of the private folder. It waits in short polls
// so that SIGINT and SIGTERM end the run while nothing comes.
bool KeepStandardInput(const std::string& path, std::string* why) {
  int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  char block[65536];
  bool ok = true;
  while (ok && !Shell().quitting) {
    struct pollfd in {STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&in, 1, 200);
    EventLoopPumpPending();
    if (ready <= 0 || Shell().quitting) continue;
    ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 0) break;
    if (n < 0) {
      *why = std::string("standard input: ") + std::strerror(errno);
      ok = false;
    } else if (!WriteAll(out, block, static_cast<size_t>(n))) {
      *why = path + ": " + std::strerror(errno);
      ok = false;
    }
  }
  if (::close(out) != 0 && ok) {
    *why = path + ": " + std::strerror(errno);
    ok = false;
  }
  if (Shell().quitting) ok = false;
  return ok;
}

// The finished PDF onto the descriptor kept for standard output.
bool CopyToDescriptor(const std::string& path, int fd, std::string* why) {
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  char block[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = path + ": " + std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    if (!WriteAll(fd, block, static_cast<size_t>(n))) {
      *why = std::string("standard output: ") + std::strerror(errno);
      ok = false;
      break;
    }
  }
  ::close(in);
  return ok;
}

// A fatal interpreter error: a resident copy starts again, a batch run ends.
void FatalExit() {
  Cleanup();
  if (Shell().resident && !g_restartArgs.empty()) {
    std::string self = OwnProgramPath();
    if (!self.empty()) ExecProgram(self, g_restartArgs);
  }
  std::_Exit(kExitNoStart);
}

void TimerMessage();

void RunTickSoon() {
  EventLoopPost([] {
    EventLoopSetTimer(kNudgeTimer, 0, [](uint32_t) {
      EventLoopKillTimer(kNudgeTimer);
      TimerMessage();
    });
  });
}

// The timer message: the handler, then the close of a program that quits when idle.
void TimerMessage() {
  ShellState& s = Shell();
  bool busy = s.activity != kActivityIdle || s.fileDialogOpen || s.jobRunning;
  bool workedBefore = s.didWork;
  bool idle = OnTimerTick() == 1;
  if (busy) return;
  if (s.closePending && s.quitting) {
    EventLoopQuit();
    return;
  }
  if (idle) {
    if (s.quitWhenIdle && !s.jobRunning) RequestClose();
  } else if (s.quitWhenIdle && (s.didWork || workedBefore)) {
    // The next tick closes a program that quits when idle.
    RunTickSoon();
  }
}

void SendReply(const JobQueueEntry& entry, int32_t result) {
  auto it = g_connections.find(entry.submitter);
  if (it == g_connections.end()) return;  // the submitter went away
  JobHandoffRecord r{result, entry.input, entry.output};
  HandoverSendFrame(it->second, kReplyTag, EncodeHandoffRecord(r));
}

bool ServeConnection(uint32_t id, int fd, bool ownUser) {
  bool closed = false;
  std::vector<uint8_t> m = HandoverReceive(fd, &closed);
  if (closed) {
    g_connections.erase(id);
    ::close(fd);
    return false;
  }
  if (m.empty()) return true;  // nothing there after all
  int32_t answer = 0;
  if (ownUser && m.size() >= 4) {
    std::vector<uint8_t> block(m.begin() + 4, m.end());
    answer = ReceiveHandoverFrame(GetU32(m.data()), block, id);
  }
  if (answer >= 0) HandoverSendAnswer(fd, answer);
  return true;
}

bool AcceptConnection(int listenFd) {
  int fd = HandoverAccept(listenFd);
  if (fd < 0) return true;
  // Every frame of another user's connection gets 0; it never submits.
  bool own = HandoverPeerIsOwnUser(fd);
  uint32_t id = g_nextConnection++;
  if (own) g_connections[id] = fd;
  EventLoopWatch(fd, [id, own](int f) { return ServeConnection(id, f, own); });
  return true;
}

// Hands the names to the running copy: its answer, or false when none answers.
bool HandToRunningCopy(const std::string& socketPath, const std::vector<std::string>& names,
                       const std::string& output) {
  // The running copy may still be starting: it listens within 10 s.
  int fd = HandoverConnect(socketPath);
  for (int waited = 0; fd < 0 && waited < 10000; waited += 50) {
    HostSleepMilliseconds(50);
    fd = HandoverConnect(socketPath);
  }
  if (fd < 0) return false;
  SecondInstanceBlock b;
  b.mode = 0;
  b.output = output;
  b.names = names;  // each name whole, whatever it holds
  bool ok = HandoverSendFrame(fd, kSecondInstanceTag, EncodeSecondInstance(b)) && HandoverWaitReadable(fd, 10000);
  bool closed = false;
  std::vector<uint8_t> answer = ok ? HandoverReceive(fd, &closed) : std::vector<uint8_t>{};
  ok = answer.size() == 4 && GetU32(answer.data()) == 1;
  if (ok) HandoverSendFrame(fd, kNudgeTag, {});
  ::close(fd);
  return ok;
}

}  // namespace

void RequestClose() {
  if (Shell().startingInterpreter) {
    Shell().closePending = true;
    return;
  }
  Prefs().restartAfterError = 0;
  Shell().quitting = true;
  if (Shell().jobRunning) {
    CancelConversionJob(true);
    Shell().closePending = true;
    return;
  }
  EventLoopQuit();
}

namespace {

void OnSignal(int sig) {
  if (g_signalStatus == 0) g_signalStatus = sig == SIGINT ? 130 : 143;
  RequestClose();
}

constexpr const char* kUsage =
    "usage: quorvapr [-v] [-o OUT] [--options FILE] FILE...\n"
    "       quorvapr --watch [-q] [FILE...]\n"
    "       quorvapr --window [-q] [FILE...]\n"
    "       quorvapr --help | --version\n"
    "Converts PostScript and EPS files to PDF.\n"
    "  -o OUT          the PDF of the one FILE, or a folder ending in \"/\" for every PDF;\n"
    "                  \"-o -\" writes the PDF to standard output (nothing else goes there)\n"
    "  -               as FILE: the job comes from standard input; it needs -o\n"
    "  -v              shows the message list on stderr\n"
    "  --options FILE  a job-options (dprefs) file delivered ahead of each job\n"
    "  --watch         stays resident without a window: takes handed-over jobs and serves\n"
    "                  the watched folders, a line on stderr per folder and per finished job\n"
    "  --window        stays resident with the main window\n"
    "  -q              quits when idle; with --watch also no lines on stderr\n"
    "Exit status: 0 every FILE gave a PDF, 1 PostScript error, 2 could not start or a wrong\n"
    "command line, 3 no PDF, 130 or 143 after SIGINT or SIGTERM.\n";

// The usage on stderr (after what was wrong, when given): status 2.
int Usage(const std::string& problem = "") {
  if (!problem.empty()) std::fprintf(stderr, "quorvapr: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitNoStart;
}

}  // namespace

int QuorvaprMain(int argc, char** argv, const WindowHooks& hooks) {
  bool watch = false, window = false, verbose = false, quitWhenIdle = false;
  std::string output, options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitNoStart;
    } else if (a == "--version") {
      std::fputs("quorvapr (Quorinth) " QUORINTH_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : kExitNoStart;
    } else if (a == "--watch") {
      watch = true;
    } else if (a == "-v") {
      verbose = true;
    } else if (a == "-q") {
      quitWhenIdle = true;
    } else if (a == "-o" || a == "--options") {
      if (i + 1 >= argc) return Usage(a + " needs a file name");
      (a == "-o" ? output : options) = argv[++i];
      if ((a == "-o" ? output : options).empty()) return Usage(a + " needs a file name");
    } else if (a == "--window") {
      window = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Usage("unknown option " + a);
    } else {
      files.push_back(a);
    }
  }
  if (window && watch) return Usage("--watch and --window exclude each other");
  // A bare start opens the window when there is a display.
  bool display = false;
  if (window || (!watch && files.empty())) {
    std::string why;
    DisplayOpen d = hooks.openDisplay ? hooks.openDisplay(&why) : DisplayOpen::kNone;
    if (d == DisplayOpen::kBroken) {
      std::fprintf(stderr, "quorvapr: %s\n", why.c_str());
      return kExitNoStart;
    }
    display = d == DisplayOpen::kOpened;
  }
  if (!window && !watch && files.empty()) {
    if (!display) return Usage();
    window = true;
  }
  if (window && (!display || !hooks.openWindow)) {
    std::fprintf(stderr, "quorvapr: no display\n");
    return kExitNoStart;
  }
  if (!output.empty() && output.back() != '/' && files.size() > 1) {
    std::fprintf(stderr, "quorvapr: -o names one file; give a folder ending in \"/\" for several inputs\n");
    return kExitNoStart;
  }
  // "-" as FILE: the job from standard input; "-o -": the PDF to standard output.
  bool fromStdin = false;
  for (const auto& f : files) fromStdin = fromStdin || f == "-";
  bool toStdout = output == "-";
  if ((fromStdin || toStdout) && (watch || window)) return Usage("\"-\" is read or written only by a batch run");
  if (fromStdin && files.size() > 1) return Usage("standard input (-) is the only FILE of a run");
  if (fromStdin && (output.empty() || output.back() == '/'))
    return Usage("standard input (-) needs -o naming the PDF (-o - for standard output)");
  for (auto& f : files) {
    if (f != "-") f = AbsolutePath(f);
  }
  if (!output.empty() && !toStdout) output = AbsolutePath(output);
  // Standard output is kept for the PDF alone; whatever else this run prints goes to stderr.
  int pdfOut = -1;
  if (toStdout) {
    pdfOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (pdfOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
      std::fprintf(stderr, "quorvapr: standard output: %s\n", std::strerror(errno));
      return kExitNoStart;
    }
  }

  // The run starts from the shell's first state, whatever a run before it in
  // this process left (quitting, a close pending).
  Shell() = ShellState{};
  // Files written before this moment by nobody alive are a killed run's leftovers.
  int64_t started = RealTimeNs();
  ProgramPaths& p = Paths();
  p.configFolder = XdgConfigHome() + "/quorinth";
  p.stateFolder = XdgStateHome() + "/quorinth";
  p.settingsFile = p.configFolder + "/quorvapr.conf";
  p.prologue = p.configFolder + "/prologue.ps";
  p.epilogue = p.configFolder + "/epilogue.ps";
  p.messagesLog = p.stateFolder + "/messages.log";
  DataFolderSearch data = FindDataFolder();
  if (data.folder.empty()) {
    std::fprintf(stderr, "%s\n", DataFolderMissingText("quorvapr", data).c_str());
    return kExitNoStart;
  }
  p.dataFolder = data.folder;

  // One resident copy per user: a second one hands its files over.
  int lockFd = -1;
  std::string socketPath;
  bool resident = watch || window;
  uint32_t listenWatch = 0;
  if (resident) {
    std::string why;
    std::string runtime = XdgRuntimeFolder(&why);
    if (runtime.empty()) {
      std::fprintf(stderr, "quorvapr: %s\n", why.c_str());
      return kExitNoStart;
    }
    socketPath = runtime + "/quorvapr.sock";
    lockFd = ::open((runtime + "/quorvapr.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return kExitNoStart;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      // A window start without names only brings the running window forward.
      if (files.empty() && !window) return 0;
      if (HandToRunningCopy(socketPath, files, output) || files.empty()) return 0;
      std::fprintf(stderr, "quorvapr: the running copy did not take the files (its queue of %d is full, or it did "
                           "not answer)\n", kQueueCapacity);
      return kExitNoStart;
    }
    Shell().resident = true;
    g_restartArgs = {argv[0], window ? "--window" : "--watch"};
    if (quitWhenIdle) g_restartArgs.push_back("-q");
  }

  EventLoopInit();
  EventLoopOnSignal(OnSignal);
  Shell().activity = kActivityStarting;
  AllocateQueue();
  SetView(nullptr);
  static HeadlessView view(verbose);
  SetView(&view);
  SetFailedLinesToStderr(!verbose);
  // The window shows the start; the view goes before it is destroyed.
  static MainWindowCommands commands;
  std::unique_ptr<ShellView> windowView;
  struct ViewReset {
    ~ViewReset() {
      SetWatchedFolderAlertProc(nullptr);
      SetView(nullptr);
    }
  } viewReset;
  if (window) {
    windowView = hooks.openWindow(MainWindowTitle(), MainMenus(), commands);
    if (!windowView) {
      std::fprintf(stderr, "quorvapr: no display\n");
      return kExitNoStart;
    }
    SetView(windowView.get());
    SetWatchedFolderAlertProc(RunWatchedFolderAlert);
    ShowStartSplash();
  }

  // The folders that killed copies left go first; this copy's own is locked while it runs.
  RemoveStaleTempFolders(TempRoot());
  std::string temp = MakeProgramTempFolder(TempRoot());
  if (temp.empty()) {
    ShowMessage(65, errno);
    return kExitNoStart;
  }
  p.tempFolder = temp;
  SetFatalExitProc(FatalExit);
  MakeFolders(p.stateFolder);
  // A resident copy records its own path; a path already there stays. A batch
  // run changes no setting (vaprwatch finds quorvapr beside itself).
  std::string exe;
  if (resident && !ShellSettings().Get("Vapriller", "Exe", &exe)) WriteRegString("Vapriller", "Exe", OwnProgramPath());
  ReadPreferences();
  bool logOpen = OpenMessagesLog();
  // The panel is filled and shown before anything asks a question.
  InitStatusPanel();
  FlushPanel();
  CloseStartSplash();
  if (!logOpen) LogText(ShellString(43));
  LoadJobOptions(&DefaultJobOptions());

  // Scratch space below 1 MB: a warning.
  struct statvfs vfs;
  if (::statvfs(p.tempFolder.c_str(), &vfs) == 0 &&
      static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize) < 1048576) {
    LogText(ShellString(54));
    if (Prefs().alertForVolumeFull && !Prefs().restartAfterError) ShowMessage(54);
  }

  InitFontPaths();
  LoadFontLocations();
  if (BuildSettingsTemplate() != 0) {
    ShowMessage(67);
    Cleanup();
    return kExitNoStart;
  }

  // --options: a job-options file, converted once and delivered ahead of every job.
  std::string jobOptions;
  if (!options.empty()) {
    std::string why;
    if (!ReadJobOptionsText(options, &jobOptions, &why)) {
      std::fprintf(stderr, "quorvapr: %s\n", why.c_str());
      Cleanup();
      return kExitNoStart;
    }
    ConvertJobOptionsBlock(&jobOptions);
  }
  SetJobOptionsText(jobOptions);

  // Standard input and output stand in the private folder: the job's input
  // and its PDF (with its log, dropped at the end).
  if (fromStdin) {
    std::string why;
    files[0] = p.tempFolder + "/stdin.ps";
    if (!KeepStandardInput(files[0], &why)) {
      if (!why.empty()) std::fprintf(stderr, "quorvapr: %s\n", why.c_str());
      WriteClosingLines();
      Cleanup();
      return g_signalStatus ? g_signalStatus : kExitNoStart;
    }
  }
  if (toStdout) output = p.tempFolder + "/stdout.pdf";
  Shell().quitWhenIdle = resident ? quitWhenIdle : true;
  for (const auto& f : files) QueueOneFile(f, output, 0, 0);

  Shell().startingInterpreter = true;
  if (StartPSInterpreter() != 0) {
    WriteClosingLines();
    Cleanup();
    return kExitNoStart;
  }
  Shell().startingInterpreter = false;
  if (Shell().closePending) {
    WriteClosingLines();
    Cleanup();
    return g_signalStatus ? g_signalStatus : 0;
  }
  SetIdleStatus();

  if (resident) {
    g_listenFd = HandoverListen(socketPath);
    if (g_listenFd < 0) {
      std::fprintf(stderr, "quorvapr: cannot listen on %s\n", socketPath.c_str());
      WriteClosingLines();
      Cleanup();
      return kExitNoStart;
    }
    listenWatch = EventLoopWatch(g_listenFd, AcceptConnection);
    SetReplyProc(SendReply);
    SetNudgeProc(RunTickSoon);
    SetTimerMessageProc(TimerMessage);
    LoadWatchedFolders(&WatchedFolders(), true);
    SettleFolderJobMarker();
    SweepStaleFolderFiles(started);
    // --watch tells a terminal what it serves and what each job gave; -q keeps it quiet.
    if (watch && !quitWhenIdle) {
      SetFinishedJobLines(true);
      for (const auto& f : WatchedFolders().folders) {
        struct stat st;
        if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          std::fprintf(stderr, "quorvapr: watching %s (in %s, out %s)\n", f.c_str(), FolderInPath(f).c_str(),
                       FolderOutPath(f).c_str());
        else
          std::fprintf(stderr, "quorvapr: watching %s (not found)\n", f.c_str());
      }
      if (WatchedFolders().folders.empty())
        std::fprintf(stderr, "quorvapr: no watched folders; taking handed-over jobs on %s\n", socketPath.c_str());
    }
  }
  Shell().activity = kActivityIdle;
  ApplyJobOptions();
  // Files given run at once; otherwise the first tick comes after the interval,
  // so that a copy started with -q lives long enough to be handed its jobs.
  if (!files.empty()) RunTickSoon();
  FlushPanel();
  EventLoopRun();

  if (windowView) windowView->CloseWindow();
  // Nothing of this run fires after it (a test runs the program in its own process).
  if (resident) StopWatchTimer();
  if (listenWatch) EventLoopUnwatch(listenWatch);
  FreeQueue();
  SavePendingJobOptions();
  WriteClosingLines();
  if (g_listenFd >= 0) {
    ::close(g_listenFd);
    ::unlink(socketPath.c_str());
  }
  int32_t status = Stats().firstFailure;
  if (toStdout && status == 0 && !g_signalStatus) {
    std::string why;
    if (!CopyToDescriptor(output, pdfOut, &why)) {
      std::fprintf(stderr, "quorvapr: %s\n", why.c_str());
      status = kJobNoPDF;
    }
  }
  if (pdfOut >= 0) ::close(pdfOut);
  Cleanup();
  if (lockFd >= 0) ::close(lockFd);
  if (g_signalStatus) return g_signalStatus;
  // The window copy ends as its user asked; its jobs' results were shown.
  if (window) return 0;
  return status;
}
