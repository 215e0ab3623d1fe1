// Flate filters: zlib-format deflate through the Flate coders, with the TIFF and PNG predictors.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"
#include "interp/stream/filters/predictors.h"

// 0 when the predictor parameters are acceptable, else the internal error
// code (kErrRangeCheck).
int32_t CheckFlateParams(const PredictorParams* p);

// Null when memory is exhausted, the predictor is not supported or zlib
// cannot start. effort is -1 (zlib's default) to 9.
StreamRecord* OpenFlateDecode(const FilterLink& source, const PredictorParams* predictor);
StreamRecord* OpenFlateEncode(const FilterLink& target, const PredictorParams* predictor, int32_t effort);
