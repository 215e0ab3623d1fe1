#include "recognizer/framework/rectset.h"

#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

class RectSetTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
};

std::vector<std::vector<int16_t>> Members(const kwRectSet& s) {
  std::vector<std::vector<int16_t>> out;
  for (int32_t i = 0; s.GetAt(i); ++i) {
    kwRect* r = s.GetAt(i);
    out.push_back({r->top, r->bottom, r->left, r->right});
  }
  return out;
}

TEST_F(RectSetTest, NewSetAddAreasAndEqualMembers) {
  kwRectSet set;
  EXPECT_EQ(set.GetCount(), 0);
  EXPECT_TRUE(set.GetBoxRef().SameEdges(kwRect(32767, -32768, 32767, -32768)));
  EXPECT_EQ(set.SummedArea(), 0);
  EXPECT_EQ(set.BoxArea(), 0);
  ASSERT_EQ(set.AddNew(10, 20, 5, 15), kStatusOk);
  EXPECT_EQ(set.GetCount(), 1);
  EXPECT_EQ(set.SummedArea(), 100);
  EXPECT_EQ(set.BoxArea(), 100);
  EXPECT_TRUE(set.GetBox().SameEdges(kwRect(10, 20, 5, 15)));
  kwRect same(10, 20, 5, 15);
  EXPECT_EQ(set.Add(&same), kStatusOk);
  EXPECT_EQ(set.AddNew(10, 20, 5, 15), kStatusOk);
  EXPECT_EQ(set.GetCount(), 1);
  EXPECT_EQ(set.SummedArea(), 100);
  EXPECT_NE(set.GetAt(0), &same);

  kwRectSet inclusive;
  inclusive.SetInclusive(true);
  ASSERT_EQ(inclusive.AddCopy(kwRect(10, 20, 5, 15)), kStatusOk);
  EXPECT_EQ(inclusive.SummedArea(), 121);
  EXPECT_EQ(inclusive.BoxArea(), 121);
}

// Areas past 32 bits (the whole 16-bit plane) are held at the largest; an
// inverted rectangle (the empty set's box) has none.
TEST_F(RectSetTest, AreasOfTheWholePlaneAndOfNothing) {
  kwRectSet set;
  EXPECT_EQ(set.Area(kwRect(-32768, 32767, -32768, 32767)), INT32_MAX);
  EXPECT_EQ(set.Area(kwRect(32767, -32768, 32767, -32768)), 0);
  EXPECT_EQ(set.Area(kwRect(0, 65535 / 2, 0, 2)), 65534);
  // United halves of the plane sum past 32 bits; a rectangle inside stays inside.
  ASSERT_EQ(set.UniteRect(kwRect(-32768, 0, -32768, 32767)), kStatusOk);
  ASSERT_EQ(set.UniteRect(kwRect(0, 32767, -32768, 32767)), kStatusOk);
  EXPECT_EQ(set.SummedArea(), int64_t{65535} * 65535);
  ASSERT_EQ(set.UniteRect(kwRect(10, 20, 10, 20)), kStatusOk);
  EXPECT_EQ(set.SummedArea(), int64_t{65535} * 65535);
}

TEST_F(RectSetTest, OrderIndexesReshapeAndRemoval) {
  kwRectSet set;
  ASSERT_EQ(set.AddNew(5, 9, 0, 4), kStatusOk);
  ASSERT_EQ(set.AddNew(0, 3, 7, 9), kStatusOk);
  ASSERT_EQ(set.AddNew(0, 3, 2, 9), kStatusOk);
  ASSERT_EQ(set.AddNew(0, 2, 2, 9), kStatusOk);
  using M = std::vector<std::vector<int16_t>>;
  EXPECT_EQ(Members(set), (M{{0, 2, 2, 9}, {0, 3, 2, 9}, {0, 3, 7, 9}, {5, 9, 0, 4}}));
  EXPECT_EQ(set.GetAt(4), nullptr);
  EXPECT_EQ(set.GetAt(-1), nullptr);
  EXPECT_EQ(set.DeleteAt(4, true), kStatusWrongObject);
  EXPECT_EQ(set.GetCount(), 4);
  ASSERT_EQ(set.SetTop(set.GetAt(0), 6), kStatusOk);
  EXPECT_EQ(Members(set), (M{{0, 3, 2, 9}, {0, 3, 7, 9}, {5, 9, 0, 4}, {6, 2, 2, 9}}));
  EXPECT_EQ(set.GetCount(), 4);
  ASSERT_EQ(set.DeleteAt(3, true), kStatusOk);
  EXPECT_EQ(set.GetCount(), 3);
  EXPECT_TRUE(set.GetBox().SameEdges(kwRect(0, 9, 0, 9)));
  kwRect* taken = set.GetAt(0);
  ASSERT_EQ(set.Remove(taken, false), kStatusOk);
  EXPECT_EQ(set.GetCount(), 2);
  kwRect stranger(0, 3, 7, 9);  // equal to a member but not one
  EXPECT_EQ(set.Remove(&stranger, false), kStatusWrongObject);
  EXPECT_EQ(set.GetCount(), 2);
  delete taken;
  ASSERT_EQ(set.RemoveAll(), kStatusOk);
  EXPECT_EQ(set.GetCount(), 0);
  EXPECT_EQ(set.Remove(&stranger, false), kStatusWrongObject);
  ASSERT_EQ(set.AddNew(1, 2, 3, 4), kStatusOk);
  EXPECT_EQ(set.GetCount(), 1);
  EXPECT_TRUE(set.GetBox().SameEdges(kwRect(1, 2, 3, 4)));
}

TEST_F(RectSetTest, ToExclusiveAndThePoolOfTheSet) {
  kwRectSet* set = new (PoolGlobals().docPool) kwRectSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->RectPool(), PoolGlobals().docPool);
  set->SetInclusive(true);
  ASSERT_EQ(set->AddNew(0, 9, 0, 9), kStatusOk);
  ASSERT_EQ(set->AddNew(20, 29, 0, 9), kStatusOk);
  EXPECT_EQ(PoolOfBlock(set->GetAt(0)), PoolGlobals().docPool);
  set->ToExclusive();
  EXPECT_FALSE(set->IsInclusive());
  EXPECT_EQ(Members(*set), (std::vector<std::vector<int16_t>>{{0, 10, 0, 10}, {20, 30, 0, 10}}));
  EXPECT_EQ(set->SummedArea(), 200);
  // No rectangle to be had: 9011 and the set as it was.
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(set->AddNew(40, 50, 0, 10), kStatusNoMemory);
  EXPECT_EQ(set->GetCount(), 2);
  delete set;
}

}  // namespace QUOR_UNITY_ID
}  // namespace
