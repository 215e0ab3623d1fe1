/*
 * Drives real GTK dialogs and checks what passes between their widgets and the procedure. A test
 * queues a callback with OnNextModal and then calls GtkRunDialog, so the callback runs inside that
 * call, acts on the widgets and reads state back through the DialogControls pointer that Proc
 * kept. Proc logs what reaches it as short strings, and Take empties the log, so each comparison
 * covers just the events since the previous one. The queueing must come before the run, because
 * GtkRunDialog returns only after the dialog has ended.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtktesting.h"
#include "platform/gtk/gtkview.h"
#include "platform/gtk/gtkboxes.h"
#include "platform/gtk/gtkdialoghost.h"
#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

// Records what reaches it; the test's own reactions go in the functions.
struct Proc : DialogProc {
  std::vector<std::string> log;
  // Set by OnInit, so it is null until GtkRunDialog has started; the modal callbacks can rely on
  // it because they run after that.
  DialogControls* controls = nullptr;
  std::function<void(DialogControls&)> init;
  std::function<void(DialogControls&, int32_t, ControlEvent)> event;
  std::function<bool(DialogControls&)> close;

  // The words the expected logs are built from; kFocusLost becomes "left", so leaving control 800
  // is logged as "left 800".
  static const char* Name(ControlEvent e) {
    switch (e) {
      case ControlEvent::kClicked: return "clicked";
      case ControlEvent::kChanged: return "changed";
      case ControlEvent::kFocusLost: return "left";
      case ControlEvent::kDoubleClicked: return "double";
    }
    return "?";
  }
  void OnInit(DialogControls& c) override {
    controls = &c;
    log.push_back("init");
    // The entry is logged before the test's own function runs, so "init" comes first even when
    // that function ends the dialog.
    if (init) init(c);
  }
  void OnEvent(DialogControls& c, int32_t id, ControlEvent e) override {
    log.push_back(std::string(Name(e)) + " " + std::to_string(id));
    if (event) event(c, id, e);
  }
  void OnPageShown(DialogControls&, int32_t page) override { log.push_back("shown " + std::to_string(page)); }
  void OnPageLeaving(DialogControls& c, int32_t page) override {
    // Reading control 800 here shows that the page being left still has its widgets during this
    // call. On a page without control 800 the text is empty and the entry ends in a space.
    log.push_back("leaving " + std::to_string(page) + " text " + c.Text(800));
  }
  bool OnCloseRequest(DialogControls& c) override {
    log.push_back("close");
    // True keeps the dialog open; false, also the answer when no function is set, lets the close
    // go on as a click on Cancel.
    return close ? close(c) : false;
  }
  // The events since the last call.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

// Buttons 1 and 2 stand outside the pages, so they stay while pages change. The 5 on control 800
// limits its text to five characters. The group and the label share id 0, as no test looks them
// up.
DialogSpec PagedSpec() {
  DialogSpec spec;
  spec.caption = "Job Options";
  spec.controls = {
      {1, ControlType::kDefaultButton, "OK", 0, 0},
      {2, ControlType::kButton, "Cancel", 0, 1},
  };
  spec.pages = {
      {"&General",
       {
           {0, ControlType::kGroup, "Settings", 0, 0, 2},
           {800, ControlType::kEdit, "", 1, 1, 1, 5},
           {0, ControlType::kLabel, "Name:", 1, 0},
           {801, ControlType::kCheck, "&Check", 2, 0},
           {802, ControlType::kRadio, "&A", 3, 0},
           {803, ControlType::kRadio, "&B", 3, 1},
           {804, ControlType::kCombo, "", 4, 0, 2},
       }},
      {"&Fonts",
       {
           {900, ControlType::kList, "", 0, 0, 1, 0, 120, 80},
           {901, ControlType::kMultiList, "", 0, 1, 1, 0, 120, 80},
           {902, ControlType::kButton, "&Add", 1, 0},
       }},
  };
  return spec;
}

// Selects through GTK rather than DialogControls, so the change counts as the user's and is
// reported. In the multiple list it adds to the rows already selected.
void SelectRow(GtkWidget* tree, int row) {
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree)), path);
  gtk_tree_path_free(path);
}

TEST(DialogHost, WidgetActionsReachTheProcedureAndSettersDoNotEcho) {
  Proc proc;
  proc.init = [](DialogControls& c) {
    c.SetText(800, "ab");
    c.SetChecked(801, true);
    c.SetChecked(802, true);
    c.SetItems(804, {"one", "two", "three"});
    c.Choose(804, 0);
    c.Enable(801, true);
    c.Focus(800);
  };
  proc.event = [](DialogControls& c, int32_t id, ControlEvent e) {
    // Setting controls from an event reports nothing more.
    if (id == 803) {
      c.SetText(800, "set");
      c.SetChecked(801, false);
      c.Choose(804, 2);
    }
    // Reading Chosen inside the event shows that the new row is in place before the procedure is
    // told of it.
    if (id == 900 && e == ControlEvent::kChanged && c.Chosen(900) == 1) c.SetSelection(901, {0, 2});
    // 7 is an arbitrary result that GtkRunDialog must hand back unchanged.
    if (id == 1) c.End(7);
  };
  // Proves the callback ran; without it, the checks inside could be skipped unnoticed.
  bool ran = false;
  // Declared outside the callback because GObject writes to this variable when the entry goes
  // away.
  GtkWidget* oldEntry = nullptr;
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    ran = true;
    // The setters in init left no entries. They already reached page 0's controls, although
    // OnPageShown for that page comes after OnInit.
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init", "shown 0"}));
    DialogControls& c = *proc.controls;
    EXPECT_EQ(c.Page(), 0);
    GtkWidget* entry = gtktesting::ControlWidget(dialog, 800);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Job Options");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "ab");
    EXPECT_TRUE(c.Checked(801));
    EXPECT_TRUE(c.Checked(802));
    EXPECT_FALSE(c.Checked(803));
    EXPECT_EQ(c.Text(804), "one");
    EXPECT_EQ(c.Items(804), (std::vector<std::string>{"one", "two", "three"}));
    // A name that is not UTF-8 comes back whole until the user edits it.
    c.SetText(800, "a\xe9" "b");
    // The literal is split because "b" is also a hex digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(c.Text(800), "a\xe9" "b");

    gtk_entry_set_text(GTK_ENTRY(entry), "hello world");  // cut to five
    EXPECT_EQ(c.Text(800), "hello");
    // Stands in for the focus moving away, which is reported as "left 800".
    gtktesting::Leave(entry);
    // Init had checked 801, so this one click clears it.
    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 801)));
    EXPECT_FALSE(c.Checked(801));
    gtk_combo_box_set_active(GTK_COMBO_BOX(gtktesting::ControlWidget(dialog, 804)), 1);
    EXPECT_EQ(c.Chosen(804), 1);
    EXPECT_EQ(c.Text(804), "two");
    // One entry for each user action, in order. The SetText before the typing adds none, and the
    // shortened text gives a single "changed 800".
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"changed 800", "left 800", "clicked 801", "changed 804"}));

    // Choosing B reports B only; the procedure's setters inside report nothing.
    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 803)));
    EXPECT_TRUE(c.Checked(803));
    // Choosing 803 clears 802 in the same set, yet the log below has no entry for 802.
    EXPECT_FALSE(c.Checked(802));
    EXPECT_EQ(c.Text(800), "set");
    EXPECT_EQ(c.Chosen(804), 2);
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"clicked 803"}));

    // A set can be left with none chosen, as it starts on the next page.
    c.SetChecked(803, false);
    // Clearing 803 must not make 802 chosen in its place, although a plain GTK radio group keeps
    // one of its buttons active.
    EXPECT_FALSE(c.Checked(802));
    EXPECT_FALSE(c.Checked(803));
    c.SetChecked(802, true);
    EXPECT_TRUE(c.Checked(802));
    EXPECT_TRUE(proc.Take().empty());

    // A disabled control takes no clicks from the user.
    c.Enable(801, false);
    EXPECT_FALSE(c.Enabled(801));
    EXPECT_FALSE(gtk_widget_is_sensitive(gtktesting::ControlWidget(dialog, 801)));
    EXPECT_TRUE(gtktesting::SaveScreenshot(dialog, "dialog_page0"));

    // The second tab: the first page's widgets go, the second's are made.
    oldEntry = entry;
    // GObject sets oldEntry to null when the entry is disposed of, so the check below tells a
    // destroyed widget from one that is merely hidden.
    g_object_add_weak_pointer(G_OBJECT(oldEntry), reinterpret_cast<gpointer*>(&oldEntry));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(gtktesting::FindByName(dialog, "pages")), 1);
    // "set" is the text the 803 handler stored, still readable at this point because the leaving
    // call comes before the widgets are destroyed.
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"leaving 0 text set", "shown 1"}));
    EXPECT_EQ(oldEntry, nullptr);
    EXPECT_EQ(gtktesting::ControlWidget(dialog, 800), nullptr);
    // A control on a page that is not shown answers like an unknown id, so the procedure has to
    // read its values in OnPageLeaving.
    EXPECT_EQ(c.Text(800), "");
    EXPECT_EQ(c.Page(), 1);
    GtkWidget* list = gtktesting::ControlWidget(dialog, 900);
    GtkWidget* multi = gtktesting::ControlWidget(dialog, 901);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(multi, nullptr);
    c.SetItems(900, {"Courier", "Helvetica", "Times"});
    c.SetItems(901, {"a", "b", "c", "d"});
    EXPECT_TRUE(proc.Take().empty());
    // Selecting row 1 reports "changed 900", whose handler selects rows 0 and 2 in list 901; that
    // second change is not logged.
    SelectRow(list, 1);
    EXPECT_EQ(c.Chosen(900), 1);
    EXPECT_EQ(c.Selection(901), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"changed 900"}));
    GtkTreePath* path = gtk_tree_path_new_from_indices(2, -1);
    // Emits the signal GTK sends for a double click. It leaves the selection as it was, so just
    // "double 900" is logged.
    gtk_tree_view_row_activated(GTK_TREE_VIEW(list), path, gtk_tree_view_get_column(GTK_TREE_VIEW(list), 0));
    gtk_tree_path_free(path);
    SelectRow(multi, 3);
    // Row 3 joins rows 0 and 2, which the handler had selected.
    EXPECT_EQ(c.Selection(901), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"double 900", "changed 901"}));
    // The rows keep the order given.
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &it, nullptr, 0));
    gchar* first = nullptr;
    // Column 0 holds the row's text; the call returns a copy, which has to be freed.
    gtk_tree_model_get(model, &it, 0, &first, -1);
    EXPECT_STREQ(first, "Courier");
    g_free(first);
    EXPECT_TRUE(gtktesting::SaveScreenshot(dialog, "dialog_page1"));

    // Back by the procedure: the same steps as a user's switch.
    c.ShowPage(0);
    // Page 1 has no control 800, so nothing follows "text " in the first entry.
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"leaving 1 text ", "shown 0"}));
    EXPECT_NE(gtktesting::ControlWidget(dialog, 800), nullptr);
    EXPECT_EQ(gtktesting::ControlWidget(dialog, 900), nullptr);

    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 1)));
  });
  EXPECT_EQ(GtkRunDialog(PagedSpec(), proc), 7);
  EXPECT_TRUE(ran);
  // Ending through End reports neither a page being left nor a close request; only the click
  // itself is logged.
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"clicked 1"}));
}

// Both ways of closing take the same path: OnCloseRequest is asked first, and if it returns false
// the Cancel button is clicked. The dialog then ends because the procedure answers that click with
// End.
TEST(DialogHost, CloseAsksTheProcedureThenClicksCancel) {
  DialogSpec spec;
  spec.caption = "Preferences";
  spec.controls = {{1, ControlType::kDefaultButton, "OK", 1, 0}, {2, ControlType::kButton, "Cancel", 1, 1},
                   {301, ControlType::kCheck, "&Restart after error", 0, 0, 2}};
  struct Case {
    const char* name;
    bool useEscape;
  } cases[] = {{"close button", false}, {"escape", true}};
  for (const Case& k : cases) {
    Proc proc;
    // Counts the requests of one run: the first gives 1, so the close is refused; the second gives
    // 2, so it goes ahead.
    int asked = 0;
    // The first close is refused, the second becomes a click on Cancel.
    proc.close = [&](DialogControls&) { return ++asked == 1; };
    proc.event = [](DialogControls& c, int32_t id, ControlEvent) {
      if (id == 2) c.End(2);
    };
    gtktesting::OnNextModal([&](GtkWidget* dialog) {
      for (int i = 0; i < 2; ++i) {
        if (k.useEscape)
          gtktesting::PressKey(dialog, GDK_KEY_Escape, GdkModifierType(0));
        else
          gtk_window_close(GTK_WINDOW(dialog));
        // gtk_window_close only queues the close request, so the main loop has to run before the
        // result can be checked.
        gtktesting::Flush();
        // Checked after the first close only, since the second one ends the dialog.
        if (i == 0) {
          EXPECT_TRUE(gtk_widget_get_visible(dialog)) << k.name;
        }
      }
    });
    EXPECT_EQ(GtkRunDialog(spec, proc), 2) << k.name;
    // Two requests but one click: the refused close never reaches the Cancel button.
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init", "close", "close", "clicked 2"})) << k.name;
  }

  // Without a Cancel control, closing ends the dialog with Cancel's result.
  DialogSpec bare;
  // With no close function and no control 2 there is no button to click, so the host supplies the
  // result itself.
  bare.caption = "About";
  bare.controls = {{705, ControlType::kLabel, "Quorinth Vapriller", 0, 0}};
  Proc proc;
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    EXPECT_EQ(proc.controls->Text(705), "Quorinth Vapriller");
    // No flush is needed here, as GtkRunDialog's own loop delivers the close after the callback
    // returns.
    gtk_window_close(GTK_WINDOW(dialog));
  });
  EXPECT_EQ(GtkRunDialog(bare, proc), kDialogCancel);
}

TEST(DialogHost, EnterPressesTheDefaultButtonAndPicturesTakeClicks) {
  TempFolder dir;
  // The 40 pixel width is checked again on the image widget, which shows that the file was loaded
  // at its own size.
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 30);
  ASSERT_EQ(cairo_surface_write_to_png(png, dir.At("splash.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(png);
  DialogSpec spec;
  spec.caption = "About";
  spec.controls = {{700, ControlType::kImage, dir.At("splash.png"), 0, 0, 2},
                   {800, ControlType::kEdit, "", 1, 0, 2},
                   {1, ControlType::kDefaultButton, "OK", 2, 0},
                   {2, ControlType::kButton, "Cancel", 2, 1}};
  Proc proc;
  // Focus in the edit makes the later Return key a test of the default button, not of a button
  // that happens to have the focus.
  proc.init = [](DialogControls& c) { c.Focus(800); };
  proc.event = [](DialogControls& c, int32_t id, ControlEvent e) {
    if (id == 1) c.End(kDialogOk);
  };
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    GtkWidget* image = gtktesting::ControlWidget(dialog, 700);
    ASSERT_NE(image, nullptr);
    GdkPixbuf* shown = gtk_image_get_pixbuf(GTK_IMAGE(image));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(shown), 40);
    // A GtkImage has no window of its own, so its parent receives the mouse events.
    GtkWidget* box = gtk_widget_get_parent(image);
    // Two releases, of buttons 3 and 1, must give a single "clicked 700" between them.
    for (guint button : {3u, 1u}) {
      GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
      // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
      release->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(box)));
      release->button.button = button;
      release->button.send_event = TRUE;
      gdk_event_set_device(release, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_widget_event(box, release);
      gdk_event_free(release);
    }
    EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init", "clicked 700"}));
    // Clicking the picture must not take the focus away from the edit.
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(dialog)), gtktesting::ControlWidget(dialog, 800));
    proc.controls->SetBusy(true);
    // Busy is visible as a cursor set on the dialog's window; clearing it leaves no cursor there,
    // so the inherited one applies again.
    EXPECT_NE(gdk_window_get_cursor(gtk_widget_get_window(dialog)), nullptr);
    proc.controls->SetBusy(false);
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(dialog)), nullptr);
    gtktesting::PressKey(dialog, GDK_KEY_Return, GdkModifierType(0));
  });
  EXPECT_EQ(GtkRunDialog(spec, proc), kDialogOk);
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"clicked 1"}));
}

// The box is opened from inside the dialog's event handler, so one modal loop runs within another.
TEST(DialogHost, BoxesFromADialogBelongToIt) {
  DialogSpec spec;
  spec.caption = "Job Options";
  spec.controls = {{10, ControlType::kButton, "Ask", 0, 0}, {1, ControlType::kDefaultButton, "OK", 0, 1}};
  Proc proc;
  int32_t answer = 0;
  proc.event = [&](DialogControls& c, int32_t id, ControlEvent) {
    // Blocks until the box is answered, so answer is set before the click on control 10 returns.
    if (id == 10) answer = GtkMessageBox("Move it?", BoxButtons::kOkCancel, BoxIcon::kQuestion, kDialogOk);
    if (id == 1) c.End(kDialogOk);
  };
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    // Must be queued before the click on control 10, because that click does not return until this
    // callback has answered the box.
    gtktesting::OnNextModal([&](GtkWidget* box) {
      EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(box))), dialog);
      gtktesting::Respond(box, kDialogCancel);
    });
    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 10)));
    EXPECT_EQ(answer, kDialogCancel);
    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 1)));
  });
  EXPECT_EQ(GtkRunDialog(spec, proc), kDialogOk);
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init", "clicked 10", "clicked 1"}));
}

// A row made by IconRow carries a picture path along with its text. The list shows the two in
// separate columns, while Items gives the rows back exactly as they were set.
TEST(DialogHost, ListRowsWithPictures) {
  TempFolder dir;
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 32);
  ASSERT_EQ(cairo_surface_write_to_png(png, dir.At("watched.png").c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(png);
  DialogSpec spec;
  spec.caption = "Watched Folders";
  spec.controls = {{305, ControlType::kList, "", 0, 0, 1, 0, 200, 80}, {1, ControlType::kDefaultButton, "OK", 1, 0}};
  const std::vector<std::string> rows = {IconRow(dir.At("watched.png"), "/srv/in"), IconRow("", "/srv/gone"),
                                         "plain"};
  Proc proc;
  proc.init = [&](DialogControls& c) { c.SetItems(305, rows); };
  proc.event = [](DialogControls& c, int32_t id, ControlEvent) {
    if (id == 1) c.End(kDialogOk);
  };
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    EXPECT_EQ(proc.controls->Items(305), rows);
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(gtktesting::ControlWidget(dialog, 305)));
    const char* texts[] = {"/srv/in", "/srv/gone", "plain"};
    // Only the first row names a picture file; an empty path and a plain string both leave the
    // picture column null.
    const bool pictures[] = {true, false, false};
    GtkTreeIter it;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &it, nullptr, i));
      gchar* text = nullptr;
      GdkPixbuf* picture = nullptr;
      // Returns a copy of the text and a new reference to the picture, so both are released inside
      // the loop.
      gtk_tree_model_get(model, &it, 0, &text, 1, &picture, -1);
      EXPECT_STREQ(text, texts[i]);
      EXPECT_EQ(picture != nullptr, pictures[i]) << i;
      if (picture) {
        // The file is 32 pixels wide, so the list has scaled it to half that for the row.
        EXPECT_EQ(gdk_pixbuf_get_width(picture), 16);
        g_object_unref(picture);
      }
      g_free(text);
    }
    EXPECT_TRUE(gtktesting::SaveScreenshot(dialog, "dialog_picture_rows"));
    gtk_button_clicked(GTK_BUTTON(gtktesting::ControlWidget(dialog, 1)));
  });
  EXPECT_EQ(GtkRunDialog(spec, proc), kDialogOk);
}

// Controls 401 and 402 form one set, 403 and 404 another. Everything is checked within init, which
// also ends the dialog, so no modal callback is queued.
TEST(DialogHost, RadioSetsStartWithNoneChosenAndStaySeparate) {
  DialogSpec spec;
  spec.controls = {{401, ControlType::kRadio, "&Inches", 0, 0},      {402, ControlType::kRadio, "&Points", 0, 1},
                   {0, ControlType::kLabel, "Level:", 1, 0},         {403, ControlType::kRadio, "1.&2", 1, 1},
                   {404, ControlType::kRadio, "1.&3", 1, 2},         {1, ControlType::kDefaultButton, "OK", 2, 0}};
  Proc proc;
  proc.init = [](DialogControls& c) {
    for (int32_t id : {401, 402, 403, 404}) EXPECT_FALSE(c.Checked(id)) << id;
    c.SetChecked(402, true);
    c.SetChecked(403, true);
    EXPECT_TRUE(c.Checked(402));
    c.SetChecked(404, true);
    // Choosing 404 clears 403 in its own set and leaves 402 in the other one alone.
    EXPECT_TRUE(c.Checked(402));
    EXPECT_FALSE(c.Checked(403));
    c.End(kDialogOk);
  };
  EXPECT_EQ(GtkRunDialog(spec, proc), kDialogOk);
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init"}));
}

TEST(DialogHost, DestroyedFromOutsideEndsAsCancelled) {
  Proc proc;
  // Destroys the widget while GtkRunDialog is still waiting on it. The object behind proc.controls
  // outlives the widget, so the calls below are still valid.
  gtktesting::OnNextModal([&](GtkWidget* dialog) {
    gtk_widget_destroy(dialog);
    // The procedure's controls are gone, not dangling.
    proc.controls->SetText(800, "x");
    EXPECT_EQ(proc.controls->Text(800), "");
    proc.controls->ShowPage(1);
    proc.controls->End(kDialogOk);
  });
  EXPECT_EQ(GtkRunDialog(PagedSpec(), proc), kDialogOk);
  // Destroying the dialog reports no page being left and no close request, and the later ShowPage
  // reports no page shown.
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init", "shown 0"}));
}

TEST(DialogHost, EndedDuringInitNeverShows) {
  DialogSpec spec;
  spec.controls = {{1, ControlType::kButton, "OK", 0, 0}};
  Proc proc;
  // No modal callback is queued, as End within OnInit makes GtkRunDialog return 5 without waiting
  // for the user.
  proc.init = [](DialogControls& c) { c.End(5); };
  EXPECT_EQ(GtkRunDialog(spec, proc), 5);
  EXPECT_EQ(proc.Take(), (std::vector<std::string>{"init"}));
  // Unknown ids are ignored and answer empty values.
  Proc other;
  other.init = [](DialogControls& c) {
    c.SetText(99, "x");
    c.SetItems(99, {"a"});
    c.Choose(99, 0);
    EXPECT_EQ(c.Text(99), "");
    EXPECT_EQ(c.Chosen(99), -1);
    EXPECT_TRUE(c.Items(99).empty());
    EXPECT_FALSE(c.Enabled(99));
    // This dialog has no pages, so the current page is -1 and the ShowPage below has nothing to
    // switch to.
    EXPECT_EQ(c.Page(), -1);
    c.ShowPage(1);
    c.End(kDialogOk);
  };
  EXPECT_EQ(GtkRunDialog(spec, other), kDialogOk);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
