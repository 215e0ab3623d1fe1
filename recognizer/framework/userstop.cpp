#include "recognizer/framework/userstop.h"

#include <atomic>
#include <cstdint>

#include "platform/eventloop.h"
#include "recognizer/framework/recstate.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Pending events are dispatched at most this often.
constexpr uint64_t kPumpIntervalMs = 500;
bool pumped = false;
uint64_t lastPump = 0;

void ResetUserStop() {
  stopRequested.store(false);
  pumped = false;
  lastPump = 0;
}
const bool registered = (RegisterStateReset(ResetUserStop), true);

}  // namespace

Status RequestUserStop() {
  stopRequested.store(true);
  return kStatusOk;
}

bool CheckUserStop(bool pump) {
  (void)registered;
  if (pump) {
    uint64_t now = EventLoopTick();
    if (!pumped || now - lastPump >= kPumpIntervalMs) {
      pumped = true;
      lastPump = now;
      EventLoopPumpPending();
    }
  }
  return stopRequested.exchange(false);
}
