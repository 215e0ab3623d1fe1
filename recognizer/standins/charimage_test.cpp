// The interim character image: its run box and the copy of another image's runs.
#include "recognizer/standins/charimage.h"

#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// Fill builds an image from lists of edges and Rows reads one back in the same form, so whole
// images compare as vectors.
class CharImageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  static void Fill(kwCharImage& image, int16_t firstRow, const std::vector<std::vector<int16_t>>& rows) {
    image.firstRow = firstRow;
    // A failed assertion here leaves only Fill, not the test that called it.
    ASSERT_EQ(image.runs.AllocRows(static_cast<int32_t>(rows.size())), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(image.runs.ResizeRow(static_cast<int32_t>(r), static_cast<int32_t>(rows[r].size())), 0);
      for (size_t i = 0; i < rows[r].size(); ++i) image.runs.SetEdge(static_cast<int32_t>(r), static_cast<int32_t>(i), rows[r][i]);
    }
  }
  static std::vector<std::vector<int16_t>> Rows(const kwCharImage& image) {
    std::vector<std::vector<int16_t>> rows;
    for (int32_t r = 0; r < image.runs.RowCount(); ++r) {
      std::vector<int16_t> edges;
      for (int32_t i = 0; i < image.runs.EdgeCount(r); ++i) edges.push_back(image.runs.EdgeAt(r, i));
      rows.push_back(edges);
    }
    return rows;
  }
};

TEST_F(CharImageTest, RunBoxAndCopies) {
  kwCharImage source;
  Fill(source, 10, {{}, {5, 9, 12, 20}, {}, {3, 6}, {}});
  // Ink lies in the second and fourth rows, 11 and 13, so the bottom is 14, one past the last
  // inked row.
  EXPECT_TRUE(source.GetRunBox().SameEdges(kwRect(11, 14, 3, 20)));
  kwCharImage copy;
  ASSERT_EQ(copy.CopyRunsFrom(source), kStatusOk);
  EXPECT_EQ(copy.GetFirstRow(), 11);
  // The empty outer rows are gone, but the empty row between the inked ones stays.
  EXPECT_EQ(Rows(copy), (std::vector<std::vector<int16_t>>{{5, 9, 12, 20}, {}, {3, 6}}));
  // Over a box: the runs cut to its columns, rows outside the source empty.
  const kwRect box(9, 13, 7, 15);
  ASSERT_EQ(copy.CopyRunsFrom(source, &box), kStatusOk);
  EXPECT_EQ(copy.GetFirstRow(), 9);
  // Rows 9 to 12 are copied: 9 lies above the source, 10 is empty, and in row 11 the columns 7 to
  // 15 cut 5-9 to 7-9 and 12-20 to 12-15.
  EXPECT_EQ(Rows(copy), (std::vector<std::vector<int16_t>>{{}, {}, {7, 9, 12, 15}, {}}));
  EXPECT_EQ(copy.CopyRunsFrom(copy), kStatusNotFound);
  kwCharImage empty;
  // An image without rows has a run box of no height, which the copy refuses.
  EXPECT_EQ(copy.CopyRunsFrom(empty), kStatusLimit);
  EXPECT_TRUE(empty.GetRunBox().SameEdges(kwRect(0, 0, 0, 0)));
}

}  // namespace
