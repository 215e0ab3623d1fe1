// Smoothing of a contour at a positive level: where two neighbouring
// extreme nodes of one orientation bound a jog no deeper than the level
// allows and their segments grant the allowance, one or both segments move
// sideways until the jog is gone and the two nodes leave the chain; then
// the staircases between neighbouring nodes are straightened into sloped
// edges, the node points staying where they are.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"

class kwContour;

// Level m: allowance m / 100 for each of the two segments, steps at most
// m / 50 deep. -100.
Status SmoothSteps(kwContour& contour, int16_t level);
