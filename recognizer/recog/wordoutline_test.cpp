#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recognizer/recog/cutpointfixture.h"

namespace {

class OutlineTest : public CutPointTest {
 protected:
  // Every ring closes on itself with prev and next agreeing, and holds every
  // run point of the column lists exactly once.
  void ExpectClosedRings() {
    const kwCutPointAnalysis& a = record();
    std::set<const kwOutlinePoint*> seen;
    for (int16_t r = 0; r < a.outlineCount; ++r) {
      const kwOutlinePoint* p = a.outlines[r].first;
      int32_t arc = 0, n = 0;
      do {
        EXPECT_EQ(p->next->prev, p);
        EXPECT_EQ(p->ring, r);
        EXPECT_EQ(p->arc, arc);
        EXPECT_TRUE(seen.insert(p).second);
        arc += std::abs(p->next->x - p->x) + std::abs(p->next->y - p->y);
        p = p->next;
        ASSERT_LT(++n, 10000);
      } while (p != a.outlines[r].first);
      EXPECT_EQ(a.outlines[r].perimeter, arc);
      EXPECT_EQ(a.outlines[r].count, n);
    }
    for (int16_t x = 0; x < a.width; ++x)
      for (int16_t e = 1; e + 1 < a.colSize[x]; ++e) EXPECT_TRUE(seen.count(a.colPoints[x][e])) << x << " " << e;
  }
};

TEST_F(OutlineTest, LeadingEmptyColumnsStartTheRingsAtTheFirstInk) {
  ASSERT_EQ(Load({"..........", "....###...", "....###...", "....###..."}, 20, 16), kStatusOk);
  const kwCutPointAnalysis& a = record();
  EXPECT_EQ(a.firstInk, 4);
  ASSERT_EQ(a.outlineCount, 1);
  EXPECT_EQ(a.outlines[0].left, 4);
  EXPECT_EQ(a.outlines[0].right, 6);
  // Clockwise from the top of the first column: along the top, down, back along the bottom.
  const kwOutlinePoint* p = a.outlines[0].first;
  const int16_t expected[][2] = {{4, 1}, {5, 1}, {6, 1}, {6, 3}, {5, 3}, {4, 3}};
  for (const auto& xy : expected) {
    EXPECT_EQ(p->x, xy[0]);
    EXPECT_EQ(p->y, xy[1]);
    p = p->next;
  }
  EXPECT_EQ(p, a.outlines[0].first);
  EXPECT_EQ(a.outlines[0].perimeter, 8);
  ExpectClosedRings();
}

TEST_F(OutlineTest, AnOHasAnOuterAndAHoleRingThatTheSmallLoopRuleNeverPairs) {
  const std::vector<std::string> o = {"..####..", ".##..##.", ".#....#.", ".##..##.", "..####.."};
  // Limits far above both perimeters: every pair of one ring in a column is a small loop.
  ASSERT_EQ(Load(o, 40, 40), kStatusOk);
  kwCutPointAnalysis& a = record();
  ASSERT_EQ(a.outlineCount, 2);
  EXPECT_EQ(a.outlines[0].left, 1);
  EXPECT_EQ(a.outlines[0].right, 6);
  EXPECT_EQ(a.outlines[1].left, 2);
  EXPECT_EQ(a.outlines[1].right, 5);
  ExpectClosedRings();
  // The hole's points: the bottoms of the upper strokes and the tops of the lower ones.
  EXPECT_EQ(At(3, 2)->ring, 1);
  EXPECT_EQ(At(3, 3)->ring, 1);
  EXPECT_EQ(At(3, 1)->ring, 0);
  EXPECT_EQ(At(3, 4)->ring, 0);
  a.MarkSmallLoops();
  for (int16_t r = 0; r < 2; ++r) {
    const kwOutlinePoint* p = a.outlines[r].first;
    do {
      // A run start of the hole comes after its column's only hole run end: never a pair.
      EXPECT_EQ((p->flags & kPtNoCut) != 0, r == 0) << p->x << "," << p->y;
      p = p->next;
    } while (p != a.outlines[r].first);
  }
}

TEST_F(OutlineTest, RingsSplitAndJoinAsTheInkDoes) {
  // A fork opening to the right, a bar that joins two strokes, a lone dot, a diagonal step.
  ASSERT_EQ(Load({"###....##..#...",
                  "#.###.###......",
                  "#...#.#........",
                  "#####.#....#...",
                  "......######...",
                  "............#.."},
                 20, 16),
            kStatusOk);
  ExpectClosedRings();
  const kwCutPointAnalysis& a = record();
  for (int16_t r = 1; r < a.outlineCount; ++r) EXPECT_LE(a.outlines[r - 1].left, a.outlines[r].left);
}

TEST_F(OutlineTest, RingsOfTheSameIndexBitsAndPerimeterStayApart) {
  // Seventeen equal dashes down the columns: the first and the seventeenth
  // ring agree in their index modulo 16 and their perimeter.
  std::vector<std::string> rows;
  for (int32_t i = 0; i < 17; ++i) rows.insert(rows.end(), {"####", "...."});
  ASSERT_EQ(Load(rows, 40, 40), kStatusOk);
  kwCutPointAnalysis& a = record();
  ASSERT_EQ(a.outlineCount, 17);
  EXPECT_EQ(a.outlines[0].perimeter, a.outlines[16].perimeter);
  EXPECT_NE(At(1, 1)->ring, At(1, 34)->ring);
  // Every pair of a ring in a column is a small loop, and no pair joins two rings.
  a.MarkSmallLoops();
  for (int16_t e = 1; e <= 34; ++e) EXPECT_TRUE(At(1, e)->flags & kPtNoCut) << e;
  ExpectClosedRings();
}

TEST_F(OutlineTest, ARunDownOneColumnIsNoCutFromFourRowsAndStraightAtThree) {
  ASSERT_EQ(Load({"#...#..#", "#...#..#", "#...#..#", "#...#...", "#......."}, 20, 16), kStatusOk);
  record().ClassifyStrokeDirection();
  EXPECT_TRUE(At(0, 1)->flags & kPtNoCut);
  EXPECT_FALSE(At(0, 1)->flags & kPtStraight);
  EXPECT_TRUE(At(4, 1)->flags & kPtStraight);
  EXPECT_FALSE(At(4, 1)->flags & kPtNoCut);
}

TEST_F(OutlineTest, ATurnIsTheIncomingDirectionLessTheOutgoing) {
  struct Case {
    int32_t dx1, dy1, dx2, dy2;
    int32_t turn, mean, length1, length2;
  };
  const Case cases[] = {
      // Right then down, towards the ink: 90 is shifted to -270, so the mean lies opposite.
      {1, 0, 0, 1, 90, -135, 1, 1},
      {1, 0, 0, -1, -90, -45, 1, 1},     // right then up: away from it
      {-1, 0, 0, -1, 90, -135, 1, 1},    // 180 and -90 meet across the fold
      {3, 4, 3, 4, 0, 53, 5, 5},         // atan2 truncated, hypot rounded
      {20, 0, 0, 0, -90, -45, 10, 0},    // steps clamped to 10; no step points up
      {1, -1, 1, 1, 90, -180, 1, 1},
  };
  for (const Case& c : cases) {
    const kwTurn t = TurnBetween(c.dx1, c.dy1, c.dx2, c.dy2);
    EXPECT_EQ(t.turn, c.turn) << c.dx1 << "," << c.dy1 << " " << c.dx2 << "," << c.dy2;
    EXPECT_EQ(t.mean, c.mean) << c.dx1 << "," << c.dy1 << " " << c.dx2 << "," << c.dy2;
    EXPECT_EQ(t.length1, c.length1);
    EXPECT_EQ(t.length2, c.length2);
  }
}

TEST_F(OutlineTest, AOneRowBridgeNextToACutPointBecomesACut) {
  ASSERT_EQ(Load({"###...###", "###...###", "#########", "###...###"}, 20, 16), kStatusOk);
  kwCutPointAnalysis& a = record();
  // Column 4: the bridge, one row. Column 2: a whole stroke, as flagged as the bridge.
  At(4, 1)->flags = kPtCut;
  At(4, 2)->flags = kPtStraight;
  At(2, 1)->flags = kPtCut;
  At(2, 2)->flags = kPtSmooth;
  At(3, 1)->flags = kPtStraight;
  a.MarkThinRuns();
  EXPECT_EQ(At(4, 1)->flags & kPtCut, kPtCut);
  EXPECT_EQ(At(4, 2)->flags & kPtCut, kPtCut);
  EXPECT_EQ(a.marks[4], kColCandidate);
  EXPECT_EQ(a.marks[2], 0);
  EXPECT_EQ(a.marks[3], 0);
  EXPECT_FALSE(At(2, 2)->flags & kPtCut);
}

TEST_F(OutlineTest, AColumnOfMoreThanFiftyEdgesIsRefused) {
  std::vector<std::string> rows;
  for (int32_t i = 0; i < 26; ++i) rows.insert(rows.end(), {"#.#", "..#"});
  EXPECT_EQ(Load(rows, 20, 16), kStatusBadArgument);
  rows.resize(50);
  EXPECT_EQ(Load(rows, 20, 16), kStatusOk);
}

}  // namespace
