/*
 * Checks the scaler's arithmetic first and then the steps that use it. The scaling and
 * compensation tests call the functions directly with plain numbers. The others build a small
 * font, take a rig through start, load and transformation in that order, and then look at the key,
 * the scaled control values or the metrics; for metrics a glyph is selected first. The scaler
 * negates y, so a matrix of 12 0 0 -12 is the one that counts as the identity.
 */
#include "interp/fonts/truetype/transform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interp/fonts/truetype/scalertesting.h"

using tttest::F;
using tttest::Rig;
using tttest::Sfnt;

namespace {
namespace QUOR_UNITY_ID {

// The expected values add half of 1024 to the magnitude before shifting, so 100 gives 38912 >> 10
// = 38 and -100 gives -38.
TEST(FontScaling, TwelvePpemOver2048UnitsShiftsBy10) {
  FontScaling s = MakeFontScaling(12 * 65536, 2048);
  EXPECT_EQ(s.kind, ScalingKind::Shift);
  EXPECT_EQ(s.numerator, 384);
  EXPECT_EQ(s.denominator, 1024);
  EXPECT_EQ(s.shift, 10);
  for (int32_t v : {0, 1, 2, 3, 100, -100, 1000, -1000, 2048, -2048, 32767, -32768, 1 << 20, -(1 << 20)})
    EXPECT_EQ(ScaleFontUnits(s, v), v < 0 ? -((-v * int64_t{384} + 512) >> 10) : (v * int64_t{384} + 512) >> 10) << v;
  EXPECT_EQ(ScaleFontUnits(s, 2048), 12 * 64);
}

// Each of the three rules against the exact value v * ppem * 64 / upem.
TEST(FontScaling, RulesByPpemAndUnits) {
  struct Case {
    const char* name;
    Fixed ppem;
    int32_t upem;
    ScalingKind kind;
  } cases[] = {
      {"power of two", 2048 * 65536, 2048, ScalingKind::Shift},
      {"1000 units", 12 * 65536, 1000, ScalingKind::Division},
      {"odd fraction", 1000 * 65536 + 0x8000, 1000, ScalingKind::Multiplier},
      {"large ppem", 30000 * 65536 + 1, 2048, ScalingKind::Multiplier},
      {"small units", 7 * 65536, 16, ScalingKind::Shift},
  };
  for (const Case& c : cases) {
    FontScaling s = MakeFontScaling(c.ppem, c.upem);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    for (int32_t v : {0, 1, -1, 77, -77, 1000, -1000, 2047}) {
      double exact = v * (c.ppem / 65536.0) * 64.0 / c.upem;
      // One 26.6 unit covers the rounding of the result; the relative part covers the rounding of
      // the 16.16 multiplier, whose effect grows with v.
      EXPECT_LE(std::fabs(ScaleFontUnits(s, v) - exact), 1.0 + std::fabs(exact) / 32768.0) << c.name << " " << v;
    }
  }
  // Division rounds the magnitude, so signs are symmetric.
  FontScaling s = MakeFontScaling(12 * 65536, 1000);
  for (int32_t v : {1, 13, 500, 999}) EXPECT_EQ(ScaleFontUnits(s, -v), -ScaleFontUnits(s, v)) << v;
  EXPECT_EQ(ScaleFontUnits(s, 1000), 768);
}

// The black value is (93194 - mean) >> 10: 0x10000 leaves 27658 and gives 27, while 92681 leaves
// only 513 and gives 0.
TEST(EngineCompensation, BlackAndWhiteFromTheMeanFactor) {
  struct Case {
    Fixed mean;
    int32_t black;
  } cases[] = {{92681, 0}, {48446, 43}, {93194, 0}, {0x10000, 27}};
  for (const Case& c : cases) {
    // Filled with 9 so that the two zero entries are seen to be written, not just left alone.
    int32_t out[4] = {9, 9, 9, 9};
    EngineCompensations(c.mean, out);
    EXPECT_EQ(out[0], 0) << c.mean;
    EXPECT_EQ(out[1], c.black) << c.mean;
    EXPECT_EQ(out[2], -c.black) << c.mean;
    EXPECT_EQ(out[3], 0) << c.mean;
  }
}

// A font taken through start and load, ready for Transform. It uses EXPECT because gtest's fatal
// ASSERT macros cannot be used in a constructor.
struct Loaded {
  Rig rig;
  explicit Loaded(const Sfnt& s) : rig(s.Bytes()) {
    EXPECT_EQ(rig.Start(), 0);
    EXPECT_EQ(rig.Load(), 0);
  }
};

// Four glyphs but two advances: glyphs 2 and 3 take the last one, 1000, and have only side
// bearings of their own.
Sfnt Font(int32_t headFlags = 0) { return Sfnt::Basic(2048, 4, {1229, 1000}, {100, 40, -25, 60}, headFlags); }

TEST(ScalerTransform, NormalisesAndSetsPpem) {
  // The expected flags are the rounded ppem, at most 255, plus any rotated and stretched bits.
  // With y not flipped the identity is lost but no bit is set, since stretch looks at magnitudes;
  // at 45 degrees the equal parts double the stretch and set the nudge.
  struct Case {
    const char* name;
    double a, b, c, d;
    int32_t headFlags;
    Fixed ppem;
    bool identity;
    uint32_t flags;
    bool nudge;
  } cases[] = {
      {"device identity at 12", 12, 0, 0, -12, 0, 12 * 65536, true, 12, false},
      {"fractional ppem", 10.3, 0, 0, -10.3, 0, F(10.3), true, 10, false},
      {"whole ppem asked by head", 10.3, 0, 0, -10.3, 8, 10 * 65536, true, 10, false},
      {"y not flipped", 12, 0, 0, 12, 0, 12 * 65536, false, 12, false},
      {"ppem capped at 255", 300, 0, 0, -300, 0, 300 * 65536, true, 255, false},
      {"x stretched", 24, 0, 0, -12, 0, 24 * 65536, false, 24 | 0x1000, false},
      {"45 degrees", 10, 10, -10, 10, 0, 10 * 65536, false, 10 | 0x400 | 0x1000, true},
  };
  for (const Case& c : cases) {
    Loaded l(Font(c.headFlags));
    ASSERT_EQ(l.rig.Transform(F(c.a), F(c.b), F(c.c), F(c.d)), 0) << c.name;
    ScalerKey* k = l.rig.Key();
    EXPECT_EQ(k->ppem, c.ppem) << c.name;
    EXPECT_EQ(k->identity != 0, c.identity) << c.name;
    EXPECT_EQ(k->flags, c.flags) << c.name;
    EXPECT_EQ(k->rotationNudge != 0, c.nudge) << c.name;
    Fixed largest = 0;
    for (int32_t i : {0, 1, 3, 4}) largest = std::max(largest, std::abs(k->matrix[i]));
    EXPECT_EQ(largest, 0x10000) << c.name;
    EXPECT_EQ(k->matrix[8], 0x10000) << c.name << ": 2.30 to 16.16";
  }
}

// The larger entry, 24, goes into the scale and leaves 1 and 0.5, which is 0x8000. The second
// transformation on the same key shows that the factors are computed afresh.
TEST(ScalerTransform, StretchFactorsOfAnisotropicMatrix) {
  Loaded l(Font());
  ASSERT_EQ(l.rig.Transform(F(24), 0, 0, F(-12)), 0);
  EXPECT_EQ(l.rig.Key()->stretch[0], 0x10000);
  EXPECT_EQ(l.rig.Key()->stretch[1], 0x8000);
  ASSERT_EQ(l.rig.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(l.rig.Key()->stretch[0], 0x10000) << "identity";
  EXPECT_EQ(l.rig.Key()->stretch[1], 0x10000);
}

TEST(ScalerTransform, PreProgramScalesTheControlValues) {
  Sfnt s = Font();
  std::vector<uint8_t> cvt;
  for (int32_t v : {100, -100, 2048, 0, -32768}) tttest::Put16(cvt, v);
  cvt.push_back(0x7F);  // an odd byte is no entry
  s.tables["cvt "] = cvt;
  Loaded l(s);
  // The last argument asks for a trace, which makes the pre-program run at once; 48446 is the mean
  // device factor behind the compensations of 43 and -43.
  ASSERT_EQ(l.rig.Transform(F(12), 0, 0, F(-12), 48446, true), 0);
  const int32_t* scaled = l.rig.output.scaledCvt;
  ASSERT_NE(scaled, nullptr);
  // At 384 / 1024 the entry 100 comes to 37.5 and rounds away from zero to 38, as -100 does to
  // -38.
  const int32_t expected[] = {38, -38, 768, 0, -12288};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(scaled[i], expected[i]) << i;
  GlobalGraphicsState* gs = KeyGraphicsState(l.rig.Key());
  EXPECT_EQ(gs->compensations[1], 43);
  EXPECT_EQ(gs->compensations[2], -43);
  EXPECT_EQ(gs->ppem, 12);
  EXPECT_EQ(gs->defaults.controlValueCutIn, 68);
  EXPECT_EQ(gs->defaults.minimumDistance, 64);
  EXPECT_EQ(gs->defaults.deltaBase, 9);
  EXPECT_EQ(gs->defaults.deltaShift, 3);
  EXPECT_EQ(gs->defaults.autoFlip, 1);
  EXPECT_EQ(l.rig.Key()->preProgramPending, 0);
  EXPECT_EQ(l.rig.outstanding, 0);
  // Without a trace procedure the pre-program waits for the first glyph.
  ASSERT_EQ(l.rig.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(l.rig.Key()->preProgramPending, 1);
  EXPECT_EQ(l.rig.Key()->fontProgramPending, 0);
}

TEST(ScalerMetrics, AdvanceAndSideBearingFromHmtx) {
  struct Case {
    int32_t glyph;
    int32_t advance, lsb;
  } cases[] = {{0, 1229, 100}, {1, 1000, 40}, {2, 1000, -25}, {3, 1000, 60}};
  Loaded l(Font());
  ASSERT_EQ(l.rig.Transform(F(10), 0, 0, F(-10)), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(l.rig.Select(c.glyph), 0);
    ASSERT_EQ(ReadScalerMetrics(&l.rig.input, &l.rig.output), 0);
    const ScalerOutput& o = l.rig.output;
    EXPECT_EQ(o.advance.x, FixedDiv(c.advance, 2048)) << c.glyph;
    EXPECT_EQ(o.advance.y, 0);
    EXPECT_EQ(o.sideBearing.x, FixedDiv(c.lsb, 2048)) << c.glyph;
    // At 10 ppem an advance of 1229 gives 393280, a little over 6 pixels.
    EXPECT_EQ(o.deviceAdvance.x, static_cast<Fixed>(int64_t{10 * 65536} * c.advance / 2048)) << c.glyph;
    EXPECT_EQ(o.deviceAdvance.y, 0);
    EXPECT_EQ(o.deviceSideBearing.x, static_cast<Fixed>(int64_t{10 * 65536} * c.lsb / 2048)) << c.glyph;
  }
  EXPECT_EQ(l.rig.outstanding, 0);
}

TEST(ScalerMetrics, RotatedMatrixTurnsTheDeviceAdvance) {
  Loaded l(Font());
  // Character x along device y (a quarter turn): [0 12 -12 0].
  ASSERT_EQ(l.rig.Transform(0, F(12), F(-12), 0), 0);
  ASSERT_EQ(l.rig.Select(1), 0);
  ASSERT_EQ(ReadScalerMetrics(&l.rig.input, &l.rig.output), 0);
  // This is 384000, about 5.86 pixels, and the quarter turn puts all of it along y.
  const Fixed along = static_cast<Fixed>(int64_t{12 * 65536} * 1000 / 2048);
  EXPECT_EQ(l.rig.output.deviceAdvance.x, 0);
  EXPECT_EQ(l.rig.output.deviceAdvance.y, -along) << "y negated inside the scaler";
  EXPECT_EQ(l.rig.output.advance.x, FixedDiv(1000, 2048));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
