// The edge list: stem order, dropped and replaced stems, the map's slopes, the separation pass and the overflow error.
#include "interp/fonts/type1/edgelist.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/base/errors.h"
#include "interp/fonts/type1/enginetesting.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

struct List {
  EdgeList l;
  List() { ResetEdgeList(&l); }
  // A stem with character edges lo, hi and hinted edges ylo, yhi.
  void Stem(double lo, double hi, double ylo, double yhi, uint32_t flags = 0) {
    InsertStemEdges(&l, F(lo), F(ylo), flags, F(hi), F(yhi), flags);
  }
  double Map(double v) { return D(MapCoordinate(&l, F(v))); }
  // Hinted centre of the stem whose low edge is entry i.
  double Centre(int32_t i) { return (D(l.entries[i].y) + D(l.entries[l.entries[i].pair].y)) / 2; }
};

TEST(EdgeList, ResetLeavesTheMinusInfinitySentinel) {
  EdgeList l;
  std::memset(&l, 0x5A, sizeof l);
  ResetEdgeList(&l);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(static_cast<uint32_t>(l.entries[0].x), 0xEFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(l.entries[0].y), 0xEFFFFFFFu);
  EXPECT_EQ(l.entries[0].flags, 0u);
  EXPECT_EQ(l.entries[0].pair, 0);
}

TEST(EdgeList, WithoutStemsTheMapIsThePlainScale) {
  List s;
  BuildEdgeMap(&s.l, F(0.25));
  EXPECT_EQ(s.l.count, 2);
  for (double v : {-1000.0, -3.0, 0.0, 17.5, 4000.0}) EXPECT_DOUBLE_EQ(s.Map(v), v / 4) << v;
  EXPECT_EQ(MapCoordinate(&s.l, 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST(EdgeList, StemsGoInCentreOrderWithPairsKept) {
  List s;
  s.Stem(300, 340, 302, 342);
  s.Stem(100, 140, 98, 138);
  s.Stem(200, 240, 200, 240, kEdgeZone);
  ASSERT_EQ(s.l.count, 7);
  const double xs[] = {100, 140, 200, 240, 300, 340};
  for (int i = 1; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(D(s.l.entries[i].x), xs[i - 1]) << i;
    EXPECT_EQ(s.l.entries[i].pair, i % 2 ? i + 1 : i - 1) << i;
    EXPECT_EQ(s.l.entries[i].flags & (kEdgeLow | kEdgeHigh), i % 2 ? kEdgeLow : kEdgeHigh) << i;
  }
  EXPECT_EQ(s.l.entries[3].flags & kEdgeZone, kEdgeZone);
}

TEST(EdgeList, InconsistentStemsAreDroppedAndZoneStemsReplace) {
  struct Case {
    const char* name;
    double lo, hi, ylo, yhi;
    uint32_t flags;
    int32_t count;
    double firstY;  // hinted low edge of the stem at entry 1 afterwards
  };
  // Present: character 100..140 hinted 98..138 (centre 118), and 200..240 at 200..240.
  const Case cases[] = {
      {"the same character centre", 110, 130, 0, 10, 0, 5, 98},
      {"hinted above the next stem", 150, 160, 230, 240, 0, 5, 98},
      {"hinted below the stem before", 150, 160, 100, 110, 0, 5, 98},
      {"in order between", 150, 160, 160, 170, 0, 7, 98},
      {"same hinted centre, not aligned, to the right", 105, 145, 98, 138, 0, 5, 98},
      {"same hinted centre, aligned, replaces", 90, 120, 103, 133, kEdgeZone, 5, 103},
      {"appended above the last", 300, 340, 300, 340, 0, 7, 98},
      {"below the last at the end", 300, 340, 150, 190, 0, 5, 98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List s;
    s.Stem(100, 140, 98, 138);
    s.Stem(200, 240, 200, 240);
    s.Stem(c.lo, c.hi, c.ylo, c.yhi, c.flags);
    EXPECT_EQ(s.l.count, c.count);
    EXPECT_DOUBLE_EQ(D(s.l.entries[1].y), c.firstY);
  }
}

TEST(EdgeList, MapPassesThroughTheEdgesAndShiftsBeyondThem) {
  List s;
  s.Stem(100, 140, 96, 144);
  s.Stem(300, 340, 304, 336);
  BuildEdgeMap(&s.l, F(0.5));
  ASSERT_EQ(s.l.count, 6);
  EXPECT_EQ(static_cast<uint32_t>(s.l.entries[0].x), 0x80000000u);
  EXPECT_EQ(s.l.entries[5].x, 0x7FFFFFFF);
  EXPECT_DOUBLE_EQ(s.Map(100), 48);
  EXPECT_DOUBLE_EQ(s.Map(140), 72);
  EXPECT_NEAR(s.Map(120), 60, 1e-3);
  EXPECT_NEAR(s.Map(220), (144 + (304 - 144) * 0.5) / 2, 1e-3);
  EXPECT_DOUBLE_EQ(s.Map(50), (50 - 4) / 2.0);    // the first edge's shift
  EXPECT_DOUBLE_EQ(s.Map(400), (400 - 4) / 2.0);  // the last edge's shift
  // Lookups in any order give the same values (the cursor moves both ways).
  EXPECT_DOUBLE_EQ(s.Map(-20), -12);
  EXPECT_DOUBLE_EQ(s.Map(340), 168);
  double last = -1e9;
  for (double v = -50; v < 500; v += 0.25) {
    double m = s.Map(v);
    EXPECT_GE(m, last) << v;
    last = m;
  }
}

TEST(EdgeList, OverlappingEdgesGiveAFlatInterval) {
  List s;
  s.Stem(100, 200, 100, 200);
  s.Stem(190, 300, 190, 300);
  BuildEdgeMap(&s.l, kFixedOne);
  // The high edge of the first and the low edge of the second meet halfway.
  EXPECT_DOUBLE_EQ(D(s.l.entries[2].x), 195);
  EXPECT_DOUBLE_EQ(D(s.l.entries[3].x), 195);
  EXPECT_DOUBLE_EQ(D(s.l.entries[2].y), 195);
  EXPECT_DOUBLE_EQ(D(s.l.entries[3].y), 195);
  EXPECT_EQ(s.l.entries[2].slope, 0);
  EXPECT_DOUBLE_EQ(s.Map(195), 195);
}

TEST(EdgeList, SteepIntervalsAreLimitedAndTheMapJumps) {
  List s;
  s.Stem(0, 10, 0, 30);
  BuildEdgeMap(&s.l, kFixedOne);
  EXPECT_EQ(s.l.entries[1].slope, 0x2AE14);
  EXPECT_NEAR(s.Map(9.99), 9.99 * 0x2AE14 / 65536.0, 1e-3);
  EXPECT_DOUBLE_EQ(s.Map(10), 30);
  // A falling interval is held flat: the next edge rises to the one before.
  List f;
  f.Stem(0, 10, 0, 10);
  f.Stem(20, 30, 8, 18);  // its low edge hinted below the first stem's high edge
  BuildEdgeMap(&f.l, kFixedOne);
  EXPECT_EQ(f.l.entries[2].slope, 0);
  EXPECT_DOUBLE_EQ(D(f.l.entries[3].y), 10);
}

TEST(EdgeList, SixtyTwoStemsFitAndTheSixtyThirdOverflows) {
  List s;
  for (int i = 0; i < 62; ++i) s.Stem(10 * i, 10 * i + 4, 10 * i, 10 * i + 4);
  EXPECT_EQ(s.l.count, 125);
  HandlerFrame frame;
  bool ok = RunProtected(frame, [&] { s.Stem(1000, 1004, 1000, 1004); });
  ASSERT_FALSE(ok);
  EXPECT_EQ(frame.code, kErrHintFailure);
  EXPECT_STREQ(reinterpret_cast<const char*>(frame.message), "EdgeList would overflow");
  EXPECT_EQ(s.l.count, 125);
  BuildEdgeMap(&s.l, kFixedOne);
  EXPECT_EQ(s.l.count, 126);
}

TEST(EdgeList, CloseStemsAreSpreadWhereThereIsRoom) {
  // One pixel is 10 units; centres 1.2 pixels apart.
  struct Case {
    const char* name;
    uint32_t upperFlags;
    bool third;  // a stem just above the upper one
    double lower, upper;  // centres afterwards
    bool moved;
  };
  const Case cases[] = {
      {"upper free with room above", 0, false, 5, 27, true},
      {"upper aligned: the lower moves down", kEdgeZone, false, -5, 17, true},
      {"upper without room above: the lower moves", 0, true, -5, 17, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List s;
    s.l.unit = F(10);
    s.Stem(0, 10, 0, 10);
    s.Stem(12, 22, 12, 22, c.upperFlags);
    if (c.third) s.Stem(30, 40, 30, 40);
    EXPECT_EQ(SpreadCloseStems(&s.l), c.moved);
    EXPECT_DOUBLE_EQ(s.Centre(1), c.lower);
    EXPECT_DOUBLE_EQ(s.Centre(3), c.upper);
  }
  // Both aligned: nothing moves.
  List s;
  s.l.unit = F(10);
  s.Stem(0, 10, 0, 10, kEdgeZone);
  s.Stem(12, 22, 12, 22, kEdgeZone);
  EXPECT_FALSE(SpreadCloseStems(&s.l));
  EXPECT_DOUBLE_EQ(s.Centre(3), 17);
  // Stems 1.5 pixels apart are left alone.
  List w;
  w.l.unit = F(10);
  w.Stem(0, 10, 0, 10);
  w.Stem(15, 25, 15, 25);
  EXPECT_FALSE(SpreadCloseStems(&w.l));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
