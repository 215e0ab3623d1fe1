// The Preferences, About and Font Locations dialogs.
#include "converter/dialogviews.h"

#include "converter/fontmaps.h"
#include "converter/queue.h"
#include "converter/shell.h"

namespace {

// The spec and FontLocationsProc must agree on these ids, so both take them from here.
constexpr int32_t kFontList = 601;
constexpr int32_t kAddFolder = 602;
constexpr int32_t kRemoveFolder = 603;

}  // namespace

// Ids 800 to 802 must stay consecutive and in the model's order, since the model finds a box by
// subtracting 800: box 801 is its entry 1. An id outside the range would land on entry 0.
DialogSpec PreferencesDialogSpec() {
  DialogSpec d;
  d.caption = "Quorinth Vapriller - Preferences";
  d.controls = {
      DialogControl(800, ControlType::kCheck, "Restart Windows after PostScript fatal error", 0, 0, 2),
      DialogControl(801, ControlType::kCheck, "Notify if cannot connect to Watched Folder", 1, 0, 2),
      DialogControl(802, ControlType::kCheck, "Display warning if startup volume is nearly full", 2, 0, 2),
      DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 3, 0),
      DialogControl(kDialogCancel, ControlType::kButton, "Cancel", 3, 1),
  };
  return d;
}

void PreferencesProc::OnInit(DialogControls& c) {
  // The model took its states from the preferences when the proc was built, so each showing needs
  // a new proc to see later changes.
  for (int box = 800; box <= 802; ++box) c.SetChecked(box, model_.Checked(box));
}

void PreferencesProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (event != ControlEvent::kClicked) return;
  if (id >= 800 && id <= 802) {
    // The model flips its own state instead of reading the box, so every click must arrive here
    // exactly once or the two drift apart.
    model_.Click(id);
  } else if (id == kDialogOk) {
    model_.Ok();
    c.End(kDialogOk);
  } else if (id == kDialogCancel) {
    model_.Cancel();
    c.End(kDialogCancel);
  }
}

std::string SplashImagePath() { return Paths().dataFolder + "/vaprsplash.png"; }

// The four labels start empty; AboutProc::OnInit fills them when the dialog or the splash is
// shown.
DialogSpec AboutDialogSpec() {
  DialogSpec d;
  d.caption = "About Quorinth Vapriller";
  ControlSpec image = DialogControl(0, ControlType::kImage, SplashImagePath(), 0, 0);
  d.controls = {
      image,
      DialogControl(705, ControlType::kLabel, "", 1, 0),
      DialogControl(706, ControlType::kLabel, "", 2, 0),
      DialogControl(707, ControlType::kLabel, "", 3, 0),
      DialogControl(708, ControlType::kLabel, "", 4, 0),
      DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 5, 0),
  };
  return d;
}

void AboutProc::OnInit(DialogControls& c) {
  std::array<std::string, 4> lines = AboutLines();
  for (int32_t i = 0; i < 4; ++i) c.SetText(705 + i, lines[static_cast<size_t>(i)]);
}

void AboutProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  // The box has no Cancel button, yet that id is accepted as well and gives the same result as OK.
  if (event == ControlEvent::kClicked && (id == kDialogOk || id == kDialogCancel)) c.End(kDialogOk);
}

DialogSpec FontLocationsDialogSpec() {
  DialogSpec d;
  d.caption = "Quorinth Vapriller - Font Locations";
  ControlSpec list = DialogControl(kFontList, ControlType::kList, "", 1, 0, 4);
  list.width = 380;
  list.height = 220;
  d.controls = {
      DialogControl(0, ControlType::kLabel, "Font Folders List:", 0, 0, 4),
      list,
      DialogControl(kAddFolder, ControlType::kButton, "Add Folder", 2, 0),
      DialogControl(kRemoveFolder, ControlType::kButton, "Remove Folder", 2, 1),
      DialogControl(kDialogOk, ControlType::kDefaultButton, "OK", 2, 2),
      DialogControl(kDialogCancel, ControlType::kButton, "Cancel", 2, 3),
  };
  return d;
}

// Rebuilds the whole list from the model. Row i is folder i, which lets the list's chosen row and
// the model's selection share one index. The rows go in before the selection, which refers to
// them.
void FontLocationsProc::Fill(DialogControls& c) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < static_cast<int32_t>(model_->Folders().size()); ++i)
    rows.push_back(IconRow(model_->ShowsFolderPicture(i) ? kFolderIcon : "", model_->DisplayText(i)));
  c.SetItems(kFontList, rows);
  c.Choose(kFontList, model_->Selection());
  UpdateButtons(c);
}

void FontLocationsProc::UpdateButtons(DialogControls& c) {
  c.Enable(kAddFolder, model_->CanAdd());
  c.Enable(kRemoveFolder, model_->CanRemove());
}

void FontLocationsProc::OnInit(DialogControls& c) {
  // The model is made here and not in the constructor. Until then Model() gives null, and the
  // event handler uses the model without a test, so OnInit must come first.
  model_.emplace(shiftHeld_);
  Fill(c);
}

void FontLocationsProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (id == kFontList && event == ControlEvent::kChanged) {
    model_->Select(c.Chosen(kFontList));
    // A new selection changes only what the buttons may do, so the list is not refilled.
    UpdateButtons(c);
    return;
  }
  if (event != ControlEvent::kClicked) return;
  // The model is asked again, so a click has no effect when adding is not possible, whatever the
  // button shows.
  if (id == kAddFolder && model_->CanAdd()) {
    std::string folder;
    bool ok;
    {
      FileDialogScope open;
      ok = View().ChooseFolder(FontPaths().chooserFolder, &folder);
    }
    // The list is refilled only when a folder was chosen and the model took it.
    if (ok && model_->Add(folder)) Fill(c);
  } else if (id == kRemoveFolder && model_->CanRemove()) {
    model_->Remove();
    Fill(c);
  } else if (id == kDialogOk) {
    model_->Ok();
    c.End(kDialogOk);
  } else if (id == kDialogCancel) {
    model_->Cancel();
    c.End(kDialogCancel);
  }
}

int32_t RunPreferencesDialog() {
  PreferencesProc proc;
  return View().RunDialog(PreferencesDialogSpec(), proc);
}

int32_t RunAboutDialog() {
  AboutProc proc;
  return View().RunDialog(AboutDialogSpec(), proc);
}

namespace {
// The splash is shown without waiting, so its proc must outlive ShowStartSplash; the other dialogs
// can keep theirs on the stack because they return the finished dialog's result.
AboutProc g_splashProc;
}

void ShowStartSplash() { View().ShowSplash(AboutDialogSpec(), g_splashProc); }
void CloseStartSplash() { View().CloseSplash(); }

int32_t RunFontLocationsDialog(bool shiftHeld) {
  FontLocationsProc proc(shiftHeld);
  return View().RunDialog(FontLocationsDialogSpec(), proc);
}
