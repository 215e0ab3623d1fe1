// Modal dialogs and the test hook that runs when one is shown.
#include "platform/gtk/gtkmodal.h"

#include <functional>
#include <utility>
#include <vector>

#include "platform/gtk/gtktesting.h"

namespace {

GtkWindow* g_parent = nullptr;
std::vector<GtkWindow*> g_running;  // modal dialogs now running, innermost last
std::function<void(GtkWidget*)> g_nextModal;

struct HookCall {
  std::function<void(GtkWidget*)> hook;
  GtkWidget* dialog;  // cleared when the dialog goes away
  int waits = 0;
};

gboolean RunHook(gpointer data) {
  auto* call = static_cast<HookCall*>(data);
  if (call->dialog && !gtk_widget_get_mapped(call->dialog) && ++call->waits < 200) return G_SOURCE_CONTINUE;
  if (call->dialog) {
    g_object_remove_weak_pointer(G_OBJECT(call->dialog), reinterpret_cast<gpointer*>(&call->dialog));
    gtktesting::Flush();
    call->hook(call->dialog);
  }
  delete call;
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkWindow* ModalParent() { return g_running.empty() ? g_parent : g_running.back(); }

GtkWindow* MainGtkWindow() { return g_parent; }

void SetMainWindow(GtkWindow* window) {
  if (g_parent) g_object_remove_weak_pointer(G_OBJECT(g_parent), reinterpret_cast<gpointer*>(&g_parent));
  g_parent = window;
  if (g_parent) g_object_add_weak_pointer(G_OBJECT(g_parent), reinterpret_cast<gpointer*>(&g_parent));
}

gint RunModal(GtkDialog* dialog) {
  GtkWindow* owner = ModalParent();
  if (owner && owner != GTK_WINDOW(dialog)) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (g_nextModal) {
    auto* call = new HookCall{std::exchange(g_nextModal, nullptr), GTK_WIDGET(dialog)};
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&call->dialog));
    g_timeout_add(10, RunHook, call);
  }
  g_running.push_back(GTK_WINDOW(dialog));
  gint response = gtk_dialog_run(dialog);
  g_running.pop_back();
  return response;
}

GdkCursor* WaitCursor(GdkDisplay* display) {
  if (GdkCursor* c = gdk_cursor_new_from_name(display, "wait")) return c;
  if (GdkCursor* c = gdk_cursor_new_from_name(display, "progress")) return c;
  return gdk_cursor_new_for_display(display, GDK_WATCH);
}

void gtktesting::OnNextModal(std::function<void(GtkWidget*)> f) { g_nextModal = std::move(f); }
