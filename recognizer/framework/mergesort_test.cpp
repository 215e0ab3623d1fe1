/*
 * Tests StableMergeSort for order and stability, for comparisons that contradict themselves, and
 * for the case without a merge buffer. Fixed seeds make each run repeat the same data.
 */
#include "recognizer/framework/mergesort.h"

#include <random>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// The original position, which the comparison ignores, so it reveals whether equal keys were
// swapped.
struct Keyed {
  int32_t key;
  int32_t order;
};

using MergeSortTest = RecTest;

TEST_F(MergeSortTest, SortsStablyAtEverySize) {
  std::mt19937 random(7);
  // Up to 16 items are sorted by insertion alone, and 17 is the first size that merges. 17 takes
  // one pass, so its result ends in the buffer and is copied back; 33 takes two and ends in the
  // array.
  for (int32_t n : {0, 1, 2, 15, 16, 17, 33, 100, 1000, 4097}) {
    std::vector<Keyed> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = {static_cast<int32_t>(random() % 10), i};
    StableMergeSort(v.data(), n, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    for (int32_t i = 1; i < n; ++i) {
      const Keyed& a = v[static_cast<size_t>(i - 1)];
      const Keyed& b = v[static_cast<size_t>(i)];
      ASSERT_TRUE(a.key < b.key || (a.key == b.key && a.order < b.order)) << n << " at " << i;
    }
  }
}

TEST_F(MergeSortTest, AnyComparisonKeepsEveryItemInPlace) {
  std::mt19937 random(11);
  for (int32_t n : {5, 40, 500}) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    StableMergeSort(v.data(), n, [&](int32_t, int32_t) { return random() % 2 == 0; });
    std::vector<int32_t> seen(static_cast<size_t>(n), 0);
    // Each value must turn up exactly once: a bad comparison may spoil the order but may not lose
    // or repeat an item.
    for (int32_t x : v) {
      ASSERT_TRUE(x >= 0 && x < n);
      ++seen[static_cast<size_t>(x)];
    }
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1);
  }
  // Without room for the merge buffer it still sorts, in place.
  std::vector<int32_t> v = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 13, 12, 10, 15, 14, 19, 17, 18, 16};
  // The list has 20 items because 16 or fewer would never ask for a buffer, and the failure would
  // not be reached.
  PoolFailNthAllocation(GetDefaultPool(), 1);
  StableMergeSort(v.data(), static_cast<int32_t>(v.size()), [](int32_t a, int32_t b) { return a < b; });
  for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], static_cast<int32_t>(i));
}

}  // namespace
