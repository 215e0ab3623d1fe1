// The Job Options dialog: four pages over a working copy of a job options record.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "converter/joboptions.h"
#include "platform/dialog.h"

constexpr int32_t kJobOptionsDefaults = 2000;

class JobOptionsPage;

DialogSpec JobOptionsDialogSpec();

// A watched folder's options as the Job Options dialog sees them.
struct FolderJobOptions {
  JobOptionsRecord* record = nullptr;  // the folder's record; OK with changes moves the options here
  bool held = false;                   // *record holds the folder's own options
  bool usesDefaults = false;           // the folder's own options were cleared
  std::string dprefsPath;              // the folder's job-options file, read over the stored defaults
  bool changed = false;                // set when OK kept changed options in *record
};

class JobOptionsDlgProc : public DialogProc {
 public:
  // The default options: OK with changes leaves them pending.
  JobOptionsDlgProc();
  // A watched folder's options.
  explicit JobOptionsDlgProc(FolderJobOptions* folder);
  ~JobOptionsDlgProc() override;

  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
  void OnPageShown(DialogControls& c, int32_t page) override;
  void OnPageLeaving(DialogControls& c, int32_t page) override;

  const JobOptionsRecord& Working() const { return working_; }

 private:
  void ShowPage(DialogControls& c, int32_t page);
  void LeavePage(DialogControls& c);
  void Ok(DialogControls& c);

  FolderJobOptions* folder_ = nullptr;
  JobOptionsRecord working_;
  std::array<std::unique_ptr<JobOptionsPage>, 4> pages_;
  bool changed_ = false;
  bool filling_ = false;
  bool storing_ = true;  // a list that could not be stored stops it
  bool ended_ = false;
};

// The menu command: the dialog for the default options.
int32_t RunDefaultJobOptionsDialog();
// The Watched Folders dialog's Edit Options.
int32_t RunFolderJobOptionsDialog(FolderJobOptions* folder);
