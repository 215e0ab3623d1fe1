/*
 * Checks the list operations that build and reshape the item graph, using vertical runs of test
 * nodes whose boxes can be worked out by hand. Each test fills a list with AddChain, then splits,
 * merges or attaches and reads back chain lengths, box edges and neighbour lists. Neighbour
 * relations are entered by hand on both sides, so the tests can see whether both sides are kept in
 * step. The nodes and items come from memory pools, which the fixture has to create before a test
 * body runs.
 */
#include "recognizer/framework/objlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

// A piece of a vertical line: along the line is y, sideways is x. A node may
// follow another that ends at or above its start.
class TestNode : public kwChainNode {
 public:
  // Takes x before y, while kwPoint is built with y first, hence the swapped arguments.
  TestNode(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    start = kwPoint(y0, x0);
    end = kwPoint(y1, x1);
  }
  int32_t GetStartPos() const override { return start.y; }
  int32_t GetEndPos() const override { return end.y; }
  int32_t GetStartOffset() const override { return start.x; }
  int32_t GetEndOffset() const override { return end.x; }
  // Touching counts: a node ending at 10 may be followed by one starting at 10. Sideways distance
  // plays no part.
  bool MayBeFollowedBy(const kwChainNode& o) const override { return o.GetStartPos() >= end.y; }
  bool MayBePrecededBy(const kwChainNode& o) const override { return o.GetEndPos() <= start.y; }
  // The free distance along the line, whichever node comes first, and 0 when they touch or
  // overlap. From 25..35 to 0..10, a is 0 - 35 = -35, so b = 25 - 10 = 15 is the answer.
  int32_t GapTo(const kwChainNode& o) const override {
    int32_t a = o.GetStartPos() - end.y, b = start.y - o.GetEndPos();
    return a >= 0 ? a : (b >= 0 ? b : 0);
  }
};

// A run of nodes each 10 long, from y0 down, at x.
TestNode* NodeRun(int16_t x, int16_t y0, int count) {
  // With a count of 0 the loop never runs and the result is null.
  TestNode* first = nullptr;
  TestNode* last = nullptr;
  for (int i = 0; i < count; ++i) {
    // Each node starts where the one before ended, so NodeRun(5, 0, 3) covers 0..10, 10..20 and
    // 20..30, and neighbours just satisfy the follow test.
    auto* n = new TestNode(x, static_cast<int16_t>(y0 + 10 * i), x, static_cast<int16_t>(y0 + 10 * i + 10));
    if (last) {
      last->next = n;
      n->prev = last;
    } else {
      first = n;
    }
    last = n;
  }
  return first;
}

int ChainLength(kwLineItem* item) {
  int c = 0;
  // Walks to a null next and not to the chain's tail, so a split that failed to cut the link
  // between its two parts would show up as too long a count.
  for (kwChainNode* n = item->GetChain().head; n; n = n->next) ++c;
  return c;
}

std::vector<kwLineItem*> Items(const kwObjList* list) {
  // A snapshot in list order. It has to be taken again after a split or a merge, since items are
  // then added or gone.
  std::vector<kwLineItem*> v;
  for (kwObjNode* n = list->GetHead(); n; n = n->GetNext()) v.push_back(n->GetItem());
  return v;
}

// Order matters in the set-up: the base first, then the pools, then ksPool. The ASSERT there keeps
// the test body from running without that pool.
class ObjListTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};

TEST_F(ObjListTest, AddChainMakesRisingOrFallingItemWithTheBox) {
  kwLineItemList list;
  TestNode* run = NodeRun(5, 0, 3);
  ASSERT_EQ(list.AddChain(run->next), kStatusOk);  // any node of the run
  kwLineItem* item = list.GetHead()->GetItem();
  EXPECT_EQ(ChainLength(item), 3);
  EXPECT_EQ(item->GetTop(), 0);
  EXPECT_EQ(item->GetBottom(), 30);
  EXPECT_EQ(item->GetLeft(), 5);
  EXPECT_EQ(item->GetRight(), 5);
  EXPECT_EQ(item->GetStart(), 0);
  EXPECT_EQ(item->GetEnd(), 30);
  EXPECT_NE(dynamic_cast<kwLineItemVFalling*>(item), nullptr);  // start offset not below end offset
  // Offset 1 at the start is below 3 at the end, so this one is rising.
  ASSERT_EQ(list.AddChain(new TestNode(1, 40, 3, 50)), kStatusOk);
  EXPECT_NE(dynamic_cast<kwLineItemVRising*>(list.GetTail()->GetItem()), nullptr);
  // The plain list makes plain items that answer -1 along the line.
  kwObjList plain;
  ASSERT_EQ(plain.AddChain(new TestNode(0, 0, 0, 10)), kStatusOk);
  EXPECT_EQ(plain.GetHead()->GetItem()->GetStart(), -1);
  kwLineItem* like = plain.GetHead()->GetItem()->NewLike();
  ASSERT_NE(like, nullptr);
  EXPECT_EQ(like->GetEnd(), -1);
  // NewLike puts its item in no list, so the test deletes it itself.
  delete like;
}

TEST_F(ObjListTest, SplitAtLastOrForeignNodeGives9013AndChangesNothing) {
  kwLineItemList list;
  TestNode* run = NodeRun(0, 0, 3);
  ASSERT_EQ(list.AddChain(run), kStatusOk);
  kwObjNode* node = list.GetHead();
  kwChainNode* last = node->GetItem()->GetChain().tail;
  // Splitting after the tail, or before the head as below, would leave one of the two items
  // without nodes.
  EXPECT_EQ(list.SplitAfter(node, last), kStatusTooLittleData);
  EXPECT_EQ(list.SplitAfterInPlace(node, last), kStatusTooLittleData);
  EXPECT_EQ(list.SplitBefore(node, run), kStatusTooLittleData);
  // A local object, destroyed before the list is; a chain that took it in would be left with a
  // dangling pointer.
  TestNode foreign(0, 0, 0, 1);
  EXPECT_EQ(list.SplitAfter(node, &foreign), kStatusTooLittleData);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(ChainLength(node->GetItem()), 3);
  EXPECT_EQ(node->GetItem()->GetBottom(), 30);
}

TEST_F(ObjListTest, SuccessorsAndLinksFollowASplit) {
  kwLineItemList list;
  ASSERT_EQ(list.AddChain(NodeRun(0, 0, 4)), kStatusOk);
  ASSERT_EQ(list.AddChain(NodeRun(0, 100, 1)), kStatusOk);
  ASSERT_EQ(list.AddChain(NodeRun(50, 0, 1)), kStatusOk);
  auto items = Items(&list);
  kwLineItem* i = items[0];
  kwLineItem* s = items[1];
  kwLineItem* n = items[2];
  // AddTail fills one side only, so each relation is entered twice: i before s, and i beside n.
  ASSERT_EQ(i->GetSuccessors()->AddTail(s), kStatusOk);
  ASSERT_EQ(s->GetPredecessors()->AddTail(i), kStatusOk);
  ASSERT_EQ(i->GetLinks()->AddTail(n), kStatusOk);
  ASSERT_EQ(n->GetLinks()->AddTail(i), kStatusOk);
  // In place: the new item follows the split one in the list.
  ASSERT_EQ(list.SplitAfterInPlace(list.GetHead(), i->GetChain().head->next), kStatusOk);
  items = Items(&list);
  ASSERT_EQ(items.size(), 4u);
  kwLineItem* j = items[1];
  EXPECT_EQ(ChainLength(i), 2);
  EXPECT_EQ(ChainLength(j), 2);
  EXPECT_EQ(i->GetBottom(), 20);
  EXPECT_EQ(j->GetTop(), 20);
  EXPECT_EQ(j->GetBottom(), 40);
  // The part that now ends the line takes over the successor s, and i and j become neighbours in
  // the line. The sideways link is doubled instead: n keeps i and gains j behind it.
  EXPECT_EQ(Items(s->GetPredecessors()), std::vector<kwLineItem*>{j});
  EXPECT_EQ(Items(j->GetSuccessors()), std::vector<kwLineItem*>{s});
  EXPECT_EQ(Items(i->GetSuccessors()), std::vector<kwLineItem*>{j});
  EXPECT_EQ(Items(j->GetPredecessors()), std::vector<kwLineItem*>{i});
  EXPECT_EQ(Items(j->GetLinks()), std::vector<kwLineItem*>{n});
  EXPECT_EQ(Items(n->GetLinks()), (std::vector<kwLineItem*>{i, j}));
  // The head form: predecessors move to the new item, which is appended.
  ASSERT_EQ(list.SplitBefore(list.GetHead(), i->GetChain().tail), kStatusOk);
  kwLineItem* k = list.GetTail()->GetItem();
  EXPECT_EQ(ChainLength(i), 1);
  EXPECT_EQ(ChainLength(k), 1);
  EXPECT_EQ(i->GetTop(), 10);
  EXPECT_EQ(k->GetBottom(), 10);
  EXPECT_EQ(Items(i->GetPredecessors()), std::vector<kwLineItem*>{k});
  EXPECT_EQ(Items(k->GetSuccessors()), std::vector<kwLineItem*>{i});
}

TEST_F(ObjListTest, MergeKeepsOneLinkToASharedNeighbour) {
  kwLineItemList list;
  ASSERT_EQ(list.AddChain(NodeRun(0, 0, 1)), kStatusOk);
  ASSERT_EQ(list.AddChain(NodeRun(0, 20, 1)), kStatusOk);
  ASSERT_EQ(list.AddChain(NodeRun(40, 0, 1)), kStatusOk);
  ASSERT_EQ(list.AddChain(NodeRun(0, 90, 1)), kStatusOk);
  auto items = Items(&list);
  kwLineItem *a = items[0], *b = items[1], *n = items[2], *t = items[3];
  for (kwLineItem* x : {a, b}) {
    x->GetLinks()->AddTail(n);
    n->GetLinks()->AddTail(x);
  }
  a->GetSuccessors()->AddTail(b);
  b->GetPredecessors()->AddTail(a);
  b->GetSuccessors()->AddTail(t);
  t->GetPredecessors()->AddTail(b);
  // From here on b must not be used: it is deleted along with its list node. Its chain 20..30
  // hangs behind a's 0..10, which gives the bottom of 30 below.
  list.MergeItems(a, b);
  items = Items(&list);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(ChainLength(a), 2);
  EXPECT_EQ(a->GetBottom(), 30);
  // Both a and b were linked to n, yet one entry must remain on each side. The successor relation
  // between a and b vanishes, and b's successor t passes to a.
  EXPECT_EQ(Items(n->GetLinks()), std::vector<kwLineItem*>{a});
  EXPECT_EQ(Items(a->GetLinks()), std::vector<kwLineItem*>{n});
  EXPECT_EQ(Items(a->GetSuccessors()), std::vector<kwLineItem*>{t});
  EXPECT_EQ(Items(t->GetPredecessors()), std::vector<kwLineItem*>{a});
  EXPECT_TRUE(a->GetPredecessors()->GetHead() == nullptr);
}

TEST_F(ObjListTest, AttachNodeJoinsTailOrStartsAnItem) {
  kwLineItemList list;
  ASSERT_EQ(list.AddChain(NodeRun(0, 0, 2)), kStatusOk);
  // Overlapping along the line (within the slack of 2) and may follow the tail.
  ASSERT_EQ(list.AttachNode(new TestNode(0, 21, 0, 30)), kStatusOk);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(ChainLength(list.GetHead()->GetItem()), 3);
  EXPECT_EQ(list.GetHead()->GetItem()->GetBottom(), 30);
  // Far along the line: a new item.
  ASSERT_EQ(list.AttachNode(new TestNode(0, 200, 0, 210)), kStatusOk);
  EXPECT_EQ(list.Count(), 2);
  // Bridging both: joins the first's tail and merges the second in.
  list.GetHead()->GetItem()->SetBottom(199);  // reaches the bridge within the slack
  ASSERT_EQ(list.AttachNode(new TestNode(0, 30, 0, 200)), kStatusOk);
  ASSERT_EQ(list.Count(), 1);
  // Three nodes of the first item, the bridge, and the one node of the second.
  EXPECT_EQ(ChainLength(list.GetHead()->GetItem()), 5);
  EXPECT_EQ(list.GetHead()->GetItem()->GetBottom(), 210);
}

TEST_F(ObjListTest, IsNearAt64AndNotAt65) {
  struct Case {
    bool vertical;
    int16_t gap;
    bool near;
  };
  for (const Case& c : {Case{true, 64, true}, Case{true, 65, false}, Case{false, 64, true}, Case{false, 65, false}}) {
    SCOPED_TRACE(c.gap);
    kwLineItemV v1, v2;
    kwLineItemH h1, h2;
    kwLineItem& a = c.vertical ? static_cast<kwLineItem&>(v1) : h1;
    kwLineItem& b = c.vertical ? static_cast<kwLineItem&>(v2) : h2;
    // A constructor cannot return a status, so a failed allocation in one of the four items is
    // picked up here, before they are used.
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    if (c.vertical) {
      // Nearness is measured sideways to the line, so vertical items are set apart in x and
      // horizontal ones in y. The first ends at 10 and the second starts at 10 + gap.
      a.SetLeft(0), a.SetRight(10), b.SetLeft(static_cast<int16_t>(10 + c.gap)), b.SetRight(100);
    } else {
      a.SetTop(0), a.SetBottom(10), b.SetTop(static_cast<int16_t>(10 + c.gap)), b.SetBottom(100);
    }
    EXPECT_EQ(a.IsNear(b), c.near);
    EXPECT_EQ(b.IsNear(a), c.near);
    kwLineItem plain;
    EXPECT_FALSE(plain.IsNear(b));
  }
}

TEST_F(ObjListTest, ItemWithoutMemoryReportsConstruction) {
  kwLineItemList list;
  PoolFailNthAllocation(PoolGlobals().ksPool, 3);  // node, item, then its first list
  TestNode* n = new TestNode(0, 0, 0, 10);
  EXPECT_EQ(list.AddChain(n), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  // AddChain has already collected the constructor's failure; one left pending would be blamed on
  // the next item made.
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  // After a failed AddChain the node still belongs to the caller.
  delete n;
}

}  // namespace
