// Test fixture: a glyph record and the moment tables reckoned directly from
// a pixel grid (a 4-connected walk from the border finds the background),
// apart from the recognizer's own glyph preparation.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/layout/lines/glyphrecord.h"

// The record of a 32 x 32 glyph, rows top to bottom, non-zero bytes ink.
// 9012 for a glyph without ink or a row of more than 16 runs.
inline Status BuildGlyphRecord(const uint8_t pixels[kGlyphSize][kGlyphSize], kwGlyphRecord* record) {
  kwGlyphRecord r{};
  // Background reached from the border.
  bool outside[kGlyphSize][kGlyphSize] = {};
  int16_t stack[kGlyphSize * kGlyphSize];
  int32_t depth = 0;
  auto push = [&](int32_t y, int32_t x) {
    if (y < 0 || x < 0 || y >= kGlyphSize || x >= kGlyphSize || pixels[y][x] || outside[y][x]) return;
    outside[y][x] = true;
    stack[depth++] = static_cast<int16_t>(y * kGlyphSize + x);
  };
  for (int32_t i = 0; i < kGlyphSize; ++i) {
    push(0, i);
    push(kGlyphSize - 1, i);
    push(i, 0);
    push(i, kGlyphSize - 1);
  }
  while (depth > 0) {
    const int32_t at = stack[--depth];
    const int32_t y = at / kGlyphSize, x = at % kGlyphSize;
    push(y - 1, x);
    push(y + 1, x);
    push(y, x - 1);
    push(y, x + 1);
  }
  int32_t ink = 0;
  r.firstRow = -1;
  for (int32_t y = 0; y < kGlyphSize; ++y) {
    int32_t bytes = 0, first = -1, last = -1;
    for (int32_t x = 0; x < kGlyphSize; ++x) {
      if (pixels[y][x]) {
        ++r.rowMass[y];
        if (x == 0 || !pixels[y][x - 1]) {
          if (bytes >= kGlyphSize) return kStatusBadArgument;
          r.clampedEdges[y][bytes] = static_cast<int8_t>(x);
          if (first < 0) first = x;
        }
        if (x == kGlyphSize - 1 || !pixels[y][x + 1]) {
          r.clampedEdges[y][bytes + 1] = static_cast<int8_t>(x + 1);
          bytes += 2;
          last = x + 1;
        }
      } else if (!outside[y][x]) {
        ++r.rowBits[y];
      }
    }
    r.edgeCounts[y] = static_cast<int8_t>(bytes);
    r.rowSpan[y] = static_cast<int16_t>(first < 0 ? 0 : last - first);
    r.totalSpan = static_cast<int16_t>(r.totalSpan + r.rowSpan[y]);
    r.totalBits = static_cast<int16_t>(r.totalBits + r.rowBits[y]);
    if (r.rowMass[y] > 0) {
      if (r.firstRow < 0) r.firstRow = static_cast<int16_t>(y);
      r.lastRow = static_cast<int16_t>(y);
    }
    ink += r.rowMass[y];
  }
  if (ink == 0) return kStatusBadArgument;
  r.weightedMass = static_cast<int16_t>(ink + 1);
  int32_t running = 0;
  for (int32_t y = r.firstRow; y <= r.lastRow; ++y) {
    running += r.rowMass[y];
    if (running >= r.weightedMass / 2) {
      r.medianRow = static_cast<int16_t>(y);
      break;
    }
  }
  *record = r;
  return kStatusOk;
}

inline const kwFeatureTables& FeatureTables() {
  static const kwFeatureTables tables = [] {
    static kwFeatureTables t{};
    int32_t lo = 0, hi = 0;
    for (int32_t l = 0; l < 34; ++l) {
      t.columnMoments[l] = (hi << 16) | lo;
      lo += (l - 16) * (l - 16);
      hi += (l - 16) * (l - 17);
    }
    for (int32_t i = 0; i < 1500; ++i) {
      int32_t root = 0;
      while ((root + 1) * (root + 1) <= i) ++root;
      t.isqrt[i] = static_cast<uint16_t>(root < 1 ? 1 : root);
    }
    return t;
  }();
  return tables;
}
