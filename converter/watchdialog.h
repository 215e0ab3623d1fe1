// The Watched Folders dialog and the missing-folders alert as models; a view binds its controls by these ids.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converter/joboptions.h"
#include "converter/watchfolders.h"

// Control ids.
enum WatchedFoldersControl : int32_t {
  kWfOk = 1,
  kWfCancel = 2,
  kWfInterval = 301,
  kWfMoved = 302,
  kWfDeleted = 303,
  kWfPurge = 304,
  kWfPurgeAge = 305,
  kWfList = 306,
  kWfAdd = 307,
  kWfRemove = 308,
  kWfEditOptions = 309,
  kWfClearOptions = 310,
};

// The mark drawn before a list entry.
enum WatchedFolderMark : int32_t {
  kMarkNone = 0,     // the folder does not exist
  kMarkWatched = 1,  // it exists and uses the default options
  kMarkChanged = 2,  // it has options of its own
};

// What is to happen to a folder's own options at OK.
enum FolderOptionsState : uint8_t {
  kOptionsUnchanged = 0,
  kOptionsEdited = 1,   // the record held here is written as its dprefs
  kOptionsRemoved = 2,  // its dprefs is deleted; it uses the defaults
};

// The folder check of Add Folder: the folder to list (an "in" folder gives
// its parent; in and out made), or empty with the message shown.
std::string ValidateNewFolder(const std::string& chosen, const std::vector<std::string>& listed);

class WatchedFoldersModel {
 public:
  // Works on a copy of the current settings; values out of range are
  // brought into range with their messages.
  WatchedFoldersModel();
  ~WatchedFoldersModel();

  // Readable state.
  std::string Text(int32_t id) const;
  int32_t TextLimit(int32_t id) const { return id == kWfPurgeAge ? 3 : 5; }
  bool Checked(int32_t id) const;
  bool Enabled(int32_t id) const;
  int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
  const std::string& RowFolder(int32_t row) const { return rows_[static_cast<size_t>(row)].folder; }
  std::string RowText(int32_t row) const;  // the abbreviated folder
  WatchedFolderMark RowMark(int32_t row) const { return rows_[static_cast<size_t>(row)].mark; }
  FolderOptionsState RowState(int32_t row) const { return rows_[static_cast<size_t>(row)].state; }
  int32_t Selected() const { return selected_; }
  // Where the folder chooser starts: the last folder added.
  const std::string& ChooserStart() const { return lastAdded_; }
  const WatchedFolderSettings& Settings() const { return settings_; }
  bool Changed() const { return changed_; }

  // Inputs.
  // Edits 301 and 305: the text is kept to its digits (at most the limit).
  void SetText(int32_t id, const std::string& text);
  // An edit lost the focus: its number is taken (0 when none).
  void KillFocus(int32_t id);
  // Radios 302 and 303, check box 304, buttons 308 and 310.
  void Click(int32_t id);
  void Select(int32_t row);
  // A double click selects the row; true when the view is to run Edit Options for it.
  bool DoubleClick(int32_t row);
  // Add Folder with the folder the chooser gave; false when refused or at 100 folders.
  bool AddFolder(const std::string& chosen);

  // Edit Options (also a double click): the view runs the Job Options dialog
  // on the record these fill. The source: the folder's record held here, the
  // defaults for a folder cleared here, else the settings under its dprefs.
  bool FolderUsesDefaults(int32_t row) const { return RowState(row) == kOptionsRemoved; }
  const JobOptionsRecord* HeldFolderOptions(int32_t row) const;
  void LoadFolderOptions(int32_t row, JobOptionsRecord* working) const;
  // The dialog ended with OK and changed options: the record is taken over.
  void StoreFolderOptions(int32_t row, JobOptionsRecord* edited);

  // OK: clamps, saves the settings and writes or deletes the dprefs files. Cancel drops everything.
  void Ok();
  void Cancel() {}

 private:
  struct Row {
    std::string folder;
    WatchedFolderMark mark = kMarkNone;
    FolderOptionsState state = kOptionsUnchanged;
    std::unique_ptr<JobOptionsRecord> options;
  };
  static WatchedFolderMark MarkOf(const std::string& folder);
  void TakeNumber(int32_t id);
  bool HasRow() const { return selected_ >= 0 && selected_ < RowCount(); }

  WatchedFolderSettings settings_;
  std::vector<Row> rows_;
  std::string intervalText_, ageText_;
  int32_t selected_ = -1;
  std::string lastAdded_;
  bool changed_ = false;
  bool optionsChanged_ = false;
};

// The alert shown when watched folders are missing at start.
class WatchedFolderAlertModel {
 public:
  static constexpr int32_t kOpenList = 1220;
  std::array<std::string, 2> Lines() const {
    return {"Some watched folders could not be watched", "because the folders were not found."};
  }
  // OK or "Open List": the alert closes; true when the Watched Folders dialog is to run.
  bool Click(int32_t id) const { return id == kOpenList; }
};
