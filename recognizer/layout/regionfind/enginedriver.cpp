/*
 * Runs the region engine over one page, from raster to finished layout blocks. A page block is cut
 * to the ink, split along white space and then large blocks are cut; pending blocks are processed,
 * classified and finished until none wait, after which the done blocks are merged, ordered, scaled
 * and coloured. The steps share one global engine state and the pending and done lists, so one run
 * at a time is allowed. A guard object owns the clean-up, and the caller receives blocks only when
 * the last step has succeeded.
 */
#include "recognizer/layout/regionfind/enginedriver.h"

#include <algorithm>

#include "recognizer/framework/areaops.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/image/projprofile.h"
#include "recognizer/layout/lines/baselineends.h"
#include "recognizer/layout/lines/blockarea.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/regionfind/blockclassify.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/blockmerge.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/regionfind/finishpass.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/pagesegment.h"
#include "recognizer/layout/regionfind/pendingblocks.h"
#include "recognizer/layout/regionfind/rulecut.h"
#include "recognizer/layout/regionfind/ruletables.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/regionfind/stripsplit.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

#ifndef NDEBUG
// The pending loop normally runs once; finishing passes may send blocks back
// a few times. More passes than this mean a loop that never ends.
constexpr int32_t kMaxPendingPasses = 1000;
#endif

// Frees a chain linked by nextSibling; the link is read before its block is deleted.
void DestroyGroup(kwLayoutBlock* b) {
  while (b) {
    kwLayoutBlock* next = b->nextSibling;
    PoolDelete(b);
    b = next;
  }
}

// The block-list services and engine steps that the layout routines and the
// block tidy-up call.
void MeasureDensity(kwLayoutBlock* block) { ComputeBlockDensity(block); }
// A slanted measure passes no slope, a level one passes the engine's level slope. The result goes
// into the block's own box.
void MeasureExtent(kwLayoutBlock* block, bool withSlant) {
  ComputeBlockExtent(block, withSlant ? nullptr : &RegionEngine().levelSlope, false, &block->box);
}
void ReplaceInList(kwLayoutBlock** list, kwLayoutBlock* old, kwLayoutBlock* fresh) {
  // The new block takes over the successor even when there is no list to search. With a list, the
  // old block is also unlinked, so deleting it later leaves the chain intact.
  fresh->next = old->next;
  // A trial half is trimmed outside every list.
  if (!list) return;
  for (kwLayoutBlock** at = list; *at; at = &(*at)->next)
    if (*at == old) {
      *at = fresh;
      old->next = nullptr;
      return;
    }
}
int32_t SeparateParts(kwLayoutBlock* block) {
  kwLayoutBlock* b = block;
  return SeparateBlockComponents(&b);
}
int32_t SplitIntoDone(kwLayoutBlock* block, int32_t tests, int32_t code, int32_t type) {
  return SplitBlockIntoParts(DoneList(), block, tests, code, type);
}

void RegisterEngineServices() {
  kwBlockListServices& s = BlockListServices();
  s.computeDensity = MeasureDensity;
  s.insertBlock = InsertBlock;
  s.removeBlock = RemoveBlock;
  kwLayoutEngineHooks& h = LayoutRoutines().engine;
  h.computeBlockExtent = MeasureExtent;
  h.replaceBlock = ReplaceInList;
  h.splitBlockIntoParts = SplitIntoDone;
  (void)SeparateParts;
  RegisterLayoutEngineHooks();
}

// One run of the engine: marks the engine busy, and on every way out frees
// the engine's storage; a run that does not hand its blocks over destroys
// them with the lists.
class EngineRun {
 public:
  // A nested guard remembers that another run holds the engine and leaves the running flag alone.
  EngineRun() : nested_(RegionEngine().running != 0) {
    if (!nested_) RegionEngine().running = 1;
  }
  ~EngineRun() {
    // The lists and storage belong to the outer run here, so a nested guard must not free them.
    if (nested_) return;
    // Blocks go first, while the engine's storage still stands; the running flag is cleared last.
    DestroyBlockList(PendingList());
    if (!handedOver_) DestroyBlockList(DoneList());
    *DoneList() = nullptr;
    FreeStripSplitters();
    FreeRuleTables();
    FreeEngine();
    // What the layout routines hold comes from the run's pool too.
    FreeLayoutRunStorage();
    RegionEngineState& e = RegionEngine();
    // The cluster lists belong to the caller, so the engine drops its pointers without freeing
    // them.
    e.textClusters = e.monoClusters = e.pictureClusters = nullptr;
    e.raster = nullptr;
    LayoutRoutines().pendingList = nullptr;
    e.running = 0;
  }
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;
  bool Nested() const { return nested_; }
  void HandOver(kwLayoutBlock** out) {
    *out = *DoneList();
    *DoneList() = nullptr;
    // The done list was emptied just before, so the blocks now have one owner, the caller.
    handedOver_ = true;
  }

 private:
  bool nested_;
  bool handedOver_ = false;
};

bool StopRequested() { return CheckUserStop(true); }

}  // namespace

// Deletes each block's sibling group before the block itself. The head moves on with every step
// and ends as null, so a second call does nothing.
void DestroyBlockList(kwLayoutBlock** list) {
  while (*list) {
    kwLayoutBlock* next = (*list)->next;
    DestroyGroup((*list)->nextSibling);
    PoolDelete(*list);
    *list = next;
  }
}

// Starts from a block over the whole raster and narrows it to the outermost rows and columns whose
// profile value exceeds 1. The block is handed out as soon as it exists, so the caller must delete
// it after a result of 5 or 6 too.
int32_t CreatePageBlock(kwLayoutBlock** out) {
  RegionEngineState& e = RegionEngine();
  *out = nullptr;
  auto* b = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!b) return 6;
  *out = b;
  const kwPageRaster& r = *e.raster;
  if (b->status != 3 || b->area->AddEdges(0, static_cast<int16_t>(r.cellRows - 1), 0,
                                          static_cast<int16_t>(r.cellColumns - 1)) != kStatusOk)
    return 6;
  kwBlockProfile& p = *e.profile;
  int16_t origin = 0;
  kwRect* rect = b->area->GetAt(0);
  int16_t top = rect->top, bottom = rect->bottom, left = rect->left, right = rect->right;
  p.ProfileBlock(b, kRowProfile, &e.levelSlope, false, &origin, false, true);
  int32_t n = p.count;
  int32_t first = -1;
  for (int32_t i = 0; i < n; ++i)
    if (p.raw[i] > 1) {
      first = i;
      break;
    }
  if (first < 0) return 5;
  // Profile indices count from origin, so it is added to get raster cells.
  top = static_cast<int16_t>(origin + first);
  for (int32_t i = n; i >= 1; --i)
    if (i < n && p.raw[i] > 1) {
      bottom = static_cast<int16_t>(origin + i);
      break;
    }
  // This refills the same profile object, so the row results must have been read by now. The area
  // still has its full height here, as the new edges are set together further down.
  p.ProfileBlock(b, kColumnProfile, &e.levelSlope, false, &origin, false, true);
  n = p.count;
  for (int32_t i = 0; i < n; ++i)
    if (p.raw[i] > 1) {
      left = static_cast<int16_t>(origin + i);
      break;
    }
  for (int32_t i = n; i >= 1; --i)
    if (i < n && p.raw[i] > 1) {
      right = static_cast<int16_t>(origin + i);
      break;
    }
  b->area->SetEdges(rect, top, bottom, left, right);
  b->area->Recompute();
  ComputeBlockExtent(b, nullptr, false, &b->box);
  b->vertical = e.textDirection;
  e.contentTop = top;
  e.contentBottom = bottom;
  e.contentLeft = left;
  e.contentRight = right;
  // Both edges are inclusive: columns 5 to 60 give a width of 56.
  e.contentWidth = static_cast<int16_t>(right - left + 1);
  e.contentHeight = static_cast<int16_t>(bottom - top + 1);
  return 3;
}

// Starts from fixed limits and raises them for a dark page. A statistic of 400 lifts the very dark
// limit to (400 + 700) / 2 = 550 and then the text limit to (400 + 550) / 2 = 475; the second uses
// the first, so their order matters.
void SetPageThresholds(int16_t pageDensity) {
  RegionEngineState& e = RegionEngine();
  e.pageDensity = pageDensity;
  e.lowDensity = 35;
  e.textDensityLimit = 280;
  e.veryDarkLimit = 350;
  e.textDensity = pageDensity;
  const int32_t statistic = e.pageDensityStatistic;
  if (statistic >= 350) e.veryDarkLimit = static_cast<int16_t>((statistic + 700) / 2);
  if (statistic >= 280) e.textDensityLimit = static_cast<int16_t>((statistic + e.veryDarkLimit) / 2);
  // A page denser than the text limit gets a middle value instead of its own density: with a limit
  // of 280 and a density of 300, (280 + 35) / 2 = 157.
  if (e.textDensityLimit < pageDensity) e.textDensity = static_cast<int16_t>((e.textDensityLimit + 35) / 2);
  // This is a hundredth of the density, rounded: 150 gives 2, while 49 gives 0 and so takes the
  // fallback of 7.
  e.speckDensity = static_cast<int16_t>((pageDensity * 2 + 100) / 200);
  if (e.speckDensity == 0) e.speckDensity = 7;
  e.graphicsDensityLimit = 420;
  PublishPageLimits();
}

// Makes the page block, measures its density, sets the thresholds from that and splits the page.
// The page block is temporary and is deleted on each way out.
int32_t FirstSegmentation(kwPageRaster* raster) {
  RegionEngineState& e = RegionEngine();
  const bool noClasses = !e.textClusters && !e.monoClusters && !e.pictureClusters;
  const bool oneText = e.textClusters && !e.textClusters->next && !e.monoClusters && !e.pictureClusters;
  const bool singleColour = noClasses || oneText;
  kwLayoutBlock* page = nullptr;
  const int32_t made = CreatePageBlock(&page);
  if (made != 3) {
    PoolDelete(page);
    return made;
  }
  // With a single text class the whole page has one colour pair, so the page block takes it before
  // any splitting.
  if (singleColour && e.textClusters) {
    page->hasColour = 1;
    page->colour = static_cast<uint32_t>(e.textClusters->first.ToColorValue());
    page->foreColour = static_cast<uint32_t>(e.textClusters->second.ToColorValue());
  }
  MeasureBlockDensity(page);
  const kwRect pageRect(0, static_cast<int16_t>(raster->cellRows - 1), 0, static_cast<int16_t>(raster->cellColumns - 1));
  TransformRect(pageRect, nullptr, false, &e.pageRect);
  FindBlockInkExtent(page, &e.inkBox);

  // The page density by a grid of cells about twice the largest text height.
  const int32_t f = e.maxTextHeight > 0 ? e.maxTextHeight : std::max<int32_t>(1, e.largeLimit);
  const kwRect& box = page->area->GetBoxRef();
  const int32_t t = box.top, bt = box.bottom, l = box.left, r = box.right;
  // The width over f, rounded to the nearest whole number and at least 1. For a width of 110 and f
  // = 20 this gives 6 columns of 18 cells; the 2 cells left over at the right are not counted.
  const int32_t columns = std::max(1, (f + 2 * (r - l) + 2) / (2 * f));
  const int32_t rows = std::max(1, (f + 2 * (bt - t) + 2) / (2 * f));
  const int32_t cw = std::max(1, (r - l + 1) / columns), ch = std::max(1, (bt - t + 1) / rows);
  int64_t inkedCount = 0, inkedArea = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      const int32_t top = t + y * ch, left = l + x * cw;
      const int64_t count = raster->CountInRect(left, top, left + cw - 1, top + ch - 1);
      const int64_t area = int64_t{cw} * ch;
      // Nearly white grid cells are left out, so margins and gaps do not thin the density. If the
      // page block measures 150, the bar is 2 and a cell needs at least 3 to count.
      if (count * 100 / area > (page->blackPercent * 2 + 100) / 200) {
        inkedCount += count;
        inkedArea += area;
      }
    }
  e.pageDensity = inkedArea > 0 ? static_cast<int16_t>(inkedCount * 100 / inkedArea) : page->blackPercent;

  SetPageThresholds(e.pageDensity);

  if (singleColour) {
    if (FindDenseAreas(0) == 6 || FindDenseAreas(1) == 6) {
      PoolDelete(page);
      return 6;
    }
  }
  // The call gets the page pointer's address, and whatever the pointer holds afterwards is
  // deleted. Results other than 6 are reported as 3.
  const int32_t s = SegmentPageByWhite(singleColour, raster, &page);
  PoolDelete(page);
  return s == 6 ? 6 : 3;
}

// The order array runs parallel to the text blocks in done list order: with {1, 0} the first text
// block is read second. Blocks beyond the returned count keep their readingOrder. The array must
// be read before the relation storage is freed.
int32_t AssignReadingOrder(int32_t) {
  int16_t n = 0;
  if (ResolveBlockRelations(1, &n) == 6) {
    FreeRelationStorage();
    return 6;
  }
  const int16_t* order = LayoutRoutines().relationOrder;
  int16_t k = 0;
  for (kwLayoutBlock* b = *DoneList(); b && k < n && order; b = b->next)
    if (b->isText) b->readingOrder = order[k++];
  FreeRelationStorage();
  return 3;
}

Status RunRegionEngine(kwPageRaster* raster, const kwSlope& pageSlant, kwLayoutBlock** blocks,
                       const EngineColourClasses& colours) {
  *blocks = nullptr;
  // From here each return cleans up through the guard, and a failed run destroys its blocks.
  EngineRun run;
  if (run.Nested() || !raster) return kStatusWrongObject;
  RegionEngineState& e = RegionEngine();
  ResetEngineState();
  e.raster = raster;
  if (AllocateEngine() != 3 || SetupEnginePage(raster) != 3 || AllocateRuleTables() != 3) return kStatusNoMemory;
  RegisterEngineServices();
  e.textClusters = colours.text;
  e.monoClusters = colours.mono;
  e.pictureClusters = colours.pictures;
  e.pageSlope = pageSlant;
  LayoutRoutines().pageSlope = pageSlant;
  PublishTextHeight();
  e.xResolution = raster->xResolution;
  e.yResolution = raster->yResolution;
  e.cellSize = raster->factor;
  PrepareTransformTables(0, e.pageSlope);

  const int32_t segmented = FirstSegmentation(raster);
  if (segmented == 6) return kStatusNoMemory;
  // A blank page is a success, and the caller's list stays null.
  if (segmented == 5) return kStatusOk;
  if (CutLargeBlocks() == 6) return kStatusNoMemory;

  e.consideredCount = 0;
  bool firstPass = true;
#ifndef NDEBUG
  int32_t passes = 0;
#endif
  // Finishing can put blocks back on the pending list, so the passes repeat until it is empty.
  while (*PendingList()) {
#ifndef NDEBUG
    if (++passes > kMaxPendingPasses) return kStatusLimit;
#endif
    const Status s = ProcessPendingBlocks();
    // A user stop keeps its own status; other failures of this step are reported as lack of
    // memory.
    if (s == kStatusUserStop) return s;
    if (s != kStatusOk) return kStatusNoMemory;
    if (StopRequested()) return kStatusUserStop;
    if (ClassifyBlocks() != 3) return kStatusNoMemory;
    PublishTextHeight();
    if (StopRequested()) return kStatusUserStop;
    const int32_t finished = FinishPass(firstPass);
    firstPass = false;
    if (finished != 3) return kStatusNoMemory;
  }
  if (StopRequested()) return kStatusUserStop;
  if (MergeDoneBlocks() == 6) return kStatusNoMemory;
  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) {
    if (b->type != 3 || !b->area) continue;
    // A text block the merge pass joined from pieces apart has no single
    // outline to find its baseline ends on; it keeps none.
    bool connected = false;
    if (AreaIsConnected(*b->area, &connected, &e.areaScratch, &e.areaScratchCapacity) != kStatusOk)
      return kStatusNoMemory;
    if (connected && ComputeBaselineEndPoints(b) == 6) return kStatusNoMemory;
  }
  if (AssignReadingOrder(1) == 6) return kStatusNoMemory;
  if (StopRequested()) return kStatusUserStop;

  for (kwLayoutBlock* b = *DoneList(); b; b = b->next) {
    // Scaling comes before the colour search because cluster areas are in page pixels and the
    // block's area was in cells until now.
    if (kwLayoutBlock::Scale(b, e.cellSize) != kStatusOk) return kStatusNoMemory;
    const int32_t t = b->type;
    const bool colourable = t == 3 || t == 4 || t == 5 || t == 7 || t == 8 || t == 9;
    if (!e.textClusters || b->hasColour || !colourable) continue;
    for (const ColorCluster* c = e.textClusters; c; c = c->next) {
      // The first cluster in list order that overlaps the block gives the colours, even if a later
      // one covers more of it.
      if (!c->area || AreasDisjoint(*c->area, *b->area)) continue;
      b->colour = static_cast<uint32_t>(c->first.ToColorValue());
      b->foreColour = static_cast<uint32_t>(c->second.ToColorValue());
      b->hasColour = 1;
      break;
    }
  }
  // Handing over comes last, since a return before this point must still destroy the blocks.
  run.HandOver(blocks);
  return kStatusOk;
}
