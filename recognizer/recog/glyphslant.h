// Slant measure and normalisation of the nets' glyph, with the per-row and
// overall measures the feature groups read.
#pragma once
#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

// -100, or 9012 when the glyph has no span.
Status NormalizeGlyphSlant(FeatureContext& ctx);
Status MeasureGlyphSlant(FeatureContext& ctx);
void ShearGlyphRows(FeatureContext& ctx);
Status ClampGlyphExtent(FeatureContext& ctx);
// The slant of the moments: 100 (N Sxy - Sx Sy) / (3 (2 N Q - Sy^2)) in
// wrapping int32, as int16; 0 when the denominator is 0.
int16_t SlantFromMoments(int32_t N, int32_t Sx, int32_t Sy, int32_t Sxy, int32_t Q);
// Feature 13: the slant; count 1.
Status SlantFeature(FeatureContext& ctx, int16_t* values, int16_t* count);

// The shear class of a slant (0: no shear, else 1..15) and its band half-width and shifts.
int16_t ShearClass(int16_t slant);
int16_t ShearHalfWidth(int16_t shearClass);
// The shift of a row `beyond` rows past the band edge (0 = next to it); past
// the 24 listed shifts the last one.
int16_t ShearShift(int16_t shearClass, int32_t beyond);
