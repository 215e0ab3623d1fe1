// Planar to interleaved samples: three or four planes interleaved and converted in one pass.
#pragma once
#include <cstdint>

#include "pdfout/images/samples/repack.h"

// The pairs SelectRepack1 serves; null for any other.
RepackRoutine SelectPlanarRepack3(int32_t sourceDepth, int32_t targetDepth);
RepackRoutine SelectPlanarRepack4(int32_t sourceDepth, int32_t targetDepth);
