// UTF-8 for display.
#include "platform/gtk/gtktext.h"

#include <glib.h>

std::string DisplayText(const std::string& text) {
  // With a length given, an embedded NUL counts as invalid too.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// For showing only: the result may differ from the bytes on disk, so files must still be opened by
// `path`.
std::string DisplayFileName(const std::string& path) {
  gchar* shown = g_filename_display_name(path.c_str());
  std::string out(shown);
  g_free(shown);
  return out;
}
