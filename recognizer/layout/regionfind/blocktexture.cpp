/*
 * Decides whether a block looks like lines of text by cutting it into strips and judging the
 * profile peaks of each one. ClassifyBlockTexture plans the strips, then for each runs
 * SetStripArea, FindStripPeaks and MeasureStripCover in that order; they hand over through the
 * engine state's strip block and peak table. The sums over the strips and the best single strip
 * decide the result code. BuildLineSlots turns the peaks of the current strip into line slots.
 * Classification overwrites the peaks strip by strip and deletes the strip block at its end, so
 * slots need a strip set up and measured anew.
 */
#include "recognizer/layout/regionfind/blocktexture.h"

#include <algorithm>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// Strips a block is cut into at most.
constexpr int16_t kMostStrips = 8;


// The pointer must be cleared along with the block, because the strip functions take a non-null
// pointer as a usable strip.
void DestroyWorkBlock() {
  RegionEngineState& e = RegionEngine();
  PoolDelete(e.stripBlock);
  e.stripBlock = nullptr;
}

struct StripTally {
  // Starts below zero so that the first measured strip wins even with no text lines; a value still
  // at 0 or less after the loop means that no strip had any.
  int16_t textLines = -1;
  int16_t broad = 0;
  int32_t lineArea = 0;
  int32_t broadArea = 0;
};

// Most text lines, then fewer broad peaks, a larger line area, a smaller broad area.
bool Better(const StripTally& a, const StripTally& b) {
  if (a.textLines != b.textLines) return a.textLines > b.textLines;
  if (a.broad != b.broad) return a.broad < b.broad;
  if (a.lineArea != b.lineArea) return a.lineArea > b.lineArea;
  return a.broadArea < b.broadArea;
}

}  // namespace

// Gives count 0 if the block is too small to be cut, otherwise 2 to 8 strips. With T = 10 and Lg =
// 30 the base is 80; a block 340 across and at least 119 down gets 4 strips of 85, and one 1000
// across is held to 8 strips of 125. Width times count may miss the true size, which the caller
// makes up for in the last strip.
void PlanStrips(const kwLayoutBlock* block, int32_t direction, int16_t* count, int16_t* width) {
  const RegionEngineState& e = RegionEngine();
  *count = 0;
  *width = 0;
  const int32_t T = e.typicalTextHeight, Lg = e.maxTextHeight;
  const int32_t base = (T > 2 && 2 * T < Lg) ? 8 * T : 4 * Lg;
  const kwRect& box = block->box;
  const int32_t across = box.right - box.left + 1, down = box.bottom - box.top + 1;
  const int32_t c = direction == 1 ? across : down;
  const int32_t other = direction == 1 ? down : across;
  if (base <= 0 || c < 2 * base || other + 1 < 4 * Lg) return;
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(RoundDiv(c, base)), kMostStrips);
  *count = static_cast<int16_t>(n);
  *width = n > 0 ? static_cast<int16_t>(RoundDiv(c, n)) : 0;
}

// Leaves the part of the block between low and high in the strip block, reusing its area from
// strip to strip. Direction 1 cuts upright strips over the full height, otherwise flat ones over
// the full width. Returns 3, or 6 on failure.
int32_t SetStripArea(kwLayoutBlock* block, int16_t low, int16_t high, int32_t direction) {
  kwLayoutBlock* work = RegionEngine().stripBlock;
  if (!work) return 6;
  if (!work->area && !(work->area = NewArea(true))) return 6;
  work->area->RemoveAll();
  const kwRect& box = block->box;
  const kwRect strip = direction == 1 ? kwRect(box.top, box.bottom, low, high) : kwRect(low, high, box.left, box.right);
  if (work->area->AddCopy(strip) != kStatusOk) return 6;
  // An area of one rectangle with no further area linked to it is taken to fill the block's box,
  // so the costlier intersection is skipped.
  if (block->area && (block->area->Count() != 1 || block->area->nextArea))
    if (AreaIntersect(work->area, *block->area) != kStatusOk) return 6;
  ComputeBlockDensity(work);
  return 3;
}

// Profiles the strip without a slope, measures peaks on the valley-filled copy and gives each a
// letter and a kind: 0 for text lines, 2 and 7 for broad peaks, 9 and 10 for those left out of the
// tallies. Returns 5 when there is nothing to measure.
int32_t FindStripPeaks(int16_t smallest, int16_t largest, int32_t direction) {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* work = e.stripBlock;
  PeakTable& table = e.stripPeaks;
  // Emptied before the early returns, so that a strip without ink does not pass on the peaks of
  // the one before.
  table.count = 0;
  if (!work || !e.profile) return 5;
  // The strip block serves one strip after another, so its tallies have to start again.
  work->countG = work->countB = 0;
  work->massG = work->massB = 0;
  const kwRect& box = work->box;
  const int64_t w = direction == 1 ? box.right - box.left + 1 : box.bottom - box.top + 1;
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  p.ProfileBlock(work, static_cast<int16_t>(direction == 1 ? kRowProfile : kColumnProfile), nullptr, false, &origin,
                 true, true);
  if (p.maxValue == 0) return 5;
  MeasureProfilePeaks(p.work, p.count, false, 0, 0, 0, 0, 'U', &table);
  const int32_t S = e.minTextHeight, S78 = e.sevenEighthsLimit, Lg1 = e.maxTextHeightPlusOne;
  int64_t widths = 0;
  for (int32_t i = 0; i < table.count; ++i) {
    ProfilePeak& q = table.entries[i];
    const int32_t bw = q.bodyWidth;
    const int64_t cells = w * bw;
    // Ink as a percentage of the strip's width times the peak's body: a walk area of 600 over 100
    // cells and a body of 10 gives 60.
    q.fill = cells > 0 ? Sat16(int64_t{q.walkArea} * 100 / cells) : 0;
    // The tests run in order, so a faint peak is dropped before its valleys are looked at, and a
    // narrow one with shallow valleys counts as broad. Multiplying by bw instead of dividing by it
    // also copes with a body of 0. With S78 = 20, S = 6, a body of 5 and a walk area of 90, 100 >=
    // 90 and 6 >= 5 drop the peak.
    if (q.walkArea <= 3 || (int64_t{S78} * bw >= q.walkArea && (S >= bw || (q.fill < e.lowDensity && Lg1 >= bw)))) {
      q.letter = 'N';
      q.kind = 9;
    } else if ((q.start > 0 && 4 * q.startValue >= q.peakValue) || 4 * q.nextValue >= q.peakValue || bw > largest) {
      q.letter = 'B';
      ++work->countB;
      work->massB += q.walkArea;
      q.kind = q.fill >= e.pageDensityStatistic && bw > largest ? 7 : 2;
    } else if (bw < smallest) {
      q.letter = 'P';
      q.kind = 10;
    } else {
      q.letter = 'G';
      q.kind = 0;
      ++work->countG;
      work->massG += q.walkArea;
      widths += bw;
    }
  }
  // Mean body width of the text lines, or 0 without any.
  work->textHeight = work->countG > 0 ? Sat16(RoundDiv(widths, work->countG)) : 0;
  return 3;
}

void MeasureStripCover(int32_t direction, int16_t* textPercent, int16_t* broadPercent, int32_t* textWidthSum,
                       int32_t* textBodySum, int16_t* textCount) {
  const RegionEngineState& e = RegionEngine();
  const PeakTable& table = e.stripPeaks;
  *textPercent = *broadPercent = 0;
  *textWidthSum = *textBodySum = 0;
  *textCount = 0;
  const kwLayoutBlock* work = e.stripBlock;
  if (table.count <= 0 || !work) return;
  const kwRect& box = work->box;
  const int64_t g = direction == 1 ? box.bottom - box.top + 1 : box.right - box.left + 1;
  const ProfilePeak* t = table.entries;
  const int32_t n = table.count;
  int32_t broadPeaks = 0, textPeaks = 0;
  for (int32_t i = 0; i < n; ++i) {
    broadPeaks += t[i].kind == 2 || t[i].kind == 7;
    textPeaks += t[i].kind == 0;
  }
  int64_t widths = 0, bodies = 0;
  // With no broad peak to compete, a single text line is enough for 100 percent.
  if (broadPeaks == 0) {
    *textPercent = static_cast<int16_t>(textPeaks > 0 ? 100 : 0);
    for (int32_t i = 0; i < n; ++i) {
      widths += t[i].bodyWidth;
      bodies += t[i].bodySum;
    }
    *textWidthSum = static_cast<int32_t>(widths);
    *textBodySum = static_cast<int32_t>(bodies);
    *textCount = static_cast<int16_t>(textPeaks);
    return;
  }
  // Covers are lengths along the profile. A text run starts right behind the last broad peak and
  // ends with its last text line, so the gaps between lines count as text. After a broad peak
  // ending at 9, lines ending at 40 and 60 cover 60 - 10 = 50, which is 50 percent of a strip 100
  // long. Small peaks leave a text run open but close a dense one, which takes kind 7 alone.
  int64_t textCover = 0, denseCover = 0;
  int32_t lastBroadEnd = -1, textStart = 0, lastTextEnd = 0, denseStart = 0, denseEnd = 0;
  bool textOpen = false, denseOpen = false;
  for (int32_t i = 0; i < n; ++i) {
    const ProfilePeak& p = t[i];
    if (p.kind != 7 && denseOpen) {
      denseCover += denseEnd - denseStart;
      denseOpen = false;
    }
    if (p.kind == 0) {
      if (!textOpen) {
        textOpen = true;
        textStart = lastBroadEnd + 1;
      }
      lastTextEnd = p.fallEnd;
      widths += p.bodyWidth;
      bodies += p.bodySum;
      ++*textCount;
    } else if (p.kind == 2 || p.kind == 7) {
      if (textOpen) {
        textCover += lastTextEnd - textStart;
        textOpen = false;
      }
      lastBroadEnd = p.fallEnd;
      if (p.kind == 7) {
        if (!denseOpen) {
          denseOpen = true;
          denseStart = p.start;
        }
        denseEnd = p.fallEnd;
      }
    }
  }
  // Runs still open end at the last peak.
  if (textOpen) textCover += t[n - 1].fallEnd - textStart;
  if (denseOpen) denseCover += t[n - 1].fallEnd - denseStart;
  *textWidthSum = static_cast<int32_t>(widths);
  *textBodySum = static_cast<int32_t>(bodies);
  if (g > 0) {
    *textPercent = Sat16(textCover * 100 / g);
    *broadPercent = Sat16(denseCover * 100 / g);
  }
}

// Makes one slot per text line, with positions relative to the block rather than the strip.
// lowLimit and highLimit bound the room around a line and are tightened by neighbouring lines and
// broad peaks.
void BuildLineSlots(const kwLayoutBlock* block, int32_t direction, int16_t stripCount, int16_t bestStrip,
                    int16_t stripStart, int16_t stripEnd) {
  RegionEngineState& e = RegionEngine();
  e.slotCount = 0;
  const kwLayoutBlock* work = e.stripBlock;
  if (!e.slots || !work) return;
  const PeakTable& table = e.stripPeaks;
  // The strip's box may start later than the block's after the intersection: a strip top of 110 in
  // a block from 100 shifts the peaks by 10.
  const int32_t offset = direction == 1 ? work->box.top - block->box.top : work->box.left - block->box.left;
  const int32_t highest = direction == 1 ? block->box.bottom - block->box.top : block->box.right - block->box.left;
  bool lineBefore = false, anyBefore = false, broadAfterLast = false;
  int32_t freeEnd = -1;
  for (int32_t i = 0; i < table.count && e.slotCount < kPeakTableFill; ++i) {
    const ProfilePeak& p = table.entries[i];
    if (p.kind == 2) {
      // lineBefore implies that a slot exists, so the index cannot be negative.
      if (lineBefore) e.slots[e.slotCount - 1].highLimit = static_cast<int16_t>(p.start + offset - 1);
      freeEnd = p.fallEnd + offset;
      lineBefore = false;
      anyBefore = true;
      broadAfterLast = e.slotCount > 0;
      continue;
    }
    if (p.kind != 0) {
      lineBefore = false;
      continue;
    }
    LineSlot& s = e.slots[e.slotCount];
    s = LineSlot{};
    s.freeBefore = !anyBefore;
    s.afterLine = lineBefore;
    if (lineBefore) e.slots[e.slotCount - 1].highLimit = static_cast<int16_t>(p.start + offset - 1);
    s.height = p.bodyWidth;
    s.bodyStart = static_cast<int16_t>(p.bodyStart + offset);
    s.bodyEnd = static_cast<int16_t>(p.bodyEnd + offset);
    // At most one line height beyond the body: a body of 20..29 with height 10 and a peak starting
    // at 5 gives top 10, and the bottom reaches 39 at most.
    s.top = static_cast<int16_t>(std::max(p.start + offset, s.bodyStart - s.height));
    s.topValue = p.startValue;
    s.bottom = static_cast<int16_t>(std::min(p.fallEnd + offset, s.bodyEnd + s.height));
    s.bottomValue = p.fallEndValue;
    s.lowLimit = static_cast<int16_t>(freeEnd >= 0 ? freeEnd + 1 : 0);
    // Provisional: it stays at the block's end unless the next peak is a line or broad.
    s.highLimit = static_cast<int16_t>(highest);
    s.peak = static_cast<int16_t>(p.peak + offset);
    s.peakValue = p.peakValue;
    s.stripStart = stripStart;
    s.stripEnd = stripEnd;
    s.firstStrip = s.firstStripCopy = bestStrip == 0;
    s.lastStrip = s.lastStripCopy = bestStrip == stripCount - 1;
    freeEnd = s.bottom;
    lineBefore = true;
    anyBefore = true;
    broadAfterLast = false;
    ++e.slotCount;
  }
  if (e.slotCount == 0) return;
  LineSlot& last = e.slots[e.slotCount - 1];
  last.freeAfter = !broadAfterLast;
  // The outer lines have no neighbour to share the gap with, so they get half a height more,
  // within their limits. At the top this holds just when no broad peak comes first: top 10 with
  // height 10 moves to 5.
  last.bottom = static_cast<int16_t>(std::min<int32_t>(last.bottom + last.height / 2, last.highLimit));
  LineSlot& first = e.slots[0];
  if (first.freeBefore) first.top = static_cast<int16_t>(std::max<int32_t>(first.top - first.height / 2, first.lowLimit));
}

// Returns 3 when it could judge, even with too few strips, and 6 when memory or a strip failed;
// the judgement itself goes to *result. The outputs are preset because the early returns leave
// them as they are.
int32_t ClassifyBlockTexture(kwLayoutBlock* block, int32_t direction, bool lenient, int32_t* result,
                             int16_t* textPercent, int16_t* broadPercent, int16_t* stripCount, int16_t* textTotal,
                             int16_t* broadTotal, int16_t* bestStrip) {
  RegionEngineState& e = RegionEngine();
  *result = 1;
  *textPercent = *broadPercent = *stripCount = *textTotal = *broadTotal = 0;
  *bestStrip = 0;
  int16_t count = 0, width = 0;
  PlanStrips(block, direction, &count, &width);
  *stripCount = count;
  if (count <= 1) return 3;
  e.stripWidth = width;
  DestroyWorkBlock();
  e.stripBlock = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!e.stripBlock || e.stripBlock->status != 3) {
    DestroyWorkBlock();
    return 6;
  }
  kwLayoutBlock* work = e.stripBlock;
  work->vertical = block->vertical;
  work->hasColour = block->hasColour;
  work->colour = block->colour;
  work->foreColour = block->foreColour;
  work->headGroupFlag = block->headGroupFlag;
  const kwRect& box = block->box;
  const int32_t boxStart = direction == 1 ? box.left : box.top;
  const int32_t boxEnd = direction == 1 ? box.right : box.bottom;
  const int32_t T = e.typicalTextHeight, Lg = e.maxTextHeight;
  // Caps a text line's body at T plus a third of Lg, rounded up, once Lg is three times T: T = 10
  // and Lg = 45 give 25. Closer heights use Lg itself.
  const int16_t largest = static_cast<int16_t>(Lg >= 3 * T ? (Lg + 3 * T + 2) / 3 : Lg);
  int64_t textSum = 0, broadSum = 0, widthSum = 0, bodySum = 0, textLines = 0;
  StripTally best;
  int32_t end = boxStart - 1;
  for (int16_t i = 0; i < count; ++i) {
    const int32_t start = i == 0 ? boxStart : end + 1;
    // The last strip runs to the block's edge to take up the rounding: 343 cells in 4 strips of 86
    // leave 85 for the last.
    end = i == count - 1 ? boxEnd : start + width - 1;
    if (SetStripArea(block, static_cast<int16_t>(start), static_cast<int16_t>(end), direction) != 3) {
      DestroyWorkBlock();
      return 6;
    }
    // A strip without peaks adds nothing, yet it still counts in the averages below: 100 percent
    // text in three of four strips makes 75.
    if (FindStripPeaks(e.minTextHeight, largest, direction) != 3) continue;
    int16_t tp = 0, bp = 0, tc = 0;
    int32_t tw = 0, tb = 0;
    MeasureStripCover(direction, &tp, &bp, &tw, &tb, &tc);
    textSum += tp;
    broadSum += bp;
    widthSum += tw;
    bodySum += tb;
    textLines += tc;
    *textTotal = Sat16(*textTotal + work->countG);
    *broadTotal = Sat16(*broadTotal + work->countB);
    const StripTally here{work->countG, work->countB, work->massG, work->massB};
    if (Better(here, best)) {
      best = here;
      *bestStrip = i;
    }
  }
  int32_t r = 1;
  if (best.textLines <= 0) {
    r = 6;
  } else {
    *textPercent = Sat16(RoundDiv(textSum, count));
    *broadPercent = Sat16(RoundDiv(broadSum, count));
    // The tests for 2 keep the divisors from being zero. The height is rounded up, so 47 over 4
    // lines gives 12.
    e.meanLineDensity = Sat16(widthSum >= 2 ? bodySum / widthSum : bodySum);
    e.meanLineHeight = Sat16(textLines >= 2 ? (widthSum + textLines - 1) / textLines : widthSum);
    // With too few lines in the best strip the result stays 1. Otherwise the order decides: more
    // than 90 percent text is 3, mostly broad or nearly no text is 6, and a mixture is 10. Both 3
    // and 10 also need more text lines in total than strips, so 5 lines over 8 strips stay at 1.
    if (best.textLines >= (lenient ? 3 : 4)) {
      if (*textPercent > 90 && *textTotal > count)
        r = 3;
      else if (*broadPercent >= 91 || *textPercent <= 4)
        r = 6;
      else if (*textPercent > 10 && *textTotal > count)
        r = 10;
    }
  }
  // Applies to an undecided block alone; a result of 3 or 6 is not overruled.
  if (r == 1 && block->bandCount == 1 && block->lineCount > 1) r = 10;
  *result = r;
  DestroyWorkBlock();
  return 3;
}
