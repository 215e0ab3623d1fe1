// CCITT fax filters: ITU-T T.4 one- and two-dimensional and T.6 coding of bilevel rows, over the CCITT coders.
#pragma once
#include <cstdint>

#include "codecs/ccitt_common.h"
#include "interp/stream/filters/framework.h"

using CCITTParams = codecs::CCITTParams;
void DefaultCCITTParams(CCITTParams* p);
// 0 when the parameters are acceptable, else kErrRangeCheck.
int32_t CheckCCITTParams(const CCITTParams* p);

// Null when memory is exhausted or the parameters are not acceptable.
StreamRecord* OpenCCITTFaxDecode(const FilterLink& source, const CCITTParams* params);
StreamRecord* OpenCCITTFaxEncode(const FilterLink& target, const CCITTParams* params);
