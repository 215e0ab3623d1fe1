// Test fixture of BLOB_FINDER: a 1-bit page image drawn pixel by pixel, a
// page with a text region over it, the blobs the finder hangs under an
// object with their stored runs decoded, and the 8-connected components of
// the same pixels found by a plain flood fill to judge them by.
#pragma once
#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/page.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/blobfinder.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/recenv.h"

// Pixels of a picture, row after row; true is ink.
struct Ink {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> on;
  Ink(int32_t w, int32_t h) : width(w), height(h), on(static_cast<size_t>(w) * h, 0) {}
  bool At(int32_t x, int32_t y) const { return on[static_cast<size_t>(y) * width + x] != 0; }
  void Set(int32_t x, int32_t y, bool v = true) { on[static_cast<size_t>(y) * width + x] = v ? 1 : 0; }
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) Set(x, y);
  }
};

// A component as the finder should report it: box, ink and runs (row, start, end).
struct Component {
  kwRect box;
  int32_t pixels = 0;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> runs;
  auto Key() const { return std::make_tuple(box.top, box.left, box.bottom, box.right, pixels, runs); }
  bool operator<(const Component& o) const { return Key() < o.Key(); }
  bool operator==(const Component& o) const { return Key() == o.Key(); }
};

// The 8-connected components of the ink inside the window [left, right) x [top, bottom).
inline std::vector<Component> FloodComponents(const Ink& ink, const kwRect& window) {
  std::vector<int32_t> label(ink.on.size(), -1);
  std::vector<Component> out;
  auto inside = [&](int32_t x, int32_t y) {
    return x >= window.left && x < window.right && y >= window.top && y < window.bottom && ink.At(x, y);
  };
  for (int32_t y = window.top; y < window.bottom; ++y)
    for (int32_t x = window.left; x < window.right; ++x) {
      if (!inside(x, y) || label[static_cast<size_t>(y) * ink.width + x] >= 0) continue;
      const int32_t id = static_cast<int32_t>(out.size());
      std::set<std::pair<int32_t, int32_t>> pixels;
      std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
      label[static_cast<size_t>(y) * ink.width + x] = id;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        pixels.insert({py, px});
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t nx = px + dx, ny = py + dy;
            if (!inside(nx, ny) || label[static_cast<size_t>(ny) * ink.width + nx] >= 0) continue;
            label[static_cast<size_t>(ny) * ink.width + nx] = id;
            stack.push_back({nx, ny});
          }
      }
      Component c;
      c.box = kwRect(32767, -32768, 32767, -32768);
      for (auto [py, px] : pixels) {
        c.box.Include(kwRect(static_cast<int16_t>(py), static_cast<int16_t>(py + 1), static_cast<int16_t>(px),
                             static_cast<int16_t>(px + 1)));
        if (!c.runs.empty() && std::get<0>(c.runs.back()) == py && std::get<2>(c.runs.back()) == px)
          std::get<2>(c.runs.back()) = px + 1;
        else
          c.runs.push_back({py, px, px + 1});
      }
      c.pixels = static_cast<int32_t>(pixels.size());
      out.push_back(c);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// A blob's stored runs in page coordinates: group headers {rows, values a
// row}, then each row's edges relative to the left edge, bytes below 256
// pixels of width, little-endian int16 otherwise.
inline Component DecodeBlob(const kwBlob& blob) {
  Component c;
  c.box = blob.Position();
  const uint8_t* p = blob.RunData();
  const bool small = blob.IsSmallTrans();
  auto field = [&] {
    int32_t v = small ? *p : static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    p += small ? 1 : 2;
    return v;
  };
  const int32_t rows = c.box.bottom - c.box.top;
  std::vector<int32_t> perRow;
  while (p && static_cast<int32_t>(perRow.size()) < rows) {
    int32_t n = field(), values = field();
    for (int32_t i = 0; i < n; ++i) perRow.push_back(values);
  }
  for (int32_t r = 0; r < static_cast<int32_t>(perRow.size()); ++r)
    for (int32_t i = 0; i + 1 < perRow[static_cast<size_t>(r)]; i += 2) {
      int32_t s = field(), e = field();
      c.runs.push_back({c.box.top + r, c.box.left + s, c.box.left + e});
      c.pixels += e - s;
    }
  return c;
}

class BlobFinderTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
  void TearDown() override {
    TheBlackboard().Clear();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // The ink as a 1-bit image (black 1-bits, or 0-bits with black first in the palette).
  static BitmapHandle Image(const Ink& ink, uint16_t dpi = 300, bool blackIsZero = false, uint8_t depth = 1) {
    BitmapHandle h = 0;
    EXPECT_EQ(BCreate(static_cast<uint16_t>(ink.width), static_cast<uint16_t>(ink.height), depth, &h), kStatusOk);
    BSetXRes(h, dpi);
    BSetYRes(h, dpi);
    if (depth != 1) return h;
    if (blackIsZero) {
      BitmapPalette palette;
      palette.count = 2;
      palette.rgb[1][0] = palette.rgb[1][1] = palette.rgb[1][2] = 255;
      EXPECT_EQ(BSetPalette(h, palette), kStatusOk);
    }
    EXPECT_EQ(BLock(h, false), kStatusOk);
    std::vector<uint8_t> row(static_cast<size_t>((ink.width + 7) / 8));
    for (int32_t y = 0; y < ink.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (int32_t x = 0; x < ink.width; ++x)
        if (ink.At(x, y) != blackIsZero) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      EXPECT_EQ(BPutMaskedRow(h, y, row.data()), kStatusOk);
    }
    BUnlock(h);
    return h;
  }
  // A page on the blackboard holding the image and a text region over the window.
  // (A list level above 0 makes the region's child list a skip list of that many levels.)
  kwRegion* Region(BitmapHandle image, const kwRect& window, const kwRect& page, int32_t listLevel = 0) {
    page_ = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, page);
    page_->SetResolution(image, 0);
    EXPECT_TRUE(TheBlackboard().AddRoot(page_));
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    auto* region = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, window, listLevel);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(region->SetRegionImage(image), kStatusOk);
    EXPECT_TRUE(TheBlackboard().AddChild(region, page_));
    return region;
  }
  static std::vector<kwBBO*> Children(const kwBBO& parent, int32_t type) {
    std::vector<kwBBO*> out;
    for (const kwBBOList::Node* n = parent.GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      if (n->object->GetType() == type) out.push_back(n->object);
    return out;
  }
  static std::vector<Component> Blobs(const kwBBO& parent) {
    std::vector<Component> out;
    for (kwBBO* b : Children(parent, BBO_BLOB)) out.push_back(DecodeBlob(*static_cast<kwBlob*>(b)));
    std::sort(out.begin(), out.end());
    return out;
  }

  kwPageBBO* page_ = nullptr;
};
