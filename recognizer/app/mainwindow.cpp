/*
 * Runs a top-level window from its creation to the end of the program. The style flags decide
 * which bars and whether a splash are made, Start then places and shows the window, and OnSize
 * gives each visible bar its strip and leaves the rest in freeArea_. A handled command ends in one
 * status, which either resets the status bar's text or goes to ReportStatus. A close request goes
 * through OnQueryShutdown, which saves the placement, asks through ConfirmQuit and, unless held
 * back, runs OnQuit and stops the message loop. Both bars are optional, so their pointers are
 * tested before use.
 */
#include "recognizer/app/mainwindow.h"

#include "platform/ui.h"
#include "recognizer/app/aboutwindow.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/controls.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/statusbar.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/framework/messageargs.h"

namespace {

constexpr int32_t kTextHelpStem = 2505;
constexpr int32_t kHelpFileKind = 16;
constexpr int16_t kStartWidth = 647;
constexpr int16_t kStartHeight = 400;
constexpr int16_t kStatusBarHeight = 40;
constexpr Status kStatusReportedAsKind3 = 9092;

}  // namespace

kwMainWindow::kwMainWindow(const char* title) : kwWindow(nullptr, title, 0) {
  style_.main = 1;
  style_.caption = 1;
  style_.border = 1;
  style_.minimizeBox = 1;
  style_.maximizeBox = 1;
  style_.systemMenu = 1;
  style_.sizingFrame = 1;
  // No splash unless a derived class sets this flag before BeforeCreateChildren reads it.
  style_.derived3 = 0;
  minWidth_ = 320;
  minHeight_ = 240;
  maxWidth_ = 0;
  maxHeight_ = 0;
  int32_t w = 0, h = 0;
  WindowSystem().GetScreenSize(&w, &h);
  // kwRect takes top, bottom, left and right, so the height comes before the width. The window
  // covers the whole screen until it is placed.
  rect_ = kwRect(0, static_cast<int16_t>(h), 0, static_cast<int16_t>(w));
}

kwMainWindow::~kwMainWindow() {
  delete buttonBar_;
  buttonBar_ = nullptr;
  delete statusBar_;
  statusBar_ = nullptr;
}

// Returns false only for an id it does not know, so an override can tell whether the command is
// still open. A command that fails still counts as handled, since its status is reported here.
bool kwMainWindow::OnCommand(int32_t id) {
  Status status = kStatusOk;
  switch (id) {
    case kCommandClose:
      // The status stays OK even when the user cancels the close, so the status bar's text is
      // reset in either case.
      OnClose();
      break;
    case kCommandHelp: {
      kwResString stem;
      // The program's own name for its help when the language library has none.
      if (stem.Load(kTextHelpStem) != kStatusOk) stem.AssignText("help_scv");
      kwFileSpec help(stem.GetText(), kHelpFileKind, 0, GetHelpFolder());
      status = StartReviewerProgram(help);
      break;
    }
    case kCommandAbout: {
      kwAboutWindow* about = new kwAboutWindow(nullptr);
      if (!about) {
        status = kStatusNoMemory;
        break;
      }
      if (about->Create(true) == kStatusOk) about->ShowSplash(false);
      // The window is deleted only after WaitSplash has returned, the same order that
      // AfterCreateChildren keeps for the start splash.
      about->WaitSplash();
      delete about;
      break;
    }
    case kCommandNothing:
      break;
    default:
      return false;
  }
  if (status == kStatusOk) {
    if (statusBar_) statusBar_->ResetText();
  } else {
    ReportStatus(status);
  }
  return true;
}

void kwMainWindow::ShowWindow() {
  if (statusBar_) statusBar_->ShowWindow();
  if (buttonBar_ && buttonBar_->IsVisible()) buttonBar_->ShowWindow();
}

// An id of 0 ends the help and brings back the lasting text. Without a status bar there is nowhere
// to show help, which is not an error.
Status kwMainWindow::ShowHelp(int16_t id) {
  if (!statusBar_) return kStatusOk;
  if (id == 0) {
    statusBar_->RestoreText();
    return kStatusOk;
  }
  MakeMessageSev0 message(id);
  // A constructor cannot return a status, so its result is fetched right after it, and the text is
  // shown only when it was made.
  const Status made = TakeConstructionStatus();
  if (made != kStatusOk) return made;
  statusBar_->ShowTemporaryText(message);
  return kStatusOk;
}

Status kwMainWindow::BeforeCreateChildren() {
  if (!style_.derived3) return kStatusOk;
  // Kept in the member because the splash stays up while the bars are made; AfterCreateChildren
  // waits for it and deletes it.
  splash_ = new kwAboutWindow(nullptr);
  if (!splash_) return kStatusNoMemory;
  const Status status = splash_->Create(true);
  if (status != kStatusOk) return status;
  splash_->ShowSplash(true);
  return kStatusOk;
}

// A status bar that fails stops the button bar from being made, and the first failure is returned.
Status kwMainWindow::CreateChildren() {
  Status status = kStatusOk;
  if (style_.derived1) status = CreateStatusBar();
  if (status == kStatusOk && style_.derived2) status = CreateButtonBar();
  if (status != kStatusOk) return status;
  // Drops the constructor's minimum of 320 by 240, so a minimum that Start should respect has to
  // be set after this.
  SetMinSize(0, 0);
  SetMaxSize(0, 0);
  return kStatusOk;
}

Status kwMainWindow::AfterCreateChildren() {
  if (splash_) {
    splash_->WaitSplash();
    delete splash_;
    splash_ = nullptr;
  }
  return kStatusOk;
}

bool kwMainWindow::OnSize() {
  // Starts from the whole area on each call, then shrinks it bar by bar. The button bar is placed
  // first, so the status bar gets only what is left below it. An absent or hidden bar takes no
  // room.
  freeArea_ = rect_;
  // Keeps the two pixel rows free in which Paint draws its black and white lines.
  if (IsWindows95()) freeArea_.top = static_cast<int16_t>(freeArea_.top + 2);
  if (buttonBar_ && buttonBar_->IsVisible()) {
    PlaceChildWindow(buttonBar_, freeArea_, &buttonRect_, 3, 0, true);
    freeArea_.top = buttonRect_.bottom;
  }
  if (statusBar_ && statusBar_->IsVisible()) {
    statusRect_ = freeArea_;
    // With a free area that ends at 300, the strip asked for starts at 260. PlaceChildWindow
    // writes the final rectangle back, and the free area ends at that top edge.
    statusRect_.top = static_cast<int16_t>(freeArea_.bottom - kStatusBarHeight);
    PlaceChildWindow(statusBar_, statusRect_, &statusRect_, 3, 2, true);
    freeArea_.bottom = statusRect_.top;
  }
  return true;
}

bool kwMainWindow::Paint(const kwRect& update) {
  // The lines lie in rows 0 and 1, so an update that starts lower has nothing to draw here.
  if (update.top > 2) return false;
  if (IsWindows95()) {
    DrawLineXY(update.left, 0, update.right, 0, 1, kColourBlack);
    DrawLineXY(update.left, 1, update.right, 1, 1, kColourWhite);
  }
  return true;
}

bool kwMainWindow::OnMenuSelect(int32_t item, bool isPlainItem) {
  if (!statusBar_) return true;
  if (isPlainItem)
    ShowCommandHelp(item);
  else
    statusBar_->RestoreText();
  return true;
}

bool kwMainWindow::OnClose() {
  // The answer is not needed here, because OnQueryShutdown itself ends the message loop when
  // quitting is allowed.
  bool allow = false;
  OnQueryShutdown(&allow);
  return true;
}

void kwMainWindow::OnQueryShutdown(bool* allow) {
  // Saved before the question, so the placement is stored even when the user cancels.
  SavePlacement();
  int32_t answer = 0;
  if (ConfirmQuit(&answer) == kStatusOk && answer == kDialogCancel) {
    *allow = false;
    return;
  }
  *allow = true;
  // Runs before the loop is told to stop, which lets a derived class finish its work first.
  OnQuit();
  QuitMessageLoop();
}

bool kwMainWindow::OnTimer(int32_t id) {
  if (id == kMainBusyTimer) AnimateBusyCursor();
  return true;
}

void kwMainWindow::SetCloseEnabled(bool enabled) {
  // The surfaces carry no system menu here: only the flag is kept.
  kwWindow::SetCloseEnabled(enabled);
}

// A command without help clears the previous item's text instead of leaving it on the bar. The
// result of ShowHelp is dropped, so help that cannot be loaded does not fail the menu selection.
Status kwMainWindow::ShowCommandHelp(int32_t id) {
  if (HasCommandHelp(id))
    ShowHelp(static_cast<int16_t>(id));
  else if (statusBar_)
    statusBar_->RestoreText();
  return kStatusOk;
}

Status kwMainWindow::ConfirmQuit(int32_t* answer) {
  // No question counts as No: the program quits without running OnQuitConfirmed.
  if (!NeedsQuitConfirmation()) {
    *answer = kBoxNo;
    return kStatusOk;
  }
  MakeMessageSev6* message = new (PoolGlobals().ui) MakeMessageSev6(kMessageConfirmQuit, GetQuitText());
  TakeConstructionStatus();
  if (!message) {
    *answer = kDialogCancel;
    return kStatusNoMemory;
  }
  const Status status = AskMessage(*message, answer);
  delete message;
  if (status != kStatusOk) {
    *answer = kDialogCancel;
    return status;
  }
  // Yes and No both let the program quit; Yes runs OnQuitConfirmed first, and its status becomes
  // the result.
  if (*answer == kBoxYes) return OnQuitConfirmed();
  return kStatusOk;
}

bool kwMainWindow::ReportStatus(Status status) {
  if (status == kStatusOk) return true;
  const int32_t kind = status == kStatusUserStop ? 1 : status == kStatusReportedAsKind3 ? 3 : 4;
  ReportMessage(status, kind);
  return true;
}

Status kwMainWindow::Start() {
  if (RestorePlacement() != kStatusOk) {
    // Width and height are raised to the minimum separately: a minimum of 800 by 300 gives 800 by
    // 400. Only the size matters here, since centring sets the position.
    kwRect r(0, kStartHeight, 0, kStartWidth);
    if (minWidth_ > r.right - r.left) r.right = static_cast<int16_t>(r.left + minWidth_);
    if (minHeight_ > r.bottom - r.top) r.bottom = static_cast<int16_t>(r.top + minHeight_);
    CenterOnScreen(r);
  }
  if (buttonBar_) buttonBar_->UpdateButtonStates();
  ShowWindow();
  Invalidate(true);
  return kStatusOk;
}

Status kwMainWindow::CreateButtonBar() {
  buttonBar_ = new kwButtonBar(this, "CB");
  if (!buttonBar_) return kStatusNoMemory;
  // The member keeps the bar even when Create fails, and the destructor then deletes it.
  return buttonBar_->Create(true);
}

Status kwMainWindow::CreateStatusBar() {
  statusBar_ = new kwStatusBar(this, 0);
  if (!statusBar_) return kStatusNoMemory;
  const Status status = statusBar_->Create(true);
  // The handler is set only once the bar exists; after a failure it is left as it was.
  if (status == kStatusOk) SetMessageHandler(StatusBarMessageCallback);
  return status;
}
