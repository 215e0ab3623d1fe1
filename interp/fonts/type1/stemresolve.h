// Fitted stem records made consistent with each other, linked to their neighbours, and locked into the edge lists.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

// Adjusts one record's fitted edges against the other records of its axis:
// bounds from positioned stems, nested stems kept inside their containers,
// order kept.
void ResolveOverlaps(int32_t record);
// Links every pair of records of one axis that lie one above the other with
// overlapping extents; the failure flag when memory runs out.
void LinkNeighbours();
// The resolved record of a stem into the axis' edge list: 0, or 1 when no
// record matches.
int32_t GCDoLock(Fixed lo, Fixed hi, int32_t axis);
// Fits a stem first met in the lock pass (its record just added) among the
// resolved ones, within the font box.
void FitNewStem(Fixed lo, Fixed hi, int32_t axis);
// The final fit of a stem that counter control left alone: fitted by its
// centre, kept inside stems that contain it, in order, and pinned to shared edges.
void FitCounterStem(Fixed lo, Fixed hi, int32_t axis);
