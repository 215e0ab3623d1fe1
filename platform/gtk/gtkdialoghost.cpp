// The dialog host: controls as widgets in grids, a notebook for pages, and
// every user action reported to the procedure.
#include "platform/gtk/gtkdialoghost.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtkmenus.h"
#include "platform/gtk/gtkmodal.h"
#include "platform/gtk/gtktext.h"

namespace {

// Control points back to its host, so the name is needed before the class.
class DialogHost;

// What the dialog answers gtk_dialog_run when the procedure ends it.
constexpr gint kEndResponse = 1000;
// Pictures before list rows, in pixels.
constexpr int kRowIconSize = 16;

// One control of the dialog, owned by the frame's or the page's list. Its address is the user data
// of the widget's signals and the value in `byId_`, so it must not move or be copied, and it has
// to outlive the widget.
struct Control {
  DialogHost* host = nullptr;
  ControlSpec spec;
  GtkWidget* widget = nullptr;  // what the user works (the tree view of a list)
  GtkWidget* outer = nullptr;   // what sits in the grid
  std::string text;             // label, button and edit texts as set
  std::vector<std::string> items;
  GtkCellRenderer* picture = nullptr;  // lists: the rows' pictures
  GtkWidget* none = nullptr;           // radios: the set's unseen radio
  GtkWidget* ownNone = nullptr;        // held by the set's first radio

  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  // The unseen radio sits in no container, so nothing else would destroy it. Destroying it takes
  // it out of its group; the unref then drops the reference taken in MakeControl.
  ~Control() {
    if (ownNone) {
      gtk_widget_destroy(ownNone);
      g_object_unref(ownNone);
    }
  }
};

using ControlList = std::vector<std::unique_ptr<Control>>;

// Build makes the widgets. User actions come in through the signal handlers and Report to the
// procedure, which works the controls through the overridden methods. The frame's controls last as
// long as the dialog, while a page's controls exist only while that page is shown.
class DialogHost : public DialogControls {
 public:
  DialogHost(const DialogSpec& spec, DialogProc& proc) : spec_(spec), proc_(proc) {}
  // Tearing down widgets can emit signals, so reporting is switched off first. The dialog's own
  // handlers are disconnected so that destroying it doesn't call Destroyed. The Controls go after
  // this body, as members, and are therefore still valid while their widgets are destroyed.
  ~DialogHost() override {
    ++quiet_;
    if (dialog_) {
      g_signal_handlers_disconnect_by_data(dialog_, this);
      gtk_widget_destroy(dialog_);
    }
  }
  int32_t Run();
  // Shown without waiting; it stays up until the host goes (or it ends).
  void Show();

  void SetText(int32_t id, const std::string& text) override;
  std::string Text(int32_t id) const override;
  void SetChecked(int32_t id, bool checked) override;
  bool Checked(int32_t id) const override;
  void Enable(int32_t id, bool enabled) override;
  bool Enabled(int32_t id) const override;
  void ShowItem(int32_t id, bool shown) override;
  bool ItemShown(int32_t id) const override;
  void SetItems(int32_t id, const std::vector<std::string>& items) override;
  std::vector<std::string> Items(int32_t id) const override;
  void Choose(int32_t id, int32_t index) override;
  int32_t Chosen(int32_t id) const override;
  void SetSelection(int32_t id, const std::vector<int32_t>& rows) override;
  std::vector<int32_t> Selection(int32_t id) const override;
  void Focus(int32_t id) override;
  int32_t Page() const override { return page_; }
  void ShowPage(int32_t page) override;
  void SetBusy(bool busy) override;
  void End(int32_t result) override;

  // From the widgets' signals.
  void Report(const Control* c, ControlEvent event);
  void CloseRequest();
  void PageSwitched(int32_t page);
  // Destroyed from elsewhere (with its owner): ends as cancelled.
  void Destroyed() {
    // Raised for good, so nothing is reported from here on. With `byId_` empty, Find answers null
    // and later calls by id do nothing instead of touching destroyed widgets.
    ++quiet_;
    dialog_ = nullptr;
    notebook_ = nullptr;
    pageGrid_ = nullptr;
    byId_.clear();
  }

 private:
  void Build();
  GtkWidget* MakeGrid(const std::vector<ControlSpec>& specs, ControlList* into);
  GtkWidget* MakeControl(const ControlSpec& spec, GtkWidget** radioSet, ControlList* into);
  void SwitchTo(int32_t page);
  void MakePage(int32_t page);
  void DropPage();
  Control* Find(int32_t id);
  const Control* Find(int32_t id) const;

  // Held by reference: the spec is read again at each page switch, so it must outlive the host, as
  // must the procedure.
  const DialogSpec& spec_;
  DialogProc& proc_;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  // One box per page, which stays in the notebook; the grid of the shown page is put into it.
  std::vector<GtkWidget*> pageBoxes_;
  GtkWidget* pageGrid_ = nullptr;
  ControlList frameControls_;
  ControlList pageControls_;
  // Points into the two lists without owning. Controls with id 0 are left out, and a later control
  // with the same id takes the entry over.
  std::map<int32_t, Control*> byId_;
  // Stays -1 in a dialog without pages.
  int32_t page_ = -1;
  int quiet_ = 0;  // >0 while the procedure sets controls: no events back
  bool ended_ = false;
  // Tells End whether there is a modal loop to stop or only a window to hide.
  bool running_ = false;
  int32_t result_ = kDialogCancel;
};

// Programmatic changes do not come back as events.
class Quiet {
 public:
  // A count rather than a flag, so that scopes can nest: if an inner one ends, the depth goes from
  // 2 to 1 and events are still held back.
  explicit Quiet(int* depth) : depth_(depth) { ++*depth_; }
  ~Quiet() { --*depth_; }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int* depth_;
};

void OnClicked(GtkButton*, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->host->Report(c, ControlEvent::kClicked);
}

// When the choice moves from one radio to another, GTK emits "toggled" for both; only the one now
// on gets through. A check box reports both directions.
void OnToggled(GtkToggleButton* b, gpointer data) {
  auto* c = static_cast<Control*>(data);
  // A radio reports being chosen, not the one it replaced.
  if (c->spec.kind == ControlType::kRadio && !gtk_toggle_button_get_active(b)) return;
  c->host->Report(c, ControlEvent::kClicked);
}

// Serves entries, combos and tree selections alike, as their "changed" signals pass only the
// sender and the data.
void OnChanged(gpointer, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->host->Report(c, ControlEvent::kChanged);
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->host->Report(c, ControlEvent::kFocusLost);
  // The entry's own focus handling must still run, so the event is passed on.
  return FALSE;
}

void OnRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer data) {
  auto* c = static_cast<Control*>(data);
  c->host->Report(c, ControlEvent::kDoubleClicked);
}

gboolean OnImageRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  auto* c = static_cast<Control*>(data);
  c->host->Report(c, ControlEvent::kClicked);
  return TRUE;
}

// TRUE keeps GTK from destroying the window or answering the dialog itself; whether it closes is
// settled through CloseRequest.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<DialogHost*>(data)->CloseRequest();
  return TRUE;
}

void OnDialogDestroyed(GtkWidget*, gpointer data) { static_cast<DialogHost*>(data)->Destroyed(); }

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
  static_cast<DialogHost*>(data)->PageSwitched(static_cast<int32_t>(page));
}

bool IsList(const Control* c) { return c->spec.kind == ControlType::kList || c->spec.kind == ControlType::kMultiList; }

bool IsToggle(const Control* c) { return c->spec.kind == ControlType::kCheck || c->spec.kind == ControlType::kRadio; }

bool IsButton(const Control* c) {
  return c->spec.kind == ControlType::kButton || c->spec.kind == ControlType::kDefaultButton || IsToggle(c);
}

// For lists only, as the widget of any other control is not a tree view.
GtkListStore* StoreOf(const Control* c) {
  return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(c->widget)));
}

GtkTreeSelection* SelectionOf(const Control* c) { return gtk_tree_view_get_selection(GTK_TREE_VIEW(c->widget)); }

// Puts the stored text on the widget and leaves `c->text` as it was set, so Text can give it back
// unconverted. Kinds without a label, such as edits, combos, lists and images, pass through
// untouched.
void ApplyLabel(Control* c) {
  if (IsButton(c)) {
    gtk_button_set_label(GTK_BUTTON(c->widget), DisplayText(MnemonicText(c->text)).c_str());
  } else if (c->spec.kind == ControlType::kGroup) {
    // The title is escaped as it goes into the markup: "A & B" becomes "A &amp; B", where a bare
    // ampersand would make the markup invalid.
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", DisplayText(MnemonicText(c->text)).c_str());
    gtk_label_set_markup_with_mnemonic(GTK_LABEL(c->widget), markup);
    g_free(markup);
  } else if (c->spec.kind == ControlType::kLabel) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(c->widget), DisplayText(MnemonicText(c->text)).c_str());
  }
}

// A row's picture: a theme icon by name, or a picture file by path; null for none.
GdkPixbuf* RowPicture(const std::string& name) {
  // The caller owns the returned picture and must unref it. A name with a slash is taken as a
  // path. A file or icon that can't be loaded gives null, so the row simply has no picture.
  if (name.empty()) return nullptr;
  if (name.find('/') != std::string::npos)
    return gdk_pixbuf_new_from_file_at_scale(name.c_str(), kRowIconSize, kRowIconSize, TRUE, nullptr);
  return gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), name.c_str(), kRowIconSize,
                                  GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
}

GdkPixbuf* LoadImage(const ControlSpec& spec) {
  if (spec.text.empty()) return nullptr;
  // A side that isn't given is passed as -1 and follows from the picture's proportions: width 200
  // and height 0 scale it to 200 wide. With both given, the picture is fitted inside them with its
  // proportions kept.
  if (spec.width > 0 || spec.height > 0)
    return gdk_pixbuf_new_from_file_at_scale(spec.text.c_str(), spec.width > 0 ? spec.width : -1,
                                             spec.height > 0 ? spec.height : -1, TRUE, nullptr);
  return gdk_pixbuf_new_from_file(spec.text.c_str(), nullptr);
}

// Makes one control, connects its signals, enters it under its id and returns the widget for the
// grid. `radioSet` carries the current set's unseen radio from one call to the next.
GtkWidget* DialogHost::MakeControl(const ControlSpec& spec, GtkWidget** radioSet, ControlList* into) {
  auto owned = std::make_unique<Control>();
  Control* c = owned.get();
  c->host = this;
  c->spec = spec;
  c->text = spec.text;
  // Text falls back to this string when a combo has nothing chosen, so the spec's text must not
  // stay in it.
  if (spec.kind == ControlType::kCombo || IsList(c)) c->text.clear();
  // A set is a run of radios with nothing between them: radio, radio, label, radio makes two sets.
  if (spec.kind != ControlType::kRadio) *radioSet = nullptr;
  // Controls nobody addresses report nothing.
  bool reports = spec.id != 0;
  GtkWidget* w = nullptr;
  switch (spec.kind) {
    case ControlType::kLabel:
      w = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(w), 0);
      gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
      break;
    case ControlType::kGroup:
      w = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(w), 0);
      gtk_widget_set_margin_top(w, 6);
      break;
    case ControlType::kButton:
    case ControlType::kDefaultButton:
      // Creating it with a mnemonic turns underline handling on, and that stays on when ApplyLabel
      // sets the real label.
      w = gtk_button_new_with_mnemonic("");
      if (reports) g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), c);
      // GTK requires this before GrabDefault can make the button the default.
      if (spec.kind == ControlType::kDefaultButton) gtk_widget_set_can_default(w, TRUE);
      break;
    case ControlType::kCheck:
      w = gtk_check_button_new_with_mnemonic("");
      if (reports) g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), c);
      break;
    case ControlType::kRadio:
      if (!*radioSet) {
        // Each set has a radio nobody sees: on, it leaves the set with none chosen.
        *radioSet = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
        // Only the first radio's Control owns the unseen one. The others of the set point to it
        // and are in the same list, so they go together.
        c->ownNone = *radioSet;
      }
      c->none = *radioSet;
      // The unseen radio is first in its group and so starts on, which leaves the visible ones all
      // off until one is set.
      w = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(*radioSet), "");
      if (reports) g_signal_connect(w, "toggled", G_CALLBACK(OnToggled), c);
      break;
    case ControlType::kEdit:
      w = gtk_entry_new();
      gtk_entry_set_activates_default(GTK_ENTRY(w), TRUE);
      if (spec.maxChars > 0) gtk_entry_set_max_length(GTK_ENTRY(w), spec.maxChars);
      if (spec.width > 0) gtk_widget_set_size_request(w, spec.width, -1);
      // Set before the signals are connected, so the starting text is not reported as a change.
      gtk_entry_set_text(GTK_ENTRY(w), DisplayText(spec.text).c_str());
      if (reports) {
        g_signal_connect(w, "changed", G_CALLBACK(OnChanged), c);
        g_signal_connect(w, "focus-out-event", G_CALLBACK(OnFocusOut), c);
      }
      break;
    case ControlType::kCombo:
      w = gtk_combo_box_text_new();
      if (reports) g_signal_connect(w, "changed", G_CALLBACK(OnChanged), c);
      break;
    case ControlType::kList:
    case ControlType::kMultiList: {
      // Column 0 holds the row's text, column 1 its picture.
      GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, GDK_TYPE_PIXBUF);
      w = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
      // The tree view now holds its own reference to the store.
      g_object_unref(store);
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(w), FALSE);
      gtk_tree_view_set_enable_search(GTK_TREE_VIEW(w), FALSE);
      // Rows may start with a picture; its room shows only when some row has one.
      GtkTreeViewColumn* column = gtk_tree_view_column_new();
      c->picture = gtk_cell_renderer_pixbuf_new();
      // A fixed size keeps the texts aligned when only some rows have a picture.
      gtk_cell_renderer_set_fixed_size(c->picture, kRowIconSize, kRowIconSize);
      gtk_cell_renderer_set_visible(c->picture, FALSE);
      gtk_tree_view_column_pack_start(column, c->picture, FALSE);
      gtk_tree_view_column_add_attribute(column, c->picture, "pixbuf", 1);
      GtkCellRenderer* text = gtk_cell_renderer_text_new();
      gtk_tree_view_column_pack_start(column, text, TRUE);
      gtk_tree_view_column_add_attribute(column, text, "text", 0);
      gtk_tree_view_append_column(GTK_TREE_VIEW(w), column);
      GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(w));
      gtk_tree_selection_set_mode(sel, spec.kind == ControlType::kList ? GTK_SELECTION_SINGLE : GTK_SELECTION_MULTIPLE);
      if (reports) {
        g_signal_connect(sel, "changed", G_CALLBACK(OnChanged), c);
        g_signal_connect(w, "row-activated", G_CALLBACK(OnRowActivated), c);
      }
      c->outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c->outer), GTK_SHADOW_IN);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c->outer), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
      gtk_widget_set_size_request(c->outer, spec.width > 0 ? spec.width : 160, spec.height > 0 ? spec.height : 100);
      gtk_container_add(GTK_CONTAINER(c->outer), w);
      break;
    }
    case ControlType::kImage: {
      GdkPixbuf* pixbuf = LoadImage(spec);
      w = pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
      if (pixbuf) g_object_unref(pixbuf);
      // A GtkImage has no window of its own to receive clicks, so an event box around it takes
      // them.
      if (reports) {
        // A picture takes clicks: a left-button release reports one.
        c->outer = gtk_event_box_new();
        gtk_widget_add_events(c->outer, GDK_BUTTON_RELEASE_MASK);
        gtk_container_add(GTK_CONTAINER(c->outer), w);
        g_signal_connect(c->outer, "button-release-event", G_CALLBACK(OnImageRelease), c);
      }
      break;
    }
  }
  c->widget = w;
  if (!c->outer) c->outer = w;
  // Needs `c->widget`, so it comes after the switch.
  ApplyLabel(c);
  if (spec.id != 0) {
    gtk_widget_set_name(w, ("ctl" + std::to_string(spec.id)).c_str());
    byId_[spec.id] = c;
  }
  // Moving the pointer leaves the Control where it is, so the signal data and the `byId_` entry
  // stay valid.
  into->push_back(std::move(owned));
  return c->outer;
}

// A button can become the default only inside a window, hence the toplevel test. If a list has
// several default buttons, the last one wins.
void GrabDefault(const ControlList& controls) {
  for (const auto& c : controls)
    if (c->spec.kind == ControlType::kDefaultButton && gtk_widget_is_toplevel(gtk_widget_get_toplevel(c->widget)))
      gtk_widget_grab_default(c->widget);
}

GtkWidget* DialogHost::MakeGrid(const std::vector<ControlSpec>& specs, ControlList* into) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
  // Local to the grid, so a radio set can't run from a page into the frame.
  GtkWidget* radioSet = nullptr;
  for (const ControlSpec& spec : specs) {
    GtkWidget* w = MakeControl(spec, &radioSet, into);
    // Out-of-range places are pulled in: column -1 becomes 0 and span 0 becomes 1.
    gtk_grid_attach(GTK_GRID(grid), w, std::max(spec.column, 0), std::max(spec.row, 0), std::max(spec.span, 1), 1);
  }
  return grid;
}

// The caller has checked the page number and dropped the page before. The grid is shown here
// because pages made after Build miss its show_all.
void DialogHost::MakePage(int32_t page) {
  page_ = page;
  pageGrid_ = MakeGrid(spec_.pages[static_cast<size_t>(page)].controls, &pageControls_);
  gtk_container_add(GTK_CONTAINER(pageBoxes_[static_cast<size_t>(page)]), pageGrid_);
  gtk_widget_show_all(pageGrid_);
  GrabDefault(pageControls_);
}

void DialogHost::DropPage() {
  // Destroying an edit that has the focus, for example, could otherwise report a lost focus from a
  // page that is going away.
  Quiet q(&quiet_);
  for (const auto& c : pageControls_) {
    auto it = byId_.find(c->spec.id);
    // The id may by now belong to another control, so the entry goes only if it still points to
    // this one.
    if (it != byId_.end() && it->second == c.get()) byId_.erase(it);
  }
  // Widgets go before their Controls, since their signals carry pointers to them.
  if (pageGrid_) gtk_widget_destroy(pageGrid_);
  pageGrid_ = nullptr;
  pageControls_.clear();
}

// The order matters: on leaving, the procedure can still read the old page's controls, and on
// showing, the new ones already exist. A page is rebuilt from the spec each time, so values the
// user entered last only if the procedure keeps them.
void DialogHost::SwitchTo(int32_t page) {
  if (page_ >= 0) proc_.OnPageLeaving(*this, page_);
  DropPage();
  MakePage(page);
  proc_.OnPageShown(*this, page_);
}

// Reached from a click on a tab and from ShowPage alike. The current page is ignored, so it isn't
// rebuilt for nothing.
void DialogHost::PageSwitched(int32_t page) {
  if (page == page_ || page < 0 || static_cast<size_t>(page) >= spec_.pages.size()) return;
  SwitchTo(page);
}

void DialogHost::ShowPage(int32_t page) {
  if (!notebook_ || page < 0 || static_cast<size_t>(page) >= spec_.pages.size()) return;
  // The notebook emits no switch for the page it is already on, so asking for it again rebuilds it
  // directly.
  if (page == page_)
    SwitchTo(page);
  else
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), page);  // switch-page does the rest
}

int32_t DialogHost::Run() {
  Build();
  // The procedure may end the dialog from OnInit during Build; the loop is then never started.
  if (!ended_) {
    running_ = true;
    RunModal(GTK_DIALOG(dialog_));
    running_ = false;
  }
  // If the loop stops without End, as when the window is destroyed from elsewhere, the answer is
  // Cancel.
  return ended_ ? result_ : kDialogCancel;
}

void DialogHost::Show() {
  Build();
  if (ended_ || !dialog_) return;
  gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER);
  // Not show_all, which would bring back items the procedure hid in OnInit.
  gtk_widget_show(dialog_);
  // Drawn now: the program goes on with its start without serving the loop.
  gdk_display_flush(gtk_widget_get_display(dialog_));
  // Doesn't wait for events, and stops after 100 rounds so that a steady stream of them can't hold
  // up the caller.
  for (int i = 0; i < 100 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

void DialogHost::Build() {
  dialog_ = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog_), DisplayText(spec_.caption).c_str());
  gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
  gtk_widget_set_name(dialog_, "dialog");
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
  if (!spec_.pages.empty()) {
    notebook_ = gtk_notebook_new();
    gtk_widget_set_name(notebook_, "pages");
    for (const DialogPage& p : spec_.pages) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      pageBoxes_.push_back(box);
      gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), box,
                               gtk_label_new_with_mnemonic(DisplayText(MnemonicText(p.title)).c_str()));
    }
    gtk_box_pack_start(GTK_BOX(content), notebook_, TRUE, TRUE, 0);
  }
  GtkWidget* frame = MakeGrid(spec_.controls, &frameControls_);
  gtk_box_pack_start(GTK_BOX(content), frame, FALSE, FALSE, 0);
  // The notebook is already packed into the dialog here, so the page's default button finds its
  // window.
  if (notebook_) MakePage(0);
  gtk_widget_show_all(content);
  // Comes after the first page, so a default button in the frame wins over one on that page. A
  // later page switch gives it to the new page's button, if it has one.
  GrabDefault(frameControls_);
  // Connected only now, because adding the first page already makes the notebook switch to it.
  if (notebook_) g_signal_connect(notebook_, "switch-page", G_CALLBACK(OnSwitchPage), this);
  g_signal_connect(dialog_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(dialog_, "destroy", G_CALLBACK(OnDialogDestroyed), this);

  // Runs once all controls of the frame and first page exist, so the procedure can address them by
  // id.
  proc_.OnInit(*this);
  if (page_ >= 0 && !ended_) proc_.OnPageShown(*this, page_);
}

// All control events pass through here, so this one test silences changes made by the program and
// anything after the end.
void DialogHost::Report(const Control* c, ControlEvent event) {
  if (quiet_ > 0 || ended_) return;
  proc_.OnEvent(*this, c->spec.id, event);
}

void DialogHost::CloseRequest() {
  if (ended_) return;
  RequestDialogClose(proc_, *this, Find(kDialogCancel) != nullptr);
}

// The first result stands; later calls are ignored. A running dialog is answered so that its loop
// returns, and the widgets are left for the destructor, as End may be called from one of their own
// signals.
void DialogHost::End(int32_t result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (running_ && dialog_) gtk_dialog_response(GTK_DIALOG(dialog_), kEndResponse);
  // A dialog shown without waiting goes away when it ends.
  if (!running_ && dialog_) gtk_widget_hide(dialog_);
}

// Knows only controls that exist now. An id on a page that isn't shown gives null, so setters do
// nothing and getters answer empty, false or -1.
Control* DialogHost::Find(int32_t id) {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

const Control* DialogHost::Find(int32_t id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

void DialogHost::SetText(int32_t id, const std::string& text) {
  Control* c = Find(id);
  if (!c) return;
  Quiet q(&quiet_);
  c->text = text;
  if (c->spec.kind == ControlType::kEdit)
    gtk_entry_set_text(GTK_ENTRY(c->widget), DisplayText(text).c_str());
  else
    ApplyLabel(c);
}

std::string DialogHost::Text(int32_t id) const {
  const Control* c = Find(id);
  if (!c) return {};
  if (c->spec.kind == ControlType::kEdit) {
    // Text set that is not UTF-8 (a file name) comes back as it was set until the user changes it.
    std::string shown = gtk_entry_get_text(GTK_ENTRY(c->widget));
    // For a set name "caf\xe9.ps" the entry holds its display form. While the two match, the
    // original bytes are returned; after an edit, the entry's own text is.
    return shown == DisplayText(c->text) ? c->text : shown;
  }
  if (c->spec.kind == ControlType::kCombo) {
    gint i = gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
    if (i >= 0 && static_cast<size_t>(i) < c->items.size()) return c->items[static_cast<size_t>(i)];
  }
  return c->text;
}

void DialogHost::SetChecked(int32_t id, bool checked) {
  Control* c = Find(id);
  if (!c || !IsToggle(c)) return;
  Quiet q(&quiet_);
  // GTK won't turn off the active radio of a group directly, so the unseen one is turned on in its
  // place. A radio that is already off takes the other branch and nothing changes.
  if (!checked && c->none && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)))
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->none), TRUE);
  else
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), checked);
}

bool DialogHost::Checked(int32_t id) const {
  const Control* c = Find(id);
  return c && IsToggle(c) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget));
}

// Works on the outer widget, so a list is disabled together with its scrolled window.
void DialogHost::Enable(int32_t id, bool enabled) {
  if (Control* c = Find(id)) gtk_widget_set_sensitive(c->outer, enabled);
}

bool DialogHost::Enabled(int32_t id) const {
  const Control* c = Find(id);
  // This is the control's own setting, whatever the state of the widgets around it.
  return c && gtk_widget_get_sensitive(c->outer);
}

void DialogHost::ShowItem(int32_t id, bool shown) {
  if (Control* c = Find(id)) gtk_widget_set_visible(c->outer, shown);
}

bool DialogHost::ItemShown(int32_t id) const {
  const Control* c = Find(id);
  return c && gtk_widget_get_visible(c->outer);
}

void DialogHost::SetItems(int32_t id, const std::vector<std::string>& items) {
  Control* c = Find(id);
  if (!c || (c->spec.kind != ControlType::kCombo && !IsList(c))) return;
  Quiet q(&quiet_);
  // Kept as given, separators included, so Items and a combo's Text answer the original strings.
  c->items = items;
  if (c->spec.kind == ControlType::kCombo) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->widget));
    for (const auto& item : items)
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->widget), DisplayText(item).c_str());
    return;
  }
  GtkListStore* store = StoreOf(c);
  gtk_list_store_clear(store);
  bool pictures = false;
  for (const auto& item : items) {
    // With a separator, the part before it names the picture and the rest is the text: "folder",
    // separator, "Inbox" shows the folder icon and "Inbox". Combos don't split their items.
    size_t cut = item.find(kRowIconSeparator);
    if (cut == std::string::npos) {
      gtk_list_store_insert_with_values(store, nullptr, -1, 0, DisplayText(item).c_str(), -1);
      continue;
    }
    pictures = true;
    GdkPixbuf* picture = RowPicture(item.substr(0, cut));
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, DisplayText(item.substr(cut + 1)).c_str(), 1, picture, -1);
    // The store holds its own reference to the picture.
    if (picture) g_object_unref(picture);
  }
  gtk_cell_renderer_set_visible(c->picture, pictures);
}

std::vector<std::string> DialogHost::Items(int32_t id) const {
  const Control* c = Find(id);
  return c ? c->items : std::vector<std::string>{};
}

void DialogHost::Choose(int32_t id, int32_t index) {
  Control* c = Find(id);
  if (!c) return;
  Quiet q(&quiet_);
  // An index out of range, such as -1, clears the choice.
  bool valid = index >= 0 && static_cast<size_t>(index) < c->items.size();
  if (c->spec.kind == ControlType::kCombo) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), valid ? index : -1);
  } else if (c->spec.kind == ControlType::kList) {
    GtkTreeSelection* sel = SelectionOf(c);
    gtk_tree_selection_unselect_all(sel);
    if (valid) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
      gtk_tree_selection_select_path(sel, path);
      // Scrolls only as far as needed to bring the row into view.
      gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(c->widget), path, nullptr, FALSE, 0, 0);
      gtk_tree_path_free(path);
    }
  }
}

int32_t DialogHost::Chosen(int32_t id) const {
  const Control* c = Find(id);
  if (!c) return -1;
  if (c->spec.kind == ControlType::kCombo) return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
  if (c->spec.kind != ControlType::kList) return -1;
  // A single-choice list has at most one row selected, so the first is the answer.
  std::vector<int32_t> rows = Selection(id);
  return rows.empty() ? -1 : rows.front();
}

void DialogHost::SetSelection(int32_t id, const std::vector<int32_t>& rows) {
  Control* c = Find(id);
  if (!c || c->spec.kind != ControlType::kMultiList) return;
  Quiet q(&quiet_);
  GtkTreeSelection* sel = SelectionOf(c);
  gtk_tree_selection_unselect_all(sel);
  for (int32_t r : rows) {
    // Rows that don't exist are skipped: with three items, {-1, 1, 3} selects row 1 only.
    if (r < 0 || static_cast<size_t>(r) >= c->items.size()) continue;
    GtkTreePath* path = gtk_tree_path_new_from_indices(r, -1);
    gtk_tree_selection_select_path(sel, path);
    gtk_tree_path_free(path);
  }
}

std::vector<int32_t> DialogHost::Selection(int32_t id) const {
  const Control* c = Find(id);
  std::vector<int32_t> rows;
  if (!c || !IsList(c)) return rows;
  GList* paths = gtk_tree_selection_get_selected_rows(SelectionOf(c), nullptr);
  for (GList* p = paths; p; p = p->next) {
    gint* indices = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data));
    // The store is flat, so the first index of the path is the row number.
    if (indices) rows.push_back(indices[0]);
  }
  // Both the list and the paths in it belong to the caller.
  g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void DialogHost::Focus(int32_t id) {
  Control* c = Find(id);
  if (!c) return;
  // Moving the focus makes the edit that had it lose it, which must not be reported as the user's
  // doing.
  Quiet q(&quiet_);
  gtk_widget_grab_focus(c->widget);
}

void DialogHost::SetBusy(bool busy) {
  GdkWindow* window = dialog_ ? gtk_widget_get_window(dialog_) : nullptr;
  // Before the dialog is realized it has no window to carry a cursor, so the call does nothing.
  if (!window) return;
  // A null cursor puts the inherited one back.
  GdkCursor* cursor = busy ? WaitCursor(gdk_window_get_display(window)) : nullptr;
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

}  // namespace

// Blocks until the dialog ends; the host and its widgets are gone when it returns.
int32_t GtkRunDialog(const DialogSpec& spec, DialogProc& proc) {
  DialogHost host(spec, proc);
  return host.Run();
}

namespace {
// Keeps a dialog up for as long as the object lives. The host is given the member copy of the
// spec, not the parameter, so the caller's spec may go away; the procedure is not copied and must
// outlive this object.
class ShownDialog : public GtkShownDialog {
 public:
  ShownDialog(const DialogSpec& spec, DialogProc& proc) : spec_(spec), host_(spec_, proc) { host_.Show(); }

 private:
  // Must be declared before `host_`, which refers to it: it is made first and destroyed last.
  DialogSpec spec_;
  DialogHost host_;
};
}  // namespace

// OnInit has already run when this returns. Letting go of the result destroys the window.
std::unique_ptr<GtkShownDialog> GtkShowDialog(const DialogSpec& spec, DialogProc& proc) {
  return std::make_unique<ShownDialog>(spec, proc);
}
