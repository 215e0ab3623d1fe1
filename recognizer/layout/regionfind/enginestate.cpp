/*
 * Manages the lifetime of the engine's single state record: it resets the counters, allocates what
 * a run needs, sizes the scratch for one page and frees it all again. The calls go in the order
 * ResetEngineState, AllocateEngine, SetupEnginePage, and FreeEngine at the end; SetupEnginePage
 * may be repeated, since it releases the previous page's buffers first. Some values are mirrored
 * into the layout routines' own state, so both records have to change together. Setup failures
 * return 6 and leave 6 in the status field.
 */
#include "recognizer/layout/regionfind/enginestate.h"

#include <cstring>
#include <new>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/image/pageraster.h"
#include "recognizer/layout/lines/outline.h"
#include "recognizer/layout/regionfind/blockprofile.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

// The nine line statistics of the working raster by index.
enum : int32_t {
  // These indices must match the order of the raster's statistics.lines array, which
  // SetupEnginePage copies field by field. With a typical height of 5 cells, for example, entries
  // 3, 5 and 6 are 25, 10 and 20.
  kStatMinHeight = 0,
  kStatMaxHeight = 1,
  kStatTypicalHeight = 2,
  kStatFiveTimes = 3,
  kStatSevenEighths = 4,
  kStatTwoHeights = 5,
  kStatFourHeights = 6,
  kStatLarge = 7,
  kStatDensity = 8,
};

// The pending blocks go first because FreeEngine does not touch that list. The record is
// overwritten last, since its pointers are what FreeEngine needs to find the memory.
void ResetWholeEngine() {
  kwLayoutBlock* b = *PendingList();
  while (b) {
    kwLayoutBlock* next = b->next;
    PoolDelete(b);
    b = next;
  }
  *PendingList() = nullptr;
  FreeEngine();
  RegionEngine() = RegionEngineState{};
}

// Pool memory comes raw, so each element is constructed in place. Null means the pool had no room.
template <class T>
T* NewTable(int32_t count) {
  void* block = PoolAlloc(sizeof(T) * static_cast<size_t>(count), 0, PoolGlobals().ksPool);
  if (!block) return nullptr;
  T* table = static_cast<T*>(block);
  for (int32_t i = 0; i < count; ++i) new (&table[i]) T();
  return table;
}

// No destructors run, so this suits only element types that own nothing. Clearing the pointer lets
// a second call pass without effect.
template <class T>
void FreeTable(T** table) {
  if (*table) PoolFree(*table);
  *table = nullptr;
}

int32_t Failed() {
  RegionEngine().status = 6;
  return 6;
}

}  // namespace

// The first use registers the reset hook, once per process. The flag is set before registering, so
// a nested call could not register twice.
RegionEngineState& RegionEngine() {
  static RegionEngineState state;
  static bool registered = false;
  if (!registered) {
    registered = true;
    RegisterStateReset(ResetWholeEngine);
  }
  return state;
}

kwLayoutBlock** PendingList() { return &LayoutRoutines().pendingList; }
kwLayoutBlock** DoneList() { return &LayoutRoutines().doneList; }

// Pointers are dropped here, not freed: call it only when the engine holds no page tables, or
// their memory is lost to the engine.
void ResetEngineState() {
  RegionEngineState& e = RegionEngine();
  e.status = 3;
  e.textDirection = 0;
  e.pageSteps = e.explicitSteps = nullptr;
  e.pageStepCount = e.explicitStepCount = 0;
  for (ProfilePeak*& b : e.lineBuffers) b = nullptr;
  e.slots = nullptr;
  e.shortBuffer = nullptr;
}

// Both block lists are emptied by clearing their heads, so blocks still linked there must be
// released beforehand. A probe block from an earlier run is deleted before the new one is made.
int32_t AllocateEngine() {
  RegionEngineState& e = RegionEngine();
  kwVertexPool& vertices = OutlineVertexPool();
  vertices.FreeAll();
  vertices.status = kStatusOk;
  vertices.AddBlock();
  if (vertices.status != kStatusOk) return Failed();
  if (e.probeBlock) PoolDelete(e.probeBlock);
  e.probeBlock = new (PoolGlobals().ksPool) kwLayoutBlock();
  if (!e.probeBlock || e.probeBlock->status != 3 || e.probeBlock->area->AddEdges(0, 0, 0, 0) != kStatusOk)
    return Failed();
  *PendingList() = nullptr;
  *DoneList() = nullptr;
  e.nextBlockId = 0;
  e.blockCount = 0;
  e.consideredCount = 0;
  e.cutCounter = -1;
  e.inserted = 0;
  e.pageSlope = kwSlope{};
  LayoutRoutines().pageSlope = e.pageSlope;
  // The direction is copied at this moment, so a value other than the reset's 0 has to be set
  // before this call.
  LayoutRoutines().textDirection = e.textDirection;
  RegisterRegionLineAnalysers();
  return 3;
}

void FreeEnginePageBuffers() {
  RegionEngineState& e = RegionEngine();
  PoolDelete(e.profile);
  e.profile = nullptr;
  FreeTable(&e.pageSteps);
  FreeTable(&e.explicitSteps);
  e.pageStepCount = e.explicitStepCount = 0;
  e.stepCapacity = 0;
  for (ProfilePeak*& b : e.lineBuffers) FreeTable(&b);
  for (PeakTable* t : {&e.zonePeaks, &e.crossPeaks, &e.bandPeaks, &e.stripPeaks}) {
    FreeTable(&t->entries);
    t->count = 0;
  }
  FreeTable(&e.slots);
  e.slotCount = 0;
  FreeTable(&e.shortBuffer);
  for (int i = 0; i < 2; ++i) {
    AreaDeleteChain(&e.segmentAreas[i]);
    e.segmentCounts[i] = 0;
  }
  // The layout routines hold plain aliases of the step tables just freed, so they are cleared too.
  kwLayoutRoutineState& r = LayoutRoutines();
  r.explicitSteps = nullptr;
  r.explicitStepCount = 0;
  r.engineSlopeSteps = nullptr;
  r.engineSlopeStepCount = 0;
}

int32_t SetupEnginePage(kwPageRaster* raster) {
  RegionEngineState& e = RegionEngine();
  if (!raster) return Failed();
  e.raster = raster;
  e.xResolution = raster->xResolution;
  e.yResolution = raster->yResolution;
  e.cellSize = raster->factor;
  const int16_t* s = raster->statistics.lines;
  e.minTextHeight = s[kStatMinHeight];
  e.maxTextHeight = s[kStatMaxHeight];
  e.typicalTextHeight = s[kStatTypicalHeight];
  e.fiveTimesLimit = s[kStatFiveTimes];
  e.sevenEighthsLimit = s[kStatSevenEighths];
  e.twoHeightLimit = s[kStatTwoHeights];
  e.fourHeightLimit = s[kStatFourHeights];
  e.largeLimit = s[kStatLarge];
  e.pageDensityStatistic = s[kStatDensity];
  e.maxTextHeightPlusOne = static_cast<int16_t>(e.maxTextHeight + 1);
  e.lowDensity = 35;
  e.veryDarkLimit = 350;
  // A dark page raises the limits, and this one must be settled first because the text limit uses
  // it. A density of 400 gives (400 + 700) / 2 = 550 here and (400 + 550) / 2 = 475 for text; a
  // density of 300 keeps 350 here and gives 325 for text.
  if (e.pageDensityStatistic > 349) e.veryDarkLimit = static_cast<int16_t>((e.pageDensityStatistic + 700) / 2);
  e.textDensityLimit = 280;
  if (e.pageDensityStatistic > 279)
    e.textDensityLimit = static_cast<int16_t>((e.pageDensityStatistic + e.veryDarkLimit) / 2);
  e.graphicsDensityLimit = 420;
  e.pageDensity = 0;
  e.textDensity = 0;
  e.speckDensity = 7;
  kwLayoutRoutineState& r = LayoutRoutines();
  r.raster = raster;
  PublishTextHeight();

  // This also zeroes the step capacity and the profile pointer, so it has to come before both are
  // set below.
  FreeEnginePageBuffers();
  e.profile = new (PoolGlobals().ksPool) kwBlockProfile(raster);
  if (!e.profile || e.profile->status != kStatusOk) return Failed();
  const int32_t larger = raster->cellColumns > raster->cellRows ? raster->cellColumns : raster->cellRows;
  // Half as much again as the larger extent, held to 16 bits: 100 rows by 80 columns give 150. The
  // tables take one entry more, so the capacity itself is a valid index.
  const int32_t capacity = larger + larger / 2;
  e.stepCapacity = static_cast<int16_t>(capacity > 32767 ? 32767 : capacity);
  e.pageSteps = NewTable<int16_t>(e.stepCapacity + 1);
  e.explicitSteps = NewTable<int16_t>(e.stepCapacity + 1);
  if (!e.pageSteps || !e.explicitSteps) return Failed();
  // A failure part way leaves the tables already made in the state record, where
  // FreeEnginePageBuffers finds them.
  for (ProfilePeak*& b : e.lineBuffers)
    if (!(b = NewTable<ProfilePeak>(kPeakTableSize))) return Failed();
  for (PeakTable* t : {&e.zonePeaks, &e.crossPeaks, &e.bandPeaks, &e.stripPeaks})
    if (!(t->entries = NewTable<ProfilePeak>(kPeakTableSize))) return Failed();
  e.slots = NewTable<LineSlot>(kPeakTableSize);
  // Room for two profiles of the page's larger extent side by side: a
  // rule's own window and the wider window of its clear span.
  e.shortBuffer = NewTable<int16_t>(2 * (static_cast<size_t>(e.stepCapacity) + 1));
  if (!e.slots || !e.shortBuffer) return Failed();
  // The page transform's table (the first slot) is the layout routines'
  // page table; the second slot is prepared per slope.
  r.explicitSteps = e.pageSteps;
  r.explicitStepCount = 0;
  r.engineSlopeSteps = e.explicitSteps;
  r.engineSlopeStepCount = 0;
  return 3;
}

void FreeEngine() {
  RegionEngineState& e = RegionEngine();
  FreeEnginePageBuffers();
  OutlineVertexPool().FreeAll();
  PoolDelete(e.probeBlock);
  e.probeBlock = nullptr;
  PoolDelete(e.stripBlock);
  e.stripBlock = nullptr;
  FreeAreaScratch(&e.areaScratch, &e.areaScratchCapacity);
  // The block cutting's connectivity scratch comes from the page's pool:
  // left for the next reset, it would be freed after the pool is gone.
  FreeAreaScratch(&LayoutRoutines().cutScratch, &LayoutRoutines().cutScratchCapacity);
  FreeRelationStorage();
}
