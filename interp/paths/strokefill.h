// What the stroker hands its pieces to: the fill sink's trapezoid and hairline items, the quadrilateral splitter, the region builder and the fill of a segment list.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/regions.h"
#include "interp/standins.h"

struct StrokeParams;

// The trapezoid callback: (y1, y0, xleft1, xright1, xleft0, xright0, sink).
using TrapezoidProc = void (*)(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink);

void AddTrapezoid(Fixed y1, Fixed y0, Fixed xl1, Fixed xr1, Fixed xl0, Fixed xr0, FillSink* sink);
void AddHairline(Fixed x, Fixed y, Fixed dx, Fixed dy, FillSink* sink);
const RegionList* AppendTrapezoidNodes(const RegionList* list, FillSink* sink);
void QuadToTrapezoids(Fixed x0, Fixed y0, Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3,
                      TrapezoidProc emit, FillSink* sink);
RegionList* BuildPathRegion(const SegmentList* segments, float flatness, int32_t evenOdd, const StrokeParams* params,
                            int32_t fill, int32_t exact, int32_t strokeMode);
void FillSegmentList(const SegmentList* segments, float flatness, int32_t evenOdd, int32_t exact, FillSink* sink,
                     const float* clipBox);
int32_t CompareRealBoxesMargin(const float inner[4], const float outer[4]);
