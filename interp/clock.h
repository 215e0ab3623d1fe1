// The millisecond clocks: calendar time and the process's processor time, wrapping in 32 bits, and the
// steady clock that measures how long a job has run.
#pragma once
#include <cstdint>

// Seconds since 1970; tests install their own source.
using ClockSecondsProc = int64_t (*)();
// nullptr restores the platform's clocks.
void SetClockSecondsProc(ClockSecondsProc proc);

// The calendar time in milliseconds, wrapped to 32 bits; realtime reports it.
// With a seconds source installed, that source's seconds times 1000.
int32_t MillisecondClock();
// The processor time this process has used, in milliseconds, for usertime;
// with a seconds source installed, the same value as MillisecondClock.
int32_t UserMillisecondClock();

// Milliseconds of a steady clock (it never goes back and ignores changes of
// the calendar time); the job time limit measures with it. Not moved by the
// seconds source above.
int64_t SteadyMilliseconds();
// Tests install their own source; nullptr restores the platform's clock.
using SteadyClockProc = int64_t (*)();
void SetSteadyClockProc(SteadyClockProc proc);
