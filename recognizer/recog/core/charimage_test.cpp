// The interim character image: its run box and the copy of another image's runs.
#include "recognizer/recog/core/charimage.h"

#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// The pools are made for every test, since the work array of SetTransposed is taken from them.
class CharImageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  // The assertions need a function returning void, and a failing one leaves Fill but not the test
  // that called it.
  static void Fill(kwCharImage& image, int16_t firstRow, const std::vector<std::vector<int16_t>>& rows) {
    image.firstRow = firstRow;
    ASSERT_EQ(image.runs.AllocRows(static_cast<int32_t>(rows.size())), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(image.runs.ResizeRow(static_cast<int32_t>(r), static_cast<int32_t>(rows[r].size())), 0);
      for (size_t i = 0; i < rows[r].size(); ++i) image.runs.SetEdge(static_cast<int32_t>(r), static_cast<int32_t>(i), rows[r][i]);
    }
  }
  // The edges as nested vectors, so that one comparison covers the whole image. The first row is
  // not part of it and is checked apart.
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
  // Ink lies in page rows 11 and 13, so the box runs from 11 to 14; its left edge 3 comes from the
  // lower row, its right edge 20 from the upper.
  EXPECT_TRUE(source.GetRunBox().SameEdges(kwRect(11, 14, 3, 20)));
  kwCharImage copy;
  ASSERT_EQ(copy.CopyRunsFrom(source), kStatusOk);
  EXPECT_EQ(copy.GetFirstRow(), 11);
  EXPECT_EQ(Rows(copy), (std::vector<std::vector<int16_t>>{{5, 9, 12, 20}, {}, {3, 6}}));
  // Over a box: the runs cut to its columns, rows outside the source empty.
  const kwRect box(9, 13, 7, 15);
  ASSERT_EQ(copy.CopyRunsFrom(source, &box), kStatusOk);
  // The box's top becomes the first row even though the source starts at 10, so page row 11 is now
  // row 2 of the copy.
  EXPECT_EQ(copy.GetFirstRow(), 9);
  EXPECT_EQ(Rows(copy), (std::vector<std::vector<int16_t>>{{}, {}, {7, 9, 12, 15}, {}}));
  EXPECT_EQ(copy.CopyRunsFrom(copy), kStatusNotFound);
  kwCharImage empty;
  // The run box of an empty image has no height, which the copy refuses.
  EXPECT_EQ(copy.CopyRunsFrom(empty), kStatusLimit);
  EXPECT_TRUE(empty.GetRunBox().SameEdges(kwRect(0, 0, 0, 0)));
}

TEST_F(CharImageTest, PackedRowsAndTheirEdges) {
  // Two bytes a row: a run at 3-5, a row ending in ink, an empty row, a full row.
  const uint8_t bits[] = {0x1C, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF, 0xFF};
  kwCharImage image;
  // A first row other than 0, so that the check below shows it being reset.
  image.firstRow = 7;
  ASSERT_EQ(image.SetFromRuns(bits, 4, 2), kStatusOk);
  EXPECT_EQ(image.GetFirstRow(), 0);
  // The rows ending in ink close at 16, which is 8 x 2 bytes.
  EXPECT_EQ(Rows(image), (std::vector<std::vector<int16_t>>{{3, 6}, {14, 16}, {}, {0, 16}}));
  const int16_t* const* rows = nullptr;
  const int16_t* counts = nullptr;
  int16_t n = 0;
  ASSERT_EQ(image.GetRows(&rows, &counts, &n), kStatusOk);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(rows[1][1], 16);
  image.ReleaseRows(rows, counts);
  EXPECT_EQ(image.SetFromRuns(bits, 0, 2), kStatusLimit);
  // The four rows of the earlier call are gone, although this one was refused.
  EXPECT_EQ(image.runs.RowCount(), 0);
}

TEST_F(CharImageTest, Profiles) {
  kwCharImage image;
  Fill(image, 20, {{}, {12, 14, 16, 17}, {}, {11, 13}, {}});
  const kwRect box(20, 25, 10, 18);
  // 99 is a value no profile here yields, so an entry left unwritten shows up.
  std::vector<int16_t> left(5, 99), right(5, 99), top(8, 99), bottom(8, 99), other(8, 99);
  image.GetProfile(left.data(), kProfileLeft, box);
  image.GetProfile(right.data(), kProfileRight, box);
  image.GetProfile(top.data(), kProfileTop, box);
  image.GetProfile(bottom.data(), kProfileBottom, box);
  image.GetProfile(other.data(), 4, box);
  // Row 1 starts at column 12, which is 2 from the box's left of 10; row 3 starts at 11, which is
  // 1.
  EXPECT_EQ(left, (std::vector<int16_t>{-1, 2, -1, 1, -1}));
  // The last edge is exclusive: 17 - 10 gives 7, one past the last ink column.
  EXPECT_EQ(right, (std::vector<int16_t>{-1, 7, -1, 3, -1}));
  // Column 12, the third entry, has ink in rows 1 and 3: the top profile gives 1 and the bottom
  // one 3.
  EXPECT_EQ(top, (std::vector<int16_t>{-1, 3, 1, 1, -1, -1, 1, -1}));
  EXPECT_EQ(bottom, (std::vector<int16_t>{-1, 3, 3, 1, -1, -1, 1, -1}));
  EXPECT_EQ(other, std::vector<int16_t>(8, 99));
  // Ink outside the box's columns is left out of the column profiles.
  const kwRect narrow(20, 25, 12, 14);
  std::vector<int16_t> cut(2, 99);
  image.GetProfile(cut.data(), kProfileBottom, narrow);
  // Column 12 was last inked in row 3, column 13 in row 1; the ink at columns 11 and 16 has no
  // entry.
  EXPECT_EQ(cut, (std::vector<int16_t>{3, 1}));
}

TEST_F(CharImageTest, TransposedAndCopied) {
  kwCharImage image;
  Fill(image, 4, {{2, 4}, {3, 5}, {}, {2, 3}});
  kwCharImage columns;
  ASSERT_EQ(columns.SetTransposed(image), kStatusOk);
  // Without a box the ink box's columns: 2, 3, 4; an ink column closes at the image's end row.
  EXPECT_EQ(columns.GetFirstRow(), 2);
  // Column 2 has ink in page rows 4 and 7. The second run is in the last row, so it closes at 4 +
  // 4 = 8.
  EXPECT_EQ(Rows(columns), (std::vector<std::vector<int16_t>>{{4, 5, 7, 8}, {4, 6}, {5, 6}}));
  const kwRect wide(0, 10, 1, 3);
  ASSERT_EQ(columns.SetTransposed(image, &wide), kStatusOk);
  // Columns 1 and 2 alone: the first has no ink and stays an empty row. The box's rows 0 to 10
  // play no part, as the edges remain those of the source's page rows.
  EXPECT_EQ(Rows(columns), (std::vector<std::vector<int16_t>>{{}, {4, 5, 7, 8}}));
  const kwRect none(0, 10, 3, 3);
  // Left and right both 3 leave no columns.
  EXPECT_EQ(columns.SetTransposed(image, &none), kStatusLimit);
  EXPECT_EQ(columns.SetTransposed(columns), kStatusNotFound);
  kwCharImage copy;
  ASSERT_EQ(copy.CopyFrom(image), kStatusOk);
  EXPECT_EQ(copy.GetFirstRow(), 4);
  EXPECT_EQ(Rows(copy), Rows(image));
  EXPECT_EQ(copy.CopyFrom(copy), kStatusNotFound);
}

}  // namespace
