/*
 * Gives each finished block a type and a percent vote, from its line counts, density, shape and
 * ink texture. ClassifyBlocks drives it: it walks the done list, lets ClassifyBlock try its tests
 * in a fixed order on every untyped block, and updates the typical text height after each block of
 * type 3. CheckLineHeights then goes over the blocks still at type 0 or 1 with the final height.
 * The limits, the raster, the profile and the probe block are shared through RegionEngine(), so
 * results depend on the order of the blocks. A returned 3 means carry on and a returned 6 ends the
 * walk; these are statuses, not block types.
 */
#include "recognizer/layout/regionfind/blockclassify.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/image/pageraster.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/blocktexture.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/finishpass.h"
#include "recognizer/layout/regionfind/linegrouping.h"
#include "recognizer/layout/regionfind/profilepeaks.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

// Takes top, bottom, left, right, while the raster takes left, top, right, bottom.
int32_t CountInk(const kwPageRaster& r, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  return r.CountInRect(left, top, right, bottom);
}

// The probe block's one rectangle set and measured.
void SetProbe(kwLayoutBlock* probe, int16_t top, int16_t bottom, int16_t left, int16_t right) {
  // The same rectangle is reused from call to call, so a probe holds good only until the next
  // SetProbe.
  kwRect* r = probe->area->GetAt(0);
  if (!r) {
    probe->area->AddEdges(top, bottom, left, right);
  } else {
    probe->area->SetEdges(r, top, bottom, left, right);
    probe->area->Recompute();
  }
  ComputeBlockDensity(probe);
}

// The texture test by strips crossing the block's lines.
int32_t Texture(kwLayoutBlock* block, int32_t* result, int16_t* textPercent, int16_t* broadPercent, int16_t* strips,
                int16_t* textTotal) {
  int16_t broadTotal = 0, best = 0;
  return ClassifyBlockTexture(block, block->vertical ? 0 : 1, false, result, textPercent, broadPercent, strips,
                              textTotal, &broadTotal, &best);
}

}  // namespace

void SetTypeVote(kwLayoutBlock* block, int32_t type, int32_t confidence) {
  block->type = type;
  kwLayoutBlock::AdjustPercent(block, type, confidence);
}

// A box at least as high as it is wide takes its width, even over a height already set; a wider
// box takes its height only when none is set. So 10 wide by 40 high gives 10.
void FixLineHeight(kwLayoutBlock* block) {
  const int32_t h = block->box.bottom - block->box.top + 1;
  const int32_t w = block->box.right - block->box.left + 1;
  if (h >= w)
    block->textHeight = static_cast<int16_t>(w);
  else if (block->textHeight == 0)
    block->textHeight = static_cast<int16_t>(h);
}

// Lays square cells of four typical text heights over each rectangle and reports the overall fill
// and the share of very dark cells. Without a typical height, an area or a raster, the fill comes
// from the block's own density and the dark share stays 0.
int32_t MeasureGridInk(kwLayoutBlock* block, int16_t* fillPercent, int16_t* darkPercent) {
  RegionEngineState& e = RegionEngine();
  *fillPercent = Sat16(int64_t{block->blackPercent} * 100 / 7);
  *darkPercent = 0;
  const int32_t c = 4 * e.typicalTextHeight;
  if (c <= 0 || !block->area || !e.raster) return 3;
  const int32_t ex = block->area->IsInclusive() ? 0 : 1;
  int64_t cells = 0, dark = 0, total = 0, area = 0;
  for (int32_t i = 0; i < block->area->Count(); ++i) {
    const kwRect& r = *block->area->GetAt(i);
    const int32_t top = r.top, bottom = r.bottom - ex, left = r.left, right = r.right - ex;
    if (bottom < top || right < left) continue;
    // The count is rounded to the nearest whole cell and the last cell takes up the rest. With c
    // 40 and columns 0 to 99 this gives (40 + 198) / 80 = 2 cells, 0-39 and 40-99.
    const int32_t cols = std::max(1, (c + 2 * (right - left)) / (2 * c));
    const int32_t rows = std::max(1, (c + 2 * (bottom - top)) / (2 * c));
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) {
        const int32_t t = top + y * c, l = left + x * c;
        if (t > bottom || l > right) continue;
        const int32_t b = y == rows - 1 ? bottom : std::min(bottom, t + c - 1);
        const int32_t rr = x == cols - 1 ? right : std::min(right, l + c - 1);
        const int64_t n = CountInk(*e.raster, t, b, l, rr);
        const int64_t a = int64_t{b - t + 1} * (rr - l + 1);
        ++cells;
        total += n;
        area += a;
        // This limit is on ink per hundred raster cells, without the division by 7 used for the
        // fill: 350 ink on 100 cells is 350 here but a fill of 50.
        if (a > 0 && n * 100 / a >= e.veryDarkLimit) ++dark;
      }
  }
  if (cells > 0) *darkPercent = Sat16(dark * 100 / cells);
  if (area > 0) *fillPercent = Sat16(total * 100 / (7 * area));
  return 3;
}

// Estimates a line class from the counts when neither the block nor its parent settles it; 1 means
// still undecided.
int32_t EstimateLineKind(kwLayoutBlock* block) {
  RegionEngineState& e = RegionEngine();
  const int32_t H = block->thickness, L = block->length, mn = e.minTextHeight, mx = e.maxTextHeight;
  // A sliver: one extent below the smallest text height, the other at least twice it.
  if ((H >= 2 * mn && L < mn) || (L >= 2 * mn && H < mn)) return 6;
  const int32_t G = block->countG, Hc = block->countH, B = block->countB;
  if (G == 0 && B == 0) {
    if (Hc > 0 || (block->heightH > 0 && 3 * H < L)) return 4;
    return 6;
  }
  // The first two counts outweigh countB when it is below 2, when they reach four times it, or by
  // mass. The text height must then also lie within one of the allowed range.
  const bool dominate = (G + Hc > 0 && B < 2) || G + Hc >= 4 * B || block->massG >= 4 * int64_t{block->massB};
  if (dominate && mn - 1 <= block->textHeight && block->textHeight <= mx + 1) return 3;
  if (block->countGapBefore == 1 && B > 4 &&
      (block->blackPercent > e.textDensityLimit || block->blackPercent < e.lowDensity))
    return 6;
  return 1;
}

// Votes 2, or 8 for a shape more than ten times as thick as long (or the reverse for flags 1 and
// 2). A block dense and large enough on all three measures is left alone. Flags 4 and 8 go first,
// so a block with both pairs is judged by its length only.
void TestMarginShape(kwLayoutBlock* block, int32_t r, int16_t d, int16_t k) {
  RegionEngineState& e = RegionEngine();
  const int32_t m = block->sideFlags, L = block->length, H = block->thickness, D = block->blackPercent;
  if ((m & (4 | 8)) != 0) {
    if (r != 3 && !(D > e.lowDensity && d < block->lineExtent && k < L)) {
      SetTypeVote(block, 10 * L < H ? 8 : 2, 70);
    }
    return;
  }
  if ((m & (1 | 2)) != 0) {
    if (r != 3 && !(D > e.lowDensity && d < block->bandExtent && k < H)) SetTypeVote(block, 10 * H < L ? 8 : 2, 70);
  }
}

// Splits the probe's profile into runs of ink and gaps and asks whether they alternate like small,
// evenly spaced pieces. The text height comes from the block and the ink from the probe, which is
// usually a thin strip of it.
bool TestLineRegularity(kwLayoutBlock* block, kwLayoutBlock* probe, int32_t mode) {
  RegionEngineState& e = RegionEngine();
  if (block->textHeight <= 0 || !e.profile) return false;
  kwBlockProfile& p = *e.profile;
  // Mode 1: the profile along the block's lines.
  const bool alongLines = mode == 1;
  // Mode 1 takes columns for a horizontal block and rows for a vertical one; other modes take the
  // reverse.
  const int16_t direction = (alongLines != (block->vertical != 0)) ? kColumnProfile : kRowProfile;
  probe->vertical = block->vertical;
  int16_t origin = 0;
  p.ProfileBlock(probe, direction, nullptr, false, &origin, true, true);
  if (p.maxValue == 0) return false;
  const int16_t n = p.count;
  const int16_t* v = p.raw;
  int16_t first = 0, last = -1;
  const int16_t perEntry = FindProfileExtent(probe, v, n, &first, &last);
  // An entry counts as ink only above half the value per entry, and above 1 at the least, so faint
  // entries fall into the gaps.
  const int32_t c = std::max(1, perEntry / 2);
  int32_t runs = 0, inkTotal = 0, longest = 0, gaps = 0, gapTotal = 0;
  int32_t run = 0, gap = 0;
  for (int32_t i = first; i <= last; ++i) {
    if (v[i] > c) {
      if (gap > 0) {
        ++gaps;
        gapTotal += gap;
        gap = 0;
      }
      ++run;
    } else {
      if (run > 0) {
        ++runs;
        inkTotal += run;
        longest = std::max(longest, run);
        run = 0;
      }
      ++gap;
    }
  }
  // The loop closes a run or gap only when the other kind follows, so the one that reaches the end
  // is added here.
  if (run > 0) {
    ++runs;
    inkTotal += run;
    longest = std::max(longest, run);
  }
  if (gap > 0) {
    ++gaps;
    gapTotal += gap;
  }
  const int32_t mean = runs < 2 ? inkTotal : static_cast<int32_t>(RoundDiv(inkTotal, runs));
  const int32_t need = block->textHeight >= e.largeLimit ? 8 : 3;
  // The longest and the mean run may average at most three quarters of the text height: at height
  // 8, 7 and 5 just pass (24 >= 24). The mean run must also stay under three mean gaps,
  // cross-multiplied to avoid rounding: 4 runs of 20 in all with 3 gaps of 6 in all give 60 < 72.
  return runs >= need && 3 * block->textHeight >= 2 * (longest + mean) &&
         int64_t{gaps} * inkTotal < int64_t{3} * runs * gapTotal;
}

// True comes only from the regularity test at the end. False has two meanings: undecided, or found
// to be class 6, which the caller can tell by pictureFound.
bool TestLineStructure(kwLayoutBlock* block, int32_t mode, bool useEntries) {
  RegionEngineState& e = RegionEngine();
  block->pictureTested = 1;
  const int32_t a = mode == 1 ? block->thickness : block->length;
  const int32_t b = mode == 1 ? block->length : block->thickness;
  int32_t m = block->bandExtent;
  // The mean peak of the measured entries replaces the band extent, and is 0 when there are no
  // entries.
  if (useEntries) {
    const ProfilePeak* t = mode == 1 ? block->bands : block->lines;
    const int32_t n = mode == 1 ? block->bandCount : block->lineCount;
    int64_t sum = 0;
    for (int32_t i = 0; t && i < n; ++i) sum += t[i].peakValue;
    m = n > 0 ? static_cast<int32_t>(sum / n) : 0;
  }
  const int32_t D = block->blackPercent;
  auto notText = [&] {
    block->lineClass = 6;
    block->pictureFound = 1;
    return false;
  };
  if (a < e.twoHeightLimit || 3 * e.largeLimit < a || 3 * e.largeLimit < 2 * block->textHeight) return false;
  if (block->heightH <= 0) {
    if (b < a) {
      if (D > e.graphicsDensityLimit) notText();
      return false;
    }
  } else if (b < block->heightH) {
    return false;
  }
  if (block->countH == 1 && 2 * a < b && 2 * m < 3 * (block->lineStatA + block->lineStatB)) return false;
  if (D > e.graphicsDensityLimit) return notText();
  const kwRect& box = block->area->GetBoxRef();
  const int32_t ex = block->area->IsInclusive() ? 0 : 1;
  const int32_t top = box.top, bottom = box.bottom - ex, left = box.left, right = box.right - ex;
  // This counts everything inside the bounding box, including ink of other blocks, so it should
  // not come out below the block's own ink; if it does, nothing is decided.
  const int64_t B = CountInk(*e.raster, top, bottom, left, right);
  if (B == 0 || B < block->blackPixels) return false;
  const int32_t C = std::max(1, std::min<int32_t>(a, e.largeLimit));
  const int32_t cols = (C + 2 * (right - left)) / (2 * C), rows = (C + 2 * (bottom - top)) / (2 * C);
  int64_t Dp = D;
  int64_t counted = 0;
  const bool grid = cols >= 1 && rows >= 1 && cols + rows >= 3;
  // Cell sizes are cut to whole numbers, so a remainder at the right and bottom goes uncounted: 0
  // to 99 in two columns covers 0-48 and 49-97.
  const int32_t cw = grid ? (right - left) / cols : 0, ch = grid ? (bottom - top) / rows : 0;
  auto cellCount = [&](int32_t y, int32_t x, int64_t* area) {
    const int32_t t = top + y * ch, l = left + x * cw;
    *area = int64_t{ch} * cw;
    return CountInk(*e.raster, t, t + ch - 1, l, l + cw - 1);
  };
  if (grid && cw > 0 && ch > 0) {
    int64_t sum = 0, area = 0;
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < cols; ++x) {
        int64_t ca = 0;
        const int64_t n = cellCount(y, x, &ca);
        // Nearly empty cells are left out, so that blank parts of the box do not thin the density
        // of the inked ones.
        if (ca > 0 && n * 100 / ca > e.speckDensity) {
          sum += n;
          area += ca;
          ++counted;
        }
      }
    // Also keeps the division below from an area of zero.
    if (counted == 0) return false;
    Dp = sum * 100 / area;
  } else if (grid) {
    return false;
  }
  if (Dp <= e.graphicsDensityLimit) {
    if (Dp < std::max<int32_t>(35, e.textDensity / 2)) return false;
    // More than a tenth of the ink belongs to other blocks, so the box says too little about this
    // one: 1000 in the box against 880 of its own gives 12.
    if ((B - block->blackPixels) * 100 / B > 10) return false;
    // A cell is dark above the midpoint between the graphics limit and the raised density. With
    // limit 300 and density 200 that is 300, or 350 for a block over the large limit.
    const int64_t raise = e.largeLimit < a ? 2 * Dp : 3 * Dp / 2;
    const int64_t darkLevel = (e.graphicsDensityLimit + raise) / 2;
    int64_t darkCells = 0, cells = 0;
    if (grid && cw > 0 && ch > 0)
      for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
          int64_t ca = 0;
          const int64_t n = cellCount(y, x, &ca);
          ++cells;
          if (ca > 0 && n * 100 / ca > darkLevel) ++darkCells;
        }
    // At most a quarter of the cells are dark, or there was no grid (0 >= 0): the block may still
    // be a line. With more dark cells it falls through to class 6.
    if (cells >= 4 * darkCells) {
      if (mode == 0 || block->countH > 1) return false;
      // The regularity test rejects a zero text height at once.
      if (block->textHeight == 0) block->textHeight = block->heightH;
      // The strip is an eighth of the line height for tall lines and a quarter otherwise, at least
      // 2 thick: height 40 gives 5 or 10.
      int32_t o = block->heightH > e.fourHeightLimit ? (2 * block->heightH + 8) / 16 : block->heightH / 4;
      o = std::max(o, 2);
      int32_t first = top, last = bottom;
      if (block->countH > 0 && block->firstH >= 0) {
        first = top + block->firstH;
        last = first + block->heightH - 1;
      }
      // Two thirds of the way down the line, rounded: rows 10 to 40 give 183 / 6 = 30, and a strip
      // of 10 then covers 25 to 34.
      const int32_t centre = (2 * (first + 2 * last) + 3) / 6;
      const int16_t pt = Sat16(centre - o / 2);
      SetProbe(e.probeBlock, pt, Sat16(pt + o - 1), static_cast<int16_t>(left), static_cast<int16_t>(right));
      return TestLineRegularity(block, e.probeBlock, mode);
    }
  }
  return notText();
}

// Recognises a block of one line, leaving the class in lineClass for the caller to vote on.
bool TestSingleLine(kwLayoutBlock* block, int16_t d, int16_t k, bool denseOk) {
  RegionEngineState& e = RegionEngine();
  if (block->countGapBefore != 1 || !denseOk) return false;
  if (block->countH == 1 && block->countG == 0 && 2 * (block->lineStatA + block->lineStatB) < block->bandExtent) {
    block->lineClass = 4;
    return true;
  }
  // The ink's own extent is used instead of the box, so blank borders do not change the
  // proportions.
  kwRect ink;
  FindBlockInkExtent(block, &ink);
  const bool vertical = block->vertical != 0;
  const int32_t f = vertical ? ink.right - ink.left + 1 : ink.bottom - ink.top + 1;
  const int32_t ev = vertical ? ink.bottom - ink.top + 1 : ink.right - ink.left + 1;
  if (4 * f < ev) {
    if (block->countG + block->countH > 0 || k < f) {
      block->lineClass = block->countG > 0 ? 3 : 4;
      return true;
    }
    return false;
  }
  if (f < ev && !vertical && std::max<int32_t>(d, 4) <= f && f <= e.fourHeightLimit) {
    // Set before the probe because the regularity test compares its runs with this height; it
    // stays set if that test fails.
    block->textHeight = static_cast<int16_t>(f);
    const int32_t h = std::max(2, (f + 3) / 4);
    // Again a strip two thirds down: ink rows 10 to 21 give height 12, thickness 3 and rows 16 to
    // 18.
    const int32_t top = (2 * (ink.top + 2 * ink.bottom) + 3) / 6 - h / 2;
    SetProbe(e.probeBlock, Sat16(top), Sat16(top + h - 1), ink.left, ink.right);
    if (TestLineRegularity(block, e.probeBlock, 1)) {
      block->lineClass = 4;
      return true;
    }
  }
  return false;
}

// Looks for long thin blocks, with one extent more than four times the other. A true result means
// the block was settled here, though ClassifyBlock still picks the final type.
int32_t TestRuleBlock(kwLayoutBlock* block, bool* result) {
  RegionEngineState& e = RegionEngine();
  *result = false;
  const int32_t T = e.typicalTextHeight;
  const int32_t a = T != 0 ? T + 1 : (e.maxTextHeight + e.minTextHeight) / 3;
  // The thickness allowance is the larger of a twentieth of fiveTimesLimit and a third of the text
  // height, both rounded: 60 and a = 12 give max(3, 4) = 4.
  const int32_t k = std::max((2 * e.fiveTimesLimit + 20) / 40, (2 * a + 3) / 6);
  if (block->lineClass == 3 && (block->countG > 1 || block->countH > 0)) return 3;
  const int32_t H = block->thickness, L = block->length;
  const bool alongLines = 4 * H < L, crossing = 4 * L < H;
  if (!alongLines && !crossing) return 3;
  int32_t band = -1;
  char gap = 0;
  int16_t widest = 0;
  int32_t low = 0, high = 0;
  kwBlockProfile& p = *e.profile;
  if (H > 2 * k && L > 2 * k) {
    const kwRect& box = block->box;
    const int32_t crossSize = block->vertical ? box.right - box.left : box.bottom - box.top;
    const int32_t alongSize = block->vertical ? box.bottom - box.top : box.right - box.left;
    band = ClassifyLineBand(block, 0, Sat16(alongLines ? crossSize : alongSize), alongLines ? 1 : 0, false, &gap,
                            &widest);
    // Copied at once, since the profile is shared with the other tests.
    low = p.windowMinimum;
    high = p.windowMaximum;
    // Clearing the counts keeps ClassifyBlock from choosing type 3 or 4 on their account.
    if (band != 15) {
      SetTypeVote(block, 8, 90);
      block->lineClass = 8;
      block->countG = block->countH = 0;
      *result = true;
      return 3;
    }
  } else {
    // Too thin for the band test, so the line entries decide: a single entry at least ten
    // allowances wide is enough.
    const int32_t s = kwLayoutBlock::AnalyseLines(block, 0, false);
    if (s == 6) return 6;
    const ProfilePeak* t = alongLines ? block->lines : block->bands;
    const int32_t n = alongLines ? block->lineCount : block->bandCount;
    if (t && n == 1 && t[0].crossWidth >= 10 * k) {
      SetTypeVote(block, 8, 90);
      block->lineClass = 8;
      *result = true;
      return 3;
    }
  }
  if ((block->lineClass == 3 || block->lineClass == 1) &&
      ((alongLines && k >= block->textHeight) || (crossing && k >= 10 * L)) && block->blackPercent < e.lowDensity) {
    SetTypeVote(block, 2, 70);
    block->lineClass = 2;
    *result = true;
    return 3;
  }
  // Band 15 leaves the matter open, so length decides: more than ten text heights, either in the
  // widest piece or, without gaps, over the whole block with the profile's minimum at least half
  // its maximum. Only the type is set; the vote is left to ClassifyBlock.
  if (band == 15) {
    const int32_t l = 10 * a;
    const int32_t longExtent = std::max(H, L);
    const bool solid = 2 * low >= high;
    if (crossing && !gap) {
      if (solid && l < longExtent) block->type = 8;
    } else if (alongLines && block->countG == 0 && block->countH == 0) {
      if ((gap && l < widest) || (!gap && solid && l < longExtent)) block->type = 8;
    }
  }
  if (block->type != 8) return 3;
  FixLineHeight(block);
  *result = true;
  return 3;
}

// Runs its tests from the most certain to the least and stops at the first that decides. Moving
// one changes results, as several rewrite lineClass or textHeight for those after it.
int32_t ClassifyBlock(kwLayoutBlock* block) {
  RegionEngineState& e = RegionEngine();
  const int32_t mn = e.minTextHeight, mx = e.maxTextHeight, T = e.typicalTextHeight;
  const int32_t mean = (2 * (mx + mn) + 2) / 4;
  // The expected height is one above the typical height, capped at the rounded mean of the limits:
  // limits 4 and 12 with typical 5 give min(8, 6) = 6.
  const int16_t d = static_cast<int16_t>(std::min(mean, T == 0 ? mean : T + 1));
  const int16_t k = static_cast<int16_t>(std::max((2 * d + 3) / 6, (2 * e.fiveTimesLimit + 20) / 40));
  const int32_t G = block->countG, Hc = block->countH, B = block->countB;
  const bool weak = G + Hc + B <= 1 || block->countGapBefore <= 1 || block->lineExtent < 4 * block->meanStartValue;
  const int32_t H = block->thickness, L = block->length, D = block->blackPercent;
  const int64_t A = block->areaPixels;
  const bool isLong = 8 * H < L;

  SetBlockLineKind(block, true);
  int32_t r = block->lineClass;
  if (r == 1) {
    // An undecided block leans on its parent's class. A class taken over directly goes into r
    // alone, so the later tests of block->lineClass still see 1.
    const int32_t inherited = block->parentClass;
    if (inherited == 1 || (inherited == 3 && block->parentCountB > 0)) {
      r = EstimateLineKind(block);
      block->lineClass = r;
    } else if (inherited == 0) {
      r = 1;
    } else if (inherited == 3) {
      r = 3;
    } else {
      r = inherited;
    }
  }
  // Class 3 and long blocks have no lower density bound, and count as too dark only above the text
  // limit at least: with limit 300 and text density 160 that is 300 instead of 240.
  bool denseOk, tooDark;
  if (r == 3 || isLong) {
    denseOk = D < e.textDensityLimit;
    tooDark = D > std::max<int32_t>(e.textDensityLimit, 3 * e.textDensity / 2);
  } else {
    denseOk = e.lowDensity < D && D < e.textDensityLimit;
    tooDark = D > 3 * e.textDensity / 2;
  }

  if (r == 3 && denseOk) {
    SetTypeVote(block, 3, 90);
    return 3;
  }
  if (A < 30 && D <= std::max(e.speckDensity, e.lowDensity)) {
    SetTypeVote(block, 2, 90);
    if (block->textHeight == 0) block->textHeight = static_cast<int16_t>(block->box.bottom - block->box.top + 1);
    return 3;
  }
  if ((r == 4 || r == 9) && D <= e.graphicsDensityLimit) {
    SetTypeVote(block, r, 80);
    return 3;
  }
  if (TestSingleLine(block, d, k, denseOk)) {
    SetTypeVote(block, block->lineClass, 70);
    return 3;
  }
  if (tooDark && (weak || r == 6)) {
    SetTypeVote(block, 6, 90);
    return 3;
  }
  // Blocks of class 3 skip the rule test unless they have fewer than two counted pieces and a text
  // height of at most half the expected one.
  if (block->lineClass != 3 ||
      (block->countG + block->countH + block->countB < 2 && (2 * d + 2) / 4 >= block->textHeight)) {
    bool rule = false;
    if (TestRuleBlock(block, &rule) == 6) return 6;
    if (rule) {
      int32_t type;
      if (block->countG > 0 && denseOk)
        type = 3;
      else if ((block->countH > 0 && denseOk) || (block->heightH > 0 && 3 * H < L && denseOk))
        type = 4;
      else if (H < L && 10 * d < H && denseOk)
        type = 6;
      else
        type = 8;
      SetTypeVote(block, type, 70);
      return 3;
    }
  }
  if (block->lineClass == 6) {
    kwLayoutBlock::AdjustPercent(block, 6, 70);
    return 3;
  }
  if (r == 3) {
    SetTypeVote(block, 3, 80);
    return 3;
  }
  // The lines counted in countH fill more than half the thickness: 2 of height 11 in 40 give 20 <
  // 22.
  if (block->countH > 0 && H / 2 < block->countH * block->heightH) {
    SetTypeVote(block, 4, 80);
    return 3;
  }
  if (!(H / 4 >= block->countH * block->heightH + block->textHeight * block->countG)) {
    if (block->countG < 2 * block->countH)
      SetTypeVote(block, 4, 80);
    else if (block->countG > 0 && denseOk)
      SetTypeVote(block, 3, 80);
  }
  if (block->type == 0 || block->type == 1) {
    TestMarginShape(block, r, d, k);
    if (block->type != 0 && block->type != 1) return 3;
  } else {
    return 3;
  }
  // Only blocks over an eighth of the content area and thicker than 20 typical heights get the
  // costlier ink and texture tests; the product is taken in 64 bits against overflow.
  if (int64_t{e.contentWidth} * e.contentHeight / 8 < A && H > 20 * T) {
    if (D > e.textDensityLimit) {
      block->type = 6;
      kwLayoutBlock::AdjustPercent(block, 6, 60);
      return 3;
    }
    int16_t fill = 0, dark = 0;
    MeasureGridInk(block, &fill, &dark);
    if (dark > 50 || (dark == 0 && fill > 80)) {
      SetTypeVote(block, 6, 80);
      return 3;
    }
    int32_t result = 1;
    int16_t tp = 0, bp = 0, strips = 0, textTotal = 0;
    if (Texture(block, &result, &tp, &bp, &strips, &textTotal) == 6) return 6;
    // A single strip is too little evidence, so the block stays at type 1 for CheckLineHeights.
    if (strips > 1) {
      if (result == 6 || textTotal == 0 || (tp < 10 && bp > 0))
        SetTypeVote(block, 6, 80);
      else if (tp >= 10)
        SetTypeVote(block, 3, 80);
      else
        SetTypeVote(block, 1, 80);
    } else {
      SetTypeVote(block, 1, 80);
    }
    return 3;
  }
  SetTypeVote(block, 1, 80);
  return 3;
}

// Settles the blocks left at 0 or 1, now that the typical height rests on the whole page. Each is
// voted 3 or 6; unlike in ClassifyBlock, a single strip counts for 3.
int32_t CheckLineHeights() {
  RegionEngineState& e = RegionEngine();
  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) {
    if (b->type != 0 && b->type != 1) continue;
    if (b->textHeight > 0 && std::abs(b->textHeight - e.typicalTextHeight) <= 1) {
      SetTypeVote(b, 3, 80);
      continue;
    }
    int16_t fill = 0, dark = 0;
    MeasureGridInk(b, &fill, &dark);
    if (dark > 50 || (dark == 0 && fill > 80)) {
      SetTypeVote(b, 6, 80);
      continue;
    }
    int32_t result = 1;
    int16_t tp = 0, bp = 0, strips = 0, textTotal = 0;
    if (Texture(b, &result, &tp, &bp, &strips, &textTotal) == 6) return 6;
    const bool text = strips <= 1 || (result != 6 && textTotal > 0 && (tp >= 10 || bp == 0));
    SetTypeVote(b, text ? 3 : 6, 80);
  }
  return 3;
}

int32_t ClassifyBlocks() {
  RegionEngineState& e = RegionEngine();
  e.blockCount = 0;
  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) ++e.blockCount;
  // Done before the walk because TestMarginShape reads the blocks' side flags.
  SetMarginFlags(false);
  int64_t S = 0, W = 0, black = 0;
  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) {
    // Blocks typed beforehand get a vote but add nothing to the height or density averages.
    if (b->type != 0) {
      kwLayoutBlock::AdjustPercent(b, b->type, 90);
      continue;
    }
    if (ClassifyBlock(b) == 6) return 6;
    // The mean height is weighted by area and rounded: 100 cells of height 8 and 300 of height 12
    // give (400 + 8800) / 800 = 11.
    if (b->type == 3 && b->textHeight > 0) {
      S += b->areaPixels;
      W += int64_t{b->areaPixels} * b->textHeight;
      black += b->blackPixels;
      // The blocks after this one are judged by the height found so far.
      e.typicalTextHeight = Sat16((S + 2 * W) / (2 * S));
      PublishTextHeight();
    }
  }
  // Set only after the walk, so ClassifyBlock judged every block by the density from before it.
  if (S > 0) e.textDensity = Sat16(black * 100 / S);
  // With no usable height found, the rounded mean of the limits stands in, so that
  // CheckLineHeights has a height to compare with.
  if (S == 0 || e.typicalTextHeight == 0)
    e.typicalTextHeight = static_cast<int16_t>((2 * (e.maxTextHeight + e.minTextHeight) + 2) / 4);
  PublishTextHeight();
  return CheckLineHeights();
}
