// Subsampling: each target sample is the source sample under the centre of its box.
#pragma once
#include <cstdint>

#include "pdfout/images/samples/samplerow.h"

// Settings shared by the subsample routines, written by SelectSubsampler.
struct SubsampleLayout {
  bool interleaved;
  int32_t samplesPerPixel;
  int32_t planes;
};
extern SubsampleLayout g_subsampleLayout;

// Builds one interleaved target row of T pixels from a source row of S.
using SubsampleRoutine = void (*)(int32_t S, int32_t T, const RowPlanes& planes, uint8_t* out);

// Source depth 12, 8, 4, 2 or 1 and target depth 8, 4, 2 or 1; null otherwise.
SubsampleRoutine SelectSubsampler(int32_t sourceDepth, int32_t targetDepth, int32_t components, bool interleaved);

// The source pixel (or row) that target k takes: ((2k + 1) x source) div (2 x target).
inline uint32_t SubsampleSource(uint32_t k, uint32_t source, uint32_t target) {
  return uint32_t((uint64_t(2 * uint64_t(k) + 1) * source) / (2 * uint64_t(target)));
}
