// Modal dialogs and the test hook that runs when one is shown.
#include "platform/gtk/gtkmodal.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtktesting.h"

namespace {

// Held through a weak pointer, not a reference: it turns null by itself when the window is
// finalized.
GtkWindow* g_mainWindow = nullptr;
std::vector<GtkWindow*> g_running;  // modal dialogs now running, innermost last
std::function<void(GtkWidget*)> g_nextModal;
// Tests: a modal nobody answers is reported and closed after this long.
guint g_unansweredSeconds = 0;
std::function<void(const std::string&)> g_reportUnanswered;

// State of one pending hook, owned by the timeout that runs RunHook and deleted there.
struct HookCall {
  std::function<void(GtkWidget*)> hook;
  GtkWidget* dialog;  // cleared when the dialog goes away
  int waits = 0;
};

gboolean RunHook(gpointer data) {
  auto* call = static_cast<HookCall*>(data);
  // Polls every 10 ms until the dialog is mapped. The 200th call goes ahead even if it isn't, so
  // the wait ends after about two seconds.
  if (call->dialog && !gtk_widget_get_mapped(call->dialog) && ++call->waits < 200) return G_SOURCE_CONTINUE;
  if (call->dialog) {
    // Must come before `delete call`, or the dialog would later write null into freed memory. If
    // the dialog is already gone, the hook is dropped without running.
    g_object_remove_weak_pointer(G_OBJECT(call->dialog), reinterpret_cast<gpointer*>(&call->dialog));
    gtktesting::Flush();
    call->hook(call->dialog);
  }
  delete call;
  return G_SOURCE_REMOVE;
}

struct Guard {
  GtkWidget* dialog;  // cleared when the dialog goes away
};

gboolean CloseUnanswered(gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (guard->dialog) {
    const gchar* title = gtk_window_get_title(GTK_WINDOW(guard->dialog));
    if (g_reportUnanswered) g_reportUnanswered(title ? title : "");
    // Ends the gtk_dialog_run in RunModal as the close button would; the report has already gone
    // out by then.
    gtk_dialog_response(GTK_DIALOG(guard->dialog), GTK_RESPONSE_DELETE_EVENT);
  }
  return G_SOURCE_REMOVE;
}

// The source's destroy notify, so it runs both after CloseUnanswered fires and when RunModal
// removes the timeout early.
void FreeGuard(gpointer data) {
  auto* guard = static_cast<Guard*>(data);
  if (guard->dialog) g_object_remove_weak_pointer(G_OBJECT(guard->dialog), reinterpret_cast<gpointer*>(&guard->dialog));
  delete guard;
}

}  // namespace

GtkWindow* ModalParent() { return g_running.empty() ? g_mainWindow : g_running.back(); }

GtkWindow* MainGtkWindow() { return g_mainWindow; }

void SetMainWindow(GtkWindow* window) {
  // The old window's weak pointer goes first, since its end would otherwise clear the variable
  // while it holds the new window.
  if (g_mainWindow) g_object_remove_weak_pointer(G_OBJECT(g_mainWindow), reinterpret_cast<gpointer*>(&g_mainWindow));
  g_mainWindow = window;
  if (g_mainWindow) g_object_add_weak_pointer(G_OBJECT(g_mainWindow), reinterpret_cast<gpointer*>(&g_mainWindow));
}

gint RunModal(GtkDialog* dialog) {
  // Read before the dialog is pushed on `g_running`, so that a nested dialog gets the one beneath
  // it as owner and not itself.
  GtkWindow* owner = ModalParent();
  if (owner && owner != GTK_WINDOW(dialog)) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  guint guard = 0;
  if (g_nextModal) {
    // The exchange empties `g_nextModal` at once, so a dialog opened from inside the hook doesn't
    // run it again. A dialog with a hook gets no unanswered timeout.
    auto* call = new HookCall{std::exchange(g_nextModal, nullptr), GTK_WIDGET(dialog)};
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&call->dialog));
    g_timeout_add(10, RunHook, call);
  } else if (g_unansweredSeconds > 0) {
    auto* g = new Guard{GTK_WIDGET(dialog)};
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&g->dialog));
    guard = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, g_unansweredSeconds, CloseUnanswered, g, FreeGuard);
  }
  g_running.push_back(GTK_WINDOW(dialog));
  gint response = gtk_dialog_run(dialog);
  g_running.pop_back();
  if (guard) {
    // Looked up by id because the timeout may have fired and removed itself already; then there is
    // nothing to destroy.
    if (GSource* s = g_main_context_find_source_by_id(nullptr, guard)) g_source_destroy(s);
  }
  return response;
}

GdkCursor* WaitCursor(GdkDisplay* display) {
  // gdk_cursor_new_from_name gives null when the theme lacks the name, hence the chain down to the
  // built-in watch.
  if (GdkCursor* c = gdk_cursor_new_from_name(display, "wait")) return c;
  if (GdkCursor* c = gdk_cursor_new_from_name(display, "progress")) return c;
  return gdk_cursor_new_for_display(display, GDK_WATCH);
}

// Holds one hook at most: a second call before a dialog shows replaces the first.
void gtktesting::OnNextModal(std::function<void(GtkWidget*)> f) { g_nextModal = std::move(f); }

void gtktesting::CloseUnansweredModals(unsigned seconds, std::function<void(const std::string& title)> report) {
  g_unansweredSeconds = seconds;
  g_reportUnanswered = std::move(report);
}
