/*
 * Runs the stage timers against a scripted tick, so that each duration and report line can be
 * checked exactly. A test sets g_now, calls the timers, and reads the shared table or the text of
 * a report. The cases cover the arithmetic of switching and stopping, the three reports over one
 * run with pool allocations, and number formatting under a foreign locale.
 */
#include "recognizer/framework/stagetimers.h"

#include <cmath>
#include <locale>
#include <sstream>

#include "platform/eventloop.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

uint64_t g_now = 0;
uint64_t ScriptedTick() { return g_now; }

class StageTimerTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    EventLoopSetTick(ScriptedTick);
  }
  void TearDown() override {
    // Takes the scripted tick out so that it does not stay installed after the test.
    EventLoopSetTick(nullptr);
    RecTest::TearDown();
  }
  // Searches by id because a report leaves the table sorted; an id that is not found gives a blank
  // entry.
  const StageTimer& Entry(int32_t id) {
    for (const StageTimer& e : StageTimerGlobals().entries)
      if (e.id == id) return e;
    static StageTimer none;
    return none;
  }
};

TEST_F(StageTimerTest, SwitchesAddTheTimeBetweenThem) {
  g_now = 1000;
  StartStageTimers();
  EXPECT_EQ(StageTimerGlobals().running, kTimerMisc);
  EXPECT_EQ(Entry(kTimerMisc).runs, 1);
  g_now = 1200;
  EXPECT_EQ(SwitchStageTimer(7, "seven", true), 1200);
  g_now = 1250;
  SwitchStageTimer(8, nullptr, false);
  // Timer 7 ran from 1200 to 1250. It can be read now because the switch to 8 has closed it.
  EXPECT_EQ(Entry(7).time, 50);
  EXPECT_EQ(Entry(7).runs, 1);
  EXPECT_STREQ(Entry(7).name, "seven");
  EXPECT_EQ(Entry(8).runs, 0);
  g_now = 1300;
  SwitchStageTimer(0, nullptr, true);  // id 0 runs timer 72
  EXPECT_EQ(StageTimerGlobals().running, kTimerMisc);
  EXPECT_EQ(Entry(kTimerMisc).runs, 2);
  EXPECT_EQ(Entry(8).time, 50);
  g_now = 1400;
  SwitchStageTimer(kTimerStop, nullptr, false);
  EXPECT_EQ(StageTimerGlobals().running, -1);
  EXPECT_EQ(StageTimerGlobals().stopTime, 1400);
  // Two stretches: 1000 to 1200 and 1300 to 1400, 200 + 100.
  EXPECT_EQ(Entry(kTimerMisc).time, 300);
  g_now = 1500;
  SwitchStageTimer(kTimerStop, nullptr, false);  // nothing ran: the stop time stays
  EXPECT_EQ(StageTimerGlobals().stopTime, 1400);
  // An id past the stop changes nothing.
  SwitchStageTimer(79, nullptr, true);
  EXPECT_EQ(StageTimerGlobals().running, -1);
}

TEST_F(StageTimerTest, ReportsOfAScriptedRun) {
  SetTimerName(5, "PAGE_PREP");
  // The stage name has to be registered, since the reports read the names table. Timer 6 gets no
  // name and shows up as Unknown.
  SetTimerName(kTimerMisc, StageTimerName(kTimerMisc));
  EXPECT_STREQ(StageTimerName(64), "KWAPPEND");
  EXPECT_STREQ(StageTimerName(77), "Extra 5");
  EXPECT_EQ(StageTimerName(63), nullptr);
  g_now = 1000;
  StartStageTimers();
  SetStageMemoryTracking(true);
  g_now = 1050;
  SwitchStageTimer(5, nullptr, true);
  // Timer 5 allocates 100 + 28 + 64 = 192 bytes and frees 100, which leaves a net of 92 with three
  // allocations and one free.
  void* a = PoolAlloc(100, 0, nullptr);
  PoolAlloc(28, 0, nullptr);
  void* c = PoolAlloc(64, 0, nullptr);
  PoolFree(a);
  g_now = 1300;
  SwitchStageTimer(6, nullptr, true);
  // This block was allocated under timer 5 but is charged to timer 6, whose net becomes 40 - 64 =
  // -24.
  PoolFree(c);
  PoolAlloc(40, 0, nullptr);
  g_now = 1310;
  SwitchStageTimer(0, nullptr, true);
  PoolAlloc(8, 0, nullptr);
  SetStageMemoryTracking(false);
  // The first report stops timer 72 at this tick: 50 ms from the start plus 690 ms from 1310 make
  // 740.
  g_now = 2000;

  std::ostringstream times, changes, totals;
  times.imbue(std::locale("C"));
  EXPECT_EQ(ReportStageTimes(times), kStatusOk);
  EXPECT_EQ(times.str(),
            "Elapsed Time is 1.00\nTotal Time is 1.00\n"
            "              Misc System     0.740         2    74.000%\n"
            "                PAGE_PREP     0.250         1    25.000%\n"
            "                  Unknown     0.010         1     1.000%\n");
  // The timers are already stopped, so this report sorts and prints the same sums by net memory.
  EXPECT_EQ(ReportMemoryChanges(changes), kStatusOk);
  EXPECT_EQ(changes.str(),
            "\nTotal memory added is 100\n\nTotal memory deleted is -24\n\nDifference in memory used is 76\n"
            "________________NAME__Mem Size___Percent___(  alloc, dealloc)___Ave Size___\n"
            "           PAGE_PREP        92    92.000%  (      3,       1)   46.000\n"
            "         Misc System         8     8.000%  (      1,       0)   8.000\n"
            "             Unknown       -24   100.000%  (      1,       1)   -inf\n");
  EXPECT_EQ(ReportMemoryTotals(totals), kStatusOk);
  // Shares are of the 240 bytes allocated: 192 is 80% and 40 is 16.667%. Frees do not lower these
  // sums.
  EXPECT_EQ(totals.str(),
            "\nTotal Memory Allocated is 240\n"
            "________________NAME__Mem Size___Percent___(  alloc, dealloc)___Ave Size___\n"
            "           PAGE_PREP       192    80.000%  (3, 1)\n"
            "             Unknown        40    16.667%  (1, 1)\n"
            "         Misc System         8     3.333%  (1, 0)\n");
  // The stream keeps its own format afterwards.
  totals.str("");
  // With fixed notation or the report's precision left behind, this would print trailing zeros.
  totals << 1.5;
  EXPECT_EQ(totals.str(), "1.5");
}

TEST_F(StageTimerTest, ReportsIgnoreTheProcessLocale) {
  g_now = 0;
  StartStageTimers();
  g_now = 1234567;
  std::ostringstream times;
  struct Grouping : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The locale owns the facet and deletes it. Used for the report, it would print 1.234,57 where
  // the test wants 1234.57.
  times.imbue(std::locale(std::locale::classic(), new Grouping));
  ReportStageTimes(times);
  EXPECT_EQ(times.str().substr(0, 24), "Elapsed Time is 1234.57\n");
}

}  // namespace
