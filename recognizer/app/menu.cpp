/*
 * Builds a menu from the tab-separated lines of a MENU resource and finds or greys its items by
 * command id. Load reads the lines in order and remembers whether a popup is open; one line it
 * cannot accept discards the whole menu, so callers get a complete menu or null.
 */
#include "recognizer/app/menu.h"

#include <cstdlib>
#include <cstring>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/resstring.h"

namespace {

// A command id of 1 to 65535 as the whole field.
bool ParseId(const char* field, int32_t* id) {
  char* end = nullptr;
  const long v = std::strtol(field, &end, 10);
  // Refuses an empty field and trailing characters such as "30x1"; 0 is refused because it marks
  // separators.
  if (end == field || *end || v < 1 || v > 65535) return false;
  *id = static_cast<int32_t>(v);
  return true;
}

bool CopyField(char* to, const char* text) {
  // 63 characters and the terminator just fill the field; longer text is refused, not cut.
  if (std::strlen(text) > static_cast<size_t>(kMenuTextChars)) return false;
  std::strcpy(to, text);
  return true;
}

}  // namespace

void* kwMenu::operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ui); }
void kwMenu::operator delete(void* block) noexcept { PoolFree(block); }

kwMenu* kwMenu::Load(const char* name) {
  const char* body = FindLanguageResource("MENU", name);
  if (!body) return nullptr;
  kwMenu* menu = new kwMenu();
  if (!menu) return nullptr;
  char line[256];
  bool inPopup = false, good = true;
  while (good && NextResourceLine(&body, line, sizeof line)) {
    if (!line[0] || line[0] == '#') continue;
    char* tab = std::strchr(line, '\t');
    if (tab) *tab++ = 0;
    if (std::strcmp(line, "POPUP") == 0) {
      good = !inPopup && tab && menu->popups_ < kMenuPopups && CopyField(menu->popupText_[menu->popups_], tab);
      inPopup = true;
      // The count also grows for a refused line, but then the loop ends and the menu is deleted.
      ++menu->popups_;
    } else if (std::strcmp(line, "ENDPOPUP") == 0) {
      good = inPopup;
      inPopup = false;
    } else if (std::strcmp(line, "SEPARATOR") == 0 || std::strcmp(line, "ITEM") == 0) {
      good = inPopup && menu->items_ < kMenuItems;
      if (!good) break;
      kwMenuItem& item = menu->item_[menu->items_++];
      item.popup = menu->popups_ - 1;
      if (line[0] == 'I') {
        // For "ITEM", tab holds "3001\tClose" and is split again into id and text.
        char* text = tab ? std::strchr(tab, '\t') : nullptr;
        if (text) *text++ = 0;
        good = text && ParseId(tab, &item.id) && CopyField(item.text, text);
      }
    } else {
      good = false;
    }
  }
  if (!good || inPopup) {
    delete menu;
    return nullptr;
  }
  return menu;
}

const kwMenuItem* kwMenu::FindItem(int32_t id) const {
  // Without this test, 0 would match the first separator.
  if (id == 0) return nullptr;
  for (int32_t i = 0; i < items_; ++i)
    if (item_[i].id == id) return &item_[i];
  return nullptr;
}

void kwMenu::EnableItem(int32_t id, bool enabled) {
  // Runs through to the end, so items sharing an id all change.
  for (int32_t i = 0; i < items_; ++i)
    if (id != 0 && item_[i].id == id) item_[i].enabled = enabled ? 1 : 0;
}
