#include "recognizer/layout/regionfind/pendingblocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/layout/regionfind/blocklists.h"
#include "recognizer/layout/regionfind/enginefixture.h"
#include "recognizer/layout/regionfind/layouthooks.h"
#include "recognizer/layout/regionfind/steptables.h"
#include "recognizer/layout/structure/edgemeasures.h"
#include "recognizer/layout/structure/layoutblock.h"
#include "recognizer/layout/regionfind/layoutroutines.h"

namespace {

class PendingBlocksTest : public EngineTest {
 protected:
  void TearDown() override {
    SetUserStopAfter(0);
    EngineTest::TearDown();
  }
  int32_t Count(kwLayoutBlock* const* list) {
    int32_t n = 0;
    for (const kwLayoutBlock* b = *list; b; b = b->next) ++n;
    return n;
  }
};

TEST_F(PendingBlocksTest, BlocksLeaveThePendingListFinished) {
  struct Row {
    const char* what;
    kwRect ink;
    int32_t value;
    kwRect block;
    int32_t type, confidence;
  } rows[] = {
      // A diagonal of single specks: every row and column counts 1, which a
      // profile takes for no ink, so there is no line peak at all.
      {"no line peak", {20, 30, 20, 30}, 1, {20, 30, 20, 30}, 2, 100},
      {"paragraph", {0, -1, 0, -1}, 0, {10, 110, 10, 100}, 0, 0},
  };
  for (const Row& r : rows) {
    StartEngine(150, 150);
    if (r.ink.bottom >= r.ink.top) {
      for (int32_t k = 0; k <= r.ink.bottom - r.ink.top; ++k)
        Paint(r.ink.top + k, r.ink.top + k, r.ink.left + k, r.ink.left + k, r.value);
    } else {
      // Words that start further along on each line, as in running text:
      // no white column runs through every line.
      for (int32_t i = 0; i < 11; ++i) PaintWords(10 + 9 * i, 1, 10 + (2 * i) % 6, 100);
    }
    Repaint();
    kwLayoutBlock* b = Block({r.block});
    ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3) << r.what;
    ASSERT_EQ(ProcessPendingBlocks(), kStatusOk) << r.what;
    EXPECT_EQ(*PendingList(), nullptr) << r.what;
    ASSERT_EQ(Count(DoneList()), 1) << r.what;
    if (r.confidence > 0) {
      EXPECT_EQ((*DoneList())->type, r.type) << r.what;
      EXPECT_EQ((*DoneList())->confidence, r.confidence) << r.what;
    } else {
      EXPECT_EQ((*DoneList())->lineClass, 3) << r.what;
    }
    TearDown();
    SetUp();
  }
}

// Two paragraphs joined only by a white rectangle: trimming the block's
// margins drops the white, and the two pieces, which no cut could divide,
// go on as blocks of their own.
TEST_F(PendingBlocksTest, BlockLeftInPiecesBySeparatedParts) {
  StartEngine(150, 150);
  for (int32_t i = 0; i < 3; ++i) PaintWords(10 + 9 * i, 1, 10 + (2 * i) % 6, 100);
  for (int32_t i = 0; i < 3; ++i) PaintWords(100 + 9 * i, 1, 10 + (2 * i) % 6, 100);
  Repaint();
  kwLayoutBlock* b = Block({kwRect(10, 40, 10, 110), kwRect(41, 99, 10, 60), kwRect(100, 130, 10, 110)});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
  ASSERT_EQ(ProcessPendingBlocks(), kStatusOk);
  EXPECT_EQ(*PendingList(), nullptr);
  int32_t texts = 0;
  for (const kwLayoutBlock* d = *DoneList(); d; d = d->next) {
    const kwRect box = d->area->GetBoxRef();
    EXPECT_FALSE(box.top <= 30 && box.bottom >= 100) << "a block holds both paragraphs";
    texts += d->lineCount > 0 ? 1 : 0;
  }
  EXPECT_EQ(texts, 2);
}

TEST_F(PendingBlocksTest, UserStopBetweenBlocks) {
  StartEngine(150, 150);
  PaintWords(10, 4, 10, 100);
  PaintWords(80, 4, 10, 100);
  Repaint();
  ASSERT_EQ(InsertBlock(PendingList(), Block({kwRect(10, 40, 10, 100)}), 15, 15, 0, false), 3);
  ASSERT_EQ(InsertBlock(PendingList(), Block({kwRect(80, 110, 10, 100)}), 15, 15, 0, false), 3);
  SetUserStopAfter(1);
  EXPECT_EQ(ProcessPendingBlocks(), kStatusUserStop);
  EXPECT_EQ(Count(DoneList()), 1);
  EXPECT_EQ(Count(PendingList()), 1);
}

// A rule over the first or under the last line of two columns of text, as
// a ruled table gives it: the edge-line step cuts it off and files it as a
// graphic block of its own; the text stays pending without it.
TEST_F(PendingBlocksTest, EdgeRulesAreCutOffAsGraphics) {
  struct Row {
    const char* what;
    int32_t ruleRow, firstText, bottom, flag;
  } rows[] = {
      {"rule above the first line", 10, 14, 90, kFirstEdgeLine},
      {"rule below the last line", 85, 10, 85, kLastEdgeLine},
  };
  for (const Row& r : rows) {
    StartEngine(150, 150);
    Paint(r.ruleRow, r.ruleRow, 10, 110, 24);
    // Words that start further along on each line, as in running text.
    for (int32_t i = 0; i < 8; ++i) {
      PaintWords(r.firstText + 9 * i, 1, 10 + (2 * i) % 6, 52);
      PaintWords(r.firstText + 9 * i, 1, 68 + (2 * i) % 6, 110);
    }
    Repaint();
    kwLayoutBlock* b = Block({kwRect(10, static_cast<int16_t>(r.bottom), 10, 110)});
    ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3) << r.what;
    EdgeLineIndices ix;
    const int32_t flags = FindEdgeLines(b, &ix, 1);
    ASSERT_EQ(flags & (kFirstEdgeLine | kLastEdgeLine), r.flag) << r.what;
    ASSERT_EQ(CutEdgeLines(&b, flags, &ix), 3) << r.what;
    ASSERT_NE(*PendingList(), nullptr) << r.what;
    for (const kwLayoutBlock* p = *PendingList(); p; p = p->next) {
      const kwRect box = p->area->GetBoxRef();
      EXPECT_TRUE(box.bottom < r.ruleRow || box.top > r.ruleRow) << r.what << ": the rule stayed with the text";
      EXPECT_GE(p->lineCount, 8) << r.what;
    }
    ASSERT_EQ(Count(DoneList()), 1) << r.what;
    const kwLayoutBlock* rule = *DoneList();
    EXPECT_EQ(rule->type, 8) << r.what;
    const kwRect box = rule->area->GetBoxRef();
    // The rule's rows, and none of the text's (rows firstText to lastText).
    const int32_t lastText = r.firstText + 9 * 7 + 4;
    EXPECT_TRUE(box.top <= r.ruleRow && box.bottom >= r.ruleRow) << r.what;
    EXPECT_TRUE(box.bottom < r.firstText || box.top > lastText) << r.what << ": " << box.top << "-" << box.bottom;
    EXPECT_EQ(box.left, 10) << r.what;
    EXPECT_EQ(box.right, 110) << r.what;
    TearDown();
    SetUp();
  }
}

// The edge measures of a paragraph as the line analysis leaves it: the mean
// density of its text lines, which a rule across the block exceeds twice
// over, and hints on the sides where the block reaches the page's ink
// border (none where other ink lies beyond it).
TEST_F(PendingBlocksTest, EdgeMeasuresOfParagraphs) {
  struct Row {
    const char* what;
    bool ragged, inkAbove, inkBelow;
  } rows[] = {
      {"justified, alone on the page", false, false, false},
      {"ragged, alone on the page", true, false, false},
      {"justified, ink above", false, true, false},
      {"ragged, ink above and below", true, true, true},
  };
  for (const Row& r : rows) {
    StartEngine(200, 150);
    for (int32_t i = 0; i < 8; ++i) {
      // Ragged lines end at 70 to 110; justified lines all at 110.
      const int32_t right = r.ragged ? 70 + (17 * i) % 41 : 110;
      PaintWords(50 + 9 * i, 1, 10 + (2 * i) % 6, right);
    }
    if (r.inkAbove) PaintWords(10, 2, 10, 110);
    if (r.inkBelow) PaintWords(170, 2, 10, 110);
    Repaint();
    // The page's ink border as the engine's run finds it.
    RegionEngine().inkBox = kwRect(r.inkAbove ? 10 : 50, r.inkBelow ? 183 : 117, 10, 110);
    kwLayoutBlock* b = Block({kwRect(48, 120, 10, 110)});
    ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3) << r.what;
    ASSERT_GE(b->lineCount, 8) << r.what;
    int16_t m = 0, first = 0, last = 0;
    ASSERT_EQ(MeasureLineEdges(b, 86, &m, &first, &last), 3) << r.what;
    // Words are 4 of every 6 cells at 5 pixels of ink: a text row holds
    // at most 2/3 of a rule's ink and less on a ragged line.
    int16_t lowest = 32767, highest = 0;
    for (int16_t i = 0; i < b->lineCount; ++i) {
      lowest = std::min(lowest, b->lines[i].peakValue);
      highest = std::max(highest, b->lines[i].peakValue);
    }
    EXPECT_GE(m, lowest) << r.what;
    EXPECT_LE(m, highest) << r.what;
    EXPECT_GT(2 * m, highest) << r.what << ": a text line counts as twice the text";
    EXPECT_LT(2 * m, 24 * 101) << r.what << ": a rule would not count as twice the text";
    EXPECT_EQ(first >= 0, !r.inkAbove) << r.what;
    EXPECT_EQ(last >= 0, !r.inkBelow) << r.what;
    if (first >= 0) EXPECT_EQ(first, 0) << r.what;
    if (last >= 0) EXPECT_EQ(last, b->lineCount - 1) << r.what;
    // Across the lines: one column of words, alone between the page's left
    // and right ink borders on every row.
    ASSERT_EQ(MeasureColumnEdges(b, 60, &m, &first, &last), b->bandCount > 0 ? 3 : 5) << r.what;
    TearDown();
    SetUp();
  }
}

// A large initial beside the first four lines of a paragraph: the head
// group is cut off as a block of its own (headline followed by text,
// type 5) before the paragraph is analysed further.
TEST_F(PendingBlocksTest, LargeInitialIsSplitOffTheParagraph) {
  StartEngine(150, 200);
  Paint(10, 41, 10, 17, 40);
  for (int32_t i = 0; i < 10; ++i) {
    const int32_t left = i < 4 ? 20 : 10;
    PaintWords(10 + 9 * i, 1, left + (2 * i) % 6, 150);
  }
  Repaint();
  kwLayoutBlock* b = Block({kwRect(10, 95, 10, 150)});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
  ASSERT_EQ(ProcessPendingBlocks(), kStatusOk);
  // Which done blocks' areas hold ink of the initial (rows 10-41, columns 10-17).
  int32_t holders = 0;
  const kwLayoutBlock* initial = nullptr;
  for (const kwLayoutBlock* d = *DoneList(); d; d = d->next) {
    bool holds = false;
    for (int32_t k = 0; const kwRect* r = d->area->GetAt(k); ++k)
      holds = holds || (r->top <= 41 && r->bottom >= 10 && r->left <= 17 && r->right >= 10);
    if (!holds) continue;
    ++holders;
    initial = d;
  }
  ASSERT_EQ(holders, 1) << "the initial stayed with the text";
  EXPECT_EQ(initial->type, 5);
  const kwRect box = initial->area->GetBoxRef();
  EXPECT_EQ(box.top, 10);
  EXPECT_LE(box.right, 19);
}

// Two paragraphs of lines that fall one cell every 20 columns, on a page
// whose slant the preparation measured so: the cut between the paragraphs
// follows the slant and lies where the block's line entries put the gap,
// so that every line stays whole in one piece.
TEST_F(PendingBlocksTest, ParagraphCutOnASkewedPageLiesBetweenTheParagraphs) {
  StartEngine(150, 160);
  struct Line {
    int32_t top, left;
  };
  std::vector<Line> lines;
  for (int32_t i = 0; i < 5; ++i) lines.push_back({10 + 9 * i, 10 + (2 * i) % 6});
  for (int32_t i = 0; i < 5; ++i) lines.push_back({70 + 9 * i, 10 + (2 * i) % 6});
  auto inkOf = [](const Line& l, int32_t x) { return (x - l.left) % 6 < 4 ? l.top + x / 20 : -1; };
  for (const Line& l : lines)
    for (int32_t x = l.left; x <= 140; ++x)
      if (const int32_t y = inkOf(l, x); y >= 0) Paint(y, y + 4, x, x, 5);
  Repaint();
  const kwSlope slope{20, 1};
  RegionEngine().pageSlope = slope;
  LayoutRoutines().pageSlope = slope;
  PrepareTransformTables(0, slope);
  RegisterLayoutEngineHooks();
  kwLayoutBlock* b = Block({kwRect(10, 120, 10, 140)});
  ASSERT_EQ(InsertBlock(PendingList(), b, 15, 15, 0, false), 3);
  ASSERT_EQ(b->lineCount, 10);
  // The paragraph cut, as the pending analysis makes it.
  bool found = false;
  int16_t high = 0, low = 0;
  ASSERT_EQ(FindBlockCut(b, 1, &found, &high, &low), 3);
  ASSERT_TRUE(found);
  ASSERT_EQ(CutBlockAt(b, 1, low), 3);
  RemoveBlock(PendingList(), &b, true);
  ASSERT_NE(*PendingList(), nullptr);
  auto holder = [&](int32_t x, int32_t y) -> const kwLayoutBlock* {
    for (const kwLayoutBlock* d = *PendingList(); d; d = d->next)
      for (int32_t k = 0; const kwRect* r = d->area->GetAt(k); ++k)
        if (y >= r->top && y <= r->bottom && x >= r->left && x <= r->right) return d;
    return nullptr;
  };
  std::vector<const kwLayoutBlock*> pieceOf(lines.size(), nullptr);
  for (size_t i = 0; i < lines.size(); ++i) {
    const kwLayoutBlock* first = nullptr;
    bool whole = true;
    for (int32_t x = lines[i].left; x <= 140 && whole; ++x) {
      const int32_t y = inkOf(lines[i], x);
      for (int32_t row = y; y >= 0 && row <= y + 4 && whole; ++row) {
        const kwLayoutBlock* d = holder(x, row);
        if (!first) first = d;
        whole = d && d == first;
      }
    }
    EXPECT_TRUE(whole) << "line " << i << " at row " << lines[i].top << " is cut or lost";
    pieceOf[i] = first;
  }
  // The cut lies in the white between the paragraphs: one piece each.
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(pieceOf[i] == pieceOf[i - 1], i != 5) << "lines " << i - 1 << " and " << i;
}

}  // namespace
