/*
 * Finds the white gutters between columns and keeps them as candidates in the separator tables of
 * LayoutRoutines(), one table per direction. FindGapSeparators drives the work: it reads the bands
 * of each column strip, adds a candidate per gutter, merges and filters them, stretches them along
 * the ink profile, cuts their areas and finally joins areas that meet. Deleting an entry just
 * marks it and frees its area; a later purge compacts and re-sorts the table, so indices and
 * pointers do not survive a purge. Result 3 means done, 4 nothing found or changed, 5 no profile
 * and 6 out of memory.
 */
#include "recognizer/layout/structure/separators.h"

#include <algorithm>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/tablesort.h"

namespace {

// Any direction other than 1 falls to table 0, so the result can index the two tables directly.
int32_t D(int32_t direction) { return direction == 1 ? 1 : 0; }
SeparatorCandidate* TableOf(int32_t direction) { return LayoutRoutines().separators[D(direction)]; }
int16_t& CountOf(int32_t direction) { return LayoutRoutines().separatorCount[D(direction)]; }

// Ruled lines share the tables with white gaps. The merging, stretching and area steps use this
// test to leave them alone.
bool LiveGap(const SeparatorCandidate& e) { return !e.deleted && !e.isRule; }

// Length runs along rows for a column separator of a block with horizontal
// lines.
bool LengthAlongRows(const kwLayoutBlock* block, int32_t direction) { return (block->vertical != 0) == (direction == 1); }

// Counts the ink at each position along the length, looking just at the cross window from..to. On
// result 3 the caller owns the values and releases them with PoolFree. An engine hook, if set,
// replaces the whole computation.
int32_t WindowProfile(kwLayoutBlock* block, bool alongRows, int16_t from, int16_t to, int16_t** values,
                      int16_t* count, int16_t* origin) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.windowProfile) return s.engine.windowProfile(block, alongRows, from, to, values, count, origin);
  *values = nullptr;
  *count = 0;
  *origin = 0;
  const kwRectSet* area = block->area;
  if (!area || area->Count() == 0) return 5;
  const kwRect box = area->GetBoxRef();
  // Turns the right and bottom edges into last positions inside. An exclusive box from 0 to 100
  // covers 0..99, so n becomes 100.
  const int32_t e = area->IsInclusive() ? 0 : 1;
  const int32_t lo = alongRows ? box.top : box.left, hi = (alongRows ? box.bottom : box.right) - e;
  if (hi < lo) return 5;
  const int32_t n = hi - lo + 1;
  auto* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!v) return 6;
  for (int32_t p = 0; p < n; ++p) v[p] = 0;
  // Without a raster the loop does not run and the profile stays zero, which the callers take for
  // white all along.
  for (int32_t i = 0; s.raster && i < area->Count(); ++i) {
    const kwRect& r = *area->GetAt(i);
    const int32_t wa = std::max<int32_t>(alongRows ? r.left : r.top, from);
    const int32_t wb = std::min<int32_t>((alongRows ? r.right : r.bottom) - e, to);
    if (wb < wa) continue;
    const int32_t la = alongRows ? r.top : r.left, lb = (alongRows ? r.bottom : r.right) - e;
    for (int32_t p = la; p <= lb; ++p) {
      const int32_t c = alongRows ? s.raster->CountInRect(wa, p, wb, p) : s.raster->CountInRect(p, wa, p, wb);
      // Several rectangles of the area can cover the same position, so their counts add up and are
      // capped at the 16-bit maximum.
      v[p - lo] = static_cast<int16_t>(std::min<int32_t>(v[p - lo] + c, 32767));
    }
  }
  *values = v;
  *count = static_cast<int16_t>(n);
  *origin = static_cast<int16_t>(lo);
  return 3;
}

// Gives 3 when the strip has bands to look at, 4 when it has none and 6 when memory ran out. Other
// results of the line analysis are not passed on; the bands decide.
int32_t AnalyseStrip(int16_t i) {
  kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.analyseStrip) return s.engine.analyseStrip(i);
  kwLayoutBlock* strip = s.columnStrips.strips[i];
  if (!strip) return 4;
  const int32_t r = kwLayoutBlock::AnalyseLines(strip, 0, false);
  if (r == 6) return 6;
  return strip->bands && strip->bandCount > 0 ? 3 : 4;
}

// The window of a separator: rows are the length range and columns the
// width range for a length along rows, else swapped.
int32_t ClipWindow(kwLayoutBlock* block, bool alongRows, int16_t l0, int16_t l1, int16_t w0, int16_t w1,
                   kwRectSet** area) {
  *area = nullptr;
  // No area is not an error: the caller gets 3 with a null area, the same as for a window that
  // cuts nothing out.
  if (!block->area) return 3;
  const kwRect box = block->area->GetBoxRef();
  return alongRows ? ClipRectToDeskewedWindow(box, l0, l1, w0, w1, area)
                   : ClipRectToDeskewedWindow(box, w0, w1, l0, l1, area);
}

// A one-position-wide separator on a slanted page meets its neighbours at
// corners: join them into a staircase that shares sides.
void JoinIfStaircase(kwRectSet* area, int16_t width) {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (area && area->Count() > 1 && s.explicitStepCount > 1 && width == 1) JoinStaircase(area);
}

void AbsorbBox(kwLayoutBlock* block, SeparatorCandidate* e, const kwRect& k, bool alongRows) {
  const int16_t kl = alongRows ? k.left : k.top, kr = alongRows ? k.right : k.bottom;
  const int16_t kt = alongRows ? k.top : k.left, kb = alongRows ? k.bottom : k.right;
  e->widthMin = std::min(e->widthMin, kl);
  e->widthStart = std::max(e->widthStart, kl);
  e->widthMax = std::max(e->widthMax, kr);
  e->widthEnd = std::min(e->widthEnd, kr);
  e->lengthStart = e->reachStart = std::min(e->lengthStart, kt);
  e->lengthEnd = e->reachEnd = std::max(e->lengthEnd, kb);
  const kwRect box = OrientedBox(block);
  const int16_t first = alongRows ? box.top : box.left, last = alongRows ? box.bottom : box.right;
  if (e->lengthStart <= first) e->openStart = 1;
  if (e->lengthEnd >= last) e->openEnd = 1;
}

// A null area counts as 0. Inclusive rectangles get one added to each side, and rectangles that
// overlap are counted twice.
int64_t AreaSize(const kwRectSet* a) {
  int64_t sum = 0;
  const int32_t e = a && a->IsInclusive() ? 1 : 0;
  for (int32_t i = 0; a && i < a->Count(); ++i) {
    const kwRect& r = *a->GetAt(i);
    sum += int64_t{r.bottom - r.top + e} * (r.right - r.left + e);
  }
  return sum;
}

// Moves an extension into the entry's area, merges it and takes its box.
int32_t MoveIn(kwLayoutBlock* block, SeparatorCandidate* e, kwRectSet** ext, bool alongRows) {
  // Read before the move, because afterwards the extension can no longer be relied on to hold its
  // rectangles.
  const kwRect k = (*ext)->GetBoxRef();
  if (AreaMoveRects(e->area, ext, true) == kStatusNoMemory) return 6;
  bool changed = false;
  if (e->area->MergeAll(&changed) == kStatusNoMemory) return 6;
  AbsorbBox(block, e, k, alongRows);
  return 3;
}

}  // namespace

// Half the text height rounded up, at least 2: a height of 11 gives 6.
int16_t SeparatorHalfHeight() { return static_cast<int16_t>(std::max(2, (LayoutRoutines().typicalTextHeight + 1) / 2)); }
int16_t SeparatorQuadHeight() {
  const int32_t t = LayoutRoutines().typicalTextHeight;
  // Heights up to 2 are too small to scale from and give a fixed 10; a height of 3 gives 12.
  return static_cast<int16_t>(t > 2 ? 4 * t : 10);
}

// The slot stays in place, so loops that hold indices or references into the table can go on. The
// count drops at the next purge.
void MarkSeparatorDeleted(SeparatorCandidate* entry) {
  entry->deleted = 1;
  AreaDeleteChain(&entry->area);
}

// Closes up the entries from the given index on, then sorts them by position. Entries before it
// are neither purged nor moved.
void SortSeparatorsFrom(int32_t direction, int16_t from) {
  kwLayoutRoutineState& s = LayoutRoutines();
  SeparatorCandidate(&table)[kSeparatorCapacity] = s.separators[D(direction)];
  int16_t& count = CountOf(direction);
  from = std::clamp<int16_t>(from, 0, count);
  int16_t out = from;
  for (int16_t i = from; i < count; ++i) {
    if (table[i].deleted) {
      AreaDeleteChain(&table[i].area);
      continue;
    }
    if (out != i) {
      table[out] = table[i];
      // The entry has moved to the lower slot together with its area. Clearing the old slot keeps
      // one area from being released through two entries.
      table[i].area = nullptr;
    }
    ++out;
  }
  count = out;
  // Ordered by position: the middle of the outer width range, then of the
  // length range.
  SeparatorCandidate part[kSeparatorCapacity];
  const int16_t n = static_cast<int16_t>(count - from);
  for (int16_t i = 0; i < n; ++i) part[i] = table[from + i];
  SortTable(part, n, [](const SeparatorCandidate& a, const SeparatorCandidate& b) {
    // Compares sums instead of middles, which avoids rounding: 10..20 gives 30 and 10..21 gives
    // 31, while halving would make both 15.
    const int32_t wa = a.widthMin + a.widthMax, wb = b.widthMin + b.widthMax;
    return wa != wb ? wa < wb : a.lengthStart + a.lengthEnd < b.lengthStart + b.lengthEnd;
  });
  for (int16_t i = 0; i < n; ++i) table[from + i] = part[i];
}

// Also re-sorts the whole table by position, even when nothing was deleted.
void PurgeDeletedSeparators(int32_t direction) { SortSeparatorsFrom(direction, 0); }

// Leaves the longest entry first. The table is then out of position order until the next
// PurgeDeletedSeparators.
void PurgeDeletedSeparatorsBySize(int32_t direction) {
  PurgeDeletedSeparators(direction);
  kwLayoutRoutineState& s = LayoutRoutines();
  SortTable(s.separators[D(direction)], CountOf(direction), [](const SeparatorCandidate& a, const SeparatorCandidate& b) {
    return a.lengthEnd - a.lengthStart > b.lengthEnd - b.lengthStart;
  });
}

void ClearSeparatorTables() {
  kwLayoutRoutineState& s = LayoutRoutines();
  for (int32_t d = 0; d < 2; ++d) {
    for (int16_t i = 0; i < s.separatorCount[d]; ++i) AreaDeleteChain(&s.separators[d][i].area);
    s.separatorCount[d] = 0;
  }
}

// Decides whether the white between two bands of a strip separates columns. It has to be wide
// enough, and the bands on both sides dense enough. The right index may be moved on over bands of
// kind 9, and the caller continues from the moved index even if the answer is false.
bool IsGutterBetween(int16_t strip, int16_t left, int16_t* rightRef, int16_t minGap) {
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwLayoutBlock* st = s.columnStrips.strips[strip];
  if (!st || !st->bands) return false;
  const ProfilePeak* b = st->bands;
  const int16_t n = st->bandCount;
  int16_t right = *rightRef;
  if (left < 0 || right <= left || right >= n) return false;
  if (b[right].kind == 9) {
    // Skipping from the last but one band could end at best on the last band, which the check
    // after the loop refuses anyway.
    if (right >= n - 2) return false;
    while (right < n - 1 && b[right].kind == 9) ++right;
    *rightRef = right;
    if (right >= n - 1) return false;
  }
  const ProfilePeak& L = b[left];
  const ProfilePeak& R = b[right];
  if (R.startValue > 1) return false;
  // Counts the positions strictly between the bands: fallEnd 40 and start 51 leave 10.
  int32_t white = R.start - L.fallEnd - 1;
  if (white <= 0) return false;
  // When the flanks of the bands eat into the gap, the distance between their bodies gets a second
  // chance against the same minimum.
  if (white < minGap) {
    white = R.bodyStart - L.bodyEnd - 1;
    if (white < minGap) return false;
  }
  // A band that is its own group answers with its fill, a larger group with its average per
  // position. The zero width test also guards the division.
  auto density = [](const ProfilePeak& p) -> int32_t {
    if (p.groupFirst == p.groupLast) return p.fill;
    if (p.bodyWidth == 0 || p.groupFirst > p.groupLast) return 0;
    return p.bodySum / p.bodyWidth;
  };
  if (density(L) < s.minGapDensity) return false;
  if (density(R) < s.minGapDensity) return false;
  const int32_t h = s.typicalTextHeight;
  // Group indices are clamped to the band table before they are used.
  auto at = [&](int16_t i) -> const ProfilePeak& { return b[std::clamp<int16_t>(i, 0, static_cast<int16_t>(n - 1))]; };
  const bool sharp = (L.capAfter && L.bodyEnd - at(L.groupFirst).bodyStart >= 10 * h) ||
                     (R.capBefore && at(R.groupLast).bodyEnd - R.bodyStart >= 10 * h);
  // Passing minGap is not enough. With a text height of 12 the bands must be 24 apart, unless one
  // side has its cap flag set and its group is at least 120 wide.
  return R.start - L.fallEnd >= 2 * h || sharp;
}

void AddGapSeparator(int16_t strip, int16_t left, int16_t right) {
  kwLayoutRoutineState& s = LayoutRoutines();
  int16_t& count = CountOf(0);
  // A full table drops the gap silently.
  if (count >= kSeparatorAddLimit) return;
  const kwLayoutBlock* st = s.columnStrips.strips[strip];
  if (!st || !st->bands) return;
  const ProfilePeak& L = st->bands[left];
  const ProfilePeak& R = st->bands[right];
  // Band positions count from the start of the strip; the origin moves them to the coordinates the
  // table uses.
  const int16_t origin = s.columnStrips.starts[strip];
  SeparatorCandidate& e = TableOf(0)[count];
  e = SeparatorCandidate{};
  // A narrow gap is widened to the space between the bodies. With a half height of 6, bodyEnd 40,
  // fallEnd 44, start 48, bodyStart 52 and origin 100, the distance is 4 and the range becomes
  // 141..151. With start 60 it would be 145..160, which includes the start position of the right
  // band.
  if (R.start - L.fallEnd < SeparatorHalfHeight()) {
    e.widthStart = static_cast<int16_t>(L.bodyEnd + 1 + origin);
    e.widthEnd = static_cast<int16_t>(R.bodyStart - 1 + origin);
  } else {
    e.widthStart = static_cast<int16_t>(L.fallEnd + 1 + origin);
    e.widthEnd = static_cast<int16_t>(R.start + origin);
  }
  e.widthMin = e.widthStart;
  e.widthMax = e.widthEnd;
  kwRect box;
  OrientRect(st->area ? st->area->GetBoxRef() : st->box, &box);
  e.lengthStart = e.reachStart = box.top;
  e.lengthEnd = e.reachEnd = box.bottom;
  e.direction = 0;
  e.sharpStart = L.capAfter;
  e.sharpEnd = R.capBefore;
  // A gap in the first strip counts as open at its start and one in the last strip as open at its
  // end. FindGapSeparators does not look for an extension at an open end.
  e.openStart = strip == 0;
  e.openEnd = strip == s.columnStrips.count - 1;
  ++count;
}

// Joins gaps found in different strips that belong to one gutter. Deletions are just marks until
// the purge at the end, so n holds throughout. Both passes repeat until nothing changes, because
// an entry that has grown may reach others it missed before; each merge deletes one entry, so the
// repetition ends.
bool MergeAlignedSeparators(int32_t direction) {
  SeparatorCandidate* t = TableOf(direction);
  const int16_t n = CountOf(direction);
  const int16_t minGap = SeparatorHalfHeight();
  bool mergedAny = false;
  auto orFlags = [](SeparatorCandidate& r, const SeparatorCandidate& x) {
    r.openStart |= x.openStart;
    r.openEnd |= x.openEnd;
    r.sharpStart |= x.sharpStart;
    r.sharpEnd |= x.sharpEnd;
  };
  for (bool again = true; again;) {
    again = false;
    for (int16_t i = 0; i < n; ++i)
      for (int16_t j = 0; j < n; ++j) {
        SeparatorCandidate& r = t[i];
        SeparatorCandidate& x = t[j];
        if (i == j || !LiveGap(r) || !LiveGap(x)) continue;
        // First pass: x lies inside r, with one position of tolerance on each side, and r grows to
        // cover both.
        if (!(x.lengthStart >= r.lengthStart - 1 && x.lengthEnd <= r.lengthEnd + 1 && x.widthStart >= r.widthStart - 1 &&
              x.widthEnd <= r.widthEnd + 1))
          continue;
        r.lengthStart = r.reachStart = std::min(r.lengthStart, x.lengthStart);
        r.lengthEnd = r.reachEnd = std::max(r.lengthEnd, x.lengthEnd);
        r.widthStart = r.widthMin = std::min(r.widthStart, x.widthStart);
        r.widthEnd = r.widthMax = std::max(r.widthEnd, x.widthEnd);
        orFlags(r, x);
        MarkSeparatorDeleted(&x);
        again = mergedAny = true;
      }
  }
  for (bool again = true; again;) {
    again = false;
    for (int16_t i = 0; i < n; ++i)
      for (int16_t j = 0; j < n; ++j) {
        SeparatorCandidate& r = t[i];
        SeparatorCandidate& x = t[j];
        if (i == j || !LiveGap(r) || !LiveGap(x)) continue;
        // Second pass: the length ranges overlap or follow each other directly, such as 0..99 and
        // 100..199.
        if (!(x.lengthEnd + 1 >= r.lengthStart && r.lengthEnd + 1 >= x.lengthStart)) continue;
        const int16_t lo = std::max(r.widthStart, x.widthStart), hi = std::min(r.widthEnd, x.widthEnd);
        if (hi < lo) continue;
        const int32_t o = hi - lo - 1;
        if (o >= minGap) {
          const int32_t k = (o + minGap) / 2;
          if ((r.sharpStart && r.widthEnd - k < x.widthStart) || (x.sharpStart && x.widthEnd - k < r.widthStart) ||
              (r.sharpEnd && x.widthEnd < r.widthStart + k) || (x.sharpEnd && r.widthEnd < x.widthStart + k))
            continue;
        }
        // The joined gap keeps the width both have in common, since a position outside it is not
        // known to be white over the whole length: 100..120 and 110..130 give 110..120.
        r.widthStart = lo;
        r.widthEnd = hi;
        r.lengthStart = r.reachStart = std::min(r.lengthStart, x.lengthStart);
        r.lengthEnd = r.reachEnd = std::max(r.lengthEnd, x.lengthEnd);
        orFlags(r, x);
        MarkSeparatorDeleted(&x);
        again = mergedAny = true;
      }
  }
  PurgeDeletedSeparators(direction);
  return mergedAny;
}

void CheckColumnSeparatorLengths(kwLayoutBlock* block) {
  kwLayoutRoutineState& s = LayoutRoutines();
  PurgeDeletedSeparators(0);
  // separatorBase is the count before the current search, so nothing is checked when that search
  // added no entry.
  if (CountOf(0) <= s.separatorBase) return;
  int32_t minLength = SeparatorQuadHeight();
  if (block->lineClass == 3 && block->countH == 0 && block->countB == 0) {
    const kwRect box = OrientedBox(block);
    // Blocks of this class need longer gaps. With a text height of 10 and a block 1000 high, the
    // minimum rises from 40 to 250, a quarter of the block.
    minLength = std::max({minLength, (box.bottom - box.top + 1) / 4, 16 * int32_t{s.typicalTextHeight}});
  }
  bool deleted = false;
  SeparatorCandidate* t = TableOf(0);
  for (int16_t i = 0; i < CountOf(0); ++i) {
    SeparatorCandidate& e = t[i];
    if (!LiveGap(e)) continue;
    e.cellSource = 1;
    const int32_t length = e.lengthEnd - e.lengthStart + 1;
    // A gap must also be at least eight times as long as it is wide: 20 wide needs a length of
    // 160.
    if (length < minLength || length < 8 * (e.widthEnd - e.widthStart + 1)) {
      MarkSeparatorDeleted(&e);
      deleted = true;
    }
  }
  if (deleted) PurgeDeletedSeparators(0);
}

// Moves both ends of a gap outwards to the first position with more than one ink pixel in its
// width; a single pixel is taken as noise. Without a profile, for want of an area or of memory,
// the gap stays as it is.
void ExtendGapSeparator(kwLayoutBlock* block, SeparatorCandidate* e, int32_t direction) {
  if (!LiveGap(*e)) return;
  const bool alongRows = LengthAlongRows(block, direction);
  int16_t* v = nullptr;
  int16_t n = 0, origin = 0;
  if (WindowProfile(block, alongRows, e->widthStart, e->widthEnd, &v, &n, &origin) != 3) {
    if (v) PoolFree(v);
    return;
  }
  const kwRect box = OrientedBox(block);
  const int16_t first = alongRows ? box.top : box.left, last = alongRows ? box.bottom : box.right;
  int32_t largest = 0;
  for (int16_t p = 0; p < n; ++p) largest = std::max<int32_t>(largest, v[p]);
  if (largest > 1) {
    // Stays at the profile's origin if the scan meets no ink. With lengthStart 50 and the nearest
    // ink at 30, start becomes 31. Ink at lengthStart itself moves the start inwards by one.
    int32_t start = e->lengthStart >= origin ? origin : e->lengthStart;
    for (int32_t p = std::min<int32_t>(e->lengthStart, origin + n - 1); p >= origin; --p)
      if (v[p - origin] > 1) {
        start = p + 1;
        break;
      }
    // An end outside the profile has nothing to be checked against and keeps its place; the same
    // holds for lengthEnd below.
    if (e->lengthStart < origin) start = e->lengthStart;
    int32_t end = e->lengthEnd <= origin + n - 1 ? origin + n - 1 : e->lengthEnd;
    for (int32_t p = std::max<int32_t>(e->lengthEnd, origin); p < origin + n; ++p)
      if (v[p - origin] > 1) {
        end = p - 1;
        break;
      }
    if (e->lengthEnd > origin + n - 1) end = e->lengthEnd;
    // The open flags are computed afresh here, so an end that stops at ink loses a flag set
    // earlier. An end at or beyond the block's edge is put exactly on it.
    e->openStart = start <= first;
    if (e->openStart) start = first;
    e->openEnd = end >= last;
    if (e->openEnd) end = last;
    e->lengthStart = e->reachStart = static_cast<int16_t>(start);
    e->lengthEnd = e->reachEnd = static_cast<int16_t>(end);
  } else {
    // The whole profile is white, so the gap runs through the block from edge to edge.
    e->openStart = e->openEnd = 1;
    e->lengthStart = e->reachStart = first;
    e->lengthEnd = e->reachEnd = last;
  }
  PoolFree(v);
}

// Cuts the area of each gap out of the block along the page's slant. Needs the final length and
// width ranges, so it runs after the gaps have been stretched.
int32_t BuildSeparatorAreas(kwLayoutBlock* block, int32_t direction) {
  SeparatorCandidate* t = TableOf(direction);
  const bool alongRows = LengthAlongRows(block, direction);
  for (int16_t i = 0; i < CountOf(direction); ++i) {
    SeparatorCandidate& e = t[i];
    if (!LiveGap(e)) continue;
    kwRectSet* area = nullptr;
    if (ClipWindow(block, alongRows, e.lengthStart, e.lengthEnd, e.widthStart, e.widthEnd, &area) == 6) return 6;
    // Nothing of the window lies in the block, so there is no gap to keep.
    if (!area) {
      MarkSeparatorDeleted(&e);
      continue;
    }
    JoinIfStaircase(area, static_cast<int16_t>(e.widthEnd - e.widthStart + 1));
    AreaDeleteChain(&e.area);
    e.area = area;
    const kwRect& b = area->GetBoxRef();
    // On a slanted page the pieces of the area are shifted against each other, so the width is
    // taken back from the box around them.
    e.widthStart = e.widthMin = alongRows ? b.left : b.top;
    e.widthEnd = e.widthMax = alongRows ? b.right : b.bottom;
  }
  return 3;
}

// Measures, for up to 20 positions across the separator, how far the white goes on beyond its
// start or end. The runs are left in the shared whiteRuns, where ChooseExtensionWidth picks them
// up; entry k belongs to position widthMin + k.
int16_t MeasureWhiteRuns(kwLayoutBlock* block, const SeparatorCandidate* e, bool atStart) {
  kwLayoutRoutineState& s = LayoutRoutines();
  const int16_t n = static_cast<int16_t>(std::clamp(e->widthMax - e->widthMin + 1, 0, 20));
  const bool alongRows = LengthAlongRows(block, e->direction);
  const kwRect box = OrientedBox(block);
  const int32_t first = alongRows ? box.top : box.left, last = alongRows ? box.bottom : box.right;
  for (int16_t k = 0; k < n; ++k) {
    // Set first, so that a position whose profile fails counts as having no white.
    s.whiteRuns[k] = 0;
    int16_t* v = nullptr;
    int16_t count = 0, origin = 0;
    const int16_t w = static_cast<int16_t>(e->widthMin + k);
    if (WindowProfile(block, alongRows, w, w, &v, &count, &origin) != 3) {
      if (v) PoolFree(v);
      continue;
    }
    // Positions the profile does not cover count as white; the loops stop at the block's edge.
    auto value = [&](int32_t p) { return p >= origin && p < origin + count ? v[p - origin] : 0; };
    int32_t run = 0;
    if (atStart) {
      // With reachStart 100 and ink at 79 the run covers 99 down to 80, which is 20.
      for (int32_t p = e->reachStart - 1; p >= first && value(p) <= 1; --p) ++run;
    } else {
      for (int32_t p = e->reachEnd + 1; p <= last && value(p) <= 1; ++p) ++run;
    }
    s.whiteRuns[k] = static_cast<int16_t>(run);
    PoolFree(v);
  }
  return n;
}

// Finds the longest extension that enough neighbouring positions share. It takes the highest run
// and widens it over neighbours at least as long; if that is too narrow, the top is cut down to
// the next lower value and the search repeats. Runs 5, 9, 6 need two neighbours: 9 stands alone,
// cutting gives 5, 6, 6, and the answer is length 6 at positions 1 to 2. The shared runs are
// changed on the way.
bool ChooseExtensionWidth(int16_t n, int16_t* length, int16_t* first, int16_t* last) {
  *length = *first = *last = 0;
  int16_t* runs = LayoutRoutines().whiteRuns;
  n = std::clamp<int16_t>(n, 0, 20);
  const int32_t m = 2 * SeparatorHalfHeight();
  // More than half of the positions, but no more than a full m when there are more positions than
  // that: 20 positions need 11 with m = 12 and 4 with m = 4.
  const int32_t need = m < n ? std::min(n / 2 + 1, m) : n / 2 + 1;
  // Each round removes one distinct value, and 20 runs have at most 20 of them, so the bound is
  // not what ends a search.
  for (int32_t round = 0; round <= 20; ++round) {
    int32_t d = 0, c = -1;
    for (int16_t k = 0; k < n; ++k)
      if (c < 0 || runs[k] > d) {
        d = runs[k];
        c = k;
      }
    if (c < 0 || d <= 0) return false;
    int32_t k = c;
    while (k + 1 < n && runs[k + 1] >= d) ++k;
    if (k - c >= need - 1) {
      *length = static_cast<int16_t>(d);
      *first = static_cast<int16_t>(c);
      *last = static_cast<int16_t>(k);
      return true;
    }
    int32_t e = 0;
    for (int16_t j = 0; j < n; ++j)
      if (runs[j] != d) e = std::max<int32_t>(e, runs[j]);
    if (e <= 0) return false;
    for (int16_t j = 0; j < n; ++j)
      if (runs[j] > e) runs[j] = static_cast<int16_t>(e);
  }
  return false;
}

// Answers 3 with a null area when there is nothing to extend. Otherwise the caller owns the area.
int32_t FindSeparatorExtension(kwLayoutBlock* block, SeparatorCandidate* e, bool atStart, kwRectSet** out) {
  *out = nullptr;
  const int16_t n = MeasureWhiteRuns(block, e, atStart);
  int16_t length = 0, first = 0, last = 0;
  if (!ChooseExtensionWidth(n, &length, &first, &last)) return 3;
  const int16_t w0 = static_cast<int16_t>(e->widthMin + first), w1 = static_cast<int16_t>(e->widthMin + last);
  // The window joins the separator without a gap or overlap: reachStart 100 and length 20 give
  // 80..99.
  const int16_t l0 = atStart ? static_cast<int16_t>(e->reachStart - length) : static_cast<int16_t>(e->reachEnd + 1);
  const int16_t l1 = atStart ? static_cast<int16_t>(e->reachStart - 1) : static_cast<int16_t>(e->reachEnd + length);
  if (ClipWindow(block, LengthAlongRows(block, e->direction), l0, l1, w0, w1, out) == 6) return 6;
  JoinIfStaircase(*out, static_cast<int16_t>(w1 - w0 + 1));
  return 3;
}

// Takes over both extensions, either of which may be null; the caller must not use them
// afterwards.
int32_t ExtendSeparator(kwLayoutBlock* block, SeparatorCandidate* e, kwRectSet* before, kwRectSet* after) {
  if (!e->area) {
    AreaDeleteChain(&before);
    AreaDeleteChain(&after);
    return 3;
  }
  const bool alongRows = LengthAlongRows(block, e->direction);
  auto lo = [&](const kwRect& r) { return alongRows ? r.left : r.top; };
  auto hi = [&](const kwRect& r) { return alongRows ? r.right : r.bottom; };
  const kwRect S = e->area->GetBoxRef();
  if (before && after) {
    const kwRect B = before->GetBoxRef(), A = after->GetBoxRef();
    // The width that both extensions have in common; h below l means they have none.
    const int32_t l = std::max(lo(B), lo(A)), h = std::min(hi(B), hi(A));
    // Extensions that do not line up cannot form one strip. The larger one is attached and the
    // other dropped; equal sizes keep the one after the separator.
    if (h < l || (h == l && 2 * SeparatorHalfHeight() < hi(S) - lo(S))) {
      const bool keepAfter = AreaSize(after) >= AreaSize(before);
      kwRectSet* keep = keepAfter ? after : before;
      kwRectSet* drop = keepAfter ? before : after;
      AreaDeleteChain(&drop);
      return MoveIn(block, e, &keep, alongRows);
    }
  }
  // A missing extension is replaced by the separator's own box, so the sums below work for one
  // side as well as for two.
  const kwRect B = before ? before->GetBoxRef() : S, A = after ? after->GetBoxRef() : S;
  const int32_t l = std::max(lo(B), lo(A)), h = std::min(hi(B), hi(A));
  // Too little common width for one straight strip: the pieces are attached as they are, each with
  // its own width.
  if (h - l < SeparatorHalfHeight()) {
    if (before && MoveIn(block, e, &before, alongRows) == 6) {
      AreaDeleteChain(&after);
      return 6;
    }
    if (after && MoveIn(block, e, &after, alongRows) == 6) return 6;
    return 3;
  }
  const int16_t l0 = alongRows ? B.top : B.left, l1 = alongRows ? A.bottom : A.right;
  // The boxes were copied above, so the areas can go before a single strip of the common width is
  // cut from l0 to l1.
  AreaDeleteChain(&e->area);
  AreaDeleteChain(&before);
  AreaDeleteChain(&after);
  kwRectSet* area = nullptr;
  if (ClipWindow(block, alongRows, l0, l1, static_cast<int16_t>(l), static_cast<int16_t>(h), &area) == 6) return 6;
  if (!area) {
    MarkSeparatorDeleted(e);
    return 3;
  }
  JoinIfStaircase(area, static_cast<int16_t>(h - l + 1));
  e->area = area;
  e->widthStart = e->widthMin = static_cast<int16_t>(l);
  e->widthEnd = e->widthMax = static_cast<int16_t>(h);
  AbsorbBox(block, e, area->GetBoxRef(), alongRows);
  return 3;
}

// Gives 3 if anything was merged or dropped, 4 if not and 6 if memory ran out. Each round starts
// with a purge, and the rounds end because each further one follows the deletion of an entry.
int32_t MergeSeparatorAreas(kwLayoutBlock*, int32_t direction) {
  int32_t result = 4;
  SeparatorCandidate* t = TableOf(direction);
  const int16_t half = SeparatorHalfHeight();
  for (bool again = true; again;) {
    again = false;
    PurgeDeletedSeparators(direction);
    const int16_t n = CountOf(direction);
    for (int16_t i = 0; i < n; ++i) {
      SeparatorCandidate& x = t[i];
      if (!LiveGap(x)) continue;
      for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) {
        SeparatorCandidate& y = t[j];
        if (!LiveGap(y)) continue;
        auto within = [](const SeparatorCandidate& a, const SeparatorCandidate& b) {
          return a.widthStart >= b.widthStart && a.widthEnd <= b.widthEnd && a.lengthStart >= b.lengthStart &&
                 a.lengthEnd <= b.lengthEnd;
        };
        auto lengthWithin = [](const SeparatorCandidate& a, const SeparatorCandidate& b) {
          return a.lengthStart >= b.lengthStart && a.lengthEnd <= b.lengthEnd;
        };
        auto widthWithin = [](const SeparatorCandidate& a, const SeparatorCandidate& b) {
          return a.widthStart >= b.widthStart && a.widthEnd <= b.widthEnd;
        };
        if (within(y, x)) {
          MarkSeparatorDeleted(&y);
        } else if (within(x, y)) {
          MarkSeparatorDeleted(&x);
        } else if (lengthWithin(y, x) && widthWithin(x, y) && x.widthEnd - x.widthStart >= half) {
          MarkSeparatorDeleted(&y);
        } else if (lengthWithin(x, y) && widthWithin(y, x) && y.widthEnd - y.widthStart >= half) {
          MarkSeparatorDeleted(&x);
        } else {
          if (x.area && y.area && (!AreasDisjoint(*x.area, *y.area) || AreasOverlap(*x.area, *y.area))) {
            bool changed = false;
            if (AreaUnite(x.area, *y.area, &changed) == kStatusNoMemory) return 6;
            const int16_t lo = std::max(x.widthStart, y.widthStart), hi = std::min(x.widthEnd, y.widthEnd);
            x.widthStart = x.widthMin = lo;
            x.widthEnd = x.widthMax = hi;
            x.lengthStart = x.reachStart = std::min(x.lengthStart, y.lengthStart);
            x.lengthEnd = x.reachEnd = std::max(x.lengthEnd, y.lengthEnd);
            x.openStart |= y.openStart;
            x.openEnd |= y.openEnd;
            MarkSeparatorDeleted(&y);
            result = 3;
            again = true;
          }
          // After a union x is still alive and can take in further entries. The other cases leave
          // the inner loop, because x itself may have been deleted.
          continue;
        }
        result = 3;
        again = true;
        break;
      }
    }
  }
  return result;
}

// Drops a white gap that lies along a ruled line, as the line already separates the columns there.
// The table is purged and searched again after each deletion.
int32_t DropGapsBesideRules(kwLayoutBlock*) {
  SeparatorCandidate* t = TableOf(0);
  const int16_t half = SeparatorHalfHeight();
  for (bool again = true; again;) {
    again = false;
    PurgeDeletedSeparatorsBySize(0);
    const int16_t n = CountOf(0);
    for (int16_t i = 0; i < n && !again; ++i) {
      SeparatorCandidate& p = t[i];
      if (!LiveGap(p)) continue;
      int32_t found = 0;
      const SeparatorCandidate* rule = nullptr;
      for (int16_t j = 0; j < n; ++j) {
        const SeparatorCandidate& q = t[j];
        if (q.deleted || !q.isRule) continue;
        // The lengths must really overlap, while across the width it is enough to be next to each
        // other.
        if (!(q.reachEnd - 1 >= p.reachStart && p.reachEnd - 1 >= q.reachStart)) continue;
        if (!(q.widthMax + 1 >= p.widthMin && p.widthMax + 1 >= q.widthMin)) continue;
        // A rule that spans the whole gap, give or take one position, settles the matter alone,
        // even if partial ones were counted before it.
        if (q.reachStart <= p.reachStart + 1 && q.reachEnd >= p.reachEnd - 1) {
          rule = &q;
          found = 1;
          break;
        }
        rule = &q;
        ++found;
      }
      // With half = 6 and a rule reaching from 100 to 400, a gap from 95 to 405 goes, while one
      // from 90 to 400 sticks out too far and stays. A gap that touches several partial rules
      // stays as well.
      if (found == 1 && p.lengthStart >= rule->reachStart - half && rule->reachEnd + half >= p.lengthEnd) {
        MarkSeparatorDeleted(&p);
        again = true;
      }
    }
  }
  return 3;
}

void ReorderColumnSeparators(kwLayoutBlock*) {
  if (CountOf(0) >= 30) {
    PurgeDeletedSeparatorsBySize(0);
    PurgeDeletedSeparators(0);
  }
}

// Runs the complete search for gutters of direction 0; for other directions it does nothing and
// reports success.
int32_t FindGapSeparators(kwLayoutBlock* block, int32_t direction) {
  if (direction != 0) return 3;
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwBandLimits& lim = s.limits;
  // Uses the given stroke width, or a hundredth of textBlackPercent rounded to the nearest, or 7
  // if that is zero: 250 gives 600 / 200 = 3.
  const int32_t stroke = lim.strokeWidth > 0 ? lim.strokeWidth
                                             : ((2 * lim.textBlackPercent + 100) / 200 > 0 ? (2 * lim.textBlackPercent + 100) / 200 : 7);
  // Read by IsGutterBetween, so it is set before the strips are searched. Stroke 3 and
  // textBlackPercent 250 give 7, the largest of 6, 5 and 7; a faintFillLimit of 20 cuts that to 5.
  s.minGapDensity = static_cast<int16_t>(
      std::min<int32_t>(std::max({2 * stroke, 5, lim.textBlackPercent / 32}), lim.faintFillLimit / 4));
  const int16_t minGap = SeparatorHalfHeight();
  if (s.columnStrips.count <= 0) return 3;
  const int16_t before = CountOf(0);
  s.separatorBase = before;
  for (int16_t i = 0; i < std::min<int16_t>(s.columnStrips.count, kStripCapacity); ++i) {
    const int32_t r = AnalyseStrip(i);
    if (r == 6) return 6;
    // A strip without bands is passed over; running out of memory ends the search.
    if (r != 3) continue;
    const kwLayoutBlock* strip = s.columnStrips.strips[i];
    const int16_t n = strip->bandCount;
    if (n <= 1) continue;
    for (int16_t left = 0, right = 1; left + 1 < n;) {
      if (strip->bands[left].kind != 9 && IsGutterBetween(i, left, &right, minGap)) {
        AddGapSeparator(i, left, right);
        // Leaves just this strip; the remaining strips are still analysed.
        if (CountOf(0) > 98) break;
      }
      // The right band, possibly moved on over bands of kind 9, becomes the left one of the next
      // pair.
      left = right;
      right = static_cast<int16_t>(left + 1);
    }
  }
  if (CountOf(0) <= before) return 3;
  SortSeparatorsFrom(0, before);
  MergeAlignedSeparators(0);
  CheckColumnSeparatorLengths(block);
  if (CountOf(0) <= before) return 3;
  for (int16_t i = 0; i < CountOf(0); ++i) ExtendGapSeparator(block, &TableOf(0)[i], 0);
  PurgeDeletedSeparators(0);
  if (BuildSeparatorAreas(block, 0) == 6) return 6;
  for (int16_t i = 0; i < CountOf(0); ++i) {
    // Pointers into the table hold during this loop, because ExtendSeparator marks entries but
    // does not purge.
    SeparatorCandidate* e = &TableOf(0)[i];
    if (!LiveGap(*e) || !e->area) continue;
    kwRectSet* pre = nullptr;
    kwRectSet* post = nullptr;
    if (!e->openStart && FindSeparatorExtension(block, e, true, &pre) == 6) return 6;
    if (!e->openEnd && FindSeparatorExtension(block, e, false, &post) == 6) {
      AreaDeleteChain(&pre);
      return 6;
    }
    if ((pre || post) && ExtendSeparator(block, e, pre, post) == 6) return 6;
  }
  // Whether anything was merged does not matter to the caller, so 4 becomes 3.
  return MergeSeparatorAreas(block, 0) == 6 ? 6 : 3;
}
