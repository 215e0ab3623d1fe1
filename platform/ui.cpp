// The headless view.
#include "platform/ui.h"

#include <cstdio>

// Prints information and, when asked for, list lines to stderr, and switches entries of a caller's
// menu on or off by position or id.
void HeadlessView::ShowInfo(const std::string& text) {
  std::fprintf(stderr, "%s%s", text.c_str(), !text.empty() && text.back() == '\n' ? "" : "\n");
}

void HeadlessView::ListLine(const std::string& line) {
  if (showList_) std::fprintf(stderr, "%s\n", line.c_str());
}

bool EnableMenuItemAt(MenuSpec& menu, size_t position, bool enabled) {
  if (position >= menu.items.size()) return false;
  menu.items[position].enabled = enabled;
  return true;
}

bool EnableMenuItemById(MenuSpec& menu, int32_t id, bool enabled) {
  bool found = false;
  for (MenuItem& item : menu.items) {
    // A separator keeps the default id 0, so without the text test a search for id 0 would count
    // it as found.
    if (item.text.empty() || item.id != id) continue;
    item.enabled = enabled;
    found = true;
  }
  return found;
}
