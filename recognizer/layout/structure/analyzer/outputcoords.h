// Output coordinates: every object that will be exported gets its place on
// the page as scanned, in 1/1200 inch: the working position carried back
// through the page's position transform and scaled by the page image's
// resolution. Text and image region areas are aligned to 8-pixel columns
// first.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwBBO;
class kwPageBBO;

// The unit of output positions: 1200 to the inch.
constexpr int16_t kOutputUnitsPerInch = 1200;

// The object and (for pages, regions, lines and words) its children:
// -100; 9011 when an output array cannot be had; 9019 for a word outside
// any text line. The walk stops at the first failure.
Status IdealizeCoordinates(kwBBO& object, kwPageBBO& page, int16_t xResolution, int16_t yResolution);
// Whether the object gets no output position (and its children are not visited).
bool SkipForOutput(kwBBO& object);
// A working rectangle in output units.
kwRect ToOutputRect(const kwPageBBO& page, const kwRect& rect, int16_t xResolution, int16_t yResolution);
// A y in output units, rounded to nearest.
int16_t ToOutputY(int32_t y, int16_t yResolution);
