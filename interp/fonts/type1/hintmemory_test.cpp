// Stem records and links: growth of moving blocks, refusal, matching within 2.0 units, ghosts, snapping, stem ends and extents.
#include "interp/fonts/type1/hintmemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interp/fonts/type1/enginetesting.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/stemfit.h"
#include "interp/fonts/type1/transforms.h"

namespace {
namespace QUOR_UNITY_ID {

using t1test::D;
using t1test::F;

// Exercises the stem and link store with a grow callback that moves the block every time, so
// anything depending on a fixed address would show. Each test builds a Memory, which sets the
// transform, starts the hints and points the global store at its own empty blocks, and then checks
// the records by index. The store, the hint state and the grow counters are globals, so the Memory
// built last is the one in effect.
int32_t g_grows = 0;
int32_t g_growBudget = 1 << 30;

// Every grow moves the block to fresh memory, the old one scribbled over.
int32_t MovingGrow(void* descriptor, uint32_t bytes, int32_t keep) {
  // A refusal leaves the descriptor untouched, so blocks that grew earlier stay usable.
  if (g_growBudget-- <= 0) return 0;
  ++g_grows;
  auto* b = static_cast<WorkBuffer*>(descriptor);
  void* fresh = std::malloc(b->size + bytes);
  if (keep && b->data) std::memcpy(fresh, b->data, b->size);
  if (b->data) {
    std::memset(b->data, 0xA5, b->size);
    std::free(b->data);
  }
  b->data = fresh;
  b->size += bytes;
  return 1;
}

struct Memory {
  Type1Instance inst{};
  EdgeList lists[2];
  WorkBuffer links{nullptr, 0}, stems{nullptr, 0}, values{nullptr, 0};
  FontProgramCallbacks cb{};
  explicit Memory(int32_t mode = kHintPrepass, int32_t budget = 1 << 30) {
    Fixed m[6] = {0x1000, 0, 0, 0x1000, 0, 0};  // 16 units to the pixel
    SetCurrentTransform(m);
    inst.scaleClass = 1;
    inst.widthFactorX = inst.widthFactorY = kFixedOne;
    StartHints(&inst, lists, false);
    // Set after StartHints, so the mode the test asks for is the one in force.
    g_hints.mode = mode;
    cb.growBuffer = MovingGrow;
    g_grows = 0;
    g_growBudget = budget;
    InitHintMemory(&links, &stems, &values, &cb);
  }
  // The store only borrows the blocks, so they are freed here; one that never grew is null, which
  // free accepts.
  ~Memory() {
    std::free(links.data);
    std::free(stems.data);
    std::free(values.data);
  }
};

TEST(HintMemory, LinksKeepNamingTheirStemsWhileTheBlocksMove) {
  Memory m;
  // Stems lie 100 units apart, so none matches another, and the axes alternate from vertical to
  // horizontal.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(AddStemRecord(F(100 * i), F(100 * i + 40), i % 2, F(40)), 1);
  // Joining stem i to stem i + 2 keeps both ends of a link on one axis and gives 18 links.
  for (int i = 0; i + 2 < 20; ++i) {
    int32_t l = AllocStemLink();
    ASSERT_NE(l, kNoIndex);
    Link(l)->lower = i;
    Link(l)->upper = i + 2;
    Stem(i)->nextLink = l;
  }
  // Room asks for exactly one unit at a time, so every record and every link costs a grow.
  EXPECT_GE(g_grows, 20 + 18);
  EXPECT_EQ(g_hintMemory.stemCount, 20);
  EXPECT_EQ(g_hintMemory.linkCount, 18);
  // The stem list in creation order, the link list newest first.
  int32_t n = 0;
  for (int32_t i = g_hintMemory.firstStem; i != kNoIndex; i = Stem(i)->next, ++n) {
    EXPECT_EQ(i, n);
    EXPECT_DOUBLE_EQ(D(Stem(i)->lo), 100.0 * n);
    EXPECT_EQ(Stem(i)->flags & kStemHorizontal, static_cast<uint32_t>(n % 2));
  }
  EXPECT_EQ(n, 20);
  // The newest link, 17, comes first; counting down past link 0 leaves -1.
  int32_t expected = 17;
  for (int32_t l = g_hintMemory.firstLink; l != kNoIndex; l = Link(l)->next, --expected) {
    EXPECT_DOUBLE_EQ(D(Stem(Link(l)->upper)->lo) - D(Stem(Link(l)->lower)->lo), 200.0);
    EXPECT_EQ(Stem(Link(l)->lower)->nextLink, l);
  }
  EXPECT_EQ(expected, -1);
}

TEST(HintMemory, ARefusedGrowSetsTheFailureFlag) {
  // Two stems and one link use up the three grows, so the third stem is the first refusal.
  Memory m(kHintPrepass, 3);
  EXPECT_EQ(AddStemRecord(F(0), F(40), 1, F(40)), 1);
  EXPECT_EQ(AddStemRecord(F(100), F(140), 1, F(40)), 1);
  EXPECT_EQ(AllocStemLink(), 0);
  EXPECT_FALSE(g_hintMemory.failure);
  EXPECT_EQ(AddStemRecord(F(200), F(240), 1, F(40)), 0);
  EXPECT_TRUE(g_hintMemory.failure);
  EXPECT_EQ(g_hintMemory.stemCount, 2);
  // A stem already present still answers 1.
  EXPECT_EQ(AddStemRecord(F(101), F(141), 1, F(40)), 1);
}

TEST(HintMemory, StemsWithin2UnitsAreOneRecord) {
  Memory m;
  ASSERT_EQ(AddStemRecord(F(100), F(140), 1, F(40)), 1);
  Stem(0)->flags &= ~kStemActive;  // as after a hint replacement
  struct Case {
    double lo, hi;
    int32_t axis;
    int32_t found;
  };
  // The second case is 1.99 units off at both edges and matches; the next two are exactly 2.0 off
  // at one edge and miss. The last has the right edges on the wrong axis.
  const Case cases[] = {
      {100, 140, 1, 0}, {101.99, 138.01, 1, 0}, {102, 140, 1, kNoIndex}, {100, 142, 1, kNoIndex}, {100, 140, 0, kNoIndex},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStem(F(c.lo), F(c.hi), c.axis), c.found) << c.lo << " " << c.hi;
  EXPECT_EQ(AddStemRecord(F(101), F(141), 1, F(41)), 1);
  EXPECT_EQ(g_hintMemory.stemCount, 1);
  EXPECT_TRUE(Stem(0)->flags & kStemActive);
  EXPECT_EQ(AddStemRecord(F(100), F(140), 0, F(40)), 1);
  EXPECT_EQ(g_hintMemory.stemCount, 2);
}

TEST(HintMemory, RecordsHoldDeviceEdgesGhostsAndSnappedWidths) {
  Memory pre;
  EXPECT_EQ(AddStemRecord(F(0), F(21), 1, F(-21)), 0);  // a ghost in the prepass
  EXPECT_EQ(g_hintMemory.stemCount, 0);
  // Outside the prepass ghosts are recorded, so the same kind of call now answers 1.
  g_hints.mode = kHintLock;
  EXPECT_EQ(AddStemRecord(F(8), F(29), 1, F(-21)), 1);
  EXPECT_EQ(AddStemRecord(F(300), F(320), 1, F(-20)), 1);
  // Fetched only after both records exist, since adding the second one moved the block.
  StemRecord* bottom = Stem(0);
  // The low edge 8 at 16 units to the pixel gives 0.5 for both device edges; the top ghost below
  // uses its high edge, 320 / 16 = 20.
  EXPECT_DOUBLE_EQ(D(bottom->devLo), 0.5);
  EXPECT_DOUBLE_EQ(D(bottom->devHi), 0.5);
  EXPECT_EQ(bottom->flags & (kStemBottomGhost | kStemTopGhost | kStemSnapped), kStemBottomGhost);
  EXPECT_DOUBLE_EQ(D(Stem(1)->devLo), 20);
  EXPECT_EQ(Stem(1)->flags & kStemTopGhost, kStemTopGhost);
  EXPECT_EQ(Stem(1)->extentMin, kExtentStart);
  EXPECT_EQ(Stem(1)->extentMax, -kExtentStart);

  // From here Stem(0) names a record in this Memory's block, no longer the bottom ghost.
  Memory snap;
  snap.inst.snapY[0] = {F(40), F(3), 0, 0};
  snap.inst.snapYCount = 1;
  ASSERT_EQ(AddStemRecord(F(100), F(140), 1, F(40)), 1);
  ASSERT_EQ(AddStemRecord(F(100), F(140), 0, F(40)), 1);
  // 40 units are 2.5 pixels, which devWidth keeps while the snap table raises width to 3.0.
  EXPECT_DOUBLE_EQ(D(Stem(0)->devWidth), 2.5);
  EXPECT_DOUBLE_EQ(D(Stem(0)->width), 3.0);
  EXPECT_TRUE(Stem(0)->flags & kStemSnapped);
  EXPECT_DOUBLE_EQ(D(Stem(1)->width), 2.5);  // the x axis has no table
  EXPECT_FALSE(Stem(1)->flags & kStemSnapped);
}

TEST(HintMemory, StemEndsSnapToRecordedEdges) {
  Memory m;
  ASSERT_EQ(AddStemRecord(F(100), F(140), 1, F(40)), 1);
  ASSERT_EQ(AddStemRecord(F(200), F(260), 1, F(60)), 1);
  ASSERT_EQ(AddStemRecord(F(141), F(199), 0, F(58)), 1);  // another axis
  struct Case {
    double start, delta, start2, delta2;
  };
  const Case cases[] = {
      {101, 38, 100, 40},     // both ends onto one record
      {139, 62.5, 140, 60},   // start onto the high edge 140, end 201.5 onto the low edge 200
      {150, 20, 150, 20},     // nothing near
      {98.5, 102, 100, 100},  // start onto 100, end 200.5 onto 200
  };
  // The delta is checked too, because it is recomputed from both moved ends: 101 + 38 ends at 139,
  // which goes to 140, and 140 - 100 leaves 40.
  for (const Case& c : cases) {
    Fixed s = F(c.start), d = F(c.delta);
    SnapStemEnds(&s, &d, 1);
    EXPECT_DOUBLE_EQ(D(s), c.start2) << c.start;
    EXPECT_DOUBLE_EQ(D(d), c.delta2) << c.start;
  }
}

TEST(HintMemory, SegmentsWidenTheExtentOfTheNearestStem) {
  Memory m;
  ASSERT_EQ(AddStemRecord(F(100), F(140), 0, F(40)), 1);  // vertical stem
  ASSERT_EQ(AddStemRecord(F(0), F(20), 1, F(20)), 1);     // horizontal stem
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    int32_t stem;
    double min, max;  // the extent afterwards (16000 / -16000 untouched)
  };
  // The cases run in order on the same two stems, so the extents build up: the first gives 300 to
  // 500, the second widens it to 200 to 650, and the next three must leave that alone. The short
  // one is 14 units long where 15 are needed, and 136.5 is 3.5 units from the edge at 140.
  const Case cases[] = {
      {"downward along the low edge", 101, 500, 102, 300, 0, 300, 500},
      {"upward along the high edge", 139, 200, 140, 650, 0, 200, 650},
      {"2.5 units off the vertical", 100, 100, 102.5, 700, 0, 200, 650},
      {"too short", 140, 100, 140, 114, 0, 200, 650},
      {"upward, more than 3 units from the high edge", 136.5, 0, 136.5, 800, 0, 200, 650},
      {"rightward along the bottom", 50, 1, 400, 0, 1, 50, 400},
      {"leftward compared with the top", 600, 18, 10, 19, 1, 10, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackStemExtent(F(c.x1), F(c.y1), F(c.x2), F(c.y2));
    EXPECT_DOUBLE_EQ(D(Stem(c.stem)->extentMin), c.min);
    EXPECT_DOUBLE_EQ(D(Stem(c.stem)->extentMax), c.max);
  }
  // Inactive stems are not widened.
  Stem(0)->flags &= ~kStemActive;
  // This segment lies right on the low edge and would raise the maximum to 900 if the stem were
  // active.
  TrackStemExtent(F(100), F(900), F(100), F(0));
  EXPECT_DOUBLE_EQ(D(Stem(0)->extentMax), 650);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
