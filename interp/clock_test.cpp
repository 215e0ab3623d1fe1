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

TEST(Clock, PlatformSourceIsTheCalendarTime) {
  SetClockSecondsProc(nullptr);
  uint32_t before = static_cast<uint32_t>(std::time(nullptr)) * 1000u;
  int32_t now = MillisecondClock();
  uint32_t after = static_cast<uint32_t>(std::time(nullptr)) * 1000u;
  EXPECT_TRUE(static_cast<uint32_t>(now) == before || static_cast<uint32_t>(now) == after);
}

}  // namespace
