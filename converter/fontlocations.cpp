// The Font Locations dialog's model.
#include "converter/fontlocations.h"

#include "converter/fontcd.h"
#include "converter/fontlookup.h"
#include "converter/fontmaps.h"
#include "converter/shell.h"

// The model edits a copy of the folder list; the shared table, the stored list and the maps change
// only in Ok, and only if something was changed.
FontLocationsModel::FontLocationsModel(bool shiftHeld) : list_(FontFolderTableList()) {
  if ((Prefs().lookForFontCDs || shiftHeld) && FindFontCollectionCD(&list_)) changed_ = true;
}

std::string FontLocationsModel::DisplayText(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(list_.size())) return "";
  return AbbreviatePath(list_[static_cast<size_t>(index)]);
}

bool FontLocationsModel::ShowsFolderPicture(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(list_.size()) && IsFolder(list_[static_cast<size_t>(index)]);
}

bool FontLocationsModel::Add(const std::string& folder) {
  // The limit comes first, so a full list refuses without a message.
  if (!CanAdd() || !CheckFontFolder(true, folder, list_)) return false;
  list_.push_back(folder);
  FontPaths().chooserFolder = folder;
  changed_ = true;
  return true;
}

void FontLocationsModel::Remove() {
  if (!CanRemove()) return;
  removed_.push_back(list_[static_cast<size_t>(selection_)]);
  list_.erase(list_.begin() + selection_);
  // Removing the only folder gives -1, which turns CanRemove off.
  if (selection_ >= static_cast<int32_t>(list_.size())) selection_ = static_cast<int32_t>(list_.size()) - 1;
  changed_ = true;
}

void FontLocationsModel::Ok() {
  if (!changed_) return;
  SettingsFile& maps = FontMapSettings();
  for (auto it = removed_.rbegin(); it != removed_.rend(); ++it) maps.RemoveGroup(*it);
  maps.Save();
  // The refresh works on the table, so the new list goes in first.
  SetFontFolderTable(list_);
  ShowFontTableStatus();
  if (RefreshFolderFontMaps() != 0) RebuildAllFolderFontMaps();
  RestoreFontTableStatus();
  SaveFontFolderList(list_);
  // Reads the table and the maps, so it must follow the rebuild.
  SetFontAccessFolders();
}
