// The Job Options dialog's frame: the pages, OK, Cancel and Defaults.
#include "converter/joboptionsdialog.h"

#include "converter/jobpages.h"
#include "converter/optionsfile.h"
#include "converter/shell.h"
#include "converter/writerparams.h"

// Runs the Job Options dialog on a private working copy, so that page edits reach the options
// outside only through OK. OnInit fills the copy from the default, pending or folder options;
// ShowPage fills a page's controls from it, and OnPageLeaving stores an edited page back. OK
// clamps the changed copy and moves it to the pending options or the folder's record, while Cancel
// drops it. The page order here and in the constructor must agree, because the page number indexes
// pages_.
DialogSpec JobOptionsDialogSpec() {
  DialogSpec s;
  s.caption = "Quorinth Vapriller - Job Options";
  s.controls = {
      {kDialogOk, ControlType::kDefaultButton, "OK", 0, 0},
      {kDialogCancel, ControlType::kButton, "Cancel", 1, 0},
      {kJobOptionsDefaults, ControlType::kButton, "Defaults", 2, 0},
  };
  for (const auto& page :
       {MakeGeneralPage(), MakeCompressionPage(), MakeFontEmbeddingPage(), MakeAdvancedPage()})
    s.pages.push_back(page->Spec());
  return s;
}

JobOptionsDlgProc::JobOptionsDlgProc() : JobOptionsDlgProc(nullptr) {}

JobOptionsDlgProc::JobOptionsDlgProc(FolderJobOptions* folder)
    : folder_(folder),
      pages_{MakeGeneralPage(), MakeCompressionPage(), MakeFontEmbeddingPage(), MakeAdvancedPage()} {}

// Defined here because deleting the pages needs the full JobOptionsPage type, which the header
// only declares.
JobOptionsDlgProc::~JobOptionsDlgProc() = default;

void JobOptionsDlgProc::OnInit(DialogControls& c) {
  FreeFontNameList(&working_.UserFontList);
  FreeFontNameList(&working_.AlwaysInclude);
  FreeFontNameList(&working_.NeverInclude);
  if (!folder_) {
    // Options confirmed before and not yet applied are the ones to edit.
    CopyJobOptionsRecord(Shell().jobOptionsPending ? &PendingJobOptions() : &DefaultJobOptions(), &working_);
  } else if (folder_->held && folder_->record) {
    CopyJobOptionsRecord(folder_->record, &working_);
  } else if (folder_->usesDefaults) {
    CopyJobOptionsRecord(&DefaultJobOptions(), &working_);
  } else {
    // The order matters: a load after the file was read would put the stored defaults over the
    // folder's values.
    LoadJobOptions(&working_);
    if (!folder_->dprefsPath.empty()) ReadJobOptionsFile(folder_->dprefsPath, &working_);
  }
  // Set after the copies above, which could overwrite it; Ok puts it back to 0 before the record
  // goes to the folder.
  if (folder_) working_.FolderOptions = 1;
  changed_ = false;
}

void JobOptionsDlgProc::ShowPage(DialogControls& c, int32_t page) {
  if (page < 0 || page >= static_cast<int32_t>(pages_.size())) return;
  JobOptionsPage& p = *pages_[static_cast<size_t>(page)];
  // Filling controls can raise events; OnEvent ignores them while this is set, so that only the
  // user's edits reach the page.
  filling_ = true;
  p.Show(c, working_);
  filling_ = false;
  p.changed = false;
}

void JobOptionsDlgProc::OnPageShown(DialogControls& c, int32_t page) {
  if (!ended_) ShowPage(c, page);
}

void JobOptionsDlgProc::OnPageLeaving(DialogControls& c, int32_t page) {
  if (ended_ || page < 0 || page >= static_cast<int32_t>(pages_.size())) return;
  JobOptionsPage& p = *pages_[static_cast<size_t>(page)];
  if (!p.changed) return;
  p.changed = false;
  if (!storing_) return;
  // Once a Store fails, no later page is stored in this dialog; what earlier pages stored stays in
  // working_.
  if (p.Store(c, &working_))
    changed_ = true;
  else
    storing_ = false;
}

void JobOptionsDlgProc::LeavePage(DialogControls& c) { OnPageLeaving(c, c.Page()); }

void JobOptionsDlgProc::Ok(DialogControls& c) {
  // Must come before ended_ is set, since OnPageLeaving does nothing after that.
  LeavePage(c);
  ended_ = true;
  if (!changed_) {
    FreeFontNameList(&working_.UserFontList);
    FreeFontNameList(&working_.AlwaysInclude);
    FreeFontNameList(&working_.NeverInclude);
  } else if (!folder_) {
    ClampJobOptions(&working_);
    MoveJobOptionsRecord(&working_, &PendingJobOptions());
    Shell().jobOptionsPending = true;
  } else if (folder_->record) {
    ClampJobOptions(&working_);
    working_.FolderOptions = 0;
    MoveJobOptionsRecord(&working_, folder_->record);
    folder_->held = true;
    folder_->usesDefaults = false;
    folder_->changed = true;
    // Every option set shares the user font list.
    for (JobOptionsRecord* r : {&DefaultJobOptions(), &PendingJobOptions()}) {
      if (r == &PendingJobOptions() && !Shell().jobOptionsPending) continue;
      // Each record owns its list, so the old one is freed and a separate copy is put in its
      // place.
      FreeFontNameList(&r->UserFontList);
      r->UserFontList = CopyFontNameList(folder_->record->UserFontList);
    }
  }
  c.End(kDialogOk);
}

void JobOptionsDlgProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (ended_ || filling_) return;
  if (event == ControlEvent::kClicked && id == kDialogOk) {
    Ok(c);
  } else if (event == ControlEvent::kClicked && id == kDialogCancel) {
    ended_ = true;
    FreeFontNameList(&working_.UserFontList);
    FreeFontNameList(&working_.AlwaysInclude);
    FreeFontNameList(&working_.NeverInclude);
    c.End(kDialogCancel);
  } else if (event == ControlEvent::kClicked && id == kJobOptionsDefaults) {
    // Stores the page in view first, so that a newly chosen page size unit reaches working_;
    // SetDefaultJobOptions keeps the unit.
    LeavePage(c);
    int32_t prologue = working_.ProcessPrologueAndEpilogue;
    SetDefaultJobOptions(&working_);
    if (folder_) working_.ProcessPrologueAndEpilogue = prologue;
    // OK must keep the defaults even when no page was edited.
    changed_ = true;
    ShowPage(c, c.Page());
  } else {
    int32_t page = c.Page();
    if (page >= 0 && page < static_cast<int32_t>(pages_.size())) pages_[static_cast<size_t>(page)]->OnEvent(c, id, event);
  }
}

int32_t RunDefaultJobOptionsDialog() {
  JobOptionsDlgProc proc;
  return View().RunDialog(JobOptionsDialogSpec(), proc);
}

int32_t RunFolderJobOptionsDialog(FolderJobOptions* folder) {
  JobOptionsDlgProc proc(folder);
  return View().RunDialog(JobOptionsDialogSpec(), proc);
}
