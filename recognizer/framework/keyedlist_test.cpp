/*
 * Drives the lists through their public methods and checks order, refusals, memory failures and
 * freed blocks. The two Keys helpers carry much of the checking: each walks a list both ways,
 * compares the walks and the count, and returns the keys to set against the expected order. Tests
 * empty their own lists, since these have no destructors, and free the nodes that an insert
 * refused.
 */
#include "recognizer/framework/keyedlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"
#include "recognizer/testks/recenv.h"

namespace {

class KeyedListTest : public RecTest {};

// Collecting at the front turns the tail-to-head walk into head order, so a broken prev link or a
// wrong tail shows as a difference. The checks are EXPECT because a fatal ASSERT needs a function
// returning void.
std::vector<intptr_t> Keys(const kwKeyedList& list) {
  std::vector<intptr_t> keys;
  for (kwKeyedNode* n = list.GetHead(); n; n = n->GetNext()) keys.push_back(n->GetKey());
  // The backward walk must give the same nodes.
  std::vector<intptr_t> back;
  for (kwKeyedNode* n = list.GetTail(); n; n = n->GetPrev()) back.insert(back.begin(), n->GetKey());
  EXPECT_EQ(keys, back);
  EXPECT_EQ(static_cast<size_t>(list.GetCount()), keys.size());
  return keys;
}

// Nodes with equal keys look alike here; where that matters, a test compares data pointers.
std::vector<int32_t> Keys(const kwCacheList& list) {
  std::vector<int32_t> keys;
  for (kwCacheNode* n = list.GetHead(); n; n = n->GetNext()) keys.push_back(n->GetKey());
  std::vector<int32_t> back;
  for (kwCacheNode* n = list.GetTail(); n; n = n->GetPrev()) back.insert(back.begin(), n->GetKey());
  EXPECT_EQ(keys, back);
  EXPECT_EQ(static_cast<size_t>(list.GetCount()), keys.size());
  return keys;
}

TEST_F(KeyedListTest, SortedByKeyInsertsBetweenAndRefusesEqual) {
  kwKeyedList list;
  for (intptr_t k : {1, 3}) ASSERT_TRUE(list.InsertSortedNode(kwKeyedNode::Make(k, nullptr, nullptr), false));
  ASSERT_TRUE(list.InsertSortedNode(kwKeyedNode::Make(2, nullptr, nullptr), false));
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{1, 2, 3}));
  kwKeyedNode* again = kwKeyedNode::Make(3, nullptr, nullptr);
  EXPECT_FALSE(list.InsertSortedNode(again, false));
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{1, 2, 3}));
  // The refused node was never linked, so RemoveAll would not reach it.
  kwKeyedNode::Delete(again);
  // Smaller than all goes to the head, larger to the tail.
  ASSERT_TRUE(list.InsertSortedNode(kwKeyedNode::Make(0, nullptr, nullptr), false));
  ASSERT_TRUE(list.InsertSortedNode(kwKeyedNode::Make(9, nullptr, nullptr), false));
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{0, 1, 2, 3, 9}));
  list.RemoveAll();
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(KeyedListTest, FindByNameIgnoresCaseButSortedInsertDoesNot) {
  kwKeyedList list;
  ASSERT_TRUE(list.AddSorted(1, "TIFF", nullptr));
  ASSERT_TRUE(list.AddSorted(2, "tiff", nullptr));  // another name for the sorted insert
  // Byte comparison tells TIFF from tiff, so only the exact repeat is refused, and AddSorted
  // deletes that node itself.
  EXPECT_FALSE(list.AddSorted(3, "TIFF", nullptr));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(std::string(list.GetHead()->GetName()), "TIFF");  // 'T' sorts before 't'
  kwKeyedNode* found = list.FindByName("tiff");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetKey(), 1);  // the first from the head, capitals or not
  // A shorter text is no match: after three equal letters, 'f' meets the terminator.
  EXPECT_EQ(list.FindByName("tif"), nullptr);
  EXPECT_EQ(list.FindByKey(2)->GetName(), std::string("tiff"));
  // No name stores the empty text; SetName(null) too.
  ASSERT_TRUE(list.AddHead(7, nullptr, nullptr));
  EXPECT_STREQ(list.GetHead()->GetName(), "");
  ASSERT_TRUE(list.GetHead()->SetName("x"));
  EXPECT_STREQ(list.GetHead()->GetName(), "x");
  ASSERT_TRUE(list.GetHead()->SetName(nullptr));
  EXPECT_STREQ(list.GetHead()->GetName(), "");
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{7, 1, 2}));
  list.Remove(list.FindByKey(1), true);
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{7, 2}));
  list.RemoveAll();
}

TEST_F(KeyedListTest, AddHeadWithoutMemoryReportsConstructionStatus) {
  CreatePools();
  Pool* pool = GetDefaultPool();
  kwKeyedList list;
  // AddHead allocates twice, the node and then its name copy, so failing the first and later the
  // second covers both ways out of Make.
  PoolFailNthAllocation(pool, 1);
  EXPECT_FALSE(list.AddHead(1, "a", nullptr));
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  EXPECT_EQ(list.GetCount(), 0);
  PoolFailNthAllocation(pool, 2);  // the name copy fails
  EXPECT_FALSE(list.AddHead(1, "a", nullptr));
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  // Zero blocks shows that Make gave the node's block back when the name copy failed.
  EXPECT_EQ(PoolBlockCount(pool), 0);
  PoolFailNthAllocation(pool, 0);
}

TEST_F(KeyedListTest, InsertAfterKeepsTailAndHead) {
  kwKeyedList list;
  kwKeyedNode* a = kwKeyedNode::Make(1, "", nullptr);
  kwKeyedNode* b = kwKeyedNode::Make(2, "", nullptr);
  kwKeyedNode* c = kwKeyedNode::Make(3, "", nullptr);
  EXPECT_FALSE(list.InsertAfter(nullptr, nullptr));
  ASSERT_TRUE(list.InsertAfter(a, nullptr));
  ASSERT_TRUE(list.InsertAfter(c, a));
  EXPECT_EQ(list.GetTail(), c);
  // The node a already has a successor, so this links in the middle and the tail must stay c.
  ASSERT_TRUE(list.InsertAfter(b, a));
  EXPECT_EQ(Keys(list), (std::vector<intptr_t>{1, 2, 3}));
  // Taking off the last and then the first node checks that each end moves to its neighbour.
  list.Remove(c, true);
  EXPECT_EQ(list.GetTail(), b);
  list.Remove(a, true);
  EXPECT_EQ(list.GetHead(), b);
  EXPECT_EQ(b->GetPrev(), nullptr);
  list.RemoveAll();
}

TEST_F(KeyedListTest, CacheFlagsOrderAndRefuse) {
  // accepted runs parallel to adds, one result for each Add; order is the list from head to tail
  // afterwards.
  struct Case {
    int16_t flags;
    int32_t capacity;
    std::vector<int32_t> adds;
    std::vector<bool> accepted;
    std::vector<int32_t> order;
  };
  // Flags 2 sort by key, 18 is 16 + 2 and also admits duplicates, 4 keeps recent order and 0 keeps
  // arrival order. With flags 4 and capacity 2 the list goes 1, then 2 1, and the third add drops
  // 1 to give 3 2.
  const Case cases[] = {
      {2, -1, {5, 1, 3, 3}, {true, true, true, false}, {1, 3, 5}},
      {18, -1, {5, 1, 3, 3}, {true, true, true, true}, {1, 3, 3, 5}},
      {4, 2, {1, 2, 3}, {true, true, true}, {3, 2}},  // the oldest at the tail goes
      {0, 2, {1, 2, 3}, {true, true, false}, {1, 2}},  // a full plain list refuses
      {0, -1, {3, 1, 2}, {true, true, true}, {3, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    kwCacheList list;
    list.Init(c.flags, c.capacity);
    for (size_t i = 0; i < c.adds.size(); ++i)
      EXPECT_EQ(list.Add(c.adds[i], nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(i + 1))), c.accepted[i]);
    EXPECT_EQ(Keys(list), c.order);
    list.RemoveAll();
  }
}

TEST_F(KeyedListTest, CacheDuplicatesFollowEqualOnesAndFindContinues) {
  kwCacheList list;
  list.Init(18, -1);
  // Only the addresses matter: they tell apart nodes with the same key.
  int tags[4];
  ASSERT_TRUE(list.Add(3, nullptr, &tags[0]));
  ASSERT_TRUE(list.Add(3, nullptr, &tags[1]));
  ASSERT_TRUE(list.Add(1, nullptr, &tags[2]));
  ASSERT_TRUE(list.Add(3, nullptr, &tags[3]));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 3, 3, 3}));
  EXPECT_EQ(list.Find(3, nullptr, false)->GetData(), &tags[0]);
  EXPECT_EQ(list.Find(3, nullptr, false)->GetData(), &tags[1]);
  EXPECT_EQ(list.Find(3, nullptr, false)->GetData(), &tags[3]);
  // The walk runs off the end, which clears the cursor.
  EXPECT_EQ(list.Find(3, nullptr, false), nullptr);
  EXPECT_EQ(list.Find(3, nullptr, false)->GetData(), &tags[0]);  // cleared cursor starts again
  // The cursor rests on the first 3, so this search begins at the second one and ends there at
  // once.
  EXPECT_EQ(list.Find(2, nullptr, false), nullptr);  // stops at the first larger key
  list.RemoveAll();
}

TEST_F(KeyedListTest, CacheLookupMovesToHeadInRecentOrder) {
  kwCacheList list;
  list.Init(4, 2);
  ASSERT_TRUE(list.Add(1, nullptr, nullptr));
  ASSERT_TRUE(list.Add(2, nullptr, nullptr));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{2, 1}));
  // The hit moves from the tail to the head, so 2 becomes the next to be dropped.
  ASSERT_NE(list.Lookup(1), nullptr);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2}));
  ASSERT_TRUE(list.Add(3, nullptr, nullptr));  // 2 is now the oldest
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(list.Lookup(2), nullptr);
  list.RemoveAll();
  // A sorted list does not move what it finds.
  list.Init(2, -1);
  ASSERT_TRUE(list.Add(1, nullptr, nullptr));
  ASSERT_TRUE(list.Add(2, nullptr, nullptr));
  // Moving the node would break the key order that Find's early stop relies on.
  ASSERT_NE(list.Lookup(2), nullptr);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2}));
  list.RemoveAll();
}

TEST_F(KeyedListTest, CacheByNameSortsBytesAndRefusesEqualName) {
  kwCacheList list;
  list.Init(1, -1);
  ASSERT_TRUE(list.Add(1, "b", nullptr));
  ASSERT_TRUE(list.Add(2, "a", nullptr));
  ASSERT_TRUE(list.Add(3, "B", nullptr));
  EXPECT_FALSE(list.Add(4, "a", nullptr));
  // As bytes 'B' is 66, 'a' 97 and 'b' 98, so the order of arrival comes out reversed.
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(list.Find(0, "b", true)->GetKey(), 1);
  list.RemoveAll();
}

TEST_F(KeyedListTest, NamedListSortsIgnoringCaseAndOwnsData) {
  CreatePools();
  kwNamedList list;
  list.Init();
  // The data comes from the same pool as the nodes, so the block count at the end covers both.
  kwNamedNode* a = kwNamedNode::Make(1, "Zeta", PoolAlloc(8, 0, PoolGlobals().ui));
  kwNamedNode* b = kwNamedNode::Make(2, "alpha", nullptr);
  kwNamedNode* c = kwNamedNode::Make(3, "ALPHA", nullptr);
  ASSERT_TRUE(list.InsertByName(a));
  ASSERT_TRUE(list.InsertByName(b));
  // Folded, ALPHA equals alpha, so c is refused and stays with the test, which frees it below.
  EXPECT_FALSE(list.InsertByName(c));
  EXPECT_FALSE(list.InsertByName(nullptr));
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetHead(), b);
  EXPECT_EQ(list.GetTail(), a);
  EXPECT_EQ(list.FindByName("zeta"), a);
  EXPECT_EQ(list.FindById(2), b);
  // A long name is cut to 51 characters.
  std::string longName(80, 'q');
  ASSERT_TRUE(list.Add(9, longName.c_str(), nullptr));
  EXPECT_EQ(std::string(list.GetHead()->GetName()), std::string(51, 'q'));
  PoolFree(c);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().ui), 0);  // data blocks went with their nodes
}

TEST_F(KeyedListTest, FileListFreesBlockChains) {
  struct Node : kwFileNode {};
  kwFileList list;
  list.Init();
  Pool* pool = GetDefaultPool();
  // The default pool may already hold blocks, so the test compares with this baseline rather than
  // zero.
  int32_t before = PoolBlockCount(pool);
  Node* n = new Node;
  ASSERT_NE(n, nullptr);
  void* b1 = PoolNew(32);
  void* b2 = PoolNew(32);
  *static_cast<void**>(b1) = b2;
  *static_cast<void**>(b2) = nullptr;
  n->blocks.first = b1;
  list.AddTail(n);
  // The second node has no blocks, which takes RemoveAll through an empty chain as well.
  list.AddTail(new Node);
  EXPECT_EQ(list.GetCount(), 2);
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(PoolBlockCount(pool), before);
}

}  // namespace
