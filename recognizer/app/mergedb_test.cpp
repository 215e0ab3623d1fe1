/*
 * Checks the merge database reader against small archives written to the test's data folder. The
 * member is filled with a computed byte pattern, so a table value can be compared with the one
 * worked out from its offset. The cases cover a whole member, a missing archive or member, a
 * member that ends inside a table, and a block pointer that is null.
 */
#include "recognizer/app/mergedb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/datafoldertest.h"

namespace {

class MergeDatabaseTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    for (int32_t b = 0; b < kMergeBlocks; ++b) {
      blocks_[b].assign(kMergeBlockBytes, 0);
      // The tables only borrow this memory; blocks_ owns it and must not be resized while the
      // pointers are in use.
      MergeGlobals().blocks[b] = blocks_[b].data();
    }
  }
  // Byte i of the member: a pattern that tells every offset's neighbours apart.
  static uint8_t At(int32_t i) { return static_cast<uint8_t>((i * 13 + i / 253 + 1) & 0xff); }
  static std::string Member(int32_t size) {
    std::string m(static_cast<size_t>(size), '\0');
    for (int32_t i = 0; i < size; ++i) m[static_cast<size_t>(i)] = static_cast<char>(At(i));
    return m;
  }
  // Puts four pattern bytes together, lowest first. The member starts 1, 14, 27, 40, so offset 0
  // gives 0x281B0E01. The top byte is made unsigned first because a byte of 128 or more shifted by
  // 24 does not fit an int.
  static int32_t Int32At(int32_t offset) {
    return static_cast<int32_t>(At(offset) | At(offset + 1) << 8 | At(offset + 2) << 16 |
                                static_cast<uint32_t>(At(offset + 3)) << 24);
  }
  std::vector<uint8_t> blocks_[kMergeBlocks];
};

TEST_F(MergeDatabaseTest, AWholeMemberFillsEveryTableFromItsOffset) {
  // Ten bytes more than the tables take: they are not read.
  home_.Write("data/scrivserve.db", MakeArchive({{"reject.db", "xyz"}, {"merge.db", Member(kMergeDatabaseBytes + 10)}}));
  ASSERT_EQ(ReadMergeDatabase(), kStatusOk);
  const MergeTables& t = MergeGlobals();
  struct Case {
    const char* what;
    int32_t value, offset;
  };
  // The offsets follow from the sizes before them: means takes 28 * 4 = 112 bytes, classMeans 16 *
  // 112 = 1792, so classDeviations starts at 1904 and its last value lies at 1904 + 1792 - 4 =
  // 3692.
  const Case cases[] = {
      {"means[0]", t.means[0], 0},
      {"means[27]", t.means[27], 108},
      {"classMeans[0][0]", t.classMeans[0][0], 112},
      {"classDeviations[15][27]", t.classDeviations[15][27], 3692},
      {"covariances[1][0]", t.covariances[1][0], 3696 + 378 * 4},
      {"inverseCovariances[15][377]", t.inverseCovariances[15][377], 52076},
      {"pairMeans[3][5]", t.pairMeans[3][5], 52080 + (3 * 24 + 5) * 4},
      {"pairCovariances[0][0]", t.pairCovariances[0][0], 53616},
      {"pairInverses[15][299]", t.pairInverses[15][299], 92012},
      {"shapePairs[0][1][0]", t.shapePairs[0][1][0], 92016 + 53 * 4},
      {"shapePairs[91][1][52]", t.shapePairs[91][1][52], 131020},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, Int32At(c.offset)) << c.what;
  EXPECT_EQ(blocks_[0][0], At(131024));
  EXPECT_EQ(blocks_[1][0], At(164880));
  // The last byte the tables take; the ten extra bytes lie behind it.
  EXPECT_EQ(blocks_[5][kMergeBlockBytes - 1], At(kMergeDatabaseBytes - 1));
}

TEST_F(MergeDatabaseTest, MissingArchiveOrMemberLeavesTheTablesAlone) {
  // No archive has been written yet at this point.
  EXPECT_EQ(ReadMergeDatabase(), kStatusNoArchive);
  home_.Write("data/scrivserve.db", MakeArchive({{"reject.db", "xyz"}}));
  EXPECT_EQ(ReadMergeDatabase(), kStatusNoMember);
  EXPECT_EQ(MergeGlobals().means[0], 0);
  EXPECT_EQ(MergeGlobals().shapePairs[91][1][52], 0);
  EXPECT_EQ(blocks_[5][kMergeBlockBytes - 1], 0);
}

TEST_F(MergeDatabaseTest, AShortMemberFillsAsFarAsItGoes) {
  // 1000 bytes: table 1, the first class rows of tables 2 to 4 as far as they go.
  home_.Write("data/scrivserve.db", MakeArchive({{"merge.db", Member(1002)}}));
  ASSERT_EQ(ReadMergeDatabase(), kStatusOk);
  const MergeTables& t = MergeGlobals();
  EXPECT_EQ(t.means[27], Int32At(108));
  EXPECT_EQ(t.classMeans[7][0], Int32At(112 + 7 * 112));
  // The last whole value lies at offset 996; the two bytes after it belong to
  // the next value and go nowhere else.
  EXPECT_EQ(t.classMeans[7][25], Int32At(996));
  // Still zero from the start, as the reader does not clear what it cannot fill.
  EXPECT_EQ(t.classMeans[7][26], 0);
  EXPECT_EQ(t.classDeviations[0][0], 0);
  EXPECT_EQ(blocks_[0][0], 0);
  EXPECT_EQ(std::string(GetErrorMessageArg(0)), home_.At("data/scrivserve.db"));
  // Blocks the caller has not allocated are passed over.
  MergeGlobals().blocks[0] = nullptr;
  home_.Write("data/scrivserve.db", MakeArchive({{"merge.db", Member(kMergeDatabaseBytes)}}));
  ASSERT_EQ(ReadMergeDatabase(), kStatusOk);
  // The member is whole this time, so a zero here shows that block 0 was skipped rather than cut
  // off.
  EXPECT_EQ(blocks_[0][0], 0);
  EXPECT_EQ(blocks_[1][0], At(164880));
}

}  // namespace
