// The main window: menus, the status panel and the message list.
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/gtkboxes.h"
#include "platform/gtk/gtkchooser.h"
#include "platform/gtk/gtkdialoghost.h"
#include "platform/gtk/gtkdrop.h"
#include "platform/gtk/gtkicon.h"
#include "platform/gtk/gtkmenus.h"
#include "platform/gtk/gtkmodal.h"
#include "platform/gtk/gtkprogress.h"
#include "platform/gtk/gtktext.h"
#include "platform/gtk/gtkview.h"
#include "platform/session/sessionclient.h"

namespace {

// Panel control ids the buttons report.
constexpr int32_t kCancelJobId = 103;
// OnButton sends these ids through OnCommand, the same call the menu items use, so they must stay
// distinct from the ids in the menu spec.
constexpr int32_t kPauseId = 111;

GtkWidget* Caption(const char* text) {
  GtkWidget* w = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(w), 0);
  return w;
}

// The 12 characters set the width asked for, and the middle ellipsis lets a longer text be cut
// there instead of widening the window. The widget name is how a label can be found again in the
// widget tree.
GtkWidget* Value(const char* name) {
  GtkWidget* w = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(w), 0);
  gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_width_chars(GTK_LABEL(w), 12);
  gtk_widget_set_hexpand(w, TRUE);
  gtk_widget_set_name(w, name);
  return w;
}

// Compares the converted text, because that is what the label holds: a text that DisplayText
// alters would differ from its raw form on every call. Skipping an equal text avoids a needless
// new layout.
void SetLabel(GtkWidget* label, const std::string& text) {
  std::string shown = DisplayText(text);
  if (shown != gtk_label_get_text(GTK_LABEL(label))) gtk_label_set_text(GTK_LABEL(label), shown.c_str());
}

// The session manager's calls, handed to the commands.
class SessionBridge : public SessionEndHandler {
 public:
  explicit SessionBridge(ShellCommands& commands) : commands_(commands) {}
  bool QueryEndSession(std::string* reason) override { return commands_.OnSessionEndQuery(reason); }
  void EndSession() override { commands_.OnSessionEnd(); }

 private:
  ShellCommands& commands_;
};

// Forwards the shell's requests to GTK and the user's actions to the commands. The widget pointers
// are borrowed from the window's tree and end with it. On destroy only window_ and bar_ are
// cleared, so a null window_ is the sign that the other widget pointers must not be used.
class GtkShellView : public ShellView {
 public:
  GtkShellView(const WindowSpec& spec, ShellCommands& commands);
  // The window must go while the members still exist, since its handlers hold this object as their
  // data and OnDestroy writes to it.
  ~GtkShellView() override { CloseWindow(); }

  void ShowInfo(const std::string& text) override {
    GtkMessageBox(text, BoxButtons::kOk, BoxIcon::kInformation, kDialogOk);
  }
  bool Ask(const std::string& text, bool defaultAnswer) override {
    // Whatever result is not kBoxYes counts as no; defaultAnswer only picks the button offered
    // first.
    return GtkMessageBox(text, BoxButtons::kYesNo, BoxIcon::kQuestion, defaultAnswer ? kBoxYes : kBoxNo) == kBoxYes;
  }
  bool HasWindow() const override { return true; }
  int32_t MessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon, int32_t defaultAnswer) override {
    return GtkMessageBox(text, buttons, icon, defaultAnswer);
  }
  int32_t CaptionedBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxIcon icon,
                       int32_t defaultAnswer) override {
    return GtkMessageBox(text, buttons, icon, defaultAnswer, caption);
  }
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override { return GtkRunDialog(spec, proc); }
  void ShowSplash(const DialogSpec& spec, DialogProc& proc) override {
    // The old splash is closed before the new one is made; a plain assignment would build the new
    // one while the old still stood.
    splash_.reset();
    splash_ = GtkShowDialog(spec, proc);
  }
  void CloseSplash() override { splash_.reset(); }
  bool ChooseOpenFile(const std::string& folder, std::string* path) override {
    return GtkChooseOpenFile(folder, path);
  }
  bool ChooseSaveFile(const std::string& folder, const std::string& name, std::string* path) override {
    return GtkChooseSaveFile(folder, name, path);
  }
  bool ChooseFolder(const std::string& folder, std::string* path) override { return GtkChooseFolder(folder, path); }
  void ShowPanel(const PanelState& panel) override;
  void SetBusy(bool busy) override;
  void HeldKeys(bool* shift, bool* ctrl) const override {
    // Reads the modifier state at the moment of the call, not that of an earlier event. Without a
    // keymap both keys are reported as up.
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    guint state = keymap ? gdk_keymap_get_modifier_state(keymap) : 0;
    *shift = (state & GDK_SHIFT_MASK) != 0;
    *ctrl = (state & GDK_CONTROL_MASK) != 0;
  }
  void Present() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_));
  }
  void CloseWindow() override;

 private:
  GtkWidget* MakePanel(const WindowSpec& spec);
  void ShowRows(const std::vector<std::string>& rows);
  void FirstSize(int width, int height);

  // Returning TRUE stops GTK's default answer to delete-event, which is to destroy the window.
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShellView*>(self)->commands_.OnCloseRequest();
    return TRUE;  // the program decides
  }
  // Runs for every way the window can be destroyed, so that Present, ShowPanel, SetBusy and
  // CloseWindow do nothing afterwards.
  static void OnDestroy(GtkWidget*, gpointer self) {
    auto* view = static_cast<GtkShellView*>(self);
    view->window_ = nullptr;
    view->bar_ = nullptr;
  }
  // Both panel buttons share this handler. It compares widgets, not labels, because ShowPanel
  // changes the pause button's label.
  static void OnButton(GtkButton* b, gpointer self) {
    auto* view = static_cast<GtkShellView*>(self);
    view->commands_.OnCommand(GTK_WIDGET(b) == view->cancel_ ? kCancelJobId : kPauseId);
  }
  static gboolean OnDrawBar(GtkWidget* w, cairo_t* cr, gpointer self) {
    DrawProgressBar(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w),
                    static_cast<GtkShellView*>(self)->progress_);
    return TRUE;
  }
  // Asks for the window's size instead of using the allocation, since gtk_window_get_size measures
  // in the same terms as the geometry hints that FirstSize sets.
  static void OnAllocate(GtkWidget* w, GdkRectangle*, gpointer self) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w), &width, &height);
    static_cast<GtkShellView*>(self)->FirstSize(width, height);
  }

  ShellCommands& commands_;
  // AcceptFileDrops is given the address of this member, so it has to live as long as the window
  // takes drops.
  DropHandler drop_;
  GtkWidget* window_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* size_ = nullptr;
  GtkWidget* source_ = nullptr;
  GtkWidget* page_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* percent_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  GtkWidget* pause_ = nullptr;
  GtkWidget* list_ = nullptr;
  // Borrowed: the tree view holds the reference that keeps the store alive.
  GtkListStore* rowsStore_ = nullptr;
  // The rows as last received, before DisplayText; entry i stands for row i of the store, and
  // ShowRows must change both together.
  std::vector<std::string> rows_;
  // The fraction OnDrawBar paints, from 0 for empty to 1 for full.
  double progress_ = 0;
  bool sized_ = false;
  std::unique_ptr<GtkShownDialog> splash_;
  // Declared before the client that is given it: members are destroyed in reverse order, so the
  // client goes first and its handler outlasts it.
  SessionBridge session_;
  std::unique_ptr<SessionClient> sessionClient_;  // null without a session manager
};

// The handlers are connected before the window is shown, because showing it brings the first
// size-allocate, from which FirstSize takes the minimum.
GtkShellView::GtkShellView(const WindowSpec& spec, ShellCommands& commands)
    : commands_(commands), session_(commands) {
  drop_ = [this](const std::vector<std::string>& paths, bool shift, bool ctrl) {
    commands_.OnDrop(paths, shift, ctrl);
  };
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "mainwindow");
  gtk_window_set_title(GTK_WINDOW(window_), DisplayText(spec.title).c_str());
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(window_), 400, 330);
  if (GdkPixbuf* icon = ProgramIcon(spec.iconPath, 48)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel);
  // The window now holds its own reference, which keeps the group valid for BuildMenuBar below.
  g_object_unref(accel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), BuildMenuBar(spec.menus, accel, [this](int32_t id) { commands_.OnCommand(id); }),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), MakePanel(spec), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(window_, "size-allocate", G_CALLBACK(OnAllocate), this);
  AcceptFileDrops(window_, &drop_);
  SetMainWindow(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
  // The session manager asks the program itself, through a client of its own.
  std::string why;
  // Without an application id no client is registered. If registration yields null the window
  // works on without one, and the reason in why is not passed on.
  if (!spec.sessionAppId.empty()) sessionClient_ = RegisterSessionClient(spec.sessionAppId, session_, "", &why);
}

// Builds the grid and, below it, the message list. The icon fills column 0 over rows 0 to 2,
// captions start in column 1 and values in column 2. The status spans columns 2 to 4, while the
// bar spans only 2 and 3, which leaves column 4 of that row for the percentage.
GtkWidget* GtkShellView::MakePanel(const WindowSpec& spec) {
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(panel), 8);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 8);

  GtkWidget* icon = gtk_image_new();
  gtk_widget_set_name(icon, "icon");
  if (GdkPixbuf* pixbuf = ProgramIcon(spec.iconPath, 32)) {
    gtk_image_set_from_pixbuf(GTK_IMAGE(icon), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), icon, 0, 0, 1, 3);

  status_ = Value("status");
  size_ = Value("size");
  source_ = Value("source");
  page_ = Value("page");
  gtk_grid_attach(GTK_GRID(grid), Caption("Status:"), 1, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), status_, 2, 0, 3, 1);
  gtk_grid_attach(GTK_GRID(grid), Caption("Size:"), 1, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), size_, 2, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), Caption("Source:"), 3, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), source_, 4, 1, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), page_, 2, 2, 3, 1);

  bar_ = gtk_drawing_area_new();
  gtk_widget_set_name(bar_, "progress");
  gtk_widget_set_size_request(bar_, 160, 16);
  gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
  g_signal_connect(bar_, "draw", G_CALLBACK(OnDrawBar), this);
  percent_ = gtk_label_new("");
  gtk_widget_set_name(percent_, "percent");
  gtk_label_set_width_chars(GTK_LABEL(percent_), 5);
  gtk_label_set_xalign(GTK_LABEL(percent_), 0);
  gtk_grid_attach(GTK_GRID(grid), Caption("Percent Read:"), 1, 3, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), bar_, 2, 3, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), percent_, 4, 3, 1, 1);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  cancel_ = gtk_button_new_with_label("Cancel Job");
  gtk_widget_set_name(cancel_, "cancel");
  // There is nothing to cancel until ShowPanel brings a state with cancelEnabled set.
  gtk_widget_set_sensitive(cancel_, FALSE);
  pause_ = gtk_button_new_with_label("Pause");
  gtk_widget_set_name(pause_, "pause");
  g_signal_connect(cancel_, "clicked", G_CALLBACK(OnButton), this);
  g_signal_connect(pause_, "clicked", G_CALLBACK(OnButton), this);
  gtk_box_pack_start(GTK_BOX(buttons), cancel_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), pause_, FALSE, FALSE, 0);
  gtk_grid_attach(GTK_GRID(grid), buttons, 1, 4, 4, 1);
  gtk_box_pack_start(GTK_BOX(panel), grid, FALSE, FALSE, 0);

  gtk_box_pack_start(GTK_BOX(panel), Caption("Messages"), FALSE, FALSE, 0);
  rowsStore_ = gtk_list_store_new(1, G_TYPE_STRING);
  list_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rowsStore_));
  // The view took its own reference, so the one from creation is dropped and the store ends with
  // the view.
  g_object_unref(rowsStore_);
  gtk_widget_set_name(list_, "list");
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list_), FALSE);
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list_), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list_), -1, "", gtk_cell_renderer_text_new(), "text", 0,
                                              nullptr);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_name(scroll, "listframe");
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), list_);
  // Packed to expand, unlike the grid and the caption, so extra height goes to the list.
  gtk_box_pack_start(GTK_BOX(panel), scroll, TRUE, TRUE, 0);
  return panel;
}

// Sizes of 1 or less are placeholders from before the real layout. The flag keeps later
// allocations out: if the window opened 400 wide and was pulled to 520, the minimum would
// otherwise rise to 520 and it could not shrink back.
void GtkShellView::FirstSize(int width, int height) {
  if (sized_ || width <= 1 || height <= 1) return;
  sized_ = true;
  // The first size is the smallest; the list takes what the window grows by.
  GdkGeometry geometry = {};
  geometry.min_width = width;
  geometry.min_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

// Turns the shown rows into the new ones with few changes, so that the list is not rebuilt for
// each message. From {a, b, c} to {a, x}, same is 2: row 1 is rewritten and row 2 removed. From
// {a} to {a, b}, same is 1, b is appended and the list scrolls to it.
void GtkShellView::ShowRows(const std::vector<std::string>& rows) {
  GtkTreeModel* model = GTK_TREE_MODEL(rowsStore_);
  size_t same = std::min(rows.size(), rows_.size());
  // Taken now, because by the end rows_ has the same size as rows.
  bool appended = rows.size() > rows_.size();
  for (size_t i = 0; i < same; ++i) {
    if (rows[i] == rows_[i]) continue;
    GtkTreeIter it;
    if (gtk_tree_model_iter_nth_child(model, &it, nullptr, static_cast<gint>(i)))
      gtk_list_store_set(rowsStore_, &it, 0, DisplayText(rows[i]).c_str(), -1);
    rows_[i] = rows[i];
  }
  if (rows.size() < rows_.size()) {
    if (rows.empty()) {
      gtk_list_store_clear(rowsStore_);
    } else {
      GtkTreeIter it;
      // Removing a row moves the iterator to the one after it and returns false when none is left,
      // so the loop cuts the whole tail.
      if (gtk_tree_model_iter_nth_child(model, &it, nullptr, static_cast<gint>(rows.size())))
        while (gtk_list_store_remove(rowsStore_, &it)) {
        }
    }
    rows_.resize(rows.size());
  }
  // Starts from the count taken at the top, as rows_ grows inside this loop.
  for (size_t i = same; i < rows.size(); ++i) {
    gtk_list_store_insert_with_values(rowsStore_, nullptr, -1, 0, DisplayText(rows[i]).c_str(), -1);
    rows_.push_back(rows[i]);
  }
  if (appended) {
    // The newest row shows at the bottom.
    GtkTreePath* last = gtk_tree_path_new_from_indices(static_cast<gint>(rows.size() - 1), -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list_), last, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(last);
  }
}

void GtkShellView::ShowPanel(const PanelState& panel) {
  if (!window_) return;
  // The panel comes with every logged line; only changes are laid out again.
  SetLabel(status_, panel.status);
  SetLabel(size_, panel.size);
  SetLabel(source_, panel.source);
  SetLabel(page_, panel.pageText);
  SetLabel(percent_, panel.percentText);
  // Reads the button's own flag, the one the setter changes, not the effective state that also
  // depends on its parents.
  if (gtk_widget_get_sensitive(cancel_) != panel.cancelEnabled) gtk_widget_set_sensitive(cancel_, panel.cancelEnabled);
  // An empty text means no change: the button keeps its last label.
  if (!panel.pauseText.empty()) {
    std::string text = DisplayText(panel.pauseText);
    if (text != gtk_button_get_label(GTK_BUTTON(pause_))) gtk_button_set_label(GTK_BUTTON(pause_), text.c_str());
  }
  if (panel.progress != progress_) {
    // Stored before the redraw is queued, since OnDrawBar reads progress_ when the draw comes
    // later.
    progress_ = panel.progress;
    gtk_widget_queue_draw(bar_);
  }
  ShowRows(panel.list);
}

void GtkShellView::SetBusy(bool busy) {
  if (!window_) return;
  // A window that is not realized yet has no GdkWindow to carry a cursor.
  GdkWindow* window = gtk_widget_get_window(window_);
  if (!window) return;
  GdkCursor* cursor = busy ? WaitCursor(gdk_window_get_display(window)) : nullptr;
  // A null cursor takes the wait cursor off again. The GdkWindow keeps its own reference, so the
  // one from WaitCursor is dropped below.
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

// May be called again, as the destructor does after an explicit close: the second call finds both
// the splash and window_ already null.
void GtkShellView::CloseWindow() {
  splash_.reset();
  if (window_) gtk_widget_destroy(window_);  // the destroy handler clears window_
}

}  // namespace

std::unique_ptr<ShellView> OpenGtkWindow(const WindowSpec& spec, ShellCommands& commands) {
  return std::make_unique<GtkShellView>(spec, commands);
}
