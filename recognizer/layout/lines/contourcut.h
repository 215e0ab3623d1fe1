// Straight cuts through the contours of a picture: where the cut crosses
// the rings, points are put on them, and every stretch of the cut that runs
// through ink becomes a cut segment, recorded in a new record of the item
// group to be applied afterwards.
#pragma once

#include "recognizer/framework/itemgroup.h"
#include "recognizer/framework/rect.h"
#include "recognizer/layout/lines/contour.h"

// -100; 9019 when the cut crosses no contour; 9011 out of memory, or the
// status of the group's append.
Status CutContoursAlong(kwItemGroup& group, kwContourList& list, const kwPoint& from, const kwPoint& to);
