/*
 * Turns ink profiles of a layout block into tables of peak records and classifies a strip of the
 * block from them. The shared kwBlockProfile measures a window, MeasureProfilePeaks walks it peak
 * by peak through AnalyzeProfilePeak, and ClassifyLineBand weighs the widths, heights and valleys
 * of the result. The window and the bandPeaks table live in the RegionEngine state, so a further
 * band measurement overwrites them; read what you need before the next call.
 */
#include "recognizer/layout/regionfind/profilepeaks.h"

#include <algorithm>

#include "recognizer/image/projprofile.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginemath.h"

namespace {

// The direction of a band's cross profile: a row profile exactly when the
// block's lines running horizontally differs from the flag being 1.
int16_t BandDirection(const kwLayoutBlock* block, int32_t directionFlag) {
  return (block->vertical == 0) != (directionFlag == 1) ? kRowProfile : kColumnProfile;
}

}  // namespace

ProfileBorders BordersOf(const kwLayoutBlock* block, int16_t direction) {
  const RegionEngineState& e = RegionEngine();
  const bool rows = direction == kRowProfile;
  ProfileBorders b;
  b.blockStart = rows ? block->box.top : block->box.left;
  b.blockEnd = rows ? block->box.bottom : block->box.right;
  b.pageStart = rows ? e.inkBox.top : e.inkBox.left;
  b.pageEnd = rows ? e.inkBox.bottom : e.inkBox.right;
  // True when the block comes within one pixel of the page's ink border at either end, or passes
  // it, since the difference is then negative.
  b.edgeTest = b.blockStart - b.pageStart < 2 || b.pageEnd - b.blockEnd < 2;
  return b;
}

void AnalyzeProfilePeak(const int16_t* v, int16_t count, bool edgeTest, int16_t blockStart, int16_t blockEnd,
                        int16_t pageStart, int16_t pageEnd, int16_t* position, ProfilePeak* rec) {
  const int16_t last = static_cast<int16_t>(count - 1);
  int32_t area = 0;
  int16_t start = 0, top = 0, end = 0;
  kwProjProfile::MeasurePeak(v, last, position, &area, &start, &top, &end);
  // Mean ink per position of the walked peak. It is the level handed to both body searches, so the
  // body is the part around the top rather than the whole walk.
  const int32_t h = start < end ? area / (end - start + 1) : area;
  const int16_t topValue = v[top];
  int16_t bodyStart = FindProfileStart(top, v, topValue, Sat16(h));
  if (bodyStart < start) bodyStart = start;
  int16_t from = top;
  int16_t bodyEnd = FindProfileEnd(&from, v, topValue, last, Sat16(h));
  // Keeps bodyWidth at 1 or more, even if the search ends before the clamped start.
  if (bodyEnd < bodyStart) bodyEnd = bodyStart;
  int64_t sum = 0;
  for (int32_t i = bodyStart; i <= bodyEnd; ++i) sum += v[i];
  rec->start = start;
  rec->startValue = v[start];
  rec->peak = top;
  rec->peakValue = topValue;
  rec->fallEnd = end;
  rec->fallEndValue = v[end];
  // The valley after the peak: where the walk stopped before the next rise.
  // When that valley is not 0 the fall ends on it, and the value after the
  // fall's end would already be the next peak's rise.
  rec->nextValue = end >= last ? 0 : (*position == end ? v[end] : v[end + 1]);
  rec->bodyStart = bodyStart;
  rec->bodyEnd = bodyEnd;
  rec->bodyWidth = static_cast<int16_t>(bodyEnd - bodyStart + 1);
  rec->walkArea = area;
  rec->bodySum = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  rec->mark = 0;
  rec->crossWidth = 0;
  rec->capBefore = rec->capAfter = 0;
  rec->atPageEdge = 0;
  if (edgeTest) {
    const int32_t t = RegionEngine().typicalTextHeight;
    const int32_t t2 = std::max(t, 2);
    // With a text height of 10 and 100 positions, a peak counts as being at the far page edge if
    // its top is at 80 or later or its end at 90 or later, provided the block itself ends within
    // 10 of the ink border. The near edge mirrors this.
    if (pageEnd - blockEnd <= t2 && (count - top <= 2 * t || count - end <= t))
      rec->atPageEdge = 1;
    else if (blockStart - pageStart <= t2 && (top <= 2 * t || start <= t))
      rec->atPageEdge = 1;
  }
}

void MeasureProfilePeaks(const int16_t* values, int16_t count, bool edgeTest, int16_t blockStart, int16_t blockEnd,
                         int16_t pageStart, int16_t pageEnd, char letter, PeakTable* table) {
  table->count = 0;
  if (!table->entries || count <= 0) return;
  int16_t position = 0;
  // Stops at kPeakTableFill entries; peaks further along the profile are then left out of the
  // table.
  while (position < count && table->count < kPeakTableFill) {
    const int16_t before = position;
    ProfilePeak& p = table->entries[table->count++];
    p = ProfilePeak{};
    AnalyzeProfilePeak(values, count, edgeTest, blockStart, blockEnd, pageStart, pageEnd, &position, &p);
    p.kind = 15;
    p.letter = letter;
    // The walk ends where it reaches the last index; a walk that cannot
    // move on ends there too.
    if (position >= count - 1 || position <= before) break;
  }
}

// Two passes spread the group limits: forward for the first member, backward for the last. With
// four peaks, openBefore on 0 and 2 and openAfter on 1 and 3, the groups are 0-1 and 2-3. Without
// flags the whole table is one group.
void LinkPeakGroups(PeakTable* table) {
  ProfilePeak* t = table->entries;
  const int32_t n = table->count;
  int16_t first = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (t[i].openBefore) first = static_cast<int16_t>(i);
    t[i].groupFirst = first;
  }
  int16_t last = static_cast<int16_t>(n - 1);
  for (int32_t i = n - 1; i >= 0; --i) {
    if (t[i].openAfter) last = static_cast<int16_t>(i);
    t[i].groupLast = last;
  }
}

// The extent runs over nonzero values, but the returned mean divides the block's black pixels by
// positions above 1. For 0, 1, 5, 7, 0 and 13 black pixels the extent is 1 to 3 and the mean 13 /
// 2 = 6. A blank profile returns 0 with last at -1.
int16_t FindProfileExtent(const kwLayoutBlock* block, const int16_t* v, int16_t count, int16_t* first,
                          int16_t* last) {
  *first = 0;
  *last = -1;
  int32_t f = -1, l = -1;
  for (int32_t i = 0; i < count; ++i)
    if (v[i] != 0) {
      if (f < 0) f = i;
      l = i;
    }
  if (f < 0) return 0;
  *first = static_cast<int16_t>(f);
  *last = static_cast<int16_t>(l);
  int32_t inked = 0;
  for (int32_t i = f; i <= l; ++i) inked += v[i] > 1 ? 1 : 0;
  return inked > 0 ? Sat16(block->blackPixels / inked) : 0;
}

// Returns 3 with the peaks in the shared table, or 5 with that table empty when there is no
// profile or the window holds no ink.
int32_t FindBandPeaks(kwLayoutBlock* block, int16_t bandLow, int16_t bandHigh, int32_t directionFlag) {
  RegionEngineState& e = RegionEngine();
  PeakTable& t = e.bandPeaks;
  t.count = 0;
  if (!e.profile) return 5;
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  p.ProfileBlockWindow(block, BandDirection(block, directionFlag), nullptr, false, &origin, true, bandLow, bandHigh);
  if (p.windowMaximum == 0) return 5;
  // The border arguments can be 0 because they are read only when the edge test is on.
  MeasureProfilePeaks(p.windowSecondary, p.windowLength, false, 0, 0, 0, 0, 'U', &t);
  return 3;
}

// Span from the first to the last inked position, inner gaps included: ink at 5 and 20 gives 16. A
// bad index, a missing table or a blank window gives -1.
int16_t MeasureBandInkSpan(kwLayoutBlock* block, int32_t selector, int16_t index) {
  RegionEngineState& e = RegionEngine();
  const ProfilePeak* entries = selector == 1 ? block->lines : block->bands;
  const int16_t n = selector == 1 ? block->lineCount : block->bandCount;
  if (!entries || index < 0 || index >= n || !e.profile) return -1;
  const ProfilePeak& entry = entries[index];
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  p.ProfileBlockWindow(block, BandDirection(block, selector == 1 ? 1 : 0), nullptr, false, &origin, false,
                       entry.start, entry.fallEnd);
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < p.windowLength; ++i)
    if (p.window[i] != 0) {
      if (first < 0) first = i;
      last = i;
    }
  return first < 0 ? -1 : static_cast<int16_t>(last - first + 1);
}

// Returns 11, 12, 13 or 15, where 15 is the result when no other test applies. Ratios are compared
// by multiplying out in 64 bits, which avoids both rounding and overflow.
int32_t ClassifyLineBand(kwLayoutBlock* block, int16_t bandLow, int16_t bandHigh, int32_t directionFlag, bool strict,
                         char* gapFlag, int16_t* widest) {
  RegionEngineState& e = RegionEngine();
  const int64_t bw = bandHigh - bandLow + 1;
  int64_t l = e.typicalTextHeight;
  if (directionFlag == 1 && block->parentClass == 3 && block->parentCountB == 0 && block->parentTextHeight > 0)
    l = block->parentTextHeight;
  *gapFlag = 1;
  if (widest) *widest = 0;
  if (FindBandPeaks(block, bandLow, bandHigh, directionFlag) != 3 || e.bandPeaks.count == 0) return 15;
  const ProfilePeak* t = e.bandPeaks.entries;
  const int32_t n = e.bandPeaks.count;
  int64_t w = t[n - 1].fallEnd - t[0].start;
  if (t[0].startValue == 0) w += t[0].bodyWidth - t[0].fallEnd;
  // The divisions by w further down rely on this return.
  if (w == 0) return 15;
  const bool across = directionFlag == 0;

  if (n == 1) {
    const ProfilePeak& p = t[0];
    if (widest) *widest = p.bodyWidth;
    *gapFlag = 0;
    if (p.bodyWidth < (across ? 4 * l : 2 * l)) return 15;
    const int64_t a = p.walkArea;
    // The rounded-up mean per position.
    const int64_t mean = w > 0 ? (a + w - 1) / w : a / w;
    // The mean ink is compared with the band's height: for a band 10 high and w of 100, an area up
    // to 875 or from 5250 gives 12.
    if (8 * a <= 7 * w * bw || 4 * a >= 21 * w * bw || p.peakValue < 2 * mean || w > (across ? 10 : 20) * l ||
        w > (across ? 16 : 40) * bw)
      return 12;
    return 15;
  }

  int64_t widestM = 0, sumM = 0, sumMK = 0, sumRelief = 0, totalArea = 0, depthSum = 0, m = 0;
  bool cleanGap = e.profile->windowMaximum == 0;
  for (int32_t i = 0; i < n; ++i) {
    const ProfilePeak& p = t[i];
    const int64_t M = p.startValue == 0 ? p.bodyWidth : p.fallEnd - p.start;
    const int64_t K = p.peakValue;
    widestM = std::max(widestM, M);
    sumM += M;
    sumMK += M * K;
    sumRelief += M * (2 * K - p.fallEndValue - p.startValue);
    totalArea += p.walkArea;
    if (i > 0) {
      const int64_t before = t[i - 1].peakValue;
      m = std::max(m, std::max(K, before) - p.startValue);
      depthSum += K + before - 2 * p.startValue;
      // A gap is clean when the profile drops to 0 between two peaks; a zero before the first peak
      // does not count.
      if (p.startValue == 0) cleanGap = true;
    }
  }
  if (widest) *widest = Sat16(widestM);
  *gapFlag = cleanGap ? 1 : 0;
  const int64_t meanWidth10 = RoundDiv(10 * sumM, n);
  // Ten times the mean valley depth, keeping one decimal in integers. Peaks of 20 and 30 around a
  // valley of 10 give a depthSum of 30 and a result of 150, for a mean depth of 15. A single peak
  // has returned above, so n - 1 is not 0.
  const int64_t depth10 = RoundDiv(5 * depthSum, n - 1);
  const int64_t F = totalArea / w;
  const int64_t relief10 = sumM > 1 ? 5 * sumRelief / sumM : 0;
  const int64_t top10 = sumM > 1 ? 10 * sumMK / sumM : 0;

  bool narrow;
  // For a text height of 20 and a band higher than 10, peaks are narrow if the widest is under 80
  // or their mean width is under 40.
  if (2 * bw > l)
    narrow = widestM < 4 * l ? true : 20 * l > meanWidth10;
  else
    // With a band of at most half a text height the band's own width is the scale.
    narrow = widestM < 4 * bw ? true : 20 * bw > meanWidth10;

  if (w > 4 * l && !cleanGap) {
    // The strict test settles the result here, before the shallower-valley tests: 12 when the mean
    // ink exceeds twice the mean valley depth, as 12 does for a depth of 5.
    if (directionFlag == 1 && strict) return 5 * F > depth10 ? 12 : 15;
    if (m <= 1 || 2 * m < F) return 12;
    if (4 * F > depth10 || (10 * F >= depth10 && !narrow) || widestM > 10 * l) return 11;
  }
  if (m <= 2 && 2 * m > F) return cleanGap ? 13 : 11;
  if (cleanGap && !narrow && (m <= 1 || 2 * m < F)) return 13;
  if (across) {
    if (!cleanGap && w / n > 10 * l) return 12;
    if (cleanGap && w / n > 10 * l && widestM > 20 * l && 2 * relief10 <= top10) return 13;
  }
  return 15;
}
