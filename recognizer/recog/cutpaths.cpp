// Cut paths through a word image.
#include "recognizer/recog/cutpaths.h"

#include "recognizer/framework/pools.h"

namespace {

// State s stands for column seed - 3 + s, so the window reaches one column further to the right of
// the seed than to the left.
constexpr int16_t kStates = 8;
constexpr int16_t kSeedState = 3;

int32_t Distance(int32_t state) { return state > kSeedState ? state - kSeedState : kSeedState - state; }

// Cost of going straight down; lower is better. White earns about 10 and ink costs 10, plus the
// distance from the seed. White under ink earns one more.
int32_t StayCost(bool here, bool above, int32_t d) {
  if (here) return d + 10;
  return above ? d - 11 : d - 10;
}

// Cost of stepping in from a neighbouring column, judged by that column's pixel in this row and
// the ink above the target. A step from ink to under ink is the dearest, at 50.
int32_t MoveCost(bool sourceHere, bool targetAbove, int32_t dSource) {
  if (sourceHere && targetAbove) return dSource + 50;
  if (sourceHere) return dSource + 10;
  if (targetAbove) return dSource - 11;
  return dSource + 5;
}

}  // namespace

Status TraceCutPath(const kwCutImage& image, int16_t seed, const int16_t* paint, int16_t* path, int32_t* cost) {
  const int16_t h = image.height;
  // Refused before anything is written, so path and cost keep their old contents.
  if (h > kMaxTracedRows) return kStatusNoMemory;
  if (h <= 0) {
    *cost = 0;
    return kStatusOk;
  }
  // One byte of choices a row and state: 0 stay, 1 from the right, 2 from the left.
  auto* from = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(h) * kStates, 0, GetDefaultPool()));
  if (!from) return kStatusNoMemory;
  const int32_t left = seed - kSeedState;
  int32_t acc[kStates] = {};
  // Free rows do not move it. A white row right after ink in the middle columns is still worked
  // through, because that ink counts as above.
  int32_t prevRow = -1;  // the last row that was not free
  for (int32_t y = 0; y < h; ++y) {
    bool here[kStates], above[kStates];
    bool middleHere = false, middleAbove = false;
    for (int16_t s = 0; s < kStates; ++s) {
      here[s] = image.Ink(left + s, y);
      above[s] = prevRow >= 0 && image.Ink(left + s, prevRow);
      // Only the five columns around the seed decide whether a row is free; ink at the window's
      // rim does not.
      if (s >= 1 && s <= 5) {
        middleHere = middleHere || here[s];
        middleAbove = middleAbove || above[s];
      }
    }
    int32_t next[kStates];
    // In a free row every state goes straight down for -10, whatever its distance, so thirty blank
    // rows cost -300.
    if (!middleHere && !middleAbove) {
      for (int16_t s = 0; s < kStates; ++s) {
        next[s] = acc[s] - 10;
        from[y * kStates + s] = 0;
      }
    } else {
      for (int16_t t = 0; t < kStates; ++t) {
        // Staying is tried first and a move must be strictly cheaper, so ties keep the path
        // straight.
        int32_t best = acc[t] + StayCost(here[t], above[t], Distance(t));
        uint8_t choice = 0;
        if (t + 1 < kStates) {
          const int32_t c = acc[t + 1] + MoveCost(here[t + 1], above[t], Distance(t + 1));
          if (c < best) best = c, choice = 1;
        }
        if (t > 0) {
          const int32_t c = acc[t - 1] + MoveCost(here[t - 1], above[t], Distance(t - 1));
          if (c < best) best = c, choice = 2;
        }
        next[t] = best;
        from[y * kStates + t] = choice;
      }
      prevRow = y;
    }
    // Paint is charged to the state reached in the row, in free rows as well.
    for (int16_t s = 0; s < kStates; ++s) acc[s] = next[s] + (paint ? paint[y * kStates + s] : 0);
  }
  // Starting from the seed's state makes it win ties.
  int16_t state = kSeedState;
  for (int16_t s = 0; s < kStates; ++s)
    if (acc[s] < acc[state]) state = s;
  *cost = acc[state];
  // Walks back up. The choice of row y leads to the state in row y - 1, so the column is stored
  // before the state changes. Choices were recorded only for neighbours inside the window, so the
  // state stays within it.
  for (int32_t y = h - 1; y >= 0; --y) {
    path[y] = static_cast<int16_t>(left + state);
    const uint8_t choice = from[y * kStates + state];
    if (choice == 1) ++state;
    if (choice == 2) --state;
  }
  PoolFree(from);
  // Entering and leaving ink, in pairs.
  int32_t marks = 0, lastMark = -1;
  bool inInk = false;
  for (int32_t y = 0; y < h; ++y) {
    // The pixel is read while the column is still plain; marking turns column 0 into -1.
    const bool ink = image.Ink(path[y], y);
    if (ink != inInk) {
      path[y] = static_cast<int16_t>(~path[y]);
      ++marks;
      lastMark = y;
      inInk = ink;
    }
  }
  // An odd count means the path ends in ink. The last entry mark is taken back, so ink reaching
  // the bottom row does not count as crossed.
  if (marks % 2 == 1) path[lastMark] = static_cast<int16_t>(~path[lastMark]);
  return kStatusOk;
}

Status TraceCutAt(const kwCutImage& image, int16_t seed, const int16_t* paint, kwCutPath* cut) {
  // Set first, so that a seed near the edge or a failed trace leaves no position.
  cut->x = -1;
  // With a seed of at least 3 no column is negative, so a negative entry below can only be a mark.
  if (seed < 3 || seed + 4 > image.width) return kStatusOk;
  int32_t cost = 0;
  if (Status s = TraceCutPath(image, seed, paint, cut->column, &cost); s != kStatusOk) return s;
  cut->score = cost;
  bool within = false;
  int16_t smallest = 32767, largest = -32768;
  for (int32_t y = 0; y < image.height; ++y) {
    // Marks at rows 5 and 8 put rows 5 to 7 in ink; the leaving row is already white.
    if (cut->column[y] < 0) {
      cut->column[y] = static_cast<int16_t>(~cut->column[y]);
      within = !within;
    }
    cut->inInk[y] = within ? 2 : 0;
    if (within) {
      if (cut->column[y] < smallest) smallest = cut->column[y];
      if (cut->column[y] > largest) largest = cut->column[y];
    }
  }
  // Without ink the two bounds keep their starting values and the seed is taken. Ink columns from
  // 8 to 11 give 9.
  cut->x = smallest > largest ? seed : static_cast<int16_t>((smallest + largest) / 2);
  return kStatusOk;
}

int32_t ScoreCutPath(const kwCutPath& cut, int16_t height, int16_t xHeight, int16_t eWidth) {
  int32_t n = 0, smallest = 32767, largest = -32768, smallestRow = 0, largestRow = 0;
  for (int32_t y = 0; y < height; ++y) {
    if (!cut.inInk[y]) continue;
    ++n;
    if (cut.column[y] < smallest) smallest = cut.column[y], smallestRow = y;
    if (cut.column[y] > largest) largest = cut.column[y], largestRow = y;
  }
  // A cut that meets no ink scores 0, whatever its traced cost was.
  if (n == 0) return 0;
  const int32_t spread = largest - smallest;
  if (2 * spread > eWidth) return kCutRejected;
  // At e-width 30 a spread of 7 passes both width limits but is rejected here for exceeding 6.
  // Leaning the other way, with 10 ink rows at x-height 20, it scores 8 + 1 = 9.
  if (smallestRow < largestRow && (3 * spread > eWidth || spread > 6)) return kCutRejected;
  return n * 16 / (xHeight > 0 ? xHeight : 1) + spread * 8 / (eWidth > 0 ? eWidth : 1);
}

bool CutsTooClose(const kwCutImage& image, const kwCutPath& left, const kwCutPath& right, int16_t xHeight,
                  int16_t eWidth) {
  // The least ink that separates two cuts in one row, held between 2 and 4 pixels; an e-width of
  // 16 gives 2.
  int32_t d = eWidth / 8;
  if (d < 2) d = 2;
  if (d > 4) d = 4;
  int32_t sum = 0, fullest = 0, differing = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    if (left.column[y] != right.column[y]) ++differing;
    int32_t row = 0;
    // Needs plain columns, as TraceCutAt leaves them. Where the right path is not beyond the left
    // one the row adds nothing.
    for (int32_t x = left.column[y] + 1; x < right.column[y]; ++x) row += image.Ink(x, y) ? 1 : 0;
    sum += row;
    if (row > fullest) fullest = row;
  }
  // Paths that differ in at most two rows count as one cut, however much ink those rows hold.
  if (differing <= 2) fullest = 0;
  return (sum < xHeight && fullest < d - 1) || fullest < d;
}
