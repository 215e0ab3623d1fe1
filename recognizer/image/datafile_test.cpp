/*
 * Checks reads from archive members at offsets from either end, and strings written to a mapped
 * file and read back. The fixture creates the pools before it fills the file tables, because
 * opening a member allocates from a pool. Each test then writes its own files under the home
 * directory and reads them back by path.
 */
#include "recognizer/image/datafile.h"

#include <string>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/image/mappedfile.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/recenv.h"

namespace {

class DataFileTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
  }
};

TEST_F(DataFileTest, ReadsAtOffsetsFromEitherEnd) {
  home_.Write("data/scrivserve.db", MakeArchive({{"first", "0123"}, {"REJECT.DB", "abcdefghij"}}));
  EXPECT_EQ(OpenDataFile(home_.At("data/missing.db").c_str()), nullptr);
  // No archive was written in this directory, so a member name that exists elsewhere does not
  // help.
  EXPECT_EQ(OpenDataFile(home_.At("elsewhere/reject.db").c_str()), nullptr);
  // The lower-case name finds the member stored as REJECT.DB.
  kwDataArchive* m = OpenDataFile(home_.At("data/reject.db").c_str());
  ASSERT_NE(m, nullptr);
  char buf[16] = {};
  // The member has 10 bytes, so -4 starts at 6 and the read ends exactly at its end.
  ASSERT_EQ(ReadDataFile(buf, -4, 1, 4, m), kStatusOk);
  EXPECT_EQ(std::string(buf, 4), "ghij");
  ASSERT_EQ(ReadDataFile(buf, 2, 3, 1, m), kStatusOk);
  EXPECT_EQ(std::string(buf, 3), "cde");
  // Four bytes from 8 would end at 12, past the 10 bytes there are.
  EXPECT_EQ(ReadDataFile(buf, 8, 1, 4, m), kStatusNoMember);
  EXPECT_EQ(ReadDataFile(buf, -11, 1, 1, m), kStatusNoMember);
  EXPECT_EQ(ReadDataFile(buf, 10, 1, 1, m), kStatusNoMember);
  CloseDataFile(m);
  CloseDataFile(nullptr);
}

TEST_F(DataFileTest, StringsGoThroughAMappedFile) {
  std::string path = home_.At("doc.qsd");
  {
    kwMappedFile f;
    ASSERT_EQ(f.Create(kwFileSpec(path.c_str())), kStatusOk);
    ASSERT_EQ(kwString("first").WriteTo(f), kStatusOk);
    ASSERT_EQ(kwString(std::string(2000, 'z').c_str()).WriteTo(f), kStatusOk);
    ASSERT_EQ(f.Close(), kStatusOk);
  }
  // Each string is preceded by a two-byte length, which gives 2009 bytes in all.
  EXPECT_EQ(home_.Read("doc.qsd").size(), 2u + 5 + 2 + 2000);
  kwMappedFile f;
  ASSERT_EQ(f.OpenRead(kwFileSpec(path.c_str())), kStatusOk);
  kwString a, b, c("x");
  ASSERT_EQ(a.ReadFrom(f), kStatusOk);
  ASSERT_EQ(b.ReadFrom(f), kStatusOk);
  EXPECT_STREQ(a.GetText(), "first");
  EXPECT_EQ(b.GetLength(), 2000);
  // Both strings are used up, so this read fails and also clears the "x" that c held.
  EXPECT_EQ(c.ReadFrom(f), kStatusFileFailed);
  EXPECT_TRUE(c.IsEmpty());
  f.Close();
}

}  // namespace
