// Sample-depth conversion: rows converted to another depth and made interleaved.
#pragma once
#include <cstdint>

#include "pdfout/images/samples/samplerow.h"

// Converts one row of n pixels; out receives exactly ceil(n x c x target / 8) bytes.
using RepackRoutine = void (*)(int32_t n, const RowPlanes& planes, uint8_t* out);

// Target 8 from 1, 2, 4, 8, 12; 4 from 4, 8, 12; 2 from 2, 4, 8, 12; 1 from
// 1, 2, 4, 8, 12; null for any other pair.
RepackRoutine SelectRepack1(int32_t sourceDepth, int32_t targetDepth);
RepackRoutine SelectRepack3(int32_t sourceDepth, int32_t targetDepth);
RepackRoutine SelectRepack4(int32_t sourceDepth, int32_t targetDepth);
// By components and layout: one component, interleaved, or planar.
RepackRoutine SelectRepackRoutine(int32_t sourceDepth, int32_t targetDepth, int32_t components, bool interleaved);

// A sample of S bits at T bits: replication up to 8, the top bits down, a copy at one depth.
template <int S, int T>
inline uint32_t ConvertDepth(uint32_t v) {
  return Widen8<S>(v) >> (8 - T);
}

// The pairs served, for the selectors' templates.
template <template <int, int> class Pick>
auto PickDepthPair(int32_t s, int32_t t) -> decltype(Pick<8, 8>::value) {
  switch (t * 100 + s) {
    case 801: return Pick<1, 8>::value;
    case 802: return Pick<2, 8>::value;
    case 804: return Pick<4, 8>::value;
    case 808: return Pick<8, 8>::value;
    case 812: return Pick<12, 8>::value;
    case 404: return Pick<4, 4>::value;
    case 408: return Pick<8, 4>::value;
    case 412: return Pick<12, 4>::value;
    case 202: return Pick<2, 2>::value;
    case 204: return Pick<4, 2>::value;
    case 208: return Pick<8, 2>::value;
    case 212: return Pick<12, 2>::value;
    case 101: return Pick<1, 1>::value;
    case 102: return Pick<2, 1>::value;
    case 104: return Pick<4, 1>::value;
    case 108: return Pick<8, 1>::value;
    case 112: return Pick<12, 1>::value;
    default: return nullptr;
  }
}
