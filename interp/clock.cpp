// The millisecond clock over the platform's calendar time or an injected source.
#include "interp/clock.h"

#include <ctime>

namespace {

int64_t PlatformSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

ClockSecondsProc g_seconds = PlatformSeconds;

}  // namespace

void SetClockSecondsProc(ClockSecondsProc proc) { g_seconds = proc ? proc : PlatformSeconds; }

int32_t MillisecondClock() {
  uint32_t ms = static_cast<uint32_t>(g_seconds()) * 1000u;
  return static_cast<int32_t>(ms);
}

int32_t UserMillisecondClock() { return MillisecondClock(); }
