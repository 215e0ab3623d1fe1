// Hinted URW glyphs through the engine: stem edges on whole pixels, zone edges
// on their rounded positions, monotone maps, points near the unhinted ones.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/fonts/type1/charstring.h"
#include "interp/fonts/type1/description.h"
#include "interp/fonts/type1/edgelist.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/type1engine.h"
#include "tests/urwtype1font.h"

namespace {
namespace QUOR_UNITY_ID {

Fixed F(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }
double D(Fixed v) { return v / 65536.0; }

struct Point {
  double x, y;
};

// Every point the sink is given, in order.
struct Points {
  std::vector<Point> p;
  static void Add(const FixedPoint *q, void *c) { static_cast<Points *>(c)->p.push_back({D(q->x), D(q->y)}); }
  static void Move(const FixedPoint *q, void *c) { Add(q, c); }
  static void Line(const FixedPoint *q, void *c) { Add(q, c); }
  static void Curve(const FixedPoint *, const FixedPoint *a, const FixedPoint *b, const FixedPoint *e, void *c) {
    Add(a, c);
    Add(b, c);
    Add(e, c);
  }
};
const OutlineSink kPoints = {nullptr, Points::Move, Points::Line, Points::Curve, nullptr, nullptr};

void *Alloc(uint32_t bytes, void *) { return std::calloc(1, bytes); }
void Free(void *block, void *) { std::free(block); }
// While set, only the first work buffer (the edge lists) may grow.
bool g_refuseHintMemory = false;
WorkBuffer *g_firstBuffer = nullptr;

int32_t Grow(void *descriptor, uint32_t bytes, int32_t) {
  auto *b = static_cast<WorkBuffer *>(descriptor);
  if (g_refuseHintMemory && b != g_firstBuffer) return 0;
  void *grown = std::realloc(b->data, b->size + bytes);
  if (!grown) return 0;
  b->data = grown;
  b->size += bytes;
  return 1;
}

using Font = UrwType1Font;

struct Build {
  std::vector<Point> points;
  EdgeList lists[2];  // the x and y lists as the build left them
  int32_t answer;
};

Build BuildAt(void *instance, FontProgramCallbacks *cb, const Font &f, const std::string &glyph, bool hinted) {
  Build b{};
  CharMetrics metrics{};
  Fixed box[4];
  WorkBuffer buffers[5] = {};
  g_firstBuffer = &buffers[0];
  Type1GlyphResult result{buffers, &metrics, box};
  GlyphProgram gp = f.Program(f.font.charstrings.at(glyph));
  Points rec;
  b.answer = BuildOutline(instance, cb, &gp, &result, &kPoints, hinted ? kModeHintsWanted : 0, &rec);
  if (b.answer == kEngineBusy) b.answer = WaitCheck(instance);
  b.points = rec.p;
  if (buffers[0].data && buffers[0].size >= sizeof b.lists) std::memcpy(b.lists, buffers[0].data, sizeof b.lists);
  for (WorkBuffer &w : buffers) std::free(w.data);
  return b;
}

double Off(double v) { return std::fabs(v - std::round(v)); }

// Where a top zone (lower, upper) takes a stem top at e, and a bottom zone
// (lower, upper) a stem bottom at e, at s pixels per unit.
double TopTarget(double lower, double upper, double e, double s, const HintValues &h) {
  double S = D(h.blueScale);
  if (std::floor(lower * s + 0.5) < std::floor(std::fabs(S * upper) + 0.5)) return std::floor(upper * s + 0.5);
  double t = std::floor(lower * s + 0.5), o = e - lower;
  if (o == 0) return t;
  double v = o * s;
  if (o >= D(h.blueShift)) v -= std::clamp(o * S - 0.5, -0x7FFF / 65536.0, 0x7FFF / 65536.0);
  return t + std::floor(v + 0.5);
}
double BottomTarget(double upper, double e, double s, const HintValues &h) {
  double S = D(h.blueScale);
  double t = std::floor(upper * s + 0.5), o = upper - e;
  if (o == 0) return t;
  double v = o * s;
  if (o >= D(h.blueShift)) v -= std::clamp(o * S - 0.5, -0x7FFF / 65536.0, 0x7FFF / 65536.0);
  return t - std::floor(v + 0.5);
}

void CheckUrwStemsZonesAndMaps(uint16_t hintStyle) {
  struct Glyphs {
    const char *font;
    double xHeightLow, xHeightHigh;  // the x-height zone
    double oTop, oBottom;            // the o's stem edges
  };
  static FontEngineProcs table;
  RegisterType1Rasterizer(&table);
  const Glyphs fonts[] = {{"NimbusSans-Regular", 524, 539, 539, -23}, {"NimbusRoman-Regular", 450, 460, 460, -10}};
  for (const Glyphs &g : fonts) {
    SCOPED_TRACE(g.font);
    Font f;
    if (!f.Load(g.font)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    f.desc.hintStyle = hintStyle;
    ASSERT_GE(f.desc.zoneCount, 2);
    FontProgramCallbacks cb{};
    cb.allocate = Alloc;
    cb.free = Free;
    cb.growBuffer = Grow;
    const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
    for (int ppem = 8; ppem <= 40; ++ppem) {
      SCOPED_TRACE(ppem);
      const double s = ppem / 1000.0;
      Fixed matrix[6] = {F(s), 0, 0, F(s), 0, 0};
      void *instance = nullptr;
      ASSERT_EQ(CreateInstance(&f.desc, matrix, nullptr, options, &cb, &instance, nullptr), 0);
      for (const char *glyph : {"H", "E", "l", "o"}) {
        SCOPED_TRACE(glyph);
        Build hinted = BuildAt(instance, &cb, f, glyph, true);
        Build plain = BuildAt(instance, &cb, f, glyph, false);
        ASSERT_EQ(hinted.answer, 0);
        ASSERT_EQ(plain.answer, 0);
        ASSERT_EQ(hinted.points.size(), plain.points.size());
        int32_t onStems = 0;
        for (int axis = 0; axis < 2; ++axis) {
          EdgeList &l = hinted.lists[axis];
          ASSERT_GE(l.count, 4) << "no stems on axis " << axis;
          // The edges on whole pixels, and the outline's points on them too.
          for (int32_t i = 1; i + 1 < l.count; ++i) {
            double edge = D(MapCoordinate(&l, l.entries[i].x));
            EXPECT_LE(Off(edge), 0.1) << "edge " << i << " axis " << axis << " at " << edge;
            for (size_t k = 0; k < plain.points.size(); ++k) {
              double u = axis ? plain.points[k].y : plain.points[k].x;
              if (std::fabs(u - D(l.entries[i].x) * s) > 1e-3) continue;
              double h = axis ? hinted.points[k].y : hinted.points[k].x;
              EXPECT_NEAR(h, edge, 1e-3) << "point " << k;
              ++onStems;
            }
          }
          // The map never decreases (beyond the rounding of 16.16 products).
          double last = -1e9;
          for (double v = -100; v <= 1000; v += 0.5) {
            double m = D(MapCoordinate(&l, F(v)));
            EXPECT_GE(m, last - 1.0 / 1024) << "axis " << axis << " at " << v;
            last = m;
          }
        }
        EXPECT_GE(onStems, 4);
        // Points stay near the unhinted ones: within a pixel but for the far
        // edge of a stem drawn one pixel wide or snapped to a standard width
        // and the overshoot that a zone takes back.
        for (size_t k = 0; k < plain.points.size(); ++k) {
          EXPECT_LE(std::fabs(hinted.points[k].x - plain.points[k].x), 1.5) << k;
          EXPECT_LE(std::fabs(hinted.points[k].y - plain.points[k].y), 1.5) << k;
        }
        // Baseline and x-height edges on the zones' rounded positions.
        for (size_t k = 0; k < plain.points.size(); ++k) {
          double u = plain.points[k].y, h = hinted.points[k].y;
          bool o = std::string(glyph) == "o";
          if (!o && std::fabs(u) < 1e-4) {
            EXPECT_NEAR(h, 0, 0.1) << "baseline " << k;
          }
          if (o && std::fabs(u - g.oTop * s) < 1e-4) {
            EXPECT_NEAR(h, TopTarget(g.xHeightLow, g.xHeightHigh, g.oTop, s, f.hints), 0.1) << "x-height " << k;
          }
          if (o && std::fabs(u - g.oBottom * s) < 1e-4) {
            EXPECT_NEAR(h, BottomTarget(0, g.oBottom, s, f.hints), 0.1) << "overshoot " << k;
          }
        }
      }
      EXPECT_EQ(DestroyInstance(instance, &cb, nullptr), 0);
    }
  }
}

TEST(StemHintsFonts, UrwStemsZonesAndMapsAtEightToFortyPixels) { CheckUrwStemsZonesAndMaps(0); }
TEST(StemHintsFonts, UrwStemsZonesAndMapsThroughThePrepass) { CheckUrwStemsZonesAndMaps(1); }

// A prepass that cannot have hint memory gives the glyph of the direct pass.
TEST(StemHintsFonts, ARefusedHintMemoryGivesTheDirectGlyph) {
  static FontEngineProcs table;
  RegisterType1Rasterizer(&table);
  FontProgramCallbacks cb{};
  cb.allocate = Alloc;
  cb.free = Free;
  cb.growBuffer = Grow;
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  int32_t differ = 0;  // points where the resolved stems give another outline
  for (const char *name : {"NimbusSans-Regular", "NimbusRoman-Regular"}) {
    SCOPED_TRACE(name);
    Font direct, prepass;
    if (!direct.Load(name) || !prepass.Load(name)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    prepass.desc.hintStyle = 1;
    for (int ppem : {10, 16, 27}) {
      Fixed matrix[6] = {F(ppem / 1000.0), 0, 0, F(ppem / 1000.0), 0, 0};
      void *a = nullptr, *b = nullptr;
      ASSERT_EQ(CreateInstance(&direct.desc, matrix, nullptr, options, &cb, &a, nullptr), 0);
      ASSERT_EQ(CreateInstance(&prepass.desc, matrix, nullptr, options, &cb, &b, nullptr), 0);
      for (const char *glyph : {"H", "E", "m", "o", "g", "B", "w", "eight"}) {
        SCOPED_TRACE(glyph);
        Build want = BuildAt(a, &cb, direct, glyph, true);
        Build resolved = BuildAt(b, &cb, prepass, glyph, true);
        g_refuseHintMemory = true;
        Build got = BuildAt(b, &cb, prepass, glyph, true);
        g_refuseHintMemory = false;
        ASSERT_EQ(got.answer, 0);
        ASSERT_EQ(got.points.size(), want.points.size());
        for (size_t k = 0; k < want.points.size(); ++k) {
          EXPECT_EQ(got.points[k].x, want.points[k].x) << k;
          EXPECT_EQ(got.points[k].y, want.points[k].y) << k;
          if (resolved.points[k].x != want.points[k].x || resolved.points[k].y != want.points[k].y) ++differ;
        }
      }
      EXPECT_EQ(DestroyInstance(a, &cb, nullptr), 0);
      EXPECT_EQ(DestroyInstance(b, &cb, nullptr), 0);
    }
  }
  EXPECT_GT(differ, 0) << "the resolved stems never differ from the direct ones";
}

// Every glyph of every URW font, hinted at a few sizes and turned a quarter,
// directly and through the prepass: each build succeeds and stays near the
// unhinted outline.
TEST(StemHintsFonts, EveryUrwGlyphBuildsHinted) {
  static FontEngineProcs table;
  RegisterType1Rasterizer(&table);
  std::vector<std::string> names;
  if (DIR *d = opendir(kUrwType1Folder)) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 3 && n.substr(n.size() - 3) == ".t1") names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(d);
  }
  if (names.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  FontProgramCallbacks cb{};
  cb.allocate = Alloc;
  cb.free = Free;
  cb.growBuffer = Grow;
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  int64_t builds = 0;
  double worst[2] = {0, 0};  // the largest move, directly and through the prepass
  for (const std::string &name : names) {
    for (int style : {0, 1}) {
      SCOPED_TRACE(name + (style ? " through the prepass" : ""));
      Font f;
      ASSERT_TRUE(f.Load(name));
      f.desc.hintStyle = static_cast<uint16_t>(style);
      for (int ppem : {9, 13, 24}) {
        for (bool turned : {false, true}) {
          Fixed s = F(ppem / 1000.0);
          Fixed matrix[6] = {turned ? 0 : s, turned ? s : 0, turned ? -s : 0, turned ? 0 : s, 0, 0};
          void *instance = nullptr;
          ASSERT_EQ(CreateInstance(&f.desc, matrix, nullptr, options, &cb, &instance, nullptr), 0);
          for (const auto &[glyph, cs] : f.font.charstrings) {
            Build hinted = BuildAt(instance, &cb, f, glyph, true);
            Build plain = BuildAt(instance, &cb, f, glyph, false);
            ++builds;
            if (plain.answer != 0) continue;  // seac glyphs: no component table here
            ASSERT_EQ(hinted.answer, 0) << glyph << " at " << ppem;
            ASSERT_EQ(hinted.points.size(), plain.points.size()) << glyph;
            for (size_t k = 0; k < plain.points.size(); ++k) {
              double moved = std::max(std::fabs(hinted.points[k].x - plain.points[k].x),
                                      std::fabs(hinted.points[k].y - plain.points[k].y));
              worst[style] = std::max(worst[style], moved);
            }
          }
          EXPECT_EQ(DestroyInstance(instance, &cb, nullptr), 0);
        }
      }
    }
  }
  EXPECT_GT(builds, 10000);
  EXPECT_LE(worst[0], 2.0);  // 1.88 pixel at most today
  // Through the prepass the tightly packed stems of NimbusMonoPS-Bold's shade
  // move 5.4 pixels at 13 pixels per em; every other glyph stays within 2.1.
  EXPECT_LE(worst[1], 6.0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
