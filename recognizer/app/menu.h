// A window's menu bar as the language library describes it: popups of
// items, each item a command id and its text, greyed or enabled as the
// window answers when a popup opens.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t kMenuPopups = 16;
constexpr int32_t kMenuItems = 64;
constexpr int32_t kMenuTextChars = 63;

struct kwMenuItem {
  int32_t id = 0;     // 0: a separator
  int32_t popup = 0;  // the popup it belongs to
  uint8_t enabled = 1;
  char text[kMenuTextChars + 1] = {};
};

class kwMenu {
 public:
  // The menu of the name in the language library (from the "ui" pool);
  // none when the library has no such menu, a line of it is not understood
  // or out of memory.
  static kwMenu* Load(const char* name);
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  int32_t PopupCount() const { return popups_; }
  const char* PopupText(int32_t popup) const { return popup >= 0 && popup < popups_ ? popupText_[popup] : ""; }
  int32_t ItemCount() const { return items_; }
  const kwMenuItem& Item(int32_t index) const { return item_[index]; }
  // The item of a command id (a separator is no command), none without it.
  const kwMenuItem* FindItem(int32_t id) const;
  void EnableItem(int32_t id, bool enabled);

 private:
  kwMenu() = default;
  int32_t popups_ = 0;
  char popupText_[kMenuPopups][kMenuTextChars + 1] = {};
  int32_t items_ = 0;
  kwMenuItem item_[kMenuItems];
};
