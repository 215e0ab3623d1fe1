// Tidying an area chain through its outline: the chain merged into one
// area, its outline smoothed where steps, notches and bumps hold no ink, and
// the rectangles rebuilt from the smoothed outline.
#pragma once

#include "recognizer/framework/rectset.h"

// An area of one rectangle (and no chain) stays as it is; an area that is
// not connected keeps its merged rectangles. 3, or 6 when out of memory.
int32_t TidyAreaChain(kwRectSet** area);
