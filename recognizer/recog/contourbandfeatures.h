// Features of the glyph's outer contours and horizontal bands: contour line
// fits (0-12), band stroke counts (14-16), outer edges (17-20), band spans
// (21-27) and contour shape in six bands (93-130).
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

Status ContourFitFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status BandStrokeCountFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status OuterEdgeFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status BandSpanFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status ProfileBandFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);

// Values limited to -127..127.
inline int16_t Limit127(int32_t v) { return static_cast<int16_t>(v < -127 ? -127 : v > 127 ? 127 : v); }
