// The arithmetic tables: the cases they are known by, and every entry
// against a computation of its own (integer loops, no floating point where
// the rule allows).
#include "recognizer/image/arithtables.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ArithmeticTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tables_ = std::make_unique<ArithmeticTables>();
    ASSERT_EQ(BuildArithmeticTables(tables_.get()), kStatusOk);
  }
  // Moves an index from -599 to 598 onto the array's 0 to 1197.
  int32_t SignedRoot(int32_t i) const { return tables_->signedRoots[kSignedRootZero + i]; }
  std::unique_ptr<ArithmeticTables> tables_;
};

TEST_F(ArithmeticTablesTest, KnownCases) {
  const ArithmeticTables& t = *tables_;
  struct Row {
    const char* name;
    int32_t got, expected;
  };
  const Row rows[] = {
      {"bits of 4095", t.bitCounts[4095], 11},   {"bits of 2048", t.bitCounts[2048], 0},
      {"bits of 2047", t.bitCounts[2047], 11},   {"bits of 0x555", t.bitCounts[0x555], 6},
      {"root 0", t.squareRoots[0], 1},           {"root 3", t.squareRoots[3], 1},
      {"root 4", t.squareRoots[4], 2},           {"root 1499", t.squareRoots[1499], 38},
      {"signed root 1", SignedRoot(1), 2},       {"signed root -1", SignedRoot(-1), -2},
      {"signed root 0", SignedRoot(0), 0},       {"signed root 598", SignedRoot(598), 53},
      {"signed root -599", SignedRoot(-599), -53}, {"signed root 25", SignedRoot(25), 11},
      {"minmod (10, 13)", t.minmod[10][13], 2},  {"minmod (3, 6)", t.minmod[3][6], -2},
      {"minmod (3, 12)", t.minmod[3][12], 0},    {"minmod (8, 8)", t.minmod[8][8], 0},
      {"minmod (15, 9)", t.minmod[15][9], 1},    {"minmod (0, 8)", t.minmod[0][8], 0},
      {"mask 12", static_cast<int32_t>(t.lowMasks[12]), 4095}, {"mask 1", static_cast<int32_t>(t.lowMasks[1]), 1},
      {"triangular 33", t.triangular[33], 528},  {"centred square 0", t.centredSquares[0], 64},
      {"sum of squares 31", t.sumsOfSquares[31], 10416},
      {"packed triangular 5", static_cast<int32_t>(t.packedTriangular[5]), (5 << 18) | 10},
  };
  // The name tells which table and index failed, as the loop reports the same source line for all
  // rows.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.name;
}

TEST_F(ArithmeticTablesTest, EveryEntryFollowsItsRule) {
  const ArithmeticTables& t = *tables_;
  for (int32_t i = 0; i < 4096; ++i) {
    int32_t bits = 0;
    // Counts bits 0 to 10 one by one, so bit 11 is left out here too: 2048 gives 0.
    for (int32_t b = 0; b <= 10; ++b) bits += (i >> b) & 1;
    ASSERT_EQ(t.bitCounts[i], bits) << i;
  }
  for (int32_t k = 0; k < 13; ++k) ASSERT_EQ(t.lowMasks[k], (1u << k) - 1u) << k;
  for (int32_t i = 0; i < 34; ++i) {
    // Rebuilt from nothing for each i in signed arithmetic; the casts to unsigned bring it to the
    // builder's wrapped form. For i = 1, s is -16 and q is 256, which gives (272 << 16) | 256.
    int32_t s = 0, q = 0;
    for (int32_t j = 0; j < i; ++j) {
      s += j - 16;
      q += (j - 16) * (j - 16);
    }
    ASSERT_EQ(t.centredMoments[i], (static_cast<uint32_t>(q - s) << 16) | static_cast<uint32_t>(q)) << i;
    ASSERT_EQ(t.triangular[i], i * (i - 1) / 2) << i;
  }
  // Starts at 1 because entry 0 holds 1, and 1 x 1 <= 0 would fail.
  for (int32_t i = 1; i < 1500; ++i) {
    const int32_t r = t.squareRoots[i];
    ASSERT_TRUE(r * r <= i && (r + 1) * (r + 1) > i) << i;
  }
  // 2.2 sqrt(i) truncated is the largest m with m^2 <= 4.84 i, that is 25 m^2 <= 121 i.
  for (int32_t i = 1; i <= 599; ++i) {
    // Whole numbers leave no rounding doubt at exact roots: for i = 25, 25 x 11 x 11 = 3025 = 121
    // x 25, so m is 11 and not 10.
    int32_t m = 0;
    while (25 * (m + 1) * (m + 1) <= 121 * i) ++m;
    // The map stops at 598 on the positive side; SignedRoot(599) would read index 1198, one past
    // the end.
    if (i <= 598) ASSERT_EQ(SignedRoot(i), m) << i;
    ASSERT_EQ(SignedRoot(-i), -m) << -i;
  }
  // The closed form of the running sum: for 31, 31 x 32 x 63 / 6 = 10416.
  for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(t.sumsOfSquares[i], i * (i + 1) * (2 * i + 1) / 6) << i;
}

}  // namespace
