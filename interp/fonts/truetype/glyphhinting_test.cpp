/*
 * Runs the fit and load steps on a three-glyph font built in memory and checks the outline and
 * phantom points they return. Each test makes a Ready, which starts the scaler, loads the font and
 * sets 12 pixels per em, then selects a glyph and runs a step. Comparing the two tests on glyph 1
 * shows what fitting changes.
 */
#include <gtest/gtest.h>

#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/sfnttesting.h"

using tttest::F;
using tttest::Rig;
using tttest::Sfnt;

namespace {

// Glyph 0 empty, glyph 1 a triangle with xMin 100 and lsb 40, glyph 2 too many points.
Sfnt Font() {
  Sfnt s = Sfnt::Basic(2048, 3, {500, 1000}, {0, 40, 0});
  std::vector<uint8_t> triangle = WriteSimpleGlyph({{{100, 0, true}, {300, 700, true}, {500, 0, true}}});
  std::vector<TestGlyphPoint> many;
  for (int32_t i = 0; i < 21; ++i) many.push_back({i * 10, (i % 2) * 50, true});
  std::vector<uint8_t> tooMany = WriteSimpleGlyph({many});
  std::vector<uint8_t> glyf = triangle;
  glyf.insert(glyf.end(), tooMany.begin(), tooMany.end());
  s.tables["glyf"] = glyf;
  std::vector<uint8_t> loca;
  // Two equal offsets make glyph 0 empty. The offsets are 32 bits wide, which the 1 set in head
  // below announces.
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(triangle.size()), static_cast<uint32_t>(glyf.size())})
    tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  return s;
}

struct Ready {
  Rig rig{Font().Bytes()};
  Ready() {
    EXPECT_EQ(rig.Start(), 0);
    EXPECT_EQ(rig.Load(), 0);
    EXPECT_EQ(rig.Transform(F(12), 0, 0, F(-12)), 0);
  }
  // Font units to 26.6 pixels: 12 * 64 / 2048 is 384 / 1024, so 60 gives (23040 + 512) >> 10 = 23.
  int32_t S(int32_t v) { return static_cast<int32_t>((v * int64_t{384} + 512) >> 10); }
};

TEST(GlyphSteps, FitRoundsTheOriginAndAdvanceAndMovesThePoints) {
  Ready r;
  ASSERT_EQ(r.rig.Select(1), 0);
  ASSERT_EQ(FitScalerGlyph(&r.rig.input, &r.rig.output), 0);
  EXPECT_EQ(r.rig.Key()->state, 23u);
  const ScalerOutline& o = r.rig.output.outline;
  ASSERT_EQ(o.contours, 1);
  int32_t origin = r.S(100 - 40);  // 23: rounds to 0
  ASSERT_EQ(origin, 23);
  // The origin moves from 23 to 0, so each outline point moves left by 23 with it.
  EXPECT_EQ(o.x[0], r.S(100) - origin);
  EXPECT_EQ(o.x[1], r.S(300) - origin);
  EXPECT_EQ(o.y[1], r.S(700));
  EXPECT_EQ(o.x[2], r.S(500) - origin);
  EXPECT_EQ(o.x[3], 0) << "origin phantom on the grid";
  // ppem 12 x 1000 / 2048 = 5.86 pixels, on the grid 6.
  EXPECT_EQ(o.x[4], 6 * 64);
  EXPECT_EQ(r.rig.outstanding, 0);
  EXPECT_EQ(r.rig.Key()->preProgramPending, 0) << "the pre-program ran first";
}

TEST(GlyphSteps, LoadLeavesTheOutlineUnfitted) {
  Ready r;
  ASSERT_EQ(r.rig.Select(1), 0);
  ASSERT_EQ(LoadScalerGlyph(&r.rig.input, &r.rig.output), 0);
  const ScalerOutline& o = r.rig.output.outline;
  EXPECT_EQ(o.x[0], r.S(100));
  // Without fitting the origin stays at xMin - lsb = 60 units, and the advance point at 60 + 1000.
  EXPECT_EQ(o.x[3], r.S(60));
  EXPECT_EQ(o.x[4], r.S(1060));
}

TEST(GlyphSteps, EmptyGlyphAndLoaderCodes) {
  Ready r;
  ASSERT_EQ(r.rig.Select(0), 0);
  ASSERT_EQ(FitScalerGlyph(&r.rig.input, &r.rig.output), 0);
  // An empty glyph still has one contour of one point, so its phantom points start at index 1.
  EXPECT_EQ(r.rig.output.outline.contours, 1);
  EXPECT_EQ(r.rig.output.outline.hasData, 0);
  EXPECT_EQ(r.rig.output.outline.x[2], 3 * 64) << "its advance still from hmtx: 2.93 pixels on the grid";
  ASSERT_EQ(r.rig.Select(2), 0);
  EXPECT_EQ(FitScalerGlyph(&r.rig.input, &r.rig.output), 307) << "21 points over maxPoints 20";
  EXPECT_EQ(r.rig.outstanding, 0);
}

}  // namespace
