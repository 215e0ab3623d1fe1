/*
 * Cuts new layout blocks out of a parent block along the column and row separators held in the
 * shared layout state. WalkCells drives the table cells: SeparatorPairMatrix hands out
 * neighbouring column pairs, MakeCellsBetween steps down the strip between them, and MakeCell
 * takes one area from the parent and puts it on the pending list as a block. MakeFrameBlock takes
 * out the inside of a frame in a similar way. Both note on the bounding separators the stretch
 * their blocks cover; ClipSeparatorArea trims by that record, so it belongs after them. Status
 * results are 3 done, 4 nothing made, 6 out of memory.
 */
#include "recognizer/layout/structure/cells.h"

#include <algorithm>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/areabands.h"
#include "recognizer/layout/structure/blockcut.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/separators.h"

namespace {

// An index of -1 or past the table gives null. The cell cutting code reads null as an edge of the
// block, while MakeFrameBlock refuses it. The pointer goes into the shared table, so don't hold it
// across a purge.
SeparatorCandidate* Column(int16_t i) {
  kwLayoutRoutineState& s = LayoutRoutines();
  return i >= 0 && i < s.separatorCount[0] ? &s.separators[0][i] : nullptr;
}
int16_t ColumnCount() { return LayoutRoutines().separatorCount[0]; }

// Two separators (null for an edge) overlap in length; an edge overlaps
// every separator.
bool LengthsOverlap(const SeparatorCandidate* a, const SeparatorCandidate* b) {
  if (!a || !b) return true;
  // Ranges that share one position count as overlapping: 10-50 meets 50-90, but 10-49 does not.
  return a->lengthEnd >= b->lengthStart && b->lengthEnd >= a->lengthStart;
}

// The area less the separators' areas; changed areas keep their rectangles.
int32_t SubtractSeparators(kwRectSet* area, const SeparatorCandidate* L, const SeparatorCandidate* R) {
  for (const SeparatorCandidate* e : {L, R}) {
    if (!e || !e->area || area->Count() == 0) continue;
    bool changed = false;
    if (AreaSubtract(area, *e->area, &changed) == kStatusNoMemory) return 6;
  }
  return 3;
}

// The part of the block's area in the window of rows l0..l1 and columns
// w0..w1 that holds more than 2 black pixels, less the separators' areas.
int32_t CellAreaBetween(kwLayoutBlock* block, int16_t w0, int16_t w1, int16_t l0, int16_t l1,
                        const SeparatorCandidate* L, const SeparatorCandidate* R, kwRectSet** out) {
  *out = nullptr;
  kwRectSet* area = nullptr;
  if (ClipRectToDeskewedWindow(block->area->GetBoxRef(), l0, l1, w0, w1, &area) == 6) return 6;
  if (!area) return 3;
  // Asked again after each cut, because a cut can leave the area empty or with only specks. Such
  // an area is deleted and reported as 3 with a null out, so callers must test the pointer as well
  // as the result.
  auto keep = [&]() { return area->Count() > 0 && CountAreaBlackPixels(*area) > 2; };
  if (!keep()) {
    AreaDeleteChain(&area);
    return 3;
  }
  if (AreaIntersect(area, *block->area) == kStatusNoMemory) {
    AreaDeleteChain(&area);
    return 6;
  }
  if (!keep()) {
    AreaDeleteChain(&area);
    return 3;
  }
  if (SubtractSeparators(area, L, R) == 6) {
    AreaDeleteChain(&area);
    return 6;
  }
  if (!keep()) {
    AreaDeleteChain(&area);
    return 3;
  }
  *out = area;
  return 3;
}

// Finds how far down the separators crossing this position inside the strip extend, apart for gaps
// and rules. Both results start at position - 1, which means nothing crosses; a separator that
// only begins or ends at the position does not count.
void SeparatorReach(int16_t position, int16_t left, int16_t right, int16_t* gapReach, int16_t* ruleReach) {
  *gapReach = *ruleReach = static_cast<int16_t>(position - 1);
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  for (int16_t k = static_cast<int16_t>(left >= 0 ? left + 1 : 0); k < ColumnCount(); ++k) {
    const SeparatorCandidate& e = *Column(k);
    if (k == right || e.deleted) continue;
    if (R && e.widthStart > R->widthStart) continue;
    if (L && e.widthEnd < L->widthStart) continue;
    if (!(e.lengthStart < position && position < e.lengthEnd)) continue;
    int16_t& reach = e.isRule ? *ruleReach : *gapReach;
    reach = std::max(reach, e.lengthEnd);
  }
}

// Gives the lowest position a cell may reach: the box bottom, cut back to where either side
// separator stops and to the start of any rule inside the strip that still extends past the
// position. With a bottom of 900, a left reach of 700 and such a rule starting at 520, the result
// is 520.
int16_t NextCrossingRule(int16_t left, int16_t right, int16_t position, const kwRect& box) {
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  int16_t limit = box.bottom;
  if (L) limit = std::min(limit, L->reachEnd);
  if (R) limit = std::min(limit, R->reachEnd);
  const int16_t rightBound = R ? R->widthStart : static_cast<int16_t>(box.right - 1);
  const int16_t leftBound = L ? L->widthEnd : static_cast<int16_t>(box.left + 1);
  for (int16_t k = 0; k < ColumnCount(); ++k) {
    const SeparatorCandidate& e = *Column(k);
    if (k == left || k == right || e.deleted || !e.isRule) continue;
    if (e.reachEnd > position && e.widthStart <= rightBound && e.widthEnd >= leftBound && e.widthEnd < rightBound)
      limit = std::min(limit, e.lengthStart);
  }
  return limit;
}

// The largest profile value between two lines that still counts as a clean break; a
// faintMassFactor of 3 lets values up to 6 pass.
int16_t CleanBreakValue() { return static_cast<int16_t>(2 * LayoutRoutines().limits.faintMassFactor); }

// Looks for the first text line at or below a that has a usable break above it, and puts the
// cell's start there. On failure lineIndex stays at lineCount and start is not written.
bool FindCellStart(const kwLayoutBlock* probe, const kwRect& box, int16_t a, int16_t b, int16_t left, int16_t right,
                   int16_t* lineIndex, int16_t* start) {
  *lineIndex = probe->lineCount;
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  const int32_t h = box.top;
  auto spanStart = [&](const SeparatorCandidate* e) { return e ? std::max(e->reachStart, a) : std::max(box.top, a); };
  auto spanEnd = [&](const SeparatorCandidate* e) { return e ? std::min(e->reachEnd, b) : std::min(box.bottom, b); };
  // The search runs only where both sides exist: from the later of the two starts to one past the
  // earlier of the two ends.
  const int32_t t = std::max(spanStart(L), spanStart(R));
  const int32_t limit = std::min(spanEnd(L), spanEnd(R)) + 1;
  int16_t gapReach = 0, ruleReach = 0;
  SeparatorReach(static_cast<int16_t>(t), left, right, &gapReach, &ruleReach);
  const int16_t clean = CleanBreakValue();
  for (int16_t i = 0; probe->lines && i < probe->lineCount; ++i) {
    const ProfilePeak& line = probe->lines[i];
    if (h + line.fallEnd < t) continue;
    const int32_t s = i == 0 && line.startValue == 0 ? line.bodyStart : line.start;
    // A line that begins more than one position above a is already cut by the requested start, so
    // the cell cannot open with it.
    if (h + s < a - 1) continue;
    if (limit < h + line.start) return false;
    // Without a clean break, a line marked openBefore still opens the cell if no gap separator
    // crossing t reaches its start, or if its start value is small against the profile. With
    // lineExtent 400 and peakValue 200 a startValue of 24 passes (192 < 200) and 25 does not.
    const bool opens = line.startValue <= clean ||
                       (line.openBefore && (gapReach < h + line.start ||
                                            8 * line.startValue < std::min<int32_t>(probe->lineExtent, line.peakValue)));
    if (!opens) continue;
    // The start never lies above a. A later line's cell begins right after the previous line's
    // fallEnd, so the white space between them goes to the new cell.
    if (h + line.start < a) *start = a;
    else if (i == 0) *start = static_cast<int16_t>(h + line.start);
    else *start = static_cast<int16_t>(std::max<int32_t>(t, h + probe->lines[i - 1].fallEnd + 1));
    *lineIndex = i;
    return true;
  }
  return false;
}

// Picks the line after which the cell ends. The clean break at or before the wanted end wins if no
// later one was found, and a later one wins if it is the only one; with both, the lines from one
// to the other are compared.
bool ChooseBoundaryLine(const kwLayoutBlock* probe, const kwRect& box, int16_t first, int16_t lastClean, int16_t late,
                        int16_t* end, int16_t* lineIndex) {
  *lineIndex = -1;
  if (first < 0 || !probe->lines) return false;
  const ProfilePeak* l = probe->lines;
  const int16_t n = probe->lineCount;
  int16_t chosen = -1;
  if (late < 0 && lastClean >= 0) {
    chosen = lastClean;
  } else if (lastClean < 0 && late >= 0 && first == late) {
    chosen = first;
  } else {
    auto gap = [&](int16_t i) {
      return i + 1 < n ? l[i + 1].bodyStart - l[i].bodyEnd : box.bottom - box.top - l[i].bodyEnd;
    };
    int16_t firstScanned = -1;
    for (int16_t i = std::max(lastClean, first); i <= late && i < n; ++i) {
      if (firstScanned < 0) {
        firstScanned = chosen = i;
        continue;
      }
      const ProfilePeak& f = l[firstScanned];
      const bool stillFirst = chosen == firstScanned;
      // A candidate whose following break is darker than that of the first scanned line is never
      // taken. Otherwise it needs a lighter break or a wider gap than that first line.
      if (l[i].nextValue > f.nextValue) continue;
      const bool lower = l[i].nextValue < f.nextValue && (stillFirst || l[i].nextValue < 2 * l[chosen].nextValue);
      // Once a later line has been chosen, another must have a gap at least one and a half times
      // as wide, or be the last line: after a chosen gap of 14, a gap of 20 fails (40 < 42) and 21
      // passes.
      const bool wider = gap(i) > gap(firstScanned) && (stillFirst || 2 * gap(i) >= 3 * gap(chosen) || i == n - 1);
      if (lower || wider) chosen = i;
    }
  }
  if (chosen < 0 || chosen >= n) return false;
  int32_t e = box.top + l[chosen].fallEnd;
  if (chosen + 1 < n && l[chosen].start + 1 < l[chosen + 1].start) ++e;
  *end = static_cast<int16_t>(e);
  *lineIndex = chosen;
  return true;
}

// Collects the clean breaks around the wanted end b, without passing the next crossing rule, and
// leaves the choice to ChooseBoundaryLine. It fails if there is no clean break or if no line ends
// by b + 1.
bool FindCellEnd(const kwLayoutBlock* probe, const kwRect& box, int16_t a, int16_t b, int16_t left, int16_t right,
                 int16_t firstLine, int16_t* end) {
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  const int32_t h = box.top;
  const int16_t limit = NextCrossingRule(left, right, b, box);
  const ProfilePeak* l = probe->lines;
  const int16_t n = probe->lineCount;
  if (!l || n <= 0) return false;
  // With no room left below b and no text body past it, b itself is the end and no break is
  // needed.
  if (b >= limit && b >= h + l[n - 1].bodyEnd) {
    *end = b;
    return true;
  }
  const int32_t from = std::max(L ? std::max(L->reachStart, a) : box.top, R ? std::max(R->reachStart, a) : box.top);
  const int16_t clean = CleanBreakValue();
  int16_t first = -1, last = -1, lastClean = -1, late = -1;
  for (int16_t i = std::max<int16_t>(firstLine, 0); i < n; ++i) {
    if (h + l[i].bodyEnd < from) continue;
    if (h + l[i].bodyEnd > limit) break;
    // The cell's first line has to meet a stricter test than later ones: openAfter counts for it
    // only if the break is below a quarter of its peak. This keeps a cell from closing too readily
    // after one line.
    const bool isClean = l[i].nextValue <= clean || (l[i].openAfter && (i > firstLine || 4 * l[i].nextValue < l[i].peakValue));
    if (isClean && first < 0) first = i;
    if (h + l[i].bodyEnd <= b + 1) {
      last = i;
      if (isClean) lastClean = i;
    } else {
      if (last >= 0 && i > last + 3) break;
      if (isClean && late < 0) late = i;
    }
  }
  if (first < 0 || last < 0) return false;
  int16_t index = -1;
  return ChooseBoundaryLine(probe, box, first, lastClean, late, end, &index);
}

// Looks on the pending list for a cell or frame already cut from this block that contains position
// a, begins above it and spans the whole strip. The new cell then starts just below that one, with
// no search for a line break.
bool FindCellAbove(const kwLayoutBlock* block, int16_t a, int16_t left, int16_t right, int16_t* start) {
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  const kwRect box = OrientedBox(block);
  const int32_t from = L ? L->widthMax + 1 : box.left + 1;
  const int32_t to = R ? R->widthMin - 1 : box.right - 1;
  for (const kwLayoutBlock* p = LayoutRoutines().pendingList; p; p = p->next) {
    if (p->parentNumber != block->number || !(p->cellBetweenRules || p->framedBox || p->framedTable)) continue;
    const kwRect& q = p->area ? p->area->GetBoxRef() : p->box;
    if (q.top < a && a <= q.bottom && q.left <= from && q.right >= to) {
      *start = static_cast<int16_t>(q.bottom + 1);
      return true;
    }
  }
  return false;
}

// Works out the area of one cell without changing the block. A strip over the block's full height
// is cut first and its lines are measured in a temporary block; the limits found there are then
// used to cut the final area. The caller owns the area returned, and a null one with 3 means no
// cell.
int32_t ExtractCellArea(kwLayoutBlock* block, int16_t left, int16_t right, int16_t a, int16_t b, int16_t* cellStart,
                        int16_t* cellEnd, kwRectSet** out) {
  *out = nullptr;
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  const kwRect box = OrientedBox(block);
  bool ls = L ? L->openStart : true, le = L ? L->openEnd : true;
  bool rs = R ? R->openStart : true, re = R ? R->openEnd : true;
  // Only a request from the very top of the block may use the open start of the separators;
  // further down a line break must be found.
  if (a > box.top) ls = rs = false;
  const bool atStart = ls && rs;
  const bool atEnd = b >= box.bottom && le && re;
  const int16_t from = L ? std::min(L->widthStart, L->widthEnd) : static_cast<int16_t>(box.left - 1);
  const int16_t to = R ? std::max(R->widthStart, R->widthEnd) : static_cast<int16_t>(box.right + 1);
  kwRectSet* strip = nullptr;
  if (CellAreaBetween(block, from, to, static_cast<int16_t>(box.top - 1), static_cast<int16_t>(box.bottom + 1), L, R,
                      &strip) == 6)
    return 6;
  if (!strip) return 3;
  // Both ends are open, so the whole strip is the cell. Reporting b + 1 as its end moves the
  // caller's next start beyond its end and stops its loop.
  if (atStart && atEnd) {
    *cellStart = static_cast<int16_t>(a - 1);
    *cellEnd = static_cast<int16_t>(b + 1);
    *out = strip;
    return 3;
  }
  // The probe takes over the strip's rectangles, so only the probe needs deleting from here on.
  kwLayoutBlock* probe = NewLayoutBlock();
  if (!probe) {
    AreaDeleteChain(&strip);
    return 6;
  }
  if (AreaMoveRects(probe->area, &strip, true) == kStatusNoMemory) {
    AreaDeleteChain(&strip);
    PoolDelete(probe);
    return 6;
  }
  probe->area->Recompute();
  MeasureBlockExtent(probe, false);
  probe->vertical = block->vertical;
  const int32_t r = kwLayoutBlock::ReanalyseLines(probe, 0);
  const kwRect pbox = probe->area->GetBoxRef();
  int32_t result = 3;
  bool ok = r == 3 && probe->lines && probe->lineCount > 0;
  if (r == 6) result = 6;
  int16_t start = pbox.top, end = pbox.bottom, firstLine = 0;
  if (ok && !atStart) {
    int16_t above = 0;
    if (FindCellAbove(block, a, left, right, &above)) start = above;
    else ok = FindCellStart(probe, pbox, a, b, left, right, &firstLine, &start);
  }
  // The start has to be settled first, because firstLine tells the end search which line the cell
  // opens with.
  if (ok && !atEnd) ok = FindCellEnd(probe, pbox, a, b, left, right, firstLine, &end);
  PoolDelete(probe);
  if (!ok) return result;
  kwRectSet* cell = nullptr;
  // The strip now belonged to the deleted probe, so the cell is cut afresh from the block's area,
  // with the found start and end as its window.
  if (ClipRectToDeskewedWindow(block->area->GetBoxRef(), start, end, from, to, &cell) == 6) return 6;
  if (!cell) return 3;
  if (AreaIntersect(cell, *block->area) == kStatusNoMemory || SubtractSeparators(cell, L, R) == 6) {
    AreaDeleteChain(&cell);
    return 6;
  }
  if (cell->Count() == 0 || CountAreaBlackPixels(*cell) <= 2) {
    AreaDeleteChain(&cell);
    return 3;
  }
  *cellStart = start;
  *cellEnd = end;
  *out = cell;
  return 3;
}

// Takes an area out of the block's area, dropping rectangles left empty.
int32_t TakeFromBlock(kwLayoutBlock* block, const kwRectSet& area) {
  bool changed = false;
  if (AreaSubtract(block->area, area, &changed) == kStatusNoMemory) return 6;
  if (changed) {
    bool trimmed = false;
    if (TrimEmptyBlockRects(block, &trimmed) == 6) return 6;
  }
  return 3;
}

// A new block of the area (moved into it) with the saved parameters and
// its lines: null when out of memory.
kwLayoutBlock* BlockOfArea(kwLayoutBlock* parent, kwRectSet** area) {
  kwLayoutBlock* b = NewLayoutBlock();
  if (!b) return nullptr;
  if (AreaMoveRects(b->area, area, true) == kStatusNoMemory) {
    PoolDelete(b);
    return nullptr;
  }
  b->area->Recompute();
  if (kwLayoutBlock::InheritSavedParams(b) == 6) {
    PoolDelete(b);
    return nullptr;
  }
  // FindCellAbove recognises the blocks cut from a parent by this number.
  b->parentNumber = parent->number;
  return b;
}

void EnterPending(kwLayoutBlock* b, bool regular) {
  InsertLayoutBlock(&LayoutRoutines().pendingList, b, regular ? 14 : 15, regular ? 14 : 15, regular ? 3 : 0);
}

// Moves one cell from the block to the pending list. On success next is the cell's end, from which
// the caller goes on; with result 4 it is still start and the block is unchanged.
int32_t MakeCell(kwLayoutBlock* block, int16_t left, int16_t right, int16_t start, int16_t end, int16_t* next) {
  *next = start;
  kwRectSet* area = nullptr;
  int16_t cellStart = 0, cellEnd = 0;
  if (ExtractCellArea(block, left, right, start, end, &cellStart, &cellEnd, &area) == 6) return 6;
  if (!area) return 4;
  // The area leaves the block before it becomes a block of its own, so that no part of it belongs
  // to both.
  if (TakeFromBlock(block, *area) == 6) {
    AreaDeleteChain(&area);
    return 6;
  }
  kwLayoutBlock* cell = BlockOfArea(block, &area);
  if (!cell) {
    AreaDeleteChain(&area);
    return 6;
  }
  *next = cellEnd;
  const kwRect& cb = cell->area->GetBoxRef();
  // Only a cell no wider than half the analysed block is tested for regular pitch: with a
  // cellBlockWidth of 400, right - left may be at most 200. WalkCells sets that width, so it has
  // to run before this.
  const bool narrow = cb.right - cb.left <= LayoutRoutines().cellBlockWidth / 2;
  cell->cellBetweenRules = 1;
  EnterPending(cell, narrow && HasRegularLinePitch(cell));
  // The block has lost the cell's area, so its lines are measured again before the next cell is
  // sought.
  if (kwLayoutBlock::ReanalyseLines(block, 0) == 6) return 6;
  // The cell lies after its left separator and before its right one. Each record only grows, so it
  // ends up covering the full stretch of cells on that side.
  if (SeparatorCandidate* L = Column(left)) {
    L->boundsCell = 1;
    L->cellsAfterFrom = std::min(L->cellsAfterFrom, cellStart);
    L->cellsAfterTo = std::max(L->cellsAfterTo, cellEnd);
  }
  if (SeparatorCandidate* R = Column(right)) {
    R->boundsCell = 1;
    R->cellsBeforeFrom = std::min(R->cellsBeforeFrom, cellStart);
    R->cellsBeforeTo = std::max(R->cellsBeforeTo, cellEnd);
  }
  return 3;
}

}  // namespace

SeparatorPairMatrix::SeparatorPairMatrix() {
  // One more than the number of columns: rows stand for from = -1 to n - 1, and places in a row
  // for to = 0 to n, where n is the last edge.
  size = static_cast<int16_t>(ColumnCount() + 1);
  cells = static_cast<int16_t*>(
      PoolAlloc(sizeof(int16_t) * static_cast<size_t>(size) * static_cast<size_t>(size), 0, PoolGlobals().ksPool));
  status = cells ? 3 : 6;
  if (cells) Init();
}

SeparatorPairMatrix::~SeparatorPairMatrix() {
  if (cells) PoolFree(cells);
}

int16_t SeparatorPairMatrix::Index(int16_t from, int16_t to) const {
  const int16_t n = static_cast<int16_t>(size - 1);
  const int16_t t = to < 0 ? n : to;
  // With three columns size is 4, so (-1, -1) is at 3, (0, 1) at 5 and (2, -1) at 15.
  return static_cast<int16_t>((from + 1) * size + t);
}

void SeparatorPairMatrix::Set(int16_t value, int16_t from, int16_t to) { cells[Index(from, to)] = value; }
int16_t SeparatorPairMatrix::Get(int16_t from, int16_t to) const { return cells[Index(from, to)]; }

// Separator k lies between the pair and overlaps both in length.
bool SeparatorPairMatrix::Between(int16_t from, int16_t to, int16_t k) const {
  const int16_t n = static_cast<int16_t>(size - 1);
  const int16_t t = to < 0 ? n : to;
  if (!(k > from && k < t)) return false;
  return LengthsOverlap(Column(k), Column(from)) && LengthsOverlap(Column(k), to < 0 ? nullptr : Column(to));
}

// Pairs that share no length stay at -1 and are never offered. The others start at 0, or at 1 if a
// separator between them overlaps both.
void SeparatorPairMatrix::Init() {
  const int16_t n = static_cast<int16_t>(size - 1);
  for (int32_t i = 0; i < int32_t{size} * size; ++i) cells[i] = -1;
  for (int16_t from = -1; from < n; ++from)
    for (int16_t t = static_cast<int16_t>(from + 1); t <= n; ++t) {
      const int16_t to = t == n ? static_cast<int16_t>(-1) : t;
      const bool exists = from < 0 || to < 0 || LengthsOverlap(Column(from), Column(to));
      if (!exists) continue;
      int16_t value = 0;
      for (int16_t k = static_cast<int16_t>(from + 1); k < t && value == 0; ++k)
        if (Between(from, to, k)) value = 1;
      Set(value, from, to);
    }
}

// Returns the first open pair, by from and then by to. It does not mark the pair, so the caller
// must set it to -1 or will get it again.
bool SeparatorPairMatrix::NextPair(int16_t* from, int16_t* to) const {
  const int16_t n = static_cast<int16_t>(size - 1);
  for (int16_t f = -1; f < n; ++f)
    for (int16_t t = static_cast<int16_t>(f + 1); t <= n; ++t) {
      const int16_t tt = t == n ? static_cast<int16_t>(-1) : t;
      if (Get(f, tt) == 0) {
        *from = f;
        *to = tt;
        return true;
      }
    }
  return false;
}

// Opens a pair marked 1 once the pairs on both sides of each separator between them are used up.
// With columns 0 and 1 side by side, (-1, 1) opens only after (-1, 0) and (0, 1) are done; its
// strip then spans column 0 and can take what they left.
bool SeparatorPairMatrix::Prune() {
  const int16_t n = static_cast<int16_t>(size - 1);
  bool changed = false;
  for (int16_t f = -1; f < n; ++f)
    for (int16_t t = static_cast<int16_t>(f + 1); t <= n; ++t) {
      const int16_t tt = t == n ? static_cast<int16_t>(-1) : t;
      if (Get(f, tt) != 1) continue;
      bool free = true;
      for (int16_t k = static_cast<int16_t>(f + 1); k < t && free; ++k)
        if (Between(f, tt, k) && !(Get(f, k) == -1 && Get(k, tt) == -1)) free = false;
      if (free) {
        Set(0, f, tt);
        changed = true;
      }
    }
  return changed;
}

// Tells whether the lines of kind 0 follow each other at an even distance, judged by the steps
// between their bodyStart values. A block with fewer than two lines, or with no step to measure,
// is not regular.
bool HasRegularLinePitch(kwLayoutBlock* block) {
  if (kwLayoutBlock::AnalyseLines(block, 0, false) != 3 && !(block->lines && block->lineCount > 0)) return false;
  if (block->lineCount < 2 || block->countG <= 0 || block->countH != 0) return false;
  int32_t j = 0, largest = 0, smallest = 1 << 30;
  int64_t sum = 0;
  int16_t last = -1;
  for (int16_t i = 0; i < block->lineCount; ++i) {
    if (block->lines[i].kind != 0) continue;
    if (last >= 0) {
      const int32_t d = block->lines[i].bodyStart - block->lines[last].bodyStart;
      sum += d;
      largest = std::max(largest, d);
      smallest = std::min(smallest, d);
      ++j;
    }
    last = i;
  }
  if (j == 0) return false;
  const int32_t th = block->textHeight;
  if (j == 1 && smallest > 4 * th) return false;
  // The mean step is rounded to nearest. The last test catches a single wide step among many: nine
  // steps of 30 and one of 60 pass 2 * 30 >= 60, but the mean is 33 and 7 * 33 = 231 < 240, so the
  // block is refused.
  const int64_t mean = (j + 2 * sum) / (2 * j);
  if (mean > 4 * th || 2 * smallest < largest || 7 * mean < 4 * largest) return false;
  return block->massG >= 4 * block->massB;
}

int32_t MakeCellsBetween(kwLayoutBlock* block, int16_t left, int16_t right, bool* made) {
  *made = false;
  const SeparatorCandidate* L = Column(left);
  const SeparatorCandidate* R = Column(right);
  const kwRect box = OrientedBox(block);
  const int16_t lastEdge = block->vertical ? box.bottom : box.right;
  if (L && L->widthMax >= lastEdge - 1) return 3;
  // Cells can lie only where both sides exist, so the stretch is the overlap of their reaches,
  // with the box standing in for an edge.
  int16_t start = L ? L->reachStart : box.top, end = L ? L->reachEnd : box.bottom;
  if (R) {
    start = std::max(start, R->reachStart);
    end = std::min(end, R->reachEnd);
  }
  while (end >= start) {
    int16_t next = start;
    const int32_t r = MakeCell(block, left, right, start, end, &next);
    if (r == 6) return 6;
    if (r == 4) break;
    *made = true;
    // A cell ending above its own start would not advance the loop, so the strip is given up.
    if (next < start) break;
    start = static_cast<int16_t>(next + 1);
  }
  return 3;
}

// Marks in the matrix only go from 1 to 0 to -1, and each pass uses up at least one pair, so the
// walk ends.
int32_t WalkCells(kwLayoutBlock* block, bool* made) {
  *made = false;
  if (ColumnCount() == 0) return 3;
  kwLayoutRoutineState& s = LayoutRoutines();
  const kwRect box = OrientedBox(block);
  s.cellBlockWidth = static_cast<int16_t>(box.right - box.left + 1);
  // Deleted columns must go before the matrix is built, since it is sized by the column count and
  // addressed by column index throughout the walk.
  PurgeDeletedSeparators(0);
  SeparatorPairMatrix m;
  if (m.status != 3) return 6;
  const int16_t n = ColumnCount();
  int16_t from = 0, to = 0;
  while (m.NextPair(&from, &to)) {
    // A column without cellSource gives up all its pairs to the right at once. If that opens
    // another pair the walk goes on with it; otherwise one try is made from this column to the
    // last edge.
    if (from >= 0 && !Column(from)->cellSource) {
      for (int16_t k = static_cast<int16_t>(from + 1); k < n; ++k) m.Set(-1, from, k);
      m.Set(-1, from, -1);
      if (m.Prune()) continue;
      to = -1;
    }
    bool cell = false;
    if (MakeCellsBetween(block, from, to, &cell) == 6) return 6;
    *made = *made || cell;
    m.Set(-1, from, to);
    m.Prune();
  }
  return 3;
}

int32_t ClipSeparatorArea(SeparatorCandidate* e) {
  if (!e->area) return 3;
  int16_t lo = std::min(e->cellsBeforeFrom, e->cellsAfterFrom);
  int16_t hi = std::max(e->cellsBeforeTo, e->cellsAfterTo);
  // No stretch of cells was recorded on either side, so the separator keeps no area.
  if (lo >= hi) {
    AreaDeleteChain(&e->area);
    return 3;
  }
  if (e->isRule) {
    // A rule keeps at least its own length: with cells over 100-300 and a rule over 80-250, the
    // range kept is 80-300. A gap is cut to the cells alone.
    lo = std::min(lo, e->lengthStart);
    hi = std::max(hi, e->lengthEnd);
  }
  const kwRect box = e->area->GetBoxRef();
  if (box.top < lo || box.bottom > hi) {
    kwRectSet* window = nullptr;
    if (ClipRectToDeskewedWindow(box, std::max<int16_t>(box.top, static_cast<int16_t>(lo - 1)),
                                 std::min<int16_t>(box.bottom, static_cast<int16_t>(hi + 1)),
                                 static_cast<int16_t>(box.left - 1), static_cast<int16_t>(box.right + 1),
                                 &window) == 6)
      return 6;
    if (window) {
      const Status st = AreaIntersect(e->area, *window);
      AreaDeleteChain(&window);
      if (st == kStatusNoMemory) return 6;
      if (e->area->Count() == 0) AreaDeleteChain(&e->area);
    }
  }
  return 3;
}

// Turns the inside of a frame into a block and then tidies the separator tables around it. Nothing
// in the block or the tables changes before the window is known to hold some area; after that,
// only running out of memory ends the work early.
int32_t MakeFrameBlock(kwLayoutBlock* block, int16_t colA, int16_t colB, int16_t rowTop, int16_t rowBottom,
                       int16_t innerRows) {
  kwLayoutRoutineState& s = LayoutRoutines();
  SeparatorCandidate* A = Column(colA);
  SeparatorCandidate* B = Column(colB);
  SeparatorCandidate* T = rowTop >= 0 && rowTop < s.separatorCount[1] ? &s.separators[1][rowTop] : nullptr;
  SeparatorCandidate* U = rowBottom >= 0 && rowBottom < s.separatorCount[1] ? &s.separators[1][rowBottom] : nullptr;
  if (!A || !B || !T || !U || !block->area) return 4;
  const int16_t r0 = T->widthStart, r1 = U->widthEnd;
  const int16_t c0 = std::min(A->widthStart, A->widthEnd), c1 = std::max(B->widthStart, B->widthEnd);
  kwRectSet* w = nullptr;
  // Row entries measure their width down the page in a horizontal block and across it in a
  // vertical one, so the two ranges change places in the call.
  const int32_t clip = block->vertical ? ClipRectToDeskewedWindow(block->area->GetBoxRef(), c0, c1, r0, r1, &w)
                                       : ClipRectToDeskewedWindow(block->area->GetBoxRef(), r0, r1, c0, c1, &w);
  if (clip == 6) return 6;
  if (!w) return 4;
  auto fail = [&](int32_t r) {
    AreaDeleteChain(&w);
    return r;
  };
  if (AreaIntersect(w, *block->area) == kStatusNoMemory) return fail(6);
  if (w->Count() == 0) return fail(4);
  for (const SeparatorCandidate* e : {static_cast<const SeparatorCandidate*>(A), static_cast<const SeparatorCandidate*>(B)}) {
    if (!e->area) continue;
    bool changed = false;
    if (AreaSubtract(w, *e->area, &changed) == kStatusNoMemory) return fail(6);
    if (w->Count() == 0) return fail(4);
  }
  if (TakeFromBlock(block, *w) == 6) return fail(6);
  const kwRect wb = w->GetBoxRef();
  A->cellsAfterFrom = std::min(A->cellsAfterFrom, wb.top);
  A->cellsAfterTo = std::max(A->cellsAfterTo, wb.bottom);
  B->cellsBeforeFrom = std::min(B->cellsBeforeFrom, wb.top);
  B->cellsBeforeTo = std::max(B->cellsBeforeTo, wb.bottom);
  A->boundsCell = B->boundsCell = 1;
  // The top row entry now stands for the whole frame: it takes over the bottom entry's far side
  // and gives up its area, and the bottom entry is deleted.
  T->widthEnd = U->widthEnd;
  T->widthMax = U->widthMax;
  T->usedByFrame = 1;
  AreaDeleteChain(&T->area);
  MarkSeparatorDeleted(U);
  auto boxesOverlap = [](const kwRect& a, const kwRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
  };
  for (int16_t k = 0; k < s.separatorCount[0]; ++k) {
    SeparatorCandidate& e = s.separators[0][k];
    if (k == colA || k == colB || e.deleted || !e.area) continue;
    if (AreasDisjoint(*e.area, *w) || !boxesOverlap(e.area->GetBoxRef(), wb)) continue;
    const kwRect eb = e.area->GetBoxRef();
    const bool straddles = (eb.left < wb.left && eb.right >= wb.left) || (eb.left <= wb.right && eb.right > wb.right);
    // A gap that sticks out past the left or right side may live on outside the frame, but only if
    // what is left is still in one piece. Rules, and gaps that lie within the frame's width, are
    // deleted.
    if (!e.isRule && straddles) {
      kwRectSet* rest = CopyArea(*e.area);
      if (!rest) return fail(6);
      bool changed = false, connected = false;
      if (AreaSubtract(rest, *w, &changed) == kStatusNoMemory ||
          AreaIsConnected(*rest, &connected, &s.cutScratch, &s.cutScratchCapacity) == kStatusNoMemory) {
        AreaDeleteChain(&rest);
        return fail(6);
      }
      if (connected) {
        AreaDeleteChain(&e.area);
        e.area = rest;
        continue;
      }
      AreaDeleteChain(&rest);
    }
    MarkSeparatorDeleted(&e);
  }
  for (int16_t k = 0; k < s.separatorCount[1]; ++k) {
    SeparatorCandidate& e = s.separators[1][k];
    if (&e == T || e.deleted || !e.area) continue;
    if (boxesOverlap(e.area->GetBoxRef(), wb)) MarkSeparatorDeleted(&e);
  }
  // Purging comes after the last use of A, B, T and U, which point into these tables. Column and
  // row indexes held by the caller may no longer match afterwards.
  PurgeDeletedSeparators(0);
  PurgeDeletedSeparators(1);
  kwLayoutBlock* frame = BlockOfArea(block, &w);
  if (!frame) return fail(6);
  if (kwLayoutBlock::ReanalyseLines(frame, 0) == 6) {
    PoolDelete(frame);
    return 6;
  }
  // A frame with inner rows is a table and goes to the engine's splitter, or to the done list if
  // there is none. One without is a plain box and waits on the pending list.
  if (innerRows > 0) {
    frame->framedTable = 1;
    int32_t r = 3;
    if (s.engine.splitBlockIntoParts) r = s.engine.splitBlockIntoParts(frame, 21, 21, 3);
    else InsertLayoutBlock(&s.doneList, frame, 21, 21, 3);
    if (r == 6) return 6;
  } else {
    frame->framedBox = 1;
    EnterPending(frame, HasRegularLinePitch(frame));
  }
  return 3;
}
