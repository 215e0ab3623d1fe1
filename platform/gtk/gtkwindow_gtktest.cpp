/*
 * Tests the main window on a real display through its widgets, as a user would meet it. Each test
 * opens a window whose commands go to a Recorder, feeds it panel states or user actions, and then
 * reads the widgets, rendered pixels or recorded ids. Widgets are found by the names the window
 * gives them, so renaming one there breaks the lookups here. GTK does layout and some events
 * later, in its main loop, so the tests run that loop before they check such results.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"

namespace {
namespace QUOR_UNITY_ID {

// Keeps the command ids in the order they arrive and counts the close requests. It does not act on
// a close request, so the window stays open after one.
struct Recorder : ShellCommands {
  std::vector<int32_t> commands;
  int closeRequests = 0;
  void OnCommand(int32_t id) override { commands.push_back(id); }
  void OnDrop(const std::vector<std::string>&, bool, bool) override {}
  void OnCloseRequest() override { ++closeRequests; }
};

// In a label & marks the mnemonic and the text after the tab names the accelerator. The entry with
// id 0 and no text becomes a separator, as the menu test checks.
std::vector<MenuSpec> Menus() {
  return {
      {"&File", {{1000, "&Open...\tCtrl+O"}, {1001, "E&xit\tAlt+F4"}}},
      {"&Vapriller",
       {{1010, "&Preferences...\tCtrl+K"},
        {1011, "&Job Options...\tCtrl+J"},
        {1013, "Font &Locations...\tCtrl+L"},
        {1012, "Watched &Folders...\tCtrl+F"}}},
      {"&Help",
       {{1020, "&Vapriller Online Guide\tF1"},
        {1021, "Vapriller &Parameters Guide"},
        {1022, "pdf&mark Guide"},
        {0, ""},
        {1023, "A&bout Quorinth Vapriller..."}}},
  };
}

// Waits (a little) until `done` holds, running the loop meanwhile.
template <typename F>
bool WaitFor(F done) {
  return gtktesting::WaitUntil(done);
}

// Opens a fresh window for each test. The Recorder is declared before the view, so it outlives the
// view that refers to it.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    view = OpenGtkWindow({"Quorinth Vapriller", Menus(), "", ""}, commands);
    window = gtktesting::MainWindow();
    ASSERT_NE(window, nullptr);
    // A width of 1 is what a widget has before its first layout; the tests that measure sizes need
    // the real one.
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) > 1; }));
  }
  void TearDown() override {
    view.reset();
    // Lets the loop finish what the closing left pending, so that it does not run into the next
    // test.
    gtktesting::Flush();
  }
  GtkWidget* Find(const char* name) { return gtktesting::FindByName(window, name); }
  std::vector<std::string> Rows() {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(Find("list")));
    std::vector<std::string> rows;
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
      // The model hands out a copy of the string, which has to be freed here; a cell without a
      // value gives null and is read as an empty row.
      gchar* text = nullptr;
      gtk_tree_model_get(model, &it, 0, &text, -1);
      rows.emplace_back(text ? text : "");
      g_free(text);
    }
    return rows;
  }

  Recorder commands;
  std::unique_ptr<ShellView> view;
  GtkWidget* window = nullptr;
};

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets a failed comparison print the colours as numbers.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << p.r << "," << p.g << "," << p.b << ")";
}

// Steps by the stride, as rows may be padded, and reads a pixel as one 32-bit number with red in
// bits 16 to 23: 0xff0000ff gives (0,0,255). It fits only surfaces with 32-bit pixels.
Pixel PixelAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
  return {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
}

TEST_F(MainWindowTest, ProgressBarIsDrawnWhiteFramedAndBlueToTheFraction) {
  const Pixel blue{0, 0, 255}, white{255, 255, 255}, black{0, 0, 0};
  // The bar is sampled at a quarter and at three quarters of its width. At 0.5 the fill has passed
  // the first point but not the second; at 0.2 it has reached neither, so both are white.
  struct Case {
    double progress;
    const char* percent;
    Pixel quarter, threeQuarters;
  } cases[] = {
      {0.5, "50%", blue, white},
      {0.0, "", white, white},
      {1.0, "100%", blue, blue},
      {0.2, "20%", white, white},
  };
  GtkWidget* bar = Find("progress");
  GtkWidget* percent = Find("percent");
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(percent, nullptr);
  for (const Case& c : cases) {
    PanelState panel;
    panel.status = "Ready";
    panel.progress = c.progress;
    panel.percentText = c.percent;
    view->ShowPanel(panel);
    cairo_surface_t* s = gtktesting::Render(bar);
    ASSERT_NE(s, nullptr);
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // The bar must be large enough for the sample points to lie clear of the frame.
    ASSERT_GT(w, 20);
    ASSERT_GT(h, 4);
    EXPECT_EQ(PixelAt(s, w / 4, h / 2), c.quarter) << c.progress;
    EXPECT_EQ(PixelAt(s, 3 * w / 4, h / 2), c.threeQuarters) << c.progress;
    // The frame.
    EXPECT_EQ(PixelAt(s, 0, h / 2), black) << c.progress;
    EXPECT_EQ(PixelAt(s, w - 1, h / 2), black) << c.progress;
    EXPECT_EQ(PixelAt(s, w / 2, 0), black) << c.progress;
    EXPECT_EQ(PixelAt(s, w / 2, h - 1), black) << c.progress;
    cairo_surface_destroy(s);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(percent)), c.percent);
  }
  // The percentage stands to the right of the bar, on its line.
  GtkAllocation b, p;
  gtk_widget_get_allocation(bar, &b);
  gtk_widget_get_allocation(percent, &p);
  EXPECT_GE(p.x, b.x + b.width);
  // These two checks together say that the vertical extents of the label and the bar overlap.
  EXPECT_LT(p.y, b.y + b.height);
  EXPECT_GT(p.y + p.height, b.y);
  EXPECT_TRUE(gtktesting::SaveScreenshot(window, "mainwindow"));
}

// The steps build on each other, since the view compares each list with the last one. They take it
// through rewriting a row, appending, rewriting while removing the tail, clearing, and filling
// again from empty.
TEST_F(MainWindowTest, MessageListMirrorsThePanelRows) {
  struct Step {
    std::vector<std::string> list;
  } steps[] = {
      {{"abc"}},
      {{"abcdef"}},  // the line went on: the same row grows
      {{"abcdef", "next"}},
      {{"abcdef", "next", "x\xff"}},  // a row that is not UTF-8 still shows
      {{"abcdef", "changed"}},
      {{}},
      {{"again"}},
  };
  for (const Step& s : steps) {
    PanelState panel;
    panel.list = s.list;
    view->ShowPanel(panel);
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), s.list.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      // A row that is not valid UTF-8 cannot come back byte for byte, so only its readable first
      // letter is compared.
      if (g_utf8_validate(s.list[i].c_str(), -1, nullptr))
        EXPECT_EQ(rows[i], s.list[i]);
      else
        EXPECT_EQ(rows[i].substr(0, 1), "x");
    }
  }
}

TEST_F(MainWindowTest, PanelTextsAndButtons) {
  PanelState panel;
  panel.status = "Vaprilling \"a.ps\"";
  panel.size = "12k Bytes";
  panel.source = "User Selection";
  panel.pageText = "Page: 3";
  panel.cancelEnabled = true;
  panel.pauseText = "Resume";
  view->ShowPanel(panel);
  struct {
    const char* name;
    const char* text;
  } texts[] = {{"status", "Vaprilling \"a.ps\""}, {"size", "12k Bytes"}, {"source", "User Selection"},
               {"page", "Page: 3"}};
  for (const auto& t : texts) {
    GtkWidget* w = Find(t.name);
    ASSERT_NE(w, nullptr) << t.name;
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w)), t.text);
  }
  GtkWidget* cancel = Find("cancel");
  GtkWidget* pause = Find("pause");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel Job");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(pause)), "Resume");
  EXPECT_TRUE(gtk_widget_is_sensitive(cancel));
  gtk_button_clicked(GTK_BUTTON(cancel));
  gtk_button_clicked(GTK_BUTTON(pause));
  // The second button still reports 111 although its label now reads Resume.
  EXPECT_EQ(commands.commands, (std::vector<int32_t>{103, 111}));
  panel.cancelEnabled = false;
  view->ShowPanel(panel);
  EXPECT_FALSE(gtk_widget_is_sensitive(cancel));
}

// Growing the window by 120 by 80 must give the list the same 120 by 80, and asking for half the
// first size must bring both back to where they began.
TEST_F(MainWindowTest, FirstSizeIsTheMinimumAndTheListFollows) {
  int w0 = 0, h0 = 0;
  gtk_window_get_size(GTK_WINDOW(window), &w0, &h0);
  GtkWidget* list = Find("listframe");
  int lw0 = gtk_widget_get_allocated_width(list), lh0 = gtk_widget_get_allocated_height(list);

  gtk_window_resize(GTK_WINDOW(window), w0 + 120, h0 + 80);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_allocated_width(list) == lw0 + 120; }));
  EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_allocated_height(list) == lh0 + 80; }));

  gtk_window_resize(GTK_WINDOW(window), w0 / 2, h0 / 2);
  // The result is left unchecked, because the exact sizes are compared below. A window that opened
  // at 400 by 330 is asked for 200 by 165 and has to stop at 400 by 330.
  WaitFor([&] { return gtk_widget_get_allocated_width(list) < lw0 + 120; });
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window), &w, &h);
  EXPECT_EQ(w, w0);
  EXPECT_EQ(h, h0);
  EXPECT_EQ(gtk_widget_get_allocated_width(list), lw0);
  EXPECT_EQ(gtk_widget_get_allocated_height(list), lh0);
}

TEST_F(MainWindowTest, MenusHoldTheItemsInOrderWithMnemonics) {
  GtkWidget* bar = Find("menubar");
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> items;
  GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
  for (GList* t = tops; t; t = t->next) {
    GtkMenuItem* top = GTK_MENU_ITEM(t->data);
    EXPECT_TRUE(gtk_menu_item_get_use_underline(top));
    titles.emplace_back(gtk_menu_item_get_label(top));
    items.emplace_back();
    GList* entries = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(top)));
    for (GList* e = entries; e; e = e->next) {
      if (GTK_IS_SEPARATOR_MENU_ITEM(e->data)) {
        items.back().emplace_back("-");
        continue;
      }
      items.back().emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)));
    }
    // Frees only the list; the items still belong to their menu.
    g_list_free(entries);
  }
  g_list_free(tops);
  EXPECT_EQ(titles, (std::vector<std::string>{"_File", "_Vapriller", "_Help"}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (std::vector<std::string>{"_Open...", "E_xit"}));
  EXPECT_EQ(items[1], (std::vector<std::string>{"_Preferences...", "_Job Options...", "Font _Locations...",
                                                "Watched _Folders..."}));
  EXPECT_EQ(items[2], (std::vector<std::string>{"_Vapriller Online Guide", "Vapriller _Parameters Guide",
                                                "pdf_mark Guide", "-", "A_bout Quorinth Vapriller..."}));

  // A menu item's widget name is "menu" followed by its id.
  gtk_menu_item_activate(GTK_MENU_ITEM(Find("menu1023")));
  EXPECT_EQ(commands.commands, (std::vector<int32_t>{1023}));
}

TEST_F(MainWindowTest, AcceleratorsReachTheCommands) {
  struct {
    guint key;
    GdkModifierType mods;
    int32_t id;
  } keys[] = {
      {GDK_KEY_o, GDK_CONTROL_MASK, 1000}, {GDK_KEY_F4, GDK_MOD1_MASK, 1001},   {GDK_KEY_k, GDK_CONTROL_MASK, 1010},
      {GDK_KEY_j, GDK_CONTROL_MASK, 1011}, {GDK_KEY_f, GDK_CONTROL_MASK, 1012}, {GDK_KEY_l, GDK_CONTROL_MASK, 1013},
      {GDK_KEY_F1, GdkModifierType(0), 1020},
  };
  for (const auto& k : keys) {
    // Cleared for each key, so the comparison also shows that one press gives exactly one command.
    commands.commands.clear();
    EXPECT_TRUE(gtktesting::PressKey(window, k.key, k.mods)) << k.id;
    EXPECT_EQ(commands.commands, (std::vector<int32_t>{k.id}));
  }
  // A key without an accelerator reports nothing.
  commands.commands.clear();
  gtktesting::PressKey(window, GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_TRUE(commands.commands.empty());
}

TEST_F(MainWindowTest, CloseButtonAsksTheProgramAndBusyShowsTheWaitCursor) {
  gtk_window_close(GTK_WINDOW(window));
  // gtk_window_close delivers the delete event from the main loop, not at once.
  gtktesting::Flush();
  EXPECT_EQ(commands.closeRequests, 1);
  ASSERT_EQ(gtktesting::MainWindow(), window);  // still open
  EXPECT_TRUE(gtk_widget_get_visible(window));

  view->SetBusy(true);
  EXPECT_NE(gdk_window_get_cursor(gtk_widget_get_window(window)), nullptr);
  view->SetBusy(false);
  EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(window)), nullptr);

  view->CloseWindow();
  gtktesting::Flush();
  EXPECT_EQ(gtktesting::MainWindow(), nullptr);
  // CloseWindow destroys the window directly, without a delete event, so the count stays at 1.
  EXPECT_EQ(commands.closeRequests, 1);
  view->ShowPanel(PanelState{});  // harmless once closed
  view->SetBusy(true);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
