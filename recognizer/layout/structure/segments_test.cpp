/*
 * Checks the segment relations with hand-placed segments whose answers can be worked out on paper,
 * running the same picture through several travel directions. It also covers the slope value, the
 * answers of the undirected classes and the insertion of new nodes into a chain, with a forced
 * allocation failure. The fixture creates the pools first, because the segments are allocated from
 * them.
 */
#include "recognizer/layout/structure/segments.h"

#include <memory>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/objects/slope.h"
#include "recognizer/testks/recenv.h"

namespace {

class SegmentTest : public RecTest {
 protected:
  // The insertion test makes an allocation fail in ksPool and expects a new segment to fail with
  // it, so this pool has to exist before the first Make.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
  // Takes y before x for both ends, the order used in the rows of the tests. The caller owns the
  // result.
  template <class T>
  static T* Make(int16_t y1, int16_t x1, int16_t y2, int16_t x2) {
    T* s = new T();
    kwPoint a, b;
    a.y = y1;
    a.x = x1;
    b.y = y2;
    b.x = x2;
    s->SetEnds(a, b);
    return s;
  }
};

TEST_F(SegmentTest, SlopeReadsBackAndCopies) {
  kwSlope s;
  // Start values that differ from the expected 1 and 0, so a Get that writes nothing is noticed.
  int16_t run = 0, rise = 9;
  s.Get(&run, &rise);
  EXPECT_EQ(run, 1);
  EXPECT_EQ(rise, 0);
  kwSlope t;
  t.Set(40, -3);
  kwSlope& back = s.Assign(t);
  EXPECT_EQ(&back, &s);
  EXPECT_EQ(s.run, 40);
  EXPECT_EQ(s.rise, -3);
  kwSlope u;
  u.CopyConstruct(s);
  EXPECT_EQ(u.run, 40);
  EXPECT_EQ(u.rise, -3);
}

TEST_F(SegmentTest, ContinuationAtGapAndOffsetLimits) {
  // S runs right along y 50 from x 0 to 100; O starts gap along, offset across.
  struct Row {
    int16_t gap, offset;
    // Both limits are met exactly and then passed by one: gap 32 joins and 33 does not, offset 2
    // joins and 3 does not. A gap of -1 is an overlap and is refused.
    bool follows;
  } rows[] = {{0, 2, true}, {32, 2, true}, {32, -2, true}, {33, 0, false}, {-1, 0, false}, {10, 3, false}, {5, -3, false}};
  for (const Row& r : rows) {
    std::unique_ptr<kwChainNode> s(Make<kwRightwardSegment>(50, 0, 50, 100));
    std::unique_ptr<kwChainNode> o(
        Make<kwRightwardSegment>(static_cast<int16_t>(50 + r.offset), static_cast<int16_t>(100 + r.gap),
                                 static_cast<int16_t>(50 + r.offset), 300));
    EXPECT_EQ(s->IsFollowedBy(*o), r.follows) << r.gap << " " << r.offset;
    // The same pair asked from the other side has to agree, since IsPrecededBy measures the same
    // gap with the roles swapped.
    EXPECT_EQ(o->IsPrecededBy(*s), r.follows) << r.gap << " " << r.offset;
    // Leftward: the same picture mirrored along x.
    std::unique_ptr<kwChainNode> ls(Make<kwLeftwardSegment>(50, 400, 50, 300));
    // Leftward travel has d = -1, so a start at 300 - gap lies gap ahead of the end at 300.
    std::unique_ptr<kwChainNode> lo(Make<kwLeftwardSegment>(static_cast<int16_t>(50 + r.offset),
                                                            static_cast<int16_t>(300 - r.gap),
                                                            static_cast<int16_t>(50 + r.offset), 0));
    EXPECT_EQ(ls->IsFollowedBy(*lo), r.follows) << "leftward " << r.gap << " " << r.offset;
    // Downward: along y.
    std::unique_ptr<kwChainNode> ds(Make<kwDownwardSegment>(0, 20, 100, 20));
    // Along is now y, so the gap moves y and the offset moves x.
    std::unique_ptr<kwChainNode> dO(Make<kwDownwardSegment>(static_cast<int16_t>(100 + r.gap),
                                                            static_cast<int16_t>(20 + r.offset), 300,
                                                            static_cast<int16_t>(20 + r.offset)));
    EXPECT_EQ(ds->IsFollowedBy(*dO), r.follows) << "downward " << r.gap << " " << r.offset;
  }
}

TEST_F(SegmentTest, JoinCostLengthAndOffsets) {
  std::unique_ptr<kwChainNode> s(Make<kwRightwardSegment>(50, 0, 50, 100));
  std::unique_ptr<kwChainNode> o(Make<kwRightwardSegment>(50, 100, 50, 200));
  EXPECT_EQ(s->JoinCost(*o), 0);
  std::unique_ptr<kwChainNode> o2(Make<kwRightwardSegment>(53, 110, 53, 200));
  // 10 along plus 5 times the 3 across.
  EXPECT_EQ(s->JoinCost(*o2), 10 + 15);
  std::unique_ptr<kwChainNode> o3(Make<kwRightwardSegment>(50, 90, 50, 200));
  // O starts 10 before S ends; the cost is not cut off at zero.
  EXPECT_EQ(s->JoinCost(*o3), -10);
  std::unique_ptr<kwChainNode> dot(Make<kwUpwardSegment>(7, 7, 7, 7));
  EXPECT_EQ(dot->Length(), 0);
  std::unique_ptr<kwChainNode> diag(Make<kwDownwardSegment>(0, 0, 30, -4));
  // 30 along plus 4 across; the straight-line distance would be about 30.
  EXPECT_EQ(diag->Length(), 34);
  EXPECT_EQ(diag->MinCross(), -4);
  EXPECT_EQ(diag->MaxCross(), 0);
  EXPECT_EQ(diag->MinX(), -4);
  EXPECT_EQ(diag->MaxY(), 30);
  // Rightward: d +1, sigma -1.
  EXPECT_EQ(s->StartOffset(*o2), (110 - 0) - (-1) * (53 - 50));
  // -100 because S ends 100 short of O, plus 3 because O lies below, on the right-hand side: -97
  // in all.
  EXPECT_EQ(s->EndOffset(*o2), (100 - 200) + (-1) * (50 - 53));
}

TEST_F(SegmentTest, SideTests) {
  // The rows lead through the branches of HasOnLeft: O after S, O before S, overlap settled by the
  // cross ranges, and in the last two overlapping ranges settled by the line of S. That line is at
  // y 82 where x is 90, so O's end at y 70 is left of it and the end at y 90 is not.
  struct Row {
    const char* name;
    int kind;  // 0 rightward, 1 leftward, 2 downward, 3 upward
    int16_t s[4], o[4];  // y1 x1 y2 x2
    bool onLeft;
  } rows[] = {
      {"O above, after S", 0, {100, 10, 100, 50}, {90, 60, 90, 90}, true},
      {"O below, after S", 0, {100, 10, 100, 50}, {110, 60, 110, 90}, false},
      {"O above, before S", 0, {100, 60, 100, 90}, {90, 10, 90, 50}, true},
      {"same y, overlapping", 0, {100, 10, 100, 50}, {100, 20, 100, 80}, false},
      {"overlap, wholly above", 0, {100, 10, 100, 50}, {80, 20, 80, 80}, true},
      {"leftward: O below, behind S", 1, {100, 50, 100, 10}, {110, 90, 110, 60}, true},
      {"leftward: O above, behind S", 1, {100, 50, 100, 10}, {90, 90, 90, 60}, false},
      {"leftward: O below, after", 1, {100, 90, 100, 60}, {110, 50, 110, 10}, true},
      {"downward: O right is left", 2, {0, 100, 50, 100}, {60, 120, 90, 120}, true},
      {"downward: O left", 2, {0, 100, 50, 100}, {60, 80, 90, 80}, false},
      {"upward: O left is left", 3, {50, 100, 0, 100}, {-10, 80, -40, 80}, true},
      {"rightward crossing: sloped S, O above its end", 0, {100, 0, 80, 100}, {95, 40, 70, 90}, true},
      {"rightward crossing: sloped S, O below its end", 0, {100, 0, 80, 100}, {95, 40, 90, 90}, false},
  };
  for (const Row& r : rows) {
    std::unique_ptr<kwChainNode> s, o;
    // Hands out a new segment that the unique_ptr takes over through reset.
    auto make = [&](const int16_t* v) -> kwChainNode* {
      switch (r.kind) {
        case 0: return Make<kwRightwardSegment>(v[0], v[1], v[2], v[3]);
        case 1: return Make<kwLeftwardSegment>(v[0], v[1], v[2], v[3]);
        case 2: return Make<kwDownwardSegment>(v[0], v[1], v[2], v[3]);
        default: return Make<kwUpwardSegment>(v[0], v[1], v[2], v[3]);
      }
    };
    s.reset(make(r.s));
    o.reset(make(r.o));
    EXPECT_EQ(s->HasOnLeft(*o), r.onLeft) << r.name;
  }
  // Aligned test: the ends against each other.
  std::unique_ptr<kwChainNode> s(Make<kwRightwardSegment>(100, 10, 100, 50));
  // S starts at 10, after O's start at 0, so the two starts are compared: y 90 is above y 100 and
  // therefore left of rightward travel.
  std::unique_ptr<kwChainNode> o(Make<kwRightwardSegment>(90, 0, 90, 40));
  EXPECT_TRUE(s->HasOnLeftAligned(*o));
  std::unique_ptr<kwChainNode> below(Make<kwRightwardSegment>(110, 0, 110, 40));
  EXPECT_FALSE(s->HasOnLeftAligned(*below));
}

TEST_F(SegmentTest, RootAndUndirectedAnswerNothing) {
  std::unique_ptr<kwChainNode> root(new kwChainNode());
  std::unique_ptr<kwChainNode> horz(Make<kwHorzSegment>(10, 0, 10, 50));
  std::unique_ptr<kwChainNode> vert(Make<kwVertSegment>(0, 10, 50, 10));
  std::unique_ptr<kwChainNode> other(Make<kwRightwardSegment>(10, 50, 10, 90));
  EXPECT_EQ(root->MinCross(), -1);
  EXPECT_EQ(root->MaxCross(), -1);
  EXPECT_EQ(root->StartAlong(), -1);
  EXPECT_EQ(root->EndCross(), -1);
  EXPECT_EQ(horz->StartAlong(), 0);
  EXPECT_EQ(vert->EndAlong(), 50);
  // The horizontal and vertical classes override the coordinate accessors but none of the
  // relations, so the answers of the root class come through. A JoinCost of -1 is no unique mark,
  // as directed segments overlapping by 1 give it too.
  for (kwChainNode* n : {root.get(), horz.get(), vert.get()}) {
    EXPECT_FALSE(n->IsFollowedBy(*other));
    EXPECT_FALSE(n->IsPrecededBy(*other));
    EXPECT_EQ(n->JoinCost(*other), -1);
    EXPECT_FALSE(n->HasOnLeft(*other));
    EXPECT_FALSE(n->HasOnLeftAligned(*other));
    EXPECT_EQ(n->StartOffset(*other), 0);
    EXPECT_EQ(n->EndOffset(*other), 0);
  }
}

TEST_F(SegmentTest, InsertNewKeepsTheKindAndFailsCleanly) {
  kwChain chain;
  kwChainNode* first = Make<kwDownwardSegment>(0, 0, 50, 0);
  chain.AppendChain(first);
  ASSERT_EQ(first->InsertNewAfter(chain), kStatusOk);
  // The chain is now new node, first, new node, which moves both head and tail away from first.
  ASSERT_EQ(first->InsertNewBefore(chain), kStatusOk);
  ASSERT_EQ(chain.head->next, first);
  EXPECT_NE(dynamic_cast<kwDownwardSegment*>(chain.head), nullptr);
  EXPECT_NE(dynamic_cast<kwDownwardSegment*>(first->next), nullptr);
  EXPECT_EQ(chain.tail, first->next);
  // Makes the next allocation fail. InsertNewAfter allocates before it splices, so the chain has
  // to look as it did before the call; the 0 afterwards switches the failure off again.
  PoolFailNthAllocation(PoolGlobals().ksPool, 1);
  EXPECT_EQ(first->InsertNewAfter(chain), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);
  EXPECT_EQ(chain.tail, first->next);
  EXPECT_EQ(chain.tail->next, nullptr);
  // A plain root node inserts through the root class, so its new neighbour must not turn out to be
  // a horizontal segment.
  kwChainNode* plain = new kwChainNode();
  chain.AppendChain(plain);
  ASSERT_EQ(plain->InsertNewAfter(chain), kStatusOk);
  EXPECT_EQ(dynamic_cast<kwHorzSegment*>(plain->next), nullptr);
  // The chain's nodes are held by no unique_ptr, so they are released here.
  chain.DeleteAll();
}

}  // namespace
