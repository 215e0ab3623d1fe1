// The region engine's entry: from the page's working raster and slant, the
// page cut into layout blocks, each classified as text, picture, graphics
// or noise, ordered for reading and scaled to page pixels.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwLayoutBlock;
class kwPageRaster;
struct ColorCluster;

// The colour classes that the engine reads (areas in page pixels); none for
// a page of one colour. The lists stay the caller's.
struct EngineColourClasses {
  ColorCluster* text = nullptr;
  ColorCluster* mono = nullptr;
  ColorCluster* pictures = nullptr;
};

// -100 with *blocks the classified blocks (possibly none), 9011 when a step
// fails (nothing is handed over and every block is destroyed), 9026 on a
// user stop, 9019 when a run is already under way or there is no raster.
Status RunRegionEngine(kwPageRaster* raster, const kwSlope& pageSlant, kwLayoutBlock** blocks,
                       const EngineColourClasses& colours = EngineColourClasses{});
// 3 done, 5 nothing found, 6 out of memory.
int32_t FirstSegmentation(kwPageRaster* raster);
int32_t CreatePageBlock(kwLayoutBlock** block);
// The density thresholds of a page of that density (and the raster's
// page density statistic).
void SetPageThresholds(int16_t pageDensity);
// Mode 1: the text blocks of the done list in reading order. 3, or 6.
int32_t AssignReadingOrder(int32_t mode);
// Every block of the list (and its group) destroyed; the head cleared.
void DestroyBlockList(kwLayoutBlock** list);
