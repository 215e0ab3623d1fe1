// The millisecond clock: calendar seconds times 1000, wrapping in 32 bits.
#pragma once
#include <cstdint>

// Seconds since 1970; tests install their own source.
using ClockSecondsProc = int64_t (*)();
// nullptr restores the platform's calendar time.
void SetClockSecondsProc(ClockSecondsProc proc);

// The calendar time in seconds times 1000, wrapped to 32 bits: the unit is
// the millisecond, but the value changes once a second. realtime reports it.
int32_t MillisecondClock();
// The same value, for usertime.
int32_t UserMillisecondClock();
