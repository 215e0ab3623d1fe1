// The page-structure engine: free functions with which the page-structure
// analyzer and its layout passes inspect and rearrange lists of blackboard
// objects. Every list they build or take is non-owning: emptying it or
// detaching a member never destroys the member.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwRegion;
class kwTextLine;

// Calls f with every member of the list in list order.
template <class F>
void EachMember(const kwBBOList& list, F f) {
  for (const kwBBOList::Node* x = list.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0]) f(x->object);
}

// A new empty list from the page's work pool that never owns its members; null when out of memory.
kwBBOList* NewWorkList();
// Empties the list without destroying anything and frees it (none: nothing).
void FreeWorkList(kwBBOList* list);
// Empties the list without destroying anything.
void EmptyWorkList(kwBBOList& list);
// Detaches the member whatever the list's ownership says: the member is never destroyed.
bool DetachMember(kwBBOList& list, const kwBBO& object);
// Takes the child off the parent (not destroyed), also when its sort key
// changed while it was listed: -100, or 9019 when it is not a child.
Status DetachChild(kwBBO& child, kwBBO& parent);
// Orders the parent's child list again by its members' current keys (9011 when out of memory).
Status ResortChildList(kwBBO& parent);
// Whether the list holds the object, found by walking it (keys may be stale).
bool Holds(const kwBBOList& list, const kwBBO& object);
// The page's work pool.
Pool* EnginePool();

// Strict overlap on both axes.
bool RectsOverlap(const kwRect& a, const kwRect& b);
// The gap measure of the engine: 0 for a strict overlap, else the gap on the
// axis whose ranges overlap, else the sum of both gaps.
int16_t RectGap(const kwRect& a, const kwRect& b);
// A region's quarter cap height (cap height, else x-height, over 4; else 0).
int16_t QuarterCap(const kwRegion& region);

// Puts the first count objects of the list into reading order: regions get
// readingOrder, text lines sortValue, from 1 in one sequence. 9011 when the
// working array cannot be had (the list unchanged).
Status SortByReadingOrder(kwBBOList& list, int32_t count);
Status SortRegionLines(kwBBO& region);
// Takes the old list's members that the member list holds out of it and off
// the parent (not destroyed), then attaches the new list's members that it
// does not hold.
void ReplaceMembers(kwBBOList& newList, kwBBOList& oldList, kwBBOList& members, kwBBO* parent);
bool AnyOverlaps(const kwBBOList& list, const kwRect& rect);
bool OverlapBox(const kwBBOList& list, const kwRect& rect, kwRect* box);
kwBBO* NearestVertically(const kwBBOList& list, const kwRect& rect, int16_t* gap);
kwBBO* NearestHorizontally(const kwBBOList& list, const kwRect& rect, int16_t* gap);
kwBBO* NearestByGap(const kwBBOList& list, const kwRect& rect, int16_t* gap);
bool IsStackEnd(const kwBBOList& list, const kwRect& rect);
kwBBO* LargestByLines(const kwBBOList& list, int16_t* count, kwRect* box);
// Visual lines of a region (strict joining test); their mean baselines into
// baselines when given (room for one entry per child).
int16_t CountVisualLines(kwBBO& region, int16_t* baselines);
// 0 prose, 1 numbered lines, 2 numeric table, 3 dot leaders.
int16_t ClassifyRegionContent(kwBBO& region);
bool IsNumericChar(char c);
void CountQualityPoints(kwBBO& object, int16_t* charBad, int16_t* charWeight, int16_t* wordBad, int16_t* wordWeight);
