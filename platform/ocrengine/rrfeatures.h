// RR's features of one character, computed from its six input areas: the
// glyph rebuilt from the 64-row grid, resampled to 24 x 24, with the
// gradient-direction histograms of 4 x 4 zones, the zones' ink, the four
// outline profiles, the aspect, the holes and the italic class; and the
// gradient directions of the top and the bottom band of the glyph in finer
// detail, where accents and cedillas are told apart.
#pragma once
#include <cstdint>

constexpr int32_t kRRGrid = 24;
constexpr int32_t kRRFeatureCount = 128 + 16 + 32 + 1 + 2 + 1 + 2 * 32;
// The widest rebuilt glyph taken; wider edges are clipped.
constexpr int32_t kRRMaxWidth = 128;

// The areas as rrGetInputDataPtrs hands them out.
struct RRInputView {
  const int16_t* first;   // 8 x 64
  const int16_t* last;    // 8 x 64
  const int16_t* runs;    // 64
  int16_t firstRow;
  int16_t endRow;
  int16_t width;
};

// The glyph rebuilt into bits (row 0 the top row, 1 ink), at most 64 x 128;
// false when the areas hold no ink.
bool RRRebuildGlyph(const RRInputView& in, uint8_t* bits, int32_t* rows, int32_t* width);
// The features; false when the areas hold no ink.
bool RRFeatures(const RRInputView& in, int16_t italicClass, float* out);
