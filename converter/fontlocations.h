// The Font Locations dialog as a model: the folder list, Add and Remove, and OK that rebuilds the maps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "converter/fontfolders.h"

class FontLocationsModel {
 public:
  // Copies the table's folders; with LookForFontCDs on or Shift held, looks
  // for a collection CD first.
  explicit FontLocationsModel(bool shiftHeld = false);

  const FontFolderList& Folders() const { return list_; }
  // The list's display form of one folder (shortened past 30 characters)
  // and whether the folder exists (the folder picture).
  std::string DisplayText(int32_t index) const;
  bool ShowsFolderPicture(int32_t index) const;

  bool CanAdd() const { return list_.size() < static_cast<size_t>(kMaxFontFolders); }
  bool CanRemove() const { return selection_ >= 0 && selection_ < static_cast<int32_t>(list_.size()); }
  int32_t Selection() const { return selection_; }
  void Select(int32_t index) { selection_ = index; }
  bool Changed() const { return changed_; }

  // The folder the chooser gave; false when refused (the reason was shown).
  bool Add(const std::string& folder);
  void Remove();
  // Applies a changed list: removed folders' maps go, the table and maps are
  // brought up to date, the list is saved and jobs reach the new folders.
  void Ok();
  void Cancel() {}

 private:
  FontFolderList list_;
  FontFolderList removed_;
  int32_t selection_ = -1;
  bool changed_ = false;
};
