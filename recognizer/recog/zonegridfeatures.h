// Pixel counts of the glyph in zones: upper stroke ends in three column
// zones (28-30) and six bit planes in a 4 x 3 grid (31-79).
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

Status ZoneFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status GridFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
