// The Watched Folders dialog and the missing-folders alert over their models.
#pragma once
#include <optional>

#include "converter/watchdialog.h"
#include "platform/dialog.h"

// Row pictures: a folder with the default options, one with its own.
inline constexpr const char* kWatchedIcon = "folder";
inline constexpr const char* kChangedIcon = "document-properties";

DialogSpec WatchedFoldersDialogSpec();
class WatchedFoldersProc : public DialogProc {
 public:
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
  const WatchedFoldersModel* Model() const { return model_ ? &*model_ : nullptr; }

 private:
  void Fill(DialogControls& c);
  void UpdateButtons(DialogControls& c);
  void EditOptions(DialogControls& c);
  std::optional<WatchedFoldersModel> model_;
};

DialogSpec WatchedFolderAlertSpec();
class WatchedFolderAlertProc : public DialogProc {
 public:
  void OnInit(DialogControls& c) override {}
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
};

int32_t RunWatchedFoldersDialog();
// The alert; "Open List" runs the Watched Folders dialog after it.
void RunWatchedFolderAlert();
