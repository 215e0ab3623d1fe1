/*
 * Checks the wildcard matcher on literal pairs, and the scan on files written under the test's
 * home folder. Open delivers the first file into a record, next overwrites it with the following
 * one until a nonzero code, and close ends the scan. DOS times depend on the process-wide time
 * zone, so the last test switches it and puts it back.
 */
#include "recognizer/framework/dirscan.h"

#include <sys/stat.h>
#include <utime.h>

#include <set>
#include <string>

#include "recognizer/testks/recenv.h"

namespace {

using DirScanTest = RecTest;

// The set makes comparisons independent of folder order, but a name delivered twice would go
// unnoticed. A failed open gives an empty set.
std::set<std::string> Scan(const std::string& pattern, uint16_t attributes) {
  std::set<std::string> names;
  DirScanRecord r;
  for (int32_t rc = DirScanOpen(pattern.c_str(), attributes, &r); rc == 0; rc = DirScanNext(&r)) names.insert(r.name);
  DirScanClose(&r);
  return names;
}

TEST_F(DirScanTest, WildcardsIgnoreCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.qsd", "Page.QSD", true}, {"*.qsd", "page.qsdx", false}, {"AKW*.tmp", "akw0012.TMP", true},
      {"a?c", "abc", true},        {"a?c", "ac", false},          {"*", "", true},
      {"*a*b", "xxaxxb", true},    {"*a*b", "xxaxxbx", false},    {"", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(DirScanTest, HiddenFilesAndFoldersOnlyWhenAskedFor) {
  home_.Write("scan/one.qsd", "1");
  home_.Write("scan/Two.QSD", "22");
  home_.Write("scan/.hidden.qsd", "3");
  home_.Write("scan/other.txt", "4");
  home_.MakeFolder("scan/sub.qsd");
  std::string pattern = home_.At("scan/*.qsd");
  EXPECT_EQ(Scan(pattern, 0), (std::set<std::string>{"one.qsd", "Two.QSD"}));
  // The attribute adds hidden files to the ordinary ones; it does not select them alone.
  EXPECT_EQ(Scan(pattern, kAttrHidden), (std::set<std::string>{"one.qsd", "Two.QSD", ".hidden.qsd"}));
  EXPECT_EQ(Scan(pattern, kAttrDirectory), (std::set<std::string>{"one.qsd", "Two.QSD", "sub.qsd"}));
  DirScanRecord r;
  EXPECT_EQ(DirScanOpen(home_.At("scan/*.none").c_str(), 0, &r), 2);
  EXPECT_EQ(DirScanGlobals().dosError, 2);
  EXPECT_EQ(DirScanOpen(home_.At("absent/*").c_str(), 0, &r), 3);
  DirScanClose(&r);
}

TEST_F(DirScanTest, RecordsCarrySizeAttributesAndTheLocalDosDate) {
  home_.Write("scan/page.qsd", "12345");
  // 5 March 2026, 10:20:30 local time (UTC here).
  struct utimbuf times = {1772706030, 1772706030};
  ASSERT_EQ(utime(home_.At("scan/page.qsd").c_str(), &times), 0);
  chmod(home_.At("scan/page.qsd").c_str(), 0444);
  DirScanRecord r;
  ASSERT_EQ(DirScanOpen(home_.At("scan/PAGE.*").c_str(), 0, &r), 0);
  EXPECT_STREQ(r.name, "page.qsd");
  EXPECT_EQ(r.size, 5);
  EXPECT_EQ(r.dosDate, (2026 - 1980) << 9 | 3 << 5 | 5);
  // Seconds are stored halved: 30 becomes 15, and the word is 20480 + 640 + 15 = 21135.
  EXPECT_EQ(r.dosTime, 10 << 11 | 20 << 5 | 15);
  EXPECT_TRUE(r.attributes & kAttrReadOnly);
  EXPECT_EQ(DirScanNext(&r), 18);
  // Opening again with the same record starts over.
  ASSERT_EQ(DirScanOpen(home_.At("scan/*").c_str(), 0, &r), 0);
  EXPECT_STREQ(r.name, "page.qsd");
  // POSIX offsets count westward, so CET-1 is one hour ahead of UTC and 10:20:30 becomes 11:20:30.
  setenv("TZ", "CET-1", 1);
  tzset();
  uint16_t date, time;
  ToDosDateTime(1772706030, &date, &time);
  EXPECT_EQ(time, 11 << 11 | 20 << 5 | 15);
  setenv("TZ", "UTC0", 1);
  tzset();
}

}  // namespace
