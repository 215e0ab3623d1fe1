#include "recognizer/framework/blob.h"

#include <sstream>
#include <vector>

#include "recognizer/recog/core/charimage.h"
#include "recognizer/testks/recenv.h"

namespace {

class BlobTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  static std::vector<uint8_t> Bytes(const kwBlob& b) {
    return std::vector<uint8_t>(b.RunData(), b.RunData() + b.RunDataBytes());
  }
  // A run list over the rows: runs[r] = {start, end, start, end, ...} in page x.
  struct RunList {
    std::vector<kwRunRecord> records;
    RunList(int16_t top, const std::vector<std::vector<int16_t>>& rows) {
      for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i + 1 < rows[r].size(); i += 2)
          records.push_back(kwRunRecord{{static_cast<int16_t>(top + r), rows[r][i], nullptr}, rows[r][i + 1]});
      for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    }
    const kwRunRecord* First() const { return records.empty() ? nullptr : &records[0]; }
  };
  // The same rows as a character image from its first row on.
  static kwCharImage* Image(int16_t firstRow, const std::vector<std::vector<int16_t>>& rows) {
    kwCharImage* image = new kwCharImage();
    image->firstRow = firstRow;
    EXPECT_EQ(image->runs.AllocRows(static_cast<int32_t>(rows.size())), 0);
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(image->runs.ResizeRow(static_cast<int32_t>(r), static_cast<int32_t>(rows[r].size())), 0);
      for (size_t i = 0; i < rows[r].size(); ++i)
        image->runs.SetEdge(static_cast<int32_t>(r), static_cast<int32_t>(i), rows[r][i]);
    }
    return image;
  }
};

// 255 wide: bytes; 256 wide: little-endian int16 fields. Three rows, the
// middle one with two runs: groups {1, 2} {1, 4} {1, 2}.
TEST_F(BlobTest, NarrowBlobsStoreBytesAndWideOnesInt16) {
  const std::vector<std::vector<int16_t>> rows = {{100, 103}, {100, 101, 300, 355}, {354, 355}};
  {
    kwBlob* b = new kwBlob(BBO_BLOB, kwRect(10, 13, 100, 355));  // 255 wide
    EXPECT_TRUE(b->IsSmallTrans());
    EXPECT_FALSE(b->HasChildList());
    ASSERT_EQ(b->SetRunsFromRunList(RunList(10, rows).First()), kStatusOk);
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 2, 1, 4, 1, 2,  // headers
                                               0, 3, 0, 1, 200, 255, 254, 255}));
    EXPECT_EQ(b->CountBitsSet(), 3 + 1 + 55 + 1);
    delete b;
  }
  {
    kwBlob* b = new kwBlob(BBO_BLOB, kwRect(10, 13, 100, 356));  // 256 wide
    EXPECT_FALSE(b->IsSmallTrans());
    ASSERT_EQ(b->SetRunsFromRunList(RunList(10, rows).First()), kStatusOk);
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 0, 2, 0, 1, 0, 4, 0, 1, 0, 2, 0,  // headers
                                               0, 0, 3, 0, 0, 0, 1, 0, 200, 0, 255, 0, 254, 0, 255, 0}));
    EXPECT_EQ(b->CountBitsSet(), 60);
    delete b;
  }
  {
    // Positions past 255 need the second byte.
    kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 1, 0, 600));
    ASSERT_EQ(b->SetRunsFromRunList(RunList(0, {{10, 590}}).First()), kStatusOk);
    EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 0, 2, 0, 10, 0, 0x4E, 0x02}));
    EXPECT_EQ(b->CountBitsSet(), 580);
    delete b;
  }
}

// 300 rows of one run each: the small form cuts the group at 250 rows, the large one does not.
TEST_F(BlobTest, SmallGroupsHoldAtMost250Rows) {
  std::vector<std::vector<int16_t>> rows(300, std::vector<int16_t>{5, 9});
  kwBlob* small = new kwBlob(BBO_BLOB, kwRect(0, 300, 0, 20));
  ASSERT_EQ(small->SetRunsFromRunList(RunList(0, rows).First()), kStatusOk);
  std::vector<uint8_t> expected = {250, 2, 50, 2};
  for (int i = 0; i < 300; ++i) expected.insert(expected.end(), {5, 9});
  EXPECT_EQ(Bytes(*small), expected);
  EXPECT_EQ(small->CountBitsSet(), 1200);
  delete small;

  kwBlob* large = new kwBlob(BBO_BLOB, kwRect(0, 300, 0, 300));
  ASSERT_EQ(large->SetRunsFromRunList(RunList(0, rows).First()), kStatusOk);
  std::vector<uint8_t> head(large->RunData(), large->RunData() + 4);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x2C, 0x01, 2, 0}));  // one group of 300
  EXPECT_EQ(large->RunDataBytes(), 4 + 300 * 4);
  EXPECT_EQ(large->CountBitsSet(), 1200);
  delete large;
}

// Rows without runs count 0 values; a changed count starts a group; runs outside the blob's rows stay out.
TEST_F(BlobTest, EmptyRowsAndChangingCountsMakeGroups) {
  kwBlob* b = new kwBlob(BBO_BLOB, kwRect(20, 25, 40, 50));
  RunList list(19, {{40, 41}, {40, 43}, {}, {}, {45, 46, 47, 50}, {42, 44}, {40, 50}});  // rows 19 to 25
  ASSERT_EQ(b->SetRunsFromRunList(list.First()), kStatusOk);
  EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 2, 2, 0, 1, 4, 1, 2,  // row 20; 21-22 empty; 23; 24
                                             0, 3, 5, 6, 7, 10, 2, 4}));
  EXPECT_EQ(b->CountBitsSet(), 3 + 1 + 3 + 2);
  delete b;
}

TEST_F(BlobTest, TenRowsOfOneThreeRunHoldThirtyBits) {
  std::vector<std::vector<int16_t>> rows(10, std::vector<int16_t>{7, 10});
  kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 10, 0, 12));
  ASSERT_EQ(b->SetRunsFromRunList(RunList(0, rows).First()), kStatusOk);
  EXPECT_EQ(b->CountBitsSet(), 30);
  delete b;
  kwBlob* none = new kwBlob(BBO_BLOB, kwRect(0, 10, 0, 12));
  EXPECT_EQ(none->CountBitsSet(), 0);
  delete none;
}

// An image gives the same bytes as the run list of the same runs; the image is deleted.
TEST_F(BlobTest, ImageRunsStoreAsTheRunList) {
  const std::vector<std::vector<int16_t>> rows = {{100, 103}, {}, {100, 101, 300, 355}, {354, 355}};
  for (int16_t right : {355, 356}) {
    kwBlob* fromList = new kwBlob(BBO_BLOB, kwRect(10, 14, 100, right));
    kwBlob* fromImage = new kwBlob(BBO_BLOB, kwRect(10, 14, 100, right));
    ASSERT_EQ(fromList->SetRunsFromRunList(RunList(10, rows).First()), kStatusOk);
    // The image starts a row above the blob: its first row is left out.
    std::vector<std::vector<int16_t>> imageRows = rows;
    imageRows.insert(imageRows.begin(), std::vector<int16_t>{100, 355});
    ASSERT_EQ(fromImage->SetRunsFromImage(Image(9, imageRows)), kStatusOk);
    EXPECT_EQ(Bytes(*fromImage), Bytes(*fromList)) << right;
    delete fromList;
    delete fromImage;
  }
}

TEST_F(BlobTest, NewRunsReplaceTheOld) {
  kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 2, 0, 10));
  ASSERT_EQ(b->SetRunsFromRunList(RunList(0, {{0, 10}, {0, 10}}).First()), kStatusOk);
  int32_t blocks = PoolBlockCount(PoolGlobals().lastPool);
  ASSERT_EQ(b->SetRunsFromRunList(RunList(0, {{2, 3}, {}}).First()), kStatusOk);
  EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 2, 1, 0, 2, 3}));
  EXPECT_EQ(PoolBlockCount(PoolGlobals().lastPool), blocks);
  // No memory for the row counts: the runs stay as they were.
  PoolFailNthAllocation(PoolGlobals().lastPool, 1);
  EXPECT_EQ(b->SetRunsFromRunList(RunList(0, {{0, 10}}).First()), kStatusNoMemory);
  EXPECT_EQ(Bytes(*b), (std::vector<uint8_t>{1, 2, 1, 0, 2, 3}));
  delete b;
}

// A narrow row of 128 runs has 256 values, more than a byte counts: refused, not wrapped.
TEST_F(BlobTest, TooManyRunsForTheSmallFormAreRefused) {
  std::vector<int16_t> row;
  for (int16_t x = 0; x < 255; x += 2) row.insert(row.end(), {x, static_cast<int16_t>(x + 1)});
  ASSERT_EQ(row.size(), 256u);
  kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 1, 0, 255));
  EXPECT_EQ(b->SetRunsFromRunList(RunList(0, {row}).First()), kStatusLimit);
  EXPECT_EQ(b->RunData(), nullptr);
  EXPECT_EQ(b->SetRunsFromImage(Image(0, {row})), kStatusLimit);
  delete b;
}

TEST_F(BlobTest, OrderPrintAndMemory) {
  kwBlob* a = new kwBlob(BBO_BLOB, kwRect(0, 10, 100, 110));
  kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 25, 101, 111));   // 16 x 1 + 15 > 0: after a
  kwBlob* c = new kwBlob(BBO_BLOB, kwRect(0, 25, 99, 111));    // 16 x -1 + 15 < 0: before a, though lower
  kwBlob* d = new kwBlob(BBO_BLOB, kwRect(-20, -6, 101, 111));  // 16 x 1 - 16 = 0: the serial decides
  EXPECT_TRUE(a->IsLessThan(*b));
  EXPECT_FALSE(b->IsLessThan(*a));
  EXPECT_TRUE(c->IsLessThan(*a));
  EXPECT_TRUE(a->IsLessThan(*d) == (a->GetSerial() < d->GetSerial()));
  EXPECT_STREQ(a->GetClassName(), "BBO_CLASS");
  EXPECT_EQ(a->GetClassId(), 265u);

  ASSERT_EQ(a->SetRunsFromRunList(RunList(0, std::vector<std::vector<int16_t>>(10, {100, 103})).First()), kStatusOk);
  std::ostringstream out;
  a->PrintOn(out);
  EXPECT_EQ(out.str(), "BLOB \nkwRect:{ (t,b; l,r)=(0,10; 100,110);}\n\n");
  std::ostringstream details;
  a->PrintDetails(details);
  EXPECT_EQ(details.str(), "isSmallTrans:      TRUE\nnumBitsSet:          30\n" + std::string(64, '-') + "\n");

  // The run data counts as the blob class's transData; the class passes its counts to the base record.
  a->AccountMemoryOf(false);
  EXPECT_EQ(BlobTransDataCounter().GetCount(), 1);
  EXPECT_EQ(BlobTransDataCounter().GetSizeSum(), a->RunDataBytes());
  EXPECT_EQ(BBOGlobals().memory.total.GetCount(), 1);
  EXPECT_EQ(a->GetMemStats()->total.GetCount(), 1);
  for (kwBlob* x : {a, b, c, d}) delete x;
}

}  // namespace
