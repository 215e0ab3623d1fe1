// The summed prototype of a character for the font classifier: samples of
// the same byte form added into it while its weight stays below 128.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

struct kwProtoImage {
  // Adds the sample's ink box moved by (dx, dy) when the weights stay below
  // 128 and the moved box lies inside; each byte adds with 8-bit wrap. A
  // sample without ink adds nothing. Always -100.
  Status AddSample(const kwProtoImage& sample, int16_t dx, int16_t dy);

  int16_t weight = 0;  // the number of samples summed
  int16_t width = 0;
  int16_t height = 0;
  uint8_t flag = 0;  // set once a sample was added
  uint8_t* image = nullptr;  // width x height bytes, row by row; not owned
};
