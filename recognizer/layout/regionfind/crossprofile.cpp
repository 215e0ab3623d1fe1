/*
 * Profiles a block's ink along its lines, by columns or, for a vertical block, by rows, and turns
 * the profile into peaks, groups of peaks and marks on them. FindBlockLines drives the work and
 * fills the engine's cross peak table, which the other functions read and mark in place. The group
 * functions need the open flags and group bounds that it sets first. Results stay in the block,
 * the engine state and the line analysis state, so a later block overwrites the shared ones.
 */
#include "recognizer/layout/regionfind/crossprofile.h"

#include <algorithm>
#include <cstring>

#include "recognizer/image/pageraster.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/lineentries.h"
#include "recognizer/layout/regionfind/linestate.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {


// A block without a text height of its own takes the page's typical one. Sat16 is there because
// the product can leave 16 bits: a height of 3277 gives 32770.
int16_t TenTimesHeight(const kwLayoutBlock* block) {
  const int32_t h = block->textHeight > 0 ? block->textHeight : RegionEngine().typicalTextHeight;
  return Sat16(10 * h);
}

}  // namespace

// Gives the commonest width of the entries or groups, or -3 when a test for regularity fails. The
// block's lineStatA and lineStatB are written even then, and lineHeight10 is filled in if it was
// not positive.
int16_t FindRegularGroupWidth(kwLayoutBlock* block, bool eachEntry) {
  RegionEngineState& e = RegionEngine();
  LineAnalysisState& s = LineAnalysis();
  const ProfilePeak* t = e.crossPeaks.entries;
  const int32_t n = e.crossPeaks.count;
  block->lineStatA = 32767;
  block->lineStatB = 0;
  if (s.lineHeight10 <= 0) s.lineHeight10 = TenTimesHeight(block);
  if (n <= 0 || !t || !e.shortBuffer) return -3;
  int16_t* histogram = e.shortBuffer;
  // Widths index the histogram, so they are clamped to 0 up to capacity - 1; the short buffer must
  // hold stepCapacity + 1 values.
  const int32_t capacity = e.stepCapacity + 1;
  std::memset(histogram, 0, sizeof(int16_t) * static_cast<size_t>(capacity));
  int32_t widestWidth = 0, groups = 0;
  for (int32_t i = 0; i < n;) {
    // An entry that is open after it counts alone even when groups are wanted. Taking at least i
    // for the group's last entry keeps the loop moving forward.
    int32_t j = eachEntry || t[i].openAfter ? i : std::max<int32_t>(t[i].groupLast, i);
    j = std::min(j, n - 1);
    const int32_t width = std::min(std::max(t[j].bodyEnd - t[i].bodyStart, 0), capacity - 1);
    ++histogram[width];
    widestWidth = std::max(widestWidth, width);
    ++groups;
    i = j + 1;
  }
  int64_t valleySum = 0;
  for (int32_t i = 1; i < n; ++i) {
    valleySum += t[i].startValue;
    block->lineStatA = std::min(block->lineStatA, t[i].startValue);
  }
  // The mean needs two valleys, that is three entries; with fewer, lineStatB stays 0.
  if (n - 1 > 1) block->lineStatB = Sat16(valleySum / (n - 1));
  const int32_t kind = block->lineClass;
  if (kind != 3 && kind != 4 && kind != 9) return -3;
  if (block->countH != 0 || !(block->countG > 3 || n > 19)) return -3;
  if (2 * groups < n || groups < 8) return -3;
  int32_t contributors = 0;
  int64_t widest = 0, sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!t[i].openAfter || t[i].peakValue <= 4 * block->lineStatB) continue;
    const int32_t first = std::min<int32_t>(std::max<int32_t>(t[i].groupFirst, 0), i);
    const int64_t width = t[i].bodyEnd - t[first].bodyStart;
    widest = std::max(widest, width);
    sum += width;
    ++contributors;
  }
  // Also guards the division below: n is at least 1 here, so at least one contributor is left past
  // this test.
  if (2 * contributors < n) return -3;
  const int64_t f = (sum + contributors - 1) / contributors;
  // With lineHeight10 at 100, a text height of 10, the widest group may be 20 at most and the mean
  // width, rounded up, must be at least 3.
  if (!(10 * widest <= 2 * s.lineHeight10 && s.lineHeight10 < 40 * f)) return -3;
  int32_t mode = 0;
  // Equal counts go to the wider width: five groups of width 4 and five of width 6 give 6.
  for (int32_t w = 0; w <= widestWidth; ++w)
    if (histogram[w] >= histogram[mode]) mode = w;
  int32_t v = 0;
  for (int32_t w = mode > 1 ? mode - 1 : 0; w <= mode; ++w) v += histogram[w];
  if (block->textHeight + 1 < mode) return -3;
  const int32_t d = block->blackPercent;
  int32_t pageWidth = e.contentWidth > 0 ? e.contentWidth : (e.raster ? e.raster->cellColumns : 0);
  // The share is taken of the entries, not of the groups, so merged peaks lower it: 11 fitting
  // groups among 20 entries are 55 percent, enough for 51 but not for 86.
  const int32_t needed = (d > 90 || (d > 50 && 2 * pageWidth / 3 > block->length)) ? 86 : 51;
  if (v * 100 / n < needed) return -3;
  return static_cast<int16_t>(mode);
}

// Relies on the kinds and group bounds being set. A group is followed from its head until a valley
// drops to half the mean peak or lower: peaks of 40, 20 and 30 have the mean 30, so a valley of 15
// ends it.
void MarkWideGroups() {
  RegionEngineState& e = RegionEngine();
  ProfilePeak* t = e.crossPeaks.entries;
  const int32_t n = e.crossPeaks.count;
  const int32_t tall = 2 * e.maxTextHeight;
  for (int32_t i = 0; i < n;) {
    ProfilePeak& head = t[i];
    const int32_t last = std::min<int32_t>(std::max<int32_t>(head.groupLast, i), n - 1);
    if (head.kind == 6 || head.kind == 11 || head.kind == 12) {
      i = last + 1;
      continue;
    }
    if (head.openBefore && !head.openAfter && last > i) {
      int64_t sum = 0;
      for (int32_t j = i; j <= last; ++j) sum += t[j].peakValue;
      const int64_t b = sum / (last - i + 1);
      bool deep = false;
      for (int32_t j = i + 1; j <= last; ++j) {
        if (b / 2 >= t[j].startValue) {
          if (head.letter == 'G') t[j].mark = 1;
          deep = true;
          break;
        }
        // Comes after the valley test, so the head gets its letter only from entries reached
        // before a deep valley. With a maxTextHeight of 12, a span of 24 from the head's start is
        // enough.
        if (t[j].fallEnd - head.start >= tall) head.letter = 'G';
        if (j == last && head.letter == 'G') t[j].mark = 1;
      }
      i = deep ? last + 1 : i + 1;
      continue;
    }
    i = last + 1;
  }
}

void MarkGroupSteps(const int16_t* values) {
  RegionEngineState& e = RegionEngine();
  ProfilePeak* t = e.crossPeaks.entries;
  const int32_t n = e.crossPeaks.count;
  int64_t bodySum = 0, bodyWidth = 0;
  for (int32_t i = 0; i < n; ++i) {
    bodySum += t[i].bodySum;
    bodyWidth += t[i].bodyWidth;
  }
  // Leaves before the division when the peaks have next to no body width, which includes an empty
  // table.
  if (bodyWidth <= 1) return;
  const int64_t a = bodySum / bodyWidth;
  const int32_t T = e.typicalTextHeight;
  const int32_t minWidth = T > 2 ? 2 * T : 4;
  for (int32_t i = 0; i < n;) {
    const int32_t last = std::min<int32_t>(std::max<int32_t>(t[i].groupLast, i), n - 1);
    ProfilePeak& head = t[i];
    ProfilePeak& tail = t[last];
    const int32_t c = head.bodyStart, d = tail.bodyEnd;
    const int32_t next = last + 1;
    if (d - c + 1 < minWidth) {
      i = next;
      continue;
    }
    int64_t mass = 0;
    if (last == i)
      mass = head.bodySum;
    else
      for (int32_t j = i; j <= last; ++j) mass += t[j].walkArea;
    const int64_t mean = mass / (d - c + 1);
    // Skips faint groups. The limit is a quarter of the page-wide mean of the peaks' bodies but at
    // most 8: a mean of 20 gives 5, a mean of 40 gives 8.
    if (mean <= std::min<int64_t>(a / 4, 8)) {
      i = next;
      continue;
    }
    const int64_t m = 8 * mean / 10;
    // The rise at the group's start.
    const int32_t end = std::min((c + (c + d) / 2) / 2, c + 2 * T);
    int32_t above = 0;
    for (int32_t j = c; j <= end; ++j) above += values[j] > m ? 1 : 0;
    if (above >= 9 * (end - c + 1) / 10)
      for (int32_t j = head.start; j <= end; ++j)
        if (values[j] > m && values[j] >= 10 * (j - head.start + 1)) {
          head.capBefore = 1;
          break;
        }
    // The fall at its end.
    const int32_t g = ((c + d) / 2 + d) / 2;
    const int32_t h = std::max(g, d - 2 * T);
    above = 0;
    for (int32_t j = g; j <= h; ++j) above += values[j] > m ? 1 : 0;
    if (above >= 9 * (h - g + 1) / 10)
      for (int32_t l = tail.fallEnd - 1; l >= g; --l)
        if (values[l] > m && values[l] >= 10 * (tail.fallEnd - l)) {
          tail.capAfter = 1;
          break;
        }
    i = next;
  }
}

int32_t FindBlockLines(kwLayoutBlock* block, const int16_t& narrowest, const int16_t& widest, bool stepFlag) {
  RegionEngineState& e = RegionEngine();
  LineAnalysisState& s = LineAnalysis();
  s.crossPeakMean = 0;
  // Emptied before the early returns, so that a result of 5 does not leave another block's peaks
  // in the table.
  e.crossPeaks.count = 0;
  ComputeBlockDensity(block);
  if (!e.profile || !e.crossPeaks.entries) return 5;
  const int16_t direction = block->vertical ? kRowProfile : kColumnProfile;
  const ProfileBorders borders = BordersOf(block, direction);
  if (s.lineHeight10 < 1) s.lineHeight10 = TenTimesHeight(block);
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  p.ProfileBlock(block, direction, nullptr, false, &origin, true, true);
  if (p.maxValue == 0) return 5;
  const int16_t length = p.count;
  // The peaks are measured on the work values, while the extent and the gap threshold below are
  // taken from the raw ones.
  const int16_t* values = p.work;
  PeakTable& table = e.crossPeaks;
  MeasureProfilePeaks(values, length, borders.edgeTest, borders.blockStart, borders.blockEnd, borders.pageStart, borders.pageEnd, 'U', &table);
  ProfilePeak* t = table.entries;
  const int32_t n = table.count;
  int64_t sum = 0, highest = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum += t[i].peakValue;
    highest = std::max<int64_t>(highest, t[i].peakValue);
  }
  // The highest peak is left out so that one tall stroke does not lift the mean: 40, 10, 12 and 8
  // give 10. A single peak gives 0.
  s.crossPeakMean = Sat16(n > 1 ? (sum - highest) / (n - 1) : sum - highest);
  int16_t first = 0, last = 0;
  FindProfileExtent(block, p.raw, length, &first, &last);
  // A first value from single entries, as the groups are not linked yet; the call after the
  // judging replaces it.
  block->bandPitch = FindRegularGroupWidth(block, true);
  e.gapWidthCriterion = 20;
  if (s.regular) {
    const int32_t h = block->textHeight;
    // About ten thirds of the text height, in steps of ten: a height of 10 gives 30, unless half
    // of fiveTimesLimit is larger.
    e.gapWidthCriterion = h <= 3 ? 10 : Sat16(std::max(((2 * h + 3) / 6) * 10, e.fiveTimesLimit / 2));
  }
  // The layout routines read the cross peaks as the block's second array while they judge them.
  BorrowedLineEntries borrowed(block, false, &table);
  int16_t meanInk = 0;
  const int16_t threshold = ComputeGapThreshold(0, block, p.raw, length, &meanInk, nullptr);
  block->bandExtent = meanInk;
  for (int32_t i = 0; i < n; ++i) {
    // A valley at or below the threshold separates two peaks. The first peak has no valley before
    // it, and a peak that runs to the profile's last step counts as open after it.
    t[i].openBefore = i > 0 ? (threshold >= t[i].startValue) : (threshold >= 0);
    t[i].openAfter = t[i].fallEnd >= length - 1 ? 1 : (threshold >= t[i].nextValue);
  }
  // Must come before the judging and marking, since the code below walks the groups by the bounds
  // in the entries.
  LinkPeakGroups(&table);
  for (int32_t i = 0; i < n; ++i)
    t[i].kind = JudgeCrossPeak(block, static_cast<int16_t>(i), values, length, meanInk, threshold,
                               i > 0 ? t[i - 1].fallEnd : 0);
  borrowed.Return();
  block->bandPitch = FindRegularGroupWidth(block, false);
  MarkWideGroups();
  if (stepFlag) MarkGroupSteps(values);
  // Set only on success: after a result of 5 these still describe an earlier block, so they belong
  // to this one only when 3 is returned.
  s.crossBlock = block;
  s.crossBox = block->area->GetBoxRef();
  s.crossNarrowest = narrowest;
  s.widest = widest;
  return 3;
}
