// The reading order of two rectangles: the one above, then the one to the
// left, then by their middles and edges.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

// Negative when a comes first, positive when b comes first, 0 when equal.
int32_t CompareReadingOrder(const kwRect& a, const kwRect& b);
