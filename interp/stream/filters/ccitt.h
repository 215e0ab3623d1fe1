// CCITT fax filters: ITU-T T.4 one- and two-dimensional and T.6 coding of bilevel rows.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"

struct CCITTParams {
  int32_t k;  // < 0 two-dimensional (T.6), 0 one-dimensional, > 0 mixed
  int32_t endOfLine;
  int32_t encodedByteAlign;
  int32_t columns;  // 1 to 62000
  int32_t rows;     // 0 to 1000000; 0: not known
  int32_t endOfBlock;
  int32_t blackIs1;
  int32_t damagedRowsBeforeError;  // 0 to 1000000
  int32_t uncompressed;            // accepted, never used when encoding
};
void DefaultCCITTParams(CCITTParams* p);
// 0 when the parameters are acceptable, else kErrRangeCheck.
int32_t CheckCCITTParams(const CCITTParams* p);

// Null when memory is exhausted or the parameters are not acceptable.
StreamRecord* OpenCCITTFaxDecode(const FilterLink& source, const CCITTParams* params);
StreamRecord* OpenCCITTFaxEncode(const FilterLink& target, const CCITTParams* params);
