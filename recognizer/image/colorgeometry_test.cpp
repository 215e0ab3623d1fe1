/*
 * Checks the colour toolkit against hand-worked values, and runs the integer square root and the
 * angle-cell walk over wide ranges of input. Several functions read or write the one analysis
 * object behind TheColorAnalysis(), such as its reference colour, cube tables and angle cells, so
 * a test sets that state before the call that depends on it. Expected cosines and angles hold only
 * for the reference in force at that point. Clusters are linked into local lists which the test
 * itself empties. The raster test fills known cell values and reads them back as colours and as
 * pixel areas.
 */
#include "recognizer/image/colorgeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "recognizer/image/rasterfixture.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

ColorTriple T(int16_t r, int16_t g, int16_t b) {
  ColorTriple t;
  t.Set(r, g, b);
  return t;
}

ColorVector V(double a, double b, double c) {
  ColorVector v;
  v.v[0] = a;
  v.v[1] = b;
  v.v[2] = c;
  return v;
}

class ColorGeometryTest : public RecTest {};

TEST_F(ColorGeometryTest, IntSqrtIsTheNearestInteger) {
  // The last case is the largest int32_t: it lies 88047 above 46340 squared but only 4634 below
  // 46341 squared. The right answer is therefore a root whose own square no longer fits in 32
  // bits.
  struct Case {
    int32_t a, root;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {99, 10}, {1000000, 1000}, {2147483647, 46341}};
  for (const Case& c : cases) EXPECT_EQ(IntSqrt(c.a), c.root) << c.a;
  // The yardstick works in 64 bits: it corrects the floating-point root to the floor, then picks
  // the nearer neighbour. A tie cannot occur, because the midpoint of two consecutive squares is r
  // * r + r + 0.5, which is no integer.
  auto nearest = [](int64_t a) {
    int64_t r = int64_t(std::sqrt(double(a)));
    while (r * r > a) --r;
    while ((r + 1) * (r + 1) <= a) ++r;
    return a - r * r <= (r + 1) * (r + 1) - a ? r : r + 1;
  };
  for (int32_t a = 0; a < 300000; ++a) ASSERT_EQ(IntSqrt(a), nearest(a)) << a;
  // The fixed seed repeats the same sequence on each run; the shift drops one of the 32 random
  // bits, so the value stays non-negative as an int32_t.
  std::mt19937 rng(3);
  for (int i = 0; i < 200000; ++i) {
    int32_t a = int32_t(rng() >> 1);
    ASSERT_EQ(IntSqrt(a), nearest(a)) << a;
  }
}

TEST_F(ColorGeometryTest, CubeTablesAndDistances) {
  BuildColorCubeDistances();
  const ColorAnalysisData& d = TheColorAnalysis();
  // Cell 511 is the level triple (7, 7, 7), of length sqrt(147) = 12.12: 121 in the tenfold table
  // and 12 in the plain one.
  EXPECT_EQ(d.cubeRadius10[511], 121);
  EXPECT_EQ(d.cubeRadius[511], 12);
  EXPECT_EQ(d.cubeRadius10[0], 0);
  for (int cell = 0; cell < 512; ++cell) {
    ColorTriple l;
    SplitColorCubeIndex(cell, &l);
    EXPECT_EQ(l.CubeIndex(), cell);
    double r = std::sqrt(double(l.c[0] * l.c[0] + l.c[1] * l.c[1] + l.c[2] * l.c[2]));
    EXPECT_EQ(d.cubeRadius10[cell], std::lround(10 * r)) << cell;
  }
  ColorTriple out;
  // 83 = 1 x 64 + 2 x 8 + 3, so the first component is the most significant octal digit of the
  // index.
  SplitColorCubeIndex(83, &out);
  EXPECT_TRUE(ColorsEqual(out, T(1, 2, 3)));

  EXPECT_EQ(ColorDistance(T(0, 0, 0), T(3, 4, 0), true), 50);
  EXPECT_EQ(ColorDistance(T(0, 0, 0), T(3, 4, 0), false), 5);
  EXPECT_EQ(ColorDistance(T(0, 0, 0), T(1, 1, 0), true), 14);
  // The plain form is rounded from the tenfold one: 14 gives (28 + 10) / 20 = 1 in integers.
  EXPECT_EQ(ColorDistance(T(0, 0, 0), T(1, 1, 0), false), 1);
  EXPECT_DOUBLE_EQ(ColorDistanceReal(T(1, 2, 3), T(4, 6, 3)), 5.0);
  EXPECT_EQ(ColorDistanceReal(T(1, 2, 3), T(1, 2, 3)), 0.0);
  EXPECT_EQ(ColorVectorDistance(V(0, 0, 0), V(0.7, 0, 0)), 0.0);  // square 0.49
  EXPECT_NEAR(ColorVectorDistance(V(0, 0, 0), V(0.8, 0, 0)), 0.8, 1e-12);
  EXPECT_EQ(ColorSquaredGap(T(1, 2, 3), T(4, 6, 3)), 25);
  EXPECT_EQ(ColorMaxDifference(T(1, 20, 3), T(4, 6, 3)), 14);
  // One larger component is enough, so this is no ordering: (1, 5, 5) exceeds (2, 0, 0) and is
  // itself exceeded by it.
  EXPECT_TRUE(ColorTripleExceeds(T(1, 5, 5), T(2, 0, 0)));
  EXPECT_FALSE(ColorTripleExceeds(T(1, 0, 0), T(2, 0, 0)));
  EXPECT_EQ(ColorTripleDot(T(1, 2, 3), T(4, 5, 6)), 32);
  EXPECT_DOUBLE_EQ(ColorDot(V(1, 2, 3), V(4, 5, 6)), 32.0);
}

TEST_F(ColorGeometryTest, CosinesProjectionsAndOffsets) {
  // With the reference at black the analysis cosine is the plain cosine.
  EXPECT_NEAR(ColorHueAngle(T(10, 0, 0), T(10, 10, 0)), std::sqrt(0.5), 1e-12);
  EXPECT_EQ(ColorHueAngle(T(0, 0, 0), T(10, 10, 0)), 0.0);  // a length 0
  EXPECT_NEAR(ColorVectorHueAngle(V(5, 0, 0), V(-5, 0, 0)), -1.0, 1e-12);
  // Lengths are measured from the reference, the dot product is not.
  TheColorAnalysis().reference = V(10, 0, 0);
  EXPECT_EQ(ColorHueAngle(T(20, 0, 0), T(10, 10, 0)), 1.0) << "200 / (10 x 10), limited to 1";
  EXPECT_NEAR(ColorHueAngle(T(20, 0, 0), T(10, 30, 0)), 200.0 / (10 * std::sqrt(900.0)), 1e-12);
  // Back to black, since the projections below go through the same cosine and their expected
  // values assume lengths measured from the origin.
  TheColorAnalysis().reference = V(0, 0, 0);

  int16_t p = 0;
  ColorAngleAndDistance(V(1, 0, 0), T(30, 40, 0), &p);  // 50 x 0.6
  EXPECT_EQ(p, 30);
  ColorAngleAndDistance(V(1, 0, 0), T(600, 0, 0), &p);
  EXPECT_EQ(p, 449);
  // |a - c| is 50 and the cosine is -300 / (10 x 50) = -0.6, so a point behind the start gets a
  // negative projection.
  ColorProjection(T(0, 0, 0), T(10, 0, 0), T(-30, 40, 0), &p);
  EXPECT_EQ(p, -30);
  ColorProjection(T(5, 5, 5), T(10, 0, 0), T(5, 5, 5), &p);
  EXPECT_EQ(p, 0);
  EXPECT_NEAR(ColorLineOffset(T(5, 7, 0), T(0, 0, 0), T(10, 0, 0)), 7.0, 1e-12);
  EXPECT_EQ(ColorLineOffset(T(5, 7, 0), T(0, 0, 0), T(0, 0, 0)), 0.0);  // no line
  ColorVector out;
  // The axis need not have unit length: 10 / 4 of (0, 0, 2) is (0, 0, 5), which takes away the
  // whole third component.
  RejectFromAxis(V(0, 0, 2), T(3, 4, 5), &out);
  EXPECT_NEAR(out.v[0], 3, 1e-12);
  EXPECT_NEAR(out.v[2], 0, 1e-12);
  RejectFromAxis(V(0, 0, 0.05), T(3, 4, 5), &out);  // too short an axis
  EXPECT_NEAR(out.v[2], 5, 1e-12);
}

TEST_F(ColorGeometryTest, AnglesCellsAndBins) {
  EXPECT_DOUBLE_EQ(AngleSimilarity(10, 20, 10, 20), 100.0);
  EXPECT_DOUBLE_EQ(AngleSimilarity(0, 0, 3, 0), 50.0 / 9.5);
  EXPECT_DOUBLE_EQ(AngleSimilarity(175, 0, 5, 0), 50.0 / (0.5 + 100.0));  // folded: 170 is 10 apart
  // With the first angles at 90 the gap of the second angles counts in full: 30 squared is 900.
  EXPECT_DOUBLE_EQ(AngleSimilarity(90, 30, 90, 60), 50.0 / (0.5 + 900.0));
  int16_t cell = 0;
  // Row and column wrap separately: one back from (0, 0) is (35, 35), and 35 x 36 + 35 = 1295.
  ShiftAngleBin(0, 1, &cell);
  EXPECT_EQ(cell, 1295);
  ShiftAngleBin(37, 2, &cell);
  EXPECT_EQ(cell, 35 * 36 + 35);
  GridIndex36(2, 5, &cell);
  EXPECT_EQ(cell, 77);
  double b1 = -1, b2 = -1;
  // 182 / 5 truncates to 36, one past the last bin, and so gives 0; 179.9 still falls in bin 35.
  AnglesToBins(182, 7, &b1, &b2);
  EXPECT_EQ(b1, 0.0);
  EXPECT_EQ(b2, 1.0);
  AnglesToBins(179.9, 4.99, &b1, &b2);
  EXPECT_EQ(b1, 35.0);
  EXPECT_EQ(b2, 0.0);

  // The walk around a centre visits its (2r + 1)^2 square once each, wrapping.
  for (int centre : {0, 37, 700, 1295}) {
    // Radius 17 gives a side of 35, the widest square that does not meet itself; 18 and 40 would
    // reach round the grid and must stop at its 36 rows and columns.
    for (int radius : {0, 1, 3, 17, 18, 40}) {
      std::set<int> seen;
      int16_t c = 0;
      ShiftAngleBin(centre, radius, &c);
      int steps = 0;
      // The walk starts at the corner that lies radius rows and columns back and ends at -1. The
      // limit of 2000, above the 1296 cells of the grid, ends a walk that fails to return -1.
      while (c >= 0 && steps <= 2000) {
        seen.insert(c);
        NextCellAround(centre, radius, &c);
        ++steps;
      }
      // Steps and distinct cells are both compared with this number: the first shows that the walk
      // ends on time, the second that no cell came twice.
      int side = std::min(2 * radius + 1, 36);
      EXPECT_EQ(steps, side * side) << centre << " r " << radius;
      EXPECT_EQ(int(seen.size()), side * side) << centre << " r " << radius;
      for (int s : seen) {
        // The distance round a ring of 36, so that 35 and 0 are 1 apart.
        auto gap = [](int a, int b) {
          int d = std::abs(a - b) % 36;
          return std::min(d, 36 - d);
        };
        EXPECT_LE(gap(s / 36, centre / 36), radius);
        EXPECT_LE(gap(s % 36, centre % 36), radius);
      }
    }
  }

  // Angles to a colour and back, about a reference. Every component stays
  // positive, where rounding (plus 0.5, truncated toward zero) is to the nearest.
  TheColorAnalysis().reference = V(80, 90, 100);
  for (double theta : {10.0, 45.0, 90.0, 135.0})
    for (double phi : {0.0, 30.0, 100.0, 170.0}) {
      ColorTriple t;
      AnglesToColorVector(theta, phi, &t);
      // Rounding moves a component by at most 0.5, hence the colour by at most sqrt(0.75) = 0.87,
      // within the tolerance of 1.
      EXPECT_NEAR(ColorDistanceReal(t, T(80, 90, 100)), 70.0, 1.0);
      double back1 = 0, back2 = 0;
      t.ToAngles(&back1, &back2);
      EXPECT_NEAR(back1, theta, 1.5) << theta << "," << phi;
      EXPECT_NEAR(back2, phi, 1.5) << theta << "," << phi;
      ColorToAngleBins(t, &b1, &b2);
      EXPECT_NEAR(b1, std::trunc(back1 / 5.0), 0.0);
    }
  TheColorAnalysis().cells[5].weight = 3;
  ClearColorCells();
  EXPECT_EQ(TheColorAnalysis().cells[5].weight, 0);
}

TEST_F(ColorGeometryTest, SmallHistogramsAndLimits) {
  int32_t bins[20] = {};
  // The ratio is 25, past the last bin 19, so nothing is counted; it must not be gathered in the
  // last bin.
  HistogramAddRatio(bins, 20, 1.0, 25.0);
  HistogramAddRatio(bins, 20, 2.0, 1.0);  // 0.5 rounds up to bin 1
  HistogramAddRatio(bins, 20, 4.0, 8.0);  // 2
  HistogramAddRatio(bins, 20, 0.0, 8.0);  // no ratio
  HistogramAddRatio(bins, 20, 1.0, -3.0);
  EXPECT_EQ(bins[1], 1);
  EXPECT_EQ(bins[2], 1);
  int sum = 0;
  for (int b : bins) sum += b;
  EXPECT_EQ(sum, 2);

  int32_t counts[5] = {10, 30, 40, 15, 5}, out[5] = {};
  int16_t first = -1;
  CumulativePercent(counts, 5, 100, 80, out, &first);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[2], 80);
  EXPECT_EQ(first, 2);
  // No bin reaches 50 percent here, since the counts add up to a third of the total, so first
  // falls back to the last bin, 4.
  CumulativePercent(counts, 5, 300, 50, out, &first);  // (300 + 200 x 80) / 600 = 27
  EXPECT_EQ(out[2], 27);
  EXPECT_EQ(out[4], 33);
  EXPECT_EQ(first, 4);
  // The raw sums are 10, 40, 80, 95 and 100, and the first to reach 50 is in bin 2.
  CumulativePercent(counts, 5, 1, 50, out, &first);  // total 1: sums as they are
  EXPECT_EQ(out[4], 100);
  EXPECT_EQ(first, 2);

  ColorHistogramRecord r;
  r.h1[2] = 50;
  r.h1[3] = 40;
  r.h1[9] = 10;
  r.h2[0] = 95;
  r.h2[19] = 5;
  ColorHistogramLimits(&r, 100);
  EXPECT_EQ(r.limit[0], 35);  // (9 + 1) x 5 = 50, at most 35
  EXPECT_EQ(r.limit[1], 20);  // 90 percent at bin 3: (3 + 1) x 5
  EXPECT_EQ(r.limit[2], 20);  // (19 + 1) x 5, at most 20
  EXPECT_EQ(r.limit[3], 2);   // 95 percent at bin 0: (0 + 1) x 2
  // Nothing reaches a threshold in empty histograms, yet the limits must be 0 and not what the
  // last bin would yield.
  ColorHistogramRecord empty;
  ColorHistogramLimits(&empty, 100);
  for (int16_t l : empty.limit) EXPECT_EQ(l, 0);
}

TEST_F(ColorGeometryTest, ClusterListLinksBothWays) {
  ColorCluster* head = nullptr;
  ColorCluster* a = new (nullptr) ColorCluster();
  ColorCluster* b = new (nullptr) ColorCluster();
  ColorCluster* c = new (nullptr) ColorCluster();
  EXPECT_EQ(PushColorCluster(&head, a), nullptr);
  EXPECT_EQ(PushColorCluster(&head, b), a);
  PushColorCluster(&head, c);
  EXPECT_EQ(head, c);
  EXPECT_EQ(a->previous, b);
  UnlinkColorCluster(&head, b);
  EXPECT_EQ(c->next, a);
  EXPECT_EQ(a->previous, c);
  UnlinkColorCluster(&head, c);
  EXPECT_EQ(head, a);
  EXPECT_EQ(a->previous, nullptr);
  // Unlinking leaves the cluster alive and owned by the caller, so b and c are deleted here while
  // a goes with the list.
  PoolDelete(b);
  PoolDelete(c);
  FreeColorClusterList(&head);
  EXPECT_EQ(head, nullptr);
}

TEST_F(ColorGeometryTest, MatchScoresAndSegmentOverlaps) {
  ColorAnalysisData& d = TheColorAnalysis();
  ColorCluster cluster;
  cluster.axis = V(1, 1, 1);
  cluster.centre = V(0, 0, 0);
  ColorCell on, off;
  on.c1 = T(50, 50, 50);
  on.c2 = T(100, 100, 100);
  on.c3 = T(80, 80, 80);
  // The weight enters as 200 - weight, so a heavier cell scores lower, which means closer.
  on.weight = 150;
  off = on;
  off.c1 = T(50, 90, 50);
  off.c3 = T(80, 20, 80);
  // On the axis: no spread and no angle; an empty range costs 100.
  EXPECT_NEAR(ScoreColorMatch(cluster, on), ((200 - 150) + 5 * 100.0) * 10, 1e-9);
  // Two of the three colours of off leave the (1, 1, 1) axis, so its spread and angle raise the
  // score.
  EXPECT_GT(ScoreColorMatch(cluster, off), ScoreColorMatch(cluster, on));
  // The range term: projections 87 and 173 against the cluster's 80 to 180.
  cluster.rangeLow = 80;
  cluster.rangeHigh = 180;
  EXPECT_NEAR(ScoreColorMatch(cluster, on), ((200 - 150) + 5 * ((7 + 7) * 6.25)) * 10, 1e-9);
  d.hueTest = true;
  // Projections 110 and 173: only the range term is left.
  EXPECT_NEAR(ScoreColorMatch(cluster, off), ((200 - 150) + 5 * ((30 + 7) * 6.25)) * 10, 1e-9) << "hue terms off";
  // The flag sits in the shared analysis and would change the scores of whatever runs next.
  d.hueTest = false;

  // Segment a lies along the first component in each case, so positions can be read off directly.
  // With tolerance 5, an end at 104 is accepted and one at 160 is not, unless b covers a on both
  // sides; tolerance 0 switches the position test off.
  struct Case {
    const char* name;
    ColorTriple a0, a1, b0, b1;
    bool opposedRefused;
    double threshold;
    int32_t tolerance;
    bool overlap;
  } cases[] = {
      {"along and inside", T(0, 0, 0), T(100, 0, 0), T(20, 1, 0), T(60, 1, 0), true, 0.9, 5, true},
      {"opposed, refused", T(0, 0, 0), T(100, 0, 0), T(60, 0, 0), T(20, 0, 0), true, 0.9, 5, false},
      {"opposed, allowed", T(0, 0, 0), T(100, 0, 0), T(60, 0, 0), T(20, 0, 0), false, 0.9, 5, true},
      {"across", T(0, 0, 0), T(100, 0, 0), T(50, 0, 0), T(50, 80, 0), false, 0.9, 5, false},
      {"beyond the end", T(0, 0, 0), T(100, 0, 0), T(120, 0, 0), T(160, 0, 0), true, 0.9, 5, false},
      {"before the start", T(10, 0, 0), T(100, 0, 0), T(-60, 0, 0), T(-20, 0, 0), true, 0.9, 5, false},
      {"ending within the tolerance past the end", T(0, 0, 0), T(100, 0, 0), T(20, 0, 0), T(104, 0, 0), true, 0.9, 5,
       true},
      {"straddling the end", T(0, 0, 0), T(100, 0, 0), T(50, 0, 0), T(160, 0, 0), true, 0.9, 5, false},
      {"covering it", T(0, 0, 0), T(100, 0, 0), T(-10, 0, 0), T(110, 0, 0), true, 0.9, 5, true},
      {"no tolerance test", T(0, 0, 0), T(100, 0, 0), T(120, 0, 0), T(160, 0, 0), true, 0.9, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorSegmentsOverlap(c.a0, c.a1, c.b0, c.b1, c.opposedRefused, c.threshold, c.tolerance), c.overlap)
        << c.name;
}


TEST_F(ColorGeometryTest, ClusterAreasAndPixelColoursFromTheRaster) {
  kwPageRaster raster;
  ASSERT_EQ(raster.SetupColor(80, 96, 300, 300, false), kStatusOk);  // 12 x 10 cells of 8
  RasterCells ones(size_t(raster.cellColumns) * raster.cellRows), twos = ones, threes = ones;
  // Three different periods make a mixed-up plane visible: cell 41, read below, holds 6, 1 and 2.
  for (size_t i = 0; i < ones.size(); ++i) {
    ones[i] = int32_t(i % 7);
    twos[i] = int32_t(i % 5);
    threes[i] = int32_t(i % 3);
  }
  FillRasterTables(raster, raster.colour1, ones);
  FillRasterTables(raster, raster.colour2, twos);
  FillRasterTables(raster, raster.colour3, threes);
  ColorTriple t;
  GetRasterPixelColor(&raster, 5, 3, &t);
  size_t at = 3 * 12 + 5;
  EXPECT_TRUE(ColorsEqual(t, T(int16_t(ones[at]), int16_t(twos[at]), int16_t(threes[at]))));
  GetRasterPixelColor(nullptr, 5, 3, &t);
  EXPECT_TRUE(ColorsEqual(t, T(0, 0, 0)));

  // Cell areas become pixel areas; clusters without an area are passed by.
  ColorCluster* head = nullptr;
  ColorCluster* bare = new (PoolGlobals().docPool) ColorCluster();
  ColorCluster* boxed = new (PoolGlobals().docPool) ColorCluster();
  boxed->area = new (PoolGlobals().docPool) kwRectSet();
  // Inclusive edges belong to the rectangle: cell rows 2 to 3 become pixels 16 to (3 + 1) x 8 =
  // 32, and columns 1 to 4 become 8 to 40, with the result marked as exclusive.
  boxed->area->SetInclusive(true);
  ASSERT_EQ(boxed->area->AddCopy(kwRect(2, 3, 1, 4)), kStatusOk);
  PushColorCluster(&head, boxed);
  PushColorCluster(&head, bare);
  ASSERT_EQ(ScaleClusterAreas(raster, head), kStatusOk);
  ASSERT_EQ(boxed->area->Count(), 1);
  const kwRect& px = static_cast<const kwRect&>(*boxed->area->FirstNode()->object);
  EXPECT_TRUE(px.SameEdges(kwRect(16, 32, 8, 40)));
  EXPECT_FALSE(boxed->area->IsInclusive());
  EXPECT_EQ(bare->area, nullptr);
  FreeColorClusterList(&head);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
