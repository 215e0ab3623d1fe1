// Fitting single stems in the direct pass: centres, drawn widths, zones, ghost edges and triple stems.
#include "interp/fonts/type1/stemfit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemhints.h"
#include "interp/fonts/type1/transforms.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

// Sixteen character units to the pixel on both axes, optionally shifted.
struct Fit {
  Type1Instance inst{};
  EdgeList lists[2];
  explicit Fit(double ty = 0, double ex = 1, double ey = 1, int32_t g = 1) {
    Fixed m[6] = {0x1000, 0, 0, 0x1000, 0, F(ty)};
    SetCurrentTransform(m);
    inst.scaleClass = g;
    inst.widthFactorX = F(ex);
    inst.widthFactorY = F(ey);
    inst.blueScale = 2597;
    inst.blueFuzz = F(1);
    inst.blueShift = F(7);
    StartHints(&inst, lists, false);
  }
  // A zone in character units; its device positions from the transform.
  void Zone(double bottom, double top, bool bottomKind) {
    ZoneEntry& z = inst.zones[inst.zoneCount];
    z.bottom = F(bottom);
    z.top = F(top);
    z.devBottom = DevicePosition(z.bottom, 1);
    z.devTop = DevicePosition(z.top, 1);
    if (bottomKind) inst.zoneKinds |= 1u << inst.zoneCount;
    ++inst.zoneCount;
  }
  EdgeList& Y() { return lists[1]; }
  EdgeList& X() { return lists[0]; }
  // Device position of the hinted edge i of a list.
  double Dev(EdgeList& l, int32_t i, int32_t axis) { return D(DevicePosition(l.entries[i].y, axis)); }
};

TEST(StemFit, CentresGoToBoundariesForEvenWidthsAndToPixelCentresForOdd) {
  struct Case {
    double width, centre, expected;
  };
  const Case cases[] = {
      {2.4, 10.3, 10.0}, {2.4, 10.7, 11.0}, {2.6, 10.3, 10.5}, {2.6, 10.9, 10.5},
      {0.3, 10.9, 10.5}, {1.0, 10.1, 10.5}, {2.0, 10.49, 10.0}, {4.5, -3.2, -3.5},
  };
  Fit f;
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(D(CentreStem(F(500), F(40), F(c.width), F(c.centre))), c.expected)
        << c.width << " at " << c.centre;
}

TEST(StemFit, SubPixelGridsPutTheNearerEdgeOnTheGrid) {
  struct Case {
    int32_t g;
    double bottom, raw, width, centre, expected;
  };
  const Case cases[] = {
      {2, 0, 40, 2.0, 10.3, 11.0},    // bottom 0: the low edge on the grid
      {2, 500, -21, 2.0, 10.3, 11.0},  // a bottom ghost likewise
      {2, 500, -20, 2.0, 10.3, 11.0},  // a top ghost: the high edge
      {2, 100, 40, 4.0, 10.3, 10.0},   // low stems: the low edge
      {2, 300, 40, 4.0, 10.3, 10.0},   // high stems: the high edge
      {4, 100, 40, 2.0, 10.3, 9.0},
  };
  for (const Case& c : cases) {
    Fit f(0, 1, 1, c.g);
    EXPECT_DOUBLE_EQ(D(CentreStem(F(c.bottom), F(c.raw), F(c.width), F(c.centre))), c.expected)
        << "G " << c.g << " width " << c.width << " raw " << c.raw;
  }
}

TEST(StemFit, HorizontalStemsOutsideZonesAreCentredAndDrawnWhole) {
  struct Case {
    const char* name;
    double height, centre;  // pixels
    double lo, hi;          // hinted device edges
  };
  const Case cases[] = {
      {"2.4 pixels on a boundary", 2.4, 10.3, 9.0, 11.0},
      {"2.6 pixels on a pixel centre, 3/16 narrower", 2.6, 10.3, 10.5 - 1.40625, 10.5 + 1.40625},
      {"2.9 pixels keep their own width", 2.9, 10.3, 10.5 - 1.45, 10.5 + 1.45},
      {"under half a pixel drawn one pixel wide", 0.4, 10.3, 10.0, 11.0},
      {"1.3 pixels drawn one pixel wide", 1.3, 20.8, 20.0, 21.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit f;
    double lo = (c.centre - c.height / 2) * 16;
    RBLock(&f.inst, F(lo - 5), F(c.height * 16), F(5));
    ASSERT_EQ(f.Y().count, 3);
    EXPECT_NEAR(f.Dev(f.Y(), 1, 1), c.lo, 1e-3);
    EXPECT_NEAR(f.Dev(f.Y(), 2, 1), c.hi, 1e-3);
    EXPECT_EQ(f.Y().entries[1].flags, kEdgeLow);
    EXPECT_NEAR(D(f.Y().entries[1].x), lo, 1e-3);
    EXPECT_EQ(f.X().count, 1);
  }
}

TEST(StemFit, WidthFactorsNarrowStemsAndMoveGhostEdges) {
  Fit f(0, 1, 1.5);
  // g = 0x2000 * 19777 >> 14 = 9888: a 3-pixel stem is drawn 3 - g wide.
  EXPECT_EQ(WidthCorrection(F(1.5)), 9888);
  EXPECT_NEAR(D(StemHalfWidth(F(24), F(3), F(3), 1)), D(3 * kFixedOne - 9888) * 16 / 2, 1e-3);
  EXPECT_NEAR(D(StemHalfWidth(F(24), F(3), F(3), 0)), 24, 1e-9);  // x keeps factor 1.0
  EXPECT_NEAR(D(GhostOffset(1)), -((8192 * 19777) >> 15) / 65536.0 * 16, 1e-3);
  EXPECT_EQ(GhostOffset(0), 0);
}

TEST(StemFit, BottomGhostOnTheBaselineZoneLiesOnTheRoundedBaseline) {
  Fit f(0.3);  // the baseline 0.3 pixel above a boundary
  f.Zone(-15, 3, true);
  RBLock(&f.inst, F(22), F(-21), 0);  // edge at 1
  ASSERT_EQ(f.Y().count, 3);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_NEAR(f.Dev(f.Y(), i, 1), 0.0, 1e-3) << i;
    EXPECT_DOUBLE_EQ(D(f.Y().entries[i].x), 1);
    EXPECT_EQ(f.Y().entries[i].flags & (kEdgeZone | kEdgeGhost), kEdgeZone | kEdgeGhost);
  }
  // A top ghost is not caught by a bottom zone: its edge goes to the nearest boundary.
  Fit g(0.3);
  g.Zone(-15, 3, true);
  RBLock(&g.inst, F(30), F(-20), 0);  // edge at 30: 30/16 + 0.3 = 2.175
  EXPECT_NEAR(g.Dev(g.Y(), 1, 1), 2.0, 1e-3);
  EXPECT_EQ(g.Y().entries[1].flags & (kEdgeZone | kEdgeGhost), kEdgeGhost);
  EXPECT_DOUBLE_EQ(D(g.Y().entries[1].x), 30);
}

TEST(StemFit, TopZonesTakeStemsToTheFlatEdge) {
  Fit f(0.2);
  f.Zone(-15, 0, true);
  f.Zone(450, 460, false);
  // Top at 455, inside the x-height zone; 2.8125 pixels high.
  RBLock(&f.inst, F(410), F(45), 0);
  // And one within the fuzz above the zone, from the second round.
  RBLock(&f.inst, F(150), F(40), 0);
  ASSERT_EQ(f.Y().count, 5);
  double flat = std::floor(450 / 16.0 + 0.2 + 0.5);
  EXPECT_TRUE(f.Y().entries[3].flags & kEdgeZone);
  EXPECT_NEAR(f.Dev(f.Y(), 4, 1), flat, 3.0 / 32 + 1e-3);
  EXPECT_FALSE(f.Y().entries[1].flags & kEdgeZone);
  Fit fuzz(0.2);
  fuzz.Zone(450, 460, false);
  RBLock(&fuzz.inst, F(421), F(40), 0);  // top 461: outside, within the fuzz of 1
  EXPECT_TRUE(fuzz.Y().entries[1].flags & kEdgeZone);
  Fit out(0.2);
  out.Zone(450, 460, false);
  RBLock(&out.inst, F(423), F(40), 0);  // top 463
  EXPECT_FALSE(out.Y().entries[1].flags & kEdgeZone);
}

TEST(StemFit, ADuplicateStemIsRecordedOnce) {
  Fit f;
  RBLock(&f.inst, F(100), F(40), 0);
  RBLock(&f.inst, F(100), F(40), 0);
  RXLock(&f.inst, F(60), F(30), 0);
  RXLock(&f.inst, F(60), F(30), 0);
  EXPECT_EQ(f.Y().count, 3);
  EXPECT_EQ(f.X().count, 3);
}

TEST(StemFit, TripleStemsGetEqualSteps) {
  struct Case {
    double h[3], span, expected[3];
  };
  const Case cases[] = {
      {{10, 13, 17}, 6.9, {10, 13, 16}},
      {{10, 13, 17}, 7.0, {10, 14, 18}},
      {{10, 14, 17}, 6.0, {10, 13, 16}},
      {{10, 14, 17}, 8.0, {10, 14, 18}},
  };
  for (const Case& c : cases) {
    Fixed h[3] = {F(c.h[0]), F(c.h[1]), F(c.h[2])};
    Fixed cc[3] = {F(100), F(103), F(100 + c.span)};
    EqualiseTriple(h, cc);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(D(h[i]), c.expected[i]) << c.span << " " << i;
  }
  // Through vstem3: three 2-pixel stems at uneven device spacing.
  Fit f;
  const Fixed stems[6] = {F(20), F(32), F(86.4), F(32), F(170), F(32)};  // 2.25, 6.4, 11.625 pixels
  VStem3(&f.inst, stems, F(0));
  ASSERT_EQ(f.X().count, 7);
  double c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = (f.Dev(f.X(), 1 + 2 * i, 0) + f.Dev(f.X(), 2 + 2 * i, 0)) / 2;
    EXPECT_EQ(f.X().entries[1 + 2 * i].flags, kEdgeZone | kEdgeLow);
    EXPECT_DOUBLE_EQ(c[i], std::round(c[i])) << i;  // even widths: centres on boundaries
  }
  // Fitted alone at 2, 6, 12; the smaller step wins (character span below the hinted one).
  EXPECT_DOUBLE_EQ(c[0], 2);
  EXPECT_DOUBLE_EQ(c[1], 6);
  EXPECT_DOUBLE_EQ(c[2], 10);
}

TEST(StemFit, VerticalGhostStemsGoToTheNearestBoundary) {
  Fit f;
  RXLock(&f.inst, F(60), F(-21), 0);  // edge at 39: 2.4375 pixels
  ASSERT_EQ(f.X().count, 3);
  EXPECT_NEAR(f.Dev(f.X(), 1, 0), 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(D(f.X().entries[1].x), 39);
  EXPECT_EQ(f.X().entries[2].flags, kEdgeGhost | kEdgeHigh);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
