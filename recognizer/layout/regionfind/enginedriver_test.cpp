#include "recognizer/layout/regionfind/enginedriver.h"

#include <gtest/gtest.h>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/layout/pageprep/colour/colortypes.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/enginestate.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"
#include "recognizer/layout/regionfind/pagesegment.h"

namespace {

class EngineDriverTest : public EngineTest {
 protected:
  void TearDown() override {
    DestroyBlockList(&blocks_);
    SetUserStopAfter(0);
    EngineTest::TearDown();
  }
  Status Run() {
    Refill();
    return RunRegionEngine(&raster_, kwSlope{}, &blocks_);
  }
  int32_t Count() const {
    int32_t n = 0;
    for (const kwLayoutBlock* b = blocks_; b; b = b->next) ++n;
    return n;
  }
  kwLayoutBlock* blocks_ = nullptr;
};

TEST_F(EngineDriverTest, DensityThresholdsFollowThePage) {
  struct Row {
    int16_t statistic, pageDensity, textLimit, veryDark, speck, textDensity;
  } rows[] = {
      {300, 100, 325, 350, 1, 100},
      {0, 49, 280, 350, 7, 49},
      {0, 150, 280, 350, 2, 150},
      {400, 100, 475, 550, 1, 100},
      {0, 300, 280, 350, 3, 157},
  };
  StartEngine(20, 20);
  for (const Row& r : rows) {
    RegionEngine().pageDensityStatistic = r.statistic;
    SetPageThresholds(r.pageDensity);
    const RegionEngineState& e = RegionEngine();
    EXPECT_EQ(e.textDensityLimit, r.textLimit) << r.statistic;
    EXPECT_EQ(e.veryDarkLimit, r.veryDark) << r.statistic;
    EXPECT_EQ(e.speckDensity, r.speck) << r.pageDensity;
    EXPECT_EQ(e.textDensity, r.textDensity) << r.pageDensity;
    EXPECT_EQ(e.lowDensity, 35);
    EXPECT_EQ(e.graphicsDensityLimit, 420);
  }
}

TEST_F(EngineDriverTest, BlankPageIsSuccessWithoutBlocks) {
  StartEngine(100, 80);
  EXPECT_EQ(Run(), kStatusOk);
  EXPECT_EQ(blocks_, nullptr);
  EXPECT_EQ(RegionEngine().running, 0);
}

TEST_F(EngineDriverTest, PageBlockEdgesFromTheProfiles) {
  struct Row {
    kwRect ink;
    int32_t result;
    kwRect found;
  } rows[] = {
      {{10, 40, 5, 60}, 3, {10, 40, 5, 60}},
      // Ink only in row 0: the backward search stops at row 1, the bottom stays.
      {{0, 0, 10, 30}, 3, {0, 99, 0, 79}},
      {{0, -1, 0, -1}, 5, {}},
  };
  for (const Row& r : rows) {
    StartEngine(100, 80);
    if (r.ink.bottom >= r.ink.top) Paint(r.ink.top, r.ink.bottom, r.ink.left, r.ink.right);
    Repaint();
    kwLayoutBlock* page = nullptr;
    EXPECT_EQ(CreatePageBlock(&page), r.result);
    if (r.result == 3) {
      const kwRect& box = page->area->GetBoxRef();
      EXPECT_EQ(box.top, r.found.top);
      EXPECT_EQ(box.bottom, r.found.bottom);
      EXPECT_EQ(box.left, r.found.left);
      EXPECT_EQ(box.right, r.found.right);
      EXPECT_EQ(RegionEngine().contentHeight, r.found.bottom - r.found.top + 1);
    }
    PoolDelete(page);
    TearDown();
    SetUp();
  }
}

TEST_F(EngineDriverTest, ParagraphBecomesOneTextBlockInPixels) {
  StartEngine(200, 120);
  PaintWords(20, 12, 10, 100);
  ASSERT_EQ(Run(), kStatusOk);
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(blocks_->type, 3);
  EXPECT_EQ(blocks_->readingOrder, 0);
  // Cells times the factor of 8, exclusive edges.
  const kwRect& box = blocks_->area->GetBoxRef();
  EXPECT_FALSE(blocks_->area->IsInclusive());
  EXPECT_EQ(box.top % 8, 0);
  EXPECT_EQ(box.left % 8, 0);
  EXPECT_LE(box.top, 20 * 8);
  EXPECT_GE(box.bottom, (20 + 9 * 11 + 5) * 8);
}

TEST_F(EngineDriverTest, WideGutterGivesTwoColumnsInReadingOrder) {
  // The gutter holds a whole white window of 4T = 20 cells.
  StartEngine(200, 170);
  PaintWords(20, 12, 5, 60);
  PaintWords(20, 12, 110, 165);
  ASSERT_EQ(Run(), kStatusOk);
  ASSERT_EQ(Count(), 2);
  const kwLayoutBlock* left = blocks_->area->GetBoxRef().left < blocks_->next->area->GetBoxRef().left
                                  ? blocks_ : blocks_->next;
  const kwLayoutBlock* right = left == blocks_ ? blocks_->next : blocks_;
  EXPECT_EQ(left->type, 3);
  EXPECT_EQ(right->type, 3);
  EXPECT_EQ(left->readingOrder, 0);
  EXPECT_EQ(right->readingOrder, 1);
}

// The layout routines' tables and buffers come from the knowledge-source
// pool, which goes after the run: the run leaves none of them behind, and
// its replace step takes a block that stands in no list (a trial half).
TEST_F(EngineDriverTest, RunLeavesNoLayoutStorageOfItsPool) {
  StartEngine(200, 170);
  PaintWords(20, 12, 5, 60);
  PaintWords(20, 12, 110, 165);
  ASSERT_EQ(Run(), kStatusOk);
  const kwLayoutRoutineState& r = LayoutRoutines();
  EXPECT_EQ(r.separatorCount[0], 0);
  EXPECT_EQ(r.separatorCount[1], 0);
  EXPECT_EQ(r.cutScratch, nullptr);
  EXPECT_EQ(r.orderResult[0], nullptr);
  EXPECT_EQ(r.orderResult[1], nullptr);
  EXPECT_EQ(r.slopeSteps, nullptr);
  EXPECT_EQ(r.columnStrips.count, 0);
  ASSERT_NE(r.engine.replaceBlock, nullptr);
  kwLayoutBlock* old = Block({kwRect(0, 1, 0, 1)});
  kwLayoutBlock* fresh = Block({kwRect(0, 1, 0, 1)});
  kwLayoutBlock* after = Block({kwRect(4, 5, 0, 1)});
  old->next = after;
  r.engine.replaceBlock(nullptr, old, fresh);
  EXPECT_EQ(fresh->next, after);
  PoolDelete(old);
  PoolDelete(fresh);
  PoolDelete(after);
}

TEST_F(EngineDriverTest, UserStopDuringAnalysisIs9026) {
  StartEngine(200, 120);
  PaintWords(20, 12, 10, 100);
  SetUserStopAfter(1);
  EXPECT_EQ(Run(), kStatusUserStop);
  EXPECT_EQ(blocks_, nullptr);
  EXPECT_EQ(*DoneList(), nullptr);
  EXPECT_EQ(*PendingList(), nullptr);
}

TEST_F(EngineDriverTest, NestedRunAndMissingRasterAre9019) {
  StartEngine(20, 20);
  EXPECT_EQ(RunRegionEngine(nullptr, kwSlope{}, &blocks_), kStatusWrongObject);
  RegionEngine().running = 1;
  EXPECT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_), kStatusWrongObject);
  EXPECT_EQ(RegionEngine().running, 1);
  RegionEngine().running = 0;
}

TEST_F(EngineDriverTest, MoreThanThirtyTextBlocksGetNoOrder) {
  // Text blocks side by side, each kept apart from the next by a picture
  // standing between them, so that no two join before they are ordered.
  for (int32_t n : {30, 31}) {
    StartEngine(120, 1250);
    for (int32_t i = 0; i < n; ++i) {
      const auto left = static_cast<int16_t>(i * 40);
      kwLayoutBlock* b = Block({kwRect(0, 100, left, static_cast<int16_t>(left + 20))});
      b->isText = 1;
      b->type = 3;
      kwLayoutBlock* picture = Block({kwRect(0, 100, static_cast<int16_t>(left + 25), static_cast<int16_t>(left + 35))});
      picture->type = 6;
      b->next = *DoneList();
      picture->next = b;
      *DoneList() = picture;
    }
    ASSERT_EQ(AssignReadingOrder(1), 3);
    int32_t ordered = 0;
    for (const kwLayoutBlock* b = *DoneList(); b; b = b->next) ordered += b->readingOrder >= 0 ? 1 : 0;
    EXPECT_EQ(ordered, n == 30 ? 30 : 0) << n;
    TearDown();
    SetUp();
  }
}

// On two columns, and on two columns under a heading with a rule between
// them, which the engine cuts out at its rules and walks into cells.
TEST_F(EngineDriverTest, AllocationFailuresEndIn9011WithNothingLeft) {
 for (const bool ruled : {false, true}) {
  SCOPED_TRACE(ruled ? "ruled columns under a heading" : "two columns");
  if (ruled) {
    TearDown();
    SetUp();
    StartEngine(220, 130);
    PaintWords(10, 1, 5, 124);
    PaintWords(24, 20, 5, 58);
    PaintWords(24, 20, 70, 124);
    Paint(22, 199, 64, 64);
  } else {
    StartEngine(200, 170);
    PaintWords(20, 12, 5, 60);
    PaintWords(20, 12, 110, 165);
  }
  Refill();
  if (ruled) {
    ASSERT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_), kStatusOk);
    int32_t rules = 0;
    for (const kwLayoutBlock* b = blocks_; b; b = b->next) rules += b->type == 8 ? 1 : 0;
    ASSERT_GT(rules, 0) << "the run cuts the rule out";
    DestroyBlockList(&blocks_);
  }
  int32_t failures = 0;
  for (int32_t n = 1; n < 4000; n += n < 200 ? 1 : 37) {
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    const Status s = RunRegionEngine(&raster_, kwSlope{}, &blocks_);
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (s == kStatusOk) {
      DestroyBlockList(&blocks_);
      continue;
    }
    ++failures;
    EXPECT_EQ(s, kStatusNoMemory) << n;
    EXPECT_EQ(blocks_, nullptr) << n;
    EXPECT_EQ(*DoneList(), nullptr) << n;
    EXPECT_EQ(*PendingList(), nullptr) << n;
    EXPECT_EQ(RegionEngine().running, 0) << n;
  }
  EXPECT_GT(failures, 0);
 }
}

ColorTriple T(int16_t r, int16_t g, int16_t b) {
  ColorTriple c;
  c.Set(r, g, b);
  return c;
}

// A cluster of the colour analysis over the pixel rectangles (exclusive edges).
ColorCluster* Cluster(std::initializer_list<kwRect> pixels, int16_t red) {
  auto* c = new (PoolGlobals().ksPool) ColorCluster();
  c->area = NewArea(false);
  for (const kwRect& r : pixels) c->area->AddCopy(r);
  c->first.Set(red, 0, 0);
  c->second.Set(0, 0, 200);
  return c;
}

TEST_F(EngineDriverTest, ColourClustersGiveTheirBlocksAndColours) {
  StartEngine(200, 170);
  PaintWords(20, 6, 5, 60);
  PaintWords(100, 6, 5, 60);
  for (int32_t y = 20; y < 80; ++y)
    for (int32_t x = 110; x < 160; ++x) Paint(y, y, x, x, 3 + ((x * 7 + y * 3) % 4));
  Refill();
  ColorCluster* text = nullptr;
  ColorCluster* pictures = nullptr;
  // One text class over both paragraphs (two connected parts), one over nothing.
  PushColorCluster(&text, Cluster({kwRect(20 * 8, 70 * 8, 5 * 8, 61 * 8), kwRect(100 * 8, 150 * 8, 5 * 8, 61 * 8)}, 9));
  PushColorCluster(&text, Cluster({kwRect(180 * 8, 190 * 8, 5 * 8, 20 * 8)}, 7));
  PushColorCluster(&pictures, Cluster({kwRect(20 * 8, 80 * 8, 110 * 8, 160 * 8)}, 1));
  EngineColourClasses colours{text, nullptr, pictures};
  ASSERT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_, colours), kStatusOk);
  int32_t texts = 0, pictureBlocks = 0;
  for (const kwLayoutBlock* b = blocks_; b; b = b->next) {
    const kwRect& box = b->area->GetBoxRef();
    if (b->type == 6) {
      ++pictureBlocks;
      EXPECT_GE(box.left, 110 * 8);
    }
    if (b->isText) {
      ++texts;
      EXPECT_TRUE(b->hasColour);
      EXPECT_EQ(b->colour, 9u);
      EXPECT_EQ(b->foreColour, 200u << 16);
      EXPECT_LT(box.right, 62 * 8);
    }
  }
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(pictureBlocks, 1);
  FreeColorClusterList(&text);
  FreeColorClusterList(&pictures);
}

// A cluster over the whole page reaches the pixels past the raster's last
// whole cell (a page whose sides are no multiple of the cell): its area ends
// at the last cell, its ink is counted and its text keeps its block.
TEST_F(EngineDriverTest, ClusterPastTheLastCellKeepsItsText) {
  StartEngine(120, 70);
  PaintWords(20, 6, 5, 60);
  Refill();
  ColorCluster* text = nullptr;
  PushColorCluster(&text, Cluster({kwRect(0, 120 * 8 + 5, 0, 70 * 8 + 7)}, 9));
  kwRectSet* scaled = nullptr;
  ASSERT_EQ(ScaleClusterArea(raster_, *text, &scaled), kStatusOk);
  ASSERT_NE(scaled, nullptr);
  const kwRect box = scaled->GetBox();
  EXPECT_EQ(box.bottom, 119);
  EXPECT_EQ(box.right, 69);
  AreaDeleteChain(&scaled);
  EngineColourClasses colours{text, nullptr, nullptr};
  ASSERT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_, colours), kStatusOk);
  int32_t texts = 0;
  for (const kwLayoutBlock* b = blocks_; b; b = b->next) texts += b->isText ? 1 : 0;
  EXPECT_GE(texts, 1);
  FreeColorClusterList(&text);
}

// Text lines whose start lies in one colour cluster and whose rest lies in
// another (the border of the clusters' tiles runs down through the lines):
// on one paper the lines stay whole in one block of the larger cluster's
// colours; on papers apart, or beside a cluster whose ink is the other's
// paper (a tinted box's edge), the clusters keep blocks of their own.
TEST_F(EngineDriverTest, TextClustersOnOnePaperKeepTheirLinesWhole) {
  struct Case {
    const char* name;
    ColorTriple leftPaper, leftInk, rightPaper, rightInk;
    bool whole;
  } cases[] = {
      {"one paper, two inks", T(250, 246, 218), T(20, 18, 16), T(251, 225, 219), T(144, 48, 43), true},
      {"two papers", T(250, 246, 218), T(20, 18, 16), T(120, 160, 250), T(20, 18, 16), false},
      {"a box's edge", T(250, 246, 218), T(20, 18, 16), T(250, 250, 250), T(240, 240, 212), false},
  };
  for (const Case& k : cases) {
    StartEngine(100, 170);
    PaintWords(20, 6, 5, 160);
    Refill();
    auto cluster = [](const kwRect& pixels, const ColorTriple& paper, const ColorTriple& ink) {
      auto* c = new (PoolGlobals().ksPool) ColorCluster();
      c->area = NewArea(false);
      c->area->AddCopy(pixels);
      c->first = paper;
      c->second = ink;
      return c;
    };
    ColorCluster* text = nullptr;
    // The right one is the larger.
    PushColorCluster(&text, cluster(kwRect(16 * 8, 76 * 8, 70 * 8, 170 * 8), k.rightPaper, k.rightInk));
    PushColorCluster(&text, cluster(kwRect(16 * 8, 76 * 8, 0, 70 * 8), k.leftPaper, k.leftInk));
    EngineColourClasses colours{text, nullptr, nullptr};
    ASSERT_EQ(RunRegionEngine(&raster_, kwSlope{}, &blocks_, colours), kStatusOk) << k.name;
    int32_t across = 0, parted = 0;
    for (const kwLayoutBlock* b = blocks_; b; b = b->next) {
      if (!b->isText) continue;
      const kwRect& box = b->area->GetBoxRef();
      if (box.left < 60 * 8 && box.right > 80 * 8) {
        ++across;
        EXPECT_EQ(b->colour, static_cast<uint32_t>(k.rightPaper.ToColorValue())) << k.name;
        EXPECT_EQ(b->foreColour, static_cast<uint32_t>(k.rightInk.ToColorValue())) << k.name;
      } else {
        ++parted;
      }
    }
    if (k.whole) {
      EXPECT_GT(across, 0) << k.name;
      EXPECT_EQ(parted, 0) << k.name;
      // An allocation failing while the clusters join ends the run in 9011 with nothing left.
      DestroyBlockList(&blocks_);
      for (int32_t n = 1; n < 3000; n += n < 300 ? 1 : 29) {
        PoolFailNthAllocation(PoolGlobals().ksPool, n);
        const Status s = RunRegionEngine(&raster_, kwSlope{}, &blocks_, colours);
        PoolFailNthAllocation(PoolGlobals().ksPool, 0);
        if (s == kStatusOk) {
          DestroyBlockList(&blocks_);
          continue;
        }
        EXPECT_EQ(s, kStatusNoMemory) << n;
        EXPECT_EQ(blocks_, nullptr) << n;
        EXPECT_EQ(*PendingList(), nullptr) << n;
        EXPECT_EQ(*DoneList(), nullptr) << n;
      }
    } else {
      EXPECT_EQ(across, 0) << k.name;
      EXPECT_GT(parted, 1) << k.name;
    }
    FreeColorClusterList(&text);
    TearDown();
    SetUp();
  }
}
}  // namespace
