// The glyph as a stack of linked runs: starts, ends, splits and merges,
// spur removal, outer profiles and a square frame; and the profile features
// measured in bands of that frame (131-168).
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

void PrepareGlyphProfiles(FeatureContext& ctx);
Status ComputeFifthsFeature(FeatureContext& ctx, int16_t* values, int16_t* count);
Status ComputeThirdsFeature(FeatureContext& ctx, int16_t* values, int16_t* count);
Status ComputeSixthsFeature(FeatureContext& ctx, int16_t* values, int16_t* count);
Status ComputeScaledProfileFeature(FeatureContext& ctx, int16_t* values, int16_t* count);
