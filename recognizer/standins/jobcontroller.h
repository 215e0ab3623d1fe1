// Interim job controller of the application: what the blackboard hands it
// (the spy display mode for its status window) and the status window's
// stop requests are recorded.
#pragma once
#include <cstdint>

class kwJobController {
 public:
  // Forwards the mode to the status window: the last one and the number of calls are kept.
  void SetSpyMode(int32_t value) {
    spyMode_ = value;
    ++spyModeCalls_;
  }
  int32_t SpyMode() const { return spyMode_; }
  int32_t SpyModeCalls() const { return spyModeCalls_; }
  // The status window's Stop: the requests are counted.
  void RequestStop() { ++stopRequests_; }
  int32_t StopRequests() const { return stopRequests_; }

 private:
  int32_t stopRequests_ = 0;
  int32_t spyMode_ = 0;
  int32_t spyModeCalls_ = 0;
};
