/*
 * Cuts a layout block in two along a line that follows the page's slant, and builds margin
 * trimming and rule removal on that one cut. SplitBlockAt sets the shared cutting state, splits
 * the block's box and then intersects each half with the real area; its callers decide which half
 * to keep, destroy or file. Trimming takes row and column profiles, turns their nearly blank ends
 * into cut positions and swaps the kept half into the caller's list. Several steps go to an engine
 * hook held by LayoutRoutines() when one is registered and otherwise run a local fallback.
 */
#include "recognizer/layout/structure/blockcut.h"

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"

namespace {

kwLayoutBlock* NewBlock() { return NewLayoutBlock(); }

// The block's profile of black pixels per page row (direction 1) or per
// page column (0) over its box.
int32_t RasterProfile(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count, int16_t* origin) {
  *values = nullptr;
  *count = 0;
  *origin = 0;
  const kwRectSet* area = block->area;
  if (!area || area->Count() == 0) return 5;
  MeasureBlockExtent(block, false);
  const kwRect box = block->area->GetBoxRef();
  // Inclusive areas contain their far edges, others stop one short, so e is taken off: exclusive
  // rows 0 to 30 give hi 29 and n 30.
  const int32_t e = area->IsInclusive() ? 0 : 1;
  const int32_t lo = direction == 1 ? box.top : box.left;
  const int32_t hi = (direction == 1 ? box.bottom : box.right) - e;
  if (hi < lo) return 5;
  const int32_t n = hi - lo + 1;
  auto* v = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, PoolGlobals().ksPool));
  if (!v) return 6;
  const kwPageRaster* raster = LayoutRoutines().raster;
  for (int32_t p = 0; p < n; ++p) {
    int32_t sum = 0;
    const int32_t at = lo + p;
    for (int32_t i = 0; raster && i < area->Count(); ++i) {
      const kwRect& r = *area->GetAt(i);
      if (direction == 1 && at >= r.top && at <= r.bottom - e) sum += raster->CountInRect(r.left, at, r.right - e, at);
      if (direction == 0 && at >= r.left && at <= r.right - e) sum += raster->CountInRect(at, r.top, at, r.bottom - e);
    }
    v[p] = static_cast<int16_t>(sum > 32767 ? 32767 : sum);
  }
  *values = v;
  *count = static_cast<int16_t>(n);
  *origin = static_cast<int16_t>(lo);
  return 3;
}

int32_t Profile(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count, int16_t* origin) {
  if (const auto hook = LayoutRoutines().engine.blockProfile) return hook(block, direction, values, count, origin);
  return RasterProfile(block, direction, values, count, origin);
}

void ReplaceInList(kwLayoutBlock** list, kwLayoutBlock* old, kwLayoutBlock* fresh) {
  if (const auto hook = LayoutRoutines().engine.replaceBlock) {
    hook(list, old, fresh);
    return;
  }
  if (!list) return;
  for (kwLayoutBlock** at = list; *at; at = &(*at)->next) {
    if (*at != old) continue;
    fresh->next = old->next;
    *at = fresh;
    old->next = nullptr;
    return;
  }
}

int32_t SubtractPending(kwLayoutBlock* block, bool* changed) {
  *changed = false;
  kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.subtractListAreas) return s.engine.subtractListAreas(block, s.pendingList, changed);
  // The block may itself be on the pending list, and subtracting its own area would empty it, so
  // it is skipped. A 6 part way leaves the earlier subtractions in place.
  for (kwLayoutBlock* p = s.pendingList; p; p = p->next) {
    if (p == block || !p->area) continue;
    bool c = false;
    if (AreaSubtract(block->area, *p->area, &c) != kStatusOk) return 6;
    *changed = *changed || c;
  }
  return 3;
}

int32_t TrimEmptyRects(kwLayoutBlock* block, bool* changed) {
  *changed = false;
  kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.trimEmptyBlockRects) return s.engine.trimEmptyBlockRects(block, changed);
  const kwPageRaster* raster = s.raster;
  kwRectSet* area = block->area;
  if (!raster || !area) return 3;
  const int32_t e = area->IsInclusive() ? 0 : 1;
  // Going from the last rectangle down keeps the indices still to be visited valid after a
  // deletion.
  for (int32_t i = area->Count() - 1; i >= 0; --i) {
    const kwRect& r = *area->GetAt(i);
    if (raster->CountInRect(r.left, r.top, r.right - e, r.bottom - e) > 0) continue;
    if (area->DeleteAt(i, false) != kStatusOk) return 6;
    *changed = true;
  }
  area->Recompute();
  return 3;
}

// Without the hook this succeeds and leaves the block whole, so a half may then hold rectangles
// that do not touch.
int32_t SeparateComponents(kwLayoutBlock* block) {
  if (const auto hook = LayoutRoutines().engine.separateBlockComponents) return hook(block);
  return 3;
}

}  // namespace

kwLayoutBlock* NewLayoutBlock() {
  auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (b && b->status != 3) {
    PoolDelete(b);
    return nullptr;
  }
  return b;
}

int32_t TrimEmptyBlockRects(kwLayoutBlock* block, bool* changed) { return TrimEmptyRects(block, changed); }

int32_t TakeBlockProfile(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count, int16_t* origin) {
  return Profile(block, direction, values, count, origin);
}

// Follows nextSibling, not the list link next, and reads it before the block is released. Null is
// accepted, so error paths can pass halves that were not made.
void DestroyBlockChain(kwLayoutBlock* block) {
  while (block) {
    kwLayoutBlock* next = block->nextSibling;
    PoolDelete(block);
    block = next;
  }
}

void PrepareCut(const kwLayoutBlock* block, int32_t direction) {
  // The layout routines' direction is the cut's: columns when the direction
  // equals the block's line direction flag.
  SetLayoutDirection(block, direction);
  // With vertical 0, direction 0 cuts at a column and direction 1 at a row; with vertical 1 the
  // two change places.
  LayoutRoutines().CutAlongColumns = direction == block->vertical ? 1 : 0;
}

// Takes no direction, so PrepareCut has to run first. It splits the whole bounding box, so the
// halves can cover cells the block never had until SplitBlockAt intersects them with its area.
int32_t SplitBlockArea(kwLayoutBlock* block, int16_t position, kwLayoutBlock** firstOut, kwLayoutBlock** secondOut) {
  *firstOut = *secondOut = nullptr;
  kwRect box = block->area->GetBoxRef();
  if (!block->area->IsInclusive()) {
    box.bottom = static_cast<int16_t>(box.bottom - 1);
    box.right = static_cast<int16_t>(box.right - 1);
  }
  kwRectSet* firstArea = nullptr;
  kwRectSet* secondArea = nullptr;
  const int32_t r = SplitRectAtDeskewedLine(box, position, &firstArea, &secondArea, true, nullptr);
  if (r != 3) return r;
  kwLayoutBlock* first = NewBlock();
  kwLayoutBlock* second = first ? NewBlock() : nullptr;
  if (!first || !second || AreaMoveRects(first->area, &firstArea, true) != kStatusOk ||
      AreaMoveRects(second->area, &secondArea, true) != kStatusOk) {
    AreaDeleteChain(&firstArea);
    AreaDeleteChain(&secondArea);
    if (first) PoolDelete(first);
    if (second) PoolDelete(second);
    return 6;
  }
  for (kwLayoutBlock* b : {first, second}) {
    b->parentNumber = block->number;
    b->parentAttribute = block->parentAttribute;
    b->parentClass = block->lineClass;
    b->parentTextHeight = block->textHeight;
    b->parentHeightH = block->heightH;
    b->parentCountB = block->countB;
    b->vertical = block->vertical;
    b->hasColour = block->hasColour;
    b->colour = block->colour;
    b->foreColour = block->foreColour;
  }
  *firstOut = first;
  *secondOut = second;
  return 3;
}

int32_t SplitBlockAt(kwLayoutBlock* block, int32_t direction, int16_t position, kwLayoutBlock** firstOut,
                     kwLayoutBlock** secondOut, bool analyseFirst, bool analyseSecond) {
  *firstOut = *secondOut = nullptr;
  PrepareCut(block, direction);
  kwLayoutRoutineState& s = LayoutRoutines();
  if (!block->area) return 5;
  bool connected = false;
  if (AreaIsConnected(*block->area, &connected, &s.cutScratch, &s.cutScratchCapacity) != kStatusOk) return 6;
  if (!connected) return 5;
  // The box is measured afresh so that it is in deskewed positions, like the position it is
  // compared with. Both bounds are strict: in a box of rows 0 to 19, a cut at 0 or 19 is refused.
  MeasureBlockExtent(block, true);
  const kwRect& box = block->box;
  const bool columns = s.CutAlongColumns != 0;
  const bool inside = columns ? box.left < position && position < box.right : box.top < position && position < box.bottom;
  if (!inside) return 5;
  kwLayoutBlock* first = nullptr;
  kwLayoutBlock* second = nullptr;
  const int32_t r = SplitBlockArea(block, position, &first, &second);
  if (r != 3) return r;
  auto drop = [&](int32_t result) {
    DestroyBlockChain(first);
    DestroyBlockChain(second);
    return result;
  };
  if (AreaIntersect(first->area, *block->area, nullptr) != kStatusOk ||
      AreaIntersect(second->area, *block->area, nullptr) != kStatusOk)
    return drop(6);
  // A line inside the box can still leave an irregular area wholly on one side.
  if (first->area->Count() == 0 || second->area->Count() == 0) return drop(5);
  if (SeparateComponents(first) == 6 || SeparateComponents(second) == 6) return drop(6);
  *firstOut = first;
  *secondOut = second;
  struct Side {
    kwLayoutBlock* block;
    bool analyse;
  } sides[] = {{first, analyseFirst}, {second, analyseSecond}};
  // The outputs are already set here, so a 6 from the analysis leaves the caller two blocks to
  // destroy. A side without ink is measured but not analysed.
  for (const Side& side : sides) {
    if (!side.analyse) continue;
    MeasureBlockDensity(side.block);
    if (side.block->blackPixels > 0 && kwLayoutBlock::AnalyseLines(side.block, 0, false) == 6) return 6;
  }
  return 3;
}

// Values of 0 and 1 both count as blank, so single specks do not end a margin. For 0 0 1 0 1 7 7
// the first larger value is at 5, giving lead 4 and a wide lead; the last is at 6, giving trail 7,
// which equals count, so there is no trailing margin. With result 5 the outputs are not written.
int32_t FindProfileMargins(const int16_t* values, int16_t count, int16_t* leadOut, int16_t* trailOut, bool* wideLead,
                           bool* wideTrail) {
  int32_t lead = -1;
  for (int32_t i = 0; values && i < count; ++i)
    if (values[i] > 1) {
      lead = i;
      break;
    }
  if (lead < 0) return 5;
  int32_t trail = lead;
  for (int32_t i = count - 1; i >= 0; --i)
    if (values[i] > 1) {
      trail = i;
      break;
    }
  *leadOut = static_cast<int16_t>(lead - 1);
  *trailOut = static_cast<int16_t>(trail + 1);
  // A margin is wide when more than four positions hold at most one pixel,
  // at either end alike.
  *wideLead = lead > 4;
  *wideTrail = count - (trail + 1) > 4;
  return 3;
}

namespace {

// Cuts the wide margins of one profile direction off *block; changed is set
// when a cut was made. 3, or 6.
int32_t CutMargins(kwLayoutBlock** blockRef, kwLayoutBlock** list, int32_t profileDirection, bool* changed) {
  kwLayoutBlock* block = *blockRef;
  int16_t* values = nullptr;
  int16_t count = 0, origin = 0;
  const int32_t p = Profile(block, profileDirection, &values, &count, &origin);
  if (p == 6) return 6;
  if (p != 3) return 3;
  int16_t lead = -1, trail = count;
  bool wideLead = false, wideTrail = false;
  const int32_t m = FindProfileMargins(values, count, &lead, &trail, &wideLead, &wideTrail);
  PoolFree(values);
  if (m != 3) return 3;
  // The row profile is cut at rows, the column profile at columns.
  const int32_t direction = profileDirection == 1 ? (block->vertical ? 0 : 1) : block->vertical;
  // Positions are profile index plus origin, so the first cut does not shift the second. The
  // position itself goes to the second half: with origin 0 and ink from row 5, lead is 4, rows 0
  // to 3 go and row 4 stays.
  struct Cut {
    bool wanted;
    int32_t position;
    bool marginFirst;
  } cuts[] = {{wideLead, lead + origin, true}, {wideTrail, trail + origin, false}};
  for (const Cut& c : cuts) {
    if (!c.wanted) continue;
    kwLayoutBlock* first = nullptr;
    kwLayoutBlock* second = nullptr;
    const int32_t r = SplitBlockAt(block, direction, static_cast<int16_t>(c.position), &first, &second, false, false);
    if (r == 6) return 6;
    if (r != 3) continue;
    DestroyBlockChain(c.marginFirst ? first : second);
    kwLayoutBlock* kept = c.marginFirst ? second : first;
    ReplaceInList(list, block, kept);
    // The old block has left the list; the kept portion stands for it.
    PoolDelete(block);
    block = kept;
    *blockRef = block;
    *changed = true;
  }
  return 3;
}

}  // namespace

// The first pass only measures, so a block with no value above 1 in either direction returns uncut
// and unmarked. CutMargins then takes each profile again, because an earlier cut may have put a
// new block in *blockRef.
int32_t TrimBlockMargins(kwLayoutBlock** blockRef, kwLayoutBlock** list, bool checkPending) {
  kwLayoutBlock* block = *blockRef;
  if (!block || block->profileSplitDone) return 3;
  // A cut makes a new block that carries only parent fields and a few others, so the block's own
  // parameters are saved before and put back on the block that remains.
  kwLayoutBlock::SaveSplitParams(block);
  bool anyWide = false;
  for (int32_t direction : {1, 0}) {
    int16_t* values = nullptr;
    int16_t count = 0, origin = 0;
    const int32_t p = Profile(block, direction, &values, &count, &origin);
    if (p == 6) return 6;
    if (p != 3) return 3;
    int16_t lead = 0, trail = 0;
    bool wideLead = false, wideTrail = false;
    const int32_t m = FindProfileMargins(values, count, &lead, &trail, &wideLead, &wideTrail);
    PoolFree(values);
    if (m != 3) return 3;
    anyWide = anyWide || wideLead || wideTrail;
  }
  bool changed = false;
  if (anyWide) {
    for (int32_t direction : {1, 0})
      if (CutMargins(blockRef, list, direction, &changed) == 6) return 6;
    block = *blockRef;
  }
  // Rectangles without ink are dropped whenever a wide margin was seen, even if the cuts were
  // refused. Pending areas go first, so ink is counted only in what is left.
  if (anyWide || checkPending) {
    bool c = false;
    if (checkPending) {
      if (SubtractPending(block, &c) == 6) return 6;
      changed = changed || c;
    }
    if (anyWide) {
      if (TrimEmptyRects(block, &c) == 6) return 6;
      changed = changed || c;
    }
    if (changed) {
      kwLayoutBlock::RestoreSplitParams(block);
      MeasureBlockDensity(block);
      if (kwLayoutBlock::ReanalyseLines(block, 0) == 6) return 6;
    }
  }
  // Set even when nothing was wide, so a later call does not take the profiles again.
  block->profileSplitDone = 1;
  return 3;
}

int32_t CutOffRulePortion(kwLayoutBlock* block, int16_t position, int32_t direction, bool takeFirst,
                          int32_t orientation, kwLayoutBlock** rest) {
  *rest = nullptr;
  kwLayoutBlock* first = nullptr;
  kwLayoutBlock* second = nullptr;
  const int32_t r = SplitBlockAt(block, direction, position, &first, &second, true, true);
  // Both sides are analysed, so a 6 may arrive with blocks already set; after a 5 both are null.
  if (r == 6) {
    DestroyBlockChain(first);
    DestroyBlockChain(second);
  }
  if (r != 3) return r;
  kwLayoutBlock* portion = takeFirst ? first : second;
  kwLayoutBlock* other = takeFirst ? second : first;
  const kwRect& box = portion->area->GetBoxRef();
  const int32_t width = box.right - box.left, height = box.bottom - box.top;
  const bool across = (orientation == 0 && direction == 1) || (orientation == 1 && direction == 0);
  const int32_t longSide = across ? width : height, thin = across ? height : width;
  kwLayoutRoutineState& s = LayoutRoutines();
  const int32_t h = s.typicalTextHeight;
  // With a text height of 4, a strip 39 long and 1 thin passes the first test, as 1 < 4 and 16 <
  // 39, and becomes 8. One 39 long and 19 thick fails both and becomes 6. The second test admits
  // strips up to two text heights thick if they are at least eight times as long.
  const int32_t type = (thin < h && 4 * h < longSide) || (2 * h >= thin && longSide >= 8 * thin) ? 8 : 6;
  portion->frameGroup = s.frameNumber;
  int32_t entered = 3;
  if (s.engine.splitBlockIntoParts) {
    entered = s.engine.splitBlockIntoParts(portion, portion->pendingTests, 21, type);
  } else {
    kwLayoutBlock::AdjustPercent(portion, type, 100);
    portion->originCode = 21;
    portion->next = s.doneList;
    s.doneList = portion;
  }
  if (entered == 6) {
    DestroyBlockChain(first);
    DestroyBlockChain(second);
    return 6;
  }
  *rest = other;
  return 3;
}
