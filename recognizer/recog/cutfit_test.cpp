#include "recognizer/recog/cutfit.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/recstate.h"

namespace {

// Cuts over rows of runs: cut 0 the left border, the last the right border at width + 1.
struct Fixture {
  std::vector<std::vector<int16_t>> edges;
  std::vector<const int16_t*> edgePointers;
  std::vector<int16_t> counts;
  std::vector<std::vector<int16_t>> left, right, rowInk;
  std::vector<std::vector<uint8_t>> inInk;
  std::vector<kwCutRows> cuts;
  kwRowRuns runs;
  Fixture(const std::vector<std::vector<int16_t>>& rows, const std::vector<std::vector<int16_t>>& paths, int16_t width)
      : edges(rows) {
    for (const auto& r : edges) {
      edgePointers.push_back(r.data());
      counts.push_back(static_cast<int16_t>(r.size()));
    }
    const size_t h = rows.size();
    std::vector<std::vector<int16_t>> columns = {std::vector<int16_t>(h, -1)};
    for (const auto& p : paths) columns.push_back(p);
    columns.push_back(std::vector<int16_t>(h, static_cast<int16_t>(width + 1)));
    for (const auto& c : columns) {
      left.push_back(c);
      right.push_back(std::vector<int16_t>(h, 0));
      rowInk.push_back(std::vector<int16_t>(h, 0));
      inInk.push_back(std::vector<uint8_t>(h, 0));
    }
    for (size_t k = 0; k < columns.size(); ++k)
      cuts.push_back(kwCutRows{left[k].data(), right[k].data(), inInk[k].data(), rowInk[k].data()});
    runs = kwRowRuns{edgePointers.data(), counts.data(), width, static_cast<int16_t>(h), 5};
  }
};

TEST(CutFitTest, CutsTakeTheCorridorOrTheInkTheyRunThrough) {
  ResetRecognizerState();
  // Row 0: the cut on a run's last pixel takes the white after it (from the
  // run's end, its first white column); row 1: one column inside a two-pixel
  // run it moves out to the run's nearer edge; row 2: inside a wide run.
  Fixture f({{5, 10, 14, 20}, {10, 12, 20, 25}, {0, 30}}, {{9, 10, 15}}, 30);
  FitCutsToRows(f.runs, f.cuts.data(), 3, 16);
  EXPECT_EQ(f.right[0][0], 4);
  EXPECT_EQ(f.left[1][0], 10);
  EXPECT_EQ(f.right[1][0], 13);
  EXPECT_EQ(f.inInk[1][0], 0);
  EXPECT_EQ(f.left[1][1], 5);  // no run before it: the word's first ink column
  EXPECT_EQ(f.right[1][1], 9);
  EXPECT_EQ(f.left[1][2], 15);
  EXPECT_EQ(f.right[1][2], 15);
  EXPECT_EQ(f.inInk[1][2], 1);
  // The ink of each row between neighbouring cuts; a cut in ink leaves the pixels before it on its left.
  EXPECT_EQ(f.rowInk[0], (std::vector<int16_t>{5, 0, 15}));
  EXPECT_EQ(f.rowInk[1], (std::vector<int16_t>{6, 7, 15}));
  EXPECT_EQ(f.cuts[0].inkBetween, 20);
  // Rows 0 and 1 share no white: no corridor, and row 1 counts as in ink.
  EXPECT_EQ(f.cuts[1].corridor, 0);
  EXPECT_EQ(f.inInk[1][1], 1);
  EXPECT_EQ(f.cuts[1].inkRows, 2);
  // The right border sits after the last run.
  EXPECT_EQ(f.left[2][0], 20);
  EXPECT_EQ(f.right[2][0], 29);
}

TEST(CutFitTest, TheCorridorIsTheNarrowestWhiteOverTheWindow) {
  ResetRecognizerState();
  struct Case {
    std::vector<std::vector<int16_t>> rows;
    int16_t corridor;
  };
  const Case cases[] = {
      // The cut moves out of the run it ends in to the white of columns 10 to 13.
      {{{5, 10, 14, 20}, {5, 10, 14, 20}, {5, 10, 14, 20}}, 4},
      {{{5, 10, 14, 20}, {5, 10, 12, 20}, {5, 10, 14, 20}}, 2},
      {{{5, 10, 30, 31}, {5, 10, 30, 31}}, 8},
      {{}, 8},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int16_t>> rows = c.rows;
    if (rows.empty()) rows = {{}, {}};
    Fixture f(rows, {std::vector<int16_t>(rows.size(), 9)}, 40);
    FitCutsToRows(f.runs, f.cuts.data(), 3, 16);
    EXPECT_EQ(f.cuts[1].corridor, c.corridor) << c.rows.size();
  }
}

}  // namespace

namespace {

TEST(CutFitTest, DescendersBendTheCutOnlyWithRoomBelowTheBaseline) {
  ResetRecognizerState();
  // Twenty rows; cut 1 runs with cut 0 in rows 12 and 13, apart from it below.
  struct Case {
    int16_t baseline, xHeight;
    bool bent;
  };
  for (const Case& c : {Case{12, 16, true}, Case{15, 16, false}, Case{12, 56, true}, Case{12, 64, false}, Case{11, 72, false}}) {
    std::vector<int16_t> left0(20, 2), right0(20, 4), left1(20, 6), right1(20, 10), left2(20, 25), right2(20, 29);
    for (size_t y = 0; y < 14; ++y) {
      left1[y] = 2;
      right1[y] = 4;
    }
    std::vector<uint8_t> ink(20, 0);
    std::vector<int16_t> rowInk(20, 0);
    kwCutRows cuts[3] = {{left0.data(), right0.data(), ink.data(), rowInk.data()},
                         {left1.data(), right1.data(), ink.data(), rowInk.data()},
                         {left2.data(), right2.data(), ink.data(), rowInk.data()}};
    const int16_t cutX[3] = {0, 8, 30};
    const std::vector<int16_t> baseline(40, c.baseline);
    EXPECT_EQ(FollowDescenders(cuts, 3, cutX, baseline.data(), 20, c.xHeight), c.bent) << c.baseline << " " << c.xHeight;
    EXPECT_EQ(right1[19], c.bent ? 4 : 10);
    EXPECT_EQ(left1[14], c.bent ? 2 : 6);
  }
}

}  // namespace
