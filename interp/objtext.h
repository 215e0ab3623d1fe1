// The text form of objects, written to a stream for diagnostic dumps (== and pstack).
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct StreamRecord;

// Writes the text form of object, each part followed by a blank; composites
// show their elements down to depth levels (depth 0 names their kind only).
void WriteObjectText(const PSObject& object, int32_t depth, StreamRecord* stream);
