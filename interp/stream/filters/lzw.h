// LZW filters: LZWDecode and LZWEncode, with the TIFF predictor.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"

struct LZWParams {
  int32_t earlyChange;  // 0 or 1
  int32_t keepFullTable;
  int32_t predictor;    // 1 or 2
  int32_t bitsPerComponent;
  int32_t colors;
  int32_t columns;
  const uint8_t* initialTable;  // preset code table, or null
  int32_t initialTableLength;
};
void DefaultLZWParams(LZWParams* p);
// 0 when the parameters are acceptable, else the internal error code
// (kErrRangeCheck).
int32_t CheckLZWParams(const LZWParams* p);

// Null when memory is exhausted or the parameters are not acceptable.
StreamRecord* OpenLZWDecode(const FilterLink& source, const LZWParams* params);
StreamRecord* OpenLZWEncode(const FilterLink& target, const LZWParams* params);
