// Counter equalisation along a chain: gap groups by tolerance, the rounding cut, placement down the chain.
#include "interp/fonts/type1/counterchain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"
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

// Vertical stems given by device edges (sixteen units to the pixel), linked
// from the top down into one chain.
struct Chain {
  Type1Instance inst{};
  EdgeList lists[2];
  WorkBuffer links{nullptr, 0}, stems{nullptr, 0}, values{nullptr, 0};
  FontProgramCallbacks cb{};
  std::vector<int32_t> ids;  // bottom first
  explicit Chain(const std::vector<std::pair<double, double>>& edges, double unitsPerPixel = 16) {
    Fixed m[6] = {F(1 / unitsPerPixel), 0, 0, F(1 / unitsPerPixel), 0, 0};
    SetCurrentTransform(m);
    inst.scaleClass = 1;
    inst.widthFactorX = inst.widthFactorY = kFixedOne;
    StartHints(&inst, lists, false);
    g_hints.mode = kHintPrepass;
    cb.growBuffer = Grow;
    InitHintMemory(&links, &stems, &values, &cb);
    for (const auto& [lo, hi] : edges) {
      EXPECT_EQ(AddStemRecord(F(lo * unitsPerPixel), F(hi * unitsPerPixel), 0, F((hi - lo) * unitsPerPixel)), 1);
      int32_t i = g_hintMemory.lastStem;
      Stem(i)->fitLo = F(std::floor(lo + 0.5));
      Stem(i)->fitHi = F(std::floor(hi + 0.5));
      Stem(i)->width = Stem(i)->fitHi - Stem(i)->fitLo;
      Stem(i)->flags |= kStemFinalFit;
      ids.push_back(i);
    }
    for (size_t k = ids.size() - 1; k > 0; --k) {
      int32_t l = AllocStemLink();
      Link(l)->upper = ids[k];
      Link(l)->lower = ids[k - 1];
      Link(l)->gap = Stem(ids[k])->devLo - Stem(ids[k - 1])->devHi;
      Stem(ids[k])->nextLink = l;
    }
  }
  ~Chain() {
    std::free(links.data);
    std::free(stems.data);
    std::free(values.data);
  }
  int32_t Top() const { return ids.back(); }
  double Counter(size_t k) const { return D(Stem(ids[k + 1])->fitLo) - D(Stem(ids[k])->fitHi); }
};

TEST(CounterChain, CountersWithinTheToleranceFormOneGapGroup) {
  struct Case {
    const char* name;
    double middle, top;  // low edges of the 2-pixel middle and top stems; the bottom at 0
    Fixed tolerance;
    bool oneGroup;
  };
  const Case cases[] = {
      {"0.4 apart, tolerance 0.6", 5, 10.4, 0x999A, true},
      {"0.8 apart, tolerance 0.6", 5, 10.8, 0x999A, false},
      {"0.4 apart, tolerance 0.3", 5, 10.4, 0x4CCD, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain({{0, 2}, {c.middle, c.middle + 2}, {c.top, c.top + 2}});
    int32_t links[2] = {Stem(chain.Top())->nextLink, Stem(chain.ids[1])->nextLink};
    GroupGaps(links, 2, c.tolerance);
    double p0 = D(Link(links[0])->pixels), p1 = D(Link(links[1])->pixels);
    if (c.oneGroup) {
      EXPECT_NEAR(p0, (3.0 + c.top - c.middle - 2) / 2, 1e-4);
      EXPECT_DOUBLE_EQ(p0, p1);
      EXPECT_EQ(Link(links[0])->group & 0xFF, Link(links[1])->group & 0xFF);
    } else {
      EXPECT_NEAR(p0, c.top - c.middle - 2, 1e-4);
      EXPECT_NEAR(p1, 3.0, 1e-4);
      EXPECT_NE(Link(links[0])->group & 0xFF, Link(links[1])->group & 0xFF);
    }
  }
}

TEST(CounterChain, ChainsGetEqualOrNearestWholeCounters) {
  struct Case {
    const char* name;
    double top;  // low edge of the top stem
    double unitsPerPixel;
    double counters[2];  // bottom one first
    double topLo;
    bool oneGroup;
  };
  const Case cases[] = {
      // One group of 3.2: both 3 pixels, the top stem back at 10.
      {"counters 3.0 and 3.4", 10.4, 16, {3, 3}, 10, true},
      // Two groups: the cut gives the wider counter the extra pixel.
      {"counters 3.0 and 3.8", 10.8, 16, {3, 4}, 11, false},
      // A finer grid narrows the tolerance below 0.4: two groups, which the
      // 12 whole pixels of the span still round to 3 and 3.
      {"counters 3.0 and 3.4, tolerance 0.3", 10.4, 40, {3, 3}, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain({{0, 2}, {5, 7}, {c.top, c.top + 2}}, c.unitsPerPixel);
    int32_t upper = Stem(chain.Top())->nextLink, lower = Stem(chain.ids[1])->nextLink;
    EqualiseChain(chain.Top(), kFixedOne);
    EXPECT_EQ((Link(upper)->group & 0xFF) == (Link(lower)->group & 0xFF), c.oneGroup);
    EXPECT_DOUBLE_EQ(chain.Counter(0), c.counters[0]);
    EXPECT_DOUBLE_EQ(chain.Counter(1), c.counters[1]);
    EXPECT_DOUBLE_EQ(D(Stem(chain.Top())->fitLo), c.topLo);
    for (int32_t id : chain.ids) {
      EXPECT_TRUE(Stem(id)->flags & kStemPositioned);
      EXPECT_DOUBLE_EQ(D(Stem(id)->fitHi) - D(Stem(id)->fitLo), 2);
      EXPECT_TRUE(Stem(id)->flags & kStemFinalFit);  // two links: left to the final fit
    }
  }
}

TEST(CounterChain, LongChainsLeaveTheFinalFitAndStopAtPositionedStems) {
  Chain chain({{0, 2}, {5, 7}, {10.2, 12.2}, {15.1, 17.1}});
  EqualiseChain(chain.Top(), kFixedOne);
  for (int32_t id : chain.ids) EXPECT_FALSE(Stem(id)->flags & kStemFinalFit);
  for (size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(chain.Counter(k), 3) << k;
  // A positioned stem ends the chain and is not moved.
  Chain held({{0, 2}, {5, 7}, {10.4, 12.4}});
  Stem(held.ids[1])->flags |= kStemPositioned;
  Stem(held.ids[1])->fitLo = F(6);
  Stem(held.ids[1])->fitHi = F(8);
  EqualiseChain(held.Top(), kFixedOne);
  EXPECT_DOUBLE_EQ(D(Stem(held.ids[1])->fitLo), 6);
  EXPECT_DOUBLE_EQ(D(Stem(held.ids[0])->fitLo), 0);  // below the chain: untouched
  // The span runs from the held stem's fitted low edge (6) to the top's
  // device high edge (12.4): 6 whole pixels, so the top ends at 10..12.
  EXPECT_DOUBLE_EQ(D(Stem(held.Top())->fitLo), 10);
  EXPECT_DOUBLE_EQ(D(Stem(held.Top())->fitHi), 12);
}

// A counter-hint group: counters of 1.0 and just under a pixel (0xFFFF) join
// into one group whose pixel count is 0xFFFF; 6.5 pixels of span leave no
// pixel to spare, yet such a counter keeps one pixel instead of closing.
TEST(CounterChain, CounterGroupsKeepACounterJustUnderAPixelOpen) {
  const double under = 0xFFFF / 65536.0;
  Chain chain({{0, 1.5}, {2.5, 4}, {4 + under, 5.5 + under}});
  for (size_t k = 0; k < 3; ++k) {  // each fitted two pixels wide
    StemRecord* r = Stem(chain.ids[k]);
    r->fitLo = F(3.0 * k);
    r->fitHi = F(3.0 * k + 2);
    r->width = F(2);
  }
  int32_t lower = Stem(chain.ids[1])->nextLink, upper = Stem(chain.Top())->nextLink;
  EXPECT_EQ(Link(upper)->gap, 0xFFFF);
  EqualiseCounterGroup(chain.Top(), kFixedOne);
  EXPECT_EQ(Link(lower)->group & 0xFF, Link(upper)->group & 0xFF);
  EXPECT_DOUBLE_EQ(D(Link(lower)->pixels), 1);
  EXPECT_DOUBLE_EQ(D(Link(upper)->pixels), 1);
  EXPECT_DOUBLE_EQ(chain.Counter(0), 1);
  EXPECT_DOUBLE_EQ(chain.Counter(1), 1);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
