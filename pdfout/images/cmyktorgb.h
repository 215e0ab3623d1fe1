// CMYK to RGB by interpolation in a 4 x 4 x 4 x 4 lattice, and the palette builders of Indexed reduction.
#pragma once
#include <cstdint>

// The lattice node (c, m, y, k), each 0..3, as R, G and B.
void CMYKLatticeNode(int32_t c, int32_t m, int32_t y, int32_t k, uint8_t rgb[3]);

// count pixels of 4 or 8 bits per component (other depths are a fatal
// internal error); the output has the input's depth, 3 components.
void ConvertCMYKRow(const uint8_t* cmyk, uint8_t* rgb, int32_t count, int32_t bits);

// Appends the row's colours to the palette (count entries of the components
// as 8-bit values) and writes one index byte per pixel; 0 when a 257th
// colour occurs.
using PaletteBuilder = int32_t (*)(const uint8_t* row, uint8_t* indices, int32_t width, uint8_t* palette,
                                   int32_t* count);
// 3 or 4 components at 4 or 8 bits; null otherwise.
PaletteBuilder SelectPaletteBuilder(int32_t components, int32_t bits);
