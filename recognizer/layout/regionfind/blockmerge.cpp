/*
 * Joins blocks of the done list that belong together. MergeDoneBlocks runs the passes in a fixed
 * order; a pass looks for a pair by type, geometry and line heights and hands it to JoinBlocks,
 * which grows one block and destroys the other. A join changes both the list and the kept block's
 * extent, so the pass then starts again from the head of the list, and it ends because the list
 * gets shorter with each join. An answer of 6 stops the whole run at once, with the joins made so
 * far left in place.
 */
#include "recognizer/layout/regionfind/blockmerge.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/areaops.h"
#include "recognizer/layout/lines/areatidy.h"
#include "recognizer/layout/regionfind/areacontact.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

// Rectangles from here may be compared with each other, but not with a plain box: BlockBetween and
// FindNeighbour work on the boxes as they are.
kwRect Oriented(const kwLayoutBlock* b) {
  kwRect r;
  OrientRect(b->box, &r);
  return r;
}

// A text height of zero or less counts as not measured, and the block's thickness stands in.
int32_t CrossExtentOr(const kwLayoutBlock* b) { return b->textHeight > 0 ? b->textHeight : b->thickness; }

bool Touch(const kwLayoutBlock* a, const kwLayoutBlock* b) { return AreasTouch(*a->area, *b->area); }

bool SameColours(const kwLayoutBlock* a, const kwLayoutBlock* b) {
  return a->colour == b->colour && a->foreColour == b->foreColour;
}

bool Separated(const kwLayoutBlock* a, const kwLayoutBlock* b) { return SeparatorBetween(a, b); }

bool HeadlineType(int32_t t) { return t == 4 || t == 9; }

}  // namespace

// The other block must be in the done list, since the removal at the end clears the reference only
// for a listed block. After a 3 the caller's pointer is null and cannot be used to walk on; after
// a 6 the other block is still listed, though the kept area may already have grown.
int32_t JoinBlocks(kwLayoutBlock* k, kwLayoutBlock** otherRef) {
  kwLayoutBlock* o = *otherRef;
  // Read before the new line analysis, which may overwrite them on the kept block.
  const int16_t firstTallK = k->firstH, firstTallO = o->firstH, tallHeight = k->heightH;
  bool changed = false;
  if (AreaUnite(k->area, *o->area, &changed) != kStatusOk) return 6;
  if (TidyAreaChain(&k->area) == 6) return 6;
  k->linesTried = 1;
  if (kwLayoutBlock::ReanalyseLines(k, 0) == 6) return 6;
  ComputeBlockDensity(k);
  // A headline for which the new analysis found no H lines, or some G lines, gets its earlier
  // values back. The count adds the other block's lines to the new result, so 0 and 2 give 2; this
  // needs the other block alive, hence the removal comes last.
  if (HeadlineType(k->type) && (k->countH == 0 || k->countG > 0)) {
    k->firstH = std::min(firstTallK, firstTallO);
    k->heightH = tallHeight;
    k->countG = 0;
    k->textHeight = 0;
    k->countH = static_cast<int16_t>(k->countH + o->countH);
  }
  RemoveBlock(DoneList(), otherRef, true);
  return 3;
}

// Codes where the edges of b fall on the extent of a: -2 before it, -1 near its low edge, 0
// inside, 1 near its high edge, 2 beyond it. Nearness is tested first, within the smaller cross
// extent: with a at 10 to 20 and a tolerance of 3, an edge at 22 gives 1 and one at 24 gives 2.
// The result is false when the blocks are apart in both directions.
bool RelateBlocks(const kwLayoutBlock* a, const kwLayoutBlock* b, BlockRelation* rel) {
  const kwRect ra = Oriented(a), rb = Oriented(b);
  const int32_t m = std::min(CrossExtentOr(a), CrossExtentOr(b));
  auto code = [m](int32_t aLow, int32_t aHigh, int32_t edge) {
    if (std::abs(aLow - edge) <= m) return -1;
    if (std::abs(aHigh - edge) <= m) return 1;
    if (edge < aLow) return -2;
    if (aHigh < edge) return 2;
    return 0;
  };
  rel->left = code(ra.left, ra.right, rb.left);
  rel->right = code(ra.left, ra.right, rb.right);
  rel->top = code(ra.top, ra.bottom, rb.top);
  rel->bottom = code(ra.top, ra.bottom, rb.bottom);
  return !((rel->top == 2 || rel->bottom == -2) && (rel->left == 2 || rel->right == -2));
}

// The closing test limits the difference to 3/8 of the reference height when h is 8 and to 2/7
// when it is 7. Heights 16 and 10 pass with 8 (48 against 48) and fail with 7 (32 against 42). For
// type 4 the wider limit needs b to lie within the vertical range of a; two tall blocks may differ
// by a quarter of the larger.
bool LineHeightsMatch(const kwLayoutBlock* a, const kwLayoutBlock* b, int32_t type, const BlockRelation& rel) {
  const RegionEngineState& e = RegionEngine();
  const int32_t c = CrossExtentOr(a), d = CrossExtentOr(b);
  int32_t f = std::max(c, d);
  const int32_t g = std::abs(c - d);
  int32_t h;
  if (type == 4) {
    if (std::min(c, d) >= e.fourHeightLimit) return f >= 4 * g;
    h = (rel.top == -1 || rel.top == 0) && (rel.bottom == 0 || rel.bottom == 1) ? 8 : 7;
  } else {
    // Small heights are too coarse for the ratio, so half the larger is allowed here: 6 and 3
    // pass, 5 and 2 go on to the test below.
    if (f <= 6 && f / 2 >= g) return true;
    h = 8;
    int32_t dd = b->textHeight;
    if (a->type == 3 && b->type == 3)
      dd = f;
    else if (a->type == 3)
      dd = a->textHeight;
    f = std::max<int32_t>(e.typicalTextHeight, dd);
  }
  return f * (h - 5) >= g * h;
}

// Type 9 counts as 4, and type 1 fits whatever the other block is; two other types that differ are
// refused.
bool CanMergeBlocks(const kwLayoutBlock* a, const kwLayoutBlock* b) {
  if (a->vertical != b->vertical) return false;
  int32_t ta = a->type == 9 ? 4 : a->type, tb = b->type == 9 ? 4 : b->type;
  int32_t type;
  if (ta == tb)
    type = ta;
  else if (ta == 1)
    type = tb;
  else if (tb == 1)
    type = ta;
  else
    return false;
  if (Separated(a, b)) return false;
  BlockRelation rel;
  const bool overlap = RelateBlocks(a, b, &rel);
  const kwRect ra = Oriented(a), rb = Oriented(b);
  // Here b starts clearly above or below a, and the gap alone decides, without comparing line
  // heights. Code 2 already means a gap wider than the tolerance; a closer block has code 1 and
  // goes to the line height test instead.
  if (rel.top == 2 || rel.top == -2) {
    const int32_t gap = rel.top == 2 ? rb.top - ra.bottom : ra.top - rb.bottom;
    int32_t allowed = a->textHeight;
    if (type == 4)
      allowed = a->textHeight > 0 ? a->textHeight / 2 : 6;
    else if (allowed <= 0)
      allowed = RegionEngine().defaultGapAllowance;
    return gap <= allowed;
  }
  return overlap && LineHeightsMatch(a, b, type, rel);
}

// The blocks must be apart in exactly one direction, with at least one free row or column. A third
// block counts when it lies wholly in that gap and meets the span the two share: between rows 10
// to 20 and 30 to 40, one at 22 to 28 counts and one at 18 to 25 does not.
bool BlockBetween(const kwLayoutBlock* a, const kwLayoutBlock* b) {
  const kwRect& ra = a->box;
  const kwRect& rb = b->box;
  const int32_t top = std::max(ra.top, rb.top), bottom = std::min(ra.bottom, rb.bottom);
  const int32_t left = std::max(ra.left, rb.left), right = std::min(ra.right, rb.right);
  const bool apartV = top - bottom > 1, apartH = left - right > 1;
  if (apartV == apartH) return false;
  for (const kwLayoutBlock* o = *DoneList(); o; o = o->next) {
    if (o == a || o == b) continue;
    const kwRect& r = o->box;
    if (apartV) {
      if (r.right < left || r.left > right) continue;
      if (r.top > bottom && r.bottom < top) return true;
    } else {
      if (r.bottom < top || r.top > bottom) continue;
      if (r.left > right && r.right < left) return true;
    }
  }
  return false;
}

// Takes the first match in list order, which need not be the nearest. With touch set, maxGap is
// ignored and the areas themselves must touch, as boxes can meet where areas do not.
kwLayoutBlock* FindNeighbour(const kwLayoutBlock* block, int32_t type, bool touch, int32_t maxGap, bool above,
                             bool below, bool left, bool right, int32_t alignPercent, int32_t alignCap) {
  if (above + below + left + right != 1) return nullptr;
  const kwRect& p = block->box;
  const bool vertical = above || below;
  for (kwLayoutBlock* o = *DoneList(); o; o = o->next) {
    if (o == block || o->type != type) continue;
    const kwRect& r = o->box;
    if (vertical ? (r.right < p.left || r.left > p.right) : (r.bottom < p.top || r.top > p.bottom)) continue;
    const int32_t dp = vertical ? p.right - p.left : p.bottom - p.top;
    const int32_t dr = vertical ? r.right - r.left : r.bottom - r.top;
    const int32_t m = alignPercent == 0 ? 0 : std::min<int32_t>(alignCap, alignPercent * (1 + std::min(dp, dr)) / 100);
    const int32_t lowP = vertical ? p.left : p.top, highP = vertical ? p.right : p.bottom;
    const int32_t lowR = vertical ? r.left : r.top, highR = vertical ? r.right : r.bottom;
    // Drops a block shifted past both ends to the same side by more than the slack. Against 10 to
    // 50 with a slack of 10, 25 to 70 is dropped, while 15 to 70 stays.
    if ((lowR < lowP - m && highR < highP - m) || (lowR > lowP + m && highR > highP + m)) continue;
    int32_t gap;
    if (above) {
      if (r.bottom > p.bottom) continue;
      gap = p.top - r.bottom - 1;
    } else if (below) {
      if (r.top < p.top) continue;
      gap = r.top - p.bottom - 1;
    } else if (left) {
      if (r.right > p.right) continue;
      gap = p.left - r.right - 1;
    } else {
      if (r.left < p.left) continue;
      gap = r.left - p.right - 1;
    }
    if (!touch && gap > maxGap) continue;
    if (gap >= 1 && BlockBetween(block, o)) continue;
    if (touch && !Touch(block, o)) continue;
    return o;
  }
  return nullptr;
}

// Each block's middle must lie strictly inside the other's extent, so a small block near the end
// of a large one fails. Overlapping blocks have a negative distance and pass the reach.
bool AdjacentEnough(const kwLayoutBlock* a, const kwLayoutBlock* b, int32_t reach, bool sideBySide, bool stacked) {
  const kwRect ra = Oriented(a), rb = Oriented(b);
  if (sideBySide) {
    const int32_t ma = (ra.top + ra.bottom) / 2, mb = (rb.top + rb.bottom) / 2;
    if (!(rb.top < ma && ma < rb.bottom && ra.top < mb && mb < ra.bottom)) return false;
    return std::max(rb.left - ra.right, ra.left - rb.right) <= reach;
  }
  if (stacked) {
    const int32_t ma = (ra.left + ra.right) / 2, mb = (rb.left + rb.right) / 2;
    if (!(rb.left < ma && ma < rb.right && ra.left < mb && mb < ra.right)) return false;
    return std::max(ra.top - rb.bottom, rb.top - ra.bottom) <= reach;
  }
  return false;
}

// Fills the columns between two blocks over their combined height. Blocks that overlap at least as
// much in columns as in rows get no bridge, nor do blocks with no free column between them.
bool BridgeRect(const kwLayoutBlock* a, const kwLayoutBlock* b, kwRect* out) {
  const kwRect ra = Oriented(a), rb = Oriented(b);
  const int32_t overlapV = std::min(ra.bottom, rb.bottom) - std::max(ra.top, rb.top);
  const int32_t overlapH = std::min(ra.right, rb.right) - std::max(ra.left, rb.left);
  if (overlapV <= overlapH) return false;
  const kwRect& ba = a->area->GetBoxRef();
  const kwRect& bb = b->area->GetBoxRef();
  // Turns exclusive right and bottom edges into inclusive ones. The convention is read from a
  // alone, so both areas have to share it.
  const int32_t ex = a->area->IsInclusive() ? 0 : 1;
  const int32_t left = std::min(ba.right, bb.right) - ex + 1, right = std::max(ba.left, bb.left) - 1;
  const int32_t top = std::min(ba.top, bb.top), bottom = std::max(ba.bottom, bb.bottom) - ex;
  if (left > right || top > bottom) return false;
  *out = kwRect(static_cast<int16_t>(top), static_cast<int16_t>(bottom), static_cast<int16_t>(left),
                static_cast<int16_t>(right));
  return true;
}

void BlocksInRect(const kwLayoutBlock* a, const kwLayoutBlock* b, const kwRect& r, bool* inside, bool* partly) {
  *inside = *partly = false;
  for (const kwLayoutBlock* o = *DoneList(); o; o = o->next) {
    if (o == a || o == b) continue;
    const kwRect& x = o->box;
    if (x.right < r.left || x.left > r.right || x.bottom < r.top || x.top > r.bottom) continue;
    if (x.left >= r.left && x.right <= r.right && x.top >= r.top && x.bottom <= r.bottom)
      *inside = true;
    else
      *partly = true;
  }
}

int32_t MergeSiblingBlocks(bool* joined) {
  *joined = false;
  bool again = true;
  while (again) {
    again = false;
    for (kwLayoutBlock* p = *DoneList(); p && !again; p = p->next) {
      if (p->stripSource < 0) continue;
      for (kwLayoutBlock* q = p->next; q; q = q->next) {
        if (q->stripSource != p->stripSource || !CanMergeBlocks(p, q) || !AreasShareSide(*p->area, *q->area))
          continue;
        // The join clears q, so the inner loop has to be left before its step reads q->next. Pairs
        // refused earlier may fit the grown block, hence the new start.
        if (JoinBlocks(p, &q) == 6) return 6;
        *joined = again = true;
        break;
      }
    }
  }
  return 3;
}

int32_t AttachSmallTextBlocks(bool* joined) {
  *joined = false;
  const int32_t T = RegionEngine().typicalTextHeight;
  kwLayoutBlock* p = *DoneList();
  while (p) {
    kwLayoutBlock* next = p->next;
    if (p->type == 3 && p->length <= T && p->thickness <= T) {
      kwLayoutBlock* below = FindNeighbour(p, 3, true, 0, false, true, false, false, 0, 0);
      if (!below) below = FindNeighbour(p, 4, true, 0, false, true, false, false, 0, 0);
      kwLayoutBlock* above = FindNeighbour(p, 3, true, 0, true, false, false, false, 0, 0);
      if (!above) above = FindNeighbour(p, 4, true, 0, true, false, false, false, 0, 0);
      // With neighbours on both sides nothing tells where the small block belongs, so it stays on
      // its own. The one neighbour must be at least four times as long and twice as thick.
      kwLayoutBlock* d = below && !above ? below : (above && !below ? above : nullptr);
      if (d && d->length >= 4 * p->length && d->thickness >= 2 * p->thickness) {
        kwLayoutBlock* small = p;
        if (JoinBlocks(d, &small) == 6) return 6;
        *joined = true;
        // The block just visited is gone, and the one that took it in may have changed its extent,
        // so the walk begins again.
        next = *DoneList();
      }
    }
    p = next;
  }
  return 3;
}

int32_t MergeHeadlineBlocks(bool sideBySide, bool stacked, bool* joined) {
  *joined = false;
  const int32_t T = RegionEngine().typicalTextHeight;
  bool again = true;
  while (again) {
    again = false;
    for (kwLayoutBlock* p = *DoneList(); p && !again; p = p->next) {
      if (!HeadlineType(p->type)) continue;
      for (kwLayoutBlock* q = p->next; q; q = q->next) {
        if (!HeadlineType(q->type) || p->vertical != q->vertical || !SameColours(p, q) || Separated(p, q)) continue;
        const int32_t small = std::min(p->heightH, q->heightH), large = std::max(p->heightH, q->heightH);
        // The smaller height must be at least two thirds of the larger: 10 and 15 pass, 10 and 16
        // do not.
        if (3 * small < 2 * large) continue;
        int32_t reach;
        if (sideBySide) {
          if (p->countH != q->countH) continue;
          reach = large;
        } else {
          reach = std::min(small / 2, T);
        }
        if (!AdjacentEnough(p, q, reach, sideBySide, stacked)) continue;
        // Areas that do not touch are first connected by a bridge, which is refused if a third
        // block lies in it even partly.
        if (!Touch(p, q)) {
          kwRect bridge;
          if (!BridgeRect(p, q, &bridge)) continue;
          bool inside = false, partly = false;
          BlocksInRect(p, q, bridge, &inside, &partly);
          if (inside || partly) continue;
          if (kwLayoutBlock::AddRect(p, bridge) != kStatusOk) return 6;
          if (!Touch(p, q)) continue;
        }
        if (JoinBlocks(p, &q) == 6) return 6;
        *joined = again = true;
        break;
      }
    }
  }
  return 3;
}

int32_t MergeFacingTextBlocks(bool* joined) {
  *joined = false;
  bool again = true;
  while (again) {
    again = false;
    for (kwLayoutBlock* r = *DoneList(); r && !again; r = r->next) {
      if (r->type != 3) continue;
      kwLayoutBlock* p = FindNeighbour(r, 3, true, 0, false, true, false, false, 25, 32767);
      if (!p || p->vertical != r->vertical || !SameColours(p, r)) continue;
      if (p->textHeight <= 0 || r->textHeight <= 0) continue;
      if (3 * std::min(p->textHeight, r->textHeight) < 2 * std::max(p->textHeight, r->textHeight)) continue;
      kwRect a = Oriented(r), b = Oriented(p);
      a.Include(b);
      bool blocked = false;
      // A further text block reaching into the common box prevents the join, unless some block
      // lies between it and r.
      for (const kwLayoutBlock* o = *DoneList(); o && !blocked; o = o->next) {
        if (o == r || o == p || !o->isText) continue;
        const kwRect x = Oriented(o);
        if (x.right < a.left || x.left > a.right || x.bottom < a.top || x.top > a.bottom) continue;
        if (!BlockBetween(r, o)) blocked = true;
      }
      if (blocked) continue;
      // No break is needed: r is the block that stays, so its next link is still valid, and the
      // flag ends the walk.
      if (JoinBlocks(r, &p) == 6) return 6;
      *joined = again = true;
    }
  }
  return 3;
}

int32_t MergeDoneBlocks() {
  bool joined = false;
  if (MergeSiblingBlocks(&joined) == 6) return 6;
  if (AttachSmallTextBlocks(&joined) == 6) return 6;
  if (MergeHeadlineBlocks(true, false, &joined) == 6) return 6;
  if (MergeHeadlineBlocks(false, true, &joined) == 6) return 6;
  if (MergeFacingTextBlocks(&joined) == 6) return 6;
  return 3;
}
