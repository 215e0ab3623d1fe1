/*
 * Finds the columns where a character's outline could be cut into narrower pieces and collects cut
 * points there. FindCharCuts sets the box, size and spacing that the other methods read, so it has
 * to run first. ScoreColumns then rates each column by ink, notches and thin strokes and marks the
 * winners, and PickCuts turns the marks into page columns. The work is done in the character's own
 * columns, from 0 to width - 1.
 */
#include "recognizer/layout/lines/charcutfinder.h"

#include "recognizer/framework/pools.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/layout/lines/contour.h"
#include "recognizer/layout/lines/scanlists.h"
#include "recognizer/recog/core/character.h"

Status kwCharCutFinder::FindCharCuts(kwItemGroup& group, const KW_CHAR& character, kwContourList& contours) {
  // Reset before any early return, so a character that is skipped reports no cuts.
  cutCount = 0;
  const kwRect& box = character.Position();
  top = box.top;
  bottom = box.bottom;
  left = box.left;
  width = Wrap16(box.right - box.left);
  height = Wrap16(box.bottom - box.top);
  // The per-column arrays hold kMaxColumns entries, so a wider character is passed over, not
  // treated as an error.
  if (width >= kMaxColumns) return kStatusOk;
  xHeight = character.GetWordXHeight();
  const int16_t letterWidth = character.GetWordEWidth();
  // An eighth of the letter width, rounded: 36 gives (36 + 4) / 8 = 5. Without a letter width, the
  // height stands in.
  spacing = letterWidth > 0 ? static_cast<int16_t>((letterWidth + 4) / 8) : static_cast<int16_t>(height / 8);
  // Scoring compares a column with those spacing away on both sides; with spacing 5, a width of 11
  // or less is skipped.
  if (2 * spacing + 1 >= width) return kStatusOk;
  // ScoreColumns only sets marks and never clears them.
  for (int16_t c = 0; c < width; ++c) marks[c] = 0;
  if (Status s = ScoreColumns(contours); s != kStatusOk) return s;
  PickCuts();
  for (int16_t i = 0; i < cutCount; ++i) {
    // The cuts are page columns; the contours are in the character's own.
    const int16_t x = Wrap16(cuts[i] - left);
    const Status s = cutPoints.Collect(group, contours, x, spacing);
    // Reaching the limit at one cut doesn't stop the remaining cuts from being tried.
    if (s != kStatusOk && s != kStatusLimit) return s;
  }
  return kStatusOk;
}

namespace {

// The per-column work arrays, sized for the widest character analysed.
struct ColumnArrays {
  int16_t flags[kwCharCutFinder::kMaxColumns];
  int16_t top[kwCharCutFinder::kMaxColumns];
  int16_t bottom[kwCharCutFinder::kMaxColumns];
  int16_t ink[kwCharCutFinder::kMaxColumns];
  int16_t joint[kwCharCutFinder::kMaxColumns];
  int16_t curve[kwCharCutFinder::kMaxColumns];  // the ink curve, then the bulge
  int16_t valley[kwCharCutFinder::kMaxColumns];
  int16_t topNotch[kwCharCutFinder::kMaxColumns];  // then the sum
  int16_t bottomNotch[kwCharCutFinder::kMaxColumns];
  int16_t thin[kwCharCutFinder::kMaxColumns];
  int16_t work[kwCharCutFinder::kMaxColumns];
};

}  // namespace

Status kwCharCutFinder::ScoreColumns(kwContourList& contours) {
  kwPolygonScanLists lists;
  if (Status pending = TakeConstructionStatus(); pending != kStatusOk) return pending;
  if (Status s = lists.Build(contours); s != kStatusOk) return s;
  ColumnArrays a = {};
  auto* votes = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(width), 0, PoolGlobals().bbPool));
  if (!votes) return RecordError(kStatusNoMemory);
  const int16_t s = spacing;
  const int32_t origin = lists.Origin();
  for (int16_t c = 0; c < width; ++c) {
    const int32_t column = c - origin;
    const int16_t n = lists.CrossingCount(column);
    if (n > 0) {
      a.top[c] = lists.CrossingAt(column, 0);
      a.bottom[c] = lists.CrossingAt(column, n - 1);
      int32_t ink = 0;
      // Crossings pair up as entry and exit of a stroke, so the gaps between strokes don't count
      // as ink.
      for (int16_t k = 0; k + 1 < n; k += 2) ink += lists.CrossingAt(column, k + 1) - lists.CrossingAt(column, k);
      a.ink[c] = Wrap16(ink);
    } else {
      // An empty column gets its top at the lowest row and its bottom at 0, so beside inked
      // columns it reads as a deep notch from both sides.
      a.top[c] = Wrap16(height - 1);
      a.bottom[c] = 0;
      a.ink[c] = 0;
    }
  }
  for (int16_t c = 0; c < width; ++c) {
    if (!InMargin(c)) continue;
    // Second difference of the ink: 10 between neighbours of 30 and 30 gives 30 + 30 - 20 = 40,
    // which passes both valley tests.
    a.curve[c] = Wrap16(a.ink[c + s] + a.ink[c - s] - 2 * a.ink[c]);
    a.valley[c] = (a.ink[c] < 20 && a.curve[c] >= 32) ? a.curve[c] : 0;
    // Without an x-height the outline notches give no score.
    if (xHeight > 0) {
      // Notch depth in sixteenths of the x-height. With x-height 32 and top 10 between tops of 4,
      // (20 - 8 - 1) * 16 / 32 = 5 is kept; between tops of 6 it is 3 and becomes 0.
      int32_t tn = ((2 * a.top[c] - a.top[c - s] - a.top[c + s]) - 1) * 16 / xHeight;
      int32_t bn = ((a.bottom[c + s] + a.bottom[c - s] - 2 * a.bottom[c]) - 1) * 16 / xHeight;
      a.topNotch[c] = tn < 4 ? 0 : Wrap16(tn);
      a.bottomNotch[c] = bn < 4 ? 0 : Wrap16(bn);
    }
  }
  // Joints: a top notch over a bottom notch nearby, joined by one stroke.
  for (int16_t p = 0; p < width; ++p) {
    if (!InMargin(p) || a.topNotch[p] <= 0) continue;
    for (int16_t k = static_cast<int16_t>(-s); k <= s; ++k) {
      const int32_t q = p + k;
      if (q < 0 || q >= width || a.bottomNotch[q] <= 0) continue;
      bool oneStroke = true;
      for (int32_t c = (k < 0 ? q : p); c <= (k < 0 ? p : q) && oneStroke; ++c)
        oneStroke = lists.CrossingCount(c - origin) == 2;
      if (!oneStroke || a.bottom[q] <= a.top[p]) continue;
      // The score lands halfway between the two notches, rounded towards p: p = 20 and k = -3
      // credit column 19. Several pairs may add up on one column.
      a.joint[p + k / 2] = Wrap16(a.joint[p + k / 2] + a.bottomNotch[q] + a.topNotch[p]);
    }
  }
  // Both names reuse arrays that are finished with. The joint search must be over before sum
  // overwrites the top notches.
  int16_t* sum = a.topNotch;
  int16_t* bulge = a.curve;
  for (int16_t c = 2; c <= width - 3; ++c) {
    sum[c] = Wrap16(a.topNotch[c] + a.bottomNotch[c] + 2 * a.joint[c]);
    // Reads the curve before overwriting it, and uses sum before KeepPeaks zeroes all but its
    // peaks. Ink 30, curve -20 and sum 6 give a bulge of 30 + 20 - 6 = 44.
    if (a.curve[c] < -4)
      bulge[c] = Wrap16((a.ink[c] > 8 ? a.ink[c] : 0) - a.curve[c] - sum[c]);
    else
      bulge[c] = 0;
  }
  KeepPeaks(a.valley, a.work, width);
  KeepPeaks(sum, a.work, width);
  // The thinner the stroke, the higher the score: no ink gives 160, ink of 3 gives 64, and from 4
  // on it is 0.
  for (int16_t c = 0; c < width; ++c) a.thin[c] = (InMargin(c) && a.ink[c] < 4) ? Wrap16((5 - a.ink[c]) * 32) : 0;
  KeepPeaks(a.thin, a.work, width);
  for (int16_t c = 0; c < width; ++c) votes[c] = 0;
  for (int16_t c = 0; c < width; ++c) {
    if (!InMargin(c)) continue;
    if (a.valley[c] > 0) VoteColumn(c, 10, votes);
    if (sum[c] > 0) VoteColumn(c, 10, votes);
    if (a.thin[c] > 0) VoteColumn(c, 5, votes);
  }
  for (int16_t c = 0; c < width; ++c) {
    if (!InMargin(c) || (static_cast<uint16_t>(bulge[c]) & 0x100) != 0) continue;
    // A bulge from 4 to 8 sets neither flag, so the column isn't marked even if it has votes.
    if (bulge[c] < 4 && votes[c] > 0)
      a.flags[c] = static_cast<int16_t>(a.flags[c] | 0x200);
    else if (bulge[c] > 8)
      a.flags[c] = static_cast<int16_t>(a.flags[c] | 0x100);
  }
  PoolFree(votes);
  for (int16_t c = 0; c < width; ++c)
    if (InMargin(c) && a.flags[c] == 0x200) marks[c] = kMarkCut;
  lists.Free();
  return kStatusOk;
}

// Keeps the entry of largest magnitude in each run of non-zero scores, the leftmost on a tie, and
// returns the largest magnitude. A change of sign doesn't end a run: 0, 3, 7, 7, 0, -5, 2 becomes
// 0, 0, 7, 0, 0, -5, 0 and returns 7.
int16_t kwCharCutFinder::KeepPeaks(int16_t* scores, int16_t* work, int16_t count) {
  int16_t largest = 0;
  int16_t i = 0;
  while (i < count) {
    if (scores[i] == 0) {
      work[i++] = 0;
      continue;
    }
    int16_t end = i, peak = i;
    auto magnitude = [](int16_t v) { return v < 0 ? -static_cast<int32_t>(v) : static_cast<int32_t>(v); };
    while (end < count && scores[end] != 0) {
      if (magnitude(scores[end]) > magnitude(scores[peak])) peak = end;
      ++end;
    }
    for (int16_t k = i; k < end; ++k) work[k] = k == peak ? scores[k] : 0;
    if (magnitude(scores[peak]) > largest) largest = Wrap16(magnitude(scores[peak]));
    i = end;
  }
  for (int16_t k = 0; k < count; ++k) scores[k] = work[k];
  return largest;
}

// Lets one vote survive within three columns either side of c. Votes aren't added: weight 5 at
// column 22 loses to 10 at column 20, while weight 10 at 22 ties and takes over, clearing column
// 20.
void kwCharCutFinder::VoteColumn(int16_t c, int16_t weight, int16_t* votes) const {
  const int16_t from = static_cast<int16_t>(c - (c < 3 ? c : 3));
  const int16_t to = static_cast<int16_t>(c + 3 < width ? c + 3 : width - 1);
  int16_t winner = c, strength = weight;
  for (int16_t k = from; k <= to; ++k) {
    if (votes[k] > strength) {
      strength = votes[k];
      winner = k;
    }
  }
  for (int16_t k = from; k <= to; ++k) votes[k] = 0;
  votes[winner] = strength;
}

// Sweeps from both sides and adds the results; the spacing taken off per column cancels out, so
// marked columns stand above a level profile. With width 5, spacing 1 and a positive mark M at
// column 2, the profile is M-4, M-4, 2M-4, M-4, M-4.
void kwCharCutFinder::PickCuts() {
  int16_t profile[kMaxColumns] = {};
  int16_t running = 0;
  for (int16_t c = 0; c < width; ++c) {
    running = Wrap16(running + marks[c]);
    profile[c] = Wrap16(profile[c] + running);
    running = Wrap16(running - spacing);
  }
  running = 0;
  for (int16_t c = static_cast<int16_t>(width - 1); c >= 0; --c) {
    running = Wrap16(running + marks[c]);
    profile[c] = Wrap16(profile[c] + running);
    running = Wrap16(running - spacing);
  }
  cutCount = 0;
  if (width <= 0) return;
  int16_t g = profile[0];
  int16_t c = 1;
  // Goes down or level, then up or level, and stops at the first column below the top just passed:
  // column 3 in that example. A level profile runs to the end and yields no cut.
  while (c < width) {
    while (c < width && profile[c] <= g) g = profile[c++];
    while (c < width && profile[c] >= g) g = profile[c++];
    if (c >= width) break;
    if (cutCount < kMaxColumns) cuts[cutCount++] = Wrap16(left + c);
    ++c;
  }
}
