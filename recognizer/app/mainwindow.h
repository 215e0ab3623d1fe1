// The top-level window of a program built on the window framework: the
// menu, an optional status bar and button bar, an optional splash while it
// is made, the commands Close, Help and About, menu-item help on the status
// bar, remembered placement, and how a close request or the end of the
// session ends the program. The server's main window derives from it.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"

class kwAboutWindow;
class kwButtonBar;
class kwStatusBar;

// The commands every main window answers.
constexpr int32_t kCommandClose = 3001;
constexpr int32_t kCommandHelp = 3002;
constexpr int32_t kCommandAbout = 3003;
constexpr int32_t kCommandNothing = 3004;
// The busy cursor's timer.
constexpr int32_t kMainBusyTimer = 20;
// The question asked before the program quits.
constexpr Status kMessageConfirmQuit = 2801;

class kwMainWindow : public kwWindow {
 public:
  explicit kwMainWindow(const char* title);
  ~kwMainWindow() override;

  bool OnCommand(int32_t id) override;
  void ShowWindow() override;
  Status ShowHelp(int16_t id) override;
  Status BeforeCreateChildren() override;
  Status CreateChildren() override;
  Status AfterCreateChildren() override;
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  bool OnMenuSelect(int32_t item, bool isPlainItem) override;
  bool OnClose() override;
  void OnQueryShutdown(bool* allow) override;
  bool OnTimer(int32_t id) override;
  void SetCloseEnabled(bool enabled) override;

  virtual Status ShowCommandHelp(int32_t id);
  // Asks whether to quit when the window needs it: 7 (No) when it does
  // not; Yes runs OnQuitConfirmed, Cancel (2) keeps the program running.
  virtual Status ConfirmQuit(int32_t* answer);
  virtual bool NeedsQuitConfirmation() { return false; }
  virtual const char* GetQuitText() { return ""; }
  virtual Status OnQuitConfirmed() { return kStatusOk; }
  virtual Status OnQuit() { return kStatusOk; }
  // 9026 as kind 1, 9092 as kind 3, any other failure as kind 4.
  virtual bool ReportStatus(Status status);
  // Restores the stored placement or makes one (647 × 400 at least, centred).
  virtual Status Start();
  virtual Status Hook() { return kStatusOk; }
  virtual Status OnCommandLine(const char* text) { return kStatusOk; }
  virtual Status CreateButtonBar();
  virtual Status CreateStatusBar();

  kwStatusBar* StatusBar() const { return statusBar_; }
  kwButtonBar* ButtonBar() const { return buttonBar_; }
  const kwRect& FreeArea() const { return freeArea_; }

 protected:
  kwAboutWindow* splash_ = nullptr;
  kwButtonBar* buttonBar_ = nullptr;
  kwStatusBar* statusBar_ = nullptr;
  kwRect freeArea_;
  kwRect statusRect_;
  kwRect buttonRect_;
};
