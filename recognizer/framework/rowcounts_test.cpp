#include "recognizer/framework/rowcounts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Offset lists at row 1: a step of 4 bytes holds a count and one offset, so
// every list here is empty or holds a single offset; list k lies k steps
// after the centre, list -k k steps before it.
struct Lists {
  std::vector<int16_t> words = std::vector<int16_t>(2 * 17 + 2, 0);
  int16_t* Centre() { return words.data() + 2 * 8; }
  void Set(int k, int16_t offset) {  // k in -8..8, not 0
    int16_t* list = Centre() + 2 * k;
    list[0] = 1;
    list[1] = offset;
  }
};

TEST(RowCountsTest, EmptyListsGiveZero) {
  Lists lists;
  float values[4] = {5, 6, 7, 8};
  float out = -1;
  CombineRowCountsReal(values, lists.Centre(), &out, 1);
  EXPECT_EQ(out, 0.0f);
  int32_t counters[4] = {5, 6, 7, 8};
  EXPECT_EQ(CombineRowCounts(counters, lists.Centre(), 1, 0), 0);
}

TEST(RowCountsTest, RealWeightsEachList) {
  // A single value 1 in forward list k gives the weight of s(k).
  // e = s5 - s7 + s1 + s3; g = s3 + s6 + s2; h = s5 + s6 + s4; c = s7 + s8;
  // r = 8c + 4h + 2g + e: s1 1, s2 2, s3 2+1=3, s4 4, s5 4+1=5, s6 4+2=6, s7 8-1=7, s8 8.
  const float expect[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    Lists lists;
    float values[2] = {0, 1};
    lists.Set(k, 4);  // byte offset of values[1]
    float out = 0;
    CombineRowCountsReal(values, lists.Centre(), &out, 1);
    EXPECT_EQ(out, expect[k]);
    Lists back;
    back.Set(-k, 4);
    CombineRowCountsReal(values, back.Centre(), &out, 1);
    EXPECT_EQ(out, -expect[k]);
  }
}

TEST(RowCountsTest, LanesStayApart) {
  // c = s8 = 8 in the low lane and 16 in the high lane, from forward list 8;
  // a backward value in list 1 makes the low lane of e negative without
  // borrowing from the high lane.
  Lists lists;
  int32_t counters[3] = {0, (16 << 16) | 8, 3};
  lists.Set(8, 4);
  lists.Set(-1, 8);
  // low: e = -3 -> /2 = -2 (arithmetic) -> /2 = -1 -> /2 = -1; + c 8 = 7
  // high: e = 0 -> 0; + c 16 = 16
  int32_t r = CombineRowCounts(counters, lists.Centre(), 1, 0);
  EXPECT_EQ(static_cast<int16_t>(r & 0xFFFF), 7);
  EXPECT_EQ((r >> 16) & 0x7FFF, 16);
  // A bias adds to the low lane.
  r = CombineRowCounts(counters, lists.Centre(), 1, 5);
  EXPECT_EQ(static_cast<int16_t>(r & 0xFFFF), 12);
  // A negative low lane reads as negative in the low 16 bits.
  Lists neg;
  neg.Set(-8, 4);
  r = CombineRowCounts(counters, neg.Centre(), 1, 0);
  EXPECT_EQ(static_cast<int16_t>(r & 0xFFFF), -8);
}

}  // namespace
