/*
 * Checks who owns what among items, groups and segments, and what is left after a failure.
 * Segments made by the fixture write their operations and their destruction to a shared log, while
 * block counts of the pools show leaks. Failures are forced by making the next allocation of a
 * chosen pool fail: ksPool for lists, bboPool for nodes. Each forced failure is followed by a look
 * at the lists, nodes or pending status.
 */
#include "recognizer/framework/itemgroup.h"

#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// A segment that records the argument of its operation and its own end.
struct Log {
  std::vector<const kwSegmentList*> arguments;
  int deleted = 0;
};
// Stand-ins for the contours a segment refers to: segments are equal by reference only.
char contourKeys[8];
// Only the address counts as a key; a must be 0 to 7 to stay within the array.
kwContour* Key(int16_t a) { return reinterpret_cast<kwContour*>(&contourKeys[a]); }

// Two of these made with the same number get the same contour reference and so compare equal,
// though they are separate objects.
class LoggedSegment : public kwSegment {
 public:
  LoggedSegment(int16_t a, Log* log, Status answer = kStatusOk) : log_(log), answer_(answer) { firstContour = Key(a); }
  ~LoggedSegment() override { ++log_->deleted; }
  // Logs before it answers, so a failing segment is recorded as well.
  Status Apply(kwSegmentList* argument) override {
    log_->arguments.push_back(argument);
    return answer_;
  }

 private:
  Log* log_;
  Status answer_;
};

class ItemGroupTest : public RecTest {
 protected:
  // The two pools are made here because the constructors under test take their lists and nodes
  // from them.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
    ASSERT_EQ(CreatePool(&PoolGlobals().bboPool), kStatusOk);
  }
  LoggedSegment* Segment(int16_t a, Status answer = kStatusOk) {
    return new (PoolGlobals().utilPool) LoggedSegment(a, &log_, answer);
  }
  kwItemRec* Item() { return new (PoolGlobals().utilPool) kwItemRec(); }
  // Compared before and after a group's life; it covers lists, nodes, items and segments alike.
  int32_t Blocks() const {
    return PoolBlockCount(PoolGlobals().ksPool) + PoolBlockCount(PoolGlobals().bboPool) +
           PoolBlockCount(PoolGlobals().utilPool);
  }
  // A member of the fixture, so it outlives the groups in the test bodies, whose segments still
  // write to it as they are destroyed.
  Log log_;
};

TEST_F(ItemGroupTest, ItemValuesListAndFree) {
  kwItemRec item;
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_NE(item.GetList(), nullptr);
  EXPECT_EQ(PoolOfBlock(item.GetList()), PoolGlobals().ksPool);
  EXPECT_EQ(item.GetList()->Count(), 0);
  EXPECT_EQ(item.GetGroup(), nullptr);
  item.SetFirst(-7);
  item.SetSecond(300);
  EXPECT_EQ(item.GetFirst(), -7);
  EXPECT_EQ(item.GetSecond(), 300);
  LoggedSegment* s = Segment(1);
  EXPECT_EQ(item.AddSegmentShared(s), kStatusTooLittleData);  // no group
  EXPECT_EQ(item.GetList()->Count(), 0);
  item.Free();
  EXPECT_EQ(item.GetList(), nullptr);
  EXPECT_EQ(item.GetFirst(), 0);
  EXPECT_EQ(item.GetSecond(), 0);
  // Without a group the item did not take the segment, so the test still has to delete it.
  PoolDelete(s);

  PoolFailNthAllocation(PoolGlobals().ksPool, 1);
  kwItemRec failed;
  // Taking the status also clears it, so the group's failure below is seen on its own.
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(failed.GetList(), nullptr);
  PoolFailNthAllocation(PoolGlobals().ksPool, 1);
  kwItemGroup failedGroup;
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(failedGroup.GetSet().GetList(), nullptr);
}

TEST_F(ItemGroupTest, EqualSegmentsAreShared) {
  // Counted before the group exists, so its own shared list is part of the comparison.
  int32_t before = Blocks();
  {
    // The inner scope ends the group's life before the last checks.
    kwItemGroup group;
    kwItemRec* a = Item();
    kwItemRec* b = Item();
    ASSERT_EQ(group.Append(a), kStatusOk);
    ASSERT_EQ(group.Append(b), kStatusOk);
    EXPECT_EQ(a->GetGroup(), &group);
    EXPECT_EQ(group.GetFirstNode()->GetItem(), a);
    EXPECT_EQ(group.GetFirstNode()->GetNext()->GetItem(), b);
    EXPECT_EQ(group.GetLastNode()->GetItem(), b);
    EXPECT_EQ(group.GetLastNode()->GetPrevious(), group.GetFirstNode());
    EXPECT_EQ(group.GetLastNode()->GetNext(), nullptr);

    kwSegmentList* shared = group.GetSet().GetList();
    LoggedSegment* first = Segment(1);
    ASSERT_EQ(a->AddSegmentShared(first), kStatusOk);
    EXPECT_EQ(shared->Count(), 1);
    LoggedSegment* equal = Segment(1);
    ASSERT_EQ(b->AddSegmentShared(equal), kStatusOk);
    EXPECT_EQ(shared->Count(), 1);
    EXPECT_EQ(b->GetList()->First()->segment, first);  // the shared one, not the new equal one
    PoolDelete(equal);                                 // not taken: the caller's
    LoggedSegment* other = Segment(2);
    ASSERT_EQ(b->AddSegmentShared(other), kStatusOk);
    EXPECT_EQ(shared->Count(), 2);
    EXPECT_EQ(b->GetList()->Count(), 2);
    EXPECT_EQ(a->GetList()->Count(), 1);
    // Just the refused duplicate is gone; the group's end adds the two shared segments and makes
    // three.
    EXPECT_EQ(log_.deleted, 1);
  }
  // Nodes, items, their lists and the shared segments, each once.
  EXPECT_EQ(log_.deleted, 3);
  EXPECT_EQ(Blocks(), before);
}

TEST_F(ItemGroupTest, AppendFailures) {
  kwItemGroup group;
  EXPECT_EQ(group.Append(nullptr), kStatusBadArgument);
  kwItemRec* item = Item();
  PoolFailNthAllocation(PoolGlobals().bboPool, 1);
  // The node could not be had, so the item stays out of the group and is used again below.
  EXPECT_EQ(group.Append(item), kStatusNoMemory);
  EXPECT_EQ(group.GetFirstNode(), nullptr);
  // A construction failure still pending is reported and cleared.
  ConstructionStatus() = kStatusNoMemory;
  // The node itself can be had this time, yet the older failure wins and the node is dropped.
  EXPECT_EQ(group.Append(item), kStatusNoMemory);
  EXPECT_EQ(ConstructionStatus(), kStatusOk);
  EXPECT_EQ(group.GetFirstNode(), nullptr);
  EXPECT_EQ(item->GetGroup(), nullptr);
  // The same item goes in after two refusals, which shows that neither took or changed it.
  ASSERT_EQ(group.Append(item), kStatusOk);
  // A failing shared append leaves both lists as they were.
  LoggedSegment* s = Segment(4);
  // List nodes come from bboPool too, so this fails the append to the shared list, the first of
  // the two.
  PoolFailNthAllocation(PoolGlobals().bboPool, 1);
  EXPECT_EQ(item->AddSegmentShared(s), kStatusNoMemory);
  EXPECT_EQ(group.GetSet().GetList()->Count(), 0);
  EXPECT_EQ(item->GetList()->Count(), 0);
  // The segment never joined the shared list and so remains the test's to delete.
  PoolDelete(s);
}

TEST_F(ItemGroupTest, ApplySharedRunsTheItemsSegments) {
  kwItemGroup group;
  kwItemRec* item = Item();
  ASSERT_EQ(group.Append(item), kStatusOk);
  EXPECT_EQ(group.ApplyShared(nullptr), kStatusOk);
  EXPECT_EQ(group.ApplyShared(item), kStatusOk);  // no segments yet
  ASSERT_EQ(item->AddSegmentShared(Segment(1)), kStatusOk);
  // The middle segment answers with an error, so the third must not be run.
  ASSERT_EQ(item->AddSegmentShared(Segment(2, kStatusBadFormat)), kStatusOk);
  ASSERT_EQ(item->AddSegmentShared(Segment(3)), kStatusOk);
  EXPECT_EQ(group.ApplyShared(item), kStatusBadFormat);
  ASSERT_EQ(log_.arguments.size(), 2u);  // stops at the failing one
  EXPECT_EQ(log_.arguments[0], group.GetSet().GetList());
  EXPECT_EQ(log_.arguments[1], group.GetSet().GetList());
}

}  // namespace
