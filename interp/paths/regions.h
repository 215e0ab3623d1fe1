// Region lists: device regions as chains of nodes holding trapezoids, span bands or point items, with their pools, copies, moves, sizes and row lookup, and the start-up of the region machinery.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"

// A 16-bit box; xmax and ymax are exclusive.
struct RegionBox {
  int16_t xmin, xmax, ymin, ymax;
};

// One node of a region list: a buffer of items of one kind.
struct RegionList {
  uint32_t kind;  // kRegionEmpty ... kRegionPoints
  RegionBox box;  // node coordinates
  Ref next;
  int32_t originX;  // device offset of every coordinate of the node
  int32_t originY;
  uint32_t reserved;
  int16_t count;
  int16_t capacity;
  Ref items;  // owned
};
static_assert(sizeof(RegionList) == 36);
constexpr uint32_t kRegionEmpty = 0;
constexpr uint32_t kRegionTrapezoids = 1;
constexpr uint32_t kRegionBands = 2;
constexpr uint32_t kRegionPoints = 3;

// Rows ytop .. ybottom-1; inner rows take x + (r - ytop - 1) * dx, >> 16.
struct TrapezoidItem {
  int16_t ytop, ybottom, leftFirst, leftLast;
  int32_t leftX, leftDx;
  int16_t rightFirst, rightLast;
  int32_t rightX, rightDx;  // right x already carries the 0xFFFF rounding bias
};
static_assert(sizeof(TrapezoidItem) == 28);

// Rows of half-open pixel intervals: per row a count n, then n pairs (x0, x1).
struct SpanBand {
  RegionBox box;   // x extent and rows ymin .. ymax-1
  int16_t length;  // 16-bit words of row data
  uint16_t pad;
  Ref rows;   // owned
  Ref index;  // owned; one word per 32 rows, or 0
};
static_assert(sizeof(SpanBand) == 20);

// A positioned item of a fill sink's slot 5; the last word is not read here.
struct PointItem {
  int32_t x, y;
  uint32_t data;
};
static_assert(sizeof(PointItem) == 12);

constexpr int32_t kRegionBufferBytes = 2800;  // 100 trapezoids or 140 bands

// Start-up (once per memory start, by the page-device operators' init): the
// segment-list pools, the low-memory observer, the memory client; the node
// pool and the spare records of an earlier start are forgotten.
void InitRegions();

// A node from the pool (made on first use; limitcheck when it cannot be
// made); null when the pool is exhausted. MustNewRegionList raises instead.
RegionList* NewRegionList();
RegionList* MustNewRegionList();
// Kind 0, empty box, next and its origin, nothing held.
RegionList* InitRegionNode(RegionList* node, RegionList* next);
void FreeRegionList(RegionList* list);
// The first node holds exactly one trapezoid, a rectangle.
bool IsRegionRectangle(const RegionList* list);
// 36 per node and the items by kind (bands with their row data).
int32_t RegionByteSize(const RegionList* list);
// Whole device pixels; refused (0, nothing moved) when the move would leave
// -16000 .. 16000.
int32_t OffsetRegionList(RegionList* list, int32_t dx, int32_t dy);
// A deep copy (capacity = count, bands without index), or null with nothing
// left over; the OrRaise form raises limitcheck.
RegionList* CopyRegionList(const RegionList* list);
RegionList* CopyRegionListOrRaise(const RegionList* list);
// Adds one item of the kind to the head node (a new node in front when the
// head is of another kind or full); null with the list unchanged when a
// node or buffer cannot be had.
RegionList* AppendRegionItem(RegionList* list, uint32_t kind, const void* item, int32_t size, const RegionBox* box);
// The band with a copy of its rows (no index).
RegionList* AppendSpanBand(RegionList* list, const SpanBand* band);
RegionList* AppendSpanBandOrRaise(RegionList* list, const SpanBand* band);
// The count word of row y, or null outside the band.
const int16_t* FindBandRow(const SpanBand* band, int32_t y);
// Row indexes for every band of 32 rows or more that has none.
void IndexRegionBands(RegionList* list);

void SetEmptyBox(RegionBox* box);
void UnionBox(RegionBox* out, const RegionBox* a, const RegionBox* b);
void RegionBounds(const RegionList* list, RegionBox* out);
// In device space: xmin, ymin, xmax - 0.00001, ymax - 0.00001.
void RegionDeviceBounds(float out[4], const RegionList* list);
void TrapezoidBox(RegionBox* out, const TrapezoidItem* t);
// 0 inner within outer, 2 overlapping, 1 disjoint.
int32_t CompareBoxes(const RegionBox* inner, const RegionBox* outer);
bool BoxesOverlap(const RegionBox* a, const RegionBox* b);
// The multiple of b at or above a (positive a).
int32_t RoundUpToMultiple(int32_t a, int32_t b);
