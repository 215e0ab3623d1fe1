// Filter constructors: the operator handlers of the sixteen built-in filters, in their table.
#pragma once
#include "interp/stream/ops/filterops.h"

// The built-in filters in the order of registration (encoders, then
// decoders); the last row's name is null.
extern const FilterTableEntry kBuiltinFilterTable[];
