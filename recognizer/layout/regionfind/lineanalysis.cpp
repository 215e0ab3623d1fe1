/*
 * Turns the ink profile across a block's lines into a table of peaks and decides which of them are
 * text lines. AnalyseZoneLines drives the work: MeasureZoneLines fills the zone peak table and
 * gives peaks a letter, SetLineGroups marks which valleys count as gaps, and ClassifyLinePeaks
 * turns letters, widths and gaps into kinds before grouping and statistics follow. Gaps must be
 * marked before kinds are judged, because the judging reads the open flags. Peaks and limits live
 * in RegionEngine() and line figures in LineAnalysis(), so a new block overwrites the results of
 * the last one.
 */
#include "recognizer/layout/regionfind/lineanalysis.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/image/projprofile.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/lineentries.h"
#include "recognizer/layout/regionfind/linegrouping.h"
#include "recognizer/layout/regionfind/linestate.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {



// The values the zone peaks were measured on.
const int16_t* ZoneValues() { return RegionEngine().profile->work; }

}  // namespace

// Peaks are sorted by letter in one pass, the sums over the G peaks give the line height, and then
// even B peaks may be promoted to G. If no peak ends up as G, narrowest and widest keep their
// start values 32767 and -32768 even when the result is 3.
int32_t MeasureZoneLines(kwLayoutBlock* block, int16_t* narrowest, int16_t* widest, int16_t* profileLength,
                         int32_t* widthSum, int16_t* meanDensity) {
  RegionEngineState& e = RegionEngine();
  LineAnalysisState& s = LineAnalysis();
  block->countG = block->countB = 0;
  block->massG = block->massB = 0;
  block->textHeight = 0;
  *narrowest = 32767;
  *widest = -32768;
  *profileLength = 0;
  *widthSum = 0;
  *meanDensity = 0;
  // Cleared ahead of the early exits, so a block without ink does not keep the peaks of an earlier
  // block.
  e.zonePeaks.count = 0;
  if (!e.profile || !e.zonePeaks.entries) return 5;
  const int16_t direction = block->vertical ? kColumnProfile : kRowProfile;
  const ProfileBorders borders = BordersOf(block, direction);
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  p.ProfileBlock(block, direction, nullptr, false, &origin, true, true);
  if (p.maxValue == 0) return 5;
  const int16_t length = p.count;
  *profileLength = length;
  PeakTable& table = e.zonePeaks;
  MeasureProfilePeaks(p.work, length, borders.edgeTest, borders.blockStart, borders.blockEnd, borders.pageStart, borders.pageEnd, 'U', &table);
  ProfilePeak* t = table.entries;
  const int32_t n = table.count;
  const int32_t S = e.minTextHeight, S78 = e.sevenEighthsLimit, Lg1 = e.maxTextHeightPlusOne;
  const int64_t along = block->length;
  int64_t gWidth = 0, gBody = 0, bWidth = 0, bWidth2 = 0, uWidth = 0, uArea = 0;
  int32_t bMin = 32767, bMax = -32768, uCount = 0;
  int64_t bBody = 0;
  for (int32_t i = 0; i < n; ++i) {
    ProfilePeak& q = t[i];
    // Fill is a hundred times the mean ink per cell of the body. With a block length of 100, five
    // positions and a body sum of 1500 it is 300, so it can pass 100, and Sat16 bounds it. A zero
    // length or width gives 0 instead of a division by zero.
    const int64_t cells = along * q.bodyWidth;
    q.fill = cells > 0 ? Sat16(int64_t{q.bodySum} * 100 / cells) : 0;
    const int32_t w = q.bodyWidth;
    // Noise is a peak of almost no area, or one whose area per body position is at most
    // sevenEighthsLimit while it is also no wider than the smallest text height, or thinly filled
    // and not above the largest. It stays out of the counts and sums below.
    if (q.walkArea <= 3 ||
        (int64_t{S78} * w >= q.walkArea && (S >= w || (q.fill < e.lowDensity && Lg1 >= w)))) {
      q.letter = 'N';
      q.kind = 9;
      continue;
    }
    q.kind = 15;
    // Both valleys must lie under half the peak: a peak of 40 beside a valley of 20 is already
    // unclean. A peak that starts at position 0 has no valley before it, so that side passes.
    const bool clean = (q.start == 0 || 2 * q.startValue < q.peakValue) && 2 * q.nextValue < q.peakValue;
    if (!clean) {
      q.letter = 'U';
      ++uCount;
      uArea += q.walkArea;
      uWidth += w;
    } else if (w > Lg1 || w < S - 1) {
      // The width misses the text range. With a minTextHeight of 10 and a maxTextHeightPlusOne of
      // 19, widths 9 to 19 go to G and 20 comes here. The sum of squares is kept for the evenness
      // test further down.
      q.letter = 'B';
      ++block->countB;
      block->massB += q.walkArea;
      bWidth += w;
      bWidth2 += int64_t{w} * w;
      bBody += q.bodySum;
      bMin = std::min(bMin, w);
      bMax = std::max(bMax, w);
    } else {
      q.letter = 'G';
      ++block->countG;
      block->massG += q.walkArea;
      gWidth += w;
      gBody += q.bodySum;
      *narrowest = static_cast<int16_t>(std::min<int32_t>(*narrowest, w));
      *widest = static_cast<int16_t>(std::max<int32_t>(*widest, w));
    }
  }
  int64_t sum = 0, highest = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum += t[i].peakValue;
    highest = std::max<int64_t>(highest, t[i].peakValue);
  }
  // The highest peak is left out so that one heavy bar cannot lift the mean: 10, 20 and 90 give
  // 15. A single peak gives 0.
  s.zonePeakMean = Sat16(n > 1 ? (sum - highest) / (n - 1) : sum - highest);
  // Kept as a lambda because it must run again once B peaks have been promoted. Without G peaks
  // lineHeight10 falls back to the typical height, while textHeight stays 0 to show that nothing
  // was measured.
  auto heights = [&]() {
    *meanDensity = Sat16(gWidth < 2 ? gBody : RoundDiv(gBody, gWidth));
    if (block->countG == 0) {
      s.lineHeight10 = Sat16(10 * e.typicalTextHeight);
      block->textHeight = 0;
    } else {
      s.lineHeight10 = Sat16(RoundDiv(10 * gWidth, block->countG));
      block->textHeight = Sat16(RoundDiv(gWidth, block->countG));
    }
  };
  heights();
  // Broad peaks of one width beside the text lines are text lines too.
  const int64_t B = block->countB, G = block->countG;
  // Promotion needs the mean G width to lie within a quarter of itself from the mean of all
  // widths, and the B widths to spread by no more than a quarter of that mean. Three peaks of 18
  // and three of 20 give 324 >= 4 * 18 and 203 >= 0, so all six become G. With no G peak the first
  // test reads 0 >= 0, and evenness alone decides.
  if (B > 2) {
    const int64_t all = gWidth + bWidth + uWidth;
    const int64_t o = RoundDiv(all, B + G);
    const int64_t product = gWidth * (B + G);
    if (product >= 4 * std::llabs(product - all * G) && B * B * o * o / 16 >= B * bWidth2 - bWidth * bWidth) {
      for (int32_t i = 0; i < n; ++i)
        if (t[i].letter == 'B') t[i].letter = 'G';
      block->countG = Sat16(G + B);
      block->massG += block->massB;
      block->countB = 0;
      block->massB = 0;
      gWidth += bWidth;
      gBody += bBody;
      *narrowest = static_cast<int16_t>(std::min<int32_t>(*narrowest, bMin));
      *widest = static_cast<int16_t>(std::max<int32_t>(*widest, bMax));
      heights();
    }
  }
  // Unclean peaks are added to B after the promotion test, so they are neither counted as B there
  // nor promoted, although their widths are part of its overall mean. A U peak has an area above
  // 3, so uArea is positive as soon as there is one.
  block->countB = Sat16(block->countB + uCount);
  block->massB += static_cast<int32_t>(uArea);
  if (uArea > 0)
    for (int32_t i = 0; i < n; ++i)
      if (t[i].letter == 'U') t[i].letter = 'B';
  *widthSum = static_cast<int32_t>(gWidth);
  return 3;
}

// A valley is a gap when its value does not exceed the level, and the two outer sides of the table
// are open whatever their value. With threshold 5 and lowValley 8, a valley of 7 joins its
// neighbours unless split is set, which raises the level to 8 and opens it.
void SetLineGroups(int16_t threshold, int16_t lowValley, int16_t, bool split) {
  PeakTable& table = RegionEngine().zonePeaks;
  ProfilePeak* t = table.entries;
  const int32_t n = table.count;
  const int32_t level = split ? std::max(threshold, lowValley) : threshold;
  for (int32_t j = 0; j < n; ++j) {
    t[j].openBefore = !(j > 0 && level < t[j].startValue);
    t[j].openAfter = level >= t[j].nextValue || j == n - 1;
  }
  LinkPeakGroups(&table);
}

// Valley j lies between peaks j - 1 and j, so a run starts at the peak before its first high
// valley and ends at the peak before the next low one.
bool MeanShortRunWidth(int16_t level, int16_t* runs, int16_t* meanWidth) {
  const RegionEngineState& e = RegionEngine();
  const ProfilePeak* t = e.zonePeaks.entries;
  const int32_t n = e.zonePeaks.count;
  int64_t sum = 0;
  int32_t count = 0, runStart = -1, valleys = 0;
  // The span is the difference of the outer body ends, without adding one: bodies 10..14 and
  // 16..20 give 10, which enters the sum as 100. Runs that are too long or have too many valleys
  // are dropped, but still reset the state for the next run.
  auto close = [&](int32_t runEnd) {
    const int32_t span = t[runEnd].bodyEnd - t[runStart].bodyStart;
    if (valleys <= 3 && span < 2 * e.maxTextHeight) {
      sum += 10 * span;
      ++count;
    }
    runStart = -1;
    valleys = 0;
  };
  for (int32_t j = 1; j < n; ++j) {
    if (t[j].startValue > level) {
      if (runStart < 0) runStart = j - 1;
      ++valleys;
    } else if (runStart >= 0) {
      close(j - 1);
    }
  }
  // A run that reaches the last peak meets no low valley, so it has to be closed here.
  if (runStart >= 0) close(n - 1);
  *runs = static_cast<int16_t>(count);
  *meanWidth = count > 0 ? Sat16(RoundDiv(sum, count)) : 0;
  return count > 0;
}

// Rules are tried in turn until one chooses the peak for the band test; high valleys can then
// withdraw the choice, and a dense peak at the page edge brings it back. Peaks left over are
// judged on their profile values alone. A true result does not imply that kind was changed, so
// callers look at kind too. The width stays 0 when no band test ran.
bool JudgeLinePeak(kwLayoutBlock* block, int32_t mode, int16_t index, const int16_t* values, int16_t lineLength,
                   int16_t levelIn, int16_t density, int16_t* width) {
  RegionEngineState& e = RegionEngine();
  const LineAnalysisState& s = LineAnalysis();
  PeakTable& table = mode == 1 ? e.zonePeaks : e.crossPeaks;
  ProfilePeak& p = table.entries[index];
  const int32_t n = table.count;
  // K is the body width in tenths, the unit of lineHeight10 and gapWidthCriterion.
  const int64_t P = p.peakValue, W = p.bodyWidth, K = 10 * W, L = lineLength;
  const int64_t T = e.typicalTextHeight, crit = e.gapWidthCriterion;
  const int64_t midFill = e.textDensityLimit, lowFill = e.lowDensity, highFill = e.veryDarkLimit;
  int64_t level = levelIn;
  // The band takes one position beyond the body on each side, held within the peak's own rise and
  // fall. If that lands on an empty start position it moves in by one: start 9 with value 0 and
  // bodyStart 10 give a band from 10.
  int16_t bandLow = std::max(p.start, static_cast<int16_t>(p.bodyStart - 1));
  if (bandLow == p.start && p.startValue == 0) bandLow = static_cast<int16_t>(p.start + 1);
  const int16_t bandHigh = std::min(p.fallEnd, static_cast<int16_t>(p.bodyEnd + 1));
  int64_t V = 10 * T;
  if (mode == 1) {
    // With fewer than four peaks the measured mean is passed over for the parent's text height, or
    // the typical height when there is none.
    V = s.lineHeight10 > 0 ? s.lineHeight10 : 10 * T;
    if (n < 4) V = block->parentTextHeight > 0 ? 10 * block->parentTextHeight : 10 * T;
  }
  const bool lone = n == 1;
  int64_t C = lone ? (midFill + lowFill) / 2 : e.pageDensityStatistic;
  // Without a page statistic the expected fill comes from the block's own mean density as a
  // percentage, capped at textDensityLimit, and that density also replaces the level the peak is
  // compared with.
  if (C <= 0 && mode == 1 && density > 0) {
    C = block->length > 0 ? std::min<int64_t>(int64_t{density} * 100 / block->length, midFill) : midFill;
    level = density;
  }
  const int64_t cellsPerPosition = mode == 1 ? block->length : block->thickness;
  // Both forms come to a line shorter than four typical heights, since V is ten times the typical
  // height in mode 0.
  const bool isShort = (mode == 1 && L < 4 * T) || (mode == 0 && 10 * L < 4 * V);
  const bool dense = W * highFill * L < 100 * int64_t{p.bodySum};
  const bool full = L * W * (C + midFill) / 2 < 100 * int64_t{p.bodySum} || lone;
  const bool big = K >= V;
  bool chosen = P >= 7 * cellsPerPosition;
  bool strict = false;
  char gap = 1;
  int16_t widest = 0;
  *width = 0;

  // A long, dense peak that clearly tops the level and fits the gap width is settled at once: the
  // result is true whatever the band test answers, but 12 alone changes its kind.
  if (!isShort && dense && 2 * level < P) {
    if (crit >= K) {
      const int32_t r = ClassifyLineBand(block, bandLow, bandHigh, mode, false, &gap, &widest);
      p.crossWidth = widest;
      *width = widest;
      if (r == 12) p.kind = 12;
      return true;
    }
    if (!big) chosen = true;
  }
  if (!chosen) {
    // A peak no wider than the gap criterion is worth a band test if the expected line height is
    // at least twice that criterion.
    if (crit >= K) {
      chosen = (V <= 10 && 10 * T >= 2 * crit) || (V > 10 && V >= 2 * crit);
    } else if ((index == 0 || index == n - 1) && !isShort && level < P) {
      chosen = (lone && V >= K) || !big;
    }
  }
  if (!chosen) {
    if (mode == 0) {
      chosen = (!isShort && K < 4 * V && P >= 2 * s.crossPeakMean) || (n == 1 && full && !big);
      if (!chosen) {
        const int32_t kind = block->lineClass;
        if (kind == 3 || kind == 4 || kind == 9)
          chosen = block->bandPitch == -3 && p.openBefore && p.openAfter && 2 * p.startValue < P &&
                   2 * p.nextValue < P && 2 * crit >= K && level < 2 * P;
        else
          chosen = W <= e.maxTextHeight && (dense || e.fiveTimesLimit >= K);
      }
    } else {
      // In a zone a peak below line height qualifies by rising to twice the mean peak or by being
      // full. A dense one of up to four line heights qualifies as well, but under the strict form
      // of the band test.
      chosen = !big && !(P < 2 * s.zonePeakMean && !full);
      if (!chosen && K < 4 * V && dense) {
        chosen = true;
        strict = true;
      }
      if (!chosen && n == 1 && full && !big) chosen = true;
    }
  }
  if (chosen) {
    // A valley of at least a quarter of the peak means that it runs into its neighbour, so the
    // band test is withheld. At the page edge the bar is two thirds: a valley of 30 beside a peak
    // of 100 blocks an inner peak, not an edge one.
    const bool spared = p.atPageEdge ? (3 * p.startValue >= 2 * P || 3 * p.nextValue >= 2 * P)
                                     : (4 * p.startValue >= P || 4 * p.nextValue >= P);
    if (spared) chosen = false;
  }
  if (!chosen && p.atPageEdge && dense) {
    chosen = true;
    strict = true;
  }
  if (chosen) {
    const int32_t r = ClassifyLineBand(block, bandLow, bandHigh, mode, strict, &gap, &widest);
    p.crossWidth = widest;
    *width = widest;
    if (r == 12) {
      p.kind = 12;
      return true;
    }
    if (mode == 0) {
      if (r == 15) {
        if (p.openBefore && p.openAfter && !gap && crit > 0 && 10 * widest >= 16 * crit && 10 * widest > 4 * V &&
            crit >= W - 1) {
          p.kind = 12;
          return true;
        }
        return false;
      }
      p.kind = gap ? r : 12;
      return true;
    }
    // Within the gap width the answer 11 is taken as it is. A wider peak must be the lone one and
    // at most twice that width, or dense.
    if (r != 11) return false;
    if (crit < K) {
      if (lone && 2 * crit >= K) {
        p.kind = 11;
        return true;
      }
      if (!dense) return false;
    }
    p.kind = 11;
    return true;
  }
  if (!(p.openBefore && p.openAfter)) return false;
  if (n < 3 && !big && L > 4 * T && dense) return true;
  // Splits the body into heavy positions, with mean ink of at least 14/3 per cell, and near-empty
  // ones, at most an eighth of the peak.
  int64_t heavy = 0;
  int32_t heavyRows = 0, nearEmpty = 0;
  for (int32_t j = p.bodyStart; j <= p.bodyEnd; ++j) {
    if (3 * int64_t{values[j]} >= 14 * L) {
      heavy += values[j];
      ++heavyRows;
    }
    if (8 * int64_t{values[j]} <= P) ++nearEmpty;
  }
  if ((heavyRows > 0 || nearEmpty > 0) && p.atPageEdge) return true;
  if (2 * heavy < p.bodySum) return false;
  // Near-empty positions do not count as width: a body of 8 with two of them is compared with the
  // gap criterion as 60, not 80.
  return !dense && crit >= K - 10 * int64_t{nearEmpty};
}

// Evidence is weighed in a fixed order: a 12 from the band test beats the kind expected from the
// parent, and that beats the remaining rules. The later rules read the kind of the peak before, so
// peaks must be classified in ascending order.
int32_t ClassifyLinePeak(kwLayoutBlock* block, int16_t index, const int16_t* values, int16_t lineLength,
                         int16_t meanInk, int16_t meanDensity, int16_t length, int16_t threshold,
                         int16_t previousFallEnd) {
  (void)previousFallEnd;
  RegionEngineState& e = RegionEngine();
  const LineAnalysisState& s = LineAnalysis();
  ProfilePeak* t = e.zonePeaks.entries;
  const int32_t n = e.zonePeaks.count;
  ProfilePeak& p = t[index];
  const int64_t w = p.bodyWidth, pv = p.peakValue, sv = p.startValue, nv = p.nextValue;
  const int64_t T = e.typicalTextHeight, S = e.minTextHeight, Lg1 = e.maxTextHeightPlusOne;
  const int64_t S78 = e.sevenEighthsLimit, Q = e.fiveTimesLimit, large = e.largeLimit;
  const int64_t crit = e.gapWidthCriterion, lh10 = s.lineHeight10, L = lineLength;
  const bool open = p.openBefore && p.openAfter;

  // 15 means no expectation. A parent with one sort of line height predicts the kind for widths
  // from about half to one and a half times that height: 10 accepts 5 to 15.
  int32_t preset = 15;
  if (block->parentClass == 3 && block->parentCountB == 0 && block->parentTextHeight > 0 &&
      block->parentHeightH <= 0) {
    const int64_t l = block->parentTextHeight;
    if ((2 * l + 2) / 4 <= w && w <= (6 * l + 2) / 4) preset = 0;
  } else if (block->parentTextHeight <= 0 && block->parentHeightH > 0) {
    const int64_t l = block->parentHeightH;
    if ((2 * l + 2) / 4 <= w && w <= (6 * l + 2) / 4) preset = 4;
  }
  if (preset == 15 && open && S78 * w >= p.walkArea && p.fill < e.lowDensity) return 9;
  int16_t bandWidth = 0;
  const bool decided = JudgeLinePeak(block, 1, index, values, lineLength, meanInk, meanDensity, &bandWidth);
  if (decided && p.kind == 12) return 12;
  if (preset != 15) return preset;
  // A decided peak that is not 12 becomes 11 when it stands at the page edge, alone or above both
  // means, and 9 when it is weak. Otherwise it falls through to the rules for undecided peaks.
  if (decided) {
    if (p.atPageEdge) return 11;
    if (n == 1 || std::max(meanDensity, meanInk) < pv) return 11;
    if (std::max(meanInk, threshold) / 2 >= pv) return 9;
    if (10 * w < crit || w == 1) {
      if (pv <= 7) return 9;
      if (pv > 7 * T && bandWidth > 4 * T) return 11;
    }
  }
  // A closed valley still counts as clean if it is at most two fifths of the peak and within this
  // bound, so a peak of 50 tolerates 20 when the bound allows it.
  const int64_t o = std::max<int64_t>(2 * threshold, meanInk / 2);
  const bool cleanBefore = p.openBefore || (2 * pv >= 5 * sv && o >= sv);
  const bool cleanAfter = p.openAfter || (2 * pv >= 5 * nv && o >= nv);
  bool normal, tallish;
  if (n == 1) {
    const int64_t bound = std::min(3 * T / 2, Lg1);
    normal = w <= bound;
    tallish = !normal && w <= large;
  } else {
    // The range is the mean line height plus or minus 2, within the page limits. With lineHeight10
    // 120, minTextHeight 8 and maxTextHeightPlusOne 19, widths 10 to 14 pass directly; narrower
    // ones also need clean sides, enough fill and more width than the gap criterion.
    const int64_t bound = std::min(lh10 / 10 + 2, Lg1);
    normal = w <= bound;
    if (normal && w < std::max(S - 1, lh10 / 10 - 2))
      normal = crit < 10 * w && cleanBefore && cleanAfter && p.fill > e.lowDensity;
    tallish = !normal && w > bound && w <= large;
  }
  const bool letterG = p.letter == 'G';
  if (open && letterG && normal) return 0;
  const ProfilePeak* previous = index > 0 ? &t[index - 1] : nullptr;
  if (previous && meanInk < pv) {
    if (!p.openBefore && p.openAfter && cleanAfter && Q >= 10 * (p.fallEnd - p.start) &&
        previous->bodyWidth >= S - 1 && previous->bodyWidth <= Lg1)
      return 3;
  }
  if (letterG && normal && !cleanBefore && !p.openBefore && previous && previous->kind != 0) return 2;
  if (S78 * w < p.walkArea) {
    // A clean peak inside a joined run is a text line if its predecessor is one, so kind 0 is
    // handed on along the run and otherwise turns into 2.
    if (letterG && normal && cleanBefore && cleanAfter) return (p.openBefore || (previous && previous->kind == 0)) ? 0 : 2;
    if (letterG && normal && !cleanAfter) {
      if (p.fallEnd >= length - 1) return 0;
      if (pv < 5 * L) {
        // Measures the peak that follows, from its own start. If that one is narrow and its top
        // exceeds two and a half times its end value, as 26 does over 10, the present peak is 1.
        int16_t position = index + 1 < n ? t[index + 1].start : p.fallEnd;
        int32_t area = 0;
        int16_t start = 0, top = 0, end = 0;
        kwProjProfile::MeasurePeak(values, static_cast<int16_t>(length - 1), &position, &area, &start, &top, &end);
        if (2 * int64_t{values[top]} > 5 * int64_t{values[end]} && Q >= 10 * (end - start) + 10) return 1;
      }
    }
    // Catches a lopsided peak: its top lies more than two positions off the body's middle and the
    // middle differs from it by a quarter. Body 10..17 with its top of 80 at 10 and 60 in the
    // middle gives 2.
    const int32_t middle = (p.bodyStart + p.bodyEnd) / 2;
    if (std::abs(p.bodyEnd + p.bodyStart - 2 * p.peak) > 4 && std::llabs(pv - values[middle]) >= pv / 4) return 2;
    if (letterG && normal && pv < 5 * L) return 0;
    if (open && tallish) return 4;
  }
  // The links are clamped to the table before use. A group wider than one and a half line heights
  // gives 2: at lineHeight10 120 that starts with a span of 19.
  const ProfilePeak& first = t[std::min<int32_t>(std::max<int32_t>(p.groupFirst, 0), n - 1)];
  const ProfilePeak& last = t[std::min<int32_t>(std::max<int32_t>(p.groupLast, 0), n - 1)];
  return 10 * (last.bodyEnd - first.bodyStart) > 3 * lh10 / 2 ? 2 : 10;
}

void ClassifyLinePeaks(kwLayoutBlock* block, const int16_t* values, int16_t meanInk, int16_t meanDensity,
                       int16_t length, int16_t threshold) {
  PeakTable& table = RegionEngine().zonePeaks;
  ProfilePeak* t = table.entries;
  // An inclusive box counts its last cell, so 5..165 is 161 long, and the line length handed on is
  // 160.
  const kwRect& box = block->area->GetBoxRef();
  const int32_t inclusive = block->area->IsInclusive() ? 1 : 0;
  const int16_t along = static_cast<int16_t>(block->vertical ? box.bottom - box.top + inclusive
                                                             : box.right - box.left + inclusive);
  const int16_t lineLength = static_cast<int16_t>(along - 1);
  for (int32_t i = 0; i < table.count; ++i) {
    // Noise with gaps on both sides keeps its kind. Noise joined to a neighbour is judged again,
    // as it may be part of that line.
    if (t[i].openBefore && t[i].openAfter && t[i].kind == 9) continue;
    t[i].kind = ClassifyLinePeak(block, static_cast<int16_t>(i), values, lineLength, meanInk, meanDensity, length,
                                 threshold, i > 0 ? t[i - 1].fallEnd : 0);
  }
}

int32_t AnalyseZoneLines(kwLayoutBlock* block, int16_t* narrowest, int16_t* widest) {
  RegionEngineState& e = RegionEngine();
  LineAnalysisState& s = LineAnalysis();
  // Must precede MeasureZoneLines, which takes its upper width limit from here.
  e.maxTextHeightPlusOne = static_cast<int16_t>(e.maxTextHeight + 1);
  ComputeBlockDensity(block);
  int16_t length = 0, meanDensity = 0;
  int32_t widthSum = 0;
  if (MeasureZoneLines(block, narrowest, widest, &length, &widthSum, &meanDensity) != 3) {
    s.zoneBlock = block;
    return 5;
  }
  PeakTable& table = e.zonePeaks;
  const int32_t n = table.count;
  const int16_t* values = ZoneValues();
  const int64_t T = e.typicalTextHeight;
  const int64_t G = block->countG, B = block->countB;
  // The gap criterion is a third of the line height in tenths, or half of it below 60. When text
  // lines clearly outnumber the others the measured widths replace the estimate: a width sum of
  // 114 over 6 lines gives 1140 / 18 = 63. Each condition implies at least two G peaks, so the
  // division is sound.
  int64_t a = s.lineHeight10 > 0 && s.lineHeight10 < 10 * T ? s.lineHeight10 : 10 * T;
  a = a < 60 ? a / 2 : a / 3;
  if ((B <= 3 && B + 3 < G) || B + 5 < G || (B == 0 && G > 1) || G > 20)
    a = s.lineHeight10 >= 60 ? RoundDiv(10 * int64_t{widthSum}, 3 * G) : RoundDiv(10 * int64_t{widthSum}, 2 * G);
  e.gapWidthCriterion = Sat16(std::max<int64_t>(a, 10));

  // The layout routines read the zone peaks as the block's first array while they judge them.
  BorrowedLineEntries borrowed(block, true, &table);
  int16_t meanInk = 0, lowValley = -1;
  int16_t threshold = ComputeGapThreshold(1, block, e.profile->raw, length, &meanInk, &lowValley);
  block->lineExtent = meanInk;
  // Once raised to lowValley the threshold cannot be below it, which also rules out the second
  // pass further down.
  if (G > 1 && G > n / 4) threshold = std::max(threshold, lowValley);
  const int16_t gapLevel = std::max(threshold, lowValley);
  const bool inherited = block->parentClass == 3 && block->parentCountB < block->countB;
  bool split = false;
  int16_t splitWidth = 0;
  if (n >= 10 || inherited) {
    int16_t runs = 0, mean = 0;
    MeanShortRunWidth(gapLevel, &runs, &mean);
    split = inherited || runs > 2;
    if (split) splitWidth = mean;
  }
  int16_t outs[4] = {};
  SetLineGroups(threshold, lowValley, length, split);
  ClassifyLinePeaks(block, values, meanInk, meanDensity, length, threshold);
  GroupLines(block, splitWidth, &outs[0], &outs[1], &outs[2], &outs[3]);
  // When B lines still outnumber the rest and the measured height exceeds the parent's by more
  // than one, flags, kinds and groups are all redone at the higher threshold, in the same order,
  // since each step builds on the one before.
  if (block->countG + block->countH < block->countB && block->parentTextHeight > 0 && block->parentHeightH > 0 &&
      10 * block->parentTextHeight + 10 < s.lineHeight10 && threshold < lowValley) {
    threshold = lowValley;
    SetLineGroups(threshold, lowValley, length, split);
    ClassifyLinePeaks(block, values, meanInk, meanDensity, length, threshold);
    GroupLines(block, splitWidth, &outs[0], &outs[1], &outs[2], &outs[3]);
  }
  if (block->countG > 0 && block->countH > 0) JoinTallLineParts();
  ProfilePeak* t = table.entries;
  int32_t groups = 0, valleys = 0;
  int64_t valleySum = 0;
  int16_t minimum = 32767;
  // The first peak opens a group but has no valley before it, so it is counted and then skipped.
  // Groups opening at peaks 0, 2 and 5 with valleys 4 and 7 give 3 groups, minimum 4 and mean 5.
  for (int32_t i = 0; i < n; ++i) {
    if (!t[i].openBefore) continue;
    ++groups;
    if (i == 0) continue;
    ++valleys;
    valleySum += t[i].startValue;
    minimum = std::min(minimum, t[i].startValue);
  }
  block->countGapBefore = static_cast<int16_t>(groups);
  block->minStartValue = valleys > 0 ? minimum : 0;
  block->meanStartValue = valleys > 0 ? Sat16(valleySum / valleys) : 0;
  if (groups == 1) SplitTwoPeakLine(block, gapLevel);
  CollectLineStatistics(block, &outs[0], &outs[1], &outs[2], &outs[3]);
  s.regular = static_cast<char>(SetBlockLineKind(block, true) & 0xff);
  // The block must get its own array back before CopyLineEntries runs, which frees whatever the
  // block holds and would otherwise free the engine's peak table.
  borrowed.Return();
  s.zoneBlock = block;
  s.zoneBox = block->area->GetBoxRef();
  s.zoneNarrowest = *narrowest;
  s.widest = *widest;
  return 3;
}
