// LZW filters: LZWDecode and LZWEncode over the LZW coders, with the TIFF predictor.
#pragma once
#include <cstdint>

#include "codecs/lzw.h"
#include "interp/stream/filters/framework.h"

using LZWParams = codecs::LZWParams;
void DefaultLZWParams(LZWParams* p);
// 0 when the parameters are acceptable, else the internal error code
// (kErrRangeCheck).
int32_t CheckLZWParams(const LZWParams* p);

// Null when memory is exhausted or the parameters are not acceptable.
StreamRecord* OpenLZWDecode(const FilterLink& source, const LZWParams* params);
StreamRecord* OpenLZWEncode(const FilterLink& target, const LZWParams* params);
