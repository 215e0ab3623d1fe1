// The hinted coordinate map of one axis: stem edges (character coordinate and where it must go) and the piecewise-linear map through them.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// Edge flags.
constexpr uint32_t kEdgeZone = 0x1;    // stem aligned to an alignment zone
constexpr uint32_t kEdgeGhost = 0x10;  // a ghost stem's two coincident edges
constexpr uint32_t kEdgeHigh = 0x100;
constexpr uint32_t kEdgeLow = 0x200;

struct EdgeEntry {
  Fixed slope;   // of the map from this edge to the next
  Fixed offset;  // map = slope * x + offset on that interval
  Fixed x;       // character coordinate
  Fixed y;       // hinted coordinate, character units
  uint32_t flags;
  int32_t pair;  // index of the stem's other edge (a sentinel names itself)
};
static_assert(sizeof(EdgeEntry) == 24);

constexpr int32_t kEdgeEntries = 127;

struct EdgeList {
  int32_t count;   // entries in use, sentinels included
  int32_t cursor;  // entry of the last lookup
  Fixed unit;      // one device pixel along the axis, character units
  int32_t reserved[6];
  EdgeEntry entries[kEdgeEntries];
};
static_assert(sizeof(EdgeList) == 3084);

// Internal code and message of an insertion into a full list.
constexpr int32_t kErrHintFailure = 257;
extern const char kEdgeListOverflow[];

void ResetEdgeList(EdgeList* list);
// Inserts one stem's edges in centre order; inconsistent stems are dropped.
// Raises kErrHintFailure when the list holds more than 124 entries.
void InsertStemEdges(EdgeList* list, Fixed lowX, Fixed lowY, uint32_t lowFlags, Fixed highX, Fixed highY,
                     uint32_t highFlags);
// Closes the list with the plus-infinity sentinel and computes the slopes.
void BuildEdgeMap(EdgeList* list, Fixed scale);
// Moves stems less than 1.5 pixels apart one pixel apart where there is
// room; true when a stem moved.
bool SpreadCloseStems(EdgeList* list);
Fixed MapCoordinate(EdgeList* list, Fixed v);
