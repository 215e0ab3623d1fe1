// Tests of the job time limit on an injected steady clock.
#include "interp/jobtimer.h"

#include <gtest/gtest.h>

#include "interp/clock.h"

namespace {
namespace QUOR_UNITY_ID {

int64_t g_now = 0;
int64_t Now() { return g_now; }

class JobTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000000;
    SetSteadyClockProc(Now);
  }
  void TearDown() override {
    StopJobTimer();
    SetSteadyClockProc(nullptr);
  }
};

TEST_F(JobTimerTest, DueOnceWhenTheSecondsHavePassed) {
  StartJobTimer(2);
  EXPECT_EQ(JobTimerSeconds(), 2);
  g_now += 1999;
  EXPECT_FALSE(JobTimerDue());
  g_now += 1;
  EXPECT_TRUE(JobTimerDue());
  // Once: the timer has stopped; the value stays readable for the job.
  g_now += 60000;
  EXPECT_FALSE(JobTimerDue());
  EXPECT_EQ(JobTimerSeconds(), 2);
}

TEST_F(JobTimerTest, AStartRestartsTheLimitFromNow) {
  StartJobTimer(2);
  g_now += 1500;
  StartJobTimer(3);
  g_now += 2999;
  EXPECT_FALSE(JobTimerDue());
  g_now += 1;
  EXPECT_TRUE(JobTimerDue());
  // A longest limit does not overflow.
  StartJobTimer(2147483647);
  g_now += 2000000000;
  EXPECT_FALSE(JobTimerDue());
}

TEST_F(JobTimerTest, ZeroNegativeAndStoppedMeanNoLimit) {
  for (int32_t seconds : {0, -5}) {
    SCOPED_TRACE(seconds);
    StartJobTimer(seconds);
    EXPECT_EQ(JobTimerSeconds(), 0);
    g_now += 100000000;
    EXPECT_FALSE(JobTimerDue());
  }
  // A limit replaced by none is never due; nor is one stopped between jobs.
  StartJobTimer(1);
  StartJobTimer(0);
  g_now += 5000;
  EXPECT_FALSE(JobTimerDue());
  StartJobTimer(1);
  StopJobTimer();
  EXPECT_EQ(JobTimerSeconds(), 0);
  g_now += 5000;
  EXPECT_FALSE(JobTimerDue());
}

}  // namespace QUOR_UNITY_ID
}  // namespace
