/*
 * Drives the scaler's steps on small fonts built table by table in memory and checks their codes,
 * the state word and the sizes they report. A Rig keeps the input and output records that the
 * steps share and counts table fetches and tables not yet given back. Tests with a font go through
 * Start, Load, Transform and Select in that order and stop at the step they examine. Codes such as
 * 261 are written as numbers, so a changed constant shows up as a failure.
 */
#include "interp/fonts/truetype/scaler.h"

#include <gtest/gtest.h>

#include "interp/fonts/truetype/scalertesting.h"
#include "interp/fonts/truetype/transform.h"

using tttest::F;
using tttest::Rig;
using tttest::Sfnt;

namespace {
namespace QUOR_UNITY_ID {

// Five glyphs with only three advances, and no cvt table; tests that need another shape alter the
// tables before building the Rig.
Sfnt Font() { return Sfnt::Basic(2048, 5, {1000, 1200, 600}, {10, 20, 30, -40, 50}); }

TEST(ScalerMemory, SizesComeFromTheRecordsAndBasesAreCleared) {
  ScalerInput input{};
  int dummy = 0;
  for (void*& m : input.memory) m = &dummy;
  uint32_t sizes[8];
  // Filled with a value that is never expected, so the zeros checked below must have been written
  // by the call.
  for (uint32_t& s : sizes) s = 77;
  ASSERT_EQ(QueryScalerMemory(&input, sizes), 0);
  EXPECT_EQ(sizes[0], sizeof(ScalerKey));
  EXPECT_EQ(sizes[1], 256 * sizeof(void*));  // 2048 on 64 bits
  EXPECT_EQ(sizes[2], 2096u);
  for (int32_t i = 3; i < 8; ++i) EXPECT_EQ(sizes[i], 0u) << i;
  for (void* m : input.memory) EXPECT_EQ(m, nullptr);
  EXPECT_EQ(QueryScalerMemory(&input, nullptr), 265);
  EXPECT_EQ(QueryScalerMemory(nullptr, sizes), 258);
}

// Each call supplies one thing more than the last, so the next check in line is the one that
// answers.
TEST(ScalerMemory, StartRefusesMissingRecordsAndBlocks) {
  ScalerInput input{};
  ScalerOutput output{};
  EXPECT_EQ(StartScaler(&input, nullptr), 265);
  EXPECT_EQ(StartScaler(nullptr, &output), 258);
  EXPECT_EQ(StartScaler(&input, &output), 257);
  std::vector<uint8_t> key(sizeof(ScalerKey));
  input.memory[kMemKey] = key.data();
  EXPECT_EQ(StartScaler(&input, &output), 260);
  std::vector<void*> table(256);
  input.memory[kMemDispatch] = table.data();
  EXPECT_EQ(StartScaler(&input, &output), 0);
  for (void* p : table) EXPECT_NE(p, nullptr);
}

TEST(ScalerSequence, StepsOutOfOrderAnswer261AndChangeNothing) {
  Rig r(Font().Bytes());
  ASSERT_EQ(r.Start(), 0);
  // Transform needs both bits of 3 and the state is 1, so it is refused. After loading, the
  // metrics step still lacks bit 4 of its required 7.
  EXPECT_EQ(r.Transform(F(12), 0, 0, F(-12)), 261);
  EXPECT_EQ(ReadScalerMetrics(&r.input, &r.output), 261);
  EXPECT_EQ(r.Key()->state, 1u);
  ASSERT_EQ(r.Load(), 0);
  EXPECT_EQ(r.Key()->state, 3u);
  EXPECT_EQ(ReadScalerMetrics(&r.input, &r.output), 261);
  EXPECT_EQ(r.Key()->state, 3u);
  ASSERT_EQ(r.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(r.Key()->state, 7u);
  EXPECT_EQ(r.outstanding, 0);
}

TEST(ScalerFont, HeadMagicMustMatchInEveryBit) {
  // One bit is flipped at a time, including both ends of each 16-bit half, so a comparison of only
  // one half would be caught.
  for (uint32_t bit : {0u, 1u, 15u, 16u, 31u}) {
    Sfnt s = Font();
    tttest::Set32(s.tables["head"], 12, 0x5F0F3CF5u ^ (1u << bit));
    Rig r(s.Bytes());
    ASSERT_EQ(r.Start(), 0);
    EXPECT_EQ(LoadScalerFont(&r.input, &r.output), 311) << bit;
    EXPECT_EQ(r.fetches, 2) << "head and hhea only";
    EXPECT_EQ(r.outstanding, 0) << "both tables given back";
    EXPECT_EQ(r.Key()->state, 1u);
  }
}

TEST(ScalerFont, RequiredTablesMissingAnswer315) {
  for (const char* tag : {"head", "hhea", "maxp"}) {
    Sfnt s = Font();
    s.tables.erase(tag);
    Rig r(s.Bytes());
    ASSERT_EQ(r.Start(), 0);
    EXPECT_EQ(LoadScalerFont(&r.input, &r.output), 315) << tag;
    // When hhea is missing, head is still held as the step gives up, so this also checks that it
    // is released on the error path.
    EXPECT_EQ(r.outstanding, 0) << tag;
  }
}

TEST(ScalerFont, ReadsHeadHheaAndMaxp) {
  Rig r(Sfnt::Basic(1000, 5, {500, 600}, {1, 2, 3, 4, 5}, 0x000B).Bytes());
  ASSERT_EQ(r.Start(), 0);
  ASSERT_EQ(r.Load(), 0);
  ScalerKey* k = r.Key();
  EXPECT_EQ(k->unitsPerEm, 1000);
  EXPECT_EQ(k->headFlags, 0x000B);
  EXPECT_EQ(k->numberOfHMetrics, 2);
  EXPECT_EQ(k->maxp[kMaxpNumGlyphs], 5);
  EXPECT_EQ(k->maxp[kMaxpPoints], 20);
  EXPECT_EQ(k->maxp[kMaxpComponentDepth], 1);
  EXPECT_EQ(r.output.largestBound, 1800 * 65536) << "largest of |xMin|, |yMin|, |xMax|, |yMax|";
  EXPECT_EQ(k->fontProgramPending, 1);
  EXPECT_EQ(k->sfnt.tables[kTableCvt], -1);
}

// The work sizes hang only on maxp and the cvt length (odd bytes dropped).
TEST(ScalerFont, WorkSizesFollowMaxpAndCvt) {
  // Loads a fresh font and returns its font and glyph work sizes. A negative cvtBytes leaves the
  // cvt table out altogether, which must give the same sizes as an empty one.
  auto sizes = [](int32_t cvtBytes, int32_t maxPoints) {
    Sfnt s = Font();
    if (cvtBytes >= 0) s.tables["cvt "] = std::vector<uint8_t>(static_cast<size_t>(cvtBytes), 0);
    // Byte 6 of maxp is value index 3, kMaxpPoints.
    tttest::Set16(s.tables["maxp"], 6, maxPoints);
    s.tables["name"] = std::vector<uint8_t>(40, 1);  // other tables change nothing
    Rig r(s.Bytes());
    EXPECT_EQ(r.Start(), 0);
    EXPECT_EQ(r.Load(), 0);
    return std::pair<uint32_t, uint32_t>{r.output.fontWorkSize, r.output.glyphWorkSize};
  };
  auto none = sizes(-1, 20);
  EXPECT_EQ(sizes(0, 20), none);
  EXPECT_EQ(sizes(1, 20), none);
  // 128 is a multiple of 8, so the padding of the later areas stays the same and the difference is
  // exact.
  EXPECT_EQ(sizes(64, 20).first, none.first + 128) << "32 entries of 4 bytes";
  EXPECT_EQ(sizes(65, 20), sizes(64, 20));
  EXPECT_EQ(sizes(64, 20).second, none.second);
  // 180 more points in six arrays of 4-byte values. The size grows by more than that because the
  // touch and on-curve bytes are added too.
  EXPECT_GT(sizes(-1, 200).second, none.second + 180 * 4 * 6);
  EXPECT_EQ(sizes(-1, 200).first, none.first);
  EXPECT_EQ(none.first % 4, 0u);
  EXPECT_EQ(none.second % 4, 0u);
}

TEST(ScalerGlyph, IndexBelowNumGlyphsOnly) {
  Rig r(Font().Bytes());
  ASSERT_EQ(r.Start(), 0);
  ASSERT_EQ(r.Load(), 0);
  ASSERT_EQ(r.Transform(F(12), 0, 0, F(-12)), 0);
  EXPECT_EQ(r.Select(4), 0);
  EXPECT_EQ(r.output.glyphIndex, 4);
  EXPECT_EQ(r.Select(5), 266);
  EXPECT_EQ(r.Select(0x7FFF), 266);
  r.input.glyphRequest = 65;  // a character code: no mapping is installed
  EXPECT_EQ(SelectScalerGlyph(&r.input, &r.output), 266);
}

TEST(ScalerZone, LayoutOfArrays) {
  // Five points take 20 bytes in each 32-bit array, so the six arrays run from 24 to 144; the five
  // on-curve bytes then end at 149.
  ZoneLayout l = LayoutZone(5, 2, 8);
  EXPECT_EQ(l.touch, 8u);
  EXPECT_EQ(l.starts, 16u) << "5 flag bytes padded to 4";
  EXPECT_EQ(l.ends, 20u);
  EXPECT_EQ(l.originalX, 24u);
  EXPECT_EQ(l.originalY, 44u);
  EXPECT_EQ(l.currentY, 124u);
  EXPECT_EQ(l.onCurve, 144u);
  EXPECT_EQ(l.end, 150u) << "149 rounded up to even";
}

}  // namespace QUOR_UNITY_ID
}  // namespace
