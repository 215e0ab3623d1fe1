/*
 * Reworks the rectangle set of a layout block in place and keeps the block's list in step with it.
 * TidyBlock drives the rest: it trims rectangles without ink, splits an area that is no longer one
 * piece, then reanalyses the block and inserts the new parts. Between those steps the parts hang
 * behind the block as a nextSibling group, outside the list; SubtractOverlaps leaves such a group
 * to its caller. Measuring, inserting and removing go through one shared table of hooks with plain
 * fallbacks.
 */
#include "recognizer/layout/lines/blockarea.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// The table is a static, so its hooks would outlive a state reset; assigning a fresh one nulls the
// pointers and brings the fallbacks back.
void ResetBlockListServices() { BlockListServices() = kwBlockListServices{}; }

void Density(kwLayoutBlock* block) {
  const kwBlockListServices& s = BlockListServices();
  if (s.computeDensity)
    s.computeDensity(block);
  else
    MeasureBlockDensity(block);
}

// The block argument must be the caller's own variable, not a link of the list, because the link
// is rewritten before *block is destroyed. The fallback nulls that variable once the block is
// found and leaves it alone if the block isn't in the list.
void Remove(kwLayoutBlock** list, kwLayoutBlock** block) {
  const kwBlockListServices& s = BlockListServices();
  if (s.removeBlock) {
    s.removeBlock(list, block, true);
    return;
  }
  for (kwLayoutBlock** at = list; at && *at; at = &(*at)->next)
    if (*at == *block) {
      *at = (*block)->next;
      PoolDelete(*block);
      *block = nullptr;
      return;
    }
}

int32_t Insert(kwLayoutBlock** list, kwLayoutBlock* block, int32_t tests, int32_t code, int32_t type) {
  const kwBlockListServices& s = BlockListServices();
  if (s.insertBlock) return s.insertBlock(list, block, tests, code, type, false);
  // The fallback has no use for tests, code and type, and it can't fail.
  kwLayoutBlock** at = list;
  while (*at) at = &(*at)->next;
  block->next = nullptr;
  *at = block;
  return 3;
}

bool RectHasInk(const kwRectSet& area, const kwRect& r) {
  const kwPageRaster* raster = LayoutRoutines().raster;
  // Without a raster every rectangle counts as empty, so a forced trim would strip an area down to
  // a single rectangle.
  if (!raster) return false;
  // CountInRect is given inclusive ends: a right end of 10 in an exclusive area is passed as 9.
  const int32_t e = area.IsInclusive() ? 0 : 1;
  return raster->CountInRect(r.left, r.top, r.right - e, r.bottom - e) > 0;
}

// The classification of a block of a group as it enters a list anew.
void ResetClassification(kwLayoutBlock* b) {
  kwLayoutBlock::AdjustPercent(b, 0, 100);
  // TidyBlock passes the same value to Insert as tests.
  b->pendingTests = 15;
  b->lineClass = 1;
  b->textHeight = 0;
  b->countG = b->countH = b->heightH = 0;
  b->firstH = -1;
  b->lineExtent = b->bandExtent = 0;
  b->minStartValue = b->lineStatA = b->meanStartValue = b->lineStatB = 0;
  b->countPassG = b->countB = b->countGapBefore = 0;
  b->massG = b->massB = 0;
}

}  // namespace

Status AreaConnected(const kwRectSet& area, bool* connected) {
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  Status s = AreaIsConnected(area, connected, &scratch, &capacity);
  FreeAreaScratch(&scratch, &capacity);
  return s;
}

kwBlockListServices& BlockListServices() {
  static kwBlockListServices services;
  static bool registered = false;
  if (!registered) {
    // The flag lies outside the table, so a reset doesn't clear it and the callback is registered
    // once.
    registered = true;
    RegisterStateReset(ResetBlockListServices);
  }
  return services;
}

int32_t TrimEmptyBlockRects(kwLayoutBlock* block, bool force, bool* changed) {
  *changed = false;
  kwRectSet* area = block->area;
  if (!area || area->Count() <= 1) return 3;
  bool connected = false;
  if (AreaConnected(*area, &connected) != kStatusOk) return 6;
  if (!force && !connected) return 4;
  bool removed = false;
  // Each removal restarts the scan, since the indexes have shifted and a former bridge may now be
  // free to go. With ink only in A of a row A, B, C, B first stays because it holds C; once C is
  // gone, B can go too.
  for (bool again = true; again && area->Count() > 1;) {
    again = false;
    for (int32_t i = 0; i < area->Count() && area->Count() > 1; ++i) {
      kwRect* r = area->GetAt(i);
      if (RectHasInk(*area, *r)) continue;
      if (force) {
        area->DeleteAt(i, false);
      } else {
        area->Remove(r, false);
        Status s = AreaConnected(*area, &connected);
        if (s != kStatusOk || !connected) {
          // It holds the rest together (or the test failed): it goes back.
          const int32_t before = area->Count();
          // An Add that succeeds without raising the count hasn't taken the rectangle, so it is
          // still ours to destroy, as after a failed Add.
          if (area->Add(r) != kStatusOk || area->Count() == before) PoolDelete(r);
          if (s != kStatusOk) return 6;
          continue;
        }
        PoolDelete(r);
      }
      removed = again = true;
      break;
    }
  }
  if (!removed) return 3;
  *changed = true;
  area->Recompute();
  if (area->Count() > 0) Density(block);
  kwLayoutBlock::FreeLineEntries(block);
  return 3;
}

int32_t SplitBlockArea(kwLayoutBlock* block) {
  if (!block->area) return 3;
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  Status s = AreaSplitConnected(block->area, &scratch, &capacity);
  FreeAreaScratch(&scratch, &capacity);
  if (s != kStatusOk) return 6;
  if (!block->area->nextArea) return 3;
  kwRectSet* chain = block->area;
  // The block starts again with an empty area, so the loop can fill it from the first part just as
  // it fills the new blocks. If this allocation fails, the block gets the whole chain back.
  block->area = NewArea(chain->IsInclusive());
  if (!block->area) {
    block->area = chain;
    return 6;
  }
  kwLayoutBlock* tail = block;
  int32_t result = 3;
  for (kwRectSet* part = chain; part;) {
    kwRectSet* next = part->nextArea;
    // Cutting the part off first lets the failure paths delete the part and the remaining chain
    // separately.
    part->nextArea = part->prevArea = nullptr;
    if (next) next->prevArea = nullptr;
    kwLayoutBlock* receiver = block;
    if (part != chain) {
      receiver = new (PoolGlobals().ksPool) kwLayoutBlock();
      if (!receiver || receiver->status != 3) {
        PoolDelete(receiver);
        AreaDeleteChain(&part);
        AreaDeleteChain(&next);
        result = 6;
        break;
      }
      receiver->hasColour = block->hasColour;
      receiver->colour = block->colour;
      receiver->foreColour = block->foreColour;
      receiver->slant = block->slant;
      receiver->type = block->type;
      receiver->confidence = block->confidence;
      receiver->isText = block->isText;
      receiver->rasterAttribute = block->rasterAttribute;
      receiver->vertical = block->vertical;
      receiver->parentNumber = block->number;
      // The new block remembers two generations: with number 7 and parentNumber 3 on the split
      // block, it gets parentNumber 7 and parentAttribute 3.
      receiver->parentAttribute = block->parentNumber;
      receiver->parentClass = block->lineClass;
      receiver->parentTextHeight = block->textHeight;
      receiver->parentHeightH = block->heightH;
      receiver->parentCountB = block->countB;
      // Linked before its rectangles arrive, so a failed move still leaves the new block reachable
      // through the group.
      tail->nextSibling = receiver;
      receiver->prevSibling = tail;
      tail = receiver;
    }
    if (AreaMoveRects(receiver->area, &part, true) != kStatusOk) {
      AreaDeleteChain(&part);
      AreaDeleteChain(&next);
      result = 6;
      break;
    }
    Density(receiver);
    kwLayoutBlock::FreeLineEntries(receiver);
    part = next;
  }
  tail->nextSibling = nullptr;
  return result;
}

int32_t SubtractOverlaps(kwLayoutBlock* block, kwLayoutBlock* list, bool* changed) {
  *changed = false;
  for (kwLayoutBlock* other = list; other; other = other->next) {
    // The block's own area is tested on each turn because an earlier subtraction may have emptied
    // it.
    if (other == block || !other->area || !block->area || block->area->Count() == 0) continue;
    bool c = false;
    if (AreaSubtract(block->area, *other->area, &c) != kStatusOk) return 6;
    if (c && block->area->Count() > 0 && SplitBlockArea(block) == 6) return 6;
    *changed = *changed || c;
  }
  return 3;
}

int32_t TidyBlock(kwLayoutBlock** list, kwLayoutBlock** blockRef) {
  kwLayoutBlock* block = *blockRef;
  if (!block->area || block->area->Count() == 0) {
    Remove(list, blockRef);
    return 3;
  }
  // A block that already heads a group was split earlier, so its parts go straight to the loop
  // below.
  if (!block->nextSibling) {
    bool changed = false;
    if (TrimEmptyBlockRects(block, true, &changed) == 6) return 6;
    if (block->area->Count() == 0) {
      Remove(list, blockRef);
      return 3;
    }
    if (SplitBlockArea(block) == 6) return 6;
  }
  // A whole block of several rectangles leaves here with its classification intact; one with a
  // single rectangle goes on to be reset and reanalysed.
  if (!block->nextSibling && block->area->Count() > 1) {
    bool connected = false;
    if (AreaConnected(*block->area, &connected) != kStatusOk) return 6;
    if (connected) return 3;
    if (SplitBlockArea(block) == 6) return 6;
  }
  const int32_t code = block->originCode;
  for (kwLayoutBlock* b = block; b;) {
    kwLayoutBlock* next = b->nextSibling;
    b->nextSibling = b->prevSibling = nullptr;
    b->profileSplitDone = 0;
    Density(b);
    ResetClassification(b);
    // The head is in the list already and is only reanalysed; inserting it as well would link it
    // twice.
    const int32_t r = b == block ? kwLayoutBlock::ReanalyseLines(b, 0) : Insert(list, b, 15, code, 0);
    if (r == 6) {
      // The parts not yet inserted stay a group behind the failing one.
      if (next) next->prevSibling = nullptr;
      b->nextSibling = next;
      return 6;
    }
    b = next;
  }
  return 3;
}
