// Regions as pixels for tests: a 1-bit bitmap drawn from a region by the row rule, a fill sink that paints into one, PBM output and a text dump, and the exact fill reference of polygons on a 1/16 grid.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interp/paths/fillsinks.h"

struct Bitmap {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;  // device pixels [x0, x0 + width) x [y0, y0 + height)
  std::vector<uint8_t> bits;
  Bitmap(int32_t x, int32_t y, int32_t w, int32_t h) : x0(x), y0(y), width(w), height(h), bits(static_cast<size_t>(w * h), 0) {}
  void Set(int32_t x, int32_t y);  // outside the bitmap: counted in `outside`
  bool Get(int32_t x, int32_t y) const;
  int32_t outside = 0;
};

// Paints every item of every node (trapezoids by the row rule, bands, point
// items as single pixels).
void DrawRegion(const RegionList* region, Bitmap* bitmap);
std::string BitmapPBM(const Bitmap& bitmap);
// Rows of '#' and '.' with the device row in front.
std::string BitmapText(const Bitmap& bitmap);
// Every node and item as lines of text.
std::string RegionText(const RegionList* region);

// A sink that paints what it receives into the bitmap.
struct BitmapSink {
  FillSink sink{};
  RegionList node{};
  TrapezoidItem* items;  // 64, in interpreter memory
  Bitmap* bitmap;
  explicit BitmapSink(Bitmap* b);
  ~BitmapSink();
  BitmapSink(const BitmapSink&) = delete;
  BitmapSink& operator=(const BitmapSink&) = delete;
};

// Hands the sink's pending trapezoids to its bitmap.
void FlushToBitmapForTest(FillSink* sink);

// A polygon's vertices in 1/16 pixel units; several closed subpaths.
using Polygon = std::vector<std::vector<std::pair<int32_t, int32_t>>>;
// A pixel is painted when its open square meets the interior of the filled
// set under the rule.
void ExactFill(const Polygon& polygon, bool evenOdd, Bitmap* bitmap);
// The polygon as segment text ("m x y l x y ... h") in pixels.
std::string PolygonText(const Polygon& polygon);
