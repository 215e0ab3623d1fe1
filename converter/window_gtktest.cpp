// quorvapr's window copy run in this process under Xvfb: the panel, menus and
// keys, drops, the choosers, a hand-over that asks, the close rule; then the
// dialogs through their widgets, each leaving a screenshot.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "converter/app.h"
#include "converter/dialogviews.h"
#include "converter/foldersdialogview.h"
#include "converter/fontfolders.h"
#include "converter/fontmaps.h"
#include "converter/handover.h"
#include "converter/log.h"
#include "converter/shell.h"
#include "converter/watchfolders.h"
#include "converter/watchtimer.h"
#include "converter/windowrunfixture.h"
#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"
#include "platform/handover.h"
#include "platform/viewer.h"
#include "tests/envscope.h"
#include "tests/standinopener.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

using namespace gtktesting;

// How long a wait for something the copy does may take on a loaded machine:
// only a wait that fails ever reaches it.
constexpr int kPatienceMs = 120000;

// Iterates the default context until `done` holds, at most kPatienceMs.
bool Await(const std::function<bool()>& done) {
  gint64 until = g_get_monotonic_time() + gint64{kPatienceMs} * 1000;
  for (;;) {
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    if (done()) return true;
    if (g_get_monotonic_time() > until) return false;
    g_usleep(10000);
  }
}

// A screenshot once layout and drawing have caught up.
void Shot(GtkWidget* widget, const std::string& name) {
  Settle(widget);
  WaitForFrame(widget);
  if (GTK_IS_CONTAINER(widget)) gtk_container_check_resize(GTK_CONTAINER(widget));
  SaveScreenshot(widget, name);
}

std::string Label(const char* name) {
  GtkWidget* w = MainWindow() ? FindByName(MainWindow(), name) : nullptr;
  return w && GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : "<none>";
}

std::vector<std::string> ListRows() {
  std::vector<std::string> rows;
  GtkWidget* list = MainWindow() ? FindByName(MainWindow(), "list") : nullptr;
  if (!list) return rows;
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &it, 0, &text, -1);
    rows.push_back(text ? text : "");
    g_free(text);
  }
  return rows;
}

std::vector<GtkWidget*> Children(GtkWidget* w) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

std::string ChooserFolder(GtkWidget* chooser) {
  gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  std::string out = f ? f : "";
  g_free(f);
  return out;
}

std::string ChooserName(GtkWidget* chooser) {
  gchar* n = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
  std::string out = n ? n : "";
  g_free(n);
  return out;
}

// The busy cursor over the main window.
bool Busy() {
  GdkWindow* w = MainWindow() ? gtk_widget_get_window(MainWindow()) : nullptr;
  return w && gdk_window_get_cursor(w) != nullptr;
}

// A PDF that qpdf finds sound.
bool IsPDF(const std::string& path) {
  if (ReadHostFile(path).rfind("%PDF-", 0) != 0 || path.find('\'') != std::string::npos) return false;
  return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// A drop on the main window as the toolkit delivers it: text/uri-list selection data.
struct Offer {
  std::string bytes;
};

void Give(GtkClipboard*, GtkSelectionData* data, guint, gpointer user) {
  auto* offer = static_cast<Offer*>(user);
  gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                         reinterpret_cast<const guchar*>(offer->bytes.data()), static_cast<gint>(offer->bytes.size()));
}

bool DropOnWindow(const std::string& uris) {
  Offer offer{uris};
  GtkClipboard* clip = gtk_clipboard_get(gdk_atom_intern_static_string("QUOR_TEST_WINDOW_DROP"));
  GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
  if (!gtk_clipboard_set_with_data(clip, &target, 1, Give, nullptr, &offer)) return false;
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clip, gdk_atom_intern_static_string("text/uri-list"));
  gtk_clipboard_clear(clip);
  if (!data) return false;
  g_signal_emit_by_name(MainWindow(), "drag-data-received", nullptr, 10, 10, data, 0u, guint(GDK_CURRENT_TIME));
  gtk_selection_data_free(data);
  return true;
}

ShellCommands* g_commands = nullptr;
std::function<void()> g_script;

std::unique_ptr<ShellView> OpenWindowForTest(const std::string& title, const std::vector<MenuSpec>& menus,
                                             ShellCommands& commands) {
  g_commands = &commands;
  WindowSpec spec;
  spec.title = title;
  spec.menus = menus;
  auto view = OpenGtkWindow(spec, commands);
  // The script runs once the copy is idle, from the program's own loop.
  ForThisRun(g_timeout_add(50, [](gpointer) -> gboolean {
    if (Shell().activity != kActivityIdle || Shell().startingInterpreter || Label("status") != "Ready")
      return G_SOURCE_CONTINUE;
    g_script();
    return G_SOURCE_REMOVE;
  }, nullptr));
  return view;
}

// The copy runs in this process; the shell's state is fresh around each test.
struct WindowCopy : WindowRunFixture {};

TEST_F(WindowCopy, PanelMenusKeysDropsChoosersHandOverAndClose) {
  TempFolder t;
  StandInOpener opener;
  EnvScope env;
  UseOwnFolders(t, env);
  t.MakeFolder("out");
  const std::string page = "%!\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (page) show showpage\n";
  t.Write("in/a b.ps", page);
  t.Write("in/c.ps", page);
  t.Write("in/x.ps", page);
  t.Write("in/slow.ps", "%!\nrealtime 30000 add { realtime 1 index ge { exit } if } loop pop showpage\n");
  t.Write("config/quorinth/quorvapr.conf",
          "[QuorVapr]\nInPath=" + t.At("in") + "\nOutPath=" + t.At("out") + "\n[JobOptions]\nDefaultCompatibility=3.0\n");

  struct {
    bool ran = false;
    std::vector<std::string> menuNames;
    std::vector<std::string> menuLabels;
    std::string openFolder;
    std::vector<std::string> keyTitles;
    std::string lastBoxText;
    std::string helpFile;
    std::vector<std::string> helpOpened, helpFailed;
    size_t titlesAfterOpened = 0;
    std::vector<std::string> rows;
    std::string saveFolder, saveName;
    std::string handFolder, handName;
    int32_t handReply = 99;
    std::vector<std::string> closeBoxes;
    bool runningAfterNo = false;
    bool dropped = false;
    int closeStage = 0;
    bool shiftDropped = false;
    bool busyDuringJob = false;
    bool busyWhenIdle = true;
    bool quittingAfterNo = true;
  } seen;

  g_script = [&] {
    seen.ran = true;
    Shot(MainWindow(), "window-ready");
    // The menus and their items in order.
    GtkWidget* bar = FindByName(MainWindow(), "menubar");
    ASSERT_NE(bar, nullptr);
    for (GtkWidget* top : Children(bar)) {
      seen.menuLabels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(top)));
      GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top));
      for (GtkWidget* item : Children(sub))
        seen.menuNames.push_back(GTK_IS_SEPARATOR_MENU_ITEM(item) ? "-" : gtk_widget_get_name(item));
    }

    // Ctrl+O: the Open chooser in InPath.
    OnNextModal([&](GtkWidget* chooser) {
      seen.openFolder = ChooserFolder(chooser);
      Respond(chooser, GTK_RESPONSE_CANCEL);
    });
    PressKey(MainWindow(), GDK_KEY_o, GDK_CONTROL_MASK);
    Await([&] { return !seen.openFolder.empty(); });

    // Other keys open their dialogs or boxes.
    const struct {
      guint key;
      GdkModifierType mods;
    } keys[] = {{GDK_KEY_k, GDK_CONTROL_MASK},
                {GDK_KEY_j, GDK_CONTROL_MASK},
                {GDK_KEY_l, GDK_CONTROL_MASK},
                {GDK_KEY_f, GDK_CONTROL_MASK}};
    auto noteTitle = [&](GtkWidget* d) {
      const gchar* title = gtk_window_get_title(GTK_WINDOW(d));
      seen.keyTitles.push_back(title ? title : "");
      seen.lastBoxText = GTK_IS_MESSAGE_DIALOG(d) ? BoxText(d) : "";
      Respond(d, GTK_RESPONSE_CANCEL);
    };
    for (const auto& k : keys) {
      size_t before = seen.keyTitles.size();
      OnNextModal(noteTitle);
      PressKey(MainWindow(), k.key, k.mods);
      Await([&] { return seen.keyTitles.size() > before; });
    }

    // F1: the guide goes to xdg-open (the test's own); opened, nothing is
    // said. A box that came all the same would be noted as a title.
    auto pump = [] { g_main_context_iteration(nullptr, FALSE); };
    seen.helpFile = Paths().dataFolder + "/help/vaprillr.pdf";
    OnNextModal(noteTitle);
    PressKey(MainWindow(), GDK_KEY_F1, GdkModifierType(0));
    seen.helpOpened = opener.NextCall(pump);
    Await([] { return ViewersRunning() == 0; });
    Settle(MainWindow());
    seen.titlesAfterOpened = seen.keyTitles.size();
    // xdg-open answers 3 as when the desktop has no program for PDF files: the box.
    opener.EndWith(3);
    size_t before = seen.keyTitles.size();
    PressKey(MainWindow(), GDK_KEY_F1, GdkModifierType(0));
    seen.helpFailed = opener.NextCall(pump);
    Await([&] { return seen.keyTitles.size() > before; });

    // Two dropped file URIs, one with "%20": both convert beside their inputs.
    std::string uris = "file://" + t.At("in/a%20b.ps") + "\r\nhttp://example.com/x.ps\r\nfile://" + t.At("in/c.ps") +
                       "\r\n";
    seen.dropped = DropOnWindow(uris);
    Await([&] { return Label("status") == "Ready" && t.Exists("in/c.pdf"); });
    Shot(MainWindow(), "window-converted");
    seen.busyWhenIdle = Busy();

    // Logged pieces reach the list as one row.
    LogText("abc");
    LogText("def\n");
    FlushPanel();
    Flush();
    seen.rows = ListRows();

    // Shift: the Save chooser in OutPath named x.pdf.
    OnNextModal([&](GtkWidget* chooser) {
      seen.saveFolder = ChooserFolder(chooser);
      seen.saveName = ChooserName(chooser);
      Shot(chooser, "window-save-chooser");
      // The chooser already holds the place it offers: accept it.
      Respond(chooser, GTK_RESPONSE_ACCEPT);
    });
    // Shift held at the drop, when the display can hold keys.
    if (HoldModifiers(GDK_SHIFT_MASK)) {
      seen.shiftDropped = DropOnWindow("file://" + t.At("in/x.ps") + "\r\n");
      HoldModifiers(GdkModifierType(0));
    } else {
      g_commands->OnDrop({t.At("in/x.ps")}, true, false);
      seen.shiftDropped = true;
    }
    Await([&] { return t.Exists("out/x.pdf") && Label("status") == "Ready"; });

    // A hand-over with flag 2 asks in the input's folder; Cancel replies -1.
    int fd = HandoverConnect(t.At("run/quorinth/quorvapr.sock"));
    ASSERT_GE(fd, 0);
    OnNextModal([&](GtkWidget* chooser) {
      seen.handFolder = ChooserFolder(chooser);
      seen.handName = ChooserName(chooser);
      Respond(chooser, GTK_RESPONSE_CANCEL);
    });
    HandoverSendFrame(fd, kRequestTag, EncodeHandoffRecord({2, t.At("in/c.ps"), ""}));
    Await([&] {
      if (!HandoverWaitReadable(fd, 0)) return false;
      bool closed = false;
      std::vector<uint8_t> m = HandoverReceive(fd, &closed);
      JobHandoffRecord r;
      if (m.size() == 4 + kHandoffRecordBytes && GetU32(m.data()) == kReplyTag &&
          DecodeHandoffRecord(std::vector<uint8_t>(m.begin() + 4, m.end()), &r))
        seen.handReply = r.flag;
      return closed || seen.handReply != 99;
    });
    ::close(fd);

    // Closing during a slow job: No keeps it running, Yes stops it and quits.
    // Once the job runs: close, answer No; a moment later close again, answer Yes.
    ForThisRun(g_timeout_add(100, [](gpointer data) -> gboolean {
      auto* s = static_cast<decltype(&seen)>(data);
      if (s->closeStage == 0) {
        if (!Shell().jobRunning) return G_SOURCE_CONTINUE;
        s->closeStage = 1;
        s->busyDuringJob = Busy();
        OnNextModal([s](GtkWidget* box) {
          s->closeBoxes.push_back(BoxText(box));
          Shot(box, "window-close-question");
          Respond(box, kBoxNo);
        });
        gtk_window_close(GTK_WINDOW(MainWindow()));
        return G_SOURCE_CONTINUE;
      }
      if (s->closeBoxes.empty() && !Shell().jobRunning) {
        RequestClose();  // no question came: end the run, the checks below fail
        return G_SOURCE_REMOVE;
      }
      if (s->closeBoxes.empty() || ++s->closeStage < 6) return G_SOURCE_CONTINUE;
      s->runningAfterNo = Shell().jobRunning;
      s->quittingAfterNo = Shell().quitting;
      OnNextModal([s](GtkWidget* box) {
        s->closeBoxes.push_back(BoxText(box));
        Respond(box, kBoxYes);
      });
      gtk_window_close(GTK_WINDOW(MainWindow()));
      return G_SOURCE_REMOVE;
    }, &seen));
    g_commands->OnDrop({t.At("in/slow.ps")}, false, false);
  };

  WindowHooks hooks;
  hooks.openDisplay = [](std::string* why) { return GtkOpenDisplay(why) ? DisplayOpen::kOpened : DisplayOpen::kNone; };
  hooks.openWindow = OpenWindowForTest;
  char arg0[] = "quorvapr", arg1[] = "--window";
  char* argv[] = {arg0, arg1, nullptr};
  int status = QuorvaprMain(2, argv, hooks);

  ASSERT_TRUE(seen.ran);
  EXPECT_EQ(seen.menuLabels, (std::vector<std::string>{"_File", "_Vapriller", "_Help"}));
  EXPECT_EQ(seen.menuNames,
            (std::vector<std::string>{"menu1000", "menu1001", "menu1010", "menu1011", "menu1013", "menu1012",
                                      "menu1020", "menu1021", "menu1022", "-", "menu1023"}));
  EXPECT_EQ(seen.openFolder, t.At("in"));
  EXPECT_EQ(seen.keyTitles,
            (std::vector<std::string>{"Quorinth Vapriller - Preferences", "Quorinth Vapriller - Job Options",
                                      "Quorinth Vapriller - Font Locations",
                                      "Quorinth Vapriller - Watched Folders Options", "Vapriller"}));
  // The guide the build made, opened by xdg-open with no box; then the box of a failing xdg-open.
  EXPECT_TRUE(IsPDF(seen.helpFile)) << seen.helpFile;
  EXPECT_EQ(seen.helpOpened, std::vector<std::string>{seen.helpFile});
  EXPECT_EQ(seen.titlesAfterOpened, 4u);
  EXPECT_EQ(seen.helpFailed, std::vector<std::string>{seen.helpFile});
  EXPECT_EQ(seen.lastBoxText, ShellString(81));
  EXPECT_TRUE(seen.dropped);
  EXPECT_TRUE(seen.shiftDropped);
  EXPECT_TRUE(IsPDF(t.At("in/a b.pdf")));
  EXPECT_TRUE(IsPDF(t.At("in/c.pdf")));
  ASSERT_FALSE(seen.rows.empty());
  EXPECT_EQ(seen.rows.back(), "abcdef");
  EXPECT_EQ(seen.saveFolder, t.At("out"));
  EXPECT_EQ(seen.saveName, "x.pdf");
  EXPECT_TRUE(IsPDF(t.At("out/x.pdf")));
  EXPECT_FALSE(t.Exists("in/x.pdf"));
  EXPECT_EQ(seen.handFolder, t.At("in"));
  EXPECT_EQ(seen.handName, "c.pdf");
  EXPECT_EQ(seen.handReply, -1);
  EXPECT_EQ(seen.closeBoxes, (std::vector<std::string>{ShellString(58), ShellString(58)}));
  EXPECT_TRUE(seen.runningAfterNo);
  EXPECT_TRUE(seen.busyDuringJob);
  EXPECT_FALSE(seen.busyWhenIdle);
  EXPECT_FALSE(seen.quittingAfterNo);
  EXPECT_FALSE(t.Exists("in/slow.pdf"));
  std::string log = ReadHostFile(t.At("state/quorinth/messages.log"));
  EXPECT_NE(log.find(ShellString(29)), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(MainWindow(), nullptr);
}


// A window copy closed during a job ends quitting with a close pending; a
// second run in the same process starts afresh all the same: it comes up,
// goes idle and is closed by its script.
TEST_F(WindowCopy, ASecondRunAfterACloseDuringAJobStarts) {
  TempFolder t;
  EnvScope env;
  UseOwnFolders(t, env);
  t.Write("in/slow.ps", "%!\nrealtime 30000 add { realtime 1 index ge { exit } if } loop pop showpage\n");
  t.Write("config/quorinth/quorvapr.conf", "[JobOptions]\nDefaultCompatibility=3.0\n");

  WindowHooks hooks;
  hooks.openDisplay = [](std::string* why) { return GtkOpenDisplay(why) ? DisplayOpen::kOpened : DisplayOpen::kNone; };
  hooks.openWindow = OpenWindowForTest;
  char arg0[] = "quorvapr", arg1[] = "--window";
  char* argv[] = {arg0, arg1, nullptr};

  // The first run: a slow job, and the close once it runs.
  g_script = [&] {
    ForThisRun(g_timeout_add(50, [](gpointer) -> gboolean {
      if (!Shell().jobRunning) return G_SOURCE_CONTINUE;
      RequestClose();
      return G_SOURCE_REMOVE;
    }, nullptr));
    g_commands->OnDrop({t.At("in/slow.ps")}, false, false);
  };
  int first = QuorvaprMain(2, argv, hooks);
  bool closePendingAfterFirst = Shell().closePending, quittingAfterFirst = Shell().quitting;

  bool closed = false;
  g_script = [&] {
    closed = true;
    RequestClose();
  };
  int second = QuorvaprMain(2, argv, hooks);

  EXPECT_EQ(first, 0);
  EXPECT_TRUE(closePendingAfterFirst);
  EXPECT_TRUE(quittingAfterFirst);
  EXPECT_FALSE(t.Exists("in/slow.pdf"));
  EXPECT_EQ(second, 0);
  EXPECT_TRUE(closed);
  EXPECT_EQ(MainWindow(), nullptr);
}
// Toplevel windows as they are mapped on the display: their titles.
std::vector<std::string> g_mapped;
gboolean RecordMap(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* o = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (GTK_IS_WINDOW(o) && gtk_widget_is_toplevel(GTK_WIDGET(o))) {
    const char* title = gtk_window_get_title(GTK_WINDOW(o));
    g_mapped.push_back(title ? title : "");
  }
  return TRUE;
}

bool VisibleWindowTitled(const std::string& title) {
  bool found = false;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = true;
  }
  g_list_free(all);
  return found;
}

// A first start with the window: the splash is up while the copy starts and
// gone once the panel is filled; only then the compatibility question comes,
// over the main window's panel and message list, and its answer is stored.
TEST_F(WindowCopy, TheSplashThenThePanelThenTheCompatibilityQuestion) {
  TempFolder t;
  EnvScope env;
  UseOwnFolders(t, env);
  t.Write("config/quorinth/quorvapr.conf", "[JobOptions]\nPageWidth=700\n");

  struct {
    bool asked = false;
    std::string title, status;
    std::vector<std::string> rows, mappedBefore;
    bool mainShown = false, splashUp = true;
  } seen;
  g_mapped.clear();
  guint signal = g_signal_lookup("map", GTK_TYPE_WIDGET);
  gulong hook = g_signal_add_emission_hook(signal, 0, RecordMap, nullptr, nullptr);
  OnNextModal([&](GtkWidget* d) {
    seen.asked = true;
    seen.title = gtk_window_get_title(GTK_WINDOW(d));
    seen.status = Label("status");
    seen.rows = ListRows();
    seen.mappedBefore = g_mapped;
    seen.mainShown = MainWindow() && gtk_widget_get_mapped(MainWindow());
    seen.splashUp = VisibleWindowTitled("About Quorinth Vapriller");
    Shot(d, "compat-over-panel");
    gtk_button_clicked(GTK_BUTTON(ControlWidget(d, 1210)));
  });
  // The test closes the copy once it is idle after the question; a run that
  // ended by itself at its start (a close left pending) never got there.
  bool closed = false;
  g_script = [&] {
    closed = true;
    RequestClose();
  };

  WindowHooks hooks;
  hooks.openDisplay = [](std::string* why) { return GtkOpenDisplay(why) ? DisplayOpen::kOpened : DisplayOpen::kNone; };
  hooks.openWindow = OpenWindowForTest;
  char arg0[] = "quorvapr", arg1[] = "--window";
  char* argv[] = {arg0, arg1, nullptr};
  int status = QuorvaprMain(2, argv, hooks);
  g_signal_remove_emission_hook(signal, hook);

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(closed);
  ASSERT_TRUE(seen.asked);
  EXPECT_EQ(seen.title, "Select Compatibility Option");
  EXPECT_TRUE(seen.mainShown);
  EXPECT_FALSE(seen.splashUp);
  // The splash was mapped (before the question), and the panel filled.
  EXPECT_NE(std::find(seen.mappedBefore.begin(), seen.mappedBefore.end(), "About Quorinth Vapriller"),
            seen.mappedBefore.end());
  EXPECT_EQ(seen.status, ShellString(9));
  // The list ends with this start's opening lines (a run before in this
  // process left its own above them).
  ASSERT_GE(seen.rows.size(), 2u);
  EXPECT_EQ(seen.rows[seen.rows.size() - 2], ShellString(0));
  EXPECT_EQ(seen.rows.back().rfind(ShellString(48), 0), 0u) << seen.rows.back();
  std::string conf = t.Read("config/quorinth/quorvapr.conf");
  EXPECT_NE(conf.find("DefaultCompatibility=3.0"), std::string::npos) << conf;
  EXPECT_NE(conf.find("PageWidth=700"), std::string::npos) << conf;
}

// With a display, batch mode still converts in its own process and exits: no
// resident copy (whose lock a window copy takes) and no window.
TEST_F(WindowCopy, BatchModeOpensNoWindowOnADisplay) {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  ASSERT_TRUE(build);
  ASSERT_TRUE(std::getenv("DISPLAY"));
  TempFolder t;
  t.Write("a.ps", "%!\nshowpage\n");
  t.MakeFolder("run");
  ::chmod(t.At("run").c_str(), 0700);
  t.MakeFolder("tmp");
  std::string program = std::string(build) + "/bin/quorvapr";
  std::vector<std::string> env = {"DISPLAY=" + std::string(std::getenv("DISPLAY")), "XDG_CONFIG_HOME=" + t.At("config"),
                                  "XDG_STATE_HOME=" + t.At("state"), "XDG_CACHE_HOME=" + t.At("cache"),
                                  "XDG_RUNTIME_DIR=" + t.At("run"), "TMPDIR=" + t.At("tmp"),
                                  "HOME=" + t.path, "PATH=/usr/bin:/bin"};
  if (const char* auth = std::getenv("XAUTHORITY")) env.push_back("XAUTHORITY=" + std::string(auth));
  // The sanitizer build's leak suppressions reach the program too.
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) env.push_back("LSAN_OPTIONS=" + std::string(lsan));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string input = t.At("a.ps");
  char* argv[] = {program.data(), input.data(), nullptr};
  gint status = -1;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(t.path.c_str(), argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr,
                           &status, &error))
      << (error ? error->message : "");
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
  EXPECT_TRUE(IsPDF(t.At("a.pdf")));
  EXPECT_FALSE(t.Exists("run/quorinth/quorvapr.lock"));
}

// The program itself opens its window through the window module: a window
// copy that quits when idle converts the file it was given and ends with 0.
TEST_F(WindowCopy, TheProgramOpensItsWindowThroughTheModule) {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  ASSERT_TRUE(build);
  ASSERT_TRUE(std::getenv("DISPLAY"));
  TempFolder t;
  t.Write("a.ps", "%!\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (windowed) show showpage\n");
  // The compatibility prompt was answered before: nothing waits on a person.
  t.Write("config/quorinth/quorvapr.conf", "[JobOptions]\nDefaultCompatibility=3.0\n");
  t.MakeFolder("run");
  ::chmod(t.At("run").c_str(), 0700);
  t.MakeFolder("tmp");
  std::string program = std::string(build) + "/bin/quorvapr";
  std::vector<std::string> env = {"DISPLAY=" + std::string(std::getenv("DISPLAY")), "XDG_CONFIG_HOME=" + t.At("config"),
                                  "XDG_STATE_HOME=" + t.At("state"), "XDG_CACHE_HOME=" + t.At("cache"),
                                  "XDG_RUNTIME_DIR=" + t.At("run"), "TMPDIR=" + t.At("tmp"),
                                  "HOME=" + t.path, "PATH=/usr/bin:/bin", "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"};
  if (const char* auth = std::getenv("XAUTHORITY")) env.push_back("XAUTHORITY=" + std::string(auth));
  // The sanitizer build's leak suppressions reach the program too.
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) env.push_back("LSAN_OPTIONS=" + std::string(lsan));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string input = t.At("a.ps");
  char window[] = "--window", quit[] = "-q";
  char* argv[] = {program.data(), window, quit, input.data(), nullptr};
  gint status = -1;
  gchar* err = nullptr;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(t.path.c_str(), argv, envp.data(), G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr,
                           &err, &status, &error))
      << (error ? error->message : "");
  std::string errText = err ? err : "";
  g_free(err);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << errText;
  EXPECT_TRUE(IsPDF(t.At("a.pdf"))) << errText;
  // The window copy held the lock of the one resident copy while it ran.
  EXPECT_TRUE(t.Exists("run/quorinth/quorvapr.lock"));
}

// A window for the dialog tests, with settings in a test folder.
struct DialogWindow : ::testing::Test {
  struct NoCommands : ShellCommands {
    void OnCommand(int32_t) override {}
    void OnDrop(const std::vector<std::string>&, bool, bool) override {}
    void OnCloseRequest() override {}
  } commands;
  TempFolder t;
  std::unique_ptr<ShellView> view;
  void SetUp() override {
    ProgramPaths& p = Paths();
    p.settingsFile = t.At("config/quorvapr.conf");
    p.configFolder = t.At("config");
    const char* build = std::getenv("QUOR_BUILD_DIR");
    p.dataFolder = build ? build : ".";
    Shell() = ShellState{};
    Prefs() = Preferences{};
    WindowSpec spec;
    spec.title = "Quorinth Vapriller";
    view = OpenGtkWindow(spec, commands);
    SetView(view.get());
  }
  void TearDown() override {
    SetView(nullptr);
    view.reset();
  }
  static void Click(GtkWidget* dialog, int id) {
    GtkWidget* w = ControlWidget(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    gtk_button_clicked(GTK_BUTTON(w));
  }
};

TEST_F(DialogWindow, PreferencesStoreTheClickedBox) {
  bool shown = false;
  OnNextModal([&](GtkWidget* d) {
    shown = true;
    GtkWidget* box = ControlWidget(d, 801);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
    Click(d, 801);
    Shot(d, "preferences");
    Click(d, kDialogOk);
  });
  EXPECT_EQ(RunPreferencesDialog(), kDialogOk);
  EXPECT_TRUE(shown);
  EXPECT_EQ(Prefs().alertForWatchedFolders, 0);
  EXPECT_NE(t.Read("config/quorvapr.conf").find("AlertForWatchedFolders=0"), std::string::npos);
}

TEST_F(DialogWindow, AboutShowsTheSplashAndItsLines) {
  int width = 0;
  std::string line;
  OnNextModal([&](GtkWidget* d) {
    GtkWidget* text = ControlWidget(d, 706);
    if (text && GTK_IS_LABEL(text)) line = gtk_label_get_text(GTK_LABEL(text));
    Shot(d, "about");
    Click(d, kDialogOk);
  });
  GdkPixbuf* splash = gdk_pixbuf_new_from_file(SplashImagePath().c_str(), nullptr);
  ASSERT_NE(splash, nullptr) << SplashImagePath();
  width = gdk_pixbuf_get_width(splash);
  g_object_unref(splash);
  EXPECT_EQ(width, 480);
  EXPECT_EQ(RunAboutDialog(), kDialogOk);
  EXPECT_EQ(line, AboutLines()[1]);
}

TEST_F(DialogWindow, FontLocationsAddThroughTheChooser) {
  FontPathSet& f = FontPaths();
  f.fontMapsFile = t.At("cache/fontmaps.conf");
  f.chooserFolder = t.path;
  t.MakeFolder("one");
  t.MakeFolder("two");
  SetFontFolderTable({t.At("one")});
  size_t rows = 0;
  std::string chooserFolder;
  OnNextModal([&](GtkWidget* d) {
    OnNextModal([&](GtkWidget* chooser) {
      chooserFolder = ChooserFolder(chooser);
      if (!AnswerChooser(chooser, t.At("two"))) Respond(chooser, GTK_RESPONSE_CANCEL);
    });
    Click(d, 602);
    GtkWidget* list = ControlWidget(d, 601);
    if (list && GTK_IS_TREE_VIEW(list)) rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), nullptr);
    Shot(d, "fontlocations");
    Click(d, kDialogOk);
  });
  EXPECT_EQ(RunFontLocationsDialog(false), kDialogOk);
  EXPECT_EQ(chooserFolder, t.path);
  EXPECT_EQ(rows, 2u);
  EXPECT_EQ(ReadFontFolderList(), (FontFolderList{t.At("one"), t.At("two")}));
}

TEST_F(DialogWindow, WatchedFoldersAddThroughTheChooserUntilAHundred) {
  Paths().stateFolder = t.At("state");
  WatchedFolders() = WatchedFolderSettings{};
  for (int i = 0; i < kMostWatchedFolders - 1; ++i) WatchedFolders().folders.push_back(t.At("f" + std::to_string(i)));
  t.MakeFolder("last");
  bool addBefore = false, addAfter = true;
  size_t rows = 0;
  OnNextModal([&](GtkWidget* d) {
    addBefore = gtk_widget_get_sensitive(ControlWidget(d, kWfAdd));
    OnNextModal([&](GtkWidget* chooser) {
      if (!AnswerChooser(chooser, t.At("last"))) Respond(chooser, GTK_RESPONSE_CANCEL);
    });
    Click(d, kWfAdd);
    GtkWidget* list = ControlWidget(d, kWfList);
    if (list && GTK_IS_TREE_VIEW(list))
      rows = gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), nullptr);
    addAfter = gtk_widget_get_sensitive(ControlWidget(d, kWfAdd));
    Shot(d, "watchedfolders");
    Click(d, kWfOk);
  });
  EXPECT_EQ(RunWatchedFoldersDialog(), kDialogOk);
  EXPECT_TRUE(addBefore);
  EXPECT_EQ(rows, 100u);
  EXPECT_FALSE(addAfter);
  ASSERT_EQ(WatchedFolders().Count(), 100);
  EXPECT_EQ(WatchedFolders().folders.back(), t.At("last"));
  EXPECT_TRUE(t.Exists("last/in"));
  StopWatchTimer();
  WatchedFolders() = WatchedFolderSettings{};
}

TEST_F(DialogWindow, TheAlertOpensTheWatchedFolders) {
  WatchedFolders() = WatchedFolderSettings{};
  std::vector<std::string> titles;
  OnNextModal([&](GtkWidget* alert) {
    titles.push_back(gtk_window_get_title(GTK_WINDOW(alert)));
    Shot(alert, "watchedfolderalert");
    OnNextModal([&](GtkWidget* d) {
      titles.push_back(gtk_window_get_title(GTK_WINDOW(d)));
      Click(d, kWfCancel);
    });
    Click(alert, WatchedFolderAlertModel::kOpenList);
  });
  RunWatchedFolderAlert();
  EXPECT_EQ(titles, (std::vector<std::string>{"Quorinth Vapriller - Watched Folder Alert",
                                              "Quorinth Vapriller - Watched Folders Options"}));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
