/*
 * Cuts the page block into smaller blocks on the pending list and measures the heavily inked areas
 * of the page. On a page of one colour the white found by FindWhiteArea is subtracted from the
 * page area, and the parts that come loose become blocks; on a coloured page scaled colour
 * clusters take that role. SegmentPageByWhite drives both ways and then reviews the pending
 * blocks. Areas are chains linked by nextArea. The raster, window thresholds and scratch buffer
 * are shared through RegionEngine(), so the raster must be set there first.
 */
#include "recognizer/layout/regionfind/pagesegment.h"

#include <algorithm>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/lines/areatidy.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/regionfind/areacontact.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/gridselect.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

Status IsConnectedSet(const kwRectSet& area, bool* connected) {
  RegionEngineState& e = RegionEngine();
  return AreaIsConnected(area, connected, &e.areaScratch, &e.areaScratchCapacity);
}

Status SplitConnected(kwRectSet* area) {
  RegionEngineState& e = RegionEngine();
  return AreaSplitConnected(area, &e.areaScratch, &e.areaScratchCapacity);
}

// The area split into a chain when it is not connected: -100 or 9011.
Status SplitWhenApart(kwRectSet* area) {
  // One rectangle cannot fall apart, so an area of none or one skips the test and keeps the
  // initial answer of connected.
  bool connected = true;
  if (area->Count() > 1) {
    if (IsConnectedSet(*area, &connected) != kStatusOk) return kStatusNoMemory;
    if (!connected && SplitConnected(area) != kStatusOk) return kStatusNoMemory;
  }
  return kStatusOk;
}

// One rectangle over all cells with inclusive edges: 100 rows give 0 to 99. The caller owns the
// area; null means that it could not be built.
kwRectSet* WholeRaster(const kwPageRaster& raster) {
  kwRectSet* area = NewArea(true);
  if (area && area->AddEdges(0, static_cast<int16_t>(raster.cellRows - 1), 0,
                             static_cast<int16_t>(raster.cellColumns - 1)) != kStatusOk)
    PoolDelete(area), area = nullptr;
  return area;
}

int32_t Count(const kwRect& r) {
  const kwPageRaster* raster = RegionEngine().raster;
  return raster ? raster->CountInRect(r.left, r.top, r.right, r.bottom) : 0;
}

bool StrictlyInside(const kwRect& inner, const kwRect& outer) {
  return inner.top > outer.top && inner.bottom < outer.bottom && inner.left > outer.left && inner.right < outer.right;
}

}  // namespace

bool IsEmptyWindow(const kwRect& window, void*) { return Count(window) == 0; }

// A window of at least the nominal size must reach the threshold itself, a smaller one the same
// ink per cell. With windowArea 400 and a threshold of 2800, a window of 200 cells needs 1400,
// since 1400 * 400 equals 200 * 2800. FindDenseAreas sets both values before its search.
bool IsDenseWindow(const kwRect& window, void*) {
  const RegionEngineState& e = RegionEngine();
  const int64_t c = Count(window);
  const int64_t area = int64_t{window.bottom - window.top + 1} * (window.right - window.left + 1);
  if (area >= e.windowArea) return c >= e.windowThreshold;
  return c * e.windowArea >= area * e.windowThreshold;
}

// A null area with 3 means that no white was found, which is not the failure 6. The grid search
// takes the height before the width, the reverse of the parameters here.
int32_t FindWhiteArea(int16_t width, int16_t height, kwRectSet** area) {
  *area = nullptr;
  RegionEngineState& e = RegionEngine();
  kwRectSet* whole = WholeRaster(*e.raster);
  if (!whole) return 6;
  Status s = GridSelectArea(*whole, height, width, IsEmptyWindow, nullptr, area, nullptr);
  PoolDelete(whole);
  if (s != kStatusOk) return 6;
  if (*area && SplitWhenApart(*area) != kStatusOk) {
    AreaDeleteChain(area);
    return 6;
  }
  return 3;
}

// White enclosed by a part goes back to it: an area strictly inside a part's box and sharing a
// side with it is unlinked and its rectangles move over. Each move alters both the chain and the
// part, so the search starts again; it ends because the white chain loses one area per round.
void AbsorbEnclosedWhite(kwRectSet** whiteChain, kwRectSet* parts) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (kwRectSet* w = *whiteChain; w && !changed; w = w->nextArea) {
      for (kwRectSet* p = parts; p; p = p->nextArea) {
        if (!StrictlyInside(w->GetBoxRef(), p->GetBoxRef()) || !AreasShareSide(*w, *p)) continue;
        // Unlink the white area from its chain.
        if (w->prevArea) w->prevArea->nextArea = w->nextArea;
        else *whiteChain = w->nextArea;
        if (w->nextArea) w->nextArea->prevArea = w->prevArea;
        w->nextArea = w->prevArea = nullptr;
        kwRectSet* moved = w;
        if (AreaMoveRects(p, &moved, true) == kStatusOk) {
          bool merged = false;
          p->MergeAll(&merged);
        } else if (moved) {
          PoolDelete(moved);
        }
        changed = true;
        break;
      }
    }
  }
}

// Subtracts the white from a copy and replaces the block's area only when the copy falls apart. A
// copy still in one piece is thrown away, so the block then keeps its full area, white included.
// On 6 the white chain is already freed and the block's area unchanged.
int32_t CutAreaByWhite(kwLayoutBlock* block, kwRectSet** whiteChain) {
  kwRectSet* copy = CopyArea(*block->area);
  if (!copy) {
    AreaDeleteChain(whiteChain);
    return 6;
  }
  auto fail = [&] {
    AreaDeleteChain(&copy);
    AreaDeleteChain(whiteChain);
    return 6;
  };
  for (kwRectSet* w = *whiteChain; w; w = w->nextArea) {
    bool changed = false;
    const Status s = AreaSubtract(copy, *w, &changed);
    if (s == kStatusNoMemory) return fail();
  }
  bool connected = true;
  if (copy->Count() > 1 && IsConnectedSet(*copy, &connected) != kStatusOk) return fail();
  if (copy->Count() > 1 && !connected) {
    if (SplitConnected(copy) != kStatusOk) return fail();
    if (*whiteChain && (*whiteChain)->nextArea) AbsorbEnclosedWhite(whiteChain, copy);
    // Each part tidied on its own: the tidy-up merges whatever chain it is given.
    kwRectSet* parts = copy;
    // From here copy collects the tidied parts and parts holds the rest, so a failure has two
    // separate chains to free.
    copy = nullptr;
    kwRectSet* last = nullptr;
    while (parts) {
      kwRectSet* part = parts;
      parts = parts->nextArea;
      if (parts) parts->prevArea = nullptr;
      part->nextArea = part->prevArea = nullptr;
      const int32_t tidied = TidyAreaChain(&part);
      if (part) {
        if (last) {
          last->nextArea = part;
          part->prevArea = last;
        } else {
          copy = part;
        }
        last = part;
      }
      if (tidied == 6) {
        AreaDeleteChain(&parts);
        return fail();
      }
    }
    AreaDeleteChain(&block->area);
    block->area = copy;
    return 3;
  }
  AreaDeleteChain(&copy);
  return 3;
}

namespace {

// Measured papers (byte scale) this close in every channel are one paper, as
// page preparation joins its text clusters (a shadow or the scanner's light
// falling off darkens it across the page).
constexpr int32_t kSamePaper = 64;

// Every rectangle of a chain of areas into the target; the chain is freed.
Status MoveChainInto(kwRectSet* target, kwRectSet* chain) {
  // The walk goes on after a failed move, only to free the rest: the caller hands over the whole
  // chain whatever the result. Each link is detached first, so that a move or delete touches that
  // one area alone.
  Status st = kStatusOk;
  while (chain) {
    kwRectSet* next = chain->nextArea;
    chain->nextArea = chain->prevArea = nullptr;
    if (next) next->prevArea = nullptr;
    if (st == kStatusOk) st = AreaMoveRects(target, &chain, true);
    if (chain) AreaDeleteChain(&chain);
    chain = next;
  }
  return st;
}

// A cluster whose ink is the paper of another (the paper round a coloured
// box and the box's own colour in the tiles on its edge) is no text: it
// keeps a block of its own.
bool BoxEdge(const ColorCluster& c, const ColorCluster* clusters) {
  // The test runs one way, from this cluster's ink (second) to the paper (first) of the others. A
  // difference of exactly 64 still counts as the same colour.
  for (const ColorCluster* o = clusters; o; o = o->next)
    if (o != &c && o->area && ColorMaxDifference(c.second, o->first) <= kSamePaper) return true;
  return false;
}

}  // namespace

// Turns pixel rectangles into cells, taking in each cell they touch. With a factor of 4 and
// exclusive edges, rows 10 to 21 end at pixel 20 and give cell rows 2 to 5. A cluster without an
// area yields null with kStatusOk, so callers have to check the pointer as well.
Status ScaleClusterArea(const kwPageRaster& raster, const ColorCluster& cluster, kwRectSet** area) {
  *area = nullptr;
  if (!cluster.area) return kStatusOk;
  const int32_t f = raster.factor > 0 ? raster.factor : 1;
  kwRectSet* out = NewArea(true);
  if (!out) return kStatusNoMemory;
  const bool inclusive = cluster.area->IsInclusive();
  for (int32_t i = 0; i < cluster.area->Count(); ++i) {
    const kwRect& r = *cluster.area->GetAt(i);
    const int32_t bottom = inclusive ? r.bottom : r.bottom - 1, right = inclusive ? r.right : r.right - 1;
    if (bottom < r.top || right < r.left) continue;
    // Pixels past the raster's last whole cell have no cell: an area that
    // reaches them ends at the last cell, else the raster counts no ink in it.
    const int32_t top = std::max(0, r.top / f), left = std::max(0, r.left / f);
    const int32_t lastRow = std::min<int32_t>(bottom / f, raster.cellRows - 1);
    const int32_t lastColumn = std::min<int32_t>(right / f, raster.cellColumns - 1);
    if (lastRow < top || lastColumn < left) continue;
    if (out->AddEdges(static_cast<int16_t>(top), static_cast<int16_t>(lastRow), static_cast<int16_t>(left),
                      static_cast<int16_t>(lastColumn)) != kStatusOk) {
      PoolDelete(out);
      return kStatusNoMemory;
    }
  }
  bool changed = false;
  // Rounding to cells can make rectangles overlap or meet that were apart in pixels, so merging
  // comes before the split into connected parts.
  if (out->MergeAll(&changed) != kStatusOk || SplitWhenApart(out) != kStatusOk) {
    AreaDeleteChain(&out);
    return kStatusNoMemory;
  }
  *area = out;
  return kStatusOk;
}

// The picture cluster goes straight to the done list, text clusters to the pending list, joined by
// paper colour. With text clusters the page block is deleted; without them it gives up the picture
// area and is queued. With neither it is left to the caller.
Status SegmentByColourClusters(kwPageRaster* raster, kwLayoutBlock** pageBlock) {
  RegionEngineState& e = RegionEngine();
  const ColorCluster* picture = e.pictureClusters;
  kwRectSet* pictureArea = nullptr;
  if (picture) {
    if (ScaleClusterArea(*raster, *picture, &pictureArea) != kStatusOk) return kStatusNoMemory;
    if (pictureArea) {
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      // The block gets one joined copy, as pictureArea itself is still needed for cutting the
      // picture out of the page block below.
      kwRectSet* copy = CopyArea(*pictureArea);
      for (kwRectSet* c = pictureArea->nextArea; copy && c; c = c->nextArea) {
        kwRectSet* more = CopyArea(*c);
        if (!more || AreaMoveRects(copy, &more, true) != kStatusOk) {
          if (more) PoolDelete(more);
          AreaDeleteChain(&copy);
        }
      }
      if (!b || b->status != 3 || !copy) {
        PoolDelete(b);
        AreaDeleteChain(&copy);
        AreaDeleteChain(&pictureArea);
        return kStatusNoMemory;
      }
      AreaDeleteChain(&b->area);
      b->area = copy;
      if (SplitBlockIntoParts(DoneList(), b, 21, 21, 6) == 6) {
        AreaDeleteChain(&pictureArea);
        return kStatusNoMemory;
      }
    }
  }
  if (e.textClusters) {
    PoolDelete(*pageBlock);
    *pageBlock = nullptr;
    // Text clusters on one paper make one block: no colour edge parts them,
    // and the border of their tile areas runs through the text (a heading's
    // first letter in one class, a line's start in another), so that blocks
    // cut along it cut the lines. The block takes the colours of the largest.
    int32_t count = 0;
    for (const ColorCluster* c = e.textClusters; c; c = c->next) ++count;
    // Marks, by position in the cluster list, the clusters already taken into an earlier block;
    // index and other below must advance in step with the list.
    auto* joined = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(count), 0, PoolGlobals().ksPool));
    if (!joined) {
      AreaDeleteChain(&pictureArea);
      return kStatusNoMemory;
    }
    for (int32_t i = 0; i < count; ++i) joined[i] = 0;
    auto fail = [&](kwRectSet** area) {
      AreaDeleteChain(area);
      AreaDeleteChain(&pictureArea);
      PoolFree(joined);
      return kStatusNoMemory;
    };
    int32_t index = 0;
    for (const ColorCluster* c = e.textClusters; c; c = c->next, ++index) {
      if (joined[index]) continue;
      kwRectSet* area = nullptr;
      if (ScaleClusterArea(*raster, *c, &area) != kStatusOk) return fail(&area);
      if (!area) continue;
      const ColorCluster* colours = c;
      int64_t largest = c->area->SummedArea();
      bool grew = false;
      // A box-edge cluster neither takes in others nor is taken in by them, hence the test here
      // and again on each candidate.
      if (!BoxEdge(*c, e.textClusters)) {
        int32_t other = index + 1;
        for (const ColorCluster* d = c->next; d; d = d->next, ++other) {
          // Papers are compared with the first cluster and not with those joined since, so the
          // tolerance does not creep: of greys 200, 150 and 100 the second joins the first (50
          // apart), but the third stays out (100 apart).
          if (joined[other] || !d->area || ColorMaxDifference(d->first, c->first) > kSamePaper ||
              BoxEdge(*d, e.textClusters))
            continue;
          joined[other] = 1;
          kwRectSet* more = nullptr;
          if (ScaleClusterArea(*raster, *d, &more) != kStatusOk || MoveChainInto(area, more) != kStatusOk)
            return fail(&area);
          grew = true;
          if (d->area->SummedArea() > largest) {
            largest = d->area->SummedArea();
            colours = d;
          }
        }
      }
      // The new rectangles went into the head area alone and may bridge what was split before. The
      // remaining links are folded in too, merged, and the whole is split afresh.
      if (grew) {
        kwRectSet* parts = area->nextArea;
        area->nextArea = nullptr;
        if (parts) parts->prevArea = nullptr;
        bool changed = false;
        if (MoveChainInto(area, parts) != kStatusOk || area->MergeAll(&changed) != kStatusOk ||
            SplitWhenApart(area) != kStatusOk)
          return fail(&area);
      }
      auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
      if (!b || b->status != 3) {
        PoolDelete(b);
        return fail(&area);
      }
      AreaDeleteChain(&b->area);
      b->area = area;
      b->colour = static_cast<uint32_t>(colours->first.ToColorValue());
      b->foreColour = static_cast<uint32_t>(colours->second.ToColorValue());
      b->hasColour = 1;
      if (SplitBlockIntoParts(PendingList(), b, 15, 15, 0) == 6) {
        // The block already owns the area, so the pointer is cleared to keep the failure path from
        // freeing it as well.
        area = nullptr;
        return fail(&area);
      }
    }
    PoolFree(joined);
  } else if (*pageBlock && pictureArea) {
    for (kwRectSet* c = pictureArea; c; c = c->nextArea) {
      bool changed = false;
      if (AreaSubtract((*pageBlock)->area, *c, &changed) == kStatusNoMemory) {
        AreaDeleteChain(&pictureArea);
        return kStatusNoMemory;
      }
    }
    if ((*pageBlock)->area->Count() == 0) {
      PoolDelete(*pageBlock);
    } else if (SplitBlockIntoParts(PendingList(), *pageBlock, 15, 15, 0) == 6) {
      *pageBlock = nullptr;
      AreaDeleteChain(&pictureArea);
      return kStatusNoMemory;
    }
    *pageBlock = nullptr;
  }
  AreaDeleteChain(&pictureArea);
  // Blocks that hold no ink go.
  kwLayoutBlock* b = *PendingList();
  while (b) {
    kwLayoutBlock* next = b->next;
    if (!b->area || b->area->Count() == 0 || b->blackPixels == 0) RemoveBlock(PendingList(), &b, true);
    b = next;
  }
  return kStatusOk;
}

// Takes the page block over: once the caller's pointer is cleared, the block belongs to the
// pending list or is freed here. Thin slivers at the page's left or right edge are retired before
// the main analysis sees them.
int32_t SegmentPageByWhite(bool singleColour, kwPageRaster* raster, kwLayoutBlock** pageBlock) {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* page = *pageBlock;
  kwLayoutBlock::AdjustPercent(page, 0, 100);
  page->type = 0;
  page->isText = 0;
  page->rasterAttribute = raster->sourceImage;
  page->profileSplitDone = 0;
  const kwRect pageBox = page->area->GetBox();
  kwRectSet* white = nullptr;
  if (singleColour) {
    // Only white that holds a square of four text heights cuts the page: a height of 10 gives 40.
    // The floor of 3 keeps the window at 12 when the text height is tiny or zero.
    const int16_t w = static_cast<int16_t>(4 * std::max<int32_t>(e.typicalTextHeight, 3));
    if (FindWhiteArea(w, w, &white) == 6) return 6;
    *pageBlock = nullptr;
    if (!white) return SplitBlockIntoParts(PendingList(), page, 15, 15, 0) == 6 ? 6 : 3;
    if (CutAreaByWhite(page, &white) == 6) {
      // The white chain is already freed at this point; the page block is not, and the caller no
      // longer holds it.
      PoolDelete(page);
      return 6;
    }
    const int32_t s = page->area->nextArea ? SplitBlockIntoParts(PendingList(), page, 15, 15, 0)
                                           : InsertBlock(PendingList(), page, 15, 15, 0, false);
    if (s == 6) {
      AreaDeleteChain(&white);
      return 6;
    }
  } else {
    if (SegmentByColourClusters(raster, pageBlock) != kStatusOk) return 6;
    if (*pageBlock) {
      // A page block the colour clusters left alone goes on as it is.
      kwLayoutBlock* rest = *pageBlock;
      *pageBlock = nullptr;
      if (InsertBlock(PendingList(), rest, 15, 15, 0, false) == 6) return 6;
    }
  }
  const int32_t T = e.typicalTextHeight;
  kwLayoutBlock* b = *PendingList();
  while (b) {
    kwLayoutBlock* next = b->next;
    kwLayoutBlock* reviewed = b;
    if (ReviewPendingBlock(&reviewed, PendingList(), 0) == 6) {
      AreaDeleteChain(&white);
      return 6;
    }
    if (reviewed && reviewed->area && reviewed->area->Count() > 0 && FindBlock(PendingList(), reviewed)) {
      GetRectSetBox(*reviewed->area, nullptr, false, &reviewed->box);
      ComputeBlockExtent(reviewed, nullptr, false, &reviewed->box);
      const int32_t width = reviewed->box.right - reviewed->box.left + 1;
      const int32_t height = reviewed->box.bottom - reviewed->box.top + 1;
      const bool nearEdge =
          reviewed->box.left - pageBox.left <= T || pageBox.right - reviewed->box.right <= T;
      // Narrower than one text height and within that distance of a side. Taller than eight widths
      // it gets type 8, else 2: at width 10 a height of 100 gives 8, a height of 60 gives 2.
      if (width < T && nearEdge) {
        kwLayoutBlock::AdjustPercent(reviewed, height > 8 * width ? 8 : 2, 90);
        RetireBlock(reviewed);
      }
    }
    b = next;
  }
  AreaDeleteChain(&white);
  return 3;
}

// Unites what three window shapes of equal size find: upright, flat and square, 4 * Lg * Lg cells
// each. The total goes to sums[0], the shares of the border bands to sums[1] to sums[4], and the
// area to the engine state, which then owns it.
int32_t FindDenseAreas(int32_t kind) {
  RegionEngineState& e = RegionEngine();
  const int32_t Lg = e.maxTextHeight;
  if (Lg <= 0 || !e.raster) return 3;
  const int32_t slot = kind == 0 ? 0 : 1;
  int32_t* sums = e.segmentSums[slot];
  kwRectSet* whole = WholeRaster(*e.raster);
  if (!whole) return 6;
  kwRectSet* result = nullptr;
  struct Shape {
    int32_t w, h;
  };
  const Shape shapes[3] = {{Lg, 4 * Lg}, {4 * Lg, Lg}, {2 * Lg, 2 * Lg}};
  for (int32_t i = 0; i < 3; ++i) {
    // IsDenseWindow reads these two values, so they must be set before each search. With Lg at 10
    // a window has 400 cells; kind 1 asks for an ink count of 2800, kind 0 for 2520 in the upright
    // window and for a share set by veryDarkLimit in the others.
    e.windowArea = shapes[i].w * shapes[i].h;
    if (kind == 1)
      e.windowThreshold = e.windowArea * 7;
    else
      e.windowThreshold = i == 0 ? e.windowArea * 630 / 100 : e.veryDarkLimit * e.windowArea / 100;
    kwRectSet* found = nullptr;
    if (GridSelectArea(*whole, static_cast<int16_t>(shapes[i].h), static_cast<int16_t>(shapes[i].w), IsDenseWindow,
                       nullptr, &found, nullptr) != kStatusOk) {
      PoolDelete(whole);
      AreaDeleteChain(&result);
      return 6;
    }
    if (found) {
      if (!result) {
        result = found;
      } else {
        bool changed = false;
        const Status s = AreaUnite(result, *found, &changed);
        PoolDelete(found);
        if (s != kStatusOk) {
          PoolDelete(whole);
          AreaDeleteChain(&result);
          return 6;
        }
      }
    }
    sums[0] = result ? static_cast<int32_t>(result->SummedArea()) : 0;
  }
  PoolDelete(whole);
  if (!result) return 3;
  const int16_t rows = e.raster->cellRows, cols = e.raster->cellColumns;
  // Top, bottom, left and right fifth of the page, rounded down: 103 rows give rows 0 to 19 and 83
  // to 102. Cells in a corner count in two bands.
  const kwRect bands[4] = {
      {0, static_cast<int16_t>(rows * 20 / 100 - 1), 0, static_cast<int16_t>(cols - 1)},
      {static_cast<int16_t>(rows - rows * 20 / 100), static_cast<int16_t>(rows - 1), 0, static_cast<int16_t>(cols - 1)},
      {0, static_cast<int16_t>(rows - 1), 0, static_cast<int16_t>(cols * 20 / 100 - 1)},
      {0, static_cast<int16_t>(rows - 1), static_cast<int16_t>(cols - cols * 20 / 100), static_cast<int16_t>(cols - 1)}};
  for (int32_t i = 0; i < 4; ++i) {
    sums[1 + i] = 0;
    // Below five rows or columns a fifth rounds to zero and the band is empty; its sum stays 0.
    if (bands[i].bottom < bands[i].top || bands[i].right < bands[i].left) continue;
    // The intersection alters its first operand, so each band works on a fresh copy of the result.
    kwRectSet* part = CopyArea(*result);
    kwRectSet* band = NewArea(true);
    if (!part || !band || band->AddEdges(bands[i].top, bands[i].bottom, bands[i].left, bands[i].right) != kStatusOk ||
        AreaIntersect(part, *band) != kStatusOk) {
      PoolDelete(part);
      PoolDelete(band);
      AreaDeleteChain(&result);
      return 6;
    }
    sums[1 + i] = static_cast<int32_t>(part->SummedArea());
    PoolDelete(part);
    PoolDelete(band);
  }
  AreaDeleteChain(&e.segmentAreas[slot]);
  e.segmentAreas[slot] = result;
  return 3;
}
