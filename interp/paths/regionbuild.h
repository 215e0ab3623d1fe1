// The regions of paths and outlines: a region builder run around a fill or a stroke.
#pragma once
#include <cstdint>

#include "interp/paths/fillpath.h"

struct SegmentList;
struct StrokeParams;

// The region of a segment list filled (fill set; exact forces the
// decomposer) or stroked with the parameters; one empty node when nothing
// is covered.
RegionList* BuildPathRegion(const SegmentList* segments, float flatness, int32_t evenOdd,
                            const StrokeParams* strokeParams, int32_t fill, int32_t exact, int32_t strokeMode);
// The region of an outline delivered by callbacks, box its device box.
RegionList* BuildOutlineRegion(const OutlineSource* outline, int32_t evenOdd, const float box[4]);
