// Test hooks: finding widgets, answering choosers, screenshots.
#include "platform/gtk/gtktesting.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/gtk/gtkmodal.h"

namespace gtktesting {

namespace {

// Lives on FindByName's stack for one search. `name` is borrowed from the caller, and a set
// `found` tells the remaining visits to stop.
struct Search {
  const std::string* name;
  GtkWidget* found;
};

void Visit(GtkWidget* w, gpointer data);

// Depth first, and the first match wins, so with duplicate names the earlier widget in the walk is
// returned.
void Look(GtkWidget* w, Search* s) {
  if (s->found) return;
  const gchar* name = gtk_widget_get_name(w);
  if (name && *s->name == name) {
    s->found = w;
    return;
  }
  // A submenu is not a child of its menu item, so the container walk below would miss it.
  if (GTK_IS_MENU_ITEM(w))
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) Look(sub, s);
  // forall also reaches the internal children of composite widgets. It can't be broken off, which
  // is why Look returns at once when something is found.
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), Visit, s);
}

void Visit(GtkWidget* w, gpointer data) { Look(w, static_cast<Search*>(data)); }

}  // namespace

GtkWidget* FindByName(GtkWidget* root, const std::string& name) {
  if (!root) return nullptr;
  Search s{&name, nullptr};
  Look(root, &s);
  return s.found;
}

// RunDialog controls are found by a widget name made from the id: 5 is looked up as "ctl5".
GtkWidget* ControlWidget(GtkWidget* dialog, int id) { return FindByName(dialog, "ctl" + std::to_string(id)); }

GtkWidget* MainWindow() { return GTK_WIDGET(MainGtkWindow()); }

std::string BoxText(GtkWidget* box) {
  gchar* text = nullptr;
  // g_object_get hands out a copy of the string, which is freed below.
  g_object_get(box, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void Flush() {
  // Bounded, so that events which keep queuing new ones can't hold a test here forever.
  for (int i = 0; i < 10000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

void Settle(GtkWidget* widget) {
  GdkDisplay* display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
  // A round trip brings every event the display sent for what was asked
  // before it; those events may ask again.
  for (int i = 0; i < 1000; ++i) {
    if (display) gdk_display_sync(display);
    // Nothing pending right after a round trip means that the display has no answer left to
    // deliver. Otherwise the events are run and the display is asked again, up to 1000 times.
    if (!gtk_events_pending()) return;
    Flush();
  }
}

namespace {

void FrameDrawn(GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }

}  // namespace

// Counts "after-paint" signals of the widget's frame clock and runs the loop until the first one
// arrives.
bool WaitForFrame(GtkWidget* widget) {
  GdkFrameClock* clock = widget ? gtk_widget_get_frame_clock(widget) : nullptr;
  if (!clock) return false;
  // The events run while waiting may unrealize the widget, so the clock is kept alive until the
  // handler is off.
  g_object_ref(clock);
  int frames = 0;
  gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(FrameDrawn), &frames);
  // Asks for a layout phase as well as a redraw, so pending size changes are settled in the frame
  // that is waited for.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
  gtk_widget_queue_draw(widget);
  bool drawn = WaitUntil([&] { return frames > 0; });
  // Has to happen before returning, since the handler writes to the local `frames`.
  g_signal_handler_disconnect(clock, handler);
  g_object_unref(clock);
  return drawn;
}

// Tests `done` before anything else, so a condition that already holds returns true without
// running the loop. The short sleep between rounds keeps the wait from using a full core.
bool WaitUntil(const std::function<bool()>& done) {
  // A generous deadline: only a wait that fails ever reaches it.
  gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    Flush();
    g_usleep(2000);
  }
  return true;
}

// Works in two steps: hand the chooser the path, then run the loop until it reports that same
// path, and only then accept. An early accept could return before the folder is loaded.
bool AnswerChooser(GtkWidget* chooser, const std::string& path) {
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  bool taken = false;
  if (gtk_file_chooser_get_action(fc) == GTK_FILE_CHOOSER_ACTION_SAVE) {
    // A new name goes into the name entry, as a person types it.
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* base = g_path_get_basename(path.c_str());
    // "/tmp/a.pdf" is split into folder "/tmp" and name "a.pdf". The name entry takes UTF-8 only,
    // so other bytes are refused here.
    taken = g_utf8_validate(base, -1, nullptr) && gtk_file_chooser_set_current_folder(fc, folder);
    if (taken) gtk_file_chooser_set_current_name(fc, base);
    g_free(folder);
    g_free(base);
  } else {
    taken = gtk_file_chooser_set_filename(fc, path.c_str());
  }
  if (!taken) {

    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return false;
  }
  // The chooser loads folders in the background; wait until it holds the name.
  gint64 until = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (g_get_monotonic_time() < until) {
    gchar* now = gtk_file_chooser_get_filename(fc);

    // An exact comparison with the absolute name the chooser returns, so `path` must be absolute
    // and in the same spelling; otherwise the loop runs out its minute and cancels.
    bool there = now && path == now;
    g_free(now);
    if (there) {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      return true;
    }
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  // Not taken: the chooser is cancelled rather than left open.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  return false;
}

void Respond(GtkWidget* dialog, int response) { gtk_dialog_response(GTK_DIALOG(dialog), response); }

// The caller owns the returned surface and must destroy it.
cairo_surface_t* Render(GtkWidget* widget) {
  if (!widget) return nullptr;
  // Let a new size reach the X server and come back before drawing.
  Settle(widget);
  // Lay out now what changed since the last frame.
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (GTK_IS_CONTAINER(top)) gtk_container_check_resize(GTK_CONTAINER(top));
  int width = gtk_widget_get_allocated_width(widget);
  int height = gtk_widget_get_allocated_height(widget);
  // GTK reports a size of 1 by 1 for a widget that has not been laid out, so that counts as no
  // size.
  if (width <= 1 || height <= 1) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// An existing picture of the same name is overwritten. Without QUOR_BUILD_DIR nothing is drawn or
// written.
bool SaveScreenshot(GtkWidget* widget, const std::string& name) {
  const char* build = std::getenv("QUOR_BUILD_DIR");
  if (!widget || !build || !*build) return false;
  std::string folder = std::string(build) + "/tests/screens";
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return false;
  cairo_surface_t* surface = Render(widget);
  if (!surface) return false;
  bool ok = cairo_surface_write_to_png(surface, (folder + "/" + name + ".png").c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

// Builds the event by hand and delivers it straight to `window`, without going through the
// display. The key's shift level is not looked at, so a shifted key needs GDK_SHIFT_MASK in
// `mods`.
bool PressKey(GtkWidget* window, guint keyval, GdkModifierType mods) {
  GdkWindow* gdkWindow = gtk_widget_get_window(window);
  if (!gdkWindow) return false;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(window)), keyval, &keys,
                                         &count) ||
      count == 0)
    return false;
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(gdkWindow));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = mods;
  event->key.keyval = keyval;
  event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  event->key.group = static_cast<guint8>(keys[0].group);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window));
  if (seat) gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  g_free(keys);
  gboolean handled = gtk_widget_event(window, event);
  gdk_event_free(event);
  return handled;
}

// Sends only the focus-out event; the window's own record of its focus widget is not changed here.
void Leave(GtkWidget* widget) {
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  GdkWindow* w = gtk_widget_get_window(widget);
  event->focus_change.window = w ? GDK_WINDOW(g_object_ref(w)) : nullptr;
  event->focus_change.send_event = TRUE;
  event->focus_change.in = FALSE;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

}  // namespace gtktesting
