// Stroke tracing: the edges of the glyph's strokes followed upward through
// the run links from every stroke end and merge, as stroke records and
// step histograms (features 169-189), and the records paired at their tops
// and measured in five column zones (190-201).
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

Status RunStructureFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);
Status StrokeLinkFeatures(FeatureContext& ctx, int16_t* values, int16_t* count);

// The steps, apart for the shape features and tests (profiles prepared first).
Status AnalyzeRunStructure(FeatureContext& ctx, int16_t* values, int16_t* count);
void TraceStrokePair(FeatureContext& ctx, int32_t row, int32_t edge, uint8_t origin);
Status LinkStrokeRecords(FeatureContext& ctx, int16_t* values, int16_t* count);
void CountStrokeZones(FeatureContext& ctx);
// The 21 values from the seven histograms' band sums as they stand.
void RunStructureValues(FeatureContext& ctx, int16_t* values);
// The 12 values from the zone counters as they stand.
void StrokeLinkValues(FeatureContext& ctx, int16_t* values);
// Makes sure the records are those of this glyph's analysis and pairing.
void EnsureStrokeRecords(FeatureContext& ctx);
