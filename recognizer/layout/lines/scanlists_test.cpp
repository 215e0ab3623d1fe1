// Polygon scan lists: crossings per column of traced and hand-made rings,
// holes, spikes of no thickness, slanted edges and the failures.
#include "recognizer/layout/lines/scanlists.h"

#include "recognizer/layout/lines/contourfixture.h"

namespace {

class ScanListsTest : public ContourTest {
 protected:
  static std::vector<std::vector<int>> Columns(const kwPolygonScanLists& s) {
    std::vector<std::vector<int>> out;
    for (int c = 0; c < s.LineCount(); ++c) {
      std::vector<int> col;
      for (int k = 0; k < s.CrossingCount(c); ++k) col.push_back(s.CrossingAt(c, k));
      out.push_back(col);
    }
    return out;
  }
};

TEST_F(ScanListsTest, CrossingsOfTracedShapes) {
  struct Row {
    const char* name;
    std::vector<std::string> picture;
    int16_t top, left;
    int origin;
    std::vector<std::vector<int>> columns;
  };
  const std::vector<Row> rows = {
      // x 2-7, y 3-9: five columns crossed at 3 and 9; the upright edges add nothing.
      {"rectangle", {"#####", "#####", "#####", "#####", "#####", "#####"}, 3, 2, 2,
       {{3, 9}, {3, 9}, {3, 9}, {3, 9}, {3, 9}}},
      // The hole's columns are crossed four times.
      {"ring", {"###", "#.#", "###"}, 0, 0, 0, {{0, 3}, {0, 1, 2, 3}, {0, 3}}},
      {"two strokes", {"#.#", "#.#"}, 1, 1, 1, {{1, 3}, {}, {1, 3}}},
      {"steps", {"#..", "##.", "###"}, 0, 0, 0, {{0, 3}, {1, 3}, {2, 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwContourList list;
    kwCharImage* image = Image(row.picture, row.top, row.left);
    ASSERT_EQ(list.TraceCharImage(*image), kStatusOk);
    delete image;
    kwPolygonScanLists lists;
    ASSERT_EQ(lists.Build(list), kStatusOk);
    EXPECT_EQ(lists.Origin(), row.origin);
    EXPECT_EQ(Columns(lists), row.columns);
    lists.Free();
    EXPECT_EQ(lists.LineCount(), 0);
    EXPECT_EQ(lists.CrossingCount(0), 0);
  }
}

TEST_F(ScanListsTest, HandMadeRings) {
  struct Row {
    const char* name;
    std::vector<Corner> ring;
    std::vector<std::vector<int>> columns;
  };
  const std::vector<Row> rows = {
      // A spike along row 2 out to x 7 and straight back: its equal crossings go.
      {"spike", {{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 7}, {2, 4}, {0, 4}}, {{0, 4}, {0, 4}, {0, 4}, {0, 4}, {}, {}, {}}},
      // A slanted edge from (0, 0) to (4, 4) steps one row a column.
      {"slope 1", {{0, 0}, {4, 4}, {8, 4}, {8, 0}}, {{1, 8}, {2, 8}, {3, 8}, {4, 8}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwContourList list;
    AddRing(list, row.ring);
    kwPolygonScanLists lists;
    ASSERT_EQ(lists.Build(list), kStatusOk);
    EXPECT_EQ(Columns(lists), row.columns);
  }
}

TEST_F(ScanListsTest, EmptyFlatAndOutOfMemory) {
  kwPolygonScanLists lists;
  kwContourList empty;
  EXPECT_EQ(lists.Build(empty), kStatusOk);
  EXPECT_EQ(lists.LineCount(), 0);
  // A ring of no width has no horizontal extent.
  kwContourList flat;
  AddRing(flat, {{0, 3}, {5, 3}});
  EXPECT_EQ(lists.Build(flat), kStatusLimit);
  kwContourList square;
  Trace(square, {"##", "##"});
  // Counts, fill counts, the lines and the two columns.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    PoolFailNthAllocation(PoolGlobals().bboPool, n);
    EXPECT_EQ(lists.Build(square), n <= 5 ? kStatusNoMemory : kStatusOk);
    PoolFailNthAllocation(PoolGlobals().bboPool, 0);
    lists.Free();
  }
}

}  // namespace
