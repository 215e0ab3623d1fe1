// Filling a path with every edge moved sideways by an offset: the emboldening of glyphs.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/initreason.h"

// Reason 0: the square root of 2 in 2.30.
void InitOffsetFill(InitReason reason);

// Fills the current path (non-zero rule) with every edge moved along its
// left normal by offset plus diagonal times the product of the absolute
// components of its unit direction (16.16 device pixels); the plain fill
// where offsetting cannot apply. Answers the sink's end result, 0 for an
// empty path or clip, or 1 after a plain fill.
int32_t FillOffsetPath(Fixed offset, Fixed diagonal);
// Tests: the next n attempts of the offset fill raise limitcheck.
void FailOffsetFillAttemptsForTest(int32_t n);
