/*
 * Writes archives into the test's home folder, opens members through the path of a data file
 * beside them and checks what can be read, sought and refused. Open returns nothing, so the opens
 * go through OpenIn, which takes the construction status straight after the call. One
 * kwDataArchive is opened repeatedly without a Close between, so a second Open has to replace the
 * first member and a failed one has to leave the object closed.
 */
#include "recognizer/framework/dataarchive.h"

#include <string>
#include <vector>

#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/recenv.h"

namespace {

class DataArchiveTest : public RecTest {
 protected:
  // Opens the member through the data file path; the construction status.
  Status OpenIn(kwDataArchive* a, const std::string& dataPath) {
    a->Open(dataPath.c_str());
    return TakeConstructionStatus();
  }
};

// The i * 7 part repeats after 256 bytes, so i >> 8 shifts each further block by one. With seed 3,
// byte 0 is 3 but byte 256 is 4, and data read from the wrong block shows.
std::string Bytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + seed + (i >> 8));
  return s;
}

TEST_F(DataArchiveTest, FindsMembersWithoutCaseBesideTheDataFile) {
  std::string big = Bytes(70000, 3);
  home_.Write("data/scrivserve.db", MakeArchive({{"WEIGHTS.NET", "abcdefgh"}, {"big.bin", big}, {"tail", "xyz"}}));
  kwDataArchive a;
  ASSERT_EQ(OpenIn(&a, home_.At("data/weights.net")), kStatusOk);
  EXPECT_EQ(a.ArchivePath(), home_.At("data/scrivserve.db"));
  EXPECT_EQ(a.MemberSize(), 8);
  char buf[8];
  ASSERT_EQ(a.Read(buf, 2, 2), kStatusOk);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(a.Position(), 4);
  ASSERT_EQ(a.Read(buf, 1, 4), kStatusOk);
  EXPECT_EQ(std::string(buf, 4), "efgh");
  // The next member's bytes are not this member's.
  EXPECT_EQ(a.Read(buf, 1, 1), kStatusNoMember);
  EXPECT_STREQ(GetErrorMessageArg(0), a.ArchivePath());
  // The refused read moved nothing: the position stays at the member's end.
  EXPECT_EQ(a.Position(), 8);

  ASSERT_EQ(OpenIn(&a, home_.At("data/Big.Bin")), kStatusOk);
  std::string got(70000, '\0');
  ASSERT_EQ(a.Read(got.data(), 1, 70000), kStatusOk);
  EXPECT_EQ(got, big);
  // 69999 is the last byte. The size itself is refused as a seek target, although reading to the
  // end leaves the position there.
  EXPECT_EQ(a.Seek(69999), kStatusOk);
  EXPECT_EQ(a.Seek(70000), kStatusNoMember);
  EXPECT_EQ(a.Seek(-1), kStatusNoMember);
  EXPECT_EQ(a.Seek(5), kStatusOk);
  EXPECT_EQ(a.Seek(5), kStatusOk);
  ASSERT_EQ(a.Read(got.data(), 1, 3), kStatusOk);
  EXPECT_EQ(got.substr(0, 3), big.substr(5, 3));
}

TEST_F(DataArchiveTest, MissingArchiveMemberAndBadTables) {
  kwDataArchive a;
  EXPECT_EQ(OpenIn(&a, home_.At("data/weights.net")), kStatusNoArchive);
  EXPECT_STREQ(GetErrorMessageArg(0), home_.At("data/scrivserve.db").c_str());
  EXPECT_FALSE(a.IsOpen());

  // One entry ends the table at 2 + 23 = 25 and two end it at 48, so those are the first offsets
  // behind it. Size 5 at offset 25 needs 30 bytes where the file has 29.
  struct Case {
    const char* what;
    std::string archive;
  } cases[] = {
      {"no such member", MakeArchive({{"other", "abc"}})},
      {"table ends early", ArchiveBytes({{"a", 25, 1}}, 2, "xxxxx")},
      {"offset past the file", ArchiveBytes({{"weights.net", 1000, 4}}, 1, "abcd")},
      {"size past the file", ArchiveBytes({{"weights.net", 25, 5}}, 1, "abcd")},
      {"negative size", ArchiveBytes({{"weights.net", 25, -1}}, 1, "abcd")},
      {"an earlier entry past the file", ArchiveBytes({{"x", 0x7fffff00, 4}, {"weights.net", 48, 4}}, 2, "abcd")},
      {"no table", std::string(1, '\x01')},
  };
  for (const Case& c : cases) {
    home_.Write("data/scrivserve.db", c.archive);
    EXPECT_EQ(OpenIn(&a, home_.At("data/weights.net")), kStatusNoMember) << c.what;
    EXPECT_FALSE(a.IsOpen()) << c.what;
  }
  // A name filling all 15 bytes without its zero matches nothing.
  std::string full = ArchiveBytes({{"abcdefghijklmn", 25, 4}}, 1, "abcd");
  // Index 2 + 14 is the last name byte behind the count, where the ending zero was.
  full[2 + 14] = 'o';
  home_.Write("data/scrivserve.db", full);
  EXPECT_EQ(OpenIn(&a, home_.At("data/abcdefghijklmno")), kStatusNoMember);
}

TEST_F(DataArchiveTest, PathWithoutFolderLooksInTheCurrentFolder) {
  home_.Write("cwd/scrivserve.db", MakeArchive({{"conf.tab", "12"}}));
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(home_.At("cwd").c_str()), 0);
  kwDataArchive a;
  Status st = OpenIn(&a, "CONF.TAB");
  std::string path = a.ArchivePath();
  // The current folder belongs to the whole process, so it is put back before the results are
  // checked.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(st, kStatusOk);
  EXPECT_EQ(path, "scrivserve.db");
  EXPECT_EQ(a.MemberSize(), 2);
}

}  // namespace
