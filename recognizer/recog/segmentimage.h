// The image between two cuts: the word image's rows from the segment's top
// to its bottom margin, the pixels at or left of the left cut's corridor and
// at or right of the right cut's cleared, shifted so that the segment starts
// at the first bit, rows padded to whole 32-bit words. And the unit
// segments' ink margins from the ink each row holds between two cuts.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/cutpaths.h"

// The sides of one cut in every row: the left and right edges of the
// corridor it passes through, and the ink of each row between it and the next cut.
struct kwCutSides {
  const int16_t* leftSide = nullptr;
  const int16_t* rightSide = nullptr;
  const int16_t* rowInk = nullptr;
};

// Top and bottom margins of a unit segment: leading and trailing rows without
// ink between the cut and the next (both the height when it holds none).
void SegmentMargins(const kwCutSides& cut, int16_t height, int16_t* top, int16_t* bottom);

struct kwSegmentBox {
  int16_t top = 0;     // first row of the word image
  int16_t rows = 0;    // reported even when there is no image
  int16_t width = 0;
  int16_t rowBytes = 0;
  bool image = false;  // false: under 3 rows or 3 columns
};

// The bytes the segment needs: rowBytes x rows.
kwSegmentBox SegmentBox(int16_t segLeftA, int16_t segRightB, int16_t top, int16_t bottom, int16_t height);

// Draws the segment from cut a (segLeftA, its sides) to cut b into buffer
// (box.rowBytes x box.rows bytes, cleared first).
void RenderSegment(const kwCutImage& image, int16_t rowBytesOfImage, const kwSegmentBox& box, int16_t segLeftA,
                   const kwCutSides& a, const kwCutSides& b, uint8_t* buffer);
