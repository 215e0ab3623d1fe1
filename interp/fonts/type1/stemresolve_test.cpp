// Stem records fitted and placed, adjusted against each other, linked to neighbours and locked into the edge lists.
#include "interp/fonts/type1/stemresolve.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "interp/base/errors.h"
#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/stemhints.h"
#include "interp/fonts/type1/transforms.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

int32_t Grow(void* descriptor, uint32_t bytes, int32_t) {
  auto* b = static_cast<WorkBuffer*>(descriptor);
  b->data = std::realloc(b->data, b->size + bytes);
  b->size += bytes;
  return 1;
}

// Sixteen units to the pixel; records made in the lock pass.
struct Records {
  Type1Instance inst{};
  EdgeList lists[2];
  WorkBuffer links{nullptr, 0}, stems{nullptr, 0}, values{nullptr, 0};
  FontProgramCallbacks cb{};
  Records() {
    Fixed m[6] = {0x1000, 0, 0, 0x1000, 0, 0};
    SetCurrentTransform(m);
    inst.scaleClass = 1;
    inst.widthFactorX = inst.widthFactorY = kFixedOne;
    inst.blueScale = 2597;
    inst.blueFuzz = F(1);
    inst.blueShift = F(7);
    StartHints(&inst, lists, false);
    g_hints.mode = kHintLock;
    cb.growBuffer = Grow;
    InitHintMemory(&links, &stems, &values, &cb);
  }
  ~Records() {
    std::free(links.data);
    std::free(stems.data);
    std::free(values.data);
  }
  // A record with device edges lo, hi (pixels), fitted by its centre.
  int32_t Fitted(double lo, double hi, int32_t axis = 1) {
    EXPECT_EQ(AddStemRecord(F(lo * 16), F(hi * 16), axis, F((hi - lo) * 16)), 1);
    int32_t i = g_hintMemory.lastStem;
    FitStemRecord(i);
    return i;
  }
};

double Lo(int32_t i) { return D(Stem(i)->fitLo); }
double Hi(int32_t i) { return D(Stem(i)->fitHi); }

TEST(StemResolve, RecordsAreFittedToWholePixels) {
  struct Case {
    double lo, hi, fitLo, fitHi;
  };
  const Case cases[] = {
      {10.6, 13.4, 11, 14},   // 2.8 pixels: 3 around a pixel centre
      {9.1, 11.5, 9, 11},     // 2.4: 2 around a boundary
      {10.65, 11.05, 10, 11}, // 0.4: still one pixel
      {-3.3, 0.9, -3, 1},     // 4.2: 4
  };
  for (const Case& c : cases) {
    Records r;
    int32_t i = r.Fitted(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(Lo(i), c.fitLo) << c.lo;
    EXPECT_DOUBLE_EQ(Hi(i), c.fitHi) << c.lo;
    EXPECT_FALSE(Stem(i)->flags & kStemPositioned);
  }
  Records g;
  ASSERT_EQ(AddStemRecord(F(7), F(28), 1, F(-21)), 1);  // bottom ghost at 7/16 pixel
  FitStemRecord(0);
  EXPECT_DOUBLE_EQ(Lo(0), 0);
  EXPECT_DOUBLE_EQ(Hi(0), 0);
  EXPECT_EQ(Stem(0)->halfWidth, 0);
}

TEST(StemResolve, ZoneStemsArePlacedAndPositioned) {
  Records r;
  ZoneEntry& z = r.inst.zones[0];
  z = {F(-15), F(0), DevicePosition(F(-15), 1), DevicePosition(F(0), 1)};
  r.inst.zoneKinds = 1;
  r.inst.zoneCount = 1;
  ASSERT_EQ(AddStemRecord(F(0), F(30), 1, F(30)), 1);
  FitHStem(F(0), F(30), 0, 0);
  EXPECT_DOUBLE_EQ(Lo(0), 0);
  EXPECT_DOUBLE_EQ(Hi(0), 2);
  EXPECT_TRUE(Stem(0)->flags & kStemPositioned);
  // Outside every zone: by the centre alone, not positioned.
  ASSERT_EQ(AddStemRecord(F(100), F(130), 1, F(30)), 1);
  FitHStem(F(100), F(130), 0, 1);
  EXPECT_DOUBLE_EQ(Lo(1), 6);
  EXPECT_DOUBLE_EQ(Hi(1), 8);
  EXPECT_FALSE(Stem(1)->flags & kStemPositioned);
}

TEST(StemResolve, NestedStemsStayNested) {
  {
    Records r;
    int32_t outer = r.Fitted(10.6, 13.4);    // fitted 11..14
    int32_t inner = r.Fitted(10.65, 11.05);  // fitted 10..11: sticks out below
    ResolveOverlaps(inner);
    EXPECT_DOUBLE_EQ(Lo(outer), 10);  // the outer stem moves down, keeping its width
    EXPECT_DOUBLE_EQ(Hi(outer), 13);
    EXPECT_DOUBLE_EQ(Lo(inner), 10);
    EXPECT_DOUBLE_EQ(Hi(inner), 11);
  }
  {
    Records r;
    int32_t outer = r.Fitted(10.6, 13.4);
    Stem(outer)->flags |= kStemPositioned;  // held: the inner one moves instead
    int32_t inner = r.Fitted(10.65, 11.05);
    ResolveOverlaps(inner);
    EXPECT_DOUBLE_EQ(Lo(outer), 11);
    EXPECT_DOUBLE_EQ(Lo(inner), 11);
    EXPECT_DOUBLE_EQ(Hi(inner), 12);
  }
  {
    Records r;  // sticking out above
    int32_t outer = r.Fitted(10.1, 12.9);    // 2.8: 11.5 centre, fitted 10..13
    int32_t inner = r.Fitted(12.45, 12.85);  // fitted 12..13
    Stem(inner)->fitLo = F(13);
    Stem(inner)->fitHi = F(14);
    ResolveOverlaps(outer);
    EXPECT_DOUBLE_EQ(Lo(outer), 11);
    EXPECT_DOUBLE_EQ(Hi(outer), 14);
  }
}

TEST(StemResolve, OrderIsKeptAndPositionedStemsBound) {
  Records r;
  int32_t low = r.Fitted(10.0, 12.0);   // fitted 10..12
  int32_t high = r.Fitted(12.2, 14.2);  // fitted 12..14
  Stem(low)->fitHi = F(13);             // as if it had grown into the next
  ResolveOverlaps(low);
  EXPECT_DOUBLE_EQ(Lo(low), 9);  // moved down below the upper stem
  EXPECT_DOUBLE_EQ(Hi(low), 12);
  EXPECT_DOUBLE_EQ(Lo(high), 12);
  // A positioned stem below bounds the low edge from below.
  Records b;
  int32_t held = b.Fitted(5.0, 7.0);
  Stem(held)->flags |= kStemPositioned;
  Stem(held)->fitLo = F(6);
  Stem(held)->fitHi = F(8);
  int32_t s = b.Fitted(5.5, 9.5);
  Stem(s)->fitLo = F(4);
  Stem(s)->fitHi = F(9);
  ResolveOverlaps(s);
  EXPECT_DOUBLE_EQ(Lo(s), 6);
  EXPECT_DOUBLE_EQ(Hi(s), 9);
}

TEST(StemResolve, NeighboursWithOverlappingExtentsAreLinked) {
  Records r;
  int32_t a = r.Fitted(0, 2, 0);
  int32_t b = r.Fitted(6, 8, 0);
  int32_t c = r.Fitted(12, 14, 0);
  int32_t d = r.Fitted(20, 22, 1);  // the other axis
  (void)d;
  auto extent = [](int32_t i, double lo, double hi) {
    Stem(i)->extentMin = F(lo);
    Stem(i)->extentMax = F(hi);
  };
  extent(a, 0, 700);
  extent(b, 0, 300);   // overlaps a by 300: 2 x 300 >= 300
  extent(c, 250, 700); // overlaps b by 50 only: 100 < 300; a by 450
  extent(d, 0, 700);
  LinkNeighbours();
  ASSERT_EQ(g_hintMemory.linkCount, 2);
  // Newest first: (a, c) then (a, b).
  StemLink* first = Link(g_hintMemory.firstLink);
  EXPECT_EQ(first->lower, a);
  EXPECT_EQ(first->upper, c);
  EXPECT_DOUBLE_EQ(D(first->gap), 10);
  StemLink* second = Link(first->next);
  EXPECT_EQ(second->lower, a);
  EXPECT_EQ(second->upper, b);
  EXPECT_DOUBLE_EQ(D(second->gap), 4);
  EXPECT_EQ(second->next, kNoIndex);
}

TEST(StemResolve, LockedStemsGoIntoTheEdgeListsAtTheirFittedPlaces) {
  Records r;
  int32_t s = r.Fitted(10.6, 13.4);  // 169.6..214.4, fitted 11..14
  ASSERT_EQ(GCDoLock(F(214.4), F(169.6), 1), 0);  // swapped edges are put in order
  ASSERT_EQ(r.lists[1].count, 3);
  const EdgeEntry* e = r.lists[1].entries;
  EXPECT_NEAR(D(e[1].x), 169.6, 1e-4);
  EXPECT_NEAR(D(e[2].x), 214.4, 1e-4);
  double hw = D(Stem(s)->halfWidth);
  EXPECT_NEAR(D(e[1].y), 12.5 * 16 - hw, 1e-3);
  EXPECT_NEAR(D(e[2].y), 12.5 * 16 + hw, 1e-3);
  EXPECT_EQ(e[1].flags, kEdgeZone | kEdgeLow);
  EXPECT_EQ(GCDoLock(F(300), F(340), 1), 1);
  EXPECT_EQ(GCDoLock(F(169.6), F(214.4), 0), 1);  // not on the other axis
  // A top ghost at its fitted edge.
  ASSERT_EQ(AddStemRecord(F(300), F(330), 1, F(-20)), 1);
  int32_t g = g_hintMemory.lastStem;
  FitStemRecord(g);
  ASSERT_EQ(GCDoLock(F(300), F(330), 1), 0);
  ASSERT_EQ(r.lists[1].count, 5);
  EXPECT_DOUBLE_EQ(D(e[3].x), 330);
  EXPECT_DOUBLE_EQ(D(e[3].y), D(Stem(g)->fitHi) * 16);
  EXPECT_DOUBLE_EQ(D(Stem(g)->fitHi), 21);
  EXPECT_EQ(e[3].flags, kEdgeZone | kEdgeGhost | kEdgeLow);
}

TEST(StemResolve, AStemFirstMetInTheLockPassIsAddedFittedAndFoundAgain) {
  Records r;
  r.inst.deviceBox[1] = F(-2);
  r.inst.deviceBox[3] = F(40);
  g_hints.mode = kHintPrepass;
  RBLock(&r.inst, F(100), F(40), 0);   // 6.25..8.75 pixels
  RBLock(&r.inst, F(300), F(40), 0);   // 18.75..21.25
  RBLock(&r.inst, F(0), F(-21), 0);    // a ghost: not recorded in the prepass
  RBLock(&r.inst, F(101), F(39), 0);   // the first again, within 2 units
  ASSERT_EQ(g_hintMemory.stemCount, 2);
  for (int32_t i = 0; i < 2; ++i) {
    FitStemRecord(i);
    Stem(i)->flags |= kStemPositioned;
  }
  g_hints.mode = kHintLock;
  RBLock(&r.inst, F(100), F(40), 0);
  EXPECT_EQ(r.lists[1].count, 3);
  EXPECT_EQ(g_hintMemory.stemCount, 2);
  HandlerFrame frame;
  ASSERT_TRUE(RunProtected(frame, [&] {
    RBLock(&r.inst, F(200), F(30), 0);  // new: 12.5..14.375
    RBLock(&r.inst, F(0), F(-21), 0);   // the ghost, now added: edge at -21
  }));
  ASSERT_EQ(g_hintMemory.stemCount, 4);
  StemRecord* added = Stem(2);
  EXPECT_TRUE(added->flags & kStemPositioned);
  EXPECT_TRUE(added->flags & kStemFinalFit);
  EXPECT_GE(added->fitLo, Stem(0)->fitHi);
  EXPECT_LE(added->fitHi, Stem(1)->fitLo);
  EXPECT_GE(D(added->fitHi) - D(added->fitLo), 1.0);
  EXPECT_EQ(r.lists[1].count, 7);
  // The ghost is held inside the font box and goes in as a ghost pair.
  EXPECT_TRUE(Stem(3)->flags & kStemBottomGhost);
  EXPECT_DOUBLE_EQ(D(Stem(3)->fitLo), -1);
  EXPECT_EQ(r.lists[1].entries[1].flags & (kEdgeGhost | kEdgeZone), kEdgeGhost | kEdgeZone);
  EXPECT_DOUBLE_EQ(D(r.lists[1].entries[1].y), -16);
}

TEST(StemResolve, NewStemsAreHeldBetweenTheirNeighboursAndInTheFontBox) {
  struct Case {
    const char* name;
    double lo, hi;  // character units, sixteen to the pixel
    double boxLo, boxHi;
    double fitLo, fitHi;
  };
  // Resolved: 96..144 fitted 6..9 (positioned); 304..352 fitted 19..22.
  const Case cases[] = {
      {"between the two", 200, 232, -10, 40, 13, 15},
      {"overlapping the lower one from above", 140, 172, -10, 40, 9, 11},
      {"below the font box", -60, -30, -2, 40, -2, 0},
      {"above the font box", 600, 640, -10, 30, 27, 30},
      {"sharing the low edge pins it", 96, 200, -10, 40, 6, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Records r;
    r.inst.deviceBox[1] = F(c.boxLo);
    r.inst.deviceBox[3] = F(c.boxHi);
    ASSERT_EQ(AddStemRecord(F(96), F(144), 1, F(48)), 1);
    ASSERT_EQ(AddStemRecord(F(304), F(352), 1, F(48)), 1);
    for (int32_t i = 0; i < 2; ++i) {
      FitStemRecord(i);
      Stem(i)->flags |= kStemPositioned;
    }
    ASSERT_DOUBLE_EQ(Lo(0), 6);
    ASSERT_DOUBLE_EQ(Lo(1), 19);
    ASSERT_EQ(AddStemRecord(F(c.lo), F(c.hi), 1, F(c.hi - c.lo)), 1);
    FitNewStem(F(c.lo), F(c.hi), 1);
    EXPECT_DOUBLE_EQ(Lo(2), c.fitLo);
    EXPECT_DOUBLE_EQ(Hi(2), c.fitHi);
    EXPECT_NEAR(D(Stem(2)->halfWidth), (c.fitHi - c.fitLo) * 8, 1e-3);
  }
}

TEST(StemResolve, TheFinalFitKeepsANestedStemInsideAndPinsSharedEdges) {
  Records r;
  int32_t outer = r.Fitted(10, 16.4);
  Stem(outer)->fitLo = F(10);
  Stem(outer)->fitHi = F(16);
  Stem(outer)->flags |= kStemPositioned;
  // Fitted alone at 16..17, above the outer stem's top; its high edge is the outer one's.
  ASSERT_EQ(AddStemRecord(F(15.6 * 16), F(16.4 * 16), 1, F(0.8 * 16)), 1);
  int32_t inner = g_hintMemory.lastStem;
  FitStemRecord(inner);
  ASSERT_DOUBLE_EQ(Hi(inner), 17);
  FitCounterStem(F(15.6 * 16), F(16.4 * 16), 1);
  EXPECT_DOUBLE_EQ(Lo(inner), 15);
  EXPECT_DOUBLE_EQ(Hi(inner), 16);
  EXPECT_TRUE(Stem(inner)->flags & kStemPositioned);
  EXPECT_TRUE(Stem(inner)->flags & kStemFinalFit);
  EXPECT_NEAR(D(Stem(inner)->halfWidth), 8, 1e-3);
  // A stem fitted out of order with a neighbour is put back in order.
  Records o;
  int32_t low = o.Fitted(10, 12);  // 10..12
  Stem(low)->flags |= kStemPositioned;
  Stem(low)->fitLo = F(11);
  Stem(low)->fitHi = F(13);
  ASSERT_EQ(AddStemRecord(F(12.2 * 16), F(14.2 * 16), 1, F(32)), 1);  // alone at 12..14
  FitCounterStem(F(12.2 * 16), F(14.2 * 16), 1);
  int32_t up = g_hintMemory.lastStem;
  EXPECT_GE(Lo(up), 13);
  EXPECT_DOUBLE_EQ(Hi(up) - Lo(up), 2);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
