// Interim slope of the layout analysis: run, then rise; (1, 0) is level.
#pragma once
#include <cstddef>
#include <cstdint>

struct kwSlope {
  int16_t run = 1;
  int16_t rise = 0;

  // The slope as an angle for page preparation's log: "0;" when level,
  // else "-" for a negative rise, degrees, ".", tenths and " dgr;", with
  // 180 / 3.14 degrees a radian, rounded to the nearest tenth (the image
  // code, slanttext.cpp). The text is cut to textSize - 1 characters.
  void FormatDegrees(char* text, size_t textSize, int32_t* degrees, int32_t* tenths) const;
};
