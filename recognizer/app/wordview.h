// The word and character window of the debugging frame: one WORD or CHAR
// enlarged (150 pixels high, or narrower to fit the screen) with its
// word's and text line's baselines, holding the pointer until a left click
// closes it.
#pragma once
#include <cstdint>

#include "recognizer/app/window.h"

class kwBBO;

constexpr int32_t kWordViewHeight = 150;

class kwWordView : public kwWindow {
 public:
  // The object (a WORD or CHAR) and whether the character's templates are asked for.
  kwWordView(kwWinBase* parent, kwBBO* object, bool templateMode);
  // The scale, size, lines and title from the object and the screen.
  void Layout();
  Status CreateChildren() override;
  bool Paint(const kwRect& update) override;
  bool OnButtonDown(kwModifiers modifiers, int32_t button, const kwPoint& point) override;
  bool OnKeyDown(int32_t key, kwModifiers modifiers) override;
  void Destroy() override;
  bool IsClosed() const { return closed_ != 0; }
  float Scale() const { return scale_; }
  int16_t ContentHeight() const { return height_; }
  int16_t ContentWidth() const { return width_; }
  // A page point in the window.
  kwPoint ToWindow(int16_t y, int16_t x) const;

 private:
  kwBBO* object_;
  bool templateMode_;
  float scale_ = 1.0f;
  int16_t height_ = 0, width_ = 0;
  kwPoint wordLine_[2], textLine_[2];
  bool hasWordLine_ = false, hasTextLine_ = false;
  uint8_t closed_ = 0;
};

// Shows a WORD or CHAR in its window and waits until it is closed; other
// objects return at once. -100, or the window's failure.
Status ShowWordOrCharWindow(kwWinBase* parent, kwBBO* object, bool templateMode);
