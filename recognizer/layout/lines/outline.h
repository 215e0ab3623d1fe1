// Rectilinear outlines of block areas: one clockwise ring of sides around a
// set of rectangles in inclusive cell coordinates, its vertices kept in one
// pool for the region engine's run, and the walk that removes sides of no
// length and slits of no width.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"

// Side kinds: the clock position of the side's outward normal.
constexpr int16_t kSideTop = 12;
constexpr int16_t kSideRight = 3;
constexpr int16_t kSideBottom = 6;
constexpr int16_t kSideLeft = 9;

struct kwOutlineVertex {
  int16_t coordinate = 0;  // the row of a top or bottom side, the column of a left or right side
  int16_t kind = 0;
  kwOutlineVertex* next = nullptr;
  kwOutlineVertex* previous = nullptr;

  // Start and end of the side in ring order, from its neighbours'
  // coordinates moved by one at concave corners; the span gives them as
  // (lower, upper).
  void GetEdgeRange(int16_t* start, int16_t* end) const;
  void GetEdgeSpan(int16_t* lower, int16_t* upper) const;
  // +1 at a convex corner, -1 at a concave one, 0 otherwise.
  int32_t TurnAtStart() const;
  int32_t TurnAtEnd() const;
  // A side that runs against its kind's direction becomes the opposite kind.
  void FlipReversedEdge();
};

// Storage of vertices for one run: blocks of 100, reused through a free list.
struct kwVertexBlock;
struct kwVertexPool {
  Status status = -100;
  kwVertexBlock* blocks = nullptr;
  int16_t blockCount = 0;
  kwOutlineVertex* freeList = nullptr;

  void AddBlock();
  void FreeAll();
};
kwVertexPool& OutlineVertexPool();

kwOutlineVertex* AllocOutlineVertex();
void FreeOutlineVertex(kwOutlineVertex* vertex);
kwOutlineVertex* LinkOutlineVertices(kwOutlineVertex* a, kwOutlineVertex* b);

// The four sides of the rectangle (edges as stored), the handle its top
// side: 3, or 6 when the pool is exhausted.
int32_t MakeRectOutline(const kwRect& rect, kwOutlineVertex** ring);
// The outline of a connected area: the number of its sides, its handle the
// topmost (then leftmost) top side; 0 on failure (out of vertices or memory,
// an area that is not connected, a rectangle with no facing side).
int16_t BuildRectSetOutline(const kwRectSet& area, kwOutlineVertex** ring);
// Joins two rings along two facing sides and simplifies the result; false
// (both rings unchanged) when the sides cannot be joined or no vertex can be had.
bool SpliceOutlines(kwOutlineVertex* f, kwOutlineVertex* g, kwOutlineVertex** handle);
// Removes sides of no length and slits of no width; the ring's handle, null
// when the ring vanished (an inside-out rectangle).
kwOutlineVertex* SimplifyOutline(kwOutlineVertex* handle);
// The same walk that also squares off steps, notches and bumps holding no
// ink of the working raster; the handle, null when the ring vanished.
kwOutlineVertex* ScaleOutline(kwOutlineVertex* handle);
void FreeOutline(kwOutlineVertex* handle);
// The number of sides and the topmost, then leftmost, top side.
int16_t FindOutlineStart(kwOutlineVertex* ring, kwOutlineVertex** start);
