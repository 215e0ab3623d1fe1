/*
 * Exercises the ordered list of blackboard objects and its iterator: where added objects land, how
 * Find and Detach locate one, what a flushed list refuses, and what stays when an allocation
 * fails. At makes plain word objects in bbPool, so the fixture creates the pools before a test
 * runs. Expected places rest on the tops given to At.
 */
#include "recognizer/framework/bbolist.h"

#include <sstream>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

// Has the same type as the objects of At but a chosen class id, so a test can tell order by class
// from order by position.
class OtherBBO : public kwBBO {
 public:
  OtherBBO(uint32_t id, const kwRect& r) : kwBBO(BBO_WORD, r, kNoChildList), id_(id) {}
  uint32_t GetClassId() const override { return id_; }

 private:
  uint32_t id_;
};

class BBOListTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
    CreatePools();
  }
};

kwBBO* At(int16_t top) { return new (PoolGlobals().bbPool) kwBBO(BBO_WORD, kwRect(top, top + 5, 0, 5), kNoChildList); }

TEST_F(BBOListTest, OrderByClassThenPositionAndEmptyPositions) {
  kwBBOList list(0);
  // An empty list gives null at 0, while a place past the end gives NullBBO.
  EXPECT_EQ(list.ItemAt(0), nullptr);
  EXPECT_EQ(list.ItemAt(1), &NullBBO);
  list.SetDeleteMode(kDeleteModeOwn);
  kwBBO* low = At(30);
  // Its top of 0 would put it first by position, so its last place below comes from the class id.
  OtherBBO* high = new (PoolGlobals().bbPool) OtherBBO(kClassWord, kwRect(0, 1, 0, 1));
  kwBBO* mid = At(10);
  for (kwBBO* b : {static_cast<kwBBO*>(high), low, mid}) EXPECT_TRUE(list.Add(*b));
  EXPECT_EQ(list.ItemAt(0), mid);
  EXPECT_EQ(list.ItemAt(1), low);
  EXPECT_EQ(list.ItemAt(2), high);  // the higher class identity after
  EXPECT_EQ(list.ItemAt(3), &NullBBO);
  EXPECT_FALSE(list.Add(*mid));  // the same object at its place
  EXPECT_EQ(list.ListLevel(), 0);
  EXPECT_EQ(list.CountAtLevel(0), 3);
  std::ostringstream out;
  kwBBOList empty(0);
  PrintBBOList(out, empty);
  EXPECT_EQ(out.str(), "Skip List contents...\n");
}

TEST_F(BBOListTest, DetachBySerialAtLevelZeroAndByOrderAbove) {
  kwBBOList flat(0);
  kwBBO* a = At(10);
  kwBBO* b = At(20);
  ASSERT_TRUE(flat.Add(*a));
  ASSERT_TRUE(flat.Add(*b));
  // A position changed after adding: the serial still finds it.
  b->Position().top = 0;
  // With top 0 it would sort before a, which has 10, though it still stands behind it.
  EXPECT_EQ(&flat.Find(*b), b);
  EXPECT_TRUE(flat.Detach(*b));
  EXPECT_EQ(flat.Count(), 1);
  EXPECT_EQ(&flat.Find(*b), &NullBBO);
  EXPECT_FALSE(flat.Detach(*b));

  kwBBOList tall(10);
  std::vector<kwBBO*> held;
  for (int16_t i = 0; i < 200; ++i) {
    held.push_back(At(static_cast<int16_t>(i * 10)));
    ASSERT_TRUE(tall.Add(*held.back()));
  }
  ASSERT_GT(tall.ListLevel(), 0);
  EXPECT_EQ(&tall.Find(*held[150]), held[150]);
  // Above level 0 the ordered search looks where the object's position says.
  held[150]->Position().top = 5;
  // Top 5 sends the search between held[0] at 0 and held[1] at 10, while the node still stands
  // where 1500 belongs.
  EXPECT_EQ(&tall.Find(*held[150]), &NullBBO);
  // The old top goes back first, as the detach searches by order too.
  held[150]->Position().top = 1500;
  EXPECT_TRUE(tall.Detach(*held[150]));
  EXPECT_EQ(tall.Count(), 199);
  for (kwBBO* x : held) PoolDelete(x);
  PoolDelete(a);
}

TEST_F(BBOListTest, FlushNeedsInitHeadAndNoNodeIsRefused) {
  kwBBOList list(2);
  list.SetDeleteMode(kDeleteModeOwn);
  for (int16_t i = 0; i < 5; ++i) list.Add(*At(i));
  list.Flush(kDeleteTypeByMode);
  EXPECT_FALSE(list.HasHead());
  kwBBO* x = At(1);
  EXPECT_FALSE(list.Add(*x));
  // Without its head the list gives NullBBO at 0, not the null of an empty list.
  EXPECT_EQ(list.ItemAt(0), &NullBBO);
  list.InitHead(false);
  EXPECT_TRUE(list.Add(*x));
  // A node that cannot be had: false, the list as it was.
  kwBBO* y = At(2);
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_FALSE(list.Add(*y));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.ItemAt(1), &NullBBO);
  PoolFailNthAllocation(PoolGlobals().bbPool, 2);  // the forward array
  EXPECT_FALSE(list.Add(*y));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.Add(*y));
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(BBOListTest, IteratorWalksAndEndsWithNullBBO) {
  kwBBOList list(0);
  list.SetDeleteMode(kDeleteModeOwn);
  kwBBO* a = At(1);
  kwBBO* b = At(2);
  list.Add(*b);
  list.Add(*a);
  kwBBOListIterator it(list);
  EXPECT_EQ(&it.NextBBO(), a);
  // NextBBO returns the current object and then steps on, so b is already current.
  EXPECT_EQ(&it.CurrentBBO(), b);
  EXPECT_EQ(&it.NextBBO(), b);
  EXPECT_FALSE(it.HasMore());
  EXPECT_EQ(&it.NextBBO(), &NullBBO);
  it.Restart();
  EXPECT_EQ(&it.Current(), a);
  kwBBO leaf(BBO_CHAR, kwRect(), kNoChildList);
  kwBBOListIterator* none = kwBBOListIterator::FromBBO(leaf, nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->HasMore());
  delete none;
}

}  // namespace
