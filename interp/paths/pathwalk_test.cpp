/*
 * These tests check the curve flattener and the path walks against independent expectations.
 * Flattening runs in reals or in Fixed: a helper fills a FlattenContext, the flattener hands each
 * point to Collect, and the test measures the gathered points against the exact cubic. Path walks
 * are checked by building records from a short text and turning what is delivered back into text,
 * so one string comparison covers both order and coordinates. The remaining cases build storage by
 * hand, such as split point blocks and nested clip records, where the layout itself is under test.
 */
#include "interp/paths/pathwalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interp/paths/appending.h"
#include "interp/paths/flatten.h"
#include "interp/paths/segments.h"
#include "tests/corecontext.h"
#include "tests/pathtext.h"
#include "tests/testsupport.h"

namespace {

// The fixed flag must match the flattener that fills this record, because Collect has no other way
// to know how to read the words it receives.
struct Emitted {
  bool fixed;
  std::vector<FloatPoint> points;
};

// The callback gets each coordinate as a raw 32-bit word: a 16.16 number from the Fixed flattener,
// the bits of a float from the real one.
void Collect(uint32_t x, uint32_t y, void* user) {
  auto* e = static_cast<Emitted*>(user);
  FloatPoint p;
  if (e->fixed) {
    FixedPairToPoint(static_cast<Fixed>(x), static_cast<Fixed>(y), &p);
  } else {
    // The bits are copied because a cast would convert the integer's value: 1.0f arrives as
    // 0x3F800000 and would become about a thousand million.
    std::memcpy(&p.x, &x, 4);
    std::memcpy(&p.y, &y, 4);
  }
  e->points.push_back(p);
}

// The control points of a cubic, kept in double so that the reference's own rounding stays far
// below the tolerances tested.
struct Curve {
  double x[4], y[4];
  // Evaluates the Bernstein form. For the first of kCurves at t = 0.5 the weights are 1/8, 3/8,
  // 3/8, 1/8, which gives (50, 75).
  FloatPoint At(double t) const {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return FloatPoint{static_cast<float>(a * x[0] + b * x[1] + c * x[2] + d * x[3]),
                      static_cast<float>(a * y[0] + b * y[1] + c * y[2] + d * y[3])};
  }
  double DistanceAt(FloatPoint p, double t) const {
    FloatPoint q = At(t);
    return std::hypot(double(p.x) - q.x, double(p.y) - q.y);
  }
  // The distance from a point to the curve: the nearest of 2000 samples,
  // refined between its neighbours.
  double Distance(FloatPoint p) const {
    // The coarse scan comes first because the distance along t can have several minima; narrowing
    // from the whole range could settle in the wrong one.
    int best = 0;
    for (int i = 1; i <= 2000; ++i)
      if (DistanceAt(p, i / 2000.0) < DistanceAt(p, best / 2000.0)) best = i;
    // The bracket is one sample to each side, clamped to the curve's ends: best = 0 searches 0 to
    // 1/2000.
    double lo = std::max(0, best - 1) / 2000.0, hi = std::min(2000, best + 1) / 2000.0;
    // Each pass keeps two thirds of the bracket, so 60 passes shrink it by a factor of about
    // 3e-11.
    for (int k = 0; k < 60; ++k) {
      double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (DistanceAt(p, m1) < DistanceAt(p, m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    return DistanceAt(p, (lo + hi) / 2);
  }
};

// Returns the ends of the lines; the curve's start is not among them. The last argument of the
// flattener is 0 only when a box was put into the context.
Emitted FlattenReal(const Curve& c, float flatness, const float* box = nullptr) {
  Emitted e{false, {}};
  FlattenContext ctx;
  InitFlattenContext(&ctx, flatness, Collect, &e, 0);
  if (box) std::memcpy(ctx.realBox, box, sizeof ctx.realBox);
  auto f = [](double v) { return static_cast<float>(v); };
  FlattenCurveReal(f(c.x[0]), f(c.y[0]), f(c.x[1]), f(c.y[1]), f(c.x[2]), f(c.y[2]), f(c.x[3]), f(c.y[3]), &ctx,
                   box ? 0 : 1);
  return e;
}

Emitted FlattenFixed(const Curve& c, float flatness, const float* box = nullptr) {
  Emitted e{true, {}};
  FlattenContext ctx;
  InitFlattenContext(&ctx, flatness, Collect, &e, 1);
  // The context has a separate box for each number format, so the bounds are converted here rather
  // than copied as in FlattenReal.
  if (box)
    for (int i = 0; i < 4; ++i) ctx.fixedBox[i] = FloatToFixed(box[i]);
  auto f = [](double v) { return DoubleToFixed(v); };
  FlattenCurveFixed(f(c.x[0]), f(c.y[0]), f(c.x[1]), f(c.y[1]), f(c.x[2]), f(c.y[2]), f(c.x[3]), f(c.y[3]), &ctx,
                    box ? 0 : 1);
  return e;
}

// An arch, two curves whose inner control points make x turn back, a flat line along the axis, and
// one only 1.5 units wide.
const Curve kCurves[] = {
    {{0, 0, 100, 100}, {0, 100, 100, 0}},
    {{10.3, 400, -200, 250.7}, {5.1, 300, 300, 5.9}},
    {{0, 30, 60, 90}, {0, 0, 0, 0}},
    {{0, 120, -10, 100}, {0, 60, 60, 0}},
    {{5, 5.5, 6, 6.5}, {5, 9, 9, 5}},
};

TEST(FlattenTest, EveryPointAndLineStaysWithinTheFlatnessOfTheCurve) {
  for (const Curve& c : kCurves) {
    for (float flatness : {0.2f, 0.5f, 1.0f, 3.0f}) {
      for (bool fixed : {false, true}) {
        Emitted e = fixed ? FlattenFixed(c, flatness) : FlattenReal(c, flatness);
        ASSERT_FALSE(e.points.empty());
        // The integer phases round to 1/256 units.
        double tolerance = flatness + (fixed ? 0.02 : 0.001);
        // The first line begins at the curve's own start, which the flattener does not emit.
        FloatPoint from{static_cast<float>(c.x[0]), static_cast<float>(c.y[0])};
        for (const FloatPoint& p : e.points) {
          EXPECT_LE(c.Distance(p), tolerance) << "point, flatness " << flatness << (fixed ? " fixed" : " real");
          // Checking the points alone would accept lines that cut across a bend, so the middle of
          // each line is measured too.
          FloatPoint mid{(from.x + p.x) / 2, (from.y + p.y) / 2};
          EXPECT_LE(c.Distance(mid), tolerance) << "line, flatness " << flatness << (fixed ? " fixed" : " real");
          from = p;
        }
      }
    }
  }
}

// The end's y is 10 + 1/65536, one Fixed step and far finer than the 1/256 rounding of the integer
// phases. The comparison holds only if the last point comes from the given end and not from a
// rounded one.
TEST(FlattenTest, TheLastPointIsTheExactEnd) {
  const Curve c = {{0.3, 40.7, 80.1, 120.00390625}, {0.9, 77.7, -33.3, 10.0000152587890625}};
  Emitted fixed = FlattenFixed(c, 0.2f);
  EXPECT_EQ(FloatToFixed(fixed.points.back().x), DoubleToFixed(c.x[3]));
  EXPECT_EQ(FloatToFixed(fixed.points.back().y), DoubleToFixed(c.y[3]));
  Emitted real = FlattenReal(c, 0.2f);
  EXPECT_EQ(real.points.back().x, static_cast<float>(c.x[3]));
  EXPECT_EQ(real.points.back().y, static_cast<float>(c.y[3]));
}

TEST(FlattenTest, LimitsOfTheSubdivision) {
  // Depth 10 in reals: at most 1024 lines, however fine the flatness.
  const Curve wide = {{0, 5000, -5000, 3000}, {0, 4000, 4000, 0}};
  size_t real = FlattenReal(wide, 1e-6f).points.size();
  EXPECT_LE(real, 1024u);
  // Nine levels of halving give at most 512 lines, so more than that proves that some branch
  // reached depth 10.
  EXPECT_GT(real, 512u);
  // A curve under 127 units: at most 32 lines from the small-curve phase,
  // even at its finest flatness (1/32 unit).
  const Curve small = {{0, 100, -20, 90}, {0, 120, 120, 0}};
  size_t lines = FlattenFixed(small, 0.0f).points.size();
  EXPECT_LE(lines, 32u);
  EXPECT_GT(lines, 16u);
  // Degenerate curves are one line.
  const Curve straight = {{1, 1, 7, 7}, {2, 2, 9, 9}};
  EXPECT_EQ(FlattenFixed(straight, 0.2f).points.size(), 1u);
  EXPECT_EQ(FlattenReal(straight, 0.2f).points.size(), 1u);
}

// The end point must still arrive for a curve that is clipped away, since the next segment starts
// from it.
TEST(FlattenTest, ACurveBeyondTheClipBoxIsOneLine) {
  const float box[4] = {1000, 1000, 1200, 1200};
  for (const Curve& c : kCurves) {
    Emitted fixed = FlattenFixed(c, 0.2f, box);
    ASSERT_EQ(fixed.points.size(), 1u);
    EXPECT_EQ(FloatToFixed(fixed.points[0].x), DoubleToFixed(c.x[3]));
    EXPECT_EQ(FlattenReal(c, 0.2f, box).points.size(), 1u);
  }
  // A curve partly inside is flattened as usual.
  const float around[4] = {0, 0, 50, 50};
  EXPECT_GT(FlattenFixed(kCurves[0], 0.2f, around).points.size(), 4u);
  EXPECT_GT(FlattenReal(kCurves[0], 0.2f, around).points.size(), 4u);
}

class PathWalkTest : public CoreTest {
 protected:
  PathRecord a{}, b{}, c{};
  void TearDown() override {
    ClearPathRecord(&a);
    ClearPathRecord(&b);
    ClearPathRecord(&c);
  }
};

// An open subpath ends with e and a closed one with h. A segment after h first gets a new m at the
// closed subpath's start, as in the third case, while a lone m is delivered without an e.
TEST_F(PathWalkTest, EnumerationOrder) {
  const struct {
    const char* built;
    const char* delivered;
  } cases[] = {
      {"m 0 0 l 1 1 m 5 5 l 6 6", "m 0 0 l 1 1 e m 5 5 l 6 6 e"},
      {"m 0 0 l 1 1 h m 5 5 l 6 6", "m 0 0 l 1 1 h m 5 5 l 6 6 e"},
      {"m 0 0 l 1 1 h l 3 3", "m 0 0 l 1 1 h m 0 0 l 3 3 e"},
      {"m 0 0 l 1 1 h", "m 0 0 l 1 1 h"},
      {"m 0 0 c 1 2 3 4 5 6 h", "m 0 0 c 1 2 3 4 5 6 h"},
      {"m 20000 0 c 1 2 3 4 5 6", "m 20000 0 c 1 2 3 4 5 6 e"},
      {"m 7 7", "m 7 7"},
  };
  for (const auto& k : cases) {
    ClearPathRecord(&a);
    AppendSegmentText(&a, k.built);
    EXPECT_EQ(SegmentText(&a), k.delivered) << k.built;
  }
  // Two kinds of empty path: a cleared record, which may be walked with null callbacks and answers
  // 0, and a record that has storage but no segments.
  ClearPathRecord(&a);
  EXPECT_EQ(EnumeratePathSegments(&a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  NewPathStorage(&a);
  EXPECT_EQ(SegmentText(&a), "");
}

TEST_F(PathWalkTest, RectanglesAndFlattenedReferences) {
  PathRectangle* r = NewPathRectangle();
  r->corners[0] = {1, 2};
  r->corners[1] = {5, 2};
  r->corners[2] = {5, 9};
  r->corners[3] = {1, 9};
  a.flags = kPathKindRectangle;
  a.record = PtrToRef(r);
  EXPECT_EQ(SegmentText(&a), "m 1 2 l 5 2 l 5 9 l 1 9 h");

  // The flattened reference keeps a copy of the curve as its source and its own flatness of 0.2
  // beside it.
  AppendSegmentText(&b, "m 0 0 c 0 100 100 100 100 0");
  FlattenedPath* f = NewFlattenedPath();
  f->flatness = 0.2f;
  CopyPathRecord(&f->source, &b);
  c.flags = kPathKindReference;
  c.record = PtrToRef(f);
  EXPECT_EQ(SegmentText(&c), "m 0 0 c 0 100 100 100 100 0 e") << "without a flatness the curves come as curves";
  // With one, the reference's own flatness is used, not the caller's.
  float coarse = 100.0f;
  std::string flat = SegmentText(&c, &coarse);
  EXPECT_EQ(flat.find('c'), std::string::npos);
  // The arch is only 75 units high, so the caller's flatness of 100 would allow a single line;
  // more than ten lines show that 0.2 was used.
  EXPECT_GT(std::count(flat.begin(), flat.end(), 'l'), 10) << flat;
  EXPECT_EQ(flat.substr(flat.size() - 9), "l 100 0 e");
}

// Moves the last three of the five points into a second block, so the curve has its first point in
// one block and the other two in the next.
TEST_F(PathWalkTest, ASegmentsPointsMayRunIntoTheNextBlock) {
  AppendSegmentText(&a, "m 0 0 c 1 1 2 2 3 3 l 4 4");
  SegmentCursor* cursor = &StorageOf(&a)->cursor;
  PointBlock* first = RefTo<PointBlock>(PathList(&a)->firstPoints);
  PointBlock* second = NewPointBlock();
  // A stored point is 8 bytes, two 32-bit coordinates.
  for (int i = 2; i < 5; ++i) std::memcpy(second->points[i - 2], first->points[i], 8);
  second->used = 3;
  first->used = 2;
  first->next = PtrToRef(second);
  // The cursor must name the new tail block, or it would disagree with the chain just built.
  cursor->lastPoints = PtrToRef(second);
  EXPECT_EQ(SegmentText(&a), "m 0 0 c 1 1 2 2 3 3 l 4 4 e");
  float flatness = 0.2f;
  EXPECT_EQ(SegmentText(&a, &flatness).substr(0, 5), "m 0 0");
}

// Answers the number of parts seen so far, so the expected results of 1 and 3 are those of the
// last call and show that a non-zero answer does not stop the walk.
int32_t Part(PathRecord* part, int32_t evenOdd, void* user) {
  auto* seen = static_cast<std::vector<std::pair<const PathRecord*, int32_t>>*>(user);
  seen->emplace_back(part, evenOdd);
  return static_cast<int32_t>(seen->size());
}

TEST_F(PathWalkTest, TheClipPartsNewestFirst) {
  AppendSegmentText(&a, "m 0 0 l 5 5 l 0 5 h");
  std::vector<std::pair<const PathRecord*, int32_t>> seen;
  a.flags |= kPathEvenOddRegion;
  EXPECT_EQ(ForEachClipPart(&a, Part, &seen), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(static_cast<const PathRecord*>(&a), 1));
  // A chain: c = (path P1, even-odd) over (path P2, non-zero) over the oldest clip a.
  ClipIntersection* older = NewClipIntersection();
  older->evenOdd = 0;
  CopyPathRecord(&older->olderClip, &a);
  AppendSegmentText(&older->intersected, "m 1 1 l 2 2 l 1 2 h");
  ClipIntersection* newer = NewClipIntersection();
  newer->evenOdd = 1;
  // The older intersection hangs in the newer one's olderClip, and the newer one in c, so the walk
  // has to descend two levels to reach the copy of a.
  newer->olderClip.flags = kPathClipIntersection;
  newer->olderClip.record = PtrToRef(older);
  AppendSegmentText(&newer->intersected, "m 3 3 l 4 4 l 3 4 h");
  c.flags = kPathClipIntersection;
  c.record = PtrToRef(newer);
  seen.clear();
  EXPECT_EQ(ForEachClipPart(&c, Part, &seen), 3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, &newer->intersected);
  EXPECT_EQ(seen[0].second, 1);
  EXPECT_EQ(seen[1].first, &older->intersected);
  EXPECT_EQ(seen[1].second, 0);
  EXPECT_EQ(seen[2].first, &older->olderClip);
  // The oldest part's rule comes from the even-odd flag copied with a's record; older->evenOdd is
  // 0 and applies only to its own intersected path.
  EXPECT_EQ(seen[2].second, 1);
}

// The second path is the same kind of shape near x = 20000; the copy must keep the number format
// of its source in both cases.
TEST_F(PathWalkTest, TheFlatteningCopy) {
  for (const char* built : {"m 0 0 c 0 50 50 50 50 0 h l 9 9", "m 20000 0 c 20000 50 20050 50 20050 0 h"}) {
    ClearPathRecord(&a);
    ClearPathRecord(&b);
    AppendSegmentText(&a, built);
    NewPathStorage(&b);
    // Given b's cursor, the flattener writes into b's existing list, hence the same pointer comes
    // back.
    SegmentList* l = FlattenSegmentList(PathList(&a), 0.5f, &StorageOf(&b)->cursor, nullptr);
    ASSERT_EQ(l, PathList(&b));
    EXPECT_EQ(l->fixed, PathList(&a)->fixed) << built;
    std::string text = SegmentText(&b);
    EXPECT_EQ(text.find('c'), std::string::npos) << text;
    EXPECT_NE(text.find('h'), std::string::npos) << text;
    EXPECT_EQ(text.substr(0, 2), "m ");
  }
  // Without a destination the copy has a list of its own.
  SegmentList* own = FlattenSegmentList(PathList(&a), 0.5f, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, PathList(&a));
  // This list belongs to no path record, so TearDown would not reach it.
  FreeSegmentList(own);
}

TEST_F(PathWalkTest, AWalkWithAClipBoxMeetsTheOutsidePointFilter) {
  // The run beyond the left side keeps its first and last point.
  AppendSegmentText(&a, "m 0 0 l -100 0 l -100 50 l -100 60 l 0 60 h");
  const float box[4] = {0, 0, 100, 100};
  const float flatness = 1.0f;
  // Static because lambdas used as plain callbacks cannot capture; it is cleared because its
  // contents outlive one run of the test.
  static std::string seen;
  seen.clear();
  auto point = [](uint32_t x, uint32_t y, void*) {
    // The shift takes the whole part of a 16.16 coordinate, so this reading suits only a list
    // stored in Fixed.
    seen += std::to_string(static_cast<int32_t>(x) >> 16) + "," + std::to_string(static_cast<int32_t>(y) >> 16) + " ";
  };
  auto close = [](void*) { seen += "h"; };
  PathSegmentCallbacks cb{point, point, nullptr, close, nullptr, nullptr};
  WalkSegmentList(PathList(&a), 1, &flatness, &cb, nullptr, box, 1);
  // Of the three points at x = -100, only the middle one, (-100, 50), is dropped.
  EXPECT_EQ(seen, "0,0 -100,0 -100,60 0,60 h");
}

}  // namespace
