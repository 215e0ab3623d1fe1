/*
 * Checks that points in the engine's normalised space come back in the caller's orientation. The
 * first two tests push a point through the adapter tables into a recorder and compare the text of
 * the calls. The last one sets up an instance from a matrix, derives the index from the instance's
 * flags, and compares two routes to a device point with plain arithmetic on the original matrix.
 */
#include "interp/fonts/type1/orientation.h"

#include <gtest/gtest.h>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/transforms.h"
#include "interp/fonts/type1/type1engine.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::F;
using t1test::Recorder;

TEST(Orientation, SwappedAndXNegatedPointReachesTheSinkTurnedBack) {
  Recorder r;
  SinkWrapper w{&Recorder::kSink, &r, kInstSwapped | kInstNegateX};
  int32_t index = OrientationIndex(w.flags);
  EXPECT_EQ(index, 5);
  FixedPoint p{3, 5};
  kMoveToAdapters[index](&p, &w);
  kLineToAdapters[index](&p, &w);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"m 5,-3", "l 5,-3"}));
}

TEST(Orientation, EveryAdapterNegatesThenSwaps) {
  for (int32_t index = 0; index < 8; ++index) {
    Recorder r;
    SinkWrapper w{&Recorder::kSink, &r, 0};
    FixedPoint p{3, 5};
    kLineToAdapters[index](&p, &w);
    // The expected value is worked out apart from RestoreOrientation, with the same order: index 3
    // turns (3, 5) into (3, -5) and then (-5, 3).
    Fixed x = (index & 4) ? -3 : 3, y = (index & 2) ? -5 : 5;
    if (index & 1) std::swap(x, y);
    EXPECT_EQ(r.calls.at(0), "l " + std::to_string(x) + "," + std::to_string(y)) << index;
  }
  OutlineSink none{};
  SinkWrapper w{&none, nullptr, 0};
  FixedPoint p{1, 1};
  kMoveToAdapters[7](&p, &w);  // a missing slot is skipped
}

// Normalising a matrix and turning its points back gives the matrix's own
// points, for every right-angle rotation and mirror.
TEST(Orientation, NormalisedPointsTurnBackToTheOriginalMatrix) {
  struct Case {
    const char* name;
    double m[4];
    uint32_t flags;
  } cases[] = {
      {"identity", {1, 0, 0, 1}, 0},
      {"rotated 90", {0, 1, -1, 0}, kInstSwapped | kInstNegateY},
      {"rotated 180", {-1, 0, 0, -1}, kInstNegateX | kInstNegateY},
      {"rotated 270", {0, -1, 1, 0}, kInstSwapped | kInstNegateX},
      {"mirrored x", {-1, 0, 0, 1}, kInstNegateX},
      {"mirrored y", {1, 0, 0, -1}, kInstNegateY},
      {"transposed", {0, 1, 1, 0}, kInstSwapped},
      {"sheared", {1, 0, 0.5, 1}, 0},
  };
  t1test::Description d;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = 1.0 / 64;  // 15.6 pixels per em
    Fixed m[6] = {F(c.m[0] * s), F(c.m[1] * s), F(c.m[2] * s), F(c.m[3] * s), 0, 0};
    Type1Instance inst{};
    const int32_t options[4] = {kFixedOne, kFixedOne, 1, 0};
    ASSERT_EQ(SetupType1Instance(&inst, &d.desc, m, nullptr, options), 0);
    EXPECT_EQ(inst.flags & kInstOrientation, c.flags);
    // Rotations and mirrors must end up in the flags, leaving a diagonal that is not negative.
    EXPECT_GE(inst.matrix[0], 0);
    EXPECT_GE(inst.matrix[3], 0);
    int32_t index = OrientationIndex(inst.flags);
    for (FixedPoint p : {FixedPoint{F(250), F(700)}, FixedPoint{F(-40), F(-200)}}) {
      FixedPoint engine, got, direct;
      PlainTransform(&p, &engine);
      // For the 90 degree case, (250, 700) must come out as (-10.94, 3.91). The index is 3, so the
      // engine point before turning back is (3.91, 10.94).
      got = RestoreOrientation(index, engine);
      // TransformGlyphPoint takes the instance itself and must already give the turned-back point,
      // so both routes are held to the same tolerance.
      TransformGlyphPoint(&inst, p.x, p.y, &direct);
      double wx = c.m[0] * s * t1test::D(p.x) + c.m[2] * s * t1test::D(p.y);
      double wy = c.m[1] * s * t1test::D(p.x) + c.m[3] * s * t1test::D(p.y);
      EXPECT_NEAR(t1test::D(got.x), wx, 1e-3);
      EXPECT_NEAR(t1test::D(got.y), wy, 1e-3);
      EXPECT_NEAR(t1test::D(direct.x), wx, 1e-3);
      EXPECT_NEAR(t1test::D(direct.y), wy, 1e-3);
    }
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
