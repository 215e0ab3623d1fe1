// Window timers on the event loop.
#include "recognizer/framework/kwtimer.h"

#include "platform/eventloop.h"
#include "recognizer/framework/status.h"

// The callback holds the owner, not the timer, so the owner must stay alive until the timer is
// destroyed.
kwTimer::kwTimer(kwTimerOwner* owner, uint32_t elapse, uint32_t id) : owner_(owner), id_(id) {
  if (!owner || elapse == 0) {
    ConstructionStatus() = kStatusResourceFailed;
    return;
  }
  EventLoopSetTimer(id, elapse, [owner](uint32_t fired) { owner->OnTimer(fired); });
  running_ = true;
}

// A timer that never started must not stop another one that uses the same id.
kwTimer::~kwTimer() {
  if (running_) EventLoopKillTimer(id_);
}
