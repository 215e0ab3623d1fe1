// The layout passes of the logical structure: text regions cut at paragraph
// breaks and column gaps, merged where region finding broke one block, and
// grouped into column lists. Every pass replaces regions through
// ReplaceMembers: the replaced ones are detached, never destroyed.
#pragma once
#include <cstdint>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/rect.h"
#include "recognizer/framework/status.h"

class kwBBO;
class kwRegion;

constexpr int32_t kMaxColumnLists = 20;

// The mode of n sorted values when more than percentage of them lie within
// tolerance of it (true); else the integer mean (false).
bool DominantValue(const int16_t* values, int32_t count, int16_t tolerance, int16_t percentage, int16_t* out);
Status SplitAtParagraphBreaks(kwRegion& region, kwBBOList& kept, kwBBOList& replaced);

int16_t ExtendRightEdge(const kwRect& rect, const kwBBOList& list, int16_t tolerance);
Status SplitAtColumnGap(kwBBOList& regions, kwBBOList& images, kwBBO* page);

Status MergeFollowingRegions(kwBBOList& regions, kwBBOList& images, kwBBO* page);
Status MergeSideBySideRegions(kwBBOList& regions, kwBBOList& images, kwBBO* page);
Status MergeContinuedRegions(kwBBOList& column, kwBBOList& images, kwBBO* page);
Status MergeOverlappingRegions(kwBBOList& regions, kwBBO* page);
bool GiveLinesToNeighbours(kwRegion& region, kwBBOList& others);
// Every run of two or more neighbouring members with one group number (one
// per member, in list order) merged into one region in their place.
Status MergeGroupRuns(kwBBOList& list, const int16_t* group, int32_t n, kwBBO* page);

// columnLists[0 .. count - 2] columns, [count - 1] the rest list.
Status BuildColumnLists(kwBBOList& regions, kwBBOList** columnLists, int16_t* count, kwBBOList& images);
kwBBO* PickColumnSeed(kwBBOList& regions, kwBBOList** columnLists, int16_t count);
Status AssignToColumns(kwBBOList& regions, kwBBOList** columnLists, int16_t count, kwBBOList& images);
