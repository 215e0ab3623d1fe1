// Edge segments of the four kinds on the sides of bars as the ring runs
// them: accessors, continuation within 32 along and 2 across, the join
// score, facing and inside relations, offsets and clones.
#include "recognizer/layout/lines/edgesegment.h"

#include "recognizer/layout/lines/contourfixture.h"

namespace {

// Points are given as y, x whatever the kind; the caller owns the edge and deletes it.
template <class Kind>
Kind* Edge(int16_t y0, int16_t x0, int16_t y1, int16_t x1) {
  auto* e = new Kind();
  e->start = kwPoint(y0, x0);
  e->end = kwPoint(y1, x1);
  return e;
}

class EdgeSegmentTest : public ContourTest {};

TEST_F(EdgeSegmentTest, AccessorsByKind) {
  kwLowerEdge* lower = Edge<kwLowerEdge>(3, 0, 4, 10);
  kwLeftEdge* left = Edge<kwLeftEdge>(0, 5, 10, 6);
  EXPECT_EQ(lower->AlongStart(), 0);
  EXPECT_EQ(lower->CrossStart(), 3);
  EXPECT_EQ(lower->AlongEnd(), 10);
  EXPECT_EQ(lower->CrossEnd(), 4);
  // The left edge starts at y 0, x 5: along reads y and cross reads x, the reverse of the lower
  // edge above.
  EXPECT_EQ(left->AlongStart(), 0);
  EXPECT_EQ(left->CrossStart(), 5);
  EXPECT_EQ(left->AlongEnd(), 10);
  EXPECT_EQ(left->CrossEnd(), 6);
  EXPECT_EQ(lower->Length(), 11);
  EXPECT_EQ(lower->MinCross(), 3);
  EXPECT_EQ(left->MaxCross(), 6);
  EXPECT_EQ(lower->MinY(), 3);
  EXPECT_EQ(lower->MaxX(), 10);
  EXPECT_EQ(lower->GetStartPos(), 0);
  EXPECT_EQ(left->GetEndOffset(), 6);
  delete lower;
  delete left;
}

// A bar of 10 x 3 pixels at the origin, and one 5 rows lower: their sides in ring order.
TEST_F(EdgeSegmentTest, OppositeSidesOfABarFaceEachOther) {
  kwLowerEdge* bottom = Edge<kwLowerEdge>(3, 0, 3, 10);
  kwUpperEdge* top = Edge<kwUpperEdge>(0, 10, 0, 0);
  kwUpperEdge* nextTop = Edge<kwUpperEdge>(8, 10, 8, 0);
  // The same bar turned on its side, 10 rows by 3 columns: the left side runs down, the right side
  // up.
  kwLeftEdge* left = Edge<kwLeftEdge>(0, 0, 10, 0);
  kwRightEdge* right = Edge<kwRightEdge>(10, 3, 0, 3);
  kwRightEdge* farRight = Edge<kwRightEdge>(10, -4, 0, -4);
  EXPECT_TRUE(bottom->Faces(*top));
  EXPECT_TRUE(top->Faces(*bottom));
  // The top at y 8 lies beyond the bottom at y 3, on its white side, so neither faces the other.
  EXPECT_FALSE(bottom->Faces(*nextTop));
  EXPECT_FALSE(nextTop->Faces(*bottom));
  EXPECT_TRUE(left->Faces(*right));
  EXPECT_TRUE(right->Faces(*left));
  // Cross positions are negated for a left edge: x -4 becomes 4, which is not smaller than 0.
  EXPECT_FALSE(left->Faces(*farRight));
  // Slanted sides over part of the other's length take the cross-product tests.
  kwUpperEdge* slope = Edge<kwUpperEdge>(1, 14, 2, 4);
  // The slope's cross positions 1 and 2 are both smaller than 3, which settles the answer.
  EXPECT_TRUE(bottom->Faces(*slope));
  kwUpperEdge* below = Edge<kwUpperEdge>(5, 14, 4, 4);
  EXPECT_FALSE(bottom->Faces(*below));
  for (kwEdgeSegment* e : std::initializer_list<kwEdgeSegment*>{bottom, top, nextTop, left, right, farRight, slope, below})
    delete e;
}

TEST_F(EdgeSegmentTest, ContinuationAndJoinScore) {
  // The gap runs along and the shift across. The rows sit on both sides of the limits: 32 joins
  // and 33 does not, 2 joins and 3 does not. The score takes the shift without its sign, so gap 5
  // and shift -2 give 5 * 2 + 5 = 15, and it is given even where the pieces do not join.
  struct Row {
    int16_t gap, shift;
    bool continues;
    int32_t score;
  } rows[] = {{0, 0, true, 0}, {10, 2, true, 20}, {32, 0, true, 32}, {33, 0, false, 33}, {5, 3, false, 20}, {5, -2, true, 15}};
  for (const Row& r : rows) {
    // Lower edges run right; upper edges run left, so their next piece lies further left.
    kwLowerEdge* a = Edge<kwLowerEdge>(3, 0, 3, 10);
    kwLowerEdge* b = Edge<kwLowerEdge>(int16_t(3 + r.shift), int16_t(10 + r.gap), int16_t(3 + r.shift), 60);
    kwUpperEdge* c = Edge<kwUpperEdge>(0, 60, 0, 50);
    // The upper frame negates x and y, so subtracting gap and shift here gives the same frame
    // distances as adding them does for b.
    kwUpperEdge* d = Edge<kwUpperEdge>(int16_t(0 - r.shift), int16_t(50 - r.gap), int16_t(0 - r.shift), 0);
    EXPECT_EQ(a->IsContinuedBy(*b), r.continues) << r.gap << " " << r.shift;
    EXPECT_EQ(b->IsPrecededBy(*a), r.continues) << r.gap << " " << r.shift;
    EXPECT_EQ(a->MayBeFollowedBy(*b), r.continues);
    EXPECT_EQ(a->JoinScore(*b), r.score) << r.gap << " " << r.shift;
    EXPECT_EQ(a->GapTo(*b), r.score);
    EXPECT_EQ(c->IsContinuedBy(*d), r.continues) << "upper " << r.gap << " " << r.shift;
    EXPECT_EQ(c->JoinScore(*d), r.score) << "upper " << r.gap << " " << r.shift;
    // The relation has a direction: a starts at 0, before b ends at 60.
    EXPECT_FALSE(b->IsContinuedBy(*a));
    for (kwEdgeSegment* e : std::initializer_list<kwEdgeSegment*>{a, b, c, d}) delete e;
  }
}

TEST_F(EdgeSegmentTest, InsideOffsetsAndClones) {
  kwLowerEdge* t = Edge<kwLowerEdge>(3, 0, 3, 10);
  kwLowerEdge* above = Edge<kwLowerEdge>(2, 2, 2, 8);
  kwLowerEdge* under = Edge<kwLowerEdge>(4, 2, 4, 8);
  kwLowerEdge* before = Edge<kwLowerEdge>(1, -9, 1, -1);
  kwLowerEdge* crossing = Edge<kwLowerEdge>(1, 5, 6, 15);
  EXPECT_TRUE(t->Inside(*above));
  EXPECT_FALSE(t->Inside(*under));
  // This one lies wholly before t, so its end at y 1 is compared with t's start at y 3.
  EXPECT_TRUE(t->Inside(*before));
  EXPECT_TRUE(t->Inside(*crossing));  // it starts above t within t's range
  kwRightEdge* r = Edge<kwRightEdge>(10, 5, 0, 5);
  kwRightEdge* inner = Edge<kwRightEdge>(8, 3, 2, 3);
  kwRightEdge* outer = Edge<kwRightEdge>(8, 7, 2, 7);
  EXPECT_TRUE(r->Inside(*inner));
  EXPECT_FALSE(r->Inside(*outer));
  EXPECT_EQ(t->StartOffsetTo(*above), (2 - 0) + (2 - 3));
  EXPECT_EQ(t->EndOffsetTo(*above), (10 - 8) + (2 - 3));
  kwUpperEdge* u = Edge<kwUpperEdge>(0, 10, 0, 0);
  kwUpperEdge* u2 = Edge<kwUpperEdge>(1, 8, 1, 2);
  // In the upper frame this is (-8 + 10) + (-1 - 0) = 1.
  EXPECT_EQ(u->StartOffsetTo(*u2), -((8 - 10) + (1 - 0)));
  EXPECT_EQ(u->EndOffsetTo(*u2), (2 - 0) + (0 - 1));
  kwChain chain;
  // With t as the whole chain, the two splices have to move both head and tail.
  chain.head = chain.tail = t;
  ASSERT_EQ(t->CloneAfter(chain), kStatusOk);
  ASSERT_EQ(t->CloneBefore(chain), kStatusOk);
  ASSERT_NE(chain.head, t);
  ASSERT_NE(chain.tail, t);
  for (kwChainNode* n = chain.head; n; n = n->next) {
    // The cast fails for a clone of another kind, so MakeLike is checked along with the copied
    // points.
    auto* e = dynamic_cast<kwLowerEdge*>(n);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->start.x, 0);
    EXPECT_EQ(e->end.x, 10);
  }
  EXPECT_EQ(chain.head->next, t);
  EXPECT_EQ(t->next, chain.tail);
  // The chain holds t as well as its clones, so the loop below leaves t out.
  chain.DeleteAll();
  for (kwEdgeSegment* e : std::initializer_list<kwEdgeSegment*>{above, under, before, crossing, r, inner, outer, u, u2})
    delete e;
}

}  // namespace
