// The event loop: timers by id, tasks in order, descriptor watches, signals as events, the injectable tick.
#include "platform/eventloop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

void PumpFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    EventLoopPumpPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Once more after the time, however late the last wake-up was.
  EventLoopPumpPending();
}

TEST(EventLoop, ATimerDueSeveralTimesFiresOnce) {
  EventLoopInit();
  int fired = 0;
  EventLoopSetTimer(5, 10, [&](uint32_t id) {
    EXPECT_EQ(id, 5u);
    ++fired;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EventLoopPumpPending();
  EXPECT_EQ(fired, 1);
  // Setting the same id again replaces it; killing it stops it.
  EventLoopSetTimer(5, 10, [&](uint32_t) { fired += 100; });
  PumpFor(40);
  EXPECT_GE(fired, 101);
  EventLoopKillTimer(5);
  int now = fired;
  PumpFor(40);
  EXPECT_EQ(fired, now);
}

TEST(EventLoop, TasksRunInTheOrderPosted) {
  EventLoopInit();
  std::string order;
  EventLoopPost([&] {
    order += "a";
    EventLoopPost([&] { order += "c"; });
  });
  EventLoopPost([&] { order += "b"; });
  EXPECT_EQ(order, "");
  PumpFor(20);
  EXPECT_EQ(order, "abc");
}

TEST(EventLoop, WatchesSeeInputAndSignalsArriveAsEvents) {
  EventLoopInit();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string got;
  EventLoopWatch(fds[0], [&](int fd) {
    char b[16];
    ssize_t n = ::read(fd, b, sizeof b);
    if (n > 0) got.append(b, static_cast<size_t>(n));
    return n > 0;
  });
  ASSERT_EQ(::write(fds[1], "hi", 2), 2);
  PumpFor(20);
  EXPECT_EQ(got, "hi");
  std::vector<int> signals;
  EventLoopOnSignal([&](int sig) { signals.push_back(sig); });
  ::raise(SIGTERM);
  // The handler only wakes the loop: nothing is seen before a pump.
  EXPECT_TRUE(signals.empty());
  PumpFor(20);
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0], SIGTERM);
  ::close(fds[0]);
  ::close(fds[1]);
}

uint64_t g_fakeTick = 0;
uint64_t FakeTick() { return g_fakeTick; }

TEST(EventLoop, TheTickCanBeReplaced) {
  EventLoopSetTick(FakeTick);
  g_fakeTick = 12345;
  EXPECT_EQ(EventLoopTick(), 12345u);
  EventLoopSetTick(nullptr);
  uint64_t a = EventLoopTick();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(EventLoopTick() - a, 15u);
}

TEST(EventLoop, RunWaitsUntilQuit) {
  EventLoopInit();
  EventLoopSetTimer(9, 30, [](uint32_t) {
    EventLoopKillTimer(9);
    EventLoopQuit();
  });
  auto start = std::chrono::steady_clock::now();
  EventLoopRun();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

}  // namespace
