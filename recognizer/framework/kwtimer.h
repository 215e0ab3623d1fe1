// kwTimer: a repeating timer of the event loop owned by a window object.
#pragma once
#include <cstdint>

class kwTimerOwner {
 public:
  virtual ~kwTimerOwner() = default;
  virtual void OnTimer(uint32_t id) = 0;
};

class kwTimer {
 public:
  // Starts timer `id` every `elapse` milliseconds for the owner; 9022 in
  // ConstructionStatus when it cannot run (no owner, no interval).
  kwTimer(kwTimerOwner* owner, uint32_t elapse, uint32_t id);
  ~kwTimer();
  kwTimer(const kwTimer&) = delete;
  kwTimer& operator=(const kwTimer&) = delete;

 private:
  kwTimerOwner* owner_;
  uint32_t id_;
  bool running_ = false;
};
