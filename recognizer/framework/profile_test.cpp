/*
 * Exercises the profile functions of kwString against a settings file under the fixture's home
 * folder. One test plants a file by hand and reads it through a table of sections and keys; the
 * other writes values first and reads them back through the same path, so it depends on both
 * directions agreeing on group names and length.
 */
#include <string>

#include "recognizer/framework/kwstring.h"
#include "recognizer/testks/recenv.h"

namespace {

using ProfileTest = RecTest;

TEST_F(ProfileTest, MissingAndEmptyValuesAre9015) {
  home_.Write("config/quorinth/scrivserve.conf",
              "[ScrivServe]\nPDFOutput=1\nEmpty=\n[Tessaly]\nLog=1\n[Window]\nLeft=-20\n");
  struct Case {
    const char* section;
    const char* key;
    Status status;
    const char* text;
  } cases[] = {
      {"ScrivServe", "PDFOutput", kStatusOk, "1"},  {"Scrivserve", "PDFOutput", kStatusOk, "1"},
      {"ScrivServe", "Empty", kStatusMissing, "old"}, {"ScrivServe", "Absent", kStatusMissing, "old"},
      {"Tessaly", "Log", kStatusOk, "1"},           {"Window", "Left", kStatusOk, "-20"},
      {"Nowhere", "Log", kStatusMissing, "old"},
  };
  for (const Case& c : cases) {
    // The preset text shows whether a failed read leaves the string untouched: the kStatusMissing
    // rows expect "old" afterwards.
    kwString s("old");
    EXPECT_EQ(s.ReadProfile(c.section, c.key), c.status) << c.section << "/" << c.key;
    EXPECT_STREQ(s.GetText(), c.text) << c.section << "/" << c.key;
  }
}

TEST_F(ProfileTest, WrittenValuesAreReadBackAndCutTo398) {
  kwString value("300");
  ASSERT_EQ(value.WriteProfile("ScrivServe", "Resolution"), kStatusOk);
  kwString read;
  EXPECT_EQ(read.ReadProfile("Scrivserve", "Resolution"), kStatusOk);
  EXPECT_STREQ(read.GetText(), "300");
  EXPECT_NE(home_.Read("config/quorinth/scrivserve.conf").find("[ScrivServe]"), std::string::npos);
  // At 500 characters this is longer than the 398 that the read returns.
  kwString longValue(std::string(500, 'v').c_str());
  ASSERT_EQ(longValue.WriteProfile("Window", "Long"), kStatusOk);
  EXPECT_EQ(read.ReadProfile("Window", "Long"), kStatusOk);
  EXPECT_EQ(std::string(read.GetText()), std::string(398, 'v'));
  // What a key file cannot hold is refused.
  EXPECT_EQ(value.WriteProfile("Window", "a=b"), kStatusMissing);
}

}  // namespace
