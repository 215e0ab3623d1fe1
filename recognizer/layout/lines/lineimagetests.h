// The image tests of the text-line finder: the darkened background colour,
// busy blobs (many runs across), tiny boxes and lines that are solid bars.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"

class kwTextLine;

// Each of red, green and blue to three quarters (rounded down); the top byte 0.
uint32_t DarkenColor(uint32_t value);
// The object's image has more than 22 run edges in its row n/4 or more than
// 20 in row 3n/8, n/2 or 3n/4 (n its rows); false without image or rows.
bool TestImageCrossSections(const kwBBO& bbo);
// At most 2 wide and at most 2 high.
bool IsTinyExtent(int16_t left, int16_t top, int16_t right, int16_t bottom);
// A line height h and length w that is only a bar: h at most 3, or its first
// child one run a row with rows n/4, n/2 and n - n/4 longer than w - w/16.
bool IsSolidBarLine(int16_t h, int16_t w, const kwTextLine& line);
