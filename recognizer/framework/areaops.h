// Area operations over rectangle sets: merging overlapping members into
// disjoint ones, subtraction and union of areas, and the two overlap tests.
#pragma once

#include "recognizer/framework/rectset.h"

// Resolves every overlapping pair (earlier, later) until a full walk changes
// nothing, then merges touching members and recomputes the set. changed may
// be null. -100, or the first failing status.
Status AreaMerge(kwRectSet* area, bool* changed);
// Removes from the area every part covered by the other.
Status AreaSubtract(kwRectSet* area, const kwRectSet& other, bool* changed);
// Adds copies of the other's rectangles to the area and merges them.
Status AreaUnite(kwRectSet* area, const kwRectSet& other, bool* changed);
// No pixel in common (each set read by its own edge convention).
bool AreasDisjoint(const kwRectSet& area, const kwRectSet& other);
// Some rectangle of one overlaps one of the other (touching edges do not).
bool AreasOverlap(const kwRectSet& area, const kwRectSet& other);

