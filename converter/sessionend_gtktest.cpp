// quorvapr's window copy when the desktop session ends, run in this process
// under Xvfb against a stand-in session manager on a private session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "converter/app.h"
#include "converter/joboptions.h"
#include "converter/log.h"
#include "converter/shell.h"
#include "converter/windowrunfixture.h"
#include "converter/writerparams.h"
#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"
#include "platform/session/testing/standinsession.h"
#include "tests/envscope.h"
#include "tests/tempdir.h"

namespace {

using namespace gtktesting;

// Drives one run of QuorvaprMain from inside its own GTK main loop. OpenSessionWindow, passed in
// as the window hook, keeps the command target in g_commands and polls until the shell is idle,
// then calls g_script once. The script starts a ticker whose stages send the manager's messages
// and wait for its answers or for the job to start. What is seen on the way goes into locals of
// the test, which are checked after QuorvaprMain has returned.
ShellCommands* g_commands = nullptr;
// Must be set before QuorvaprMain runs, since the poll calls it unchecked and an empty
// std::function throws. It refers to the test's locals, so it may be called only while that test
// runs.
std::function<void()> g_script;

std::unique_ptr<ShellView> OpenSessionWindow(const std::string& title, const std::vector<MenuSpec>& menus,
                                             ShellCommands& commands) {
  g_commands = &commands;
  WindowSpec spec;
  spec.title = title;
  spec.menus = menus;
  spec.sessionAppId = "quorvapr";
  auto view = OpenGtkWindow(spec, commands);
  // The first question has to meet an idle shell, so the script waits until the interpreter has
  // started. The poll looks every 50 ms and removes itself after its one call.
  ForThisRun(g_timeout_add(50, [](gpointer) -> gboolean {
    if (Shell().activity != kActivityIdle || Shell().startingInterpreter) return G_SOURCE_CONTINUE;
    g_script();
    return G_SOURCE_REMOVE;
  }, nullptr));
  return view;
}

// Idle, the session may end without a question. During a job string 58
// asks: No keeps the session, Yes lets it end and the job runs on. At the
// end the pending default options are in quorvapr.conf before the manager
// hears the answer, the job is stopped and the copy ends with 0.
struct WindowSessionEnd : WindowRunFixture {};

TEST_F(WindowSessionEnd, AsksDuringAJobSavesAndEnds) {
  TempFolder t;
  EnvScope env;
  UseOwnFolders(t, env);
  t.MakeFolder("bus");
  // The program spins until the PostScript clock has moved on by 30000 ms, which keeps the job
  // running while the questions are asked.
  t.Write("in/slow.ps", "%!\nrealtime 30000 add { realtime 1 index ge { exit } if } loop pop showpage\n");
  const std::string conf = t.At("config/quorinth/quorvapr.conf");
  t.Write("config/quorinth/quorvapr.conf", "[QuorVapr]\nInPath=" + t.At("in") +
                                               "\n[JobOptions]\nDefaultCompatibility=3.0\n");

  PrivateSessionBus bus(t.At("bus"));
  ASSERT_FALSE(bus.Address().empty());
  StandInSessionManager manager(bus.Address());
  ASSERT_TRUE(manager.Ready());
  std::vector<std::string> confAtAnswer;  // written in the manager's thread, read after it answered
  // Reading the file inside the callback records what it held at each answer. A read after the run
  // could not tell a save made in time from a late one.
  manager.OnResponse([&] { confAtAnswer.push_back(ReadHostFile(conf)); });

  struct {
    int stage = 0;
    int ticks = 0;
    std::string clientAtStart;
    std::vector<std::string> boxes;
    // Each flag starts as the opposite of what is expected below, so a run that never reaches the
    // stage that sets it fails.
    bool runningAfterNo = false, runningAfterYes = false, quittingAfterYes = true;
  } seen;

  g_script = [&] {
    seen.clientAtStart = manager.ClientPath();
    using Ticker = std::pair<decltype(&seen), StandInSessionManager*>;
    ForThisRun(g_timeout_add_full(G_PRIORITY_DEFAULT, 50, [](gpointer data) -> gboolean {
      auto* c = static_cast<Ticker*>(data);
      auto* s = c->first;
      StandInSessionManager& m = *c->second;
      // The count covers the whole run, so stages 1, 3 and 4 wait for at least 1, 2 and 3 answers.
      size_t answers = m.Responses().size();
      if (++s->ticks > 600) {  // 30 s: end the run, the checks below fail
        RequestClose();
        return G_SOURCE_REMOVE;
      }
      switch (s->stage) {
        case 0:  // idle: no question may show
          m.Send("QueryEndSession");
          s->stage = 1;
          break;
        case 1:
          if (answers < 1) break;
          m.Send("CancelEndSession");
          // GLib does not dispatch a source again while its own callback runs. A drop that ran the
          // job from inside the ticker would hold the ticker up until the job returned, so it gets
          // a source of its own.
          ForThisRun(g_idle_add([](gpointer) -> gboolean {
            g_commands->OnDrop({std::string(std::getenv("QUOR_TEST_SLOW_JOB"))}, false, false);
            return G_SOURCE_REMOVE;
          }, nullptr));
          s->stage = 2;
          break;
        case 2:
          if (!Shell().jobRunning) break;
          // The box handler is set before the query goes out, because the query is what brings up
          // the box.
          OnNextModal([s](GtkWidget* box) {
            s->boxes.push_back(BoxText(box));
            Respond(box, kBoxNo);
          });
          m.Send("QueryEndSession");
          s->stage = 3;
          break;
        case 3:
          if (answers < 2) break;
          s->runningAfterNo = Shell().jobRunning;
          m.Send("CancelEndSession");
          OnNextModal([s](GtkWidget* box) {
            s->boxes.push_back(BoxText(box));
            Respond(box, kBoxYes);
          });
          m.Send("QueryEndSession");
          s->stage = 4;
          break;
        case 4: {
          if (answers < 3) break;
          s->runningAfterYes = Shell().jobRunning;
          s->quittingAfterYes = Shell().quitting;
          // Options confirmed in the dialog but not yet applied.
          CopyJobOptionsRecord(&DefaultJobOptions(), &PendingJobOptions());
          PendingJobOptions().PageWidth = 700;
          Shell().jobOptionsPending = true;
          m.Send("EndSession");
          return G_SOURCE_REMOVE;
        }
      }
      return G_SOURCE_CONTINUE;
    }, new Ticker(&seen, &manager), [](gpointer data) { delete static_cast<Ticker*>(data); }));
  };

  // The callback that drops the file captures nothing, as it must convert to a C function pointer,
  // so the path reaches it through the environment.
  env.Set("QUOR_TEST_SLOW_JOB", t.At("in/slow.ps"));
  WindowHooks hooks;
  hooks.openDisplay = [](std::string* why) { return GtkOpenDisplay(why) ? DisplayOpen::kOpened : DisplayOpen::kNone; };
  hooks.openWindow = OpenSessionWindow;
  char arg0[] = "quorvapr", arg1[] = "--window";
  char* argv[] = {arg0, arg1, nullptr};
  int status = QuorvaprMain(2, argv, hooks);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(MainWindow(), nullptr);
  EXPECT_EQ(manager.AppId(), "quorvapr");
  EXPECT_FALSE(seen.clientAtStart.empty());
  using Answers = std::vector<std::pair<bool, std::string>>;
  // In order: the idle query, the query answered No with its reason, the query answered Yes, and
  // the end of the session itself.
  EXPECT_EQ(manager.Responses(), (Answers{{true, ""}, {false, "A file is being vaprilled."}, {true, ""}, {true, ""}}));
  EXPECT_EQ(seen.boxes, (std::vector<std::string>{ShellString(58), ShellString(58)}));
  EXPECT_TRUE(seen.runningAfterNo);
  EXPECT_TRUE(seen.runningAfterYes);
  EXPECT_FALSE(seen.quittingAfterYes);
  ASSERT_EQ(confAtAnswer.size(), 4u);
  // The pending width was set only after the third answer, so it can show up in the fourth copy at
  // the earliest.
  EXPECT_EQ(confAtAnswer[2].find("PageWidth=700"), std::string::npos) << confAtAnswer[2];
  EXPECT_NE(confAtAnswer[3].find("PageWidth=700"), std::string::npos) << confAtAnswer[3];
  EXPECT_FALSE(t.Exists("in/slow.pdf"));
  std::string log = ReadHostFile(t.At("state/quorinth/messages.log"));
  EXPECT_NE(log.find(ShellString(29)), std::string::npos) << log;
  EXPECT_TRUE(manager.Unregistered());
}

}  // namespace
