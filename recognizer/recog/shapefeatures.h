// Contour shape features (202-259): closed contours assembled from the
// stroke records through their partners, the curvature of each long
// contour summed in twelve zones of the glyph.
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

// The group: stroke records made sure of, zones, values; 9013, 9019 or 9020 on failure.
Status ContourShapeGroup(FeatureContext& ctx, int16_t* values, int16_t* count);

Status ComputeContourZones(FeatureContext& ctx);
Status TraceGlyphContours(FeatureContext& ctx);
void AppendContourSpan(kwShapeTables& set, int32_t slot, int32_t a, int32_t b, int32_t y, int32_t kind);
void ContourCurvature(kwShapeTables& set);
void AccumulateCurvatureZones(FeatureContext& ctx);
Status ShapeFeatureValues(const kwShapeTables& set, int16_t* values, int16_t* count);
