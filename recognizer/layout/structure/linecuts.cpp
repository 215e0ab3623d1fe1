/*
 * Cuts layout blocks at rows between lines (direction 1) or at columns between bands (direction
 * 0). FindCuts fills the cut table of its direction in the shared LayoutRoutines() record, then
 * scores and thins it; ApplyCuts or ApplyCutsLeavingBlock splits the block at the entries left and
 * puts the parts on the pending list. As the table is shared, they must follow a FindCuts for the
 * same block and direction, before another search empties it. SplitOffHeadGroup works without the
 * tables. FindCuts and the apply calls return 3 for success, 5 for nothing to cut, 6 for no
 * memory.
 */
#include "recognizer/layout/structure/linecuts.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/mergesort.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/bandbreaks.h"
#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

bool IsSolidPeakKind(int32_t kind) { return kind == 11 || kind == 12; }
bool IsRuleLike(int32_t kind) { return kind == 8 || IsSolidPeakKind(kind); }

// A block made between rules or from cells.
bool MadeBetweenRules(const kwLayoutBlock* block) {
  return block->cellBetweenRules || block->framedBox || block->framedTable;
}

// The array stays owned by the block and may be null while the count is not 0, so callers test
// both. It dies with the block or when its lines are analysed again.
const ProfilePeak* Entries(const kwLayoutBlock* block, int32_t direction, int16_t* count) {
  *count = direction == 1 ? block->lineCount : block->bandCount;
  return direction == 1 ? block->lines : block->bands;
}

// The count comes back as a pointer into the module record, so writing through it empties or
// shortens the shared table itself.
CutCandidate* CutTable(int32_t direction, int16_t** count) {
  kwLayoutRoutineState& s = LayoutRoutines();
  *count = direction == 1 ? &s.rowCutCount : &s.columnCutCount;
  return direction == 1 ? s.rowCuts : s.columnCuts;
}

// Integer square root by halving steps from 2 until two steps differ by at
// most one.
int64_t RootOf(int64_t v) {
  if (v <= 1) return v;
  int64_t x = 2;
  for (int32_t k = 0; k < 64; ++k) {
    const int64_t next = (x + v / x) / 2;
    // Stopping within one step can leave x just off the root on either side, so the two loops
    // below settle it on the largest x with x * x <= v; 90000 gives 300.
    const bool close = std::llabs(next - x) <= 1;
    x = next;
    if (close) break;
  }
  while (x * x > v) --x;
  while ((x + 1) * (x + 1) <= v) ++x;
  return x;
}

// The type a one-line portion takes from its line's kind: 0 text, 11
// graphic, 9 noise; -1 none.
int32_t TypeOfLineKind(int32_t kind) {
  if (kind == 0) return 3;
  if (kind == 11) return 8;
  if (kind == 9) return 2;
  return -1;
}

// The line kinds and count of the block being cut, kept while it is cut.
struct CutSource {
  const kwLayoutBlock* block = nullptr;
  int32_t direction = 0;
  // No valid index less one equals -100, so before the first cut only the test for index 1 can
  // mark a one-line portion.
  int16_t previousIndex = -100;
  // Reads the entries of the block being cut, which therefore has to outlive every cut made from
  // it. An index out of range gives -1, which TypeOfLineKind turns into no type.
  int32_t KindAt(int16_t i) const {
    int16_t n = 0;
    const ProfilePeak* e = Entries(block, direction, &n);
    return e && i >= 0 && i < n ? e[i].kind : -1;
  }
  int16_t Count() const {
    int16_t n = 0;
    Entries(block, direction, &n);
    return n;
  }
};

// Moves every block of the chain to the list, which holds them from then on, and copies the
// parameters stored by SaveParams into each. SaveParams must therefore have run for the block
// being cut before the first call.
void InsertCutPortions(kwLayoutBlock** list, kwLayoutBlock* chain, int32_t tests, const CutSource& src,
                       const CutCandidate* candidate, int32_t widen) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  int32_t type = -1;
  if (candidate && (candidate->index == 1 || src.previousIndex == candidate->index - 1))
    type = TypeOfLineKind(src.KindAt(static_cast<int16_t>(candidate->index - 1)));
  while (chain) {
    // The sibling link is read before it is cleared, because the block is either destroyed or
    // linked into another list below.
    kwLayoutBlock* next = chain->nextSibling;
    chain->nextSibling = chain->prevSibling = nullptr;
    // A split can leave a part with no area; such a part is destroyed here and never reaches the
    // list.
    if (!chain->area || chain->area->Count() == 0) {
      PoolDelete(chain);
      chain = next;
      continue;
    }
    if (type >= 0) kwLayoutBlock::AdjustPercent(chain, type, 90);
    InsertLayoutBlock(list, chain, tests, tests, 0);
    const kwBlockParams& p = s.saved;
    chain->rasterAttribute = p.rasterAttribute;
    chain->vertical = p.vertical;
    chain->slant = p.slant;
    chain->parentNumber = p.number;
    chain->parentAttribute = p.parentAttribute;
    chain->parentClass = p.lineClass;
    chain->parentTextHeight = p.textHeight;
    chain->parentHeightH = p.heightH;
    chain->parentCountB = p.countB;
    chain->frameGroup = p.frameGroup;
    if (!s.limits.suppressWidenTransfer) {
      chain->widenGaps = static_cast<int16_t>(widen);
      if (widen == 1) chain->widenGapsLess = static_cast<int16_t>(chain->widenGapsLess + 1);
    }
    chain = next;
  }
}

// Adds the part after a cut to the end of the chain, where the next candidate will try to cut it.
// If the cut lies before the block's last line, that part is one line and takes its type here,
// since the final insertion passes no candidate.
void AppendToChain(kwLayoutBlock** chain, kwLayoutBlock* blocks, const CutSource& src, const CutCandidate& c) {
  int32_t type = -1;
  if (c.index == src.Count() - 1) type = TypeOfLineKind(src.KindAt(c.index));
  kwLayoutBlock** at = chain;
  kwLayoutBlock* prev = nullptr;
  while (*at) {
    prev = *at;
    at = &(*at)->nextSibling;
  }
  for (kwLayoutBlock* b = blocks; b; b = b->nextSibling) {
    if (type >= 0) kwLayoutBlock::AdjustPercent(b, type, 90);
  }
  *at = blocks;
  if (blocks) blocks->prevSibling = prev;
}

// One candidate's cut of every block of the chain; 3 cut, 5 none, 6.
int32_t CutAt(kwLayoutBlock** chain, int32_t direction, const CutCandidate& c, bool keepTests, CutSource& src,
              kwLayoutBlock* original, bool* originalOut, bool leaveOriginal) {
  kwLayoutRoutineState& s = LayoutRoutines();
  // The value goes where SplitOffHeadGroup passes the block's pending tests: 14 is 15 without its
  // lowest bit, used after a row cut, and 13 is 15 without the next bit, used after a column cut.
  const int32_t tests = keepTests ? 15 : direction == 1 ? 14 : 13;
  kwLayoutBlock* fresh = nullptr;
  bool cut = false;
  // Each cut sends the part before it to the pending list and keeps only the part after it for
  // later candidates. The candidates must therefore come in rising position; an earlier one would
  // find its place already gone.
  for (kwLayoutBlock* b = *chain; b;) {
    kwLayoutBlock* next = b->nextSibling;
    b->nextSibling = b->prevSibling = nullptr;
    if (direction == 0 && c.breakFlag && c.used) {
      // Only running out of memory counts here. A refusal does not stop the cut, as the candidate
      // was already marked used when EvaluateCuts accepted it.
      const int32_t t = TrialColumnCut(b, c);
      if (t == 6) {
        DestroyBlockChain(next);
        return 6;
      }
    }
    kwLayoutBlock* first = nullptr;
    kwLayoutBlock* second = nullptr;
    const int32_t r = SplitBlockAt(b, direction, c.position, &first, &second, true, true);
    if (r == 6) {
      DestroyBlockChain(first);
      DestroyBlockChain(second);
      DestroyBlockChain(next);
      if (b != original) PoolDelete(b);
      return 6;
    }
    // A block the position does not divide goes on whole to the next candidate. The index -1
    // matches no last line, so no type is forced on it.
    if (r != 3) {
      CutCandidate none;
      none.index = -1;
      AppendToChain(&fresh, b, src, none);
    } else {
      cut = true;
      InsertCutPortions(&s.pendingList, first, tests, src, &c, 0);
      AppendToChain(&fresh, second, src, c);
      // The original stays in the pending list only if the caller asked for that; otherwise it has
      // to leave the list before MakeCuts destroys it.
      if (b != original || !leaveOriginal) UnlinkLayoutBlock(&s.pendingList, b);
      // The block being cut is destroyed by the caller once its lines are
      // no longer needed.
      if (b == original) *originalOut = true;
      else PoolDelete(b);
    }
    b = next;
  }
  *chain = fresh;
  // Moves on only after a real cut, so a candidate that divided nothing cannot make the next
  // portion look like a single line.
  src.previousIndex = cut ? c.index : src.previousIndex;
  return cut ? 3 : 5;
}

}  // namespace

// The table is built once but holds pointers to the two thresholds, so FindRowCuts changes the
// rules for each block by storing new values before it calls IsRowBreak. The kinds are compared as
// lower and higher of the pair, so the order of the two lines does not matter: kindLow 9 with
// kindHigh not 9 means a partner above 9, kindLow not 9 with kindHigh 9 a partner below it.
const kwCondition* RowBreakRules() {
  const int16_t* T0 = &LayoutRoutines().rowThresholdBefore;
  const int16_t* G = &LayoutRoutines().rowMinBreakGap;
  static const kwCondition rules[kRowBreakRules * kRowBreakValues] = {
      // kindLow     kindHigh      depth               white              dense
      {"==", 0},    {"==", 2},    {"<=", 0, '+', T0}, {},                {},
      {"==", 0},    {"==", 2},    {"<=", 0, '+', T0}, {},                {"==", 1},
      {"==", 0},    {"==", 8},    {"<=", 0, '+', T0}, {},                {},
      {"==", 0},    {"==", 11},   {"<=", 0, '+', T0}, {},                {},
      {"==", 0},    {},           {"<=", 0, '+', T0}, {">", 0, '+', G},  {},
      {"==", 9},    {"!=", 9},    {},                 {">", 0},          {},
      {"!=", 9},    {"==", 9},    {},                 {},                {},
      {"!=", 0},    {},           {"<=", 0, '+', T0}, {">", 2, '/', G},  {},
      {"!=", 4},    {"==", 4},    {"<=", 0, '+', T0}, {},                {},
      {"==", 4},    {"!=", 4},    {"<=", 0, '+', T0}, {},                {},
      {},           {"==", 12},   {"<=", 0, '+', T0}, {},                {},
  };
  return rules;
}

// Grows with the square of the white up to the typical height and only linearly beyond, so one
// huge gap does not swamp the rest. With typical 12, a white of 6 gives 3 * 3 * 100 = 900 and a
// white of 20 gives (6 * 6 + 8) * 100 = 4400.
int32_t GapScore(int32_t white, int32_t typical) {
  const int32_t i = (std::min(white, typical) + 1) / 2;
  return (i * i + std::max(white - typical, 0)) * 100;
}

// Measures the white between neighbouring text lines. For blocks made between rules, the largest,
// mean and count may then be replaced by line pitches, while smallest and equalToSmallest keep
// describing gaps.
LineGaps MeasureLineGaps(const kwLayoutBlock* block) {
  LineGaps g;
  const ProfilePeak* lines = block->lines;
  const int16_t n = block->lineCount;
  if (!lines || n <= 0) return g;
  int64_t sum = 0;
  // The first group of lines is left out, so the spacing inside it does not shape the figures; the
  // clamp keeps a groupLast out of range from leading past the array.
  const int16_t from = static_cast<int16_t>(std::clamp<int32_t>(lines[0].groupLast, 0, n - 1) + 1);
  for (int16_t i = std::max<int16_t>(from, 1); i < n; ++i) {
    if (lines[i].kind != 0) continue;
    const int16_t groupStart = std::clamp<int16_t>(lines[i - 1].groupFirst, 0, static_cast<int16_t>(n - 1));
    if (lines[groupStart].kind != 0) continue;
    const int32_t gap = lines[i].bodyStart - lines[i - 1].bodyEnd - 1;
    if (gap <= 0) continue;
    // equalToSmallest counts repeats after the first and restarts with each new smallest gap: gaps
    // 7, 4, 4, 4 leave smallest 4 and equalToSmallest 2.
    if (g.count == 0 || gap < g.smallest) {
      g.smallest = static_cast<int16_t>(gap);
      g.equalToSmallest = 0;
    } else if (gap == g.smallest) {
      ++g.equalToSmallest;
    }
    g.largest = std::max<int16_t>(g.largest, static_cast<int16_t>(gap));
    sum += gap;
    ++g.count;
  }
  // Rounded to the nearest whole: gaps 4, 4 and 6 sum to 14, and (3 + 28) / 6 gives 5.
  if (g.count > 1) g.mean = static_cast<int16_t>((g.count + 2 * sum) / (2 * g.count));
  else if (g.count == 1) g.mean = static_cast<int16_t>(sum);
  if (MadeBetweenRules(block) && block->countG > 1) {
    // Line pitches over runs of text lines, faint lines skipped.
    int32_t k = 0, largest = 0;
    int64_t pitchSum = 0;
    int16_t last = -1;
    for (int16_t i = 0; i < n; ++i) {
      // A line of kind 9 is passed over and the run goes on across it, while any other kind but 0
      // ends the run, so no pitch spans it.
      if (lines[i].kind == 9) continue;
      if (lines[i].kind != 0) {
        last = -1;
        continue;
      }
      if (last >= 0) {
        const int32_t pitch = lines[i].bodyStart - lines[last].bodyStart;
        pitchSum += pitch;
        largest = std::max(largest, pitch);
        ++k;
      }
      last = i;
    }
    const int32_t h4 = 4 * block->textHeight;
    // A lone pitch above four text heights is not taken as line spacing, and neither is a mean
    // above that limit; the gap figures then stand.
    if (k > 0 && !(k == 1 && largest > h4)) {
      const int32_t mean = static_cast<int32_t>((2 * pitchSum + k) / (2 * k));
      if (mean <= h4) {
        // The largest pitch is used unless it is more than twice the mean. Pitches 20, 20 and 30
        // have mean 23, and 46 >= 30, so 30 is stored in both fields.
        const int16_t value = static_cast<int16_t>(2 * mean >= largest ? largest : mean);
        g.largest = g.mean = value;
        g.count = static_cast<int16_t>(k);
      }
    }
  }
  return g;
}

// Lowers the threshold to just above the dense cluster of low start values and never raises it.
// Without scratch memory, or with no value below the threshold, it comes back unchanged.
int16_t RefineRowThreshold(const kwLayoutBlock* block, int16_t threshold) {
  const int16_t n = block->lineCount;
  if (!block->lines || n < 2) return threshold;
  int16_t* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!v) return threshold;
  int32_t m = 0;
  for (int16_t i = 1; i < n; ++i)
    if (block->lines[i].startValue < threshold) v[m++] = block->lines[i].startValue;
  int16_t result = threshold;
  if (m > 0) {
    StableMergeSort(v, m, [](int16_t a, int16_t b) { return a < b; });
    if (v[0] == v[m - 1]) {
      result = static_cast<int16_t>(v[0] + 1);
    } else {
      // The smallest step between distinct values serves as the width of the first value, which
      // has no predecessor to measure from.
      int32_t f = 1 << 30;
      for (int32_t i = 1; i < m; ++i)
        if (v[i] != v[i - 1]) f = std::min(f, v[i] - v[i - 1]);
      int32_t previousValue = 0, previousDensity = -1;
      bool fell = false;
      for (int32_t i = 0; i < m && !fell;) {
        int32_t j = i;
        while (j < m && v[j] == v[i]) ++j;
        const int32_t width = previousDensity < 0 ? f : v[i] - previousValue;
        // Density is the number of equal values per unit of distance from the value before, and
        // the first fall ends the cluster. Values 2, 2, 2, 3, 3, 3, 3, 9 with threshold 20 give
        // densities 300, 400 and 16, so the result is 3 + 1 = 4.
        const int32_t density = (j - i) * 100 / std::max(width, 1);
        if (previousDensity >= 0 && density < previousDensity) {
          result = static_cast<int16_t>(std::min<int32_t>(previousValue + 1, threshold));
          fell = true;
        }
        previousDensity = density;
        previousValue = v[i];
        i = j;
      }
      if (!fell) result = static_cast<int16_t>(std::min<int32_t>(v[m - 1] + 1, threshold));
    }
  }
  PoolFree(v);
  return result;
}

// Decides whether the block may be cut before line *index, and may move *index forward to let
// FindRowCuts skip lines. It reads the thresholds through RowBreakRules, so FindRowCuts must have
// stored them first.
bool IsRowBreak(kwLayoutBlock* block, int16_t* index, int16_t level) {
  const ProfilePeak* lines = block->lines;
  const int16_t n = block->lineCount;
  int16_t i = *index;
  if (!lines || i < 0 || i >= n) return false;
  const kwLayoutRoutineState& s = LayoutRoutines();
  // There is no cut before the first line, but the index moves to just before the first marked
  // line; after the caller's increment the scan goes on at that line.
  if (i == 0) {
    if (lines[0].kind == 0)
      for (int16_t j = 0; j < n; ++j)
        if (lines[j].mark) {
          if (j > 0) *index = static_cast<int16_t>(j - 1);
          break;
        }
    return false;
  }
  const ProfilePeak& current = lines[i];
  // SplitOffHeadGroup sets this flag when it finds a head group it cannot cut off; the group is
  // then kept together with the line after it.
  if (block->headGroupFlag && (current.groupFirst == 0 || lines[i - 1].groupFirst <= 0)) return false;
  int32_t c = current.kind;
  if (block->lineClass == 9 && block->countH == 1 && block->countG == 0 && (c == 12 || c == 8)) return false;
  if (current.groupFirst < 1) return false;
  const int16_t groupStart = std::clamp<int16_t>(lines[i - 1].groupFirst, 0, static_cast<int16_t>(n - 1));
  // The line is compared with the first line of the group above, not with its direct neighbour, so
  // a group counts as one unit.
  const ProfilePeak& head = lines[groupStart];
  int32_t f = head.letter == 'H' ? 4 : head.kind;
  // In a block shorter than eight typical text heights and made between rules, only kind 12 on
  // either side can still cause a break.
  if (MadeBetweenRules(block) && block->length < 8 * s.typicalTextHeight && c != 12 && f != 12) return false;
  if (f == 9 && !head.openBefore)
    f = lines[std::clamp<int16_t>(head.groupFirst, 0, static_cast<int16_t>(n - 1))].kind;
  // A line of kind 9 that is not open after it is judged by the line that follows.
  if (c == 9 && !current.openAfter && i + 1 < n) c = lines[i + 1].kind;
  // Kinds 8 and 11 count as one for the rules, here and for the line above.
  int32_t m = c == 8 ? 11 : c;
  if (c == 0) {
    if (current.letter == 'H') m = 4;
    if (!(m == 0 && f == 2))
      for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j)
        if (lines[j].mark) {
          *index = j;
          break;
        }
  }
  // Formed in 64 bits as the area of the line's body. With bodyWidth 10, length 200 and bodySum
  // 1200 the fill is 60 %, which just reaches the initial denseLimit of 60.
  const int64_t denom = int64_t{current.bodyWidth} * block->length;
  const bool dense = m == 2 && f == 0 && denom > 0 && int64_t{current.bodySum} * 100 / denom >= s.limits.denseLimit;
  const int32_t o = f == 8 ? 11 : f;
  // Next to kind 8 the start value says nothing about a gap, so depth 0 lets the comparison with
  // the threshold pass whenever that is not negative.
  const int32_t depth = c == 8 || f == 8 ? 0 : current.startValue - level;
  // Both ends are inclusive, hence the - 1: a body ending at 40 and the next starting at 45 leave
  // 4 white rows. A negative value means the bodies overlap.
  const int32_t white = current.bodyStart - lines[i - 1].bodyEnd - 1;
  // Two 'H' lines bypass the table and part only if the white exceeds heightH, or if there is some
  // white and the start value is 0.
  if (m == 4 && o == 4) return (0 < block->heightH && block->heightH < white) || (white > 0 && current.startValue == 0);
  const int16_t values[kRowBreakValues] = {static_cast<int16_t>(std::min(m, o)), static_cast<int16_t>(std::max(m, o)),
                                           static_cast<int16_t>(depth), static_cast<int16_t>(white),
                                           static_cast<int16_t>(dense ? 1 : 0)};
  int16_t alive[kRowBreakRules];
  return FindUniqueMatch(kRowBreakValues, kRowBreakRules, RowBreakRules(), values, alive) != -1;
}

int32_t FindRowCuts(kwLayoutBlock* block, const int16_t* profile, int16_t count, int16_t origin, int16_t threshold) {
  kwLayoutRoutineState& s = LayoutRoutines();
  const int32_t T = s.typicalTextHeight;
  const int32_t H = block->textHeight != 0 ? block->textHeight : T;
  const int32_t G = block->countG, B = block->countB;
  // Applies when countG far exceeds countB: 2 against 6 gives a boost of 6, 10 against 16 one of
  // 16, and 10 against 15 none.
  const int32_t boost = (B <= 3 && B + 3 < G) || B + 5 < G ? G : 0;
  const bool betweenRules = MadeBetweenRules(block);
  const bool manyLines = G > 8 && !betweenRules;
  const int16_t t0 = threshold;
  int32_t t = threshold;
  if (block->lineCount > 3) t = RefineRowThreshold(block, threshold);
  if (boost > 0) {
    int32_t largest = 0;
    for (int16_t p = 0; profile && p < count; ++p) largest = std::max<int32_t>(largest, profile[p]);
    // The tripled threshold is held to a tenth of the profile's peak, so it cannot rise into the
    // lines themselves.
    t = 3 * t < largest / 10 ? 3 * t : largest / 10;
  }
  const int16_t level = static_cast<int16_t>(t + boost / 8);
  const LineGaps g = MeasureLineGaps(block);
  // The least white that counts as a break, taken from the block's own spacing: with smallest gap
  // 6, text height 12 and mean 8 it is max(6 + 6, 8) = 12. With no gap measured, one and a half
  // text heights stand in.
  int32_t minGap;
  if (g.count == 0) minGap = H + H / 2;
  else if (g.count == 1) minGap = g.smallest + 1;
  else {
    minGap = std::max<int32_t>(g.smallest + (block->textHeight > 0 ? block->textHeight : g.smallest) / 2, g.mean);
    if (manyLines && g.equalToSmallest > 8)
      minGap = block->textHeight < g.smallest ? g.smallest + 1 : block->textHeight + 1;
  }
  if (!betweenRules && T > 2) minGap = std::min(minGap, 10 * T);
  // The unrefined threshold is stored for the rules, while the refined one reaches IsRowBreak only
  // as the level subtracted from the start value.
  s.rowThresholdBefore = t0;
  s.rowMinBreakGap = static_cast<int16_t>(std::min(minGap, 32767));
  for (int16_t i = 0; block->lines && i < block->lineCount; ++i) {
    if (!block->lines[i].openBefore) continue;
    int16_t k = i;
    const bool breaks = IsRowBreak(block, &k, level);
    if (breaks && i > 0) {
      // The table is full, so later breaks are dropped and the lines after them stay together in
      // the last part.
      if (s.rowCutCount >= kCutCandidateCapacity) break;
      const ProfilePeak& line = block->lines[i];
      const ProfilePeak& previous = block->lines[i - 1];
      int32_t cut = line.start;
      // After a rule the cut goes directly below the rule's body, if that is higher than the
      // line's start, so the white under the rule goes to the lower part.
      if (IsRuleLike(previous.kind)) cut = std::min<int32_t>(previous.bodyEnd + 1, line.start);
      AddCutCandidate(static_cast<int16_t>(origin + cut), i, block, 1, 0);
    }
    // Skips what IsRowBreak looked past; k can be ahead of i even when no break was found.
    i = std::max(i, k);
  }
  return 3;
}

// Keeps the stronger cuts and moves their scores along with them. It returns 5 if some were
// dropped by score and 3 otherwise, also when the table was emptied because no cut is worth
// making.
int32_t KeepScoredCuts(CutCandidate* table, int16_t* count, int32_t* scores, bool weak, int32_t minScore,
                       int32_t maxScore, bool allTrialOnly) {
  const int16_t n = *count;
  if (!(maxScore > 1 && minScore > 0 && !allTrialOnly)) {
    *count = 0;
    return 3;
  }
  // Scores within half of the maximum count as equal and all stay, unless a weak one is among
  // them: 600 and 1000 differ by 40 %, so both are kept.
  if (!weak && int64_t{maxScore - minScore} * 100 / maxScore <= 50) return 3;
  int64_t keep;
  if (n == 2) {
    keep = (int64_t{minScore} + maxScore) / 2;
  } else {
    // The geometric mean lies below the plain mean and so spares middling cuts. For 100, 400 and
    // 900 the level is 300, which keeps 400 and 900.
    keep = RootOf(int64_t{minScore} * maxScore);
  }
  // Those at or above the keep level first, each group in index order.
  int16_t order[kCutCandidateCapacity];
  for (int16_t k = 0; k < n; ++k) order[k] = k;
  StableMergeSort(order, n, [&](int16_t a, int16_t b) {
    const bool ka = scores[a] >= keep, kb = scores[b] >= keep;
    if (ka != kb) return ka;
    // Sorting by index within the group restores the rising order that CutAt depends on.
    return table[a].index < table[b].index;
  });
  CutCandidate kept[kCutCandidateCapacity];
  int32_t keptScores[kCutCandidateCapacity];
  int16_t m = 0;
  for (int16_t k = 0; k < n && scores[order[k]] >= keep; ++k) {
    kept[m] = table[order[k]];
    keptScores[m] = scores[order[k]];
    ++m;
  }
  for (int16_t k = 0; k < m; ++k) {
    table[k] = kept[k];
    scores[k] = keptScores[k];
  }
  *count = m;
  return m == n ? 3 : 5;
}

// Splits on trial, judges both halves and destroys them again; nothing reaches the pending list.
// It returns 3 if the cut is accepted, 5 if it is refused or divides nothing, and 6 without
// memory.
int32_t TrialColumnCut(kwLayoutBlock* block, const CutCandidate& candidate) {
  kwLayoutRoutineState& s = LayoutRoutines();
  kwLayoutBlock* halves[2] = {nullptr, nullptr};
  const int32_t r = SplitBlockAt(block, 0, candidate.position, &halves[0], &halves[1], true, true);
  if (r != 3) {
    DestroyBlockChain(halves[0]);
    DestroyBlockChain(halves[1]);
    return r == 6 ? 6 : 5;
  }
  bool accepted = true;
  for (kwLayoutBlock*& half : halves) {
    // A half that came out as several pieces is judged as it is; only a single piece is trimmed
    // and has its lines analysed anew.
    if (!half->nextSibling) {
      if (TrimBlockMargins(&half, nullptr, true) == 6) {
        DestroyBlockChain(halves[0]);
        DestroyBlockChain(halves[1]);
        return 6;
      }
      MeasureBlockDensity(half);
      half->vertical = block->vertical;
      if (kwLayoutBlock::ReanalyseLines(half, 0) == 6) {
        DestroyBlockChain(halves[0]);
        DestroyBlockChain(halves[1]);
        return 6;
      }
    }
    const bool hasLines = half->lines && half->lineCount > 0;
    const bool holdsText = s.engine.blockHoldsText ? s.engine.blockHoldsText(half) : half->lineClass == 3;
    const bool text = (hasLines && holdsText) || (half->lineClass == 1 && hasLines);
    const bool other = half->lineClass == 4 || half->lineClass == 9;
    const bool dense = !text && !other && half->lineExtent < 4 * half->meanStartValue &&
                       2 * half->blackPercent > 3 * s.limits.textBlackPercent;
    // One half is enough to refuse the cut: one that holds text, is not of class 4 or 9 and counts
    // at most 7 lines. This keeps short text from being torn apart by a narrow gap.
    if (!(!text || other || dense || half->countG + half->countH > 7)) accepted = false;
  }
  DestroyBlockChain(halves[0]);
  DestroyBlockChain(halves[1]);
  return accepted ? 3 : 5;
}

// Scores each candidate by its white gap and its neighbours, then lets KeepScoredCuts thin the
// table. The lowest and highest score are handed out only if cuts remain; otherwise both stay 1.
int32_t EvaluateCuts(kwLayoutBlock* block, int32_t direction, int32_t* minOut, int32_t* maxOut) {
  kwLayoutRoutineState& s = LayoutRoutines();
  int16_t* countRef = nullptr;
  CutCandidate* table = CutTable(direction, &countRef);
  const int16_t n = *countRef;
  *minOut = *maxOut = 1;
  int16_t entryCount = 0;
  const ProfilePeak* e = Entries(block, direction, &entryCount);
  if (n <= 0 || !e) {
    *countRef = 0;
    return 3;
  }
  const int32_t T = s.typicalTextHeight;
  const int32_t extent = std::max(block->thickness, block->length);
  const int32_t fullScore = extent > 0 ? GapScore(extent, T) : 0;
  const int32_t limit4 = 4 * std::max<int32_t>(block->textHeight, T);
  const int32_t lineLimit = 2 * block->heightH < limit4 ? limit4 : 2 * block->heightH;
  int32_t widest = 0;
  for (int16_t k = 0; k < n; ++k) {
    const int16_t i = table[k].index;
    if (i < 1 || i >= entryCount) continue;
    widest = std::max(widest, e[i].bodyStart - e[i - 1].bodyEnd - 1);
  }
  const int32_t widestScore = GapScore(std::min(widest, extent), T);
  const int16_t smallestGap = direction == 0 ? MeasureLineGaps(block).smallest : 0;
  const int32_t threshold = s.gapThreshold[direction == 1 ? 1 : 0];
  int32_t scores[kCutCandidateCapacity];
  bool weak = false, ruleNear[kCutCandidateCapacity] = {}, anyRule = false, allTrialOnly = true;
  int32_t maxScore = 0, minScore = 1 << 30;
  for (int16_t k = 0; k < n; ++k) {
    CutCandidate& c = table[k];
    const int16_t i = std::clamp<int16_t>(c.index, 1, static_cast<int16_t>(std::max<int16_t>(entryCount - 1, 1)));
    if (entryCount < 2) {
      // With fewer than two entries no gap can be measured; the score 1 marks the candidate as
      // worthless and has KeepScoredCuts filter.
      scores[k] = 1;
      weak = true;
      continue;
    }
    const ProfilePeak& previous = e[i - 1];
    const ProfilePeak& current = e[i];
    const int32_t white = current.bodyStart - previous.bodyEnd - 1;
    int64_t score = GapScore(std::max(white, 0), T);
    if (current.openBefore) score = score * 150 / 100;
    // A start value below the threshold raises the score and one above lowers it. With typical
    // height 12, white 20, openBefore set, threshold 10 and start value 4 it is 4400 * 1.5 + 600 =
    // 7200.
    score += int64_t{threshold - current.startValue} * 100;
    if (score <= 0) score = 100;
    auto special = [](int32_t kind) { return kind == 7 || kind == 8 || kind == 9 || IsSolidPeakKind(kind); };
    if (special(previous.kind) || special(current.kind)) score *= 2;
    // Adding twice the score of the widest gap puts a cut between page edge and interior ahead of
    // plain gaps; the edge rule below goes further and uses the block's whole extent.
    if ((previous.atPageEdge != 0) != (current.atPageEdge != 0)) score = 2 * int64_t{widestScore} + 2 * score;
    if (direction == 0 && current.startValue == 0) {
      const bool edgeRule = (previous.atPageEdge && IsSolidPeakKind(previous.kind) && previous.crossWidth > lineLimit) ||
                            (current.atPageEdge && IsSolidPeakKind(current.kind) && !previous.atPageEdge &&
                             current.crossWidth > lineLimit);
      if (edgeRule) score = 2 * int64_t{fullScore} + 2 * score;
    }
    if (direction == 1 && current.kind == 0 && current.letter == 'G' && current.openBefore && current.mark) {
      const int16_t g = std::clamp<int16_t>(previous.groupFirst, 0, static_cast<int16_t>(entryCount - 1));
      // Weakens the cut between an 'H' group and the open 'G' line under it, so that the two tend
      // to stay in one part.
      if (e[g].kind == 0 && e[g].letter == 'H' && current.bodyWidth >= white &&
          (s.rowThresholdBefore - block->minStartValue) / 4 < current.startValue)
        score /= 4;
    }
    if (direction == 0 && c.breakFlag) {
      const int32_t t = TrialColumnCut(block, c);
      if (t == 6) return 6;
      if (t == 5) {
        // A refused trial leaves used at 0. If that holds for every candidate, allTrialOnly stays
        // true and KeepScoredCuts empties the table.
        score = 1;
      } else {
        c.used = 1;
        if (white >= smallestGap) score = 2 * int64_t{fullScore} + 2 * score;
      }
    }
    if (!(c.breakFlag && !c.used)) allTrialOnly = false;
    scores[k] = static_cast<int32_t>(std::min<int64_t>(score, 1 << 30));
    if (scores[k] <= 1) weak = true;
    maxScore = std::max(maxScore, scores[k]);
    ruleNear[k] = current.openBefore &&
                  (previous.kind == 7 || current.kind == 7 || IsRuleLike(previous.kind) || IsRuleLike(current.kind));
    anyRule = anyRule || ruleNear[k];
  }
  for (int16_t k = 0; k < n; ++k)
    if (ruleNear[k]) scores[k] = maxScore;
  for (int16_t k = 0; k < n; ++k) minScore = std::min(minScore, scores[k]);
  if (anyRule)
    for (int16_t k = 0; k < n; ++k) {
      // Once a cut at a rule exists, cuts without a rule kind beside them fall to 100 or less.
      // With a maximum of 8000 the keep level is the root of 800000, 894, so these are dropped.
      const int16_t i = std::clamp<int16_t>(table[k].index, 1, static_cast<int16_t>(entryCount - 1));
      const bool ruleKinds = IsRuleLike(e[i - 1].kind) || IsRuleLike(e[i].kind) || e[i - 1].kind == 7 || e[i].kind == 7;
      if (!ruleKinds) scores[k] = std::min(minScore, 100);
    }
  for (int16_t k = 0; k < n; ++k) minScore = std::min(minScore, scores[k]);
  const int32_t r = KeepScoredCuts(table, countRef, scores, weak, minScore, maxScore, allTrialOnly);
  if (*countRef > 0) {
    *minOut = minScore;
    *maxOut = maxScore;
  }
  return r;
}

// Refuses row cuts for evenly spaced text in a cell between rules. The spacing is even when the
// largest pitch differs from the mean by less than a tenth of the summed body widths: six lines of
// width 10 with mean pitch 20 allow a largest pitch of up to 25.
bool RowCutsAllowed(const kwLayoutBlock* block) {
  int64_t sum = 0, widths = 0;
  int32_t count = 0, largest = 0;
  int16_t last = -1;
  for (int16_t i = 0; block->lines && i < block->lineCount; ++i) {
    const ProfilePeak& l = block->lines[i];
    widths += l.bodyWidth;
    if (l.kind == 9) continue;
    if (last >= 0) {
      const int32_t pitch = l.bodyStart - block->lines[last].bodyStart;
      sum += pitch;
      largest = std::max(largest, pitch);
      ++count;
    }
    last = i;
  }
  const int64_t mean10 = count > 0 ? sum * 10 / count : 0;
  const bool regular = block->lineClass == 3 && block->countG >= 5 && block->countH == 0 && mean10 > 0 &&
                       std::llabs(10 * int64_t{largest} - mean10) < widths;
  return !regular;
}

// Fills the cut table for one direction; *partial reports that scoring dropped some of the cuts
// found. A result of 4 is passed on from the column side.
int32_t FindCuts(kwLayoutBlock* block, int32_t direction, bool* partial, int32_t* minScore, int32_t* maxScore) {
  *partial = false;
  *minScore = *maxScore = 0;
  int16_t* countRef = nullptr;
  CutTable(direction, &countRef);
  *countRef = 0;
  // Framed blocks holding little but counted lines are not divided further in either direction.
  if ((block->framedBox || block->framedTable) &&
      ((block->countG > 0 && block->countH == 0 && block->countB == 0) || (block->countG > 10 && block->countB <= 2)))
    return 5;
  if (block->cellBetweenRules && direction == 1 && !RowCutsAllowed(block)) return 5;
  if (direction == 0) {
    // Column cuts need the block's lines as well, since EvaluateCuts compares the white with the
    // smallest line gap.
    const int32_t r = kwLayoutBlock::AnalyseLines(block, 0, false);
    if (r != 3) return r;
  }
  int16_t* values = nullptr;
  int16_t count = 0, origin = 0;
  // A vertical block swaps the axes, so the profile is taken in the other direction. The buffer
  // belongs to this function and is freed on each path after the memory check.
  const int32_t pr = TakeBlockProfile(block, direction ^ (block->vertical ? 1 : 0), &values, &count, &origin);
  if (pr == 6) return 6;
  int32_t largest = 0;
  for (int16_t p = 0; values && p < count; ++p) largest = std::max<int32_t>(largest, values[p]);
  if (pr != 3 || largest == 0) {
    if (values) PoolFree(values);
    return 5;
  }
  const int16_t threshold = BandGapThreshold(block, values, count, direction == 1 ? 1 : 0, nullptr, nullptr, nullptr,
                                             block->bandPitch);
  const int32_t r = direction == 1 ? FindRowCuts(block, values, count, origin, threshold)
                                   : FindColumnCuts(block, threshold, values, count, origin);
  PoolFree(values);
  if (r == 4) return 4;
  if (*countRef == 0) return 5;
  const int16_t before = *countRef;
  const int32_t e = EvaluateCuts(block, direction, minScore, maxScore);
  if (e == 6) return 6;
  if (*countRef == 0) return 5;
  *partial = *countRef < before;
  return 3;
}

namespace {

// Runs the candidates of the table over a growing chain of parts. The block itself is kept until
// the end, since the portions take their types from its lines; it is then destroyed unless
// leaveBlock is set, so after ApplyCuts returns 3 the caller must not touch it.
int32_t MakeCuts(kwLayoutBlock* block, int32_t direction, bool keepTests, bool leaveBlock) {
  kwLayoutRoutineState& s = LayoutRoutines();
  bool connected = false;
  if (!block->area) return 5;
  const Status st = AreaIsConnected(*block->area, &connected, &s.cutScratch, &s.cutScratchCapacity);
  if (st == kStatusNoMemory) return 6;
  // A block whose area is already in separate pieces is not cut here.
  if (!connected) return 5;
  int16_t* countRef = nullptr;
  const CutCandidate* table = CutTable(direction, &countRef);
  if (*countRef <= 0) return 5;
  kwLayoutBlock::SaveParams(block);
  CutSource src;
  src.block = block;
  src.direction = direction;
  kwLayoutBlock* chain = block;
  bool cutAny = false, originalCut = false;
  for (int16_t k = 0; k < *countRef; ++k) {
    const int32_t r = CutAt(&chain, direction, table[k], keepTests, src, block, &originalCut, leaveBlock);
    if (r == 6) {
      // After a first successful cut the block is out of the pending list and no longer in the
      // chain, so it has to be destroyed here too.
      if (originalCut && !leaveBlock) PoolDelete(block);
      return 6;
    }
    cutAny = cutAny || r == 3;
  }
  if (!cutAny) return 5;
  // Read before the block is destroyed below.
  const int32_t tests = keepTests ? block->pendingTests : direction == 1 ? 14 : 13;
  // The part after the last cut; the block itself is no longer in it.
  InsertCutPortions(&s.pendingList, chain, tests, src, nullptr, 0);
  if (originalCut && !leaveBlock) PoolDelete(block);
  return 3;
}

}  // namespace

int32_t ApplyCuts(kwLayoutBlock* block, int32_t direction, bool keepTests) {
  return MakeCuts(block, direction, keepTests, false);
}

int32_t ApplyCutsLeavingBlock(kwLayoutBlock* block, int32_t direction, bool keepTests) {
  return MakeCuts(block, direction, keepTests, true);
}

// Looks for a deep first group of lines beside body text at its right and moves it to the pending
// list as a block of its own. It returns 3 whether or not it cut, so callers must look at *cut; 6
// means no memory.
int32_t SplitOffHeadGroup(kwLayoutBlock* block, bool* cut, kwLayoutBlock** part) {
  *cut = false;
  *part = nullptr;
  block->linesTried = 1;
  const ProfilePeak* l = block->lines;
  const int16_t n = block->lineCount;
  if (block->countG <= 5 || !l || n <= 0) return 3;
  if (block->lineClass != 3 && l[0].letter != 'H') return 3;
  if (l[0].kind == 0 && l[0].letter == 'G' && l[0].openAfter) return 3;
  const int32_t a = block->textHeight;
  const int16_t k = std::clamp<int16_t>(l[0].groupLast, 0, static_cast<int16_t>(n - 1));
  const int32_t d = l[k].bodyEnd - l[0].bodyStart + 1;
  // The group must be 4 to 10 text heights deep, at most a third of the block, and have three or
  // more lines after it. With text height 12 that is a depth of 48 to 120; a depth of 60 needs a
  // block length of 180.
  if (!(block->length >= 3 * d && 4 * a <= d && d <= 10 * a && k < n - 3)) return 3;
  if (l[0].letter != 'H')
    for (int16_t i = 0; i <= k; ++i)
      if (l[i].kind != 0 || l[i].letter != 'G') return 3;
  int32_t j = 0, g = 0;
  for (int16_t i = static_cast<int16_t>(k + 1); i < n; ++i)
    if (l[i].kind == 0 && l[i].letter == 'G') {
      ++j;
      if (l[i].openBefore && l[i].openAfter) ++g;
    }
  // More than three quarters of the following 'G' lines must be open on both sides: of 8 such
  // lines at most one may fail.
  if (!(j > 2 && 4 * (j - g) < j)) return 3;
  if (block->bandPitch == -3 && block->bands && block->bandCount <= 7) {
    int32_t wide = 0, wideSum = 0, allSum = 0;
    for (int16_t i = 0; i < block->bandCount; ++i) {
      const ProfilePeak& b = block->bands[i];
      allSum += b.bodyWidth;
      if (b.kind == 6 && b.openBefore && b.openAfter) {
        ++wide;
        wideSum += b.bodyWidth;
      }
    }
    if (wide >= 2 && wide <= 4 && 8 * wideSum > 7 * allSum) {
      const int32_t mean = wideSum / wide;
      bool even = true;
      for (int16_t i = 0; i < block->bandCount; ++i) {
        const ProfilePeak& b = block->bands[i];
        // The wide bands count as equal if none strays from their mean by more than an eighth: 80
        // and 96 have mean 88, and 8 * 8 = 64 stays below it.
        if (b.kind == 6 && b.openBefore && b.openAfter && 8 * std::abs(b.bodyWidth - mean) > mean) even = false;
      }
      if (even) return 3;  // regular columns, not a head group
    }
  }
  kwLayoutBlock* head = nullptr;
  kwLayoutBlock* lower = nullptr;
  // Line positions are relative to the top of the box, so the top is added; the 1 puts the cut
  // just below the group. The lower part is only a by-product of this trial and is dropped at
  // once.
  int32_t r = SplitBlockAt(block, 1, static_cast<int16_t>(l[k].fallEnd + block->box.top + 1), &head, &lower, true, true);
  DestroyBlockChain(lower);
  if (r == 6) {
    DestroyBlockChain(head);
    return 6;
  }
  if (r != 3 || !head) {
    DestroyBlockChain(head);
    return 3;
  }
  DestroyBlockChain(head->nextSibling);
  head->nextSibling = nullptr;
  const kwRect hb = head->area->GetBoxRef();
  bool clean = false;
  int32_t position = -1;
  if (hb.left - block->box.left <= 4 * a && head->bands && head->bandCount > 0) {
    const ProfilePeak* b = head->bands;
    const int32_t span = b[head->bandCount - 1].fallEnd - b[0].start + 1;
    if (8 * span >= 7 * block->length && block->length - span <= 4 * a) {
      const int16_t group = std::clamp<int16_t>(b[0].groupLast, 0, static_cast<int16_t>(head->bandCount - 1));
      const int32_t groupWidth = b[group].fallEnd - b[0].start + 1;
      // If the first band group takes less than a third of the width, the cut goes exactly where
      // the next group starts. Otherwise a quarter of the span serves as a trial position, which
      // can only lead to the flag, never to a cut.
      if (3 * groupWidth < span && group + 1 < head->bandCount) {
        clean = true;
        position = hb.left + b[group + 1].start;
      } else {
        position = hb.left + b[0].start + span / 4;
      }
    }
  }
  if (position < 0) {
    PoolDelete(head);
    return 3;
  }
  kwLayoutBlock* left = nullptr;
  kwLayoutBlock* right = nullptr;
  r = SplitBlockAt(head, 0, static_cast<int16_t>(position), &left, &right, true, true);
  PoolDelete(head);
  if (r == 6) {
    DestroyBlockChain(left);
    DestroyBlockChain(right);
    return 6;
  }
  if (r != 3) return 3;
  kwLayoutRoutineState& s = LayoutRoutines();
  const int16_t low = 35;
  // Both sides must be at least 35 % black, and the right side must consist of two or more plain
  // 'G' lines; otherwise the block is left as it was.
  bool ok = left->blackPercent >= low && right->blackPercent >= low && right->lines && right->lineCount > 1;
  for (int16_t i = 0; ok && i < right->lineCount; ++i)
    if (right->lines[i].kind != 0 || right->lines[i].letter != 'G') ok = false;
  DestroyBlockChain(right);
  if (!ok) {
    DestroyBlockChain(left);
    return 3;
  }
  // The group is there, but no band gap shows where to part it, so the block stays whole and the
  // flag makes IsRowBreak hold the group together.
  if (!clean) {
    block->headGroupFlag = 1;
    DestroyBlockChain(left);
    return 3;
  }
  DestroyBlockChain(left->nextSibling);
  left->nextSibling = nullptr;
  kwLayoutBlock::AdjustPercent(left, 5, 90);
  // The pending list now holds the new block, and *part only points at it. The original keeps its
  // place and loses the area of the part just below, so the two do not overlap.
  InsertLayoutBlock(&s.pendingList, left, block->pendingTests, block->pendingTests, 0);
  bool changed = false;
  if (AreaSubtract(block->area, *left->area, &changed) == kStatusNoMemory) return 6;
  *cut = true;
  *part = left;
  return 3;
}
