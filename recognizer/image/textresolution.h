// The resolution of a page whose file gives no real one, measured from the
// size of its letters: a camera writes 72 or 96 dpi whatever the distance
// it took the page from, and only the text on the page tells its scale.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"

// The size of body text's letters in inches: on pages of 9 to 12 point
// type, half the ink of the letters lies in letters whose larger side is
// under 6.5 to 8.5 points. The smaller end is taken: an estimate too fine
// only makes the letters read smaller, one too coarse makes the page seem
// larger than it is.
constexpr double kMedianLetterInches = 0.09;
// Fewer letter-sized shapes than these measure nothing.
constexpr int32_t kLettersToMeasure = 50;
// The range an estimate is held to.
constexpr int32_t kEstimateMinResolution = 100;
constexpr int32_t kEstimateMaxResolution = 810;

// The page's resolution in *dpi from its letters: the page made 1 bit by the
// row-adaptive threshold (a 1-bit page as it is), its 8-connected shapes of
// ink, and among those shaped like letters (the larger side at least 6
// pixels and under a twentieth of the page's, neither side more than three
// times the other) the median of their larger sides, each shape weighing
// its box's area (so that dots and specks weigh little), over
// kMedianLetterInches, held to 100 to 810 dpi. The larger side makes the
// measure the same on a page turned a quarter. *dpi is 0 when the page
// shows fewer than kLettersToMeasure letters. 9011 without memory.
Status MeasureTextResolution(BitmapHandle page, int32_t* dpi);
