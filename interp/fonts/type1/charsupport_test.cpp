// Charstring support procedures: matrix inversion, seac offsets and the wrapped sink's forwarders.
#include "interp/fonts/type1/charsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/transforms.h"

namespace {
namespace QUOR_UNITY_ID {

// Checks the charstring support procedures against values worked out separately, in floating point
// or by hand. Inverse matrices are compared with the textbook formula, and inverse transforms are
// applied to mapped points. The seac cases install a current transform first, because SeacOffsets
// takes no matrix argument and its results follow the one last set. The sink case runs the
// forwarders over logging callbacks that append to one shared string, so that string is cleared
// before the calls and compared after them.
Fixed F(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

TEST(CharsupportTest, InvertMatrixAgreesWithTheExactInverse) {
  struct Case {
    const char* name;
    double m[4];
  };
  const Case cases[] = {
      {"scale", {2, 0, 0, 4}},
      {"small scale", {0.012, 0, 0, 0.012}},
      {"rotation by 90 (pivoted)", {0, 1, -1, 0}},
      {"mirror", {-3, 0, 0, 5}},
      {"shear", {10, 0, 2.1, 10}},
      {"general with |a| < |c|", {0.5, 3, 2, -1}},
      {"determinant under one", {0.25, 0.1, -0.05, 0.3}},
      {"rotated 30 at 12 points", {10.392, 6, -6, 10.392}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixed m[4], r[4];
    for (int i = 0; i < 4; ++i) m[i] = F(c.m[i]);
    ASSERT_EQ(InvertMatrix(m, r), 1);
    // The expected inverse starts from the stored 16.16 entries, not from the decimals of the
    // table. 0.012 is stored as 786/65536, whose reciprocal is about 83.38 and not 83.33, a
    // difference far above the tolerance.
    double a = m[0] / 65536.0, b = m[1] / 65536.0, cc = m[2] / 65536.0, d = m[3] / 65536.0;
    double det = a * d - b * cc;
    double want[4] = {d / det, -b / det, -cc / det, a / det};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i] / 65536.0, want[i], 4e-5 * (1 + std::fabs(want[i]))) << i;
  }
  // The exact case and the refusals.
  Fixed m[4] = {2 * kFixedOne, 0, 0, 4 * kFixedOne}, r[4];
  ASSERT_EQ(InvertMatrix(m, r), 1);
  EXPECT_EQ(r[0], kFixedOne / 2);
  EXPECT_EQ(r[1], 0);
  EXPECT_EQ(r[2], 0);
  EXPECT_EQ(r[3], kFixedOne / 4);
  // The determinant is 2 * 2 - 4 * 1 = 0, although no entry is zero.
  Fixed singular[4] = {2 * kFixedOne, 4 * kFixedOne, kFixedOne, 2 * kFixedOne};
  EXPECT_EQ(InvertMatrix(singular, r), 0);
  Fixed zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(InvertMatrix(zero, r), 0);
  Fixed tiny[4] = {1, 0, 0, 1};  // the inverse does not fit 16.16
  EXPECT_EQ(InvertMatrix(tiny, r), 0);
}

TEST(CharsupportTest, InvertTransformMapsPointsBack) {
  Fixed m[6] = {F(0.5), F(0.25), F(-0.125), F(2), F(30), F(-7)}, r[6];
  ASSERT_EQ(InvertTransform(m, r), 1);
  for (double x : {0.0, 100.0, -37.5}) {
    for (double y : {0.0, 12.0, -250.0}) {
      // Forward map in the layout [a b c d tx ty], with x taking a and c. The inverse entries are
      // rounded to 1/65536 and multiply device values up to about 516, hence the 0.02 allowance
      // below.
      double dx = 0.5 * x - 0.125 * y + 30, dy = 0.25 * x + 2 * y - 7;
      double bx = r[0] / 65536.0 * dx + r[2] / 65536.0 * dy + r[4] / 65536.0;
      double by = r[1] / 65536.0 * dx + r[3] / 65536.0 * dy + r[5] / 65536.0;
      EXPECT_NEAR(bx, x, 0.02);
      EXPECT_NEAR(by, y, 0.02);
    }
  }
  // A translation whose inverse overflows.
  Fixed far[6] = {F(0.001), 0, 0, F(0.001), F(30000), 0};
  // The inverse scale of about 1000 would fit, but the translation of about -30000 * 1000 is far
  // outside 16.16.
  EXPECT_EQ(InvertTransform(far, r), 0);
}

TEST(CharsupportTest, SeacOffsetsUndoTheOrientation) {
  // asb, adx, ady, bchar, achar
  const Fixed ops[5] = {40 * kFixedOne, 180 * kFixedOne, 500 * kFixedOne, 65 * kFixedOne, 194 * kFixedOne};
  struct Case {
    const char* name;
    Fixed matrix[6];
    uint32_t flags;
    Fixed dx, dy;
  };
  // The offset before orientation is sbx + adx - asb = 30 + 180 - 40 = 170 in x and 500 in y. In
  // the last case y is negated before the swap, so (170, 500) becomes (170, -500) and then (-500,
  // 170).
  const Case cases[] = {
      {"identity", {kFixedOne, 0, 0, kFixedOne, 0, 0}, 0, 170 * kFixedOne, 500 * kFixedOne},
      {"scaled by 2", {2 * kFixedOne, 0, 0, 2 * kFixedOne, 0, 0}, 0, 340 * kFixedOne, 1000 * kFixedOne},
      {"x negated", {kFixedOne, 0, 0, kFixedOne, 0, 0}, kInstNegateX, -170 * kFixedOne, 500 * kFixedOne},
      {"swapped", {kFixedOne, 0, 0, kFixedOne, 0, 0}, kInstSwapped, 500 * kFixedOne, 170 * kFixedOne},
      {"swapped and y negated", {kFixedOne, 0, 0, kFixedOne, 0, 0}, kInstSwapped | kInstNegateY,
       -500 * kFixedOne, 170 * kFixedOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetCurrentTransform(c.matrix), 0);
    SeacRecord rec{};
    SeacOffsets(ops, &rec, 30 * kFixedOne, 0, c.flags);
    EXPECT_EQ(rec.dx, c.dx);
    EXPECT_EQ(rec.dy, c.dy);
    EXPECT_EQ(rec.base, 65);
    EXPECT_EQ(rec.accent, 194);
  }
}

std::string g_log;
void LogBegin(void* c) { g_log += std::string("B") + static_cast<const char*>(c) + ";"; }
void LogCurve(const FixedPoint* a, const FixedPoint* b, const FixedPoint* c, const FixedPoint* d, void*) {
  for (const FixedPoint* p : {a, b, c, d}) g_log += " " + std::to_string(p->x >> 16) + "," + std::to_string(p->y >> 16);
  g_log += ";";
}
void LogClose(void*) { g_log += "Z;"; }

TEST(CharsupportTest, WrappedSinkForwardersSkipMissingSlotsAndRestoreCurves) {
  // Null slots stand for callbacks the inner sink lacks; WrappedEnd below must return without
  // calling one.
  OutlineSink inner{LogBegin, nullptr, nullptr, LogCurve, LogClose, nullptr};
  char client[] = "x";
  SinkWrapper w{&inner, client, kInstSwapped | kInstNegateX};
  g_log.clear();
  WrappedBegin(&w);
  FixedPoint p0{3 * kFixedOne, 5 * kFixedOne}, p1{1 * kFixedOne, 2 * kFixedOne};
  WrappedCurveTo(&p0, &p1, &p0, &p1, &w);
  WrappedClosePath(&w);
  WrappedEnd(&w);  // no end slot: nothing
  // Negate x, then swap: (3, 5) -> (5, -3).
  EXPECT_EQ(g_log, "Bx; 5,-3 2,-1 5,-3 2,-1;Z;");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
