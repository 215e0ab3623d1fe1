/*
 * Drives the engine's slots with fonts built in memory by Sfnt, while Client plays allocator,
 * buffer grower and server of font bytes. An Engine comes first in a test, since the scaler's
 * permanent blocks must exist before an instance is created, and being declared first it is
 * destroyed last. The usual path is Create, then a selector and a Build passed to a metrics or
 * outline call, then destruction. Afterwards the client's books are compared: no block still live
 * and no font bytes still lent out. The engine's state is global, so tests that watch reloads
 * compare counter values instead of expecting absolute ones.
 */
#include "interp/fonts/truetype/ttengine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/sfnttesting.h"

using tttest::F;
using tttest::Sfnt;

namespace {
namespace QUOR_UNITY_ID {

// The client side of the engine: memory counted, font bytes served from memory.
struct Client {
  // The whole font file; fetch answers with pointers into it, so it must not change size while
  // bytes are lent out.
  std::vector<uint8_t> font;
  // Blocks handed out and not yet freed; a leak leaves an entry behind, and a double free fails
  // the erase in the free callback.
  std::set<void*> live;
  // Counts allocations still allowed, not bytes: 0 refuses the first request, 2 grants two and
  // refuses the third.
  int32_t budget = 1 << 30;
  // Ranges served less ranges released. Refused requests are not counted, so the engine must
  // release exactly what it was given.
  int32_t outstanding = 0;
  uint32_t failOffset = 0;  // requests at this offset fail while failCount lasts
  int32_t failCount = 0;
  FontProgramCallbacks callbacks{};

  static Client* Of(void* c) { return static_cast<Client*>(c); }

  explicit Client(std::vector<uint8_t> bytes) : font(std::move(bytes)) {
    callbacks.allocate = [](uint32_t bytes, void* c) -> void* {
      if (Of(c)->budget-- <= 0) return nullptr;
      void* p = std::malloc(bytes);
      // A non-zero fill, so that the check for zeroed font work cannot pass by luck on fresh
      // memory.
      std::memset(p, 0xA5, bytes);
      Of(c)->live.insert(p);
      return p;
    };
    callbacks.free = [](void* p, void* c) {
      EXPECT_EQ(Of(c)->live.erase(p), 1u) << "freed once, and only what was allocated";
      std::free(p);
    };
    callbacks.growBuffer = [](void* d, uint32_t bytes, int32_t) {
      auto* b = static_cast<TrueTypeBuffer*>(d);
      // The argument is the increment, not the new size: a buffer of 100 bytes asked for 50 ends
      // at 150. The block may move, so pointers into the old one are stale afterwards.
      b->data = std::realloc(b->data, b->size + bytes);
      b->size += bytes;
      return 1;
    };
    callbacks.fetch = [](int32_t op, int32_t, uint32_t*, void* request) -> const uint8_t* {
      // Fetch's last argument is the request itself; the client that was given at creation is
      // found inside it.
      auto* r = static_cast<SfntRequest*>(request);
      Client* c = Of(r->client);
      if (op == kSfntReleaseBytes) {
        --c->outstanding;
        return nullptr;
      }
      EXPECT_EQ(op, kSfntGetBytes);
      // Length 0 would ask for a glyph by index, which this client does not offer, so it is
      // refused like a range past the end of the font.
      if (r->length == 0 || r->offset + r->length > c->font.size()) return nullptr;
      if (c->failCount > 0 && r->offset == c->failOffset) {
        --c->failCount;
        return nullptr;
      }
      ++c->outstanding;
      return c->font.data() + r->offset;
    };
  }
};

struct Engine {
  Engine() {
    // The permanent blocks come straight from malloc, apart from Client's books, so the counts in
    // live cover instance memory alone.
    TrueTypeConfig config{[](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }, {}};
    EXPECT_EQ(StartTrueTypeEngine(&config), 0);
  }
  ~Engine() { ReleaseTrueTypeEngine(); }
};

// Four glyphs: advance 1229 for glyph 0 and 1000 for the three after it, then one side bearing per
// glyph, all in font units.
Sfnt Font(int32_t upem = 2048, int32_t headFlags = 8) {
  return Sfnt::Basic(upem, 4, {1229, 1000}, {100, 40, -25, 60}, headFlags);
}

const Fixed kDevice[2] = {0x10000, 0x10000};

// The matrix is (a, b, c, d, tx, ty) in 16.16 with device y down, so an upright font has a
// negative d. The client is passed at creation and returns with every data request.
int32_t Create(Client& c, const Fixed m[6], void** out) {
  const int32_t options[2] = {kDevice[0], kDevice[1]};
  return CreateTrueTypeInstance(nullptr, m, nullptr, options, &c.callbacks, out, &c);
}

TEST(TrueTypeEngine, InstanceLifeAndMemory) {
  Engine e;
  Client c(Font().Bytes());
  const Fixed m[6] = {F(10), 0, 0, F(-10), 0, 0};
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(Create(c, m, &a), 0);
  ASSERT_EQ(Create(c, m, &b), 0);
  auto* ta = static_cast<TrueTypeInstance*>(a);
  auto* tb = static_cast<TrueTypeInstance*>(b);
  EXPECT_EQ(tb->id, ta->id + 1);
  EXPECT_EQ(ta->status, kEngineIdle);
  // Creation also writes to the callbacks: the unit is 1000.0 in 16.16.
  EXPECT_EQ(c.callbacks.unit, 1000 * 65536);
  EXPECT_EQ(ta->matrix[4], F(10)) << "-d";
  EXPECT_EQ(ta->matrix[8], 0x40000000);
  EXPECT_EQ(ta->nominalPointSize, FixedDiv(72, 0x10000));
  EXPECT_GT(ta->glyphWorkSize, 0u);
  const uint8_t* work = static_cast<const uint8_t*>(ta->fontWork);
  for (uint32_t i = 0; i < ta->fontWorkSize; ++i) ASSERT_EQ(work[i], 0) << "font work starts zeroed";
  EXPECT_EQ(c.live.size(), 6u) << "instance, directory copy and font work, twice";
  // Creating an instance loads its font, so the scaler is left holding the one created last.
  EXPECT_EQ(CurrentTrueTypeInstance(), tb->id);
  DestroyTrueTypeInstance(a, &c.callbacks, &c);
  DestroyTrueTypeInstance(b, &c.callbacks, &c);
  // A null instance is accepted and frees nothing; live would show a stray free.
  DestroyTrueTypeInstance(nullptr, &c.callbacks, &c);
  EXPECT_TRUE(c.live.empty());
  EXPECT_EQ(c.outstanding, 0);
}

// Each case stops creation at a different step and expects no trace of it. In 16.16, 0x8000 is
// half a unit, so 0x8001 is the first translation refused. The third case breaks both the
// translation and the size rule and expects the translation's code, which fixes the order of the
// checks. Budgets 0, 1 and 2 stop at the instance, the directory copy and the font work in turn.
TEST(TrueTypeEngine, CreationFailuresFreeEverything) {
  Engine e;
  struct Case {
    const char* name;
    Fixed m[6];
    int32_t budget;
    bool badMagic;
    int32_t code;
  } cases[] = {
      {"tx beyond half a unit", {F(10), 0, 0, F(-10), 0x8001, 0}, 1 << 30, false, kEngineTranslationOutOfRange},
      {"ty beyond half a unit", {F(10), 0, 0, F(-10), 0, -0x8001}, 1 << 30, false, kEngineTranslationOutOfRange},
      {"tx before the size check", {F(30000), 0, 0, F(-10), 0x8001, 0}, 1 << 30, false,
       kEngineTranslationOutOfRange},
      {"too large for the font's box", {F(20000), 0, 0, F(-10), 0, 0}, 1 << 30, false, kEngineTransformTooLarge},
      {"most negative entry", {F(10), static_cast<Fixed>(0x80000000u), 0, F(-10), 0, 0}, 1 << 30, false,
       kEngineTransformTooLarge},
      {"no memory for the instance", {F(10), 0, 0, F(-10), 0, 0}, 0, false, kEngineNoMemory},
      {"no memory for the directory", {F(10), 0, 0, F(-10), 0, 0}, 1, false, kEngineNoMemory},
      {"no memory for the font work", {F(10), 0, 0, F(-10), 0, 0}, 2, false, kEngineNoMemory},
      {"font refused by the scaler", {F(10), 0, 0, F(-10), 0, 0}, 1 << 30, true, kEngineBadArgument},
  };
  for (const Case& k : cases) {
    Sfnt s = Font();
    // Offset 12 of the head table holds the magic number; one wrong digit makes the scaler refuse
    // the font after all memory has been taken.
    if (k.badMagic) tttest::Set32(s.tables["head"], 12, 0x5F0F3CF4);
    Client c(s.Bytes());
    c.budget = k.budget;
    // Starts non-null, so the null check below proves that a failed creation clears the pointer.
    void* out = &c;
    EXPECT_EQ(Create(c, k.m, &out), k.code) << k.name;
    EXPECT_EQ(out, nullptr) << k.name;
    EXPECT_TRUE(c.live.empty()) << k.name;
    EXPECT_EQ(c.outstanding, 0) << k.name;
  }
  // Just inside the size limit the matrix is accepted.
  Client c(Font().Bytes());
  // Both translations sit exactly on the limit of half a unit, and a scale of 18000 passes where
  // 20000 was refused.
  const Fixed m[6] = {F(18000), 0, 0, F(-18000), 0x8000, -0x8000};
  void* out = nullptr;
  ASSERT_EQ(Create(c, m, &out), 0);
  DestroyTrueTypeInstance(out, &c.callbacks, &c);
}

// A result record with four empty buffers, which the engine grows through growBuffer. The record
// points into this object, so a Build must not be copied; its destructor frees what realloc gave.
struct Build {
  TrueTypeBuffer buffers[4] = {};
  TrueTypeGlyphResult result{};
  Build() { result.buffers = buffers; }
  ~Build() {
    for (TrueTypeBuffer& b : buffers) std::free(b.data);
  }
};

TEST(TrueTypeEngine, MetricsAtTenPoints) {
  Engine e;
  Client c(Font().Bytes());
  const Fixed m[6] = {F(10), 0, 0, F(-10), 0, 0};
  void* t = nullptr;
  ASSERT_EQ(Create(c, m, &t), 0);
  for (int32_t glyph = 0; glyph < 4; ++glyph) {
    Build b;
    TrueTypeSelector sel{1, glyph};
    ASSERT_EQ(GetTrueTypeMetrics(t, &c.callbacks, &sel, &b.result, &c), 0) << glyph;
    // The character-space advance is aw / 2048, and the device one is that times 10 pixels: for
    // glyph 0, 655360 * 1229 / 2048 = 393280, a little over 6 pixels.
    int32_t aw = glyph == 0 ? 1229 : 1000;
    EXPECT_EQ(b.result.advance.x, FixedDiv(aw, 2048)) << glyph;
    EXPECT_EQ(b.result.deviceAdvance.x, static_cast<Fixed>(int64_t{10 * 65536} * aw / 2048)) << glyph;
    EXPECT_EQ(b.result.deviceAdvance.y, 0);
    EXPECT_GE(b.buffers[0].size, static_cast<TrueTypeInstance*>(t)->glyphWorkSize) << "glyph work grown";
  }
  Build b;
  // The font has glyphs 0 to 3, so index 4 is the first one outside.
  TrueTypeSelector outside{1, 4};
  EXPECT_EQ(GetTrueTypeMetrics(t, &c.callbacks, &outside, &b.result, &c), kEngineAccentFailed);
  TrueTypeSelector code{0, 65};
  EXPECT_EQ(GetTrueTypeMetrics(t, &c.callbacks, &code, &b.result, &c), kEngineAccentFailed)
      << "no character mapping is installed";
  DestroyTrueTypeInstance(t, &c.callbacks, &c);
  EXPECT_TRUE(c.live.empty());
  EXPECT_EQ(c.outstanding, 0);
}

// The scaler holds one font: switching instances reloads it each time.
TEST(TrueTypeEngine, AlternatingInstancesReloadTheirFonts) {
  Engine e;
  Client c1(Font(2048).Bytes());
  Client c2(Sfnt::Basic(1000, 3, {500}, {0, 0, 0}, 8).Bytes());
  const Fixed m[6] = {F(12), 0, 0, F(-12), 0, 0};
  void* t1 = nullptr;
  void* t2 = nullptr;
  ASSERT_EQ(Create(c1, m, &t1), 0);
  ASSERT_EQ(Create(c2, m, &t2), 0);
  // Read after both creations, which load fonts themselves. The scaler now holds the second font,
  // so the first call of round one already reloads: two switches in each of three rounds make six
  // loads.
  uint32_t loads = TrueTypeFontLoads();
  for (int32_t round = 0; round < 3; ++round) {
    Build b1, b2;
    TrueTypeSelector g1{1, 1}, g2{1, 2};
    ASSERT_EQ(GetTrueTypeMetrics(t1, &c1.callbacks, &g1, &b1.result, &c1), 0);
    EXPECT_EQ(b1.result.advance.x, FixedDiv(1000, 2048));
    EXPECT_EQ(CurrentTrueTypeInstance(), static_cast<TrueTypeInstance*>(t1)->id);
    ASSERT_EQ(GetTrueTypeMetrics(t2, &c2.callbacks, &g2, &b2.result, &c2), 0);
    EXPECT_EQ(b2.result.advance.x, FixedDiv(500, 1000));
    // 500 of 1000 units at 12 pixels per em is 6 pixels.
    EXPECT_EQ(b2.result.deviceAdvance.x, 6 * 65536);
  }
  EXPECT_EQ(TrueTypeFontLoads(), loads + 6);
  Build b;
  TrueTypeSelector g{1, 1};
  // The last round ended on this instance, so its font is still in the scaler.
  ASSERT_EQ(GetTrueTypeMetrics(t2, &c2.callbacks, &g, &b.result, &c2), 0);
  EXPECT_EQ(TrueTypeFontLoads(), loads + 6) << "no reload for the same instance";
  DestroyTrueTypeInstance(t1, &c1.callbacks, &c1);
  DestroyTrueTypeInstance(t2, &c2.callbacks, &c2);
}

TEST(TrueTypeEngine, LimitsPointsAndStatus) {
  // Asked before the engine is started: the limits need no permanent blocks.
  int32_t v[5];
  GetTrueTypeLimits(&v[0], &v[1], &v[2], &v[3], &v[4]);
  EXPECT_EQ(std::vector<int32_t>(v, v + 5), (std::vector<int32_t>{8192, 2048, 2048, 3072, 0}));
  Engine e;
  Client c(Font().Bytes());
  const Fixed m[6] = {F(2), F(0.5), F(-1), F(3), F(0.25), F(-0.5)};
  void* t = nullptr;
  ASSERT_EQ(Create(c, m, &t), 0);
  FixedPoint p;
  // For (1, 2), x is 2 * 1 - 1 * 2 + 0.25 = 0.25 and y is 0.5 * 1 + 3 * 2 - 0.5 = 6, which comes
  // out as -6.
  TransformTrueTypePoint(t, F(1), F(2), &p);
  EXPECT_EQ(p.x, F(2 * 1 - 1 * 2 + 0.25));
  EXPECT_EQ(p.y, -F(0.5 * 1 + 3 * 2 - 0.5)) << "y negated";
  EXPECT_EQ(TakeTrueTypeStatus(t), kEngineIdle);
  EXPECT_EQ(CheckTrueTypeStatus(t), kEngineIdle);
  EXPECT_EQ(ResetTrueTypeInstance(t), kEngineIdle);
  EXPECT_EQ(QueryTrueTypeFeature(3), 0);
  DestroyTrueTypeInstance(t, &c.callbacks, &c);
}

TEST(TrueTypeEngine, StartUpFreesWhatItTookWhenMemoryRunsOut) {
  // Static, because the lambdas below capture nothing and can still reach static locals.
  static int32_t allowed, taken, given;
  TrueTypeConfig config{[](uint32_t n) -> void* {
                          if (allowed-- <= 0) return nullptr;
                          ++taken;
                          return std::malloc(n);
                        },
                        [](void* p) {
                          ++given;
                          std::free(p);
                        },
                        {}};
  // Start-up takes three blocks, so each budget fails at a different one, and those already taken
  // must be given back.
  for (int32_t budget : {0, 1, 2}) {
    allowed = budget;
    taken = given = 0;
    EXPECT_EQ(StartTrueTypeEngine(&config), kEngineNoMemory) << budget;
    EXPECT_EQ(given, taken) << budget;
  }
  allowed = 3;
  taken = given = 0;
  EXPECT_EQ(StartTrueTypeEngine(&config), 0);
  EXPECT_EQ(taken, 3);
  ReleaseTrueTypeEngine();
  EXPECT_EQ(given, 3);
  ReleaseTrueTypeEngine();
  EXPECT_EQ(given, 3) << "a second release frees nothing";
}



// Glyph 1 a triangle, glyph 2 too many points, a one-instruction fpgm.
std::vector<uint8_t> GlyphFont() {
  Sfnt s = Sfnt::Basic(2048, 3, {1000}, {0, 40, 0});
  std::vector<uint8_t> triangle = WriteSimpleGlyph({{{100, 0, true}, {300, 700, true}, {500, 0, true}}});
  std::vector<TestGlyphPoint> many;
  for (int32_t i = 0; i < 21; ++i) many.push_back({i * 10, (i % 2) * 50, true});
  std::vector<uint8_t> tooMany = WriteSimpleGlyph({many});
  std::vector<uint8_t> glyf = triangle;
  glyf.insert(glyf.end(), tooMany.begin(), tooMany.end());
  s.tables["glyf"] = glyf;
  std::vector<uint8_t> loca;
  // Four offsets bound three glyphs: equal offsets 0 and 0 make glyph 0 empty, glyph 1 spans the
  // triangle and glyph 2 the rest.
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(triangle.size()), static_cast<uint32_t>(glyf.size())})
    tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  // Offset 50 of head selects the loca format; 1 means the 32-bit offsets written above.
  tttest::Set16(s.tables["head"], 50, 1);
  s.tables["fpgm"] = {0xB0, 0x00};
  return s.Bytes();
}

// Moves and lines land in one list, so a triangle gives four points: the start and three line
// ends, the last back at the start.
struct Points {
  std::vector<FixedPoint> moves;
  static void Move(const FixedPoint* p, void* c) { static_cast<Points*>(c)->moves.push_back(*p); }
};

// Builds one glyph of GlyphFont with an engine of its own and checks that all memory came back.
// Flag 1 asks for grid fitting and 0 for none; broken makes one font request fail after creation.
int32_t BuildTriangle(bool broken, int32_t flags, std::vector<FixedPoint>* points, int32_t glyph = 1,
                      const Fixed* matrix = nullptr) {
  Engine e;
  Client c(GlyphFont());
  // Despite its name this is a scale of 12 pixels per em with y down.
  const Fixed identity[6] = {F(12), 0, 0, F(-12), 0, 0};
  const Fixed* m = matrix ? matrix : identity;
  void* t = nullptr;
  EXPECT_EQ(Create(c, m, &t), 0);
  // Armed after Create, which must succeed. Table records follow a 12-byte header, and a record's
  // offset is its third 4-byte field, so the bytes read are 20 to 23, high byte first.
  if (broken) {
    // The fpgm (first in the directory) fails once: in the transformation step.
    c.failOffset = (c.font[12 + 8] << 24) | (c.font[12 + 9] << 16) | (c.font[12 + 10] << 8) | c.font[12 + 11];
    c.failCount = 1;
  }
  Build b;
  TrueTypeSelector sel{1, glyph};
  OutlineSink sink{};
  Points p;
  sink.moveTo = Points::Move;
  sink.lineTo = Points::Move;
  // The client passed here belongs to the sink; font requests still carry the one given to Create.
  int32_t code = BuildTrueTypeOutline(t, &c.callbacks, &sel, &b.result, &sink, flags, &p);
  *points = p.moves;
  EXPECT_EQ(c.failCount, 0) << "the failing request was made";
  DestroyTrueTypeInstance(t, &c.callbacks, &c);
  EXPECT_TRUE(c.live.empty());
  EXPECT_EQ(c.outstanding, 0);
  return code;
}

// When the transformation step fails the instance's glyphs load without grid fitting.
TEST(TrueTypeEngine, FailedTransformationDropsGridFitting) {
  std::vector<FixedPoint> fitted, unfitted, refused;
  ASSERT_EQ(BuildTriangle(false, 1, &fitted), 0);
  ASSERT_EQ(BuildTriangle(false, 0, &unfitted), 0);
  ASSERT_EQ(BuildTriangle(true, 1, &refused), 0);
  ASSERT_EQ(fitted.size(), 4u);
  // The refused build must equal the unfitted one point for point, while the fitted one has to
  // differ in at least one x, or the comparison would prove nothing.
  ASSERT_EQ(refused.size(), unfitted.size());
  bool differs = false;
  for (size_t i = 0; i < fitted.size(); ++i) {
    EXPECT_EQ(refused[i].x, unfitted[i].x) << i;
    EXPECT_EQ(refused[i].y, unfitted[i].y) << i;
    differs |= fitted[i].x != unfitted[i].x;
  }
  // The origin's shift onto the grid moves the fitted points: 60 units are 23/64 pixel.
  EXPECT_TRUE(differs);
}

TEST(TrueTypeEngine, GlyphLoadFailuresAnswerMinus8) {
  std::vector<FixedPoint> points;
  EXPECT_EQ(BuildTriangle(false, 1, &points, 2), kEngineAccentFailed) << "more points than maxPoints";
  EXPECT_TRUE(points.empty());
}

// A quarter turn turns every step along the outline: (dx, dy) becomes (dy, dx) in device space.
TEST(TrueTypeEngine, QuarterTurnRotatesTheOutline) {
  std::vector<FixedPoint> upright, turned;
  const Fixed quarter[6] = {0, F(12), F(-12), 0, 0, 0};
  ASSERT_EQ(BuildTriangle(false, 0, &upright), 0);
  ASSERT_EQ(BuildTriangle(false, 0, &turned, 1, quarter), 0);
  ASSERT_EQ(upright.size(), 4u);
  ASSERT_EQ(turned.size(), 4u);
  // Steps are compared, not points, so that a shift of the origin does not matter. The first side,
  // (200, 700) units, is about (1.17, -4.10) pixels upright and (-4.10, 1.17) turned.
  for (size_t i = 1; i < upright.size(); ++i) {
    FixedPoint du{upright[i].x - upright[i - 1].x, upright[i].y - upright[i - 1].y};
    FixedPoint dt{turned[i].x - turned[i - 1].x, turned[i].y - turned[i - 1].y};
    EXPECT_EQ(dt.x, du.y) << i;
    EXPECT_EQ(dt.y, du.x) << i;
  }
  EXPECT_NE(upright[1].x - upright[0].x, 0) << "a step that shows the turn";
}

}  // namespace QUOR_UNITY_ID
}  // namespace
