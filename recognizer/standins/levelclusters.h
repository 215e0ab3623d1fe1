// Interim clustering of a 256-bin level histogram into at most a given
// number of classes: from one class at the histogram's mean, the class with
// the largest error is split and all are refined (each level to the nearest
// centre, each centre to its levels' mean) until the relative change of the
// clustering error falls below 0.001 (or after 100 passes). The classes
// are ranges of levels in ascending order; each class's value is the top
// of its range: the midpoint (rounded down) between its centre and the
// next class's, 255 for the last. So the first value of a two-class split
// separates the dark levels (up to it) from the light ones. Character
// recognition replaces it.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwLevelClusters {
 public:
  static constexpr int32_t kLevels = 256;

  // -100; no classes for an empty histogram (negative bins count as empty).
  Status Cluster(const int32_t histogram[kLevels], int32_t maxClasses);
  int32_t Count() const { return count_; }
  const int16_t* Values() const { return values_; }

 private:
  int32_t count_ = 0;
  int16_t values_[kLevels] = {};
};
