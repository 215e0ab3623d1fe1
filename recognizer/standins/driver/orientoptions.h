// Interim orientation options of the job information: four flags, one per
// page orientation the orientation test may try (0 upright, 1 turned by
// 90 degrees, 2 by 270, 3 by 180); a new record allows 0 and 1.
#pragma once
#include <cstdint>

struct OrientOptions {
  bool flags[4] = {true, true, false, false};

  void CopyFrom(const OrientOptions& other) {
    for (int32_t i = 0; i < 4; ++i) flags[i] = other.flags[i];
  }
  // Indexes other than 0 to 3 are ignored.
  void Set(int32_t index, bool value) {
    if (index >= 0 && index < 4) flags[index] = value;
  }
  bool Get(int32_t index) const { return index >= 0 && index < 4 && flags[index]; }
  int32_t Count() const { return flags[0] + flags[1] + flags[2] + flags[3]; }
};
