// Enclosed background of a 32 x 32 glyph.
#pragma once
#include <cstdint>

// out[r]: the background pixels of row r that sweeps from above and below
// the glyph (each pixel reaching the three below or above it) do not reach.
void FillGlyphHoles(const uint32_t rows[32], uint32_t out[32]);
