/*
 * Keeps the engine's pending and done lists of layout blocks and cuts a block whose area falls
 * into separate pieces into one block per piece. Insertion measures density, picks the list from
 * it when the caller names none, numbers the block and then analyses its lines. Blocks on a list
 * are chained by next, while pieces of one block are tied by nextSibling, and insertion takes such
 * a group in one call. Functions with a result code return 3 for success and 6 for failure, after
 * which some pieces may already be on a list.
 */
#include "recognizer/layout/regionfind/blocklists.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/areaalgebra.h"

namespace {

// The insertion code of a block cut from another.
constexpr int32_t kCutInsertion = 19;
constexpr int32_t kPictureType = 6;

// Returns the null link at the end, so appending to an empty list needs no special case.
kwLayoutBlock** Tail(kwLayoutBlock** list) {
  while (*list) list = &(*list)->next;
  return list;
}

// The link that holds the block, or null.
kwLayoutBlock** LinkOf(kwLayoutBlock** list, const kwLayoutBlock* block) {
  for (; *list; list = &(*list)->next)
    if (*list == block) return list;
  return nullptr;
}

void DeleteChain(kwRectSet** chain) { AreaDeleteChain(chain); }

// Takes the first area off a chain.
kwRectSet* PopArea(kwRectSet** chain) {
  kwRectSet* part = *chain;
  if (!part) return nullptr;
  *chain = part->nextArea;
  // The part must stand alone: callers pass it to DeleteChain, which would otherwise free the rest
  // of the chain with it.
  part->nextArea = nullptr;
  part->prevArea = nullptr;
  if (*chain) (*chain)->prevArea = nullptr;
  return part;
}

// Whether the area is one connected piece: an area heading a chain is not,
// an empty one is. -100, or 9011.
Status IsConnected(const kwRectSet* area, bool* connected) {
  if (area->nextArea) {
    *connected = false;
    return kStatusOk;
  }
  if (area->Count() == 0) {
    *connected = true;
    return kStatusOk;
  }
  RegionEngineState& e = RegionEngine();
  return AreaIsConnected(*area, connected, &e.areaScratch, &e.areaScratchCapacity);
}

// The connected parts of the block's area as a chain, the block's area left
// empty (a new one when the old area was the chain's head). Null when out of memory.
kwRectSet* TakeParts(kwLayoutBlock* block) {
  // Both ways allocate before they touch the block: a chain is handed over once its replacement
  // exists, and a single area is split as a copy and emptied only after the split succeeds. A null
  // result thus leaves the block as it was.
  if (block->area->nextArea) {
    kwRectSet* fresh = NewArea(true);
    if (!fresh) return nullptr;
    kwRectSet* chain = block->area;
    block->area = fresh;
    return chain;
  }
  kwRectSet* copy = CopyArea(*block->area);
  if (!copy) return nullptr;
  RegionEngineState& e = RegionEngine();
  if (AreaSplitConnected(copy, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk) {
    DeleteChain(&copy);
    return nullptr;
  }
  block->area->RemoveAll();
  return copy;
}

// A new block holding the part's rectangles with the old block's parameters; null when out of memory.
kwLayoutBlock* BlockOfPart(const kwLayoutBlock* old, kwRectSet** part) {
  auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!b) return nullptr;
  // The constructor reports success as status 3. Whatever remains in the part after this call is
  // the caller's to delete.
  if (b->status != 3 || AreaMoveRects(b->area, part, true) != kStatusOk) {
    PoolDelete(b);
    return nullptr;
  }
  CopyBlockParams(old, b);
  return b;
}

}  // namespace

int16_t ComputeBlockDensity(kwLayoutBlock* block) {
  static const kwSlope kLevel{};
  ComputeBlockExtent(block, &kLevel, false, &block->box);
  MeasureBlockDensity(block);
  return block->blackPercent;
}

void ResetBlockClassification(kwLayoutBlock* b) {
  kwLayoutBlock::AdjustPercent(b, 0, 100);
  b->pendingTests = 15;
  b->lineClass = 1;
  b->textHeight = 0;
  b->widenGaps = 0;
  b->countG = b->countH = b->heightH = 0;
  b->firstH = -1;
  b->countPassG = b->countB = b->countGapBefore = 0;
  b->massG = b->massB = 0;
  b->minStartValue = b->meanStartValue = b->lineStatA = b->lineStatB = 0;
  b->lineExtent = b->bandExtent = 0;
}

int32_t InsertBlock(kwLayoutBlock** list, kwLayoutBlock* block, int32_t directionTests, int32_t insertionCode,
                    int32_t layoutType, bool reanalyse) {
  RegionEngineState& e = RegionEngine();
  e.inserted = 0;
  block->next = nullptr;
  // The block goes on no list here although the result is 3, so it stays with the caller.
  if (!block->area || block->area->Count() == 0) return 3;
  const bool group = block->nextSibling != nullptr;
  for (kwLayoutBlock* b = block; b; b = group ? b->nextSibling : nullptr) {
    // Tail follows next until null, so a stale link would drag other blocks into the list.
    b->next = nullptr;
    b->pendingTests = directionTests;
    b->originCode = insertionCode;
    ComputeBlockDensity(b);
    kwLayoutBlock** target = list;
    int32_t type = layoutType;
    if (!target) {
      // The choice is made per block, so siblings may land on different lists. With a limit of 40,
      // a density of 41 goes to the done list as a picture and 40 goes to pending.
      if (b->blackPercent > e.textDensityLimit) {
        target = DoneList();
        type = kPictureType;
      } else {
        target = PendingList();
      }
    }
    if (group) ResetBlockClassification(b);
    *Tail(target) = b;
    const bool done = target == DoneList();
    // A block entering the pending list always gets a fresh number; one entering the done list
    // keeps a number it already has.
    if (!done || b->number == 0) b->number = ++e.nextBlockId;
    const int32_t r = reanalyse ? kwLayoutBlock::ReanalyseLines(b, 0) : kwLayoutBlock::AnalyseLines(b, 0, false);
    // The block is already linked at this point, so a caller must not free it without checking the
    // lists.
    if (r == 6) return 6;
    if (done && b->type == 0) kwLayoutBlock::AdjustPercent(b, type, 90);
    if (insertionCode == kCutInsertion) b->engineFlag = 1;
  }
  return 3;
}

kwLayoutBlock* FindBlock(kwLayoutBlock* const* list, const kwLayoutBlock* block) {
  for (kwLayoutBlock* b = *list; b; b = b->next)
    if (b == block) return b;
  return nullptr;
}

// Does nothing, not even destroy, when the block is not on the list. The caller must pass its own
// pointer variable, not a link of the list, because the unlinking store would change it before it
// is used again.
void RemoveBlock(kwLayoutBlock** list, kwLayoutBlock** block, bool destroy) {
  kwLayoutBlock** link = *block ? LinkOf(list, *block) : nullptr;
  if (!link) return;
  *link = (*block)->next;
  (*block)->next = nullptr;
  if (destroy) {
    PoolDelete(*block);
    *block = nullptr;
  }
}

int32_t RetireBlock(kwLayoutBlock* block) {
  kwLayoutBlock** link = LinkOf(PendingList(), block);
  if (!link) return 3;
  *link = block->next;
  // The pending link has taken over the old next above; it must be null now that the block becomes
  // the last one.
  block->next = nullptr;
  *Tail(DoneList()) = block;
  return 3;
}

void ReplaceBlock(kwLayoutBlock** list, kwLayoutBlock** oldBlock, kwLayoutBlock* newBlock) {
  kwLayoutBlock** link = *oldBlock ? LinkOf(list, *oldBlock) : nullptr;
  if (!link || !newBlock) return;
  // The new block takes the old one's place in the order. It must not be on a list already, since
  // its next is overwritten.
  newBlock->next = (*oldBlock)->next;
  *link = newBlock;
  PoolDelete(*oldBlock);
  *oldBlock = nullptr;
}

void InheritBlockParams(const kwLayoutBlock* parent, kwLayoutBlock* child) {
  // The reset must come first: it zeroes widenGaps, which is then taken from the parent.
  ResetBlockClassification(child);
  child->vertical = parent->vertical;
  child->slant = parent->slant;
  child->hasColour = parent->hasColour;
  child->colour = parent->colour;
  child->foreColour = parent->foreColour;
  child->widenGaps = parent->widenGaps;
  child->widenGapsLess = parent->widenGapsLess;
  child->parentNumber = parent->number;
  child->parentClass = parent->lineClass;
  child->parentTextHeight = parent->textHeight;
  child->parentHeightH = parent->heightH;
  child->parentCountB = parent->countB;
}

// Makes a piece a peer of the old block, not its child: the block's own measures are copied and
// the parent fields passed on, where InheritBlockParams resets the measures and fills the parent
// fields from the parent itself.
void CopyBlockParams(const kwLayoutBlock* from, kwLayoutBlock* to) {
  to->textHeight = from->textHeight;
  to->pendingTests = from->pendingTests;
  to->lineClass = from->lineClass;
  to->widenGaps = from->widenGaps;
  to->vertical = from->vertical;
  to->slant = from->slant;
  to->parentClass = from->parentClass;
  to->parentTextHeight = from->parentTextHeight;
  to->parentHeightH = from->parentHeightH;
  to->parentCountB = from->parentCountB;
  to->frameGroup = from->frameGroup;
  to->hasColour = from->hasColour;
  to->colour = from->colour;
  to->foreColour = from->foreColour;
}

int32_t SplitBlockIntoParts(kwLayoutBlock** list, kwLayoutBlock* block, int32_t directionTests,
                            int32_t insertionCode, int32_t layoutType) {
  if (block->nextSibling) {
    for (kwLayoutBlock* b = block; b;) {
      kwLayoutBlock* next = b->nextSibling;
      // With the sibling links cleared, InsertBlock takes this block alone and not the rest of the
      // group.
      b->nextSibling = b->prevSibling = nullptr;
      if (InsertBlock(list, b, directionTests, insertionCode, layoutType, true) == 6) {
        // The rest of the group stays together with the caller.
        if (next) next->prevSibling = nullptr;
        return 6;
      }
      b = next;
    }
    return 3;
  }
  if (!block->area) return 6;
  bool connected = true;
  if (IsConnected(block->area, &connected) != kStatusOk) return 6;
  if (connected) return InsertBlock(list, block, directionTests, insertionCode, layoutType, false);
  kwRectSet* chain = TakeParts(block);
  if (!chain) return 6;
  // Stops at the last piece, which goes back into the original block, so the caller's pointer
  // stays valid. Three pieces give two new blocks plus the original.
  while (chain && chain->nextArea) {
    kwRectSet* part = PopArea(&chain);
    kwLayoutBlock* b = BlockOfPart(block, &part);
    if (part) DeleteChain(&part);
    if (!b) {
      DeleteChain(&chain);
      return 6;
    }
    if (InsertBlock(list, b, directionTests, insertionCode, layoutType, true) == 6) {
      // A failed line analysis leaves the piece linked, and freeing it then would leave a dangling
      // entry; it may be on either list when the caller named none.
      if (!FindBlock(list ? list : PendingList(), b) && !FindBlock(DoneList(), b)) PoolDelete(b);
      DeleteChain(&chain);
      return 6;
    }
  }
  bool changed = false;
  const Status united = chain ? AreaUnite(block->area, *chain, &changed) : kStatusOk;
  // Freed before the status is checked, so a failed union does not leak it.
  DeleteChain(&chain);
  if (united != kStatusOk) return 6;
  return InsertBlock(list, block, directionTests, insertionCode, layoutType, true);
}

int32_t SeparateBlockComponents(kwLayoutBlock** blockRef) {
  kwLayoutBlock* old = *blockRef;
  if (!old || !old->area) return 6;
  bool connected = true;
  if (IsConnected(old->area, &connected) != kStatusOk) return 6;
  if (connected) return 3;
  kwRectSet* chain = TakeParts(old);
  if (!chain) return 6;
  kwLayoutBlock* head = nullptr;
  while (chain) {
    kwRectSet* part = PopArea(&chain);
    kwLayoutBlock* b = BlockOfPart(old, &part);
    if (part) DeleteChain(&part);
    if (!b) {
      DeleteChain(&chain);
      while (head) {
        kwLayoutBlock* next = head->nextSibling;
        PoolDelete(head);
        head = next;
      }
      return 6;
    }
    // Pieces are pushed at the front, so a chain A, B, C becomes the group C, B, A.
    b->nextSibling = head;
    if (head) head->prevSibling = b;
    head = b;
  }
  // The old block is needed until here, as each piece copies its parameters. It must not be on a
  // list, since no next link is repaired.
  PoolDelete(old);
  *blockRef = head;
  return 3;
}
