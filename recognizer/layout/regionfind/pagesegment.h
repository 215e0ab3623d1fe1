// The first cut of the page into layout blocks: along white space found
// with square windows on a page of one colour, or by the colour clusters of
// page preparation on a coloured page; beside it the dense and solid areas
// of the page with their share in the border bands.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"

class kwLayoutBlock;
class kwPageRaster;
struct ColorCluster;

// 3, or 6. The pending list holds the blocks afterwards; the page block
// reference may be cleared.
int32_t SegmentPageByWhite(bool singleColour, kwPageRaster* raster, kwLayoutBlock** pageBlock);
// The cells without ink on a grid of w x h windows, split into connected
// parts (a chain), or none. 3, or 6.
int32_t FindWhiteArea(int16_t width, int16_t height, kwRectSet** area);
int32_t CutAreaByWhite(kwLayoutBlock* block, kwRectSet** whiteChain);
void AbsorbEnclosedWhite(kwRectSet** whiteChain, kwRectSet* parts);
Status SegmentByColourClusters(kwPageRaster* raster, kwLayoutBlock** pageBlock);
Status ScaleClusterArea(const kwPageRaster& raster, const ColorCluster& cluster, kwRectSet** area);
// Kind 0 dense, 1 solid: 3, or 6.
int32_t FindDenseAreas(int32_t kind);
bool IsDenseWindow(const kwRect& window, void* context);
bool IsEmptyWindow(const kwRect& window, void* context);
