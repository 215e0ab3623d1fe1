// The snapshot of the line parameters that a stroke and the PDF output read, and the process-wide stroke diagonal correction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/base/arith.h"

constexpr int32_t kMaxDashElements = 11;

// Bits of StrokeParams::flags.
constexpr uint32_t kStrokeCapMask = 0x3;
constexpr uint32_t kStrokeJoinShift = 2;
constexpr uint32_t kStrokeJoinMask = 0x3u << kStrokeJoinShift;
constexpr uint32_t kStrokeAdjust = 0x10;
constexpr uint32_t kStrokeDevicePixelsShift = 5;
constexpr uint32_t kStrokeDevicePixelsMask = 0x3u << kStrokeDevicePixelsShift;
constexpr uint32_t kStrokeGridMode = 0x80;
constexpr uint32_t kStrokeOwnBits = 0xFF;  // bits 8-31 stay the caller's

struct StrokeParams {
  float lineWidth;  // user space
  float miterLimit;
  float dash[kMaxDashElements];  // user space; the first dashCount are valid
  int32_t dashCount;             // 0: a solid line
  float dashOffset;
  float diagonalCorrection;
  Matrix matrix;
  Matrix inverse;  // written only for a matrix that is not a uniform scale
  Fixed deviceWidening;  // device pixels
  int32_t deviceWideningX;
  int32_t deviceWideningY;
  uint32_t flags;
};
static_assert(sizeof(StrokeParams) == 128);
static_assert(offsetof(StrokeParams, dashCount) == 52 && offsetof(StrokeParams, matrix) == 64 &&
              offsetof(StrokeParams, inverse) == 88 && offsetof(StrokeParams, deviceWidening) == 112 &&
              offsetof(StrokeParams, flags) == 124);

// Fills the record from the current graphics state; flag bits 8-31 and, for
// a uniform matrix, the inverse keep what the record held.
void GetStrokeParams(StrokeParams* params);

// The device-dependent part alone (flag bits 5-7 and the three widening
// words), as GetStrokeParams takes it from the current device.
void CopyDeviceStrokeWords(StrokeParams* params);

// The correction narrows diagonal strokes of glyph outlines; 0 until set.
// Reading an unset value gives 0 and marks it set.
void SetStrokeDiagonalCorrection(float value);
float GetStrokeDiagonalCorrection();
// Start-up: the correction is unset.
void ResetStrokeDiagonalCorrection();
