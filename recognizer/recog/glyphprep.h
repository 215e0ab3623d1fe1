// Preparation of the nets' 32 x 32 glyph: clean-up, thickening of thin
// strokes, run edges per row and slant normalisation.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/featurecontext.h"

// Copies the rows (bit 31 column 0) into the context, prepares the glyph and
// computes features 0-79; the status of PrepareNetGlyph.
Status PrepareNetFeatures(FeatureContext& ctx, const uint32_t rows[32]);
// Clean-up, edges, slant normalisation, caches forgotten; -100 or the slant
// normalisation's status (9012 for a blank glyph).
Status PrepareNetGlyph(FeatureContext& ctx);

// The steps, apart for tests.
void RemoveIsolatedPixels(uint32_t rows[32]);
void ThickenThinStrokes(uint32_t rows[32]);
// Edges of each row (an odd count closed by 32); first row with edges (32
// when none) and last (searched down to row 1; 0 when none).
void RowTransitions(const kwFeatureTables& tables, const uint32_t rows[32], int8_t edges[32][32], int8_t counts[32],
                    int16_t* first, int16_t* last);
