// The millisecond clocks over the platform's calendar, processor and steady time, or injected sources.
#include "interp/clock.h"

#include <ctime>

namespace {

// Supplies calendar, processor and steady time in milliseconds; an injected seconds source
// replaces the first two together, so both then read the same, while the steady clock has its own
// replacement.
ClockSecondsProc g_seconds = nullptr;
SteadyClockProc g_steady = nullptr;

// A failed clock reading gives 0, with no error reported.
uint64_t Milliseconds(clockid_t id) {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int32_t Wrap(uint64_t ms) { return static_cast<int32_t>(static_cast<uint32_t>(ms)); }

int32_t InjectedMilliseconds() { return Wrap(static_cast<uint64_t>(g_seconds()) * 1000u); }

}  // namespace

void SetClockSecondsProc(ClockSecondsProc proc) { g_seconds = proc; }

int32_t MillisecondClock() {
  if (g_seconds) return InjectedMilliseconds();
  return Wrap(Milliseconds(CLOCK_REALTIME));
}

int32_t UserMillisecondClock() {
  if (g_seconds) return InjectedMilliseconds();
  return Wrap(Milliseconds(CLOCK_PROCESS_CPUTIME_ID));
}

int64_t SteadyMilliseconds() {
  if (g_steady) return g_steady();
  return static_cast<int64_t>(Milliseconds(CLOCK_MONOTONIC));
}

void SetSteadyClockProc(SteadyClockProc proc) { g_steady = proc; }
