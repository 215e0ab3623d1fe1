/*
 * Splits a block into cells at its column separators and checks the resulting boxes, along with
 * the separator pair table, the clipping of separator areas and the line pitch test. Input and
 * output pass through the shared state behind LayoutRoutines(): a test inks the page, makes the
 * block, files its separators, runs the routine and reads the cells back from pendingList. Because
 * that state outlives a test, the fixture empties it in TearDown, and tests that run several cases
 * call TearDown and SetUp between them.
 */
#include "recognizer/layout/structure/cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/rasterfixture.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/layout/structure/deskewcut.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/structure/separators.h"
#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/testks/recenv.h"

namespace {

class CellTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    LayoutRoutines().typicalTextHeight = 5;
    ASSERT_EQ(SetPageTransform(kwSlope(1, 0)), 3);
  }
  // Tests also call this by hand, at times before any block was made, so block_ is checked and
  // then nulled to keep a later call from deleting it twice.
  void TearDown() override {
    kwLayoutRoutineState& s = LayoutRoutines();
    DropList(&s.pendingList);
    DropList(&s.doneList);
    ClearSeparatorTables();
    if (block_) PoolDelete(block_);
    block_ = nullptr;
    LayoutTest::TearDown();
  }
  void MakeBlock(const kwRect& box) {
    block_ = new (PoolGlobals().ksPool) kwLayoutBlock();
    ASSERT_EQ(kwLayoutBlock::AddRect(block_, box), kStatusOk);
    MeasureBlockExtent(block_, false);
    // Cells() expects this 7 as the parentNumber of each cell, which ties the cells to this block.
    block_->number = 7;
    kwLayoutBlock::SaveParams(block_);
  }
  // A column separator over the columns w0..w1 and rows l0..l1.
  void Separator(int16_t w0, int16_t w1, int16_t l0, int16_t l1, bool open, bool rule = false) {
    kwLayoutRoutineState& s = LayoutRoutines();
    SeparatorCandidate& e = s.separators[0][s.separatorCount[0]++];
    // Resetting the slot keeps fields not set below, such as cellsAfterFrom, from carrying over
    // from an earlier case.
    e = SeparatorCandidate{};
    e.isRule = rule;
    e.widthStart = e.widthMin = w0;
    e.widthEnd = e.widthMax = w1;
    e.lengthStart = e.reachStart = l0;
    e.lengthEnd = e.reachEnd = l1;
    e.openStart = e.openEnd = open;
    e.area = NewArea(true);
    // AddNew takes rows before columns, the reverse of this helper's own parameter order.
    ASSERT_EQ(e.area->AddNew(l0, l1, w0, w1), kStatusOk);
  }
  // Gives the pending cells as {top, bottom, left, right}, sorted by left edge so that expected
  // lists don't depend on the order in which cells were queued.
  std::vector<std::vector<int>> Cells() {
    std::vector<std::vector<int>> out;
    for (kwLayoutBlock* b = LayoutRoutines().pendingList; b; b = b->next) {
      const kwRect& r = b->area->GetBoxRef();
      EXPECT_TRUE(b->cellBetweenRules);
      EXPECT_EQ(b->parentNumber, 7);
      out.push_back({r.top, r.bottom, r.left, r.right});
    }
    std::sort(out.begin(), out.end(), [](const std::vector<int>& a, const std::vector<int>& b) { return a[2] < b[2]; });
    return out;
  }
  kwLayoutBlock* block_ = nullptr;
};

// Index -1 stands for a block edge, the left one as first index and the right one as second. An
// entry is 0 for neighbours, 1 for the two edges with one separator between them, and -1 for no
// pair.
TEST_F(CellTest, PairsOfColumnSeparators) {
  Ink({});
  MakeBlock(kwRect(0, 59, 0, 99));
  {
    // None: only the two edges, neighbours.
    SeparatorPairMatrix m;
    ASSERT_EQ(m.status, 3);
    EXPECT_EQ(m.Get(-1, -1), 0);
  }
  Separator(48, 52, 0, 59, true);
  {
    SeparatorPairMatrix m;
    EXPECT_EQ(m.Get(-1, 0), 0);
    EXPECT_EQ(m.Get(0, -1), 0);
    EXPECT_EQ(m.Get(-1, -1), 1);
    // Neither 9 is a valid answer here, so the checks below show that NextPair wrote both.
    int16_t from = 9, to = 9;
    ASSERT_TRUE(m.NextPair(&from, &to));
    EXPECT_EQ(from, -1);
    EXPECT_EQ(to, 0);
    // With all three pairs at 0 Prune answers false; once the pair of left edge and separator is
    // gone it answers true and leaves the edge pair at 0.
    m.Set(-1, -1, 0);
    EXPECT_FALSE(m.Prune());
    m.Set(-1, 0, -1);
    EXPECT_TRUE(m.Prune());
    EXPECT_EQ(m.Get(-1, -1), 0);
  }
  // Two separators that do not overlap in length are no pair.
  Separator(70, 72, 0, 20, false);
  // Separator 0 now runs over rows 30..59 and separator 1 over 0..20. Only lengthStart moves;
  // reachStart stays 0.
  LayoutRoutines().separators[0][0].lengthStart = 30;
  SeparatorPairMatrix m;
  EXPECT_EQ(m.Get(0, 1), -1);
}

TEST_F(CellTest, CellsBetweenSeparators) {
  // Gap separators over white columns of an inked block.
  struct Row {
    const char* name;
    std::vector<std::vector<int>> separators;  // w0, w1, l0, l1
    std::vector<std::vector<int>> cells;
  } rows[] = {
      {"no column separator", {}, {}},
      {"one separator: a cell each side", {{48, 52, 0, 59}}, {{0, 59, 0, 47}, {0, 59, 53, 99}}},
      {"a strip between two full-length separators is one cell",
       {{30, 32, 0, 59}, {66, 68, 0, 59}},
       {{0, 59, 0, 29}, {0, 59, 33, 65}, {0, 59, 69, 99}}},
  };
  for (const Row& r : rows) {
    std::vector<kwRect> ink;
    int16_t from = 0;
    // Inks the columns the separators leave over, so they must be listed from left to right:
    // 30..32 and 66..68 give ink in 0..29, 33..65 and 69..99.
    for (const std::vector<int>& sp : r.separators) {
      if (sp[0] > from) ink.push_back(kwRect(0, 59, from, int16_t(sp[0] - 1)));
      from = int16_t(sp[1] + 1);
    }
    if (from <= 99) ink.push_back(kwRect(0, 59, from, 99));
    Ink(ink);
    MakeBlock(kwRect(0, 59, 0, 99));
    for (const std::vector<int>& s : r.separators)
      Separator(int16_t(s[0]), int16_t(s[1]), int16_t(s[2]), int16_t(s[3]), true);
    bool made = !r.cells.empty();
    // Starts as the opposite of the expected answer, so WalkCells has to write the flag in both
    // outcomes.
    made = !made;
    EXPECT_EQ(WalkCells(block_, &made), 3) << r.name;
    EXPECT_EQ(made, !r.cells.empty()) << r.name;
    EXPECT_EQ(Cells(), r.cells) << r.name;
    // Drops this row's cells, separators and block; the SetUp after it leaves a fixture that the
    // closing TearDown can take down again.
    TearDown();
    SetUp();
  }
}

// Fails allocation 1, then 2, and so on, until a run of WalkCells gets through. Each failing run
// must answer 6, and the first that answers 3 must have made both cells in full.
TEST_F(CellTest, AllocationFailuresAnswerSix) {
  bool succeeded = false;
  int32_t failures = 0;
  for (int32_t n = 1; n < 400 && !succeeded; ++n) {
    TearDown();
    SetUp();
    Ink({{0, 59, 0, 47}, {0, 59, 53, 99}});
    MakeBlock(kwRect(0, 59, 0, 99));
    Separator(48, 52, 0, 59, true);
    // Armed only after the block and separator exist, so that the failure falls in WalkCells, and
    // disarmed right after it so that the next round's set-up can allocate.
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    bool made = false;
    const int32_t r = WalkCells(block_, &made);
    PoolFailNthAllocation(PoolGlobals().ksPool, 0);
    if (r == 6) {
      ++failures;
      continue;
    }
    ASSERT_EQ(r, 3) << n;
    EXPECT_EQ(Cells(), (std::vector<std::vector<int>>{{0, 59, 0, 47}, {0, 59, 53, 99}})) << n;
    succeeded = true;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 0);
}

// The left cell, columns 0..47, is dropped, yet made is still true because the right one was made.
// That cell keeps its whole box and isn't shrunk to its three pixels.
TEST_F(CellTest, TwoPixelCellsAreNotMade) {
  // Left of the separator two black pixels, right of it three.
  Ink({{5, 5, 10, 11}, {5, 5, 60, 62}});
  MakeBlock(kwRect(0, 59, 0, 99));
  Separator(48, 52, 0, 59, true);
  bool made = false;
  EXPECT_EQ(WalkCells(block_, &made), 3);
  EXPECT_TRUE(made);
  EXPECT_EQ(Cells(), (std::vector<std::vector<int>>{{0, 59, 53, 99}}));
}

TEST_F(CellTest, SeparatorAreasClippedToTheirCells) {
  Ink({});
  MakeBlock(kwRect(0, 59, 0, 99));
  Separator(48, 52, 0, 59, true);
  SeparatorCandidate& e = LayoutRoutines().separators[0][0];
  EXPECT_EQ(ClipSeparatorArea(&e), 3);
  EXPECT_EQ(e.area, nullptr) << "no cell beside it";
  // The first candidate still holds slot 0, so this one lands in slot 1.
  Separator(48, 52, 0, 59, true);
  SeparatorCandidate& f = LayoutRoutines().separators[0][1];
  // With cells over rows 10..30, the area of rows 0..59 is cut to 9..31, one row more at each end.
  f.cellsAfterFrom = 10;
  f.cellsAfterTo = 30;
  EXPECT_EQ(ClipSeparatorArea(&f), 3);
  ASSERT_NE(f.area, nullptr);
  EXPECT_EQ(f.area->GetBoxRef().top, 9);
  EXPECT_EQ(f.area->GetBoxRef().bottom, 31);
}

// Pitch is the distance between successive line starts. Starts 0, 10, 20, 41 give 10, 10, 21 and
// are refused; a single pitch of 41 is refused against a text height of 10, being above 4 x 10.
TEST_F(CellTest, RegularLinePitch) {
  Ink({});
  MakeBlock(kwRect(0, 99, 0, 99));
  struct Row {
    const char* name;
    std::vector<int16_t> starts;
    int16_t countG;
    bool regular;
  } rows[] = {
      {"one line", {0}, 1, false},
      {"no 'G' lines", {0, 10, 20}, 0, false},
      {"even lines", {0, 10, 20, 30}, 4, true},
      {"a gap twice the others", {0, 10, 20, 41}, 4, false},
      {"one pitch over four heights", {0, 41}, 2, false},
  };
  for (const Row& r : rows) {
    std::vector<ProfilePeak> lines(r.starts.size());
    for (size_t k = 0; k < lines.size(); ++k) {
      lines[k].kind = 0;
      lines[k].bodyStart = r.starts[k];
      // Each peak equals the block maxima set below, so the rows differ only in their starts and
      // countG.
      lines[k].peakValue = 5;
    }
    std::vector<ProfilePeak> bands(1);
    bands[0].peakValue = 5;
    block_->lines = lines.data();
    block_->lineCount = static_cast<int16_t>(lines.size());
    block_->bands = bands.data();
    block_->bandCount = 1;
    block_->maxLinePeak = block_->maxBandPeak = 5;
    block_->countG = r.countG;
    block_->textHeight = 10;
    EXPECT_EQ(HasRegularLinePitch(block_), r.regular) << r.name;
    // The vectors die with this iteration, so the block must let go of their memory before the
    // next row or TearDown uses it.
    block_->lines = block_->bands = nullptr;
    block_->lineCount = block_->bandCount = 0;
  }
}

}  // namespace
