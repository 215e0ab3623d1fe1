// The moment features of a normalised 32 x 32 glyph for the classifier of
// character recognition: 8 ink moments about the median row and the centre
// column, 3 moments of the enclosed background and 2 of the row spans. The
// band sums of the ink moments are 16-bit values that wrap.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/glyphrecord.h"

constexpr int16_t kGlyphMomentFeatures = 13;

// out[0 .. 12], count 13: -100, or the ink moments' status (the count then
// as far as it got).
Status ComputeGlyphMomentFeatures(kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count);
// out[0 .. 7], count 8 and the ink row spread; writes the glyph's row-centre
// offset. 9012 (no features) when a band sum leaves W or V not positive.
Status GlyphInkMoments(kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count,
                       int16_t* spreadB);
// out[0 .. 2], count 3; -100.
Status GlyphHoleMoments(const kwGlyphRecord& glyph, int16_t* out, int16_t* count, int16_t spreadB);
// out[0 .. 1], count 2; -100.
Status GlyphSpanMoments(const kwGlyphRecord& glyph, const kwFeatureTables& tables, int16_t* out, int16_t* count);
