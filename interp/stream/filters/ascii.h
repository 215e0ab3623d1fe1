// ASCIIHex and ASCII85 filters: hexadecimal and base-85 text.
#pragma once
#include "interp/stream/filters/framework.h"

// Each answers the new filter, or null when memory is exhausted.
StreamRecord* OpenASCIIHexDecode(const FilterLink& source);
StreamRecord* OpenASCIIHexEncode(const FilterLink& target);
StreamRecord* OpenASCII85Decode(const FilterLink& source);
StreamRecord* OpenASCII85Encode(const FilterLink& target);
