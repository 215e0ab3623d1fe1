/*
 * Keeps one stop flag that a request sets and the next check takes, plus a countdown for tests.
 */
#include "recognizer/framework/userstop.h"

#include <atomic>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"

namespace {

std::atomic<bool> stopRequested{false};
// A signal handler may only touch atomics that are lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);
// Calls of CheckUserStop left until the test aid's stop; 0 none.
int32_t callsToStop = 0;

void ResetUserStop() {
  stopRequested.store(false);
  callsToStop = 0;
}
const bool registered = (RegisterStateReset(ResetUserStop), true);

}  // namespace

Status RequestUserStop() {
  stopRequested.store(true);
  return kStatusOk;
}

bool CheckUserStop(bool pump) {
  (void)registered;
  if (pump) PumpMessages(false);
  // Reading and clearing in one step loses no request that arrives in between.
  bool stop = stopRequested.exchange(false);
  if (callsToStop > 0 && --callsToStop == 0) stop = true;
  return stop;
}

void SetUserStopAfter(int32_t calls) { callsToStop = calls > 0 ? calls : 0; }
