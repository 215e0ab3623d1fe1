// The slant of a text line, a region, a page or a layout block: run, then
// rise (y grows downward). (1, 0) is level; a shift of rise x x / run
// (integer division) applies it at a horizontal offset x. A plain value:
// it is copied bitwise inside the records that hold it.
#pragma once
#include <cstddef>
#include <cstdint>

struct kwSlope {
  int16_t run = 1;
  int16_t rise = 0;

  kwSlope() = default;
  kwSlope(int16_t r, int16_t s) : run(r), rise(s) {}

  void CopyConstruct(const kwSlope& other) {
    run = other.run;
    rise = other.rise;
  }
  void Get(int16_t* outRun, int16_t* outRise) const {
    if (outRun) *outRun = run;
    if (outRise) *outRise = rise;
  }
  void Set(int16_t newRun, int16_t newRise) {
    run = newRun;
    rise = newRise;
  }
  // Copies both values; this slope.
  kwSlope& Assign(const kwSlope& other) {
    run = other.run;
    rise = other.rise;
    return *this;
  }

  // The slope as an angle for page preparation's log: "0;" when level,
  // else "-" for a negative rise, degrees, ".", tenths and " dgr;", with
  // 180 / 3.14 degrees a radian, rounded to the nearest tenth (the image
  // code, slanttext.cpp). The text is cut to textSize - 1 characters.
  void FormatDegrees(char* text, size_t textSize, int32_t* degrees, int32_t* tenths) const;
};
