// Contours, contour lists and rings: building from node chains (kinds,
// boxes, start, area), net areas, list moves, the destruction of open
// chains, ring reversal and node-chain reversal.
#include "recognizer/layout/lines/contour.h"

#include "recognizer/layout/lines/chartracer.h"
#include "recognizer/layout/lines/contourfixture.h"

namespace {

class ContourListTest : public ContourTest {
 protected:
  static void Trace(kwContourList& list, const std::vector<std::string>& picture, int16_t top = 0,
                    int16_t left = 0) {
    kwCharImage* image = Image(picture, top, left);
    ASSERT_EQ(list.TraceCharImage(*image), kStatusOk);
    delete image;
  }
};

TEST_F(ContourListTest, NetAreaAndListMoves) {
  kwContourList square;
  Trace(square, {"###", "#.#", "###"});
  EXPECT_EQ(square.First()->contour->GetNetArea(), 8);

  kwContourList a, b, empty;
  Trace(a, {"#.#"});
  Trace(b, {"##"}, 4, 4);
  const kwContour* a0 = a.First()->contour;
  const kwContour* a1 = a.Last()->contour;
  a.TakeAll(empty);
  EXPECT_EQ(a.Count(), 2);
  empty.TakeAll(a);
  EXPECT_TRUE(a.IsEmpty());
  ASSERT_EQ(empty.Count(), 2);
  EXPECT_EQ(empty.First()->contour, a0);
  EXPECT_EQ(empty.Last()->contour, a1);
  empty.TakeAll(b);
  ASSERT_EQ(empty.Count(), 3);
  EXPECT_EQ(empty.Last()->contour->area, 2);
  EXPECT_EQ(empty.Last()->previous->contour, a1);
  // A removed node leaves its contour alive for someone else.
  kwContour* kept = empty.First()->contour;
  empty.RemoveNode(empty.First());
  EXPECT_EQ(empty.Count(), 2);
  EXPECT_EQ(kept->area, 1);
  delete kept;
  ASSERT_EQ(empty.AppendNew(), kStatusOk);
  EXPECT_EQ(empty.Last()->contour->kind, kContourUnbuilt);
  // A contour list reports no memory of its own.
  int32_t size = -1, heap = -1;
  const kwMemObject& reported = empty;
  reported.GetMemoryUsage(&size, &heap);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(heap, 0);
  reported.GetOwnSize(&size, &heap);
  EXPECT_EQ(size + heap, 0);
}

TEST_F(ContourListTest, DestroyingGivesBackOpenChainsAndRings) {
  const int32_t blocks = Blocks();
  {
    auto* c = new kwContour();
    // An open chain of five points, the contour's ring pointer in its middle.
    kwRingPoint* p = kwRingPoint::Make(0, 0);
    kwRingPoint* mid = p->InsertAfter(0, 5)->InsertAfter(3, 5);
    mid->InsertAfter(3, 0)->InsertAfter(1, 0);
    c->ring = mid;
    delete c;
  }
  EXPECT_EQ(Blocks(), blocks);
  {
    kwContourList list;
    Trace(list, {"#####", "#.#.#", "#####"});
    EXPECT_GT(Blocks(), blocks);
  }
  EXPECT_EQ(Blocks(), blocks);
}

TEST_F(ContourListTest, RingOperations) {
  kwRingPoint* a = kwRingPoint::Make(0, 0);
  a->next = a->previous = a;
  kwRingPoint* b = a->InsertAfter(0, 1);
  kwRingPoint* d = a->InsertBefore(1, 0);
  kwRingPoint* c = b->InsertAfter(1, 1);
  // a b c d
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->next, d);
  EXPECT_EQ(d->next, a);
  EXPECT_EQ(kwContour::RingArea(a), -1);
  a->ReverseRing();
  EXPECT_EQ(a->next, d);
  EXPECT_EQ(d->next, c);
  EXPECT_EQ(kwContour::RingArea(a), 1);
  a->ReverseRing();
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(d->next, a);
  EXPECT_EQ(a->previous, d);
  // Unlink joins the neighbours; LinkNext and CutNext cut both sides.
  b->Unlink();
  EXPECT_EQ(a->next, c);
  EXPECT_EQ(c->previous, a);
  EXPECT_EQ(b->next, nullptr);
  a->LinkNext(b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->previous, a);
  EXPECT_EQ(c->previous, nullptr);
  b->CutNext();
  EXPECT_EQ(b->next, nullptr);
  // What is left is one open chain c, d, a, b.
  EXPECT_EQ(d->next, a);
  DeleteRingChain(a);
}

TEST_F(ContourListTest, ReversedNodeChainOfOnePixel) {
  kwContourList list;
  Trace(list, {"#"}, 2, 6);
  kwContour& c = *list.First()->contour;
  kwContourNode* top = c.nodes->previous->previous;
  ASSERT_EQ(top->GetKind(), kNodeTop);
  const int32_t blocks = Blocks();
  kwContourNode* reversed = top->CreateForKind();
  ASSERT_NE(reversed, nullptr);
  c.nodes = reversed;
  EXPECT_EQ(Blocks(), blocks);
  std::vector<std::pair<int, Corner>> chain = {{6, {2, 7}}, {3, {3, 7}}, {7, {3, 6}}, {2, {2, 6}}};
  EXPECT_EQ(Chain(reversed), chain);
  EXPECT_EQ(reversed->previous->next, reversed);
  // The reversed ring with the reversed chain builds as a hole of area -1.
  c.ring->ReverseRing();
  ASSERT_EQ(c.BuildFromNodes(reversed, 0), kStatusOk);
  EXPECT_EQ(c.kind, kContourHole);
  EXPECT_EQ(c.area, -1);
  // A failed allocation keeps the old chain.
  PoolFailNthAllocation(PoolGlobals().bboPool, 3);
  EXPECT_EQ(c.nodes->CreateForKind(), nullptr);
  PoolFailNthAllocation(PoolGlobals().bboPool, 0);
  EXPECT_EQ(Chain(c.nodes).size(), 4u);
  EXPECT_EQ(Blocks(), blocks);
}

TEST_F(ContourListTest, NodePredicatesByKind) {
  kwRingPoint* p = kwRingPoint::Make(0, 0);
  const char* expected[] = {"xv", "xv", "xc", "xc", "yv", "yv", "yc", "yc", "--"};
  for (int16_t kind = 0; kind <= 8; ++kind) {
    kwContourNode* n = kwContourNode::Make(kind, p);
    std::string got;
    got += n->IsXExtreme() ? 'x' : n->IsYExtreme() ? 'y' : '-';
    got += n->IsConvex() ? 'v' : n->IsConcave() ? 'c' : '-';
    EXPECT_EQ(got, expected[kind]) << kind;
    EXPECT_EQ(n->GetKind(), kind == 8 ? -1 : kind);
    EXPECT_EQ(n->GetPoint(), p);
    delete n;
  }
  delete p;
}

TEST_F(ContourListTest, ChainWithoutBottomIsRefused) {
  kwRingPoint* p = kwRingPoint::Make(0, 0);
  p->next = p->previous = p;
  kwContourNode* n = kwContourNode::Make(kNodeTop, p);
  n->next = n->previous = n;
  kwContour c;
  EXPECT_EQ(c.BuildFromNodes(n, 0), kStatusWrongObject);
  n->DeleteChain();
  DeleteRingChain(p);
}

}  // namespace
