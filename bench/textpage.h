// A 300 dpi letter page (2550 x 3300) of seeded text-like lines at 1, 8 or
// 24 bits, as the recognizer's benchmarks draw it: 40 lines of words made of
// glyph boxes with holes, 1-inch margins; grey and colour pages add a tinted
// paper and anti-aliased glyph edges.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "recognizer/image/bitmapcache.h"

namespace benchpage {

constexpr uint16_t kWidth = 2550;
constexpr uint16_t kHeight = 3300;

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// The page as a new bitmap; 0 when none can be had.
inline BitmapHandle MakePage(uint8_t depth) {
  BitmapHandle h = 0;
  if (BCreate(kWidth, kHeight, depth, &h) != kStatusOk) return 0;
  BSetXRes(h, 300);
  BSetYRes(h, 300);
  BLock(h, false);
  std::vector<uint8_t> ink(kWidth);
  std::vector<uint8_t> row(size_t{3} * kWidth + 8);
  Lcg g{20240};
  for (int32_t y = 0; y < kHeight; ++y) {
    std::fill(ink.begin(), ink.end(), 0);
    int32_t inLine = (y - 300) % 72;
    if (y >= 300 && y < kHeight - 300 && inLine < 42) {
      Lcg words{static_cast<uint32_t>((y - 300) / 72 + 1)};
      for (int32_t x = 300; x < kWidth - 300;) {
        int32_t glyphs = 2 + static_cast<int32_t>(words.Next() % 8);
        for (int32_t k = 0; k < glyphs && x < kWidth - 300; ++k) {
          int32_t w = 14 + static_cast<int32_t>(words.Next() % 16);
          uint32_t shape = words.Next();
          for (int32_t i = 0; i < w && x + i < kWidth - 300; ++i) {
            bool stem = i < 4 || i >= w - 4 || (shape & 1) != 0;
            bool bar = inLine < 4 || inLine > 37 || (inLine > 19 && inLine < 24 && (shape & 2));
            if (stem || bar) ink[x + i] = 255;
          }
          x += w + 3;
        }
        x += 18;
      }
    }
    std::fill(row.begin(), row.end(), 0);
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t v = ink[x];
      if (depth == 1) {
        if (v) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        // Edges half inked, and a little noise on the paper.
        if (!v && ((x > 0 && ink[x - 1]) || (x + 1 < kWidth && ink[x + 1]))) v = 128;
        uint8_t noise = static_cast<uint8_t>(g.Next() % 6);
        if (depth == 8) {
          row[x] = static_cast<uint8_t>(v ? v : noise);  // darkness on the default palette
        } else {
          uint8_t paper = static_cast<uint8_t>(250 - noise);
          row[3 * x] = static_cast<uint8_t>(v ? 255 - v : paper);
          row[3 * x + 1] = static_cast<uint8_t>(v ? 255 - v : paper - 8);
          row[3 * x + 2] = static_cast<uint8_t>(v ? 255 - v / 2 : paper - 20);
        }
      }
    }
    BPutMaskedRow(h, y, row.data());
  }
  BUnlock(h);
  return h;
}

}  // namespace benchpage
