// The job's time limit on the steady clock.
#include "interp/jobtimer.h"

#include "interp/clock.h"

namespace {

// Keeps one deadline: a start replaces it, and the first poll at or past it answers true and
// disarms it, leaving the seconds readable.
int32_t g_timeoutSeconds = 0;
bool g_running = false;
int64_t g_deadline = 0;  // steady milliseconds

}  // namespace

void StartJobTimer(int32_t seconds) {
  g_timeoutSeconds = seconds > 0 ? seconds : 0;
  g_running = g_timeoutSeconds > 0;
  // Widened first: 2147483647 seconds times 1000 overflows 32 bits.
  if (g_running) g_deadline = SteadyMilliseconds() + static_cast<int64_t>(g_timeoutSeconds) * 1000;
}

int32_t JobTimerSeconds() { return g_timeoutSeconds; }

void StopJobTimer() {
  g_running = false;
  g_timeoutSeconds = 0;
}

bool JobTimerDue() {
  if (!g_running || SteadyMilliseconds() < g_deadline) return false;
  g_running = false;
  return true;
}
