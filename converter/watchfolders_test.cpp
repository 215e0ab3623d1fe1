// Watched folders: their settings, the in folder's rules, the job marker, and quorvapr --watch converting folders.
#include "converter/watchfolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converter/foldermarker.h"
#include "converter/inputsettle.h"
#include "converter/joboptions.h"
#include "converter/log.h"
#include "converter/optionsfile.h"
#include "converter/proctest.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/watchtimer.h"
#include "platform/eventloop.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Age(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

int64_t ModifiedAt(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

bool ListHas(const std::string& part) {
  for (const auto& line : Panel().list) {
    if (Has(line, part)) return true;
  }
  return false;
}

// The list value as earlier versions stored it (still read): 4096-byte slots, every NUL but the last a "|".
std::string SlotList(const std::vector<std::string>& folders) {
  std::string v;
  for (const auto& f : folders) v += f + std::string(4096 - f.size(), '|');
  if (!v.empty()) v.pop_back();
  return v;
}

int g_alerts = 0;
void CountAlert() { ++g_alerts; }

uint64_t g_tick = 0;
uint64_t FakeTick() { return g_tick; }

struct FoldersFixture : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    Paths().settingsFile = t.At("config/quorvapr.conf");
    Paths().stateFolder = t.At("state");
    Paths().prologue = t.At("config/prologue.ps");
    Paths().epilogue = t.At("config/epilogue.ps");
    t.MakeFolder("state");
    t.MakeFolder("config");
    Shell() = ShellState{};
    Shell().activity = kActivityIdle;
    Prefs() = Preferences{};
    WatchedFolders() = WatchedFolderSettings{};
    ClearMessages();
    g_alerts = 0;
    SetWatchedFolderAlertProc(CountAlert);
    ForgetAllInputSightings();
    g_tick = 5000000;
    EventLoopSetTick(FakeTick);
  }
  void TearDown() override {
    EventLoopSetTick(nullptr);
    ForgetAllInputSightings();
    SetWatchedFolderAlertProc(nullptr);
    WatchedFolders() = WatchedFolderSettings{};
    Shell() = ShellState{};
  }
  // The file was seen as it is now two intervals ago: it has settled.
  void SeenSettled(const std::string& name) {
    struct stat st;
    ASSERT_EQ(::lstat(t.At(name).c_str(), &st), 0) << name;
    InputHasSettled(t.At(name), st, WatchedFolders().interval,
                    g_tick - 2 * static_cast<uint64_t>(WatchedFolders().interval) * 1000);
  }
};

TEST_F(FoldersFixture, InAndOutAreFoundInAnyCaseAndMadeLowerCase) {
  t.MakeFolder("A/IN");
  t.MakeFolder("A/Out");
  EXPECT_EQ(FolderInPath(t.At("A")), t.At("A/IN"));
  EXPECT_EQ(FolderOutPath(t.At("A")), t.At("A/Out"));
  EXPECT_TRUE(MakeInAndOut(t.At("A")));
  EXPECT_FALSE(t.Exists("A/in"));
  EXPECT_FALSE(t.Exists("A/out"));
  t.MakeFolder("B");
  EXPECT_EQ(FolderInPath(t.At("B")), t.At("B/in"));
  EXPECT_TRUE(MakeInAndOut(t.At("B")));
  struct stat st;
  EXPECT_EQ(::stat(t.At("B/in").c_str(), &st), 0);
  EXPECT_EQ(::stat(t.At("B/out").c_str(), &st), 0);
  // A file named "out" is in the way: the folder cannot be made.
  t.MakeFolder("C/in");
  t.Write("C/out", "x");
  EXPECT_FALSE(MakeInAndOut(t.At("C")));
  EXPECT_EQ(FolderOfSubfolder(t.At("A/IN/")), t.At("A"));
  EXPECT_EQ(FolderOfSubfolder("/in"), "/");
}

TEST_F(FoldersFixture, TheInFolderGivesSettledWritablePlainFilesOnly) {
  t.MakeFolder("A/in/sub.pdf");
  t.MakeFolder("A/out");
  const std::string in = t.At("A/in"), out = t.At("A/out");
  WatchedFolders().interval = 10;
  t.Write("A/in/x.pdf", "%PDF-1.2\n");
  t.Write("A/in/ro.pdf", "%PDF-1.2\n");
  t.Write("A/in/growing.pdf", "%PDF-1.2\n");
  t.Write("A/in/held.pdf", "%PDF-1.2\n");
  t.Write("elsewhere.pdf", "%PDF-1.2\n");
  ASSERT_EQ(::symlink(t.At("elsewhere.pdf").c_str(), t.At("A/in/link.pdf").c_str()), 0);
  ::chmod(t.At("A/in/ro.pdf").c_str(), 0444);
  // However old a file is, it is taken only after two whole intervals of this program's own looks.
  for (const char* f : {"x.pdf", "ro.pdf", "link.pdf", "growing.pdf", "held.pdf"})
    Age(t.At(std::string("A/in/") + f), 3600);
  // A process holds one open for writing.
  int held = ::open(t.At("A/in/held.pdf").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_EQ(ProcessInFolder(in, out), 0);
  EXPECT_TRUE(InputsSettling());
  g_tick += 10000;
  EXPECT_EQ(ProcessInFolder(in, out), 0);
  // One that grows after the first interval starts its count again.
  ASSERT_EQ(::truncate(t.At("A/in/growing.pdf").c_str(), 20), 0);
  Age(t.At("A/in/growing.pdf"), 3600);
  g_tick += 10000;
  // One file per call; then nothing is left that may be taken.
  EXPECT_EQ(ProcessInFolder(in, out), 1);
  EXPECT_TRUE(Shell().didWork);
  EXPECT_TRUE(t.Exists("A/out/x.pdf"));
  EXPECT_FALSE(t.Exists("A/in/x.pdf"));
  EXPECT_TRUE(ListHas("Warning: Can not vaprill .PDF files"));
  EXPECT_TRUE(ListHas("Moving x.pdf to " + out + "/."));
  InputsSettling() = false;
  EXPECT_EQ(ProcessInFolder(in, out), 0);
  EXPECT_TRUE(InputsSettling());
  // Read-only, linked, still written, held open and folders stay where they are.
  for (const char* f : {"ro.pdf", "growing.pdf", "held.pdf", "link.pdf", "sub.pdf"}) {
    EXPECT_TRUE(t.Exists(std::string("A/in/") + f)) << f;
    EXPECT_FALSE(t.Exists(std::string("A/out/") + f)) << f;
  }
  EXPECT_TRUE(t.Exists("elsewhere.pdf"));
  // Two intervals after its change the grown file is taken; the held one once it is let go.
  g_tick += 20000;
  EXPECT_EQ(ProcessInFolder(in, out), 1);
  EXPECT_TRUE(t.Exists("A/out/growing.pdf"));
  EXPECT_EQ(ProcessInFolder(in, out), 0);
  EXPECT_TRUE(t.Exists("A/in/held.pdf"));
  ::close(held);
  EXPECT_EQ(ProcessInFolder(in, out), 1);
  EXPECT_TRUE(t.Exists("A/out/held.pdf"));
  InputsSettling() = false;
  EXPECT_EQ(ProcessInFolder(in, out), 0);
  EXPECT_FALSE(InputsSettling());
  EXPECT_TRUE(t.Exists("A/in/ro.pdf"));
  ::chmod(t.At("A/in/ro.pdf").c_str(), 0644);
}

// A file that cannot leave the in folder is passed over for the rest of the walk, never lost.
TEST_F(FoldersFixture, AnInputThatCannotMoveIsPassedOverUntilTheNextWalk) {
  t.MakeFolder("A/in");
  t.MakeFolder("A/out/x.pdf");  // a folder where the PDF would go
  t.Write("A/in/x.pdf", "%PDF-1.2\n");
  Age(t.At("A/in/x.pdf"), 10);
  SeenSettled("A/in/x.pdf");
  WatchedFolders().folders = {t.At("A")};
  uint32_t clock = 0;
  ScanWatchedFolders(ProcessInFolder, &clock, 0);
  EXPECT_TRUE(t.Exists("A/in/x.pdf"));
  EXPECT_EQ(ProcessInFolder(t.At("A/in"), t.At("A/out")), 0);
  ScanWatchedFolders(ProcessInFolder, &clock, 0);
  EXPECT_TRUE(t.Exists("A/in/x.pdf"));
}

// An output that cannot be written: the input is moved beside its log, even when inputs are deleted.
TEST_F(FoldersFixture, AnUnwritableOutputMovesTheInputToOut) {
  t.MakeFolder("A/in");
  t.MakeFolder("A/out/job.pdf");  // no file can be written there
  t.Write("A/in/job.ps", "%!\nshowpage\n");
  Age(t.At("A/in/job.ps"), 10);
  SeenSettled("A/in/job.ps");
  WatchedFolders().deletePostScript = 1;
  EXPECT_EQ(ProcessInFolder(t.At("A/in"), t.At("A/out")), 1);
  EXPECT_FALSE(t.Exists("A/in/job.ps"));
  EXPECT_EQ(t.Read("A/out/job.ps"), "%!\nshowpage\n");
  EXPECT_TRUE(ListHas("Could not open file " + t.At("A/out/job.pdf") + ": Is a directory"));
  EXPECT_TRUE(ListHas("**** End of Job ****"));
  EXPECT_FALSE(t.Exists("state/folderjob"));
}

TEST_F(FoldersFixture, SettingsRoundTripThroughTheirSlots) {
  t.MakeFolder("A");
  t.MakeFolder("B b");
  WatchedFolderSettings w;
  w.interval = 300;
  w.deletePostScript = 1;
  w.purgeOut = 1;
  w.purgeAge = 7;
  w.folders = {t.At("A"), t.At("B b")};
  SaveWatchedFolders(w);
  std::string conf = t.Read("config/quorvapr.conf");
  EXPECT_TRUE(Has(conf, "[WatchedFolderOptions]")) << conf;
  for (const char* line : {"WatchedFoldersInterval=300\n", "DeletePSFiles=1\n", "DeletePDFFiles=1\n",
                           "DeletePDFInterval=7\n", "WatchedFoldersListLength=2\n"})
    EXPECT_TRUE(Has(conf, line)) << line;
  // The folders joined, without the slots' unused bytes.
  EXPECT_TRUE(Has(conf, "WatchedFoldersList=" + t.At("A") + "|" + t.At("B b") + "\n")) << conf;
  WatchedFolderSettings back;
  back.interval = 1;
  EXPECT_EQ(LoadWatchedFolders(&back, true), 0);
  EXPECT_EQ(back.interval, 300);
  EXPECT_EQ(back.deletePostScript, 1);
  EXPECT_EQ(back.purgeOut, 1);
  EXPECT_EQ(back.purgeAge, 7);
  EXPECT_EQ(back.folders, w.folders);
  EXPECT_EQ(g_alerts, 0);
  // A count beyond the stored slots or beyond 100 sizes nothing.
  EXPECT_EQ(DecodeFolderSlots(SlotList({"/a", "/b"}), 1000), (std::vector<std::string>{"/a", "/b"}));
  std::vector<std::string> many;
  for (int i = 0; i < 120; ++i) many.push_back("/f" + std::to_string(i));
  EXPECT_EQ(DecodeFolderSlots(SlotList(many), 120).size(), 100u);
  EXPECT_TRUE(DecodeFolderSlots("", 5).empty());
  EXPECT_EQ(DecodeFolderSlots("/a||/b|", 1000), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(DecodeFolderSlots(std::string(many.size() * 3, '|'), 120).size(), 0u);
}

TEST_F(FoldersFixture, MissingFoldersAreLoggedAndAlertedWhenAllowed) {
  // Defaults; nothing stored reads as the empty list, so nothing is written.
  WatchedFolderSettings r;
  EXPECT_EQ(LoadWatchedFolders(&r, true), 0);
  EXPECT_EQ(r.interval, 10);
  EXPECT_EQ(r.purgeAge, 10);
  EXPECT_EQ(r.deletePostScript, 0);
  EXPECT_FALSE(t.Exists("config/quorvapr.conf"));
  // A count over a list that holds no folder is written back as the empty list.
  t.Write("config/quorvapr.conf", "[WatchedFolderOptions]\nWatchedFoldersListLength=3\n");
  EXPECT_EQ(LoadWatchedFolders(&r, true), 0);
  EXPECT_TRUE(Has(t.Read("config/quorvapr.conf"), "WatchedFoldersListLength=0"));
  t.Write("config/quorvapr.conf", "[WatchedFolderOptions]\nWatchedFoldersListLength=2\nWatchedFoldersList=" +
                                      SlotList({t.At("gone"), t.path}) + "\n");
  const struct {
    int32_t alert, restart;
    int alerts;
  } cases[] = {{1, 0, 1}, {0, 0, 0}, {1, 1, 0}};
  for (const auto& c : cases) {
    g_alerts = 0;
    ClearMessages();
    Prefs().alertForWatchedFolders = c.alert;
    Prefs().restartAfterError = c.restart;
    ASSERT_EQ(LoadWatchedFolders(&r, false), 0);
    EXPECT_EQ(r.Count(), 2);
    EXPECT_TRUE(ListHas("Warning: Some watched folders were not found.")) << c.alert << c.restart;
    EXPECT_EQ(g_alerts, c.alerts) << c.alert << c.restart;
  }
}

// The settings file edited while quorvapr runs: the next tick serves the
// folders it lists now, at its interval; quorvapr's own saves are no edit.
TEST_F(FoldersFixture, TheFolderListIsReadAgainWhenTheSettingsFileChanges) {
  for (const char* f : {"A/in", "A/out", "B/in", "B/out"}) t.MakeFolder(f);
  auto conf = [&](int32_t interval, int32_t deletePS, const std::vector<std::string>& folders) {
    return "[WatchedFolderOptions]\nWatchedFoldersInterval=" + std::to_string(interval) + "\nDeletePSFiles=" +
           std::to_string(deletePS) + "\nWatchedFoldersListLength=" + std::to_string(folders.size()) +
           "\nWatchedFoldersList=" + SlotList(folders) + "\n";
  };
  t.Write("config/quorvapr.conf", conf(300, 0, {t.At("A")}));
  ASSERT_EQ(LoadWatchedFolders(&WatchedFolders(), true), 0);
  EXPECT_EQ(WatchedFolders().folders, std::vector<std::string>{t.At("A")});
  EXPECT_EQ(WatchTimerPeriodMs(), 60000u);
  EXPECT_FALSE(RereadWatchedFoldersWhenChanged());

  t.Write("config/quorvapr.conf", conf(5, 1, {t.At("A"), t.At("B"), t.At("gone")}));
  ClearMessages();
  EXPECT_EQ(OnTimerTick(), 1);
  EXPECT_EQ(WatchedFolders().folders, (std::vector<std::string>{t.At("A"), t.At("B"), t.At("gone")}));
  EXPECT_EQ(WatchedFolders().interval, 5);
  EXPECT_EQ(WatchedFolders().deletePostScript, 1);
  EXPECT_EQ(WatchTimerPeriodMs(), 5000u);
  EXPECT_TRUE(ListHas("Warning: Some watched folders were not found."));
  EXPECT_EQ(g_alerts, 0);
  // The summary of the new folder is written at once, with the new values.
  EXPECT_TRUE(Has(t.Read("B/out/dtime.txt"), "Watched Folder Frequency = 5 seconds\nAfter Vaprilling, PostScript Files = Deleted"))
      << t.Read("B/out/dtime.txt");
  EXPECT_FALSE(RereadWatchedFoldersWhenChanged());

  // What quorvapr saves itself stays as saved.
  WatchedFolderSettings own = WatchedFolders();
  own.folders = {t.At("B")};
  own.interval = 20;
  SaveWatchedFolders(own);
  ASSERT_TRUE(ShellSettings().Save());
  EXPECT_FALSE(RereadWatchedFoldersWhenChanged());
  EXPECT_EQ(WatchedFolders().folders, std::vector<std::string>{t.At("B")});
  EXPECT_EQ(WatchTimerPeriodMs(), 20000u);
  // An edit that removes every folder leaves none.
  t.Write("config/quorvapr.conf", conf(20, 1, {}));
  EXPECT_TRUE(RereadWatchedFoldersWhenChanged());
  EXPECT_EQ(WatchedFolders().Count(), 0);
}

TEST_F(FoldersFixture, TheJobMarkerMovesItsInputToOutOnceWithALog) {
  t.MakeFolder("A/in");
  t.MakeFolder("A/out");
  WatchedFolders().folders = {t.At("A")};
  auto mark = [&](FolderJobPhase phase, const std::string& input, const std::string& pdf, int64_t started) {
    FolderJobMarker m;
    m.phase = phase;
    m.input = t.At(input);
    m.outPath = t.At("A/out");
    m.pdf = t.At(pdf);
    m.startedNs = started;
    ASSERT_EQ(WriteFolderJobMarker(FolderJobMarkerPath(), m), 0);
  };
  auto now = [] {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  };
  // Killed while it ran, under a name with a newline: moved to out beside a log that says so.
  const std::string crash = "cr\nash";
  t.Write("A/in/" + crash + ".ps", "%!\n");
  mark(FolderJobPhase::Running, "A/in/" + crash + ".ps", "A/out/" + crash + ".pdf", now());
  SettleFolderJobMarker();
  EXPECT_EQ(t.Read("A/out/" + crash + ".ps"), "%!\n");
  EXPECT_FALSE(t.Exists("A/in/" + crash + ".ps"));
  EXPECT_FALSE(t.Exists("state/folderjob"));
  // The message list shows the name's two lines as two lines.
  EXPECT_TRUE(ListHas("Moving cr"));
  EXPECT_TRUE(ListHas("ash.ps to " + t.At("A/out") + "/."));
  std::string log = t.Read("A/out/" + crash + ".log");
  EXPECT_TRUE(Has(log, "The conversion was interrupted")) << log;
  EXPECT_TRUE(Has(log, "To try again, move it back into " + t.At("A/in") + "/")) << log;
  EXPECT_FALSE(t.Exists("A/out/" + crash + ".pdf"));

  // Killed while its outputs were put in place. An earlier PDF of that name
  // (older than the job) is kept, and so is its log: the job's own log is apart.
  t.Write("A/in/late.ps", "%!\n");
  t.Write("A/out/late.pdf", "yesterday's PDF");
  t.Write("A/out/late.log", "yesterday's log");
  Age(t.At("A/out/late.pdf"), 3600);
  mark(FolderJobPhase::Placing, "A/in/late.ps", "A/out/late.pdf", now());
  SettleFolderJobMarker();
  EXPECT_EQ(t.Read("A/out/late.pdf"), "yesterday's PDF");
  EXPECT_EQ(t.Read("A/out/late.log"), "yesterday's log");
  EXPECT_TRUE(Has(t.Read("A/out/late.failed.log"), "The conversion was interrupted"));
  EXPECT_TRUE(t.Exists("A/out/late.ps"));

  // Its new PDF was in place: the conversion was done and the input is only
  // disposed of (deleted here, as the settings ask), with no such log.
  WatchedFolders().deletePostScript = 1;
  int64_t started = now() - 1000000000;
  t.Write("A/in/done.ps", "%!\n");
  t.Write("A/out/done.pdf", "the new PDF");
  mark(FolderJobPhase::Placing, "A/in/done.ps", "A/out/done.pdf", started);
  SettleFolderJobMarker();
  EXPECT_FALSE(t.Exists("A/in/done.ps"));
  EXPECT_FALSE(t.Exists("A/out/done.ps"));
  EXPECT_FALSE(t.Exists("A/out/done.log"));
  EXPECT_FALSE(t.Exists("A/out/done.failed.log"));
  EXPECT_EQ(t.Read("A/out/done.pdf"), "the new PDF");
  // Killed while it ran: even with inputs deleted it is moved, not lost.
  t.Write("A/in/run.ps", "%!\n");
  mark(FolderJobPhase::Running, "A/in/run.ps", "A/out/run.pdf", now());
  SettleFolderJobMarker();
  EXPECT_TRUE(t.Exists("A/out/run.ps"));
  EXPECT_TRUE(t.Exists("A/out/run.log"));

  // A PDF destination outside out never places the log there.
  t.MakeFolder("elsewhere");
  t.Write("A/in/far.ps", "%!\n");
  mark(FolderJobPhase::Running, "A/in/far.ps", "elsewhere/far.pdf", now());
  SettleFolderJobMarker();
  EXPECT_TRUE(Has(t.Read("A/out/far.log"), "The conversion was interrupted"));
  EXPECT_FALSE(t.Exists("elsewhere/far.log"));
  // A marker naming a file outside the watched folders, or a damaged one, moves nothing.
  t.Write("other/in/x.ps", "%!\n");
  mark(FolderJobPhase::Running, "other/in/x.ps", "A/out/x.pdf", now());
  SettleFolderJobMarker();
  EXPECT_TRUE(t.Exists("other/in/x.ps"));
  EXPECT_FALSE(t.Exists("A/out/x.ps"));
  EXPECT_FALSE(t.Exists("A/out/x.log"));
  EXPECT_FALSE(t.Exists("state/folderjob"));
  t.Write("A/in/y.ps", "%!\n");
  t.Write("state/folderjob", t.At("A/in/y.ps") + "\n" + t.At("A/out") + "\n");
  SettleFolderJobMarker();
  EXPECT_TRUE(t.Exists("A/in/y.ps"));
  EXPECT_FALSE(t.Exists("state/folderjob"));
}

// --- quorvapr --watch with watched folders --------------------------------------------------------

const char kPage[] = "%!PS\n(converted) =\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Watched) show\n"
                     "newpath 72 72 moveto 300 300 lineto stroke showpage\n";

std::string Tool(const std::string& command) {
  std::string out;
  RunTool(command + " 2>&1", &out);
  return out;
}

// The dictionaries of every page's content streams.
std::vector<std::string> ContentDicts(const std::string& pdf) {
  std::string pages = Tool("qpdf --show-pages '" + pdf + "'");
  std::vector<std::string> dicts;
  std::regex ref("content:\\s*\\n((?:\\s*\\d+ 0 R\\n)+)");
  for (std::sregex_iterator m(pages.begin(), pages.end(), ref), end; m != end; ++m) {
    std::string refs = (*m)[1].str();
    std::regex one("(\\d+) 0 R");
    for (std::sregex_iterator r(refs.begin(), refs.end(), one); r != end; ++r)
      dicts.push_back(Tool("qpdf --show-object=" + (*r)[1].str() + " '" + pdf + "'"));
  }
  return dicts;
}

struct WatchedHome {
  TempFolder& t;
  QuorvaprHome home;
  pid_t pid = -1;
  WatchedHome(TempFolder& folder, const std::string& settings)
      : t(folder), home(folder.At("home")) {
    t.Write("home/config/quorinth/quorvapr.conf", settings);
  }
  void Start() {
    pid = home.Start({"--watch"}, home.root, {"XDG_DATA_HOME=" + home.root + "/data"});
  }
  // Waits until every file exists (at most 60 s).
  bool WaitFor(const std::vector<std::string>& files) {
    for (int i = 0; i < 600; ++i) {
      bool all = true;
      for (const auto& f : files) all = all && t.Exists(f);
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Waits until the running copy has told the end of the job of each input
  // (a path in a watched folder's in): its line comes once the input has been
  // dealt with and the results placed (at most 60 s).
  bool WaitForJobs(const std::vector<std::string>& inputs) {
    for (int i = 0; i < 600; ++i) {
      const std::string err = home.Err(pid);
      bool all = true;
      for (const auto& in : inputs)
        all = all && (Has(err, "quorvapr: done: " + t.At(in) + " -> ") ||
                      Has(err, "quorvapr: failed: " + t.At(in) + ": "));
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  QuorvaprRun Stop(int sig = SIGTERM) { return home.Stop(&pid, sig); }
  ~WatchedHome() {
    if (pid > 0) Stop();
  }
  std::string Log() { return ReadHostFile(home.MessagesLog()); }
};

std::string Settings(const std::vector<std::string>& folders, int deletePS, int interval = 1) {
  return "[JobOptions]\nDefaultCompatibility=3.0\n[WatchedFolderOptions]\nWatchedFoldersInterval=" +
         std::to_string(interval) + "\nDeletePSFiles=" + std::to_string(deletePS) + "\nWatchedFoldersListLength=" + std::to_string(folders.size()) +
         "\nWatchedFoldersList=" + SlotList(folders) + "\n";
}

TEST(QuorvaprWatchedFolders, TwoFoldersOfThreeFilesAreConvertedInTurn) {
  TempFolder t;
  for (const char* f : {"A/in/a1.ps", "A/in/a2.ps", "A/in/a3.ps", "B/in/b1.ps", "B/in/b3.ps"}) t.Write(f, kPage);
  t.Write("B/in/b2.ps", "%!PS\nnosuchoperator\n");
  t.Write("B/in/ro.ps", kPage);
  t.Write("B/in/x.pdf", "%PDF-1.2\n");
  t.MakeFolder("B/Out");
  ::chmod(t.At("B/in/ro.ps").c_str(), 0444);
  for (const char* f : {"A/in/a1.ps", "A/in/a2.ps", "A/in/a3.ps", "B/in/b1.ps", "B/in/b2.ps", "B/in/b3.ps",
                        "B/in/ro.ps", "B/in/x.pdf"})
    Age(t.At(f), 60);
  int64_t started = std::time(nullptr);
  WatchedHome w(t, Settings({t.At("A"), t.At("B")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/a3.pdf", "B/Out/b3.pdf", "B/Out/x.pdf", "B/Out/b3.ps"})) << w.Log();
  QuorvaprRun r = w.Stop();
  EXPECT_EQ(r.status, 143) << r.err;
  std::string log = w.Log();
  // One file per folder in turn.
  std::vector<std::string> order;
  std::regex line("Vaprilling: (\\S+)\\n");
  for (std::sregex_iterator m(log.begin(), log.end(), line), end; m != end; ++m) order.push_back((*m)[1].str());
  EXPECT_EQ(order, (std::vector<std::string>{"a1.ps", "b1.ps", "a2.ps", "b2.ps", "a3.ps", "b3.ps"})) << log;
  // PDFs and logs in out (found in any case), the inputs moved beside them with the time now.
  for (const std::string& p : {std::string("A/out/a1"), std::string("A/out/a2"), std::string("A/out/a3"),
                               std::string("B/Out/b1"), std::string("B/Out/b3")}) {
    std::string check;
    EXPECT_EQ(RunTool("qpdf --check '" + t.At(p + ".pdf") + "' 2>&1", &check), 0) << p << check;
    EXPECT_TRUE(Has(t.Read(p + ".log"), "converted\n")) << p;
    EXPECT_GE(ModifiedAt(t.At(p + ".ps")), started - 1) << p;
  }
  EXPECT_FALSE(t.Exists("B/out"));
  // The PostScript error: no PDF, its input beside its log.
  EXPECT_FALSE(t.Exists("B/Out/b2.pdf"));
  EXPECT_TRUE(Has(t.Read("B/Out/b2.log"), "nosuchoperator")) << t.Read("B/Out/b2.log");
  EXPECT_TRUE(t.Exists("B/Out/b2.ps"));
  // The read-only file untouched, the PDF moved with its line.
  EXPECT_TRUE(t.Exists("B/in/ro.ps"));
  EXPECT_FALSE(t.Exists("B/Out/ro.pdf"));
  EXPECT_TRUE(Has(log, "Moving x.pdf to " + t.At("B/Out") + "/.")) << log;
  for (const char* f : {"a1.ps", "a2.ps", "a3.ps"}) EXPECT_FALSE(t.Exists(std::string("A/in/") + f));
  // Each out folder has its summary.
  EXPECT_TRUE(Has(t.Read("A/out/dtime.txt"), "Watched Folder Frequency = 1 seconds"));
  EXPECT_TRUE(Has(t.Read("B/Out/dtime.txt"), "After Vaprilling, PostScript Files = Moved"));
  ::chmod(t.At("B/in/ro.ps").c_str(), 0644);
}

TEST(QuorvaprWatchedFolders, DeletingKeepsFailedInputsAndFolderOptionsStayInTheirFolder) {
  TempFolder t;
  t.Write("A/in/c1.ps", kPage);
  t.Write("A/in/c2.ps", "%!PS\nnosuchoperator\n");
  t.Write("A/in/c3.ps", std::string(kPage) + kPage);
  t.Write("B/in/d1.ps", kPage);
  t.MakeFolder("A/out");
  t.MakeFolder("B/out");
  // Folder A's own options turn page compression off.
  Paths().settingsFile = t.At("unused.conf");
  {
    JobOptionsRecord r;
    LoadJobOptions(&r);
    r.CompressPages = 0;
    r.PageSizeUnits = 3;  // the unit's line is no part of what the job gets
    ASSERT_TRUE(WriteJobOptionsFile(t.At("A/dprefs"), &r));
  }
  for (const char* f : {"A/in/c1.ps", "A/in/c2.ps", "A/in/c3.ps", "B/in/d1.ps"}) Age(t.At(f), 60);
  WatchedHome w(t, Settings({t.At("A"), t.At("B")}, 1));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/c1.pdf", "A/out/c3.pdf", "B/out/d1.pdf", "A/out/c2.ps"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/c1.ps", "A/in/c2.ps", "A/in/c3.ps", "B/in/d1.ps"})) << w.Log();
  w.Stop();
  // Converted inputs are deleted; the failed one is moved beside its log.
  for (const char* f : {"A/in/c1.ps", "A/in/c3.ps", "B/in/d1.ps", "A/out/c1.ps", "A/out/c3.ps", "B/out/d1.ps",
                        "A/in/c2.ps", "A/out/c2.pdf"})
    EXPECT_FALSE(t.Exists(f)) << f;
  EXPECT_TRUE(t.Exists("A/out/c2.log"));
  // Only folder A's pages are uncompressed, every one of them.
  for (const char* pdf : {"A/out/c1.pdf", "A/out/c3.pdf"}) {
    std::vector<std::string> dicts = ContentDicts(t.At(pdf));
    EXPECT_EQ(dicts.size(), std::string(pdf) == "A/out/c3.pdf" ? 2u : 1u) << pdf;
    for (const auto& d : dicts) EXPECT_FALSE(Has(d, "/Filter")) << pdf << "\n" << d;
  }
  std::vector<std::string> dicts = ContentDicts(t.At("B/out/d1.pdf"));
  ASSERT_EQ(dicts.size(), 1u);
  EXPECT_TRUE(Has(dicts[0], "/FlateDecode")) << dicts[0];
  EXPECT_TRUE(Has(t.Read("A/out/dtime.txt"), "Text and Graphics LZW Compression = OFF"));
  EXPECT_TRUE(Has(t.Read("A/out/dtime.txt"), "Default Page Units = Centimeters\n"));
  EXPECT_TRUE(Has(t.Read("B/out/dtime.txt"), "Default Page Units = Points\n"));
  EXPECT_TRUE(Has(t.Read("B/out/dtime.txt"), "Text and Graphics LZW Compression = ON"));
}

// A folder's dprefs names standard fonts in its embedding lists by either
// name, and they hold for its jobs alone.
TEST(QuorvaprWatchedFolders, AFoldersFontListsNameAStandardFontByEitherName) {
  TempFolder t;
  const std::string job =
      "%!PS\n"
      "/NimbusRoman-Regular findfont 14 scalefont setfont 72 700 moveto (Roman by its own name) show\n"
      "/Helvetica-Bold findfont 14 scalefont setfont 72 680 moveto (Sans by the standard name) show\n"
      "/Symbol findfont 14 scalefont setfont 72 660 moveto (abg) show\n"
      "showpage\n";
  t.Write("A/in/a.ps", job);
  t.Write("B/in/b.ps", job);
  t.MakeFolder("A/out");
  t.MakeFolder("B/out");
  t.Write("A/dprefs",
          "<< /NeverEmbed [ /Times-Roman /NimbusSans-Bold ] /AlwaysEmbed [ /StandardSymbolsPS ] >> "
          "setvaprillerparams\n");
  for (const char* f : {"A/in/a.ps", "B/in/b.ps"}) Age(t.At(f), 60);
  WatchedHome w(t, Settings({t.At("A"), t.At("B")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/a.pdf", "B/out/b.pdf"})) << w.Log();
  w.Stop();
  using Fonts = std::map<std::string, std::string>;
  EXPECT_EQ(PdfFontsEmbedded(t.At("A/out/a.pdf")),
            (Fonts{{"NimbusRoman-Regular", "no"}, {"Helvetica-Bold", "no"}, {"Symbol", "yes"}}))
      << t.Read("A/out/a.log");
  EXPECT_EQ(PdfFontsEmbedded(t.At("B/out/b.pdf")),
            (Fonts{{"NimbusRoman-Regular", "yes"}, {"Helvetica-Bold", "yes"}, {"Symbol", "no"}}));
}

// --watch tells a terminal each folder it serves and each finished job with its log; -q keeps it quiet.
TEST(QuorvaprWatchedFolders, TheTerminalSeesTheFoldersAndEachJob) {
  TempFolder t;
  t.Write("A/in/good.ps", kPage);
  t.Write("A/in/bad.ps", "%!PS\nnosuchoperator\n");
  t.Write("A/in/x.pdf", "%PDF-1.2\n");
  t.MakeFolder("A/out");
  for (const char* f : {"A/in/good.ps", "A/in/bad.ps", "A/in/x.pdf"}) Age(t.At(f), 60);
  WatchedHome w(t, Settings({t.At("A"), t.At("gone")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/good.pdf", "A/out/bad.ps", "A/out/x.pdf"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/good.ps", "A/in/bad.ps", "A/in/x.pdf"})) << w.Log();
  QuorvaprRun r = w.Stop();
  EXPECT_EQ(r.status, 143) << r.err;
  const std::string a = t.At("A");
  for (const std::string& line : {
           "quorvapr: watching " + a + " (in " + a + "/in, out " + a + "/out)\n",
           "quorvapr: watching " + t.At("gone") + " (not found)\n",
           "quorvapr: done: " + a + "/in/good.ps -> " + a + "/out/good.pdf (log " + a + "/out/good.log)\n",
           "quorvapr: failed: " + a + "/in/bad.ps: PostScript error (log " + a + "/out/bad.log)\n",
           "quorvapr: failed: " + a + "/in/x.pdf: a PDF is not converted (no log)\n",
       })
    EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
  // The folder lines come first, one per folder.
  EXPECT_EQ(r.err.find("quorvapr: watching " + a + " "), r.err.find("quorvapr: "));
  EXPECT_EQ(r.err.find("quorvapr: watching " + a + " "), r.err.rfind("quorvapr: watching " + a + " "));

  // -q: the same jobs, not a line.
  TempFolder q;
  q.Write("A/in/good.ps", kPage);
  q.Write("A/in/bad.ps", "%!PS\nnosuchoperator\n");
  for (const char* f : {"A/in/good.ps", "A/in/bad.ps"}) Age(q.At(f), 60);
  WatchedHome quiet(q, Settings({q.At("A")}, 0));
  pid_t pid = quiet.home.Start({"--watch", "-q"}, quiet.home.root, {"XDG_DATA_HOME=" + quiet.home.root + "/data"});
  QuorvaprRun rq = quiet.home.Wait(pid, 60000);
  EXPECT_EQ(rq.status, 0) << rq.err;
  EXPECT_TRUE(q.Exists("A/out/good.pdf"));
  EXPECT_FALSE(Has(rq.err, "quorvapr: ")) << rq.err;
}

// A folder added to the settings file by hand while --watch runs is served
// from the next tick on, without a restart.
TEST(QuorvaprWatchedFolders, AFolderAddedToTheSettingsWhileRunningIsServed) {
  TempFolder t;
  t.Write("A/in/first.ps", kPage);
  Age(t.At("A/in/first.ps"), 60);
  t.MakeFolder("B/in");
  t.MakeFolder("B/out");
  WatchedHome w(t, Settings({t.At("A")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/first.pdf"})) << w.Log();
  t.Write("B/in/later.ps", kPage);
  Age(t.At("B/in/later.ps"), 60);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(t.Exists("B/out/later.pdf"));
  t.Write("home/config/quorinth/quorvapr.conf", Settings({t.At("A"), t.At("B")}, 1));
  ASSERT_TRUE(w.WaitFor({"B/out/later.pdf"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"B/in/later.ps"})) << w.Log();
  w.Stop();
  std::string check;
  EXPECT_EQ(RunTool("qpdf --check '" + t.At("B/out/later.pdf") + "' 2>&1", &check), 0) << check;
  // The new DeletePSFiles holds too: the converted input is gone.
  EXPECT_FALSE(t.Exists("B/in/later.ps"));
  EXPECT_FALSE(t.Exists("B/out/later.ps"));
  EXPECT_TRUE(t.Exists("A/out/first.ps"));
}

// Without watched folders --watch says so; a handed-over job gets its line too.
TEST(QuorvaprWatchedFolders, WithoutFoldersTheHandedOverJobsAreShown) {
  TempFolder t;
  t.Write("job.ps", kPage);
  t.Write("bad.ps", "%!PS\nnosuchoperator\n");
  WatchedHome w(t, "[JobOptions]\nDefaultCompatibility=3.0\n");
  w.Start();
  for (int i = 0; i < 1200 && !t.Exists("home/run/quorinth/quorvapr.sock"); ++i)  // up to a minute
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QuorvaprRun second = w.home.Run({"--watch", "job.ps", "bad.ps"}, t.path);
  EXPECT_EQ(second.status, 0) << second.err;
  ASSERT_TRUE(w.WaitFor({"job.pdf", "bad.log"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"job.ps", "bad.ps"})) << w.Log();
  QuorvaprRun r = w.Stop();
  for (const std::string& line : {
           "quorvapr: no watched folders; taking handed-over jobs on " + w.home.Socket() + "\n",
           "quorvapr: done: " + t.At("job.ps") + " -> " + t.At("job.pdf") + " (log " + t.At("job.log") + ")\n",
           "quorvapr: failed: " + t.At("bad.ps") + ": PostScript error (log " + t.At("bad.log") + ")\n",
       })
    EXPECT_TRUE(Has(r.err, line)) << line << "\n" << r.err;
}

// Started with -q (as vaprwatch does for a folder with input), quorvapr ends only after the folders are empty.
TEST(QuorvaprWatchedFolders, QuitWhenIdleEndsAfterTheFolderFiles) {
  TempFolder t;
  for (const char* f : {"A/in/e1.ps", "A/in/e2.ps", "B/in/e3.ps"}) {
    t.Write(f, kPage);
    Age(t.At(f), 60);
  }
  WatchedHome w(t, Settings({t.At("A"), t.At("B")}, 0));
  pid_t pid = w.home.Start({"--watch", "-q"}, w.home.root, {"XDG_DATA_HOME=" + w.home.root + "/data"});
  QuorvaprRun r = w.home.Wait(pid, 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* f : {"A/out/e1.pdf", "A/out/e2.pdf", "B/out/e3.pdf"}) EXPECT_TRUE(t.Exists(f)) << f;
  EXPECT_FALSE(t.Exists("home/run/quorinth/quorvapr.sock"));
}

// A job past the time limit it set ends with its timeout and holds up
// neither its folder nor the program: the file after it converts, and
// quit-when-idle still quits.
TEST(QuorvaprWatchedFolders, AJobPastItsTimeLimitDoesNotHoldUpTheFolder) {
  TempFolder t;
  t.Write("A/in/t1.ps", ReadHostFile(SourceDir() + "/interp/testdata/loop-endless-jobtimeout.ps"));
  t.Write("A/in/t2.ps", kPage);
  Age(t.At("A/in/t1.ps"), 120);
  Age(t.At("A/in/t2.ps"), 60);
  WatchedHome w(t, Settings({t.At("A")}, 0));
  pid_t pid = w.home.Start({"--watch", "-q"}, w.home.root, {"XDG_DATA_HOME=" + w.home.root + "/data"});
  QuorvaprRun r = w.home.Wait(pid, 60000);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string log = w.Log();
  EXPECT_LT(log.find("Vaprilling: t1.ps"), log.find("Vaprilling: t2.ps")) << log;
  EXPECT_TRUE(Has(t.Read("A/out/t1.log"), "%%[ Error: timeout; OffendingCommand: --nostringval-- ]%%"))
      << t.Read("A/out/t1.log");
  EXPECT_FALSE(t.Exists("A/out/t1.pdf"));
  EXPECT_TRUE(t.Exists("A/out/t1.ps"));
  EXPECT_EQ(PdfPages(t.At("A/out/t2.pdf")), 1);
}

// A watched folder's job reads its own input but not the other files of in,
// and its redirect never replaces a file of out.
TEST(QuorvaprWatchedFolders, AJobReachesItsOwnInputOnlyAndRedirectsOnlyToNewNames) {
  TempFolder t;
  const std::string in = t.At("A/in"), out = t.At("A/out");
  // A neighbour the job may not read: read-only, so it is never taken itself.
  t.Write("A/in/neighbour.txt", "another user's page\n");
  ::chmod(t.At("A/in/neighbour.txt").c_str(), 0444);
  t.Write("A/in/self.ps", "%!PS\n%first line\n(" + in + "/self.ps) (r) file dup 100 string readline pop pop\n"
                          "100 string readline pop = showpage\n");
  t.Write("A/in/peek.ps", "%!PS\n(" + in + "/neighbour.txt) (r) file 100 string readline pop = showpage\n");
  t.Write("A/out/keep.pdf", "another job's PDF");
  t.Write("A/out/kept.log", "another job's log");
  std::string redirect = "/redirect { 10 string 3009292024 internaldict /externalcommand get exec pop = } def\n";
  t.Write("A/in/redir.ps", "%!PS\n" + redirect + "(R" + out + "/keep.pdf) redirect (R" + out +
                               "/kept.pdf) redirect (R" + out + "/fresh.pdf) redirect showpage\n");
  WatchedHome w(t, Settings({t.At("A")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/self.pdf", "A/out/peek.log", "A/out/fresh.pdf", "A/out/redir.ps"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/self.ps", "A/in/peek.ps", "A/in/redir.ps"})) << w.Log();
  w.Stop();
  EXPECT_TRUE(Has(t.Read("A/out/self.log"), "%first line\n")) << t.Read("A/out/self.log");
  std::string peek = t.Read("A/out/peek.log");
  EXPECT_TRUE(Has(peek, "invalidfileaccess")) << peek;
  EXPECT_FALSE(Has(peek + w.Log(), "another user's page")) << peek;
  EXPECT_FALSE(t.Exists("A/out/peek.pdf"));
  EXPECT_TRUE(t.Exists("A/in/neighbour.txt"));
  // The two taken names answered false, the new one true; the PDF and log went there.
  EXPECT_TRUE(Has(t.Read("A/out/fresh.log"), "false\nfalse\ntrue\n")) << t.Read("A/out/fresh.log");
  EXPECT_EQ(PdfPages(t.At("A/out/fresh.pdf")), 1);
  EXPECT_EQ(t.Read("A/out/keep.pdf"), "another job's PDF");
  EXPECT_EQ(t.Read("A/out/kept.log"), "another job's log");
  EXPECT_FALSE(t.Exists("A/out/kept.pdf"));
  EXPECT_FALSE(t.Exists("A/out/redir.pdf"));
  ::chmod(t.At("A/in/neighbour.txt").c_str(), 0644);
}

// A job that ends the process leaves its marker: the next start moves that input to out and never runs it again.
TEST(QuorvaprWatchedFolders, AnInputThatEndedTheProgramIsNotRunAgain) {
  TempFolder t;
  t.Write("A/in/slow.ps", "%!\nrealtime 60000 add { realtime 1 index ge { exit } if } loop pop showpage\n");
  t.MakeFolder("A/out");
  Age(t.At("A/in/slow.ps"), 60);
  WatchedHome w(t, Settings({t.At("A")}, 1));
  w.Start();
  std::string marker = w.home.state + "/quorinth/folderjob";
  for (int i = 0; i < 600 && ReadHostFile(marker) == "<missing>"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FolderJobMarker m;
  ASSERT_TRUE(ReadFolderJobMarker(marker, &m)) << ReadHostFile(marker);
  EXPECT_EQ(m.phase, FolderJobPhase::Running);
  EXPECT_EQ(m.input, t.At("A/in/slow.ps"));
  EXPECT_EQ(m.outPath, t.At("A/out"));
  EXPECT_EQ(m.pdf, t.At("A/out/slow.pdf"));
  EXPECT_EQ(w.Stop(SIGKILL).status, 128 + SIGKILL);
  EXPECT_TRUE(t.Exists("A/in/slow.ps"));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/slow.ps"})) << w.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  w.Stop();
  std::string log = w.Log();
  EXPECT_EQ(log.find("Vaprilling: slow.ps"), log.rfind("Vaprilling: slow.ps")) << log;
  EXPECT_TRUE(Has(log, "Moving slow.ps to " + t.At("A/out") + "/.")) << log;
  EXPECT_FALSE(t.Exists("A/out/slow.pdf"));
  EXPECT_FALSE(t.Exists("A/in/slow.ps"));
  EXPECT_EQ(ReadHostFile(marker), "<missing>");
  EXPECT_TRUE(Has(t.Read("A/out/slow.log"), "The conversion was interrupted")) << t.Read("A/out/slow.log");
}

// One folder's outputs never replace each other, the summary or an older PDF:
// inputs that differ only in extension or case, an input named like the
// summary, a PDF beside a PostScript file of its name, and a failing job
// over yesterday's PDF.
TEST(QuorvaprWatchedFolders, OutputsNeverReplaceEachOtherTheSummaryOrAnOlderPDF) {
  TempFolder t;
  auto pages = [](const std::string& word, int n) {
    std::string job = "%!PS\n/Helvetica findfont 20 scalefont setfont\n";
    for (int i = 0; i < n; ++i) job += "72 700 moveto (" + word + ") show showpage\n";
    return job;
  };
  const struct {
    const char* name;
    std::string bytes;
  } inputs[] = {
      {"dup.ps", pages("DupPS", 1)},      {"dup.eps", pages("DupEPS", 2)},
      {"Case.ps", pages("LowerExt", 3)},  {"Case.PS", pages("UpperExt", 4)},
      {"dtime.txt", pages("Summary", 1)}, {"report.ps", "%!PS\nnosuchoperator\n"},
      {"x.ps", pages("Beside", 1)},       {"x.pdf", "%PDF-1.2 given\n"},
  };
  for (const auto& in : inputs) {
    t.Write(std::string("A/in/") + in.name, in.bytes);
    Age(t.At(std::string("A/in/") + in.name), 60);
  }
  t.Write("A/out/report.pdf", "%PDF-1.2 yesterday's report\n");
  t.Write("A/out/report.log", "yesterday's log\n");
  WatchedHome w(t, Settings({t.At("A")}, 0));
  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/dup.pdf", "A/out/dup-2.pdf", "A/out/Case.pdf", "A/out/Case-2.pdf", "A/out/dtime.pdf",
                         "A/out/report.failed.log", "A/out/x.pdf", "A/out/x-2.pdf", "A/out/x.ps"}))
      << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/dup.ps", "A/in/dup.eps", "A/in/Case.ps", "A/in/Case.PS", "A/in/dtime.txt",
                             "A/in/report.ps", "A/in/x.ps", "A/in/x.pdf"}))
      << w.Log();
  QuorvaprRun r = w.Stop();
  EXPECT_EQ(r.status, 143) << r.err;
  // Each input its own PDF, told apart by its pages and text.
  auto made = [&](const std::string& pdf) {
    std::string text;
    RunTool("pdftotext '" + t.At("A/out/" + pdf) + "' - 2>/dev/null", &text);
    return std::to_string(PdfPages(t.At("A/out/" + pdf))) + " " + text.substr(0, text.find('\n'));
  };
  std::set<std::string> dups = {made("dup.pdf"), made("dup-2.pdf")};
  EXPECT_EQ(dups, (std::set<std::string>{"1 DupPS", "2 DupEPS"}));
  std::set<std::string> cases = {made("Case.pdf"), made("Case-2.pdf")};
  EXPECT_EQ(cases, (std::set<std::string>{"3 LowerExt", "4 UpperExt"}));
  EXPECT_EQ(made("dtime.pdf"), "1 Summary");
  // The given PDF moved beside the PDF of x.ps, neither in the other's place.
  std::set<std::string> xs = {t.Read("A/out/x.pdf") == "%PDF-1.2 given\n" ? "given" : made("x.pdf"),
                              t.Read("A/out/x-2.pdf") == "%PDF-1.2 given\n" ? "given" : made("x-2.pdf")};
  EXPECT_EQ(xs, (std::set<std::string>{"given", "1 Beside"}));
  // The summary is the summary; the input of its name was moved beside it.
  EXPECT_TRUE(Has(t.Read("A/out/dtime.txt"), "Watched Folder Frequency = 1 seconds")) << t.Read("A/out/dtime.txt");
  EXPECT_EQ(t.Read("A/out/dtime-2.txt"), pages("Summary", 1));
  // Every input moved to out under a name of its own.
  std::string listing;
  RunTool("ls -A '" + t.At("A/out") + "' | grep -i -e '\\.ps$' -e '\\.eps$' | sort", &listing);
  EXPECT_EQ(listing, "Case-2.ps\nCase.PS\ndup.eps\ndup.ps\nreport.ps\nx.ps\n");
  // The failed job left yesterday's PDF and log, its own log beside them.
  EXPECT_EQ(t.Read("A/out/report.pdf"), "%PDF-1.2 yesterday's report\n");
  EXPECT_EQ(t.Read("A/out/report.log"), "yesterday's log\n");
  EXPECT_TRUE(Has(t.Read("A/out/report.failed.log"), "nosuchoperator"));
  EXPECT_TRUE(Has(r.err, "quorvapr: failed: " + t.At("A/in/report.ps") + ": PostScript error (log " +
                             t.At("A/out/report.failed.log") + ")\n"))
      << r.err;
  std::string hidden;
  RunTool("ls -A '" + t.At("A/out") + "' | grep '^\\.'", &hidden);
  EXPECT_EQ(hidden, "");
  EXPECT_EQ(Tool("ls -A '" + t.At("A/in") + "'"), "");
}

// --- nothing lost: settling, changes under a job, kills -------------------------------------------

// The names in a folder ("<missing>" when it cannot be read).
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return {"<missing>"};
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A job of `pages` pages, each a chunk of its own that names its page.
std::vector<std::string> PageChunks(int pages) {
  std::vector<std::string> chunks;
  for (int i = 1; i <= pages; ++i) {
    chunks.push_back(std::string(i == 1 ? "%!PS\n" : "") + "/Helvetica findfont 24 scalefont setfont 72 700 moveto (Chunk " +
                     std::to_string(i) + ") show showpage\n");
  }
  return chunks;
}

// A writer that copies a file in slowly: ten chunks, a pause of 3 s after the
// fifth, either through one descriptor held open throughout or opening the
// file anew for every chunk. However it writes, the file converts once and whole.
TEST(QuorvaprWatchedFolders, AFileWrittenInChunksWithAPauseConvertsOnceAndWhole) {
  const struct {
    const char* what;
    bool heldOpen;
    int interval;  // seconds; two of them outlast the pause only for a writer seen through /proc
  } writers[] = {{"held open", true, 1}, {"opened per chunk", false, 2}};
  for (const auto& writer : writers) {
    TempFolder t;
    t.MakeFolder("A/in");
    t.MakeFolder("A/out");
    WatchedHome w(t, Settings({t.At("A")}, 0, writer.interval));
    w.Start();
    std::vector<std::string> chunks = PageChunks(10);
    const std::string input = t.At("A/in/chunks.ps");
    std::string whole;
    int fd = -1;
    for (size_t i = 0; i < chunks.size(); ++i) {
      if (fd < 0) fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0) << writer.what;
      ASSERT_EQ(::write(fd, chunks[i].data(), chunks[i].size()), static_cast<ssize_t>(chunks[i].size()));
      whole += chunks[i];
      if (!writer.heldOpen) {
        ::close(fd);
        fd = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 4 ? 3000 : 100));
    }
    if (fd >= 0) ::close(fd);
    ASSERT_TRUE(w.WaitFor({"A/out/chunks.pdf", "A/out/chunks.ps"})) << writer.what << w.Log();
    ASSERT_TRUE(w.WaitForJobs({"A/in/chunks.ps"})) << writer.what << w.Log();
    w.Stop();
    EXPECT_EQ(PdfPages(t.At("A/out/chunks.pdf")), 10) << writer.what;
    EXPECT_EQ(t.Read("A/out/chunks.ps"), whole) << writer.what;
    EXPECT_EQ(Count(w.Log(), "Vaprilling: chunks.ps"), 1) << writer.what << w.Log();
    EXPECT_EQ(NamesIn(t.At("A/in")), std::vector<std::string>{}) << writer.what;
  }
}

// Waits (at most ms) until a name that `want` accepts is made in, or moved
// into, the folder that the inotify descriptor watches.
bool WaitForName(int fd, const std::function<bool(const std::string&)>& want, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  alignas(inotify_event) char buffer[8192];
  while (std::chrono::steady_clock::now() < until) {
    struct pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      if (e->len > 0 && want(e->name)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return false;
}

// The names of the events waiting on an inotify descriptor.
std::vector<std::string> EventNames(int fd) {
  std::vector<std::string> names;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buffer + at);
      if (e->len > 0) names.push_back(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

// Bytes that come while the job runs: this job's PDF is no result, the file
// settles again and the whole of it is converted.
TEST(QuorvaprWatchedFolders, AFileThatChangesWhileItConvertsIsConvertedAgain) {
  TempFolder t;
  t.MakeFolder("A/out");
  const std::string first = "%!PS\nrealtime 1500 add { realtime 1 index ge { exit } if } loop pop\n"
                            "/Helvetica findfont 24 scalefont setfont 72 700 moveto (One) show showpage\n";
  const std::string second = "72 600 moveto (Two) show showpage\n";
  t.Write("A/in/grows.ps", first);
  WatchedHome w(t, Settings({t.At("A")}, 0));
  int placed = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(placed, 0);
  ASSERT_GE(::inotify_add_watch(placed, t.At("A/out").c_str(), IN_CREATE | IN_MOVED_TO), 0);
  w.Start();
  std::string marker = w.home.state + "/quorinth/folderjob";
  for (int i = 0; i < 600 && ReadHostFile(marker) == "<missing>"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(ReadHostFile(marker), "<missing>") << w.Log();
  {
    int fd = ::open(t.At("A/in/grows.ps").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ::close(fd);
  }
  ASSERT_TRUE(w.WaitFor({"A/out/grows.pdf", "A/out/grows.ps"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/grows.ps"})) << w.Log();
  w.Stop();
  std::string log = w.Log();
  EXPECT_EQ(PdfPages(t.At("A/out/grows.pdf")), 2) << log;
  // The PDF of the first part was never put in place.
  std::vector<std::string> events = EventNames(placed);
  ::close(placed);
  EXPECT_EQ(std::count(events.begin(), events.end(), "grows.pdf"), 1);
  EXPECT_EQ(t.Read("A/out/grows.ps"), first + second);
  EXPECT_EQ(Count(log, "Vaprilling: grows.ps"), 2) << log;
  EXPECT_TRUE(Has(log, "grows.ps changed while it was converted")) << log;
  EXPECT_EQ(NamesIn(t.At("A/in")), std::vector<std::string>{});
}

enum class KillMoment { AtStart, MidJob, AtTheRename };
void PrintTo(KillMoment m, std::ostream* os) {
  *os << (m == KillMoment::AtStart ? "at start" : m == KillMoment::MidJob ? "mid-job" : "at the rename");
}

struct KilledJobs : ::testing::TestWithParam<KillMoment> {};

// kill -9 while a folder's job converts, then a restart: every input ends
// converted or in out with a log, and no part file or temporary folder of
// the killed copy stays.
TEST_P(KilledJobs, LeaveEveryInputConvertedOrInOutWithALogAndNothingStale) {
  TempFolder t;
  t.MakeFolder("A/out");
  // A job of two large pages of incompressible image data, so that its PDF
  // (some 30 MB) takes a while to put in place; and a small one behind it.
  std::string big = "%!PS\n<< /PageSize [2448 3168] >> setpagedevice\n"
                    "/r 65521 string def 0 1 65520 { r exch rand -7 bitshift 255 and put } for\n";
  for (int i = 0; i < 2; ++i)
    big += "gsave 2448 3168 scale 8000 8000 1 [8000 0 0 -8000 0 8000] { r } image grestore showpage\n";
  t.Write("A/in/a-big.ps", big);
  t.Write("A/in/b-small.ps", kPage);
  // A part file that an earlier killed copy left in in.
  t.Write("A/in/.b-small.ps.Qx81Lp.part", "half a file");
  Age(t.At("A/in/.b-small.ps.Qx81Lp.part"), 600);
  WatchedHome w(t, Settings({t.At("A")}, 0));
  t.MakeFolder("home/state/quorinth");
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  KillMoment moment = GetParam();
  const std::string watched = moment == KillMoment::AtTheRename ? t.At("A/out") : t.At("home/state/quorinth");
  ASSERT_GE(::inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  w.Start();
  // At the rename: the second part file of the PDF (the first is the check,
  // before the job, that the folder takes a new file).
  int pdfParts = 0;
  bool seen = moment == KillMoment::AtTheRename
                  ? WaitForName(watch, [&](const std::string& n) { return n.rfind(".a-big.pdf.", 0) == 0 && ++pdfParts == 2; }, 60000)
                  : WaitForName(watch, [](const std::string& n) { return n == "folderjob"; }, 60000);
  ::close(watch);
  ASSERT_TRUE(seen) << w.Log();
  if (moment == KillMoment::MidJob) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(w.Stop(SIGKILL).status, 128 + SIGKILL);
  std::vector<std::string> leftFolders = NamesIn(t.At("home/tmp"));
  EXPECT_EQ(leftFolders.size(), 1u);

  w.Start();
  ASSERT_TRUE(w.WaitFor({"A/out/a-big.ps", "A/out/b-small.ps", "A/out/b-small.pdf"})) << w.Log();
  ASSERT_TRUE(w.WaitForJobs({"A/in/b-small.ps"})) << w.Log();
  // The running copy's temporary folder is the only one.
  std::vector<std::string> folders = NamesIn(t.At("home/tmp"));
  EXPECT_EQ(folders.size(), 1u);
  for (const auto& f : leftFolders) EXPECT_EQ(std::count(folders.begin(), folders.end(), f), 0) << f;
  w.Stop();
  std::string log = w.Log();
  EXPECT_EQ(NamesIn(t.At("A/in")), std::vector<std::string>{});
  EXPECT_EQ(NamesIn(t.At("home/tmp")), std::vector<std::string>{});
  for (const std::string& folder : {t.At("A/out"), t.At("home/state/quorinth")}) {
    for (const auto& name : NamesIn(folder)) EXPECT_NE(name[0], '.') << folder << "/" << name;
  }
  EXPECT_EQ(PdfPages(t.At("A/out/b-small.pdf")), 1);
  if (t.Exists("A/out/a-big.pdf")) {
    // It was in place before the kill: whole.
    EXPECT_EQ(moment, KillMoment::AtTheRename);
    EXPECT_EQ(PdfPages(t.At("A/out/a-big.pdf")), 2);
    EXPECT_EQ(Tool("qpdf --check '" + t.At("A/out/a-big.pdf") + "' >/dev/null; echo $?"), "0\n");
  } else {
    std::string bigLog = t.Read("A/out/a-big.log");
    EXPECT_TRUE(Has(bigLog, "The conversion was interrupted")) << bigLog;
    EXPECT_TRUE(Has(bigLog, "To try again, move it back into " + t.At("A/in") + "/")) << bigLog;
  }
  EXPECT_EQ(t.Read("A/out/a-big.ps"), big);
  // Not converted again after the restart.
  EXPECT_EQ(Count(log, "Vaprilling: a-big.ps"), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(QuorvaprWatchedFolders, KilledJobs,
                         ::testing::Values(KillMoment::AtStart, KillMoment::MidJob, KillMoment::AtTheRename),
                         [](const ::testing::TestParamInfo<KillMoment>& p) {
                           return p.param == KillMoment::AtStart  ? std::string("AtStart")
                                  : p.param == KillMoment::MidJob ? std::string("MidJob")
                                                                  : std::string("AtTheRename");
                         });

}  // namespace QUOR_UNITY_ID
}  // namespace
