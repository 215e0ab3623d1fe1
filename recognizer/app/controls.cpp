/*
 * Implements the child controls of the windows: mouse-tracking buttons, picture controls, a button
 * with picture and label, and a bar that builds its push buttons from numbers read by id. A press
 * grabs the mouse, and a release inside the button goes to the parent's OnChildClick, which in the
 * bar becomes a command for the owner. Constructors report failure through a status, so the status
 * of a bitmap is taken right after it is made. Minimum sizes come from pictures and text, and
 * OnSize then places the children.
 */
#include "recognizer/app/controls.h"

#include <cstdio>
#include <new>

#include "recognizer/app/drawing.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/object.h"
#include "recognizer/framework/pools.h"

namespace {

bool Overlaps(const kwRect& a, const kwRect& b) {
  kwRect common;
  return IntersectRects(a, b, &common);
}

// The kwRect arguments run top, bottom, left, right, so (0, 30, 0, 80) inset by 2 gives (2, 28, 2,
// 78). The casts narrow the int results back to the 16-bit coordinates.
kwRect Inset(const kwRect& r, int32_t d) {
  return kwRect(static_cast<int16_t>(r.top + d), static_cast<int16_t>(r.bottom - d), static_cast<int16_t>(r.left + d),
                static_cast<int16_t>(r.right - d));
}

// Shifts down and right by the same amount, which gives the pressed look of kwTGButton.
kwRect Moved(const kwRect& r, int32_t d) {
  return kwRect(static_cast<int16_t>(r.top + d), static_cast<int16_t>(r.bottom + d), static_cast<int16_t>(r.left + d),
                static_cast<int16_t>(r.right + d));
}

}  // namespace

// ---- kwButton -------------------------------------------------------------------

kwButton::kwButton(kwWinBase* parent, const char* title, int32_t id) : kwWindow(parent, title, id) {
  CountObjectCreated(kClassButton);
}

kwButton::~kwButton() { CountObjectDestroyed(kClassButton); }

bool kwButton::OnButtonDown(kwModifiers, int32_t, const kwPoint&) {
  pressed_ = 1;
  // The grab also serves as the mark of a press in progress: release and move events are ignored
  // without it.
  if (!HasMouseGrab()) GrabMouse(true);
  Invalidate(true);
  return true;
}

bool kwButton::OnButtonUp(kwModifiers modifiers, int32_t button, const kwPoint& point) {
  if (!HasMouseGrab()) return true;
  pressed_ = 0;
  // The grab ends before Click, so the button no longer holds the mouse while the parent handles
  // the command.
  GrabMouse(false);
  Invalidate(true);
  if (Inside(point)) return Click(modifiers, button);
  return true;
}

bool kwButton::OnMouseMoved(const kwPoint& point) {
  if (!HasMouseGrab()) return true;
  const bool inside = Inside(point);
  // Dragging out releases the look of the button and dragging back presses it again, while the
  // grab stays. Repainting happens just on a change.
  if (inside && !pressed_) {
    pressed_ = 1;
    Invalidate(true);
  } else if (!inside && pressed_) {
    pressed_ = 0;
    Invalidate(true);
  }
  return true;
}

bool kwButton::Click(kwModifiers modifiers, int32_t button) {
  return parent_ ? parent_->OnChildClick(GetChildId(), button, modifiers) : true;
}

// ---- kwPushButton -----------------------------------------------------------------

kwPushButton::kwPushButton(kwWinBase* parent, const char* baseName, int32_t id, bool border)
    : kwButton(parent, baseName, id) {
  CountObjectCreated(kClassPushButton);
  SetHelpId(static_cast<int16_t>(id));
  style_.border = border ? 1 : 0;
  char name[80];
  // Three pictures share the base name: "_N" for normal, "_P" for pressed and "_D" for disabled.
  std::snprintf(name, sizeof name, "%s_N", baseName);
  normal_ = new kwResBitmap(name);
  if (!normal_) {
    status_ = kStatusNoMemory;
    return;
  }
  Status s = TakeConstructionStatus();
  if (s != kStatusOk) {
    delete normal_;
    normal_ = nullptr;
    // Loading goes on after this failure, and a failure of one of the other two pictures replaces
    // this status with kStatusMissing.
    status_ = s;
  }
  const char* const suffixes[2] = {"_P", "_D"};
  kwResBitmap** slots[2] = {&pressedPicture_, &disabled_};
  for (int32_t i = 0; i < 2; ++i) {
    std::snprintf(name, sizeof name, "%s%s", baseName, suffixes[i]);
    *slots[i] = new kwResBitmap(name);
    if (!*slots[i]) {
      status_ = kStatusNoMemory;
      return;
    }
    if (TakeConstructionStatus() != kStatusOk) {
      delete *slots[i];
      *slots[i] = nullptr;
      status_ = kStatusMissing;
    }
  }
  // The minimum size is set here only with all three pictures present; a 16 by 16 picture then
  // gives 18 by 18.
  if (normal_ && pressedPicture_ && disabled_) {
    int16_t w = 0, h = 0;
    normal_->GetSize(&w, &h);
    SetMinSize(static_cast<int16_t>(w + 2), static_cast<int16_t>(h + 2));
  }
}

kwPushButton::~kwPushButton() {
  delete normal_;
  delete pressedPicture_;
  delete disabled_;
  CountObjectDestroyed(kClassPushButton);
}

bool kwPushButton::Paint(const kwRect&) {
  // Disabled wins over pressed, and a picture that failed to load leaves the button unpainted.
  kwResBitmap* picture = !IsEnabled() ? disabled_ : pressed_ ? pressedPicture_ : normal_;
  if (picture) picture->Draw(kwPoint(0, 0));
  return true;
}

// ---- kwStaticBmp ------------------------------------------------------------------

kwStaticBmp::kwStaticBmp(kwWinBase* parent, const char* baseName) : kwWindow(parent, baseName, 0) {
  CountObjectCreated(kClassStaticBmp);
  style_.hitTransparent = 1;
  char name[80];
  for (int32_t i = 0; i < kStaticBmpFrames; ++i) {
    std::snprintf(name, sizeof name, "%s_%d", baseName ? baseName : "", i);
    auto* frame = new kwResBitmap(name);
    if (!frame) {
      status_ = kStatusNoMemory;
      break;
    }
    // Loading ends at the first frame that fails, so the frames have no gaps: with _0, _1 and _3
    // present, count_ is 2. A missing frame does not set status_, and a control without frames is
    // valid.
    if (TakeConstructionStatus() != kStatusOk) {
      delete frame;
      break;
    }
    frames_[count_++] = frame;
  }
  if (count_ > 0) {
    current_ = frames_[0];
    int16_t w = 0, h = 0;
    current_->GetSize(&w, &h);
    SetMinSize(w, h);
  }
}

kwStaticBmp::~kwStaticBmp() {
  for (int32_t i = 0; i < count_; ++i) delete frames_[i];
  current_ = nullptr;
  CountObjectDestroyed(kClassStaticBmp);
}

int32_t kwStaticBmp::CurrentIndex() const {
  for (int32_t i = 0; i < count_; ++i)
    if (frames_[i] == current_) return i;
  return -1;
}

bool kwStaticBmp::SetImage(int32_t index) {
  // Refusing the frame already shown matters to kwTGButton::Paint, which calls this at each paint
  // and would otherwise invalidate the picture every time.
  if (index < 0 || index >= count_ || frames_[index] == current_) return false;
  current_ = frames_[index];
  Invalidate(true);
  return true;
}

bool kwStaticBmp::Paint(const kwRect&) {
  if (current_) current_->Draw(kwPoint(0, 0));
  return true;
}

// ---- kwAnimatedBmp ----------------------------------------------------------------

kwAnimatedBmp::kwAnimatedBmp(kwWinBase* parent, const char* baseName) : kwStaticBmp(parent, baseName) {}

// The timer must end here, because the base destructor deletes the frames that a tick would use.
kwAnimatedBmp::~kwAnimatedBmp() { kwAnimatedBmp::Stop(); }

Status kwAnimatedBmp::StartTimer() {
  // Ends a timer that is already running, which would otherwise be lost when timer_ is
  // overwritten.
  Stop();
  void* block = PoolAlloc(sizeof(kwTimer), 0, PoolGlobals().ui);
  if (!block) return kStatusNoMemory;
  timer_ = new (block) kwTimer(this, static_cast<uint32_t>(interval_), 1);
  return kStatusOk;
}

Status kwAnimatedBmp::NextFrame() {
  // Without frames there is nothing to step through; the index stays 0.
  if (count_ == 0) return kStatusOk;
  // With three frames, index 2 gives 3 - 2 == 1 and wraps to 0; smaller indexes move up by one.
  index_ = count_ - index_ == 1 ? 0 : static_cast<int16_t>(index_ + 1);
  if (index_ < count_ && frames_[index_] != current_) {
    current_ = frames_[index_];
    Invalidate(true);
  }
  return kStatusOk;
}

Status kwAnimatedBmp::Stop() {
  if (count_ > 0 && current_ != frames_[0]) {
    current_ = frames_[0];
    Invalidate(true);
  }
  if (timer_) {
    // The timer was built by placement new in a pool block, so its destructor is called by hand
    // before the block goes back to the pool.
    timer_->~kwTimer();
    PoolFree(timer_);
    timer_ = nullptr;
  }
  return kStatusOk;
}

bool kwAnimatedBmp::OnTimer(int32_t) {
  NextFrame();
  return true;
}

// ---- kwTGButton -------------------------------------------------------------------

kwTGButton::kwTGButton(kwWinBase* parent, const char* baseName, int32_t id, int32_t labelId, int32_t arrangement)
    : kwButton(parent, baseName, id), arrangement_(arrangement) {
  CountObjectCreated(kClassTGButton);
  if (text_.Load(labelId) != kStatusOk) ConstructionStatus() = kStatusResourceFailed;
}

kwTGButton::~kwTGButton() {
  delete picture_;
  CountObjectDestroyed(kClassTGButton);
}

Status kwTGButton::CreateChildren() {
  // The button's title doubles as the base name of the picture, so a title "X" loads "X_0" for the
  // enabled state and "X_1" for the disabled one.
  picture_ = new kwStaticBmp(this, title_.GetText());
  if (!picture_) return kStatusNoMemory;
  Status s = picture_->Create(true);
  if (s != kStatusOk) return s;
  picture_->Invalidate(true);
  // Comes last because the size depends on the picture's minimum size.
  return ComputeSize();
}

Status kwTGButton::ComputeSize() {
  // A button 35 high gets a bevel of 2, one 34 high a bevel of 1. Bevel and margin count twice in
  // m, once for each opposite side.
  bevel_ = rect_.bottom - rect_.top > 34 ? 2 : 1;
  const int32_t m = 2 * (bevel_ + margin_);
  int16_t tw = 0, th = 0, pw = 0, ph = 0;
  // Measuring needs a drawing context. One that is already open is used and left open; otherwise
  // one is opened for this window and released again.
  const bool ownDC = GetDrawingDC() == nullptr;
  if (ownDC) SetDrawingWindow(this);
  MeasureStockFontText(text_.GetText(), font_, &tw, &th);
  if (ownDC) ReleaseDrawingWindow(this);
  if (picture_) picture_->GetMinSize(&pw, &ph);
  int32_t cw, ch;
  // Side by side, widths add and the larger height counts; stacked, it is the reverse. A 16 by 16
  // picture with 40 by 12 text needs 56 by 16 or 40 by 28, plus m each way.
  if (arrangement_ == 0 || arrangement_ == 1) {
    cw = pw + tw;
    ch = ph > th ? ph : th;
  } else {
    cw = pw > tw ? pw : tw;
    ch = ph + th;
  }
  SetMinSize(static_cast<int16_t>(m + cw), static_cast<int16_t>(m + ch));
  return kStatusOk;
}

bool kwTGButton::OnSize() {
  inner_ = Inset(rect_, bevel_ + margin_);
  label_ = inner_;
  // Each pair is the horizontal and vertical placement, with 0 for left or top, 1 for centred and
  // 2 for right or bottom. Arrangements 0 to 3 put the picture right, left, bottom and top.
  static const int32_t modes[4][2] = {{2, 1}, {0, 1}, {1, 2}, {1, 0}};
  const int32_t a = arrangement_ >= 0 && arrangement_ < 4 ? arrangement_ : 0;
  kwRect placed;
  // The label starts as the whole inner area and gives up the picture's side only after the
  // picture was placed, so without a picture the text has all the room.
  if (picture_ && PlaceChildWindow(picture_, inner_, &placed, modes[a][0], modes[a][1], true) && picture_->GetHandle()) {
    switch (a) {
      case 0: label_.right = placed.left; break;
      case 1: label_.left = placed.right; break;
      case 2: label_.bottom = placed.top; break;
      default: label_.top = placed.bottom; break;
    }
    pictureRect_ = placed;
  }
  return true;
}

bool kwTGButton::Paint(const kwRect& update) {
  kwRect frame(rect_.top, static_cast<int16_t>(rect_.bottom - 1), rect_.left, static_cast<int16_t>(rect_.right - 1));
  Draw3DFrame(frame, 1, !pressed_);
  Draw3DFrame(Inset(frame, 1), 1, !pressed_);
  if (Overlaps(label_, update)) {
    kwRect r = pressed_ ? Moved(label_, 1) : label_;
    DrawTextInRect(r, text_.GetText(), font_, IsEnabled() ? kColourBlack : kColourShadow, false, 1, 1);
  }
  if (picture_) {
    // If there is just one frame, SetImage(1) is refused and the disabled button keeps the normal
    // picture.
    picture_->SetImage(IsEnabled() ? 0 : 1);
    // The shift starts from the stored pictureRect_, which is not changed, so repeated paints
    // while pressed do not move the picture further.
    PlaceChildWindow(picture_, pressed_ ? Moved(pictureRect_, 1) : pictureRect_, nullptr, 3, 3, false);
  }
  return true;
}

void kwTGButton::ShowWindow() {
  kwButton::ShowWindow();
  if (picture_) picture_->ShowWindow();
}

// ---- kwButtonBar ------------------------------------------------------------------

kwButtonBar::kwButtonBar(kwWinBase* parent, const char* title) : kwWindow(parent, title, 0), owner_(parent) {}

kwButtonBar::~kwButtonBar() {
  // Runs over all slots instead of the counts, so that a bar whose CreateChildren stopped halfway
  // is freed too. Unfilled slots must be null for this.
  for (int32_t i = 0; i < 2 * kBarButtons; ++i) {
    delete left_[i];
    delete right_[i];
  }
}

Status kwButtonBar::CreateChildren() {
  int16_t v = 0;
  Status s = ReadStringNumber(2000, &sets_);
  if (s != kStatusOk) return s;
  if (sets_ < 1) sets_ = 1;
  if (sets_ > 2) sets_ = 2;  // room for two sets
  if ((s = ReadStringNumber(2051, &vMargin_)) != kStatusOk) return s;
  if ((s = ReadStringNumber(2050, &hMargin_)) != kStatusOk) return s;
  int32_t widthSum = 0, height = 0;
  for (int32_t k = 0; k < sets_; ++k) {
    // The numbers of the second set lie 100 above those of the first: its left count is read from
    // 2101 instead of 2001.
    const int32_t o = 100 * k;
    if ((s = ReadStringNumber(2001 + o, &leftCount_[k])) != kStatusOk) return s;
    if ((s = ReadStringNumber(2002 + o, &rightCount_[k])) != kStatusOk) return s;
    // The counts index arrays with room for kBarButtons per set and side, so values outside that
    // range are cut to it.
    if (leftCount_[k] < 0 || leftCount_[k] > kBarButtons) leftCount_[k] = leftCount_[k] < 0 ? 0 : kBarButtons;
    if (rightCount_[k] < 0 || rightCount_[k] > kBarButtons) rightCount_[k] = rightCount_[k] < 0 ? 0 : kBarButtons;
    // Numbering runs on from the left side to the right: with two left buttons in set 0, the first
    // right one has a name ending in "0_B2".
    int32_t n = 0;
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t count = side == 0 ? leftCount_[k] : rightCount_[k];
      for (int32_t j = 0; j < count; ++j, ++n) {
        char name[80];
        std::snprintf(name, sizeof name, "%s%d_B%d", title_.GetText(), k, n);
        // The number read becomes the button's id and so the command its click sends. For the
        // third right button of the second set it comes from 2080 + 100 + 2 = 2182.
        if ((s = ReadStringNumber((side == 0 ? 2060 : 2080) + o + j, &v)) != kStatusOk) return s;
        auto* b = new kwPushButton(this, name, v, true);
        if (!b) return kStatusNoMemory;
        (side == 0 ? left_ : right_)[k + 2 * j] = b;
        // Sets are interleaved in the arrays, set k and position j at k + 2 * j, so the third
        // button of the second set has slot 5.
        int16_t* gap = &(side == 0 ? leftGap_ : rightGap_)[k + 2 * j];
        if ((s = ReadStringNumber((side == 0 ? 2010 : 2025) + o + j, gap)) != kStatusOk) return s;
        int16_t bw = 0, bh = 0;
        b->GetMinSize(&bw, &bh);
        widthSum += *gap + bw;
        if (bh > height) height = bh;
        if ((s = b->Create(true)) != kStatusOk) return s;
      }
    }
  }
  SetMinSize(static_cast<int16_t>(hMargin_ + widthSum), static_cast<int16_t>(height + 2 * vMargin_ + 5));
  return kStatusOk;
}

bool kwButtonBar::OnSize() {
  const int16_t top = vMargin_, bottom = static_cast<int16_t>(rect_.bottom - vMargin_);
  for (int32_t k = 0; k < sets_; ++k) {
    // Every layout starts from the margins, so that a second layout (or a
    // second set) does not begin where the previous one ended.
    int32_t x = hMargin_;
    for (int32_t j = 0; j < leftCount_[k]; ++j) {
      kwRect placed;
      kwPushButton* b = left_[k + 2 * j];
      // A button that cannot be placed is skipped and takes up no width, so the next one tries the
      // same position.
      if (!PlaceChildWindow(b, kwRect(top, bottom, static_cast<int16_t>(x), rect_.right), &placed, 0, 1, true)) continue;
      leftCursor_ = placed.right;
      // With a margin of 4, a first button 24 wide and a gap of 2, the second button starts at 30.
      x += leftGap_[k + 2 * j] + (placed.right - placed.left);
    }
    int32_t r = rect_.right - hMargin_;
    for (int32_t j = 0; j < rightCount_[k]; ++j) {
      kwRect placed;
      kwPushButton* b = right_[k + 2 * j];
      // Right buttons are laid from the right edge inward, and their area begins at x, where the
      // left buttons ended, which bounds them on that side.
      if (!PlaceChildWindow(b, kwRect(top, bottom, static_cast<int16_t>(x), static_cast<int16_t>(r)), &placed, 2, 1,
                            true))
        continue;
      rightCursor_ = placed.left;
      r -= (placed.right - placed.left) + rightGap_[k + 2 * j];
    }
  }
  return true;
}

bool kwButtonBar::Paint(const kwRect&) {
  DrawLineXY(rect_.left, rect_.bottom - 1, rect_.right, rect_.bottom - 1, 1, kColourWhite);
  DrawLineXY(rect_.left, rect_.bottom - 2, rect_.right, rect_.bottom - 2, 1, kColourBlack);
  return true;
}

// Passes the button's id to the owner as a command; without an owner the click counts as not
// handled.
bool kwButtonBar::OnChildClick(int32_t id, int32_t, kwModifiers) { return owner_ ? owner_->OnCommand(id) : false; }

template <class F>
void kwButtonBar::ForEachButton(F action) {
  // Visits the current set alone, left side before right, and skips empty slots. Callers therefore
  // depend on the value of current_ at the time of the call.
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t count = side == 0 ? leftCount_[current_] : rightCount_[current_];
    for (int32_t j = 0; j < count; ++j)
      if (kwPushButton* b = (side == 0 ? left_ : right_)[current_ + 2 * j]) action(b);
  }
}

void kwButtonBar::ShowWindow() {
  kwWindow::ShowWindow();
  ForEachButton([](kwPushButton* b) { b->ShowWindow(); });
}

void kwButtonBar::HideWindow() {
  kwWindow::HideWindow();
  ForEachButton([](kwPushButton* b) { b->HideWindow(); });
}

Status kwButtonBar::UpdateButtonStates() {
  // IsCommandEnabled is asked of a kwWindow, so with no owner, or an owner of another kind, all
  // buttons of the set become disabled.
  auto* owner = dynamic_cast<kwWindow*>(owner_);
  ForEachButton([owner](kwPushButton* b) { b->SetEnabled(owner && owner->IsCommandEnabled(b->GetChildId())); });
  return kStatusOk;
}

void kwButtonBar::SelectSet(int16_t index) {
  if (index == current_ || index < 0 || index >= sets_) return;
  // Hiding must come before current_ changes, since HideWindow reaches the buttons through
  // current_; in the other order the old set would stay visible.
  HideWindow();
  current_ = index;
  ShowWindow();
  Invalidate(true);
}
