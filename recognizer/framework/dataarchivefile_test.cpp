/*
 * Runs WriteDataArchive and ReadArchiveTable against each other, against the archive maker of the
 * test kit and against kwDataArchive. Make writes an archive from a list of paths and List
 * collects the entries that the walk visits, so a test can compare offsets, sizes and the number
 * of entries seen before a bad one. The failure cases also check the index of the failing file and
 * that an older archive keeps its bytes.
 */
#include "recognizer/framework/dataarchivefile.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognizer/framework/dataarchive.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/recenv.h"

namespace {

// The defaulted comparison lets whole lists be compared in one expectation.
struct Listed {
  std::string name;
  int32_t offset, size;
  bool operator==(const Listed&) const = default;
};

// The context is the vector to fill. The name is copied into a string because the entry lives only
// inside the walk.
bool Collect(const kwArchiveMember& m, void* context) {
  static_cast<std::vector<Listed>*>(context)->push_back({m.name, m.offset, m.size});
  return true;
}

bool StopAfterOne(const kwArchiveMember& m, void* context) {
  Collect(m, context);
  return false;
}

class DataArchiveFileTest : public RecTest {
 protected:
  // Cleared first, so the list holds this walk's entries alone, even when the walk fails.
  Status List(const std::string& name, std::vector<Listed>* out) {
    out->clear();
    return ReadArchiveTable(home_.At(name).c_str(), Collect, out);
  }
  Status Make(const std::string& name, const std::vector<std::string>& files, int32_t* failed = nullptr) {
    // These pointers borrow from the strings in files, which outlive the call.
    std::vector<const char*> paths;
    for (const std::string& f : files) paths.push_back(f.c_str());
    return WriteDataArchive(home_.At(name).c_str(), paths.data(), static_cast<int32_t>(paths.size()), failed);
  }
};

TEST_F(DataArchiveFileTest, WrittenArchivesListAndReadBack) {
  std::string big(70000, '\0');
  // 70000 bytes take more than one pass of the 65536-byte copy buffer. Byte 65536 is 128 where
  // byte 0 is 0, so a buffer written twice would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 9));
  home_.Write("in/WEIGHTS.NET", "abcdefgh");
  home_.Write("in/big.bin", big);
  home_.Write("in/empty", "");
  // Starts at a value that success has to overwrite with -1.
  int32_t failed = 7;
  ASSERT_EQ(Make("data/scrivserve.db", {home_.At("in/WEIGHTS.NET"), home_.At("in/big.bin"), home_.At("in/empty")},
                 &failed),
            kStatusOk);
  EXPECT_EQ(failed, -1);
  // The same bytes as the form's own maker gives, the members in order after the table.
  EXPECT_EQ(home_.Read("data/scrivserve.db"), MakeArchive({{"WEIGHTS.NET", "abcdefgh"}, {"big.bin", big}, {"empty", ""}}));
  std::vector<Listed> listed;
  ASSERT_EQ(List("data/scrivserve.db", &listed), kStatusOk);
  // Three entries end the table at 2 + 3 * 23 = 71, then 71 + 8 = 79 and 79 + 70000 = 70079. The
  // empty member starts at the very end of the file, which is allowed.
  EXPECT_EQ(listed, (std::vector<Listed>{{"WEIGHTS.NET", 71, 8}, {"big.bin", 79, 70000}, {"empty", 70079, 0}}));
  // The archive reader finds the members.
  kwDataArchive a;
  // No data file of this name exists in the folder; the path only gives the folder and the
  // member's name.
  a.Open(home_.At("data/Big.Bin").c_str());
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  std::string got(70000, '\0');
  ASSERT_EQ(a.Read(got.data(), 1, got.size()), kStatusOk);
  EXPECT_EQ(got, big);
  a.Close();
  // No temporary file is left; the mode follows the umask.
  struct stat st;
  ASSERT_EQ(stat(home_.At("data/scrivserve.db").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // A walk the visit ends.
  listed.clear();
  EXPECT_EQ(ReadArchiveTable(home_.At("data/scrivserve.db").c_str(), StopAfterOne, &listed), kStatusOk);
  // One of three entries was visited, and ending early still counts as success.
  EXPECT_EQ(listed.size(), 1u);
  // An archive of no members is its count alone.
  ASSERT_EQ(Make("data/none.db", {}), kStatusOk);
  EXPECT_EQ(home_.Read("data/none.db"), std::string(2, '\0'));
  ASSERT_EQ(List("data/none.db", &listed), kStatusOk);
  EXPECT_TRUE(listed.empty());
}

TEST_F(DataArchiveFileTest, BadMembersLeaveTheOldArchive) {
  home_.Write("in/a", "1");
  home_.Write("in/other/A", "2");
  home_.Write("in/name_of_15_char", "3");   // 15 bytes of name
  home_.Write("in/name_of_14_chr", "4");    // 14
  home_.MakeFolder("in/folder");
  home_.Write("data/old.db", "old");
  struct Case {
    std::vector<std::string> files;
    Status status;
    int32_t failed;
  };
  // Where the index is 1, the first file is good, so the failure has to be reported for the second
  // and not for the archive.
  const Case cases[] = {
      {{home_.At("in/a"), home_.At("in/missing")}, kStatusMissing, 1},
      {{home_.At("in/a"), home_.At("in/other/A")}, kStatusWrongObject, 1},  // the same name without case
      {{home_.At("in/name_of_15_char")}, kStatusWrongObject, 0},
      {{home_.At("in/a"), home_.At("in/folder")}, kStatusMissing, 1},
      {{home_.At("in/a"), home_.At("in/")}, kStatusWrongObject, 1},  // no name
  };
  for (const Case& c : cases) {
    // -2 is a value the function does not set, so a missing write would be noticed.
    int32_t failed = -2;
    EXPECT_EQ(Make("data/old.db", c.files, &failed), c.status) << c.files.back();
    EXPECT_EQ(failed, c.failed) << c.files.back();
    EXPECT_EQ(home_.Read("data/old.db"), "old");
  }
  // The argument still comes from the folder case. The later case fails in the name check, which
  // sets no argument.
  EXPECT_EQ(std::string(GetErrorMessageArg(0)), home_.At("in/folder"));
  ASSERT_EQ(Make("data/old.db", {home_.At("in/name_of_14_chr"), home_.At("in/other/A")}), kStatusOk);
  std::vector<Listed> listed;
  ASSERT_EQ(List("data/old.db", &listed), kStatusOk);
  // Two entries end the table at 48, and the one-byte members follow at 48 and 49.
  EXPECT_EQ(listed, (std::vector<Listed>{{"name_of_14_chr", 48, 1}, {"A", 49, 1}}));
  // A folder that does not exist: the archive cannot be written.
  EXPECT_EQ(Make("nowhere/x.db", {home_.At("in/a")}), kStatusFileFailed);
  // The missing list is refused before the count is compared with the limit.
  EXPECT_EQ(WriteDataArchive(home_.At("data/y.db").c_str(), nullptr, kArchiveMaxMembers + 1, nullptr), kStatusWrongObject);
  // All names are the same, yet the limit is what is reported: the count is checked before any
  // name.
  std::vector<const char*> many(kArchiveMaxMembers + 1, "x");
  EXPECT_EQ(WriteDataArchive(home_.At("data/y.db").c_str(), many.data(), kArchiveMaxMembers + 1, nullptr), kStatusLimit);
}

TEST_F(DataArchiveFileTest, BadTablesGiveTheirStatus) {
  std::vector<Listed> listed;
  EXPECT_EQ(List("data/absent.db", &listed), kStatusNoArchive);
  home_.MakeFolder("data/folder.db");
  EXPECT_EQ(List("data/folder.db", &listed), kStatusNoArchive);
  // The table takes 48 bytes, "1111" lies at 48 and "22" at 52, 54 bytes in all. Cut to 53, the
  // first member still fits and is visited; cut to 35, even the first lies outside.
  std::string good = MakeArchive({{"one", "1111"}, {"two", "22"}});
  struct Case {
    std::string bytes;
    Status status;
    size_t listed;
  };
  std::string longName = ArchiveBytes({{"x", 25, 0}}, 1, "");
  // Fills the name field behind the count, ending zero included.
  std::memset(longName.data() + 2, 'n', kArchiveNameBytes);  // no zero byte
  const Case cases[] = {
      {"", kStatusNoMember, 0},
      {"\x01", kStatusNoMember, 0},
      {good.substr(0, 2 + 23 + 10), kStatusNoMember, 0},       // the second entry cut, the first past the end
      {good.substr(0, good.size() - 1), kStatusNoMember, 1},   // the second member one byte short
      {ArchiveBytes({{"a", 25, 1}}, -1, "z"), kStatusNoMember, 0},
      {ArchiveBytes({{"a", -1, 1}}, 1, "z"), kStatusNoMember, 0},
      {ArchiveBytes({{"a", 25, -1}}, 1, "z"), kStatusNoMember, 0},
      {ArchiveBytes({{"a", 26, 1}}, 1, "z"), kStatusNoMember, 0},
      {ArchiveBytes({{"a", 25, 1}}, 1, "z"), kStatusOk, 1},
      {longName, kStatusNoMember, 0},
      {good, kStatusOk, 2},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    home_.Write("data/t.db", cases[i].bytes);
    EXPECT_EQ(List("data/t.db", &listed), cases[i].status) << i;
    EXPECT_EQ(listed.size(), cases[i].listed) << i;
  }
}

}  // namespace
