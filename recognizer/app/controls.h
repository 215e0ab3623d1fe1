// The child controls of the status and main windows: picture buttons that
// report a click to their parent, the button with a picture beside its
// label, the static and the animated picture, and the bar of picture
// buttons read from numbers in the texts.
#pragma once
#include <cstdint>

#include "recognizer/app/namedbmp.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/resstring.h"

constexpr int32_t kClassStaticBmp = 4, kClassButton = 5, kClassPushButton = 7, kClassTGButton = 9;
constexpr int32_t kStaticBmpFrames = 6;

class kwButton : public kwWindow {
 public:
  kwButton(kwWinBase* parent, const char* title, int32_t id);
  ~kwButton() override;
  // Both buttons press it; the mouse is held until it goes up.
  bool OnButtonDown(kwModifiers modifiers, int32_t button, const kwPoint& point) override;
  // A click only when it goes up inside.
  bool OnButtonUp(kwModifiers modifiers, int32_t button, const kwPoint& point) override;
  bool OnMouseMoved(const kwPoint& point) override;
  bool AfterPaint() override { return true; }
  // Reports the click to the parent.
  virtual bool Click(kwModifiers modifiers, int32_t button);
  virtual Status SetFontIndex(int32_t index) {
    font_ = index;
    return kStatusOk;
  }
  bool IsPressed() const { return pressed_ != 0; }
  int16_t GetBevel() const { return bevel_; }

 protected:
  bool Inside(const kwPoint& point) const {
    return rect_.top <= point.y && point.y < rect_.bottom && rect_.left <= point.x && point.x < rect_.right;
  }
  int16_t bevel_ = 1;
  int16_t margin_ = 2;
  uint8_t pressed_ = 0;
  int32_t font_ = 0;
};

class kwPushButton : public kwButton {
 public:
  // The pictures NAME_N, NAME_P and NAME_D.
  kwPushButton(kwWinBase* parent, const char* baseName, int32_t id, bool border);
  ~kwPushButton() override;
  bool Paint(const kwRect& update) override;

 private:
  kwResBitmap* normal_ = nullptr;
  kwResBitmap* disabled_ = nullptr;
  kwResBitmap* pressedPicture_ = nullptr;
};

class kwStaticBmp : public kwWindow {
 public:
  // Frames NAME_0 to NAME_5, as far as the program has them.
  kwStaticBmp(kwWinBase* parent, const char* baseName);
  ~kwStaticBmp() override;
  bool SetImage(int32_t index);
  bool Paint(const kwRect& update) override;
  int16_t FrameCount() const { return count_; }
  // The index of the frame shown, -1 none.
  int32_t CurrentIndex() const;

 protected:
  kwResBitmap* frames_[kStaticBmpFrames] = {};
  kwResBitmap* current_ = nullptr;
  int16_t count_ = 0;
};

class kwAnimatedBmp : public kwStaticBmp {
 public:
  kwAnimatedBmp(kwWinBase* parent, const char* baseName);
  ~kwAnimatedBmp() override;
  virtual Status Start() { return StartTimer(); }
  virtual Status StartTimer();
  virtual Status NextFrame();
  virtual Status Stop();
  bool OnTimer(int32_t id) override;
  bool IsRunning() const { return timer_ != nullptr; }
  void SetInterval(int16_t ms) { interval_ = ms; }

 private:
  kwTimer* timer_ = nullptr;
  int16_t index_ = 0;
  int16_t interval_ = 1000;
};

class kwTGButton : public kwButton {
 public:
  // Arrangement 0 picture right of the label, 1 left, 2 below, 3 above.
  kwTGButton(kwWinBase* parent, const char* baseName, int32_t id, int32_t labelId, int32_t arrangement);
  ~kwTGButton() override;
  Status CreateChildren() override;
  virtual Status ComputeSize();
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  void ShowWindow() override;
  kwStaticBmp* GetPicture() const { return picture_; }
  const kwRect& LabelRect() const { return label_; }
  const kwRect& PictureRect() const { return pictureRect_; }

 private:
  int32_t arrangement_;
  kwRect label_, pictureRect_, inner_;
  kwStaticBmp* picture_ = nullptr;
  kwResString text_;
};

constexpr int32_t kBarButtons = 11;

class kwButtonBar : public kwWindow {
 public:
  kwButtonBar(kwWinBase* parent, const char* title);
  ~kwButtonBar() override;
  Status CreateChildren() override;
  bool OnSize() override;
  bool Paint(const kwRect& update) override;
  bool OnChildClick(int32_t id, int32_t button, kwModifiers modifiers) override;
  void ShowWindow() override;
  void HideWindow() override;
  virtual Status UpdateButtonStates();
  virtual void SelectSet(int16_t index);
  kwPushButton* LeftButton(int32_t set, int32_t j) const { return left_[set + 2 * j]; }
  kwPushButton* RightButton(int32_t set, int32_t j) const { return right_[set + 2 * j]; }

 private:
  // Every button of the current set, the left group first.
  template <class F>
  void ForEachButton(F action);
  int16_t leftCount_[2] = {}, rightCount_[2] = {};
  kwPushButton* right_[2 * kBarButtons] = {};
  kwPushButton* left_[2 * kBarButtons] = {};
  int16_t leftCursor_ = 0, rightCursor_ = 1280;
  int16_t vMargin_ = 5, hMargin_ = 5;
  kwWinBase* owner_;
  int16_t sets_ = 1, current_ = 0;
  int16_t leftGap_[2 * kBarButtons] = {}, rightGap_[2 * kBarButtons] = {};
};
