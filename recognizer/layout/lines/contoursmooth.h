// Smoothing of a contour's small steps: where two neighbouring extreme
// nodes of one orientation bound a jog no deeper than the level allows and
// their segments grant the allowance, one or both segments move sideways
// until the jog is gone, and the node chain is built again.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwContour;

// Level m: allowance m / 100 for each of the two segments, steps at most
// m / 50 deep. -100, or the failure of rebuilding the nodes.
Status SmoothSteps(kwContour& contour, int16_t level);
