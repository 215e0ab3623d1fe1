/*
 * Shows a picture in a centred pop-up and, as a splash, holds the caller until it is dismissed.
 * ShowSplash shows the window, grabs the mouse and may start a timer; WaitSplash then runs events
 * until a key, click or timer handler sets done_. WaitSplash also releases the mouse and the
 * timer, so it has to follow ShowSplash.
 */
#include "recognizer/app/aboutwindow.h"

#include <unistd.h>

#include <new>

#include "platform/eventloop.h"
#include "recognizer/app/drawing.h"
#include "recognizer/framework/pools.h"

kwAboutWindow::kwAboutWindow(kwWinBase* parent) : kwWindow(parent, "About", 0) {
  picture_ = new kwNamedBmp("AboutPict");
  if (!picture_) {
    ConstructionStatus() = kStatusNoMemory;
    return;
  }
  style_.popup = 1;
  style_.border = 1;
  int16_t w = 0, h = 0;
  picture_->GetSize(&w, &h);
  rect_ = kwRect(0, h, 0, w);
}

kwAboutWindow::~kwAboutWindow() {
  StopTimer();
  delete picture_;
}

void kwAboutWindow::StopTimer() {
  if (timer_) {
    // The timer was built in a pool block, so it is destroyed by hand and the block goes back
    // through PoolFree, not delete.
    timer_->~kwTimer();
    PoolFree(timer_);
    timer_ = nullptr;
  }
  timerRunning_ = 0;
}

void kwAboutWindow::ShowSplash(bool withTimer) {
  done_ = 0;
  timerRunning_ = 0;
  showing_ = false;
  if (ConstructionStatus() != kStatusOk) {
    // The failed status is cleared and showing_ stays false, so WaitSplash does not loop.
    ConstructionStatus() = kStatusOk;
    return;
  }
  if (!handle_) return;
  CenterOnScreen(rect_);
  ShowWindow();
  Invalidate(true);
  GrabMouse(true);
  showing_ = true;
  if (withTimer) {
    void* block = PoolAlloc(sizeof(kwTimer), 0, PoolGlobals().ui);
    if (block) {
      timer_ = new (block) kwTimer(this, kSplashTimerMs, kSplashTimerId);
      timerRunning_ = 1;
    }
  }
}

void kwAboutWindow::WaitSplash() {
  while (showing_ && !done_) {
    if (WindowSystem().WaitForEvents()) continue;
    if (!timer_) break;  // nothing can close it: no user, no timer
    EventLoopPumpPending();
    // The short sleep keeps this polling loop from spinning while the timer runs.
    usleep(10000);
  }
  GrabMouse(false);
  StopTimer();
  showing_ = false;
}

bool kwAboutWindow::PaintBackground(const kwRect& rect) {
  FillWithBrush(rect, kColourWhite);
  return true;
}

bool kwAboutWindow::Paint(const kwRect&) {
  if (picture_) picture_->Draw(kwPoint(0, 0));
  return true;
}
