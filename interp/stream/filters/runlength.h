// RunLength filters: length byte followed by literal bytes or one repeated byte.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"

// Each answers the new filter, or null when memory is exhausted (or, for the
// encoder, a record size outside 0 to 65535; 0 means no records).
StreamRecord* OpenRunLengthDecode(const FilterLink& source);
StreamRecord* OpenRunLengthEncode(const FilterLink& target, int32_t recordSize);
