#include "interp/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

int64_t g_now = 0;
int64_t FakeSeconds() { return g_now; }

TEST(Clock, SecondsTimesThousandWrapping) {
  SetClockSecondsProc(FakeSeconds);
  const struct {
    int64_t seconds;
    int32_t expected;
  } cases[] = {
      {0, 0},
      {1, 1000},
      {2147483, 2147483000},
      {2147484, -2147483296},
      {4294968, 704},
      {1700000000, -807049216},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    g_now = c.seconds;
    EXPECT_EQ(MillisecondClock(), c.expected);
    EXPECT_EQ(MillisecondClock(), c.expected);  // the same within a second
    EXPECT_EQ(UserMillisecondClock(), c.expected);
  }
  SetClockSecondsProc(nullptr);
}

uint32_t CalendarMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000);
}

TEST(Clock, PlatformSourceIsTheCalendarTimeInMilliseconds) {
  SetClockSecondsProc(nullptr);
  uint32_t before = CalendarMilliseconds();
  uint32_t now = static_cast<uint32_t>(MillisecondClock());
  uint32_t after = CalendarMilliseconds();
  EXPECT_LE(now - before, after - before);
  // The clock moves by milliseconds, not once a second.
  int32_t first = MillisecondClock();
  int32_t next = first;
  for (int i = 0; i < 2000 && next == first; ++i) {
    timespec pause{0, 500000};
    nanosleep(&pause, nullptr);
    next = MillisecondClock();
  }
  uint32_t step = static_cast<uint32_t>(next) - static_cast<uint32_t>(first);
  EXPECT_GE(step, 1u);
  EXPECT_LT(step, 500u);
}

TEST(Clock, UserTimeCountsProcessorMilliseconds) {
  SetClockSecondsProc(nullptr);
  int32_t first = UserMillisecondClock();
  int32_t next = first;
  volatile uint64_t sink = 0;
  // Work until the processor clock moves; it moves in small steps.
  for (int round = 0; round < 100000000 && next == first; ++round) {
    sink = sink + static_cast<uint64_t>(round) * 3u;
    if (round % 1000 == 0) next = UserMillisecondClock();
  }
  uint32_t step = static_cast<uint32_t>(next) - static_cast<uint32_t>(first);
  EXPECT_GE(step, 1u);
  EXPECT_LT(step, 500u);
  // Processor time, not calendar time: far below the calendar clock.
  EXPECT_NE(UserMillisecondClock(), MillisecondClock());
}

int64_t g_steadyNow = 0;
int64_t FakeSteady() { return g_steadyNow; }

TEST(Clock, TheSteadyClockIsNotTheCalendarsSource) {
  // The calendar's injected seconds (psrun counts calls with them) leave it alone.
  SetClockSecondsProc(FakeSeconds);
  g_now = 1700000000;
  int64_t first = SteadyMilliseconds();
  g_now = 5;
  timespec pause{0, 20000000};
  nanosleep(&pause, nullptr);
  int64_t next = SteadyMilliseconds();
  SetClockSecondsProc(nullptr);
  EXPECT_GE(next - first, 20);
  EXPECT_LT(next - first, 5000);
  // Its own source replaces it, and nullptr restores the platform's.
  SetSteadyClockProc(FakeSteady);
  g_steadyNow = 123456789012;
  EXPECT_EQ(SteadyMilliseconds(), 123456789012);
  SetSteadyClockProc(nullptr);
  EXPECT_GE(SteadyMilliseconds(), next);
}

}  // namespace
