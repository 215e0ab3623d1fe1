#include "recognizer/layout/structure/edgemeasures.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/layout/structure/layoutfixture.h"
#include "recognizer/layout/structure/profilepeak.h"

namespace {

class EdgeMeasuresTest : public LayoutTest {};

struct Entry {
  int32_t kind;
  int16_t start, fallEnd, peakValue;
  char atPageEdge;
};

std::vector<ProfilePeak> Entries(const std::vector<Entry>& list) {
  std::vector<ProfilePeak> out;
  for (const Entry& e : list) {
    ProfilePeak p;
    p.kind = e.kind;
    p.start = e.start;
    p.fallEnd = e.fallEnd;
    p.peak = static_cast<int16_t>((e.start + e.fallEnd) / 2);
    p.peakValue = e.peakValue;
    p.atPageEdge = e.atPageEdge;
    out.push_back(p);
  }
  return out;
}

TEST_F(EdgeMeasuresTest, MeasureAndHintsOfOneArray) {
  // Positions are taken from origin 100: the centre 150 lies at 50.
  struct Row {
    const char* name;
    std::vector<Entry> entries;
    int16_t centre;
    int32_t result;
    int16_t measure, first, last;
  } rows[] = {
      {"empty", {}, 150, 5, 0, -1, -1},
      {"text lines, inside the page",
       {{10, 0, 9, 40, 0}, {10, 20, 29, 60, 0}, {10, 40, 49, 50, 0}, {10, 60, 69, 30, 0}},
       150, 3, 45, -1, -1},
      {"faint entries do not count", {{10, 0, 9, 40, 0}, {9, 20, 29, 4, 0}, {10, 40, 59, 60, 0}}, 150, 3, 50, -1, -1},
      // The rule at the top and the solid band at the bottom bound the body.
      {"rules bound the body around the centre",
       {{12, 0, 2, 200, 1}, {10, 10, 19, 40, 0}, {10, 45, 55, 60, 0}, {11, 60, 62, 300, 0}, {10, 70, 79, 99, 1}},
       150, 3, 50, 0, 4},
      {"centre on a rule: every text entry",
       {{10, 0, 9, 40, 0}, {12, 45, 55, 400, 0}, {10, 60, 69, 20, 0}}, 150, 3, 30, -1, -1},
      {"centre beyond the last entry: the nearest",
       {{10, 0, 9, 40, 1}, {8, 12, 14, 400, 0}, {10, 20, 29, 20, 1}}, 150, 3, 20, 0, -1},
      {"several at the leading edge: the first",
       {{10, 0, 9, 40, 1}, {10, 12, 19, 40, 1}, {10, 45, 55, 40, 0}, {10, 70, 79, 40, 1}, {10, 85, 89, 40, 1}},
       150, 3, 40, 0, 4},
      {"an edge entry over the centre is no hint", {{10, 0, 9, 40, 0}, {10, 40, 60, 40, 1}}, 150, 3, 40, -1, -1},
  };
  for (const Row& r : rows) {
    const std::vector<ProfilePeak> e = Entries(r.entries);
    int16_t m = 7, first = 7, last = 7;
    EXPECT_EQ(MeasureEntryEdges(e.empty() ? nullptr : e.data(), static_cast<int16_t>(e.size()), 100, r.centre, &m,
                                &first, &last),
              r.result)
        << r.name;
    EXPECT_EQ(m, r.measure) << r.name;
    EXPECT_EQ(first, r.first) << r.name;
    EXPECT_EQ(last, r.last) << r.name;
  }
}

// The block's arrays are read from the block's own box: lines from its top,
// columns from its left (the other way round for vertical lines).
TEST_F(EdgeMeasuresTest, BlockArraysFromTheBlocksBox) {
  kwLayoutBlock* b = BlockOver(kwRect(200, 299, 50, 149));
  std::vector<ProfilePeak> lines = Entries({{10, 0, 9, 30, 1}, {10, 20, 29, 50, 0}, {10, 80, 89, 70, 1}});
  std::vector<ProfilePeak> bands = Entries({{10, 0, 40, 90, 0}, {10, 60, 99, 10, 1}});
  b->lines = lines.data();
  b->lineCount = 3;
  b->bands = bands.data();
  b->bandCount = 2;
  // Each row: which array of the block, the centre, with the block's lines
  // horizontal or vertical, and the answers.
  struct Row {
    const char* name;
    bool lines;
    int32_t vertical;
    int16_t centre, measure, first, last;
  } rows[] = {
      {"lines from the box's top", true, 0, 250, 50, 0, 2},
      // 70 lies in the first band (box left 50): all text, no hint before.
      {"columns from the box's left", false, 0, 70, 50, -1, 1},
      {"vertical lines from the box's left", true, 1, 75, 50, 0, 2},
      {"vertical block's columns from the box's top", false, 1, 250, 50, -1, 1},
  };
  for (const Row& r : rows) {
    b->vertical = r.vertical;
    int16_t m = 0, first = 0, last = 0;
    EXPECT_EQ(r.lines ? MeasureLineEdges(b, r.centre, &m, &first, &last)
                      : MeasureColumnEdges(b, r.centre, &m, &first, &last),
              3)
        << r.name;
    EXPECT_EQ(m, r.measure) << r.name;
    EXPECT_EQ(first, r.first) << r.name;
    EXPECT_EQ(last, r.last) << r.name;
  }
  b->lines = b->bands = nullptr;
  b->lineCount = b->bandCount = 0;
  int16_t m = 0, first = 0, last = 0;
  EXPECT_EQ(MeasureLineEdges(b, 250, &m, &first, &last), 5);
  EXPECT_EQ(MeasureColumnEdges(b, 250, &m, &first, &last), 5);
  EXPECT_EQ(MeasureLineEdges(nullptr, 250, &m, &first, &last), 5);
  PoolDelete(b);
}

}  // namespace
