// The shell's event loop on GLib's main context: timers by id, descriptor
// watches, posted tasks, SIGINT and SIGTERM as events, and a pump for long work.
#pragma once
#include <cstdint>
#include <functional>

// Creates the loop and installs the signal handlers; call once.
void EventLoopInit();
// (Re)starts timer `id`; a timer that was due several times fires once.
void EventLoopSetTimer(uint32_t id, uint32_t intervalMs, std::function<void(uint32_t)> fire);
void EventLoopKillTimer(uint32_t id);
// Watches a descriptor for input (or hang-up); the callback answers false to stop.
uint32_t EventLoopWatch(int fd, std::function<bool(int)> ready);
void EventLoopUnwatch(uint32_t watch);
// Runs the task later, in the order posted.
void EventLoopPost(std::function<void()> task);
// SIGINT and SIGTERM reach this callback from the loop; the handler only
// wakes the loop. A second SIGINT ends the process at once with 130.
void EventLoopOnSignal(std::function<void(int)> signal);
// Dispatches what is pending without waiting.
void EventLoopPumpPending();
// Waits for and dispatches events until EventLoopQuit.
void EventLoopRun();
void EventLoopQuit();
// Milliseconds of a monotonic clock; tests may replace it (null restores).
uint64_t EventLoopTick();
void EventLoopSetTick(uint64_t (*tick)());
