/*
 * Grades the bands of a block's profile and proposes column cuts in the white between them.
 * BandGapThreshold gives the level that counts as white, ClassifyBand the kind of a band, and
 * FindColumnCuts asks IsColumnBreak about each band after the first. IsColumnBreak settles special
 * cases directly, passes some solid bands to IsRuleBreak, and otherwise matches nine values
 * against the rule table. Limits, optional engine functions, the gap height the table reads and
 * the cut tables are shared through LayoutRoutines(). Cuts are appended to what the table already
 * holds, so a caller that wants a fresh list resets the count first.
 */
#include "recognizer/layout/structure/bandbreaks.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/layout/structure/layoutblock.h"

namespace {

// Kind 12 is a solid band that ClassifyBand keeps as 12 while it stays dense; some rules below ask
// for 12 alone.
bool IsSolidKind(int32_t kind) { return kind == 11 || kind == 12; }

int32_t TypicalHeight() { return LayoutRoutines().typicalTextHeight; }

// The block's area exceeds 80 % of the page box.
bool IsLargeBlock(const kwLayoutBlock* block) {
  // The page edges are inclusive, hence the + 1, and the product is taken in 64 bits. A page of
  // 1000 by 800 has its limit at 640000 pixels; a page box without area gives false.
  const kwRect page = LayoutPageBox();
  const int64_t pageArea = int64_t{page.right - page.left + 1} * (page.bottom - page.top + 1);
  return pageArea > 0 && block->areaPixels > pageArea * 80 / 100;
}

// An engine function replaces the built-in test entirely. The built-in one reads the band's fill,
// so ClassifyBand must have stored it before this call.
bool DenseBand(kwLayoutBlock* block, int16_t i, const int16_t* profile, int16_t extent) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.isDenseBand) return s.engine.isDenseBand(block, i, profile, extent);
  return block->bands[i].fill >= s.limits.denseLimit;
}

bool HoldsText(kwLayoutBlock* block) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  return s.engine.blockHoldsText ? s.engine.blockHoldsText(block) : block->lineClass == 3;
}

int16_t RuleWidth(kwLayoutBlock* block, int16_t i) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  return s.engine.ruleBandWidth ? s.engine.ruleBandWidth(block, i) : block->bands[i].bodyWidth;
}

// The occupied extent of a profile: the black count over the positions
// above 1 from the first inked position to the last.
int16_t ProfileExtent(const kwLayoutBlock* block, const int16_t* values, int16_t count) {
  // For the values 0 5 9 9 9 2 2 9 9 9 5 0 the ten inner positions are above 1, so 600 black
  // pixels give 60. A value of 1 extends the range but is not counted. The result is 0 when
  // nothing lies above 1 and is capped to fit 16 bits.
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.profileExtent) return s.engine.profileExtent(block, values, count);
  int32_t first = -1, last = -1;
  for (int32_t i = 0; values && i < count; ++i)
    if (values[i] != 0) {
      if (first < 0) first = i;
      last = i;
    }
  int32_t inked = 0;
  for (int32_t i = first; first >= 0 && i <= last; ++i) inked += values[i] > 1 ? 1 : 0;
  return static_cast<int16_t>(inked > 0 ? std::min<int32_t>(block->blackPixels / inked, 32767) : 0);
}

// The span of a band's break group: from the core start of its first band
// to the core end of its last.
int32_t GroupSpan(const kwLayoutBlock* block, const ProfilePeak& band) {
  // Group indexes outside the band list are pulled to its ends. The list must hold at least one
  // band, or the upper bound of the clamp would fall below the lower.
  const int16_t n = block->bandCount;
  const int16_t a = std::clamp<int16_t>(band.groupFirst, 0, static_cast<int16_t>(n - 1));
  const int16_t b = std::clamp<int16_t>(band.groupLast, 0, static_cast<int16_t>(n - 1));
  return block->bands[b].bodyEnd - block->bands[a].bodyStart + 1;
}

}  // namespace

const kwCondition* ColumnBreakRules() {
  // The static table is filled once and keeps this address, not the value, so a later change of
  // the height takes effect without rebuilding the table. With an operator the limit is the number
  // combined with the height: for H = 10, {">", 4, '*', H} needs more than 40 and {">", 10, '+',
  // H} more than 20.
  const int16_t* H = &LayoutRoutines().breakGapHeight;
  // A dash of the rule rows is a condition without operator.
  static const kwCondition rules[kColumnBreakRules * kColumnBreakValues] = {
      // kindLow      kindHigh     gapDepth     gapLength          lineHint     lineTotal    classCode    pitch         textFlag
      {"==", 6},     {},          {"<=", 0},   {">", 0},          {},          {">=", 8},   {"==", 3},   {"==", -3},   {"==", 1},
      {"==", 6},     {},          {"<=", 0},   {">", 4, '*', H},  {},          {">=", 8},   {"==", 3},   {">", 0},     {"==", 1},
      {"==", 9},     {"!=", 9},   {"<=", 0},   {},                {"!=", 1},   {},          {},          {},           {},
      {"!=", 9},     {"==", 9},   {"<=", 0},   {},                {"!=", 1},   {},          {},          {},           {},
      {"==", 9},     {"!=", 9},   {"<=", 0},   {">", 0, '+', H},  {"==", 1},   {},          {},          {},           {},
      {"!=", 9},     {"==", 9},   {"<=", 0},   {">", 0, '+', H},  {"==", 1},   {},          {},          {},           {},
      {},            {},          {"<=", 0},   {">", 0, '+', H},  {},          {},          {"==", 1},   {},           {},
      {"==", 6},     {},          {"<=", 0},   {">", 0},          {"==", 0},   {},          {"==", 1},   {},           {},
      {"==", 6},     {},          {"<=", 0},   {">", 2, '*', H},  {"==", 1},   {},          {"==", 1},   {},           {},
      {"==", 6},     {},          {"<=", 0},   {">", 2, '*', H},  {},          {">=", 3},   {"==", 4},   {"==", -3},   {},
      {},            {},          {"<=", 0},   {">", 10, '+', H}, {},          {},          {"!=", 1},   {},           {},
  };
  return rules;
}

int32_t AddCutCandidate(int16_t position, int16_t index, const kwLayoutBlock* block, int32_t direction,
                        uint8_t breakFlag) {
  kwLayoutRoutineState& s = LayoutRoutines();
  CutCandidate* table = direction == 1 ? s.rowCuts : s.columnCuts;
  // A reference, so the increment below moves the shared count.
  int16_t& count = direction == 1 ? s.rowCutCount : s.columnCutCount;
  if (count >= kCutCandidateCapacity) return 5;
  CutCandidate& c = table[count++];
  // Clears what an earlier use of this entry left behind.
  c = CutCandidate{};
  c.position = position;
  c.index = index;
  // The text height is kept for row cuts alone; a column cut, or a row cut without a block, gets
  // 0.
  c.height = direction == 1 && block ? block->textHeight : 0;
  c.breakFlag = breakFlag;
  return 3;
}

int32_t ClassifyBand(kwLayoutBlock* block, int16_t i, const int16_t* profile, int16_t extent, int16_t threshold,
                     int16_t pitch) {
  // Without such a band the answer is the regular kind, and nothing is written.
  if (!block->bands || i < 0 || i >= block->bandCount) return 10;
  const kwLayoutRoutineState& s = LayoutRoutines();
  const kwBandLimits& lim = s.limits;
  // The order of the tests matters: faint comes first, then the reasons for solid, and the width
  // decides last. The fill is stored on every path from here on. The kind is returned for the
  // caller to use and is written here just when a band of kind 13 becomes 11.
  ProfilePeak& band = block->bands[i];
  const int32_t h = block->textHeight > 0 ? block->textHeight : lim.defaultHeight;
  const bool large = IsLargeBlock(block);
  int32_t span = band.fallEnd - band.start;
  // A band that begins with ink at position 0 counts one position more: start 0 and fallEnd 9 give
  // 10, not 9.
  if (band.start == 0 && profile && profile[0] != 0) span += 1;
  const int64_t divisor = int64_t{extent} * band.bodyWidth;
  // The fill is the percentage of the box of extent by body width that is black: a sum of 3000
  // over 100 x 50 gives 60. An empty box gives 0 instead of a division by zero.
  band.fill = static_cast<int16_t>(divisor != 0 ? std::clamp<int64_t>(int64_t{band.bodySum} * 100 / divisor, -32768, 32767) : 0);
  // Faint needs both sides open, little mass for its span and a low fill. With a factor of 2 and a
  // span of 50, a walkArea of 100 still passes and 101 does not.
  if (band.openBefore && band.openAfter && int64_t{lim.faintMassFactor} * span >= band.walkArea &&
      band.fill < lim.faintFillLimit)
    return 9;
  if (DenseBand(block, i, profile, extent)) {
    // A band of kind 12 that is no longer dense does not get here and is graded by its width
    // below.
    if (band.kind == 12) return 12;
    if (band.atPageEdge) return 11;
    if (block->bandCount == 1 && 4 * TypicalHeight() < extent) return 11;
    // The mean profile value of the body is at least twice the white level.
    if (HoldsText(block) && block->lineCount > 1 && 2 * int64_t{band.bodyWidth} * threshold <= band.bodySum) return 11;
    // The fill test again, without rounding or clamping. With the built-in density test and a
    // positive extent and width it holds whenever it is reached, so the case below matters mainly
    // when an engine function judged the band dense.
    if (int64_t{band.bodyWidth} * lim.denseLimit * extent <= int64_t{band.bodySum} * 100) return 11;
    if (band.kind == 13 && ((band.openBefore && band.openAfter) ||
                            (large && (i == 0 || i == block->bandCount - 1 || band.bodyWidth < 2 * h)))) {
      band.kind = 11;
      return 11;
    }
  }
  const int32_t c = block->lineClass;
  if (c == 3 || c == 4 || c == 9) {
    // Pitch -3 stands for no cross width, so the height alone sets the limit of two lines. With a
    // height of 10 a body of 19 is regular and one of 20 wide; a pitch of 15 moves the limit to
    // 30.
    const int32_t limit = pitch == -3 ? 2 * h : 2 * std::max<int32_t>(pitch, block->textHeight);
    return band.bodyWidth < limit ? 10 : 6;
  }
  // Here a width equal to the limit is still regular, unlike in the classes above.
  return band.bodyWidth <= lim.defaultHeight ? 10 : 6;
}

int16_t BandGapThreshold(const kwLayoutBlock* block, const int16_t* profile, int16_t count, int32_t direction,
                         int16_t* extentOut, int16_t* thresholdOut, int16_t* maxValleyOut, int16_t pitch) {
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwBandLimits& lim = s.limits;
  const int32_t extent = ProfileExtent(block, profile, count);
  const kwRect page = LayoutPageBox();
  // The page is measured along the block's lines: its width for a horizontal block, its height for
  // a vertical one.
  const int32_t pageExtent = block->vertical == 0 ? page.right - page.left + 1 : page.bottom - page.top + 1;
  const int32_t L = block->length;
  int32_t t;
  if (direction == 1) {
    // The longer or denser the block, the lower the level: the extent divided by 18, 8 or 5,
    // rounded. An extent of 60 gives 3, 8 or 12.
    if (block->blackPercent > lim.denseLimit || 3 * L > 2 * pageExtent) t = (2 * extent + 18) / 36;
    else if (2 * L > pageExtent) t = (2 * extent + 8) / 16;
    else t = (2 * extent + 5) / 10;
  } else {
    // The drift of the slant over the block's length, rounded; a slant
    // without run has none.
    const int32_t run = block->slant.run;
    // A rise of 1 over a run of 10 drifts (10 + 200) / 20 = 10 over a length of 100.
    const int32_t shift = run != 0 ? (run + 2 * std::abs(int32_t{block->slant.rise}) * L) / (2 * run) : 0;
    // A block thicker than its drift plus one text height gets about a 32nd of the extent,
    // otherwise a 12th: 2 or 5 for an extent of 60.
    t = shift + lim.fallbackTextHeight < block->thickness ? (2 * extent + 32) / 64 : (2 * extent + 12) / 24;
    // Without a cross width the level grows by 1.6, rounded: 5 becomes 8.
    if (pitch == -3) t = (16 * t + 5) / 10;
  }
  // A level of 50 becomes 66 with the smaller widening and 175 with the larger.
  if (block->widenGaps == 1) t = block->widenGapsLess ? 4 * t / 3 : 7 * t / 2;
  t = std::min<int32_t>(t, lim.profileHalfLength);
  int32_t maxValley = -1;
  if (direction == 1) {
    for (int16_t i = 0; block->lines && i < block->lineCount; ++i) {
      const ProfilePeak& p = block->lines[i];
      if (p.letter != 'G') continue;
      // The first line has no valley before it and the last none after it. Valleys of a quarter of
      // the extent or more are left out as too high.
      if (i > 0 && p.startValue < extent / 4) maxValley = std::max<int32_t>(maxValley, p.startValue);
      if (i + 1 < block->lineCount && p.nextValue < extent / 4) maxValley = std::max<int32_t>(maxValley, p.nextValue);
    }
  }
  // Keeps a widened level from reaching above half the extent: 42 falls back to 30 for an extent
  // of 60.
  t = std::min(t, extent / 2);
  // Lines at most 3 pixels high in a light block get a higher level: at least the highest valley
  // found, or half the extent when there is none.
  if (direction == 1 && block->textHeight > 0 && block->textHeight <= 3 && block->blackPercent < lim.pictureDensity &&
      block->lineCount >= 3)
    t = maxValley > 0 && maxValley < extent / 2 ? std::max(t, maxValley) : std::max(t, extent / 2);
  const int32_t d = direction == 1 ? 1 : 0;
  s.profileExtent[d] = static_cast<int16_t>(extent);
  s.gapThreshold[d] = static_cast<int16_t>(t);
  // The raise for tiny lines may have passed the half length again. The shared state holds the
  // level before this cap, while the caller gets it after.
  t = std::min<int32_t>(t, lim.profileHalfLength);
  if (extentOut) *extentOut = static_cast<int16_t>(extent);
  if (thresholdOut) *thresholdOut = static_cast<int16_t>(t);
  if (maxValleyOut) *maxValleyOut = static_cast<int16_t>(maxValley);
  return static_cast<int16_t>(t);
}

int16_t GapRunLength(const ProfilePeak& previous, const ProfilePeak& current, const int16_t* profile,
                     int16_t position, int16_t count, int16_t pitch, int16_t threshold) {
  if (!profile || position < 0 || position >= count) return 0;
  // The level stays below both peaks, so the run cannot climb over either band's top. For peaks 9
  // and 6 it is at most 5.
  const int32_t level = std::min({previous.peakValue - 1, current.peakValue - 1,
                                  pitch == -3 ? int32_t{threshold} : int32_t{profile[position]}});
  int32_t run = 0;
  for (int32_t p = position; p >= 0 && profile[p] <= level; --p) ++run;
  for (int32_t p = position + 1; p < count && profile[p] <= level; ++p) ++run;
  // Runs of up to 3 positions, or 2 without a cross width, count as no gap.
  return static_cast<int16_t>(run > (pitch == -3 ? 2 : 3) ? run : 0);
}

bool IsRuleBreak(int16_t i, kwLayoutBlock* block, int16_t threshold, uint8_t* breakFlag) {
  *breakFlag = 0;
  if (!block->bands || i < 1 || i >= block->bandCount) return false;
  const ProfilePeak& previous = block->bands[i - 1];
  const ProfilePeak& current = block->bands[i];
  const bool currentLast = i == block->bandCount - 1;
  const int32_t b = block->textHeight != 0 ? block->textHeight : TypicalHeight();
  // Positions strictly between the two cores: an end at 9 and a start at 50 leave 40.
  const int32_t white = current.bodyStart - previous.bodyEnd - 1;
  const int32_t G = block->countG, Hc = block->countH;
  // The block is in effect one line: a single 'G' line in a thin block, or a single 'H' line that
  // fills at least half the thickness.
  const bool single = (G == 1 && Hc == 0 && block->thickness <= 2 * b) || (G == 0 && Hc == 1 && 2 * block->heightH >= block->thickness);
  if (single) {
    // A single line is cut just for a solid band at its first or last place, and then only across
    // white of four heights or more.
    if (white < 4 * b) return false;
    return (i == 1 && IsSolidKind(previous.kind)) || (currentLast && IsSolidKind(current.kind));
  }
  if ((G + Hc == 0 || G + Hc > 2) &&
      ((IsSolidKind(previous.kind) && previous.atPageEdge) || (IsSolidKind(current.kind) && current.atPageEdge)))
    return true;
  if (2 * threshold >= current.startValue && IsLargeBlock(block) && (i == 1 || currentLast)) return true;
  if (block->lineClass == 1) return true;
  if (block->lineClass == 3) {
    int32_t w = 0;
    if (IsSolidKind(previous.kind)) w = std::max<int32_t>(w, RuleWidth(block, static_cast<int16_t>(i - 1)));
    if (IsSolidKind(current.kind)) w = std::max<int32_t>(w, RuleWidth(block, i));
    // The rule must be wide against the block's thickness, and fewer lines ask for a wider one.
    // With w = 10, eight lines allow a thickness of 20, four lines only 13.
    const bool vote =
        w > 0 && ((G >= 8 && block->thickness <= 2 * w) || (G >= 4 && 3 * block->thickness <= 4 * w));
    // Across narrow white the vote is final, even beside a band of kind 12. Across wide white it
    // is not used, and three lines are enough.
    if (white < 4 * b) return vote;
    if (G + Hc >= 3) return true;
  }
  return previous.kind == 12 || current.kind == 12;
}

bool IsColumnBreak(int16_t i, kwLayoutBlock* block, int16_t threshold, const int16_t* profile, int16_t count,
                   uint8_t* breakFlag) {
  *breakFlag = 0;
  if (!block->bands || i <= 0 || i >= block->bandCount) return false;
  const ProfilePeak* bands = block->bands;
  const ProfilePeak& current = bands[i];
  if (current.kind == 9) return false;
  // Faint bands are stepped over, so the gap is measured from the nearest band that is not faint
  // and a faint speck does not split it.
  int16_t p = static_cast<int16_t>(i - 1);
  while (p >= 0 && bands[p].kind == 9) --p;
  if (p < 0) return false;
  const ProfilePeak& previous = bands[p];
  const bool currentLast = i == block->bandCount - 1;
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwBandLimits& lim = s.limits;
  // Counts white positions, not one unbroken run, and includes both core ends. Bands at 0-9 and
  // 30-39 with ink at 12 and 13 give 22 - 4 = 18.
  int32_t gapRun = 0;
  for (int32_t x = std::max<int32_t>(previous.bodyEnd, 0); profile && x <= current.bodyStart && x < count; ++x)
    gapRun += profile[x] < threshold ? 1 : 0;
  bool textClass = false;
  const int32_t H = block->textHeight != 0 ? block->textHeight : block->heightH != 0 ? block->heightH : TypicalHeight();
  // Across a gap no longer than the height, a regular band of up to four heights at either end of
  // the block is not split off.
  if (gapRun <= H) {
    if (p == 0 && previous.kind == 10 && previous.bodyWidth <= 4 * H) return false;
    if (currentLast && current.kind == 10 && current.bodyWidth <= 4 * H) return false;
  }
  int32_t lineClass = block->lineClass;
  if (lineClass == 1 && block->countG > 0 && block->countH == 0 && block->lineCount < 8 &&
      block->blackPercent < lim.pictureDensity) {
    int64_t widths = 0;
    for (int16_t k = 0; block->lines && k < block->lineCount; ++k) widths += block->lines[k].bodyWidth;
    // A few 'G' lines whose bodies average at most two heights are treated as class 3. The change
    // is local: IsRuleBreak reads the block's own class.
    if (2 * int64_t{block->lineCount} * H >= widths) lineClass = 3;
  }
  if (block->countGapBefore == 1 && block->lines && block->lineCount > 0 &&
      (block->lines[0].kind == 8 || (block->lines[0].letter == 'H' && block->pictureFound))) {
    const bool pw = previous.kind == 6 || previous.kind == 7, cw = current.kind == 6 || current.kind == 7;
    // When exactly one side is of kind 6 or 7, a gap over half the height with a valley below the
    // level decides alone, and the table is not asked.
    if (pw != cw) return H / 2 < gapRun && current.startValue < threshold;
  }
  if (IsSolidKind(previous.kind) || IsSolidKind(current.kind)) {
    bool ruleCase = false;
    if (lineClass == 4) {
      // Class 4 hands over only a thin band of kind 12 at the page edge, at the first or last
      // place, with an empty valley and more than a line's height of space.
      const bool apart = current.startValue == 0 && current.start - previous.fallEnd > block->heightH;
      ruleCase = (p == 0 && previous.kind == 12 && previous.atPageEdge && apart &&
                  previous.bodyWidth <= block->heightH / 4) ||
                 (currentLast && current.kind == 12 && current.atPageEdge && apart &&
                  current.bodyWidth <= block->heightH / 4);
    } else if (lineClass == 3) {
      const bool wideRule = (IsSolidKind(previous.kind) && previous.bodyWidth >= block->textHeight) ||
                            (IsSolidKind(current.kind) && current.bodyWidth >= block->textHeight);
      if (!(!current.openBefore && wideRule))
        ruleCase = block->countG > 5 && (block->countG > 8 || previous.kind == 12 || current.kind == 12 ||
                                         (previous.kind == 11 && previous.openAfter) ||
                                         (current.kind == 11 && current.openBefore));
    }
    if (ruleCase) return IsRuleBreak(i, block, threshold, breakFlag);
  }
  // A band that is open towards the gap and marked, or whose group spans over twice the default
  // height, is read as wide. The bands themselves keep their kinds.
  const int32_t twiceDefault = 2 * lim.defaultHeight;
  int32_t w = previous.kind;
  if (previous.kind != 6 && previous.openAfter && (previous.mark || GroupSpan(block, previous) > twiceDefault)) w = 6;
  int32_t e = current.kind;
  if (current.letter == 'G' ||
      (current.kind != 6 && current.openBefore && (current.mark || GroupSpan(block, current) > twiceDefault)))
    e = 6;
  int32_t run = 0;
  if (current.startValue < threshold)
    run = GapRunLength(previous, current, profile, current.start, count, block->bandPitch, threshold);
  // The longer of the scattered white count and the unbroken run around the current start stands
  // for the gap length.
  const int32_t o = std::max(gapRun, run);
  if (lineClass == 3) {
    if (block->countG > 4 && o < block->textHeight) return false;
    textClass = true;
  }
  const bool lineHint = (block->countH == 1 && (lineClass == 4 || lineClass == 9)) ||
                        (lineClass == 1 && block->lineCount == 1 && block->lines &&
                         4 * H >= block->lines[0].bodyWidth);
  // The order must follow the columns of ColumnBreakRules(). Sorting the two kinds lets one row
  // cover both orders of a pair. The third value is at most 0 when the valley does not rise above
  // the level.
  const int16_t values[kColumnBreakValues] = {
      static_cast<int16_t>(std::min(w, e)),
      static_cast<int16_t>(std::max(w, e)),
      static_cast<int16_t>(current.startValue - threshold),
      static_cast<int16_t>(std::min<int32_t>(o, 32767)),
      static_cast<int16_t>(lineHint ? 1 : 0),
      static_cast<int16_t>(block->countG + block->countH),
      static_cast<int16_t>(lineClass == 1 && block->countG == 0 && block->countH > 0 ? 4 : lineClass),
      block->bandPitch,
      static_cast<int16_t>(textClass ? 1 : 0),
  };
  // Must be set before the match, since the table reads the height through its pointer.
  s.breakGapHeight = static_cast<int16_t>(H);
  int16_t alive[kColumnBreakRules];
  // Only -1, no matching row, means no break. Several rows matching at once still make one.
  if (FindUniqueMatch(kColumnBreakValues, kColumnBreakRules, ColumnBreakRules(), values, alive) == -1) return false;
  *breakFlag = textClass ? 1 : 0;
  return true;
}

int32_t FindColumnCuts(kwLayoutBlock* block, int16_t threshold, const int16_t* profile, int16_t count,
                       int16_t origin) {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int16_t i = 1; block->bands && i < block->bandCount; ++i) {
    uint8_t flag = 0;
    if (!IsColumnBreak(i, block, threshold, profile, count, &flag)) continue;
    // A full table ends the search with the normal result; later breaks are dropped.
    if (s.columnCutCount >= kCutCandidateCapacity) return 3;
    const ProfilePeak& previous = block->bands[i - 1];
    const ProfilePeak& current = block->bands[i];
    int32_t cut = current.start;
    // After a band of kind 8 or a solid band the cut moves back to just behind its core, but never
    // past the start of the current band. A core ending at 123 gives 124, to which the origin is
    // added.
    if (previous.kind == 8 || IsSolidKind(previous.kind)) cut = std::min<int32_t>(previous.bodyEnd + 1, current.start);
    AddCutCandidate(static_cast<int16_t>(origin + cut), i, block, 0, flag);
  }
  return 3;
}
