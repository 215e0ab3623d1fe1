#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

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

// Glyph 1 the square of 1024 units with a glyph program that pops an empty
// stack, glyph 2 the same square without instructions.
std::vector<uint8_t> FailingProgramFont() {
  Sfnt s = Sfnt::Basic(2048, 3, {1000, 1200, 1200}, {0, 0, 0});
  const std::vector<std::vector<TestGlyphPoint>> square = {{{0, 0, true}, {0, 1024, true}, {1024, 1024, true}, {1024, 0, true}}};
  std::vector<uint8_t> failing = WriteSimpleGlyph(square, 1), plain = WriteSimpleGlyph(square);
  failing[14] = 0x21;  // POP, the one instruction after the header, end point and length
  std::vector<uint8_t> glyf = failing;
  glyf.insert(glyf.end(), plain.begin(), plain.end());
  s.tables["glyf"] = glyf;
  std::vector<uint8_t> loca;
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(failing.size()), static_cast<uint32_t>(glyf.size())})
    tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  return s.Bytes();
}

// Glyph 1 the square of 1024 units with a glyph program that sets one
// point's coordinate along x or y to the top or the bottom of 32 bits.
std::vector<uint8_t> WildPointFont(bool alongX, uint8_t point, bool top) {
  Sfnt s = Sfnt::Basic(2048, 2, {1000, 1200}, {0, 0});
  const std::vector<std::vector<TestGlyphPoint>> square = {{{0, 0, true}, {0, 1024, true}, {1024, 1024, true}, {1024, 0, true}}};
  const uint8_t program[] = {
      static_cast<uint8_t>(alongX ? 0x01 : 0x00),  // SVTCA: both vectors along the axis
      0xBA, 0x00, point, 0x7F, 0xFF,               // PUSHW: the point, 32767, and 32767 or -32768
      static_cast<uint8_t>(top ? 0x7F : 0x80), static_cast<uint8_t>(top ? 0xFF : 0x00),
      0x63,                                        // MUL
      0xB8, 0x7F, 0xFF, 0x63,                      // PUSHW 32767, MUL: saturates
      0x48};                                       // SCFS
  std::vector<uint8_t> glyph = WriteSimpleGlyph(square, sizeof program);
  std::memcpy(glyph.data() + 14, program, sizeof program);  // after the header, end point and length
  s.tables["glyf"] = glyph;
  std::vector<uint8_t> loca;
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(glyph.size())}) tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  return s.Bytes();
}

struct Host {
  std::vector<uint8_t> font = SquareFont();
  explicit Host(std::vector<uint8_t> bytes) : Host() { font = std::move(bytes); }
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
  std::vector<FixedPoint> outline;  // the points an outline build passed, when asked
  Bitmap(Host& h, int32_t glyph, Fixed ppem, int32_t outlineFlags = -1) {
    TrueTypeConfig config{[](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, {}};
    FontEngineProcs procs{};
    EXPECT_EQ(RegisterTrueTypeRasterizer(&procs, &config, 0), 0);
    const Fixed m[6] = {ppem, 0, 0, -ppem, 0, 0};
    const int32_t options[2] = {0x10000, 0x10000};
    void* t = nullptr;
    EXPECT_EQ(procs.createInstance(nullptr, m, nullptr, options, &h.callbacks, &t, &h), 0);
    result.buffers = buffers;
    TrueTypeSelector sel{1, glyph};
    if (outlineFlags < 0) {
      code = procs.buildBitmapInto(t, &h.callbacks, &sel, &result, &bitmap, &h);
    } else {
      // The client is the font data's as well: the points go through a static.
      static std::vector<FixedPoint>* points;
      points = &outline;
      OutlineSink sink{};
      sink.moveTo = [](const FixedPoint* p, void*) { points->push_back(*p); };
      sink.lineTo = sink.moveTo;
      code = procs.buildOutline(t, &h.callbacks, &sel, &result, &sink, outlineFlags, &h);
    }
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

// A glyph whose program fails is built without grid fitting, as its
// outline stands, and the result says so; the glyph is not lost.
TEST(TrueTypeBitmap, AFailingGlyphProgramLeavesTheGlyphUnhinted) {
  Host h(FailingProgramFont());
  Bitmap failing(h, 1, F(16)), plain(h, 2, F(16));
  ASSERT_EQ(failing.code, 0);
  ASSERT_EQ(plain.code, 0);
  EXPECT_EQ(failing.result.unhinted, 1);
  EXPECT_EQ(plain.result.unhinted, 0);
  EXPECT_EQ(failing.bitmap.width, 8);
  EXPECT_EQ(failing.bitmap.height, 8);
  EXPECT_EQ(failing.Count(), 64);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(failing.result.box[k], plain.result.box[k]) << k;
  // The outline build with grid fitting asked gives the points of the unfitted build.
  for (Fixed ppem : {F(16), F(11.3)}) {
    Bitmap fitted(h, 1, ppem, 1), unfitted(h, 1, ppem, 0), other(h, 2, ppem, 1);
    ASSERT_EQ(fitted.code, 0);
    ASSERT_EQ(unfitted.code, 0);
    EXPECT_EQ(fitted.result.unhinted, 1);
    EXPECT_EQ(unfitted.result.unhinted, 0);
    ASSERT_EQ(fitted.outline.size(), 5u);  // the start and the four sides
    ASSERT_EQ(fitted.outline.size(), unfitted.outline.size());
    for (size_t i = 0; i < fitted.outline.size(); ++i) {
      EXPECT_EQ(fitted.outline[i].x, unfitted.outline[i].x) << i;
      EXPECT_EQ(fitted.outline[i].y, unfitted.outline[i].y) << i;
    }
    EXPECT_EQ(other.result.unhinted, 0);
  }
}

// A glyph program may leave a point anywhere in 32 bits. An outline point
// there puts the box past the pixel range and fails the glyph; a phantom
// point there (the origin copy and the left edge one, which give the side
// bearing and origin shift) leaves the square as it is. Neither overflows
// on the way (the sanitizer builds).
TEST(TrueTypeBitmap, AProgramSendingAPointToTheEndOf32BitsFailsOrLeavesTheSquare) {
  for (bool alongX : {true, false})
    for (bool top : {true, false})
      for (uint8_t point : {0, 6, 7}) {
        Host h(WildPointFont(alongX, point, top));
        Bitmap b(h, 1, F(16));
        std::string what = std::string(alongX ? "x" : "y") + (top ? " top" : " bottom") + " point " +
                           std::to_string(point);
        if (point == 0) {
          EXPECT_EQ(b.code, kEngineAccentFailed) << what;
          continue;
        }
        ASSERT_EQ(b.code, 0) << what;
        EXPECT_EQ(b.result.unhinted, 0) << what;
        EXPECT_EQ(b.bitmap.width, 8) << what;
        EXPECT_EQ(b.bitmap.height, 8) << what;
        EXPECT_EQ(b.Count(), 64) << what;
      }
}

}  // namespace
