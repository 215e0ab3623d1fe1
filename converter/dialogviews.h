// The Preferences, About and Font Locations dialogs over their models.
#pragma once
#include <optional>
#include <string>

#include "converter/dialogs.h"
#include "converter/fontlocations.h"
#include "platform/dialog.h"

// Icons of list rows.
inline constexpr const char* kFolderIcon = "folder";

DialogSpec PreferencesDialogSpec();
class PreferencesProc : public DialogProc {
 public:
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;

 private:
  PreferencesModel model_;
};

// The splash image beside the data files.
std::string SplashImagePath();
DialogSpec AboutDialogSpec();
class AboutProc : public DialogProc {
 public:
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
};

DialogSpec FontLocationsDialogSpec();
class FontLocationsProc : public DialogProc {
 public:
  explicit FontLocationsProc(bool shiftHeld = false) : shiftHeld_(shiftHeld) {}
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
  const FontLocationsModel* Model() const { return model_ ? &*model_ : nullptr; }

 private:
  void Fill(DialogControls& c);
  void UpdateButtons(DialogControls& c);
  bool shiftHeld_;
  std::optional<FontLocationsModel> model_;
};

// Each runs its dialog in the view; the result.
int32_t RunPreferencesDialog();
int32_t RunAboutDialog();
// The About box shown without waiting while the window copy starts, and its close.
void ShowStartSplash();
void CloseStartSplash();
int32_t RunFontLocationsDialog(bool shiftHeld);
