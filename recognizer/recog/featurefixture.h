// Test fixture of the net features: glyphs drawn as '#' rows and a feature
// context of the test's own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/recog/featurecontext.h"
#include "recognizer/recog/glyphprep.h"

namespace featurefixture {

// Rows of '#' ink from `top`; bit 31 is column 0.
inline void Draw(uint32_t rows[32], const std::vector<std::string>& art, int top = 0) {
  for (int r = 0; r < 32; ++r) rows[r] = 0;
  for (size_t y = 0; y < art.size(); ++y)
    for (size_t x = 0; x < art[y].size() && x < 32; ++x)
      if (art[y][x] == '#' && top + static_cast<int>(y) < 32) rows[top + y] |= 1u << (31 - x);
}

inline std::vector<std::string> Picture(const uint32_t rows[32]) {
  std::vector<std::string> out;
  for (int r = 0; r < 32; ++r) {
    std::string s(32, '.');
    for (int x = 0; x < 32; ++x)
      if (rows[r] & (1u << (31 - x))) s[static_cast<size_t>(x)] = '#';
    out.push_back(s);
  }
  return out;
}

// A filled box of rows [top, bottom) and columns [left, right).
inline void Box(uint32_t rows[32], int top, int bottom, int left, int right) {
  for (int r = top; r < bottom; ++r)
    for (int x = left; x < right; ++x) rows[r] |= 1u << (31 - x);
}

inline std::unique_ptr<FeatureContext> NewContext() {
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  return ctx;
}

}  // namespace featurefixture
