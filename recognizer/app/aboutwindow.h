// The About window, also the splash while the main window is made: the
// program's picture in a bordered pop-up, closed by a key, a click or
// (as the splash) after three seconds.
#pragma once
#include <cstdint>

#include "recognizer/app/namedbmp.h"
#include "recognizer/app/window.h"

constexpr uint32_t kSplashTimerId = 42, kSplashTimerMs = 3000;

class kwAboutWindow : public kwWindow {
 public:
  explicit kwAboutWindow(kwWinBase* parent);
  ~kwAboutWindow() override;
  void ShowSplash(bool withTimer);
  // Lets events run until the window is done; at once when it was not shown.
  void WaitSplash();
  bool OnKeyDown(int32_t key, kwModifiers modifiers) override { return Done(); }
  bool OnButtonDown(kwModifiers modifiers, int32_t button, const kwPoint& point) override { return Done(); }
  bool OnTimer(int32_t id) override { return Done(); }
  bool PaintBackground(const kwRect& rect) override;
  bool Paint(const kwRect& update) override;
  bool IsDone() const { return done_ != 0; }
  bool IsShowing() const { return showing_; }
  bool HasTimer() const { return timer_ != nullptr; }

 private:
  bool Done() {
    done_ = 1;
    return true;
  }
  void StopTimer();
  kwNamedBmp* picture_ = nullptr;
  uint8_t done_ = 0;
  uint8_t timerRunning_ = 0;
  kwTimer* timer_ = nullptr;
  bool showing_ = false;
};
