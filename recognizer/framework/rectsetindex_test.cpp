/*
 * Checks the index against a plain sorted walk: random rectangles go in and out, and both must
 * meet the same pointers in the same order. A second test makes a node allocation fail and expects
 * an unchanged index. The pools created in SetUp must exist first, since the nodes come from them.
 */
#include "recognizer/framework/rectsetindex.h"

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class RectIndexTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

bool InOrder(const kwRect* a, const kwRect* b) {
  return std::tie(a->top, a->left, a->bottom, a->right) < std::tie(b->top, b->left, b->bottom, b->right);
}

// What a walk over every member in order meets.
std::vector<kwRect*> Meeting(std::vector<kwRect*> held, const kwRect& r) {
  std::sort(held.begin(), held.end(), InOrder);
  std::vector<kwRect*> out;
  for (kwRect* m : held)
    if (m->top < r.bottom && m->bottom > r.top && m->left < r.right && m->right > r.left) out.push_back(m);
  return out;
}

std::vector<kwRect*> Visited(const kwRectIndex& index, const kwRect& r) {
  std::vector<kwRect*> out;
  index.VisitMeeting(r, [&](kwRect& m) {
    out.push_back(&m);
    return true;
  });
  return out;
}

// One in ten has its bottom at or above its top, one in ten is tall and narrow and so reaches past
// many later tops, and the rest are small. The largest edge is 300 + 400 = 700, so the casts lose
// nothing.
kwRect Random(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  int16_t t = pick(-20, 300), l = pick(-20, 300);
  switch (pick(0, 9)) {
    case 0: return kwRect(t, static_cast<int16_t>(t - pick(0, 20)), l, static_cast<int16_t>(l + pick(-5, 20)));
    case 1: return kwRect(t, static_cast<int16_t>(t + pick(100, 400)), l, static_cast<int16_t>(l + pick(1, 6)));
    default: return kwRect(t, static_cast<int16_t>(t + pick(1, 30)), l, static_cast<int16_t>(l + pick(1, 30)));
  }
}

// Inserted, erased, and erased after an edge changed behind the index's back:
// every walk meets what a walk over all members in order meets, tall and
// inverted members included.
TEST_F(RectIndexTest, WalksMeetWhatAWalkOverEveryMemberMeetsInOrder) {
  std::mt19937 rng(11);
  // Sized once, because held and the index keep pointers into it that growth would invalidate.
  std::vector<kwRect> store(3000);
  std::vector<kwRect*> held;
  kwRectIndex index;
  for (kwRect& r : store) {
    r = Random(rng);
    bool twin = std::any_of(held.begin(), held.end(), [&](const kwRect* h) { return h->SameEdges(r); });
    ASSERT_EQ(index.Insert(&r), !twin);
    if (!twin) held.push_back(&r);
    if (rng() % 4 == 0 && !held.empty()) {
      size_t k = rng() % held.size();
      // The node keeps the old right edge, so the search by edges misses or lands on another
      // member, and Erase has to find this one by its pointer.
      if (rng() % 8 == 0) held[k]->right = static_cast<int16_t>(held[k]->right + 1);  // not through the index
      ASSERT_TRUE(index.Erase(held[k]));
      EXPECT_FALSE(index.Erase(held[k]));
      held.erase(held.begin() + static_cast<long>(k));
    }
    ASSERT_EQ(index.Count(), static_cast<int32_t>(held.size()));
    if (rng() % 16 == 0) {
      for (int q = 0; q < 20; ++q) {
        kwRect probe = Random(rng);
        ASSERT_EQ(Visited(index, probe), Meeting(held, probe));
      }
    }
  }
  // A rectangle with the same edges as a member is not that member.
  kwRect stranger = *held.front();
  // Insert refuses by edges and Erase compares pointers, so the held member stays in both cases.
  EXPECT_FALSE(index.Insert(&stranger));
  EXPECT_FALSE(index.Erase(&stranger));
  // The walk ends where the visit asks.
  kwRect all(-32768, 32767, -32768, 32767);
  std::vector<kwRect*> first;
  // The fifth visit returns false but has already been recorded, hence five expected members.
  index.VisitMeeting(all, [&](kwRect& m) {
    first.push_back(&m);
    return first.size() < 5;
  });
  std::vector<kwRect*> want = Meeting(held, all);
  want.resize(5);
  EXPECT_EQ(first, want);
  int32_t size = 0, heap = 0;
  index.MemoryUsage(&size, &heap);
  EXPECT_GT(size, 0);
  EXPECT_GE(heap, size);
  index.Clear();
  EXPECT_EQ(index.Count(), 0);
  EXPECT_TRUE(Visited(index, all).empty());
}

TEST_F(RectIndexTest, NoNodeLeavesTheIndexAsItWas) {
  kwRect a(0, 10, 0, 10), b(5, 15, 5, 15);
  kwRectIndex index;
  ASSERT_TRUE(index.Insert(&a));
  // Taken with one member held, so an equal count later shows that the failed insert kept no
  // block.
  const int32_t blocks = PoolBlockCount(GetDefaultPool());
  PoolFailNthAllocation(GetDefaultPool(), 1);
  EXPECT_FALSE(index.Insert(&b));
  EXPECT_EQ(index.Count(), 1);
  EXPECT_EQ(PoolBlockCount(GetDefaultPool()), blocks);
  EXPECT_EQ(Visited(index, kwRect(0, 20, 0, 20)), std::vector<kwRect*>{&a});
  ASSERT_TRUE(index.Insert(&b));
  EXPECT_EQ(Visited(index, kwRect(0, 20, 0, 20)), (std::vector<kwRect*>{&a, &b}));
}

}  // namespace
