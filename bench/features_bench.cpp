// The nets' feature stage in bulk: PrepareNetFeatures and all 260 features
// for each of 20,000 glyphs (by default drawn strokes, rings, slanted bars
// and vees at seeded places and sizes; or the glyphs of a glyph-set file of
// kwtool glyphs cut, taken in turn). Median of five runs, glyphs per second.
//   build/bin/features_bench [--set FILE.glyphs] [glyphs]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/recog/features.h"
#include "recognizer/recog/glyphprep.h"
#include "tools/kwtool/glyphset.h"

namespace {

constexpr int32_t kRuns = 5;

// Sets the pixels of rows top to bottom - 1 and columns left to right - 1, clipped to the 32 x 32
// grid. Bit 31 is the leftmost column, so x = 0 sets 0x80000000.
void Box(uint32_t g[32], int top, int bottom, int left, int right) {
  for (int r = top; r < bottom && r < 32; ++r)
    for (int x = left; x < right && x < 32; ++x)
      if (r >= 0 && x >= 0) g[r] |= 1u << (31 - x);
}

// Draws one of four shapes from the seed alone, so a seed gives the same glyph each time. The
// order of the next() calls is part of that: moving one changes the shapes and the checksum.
void Drawn(uint32_t seed, uint32_t g[32]) {
  for (int r = 0; r < 32; ++r) g[r] = 0;
  uint32_t s = seed * 2654435761u + 12345u;
  auto next = [&](int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(n));
  };
  // Height is 8 to 28 and width 3 to 26. Top is at most 31 - h and left at most 31 - w, so the
  // nominal box stays inside the grid; with h = 28, top is 2 or 3.
  const int h = 8 + next(21), w = 3 + next(24), top = 2 + next(30 - h > 0 ? 30 - h : 1), left = 2 + next(30 - w > 0 ? 30 - w : 1);
  const int t = 1 + next(4);
  switch (next(4)) {
    case 0:
      Box(g, top, top + h, left, left + (w < t + 1 ? w : t + 1));
      Box(g, top, top + t, left, left + w);
      break;
    case 1:
      Box(g, top, top + h, left, left + w);
      Box(g, top + t + 1, top + h - t - 1, left + t + 1, left + w - t - 1);
      // Hollows the filled box, leaving walls t + 1 thick. A box too small for a hole stays solid:
      // with w = 5 and t = 2 the columns would run from left + 3 to left + 2.
      for (int r = top + t + 1; r < top + h - t - 1; ++r)
        for (int x = left + t + 1; x < left + w - t - 1; ++x) g[r] &= ~(1u << (31 - x));
      break;
    case 2:
      for (int r = 0; r < h; ++r) Box(g, top + r, top + r + 1, left + r / 3, left + r / 3 + t + 1);
      break;
    default:
      for (int r = 0; r < h; ++r) {
        Box(g, top + r, top + r + 1, left + r / 2, left + r / 2 + t + 1);
        Box(g, top + r, top + r + 1, left + w - r / 2 - t, left + w - r / 2);
      }
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int32_t count = 20000;
  const char* set = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc)
      set = argv[++i];
    else if ((count = std::atoi(argv[i])) <= 0) {
      std::fprintf(stderr, "usage: features_bench [--set FILE.glyphs] [glyphs]\n");
      return 2;
    }
  }
  std::vector<std::vector<uint32_t>> glyphs;
  if (set) {
    std::vector<GlyphSample> samples;
    std::string why;
    if (!ReadGlyphSet(set, &samples, &why) || samples.empty()) {
      std::fprintf(stderr, "features_bench: %s: %s\n", set, samples.empty() && why.empty() ? "no glyphs" : why.c_str());
      return 2;
    }
    for (const GlyphSample& s : samples) {
      std::vector<uint32_t> g(32);
      // Samples that give no net glyph are dropped here, so the timed loop doesn't meet them.
      if (SampleNetGlyph(s, g.data()) == kStatusOk) glyphs.push_back(g);
    }
    if (glyphs.empty()) {
      std::fprintf(stderr, "features_bench: %s: no glyph with ink\n", set);
      return 2;
    }
  } else {
    for (uint32_t k = 0; k < 997; ++k) {
      std::vector<uint32_t> g(32);
      Drawn(k, g.data());
      glyphs.push_back(g);
    }
  }
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  std::vector<double> rates;
  int64_t checksum = 0, failures = 0;
  for (int32_t run = 0; run < kRuns; ++run) {
    const double start = Now();
    for (int32_t i = 0; i < count; ++i) {
      const std::vector<uint32_t>& g = glyphs[static_cast<size_t>(i) % glyphs.size()];
      // Preparation fills the context that GetNetFeature reads, so it must come first for each
      // glyph. A glyph that fails is skipped but still counts in the rate.
      if (PrepareNetFeatures(*ctx, g.data()) != kStatusOk) {
        ++failures;
        continue;
      }
      for (int16_t f = 0; f < kNetFeatures; ++f) {
        int16_t v = 0;
        if (GetNetFeature(*ctx, f, &v) == kStatusOk) checksum += v;
      }
    }
    rates.push_back(count / (Now() - start));
  }
  std::printf("features_bench: %d glyphs (%s), PrepareNetFeatures and 260 features: %.0f glyphs/s (median of %d)\n",
              count, set ? set : "drawn", Median(rates), kRuns);
  // The totals cover all runs, which repeat the same glyphs, so dividing gives the figures of one
  // run.
  std::printf("blank glyphs: %lld, value checksum %lld\n", static_cast<long long>(failures / kRuns),
              static_cast<long long>(checksum / kRuns));
  return 0;
}
