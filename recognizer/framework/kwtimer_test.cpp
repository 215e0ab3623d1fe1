/*
 * Runs a real event loop to show that a kwTimer reaches its owner while it exists and is silent
 * once destroyed. The loop ends only when a callback calls EventLoopQuit, so each run needs a
 * timer that does so.
 */
#include "recognizer/framework/kwtimer.h"

#include "platform/eventloop.h"
#include "recognizer/framework/status.h"
#include "recognizer/testks/recenv.h"

namespace {

class Owner : public kwTimerOwner {
 public:
  void OnTimer(uint32_t id) override {
    fired = id;
    EventLoopQuit();
  }
  uint32_t fired = 0;
};

using TimerTest = RecTest;

TEST_F(TimerTest, TheOwnerHearsItsTimerUntilItGoes) {
  EventLoopInit();
  Owner owner;
  {
    kwTimer timer(&owner, 5, 41);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    EventLoopRun();
    EXPECT_EQ(owner.fired, 41u);
  }
  owner.fired = 0;
  bool late = false;
  // Waits 60 ms, twelve intervals of the destroyed timer, so a leftover would have shown itself.
  // This callback refers to locals, so the timer is killed before they go.
  EventLoopSetTimer(42, 60, [&](uint32_t) {
    late = true;
    EventLoopQuit();
  });
  EventLoopRun();
  EventLoopKillTimer(42);
  EXPECT_TRUE(late);
  EXPECT_EQ(owner.fired, 0u);  // the destroyed timer fired no more
  kwTimer none(nullptr, 5, 43);
  EXPECT_EQ(TakeConstructionStatus(), kStatusResourceFailed);
  kwTimer zero(&owner, 0, 44);
  EXPECT_EQ(TakeConstructionStatus(), kStatusResourceFailed);
}

}  // namespace
