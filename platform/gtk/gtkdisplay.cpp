// Opening GTK on the default display.
#include <gtk/gtk.h>

#include "platform/gtk/gtkview.h"

bool GtkOpenDisplay(std::string* why) {
  static bool opened = false;
  if (opened) return true;
  if (!gtk_init_check(nullptr, nullptr)) {
    if (why) *why = "no display";
    return false;
  }
  // The windows' class, as the window manager sees it.
  gdk_set_program_class("Vapriller");
  opened = true;
  return true;
}
