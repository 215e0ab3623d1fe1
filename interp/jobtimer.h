// The job's time limit (JobTimeout): set at each job's start, restarted by the user parameter, due at a host poll.
#pragma once
#include <cstdint>

// The limit starts now with this many seconds (0 or less: no limit); the
// engine calls it at a job's start with the system JobTimeout, the user
// JobTimeout with its new value.
void StartJobTimer(int32_t seconds);
// The seconds of the last start (the user JobTimeout's value).
int32_t JobTimerSeconds();
// Between jobs: no limit, and the user value is 0.
void StopJobTimer();
// True once when the limit has passed; the timer has stopped then.
bool JobTimerDue();
