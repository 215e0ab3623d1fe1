#include "interp/fonts/type1/instance.h"

#include <gtest/gtest.h>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/transforms.h"
#include "interp/fonts/type1/type1engine.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

struct Fixture {
  t1test::Description d;
  Type1Instance inst{};
  int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  int32_t Run(double scale, const Fixed* weights = nullptr, Fixed tx = 0, Fixed ty = 0) {
    Fixed m[6] = {F(scale), 0, 0, F(scale), tx, ty};
    inst = Type1Instance{};
    return SetupType1Instance(&inst, &d.desc, m, weights, options);
  }
};

TEST(InstanceSetup, TranslationLimitFollowsTheScaleClass) {
  struct Case {
    int32_t scaleClass;
    double t;
    int32_t want;
  } cases[] = {{1, 0.5, 0}, {1, 0.6, kEngineTranslationOutOfRange}, {2, 0.6, 0}, {2, 1.0, 0},
               {2, 1.1, kEngineTranslationOutOfRange}, {4, 2.0, 0}, {4, -2.1, kEngineTranslationOutOfRange},
               {3, 0.6, kEngineTranslationOutOfRange}};
  for (const Case& c : cases) {
    Fixture s;
    s.options[2] = c.scaleClass;
    EXPECT_EQ(s.Run(0.01, nullptr, 0, F(c.t)), c.want) << c.scaleClass << " " << c.t;
    if (c.want == 0) {
      EXPECT_EQ(s.inst.matrix[4], 0);
      EXPECT_EQ(s.inst.matrix[5], 0);
    }
  }
}

TEST(InstanceSetup, MatrixTooLargeForTheEmIsRefusedThroughCreateInstance) {
  t1test::Description d;
  t1test::Memory memory;
  FontProgramCallbacks callbacks = t1test::Callbacks();
  const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
  // Em 1000: the limit is 32768 / 6000, about 5.46 device units per unit.
  for (double a : {5.4, 5.5}) {
    Fixed m[6] = {F(a), 0, 0, F(1), 0, 0};
    void* inst = reinterpret_cast<void*>(1);
    int32_t r = CreateInstance(&d.desc, m, nullptr, options, &callbacks, &inst, &memory);
    if (a < 5.46) {
      EXPECT_EQ(r, 0);
      ASSERT_NE(inst, nullptr);
      EXPECT_EQ(callbacks.unit, kFixedOne);
      EXPECT_EQ(DestroyInstance(inst, &callbacks, &memory), 0);
    } else {
      EXPECT_EQ(r, kEngineTransformTooLarge);
      EXPECT_EQ(inst, nullptr);
    }
  }
  EXPECT_EQ(memory.allocations, 2);
  EXPECT_EQ(memory.frees, 2);
}

TEST(InstanceSetup, EmSizeFromTheFontMatrix) {
  struct Case {
    Frac m[4];
    double want;
  } cases[] = {
      {{1073742, 0, 0, 1073742}, 1000},        // 0.001 diagonal
      {{2147484, 0, 0, 1073742}, 1000},        // the smaller scale decides
      {{0, 1073742, 2147484, 0}, 1000},        // anti-diagonal
      {{1073742, 5000, 6000, 1073742}, 0},     // no zero entry
      {{kFracOne, 0, 0, 1073742}, 1000},       // 1.0 or more
      {{1073742, kFracOne, 0, 1073742}, 1000}, // in any entry
      {{0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_NEAR(D(EmSizeOfMatrix(c.m)), c.want, 0.01);
}

TEST(InstanceSetup, FontBoxOfZerosIsTwoAndAHalfEmsWidened) {
  Fixture s;
  ASSERT_EQ(s.Run(1.0 / 64), 0);
  // 5000 units wide: the margin 300 is capped at 31.
  EXPECT_NEAR(D(s.inst.deviceBox[0]), -2531 / 64.0, 0.001);
  EXPECT_NEAR(D(s.inst.deviceBox[1]), -2531 / 64.0, 0.001);
  EXPECT_NEAR(D(s.inst.deviceBox[2]), 2531 / 64.0, 0.001);
  EXPECT_NEAR(D(s.inst.deviceBox[3]), 2531 / 64.0, 0.001);

  Fixture t;
  HintValues& h = t.d.hints[0];
  h.fontBBox[0] = F(0);
  h.fontBBox[1] = F(-200);
  h.fontBBox[2] = F(500);
  h.fontBBox[3] = F(800);
  t.d.desc.expansionFactor = F(0.02);
  // Mirrored in x: the device box is taken with the orientation undone.
  Fixed m[6] = {F(-1.0 / 64), 0, 0, F(1.0 / 64), 0, 0};
  ASSERT_EQ(SetupType1Instance(&t.inst, &t.d.desc, m, nullptr, t.options), 0);
  EXPECT_TRUE(t.inst.flags & kInstNegateX);
  // Margins 10 and 20 units: [-10 -220 510 820].
  EXPECT_EQ(t.inst.deviceBox[0], F(-510 / 64.0));
  EXPECT_EQ(t.inst.deviceBox[1], F(-220 / 64.0));
  EXPECT_EQ(t.inst.deviceBox[2], F(10 / 64.0));
  EXPECT_EQ(t.inst.deviceBox[3], F(820 / 64.0));
  EXPECT_EQ(t.inst.corners[2].x, F(510 / 64.0));  // normalised corner
}

TEST(InstanceSetup, HintingNeedsFourPixelsAndSeparationAMiddleSize) {
  struct Case {
    double scale;
    bool hints, separation;
  } cases[] = {{1.0 / 512, false, false}, {1.0 / 256, false, false}, {0.0041, true, false},
               {1.0 / 128, true, true},    {1.0 / 64, true, true},     {1.0 / 32, true, false}};
  for (const Case& c : cases) {
    Fixture s;
    s.d.desc.hintStyle = 1;
    s.d.desc.zoneCount = 1;
    s.d.hints[0].zones[0] = F(-15);
    ASSERT_EQ(s.Run(c.scale), 0);
    SCOPED_TRACE(c.scale);
    EXPECT_EQ((s.inst.flags & kInstXHints) != 0, c.hints);
    EXPECT_EQ((s.inst.flags & kInstYHints) != 0, c.hints);
    EXPECT_EQ((s.inst.flags & kInstHintPrepass) != 0, c.hints);
    EXPECT_EQ((s.inst.flags & kInstSeparation) != 0, c.separation);
    EXPECT_EQ(s.inst.zoneCount, c.hints ? 1 : 0);
    EXPECT_NEAR(D(s.inst.pixels), c.scale * 1000, 0.01);
  }
  // A skewed matrix allows y hints only.
  Fixture s;
  Fixed m[6] = {F(0.012), 0, F(0.003), F(0.012), 0, 0};
  ASSERT_EQ(SetupType1Instance(&s.inst, &s.d.desc, m, nullptr, s.options), 0);
  EXPECT_FALSE(s.inst.flags & kInstXHints);
  EXPECT_TRUE(s.inst.flags & kInstYHints);
}

TEST(InstanceSetup, MastersBlendHintValuesAndTidySnapLists) {
  Fixture s;
  s.d.desc.masterCount = 2;
  s.d.desc.stemSnapHCount = 4;
  const double snap[2][4] = {{80, 60, 60, 0}, {80, 60, 60, 0}};
  for (int m = 0; m < 2; ++m) {
    for (int i = 0; i < 4; ++i) s.d.hints[m].stemSnapH[i] = F(snap[m][i]);
    s.d.hints[m].stdVW = F(m == 0 ? 100 : 140);
    s.d.hints[m].fontBBox[3] = F(m == 0 ? 700 : 900);
  }
  const Fixed weights[2] = {F(0.75), F(0.25)};
  ASSERT_EQ(s.Run(1.0 / 32, weights), 0);
  EXPECT_EQ(s.inst.weightCount, 2);
  EXPECT_EQ(s.inst.registries[0].count, 2);
  EXPECT_EQ(s.inst.registries[0].values[1], F(0.25));
  EXPECT_EQ(s.inst.stdVW, F(110));
  // StdHW 0 takes the first snap value.
  EXPECT_EQ(s.inst.stdHW, F(60));
  ASSERT_EQ(s.inst.snapYCount, 2);
  EXPECT_EQ(s.inst.snapY[0].value, F(60));
  EXPECT_EQ(s.inst.snapY[1].value, F(80));
  EXPECT_EQ(s.inst.snapY[0].device, F(1.875));
  // The last entry's snap range is 0.68 pixel over its 0.625-pixel gap: marked.
  EXPECT_EQ(s.inst.snapY[1].slope, FixedDiv(0xAE00, F(0.625)));
  EXPECT_EQ(s.inst.snapY[1].device, -F(2.5));
  EXPECT_EQ(s.inst.deviceBox[3], F((750 + 31) / 32.0));

  Fixture bad;
  bad.d.desc.masterCount = 17;
  Fixed many[17] = {};
  EXPECT_EQ(bad.Run(0.01, many), kEngineBadArgument);
}

TEST(InstanceSetup, ForceBoldOfBlendedMastersAgainstTheThreshold) {
  for (double w : {0.4, 0.6}) {
    Fixture s;
    s.d.desc.masterCount = 2;
    s.d.desc.forceBoldThreshold = F(0.5);
    s.d.hints[1].flags = kHintForceBold;
    const Fixed weights[2] = {F(1 - w), F(w)};
    ASSERT_EQ(s.Run(0.01, weights), 0);
    EXPECT_EQ((s.inst.flags & kInstForceBold) != 0, w > 0.5) << w;
  }
  Fixture plain;
  plain.d.hints[0].flags = kHintForceBold;
  ASSERT_EQ(plain.Run(0.01), 0);
  EXPECT_TRUE(plain.inst.flags & kInstForceBold);
}

TEST(InstanceSetup, StemSnapTables) {
  // A standard width under 1.5 pixels gives one entry without a snap range.
  Fixture thin;
  thin.d.desc.stemSnapVCount = 3;
  thin.d.hints[0].stdVW = F(88);
  for (int i = 0; i < 3; ++i) thin.d.hints[0].stemSnapV[i] = F(70 + 18 * i);
  ASSERT_EQ(thin.Run(1.0 / 64), 0);
  ASSERT_EQ(thin.inst.snapXCount, 1);
  EXPECT_EQ(thin.inst.snapX[0].value, F(88));
  EXPECT_EQ(thin.inst.snapX[0].slope, 0);
  EXPECT_EQ(thin.inst.stdDeviceX, F(1.375));
  EXPECT_EQ(thin.inst.stdRounded, F(1));
  EXPECT_TRUE(thin.inst.flags & kInstThinStems);

  // Larger: the standard entry in the middle, both ends and the rest assigned.
  Fixture wide;
  wide.d.desc.stemSnapVCount = 5;
  wide.d.hints[0].stdVW = F(100);
  const double values[5] = {80, 90, 100, 104, 130};
  for (int i = 0; i < 5; ++i) wide.d.hints[0].stemSnapV[i] = F(values[i]);
  ASSERT_EQ(wide.Run(1.0 / 16), 0);  // 5 to 8.125 pixels
  ASSERT_EQ(wide.inst.snapXCount, 5);
  const StemSnapEntry* t = wide.inst.snapX;
  EXPECT_EQ(t[2].slope, 0);
  EXPECT_EQ(t[2].amount, 0);
  EXPECT_EQ(wide.inst.stdDeviceX, F(6.25));
  EXPECT_EQ(t[0].slope, 0);  // a gap of 1.25 pixels exceeds 0.34 pixel
  EXPECT_EQ(t[4].slope, 0);  // 1.875 pixels exceed 0.68 pixel
  // Entry 1 between 0 and 2: gaps 0.625 each: 0.68 over the left one.
  EXPECT_EQ(t[1].slope, FixedDiv(0xAE00, F(0.625)));
  EXPECT_EQ(t[1].device, -F(5.625));  // marked: positive amount
  EXPECT_EQ(t[1].amount, FixedMul(F(5.625), t[1].slope));
  // Entry 3 between 2 and 4: left gap 0.25, right gap 1.625.
  EXPECT_EQ(t[3].slope, FixedDiv(0xAE00, F(0.25)));
  EXPECT_FALSE(wide.inst.flags & kInstThinStems);

  // Too wide for the table.
  Fixture huge;
  huge.d.desc.stemSnapHCount = 2;
  huge.d.hints[0].stdHW = F(100);
  huge.d.hints[0].stemSnapH[0] = F(100);
  huge.d.hints[0].stemSnapH[1] = F(120);
  ASSERT_EQ(huge.Run(3.0), 0);  // 300 pixels
  EXPECT_EQ(huge.inst.snapYCount, 0);
}

TEST(InstanceSetup, ZonesTakeFamilyValuesAndAreAdjusted) {
  Fixture s;
  s.d.desc.zoneCount = 2;
  s.d.desc.zoneKinds = 0x1;
  s.d.desc.familyZoneCount = 2;
  s.d.desc.familyZoneKinds = 0x1;
  const double zones[4] = {-15, 0, 700, 715};
  const double family[4] = {-15, 0, 730, 745};
  for (int i = 0; i < 4; ++i) {
    s.d.hints[0].zones[i] = F(zones[i]);
    s.d.hints[0].familyZones[i] = F(family[i]);
  }
  ASSERT_EQ(s.Run(1.0 / 64), 0);
  ASSERT_EQ(s.inst.zoneCount, 2);
  EXPECT_EQ(s.inst.zones[1].bottom, F(700));
  EXPECT_EQ(s.inst.zones[1].top, F(715));
  // The top zone's device values come from the family zone (11.40625,
  // 11.640625); the first, inside its pixel, moves down to the boundary.
  EXPECT_EQ(s.inst.zones[1].devBottom, F(11));
  EXPECT_EQ(s.inst.zones[1].devTop, F(745 / 64.0));
  EXPECT_EQ(s.inst.zones[0].devBottom, F(-15 / 64.0));

  // Within an eighth of a pixel of the boundary a zone stays; a family zone
  // more than a pixel away is not taken.
  Fixture n;
  n.d.desc.zoneCount = 2;
  n.d.desc.zoneKinds = 0x1;
  n.d.desc.familyZoneCount = 2;
  n.d.desc.familyZoneKinds = 0x1;
  const double zones2[4] = {-15, 0, 703, 715};
  const double family2[4] = {-15, 0, 790, 800};
  for (int i = 0; i < 4; ++i) {
    n.d.hints[0].zones[i] = F(zones2[i]);
    n.d.hints[0].familyZones[i] = F(family2[i]);
  }
  ASSERT_EQ(n.Run(1.0 / 64), 0);
  EXPECT_EQ(n.inst.zones[1].devBottom, F(703 / 64.0));
  EXPECT_EQ(n.inst.zones[1].devTop, F(715 / 64.0));

  // A bottom zone between one and one and a half pixels below a baseline at 0.
  Fixture b;
  b.d.desc.zoneCount = 3;
  b.d.desc.zoneKinds = 0x5;
  const double z3[6] = {0, 10, 500, 510, -80, -70};
  for (int i = 0; i < 6; ++i) b.d.hints[0].zones[i] = F(z3[i]);
  ASSERT_EQ(b.Run(1.0 / 64), 0);
  EXPECT_EQ(b.inst.zones[2].devBottom, -0x18001);
  EXPECT_EQ(b.inst.zones[2].devTop, F(-70 / 64.0));
}

TEST(InstanceSetup, SnapStemWidth) {
  Fixture s;
  s.d.desc.stemSnapVCount = 2;
  s.d.hints[0].stdVW = F(100);
  s.d.hints[0].stemSnapV[0] = F(100);
  s.d.hints[0].stemSnapV[1] = F(140);
  ASSERT_EQ(s.Run(1.0 / 16), 0);  // 6.25 and 8.75 pixels
  ASSERT_EQ(s.inst.snapXCount, 2);
  struct Case {
    double w, device;
    int32_t answer;
    double after;
  } cases[] = {
      {100, 6.5, 1, 6.25},  // equal value: its device width
      {102, 6.5, 1, 6.25},  // a little wider than the standard: snapped down
      {98, 6.0, 1, 6.25},   // narrower within 0.34 pixel: up to the standard
      {98, 5.5, 0, 5.5},    // narrower by 0.75 pixel: left alone
      {102, 7.5, 0, 7.5},   // far wider, no marked entry to take it
  };
  for (const Case& c : cases) {
    Fixed d = F(c.device);
    EXPECT_EQ(SnapStemWidth(&s.inst, F(c.w), &d, s.inst.snapX, s.inst.snapXCount), c.answer) << c.w;
    EXPECT_EQ(d, F(c.after)) << c.w;
  }
  // With rounding on, every stem answers 1, rounded to whole cells.
  s.inst.roundStems = 1;
  s.inst.scaleClass = 2;
  Fixed d = F(7.5);
  EXPECT_EQ(SnapStemWidth(&s.inst, F(102), &d, s.inst.snapX, s.inst.snapXCount), 1);
  EXPECT_EQ(d, F(8));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
