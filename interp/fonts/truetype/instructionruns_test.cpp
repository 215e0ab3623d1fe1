// Program runs through the scaler: the twilight zone that the control value
// program leaves is what glyph programs see, and glyph programs call the
// font program's functions.
#include <gtest/gtest.h>

#include "interp/fonts/truetype/instructions.h"
#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/sfnttesting.h"

using tttest::F;
using tttest::Rig;
using tttest::Sfnt;

namespace {

// Glyph 1 is a triangle whose program puts point 0 at the x of twilight
// point 1 through function 0 of the font program.
std::vector<uint8_t> Font(const std::vector<uint8_t>& prep) {
  Sfnt s = Sfnt::Basic(2048, 2, {1000}, {0, 100});
  const std::vector<uint8_t> program = {0xB0, 0, 0xB0, 0, 0x15, 0xB0, 1, 0x46, 0xB0, 0, 0x2B};
  std::vector<uint8_t> glyph =
      WriteSimpleGlyph({{{100, 0, true}, {300, 700, true}, {500, 0, true}}}, static_cast<int32_t>(program.size()));
  for (size_t i = 0; i < program.size(); ++i) glyph[12 + 2 + i] = program[i];
  s.tables["glyf"] = glyph;
  std::vector<uint8_t> loca;
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(glyph.size())}) tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  s.tables["fpgm"] = {0xB0, 0, 0x2C, 0xB0, 1, 0x15, 0x48, 0x2D};  // function 0: SZP2 1, SCFS
  s.tables["prep"] = prep;
  return s.Bytes();
}

int32_t FittedX0(Rig& rig) {
  EXPECT_EQ(rig.Select(1), 0);
  EXPECT_EQ(FitScalerGlyph(&rig.input, &rig.output), 0);
  return rig.output.outline.x[0];
}

TEST(InstructionRuns, TwilightZoneOfThePreProgramReachesGlyphPrograms) {
  // The pre-program sets twilight point 1 to x = 5 pixels.
  Rig rig(Font({0xB0, 0, 0x15, 0xB0, 1, 0xB8, 0x01, 0x40, 0x48}));
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_EQ(rig.Load(), 0);
  ASSERT_EQ(rig.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(FittedX0(rig), 320);
  EXPECT_EQ(FittedX0(rig), 320) << "the twilight zone lasts for every glyph";
  EXPECT_EQ(rig.outstanding, 0);
  // A new transformation clears the twilight zone before the pre-program runs again.
  ASSERT_EQ(rig.Transform(F(24), 0, 0, F(-24)), 0);
  EXPECT_EQ(FittedX0(rig), 320);
}

TEST(InstructionRuns, PreProgramWithoutTheTwilightPointLeavesItAtZero) {
  Rig rig(Font({0xB0, 0, 0x15}));
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_EQ(rig.Load(), 0);
  ASSERT_EQ(rig.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(FittedX0(rig), 0);
  // Unhinted, the program does not run: point 0 stays at x = 100 units.
  ASSERT_EQ(rig.Select(1), 0);
  ASSERT_EQ(LoadScalerGlyph(&rig.input, &rig.output), 0);
  EXPECT_EQ(rig.output.outline.x[0], (100 * 384 + 512) >> 10);
}

TEST(InstructionRuns, FaultyGlyphProgramEndsTheGlyphWith277) {
  // A pre-program that leaves the stack empty is fine; a glyph program that
  // calls an undefined function stops the glyph.
  Sfnt s = Sfnt::Basic(2048, 2, {1000}, {0, 100});
  std::vector<uint8_t> glyph = WriteSimpleGlyph({{{100, 0, true}, {300, 700, true}, {500, 0, true}}}, 3);
  glyph[14] = 0xB0;
  glyph[15] = 3;
  glyph[16] = 0x2B;
  s.tables["glyf"] = glyph;
  std::vector<uint8_t> loca;
  for (uint32_t v : {0u, 0u, static_cast<uint32_t>(glyph.size())}) tttest::Put32(loca, v);
  s.tables["loca"] = loca;
  tttest::Set16(s.tables["head"], 50, 1);
  Rig rig(s.Bytes());
  ASSERT_EQ(rig.Start(), 0);
  ASSERT_EQ(rig.Load(), 0);
  ASSERT_EQ(rig.Transform(F(12), 0, 0, F(-12)), 0);
  ASSERT_EQ(rig.Select(1), 0);
  EXPECT_EQ(FitScalerGlyph(&rig.input, &rig.output), kScalerPanic);
  EXPECT_EQ(rig.outstanding, 0);
}

TEST(InstructionRuns, InstructionControlBitOneMakesGlyphProgramsStartFromTheDefaults) {
  struct Case {
    std::vector<uint8_t> prep;
    int32_t scanControl;
  } cases[] = {
      {{0xB8, 0x01, 0xFF, 0x85}, 0x1FF},                    // SCANCTRL: glyphs start from what prep left
      {{0xB8, 0x01, 0xFF, 0x85, 0xB1, 2, 2, 0x8E}, 0},      // ... unless INSTCTRL sets bit 1
      {{0xB8, 0x01, 0xFF, 0x85, 0xB1, 0, 2, 0x8E}, 0x1FF},  // a clear bit changes nothing
  };
  for (const Case& c : cases) {
    Rig rig(Font(c.prep));
    ASSERT_EQ(rig.Start(), 0);
    ASSERT_EQ(rig.Load(), 0);
    ASSERT_EQ(rig.Transform(F(12), 0, 0, F(-12)), 0);
    FittedX0(rig);
    EXPECT_EQ(rig.Key()->scanControl, c.scanControl);
  }
}

}  // namespace
