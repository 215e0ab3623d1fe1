// Cut paths through a word image: a top-to-bottom path of one column per row
// traced by a small dynamic programme in an eight-column window around a
// seed column, the cuts' scores from the rows where they run through ink,
// and the pruning of cuts that lie too close together.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

// The word image as the cutter sees it: 1 bit a pixel, most significant bit first.
struct kwCutImage {
  const uint8_t* const* rows = nullptr;
  int16_t width = 0;
  int16_t height = 0;
  bool Ink(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && (rows[y][x >> 3] & (0x80 >> (x & 7)));
  }
};

// One traced cut: its column per row, whether it runs through ink there, its
// position and score (10000: rejected).
struct kwCutPath {
  int16_t* column = nullptr;
  uint8_t* inInk = nullptr;
  int16_t x = -1;
  int32_t score = 0;
};

constexpr int32_t kCutRejected = 10000;
constexpr int32_t kMaxTracedRows = 511;

// The cheapest path from top to bottom through columns seed - 3 to seed + 4
// (paint: extra cost per row and window state, 8 a row, or none); its
// columns into path (height entries), the rows where it enters or leaves ink
// marked in pairs as -1 - column (so that column 0 can be marked too). The cost into *cost. -100; 9011 for a word of
// more than 511 rows.
Status TraceCutPath(const kwCutImage& image, int16_t seed, const int16_t* paint, int16_t* path, int32_t* cost);

// The cut at seed: the path with its marks turned into in-ink rows (every row
// from an entering mark up to the next mark), the cut's position (the seed
// when the path meets no ink, else the middle of the columns where it runs
// through ink). -1 as position for a seed under 3 or within 4 of the right edge.
Status TraceCutAt(const kwCutImage& image, int16_t seed, const int16_t* paint, kwCutPath* cut);

// The score of an inner cut from its rows in ink: rejected when it spreads
// over more than half an e-width, or leans like a backslash (its smallest
// column above its largest) and spreads over
// a third of one or more than 6 columns; else rows × 16 / x-height + spread × 8 / e-width.
int32_t ScoreCutPath(const kwCutPath& cut, int16_t height, int16_t xHeight, int16_t eWidth);

// Whether two cuts lie too close: the ink strictly between their paths, in
// all and in the fullest row (taken as 0 when the paths differ in at most two rows).
bool CutsTooClose(const kwCutImage& image, const kwCutPath& left, const kwCutPath& right, int16_t xHeight,
                  int16_t eWidth);
