/*
 * Creates, measures, classifies and frees layout blocks, and holds the one state record that the
 * layout routines share. Box, density and extent are worked out from a block's area, so they must
 * be measured again after the area changes. Line and band entries come from the registered
 * analysers and are kept until freed. Around a cut, the block's values are saved to a slot in the
 * record, from which the pieces then take them.
 */
#include "recognizer/layout/structure/layoutblock.h"

#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/wrap16.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/areabands.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/readingorder.h"

namespace {


int16_t LargestPeak(const ProfilePeak* entries, int16_t count) {
  int16_t best = 0;
  for (int16_t i = 0; i < count; ++i)
    if (entries[i].peakValue > best) best = entries[i].peakValue;
  return best;
}

}  // namespace

// Adds up the rectangles, so places where two overlap count twice. Inclusive edges need one more
// per side: rows 0 to 9 by columns 0 to 19 are 200 pixels, and 50 black ones give 25 percent.
void MeasureBlockDensity(kwLayoutBlock* block) {
  block->areaPixels = 0;
  block->blackPixels = 0;
  block->blackPercent = 0;
  if (!block->area || block->area->Count() == 0) return;
  const int32_t e = block->area->IsInclusive() ? 1 : 0;
  int64_t size = 0;
  for (int32_t i = 0; i < block->area->Count(); ++i) {
    const kwRect& r = *block->area->GetAt(i);
    int64_t h = r.bottom + e - r.top, w = r.right + e - r.left;
    if (h > 0 && w > 0) size += h * w;
  }
  block->areaPixels = static_cast<int32_t>(size);
  block->blackPixels = CountAreaInk(block);
  if (size > 0) block->blackPercent = Wrap16(static_cast<int32_t>(block->blackPixels * int64_t{100} / size));
}

// The record is made on first use and its reset registered once. The flag is set before the
// registration, so a nested call from there finds it done.
kwLayoutRoutineState& LayoutRoutines() {
  static kwLayoutRoutineState state;
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetLayoutRoutineState);
  }
  return state;
}

void FreeLayoutRunStorage() {
  kwLayoutRoutineState& s = LayoutRoutines();
  FreeRelationStorage();
  for (int32_t d = 0; d < 2; ++d) {
    for (int16_t i = 0; i < s.separatorCount[d]; ++i) AreaDeleteChain(&s.separators[d][i].area);
    s.separatorCount[d] = 0;
  }
  if (s.slopeSteps) PoolFree(s.slopeSteps);
  s.slopeSteps = nullptr;
  s.slopeStepCount = 0;
  // explicitSteps may point to this same table and is then cleared too, so that it does not point
  // to freed memory. A table from elsewhere is left alone.
  if (s.ownPageSteps) {
    if (s.explicitSteps == s.ownPageSteps) {
      s.explicitSteps = nullptr;
      s.explicitStepCount = 0;
    }
    PoolFree(s.ownPageSteps);
    s.ownPageSteps = nullptr;
  }
  FreeAreaScratch(&s.cutScratch, &s.cutScratchCapacity);
}

void ResetLayoutRoutineState() {
  // Must come before the assignment, which overwrites the pointers to the storage.
  FreeLayoutRunStorage();
  LayoutRoutines() = kwLayoutRoutineState{};
}

kwLayoutBlock::kwLayoutBlock() {
  slant = LayoutRoutines().pageSlope;
  area = NewArea(true);
  status = area ? 3 : 6;
}

kwPoint* NewPointArray(int32_t count) {
  if (count <= 0) return nullptr;
  void* block = PoolAlloc(sizeof(kwPoint) * static_cast<size_t>(count), 0, PoolGlobals().ksPool);
  if (!block) return nullptr;
  auto* points = static_cast<kwPoint*>(block);
  for (int32_t i = 0; i < count; ++i) new (&points[i]) kwPoint();
  return points;
}

void FreePointArray(kwPoint* points, int32_t count) {
  if (!points) return;
  for (int32_t i = 0; i < count; ++i) points[i].~kwPoint();
  PoolFree(points);
}

kwLayoutBlock::~kwLayoutBlock() {
  while (kwSubArea* node = subAreas) {
    subAreas = node->next;
    // The next node becomes the head, so its link back to the node about to be freed is cut.
    if (subAreas) subAreas->prev = nullptr;
    AreaDeleteChain(&node->area);
    if (node->rect) PoolDelete(node->rect);
    PoolFree(node);
  }
  FreePointArray(baselinePoints, 2 * baselineCount);
  baselinePoints = nullptr;
  baselineCount = 0;
  AreaDeleteChain(&area);
  FreeLineEntries(this);
}

void kwLayoutBlock::FreeLineEntries(kwLayoutBlock* block) {
  if (block->lines) PoolFree(block->lines);
  if (block->bands) PoolFree(block->bands);
  block->lines = block->bands = nullptr;
  block->lineCount = block->bandCount = 0;
  block->maxLinePeak = block->maxBandPeak = 0;
}

// Fills in whichever of lines and bands is missing; 3 means found, 5 nothing usable, 6 out of
// memory. Tables already present are kept whatever the mode, so after a call with firstOnly a full
// call fetches the bands alone. An analysis that found nothing leaves a null table and is run
// again next time.
int32_t kwLayoutBlock::AnalyseLines(kwLayoutBlock* block, int32_t mode, bool firstOnly) {
  const kwLineAnalysers& a = LayoutRoutines().analysers;
  if (block->lines && block->bands) return block->maxLinePeak != 0 && block->maxBandPeak != 0 ? 3 : 5;
  if (!block->lines) {
    // Without a registered analysis there are no lines to be found.
    int32_t r = a.zoneLines ? a.zoneLines(block, mode) : 5;
    if (r == 6) return 6;
    if (r != 3 || !block->lines) {
      if (block->lines) PoolFree(block->lines);
      block->lines = nullptr;
      block->lineCount = 0;
    }
    block->maxLinePeak = LargestPeak(block->lines, block->lineCount);
  }
  if (!firstOnly && !block->bands) {
    int32_t r = a.blockLines ? a.blockLines(block, mode) : 5;
    if (r == 6) return 6;
    if (r != 3 || !block->bands) {
      if (block->bands) PoolFree(block->bands);
      block->bands = nullptr;
      block->bandCount = 0;
    }
    block->maxBandPeak = LargestPeak(block->bands, block->bandCount);
  }
  return block->maxLinePeak != 0 && (firstOnly || block->maxBandPeak != 0) ? 3 : 5;
}

// Freeing first is what makes the new mode take effect, since AnalyseLines keeps existing tables.
int32_t kwLayoutBlock::ReanalyseLines(kwLayoutBlock* block, int32_t mode) {
  FreeLineEntries(block);
  return AnalyseLines(block, mode, false);
}

// Moves one type's share by a percentage of the room left above it, or of the share itself when
// amount is negative, and scales the others into the rest. A share of 20 with amount 50 becomes 20
// + 50 * 80 / 100 = 60, and others of 50 and 30 shrink to 25 and 15. The largest share then
// decides the block's type, which need not be the type passed in.
int32_t kwLayoutBlock::AdjustPercent(kwLayoutBlock* block, int32_t type, int32_t amount) {
  if (type < 0 || type > 11) return block->type;
  int16_t* p = block->percent;
  const int32_t old = p[type];
  const int32_t fresh = amount > 0 ? old + amount * (100 - old) / 100 : old + amount * old / 100;
  int32_t sum = 0;
  for (int i = 0; i < 12; ++i) sum += p[i];
  const int32_t others = sum - old;
  // When the others hold nothing there is no proportion to scale by, so each gets 8; eleven of
  // them make 88 and the adjusted type is left with 12, still the largest.
  for (int i = 0; i < 12; ++i) p[i] = others > 0 ? Wrap16(p[i] * (100 - fresh) / others) : 8;
  int32_t rest = 0;
  for (int i = 0; i < 12; ++i)
    if (i != type) rest += p[i];
  // Takes what rounding left over, so the twelve shares add up to 100.
  p[type] = Wrap16(100 - rest);
  int32_t best = block->type;
  int32_t bestValue = 0;
  for (int i = 0; i < 12; ++i)
    if (p[i] > bestValue) {
      bestValue = p[i];
      best = i;
    }
  block->type = best;
  block->confidence = Wrap16(bestValue > 0 ? bestValue : block->confidence);
  block->isText = (best == 3 || best == 4 || best == 5 || best == 9) ? 1 : 0;
  return block->type;
}

Status kwLayoutBlock::AddRect(kwLayoutBlock* block, const kwRect& rect) {
  if (!block->area) return kStatusWrongObject;
  return block->area->AddCopy(rect);
}

namespace {

// The list of fields has to match RestoreFrom and kwBlockParams. Area, box, ink counts, countG and
// the line entries are not in it.
void SaveInto(kwBlockParams& s, const kwLayoutBlock* b) {
  s.number = b->number;
  s.type = b->type;
  s.confidence = b->confidence;
  s.isText = b->isText;
  s.rasterAttribute = b->rasterAttribute;
  s.vertical = b->vertical;
  s.slant = b->slant;
  s.textHeight = b->textHeight;
  s.pendingTests = b->pendingTests;
  s.widenGaps = b->widenGaps;
  s.widenGapsLess = b->widenGapsLess;
  s.lineClass = b->lineClass;
  s.countPassG = b->countPassG;
  s.countB = b->countB;
  s.massG = b->massG;
  s.massB = b->massB;
  s.countH = b->countH;
  s.heightH = b->heightH;
  s.firstH = b->firstH;
  s.bandPitch = b->bandPitch;
  s.lineExtent = b->lineExtent;
  s.bandExtent = b->bandExtent;
  s.originCode = b->originCode;
  s.parentNumber = b->parentNumber;
  s.parentAttribute = b->parentAttribute;
  s.parentClass = b->parentClass;
  s.parentTextHeight = b->parentTextHeight;
  s.parentHeightH = b->parentHeightH;
  s.parentCountB = b->parentCountB;
  s.frameGroup = b->frameGroup;
  s.cellBetweenRules = b->cellBetweenRules;
  s.framedBox = b->framedBox;
  s.framedTable = b->framedTable;
  for (int i = 0; i < 12; ++i) s.percent[i] = b->percent[i];
}

void RestoreFrom(const kwBlockParams& s, kwLayoutBlock* chain) {
  for (kwLayoutBlock* b = chain; b; b = b->nextSibling) {
    b->number = s.number;
    b->type = s.type;
    b->confidence = s.confidence;
    b->isText = s.isText;
    b->rasterAttribute = s.rasterAttribute;
    b->vertical = s.vertical;
    b->slant = s.slant;
    b->textHeight = s.textHeight;
    b->pendingTests = s.pendingTests;
    b->widenGaps = s.widenGaps;
    b->widenGapsLess = s.widenGapsLess;
    b->lineClass = s.lineClass;
    b->countPassG = s.countPassG;
    b->countB = s.countB;
    b->massG = s.massG;
    b->massB = s.massB;
    b->countH = s.countH;
    b->heightH = s.heightH;
    b->firstH = s.firstH;
    b->bandPitch = s.bandPitch;
    b->lineExtent = s.lineExtent;
    b->bandExtent = s.bandExtent;
    b->originCode = s.originCode;
    b->parentNumber = s.parentNumber;
    b->parentAttribute = s.parentAttribute;
    b->parentClass = s.parentClass;
    b->parentTextHeight = s.parentTextHeight;
    b->parentHeightH = s.parentHeightH;
    b->parentCountB = s.parentCountB;
    b->frameGroup = s.frameGroup;
    b->cellBetweenRules = s.cellBetweenRules;
    b->framedBox = s.framedBox;
    b->framedTable = s.framedTable;
    // A piece has its own area, so density and extent are measured and not restored. This comes
    // after vertical is set, because the extent picks thickness and length by it.
    if (b->area && b->area->Count() > 0) {
      MeasureBlockDensity(b);
      MeasureBlockExtent(b, false);
    }
  }
}

}  // namespace

void kwLayoutBlock::SaveParams(const kwLayoutBlock* b) { SaveInto(LayoutRoutines().saved, b); }
void kwLayoutBlock::RestoreParams(kwLayoutBlock* chain) { RestoreFrom(LayoutRoutines().saved, chain); }
// A slot of its own lets a split save its block without overwriting the one from SaveParams.
void kwLayoutBlock::SaveSplitParams(const kwLayoutBlock* b) { SaveInto(LayoutRoutines().savedSplit, b); }
void kwLayoutBlock::RestoreSplitParams(kwLayoutBlock* chain) { RestoreFrom(LayoutRoutines().savedSplit, chain); }

// Reads the slot of SaveParams, which must have been filled from the parent before. The parent's
// type goes to parentClass and not to the piece's own type. A piece without lines is no failure: a
// 5 from the analysis becomes 3, and only 6 is passed on.
int32_t kwLayoutBlock::InheritSavedParams(kwLayoutBlock* piece) {
  const kwBlockParams& s = LayoutRoutines().saved;
  piece->rasterAttribute = s.rasterAttribute;
  piece->vertical = s.vertical;
  piece->slant = s.slant;
  piece->pendingTests = s.pendingTests;
  piece->widenGaps = s.widenGaps;
  piece->widenGapsLess = s.widenGapsLess;
  piece->originCode = s.originCode;
  piece->frameGroup = s.frameGroup;
  piece->cellBetweenRules = s.cellBetweenRules;
  piece->framedBox = s.framedBox;
  piece->framedTable = s.framedTable;
  // The piece remembers the block it was cut from.
  piece->parentNumber = s.number;
  piece->parentAttribute = s.parentAttribute;
  piece->parentClass = s.type;
  piece->parentTextHeight = s.textHeight;
  piece->parentHeightH = s.heightH;
  piece->parentCountB = s.countB;
  MeasureBlockDensity(piece);
  return ReanalyseLines(piece, 0) == 6 ? 6 : 3;
}

// Scales exclusive edges, so that rectangles which meet still meet: rows 0 to 9 become 0 to 10
// and, times 2, 0 to 20. The area stays exclusive afterwards. Box, extent and line entries are not
// touched. After a failure the loop goes on, and the first failing status is returned.
Status kwLayoutBlock::Scale(kwLayoutBlock* block, int16_t xFactor, int16_t yFactor) {
  Status result = kStatusOk;
  if (kwRectSet* a = block->area) {
    const int32_t e = a->IsInclusive() ? 1 : 0;
    a->SetInclusive(false);
    for (int32_t i = a->Count() - 1; i >= 0; --i) {
      kwRect* r = a->GetAt(i);
      if (!r) continue;
      Status s = a->SetEdges(r, Wrap16(r->top * yFactor), Wrap16((r->bottom + e) * yFactor),
                             Wrap16(r->left * xFactor), Wrap16((r->right + e) * xFactor));
      if (s != kStatusOk && result == kStatusOk) result = s;
    }
    a->Recompute();
  }
  block->textHeight = Wrap16(block->textHeight * yFactor);
  if (block->baselineCount > 0 && block->baselinePoints) {
    for (int32_t i = 0; i < 2 * block->baselineCount; ++i) {
      block->baselinePoints[i].x = Wrap16(block->baselinePoints[i].x * xFactor);
      block->baselinePoints[i].y = Wrap16(block->baselinePoints[i].y * yFactor);
    }
  }
  // The pitch is in working cells like the area: scaled whether or not the
  // block has baselines.
  block->bandPitch = block->bandPitch == -3 ? 0 : Wrap16(block->bandPitch * xFactor);
  return result;
}

// A hook set by the engine replaces all that follows. Otherwise the stored box has inclusive
// edges: an exclusive area of rows 0 to 10 gives 0 to 9, a height of 10. Without an area the old
// values stay.
void MeasureBlockExtent(kwLayoutBlock* block, bool withSlant) {
  if (const auto hook = LayoutRoutines().engine.computeBlockExtent) {
    hook(block, withSlant);
    return;
  }
  if (!block->area) return;
  block->area->Recompute();
  kwRect box = block->area->GetBoxRef();
  if (!block->area->IsInclusive() && block->area->Count() > 0) {
    box.bottom = Wrap16(box.bottom - 1);
    box.right = Wrap16(box.right - 1);
  }
  // Through the slant: the box in the deskewed rows and columns that the
  // cuts are made at.
  if (withSlant && block->area->Count() > 0) DeskewedBox(kwRect(box), &box);
  block->box = box;
  if (block->area->Count() == 0) {
    block->thickness = block->length = 0;
    return;
  }
  const int16_t height = Wrap16(box.bottom - box.top + 1), width = Wrap16(box.right - box.left + 1);
  block->thickness = block->vertical ? width : height;
  block->length = block->vertical ? height : width;
}

namespace {

// The mean leaves out the largest peak once: 10, 20 and 60 give (90 - 60) / 2 = 15, and fewer than
// two entries give 0. With no entries the two flags are not written, so the caller must set them
// first.
void PeakStats(const ProfilePeak* entries, int16_t count, int16_t limit, int16_t* mean, bool* firstAtEdge,
               bool* lastAtEdge) {
  if (entries && count > 0) {
    if (firstAtEdge) *firstAtEdge = entries[0].start < limit && entries[0].atPageEdge;
    if (lastAtEdge) *lastAtEdge = entries[count - 1].fallEnd > limit && entries[count - 1].atPageEdge;
  }
  int32_t sum = 0, largest = 0;
  for (int16_t i = 0; entries && i < count; ++i) {
    sum += entries[i].peakValue;
    if (i == 0 || entries[i].peakValue > largest) largest = entries[i].peakValue;
  }
  int32_t m = 0;
  if (entries && count >= 2) m = (sum - largest) / (count - 1);
  if (mean) *mean = Wrap16(m);
}

}  // namespace

void GetLinePeakStats(const kwLayoutBlock* block, int16_t limit, int16_t* mean, bool* firstAtEdge, bool* lastAtEdge) {
  PeakStats(block->lines, block->lineCount, limit, mean, firstAtEdge, lastAtEdge);
}

void GetBandPeakStats(const kwLayoutBlock* block, int16_t limit, int16_t* mean, bool* firstAtEdge, bool* lastAtEdge) {
  PeakStats(block->bands, block->bandCount, limit, mean, firstAtEdge, lastAtEdge);
}

// Takes the block's own direction for which 1 and the other one otherwise. The step table is
// shared by pointer, not copied. The sign is 0 when run or rise is 0; run 4 with rise -2 gives -1.
void SetLayoutDirection(const kwLayoutBlock* block, int32_t which) {
  kwLayoutRoutineState& s = LayoutRoutines();
  s.lineDirection = which == 1 ? block->vertical : (block->vertical ? 0 : 1);
  s.steps = s.explicitSteps;
  s.stepCount = s.explicitStepCount;
  const int32_t run = block->slant.run, rise = block->slant.rise;
  s.slantSign = static_cast<int16_t>((run == 0 || rise == 0) ? 0 : ((run > 0) == (rise > 0) ? 1 : -1));
  // The same under the cutting state's names.
  s.CutAlongColumns = static_cast<uint8_t>(s.lineDirection);
  s.CutStepTable = s.steps;
  s.CutStepCount = s.stepCount;
  s.CutSlopeSign = s.slantSign;
}

// The result must be another object than the source, which is still read while the result is
// written. With text direction 1, rows 10 to 20 and columns 30 to 90 become rows 30 to 90 and
// columns 10 to 20.
void OrientRect(const kwRect& source, kwRect* result) {
  *result = source;
  if (LayoutRoutines().textDirection == 1) {
    result->top = source.left;
    result->bottom = source.right;
    result->left = source.top;
    result->right = source.bottom;
  }
}

kwRect OrientedBox(const kwLayoutBlock* block) {
  kwRect box;
  OrientRect(block->area ? block->area->GetBoxRef() : block->box, &box);
  return box;
}

// Each of the three conditions swaps the edge: with none or two set the offset counts from the
// left, with one or three from the top. A coordinate of 120 against a left edge of 100 gives 20.
int16_t ToBoxOffset(const kwLayoutBlock* block, int32_t orientation, int32_t flag, int16_t coordinate) {
  const bool fromTop = ((orientation != 0) != (flag != 0)) != (block->vertical != 0);
  const kwRect& b = block->area ? block->area->GetBoxRef() : block->box;
  return Wrap16(coordinate - (fromTop ? b.top : b.left));
}

int32_t CountAreaInk(const kwLayoutBlock* block) { return CountBlockBlackPixels(block); }

// Inverted limits count as not set, and the raster's cells are used, 0 to 99 for 100 rows. With
// neither, the edges 0 and -1 make an empty box under inclusive counting.
kwRect LayoutPageBox() {
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.limits.pageBox.right >= s.limits.pageBox.left && s.limits.pageBox.bottom >= s.limits.pageBox.top)
    return s.limits.pageBox;
  if (s.raster) return kwRect(0, static_cast<int16_t>(s.raster->cellRows - 1), 0,
                                 static_cast<int16_t>(s.raster->cellColumns - 1));
  return kwRect(0, -1, 0, -1);
}

// The sibling links are cleared before the hook is asked, so both ways start with a block off its
// chain. Without a hook, a type of 0 or less keeps the block's own, and the block goes to the
// front of the list.
void InsertLayoutBlock(kwLayoutBlock** list, kwLayoutBlock* block, int32_t pendingTests, int32_t originCode,
                       int32_t type) {
  block->nextSibling = nullptr;
  block->prevSibling = nullptr;
  const kwLayoutRoutineState& s = LayoutRoutines();
  if (s.engine.insertBlock) {
    s.engine.insertBlock(list, block, pendingTests, originCode, type);
    return;
  }
  block->pendingTests = pendingTests;
  block->originCode = originCode;
  if (type > 0) kwLayoutBlock::AdjustPercent(block, type, 100);
  block->next = *list;
  *list = block;
}

// Walks the links themselves, so the first block needs no case of its own. The block is not
// deleted; false means it was not in the list.
bool UnlinkLayoutBlock(kwLayoutBlock** list, kwLayoutBlock* block) {
  for (kwLayoutBlock** at = list; *at; at = &(*at)->next)
    if (*at == block) {
      *at = block->next;
      block->next = nullptr;
      return true;
    }
  return false;
}
