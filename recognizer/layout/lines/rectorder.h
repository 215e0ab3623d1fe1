// Orderings that page preparation, region finding, blob finding and the
// layout analysis share: records by their leading int16, and rectangles in
// reading order.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"

// Records whose first member is an int16, ascending: a's value minus b's.
int32_t CompareInt16(const void* a, const void* b);
// Negative when a is read first, positive when b is, 0 when neither.
int32_t CompareReadingOrder(const kwRect& a, const kwRect& b);
