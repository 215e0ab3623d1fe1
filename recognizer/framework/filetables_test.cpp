/*
 * Checks the file-kind tables by building them afresh, adding rows and reading texts and values
 * back by kind and index. The tables draw their memory from a pool and keep it until freed, so the
 * fixture makes the pools before it builds the tables. Later checks fill a kind to its limit, free
 * the tables and make a build fail partway.
 */
#include "recognizer/framework/filetables.h"

#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

class FileTableTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    // The fixed rows only: the image library, when the tests link it, adds
    // its format lists' rows to the image kind.
    SetFileKindFormatRows(nullptr);
  }
};

TEST_F(FileTableTest, TheFixedRowsAndTheirExtensions) {
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  struct Case {
    int16_t kind, n;
    const char* text;
    const char* description;
  } cases[] = {
      {0, 0, "qsi", ""},  {14, 0, "log", ""}, {6, 0, "fdb", ""},  {7, 0, "fxt", ""},
      {10, 0, "sft", ""}, {11, 0, "drv", ""}, {8, 0, "tmp", ""},  {8, 1, "bak", ""},
      {4, 0, "qsd", "Scrivan (*.qsd)"},       {9, 0, "kwx", ""},  {5, 0, "spl", ""},
      {5, 1, "ndx", ""},
  };
  for (const Case& c : cases) {
    ASSERT_NE(GetFileTableText(c.kind, c.n), nullptr) << c.kind << "/" << c.n;
    EXPECT_STREQ(GetFileTableText(c.kind, c.n), c.text);
    EXPECT_STREQ(GetFileTableValueText(c.kind, c.n), c.description);
    EXPECT_EQ(GetFileTableValue(c.kind, c.n), -1);
  }
  // Two rows make 0 and 1 the valid indices, so n = 2 gives null; kind 1 has no rows, so even n =
  // 0 does.
  EXPECT_EQ(GetFileTableCount(8), 2);
  EXPECT_EQ(GetFileTableCount(1), 0);
  EXPECT_EQ(GetFileTableText(19, 0), nullptr);
  EXPECT_EQ(GetFileTableText(-1, 0), nullptr);
  EXPECT_EQ(GetFileTableText(8, 2), nullptr);
  EXPECT_EQ(GetFileTableText(1, 0), nullptr);
  EXPECT_EQ(GetFileTableCount(19), 0);
}

TEST_F(FileTableTest, PatternsAreCutAtTheirFirstSemicolon) {
  ASSERT_EQ(AddFileTableEntry(2, "*.tif;*.tiff", "TIFF", 3), kStatusOk);
  ASSERT_EQ(AddFileTableEntry(2, "*", "odd", 4), kStatusOk);
  EXPECT_STREQ(GetFileTableText(2, 0), "tif");
  // A pattern of one character has nothing left after the two that are skipped: the text is empty,
  // not null.
  EXPECT_STREQ(GetFileTableText(2, 1), "");
  EXPECT_EQ(GetFileTableValue(2, 1), 4);
  EXPECT_EQ(AddFileTableEntry(19, "*.x", "", 0), kStatusBadArgument);
  // Two rows are in already, so i = 2 to 49 brings the count to 50 and the next add is refused.
  for (int16_t i = 2; i < kFileKindEntries; ++i) ASSERT_EQ(AddFileTableEntry(2, "*.x", "", i), kStatusOk);
  EXPECT_EQ(AddFileTableEntry(2, "*.y", "", 0), kStatusLimit);
  EXPECT_EQ(GetFileTableCount(2), kFileKindEntries);
  EXPECT_EQ(FreeFileTables(), kStatusOk);
  EXPECT_EQ(GetFileTableCount(2), 0);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), 0);
}

TEST_F(FileTableTest, TablesThatCannotBeMadeAre9011) {
  FreeFileTables();
  // The build fails partway through its entries; the pool count of 0 below shows that the blocks
  // made before the failure are given back.
  PoolFailNthAllocation(PoolGlobals().utilPool, 500);
  EXPECT_EQ(BuildFileTables(), kStatusNoMemory);
  EXPECT_EQ(StatusGlobals().errorCode, kStatusNoMemory);
  EXPECT_EQ(PoolBlockCount(PoolGlobals().utilPool), 0);
  // Without built tables even a sound row gives 9011; after a new build the same row goes in.
  EXPECT_EQ(AddFileTableEntry(14, "*.log", "", -1), kStatusNoMemory);
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  EXPECT_EQ(AddFileTableEntry(14, "*.log", "", -1), kStatusOk);
}

}  // namespace
