/*
 * Counts, shifts, dilates and paints packed 1-bit rows whose leftmost pixel is the top bit of the
 * first byte. Shifts go byte by byte so that bits carry across byte borders in pixel order; the
 * image shifts, ShiftBitRow and CopyBitsShifted all build on two one-pixel row helpers, and
 * PaintRuns builds on SetColumns. Nothing is allocated here, so callers supply buffers of rows
 * times bytesPerRow bytes, and ink pushed past a row's end is lost.
 */
#include "recognizer/recog/matcher/bitops.h"

#include <bit>
#include <cstring>

int32_t CountBits(const uint8_t* words, int32_t n) {
  int32_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t w;
    // Copying avoids any alignment demand on the buffer, and the byte order does not affect the
    // count.
    std::memcpy(&w, words + 4 * i, 4);
    sum += std::popcount(w);
  }
  return sum;
}

namespace {

void RowLeft(uint8_t* row, int32_t bytes) {
  // Ascending order matters: row[i + 1] must still hold its old value when its top bit is carried
  // over. RowRight runs downwards for the same reason.
  for (int32_t i = 0; i < bytes; ++i)
    row[i] = static_cast<uint8_t>((row[i] << 1) | (i + 1 < bytes ? row[i + 1] >> 7 : 0));
}

void RowRight(uint8_t* row, int32_t bytes) {
  for (int32_t i = bytes - 1; i >= 0; --i)
    row[i] = static_cast<uint8_t>((row[i] >> 1) | (i > 0 ? (row[i - 1] & 1) << 7 : 0));
}

}  // namespace

void ShiftBitsLeft(uint8_t* image, int32_t rows, int32_t bytesPerRow) {
  for (int32_t r = 0; r < rows; ++r) RowLeft(image + r * bytesPerRow, bytesPerRow);
}

void ShiftBitsRight(uint8_t* image, int32_t rows, int32_t bytesPerRow) {
  for (int32_t r = 0; r < rows; ++r) RowRight(image + r * bytesPerRow, bytesPerRow);
}

void ShiftBitRow(uint8_t* row, int32_t bytes, int32_t shift) {
  if (shift == 0 || bytes <= 0) return;
  const int32_t n = shift < 0 ? -shift : shift;
  // A shift of 11 moves one whole byte and then three single pixels.
  const int32_t whole = n / 8, bits = n % 8;
  // All ink leaves the row. This also keeps the lengths passed to memmove below positive.
  if (whole >= bytes) {
    std::memset(row, 0, static_cast<size_t>(bytes));
    return;
  }
  if (shift > 0) {
    if (whole) {
      std::memmove(row, row + whole, static_cast<size_t>(bytes - whole));
      std::memset(row + bytes - whole, 0, static_cast<size_t>(whole));
    }
    for (int32_t b = 0; b < bits; ++b) RowLeft(row, bytes);
  } else {
    if (whole) {
      std::memmove(row + whole, row, static_cast<size_t>(bytes - whole));
      std::memset(row, 0, static_cast<size_t>(whole));
    }
    for (int32_t b = 0; b < bits; ++b) RowRight(row, bytes);
  }
}

void MakeHalo(const uint8_t* image, uint8_t* halo, int32_t rows, int32_t bytesPerRow) {
  const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(bytesPerRow);
  std::memcpy(halo, image, total);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* h = halo + r * bytesPerRow;
    for (int32_t i = 0; i < bytesPerRow; ++i) {
      // The neighbours come from image, not halo; otherwise ink would spread on from row to row.
      if (r > 0) h[i] |= image[(r - 1) * bytesPerRow + i];
      if (r + 1 < rows) h[i] |= image[(r + 1) * bytesPerRow + i];
    }
  }
  // The row dilation: with itself moved one pixel left, then right.
  for (int32_t r = 0; r < rows; ++r) {
    // Running after the vertical step, this also reaches the diagonal neighbours. 00010000 becomes
    // 00110000 after the left pass and 00111000 after the right pass.
    uint8_t* h = halo + r * bytesPerRow;
    uint8_t carryIn = 0;
    // Left: each pixel also takes its right neighbour's ink.
    for (int32_t i = 0; i < bytesPerRow; ++i) {
      const uint8_t next = i + 1 < bytesPerRow ? h[i + 1] : 0;
      h[i] = static_cast<uint8_t>(h[i] | (h[i] << 1) | (next >> 7));
    }
    // Right: each pixel also takes its left neighbour's ink (from the row as it now is).
    for (int32_t i = 0; i < bytesPerRow; ++i) {
      const uint8_t v = h[i];
      h[i] = static_cast<uint8_t>(v | (v >> 1) | (carryIn << 7));
      carryIn = v & 1;
    }
  }
  // Taking the ink out again leaves only the ring.
  for (size_t i = 0; i < total; ++i) halo[i] = static_cast<uint8_t>(halo[i] & ~image[i]);
}

void SetColumns(uint8_t* row, int32_t bytes, int32_t first, int32_t last) {
  // Columns outside the row are clipped; if last ends up before first, nothing is set.
  if (first < 0) first = 0;
  if (last >= bytes * 8) last = bytes * 8 - 1;
  // Column 10 is byte 1, mask 0x20.
  for (int32_t c = first; c <= last; ++c) row[c >> 3] = static_cast<uint8_t>(row[c >> 3] | (0x80 >> (c & 7)));
}

void PaintRuns(int32_t rows, int32_t bytesPerRow, uint8_t* image, int32_t origin, const int16_t* counts,
               const int16_t* const* edges) {
  // With origin 5, a run with edges 8 and 12 sets columns 3 to 6.
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t k = 0; k + 1 < counts[r]; k += 2)
      SetColumns(image + r * bytesPerRow, bytesPerRow, edges[r][k] - origin, edges[r][k + 1] - origin - 1);
}

void CopyBitsShifted(const uint8_t* from, int32_t fromBytes, uint8_t* to, int32_t toBytes, int32_t rows, int32_t shift) {
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* row = to + r * toBytes;
    std::memcpy(row, from + r * fromBytes, static_cast<size_t>(fromBytes));
    // Cleared before the shift, because a right shift moves ink into these bytes and a left shift
    // pulls their bits in.
    if (toBytes > fromBytes) std::memset(row + fromBytes, 0, static_cast<size_t>(toBytes - fromBytes));
    if (shift == -1)
      RowRight(row, toBytes);
    else if (shift == 1)
      RowLeft(row, toBytes);
    else if (shift != 0)
      ShiftBitRow(row, toBytes, shift);
  }
}

uint8_t SetLeadingBits(uint8_t byte, int32_t i) {
  if (i < 0) return byte;
  if (i > 7) i = 7;
  // For i = 2 the shifted mask is 0x1FE0, whose low byte 0xE0 covers pixels 0 to 2.
  return static_cast<uint8_t>(byte | (0xFF00 >> (i + 1)));
}

uint8_t ClearLeadingBits(uint8_t byte, int32_t i) {
  if (i <= 0) return byte;
  if (i > 8) i = 8;
  // i = 3 keeps the mask 0x1F; i = 8 clears the whole byte.
  return static_cast<uint8_t>(byte & (0xFF >> i));
}
