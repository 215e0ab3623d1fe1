// The timer handler on an injected clock: the timer period, queued jobs, the walks, purging, recycling and re-entry.
#include "converter/watchtimer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "converter/inputsettle.h"
#include "converter/log.h"
#include "converter/proctest.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "converter/summary.h"
#include "converter/watchfolders.h"
#include "jobshell/datetext.h"
#include "jobshell/testclock.h"
#include "platform/eventloop.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

uint64_t g_now = 0;
uint64_t FakeTick() { return g_now; }
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Sets a file's modification time `seconds` back.
void Age(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct TimerFixture : ::testing::Test {
  TempFolder t;
  void SetUp() override {
    Paths().settingsFile = t.At("config/quorvapr.conf");
    Paths().stateFolder = t.At("state");
    Paths().prologue = t.At("config/prologue.ps");
    Paths().epilogue = t.At("config/epilogue.ps");
    t.MakeFolder("state");
    Shell() = ShellState{};
    Shell().activity = kActivityIdle;
    Prefs() = Preferences{};
    AllocateQueue();
    ASSERT_EQ(BuildSettingsTemplate(), 0);
    WatchedFolders() = WatchedFolderSettings{};
    g_beeps = 0;
    SetBeepProc(CountBeep);
    // Close below the 32-bit wrap, so that the ticks of a test cross it.
    g_now = 0xFFFFFFFFull - 100000;
    EventLoopSetTick(FakeTick);
    Clocks() = ScanClocks{};
    Clocks().settingsFiles = Clocks().inFolders = Clocks().purge = Clocks().recycle = static_cast<uint32_t>(g_now);
  }
  void TearDown() override {
    EventLoopSetTick(nullptr);
    SetBeepProc(nullptr);
    SetLocalClock(nullptr);
    WatchedFolders() = WatchedFolderSettings{};
    Shell() = ShellState{};
    while (QueueCount() > 0) {
      JobQueueEntry e;
      DequeueJob(&e);
    }
  }
  // A watched folder with in and out below the test folder.
  std::string Folder(const std::string& name) {
    t.MakeFolder(name + "/in");
    t.MakeFolder(name + "/out");
    WatchedFolders().folders.push_back(t.At(name));
    return t.At(name);
  }
  // A PDF handed to the queue: its job moves it without the interpreter.
  void QueuePdf(const std::string& name) {
    t.Write(name, "%PDF-1.2\n");
    QueueOneFile(t.At(name), t.At("moved/" + name), 0, 0);
  }
};

TEST_F(TimerFixture, AnIntervalOf300TicksEveryMinuteAndScansEveryFifthTick) {
  const struct {
    int32_t interval;
    uint32_t period;
  } periods[] = {{300, 60000}, {60, 60000}, {10, 10000}, {1, 1000}, {0, 1000}, {-5, 1000}, {10000, 60000}};
  for (const auto& p : periods) {
    StartWatchTimer(p.interval);
    EXPECT_EQ(WatchTimerPeriodMs(), p.period) << p.interval;
  }
  WatchedFolders().interval = 300;
  WatchedFolders().purgeOut = 1;
  WatchedFolders().purgeAge = 10;
  Folder("A");
  Folder("B");
  t.MakeFolder("moved");
  SetLocalClock([] { return GoldenSummaryTime(); });
  for (int tick = 1; tick <= 6; ++tick) {
    g_now += 60000;
    t.Write("A/in/a" + std::to_string(tick) + ".pdf", "%PDF-1.2\n");
    Age(t.At("A/in/a" + std::to_string(tick) + ".pdf"), 10);
    // Seen as it is now two intervals ago: it has settled.
    struct stat st;
    ASSERT_EQ(::lstat(t.At("A/in/a" + std::to_string(tick) + ".pdf").c_str(), &st), 0);
    InputHasSettled(t.At("A/in/a" + std::to_string(tick) + ".pdf"), st, 300, g_now - 600000);
    QueuePdf("q" + std::to_string(tick) + ".pdf");
    OnTimerTick();
    // The queue runs at every tick.
    EXPECT_EQ(QueueCount(), 0) << tick;
    EXPECT_TRUE(t.Exists("moved/q" + std::to_string(tick) + ".pdf")) << tick;
    // The in folders only when 300 s have passed: at the fifth tick, across the wrap.
    for (int f = 1; f <= tick; ++f) {
      bool scanned = tick >= 5 && f <= 5;
      EXPECT_EQ(t.Exists("A/out/a" + std::to_string(f) + ".pdf"), scanned) << "tick " << tick << " file " << f;
    }
    // Every out folder has its summary from the first tick on.
    for (const char* folder : {"A", "B"}) {
      EXPECT_EQ(t.Read(std::string(folder) + "/out/dtime.txt"),
                ReadHostFile(SourceDir() + "/converter/testdata/dtime.txt"))
          << tick;
    }
  }
  EXPECT_EQ(Clocks().inFolders, static_cast<uint32_t>(0xFFFFFFFFull - 100000 + 5 * 60000));
}

TEST_F(TimerFixture, ThePurgeDeletesOldPostScriptOnly) {
  WatchedFolders().interval = 300;
  WatchedFolders().purgeOut = 1;
  WatchedFolders().purgeAge = 10;
  Folder("A");
  const struct {
    const char* name;
    const char* age;
    bool kept;
  } files[] = {
      {"old.ps", "11 days ago", false}, {"OLD2.PS", "11 days ago", false}, {"young.ps", "9 days ago", true},
      {"old.pdf", "11 days ago", true}, {"old.log", "11 days ago", true},
  };
  for (const auto& f : files) {
    t.Write(std::string("A/out/") + f.name, "x");
    std::string out;
    ASSERT_EQ(RunTool("touch -d '" + std::string(f.age) + "' '" + t.At(std::string("A/out/") + f.name) + "'", &out),
              0);
  }
  // Not due within a day of the last purge.
  g_now += 86400000 - 1;
  OnTimerTick();
  for (const auto& f : files) EXPECT_TRUE(t.Exists(std::string("A/out/") + f.name)) << f.name;
  g_now += 1;
  OnTimerTick();
  for (const auto& f : files) EXPECT_EQ(t.Exists(std::string("A/out/") + f.name), f.kept) << f.name;
  // Off: nothing is purged.
  WatchedFolders().purgeOut = 0;
  t.Write("A/out/late.ps", "x");
  Age(t.At("A/out/late.ps"), 30 * 86400);
  g_now += 2 * 86400000ull;
  OnTimerTick();
  EXPECT_TRUE(t.Exists("A/out/late.ps"));
}

TEST_F(TimerFixture, RunForeverRecyclesOutIntoInWithABeep) {
  WatchedFolders().interval = 10000;
  Folder("A");
  Folder("B");
  t.Write("A/out/a.ps", "%!\n");
  t.Write("B/out/b.PS", "%!\n");
  t.Write("B/out/b.pdf", "%PDF\n");
  // Off: an idle tick is idle, without a beep.
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 1);
  EXPECT_EQ(g_beeps, 0);
  EXPECT_TRUE(t.Exists("A/out/a.ps"));
  Prefs().runForever = 1;
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(g_beeps, 1);
  EXPECT_TRUE(t.Exists("A/in/a.ps"));
  EXPECT_TRUE(t.Exists("B/in/b.PS"));
  EXPECT_FALSE(t.Exists("A/out/a.ps"));
  EXPECT_TRUE(t.Exists("B/out/b.pdf"));
  EXPECT_FALSE(t.Exists("B/in/b.pdf"));
  // The tick after work is not idle; the one after that beeps and finds nothing.
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(g_beeps, 1);
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 1);
  EXPECT_EQ(g_beeps, 2);
}

// An input still being written in in keeps its place: the recycled file of
// its name waits in out.
TEST_F(TimerFixture, RecyclingNeverReplacesAnInputOfTheSameName) {
  WatchedFolders().interval = 10000;
  Folder("A");
  t.Write("A/in/a.ps", "%! the new one\n");
  t.Write("A/out/a.ps", "%! the old one\n");
  t.Write("A/out/b.ps", "%!\n");
  Prefs().runForever = 1;
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(t.Read("A/in/a.ps"), "%! the new one\n");
  EXPECT_EQ(t.Read("A/out/a.ps"), "%! the old one\n");
  EXPECT_TRUE(t.Exists("A/in/b.ps"));
  // Only the waiting file left in out: after the tick that follows work, nothing to do.
  ::unlink(t.At("A/in/b.ps").c_str());
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 0);
  g_now += 1000;
  EXPECT_EQ(OnTimerTick(), 1);
  EXPECT_EQ(t.Read("A/in/a.ps"), "%! the new one\n");
}

std::vector<std::string> g_calls;
TempFolder* g_folder = nullptr;
// Folder A has two files, B one; on its first visit B adds folder C.
int g_left[3];
int32_t CountingProc(const std::string& in, const std::string&) {
  std::string folder = FolderOfSubfolder(in);
  std::string name = folder.substr(folder.rfind('/') + 1);
  g_calls.push_back(name);
  int index = name[0] - 'A';
  if (index < 0 || index > 2 || g_left[index] == 0) return 0;
  --g_left[index];
  return 1;
}
int32_t GrowingProc(const std::string& in, const std::string& out) {
  if (FolderOfSubfolder(in) == g_folder->At("B") && WatchedFolders().Count() == 2) {
    g_folder->MakeFolder("C/in");
    WatchedFolders().folders.push_back(g_folder->At("C"));
  }
  return CountingProc(in, out);
}

TEST_F(TimerFixture, TheWalkGoesRoundUntilARoundHandlesNothing) {
  Folder("A");
  Folder("B");
  g_calls.clear();
  g_left[0] = 2;
  g_left[1] = 1;
  g_left[2] = 0;
  uint32_t clock = static_cast<uint32_t>(g_now);
  // Not due: the clock stays.
  g_now += 9999;
  ScanWatchedFolders(CountingProc, &clock, 10);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(clock, static_cast<uint32_t>(g_now - 9999));
  g_now += 1;
  ScanWatchedFolders(CountingProc, &clock, 10);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B", "A", "B", "A"}));
  EXPECT_EQ(clock, static_cast<uint32_t>(g_now));
  // Quitting: no walk.
  g_calls.clear();
  Shell().quitting = true;
  ScanWatchedFolders(CountingProc, &clock, 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(TimerFixture, ACountChangedDuringAWalkRestartsIt) {
  g_folder = &t;
  Folder("A");
  Folder("B");
  g_calls.clear();
  g_left[0] = g_left[1] = g_left[2] = 0;
  uint32_t clock = 0;
  ScanWatchedFolders(GrowingProc, &clock, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B", "A", "B", "C"}));
  // A folder that has a file again after the restart is visited until the round is empty.
  g_calls.clear();
  WatchedFolders().folders.pop_back();
  g_left[2] = 1;
  ScanWatchedFolders(GrowingProc, &clock, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A", "B", "A", "B", "C", "A", "B", "C"}));
}

// On its first visit of folder g_shrinkAt the procedure runs g_shrink, which
// shortens the list. Every folder it is handed must be on the list as it is then.
std::string g_shrinkAt;
std::function<void()> g_shrink;
int32_t ShrinkingProc(const std::string& in, const std::string& out) {
  const std::vector<std::string>& now = WatchedFolders().folders;
  std::string folder = FolderOfSubfolder(in);
  EXPECT_NE(std::find(now.begin(), now.end(), folder), now.end()) << folder << " is no longer watched";
  int32_t handled = CountingProc(in, out);
  if (g_shrink && folder == g_folder->At(g_shrinkAt)) {
    std::function<void()> shrink = std::move(g_shrink);
    g_shrink = nullptr;
    shrink();
  }
  return handled;
}

TEST_F(TimerFixture, AListShortenedDuringAWalkIsWalkedAsItIsNow) {
  g_folder = &t;
  auto conf = [&](const std::vector<std::string>& folders) {
    // The list value in the slots that earlier versions stored (still read).
    std::string slots;
    for (const auto& f : folders) slots += f + std::string(4096 - f.size(), '|');
    if (!slots.empty()) slots.pop_back();
    return "[WatchedFolderOptions]\nWatchedFoldersInterval=10\nWatchedFoldersListLength=" +
           std::to_string(folders.size()) + "\nWatchedFoldersList=" + slots + "\n";
  };
  struct Case {
    const char* name;
    const char* at;
    int left[3];  // files in A, B and C
    std::function<void()> shrink;
    std::vector<std::string> calls;
  } cases[] = {
      {"the folder visited and the one before it go", "C", {1, 0, 1},
       [&] { WatchedFolders().folders = {t.At("A")}; }, {"A", "B", "C", "A"}},
      {"the last folders go one by one", "C", {0, 0, 1},
       [&] {
         WatchedFolders().folders.pop_back();
         WatchedFolders().folders.pop_back();
       },
       {"A", "B", "C", "A"}},
      {"every folder goes", "B", {1, 1, 1}, [&] { WatchedFolders().folders.clear(); }, {"A", "B"}},
      {"a shorter list of another folder", "A", {1, 1, 1},
       [&] {
         t.MakeFolder("D/in");
         WatchedFolders().folders = {t.At("D")};
       },
       {"A", "D"}},
      // The settings file edited meanwhile, and read again as a tick reads it.
      {"an edit of the settings read during the walk", "B", {1, 1, 1},
       [&] {
         t.Write("config/quorvapr.conf", conf({t.At("A")}));
         EXPECT_TRUE(RereadWatchedFoldersWhenChanged());
       },
       {"A", "B", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"A", "B", "C"}) t.MakeFolder(std::string(f) + "/in");
    t.Write("config/quorvapr.conf", conf({t.At("A"), t.At("B"), t.At("C")}));
    ASSERT_EQ(LoadWatchedFolders(&WatchedFolders(), true), 0);
    ASSERT_EQ(WatchedFolders().Count(), 3);
    for (int k = 0; k < 3; ++k) g_left[k] = c.left[k];
    g_calls.clear();
    g_shrinkAt = c.at;
    g_shrink = c.shrink;
    uint32_t clock = 0;
    ScanWatchedFolders(ShrinkingProc, &clock, 0);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_FALSE(g_shrink) << "the walk did not reach " << c.at;
  }
}

// A tick that comes while a walk runs a job does nothing: the queued job waits for the walk.
int32_t TickingProc(const std::string& in, const std::string&) {
  if (FolderOfSubfolder(in) != g_folder->At("A") || g_left[0] == 0) return 0;
  --g_left[0];
  Shell().didWork = true;
  g_folder->Write("late.pdf", "%PDF-1.2\n");
  QueueOneFile(g_folder->At("late.pdf"), g_folder->At("moved/late.pdf"), 0, 0);
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(QueueCount(), 1);
  EXPECT_TRUE(Shell().didWork);
  return 1;
}

TEST_F(TimerFixture, ATickDuringAWalkDoesNothing) {
  g_folder = &t;
  t.MakeFolder("moved");
  Folder("A");
  g_left[0] = 1;
  Shell().activity = kActivityScanning;
  uint32_t clock = 0;
  ScanWatchedFolders(TickingProc, &clock, 0);
  EXPECT_EQ(QueueCount(), 0);
  EXPECT_TRUE(t.Exists("moved/late.pdf"));
  // Busy states stop a tick before it looks at anything.
  Shell().activity = kActivityIdle;
  QueuePdf("q.pdf");
  for (int state = 0; state < 3; ++state) {
    Shell().activity = state == 0 ? kActivityRunningJobs : kActivityIdle;
    Shell().fileDialogOpen = state == 1;
    Shell().jobRunning = state == 2;
    EXPECT_EQ(OnTimerTick(), 0);
    EXPECT_EQ(QueueCount(), 1) << state;
  }
  Shell().jobRunning = false;
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(QueueCount(), 0);
  // Paused: the in-folder clock goes back to 0 and nothing runs.
  QueuePdf("p.pdf");
  Shell().paused = true;
  EXPECT_EQ(OnTimerTick(), 0);
  EXPECT_EQ(QueueCount(), 1);
  EXPECT_EQ(Clocks().inFolders, 0u);
  Shell().paused = false;
}

}  // namespace QUOR_UNITY_ID
}  // namespace
