// Preferences and About.
#include "converter/dialogs.h"

#include "converter/shell.h"

// Dialog edits work on a copy: the constructor reads the preferences, clicks change only the copy,
// and Ok writes it back, so Cancel has nothing to undo.
PreferencesModel::PreferencesModel() {
  checked_ = {Prefs().restartAfterError != 0, Prefs().alertForWatchedFolders != 0, Prefs().alertForVolumeFull != 0};
}

void PreferencesModel::Click(int box) {
  checked_[Index(box)] = !checked_[Index(box)];
  changed_ = true;
}

void PreferencesModel::Ok() {
  // A box clicked twice is back at its old state but still counts as changed and is written.
  if (!changed_) return;
  Prefs().restartAfterError = checked_[0];
  Prefs().alertForWatchedFolders = checked_[1];
  Prefs().alertForVolumeFull = checked_[2];
  WritePreferences();
}

std::array<std::string, 4> AboutLines() {
  return {ShellString(1), ShellString(0), "Converts PostScript and EPS print files to PDF.",
          "Runs on Linux; the hand-over socket takes jobs from vaprwatch."};
}
