/*
 * Exercises the skip list's order, refusal of equals, ownership, level spread, reseeding and
 * behaviour when no node can be had. Key supplies the objects: its class id is chosen per
 * instance, so a test can mix classes in one list, and it can count its destructions in the test's
 * own variable. The clock is set before a test builds a list, because the constructor already
 * seeds the levels from the time.
 */
#include "recognizer/framework/skiplist.h"

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/rect.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// Ordered by key; equal by key; its class identity chosen.
class Key : public kwSortable {
 public:
  Key(int32_t k, uint32_t id = 300, int32_t* destroyed = nullptr) : key(k), id_(id), destroyed_(destroyed) {}
  ~Key() override {
    if (destroyed_) ++*destroyed_;
  }
  uint32_t GetClassId() const override { return id_; }
  const char* GetClassName() const override { return "Key"; }
  uint32_t GetHash() const override { return 0; }
  // Neither comparison looks at id_; the list itself compares class ids when it orders objects.
  bool IsEqual(const kwObject& o) const override {
    auto* k = dynamic_cast<const Key*>(&o);
    return k && k->key == key;
  }
  bool IsLessThan(const kwObject& o) const override {
    auto* k = dynamic_cast<const Key*>(&o);
    return k && key < k->key;
  }
  void PrintOn(std::ostream& out) const override { out << key; }
  int32_t key;

 private:
  uint32_t id_;
  int32_t* destroyed_;
};

class SkipListTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
  }
};

std::vector<int32_t> Keys(const kwSkipList& l) {
  std::vector<int32_t> out;
  // ItemAt walks from the head on each call, so this suits short lists only.
  for (int32_t i = 0; l.ItemAt(i); ++i) out.push_back(static_cast<Key*>(l.ItemAt(i))->key);
  return out;
}

TEST_F(SkipListTest, OrderedInsertionEqualityAtThePlaceOnly) {
  // Maximum level 0 puts each node on the one chain, so the random draws cannot affect the
  // results.
  kwSkipList list(0, true);
  Key k5(5), k1(1), k3(3), k5b(5), k3b(3);
  EXPECT_TRUE(list.Add(k5));
  EXPECT_TRUE(list.Add(k1));
  EXPECT_TRUE(list.Add(k3));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3, 5}));
  EXPECT_FALSE(list.Add(k5b));  // equal to the first held one not less than it
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ListLevel(), 0);
  // A class of its own stops the ordered search at the first held object.
  Key other(0, 301);
  EXPECT_TRUE(list.Add(other));
  EXPECT_EQ(list.ItemAt(0), &other);
  // Behind the other class, an equal 3 further on is not found: inserted.
  Key k3c(3);
  EXPECT_TRUE(list.Add(k3c));
  EXPECT_EQ(list.ItemAt(0), &k3c);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.ItemAt(5), nullptr);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  (void)k3b;
}

TEST_F(SkipListTest, UnorderedKeepsInsertionOrderAndDetachFindsAnyMember) {
  kwSkipList list(4, false);
  Key a(9), b(2), c(9), d(4);
  for (Key* k : {&a, &b, &c, &d}) EXPECT_TRUE(list.Add(*k));
  // Both 9s are held, since an unordered list does not look for equals when adding.
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{9, 2, 9, 4}));
  EXPECT_TRUE(list.Detach(Key(4)));
  EXPECT_TRUE(list.Detach(Key(2)));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{9, 9}));
  EXPECT_FALSE(list.Detach(Key(7)));
}

TEST_F(SkipListTest, FlushNeedsResetAndOwnershipDestroys) {
  int32_t destroyed = 0;
  kwSkipList list(2, true);
  list.SetDeleteMode(kDeleteModeOwn);
  for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(list.Add(*new Key(i, 300, &destroyed)));
  // The temporary Key(4) has no counter, so only the held object's destruction is counted; the
  // flush then adds the other nine.
  EXPECT_TRUE(list.Detach(Key(4)));
  EXPECT_EQ(destroyed, 1);
  list.Flush(kDeleteTypeByMode);
  EXPECT_EQ(destroyed, 10);
  EXPECT_FALSE(list.HasHead());
  Key k(1);
  EXPECT_FALSE(list.Add(k));
  EXPECT_EQ(list.ItemAt(0), nullptr);
  list.Reset();
  // The key k lives on the stack, so the list must not own it, or its destructor would delete k.
  list.SetDeleteMode(kDeleteModeKeep);
  EXPECT_TRUE(list.Add(k));
  EXPECT_EQ(list.ItemAt(0), &k);
}

TEST_F(SkipListTest, LevelsAQuarterAboveZeroAndLinksHold) {
  constexpr int32_t n = 100000;
  kwSkipList list(10, true);
  list.SetDeleteMode(kDeleteModeOwn);
  // 7919 shares no factor with 100000, so the keys are 0..99999 once each in scattered order and
  // no Add is refused. The largest product, 791892081, still fits in 32 bits.
  for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(list.Add(*new Key((i * 7919) % n)));
  int32_t above = list.CountAtLevel(1);
  // A quarter of the nodes, about 25000, should rise above level 0. The cap of one level above the
  // list's own does not disturb this, as it never lowers a draw of 1 or more to 0.
  EXPECT_GE(above, n * 24 / 100);
  EXPECT_LE(above, n * 26 / 100);
  EXPECT_GT(list.ListLevel(), 3);
  // Every level is a sorted sub-chain.
  for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(static_cast<Key*>(list.ItemAt(i))->key, i);
  // The first key, one inside and the last, so unlinking is tried at both ends of the chain.
  for (int32_t k : {0, 77, 99999}) {
    ASSERT_TRUE(list.Find(Key(k)));
    EXPECT_TRUE(list.Detach(Key(k)));
    EXPECT_FALSE(list.Find(Key(k)));
  }
  EXPECT_EQ(list.Count(), n - 3);
}

TEST_F(SkipListTest, TwoHeadsInOneSecondDrawAlike) {
  auto draw = [] {
    kwSkipList list(10, true);
    list.SetDeleteMode(kDeleteModeOwn);
    for (int32_t i = 0; i < 200; ++i) list.Add(*new Key(i));
    std::vector<int32_t> levels;
    for (int32_t l = 0; l <= 10; ++l) levels.push_back(list.CountAtLevel(l));
    return levels;
  };
  // Each list's constructor reseeds the shared generator, so equal times give the same draws and
  // the same node count on every level.
  EXPECT_EQ(draw(), draw());
}

TEST_F(SkipListTest, NoNodeLeavesTheListUnchanged) {
  ASSERT_EQ(CreatePool(&PoolGlobals().utilPool), kStatusOk);
  kwSkipList list(0, true);
  Key a(1), b(2);
  ASSERT_TRUE(list.Add(a));
  // The first allocation in Add is the node itself, made before the count and links change; the
  // later Add of the same key then succeeds.
  PoolFailNthAllocation(PoolGlobals().utilPool, 1);
  EXPECT_FALSE(list.Add(b));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAt(1), nullptr);
  EXPECT_TRUE(list.Add(b));
  EXPECT_EQ(list.ItemAt(1), &b);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
