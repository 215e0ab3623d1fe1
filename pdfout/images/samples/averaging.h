// Averaging downsample: box averaging of source rows into target rows with 16.16 weights.
#pragma once
#include <cstdint>

#include "pdfout/images/samples/samplerow.h"

// One array of unsigned sums per component, one entry per target sample.
struct RowSums {
  uint32_t* c[4];
};

// Adds one source row of S pixels into T target sums per component.
using AveragingKernel = void (*)(int32_t S, int32_t T, const RowPlanes& planes, const RowSums& sums);

// Null when the depth is not 1, 2, 4, 8 or 12; 1 component whatever the
// layout, 3 the three-component member, any other count the four-component one.
AveragingKernel SelectAveragingKernel(int32_t depth, int32_t components, bool interleaved);

// The 16.16 reciprocal of the source samples a whole target sample covers.
uint32_t AveragingScale(int32_t S, int32_t T, uint32_t t, uint32_t o);

// Stores T pixels of normalised sums at the output depth, components in
// order, and complements the whole row when invert is set.
void EmitAveragedRow(const RowSums& target, int32_t T, int32_t components, uint32_t scale, int32_t depth,
                     bool invert, uint8_t* out);

// Receives each finished target row with its scale.
struct AveragedRowSink {
  void (*emit)(void* data, const RowSums& target, uint32_t scale);
  void* data;
};

// Geometry of the vertical step: source rows t units high, target rows o
// units (t < o), T target samples of the given components, the full scale.
struct AveragingRows {
  uint32_t t;
  uint32_t o;
  int32_t T;
  int32_t components;
  uint32_t scale;
};

// After source row rowsRead (counted from 1 over the joined bands) has been
// summed into rowSums: gathers it into target and emits finished rows.
void AccumulateAverageRows(const AveragingRows& g, uint32_t rowsRead, const RowSums& rowSums, const RowSums& target,
                           const AveragedRowSink& sink);
// End of a band: a partly covered last target row is emitted, normalised by
// the area it received. Answers whether a row was emitted.
bool FinishAverageRows(const AveragingRows& g, uint32_t rowsRead, const RowSums& target, const AveragedRowSink& sink);
