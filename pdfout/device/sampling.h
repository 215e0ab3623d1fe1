// Running PostScript procedures at sample points, and number arrays read into C arrays.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// For each integer input from first to last: pushes it, runs the procedure
// (an error in it raises undefined) and stores its n results, deepest
// first, as the low byte of result x 255 (reals truncated; other types
// typecheck). Nothing when last < first.
void SampleProcedure(int32_t first, int32_t last, int32_t outputs, const PSObject& procedure, uint8_t* buffer);
// count inputs from x0 in steps of (x1 - x0) / (count - 1) (0 below 2): the
// real input pushed, the procedure run (error: undefined), its n results
// stored deepest first as floats (integers converted, others typecheck).
void SampleProcedureRange(float x0, float x1, int32_t count, int32_t outputs, const PSObject& procedure, float* out);
// The object must be an array or packed array (typecheck): integers
// converted, any other element's value word taken as a float.
void PDFNumberArrayToFloats(const PSObject& array, float* out);
// Integers copied, reals rounded as (int)(r + 0.5), saturated to 32 bits.
void PDFNumberArrayToInts(const PSObject& array, int32_t* out);
