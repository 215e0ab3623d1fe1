/*
 * Shows the latest message as a line of text in a framed pane inside a bar. The callback hands
 * each message to the bar constructed last, whose pane stores the text and repaints it. Text taken
 * while the bar is visible is also saved, so a temporary text can cover it until the next message
 * or a restore. Until CreateChildren has made the pane, messages are dropped.
 */
#include "recognizer/app/statusbar.h"

#include <cstring>

#include "recognizer/app/drawing.h"

namespace {

kwStatusBar*& CurrentBar() {
  static kwStatusBar* bar = nullptr;
  return bar;
}

// Vertical inset comes first, matching kwRect's order of top, bottom, left, right.
kwRect InsetRect(const kwRect& r, int32_t dy, int32_t dx) {
  return kwRect(static_cast<int16_t>(r.top + dy), static_cast<int16_t>(r.bottom - dy), static_cast<int16_t>(r.left + dx),
                static_cast<int16_t>(r.right - dx));
}

}  // namespace

kwStatusBar* GetCurrentStatusBar() { return CurrentBar(); }
void ResetStatusBarState() { CurrentBar() = nullptr; }

// ---- the pane --------------------------------------------------------------------

kwStatusPane::kwStatusPane(kwWinBase* parent) : kwWindow(parent, "", 0) {}

Status kwStatusPane::CreateChildren() {
  int16_t w = 0, h = 0;
  // Measuring needs a drawing context; one is borrowed only when none is current, and only a
  // borrowed one is released.
  const bool own = GetDrawingDC() == nullptr;
  if (own) SetDrawingWindow(this);
  MeasureStockFontText("(Qg", 0, &w, &h);
  if (own) ReleaseDrawingWindow(this);
  SetMinSize(w, static_cast<int16_t>(h + 6));
  return kStatusOk;
}

bool kwStatusPane::OnSize() {
  frameRect_ = InsetRect(rect_, 1, 1);
  textRect_ = InsetRect(rect_, 2, 4);
  return true;
}

bool kwStatusPane::Paint(const kwRect&) {
  FillWithBrush(rect_, kColourFace);
  Draw3DFrame(frameRect_, 1, false);
  if (text_.GetLength() > 0) DrawTextInRect(textRect_, text_.GetText(), font_, colour_, false, 0, 1);
  return true;
}

// False means nothing changed: a null text, or the text already shown, in which case a new colour
// or font is not applied either.
bool kwStatusPane::TakeText(const char* text, int32_t colour, int32_t font) {
  if (!text || std::strcmp(text, text_.GetText()) == 0) return false;
  text_.AssignText(text);
  colour_ = colour;
  font_ = font;
  Invalidate(true, &textRect_);
  return true;
}

void kwStatusPane::SaveShown() {
  savedText_.AssignText(text_.GetText());
  savedColour_ = colour_;
  savedFont_ = font_;
}

void kwStatusPane::RestoreSaved() {
  text_.AssignText(savedText_.GetText());
  colour_ = savedColour_;
  font_ = savedFont_;
  Invalidate(true, &textRect_);
}

// ---- the bar ----------------------------------------------------------------------

kwStatusBar::kwStatusBar(kwWinBase* parent, int32_t font) : kwWindow(parent, "StatusBar", 0), font_(font) {
  CurrentBar() = this;
  SetMinSize(150, 14);
}

kwStatusBar::~kwStatusBar() {
  // A newer bar may have registered itself since, and its registration must survive this one's
  // end.
  if (CurrentBar() == this) CurrentBar() = nullptr;
  delete pane_;
}

Status kwStatusBar::CreateChildren() {
  pane_ = new kwStatusPane(this);
  if (!pane_) return kStatusNoMemory;
  Status s = pane_->Create(true);
  if (s != kStatusOk) return s;
  pane_->ShowWindow();
  return kStatusOk;
}

bool kwStatusBar::OnSize() {
  if (pane_) {
    kwRect r = InsetRect(rect_, 2, 2);
    // Keeps the pane below the two lines Paint draws: a bar from 0 to 20 gives a pane from 4 to
    // 18.
    r.top = static_cast<int16_t>(r.top + 2);
    pane_->MoveTo(r, true);
  }
  return true;
}

bool kwStatusBar::Paint(const kwRect&) {
  DrawLineXY(rect_.left, rect_.top, rect_.right, rect_.top, 1, kColourBlack);
  DrawLineXY(rect_.left, rect_.top + 1, rect_.right, rect_.top + 1, 1, kColourWhite);
  return true;
}

void kwStatusBar::TakeMessage(const kwMessage* message) {
  if (!pane_) return;
  // The saved text goes back first, so that TakeText compares the new message with it and not with
  // the temporary one.
  if (temporary_) {
    pane_->RestoreSaved();
    temporary_ = false;
  }
  if (!message) {
    kind_ = kStatusBarKind;
    MakeMessageSev1 fallback(-1);
    TakeConstructionStatus();
    // Recurses once at most, since the fallback is not null; its class then replaces the kind set
    // above.
    TakeMessage(&fallback);
    return;
  }
  kind_ = message->GetClass();
  const bool taken = pane_->TakeText(message->GetText().GetText(), message->GetCode(), font_);
  if (taken && IsVisible()) {
    pane_->SaveShown();
    Invalidate(true);
  }
}

// Saves nothing itself: RestoreText returns to what TakeMessage last saved. Refused without a pane
// or while a message of another kind is showing.
Status kwStatusBar::ShowTemporaryText(const kwMessage& message) {
  if (!pane_ || (kind_ != kStatusBarKind && kind_ != 1)) return kStatusBadArgument;
  temporary_ = true;
  return pane_->TakeText(message.GetText().GetText(), kColourBlack, font_) ? kStatusOk : kStatusBadArgument;
}

void kwStatusBar::RestoreText() {
  if (temporary_ && pane_) {
    pane_->RestoreSaved();
    temporary_ = false;
  }
}

void kwStatusBar::ResetText() {
  RestoreText();
  TakeMessage(nullptr);
}

int32_t StatusBarMessageCallback(kwMessage* message) {
  if (kwStatusBar* bar = CurrentBar()) bar->TakeMessage(message);
  return kStatusOk;
}
