// Tests of the averaging downsample: split weights, the vertical step, normalisation and the store.
#include "pdfout/images/samples/averaging.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Sums of one row per component.
struct Sums {
  // These vectors own the arrays that sums points into; a copied object would still point at the
  // arrays of the original.
  std::vector<uint32_t> v[4];
  RowSums sums;
  // The odd default fill exposes a kernel that adds to a sum before assigning it. Accumulation
  // targets are built with 0 instead.
  explicit Sums(int32_t T, uint32_t fill = 0xDEAD) {
    for (int c = 0; c < 4; ++c) {
      v[c].assign(size_t(T), fill);
      sums.c[c] = v[c].data();
    }
  }
};

RowPlanes Planes(const uint8_t* a, const uint8_t* b = nullptr, const uint8_t* c = nullptr, const uint8_t* d = nullptr) {
  return RowPlanes{{a, b, c, d}};
}

TEST(Averaging, HorizontalSplitsTable) {
  struct Case {
    const char* name;
    int32_t depth;
    std::vector<uint8_t> row;
    int32_t S, T;
    std::vector<uint32_t> sums;
  };
  // Five into two, traced: 10 opens sum 0 and 20 joins it, 30 splits into 15 and 15, then 40 and
  // 50 join sum 1, giving 45 and 105. In the 12-bit row the samples are 0xABC, 0x123 and 0x456, of
  // which the top 8 bits count.
  const Case cases[] = {
      {"middle sample split half and half", 8, {30, 60, 90}, 3, 2, {60, 120}},
      {"five into two", 8, {10, 20, 30, 40, 50}, 5, 2, {45, 105}},
      {"as wide as the target copies", 8, {7, 9, 11}, 3, 3, {7, 9, 11}},
      {"12-bit takes the top 8 bits, odd count", 12, {0xAB, 0xC1, 0x23, 0x45, 0x60}, 3, 3, {0xAB, 0x12, 0x45}},
      {"1-bit widens to 255", 1, {0xA0}, 4, 2, {255, 255}},
      {"2-bit widens by 85", 2, {0x1B}, 4, 2, {85, 425}},
      {"4-bit widens by 17", 4, {0x1F}, 2, 1, {17 + 255}},
  };
  for (const Case& c : cases) {
    Sums s(c.T);
    SelectAveragingKernel(c.depth, 1, true)(c.S, c.T, Planes(c.row.data()), s.sums);
    for (size_t k = 0; k < c.sums.size(); ++k) EXPECT_EQ(s.v[0][k], c.sums[k]) << c.name << " sum " << k;
  }
}

TEST(Averaging, EveryComponentHasItsOwnSums) {
  // Four planar components of three samples each into two targets.
  const uint8_t p0[] = {30, 60, 90}, p1[] = {10, 20, 40}, p2[] = {0, 0, 255}, p3[] = {255, 255, 255};
  Sums planar(2);
  SelectAveragingKernel(8, 4, false)(3, 2, Planes(p0, p1, p2, p3), planar.sums);
  EXPECT_EQ(planar.v[0][1], 120u);
  // The middle sample 20 gives 10 to each side, and 10 + 40 is 50.
  EXPECT_EQ(planar.v[1][1], 50u);
  EXPECT_EQ(planar.v[2][1], 255u);
  // Half of 255 rounds up to 128 on both sides, so each sum is 255 + 128 = 383, and the two
  // together exceed the three samples by one.
  EXPECT_EQ(planar.v[3][0], 383u);
  EXPECT_EQ(planar.v[3][1], 383u);
  // The same pixels interleaved give the same sums.
  uint8_t row[12];
  for (int j = 0; j < 3; ++j) {
    row[4 * j] = p0[j];
    row[4 * j + 1] = p1[j];
    row[4 * j + 2] = p2[j];
    row[4 * j + 3] = p3[j];
  }
  Sums inter(2);
  SelectAveragingKernel(8, 4, true)(3, 2, Planes(row), inter.sums);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(inter.v[c], planar.v[c]) << c;
  // Three planar components read plane c for component c.
  Sums three(2);
  // The fourth plane stays null here, so the three-component kernel must not touch it.
  SelectAveragingKernel(8, 3, false)(3, 2, Planes(p0, p1, p2), three.sums);
  EXPECT_EQ(three.v[2][1], 255u);
  EXPECT_EQ(three.v[1][0], 20u);
  EXPECT_EQ(SelectAveragingKernel(3, 1, true), nullptr);
  EXPECT_EQ(SelectAveragingKernel(16, 3, false), nullptr);
}

// Collects emitted rows at 8 bits.
struct Collected {
  int32_t T, components, depth;
  bool invert;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint32_t> scales;
  // Matches the emit member of AveragedRowSink, with data carrying the collector itself. The sums
  // are stored at once because target is reused for the next row.
  static void Emit(void* data, const RowSums& target, uint32_t scale) {
    auto* self = static_cast<Collected*>(data);
    // One byte more than the row needs, preset to 0x5A, shows whether the store writes past its
    // end; it stays in the collected row.
    std::vector<uint8_t> out(RowBytesFor(uint32_t(self->T * self->components), self->depth) + 1, 0x5A);
    EmitAveragedRow(target, self->T, self->components, scale, self->depth, self->invert, out.data());
    self->rows.push_back(out);
    self->scales.push_back(scale);
  }
};

TEST(Averaging, ThreeByTwoExample) {
  const uint8_t r0[] = {30, 60, 90}, r1[] = {90, 60, 30};
  Sums rowSums(2), target(2, 0);
  // Source rows 1 unit high into target rows of 2 units, two samples of one component.
  AveragingRows g{1, 2, 2, 1, AveragingScale(3, 2, 1, 2)};
  EXPECT_EQ(g.scale, 21846u);
  Collected out{2, 1, 8, false, {}, {}};
  AveragedRowSink sink{&Collected::Emit, &out};
  AveragingKernel k = SelectAveragingKernel(8, 1, true);
  k(3, 2, Planes(r0), rowSums.sums);
  // Row 1 ends at 1 unit, equal to t, so it only opens the target with 60 and 120.
  AccumulateAverageRows(g, 1, rowSums.sums, target.sums, sink);
  EXPECT_TRUE(out.rows.empty());
  k(3, 2, Planes(r1), rowSums.sums);
  // Row 2 ends at remainder 0: its sums 120 and 60 are added and the row is emitted. The target is
  // not cleared afterwards, so the totals of 180 can still be read below.
  AccumulateAverageRows(g, 2, rowSums.sums, target.sums, sink);
  EXPECT_EQ(target.v[0][0], 180u);
  EXPECT_EQ(target.v[0][1], 180u);
  ASSERT_EQ(out.rows.size(), 1u);
  EXPECT_EQ(out.rows[0][0], 60);
  EXPECT_EQ(out.rows[0][1], 60);
  EXPECT_EQ(out.rows[0][2], 0x5A) << "nothing past the row";
  // The last source row ended exactly on a target edge, so nothing is left to emit.
  EXPECT_FALSE(FinishAverageRows(g, 2, target.sums, sink));
}

TEST(Averaging, PartialLastRowIsNormalisedByItsArea) {
  // Five rows of 200 at 2:5 reach into a third target row by 0 units at the
  // end (5 x 2 mod 5 = 0); seven rows reach 4 units into the third row.
  for (uint32_t rows : {5u, 7u, 3u}) {
    const uint8_t r[] = {200, 200, 200, 200};
    Sums rowSums(2), target(2, 0);
    AveragingRows g{2, 5, 2, 1, AveragingScale(4, 2, 2, 5)};
    Collected out{2, 1, 8, false, {}, {}};
    AveragedRowSink sink{&Collected::Emit, &out};
    for (uint32_t i = 1; i <= rows; ++i) {
      // rowSums is reused without a reset, since the kernel assigns each sum before adding to it.
      SelectAveragingKernel(8, 1, true)(4, 2, Planes(r), rowSums.sums);
      AccumulateAverageRows(g, i, rowSums.sums, target.sums, sink);
    }
    bool partial = FinishAverageRows(g, rows, target.sums, sink);
    EXPECT_EQ(partial, (rows * 2) % 5 != 0) << rows;
    // The count of target rows touched, rounded up: 5 source rows give 2, 7 give 3, and 3 give 2.
    EXPECT_EQ(out.rows.size(), size_t((rows * 2 - 1) / 5 + 1)) << rows;
    for (const auto& row : out.rows) {
      // Truncation costs one step: a full target sums to 1000 and the scale is 13107, which gives
      // 199.
      EXPECT_NEAR(row[0], 200, 1) << rows;
      EXPECT_NEAR(row[1], 200, 1) << rows;
    }
  }
}

TEST(Averaging, StoreClampsPacksAndInverts) {
  std::vector<uint32_t> big = {70000, 100, 300, 0, 255};
  RowSums sums{{big.data(), nullptr, nullptr, nullptr}};
  uint8_t out[4] = {0x77, 0x77, 0x77, 0x77};
  EmitAveragedRow(sums, 1, 1, 65536u, 8, false, out);
  EXPECT_EQ(out[0], 255) << "a value above 255 is stored as 255";
  // Five 4-bit values: 255 0 255 0 255 -> F0 F0 F0 with the last low nibble 0; inverted 0F 0F 0F.
  std::vector<uint32_t> row = {255, 0, 300, 0, 255};
  RowSums s{{row.data(), nullptr, nullptr, nullptr}};
  EmitAveragedRow(s, 5, 1, 65536u, 4, false, out);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[2], 0xF0);
  // Five 4-bit values fill two and a half bytes, so the row takes three and the fourth stays as it
  // was.
  EXPECT_EQ(out[3], 0x77);
  EmitAveragedRow(s, 5, 1, 65536u, 4, true, out);
  EXPECT_EQ(out[0], 0x0F);
  EXPECT_EQ(out[2], 0x0F) << "the low nibble after the last value is set by the complement";
  EXPECT_EQ(out[3], 0x77);
  // 1 bit: top bits, components in order.
  std::vector<uint32_t> a = {200, 10, 130}, b = {0, 255, 127};
  RowSums two{{a.data(), b.data(), nullptr, nullptr}};
  EmitAveragedRow(two, 3, 2, 65536u, 1, false, out);
  EXPECT_EQ(out[0], 0x98);  // 1 0 0 1 1 0 then zeros
}

}  // namespace
