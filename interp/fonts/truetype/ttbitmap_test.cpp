#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/sfnttesting.h"
#include "interp/fonts/truetype/ttengine.h"

using tttest::F;
using tttest::Sfnt;

namespace {

// Glyph 0 empty (a space), glyph 1 a square of side units, glyph 2 a square of 4096 units.
std::vector<uint8_t> SquareFont() {
  Sfnt s = Sfnt::Basic(2048, 3, {1000, 1200, 4200}, {0, 0, 0});
  auto square = [](int32_t side) {
    return WriteSimpleGlyph({{{0, 0, true}, {0, side, true}, {side, side, true}, {side, 0, true}}});
  };
  std::vector<uint8_t> a = square(1024), b = square(4096);
  std::vector<uint8_t> glyf = a;
  glyf.insert(glyf.end(), b.begin(), b.end());
  s.tables["glyf"] = glyf;
  std::vector<uint8_t> loca;
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(a.size()), static_cast<uint32_t>(glyf.size())})
    tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  return s.Bytes();
}

struct Host {
  std::vector<uint8_t> font = SquareFont();
  FontProgramCallbacks callbacks{};
  int32_t resizes = 0;
  static Host* Of(void* c) { return static_cast<Host*>(c); }
  Host() {
    callbacks.allocate = [](uint32_t n, void*) { return std::malloc(n); };
    callbacks.free = [](void* p, void*) { std::free(p); };
    callbacks.resize = [](void* p, uint32_t n, void* c) {
      ++Of(c)->resizes;
      return std::realloc(p, n);
    };
    callbacks.growBuffer = [](void* d, uint32_t bytes, int32_t) {
      auto* b = static_cast<TrueTypeBuffer*>(d);
      b->data = std::realloc(b->data, b->size + bytes);
      b->size += bytes;
      return 1;
    };
    callbacks.fetch = [](int32_t op, int32_t, uint32_t*, void* request) -> const uint8_t* {
      auto* r = static_cast<SfntRequest*>(request);
      Host* h = Of(r->client);
      if (op != kSfntGetBytes || r->length == 0 || r->offset + r->length > h->font.size()) return nullptr;
      return h->font.data() + r->offset;
    };
  }
};

struct Bitmap {
  TrueTypeBuffer buffers[4] = {};
  TrueTypeGlyphResult result{};
  TrueTypeBitmap bitmap{};
  int32_t code = 0;
  Bitmap(Host& h, int32_t glyph, Fixed ppem) {
    TrueTypeConfig config{[](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, {}};
    FontEngineProcs procs{};
    EXPECT_EQ(RegisterTrueTypeRasterizer(&procs, &config, 0), 0);
    const Fixed m[6] = {ppem, 0, 0, -ppem, 0, 0};
    const int32_t options[2] = {0x10000, 0x10000};
    void* t = nullptr;
    EXPECT_EQ(procs.createInstance(nullptr, m, nullptr, options, &h.callbacks, &t, &h), 0);
    result.buffers = buffers;
    TrueTypeSelector sel{1, glyph};
    code = procs.buildBitmapInto(t, &h.callbacks, &sel, &result, &bitmap, &h);
    procs.destroyInstance(t, &h.callbacks, &h);
    procs.releasePermanentMemory();
  }
  ~Bitmap() {
    for (TrueTypeBuffer& b : buffers) std::free(b.data);
    std::free(bitmap.data);
  }
  int32_t Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < bitmap.rowBytes * bitmap.height; ++i) n += __builtin_popcount(bitmap.data[i]);
    return n;
  }
};

TEST(TrueTypeBitmap, SquareAtSixteenPpem) {
  Host h;
  Bitmap b(h, 1, F(16));
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.bitmap.width, 8);
  EXPECT_EQ(b.bitmap.height, 8);
  EXPECT_EQ(b.bitmap.rowBytes, 4);
  EXPECT_EQ(b.Count(), 64) << "every pixel centre inside";
  EXPECT_EQ(b.bitmap.originX, 0);
  EXPECT_EQ(b.bitmap.originY, 8) << "the top row 8 pixels above the origin";
  EXPECT_EQ(b.result.box[0], 0);
  EXPECT_EQ(b.result.box[1], -8 * 65536);
  EXPECT_EQ(b.result.box[2], 8 * 65536);
  EXPECT_EQ(b.result.box[3], 0);
  EXPECT_EQ(b.result.advance.x, FixedDiv(1200, 2048));
  EXPECT_EQ(h.resizes, 1) << "the empty caller bitmap grown once";
}

TEST(TrueTypeBitmap, WidthOf32ReportedAs33) {
  Host h;
  Bitmap b(h, 2, F(16));
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.bitmap.width, 33);
  EXPECT_EQ(b.bitmap.height, 32);
  EXPECT_EQ(b.bitmap.rowBytes, 8) << "a spare word per row";
  EXPECT_EQ(b.Count(), 32 * 32);
  EXPECT_EQ(b.result.box[2], 32 * 65536 + 1) << "the right edge one unit in its last place further";
}

TEST(TrueTypeBitmap, EmptyGlyphHasAZeroBoxAndItsAdvance) {
  Host h;
  Bitmap b(h, 0, F(16));
  ASSERT_EQ(b.code, 0);
  EXPECT_EQ(b.bitmap.width, 0);
  EXPECT_EQ(b.bitmap.height, 0);
  for (Fixed v : b.result.box) EXPECT_EQ(v, 0);
  EXPECT_EQ(b.result.advance.x, FixedDiv(1000, 2048));
  EXPECT_EQ(b.result.deviceAdvance.x, static_cast<Fixed>(int64_t{16 * 65536} * 1000 / 2048));
}

}  // namespace
