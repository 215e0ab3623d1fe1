/*
 * Cuts text lines out of a layout block by growing the lines found in its best strip. Each round
 * of SplitTextByStrips classifies the block, turns the chosen strip's peaks into line slots,
 * slides a window outward from each slot until ink beside the line blocks it, and subtracts the
 * resulting rectangles from the block. Rounds repeat on the remainder until no more lines are
 * found, the block is used up or it stays in separate pieces. Slots, window profile and strip work
 * block live in the shared engine state, so the steps depend on their order.
 */
#include "recognizer/layout/regionfind/textstrips.h"

#include <algorithm>
#include <cstdlib>

#include "recognizer/framework/pools.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/lines/blockarea.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/blocktexture.h"
#include "recognizer/layout/regionfind/enginemath.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/linegrouping.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"

namespace {

// The window's band profile of the slot: per cross position lowLimit..highLimit
// (offsets from the block box), ink of the along positions low..high.
SlotWindow& Window() { return RegionEngine().slotWindow; }

// Slot limits are offsets from this edge, while stripStart and stripEnd are absolute positions
// along the line; mixing the two shifts the result by the block's position.
int32_t CrossStart(const kwLayoutBlock* b, int32_t direction) { return direction == 1 ? b->box.top : b->box.left; }

// Replaces the one shared window, so SlotBlockedInWindow and SumWindow answer for the latest call
// only. Without an engine profile the window is left with no entries.
void ProfileWindow(kwLayoutBlock* block, int32_t direction, const LineSlot& s, int32_t low, int32_t high) {
  RegionEngineState& e = RegionEngine();
  SlotWindow& w = Window();
  w.count = 0;
  if (!e.profile) return;
  kwBlockProfile& p = *e.profile;
  const int32_t base = CrossStart(block, direction);
  int16_t origin = 0;
  p.ProfileBlockBand(block, direction == 1 ? kRowProfile : kColumnProfile, nullptr, &origin, Sat16(low), Sat16(high),
                     Sat16(base + s.lowLimit), Sat16(base + s.highLimit));
  w.first = s.lowLimit;
  w.count = std::min<int32_t>(s.highLimit - s.lowLimit + 1, kSlotWindowEntries);
  for (int32_t k = 0; k < w.count; ++k) {
    // Turns a slot offset into an index of the raw profile, which starts at origin: with base 100,
    // lowLimit 5 and origin 90, entry 0 reads raw[15]. Positions outside the profile count as no
    // ink.
    const int32_t index = base + s.lowLimit + k - origin;
    w.values[k] = p.raw && index >= 0 && index < p.Capacity() ? p.raw[index] : 0;
  }
}

// Both ends are inclusive, and a range with from above to sums to 0; a slot with nothing above its
// body relies on that.
int64_t SumWindow(int32_t from, int32_t to) {
  int64_t s = 0;
  for (int32_t k = from; k <= to; ++k) s += Window().At(k);
  return s;
}

// Moves the rectangles rather than copying them. The giving block gets a fresh empty area, so it
// can still be tested with Empty, refilled or deleted; the target must already have an area.
void AdoptArea(kwLayoutBlock* into, kwLayoutBlock* from) {
  kwRectSet* moved = from->area;
  from->area = NewArea(true);
  if (moved && AreaMoveRects(into->area, &moved, true) != kStatusOk && moved) PoolDelete(moved);
  bool changed = false;
  into->area->MergeAll(&changed);
}

// Copies orientation, slant and colours but no area, box or line entries, which the caller fills
// in. The caller owns the block; null means that it could not be built.
kwLayoutBlock* NewWorkBlock(const kwLayoutBlock* source) {
  auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!b) return nullptr;
  if (b->status != 3) {
    PoolDelete(b);
    return nullptr;
  }
  b->vertical = source->vertical;
  b->slant = source->slant;
  b->hasColour = source->hasColour;
  b->colour = source->colour;
  b->foreColour = source->foreColour;
  b->headGroupFlag = source->headGroupFlag;
  return b;
}

bool Empty(const kwLayoutBlock* b) { return !b->area || b->area->Count() == 0; }

}  // namespace

// MeasureStripCover reads its lines from the engine's strip peaks, so these and the strip block
// are swapped for the block's own and put back afterwards. An early return added between the two
// would leave the engine pointing at this block's entries.
void MeasureLineCover(kwLayoutBlock* block, int16_t* textPercent, int16_t* broadPercent, int32_t* widthSum,
                      int32_t* bodySum, int16_t* textCount) {
  RegionEngineState& e = RegionEngine();
  // The strip measure over the block's own first line-entry array.
  const PeakTable saved = e.stripPeaks;
  kwLayoutBlock* savedBlock = e.stripBlock;
  e.stripPeaks.entries = block->lines;
  e.stripPeaks.count = block->lines ? block->lineCount : 0;
  e.stripBlock = block;
  MeasureStripCover(1, textPercent, broadPercent, widthSum, bodySum, textCount);
  e.stripPeaks = saved;
  e.stripBlock = savedBlock;
}

int32_t SortOutRemainder(kwLayoutBlock* source, kwLayoutBlock* text, bool* notConnected) {
  RegionEngineState& e = RegionEngine();
  *notConnected = false;
  if (Empty(source)) return 3;
  if (SplitBlockArea(source) == 6) return 6;
  // The other parts hang behind source as siblings. They are cut loose into a private chain, which
  // this function must free on success and on failure.
  kwLayoutBlock* parts = source->nextSibling;
  source->nextSibling = nullptr;
  if (parts) parts->prevSibling = nullptr;
  int32_t result = 3;
  // Source has to come first: if it reads as text its area moves out, and only then may parts that
  // are not text move in. In another order those parts would be carried off to the text along with
  // it.
  for (kwLayoutBlock* b = source; b; b = b == source ? parts : b->nextSibling) {
    ComputeBlockDensity(b);
    kwLayoutBlock::FreeLineEntries(b);
    const int32_t analysed = kwLayoutBlock::AnalyseLines(b, 0, false);
    if (analysed == 6) {
      result = 6;
      break;
    }
    // Three tests can make a part text: a line analysis result other than 3, line entries that are
    // all of kind 9, or a measured text cover of at least 70 percent. Each later test runs only
    // when the earlier ones have failed.
    bool isText = analysed != 3;
    if (!isText) {
      bool noise = b->lineCount > 0;
      for (int32_t i = 0; noise && i < b->lineCount; ++i) noise = b->lines[i].kind == 9;
      isText = noise;
    }
    if (!isText && SetBlockLineKind(b, false) != 0) {
      int16_t tp = 0, bp = 0, count = 0;
      int32_t widths = 0, bodies = 0;
      MeasureLineCover(b, &tp, &bp, &widths, &bodies, &count);
      isText = tp >= 70;
    }
    if (isText)
      AdoptArea(text, b);
    else if (b != source)
      AdoptArea(source, b);
  }
  while (parts) {
    kwLayoutBlock* next = parts->nextSibling;
    PoolDelete(parts);
    parts = next;
  }
  if (result == 6) return 6;
  // Source may have lost its own area and gained others since it was analysed, so its line entries
  // no longer fit and its density is computed anew.
  kwLayoutBlock::FreeLineEntries(source);
  ComputeBlockDensity(source);
  if (!Empty(source)) {
    bool connected = false;
    if (AreaIsConnected(*source->area, &connected, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk) return 6;
    *notConnected = !connected;
  }
  return 3;
}

// Judges the window last loaded by ProfileWindow, comparing the ink above and below the slot's
// body with a share of the mean line density. It also changes the slot: when the window is
// blocked, freeBefore, afterLine or freeAfter may be cleared, which later decides how
// CollectLineRects joins and opens the rectangles.
bool SlotBlockedInWindow(LineSlot* s) {
  const RegionEngineState& e = RegionEngine();
  // Roughly half the mean line density, per cross position: density 40 and strip width 20 give 40
  // * 21 / 2 / 20 = 21. A band of 3 positions therefore needs more than 63 to count as inked.
  const int64_t g = e.meanLineDensity * (e.stripWidth + 1) / 2 / std::max<int16_t>(1, e.stripWidth);
  const int64_t above = SumWindow(s->lowLimit, s->top - 1);
  const int64_t upper = SumWindow(s->top, s->bodyStart - 1);
  const int64_t lower = SumWindow(s->bodyEnd + 1, s->highLimit);
  int64_t bodyMax = 0;
  for (int32_t k = s->bodyStart; k <= s->bodyEnd; ++k) bodyMax = std::max<int64_t>(bodyMax, Window().At(k));
  const bool afterBody = s->highLimit > s->bodyEnd, aboveBody = s->bodyStart > s->top;
  const bool lowerInk = afterBody && g * (s->highLimit - s->bodyEnd) < lower;
  const bool upperInk = aboveBody && g * (s->bodyStart - s->top) < upper;
  // Ink on one side blocks only in some cases. Ink above the body alone needs either no room below
  // the body or a free band after the line; ink below alone needs a quite empty upper band or a
  // free band before the line.
  const bool blocked = (!afterBody && upperInk) || (lowerInk && upperInk) ||
                       (lowerInk && (upper == 0 || s->freeBefore)) || (s->freeAfter && upperInk);
  if (!blocked) return false;
  const int32_t h = std::max<int32_t>(1, e.meanLineHeight);
  const bool wideAbove = (s->freeBefore && s->top - s->lowLimit > 2 * h) || (s->afterLine && s->top - s->lowLimit > 4 * h);
  if (wideAbove) {
    const int32_t span = std::max(1, s->top - s->lowLimit);
    // The space above stays free only while its mean ink is under half the body's peak: with 80
    // over 10 positions and a peak of 30, 8 is less than 15 and the flags stay.
    if (!(above / span < bodyMax / 2)) s->freeBefore = s->afterLine = 0;
  }
  // Ink below a free-after band that comes near the body's height ends its freedom.
  if (s->freeAfter && s->highLimit - s->bottom > 2 * h) {
    const int32_t span = std::max(1, s->highLimit - s->bottom);
    if (bodyMax == 0 || 2 * (lower / span) >= bodyMax) s->freeAfter = 0;
  }
  return true;
}

// Works in two passes: a coarse one slides a strip-wide window by half its width until it is
// blocked or nears the box edge, and a fine one then looks for the dense spot in steps of one line
// height. The Copy flag says that this end is settled; firstStrip or lastStrip says in addition
// that it lies on the box edge.
void ExtendLineSlot(kwLayoutBlock* block, int32_t direction, LineSlot* s, bool towardStart) {
  const RegionEngineState& e = RegionEngine();
  const int32_t width = std::max<int16_t>(1, e.stripWidth);
  const int32_t d = (width + 1) / 2;
  const kwRect& box = block->box;
  const int32_t boxStart = direction == 1 ? box.left : box.top, boxEnd = direction == 1 ? box.right : box.bottom;
  const int32_t h = std::max<int32_t>(1, e.meanLineHeight);
  const int32_t midFill = e.textDensityLimit;
  const int32_t bandHeight = std::max(1, s->bottom - s->top + 1);
  // Percentage fill of a cell one line height long and as high as the slot: a band of 10 with line
  // height 8 has 80 places, so a sum of 40 gives 50. It overwrites the shared window.
  auto dense = [&](int32_t low, int32_t high) {
    ProfileWindow(block, direction, *s, low, high);
    const int64_t sum = SumWindow(s->top, s->bottom);
    return sum * 100 / (int64_t{bandHeight} * h) > midFill;
  };
  if (!towardStart) {
    // The first window overlaps the half strip already known to hold the line: with stripEnd 39
    // and width 20, d is 10 and the windows are 30..49, then 40..59.
    int32_t ws = s->stripEnd - d + 1;
    int32_t blockedAt = -1;
    for (int32_t guard = 0; guard < 10000; ++guard) {
      ProfileWindow(block, direction, *s, ws, ws + width - 1);
      if (SlotBlockedInWindow(s)) {
        blockedAt = ws;
        break;
      }
      if (ws + width - 1 >= boxEnd - d / 2) break;
      ws += d;
    }
    if (blockedAt < 0) {
      s->stripEnd = static_cast<int16_t>(boxEnd);
      s->lastStrip = s->lastStripCopy = 1;
      return;
    }
    // Probing starts at the middle of the blocked window and covers at most one strip width. For
    // blockedAt 40, width 20 and h 8 the probes are at 50, 58 and 66; a dense cell at 58 ends the
    // slot at 57. If no cell is dense, the last probe decides.
    int32_t at = blockedAt + width / 2, last = at;
    for (; at <= blockedAt + width / 2 + width && at <= boxEnd; at += h) {
      last = at;
      if (dense(at, at + h - 1)) break;
    }
    // The maximum keeps the slot from shrinking below the strip it was found in.
    s->stripEnd = static_cast<int16_t>(std::max<int32_t>(s->stripEnd, last - 1));
    s->lastStripCopy = 1;
    if (boxEnd - s->stripEnd <= h / 2) {
      s->stripEnd = static_cast<int16_t>(boxEnd);
      s->lastStrip = 1;
    }
    return;
  }
  // Mirror image of the walk above, with we as the inclusive window end: stripStart 60 and width
  // 20 give 50..69 first.
  int32_t we = s->stripStart + d - 1;
  int32_t blockedAt = -1;
  for (int32_t guard = 0; guard < 10000; ++guard) {
    ProfileWindow(block, direction, *s, we - width + 1, we);
    if (SlotBlockedInWindow(s)) {
      blockedAt = we - width + 1;
      break;
    }
    if (we - width + 1 <= boxStart + d / 2) break;
    we -= d;
  }
  if (blockedAt < 0) {
    s->stripStart = static_cast<int16_t>(boxStart);
    s->firstStrip = s->firstStripCopy = 1;
    return;
  }
  int32_t at = blockedAt + width / 2, last = at;
  for (; at >= blockedAt + width / 2 - width && at >= boxStart; at -= h) {
    last = at;
    if (dense(at, at + h - 1)) break;
  }
  // Here the slot begins just after the dense cell: a hit at 42 with h 8 covers 42..49, so the
  // start becomes 50 unless it was already lower.
  s->stripStart = static_cast<int16_t>(std::min<int32_t>(s->stripStart, last + h));
  s->firstStripCopy = 1;
  if (s->stripStart - boxStart <= h / 2) {
    s->stripStart = static_cast<int16_t>(boxStart);
    s->firstStrip = 1;
  }
}

// Takes top and bottom as offsets from the block's edge but start and end as absolute positions. A
// rectangle that comes out empty gives 3 with a null *out, so callers must test the pointer as
// well as the status.
int32_t MakeLineRect(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** out, bool openTop, bool openBottom,
                     bool firstStrip, bool lastStrip, int16_t top, int16_t bottom, int16_t start, int16_t end) {
  *out = nullptr;
  const kwRect box = InclusiveAreaBox(block);
  const int32_t crossStart = direction == 1 ? box.top : box.left, crossEnd = direction == 1 ? box.bottom : box.right;
  const int32_t alongStart = direction == 1 ? box.left : box.top, alongEnd = direction == 1 ? box.right : box.bottom;
  // Margins too thin to be worth keeping are swallowed: in rows 100..199 a top of 1 becomes 100,
  // and a bottom of 98 leaves one row and becomes 199.
  int32_t t = openTop ? crossStart : (top > 1 ? crossStart + top : crossStart);
  int32_t b = (openBottom || crossEnd - (crossStart + bottom) < 2) ? crossEnd : crossStart + bottom;
  int32_t l = firstStrip ? alongStart : start;
  int32_t r = lastStrip ? alongEnd : end;
  if (t > b || l > r) return 3;
  kwRectSet* area = nullptr;
  const int32_t clipped = direction == 1 ? ClipAreaToRect(box, Sat16(t), Sat16(b), Sat16(l), Sat16(r), &area)
                                         : ClipAreaToRect(box, Sat16(l), Sat16(r), Sat16(t), Sat16(b), &area);
  if (clipped == 6) return 6;
  if (!area) return 3;
  kwLayoutBlock* piece = NewWorkBlock(block);
  if (!piece) {
    AreaDeleteChain(&area);
    return 6;
  }
  // The new block's own area is released before the clipped one replaces it; from then on the
  // piece owns the area.
  AreaDeleteChain(&piece->area);
  piece->area = area;
  ComputeBlockDensity(piece);
  *out = piece;
  return 3;
}

int32_t CollectLineRects(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** textOut, bool* consumed) {
  RegionEngineState& e = RegionEngine();
  *textOut = nullptr;
  *consumed = false;
  // All ends must be settled before the rectangles are built, since neighbouring slots are joined
  // by comparing their final ranges.
  for (int32_t i = 0; i < e.slotCount; ++i) {
    LineSlot& s = e.slots[i];
    if (!s.firstStripCopy) ExtendLineSlot(block, direction, &s, true);
    if (!s.lastStripCopy) ExtendLineSlot(block, direction, &s, false);
  }
  bool all = e.slotCount > 0;
  for (int32_t i = 0; i < e.slotCount; ++i) all = all && e.slots[i].firstStrip && e.slots[i].lastStrip;
  // When all lines run from edge to edge the block is text as a whole, so nothing is cut and the
  // caller takes the entire area.
  if (all) {
    *consumed = true;
    return 3;
  }
  kwLayoutBlock* text = NewWorkBlock(block);
  if (!text) return 6;
  bool open = false, openTop = false, openBottom = false, first = false, last = false;
  int16_t top = 0, bottom = 0, start = 0, end = 0;
  // Emits the rectangle gathered so far. It reads the variables by reference, so it must run
  // before the next slot overwrites them, and once more after the loop for the last group.
  auto close = [&]() -> int32_t {
    if (!open) return 3;
    open = false;
    kwLayoutBlock* piece = nullptr;
    if (MakeLineRect(block, direction, &piece, openTop, openBottom, first, last, top, bottom, start, end) == 6)
      return 6;
    if (piece) {
      AdoptArea(text, piece);
      PoolDelete(piece);
    }
    return 3;
  };
  const LineSlot* previous = nullptr;
  for (int32_t i = 0; i < e.slotCount; ++i) {
    const LineSlot& s = e.slots[i];
    kwRect sheared;
    ComputeBlockExtent(block, nullptr, false, &sheared);
    const kwRect& plain = block->area->GetBoxRef();
    const int32_t topDiff = direction == 1 ? std::abs(plain.top - sheared.top) : std::abs(plain.left - sheared.left);
    const int32_t bottomDiff =
        direction == 1 ? std::abs(plain.bottom - sheared.bottom) : std::abs(plain.right - sheared.right);
    const int32_t extent = direction == 1 ? sheared.bottom - sheared.top : sheared.right - sheared.left;
    const bool sameRange = previous && s.afterLine && previous->stripStart == s.stripStart &&
                           previous->stripEnd == s.stripEnd;
    if (!sameRange) {
      if (close() == 6) {
        PoolDelete(text);
        return 6;
      }
      open = true;
      // The edge is opened only if the slot begins within the margin by which the two boxes
      // differ: tops of 100 and 104 differ by 4, so a slot top up to 5 qualifies.
      openTop = s.freeBefore && topDiff + 1 >= s.top;
      first = s.firstStrip;
      last = s.lastStrip;
      // bottom still belongs to the previous slot here. Starting one past it leaves no sliver
      // between adjoining lines of different length: a previous bottom of 20 gives 21 even when
      // s.top is 23.
      top = s.afterLine && previous ? static_cast<int16_t>(bottom + 1) : s.top;
      start = s.stripStart;
      end = s.stripEnd;
    }
    bottom = s.bottom;
    openBottom = s.freeAfter && bottomDiff + 1 >= extent - s.bottom;
    previous = &s;
  }
  if (close() == 6) {
    PoolDelete(text);
    return 6;
  }
  if (Empty(text)) {
    PoolDelete(text);
    return 3;
  }
  // The pieces were clipped from the block's box, so they may cover places the block does not own;
  // these must go before the subtraction.
  if (AreaIntersect(text->area, *block->area) != kStatusOk) {
    PoolDelete(text);
    return 6;
  }
  if (Empty(text)) {
    PoolDelete(text);
    return 4;
  }
  bool changed = false;
  if (AreaSubtract(block->area, *text->area, &changed) == kStatusNoMemory) {
    PoolDelete(text);
    return 6;
  }
  // Consumed can thus be set together with a text block, unlike the early return above, where
  // there is none.
  if (Empty(block)) *consumed = true;
  *textOut = text;
  return 3;
}

int32_t ExtractBestStripLines(kwLayoutBlock* block, int32_t direction, kwLayoutBlock** text, bool* consumed) {
  RegionEngineState& e = RegionEngine();
  *text = nullptr;
  *consumed = false;
  int32_t result = 1;
  int16_t tp = 0, bp = 0, strips = 0, tt = 0, bt = 0, best = 0;
  if (ClassifyBlockTexture(block, direction, true, &result, &tp, &bp, &strips, &tt, &bt, &best) == 6) return 6;
  // This result is the texture class, not a status: a 6 here means no usable strip, while a 6
  // returned by the call means failure.
  if (result == 6 || result == 1 || best >= strips) return 4;
  const kwRect& box = block->box;
  const int32_t boxStart = direction == 1 ? box.left : box.top, boxEnd = direction == 1 ? box.right : box.bottom;
  const int32_t start = boxStart + e.stripWidth * best;
  // The last strip takes the remainder of the division: a box 0..102 in five strips of 20 ends
  // with 80..102.
  const int32_t end = best == strips - 1 ? boxEnd : start + e.stripWidth - 1;
  // The strip's work block (the texture test leaves none behind).
  if (!e.stripBlock && !(e.stripBlock = NewWorkBlock(block))) return 6;
  if (SetStripArea(block, Sat16(start), Sat16(end), direction) != 3) return 6;
  if (FindStripPeaks(e.minTextHeight, e.maxTextHeight, direction) != 3) {
    PoolDelete(e.stripBlock);
    e.stripBlock = nullptr;
    return 4;
  }
  BuildLineSlots(block, direction, strips, best, Sat16(start), Sat16(end));
  const int32_t s = CollectLineRects(block, direction, text, consumed);
  PoolDelete(e.stripBlock);
  e.stripBlock = nullptr;
  if (s == 6) return 6;
  // A status of 3 with neither text nor consumption becomes 4, otherwise the caller's loop would
  // repeat on an unchanged block.
  return s == 3 && (*text || *consumed) ? 3 : 4;
}

// Collects the lines of all rounds in text, and at the end moves what remains to rest. With 4 the
// block still has its whole area, because whatever is cut goes into text and text was empty.
int32_t SplitTextByStrips(kwLayoutBlock* block, int32_t direction) {
  RegionEngineState& e = RegionEngine();
  kwLayoutBlock* text = NewWorkBlock(block);
  kwLayoutBlock* rest = NewWorkBlock(block);
  auto freeAll = [&] {
    PoolDelete(text);
    PoolDelete(rest);
  };
  if (!text || !rest) {
    freeAll();
    return 6;
  }
  const int16_t source = block->number;
  bool consumed = false;
  for (int32_t guard = 0; guard < 1000; ++guard) {
    kwLayoutBlock* found = nullptr;
    bool whole = false;
    const int32_t s = ExtractBestStripLines(block, direction, &found, &whole);
    if (s == 6) {
      PoolDelete(found);
      freeAll();
      return 6;
    }
    if (s == 4) break;
    // The block's area is adopted in both cases of consumption: it holds everything when no line
    // was cut, and nothing when the cut emptied it.
    if (whole) {
      if (found) AdoptArea(text, found);
      PoolDelete(found);
      AdoptArea(text, block);
      ComputeBlockExtent(text, &e.levelSlope, false, &text->box);
      consumed = true;
      break;
    }
    if (found) AdoptArea(text, found);
    PoolDelete(found);
    ComputeBlockDensity(text);
    ComputeBlockDensity(block);
    if (Empty(block)) {
      consumed = true;
      break;
    }
    bool connected = false;
    if (AreaIsConnected(*block->area, &connected, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk) {
      freeAll();
      return 6;
    }
    // The line entries describe the area before the cut and must not reach the next round.
    kwLayoutBlock::FreeLineEntries(block);
    if (connected) continue;
    bool apart = false;
    if (SortOutRemainder(block, text, &apart) == 6) {
      freeAll();
      return 6;
    }
    ComputeBlockDensity(text);
    if (Empty(block)) {
      consumed = true;
      break;
    }
    // A remainder still in several pieces ends the search; a connected one gets another round.
    if (apart) break;
  }
  if (Empty(text)) {
    freeAll();
    return 4;
  }
  AdoptArea(rest, block);
  if (Empty(rest)) consumed = true;
  // The parameters are copied first so that the class, height and source number set below stand.
  CopyBlockParams(block, text);
  CopyBlockParams(block, rest);
  text->lineClass = 3;
  text->textHeight = e.meanLineHeight;
  text->stripSource = source;
  rest->lineClass = 6;
  rest->stripSource = source;
  bool changed = false;
  text->area->MergeAll(&changed);
  // Text is handed over here even if the call fails, so the paths below free only rest. Used-up
  // blocks send their text to the done list; otherwise both text and remainder go back to pending.
  const int32_t t = consumed ? SplitBlockIntoParts(DoneList(), text, 0, 19, 3)
                             : SplitBlockIntoParts(PendingList(), text, 11, 19, 0);
  if (t == 6) {
    PoolDelete(rest);
    return 6;
  }
  if (Empty(rest)) {
    PoolDelete(rest);
    return 3;
  }
  return SplitBlockIntoParts(PendingList(), rest, 11, 19, 0) == 6 ? 6 : 3;
}
