// Dropped files.
#include "platform/gtk/gtkdrop.h"

#include <cstring>
#include <utility>

namespace {

bool LocalHost(const char* host) {
  return host == nullptr || *host == '\0' || g_ascii_strcasecmp(host, "localhost") == 0 ||
         std::strcmp(host, g_get_host_name()) == 0;
}

// The keyboard modifiers now, read from the pointer the drop came with.
GdkModifierType DropModifiers(GtkWidget* widget, GdkDragContext* context) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return GdkModifierType(0);
  GdkDevice* device = context ? gdk_drag_context_get_device(context) : nullptr;
  // Without a device from the drag context, the default seat's pointer is asked instead.
  if (!device) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  }
  if (!device) return GdkModifierType(0);
  // The position query below needs a pointer, so a keyboard is exchanged for the pointer paired
  // with it.
  if (gdk_device_get_source(device) == GDK_SOURCE_KEYBOARD) device = gdk_device_get_associated_device(device);
  GdkModifierType mask = GdkModifierType(0);
  gdk_window_get_device_position(window, device, nullptr, nullptr, &mask);
  return mask;
}

// One drop waiting for the idle callback. It lives on the heap because the weak pointer is
// registered at the address of its widget field, which must not move.
struct PendingDrop {
  DropHandler* handler;
  std::vector<std::string> paths;
  bool shift;
  bool ctrl;
  GtkWidget* widget;  // cleared when the widget goes away
};

gboolean ReportDrop(gpointer data) {
  auto* drop = static_cast<PendingDrop*>(data);
  // The handler is only promised to outlive the widget, so it is not called once the widget has
  // gone.
  if (drop->widget) {
    // Unregistered before the delete; otherwise GObject would later write null into freed memory.
    g_object_remove_weak_pointer(G_OBJECT(drop->widget), reinterpret_cast<gpointer*>(&drop->widget));
    (*drop->handler)(drop->paths, drop->shift, drop->ctrl);
  }
  delete drop;
  return G_SOURCE_REMOVE;
}

void OnDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                    guint, gpointer user) {
  if (!data || gtk_selection_data_get_format(data) != 8) return;
  if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  if (!bytes || length <= 0) return;
  std::vector<std::string> paths = FilesFromUriList(std::string(reinterpret_cast<const char*>(bytes), length));
  if (paths.empty()) return;
  // Read now and not in ReportDrop, since the keys may have been released by then.
  GdkModifierType mods = DropModifiers(widget, context);
  // Reported once the drop is finished, so that a dialog it opens does not hold the drag.
  auto* drop = new PendingDrop{static_cast<DropHandler*>(user), std::move(paths), (mods & GDK_SHIFT_MASK) != 0,
                               (mods & GDK_CONTROL_MASK) != 0, widget};
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&drop->widget));
  g_idle_add(ReportDrop, drop);
}

}  // namespace

std::vector<std::string> FilesFromUriList(const std::string& data) {
  std::vector<std::string> out;
  // A NUL ends the list as it ends a C string.
  std::string text = data.substr(0, data.find('\0'));
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  for (gchar** u = uris; u && *u; ++u) {
    gchar* host = nullptr;
    // Gives null for anything but a valid file URI, including one with an escaped slash such as
    // a%2Fb, so those entries are left out.
    gchar* path = g_filename_from_uri(*u, &host, nullptr);
    if (path && LocalHost(host)) out.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return out;
}

void AcceptFileDrops(GtkWidget* widget, DropHandler* handler) {
  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // With all defaults GTK handles the motion, the drop and the finish itself, so OnDataReceived
  // never has to finish the drag.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDataReceived), handler);
}
