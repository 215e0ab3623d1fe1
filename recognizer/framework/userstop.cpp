#include "recognizer/framework/userstop.h"

#include <atomic>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/recstate.h"

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void ResetUserStop() { stopRequested.store(false); }
const bool registered = (RegisterStateReset(ResetUserStop), true);

}  // namespace

Status RequestUserStop() {
  stopRequested.store(true);
  return kStatusOk;
}

bool CheckUserStop(bool pump) {
  (void)registered;
  if (pump) PumpMessages(false);
  return stopRequested.exchange(false);
}
