// The user-stop request: set by the stop command (or a signal handler),
// taken by the next knowledge-source run, so one request stops one run.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

// Sets the request; -100. Safe to call from a signal handler.
Status RequestUserStop();
// Whether a stop was requested; the request is cleared. With pump, pending
// events are dispatched first (at most every 500 ms), so that a stop command
// can arrive.
bool CheckUserStop(bool pump);
// Test aid: the calls-th call of CheckUserStop from now answers true as if
// the user had asked (0: off). The request itself is not touched.
void SetUserStopAfter(int32_t calls);
