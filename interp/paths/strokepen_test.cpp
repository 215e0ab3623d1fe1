/*
 * Checks the pen computations one at a time, on the shared stroker record but without running a
 * whole stroke. The fixture clears and restarts that record before each test and points it at its
 * own parameters. Pen then derives the half width, and the tests feed the result to the offset,
 * nudge and snap functions. Values that a full stroke would set later, such as halfWidthF and
 * strokeAdjust, are set by hand where a test needs them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "interp/paths/strokestate.h"
#include "tests/corecontext.h"

namespace {

class StrokePenTest : public CoreTest {
 protected:
  StrokeParams params{};
  StrokerState* s = nullptr;
  void SetUp() override {
    CoreTest::SetUp();
    // Clearing comes first because it also zeroes eps, which InitStroker then sets again.
    ClearStrokerStates();
    InitStroker();
    s = Stroker();
    params.matrix = kIdentityMatrix;
    params.miterLimit = 10.0f;
    s->params = &params;
  }
  void Pen(float width, const Matrix& m, bool adjust) {
    params.lineWidth = width;
    params.matrix = m;
    params.flags = adjust ? kStrokeAdjust : 0;
    if (ClassifyMatrix(&m) == 1) InvertMatrix(&m, &params.inverse);
    // SetUpPen classifies and may widen penMatrix, so it gets a fresh copy for each pen.
    s->penMatrix = m;
    SetUpPen(s);
  }
};

TEST_F(StrokePenTest, AdjustedWidthsRoundToWholePixelsLessOne) {
  // 1.4 rounds to 1 and loses a pixel, leaving 0. 3.5 rounds to 4 and leaves 3, which is odd with
  // a half width of 1.5. 0.4 would come to -1 and is held at 0.
  const struct {
    float width;
    bool adjust;
    float half;
    int32_t oddX;
  } cases[] = {
      {1.4f, true, 0.0f, 0}, {2.6f, true, 1.0f, 0}, {3.5f, true, 1.5f, 1},
      {2.6f, false, 1.3f, 0}, {0.4f, true, 0.0f, 0},
  };
  for (const auto& k : cases) {
    Pen(k.width, kIdentityMatrix, k.adjust);
    EXPECT_FLOAT_EQ(s->halfWidth, k.half) << k.width << " adjust " << k.adjust;
    if (k.adjust) {
      EXPECT_EQ(s->oddX, k.oddX) << k.width;
    }
  }
}

TEST_F(StrokePenTest, ThePenCacheIgnoresTranslationAndEllipsesAreNeverCached) {
  Pen(3.0f, Matrix{2, 0, 0, 2, 0, 0}, false);
  EXPECT_FLOAT_EQ(s->cachedHalfWidth, 3.0f);
  s->cachedHalfWidth = 7.0f;  // a changed cache shows that it was used
  Pen(3.0f, Matrix{2, 0, 0, 2, 100, -50}, false);
  EXPECT_FLOAT_EQ(s->halfWidth, 7.0f);
  // The changed matrix drops the planted 7, and a transformed pen stores nothing in its place.
  Pen(3.0f, Matrix{2, 0, 0, 3, 0, 0}, false);
  EXPECT_EQ(s->transformed, 1);
  EXPECT_FLOAT_EQ(s->halfWidth, 1.5f) << "user-space half width";
  EXPECT_FLOAT_EQ(s->cachedHalfWidth, 0.0f);
}

TEST_F(StrokePenTest, OffsetLengthAndTheFixedComputation) {
  Pen(24.0f, kIdentityMatrix, false);
  s->halfWidthF = FloatToFixed(s->halfWidth);
  EXPECT_EQ(OffsetLength(0.6f, 0.8f, s), s->halfWidth) << "the half width itself, no fixed computation";
  Pen(6.0f, kIdentityMatrix, true);  // adjusted: 5 pixels
  s->strokeAdjust = 1;
  s->halfWidthF = FloatToFixed(s->halfWidth);
  // A slope of 1/2: the width along x comes out a whole number less the slope.
  const float nx = 0.894427f, ny = -0.447214f;
  // 5 / 0.894427 is 5.59, which rounds to 6; the slope of 0.5 comes off, so the extent along x is
  // 5.5.
  const float w = OffsetLength(nx, ny, s);
  EXPECT_NEAR(2.0f * w / nx, 6.0f - 0.5f, 0.001f);
}

TEST_F(StrokePenTest, NudgesOfLineEnds) {
  Pen(3.0f, kIdentityMatrix, true);  // 2 pixels: even
  s->strokeAdjust = 1;
  // After adjustment width 2 is 1 pixel and width 3 is 2 pixels, which is why the first case sits
  // on a pixel centre and the second on a pixel edge. The last, a quarter pixel from the edge,
  // must stay.
  const struct {
    float width;
    Fixed x;
    Fixed moved;
  } cases[] = {
      {2.0f, 5 * kFixedOne + 0x8000, 5 * kFixedOne + 0x8000 + 64},  // odd width on a pixel centre
      {3.0f, 5 * kFixedOne, 5 * kFixedOne + 64},                    // even width on a pixel edge
      {3.0f, 5 * kFixedOne + 0x4000, 5 * kFixedOne + 0x4000},
  };
  for (const auto& k : cases) {
    Pen(k.width, kIdentityMatrix, true);
    s->fx.cur = FixedPoint{k.x, 0};
    FixedPoint end{k.x, 10 * kFixedOne};
    NudgeFixedSegment(FixedPoint{0, 10 * kFixedOne}, &end, s);
    EXPECT_EQ(end.x, k.moved) << k.width;
    EXPECT_EQ(s->fx.cur.x, k.moved) << "the segment moves as a whole";
    FloatPoint n;
    const float x = FixedToFloat(k.x);
    const int32_t nudged = NudgeRealPoint(x, 0.0f, 0.0f, 10.0f, &n, s);
    EXPECT_EQ(nudged, k.moved != k.x);
    if (nudged) {
      // The real offset equals the 64 units of 1/65536 by which the fixed function moves.
      EXPECT_FLOAT_EQ(n.x, 1.0f / 1024.0f);
    }
  }
}

TEST_F(StrokePenTest, GridModeSnapsWidthsAndPositions) {
  params.lineWidth = 5.0f;
  params.flags = kStrokeAdjust | kStrokeGridMode;
  // Does not affect the values checked here: SetUpPen does not read it, and the axis-aligned
  // normal returns before any widening is added.
  params.deviceWidening = 0x20000;
  s->penMatrix = kIdentityMatrix;
  SetUpPen(s);
  EXPECT_FLOAT_EQ(s->snapHalfX, 1.5f) << "5 pixels snap to 3 = 4k - 1";
  EXPECT_EQ(s->pixelHalfX, 0x18000);
  EXPECT_EQ(s->oddX, 1);
  EXPECT_EQ(SnapToGridWidth(6.0f), 7.0f);
  s->strokeAdjust = 1;
  s->fx.cur = FixedPoint{9 * kFixedOne, 0};
  FixedPoint end{9 * kFixedOne, 20 * kFixedOne};
  SnapFixedSegmentToGrid(FixedPoint{0, 20 * kFixedOne}, &end, s);
  // 9 - 1.5 = 7.5 rounds to 8.5 on the 4-pixel grid, and adding 1.5 back gives 10.
  EXPECT_EQ(end.x, 0x18000 + 8 * kFixedOne + 0x8000) << "snapped to the 4-pixel grid offset by the half width";
  EXPECT_EQ(s->fx.cur.x, end.x);
  EXPECT_EQ(FixedOffsetLength(kFixedOne, 0, s), 0x18000) << "vertical lines take the snapped half width";
}

TEST_F(StrokePenTest, FixedVectorLengthsIncludingTheDiagonal) {
  const struct {
    Fixed dx, dy;
    double length;
  } cases[] = {{3 * kFixedOne, 4 * kFixedOne, 5.0}, {kFixedOne, kFixedOne, 1.41421356},
               {-7 * kFixedOne, 7 * kFixedOne, 9.89949}, {0, -2 * kFixedOne, 2.0}, {0, 0, 0.0}};
  for (const auto& k : cases) {
    EXPECT_NEAR(FixedToFloat(FixedVectorLength(k.dx, k.dy)), k.length, 0.0001) << k.dx << " " << k.dy;
  }
}

}  // namespace
