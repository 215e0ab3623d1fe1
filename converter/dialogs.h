// The Preferences and About dialogs as models; a view shows them.
#pragma once
#include <array>
#include <string>

// Check boxes 800 to 802: RestartAfterError, AlertForWatchedFolders, AlertForVolumeFull.
class PreferencesModel {
 public:
  PreferencesModel();
  bool Checked(int box) const { return checked_[Index(box)]; }
  // A click toggles the box and marks the dialog changed.
  void Click(int box);
  // Writes the states into the preferences and the settings only when something was clicked.
  void Ok();
  void Cancel() {}

 private:
  static size_t Index(int box) { return static_cast<size_t>(box - 800) < 3 ? static_cast<size_t>(box - 800) : 0; }
  std::array<bool, 3> checked_{};
  bool changed_ = false;
};

// The About box's text lines: control 705 and the three notice lines 706 to 708.
std::array<std::string, 4> AboutLines();
