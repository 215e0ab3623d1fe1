// Bit work on packed 1-bit images: most significant bit first, 1 = ink,
// rows padded to whole 32-bit words.
#pragma once
#include <cstdint>

// Ink pixels of n 32-bit words.
int32_t CountBits(const uint8_t* words, int32_t n);
// Every row of the image moved one pixel left or right, bits carried from byte to byte.
void ShiftBitsLeft(uint8_t* image, int32_t rows, int32_t bytesPerRow);
void ShiftBitsRight(uint8_t* image, int32_t rows, int32_t bytesPerRow);
// One row moved by shift pixels: positive left, negative right.
void ShiftBitRow(uint8_t* row, int32_t bytes, int32_t shift);
// The ring of pixels that touch the ink (a 3 x 3 dilation less the ink) into halo.
void MakeHalo(const uint8_t* image, uint8_t* halo, int32_t rows, int32_t bytesPerRow);
// The runs of each row (edges: start, end exclusive, columns from origin) set into the image.
void PaintRuns(int32_t rows, int32_t bytesPerRow, uint8_t* image, int32_t origin, const int16_t* counts,
               const int16_t* const* edges);
// Rows of one image into another of equal or larger row width (the rest of
// each row cleared), then every row moved: -1 one pixel right, 1 one pixel
// left, another non-zero value that many pixels (negative right).
void CopyBitsShifted(const uint8_t* from, int32_t fromBytes, uint8_t* to, int32_t toBytes, int32_t rows, int32_t shift);
// The byte with its pixels 0 to i set; the byte with its pixels before i cleared.
uint8_t SetLeadingBits(uint8_t byte, int32_t i);
uint8_t ClearLeadingBits(uint8_t byte, int32_t i);
// Columns first to last (inclusive) of a row set.
void SetColumns(uint8_t* row, int32_t bytes, int32_t first, int32_t last);
