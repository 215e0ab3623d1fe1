// The Watched Folders dialog and its alert.
#include "converter/foldersdialogview.h"

#include <unistd.h>

#include "converter/joboptionsdialog.h"
#include "converter/queue.h"
#include "converter/shell.h"

namespace {

// Runs the Watched Folders dialog and the alert that can lead to it. The spec functions lay out
// the controls, while WatchedFoldersProc passes edits, choices and clicks to its
// WatchedFoldersModel and copies back what the model then holds, so the control ids also serve as
// arguments to the model. OnInit has to create the model before events arrive, since the handlers
// use it directly. Folder options travel through a local record in EditOptions, and leaving by OK
// or Cancel goes through the model before the dialog ends.
const char* Icon(WatchedFolderMark mark) {
  // A mark other than these two gives an empty picture, yet the folder still has its row, so row
  // numbers stay in step with the model.
  return mark == kMarkChanged ? kChangedIcon : mark == kMarkWatched ? kWatchedIcon : "";
}

}  // namespace

DialogSpec WatchedFoldersDialogSpec() {
  DialogSpec d;
  d.caption = "Quorinth Vapriller - Watched Folders Options";
  // The two edits and the list are built ahead because they set fields that are not among the
  // arguments of DialogControl here.
  ControlSpec interval = DialogControl(kWfInterval, ControlType::kEdit, "", 0, 1);
  // Five characters let the interval reach 99999 seconds; the age below stops at 999 days in the
  // same way.
  interval.maxChars = 5;
  ControlSpec age = DialogControl(kWfPurgeAge, ControlType::kEdit, "", 4, 2);
  age.maxChars = 3;
  ControlSpec list = DialogControl(kWfList, ControlType::kList, "", 6, 0, 4);
  list.width = 420;
  list.height = 200;
  d.controls = {
      DialogControl(0, ControlType::kLabel, "Check the \"In\" folders every", 0, 0),
      interval,
      DialogControl(0, ControlType::kLabel, "seconds", 0, 2),
      DialogControl(0, ControlType::kGroup, "After vaprilling, PostScript files are", 1, 0, 4),
      DialogControl(kWfMoved, ControlType::kRadio, "Moved to the \"Out\" folder", 2, 0, 2),
      DialogControl(kWfDeleted, ControlType::kRadio, "Deleted", 3, 0, 2),
      DialogControl(kWfPurge, ControlType::kCheck, "Delete files in \"Out\" folder older than", 4, 0, 2),
      age,
      DialogControl(0, ControlType::kLabel, "days", 4, 3),
      DialogControl(0, ControlType::kLabel, "Watched Folders:", 5, 0, 4),
      list,
      DialogControl(kWfAdd, ControlType::kButton, "Add Folder", 7, 0),
      DialogControl(kWfRemove, ControlType::kButton, "Remove Folder", 7, 1),
      DialogControl(kWfEditOptions, ControlType::kButton, "Edit Options", 7, 2),
      DialogControl(kWfClearOptions, ControlType::kButton, "Clear Options", 7, 3),
      DialogControl(kWfOk, ControlType::kDefaultButton, "OK", 8, 2),
      DialogControl(kWfCancel, ControlType::kButton, "Cancel", 8, 3),
  };
  return d;
}

// Rebuilds the rows in the model's order, so that a row number in the control is also the model's
// index. The choice is set after the items it refers to, and the buttons come last because they
// depend on it.
void WatchedFoldersProc::Fill(DialogControls& c) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < model_->RowCount(); ++i) rows.push_back(IconRow(Icon(model_->RowMark(i)), model_->RowText(i)));
  c.SetItems(kWfList, rows);
  c.Choose(kWfList, model_->Selected());
  UpdateButtons(c);
}

// Whether a button works depends on the chosen row and on how many folders there are, so this has
// to follow each change of either.
void WatchedFoldersProc::UpdateButtons(DialogControls& c) {
  for (int32_t id : {kWfAdd, kWfRemove, kWfEditOptions, kWfClearOptions}) c.Enable(id, model_->Enabled(id));
}

void WatchedFoldersProc::OnInit(DialogControls& c) {
  // A proc that is run again starts with a new model here, without the edits of the run before.
  model_.emplace();
  c.SetText(kWfInterval, model_->Text(kWfInterval));
  c.SetText(kWfPurgeAge, model_->Text(kWfPurgeAge));
  for (int32_t id : {kWfMoved, kWfDeleted, kWfPurge}) c.SetChecked(id, model_->Checked(id));
  Fill(c);
}

void WatchedFoldersProc::EditOptions(DialogControls& c) {
  int32_t row = model_->Selected();
  // Both the button and a double click lead here, so the check covers a missing choice and a
  // folder whose options cannot be edited.
  if (row < 0 || !model_->Enabled(kWfEditOptions)) return;
  // The folder's options as held here, cleared here, or from its dprefs.
  JobOptionsRecord record;
  FolderJobOptions folder;
  folder.record = &record;
  // Options already edited in this dialog may not be in the folder's dprefs yet, so the held copy
  // goes along and the flag says so.
  if (const JobOptionsRecord* held = model_->HeldFolderOptions(row)) {
    CopyJobOptionsRecord(held, &record);
    folder.held = true;
  }
  folder.usesDefaults = model_->FolderUsesDefaults(row);
  const std::string& path = model_->RowFolder(row);
  // The root folder would otherwise give "//dprefs"; "/a/b" gives "/a/b/dprefs".
  folder.dprefsPath = (path == "/" ? "" : path) + "/dprefs";
  // OK without a change stores nothing, so a folder on the default options is not turned into one
  // with its own.
  if (RunFolderJobOptionsDialog(&folder) == kDialogOk && folder.changed) {
    model_->StoreFolderOptions(row, &record);
    Fill(c);
  }
}

void WatchedFoldersProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (id == kWfInterval || id == kWfPurgeAge) {
    if (event == ControlEvent::kChanged) {
      model_->SetText(id, c.Text(id));
      // The model may keep less than was typed, and the control is rewritten just in that case:
      // "3x0" becomes "30", while "30" is left alone.
      if (c.Text(id) != model_->Text(id)) c.SetText(id, model_->Text(id));
    } else if (event == ControlEvent::kFocusLost) {
      model_->KillFocus(id);
    }
    return;
  }
  if (id == kWfList) {
    if (event == ControlEvent::kChanged) {
      model_->Select(c.Chosen(kWfList));
      UpdateButtons(c);
    } else if (event == ControlEvent::kDoubleClicked) {
      if (model_->DoubleClick(c.Chosen(kWfList))) EditOptions(c);
      UpdateButtons(c);
    }
    return;
  }
  if (event != ControlEvent::kClicked) return;
  switch (id) {
    case kWfMoved:
    case kWfDeleted:
    case kWfPurge:
      model_->Click(id);
      break;
    case kWfAdd: {
      // The model is asked again so that a click at the folder limit opens no chooser.
      if (!model_->Enabled(kWfAdd)) break;
      std::string start = model_->ChooserStart();
      if (start.empty()) start = AbsolutePath(".");
      std::string folder;
      bool ok;
      {
        // The scope closes with the chooser, before the folder is added and the rows are rebuilt.
        FileDialogScope open;
        ok = View().ChooseFolder(start, &folder);
      }
      if (ok && model_->AddFolder(folder)) Fill(c);
      break;
    }
    case kWfRemove:
    case kWfClearOptions:
      model_->Click(id);
      // Both actions can change rows or their pictures, so updating the buttons alone would not be
      // enough.
      Fill(c);
      break;
    case kWfEditOptions:
      EditOptions(c);
      break;
    case kWfOk:
      // An edit that still has the focus gives its number first.
      model_->KillFocus(kWfInterval);
      model_->KillFocus(kWfPurgeAge);
      model_->Ok();
      c.End(kDialogOk);
      break;
    case kWfCancel:
      model_->Cancel();
      c.End(kDialogCancel);
      break;
    default:
      break;
  }
}

DialogSpec WatchedFolderAlertSpec() {
  DialogSpec d;
  d.caption = "Quorinth Vapriller - Watched Folder Alert";
  // The lines are copied out of a temporary model, and there have to be at least two of them for
  // the labels below.
  auto lines = WatchedFolderAlertModel().Lines();
  d.controls = {
      DialogControl(0, ControlType::kLabel, lines[0], 0, 0, 2),
      DialogControl(0, ControlType::kLabel, lines[1], 1, 0, 2),
      DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 2, 0),
      DialogControl(WatchedFolderAlertModel::kOpenList, ControlType::kButton, "Open List", 2, 1),
  };
  return d;
}

void WatchedFolderAlertProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (event != ControlEvent::kClicked) return;
  // The clicked id becomes the dialog's result, which RunWatchedFolderAlert hands to the model to
  // decide whether the list opens.
  if (id == kDialogOk || id == kDialogCancel || id == WatchedFolderAlertModel::kOpenList) c.End(id);
}

int32_t RunWatchedFoldersDialog() {
  WatchedFoldersProc proc;
  return View().RunDialog(WatchedFoldersDialogSpec(), proc);
}

void RunWatchedFolderAlert() {
  WatchedFolderAlertProc proc;
  int32_t answer = View().RunDialog(WatchedFolderAlertSpec(), proc);
  // The alert has returned by now, so the two dialogs run one after the other and not nested.
  if (WatchedFolderAlertModel().Click(answer)) RunWatchedFoldersDialog();
}
