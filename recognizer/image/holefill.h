// The hole fill of a 32 x 32 block (rows of 32-bit words, bit set = black):
// the white pixels that passes from the top and bottom rows cannot reach.
#pragma once
#include <cstdint>

// out gets the enclosed white pixels. White spreads down, then up, then
// down and up again, each row taking the white of the row before it and of
// its two neighbours; the left and right edges are no sources.
void FillHoles32(const uint32_t in[32], uint32_t out[32]);
