// Interim slope of the layout analysis: run, then rise; (1, 0) is level.
#pragma once
#include <cstdint>

struct kwSlope {
  int16_t run = 1;
  int16_t rise = 0;
};
