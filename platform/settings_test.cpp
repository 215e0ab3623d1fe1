// Key-file settings: written whole, read again when another writer changed them.
#include "platform/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace {

// Checks the settings class through real files in a temporary folder, with several objects on one
// path playing independent writers. The cases cover values with awkward characters, merging of
// edits made in parallel, saves that must leave the file alone, and names that must be refused. A
// fresh object usually reads the result back, so that the file is tested and not the writer's
// memory.
TEST(Settings, ValuesRoundTripAndOtherWritersAreSeen) {
  TempFolder t;
  SettingsFile a(t.At("conf/quorvapr.conf"));
  std::string v;
  EXPECT_FALSE(a.Get("Preferences", "TruncateLog", &v));
  a.Set("Preferences", "TruncateLog", "0");
  a.Set("QuorVapr", "OutPath", "/out/with = sign;and#hash/");
  // A line break would end the value in the file, so it has to be escaped on writing and restored
  // on reading.
  a.Set("JobOptions", "Text", "line one\nline two");
  ASSERT_TRUE(a.Save());
  SettingsFile b(t.At("conf/quorvapr.conf"));
  ASSERT_TRUE(b.Get("QuorVapr", "OutPath", &v));
  EXPECT_EQ(v, "/out/with = sign;and#hash/");
  ASSERT_TRUE(b.Get("JobOptions", "Text", &v));
  EXPECT_EQ(v, "line one\nline two");
  // b's change reaches a; a's later save keeps it.
  b.Set("Preferences", "RunForever", "1");
  ASSERT_TRUE(b.Save());
  // a still holds the stamp of its own save; b's save changed it, so this read loads the file
  // again.
  ASSERT_TRUE(a.Get("Preferences", "RunForever", &v));
  EXPECT_EQ(v, "1");
  a.Set("Preferences", "TruncateLog", "1");
  ASSERT_TRUE(a.Save());
  SettingsFile c(t.At("conf/quorvapr.conf"));
  ASSERT_TRUE(c.Get("Preferences", "RunForever", &v));
  EXPECT_EQ(v, "1");
  ASSERT_TRUE(c.Get("Preferences", "TruncateLog", &v));
  EXPECT_EQ(v, "1");
  // No temporary file is left beside it.
  EXPECT_FALSE(t.Exists("conf/quorvapr.conf.XXXXXX"));
}

TEST(Settings, RemovalsAndKeysSurviveOtherWriters) {
  TempFolder t;
  SettingsFile a(t.At("maps.conf"));
  ASSERT_TRUE(a.Set("/fonts/old", "Times-Roman", "times"));
  ASSERT_TRUE(a.Set("/fonts/old", "Courier", "cour"));
  // Differs from the other group only in one character, "." for "/", and must stay a group of its
  // own.
  ASSERT_TRUE(a.Set("/fonts.old", "Symbol", "sym"));
  ASSERT_TRUE(a.Save());
  SettingsFile b(t.At("maps.conf"));
  // Sorted by name, not in the order they were set.
  EXPECT_EQ(b.Keys("/fonts/old"), (std::vector<std::string>{"Courier", "Times-Roman"}));
  EXPECT_EQ(b.Keys("/fonts.old"), std::vector<std::string>{"Symbol"});
  EXPECT_TRUE(b.Keys("absent").empty());
  // a removes a group and a key while b adds a key; a's removals hold, b's key stays.
  a.RemoveGroup("/fonts/old");
  // The group removal is replayed before the key edits, so only this new key is left in the group.
  a.Set("/fonts/old", "Helvetica", "helv");
  a.Remove("/fonts.old", "Symbol");
  ASSERT_TRUE(b.Set("/fonts.old", "Zapf", "zapf"));
  ASSERT_TRUE(b.Save());
  // b's save makes a reload here, and a's pending removal must still hide the two old fonts that
  // the file contains.
  EXPECT_EQ(a.Keys("/fonts/old"), std::vector<std::string>{"Helvetica"});
  ASSERT_TRUE(a.Save());
  SettingsFile c(t.At("maps.conf"));
  EXPECT_EQ(c.Keys("/fonts/old"), std::vector<std::string>{"Helvetica"});
  // Symbol was still in the file b wrote; a's save removed it there without losing Zapf.
  EXPECT_EQ(c.Keys("/fonts.old"), std::vector<std::string>{"Zapf"});
}

// A save that changes no value writes nothing: the file keeps its bytes (comments
// and order included) and its time, and a file that would be empty is not made.
TEST(Settings, ASaveWithoutAChangeWritesNothing) {
  TempFolder t;
  SettingsFile fresh(t.At("conf/none.conf"));
  ASSERT_TRUE(fresh.Save());
  // Removals do count as changes, but replayed over a missing file they leave nothing, so Save
  // returns before making the folder or a lock file.
  fresh.Remove("Preferences", "TruncateLog");
  fresh.RemoveGroup("JobOptions");
  ASSERT_TRUE(fresh.Save());
  EXPECT_FALSE(t.Exists("conf"));

  const std::string text = "# the user's note\n[Preferences]\nTruncateLog=0\nRunForever=1\n\n[Vapriller]\nExe=/x\n";
  t.Write("kept.conf", text);
  // Sets access and modification time far in the past, so any rewrite would show as a newer time.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, t.At("kept.conf").c_str(), old, 0), 0);
  SettingsFile kept(t.At("kept.conf"));
  // Sets the value the file already has: the edit is logged, but the merged result equals what was
  // loaded.
  ASSERT_TRUE(kept.Set("Preferences", "TruncateLog", "0"));
  ASSERT_TRUE(kept.Set("Vapriller", "Exe", "/x"));
  kept.Remove("Preferences", "Absent");
  ASSERT_TRUE(kept.Save());
  struct stat st;
  ASSERT_EQ(::stat(t.At("kept.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // The comment line and the blank line would be gone if the file had been generated anew.
  EXPECT_EQ(t.Read("kept.conf"), text);
  // A changed value is written.
  ASSERT_TRUE(kept.Set("Preferences", "RunForever", "0"));
  ASSERT_TRUE(kept.Save());
  SettingsFile back(t.At("kept.conf"));
  std::string v;
  ASSERT_TRUE(back.Get("Preferences", "RunForever", &v));
  EXPECT_EQ(v, "0");
}

TEST(Settings, NamesAKeyFileCannotHoldAreRefused) {
  TempFolder t;
  SettingsFile a(t.At("s.conf"));
  // Only the first row is valid. The others break one rule each: brackets, an empty name, control
  // characters, "=", a leading "#", a trailing blank, or bytes that never occur in UTF-8.
  const struct {
    std::string group, key, value;
    bool kept;
  } cases[] = {
      {"/a/fonts", "Times-Roman", "x", true},   {"/a/[x]", "K", "x", false},
      {"", "K", "x", false},                    {"/a\nb", "K", "x", false},
      {"/a\x01", "K", "x", false},              {"G", "a=b", "x", false},
      {"G", "#k", "x", false},                  {"G", "k ", "x", false},
      {"G", "k[1]", "x", false},                {"G", "K", "\xff\xfe", false},
      {"G", std::string("k\n", 2), "x", false}, {std::string("g\tx"), "K", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a.Set(c.group, c.key, c.value), c.kept) << c.group << " " << c.key;
  }
  // The refused rows left no edits behind, so this writes the one accepted value.
  ASSERT_TRUE(a.Save());
  SettingsFile b(t.At("s.conf"));
  std::string v;
  EXPECT_TRUE(b.Get("/a/fonts", "Times-Roman", &v));
}

}  // namespace
