// The window's side of the shell against a recording view: destinations asked
// in the Save chooser, Open, drops, the close rule, panel pushes and the dialogs.
#include "converter/mainwindow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <deque>
#include <functional>

#include "converter/app.h"
#include "converter/dialogviews.h"
#include "converter/fontfixture.h"
#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/handover.h"
#include "converter/log.h"
#include "converter/queue.h"
#include "converter/shell.h"
#include "platform/eventloop.h"
#include "platform/memorydialog.h"
#include "converter/windowtestview.h"
#include "platform/viewer.h"
#include "tests/standinopener.h"
#include "tests/tempdir.h"

namespace {

std::vector<std::pair<JobQueueEntry, int32_t>> g_replies;
void RecordReply(const JobQueueEntry& e, int32_t result) { g_replies.push_back({e, result}); }

struct Window : ::testing::Test {
  TempFolder t;
  WindowView view;
  void SetUp() override {
    ProgramPaths& p = Paths();
    p.tempFolder = t.path;
    p.settingsFile = t.At("config/quorvapr.conf");
    p.messagesLog = t.At("messages.log");
    p.dataFolder = t.At("data");
    SetView(&view);
    FreeQueue();
    AllocateQueue();
    Shell() = ShellState{};
    Shell().activity = kActivityIdle;
    Prefs() = Preferences{};
    ClearMessages();
    g_replies.clear();
    SetReplyProc(RecordReply);
    t.Write("in/x.ps", "%!\nshowpage\n");
    t.Write("in/y.ps", "%!\nshowpage\n");
    t.MakeFolder("out");
  }
  void TearDown() override {
    SetReplyProc(nullptr);
    SetView(nullptr);
    FreeQueue();
    Shell() = ShellState{};
  }
  std::vector<JobQueueEntry> Drain() {
    std::vector<JobQueueEntry> all;
    JobQueueEntry e;
    while (DequeueJob(&e)) all.push_back(e);
    return all;
  }
  std::string Setting(const char* name) {
    std::string v;
    ReadRegString("", name, "<none>", &v);
    return v;
  }
};

TEST_F(Window, TheSaveChooserStartsWhereTheModeSays) {
  WriteRegString("", "OutPath", t.At("out"));
  const struct {
    int32_t mode;
    std::string given, folder, name;
  } cases[] = {
      {1, "", t.At("out"), "x.pdf"},
      {1, t.At("else/report.pdf"), t.At("out"), "report.pdf"},
      {2, "", t.At("in"), "x.pdf"},
      {2, t.At("else/report.pdf"), t.At("in"), "report.pdf"},
  };
  for (const auto& c : cases) {
    view.choosers.clear();
    view.answers = {t.At("picked/z.pdf")};
    JobQueueEntry e{};
    std::string input = t.At("in/x.ps");
    input.copy(e.input, kPathField - 1);
    c.given.copy(e.output, kPathField - 1);
    ASSERT_EQ(ChooseOutputPath(&e, c.mode), 0);
    ASSERT_EQ(view.choosers.size(), 1u);
    EXPECT_EQ(view.choosers[0].kind, "save");
    EXPECT_EQ(view.choosers[0].folder, c.folder) << c.mode << " " << c.given;
    EXPECT_EQ(view.choosers[0].name, c.name);
    EXPECT_TRUE(view.choosers[0].dialogFlag);
    EXPECT_FALSE(Shell().fileDialogOpen);
    EXPECT_STREQ(e.output, t.At("picked/z.pdf").c_str());
    // The chosen folder is remembered; put it back for the next case.
    EXPECT_EQ(Setting("OutPath"), t.At("picked"));
    WriteRegString("", "OutPath", t.At("out"));
  }
  // Without a remembered OutPath mode 1 starts in the input's folder.
  ShellSettings().Remove("QuorVapr", "OutPath");
  ShellSettings().Save();
  view.choosers.clear();
  view.answers = {""};
  JobQueueEntry e{};
  t.At("in/x.ps").copy(e.input, kPathField - 1);
  EXPECT_EQ(ChooseOutputPath(&e, 1), 1);
  ASSERT_EQ(view.choosers.size(), 1u);
  EXPECT_EQ(view.choosers[0].folder, t.At("in"));
}

TEST_F(Window, ANameWithoutExtensionGetsPdfAndAsksBeforeReplacing) {
  JobQueueEntry e{};
  t.At("in/x.ps").copy(e.input, kPathField - 1);
  view.answers = {t.At("out/report")};
  ASSERT_EQ(ChooseOutputPath(&e, 1), 0);
  EXPECT_STREQ(e.output, t.At("out/report.pdf").c_str());
  EXPECT_TRUE(view.boxes.empty());
  // report.pdf is there: No keeps it and drops the job.
  t.Write("out/report.pdf", "kept");
  view.answers = {t.At("out/report")};
  view.boxAnswer = kBoxNo;
  EXPECT_EQ(ChooseOutputPath(&e, 1), 1);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(t.Read("out/report.pdf"), "kept");
  view.answers = {t.At("out/report")};
  view.boxAnswer = kBoxYes;
  EXPECT_EQ(ChooseOutputPath(&e, 1), 0);
  EXPECT_STREQ(e.output, t.At("out/report.pdf").c_str());
}

TEST_F(Window, CancelInTheSaveChooserRepliesMinusOneAndQueuesNothing) {
  t.Write("in/x.pdf", "old pdf");
  view.answers = {""};
  QueueFileList("\"" + t.At("in/x.ps") + "\"", "", 2, 7);
  EXPECT_EQ(QueueCount(), 0);
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].second, -1);
  EXPECT_EQ(g_replies[0].first.submitter, 7u);
  EXPECT_STREQ(g_replies[0].first.input, t.At("in/x.ps").c_str());
  // Asking never deletes the PDF that is there.
  EXPECT_EQ(t.Read("in/x.pdf"), "old pdf");
  EXPECT_EQ(Setting("OutPath"), "<none>");
}

TEST_F(Window, DropsQueueEveryFileWithTheKeysMode) {
  // No keys: mode 0, beside the input, nothing asked.
  MainWindowCommands commands;
  Shell().activity = kActivityStarting;  // the tick must not run jobs here
  commands.OnDrop({t.At("in/x.ps"), t.At("in/y.ps")}, false, false);
  EXPECT_TRUE(view.choosers.empty());
  auto queued = Drain();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_STREQ(queued[1].output, t.At("in/y.pdf").c_str());
  EXPECT_EQ(Shell().activity, kActivityStarting);

  // Shift and Ctrl together: Shift wins, the chooser starts in OutPath while the drop is being taken.
  WriteRegString("", "OutPath", t.At("out"));
  view.answers = {t.At("out/x.pdf"), ""};
  commands.OnDrop({t.At("in/x.ps"), t.At("in/y.ps")}, true, true);
  ASSERT_EQ(view.choosers.size(), 2u);
  EXPECT_EQ(view.choosers[0].folder, t.At("out"));
  EXPECT_EQ(view.choosers[0].activity, kActivityDropping);
  queued = Drain();
  ASSERT_EQ(queued.size(), 1u);  // the second was cancelled
  EXPECT_STREQ(queued[0].output, t.At("out/x.pdf").c_str());
  EXPECT_TRUE(g_replies.empty());  // a drop has no submitter

  // Ctrl alone: the input's folder.
  view.choosers.clear();
  view.answers = {""};
  commands.OnDrop({t.At("in/x.ps")}, false, true);
  ASSERT_EQ(view.choosers.size(), 1u);
  EXPECT_EQ(view.choosers[0].folder, t.At("in"));
}

TEST_F(Window, AFullQueueSkipsTheRestOfADropAndSaysSoOnce) {
  JobQueueEntry filler{};
  t.At("in/x.ps").copy(filler.input, kPathField - 1);
  while (QueueCount() < kQueueCapacity - 1) EnqueueJob(filler);
  Shell().activity = kActivityStarting;
  MainWindowCommands().OnDrop({t.At("in/y.ps"), t.At("in/x.ps"), t.At("in/y.ps")}, false, false);
  EXPECT_EQ(QueueCount(), kQueueCapacity);
  EXPECT_EQ(view.infos, std::vector<std::string>{ShellString(64)});
}

TEST_F(Window, OpenStartsInInPathAndRemembersTheFolder) {
  WriteRegString("", "InPath", t.At("in") + "/");
  WriteRegString("", "OutPath", t.At("out"));
  view.answers = {""};
  EXPECT_EQ(OpenFileCommand(), 1);
  ASSERT_EQ(view.choosers.size(), 1u);
  EXPECT_EQ(view.choosers[0].kind, "open");
  EXPECT_EQ(view.choosers[0].folder, t.At("in"));
  EXPECT_TRUE(view.choosers[0].dialogFlag);
  EXPECT_EQ(QueueCount(), 0);

  // No keys held after the chooser: kind 1 asks for the PDF from OutPath.
  t.Write("other/w.ps", "%!\n");
  view.choosers.clear();
  view.answers = {t.At("other/w.ps"), t.At("out/w.pdf")};
  EXPECT_EQ(OpenFileCommand(), 0);
  ASSERT_EQ(view.choosers.size(), 2u);
  EXPECT_EQ(view.choosers[1].kind, "save");
  EXPECT_EQ(view.choosers[1].folder, t.At("out"));
  EXPECT_EQ(view.choosers[1].name, "w.pdf");
  EXPECT_EQ(Setting("InPath"), t.At("other"));
  auto queued = Drain();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_STREQ(queued[0].input, t.At("other/w.ps").c_str());
  EXPECT_STREQ(queued[0].output, t.At("out/w.pdf").c_str());
  EXPECT_EQ(queued[0].submitter, 0u);

  // A full queue: string 64 and no chooser.
  JobQueueEntry filler{};
  while (QueueCount() < kQueueCapacity) EnqueueJob(filler);
  view.choosers.clear();
  EXPECT_EQ(OpenFileCommand(), 1);
  EXPECT_TRUE(view.choosers.empty());
  EXPECT_EQ(view.infos.back(), ShellString(64));
}

TEST_F(Window, OpenReadsTheKeysHeldAfterTheChooser) {
  WriteRegString("", "OutPath", t.At("out"));
  const struct {
    bool shift, ctrl;
    std::string saveFolder;  // empty: not asked, the PDF beside the input
  } cases[] = {
      {true, false, ""},
      {false, true, t.At("in")},
      {true, true, ""},
  };
  for (const auto& c : cases) {
    view.shiftHeld = c.shift;
    view.ctrlHeld = c.ctrl;
    view.choosers.clear();
    view.answers = {t.At("in/x.ps"), t.At("in/chosen.pdf")};
    EXPECT_EQ(OpenFileCommand(), 0);
    auto queued = Drain();
    ASSERT_EQ(queued.size(), 1u);
    if (c.saveFolder.empty()) {
      EXPECT_EQ(view.choosers.size(), 1u);
      EXPECT_STREQ(queued[0].output, t.At("in/x.pdf").c_str());
    } else {
      ASSERT_EQ(view.choosers.size(), 2u);
      EXPECT_EQ(view.choosers[1].folder, c.saveFolder);
      EXPECT_STREQ(queued[0].output, t.At("in/chosen.pdf").c_str());
    }
  }
}

TEST_F(Window, ASecondStartBringsTheWindowForward) {
  SecondInstanceBlock none;
  EXPECT_EQ(ReceiveHandoverFrame(kSecondInstanceTag, EncodeSecondInstance(none), 0), 1);
  EventLoopPumpPending();
  EXPECT_EQ(view.presents, 1);
  EXPECT_EQ(QueueCount(), 0);
  SecondInstanceBlock names;
  names.text = "\"" + t.At("in/x.ps") + "\"";
  EXPECT_EQ(ReceiveHandoverFrame(kSecondInstanceTag, EncodeSecondInstance(names), 0), 1);
  EventLoopPumpPending();
  EXPECT_EQ(view.presents, 2);
  EXPECT_EQ(QueueCount(), 1);
}

TEST_F(Window, TheCloseRule) {
  MainWindowCommands commands;
  // During the interpreter start the close is only remembered.
  Shell().startingInterpreter = true;
  commands.OnCloseRequest();
  EXPECT_TRUE(Shell().closePending);
  EXPECT_FALSE(Shell().quitting);
  EXPECT_TRUE(view.boxes.empty());

  // During a job: string 58; No keeps the job running.
  Shell() = ShellState{};
  Shell().jobRunning = true;
  Prefs().restartAfterError = 1;
  view.boxAnswer = kBoxNo;
  commands.OnCommand(kCommandExit);
  EXPECT_EQ(view.boxes, std::vector<std::string>{ShellString(58)});
  EXPECT_FALSE(Shell().quitting);
  EXPECT_FALSE(Shell().jobStopped);
  EXPECT_EQ(Prefs().restartAfterError, 1);

  // Yes stops the job and carries the close out after it.
  view.boxAnswer = kBoxYes;
  commands.OnCloseRequest();
  EXPECT_TRUE(Shell().quitting);
  EXPECT_TRUE(Shell().jobStopped);
  EXPECT_TRUE(Shell().closePending);
  EXPECT_EQ(Prefs().restartAfterError, 0);

  // Idle: no question.
  Shell() = ShellState{};
  view.boxes.clear();
  commands.OnCloseRequest();
  EXPECT_TRUE(view.boxes.empty());
  EXPECT_TRUE(Shell().quitting);
  Shell() = ShellState{};
}

TEST_F(Window, PauseTogglesAndThePanelFollows) {
  MainWindowCommands commands;
  Shell().activity = kActivityStarting;
  Shell().jobRunning = true;  // the pause waits for the job
  commands.OnCommand(kCommandPause);
  EXPECT_TRUE(Shell().pauseRequested);
  FlushPanel();
  EXPECT_EQ(view.panels.back().pauseText, "Resume");
  commands.OnCommand(kCommandPause);
  EXPECT_FALSE(Shell().pauseRequested);
  EXPECT_FALSE(Shell().paused);
  FlushPanel();
  EXPECT_EQ(view.panels.back().pauseText, "Pause");
}

uint64_t g_now = 1000000;
uint64_t FakeTick() { return g_now; }

TEST_F(Window, LoggedPiecesMakeOneRowAndPushesAreThrottled) {
  EventLoopSetTick(FakeTick);
  g_now += 1000;
  FlushPanel();
  size_t before = view.panels.size();
  g_now += 1000;
  LogText("abc");  // pushed at once: the last push is long ago
  ASSERT_EQ(view.panels.size(), before + 1);
  EXPECT_EQ(view.panels.back().list.back(), "abc");
  LogText("def\n");  // within the interval: waits
  EXPECT_EQ(view.panels.size(), before + 1);
  FlushPanel();
  ASSERT_EQ(view.panels.size(), before + 2);
  ASSERT_FALSE(view.panels.back().list.empty());
  EXPECT_EQ(view.panels.back().list.back(), "abcdef");
  EXPECT_EQ(std::count(view.panels.back().list.begin(), view.panels.back().list.end(), "abcdef"), 1);
  // Nothing changed: nothing pushed.
  g_now += 1000;
  FlushPanel();
  EXPECT_EQ(view.panels.size(), before + 2);
  g_now += 1000;
  SetProgress(1, 2);
  EXPECT_EQ(view.panels.back().percentText, "50%");
  EXPECT_DOUBLE_EQ(view.panels.back().progress, 0.5);
  EventLoopSetTick(nullptr);
}

TEST_F(Window, PreferencesWriteOnlyAfterAClick) {
  Prefs().alertForWatchedFolders = 1;
  // OK without a click writes nothing.
  view.script = [](MemoryDialog& d) {
    EXPECT_FALSE(d.Checked(800));
    EXPECT_TRUE(d.Checked(801));
    EXPECT_TRUE(d.Checked(802));
    d.Click(kDialogOk);
  };
  EXPECT_EQ(RunPreferencesDialog(), kDialogOk);
  EXPECT_FALSE(t.Exists("config/quorvapr.conf"));
  // A click then Cancel (Escape) changes nothing.
  view.script = [](MemoryDialog& d) {
    d.Click(801);
    d.Close();
  };
  EXPECT_EQ(RunPreferencesDialog(), kDialogCancel);
  EXPECT_EQ(Prefs().alertForWatchedFolders, 1);
  EXPECT_FALSE(t.Exists("config/quorvapr.conf"));
  // A click then OK stores the box.
  view.script = [](MemoryDialog& d) {
    d.Click(801);
    d.Click(kDialogOk);
  };
  EXPECT_EQ(RunPreferencesDialog(), kDialogOk);
  EXPECT_EQ(Prefs().alertForWatchedFolders, 0);
  int32_t stored = 1;
  ReadRegInt("Preferences", "AlertForWatchedFolders", &stored);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(view.dialogCaption, "Quorinth Vapriller - Preferences");
}

TEST_F(Window, AboutShowsItsLinesOverTheSplash) {
  view.script = [](MemoryDialog& d) {
    auto lines = AboutLines();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.Text(705 + i), lines[static_cast<size_t>(i)]);
    d.Click(kDialogOk);
  };
  EXPECT_EQ(RunAboutDialog(), kDialogOk);
  DialogSpec spec = AboutDialogSpec();
  ASSERT_EQ(spec.controls[0].kind, ControlType::kImage);
  EXPECT_EQ(spec.controls[0].text, t.At("data") + "/vaprsplash.png");
}

TEST_F(Window, HelpFilesOpenInTheViewerOrSayWhy) {
  // The desktop's opener is the test's own: it notes what it was asked to open.
  StandInOpener opener;
  // Runs the loop until the viewers started have ended and the loop has seen it.
  auto settle = [] {
    for (int i = 0; i < 6000 && ViewersRunning() > 0; ++i) {
      EventLoopPumpPending();
      ::usleep(10000);
    }
    EventLoopPumpPending();
    return ViewersRunning() == 0;
  };
  // None of the places holds it.
  OpenHelpFile("quortest-absent.pdf");
  EXPECT_EQ(view.infos, std::vector<std::string>{ShellString(4)});
  EXPECT_FALSE(opener.Called());
  // Found beside the program, xdg-open gets its path as one argument; it
  // opened the file, so nothing is said.
  std::string name = "quortest-help-" + std::to_string(::getpid()) + ".pdf";
  std::string help = HelpFileCandidates(name).back();
  std::FILE* f = std::fopen(help.c_str(), "w");
  ASSERT_TRUE(f) << help;
  std::fclose(f);
  OpenHelpFile(name);
  EXPECT_EQ(opener.NextCall(), std::vector<std::string>{help});
  ASSERT_TRUE(settle());
  EXPECT_EQ(view.infos.size(), 1u);
  // The data folder's help/ comes before the other places.
  std::vector<std::string> places = HelpFileCandidates(name);
  EXPECT_EQ(places.front(), t.At("data/help/" + name));
  t.Write("data/help/" + name, "%PDF-1.4\n");
  OpenHelpFile(name);
  EXPECT_EQ(opener.NextCall(), std::vector<std::string>{t.At("data/help/" + name)});
  ASSERT_TRUE(settle());
  EXPECT_EQ(view.infos.size(), 1u);
  // xdg-open fails as it does when no program on the desktop opens PDF files: string 81, once its end is seen.
  for (int status : {3, 4}) {
    opener.EndWith(status);
    OpenHelpFile(name);
    EXPECT_EQ(opener.NextCall(), std::vector<std::string>{t.At("data/help/" + name)});
    ASSERT_TRUE(settle());
    ASSERT_EQ(view.infos.size(), 2u) << status;
    EXPECT_EQ(view.infos.back(), ShellString(81));
    view.infos.pop_back();
  }
  // The Viewer setting names the program in place of xdg-open; one that does not start: string 81 at once.
  opener.EndWith(0);
  WriteRegString("", "Viewer", t.At("no-such-viewer"));
  OpenHelpFile(name);
  ASSERT_EQ(view.infos.size(), 2u);
  EXPECT_EQ(view.infos.back(), ShellString(81));
  EXPECT_FALSE(opener.Called());
  ::unlink(help.c_str());
}

TEST(WindowDialogs, FontLocationsAddRemoveAndTheHundredthFolder) {
  TempFolder t;
  FontPlaces places(t);
  WindowView view;
  SetView(&view);
  Prefs().lookForFontCDs = 0;
  t.MakeFolder("one");
  t.MakeFolder("two");
  SaveFontFolderList({t.At("one"), t.At("gone")});
  LoadFontLocations();
  view.answers = {t.At("two"), t.At("two")};
  view.script = [&](MemoryDialog& d) {
    EXPECT_EQ(d.Items(601), (std::vector<std::string>{IconRow(kFolderIcon, AbbreviatePath(t.At("one"))), IconRow("", AbbreviatePath(t.At("gone")))}));
    EXPECT_FALSE(d.Enabled(603));
    d.Click(602);
    ASSERT_EQ(view.choosers.size(), 1u);
    EXPECT_EQ(view.choosers[0].folder, t.path);
    EXPECT_TRUE(view.choosers[0].dialogFlag);
    EXPECT_EQ(d.Items(601).size(), 3u);
    EXPECT_EQ(d.Items(601)[2], IconRow(kFolderIcon, AbbreviatePath(t.At("two"))));
    // The same folder again: refused with its message, the list unchanged.
    d.Click(602);
    EXPECT_EQ(view.choosers[1].folder, t.At("two"));
    EXPECT_EQ(view.infos.back(), "The folder " + t.At("two") + " is already in the list.");
    EXPECT_EQ(d.Items(601).size(), 3u);
    d.ChooseItem(601, 1);
    EXPECT_TRUE(d.Enabled(603));
    d.Click(603);
    EXPECT_EQ(d.Items(601).size(), 2u);
    EXPECT_EQ(d.Chosen(601), 1);
    d.Click(kDialogOk);
  };
  EXPECT_EQ(RunFontLocationsDialog(false), kDialogOk);
  EXPECT_EQ(ReadFontFolderList(), (FontFolderList{t.At("one"), t.At("two")}));

  // Cancel keeps the stored list; a full list disables Add.
  FontFolderList hundred;
  for (int i = 0; i < kMaxFontFolders; ++i) hundred.push_back(t.At("f" + std::to_string(i)));
  SetFontFolderTable(hundred);
  view.choosers.clear();
  view.script = [&](MemoryDialog& d) {
    EXPECT_EQ(d.Items(601).size(), 100u);
    EXPECT_FALSE(d.Enabled(602));
    d.Click(602);
    EXPECT_TRUE(view.choosers.empty());
    d.Click(kDialogCancel);
  };
  EXPECT_EQ(RunFontLocationsDialog(false), kDialogCancel);
  EXPECT_EQ(ReadFontFolderList(), (FontFolderList{t.At("one"), t.At("two")}));
  SetView(nullptr);
}

}  // namespace
