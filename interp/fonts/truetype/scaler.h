// The TrueType scaler's steps: each runs under its own handler frame and answers a scaler code (0 for success).
#pragma once
#include <cstdint>

#include "interp/fonts/truetype/scalerkey.h"

// Sizes of the key, the dispatch table and the scan converter's point
// buffers, then five zeros; clears the input's memory bases.
int32_t QueryScalerMemory(ScalerInput* input, uint32_t sizes[8]);
// Fills the dispatch table; the state becomes 1.
int32_t StartScaler(ScalerInput* input, ScalerOutput* output);
// Reads head, hhea and maxp and sizes the work blocks; the state becomes 3.
int32_t LoadScalerFont(ScalerInput* input, ScalerOutput* output);
// Normalises the matrix, sets ppem and runs the font program; the state becomes 7.
int32_t SetScalerTransform(ScalerInput* input, ScalerOutput* output);
// Takes the glyph of the request; the state becomes 7.
int32_t SelectScalerGlyph(ScalerInput* input, ScalerOutput* output);
// The selected glyph's advance and side bearing.
int32_t ReadScalerMetrics(ScalerInput* input, ScalerOutput* output);
// Loads the selected glyph with (Fit) or without (Load) grid fitting; the
// state becomes 23.
int32_t FitScalerGlyph(ScalerInput* input, ScalerOutput* output);
int32_t LoadScalerGlyph(ScalerInput* input, ScalerOutput* output);
// Readies the loaded outline for scan conversion (rotation nudge, repeated
// points), settles the pixel box, the metrics and the three work sizes;
// the state becomes 55.
int32_t SizeScalerBitmap(ScalerInput* input, ScalerOutput* output);
// Scan-converts the band of rows the input asks for (the whole box when
// empty or reversed) into the bitmap work area.
int32_t ScanScalerGlyph(ScalerInput* input, ScalerOutput* output);
