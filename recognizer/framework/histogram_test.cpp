/*
 * Checks the histogram's growth, statistics, clearing, merging and stored form against figures
 * worked out by hand, then the same operations when memory or the stream fails. Counts come from
 * the utility pool, so the fixture makes the pools before a histogram is filled, and
 * PoolFailNthAllocation picks the allocation that fails. Stored forms pass through an in-memory
 * stream whose bytes can be compared or cut short.
 */
#include "recognizer/framework/histogram.h"

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class HistogramTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

// A failed ASSERT here ends this helper, not the calling test, which runs on with the values added
// so far.
void AddAll(kwHistogram& h, std::initializer_list<int32_t> values) {
  for (int32_t v : values) ASSERT_EQ(h.Add(v), kStatusOk) << v;
}

// Builds the expected bytes lowest byte first: 3 becomes 03 00 00 00 and -3 becomes FD FF FF FF.
std::string Le32(std::initializer_list<int32_t> values) {
  std::string out;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return out;
}

TEST_F(HistogramTest, FirstValueAllocatesRoomAroundIt) {
  struct Case {
    int32_t value, lower, upper;
  } cases[] = {{5, 2, 8}, {4, 1, 7}, {3, 0, 6}, {2, 0, 5}, {1, 0, 4}, {0, 0, 3}, {-4, -4, -1},
               {INT32_MAX, INT32_MAX - 3, INT32_MAX}};
  // A positive value gets three slots on both sides, cut at 0 below and at INT32_MAX above; 0 and
  // -4 get room above only.
  for (const Case& c : cases) {
    kwHistogram h;
    EXPECT_FALSE(h.HasCounts());
    ASSERT_EQ(h.Add(c.value), kStatusOk);
    EXPECT_TRUE(h.HasCounts());
    EXPECT_EQ(h.LowerBound(), c.lower) << c.value;
    EXPECT_EQ(h.UpperBound(), c.upper) << c.value;
    EXPECT_EQ(h.CountOf(c.value), 1);
    EXPECT_EQ(h.GetMin(), c.value);
    EXPECT_EQ(h.GetMax(), c.value);
  }
}

TEST_F(HistogramTest, GrowingKeepsTheCountsInPlace) {
  kwHistogram h;
  // The first 5 makes room for 2 .. 8, which takes in 6. Then 20 stretches the top, and -10 moves
  // the old counts up by 12 slots.
  AddAll(h, {5, 5, 6});
  ASSERT_EQ(h.Add(20), kStatusOk);
  EXPECT_EQ(h.LowerBound(), 2);
  EXPECT_EQ(h.UpperBound(), 20);
  ASSERT_EQ(h.Add(-10), kStatusOk);
  EXPECT_EQ(h.LowerBound(), -10);
  EXPECT_EQ(h.UpperBound(), 20);
  EXPECT_EQ(h.CountOf(5), 2);
  EXPECT_EQ(h.CountOf(6), 1);
  EXPECT_EQ(h.CountOf(20), 1);
  EXPECT_EQ(h.CountOf(-10), 1);
  EXPECT_EQ(h.CountOf(7), 0);
  EXPECT_EQ(h.GetMin(), -10);
  EXPECT_EQ(h.GetMax(), 20);
  EXPECT_EQ(h.NumberOfValues(), 5);
  EXPECT_EQ(h.Sum(), 26);
  // Covered already: nothing moves.
  EXPECT_EQ(h.EnsureRange(0, 3), kStatusOk);
  EXPECT_EQ(h.LowerBound(), -10);
  EXPECT_EQ(h.EnsureRange(4, 3), kStatusBadArgument);
}

TEST_F(HistogramTest, MeanModeAndMedian) {
  struct Case {
    std::vector<int32_t> values;
    float mean, mode, median;
  } cases[] = {
      {{3, 1, 2, 3, 2}, 2.2f, 2.5f, 2.25f},  // 2 and 3 tie for the mode
      {{7}, 7.0f, 7.0f, 7.0f},
      {{1, 1, 5}, 7.0f / 3, 1.0f, 1.25f},
      {{0, 10}, 5.0f, 5.0f, 0.5f},
      {{-6, -6, -2, 4}, -2.5f, -6.0f, -5.5f},
  };
  // The median interpolates inside a value's slot. For {1, 1, 5} half is 1.5 and v = 1 brings the
  // running count to 2, so 1 - 0.5 / 2 + 0.5 = 1.25; for {0, 10} half is met exactly at 0, which
  // gives its upper edge, 0.5.
  for (const Case& c : cases) {
    kwHistogram h;
    for (int32_t v : c.values) ASSERT_EQ(h.Add(v), kStatusOk);
    EXPECT_FLOAT_EQ(h.Mean(), c.mean) << c.values.size();
    EXPECT_FLOAT_EQ(h.Mode(), c.mode) << c.values.size();
    EXPECT_FLOAT_EQ(h.Median(), c.median) << c.values.size();
    // 15 is the four cache bits together: the limits from Add and one bit from each of the three
    // calls above.
    EXPECT_EQ(h.Flags(), 15u);
  }
  kwHistogram empty;
  EXPECT_EQ(empty.Mean(), 0.0f);
  EXPECT_EQ(empty.Mode(), 0.0f);
  EXPECT_EQ(empty.Median(), 0.0f);
}

TEST_F(HistogramTest, AddingDropsTheCachedResults) {
  kwHistogram h;
  AddAll(h, {1, 2, 2});
  EXPECT_FLOAT_EQ(h.Mean(), 5.0f / 3);
  EXPECT_FLOAT_EQ(h.Mode(), 2.0f);
  AddAll(h, {9, 9, 9});
  // The mean and mode cached above must not survive the adds; the bit of the limits is the one
  // that stays.
  EXPECT_EQ(h.Flags(), kwHistogram::kMinMaxValid);
  EXPECT_FLOAT_EQ(h.Mean(), 32.0f / 6);
  EXPECT_FLOAT_EQ(h.Mode(), 9.0f);
  // Half of six values is 3, met exactly at v = 2, hence 2 + 0.5.
  EXPECT_FLOAT_EQ(h.Median(), 2.5f);
}

TEST_F(HistogramTest, ClearRange) {
  kwHistogram whole;
  AddAll(whole, {1, 2, 2, 3, 3});
  int32_t lower = whole.LowerBound(), upper = whole.UpperBound();
  // The range is clamped to the array, so the widest one possible walks just its few slots; the
  // array itself stays.
  EXPECT_EQ(whole.ClearRange(INT32_MIN, INT32_MAX), kStatusOk);
  EXPECT_TRUE(whole.HasCounts());
  EXPECT_EQ(whole.LowerBound(), lower);
  EXPECT_EQ(whole.UpperBound(), upper);
  EXPECT_EQ(whole.NumberOfValues(), 0);
  EXPECT_EQ(whole.Sum(), 0);
  EXPECT_EQ(whole.Mean(), 0.0f);
  EXPECT_EQ(whole.UpdateMinMax(), kStatusBadArgument);
  EXPECT_EQ(whole.GetMin(), INT32_MAX);
  EXPECT_EQ(whole.GetMax(), INT32_MIN);
  // The kept array takes values again.
  ASSERT_EQ(whole.Add(2), kStatusOk);
  EXPECT_EQ(whole.LowerBound(), lower);
  EXPECT_EQ(whole.GetMin(), 2);
  EXPECT_EQ(whole.GetMax(), 2);

  kwHistogram part;
  AddAll(part, {1, 2, 2, 3, 3});
  EXPECT_FLOAT_EQ(part.Mean(), 2.2f);
  // Both threes go, which takes the number from 5 to 3 and the sum from 11 to 5.
  EXPECT_EQ(part.ClearRange(3, 100), kStatusOk);
  EXPECT_EQ(part.Flags(), 0u);
  EXPECT_EQ(part.NumberOfValues(), 3);
  EXPECT_EQ(part.Sum(), 5);
  EXPECT_EQ(part.GetMax(), 2);
  EXPECT_EQ(part.GetMin(), 1);
  EXPECT_FLOAT_EQ(part.Mean(), 5.0f / 3);
  EXPECT_FLOAT_EQ(part.Mode(), 2.0f);

  kwHistogram none;
  EXPECT_EQ(none.ClearRange(0, 10), kStatusOk);
  EXPECT_FALSE(none.HasCounts());
}

TEST_F(HistogramTest, AddHistogram) {
  kwHistogram a, b, empty;
  AddAll(a, {1, 2});
  AddAll(b, {10, 10});
  ASSERT_EQ(a.AddHistogram(b), kStatusOk);
  EXPECT_EQ(a.GetMin(), 1);
  EXPECT_EQ(a.GetMax(), 10);
  EXPECT_EQ(a.NumberOfValues(), 4);
  EXPECT_EQ(a.Sum(), 23);
  EXPECT_EQ(a.CountOf(10), 2);
  EXPECT_EQ(a.CountOf(2), 1);
  EXPECT_FLOAT_EQ(a.Mode(), 10.0f);
  ASSERT_EQ(a.AddHistogram(empty), kStatusOk);
  EXPECT_EQ(a.NumberOfValues(), 4);
  ASSERT_EQ(empty.AddHistogram(a), kStatusOk);
  EXPECT_EQ(empty.NumberOfValues(), 4);
  EXPECT_EQ(empty.CountOf(1), 1);
  EXPECT_EQ(empty.GetMax(), 10);
  // Adding a histogram to itself must double it: the number goes from 4 to 8 and the sum from 23
  // to 46.
  ASSERT_EQ(a.AddHistogram(a), kStatusOk);
  EXPECT_EQ(a.NumberOfValues(), 8);
  EXPECT_EQ(a.Sum(), 46);
  EXPECT_EQ(a.CountOf(10), 4);
  // An other whose smallest and largest are out of date after a clear.
  kwHistogram c;
  AddAll(c, {4, 5, 6});
  // Clearing 6 leaves the stored largest at 6 with its bit off, so AddHistogram has to scan to
  // find 5.
  c.ClearRange(6, 6);
  kwHistogram d;
  ASSERT_EQ(d.AddHistogram(c), kStatusOk);
  EXPECT_EQ(d.GetMax(), 5);
  EXPECT_EQ(d.NumberOfValues(), 2);
}

TEST_F(HistogramTest, ConstructorAndReset) {
  kwHistogram h(-5, 5);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_TRUE(h.HasCounts());
  EXPECT_EQ(h.LowerBound(), -5);
  EXPECT_EQ(h.UpperBound(), 5);
  EXPECT_EQ(h.NumberOfValues(), 0);
  AddAll(h, {-5, 0, 5, 5});
  EXPECT_EQ(h.LowerBound(), -5);
  h.Reset(false);
  EXPECT_TRUE(h.HasCounts());
  EXPECT_EQ(h.CountOf(5), 0);
  EXPECT_EQ(h.NumberOfValues(), 0);
  EXPECT_EQ(h.GetMax(), INT32_MIN);
  h.Reset(true);
  EXPECT_FALSE(h.HasCounts());

  // The next allocation from this pool fails, which is the one for the constructor's counts.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  kwHistogram failed(0, 10);
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_FALSE(failed.HasCounts());
}

TEST_F(HistogramTest, OutOfMemoryLeavesTheHistogramAsItWas) {
  kwHistogram h;
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_EQ(h.Add(5), kStatusNoMemory);
  EXPECT_FALSE(h.HasCounts());
  EXPECT_EQ(h.NumberOfValues(), 0);
  AddAll(h, {5, 6});
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  // 5 and 6 fit in 2 .. 8, so 50 is the first value to need a larger array; when that cannot be
  // had, the old counts and figures stand.
  EXPECT_EQ(h.Add(50), kStatusNoMemory);
  EXPECT_EQ(h.UpperBound(), 8);
  EXPECT_EQ(h.NumberOfValues(), 2);
  EXPECT_EQ(h.Sum(), 11);
  EXPECT_EQ(h.GetMax(), 6);
  EXPECT_EQ(h.CountOf(5), 1);
  kwHistogram other;
  AddAll(other, {100});
  // Set after the other has its array, so the allocation that fails is the one that would stretch
  // h to 100.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_EQ(h.AddHistogram(other), kStatusNoMemory);
  EXPECT_EQ(h.NumberOfValues(), 2);
  EXPECT_EQ(h.GetMax(), 6);
}

TEST_F(HistogramTest, StoredForm) {
  kwHistogram h;
  AddAll(h, {3, 1, 2, 3, 2, 2});
  MemoryStream out;
  ASSERT_EQ(h.WriteTo(out), kStatusOk);
  // Three positions, smallest 1, largest 3, then the counts of 1, 2 and 3; the spare slots of the
  // array are not stored.
  EXPECT_EQ(out.bytes, Le32({3, 1, 3, 1, 3, 2}));

  kwHistogram back;
  AddAll(back, {-50, 70});  // replaced by what is read
  MemoryStream in;
  in.bytes = out.bytes;
  ASSERT_EQ(back.ReadFrom(in), kStatusOk);
  EXPECT_EQ(in.at, in.bytes.size());
  EXPECT_EQ(back.NumberOfValues(), 6);
  EXPECT_EQ(back.Sum(), 13);
  EXPECT_EQ(back.GetMin(), 1);
  EXPECT_EQ(back.GetMax(), 3);
  EXPECT_EQ(back.CountOf(2), 3);
  EXPECT_EQ(back.CountOf(-50), 0);
  EXPECT_FLOAT_EQ(back.Median(), h.Median());

  // Empty: the count alone; reading it empties.
  kwHistogram empty;
  MemoryStream none;
  ASSERT_EQ(empty.WriteTo(none), kStatusOk);
  EXPECT_EQ(none.bytes, Le32({0}));
  none.at = 0;
  ASSERT_EQ(back.ReadFrom(none), kStatusOk);
  EXPECT_EQ(back.NumberOfValues(), 0);
  EXPECT_FALSE(back.HasCounts());

  // One value read back gets the room a first value gets.
  MemoryStream one;
  one.bytes = Le32({1, 7, 7, 4});
  ASSERT_EQ(back.ReadFrom(one), kStatusOk);
  // The 7 is stored with a count of 4, so the number is 4 and the sum 4 * 7 = 28.
  EXPECT_EQ(back.LowerBound(), 4);
  EXPECT_EQ(back.UpperBound(), 10);
  EXPECT_EQ(back.NumberOfValues(), 4);
  EXPECT_EQ(back.Sum(), 28);
}

TEST_F(HistogramTest, BadStoredFormsAndFailingStreams) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no count", ""},
      {"no bounds", Le32({3, 1})},
      {"counts cut short", Le32({3, 1, 3, 1, 2})},
      {"count and bounds disagree", Le32({4, 1, 3, 1, 2, 2, 2})},
      {"bounds reversed", Le32({3, 3, 1, 1, 2, 2})},
      {"negative number of positions", Le32({-3, 1, 3, 1, 2, 2})},
      {"negative count", Le32({3, 1, 3, 1, -2, 2})},
      {"huge range without its counts", Le32({INT32_MAX, 0, INT32_MAX - 1, 5})},
  };
  // The last row passes the bounds check, as 0 .. INT32_MAX - 1 has INT32_MAX positions; it fails
  // at the second count, with room made for 1024.
  for (const Case& c : cases) {
    kwHistogram h;
    AddAll(h, {4});
    MemoryStream in;
    in.bytes = c.bytes;
    EXPECT_EQ(h.ReadFrom(in), kStatusFileFailed) << c.name;
    // The 4 added before is gone, since a read empties the histogram before it takes anything from
    // the stream.
    EXPECT_EQ(h.NumberOfValues(), 0) << c.name;
    EXPECT_EQ(h.CountOf(4), 0) << c.name;
  }
  kwHistogram h;
  AddAll(h, {1, 2});
  // {1, 2} is stored as five integers, so a stream that takes 0 to 3 writes fails at n, the
  // smallest, the largest or the first count.
  for (int ok = 0; ok < 4; ++ok) {
    MemoryStream out;
    out.writesLeft = ok;
    EXPECT_EQ(h.WriteTo(out), kStatusFileFailed) << ok;
  }
}

}  // namespace
