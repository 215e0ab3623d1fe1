#include "recognizer/recog/cutpointanalysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/recog/cutpointfixture.h"

namespace {

class CutMarksTest : public CutPointTest {
 protected:
  // A blank record of the width: no runs, so only the marks decide.
  void Blank(int16_t width) { ASSERT_EQ(Load(std::vector<std::string>(12, std::string(width, '.')), 20, 16), kStatusOk); }
  std::vector<int16_t> Marks() const { return std::vector<int16_t>(record_->marks, record_->marks + record_->width); }
};

TEST_F(CutMarksTest, LongStrokesAreBlockedOnlyInWordsWideEnough) {
  struct Case {
    int16_t width;
    int16_t strokeColumns;  // from column 4
    bool blocked;
  };
  // The blocking looks at [4, width - 4): a run of five needs 13 columns.
  const Case cases[] = {{13, 5, true}, {12, 5, false}, {20, 4, false}, {20, 9, true}, {8, 5, false}};
  for (const Case& c : cases) {
    Blank(c.width);
    for (int16_t x = 4; x < 4 + c.strokeColumns && x < c.width; ++x) record().marks[x] = kColStroke;
    record().ResolveMarks();
    EXPECT_EQ(record().marks[4], c.blocked ? kColBlocked : kColStroke) << c.width << " " << c.strokeColumns;
  }
}

TEST_F(CutMarksTest, ACandidateInABlockedZoneMovesToTheNearestFreeColumn) {
  struct Case {
    std::vector<int16_t> marks;
    std::vector<int16_t> expected;
  };
  constexpr int16_t B = kColBlocked, C = kColCandidate, BC = kColBlocked | kColCandidate;
  const Case cases[] = {
      // No free column within two: the candidate stays where it is.
      {{0, 0, 0, B, B, BC, B, B, 0, 0}, {0, 0, 0, B, B, C, B, B, 0, 0}},
      // Right first, then left, then two right, then two left.
      {{0, 0, 0, B, B, BC, 0, B, 0, 0}, {0, 0, 0, B, B, B, C, B, 0, 0}},
      {{0, 0, 0, B, 0, BC, B, B, 0, 0}, {0, 0, 0, B, C, B, B, B, 0, 0}},
      {{0, 0, 0, 0, B, BC, B, 0, 0, 0}, {0, 0, 0, 0, B, B, B, C, 0, 0}},
      {{0, 0, 0, 0, B, BC, B, B, 0, 0}, {0, 0, 0, C, B, B, B, B, 0, 0}},
      // A stroke column beside a blocked one is blocked too, from either side.
      {{0, 0, 0, kColStroke, B, 0, B, kColStroke, 0, 0}, {0, 0, 0, B, B, 0, B, B, 0, 0}},
  };
  for (const Case& c : cases) {
    Blank(static_cast<int16_t>(c.marks.size()));
    for (size_t x = 0; x < c.marks.size(); ++x) record().marks[x] = c.marks[x];
    record().ResolveMarks();
    EXPECT_EQ(Marks(), c.expected);
  }
}

TEST_F(CutMarksTest, CutsKeepTheirOwnValuesWhenDroppedOrReordered) {
  Blank(30);
  kwCutPointAnalysis& a = record();
  const int16_t lefts[] = {20, 5, 12, 9};
  const int16_t scores[] = {3, 1000, 7, 2};
  for (int16_t i = 0; i < 4; ++i) {
    int16_t k = 0;
    ASSERT_EQ(a.AddCut(&k), kStatusOk);
    ASSERT_EQ(k, i);
    a.segLeft[k] = lefts[i];
    a.segRight[k] = static_cast<int16_t>(lefts[i] + 1);
    a.score[k] = scores[i];
    a.cutX[k] = static_cast<int16_t>(lefts[i] + 2);
    for (int16_t y = 0; y < a.height; ++y) a.cuts[k].leftSide[y] = lefts[i];
  }
  // The cut at 12 leans left across the one at 9 in row 3.
  a.cuts[2].leftSide[3] = 8;
  a.CompactCuts();
  ASSERT_EQ(a.cutCount, 3);
  a.SortAndUntangle();
  const int16_t order[] = {9, 12, 20};
  const int16_t orderScores[] = {2, 7, 3};
  for (int16_t k = 0; k < 3; ++k) {
    EXPECT_EQ(a.segLeft[k], order[k]);
    EXPECT_EQ(a.segRight[k], order[k] + 1);
    EXPECT_EQ(a.cutX[k], order[k] + 2);
    EXPECT_EQ(a.score[k], orderScores[k]);
    EXPECT_EQ(a.cuts[k].leftSide[0], order[k]);
  }
  // Untangled: the paths swap columns in the crossing row.
  EXPECT_EQ(a.cuts[0].leftSide[3], 8);
  EXPECT_EQ(a.cuts[1].leftSide[3], 9);
}

TEST_F(CutMarksTest, TheCloserOfTwoNearPathsWithTheHigherScoreGoes) {
  ASSERT_EQ(Load(std::vector<std::string>(20, "....######...."), 20, 16), kStatusOk);
  kwCutPointAnalysis& a = record();
  const int16_t columns[] = {0, 6, 7, 13};
  const int16_t scores[] = {-10000, 5, 4, -10000};
  for (int16_t i = 0; i < 4; ++i) {
    int16_t k = 0;
    ASSERT_EQ(a.AddCut(&k), kStatusOk);
    a.segLeft[k] = columns[i];
    a.score[k] = scores[i];
    for (int16_t y = 0; y < a.height; ++y) a.cuts[k].leftSide[y] = columns[i];
  }
  // Paths at 6 and 7 differ in every row but hold no ink between them.
  EXPECT_TRUE(a.PruneCloseCuts());
  ASSERT_EQ(a.cutCount, 3);
  EXPECT_EQ(a.segLeft[1], 7);
  EXPECT_FALSE(a.PruneCloseCuts());
}

class FindCutsTest : public CutPointTest {};

TEST_F(FindCutsTest, TwoLettersApartAreCutInTheirGapWithScoreZero) {
  std::vector<std::string> rows(20, "...######......######...");
  ASSERT_EQ(Load(rows, 20, 16), kStatusOk);
  kwCutPointAnalysis& a = record();
  ASSERT_EQ(a.FindCuts(), kStatusOk);
  ASSERT_EQ(a.cutCount, 3);
  EXPECT_EQ(a.segLeft[0], a.firstInk - 1);
  EXPECT_EQ(a.firstInk, 3);
  EXPECT_GE(a.cutX[1], 9);
  EXPECT_LE(a.cutX[1], 14);
  EXPECT_EQ(a.score[1], 0);
  for (int16_t y = 0; y < a.height; ++y) {
    EXPECT_GE(a.cuts[1].leftSide[y], 9);
    EXPECT_LE(a.cuts[1].leftSide[y], 14);
    EXPECT_EQ(a.cuts[1].inInk[y], 0);
  }
  EXPECT_EQ(a.segLeft[2], a.width + 1);
}

TEST_F(FindCutsTest, TouchingLettersAreCutWhereTheyTouch) {
  // Two bowls joined by a thin bridge low down, as letters set too tight.
  const std::vector<std::string> rows = {
      "........................",
      "...#######...#######....",
      "..##.....##.##.....##...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......#.#.......#...",
      "..#.......###.......#...",
      "..##.....##.##.....##...",
      "...#######...#######....",
      "........................",
  };
  ASSERT_EQ(Load(rows, 14, 12, 14), kStatusOk);
  kwCutPointAnalysis& a = record();
  ASSERT_EQ(a.FindCuts(), kStatusOk);
  ASSERT_GE(a.cutCount, 3);
  // Exactly one cut between the bowls, through the bridge.
  int16_t between = 0;
  for (int16_t k = 1; k + 1 < a.cutCount; ++k)
    if (a.cutX[k] >= 10 && a.cutX[k] <= 12) ++between;
  EXPECT_EQ(between, 1);
  for (int16_t k = 1; k + 1 < a.cutCount; ++k) EXPECT_LE(a.score[k], 999);
}

}  // namespace
