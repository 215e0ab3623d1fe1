/*
 * Finishes the blocks on the done list: touching blocks of type 8 are joined, columns are arranged
 * on the first pass, and small text blocks near the edges of the content get margin flags. Joining
 * comes first, so the later steps see the merged blocks. The margin step rests on page-wide sums
 * and extents that ComputeBlockStats leaves in the engine state, and on the column table there. A
 * result of 3 means success and 6 failure.
 */
#include "recognizer/layout/regionfind/finishpass.h"

#include <algorithm>

#include "recognizer/framework/rect.h"
#include "recognizer/layout/regionfind/areacontact.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

// A square box counts as not upright.
bool Upright(const kwRect& r) { return r.right - r.left < r.bottom - r.top; }

}  // namespace

// Text mode goes by the isText mark alone and ignores the type; the other mode takes every type
// except these four.
bool BlockConsidered(const kwLayoutBlock* b, bool textMode) {
  if (textMode) return b->isText != 0;
  return b->type != 2 && b->type != 6 && b->type != 7 && b->type != 8;
}

// After each merge the search restarts at the list head, because the grown block may now touch one
// it was compared with before. Every merge removes a block, so the loop ends.
int32_t MergeTouchingGraphics() {
  bool merged = true;
  while (merged) {
    merged = false;
    for (kwLayoutBlock* q = *DoneList(); q && !merged; q = q->next) {
      if (q->type != 8) continue;
      for (kwLayoutBlock* p = q->next; p; p = p->next) {
        if (p->type != 8) continue;
        const kwRect a = InclusiveAreaBox(q), b = InclusiveAreaBox(p);
        // Boxes are inclusive, so neighbours differ by one: a right edge of 10 and a left edge of
        // 11 pass, 12 does not. This cheap test spares most pairs the exact area comparison.
        if (a.left > b.right + 1 || b.left > a.right + 1 || a.top > b.bottom + 1 || b.top > a.bottom + 1) continue;
        if (Upright(a) != Upright(b)) continue;
        if (!AreasShareSide(*q->area, *p->area)) continue;
        for (int32_t i = 0; i < p->area->Count(); ++i) {
          kwRect r = *p->area->GetAt(i);
          // The two areas may store their edges differently. Columns 3..7 of an inclusive area
          // become 3..8 when the receiving area is exclusive, and the reverse takes one off.
          if (p->area->IsInclusive() != q->area->IsInclusive()) {
            const int16_t d = p->area->IsInclusive() ? 1 : -1;
            r.bottom = static_cast<int16_t>(r.bottom + d);
            r.right = static_cast<int16_t>(r.right + d);
          }
          if (kwLayoutBlock::AddRect(q, r) != kStatusOk) return 6;
        }
        ComputeBlockDensity(q);
        if (kwLayoutBlock::ReanalyseLines(q, 0) == 6) return 6;
        RemoveBlock(DoneList(), &p, true);
        merged = true;
        break;
      }
    }
  }
  return 3;
}

// With no considered block the extremes keep their starting values, top 32767 and bottom 0, so
// check consideredCount before using the extents.
void ComputeBlockStats(bool textMode) {
  RegionEngineState& e = RegionEngine();
  e.consideredCount = 0;
  e.statsTop = e.statsLeft = 32767;
  e.statsBottom = e.statsRight = 0;
  e.statsTotalArea = e.statsLargestArea = 0;
  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) {
    if (!BlockConsidered(b, textMode)) continue;
    ++e.consideredCount;
    const kwRect r = InclusiveAreaBox(b);
    e.statsTop = std::min(e.statsTop, r.top);
    e.statsLeft = std::min(e.statsLeft, r.left);
    e.statsBottom = std::max(e.statsBottom, r.bottom);
    e.statsRight = std::max(e.statsRight, r.right);
    e.statsTotalArea += b->areaPixels;
    e.statsLargestArea = std::max(e.statsLargestArea, b->areaPixels);
  }
  // The inner box is drawn in by a tenth on each side: rows 20 to 220 give inner rows 40 to 200.
  const int32_t h = e.statsBottom - e.statsTop, w = e.statsRight - e.statsLeft;
  e.innerTop = static_cast<int16_t>(e.statsTop + h * 10 / 100);
  e.innerBottom = static_cast<int16_t>(e.statsBottom - h * 10 / 100);
  e.innerLeft = static_cast<int16_t>(e.statsLeft + w * 10 / 100);
  e.innerRight = static_cast<int16_t>(e.statsRight - w * 10 / 100);
}

// With fewer than two considered blocks the existing flags stay as they are; otherwise every
// block's flags are cleared first, even those of blocks then skipped.
void SetMarginFlags(bool textMode) {
  RegionEngineState& e = RegionEngine();
  ComputeBlockStats(textMode);
  if (e.consideredCount < 2) return;
  int32_t columnTop = 32767, columnBottom = -32768;
  for (int32_t i = 0; e.columns && i < e.columnCount; ++i) {
    columnTop = std::min<int32_t>(columnTop, e.columns[i].top);
    columnBottom = std::max<int32_t>(columnBottom, e.columns[i].bottom);
  }
  const bool columns = e.columnCount > 0;
  const int32_t extentH = e.statsBottom - e.statsTop, extentW = e.statsRight - e.statsLeft;
  const int64_t total = e.statsTotalArea;
  for (kwLayoutBlock* p = *DoneList(); p; p = p->next) {
    p->sideFlags = 0;
    if (!BlockConsidered(p, textMode)) continue;
    if (p->reservedGroup >= 0 || p->frameGroup >= 0) continue;
    // A block holding more than a third of the total area is body matter. The product is taken in
    // 64 bits so that it cannot overflow.
    if (int64_t{p->areaPixels} * 3 > total) continue;
    const kwRect box = InclusiveAreaBox(p);
    const int32_t ph = box.bottom - box.top, pw = box.right - box.left;
    if (4 * ph > extentH && 4 * pw > extentW) continue;
    if (columns && box.bottom > columnTop && box.top < columnBottom) continue;
    const int32_t c = (box.top + box.bottom) / 2, x = (box.left + box.right) / 2;
    int64_t above = 0, below = 0, left = 0, right = 0, vertical = 0, horizontal = 0;
    bool wideAbove = false, wideBelow = false, tallLeft = false, tallRight = false;
    for (kwLayoutBlock* r = *DoneList(); r; r = r->next) {
      if (r == p || !BlockConsidered(r, textMode)) continue;
      const kwRect rb = InclusiveAreaBox(r);
      const int32_t rc = (rb.top + rb.bottom) / 2, rx = (rb.left + rb.right) / 2;
      const bool wide = 2 * (rb.right - rb.left) > extentW;
      const bool tall = 4 * (rb.bottom - rb.top) > extentH;
      // Centres decide, so a slight overlap is allowed: for a block on rows 100 to 120, one on
      // rows 80 to 104 still counts as above. In text mode, whatever is neither above nor below is
      // summed as lying beside it.
      if (rb.bottom < c && rc < box.top) {
        above += r->areaPixels;
        wideAbove = wideAbove || wide;
      } else if (rb.top > c && rc > box.bottom) {
        below += r->areaPixels;
        wideBelow = wideBelow || wide;
      } else if (textMode) {
        vertical += r->areaPixels;
      }
      if (rb.right < x && rx < box.left) {
        left += r->areaPixels;
        tallLeft = tallLeft || tall;
      } else if (rb.left > x && rx > box.right) {
        right += r->areaPixels;
        tallRight = tallRight || tall;
      } else if (textMode) {
        horizontal += r->areaPixels;
      }
    }
    const int64_t A = p->areaPixels;
    // Blocks overlapping the columns' rows were skipped earlier, so this is true only for a block
    // below them, which cannot be a top margin.
    const bool reachesBelowTop = columns && box.bottom > columnTop;
    const bool reachesAboveBottom = columns && box.top < columnBottom;
    // The block and everything beyond or beside it must stay under 4 percent of the total: of
    // 10000, 399 passes and 400 does not.
    if (!wideAbove && !reachesBelowTop && 25 * (A + above + vertical) < total &&
        (textMode || box.bottom <= e.innerTop))
      p->sideFlags = kTopMargin;
    if (!wideBelow && !reachesAboveBottom) {
      const int64_t s = A + below + vertical;
      const bool small = 25 * s < total && (textMode || box.top >= e.innerBottom);
      // A larger text block still qualifies if it is under an eighth of the content height, has
      // nothing beside it and less than 1 percent of the total below it.
      const bool footer = textMode && 25 * s >= total && 8 * ph < extentH && vertical == 0 && 100 * below < total;
      // Plain assignment replaces a top flag, so top and bottom never stand together; the left and
      // right flags are added to either.
      if (small || footer) p->sideFlags = kBottomMargin;
    }
    if (!tallLeft && 25 * (A + horizontal + left) < total && (textMode || box.right <= e.innerLeft))
      p->sideFlags |= kLeftMargin;
    if (!tallRight && 25 * (A + horizontal + right) < total && (textMode || box.left >= e.innerRight))
      p->sideFlags |= kRightMargin;
  }
}

int32_t FinishPass(bool firstPass) {
  RegionEngineState& e = RegionEngine();
  const int32_t merged = MergeTouchingGraphics();
  if (merged != 3) return merged;
  // One and a half typical heights, rounded down: 5 cells give 7.
  e.defaultGapAllowance = static_cast<int16_t>(e.typicalTextHeight * 3 / 2);
  if (firstPass && ArrangeColumns() == 6) return 6;
  // This reads the count left by the last statistics run; SetMarginFlags then counts afresh for
  // text blocks.
  if (e.consideredCount > 2) SetMarginFlags(true);
  return 3;
}
