/*
 * Checks the interim font tables through the document's and the job's shared instances: the stored
 * bytes, what loading accepts or refuses, the default font and its face. The streams are in
 * memory, so stored bytes can be compared or supplied directly. The last test builds the file
 * tables first, as the face it expects comes from the font database.
 */
#include "recognizer/standins/fonttable.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class FontTableTest : public RecTest {};

TEST_F(FontTableTest, TheEmptyTableIsStoredAsVersionFourWithNoFontsAndNoAliases) {
  MemoryStream s;
  ASSERT_EQ(DocumentFontTable().Save(s), kStatusOk);
  // The length is given because the bytes hold zeros, which would end a plain literal: they are
  // three int16 values, low byte first.
  EXPECT_EQ(s.bytes, std::string("\x04\x00\x00\x00\x00\x00", 6));
  EXPECT_EQ(DocumentFontTable().Load(s), kStatusOk);
  s.writesLeft = 1;
  EXPECT_EQ(JobFontTable().Save(s), kStatusFileFailed);
}

TEST_F(FontTableTest, LoadReadsAliasesAndRefusesWhatItCannotHold) {
  // The first case declares two aliases, -1 and 0, and is accepted; the fifth declares two but
  // holds one, and the last breaks off inside the font count.
  struct Case {
    std::string bytes;
    Status status;
  } cases[] = {
      {std::string("\x04\x00\x00\x00\x02\x00\xFF\xFF\x00\x00", 10), kStatusOk},
      {std::string("\x05\x00\x00\x00\x00\x00", 6), kStatusBadFormat},
      {std::string("\x04\x00\x01\x00\x00\x00", 6), kStatusBadFormat},
      {std::string("\x04\x00\x00\x00\xFF\xFF", 6), kStatusBadFormat},
      {std::string("\x04\x00\x00\x00\x02\x00\xFF\xFF", 8), kStatusFileFailed},
      {std::string("\x04\x00\x00", 3), kStatusFileFailed},
  };
  for (const Case& c : cases) {
    MemoryStream s;
    s.bytes = c.bytes;
    EXPECT_EQ(DocumentFontTable().Load(s), c.status) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(FontTableTest, OnlyTheDefaultFontExists) {
  const kwFontRecord* font = JobFontTable().GetFont(-1);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->pointSize, 10);
  EXPECT_EQ(JobFontTable().GetFont(0), nullptr);
  EXPECT_EQ(JobFontTable().ResolveIndex(5), 5);
  EXPECT_EQ(JobFontTable().TestFontFlag(-1), 1);
  EXPECT_EQ(JobFontTable().TestFontFlag(3), 0);
  EXPECT_FALSE(JobFontTable().GetFontFlagBit0(-1));
}

TEST_F(FontTableTest, TheDefaultFontIsInTheFontDatabasesDefaultFace) {
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  EXPECT_STREQ(DocumentFontTable().GetFont(-1)->faceName, "Nimbus Roman");
  // Without a database the face is empty.
  setenv("QUORINTH_DATA", home_.At("data").c_str(), 1);
  // The face is cached in the table, so without this reset the earlier name would still be
  // returned.
  ResetRecognizerState();
  ASSERT_EQ(BuildFileTables(), kStatusOk);
  ASSERT_EQ(FillFileKindTable(), kStatusOk);
  EXPECT_STREQ(DocumentFontTable().GetFont(-1)->faceName, "");
  unsetenv("QUORINTH_DATA");
}

}  // namespace
