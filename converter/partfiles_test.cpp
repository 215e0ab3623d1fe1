// Part files: written whole or not at all, and swept only when their writer is gone.
#include "converter/partfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace {
namespace QUOR_UNITY_ID {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

TEST(PartFiles, NamesOfBothForms) {
  const struct {
    const char* name;
    bool part;
  } names[] = {
      {".report.pdf.a1B2c3.part", true},  {".x.Zz9Zz9.part", true},       {".report.pdf.part-a1B2c3", true},
      {".a\nb.ps.part-000000", true},     {"report.pdf.a1B2c3.part", false}, {"..a1B2c3.part", false},
      {".report.pdf.a1B2.part", false},   {".report.pdf.a1-2c3.part", false}, {".report.pdf.a1B2c3.parts", false},
      {".report.pdf.part-a1B2c", false},  {".part-a1B2c3", false},           {".report.pdf", false},
      {"", false},                        {".", false},
  };
  for (const auto& n : names) EXPECT_EQ(IsPartFileName(n.name), n.part) << n.name;
}

TEST(PartFiles, AWholeFileReplacesTheOldOneOrNothingChanges) {
  TempFolder t;
  t.Write("out/a.log", "old");
  ASSERT_EQ(WriteFileWhole(t.At("out/a.log"), "new text\n"), 0);
  EXPECT_EQ(t.Read("out/a.log"), "new text\n");
  struct stat st;
  ASSERT_EQ(::stat(t.At("out/a.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // A name at the longest a folder takes still gets its part file.
  std::string longName(255, 'n');
  ASSERT_EQ(WriteFileWhole(t.At("out/" + longName), "x"), 0);
  EXPECT_EQ(t.Read("out/" + longName), "x");
  // A folder in the way of the rename: the error, and no part file stays.
  t.MakeFolder("out/busy.log/inside");
  EXPECT_NE(WriteFileWhole(t.At("out/busy.log"), "x"), 0);
  EXPECT_EQ(Names(t.At("out")).size(), 3u);
  EXPECT_EQ(WriteFileWhole(t.At("missing/a.log"), "x"), ENOENT);
}

TEST(PartFiles, OnlyPartFilesOfAGoneWriterAreSwept) {
  TempFolder t;
  for (const char* f : {".old.pdf.a1B2c3.part", ".old.ps.part-a1B2c3", ".held.pdf.b1B2c3.part",
                        ".young.pdf.c1B2c3.part", "old.pdf", ".hidden"})
    t.Write(std::string("out/") + f, "x");
  t.MakeFolder("out/.dir.pdf.d1B2c3.part");
  t.Write("elsewhere", "kept");
  ASSERT_EQ(::symlink(t.At("elsewhere").c_str(), t.At("out/.link.pdf.e1B2c3.part").c_str()), 0);
  int64_t started = RealTimeNs();
  // Written after the start: a live writer's.
  ::usleep(20000);
  t.Write("out/.young.pdf.c1B2c3.part", "y");
  int held = ::open(t.At("out/.held.pdf.b1B2c3.part").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The old writes look older than the start.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* f : {".old.pdf.a1B2c3.part", ".old.ps.part-a1B2c3", ".held.pdf.b1B2c3.part"})
    ASSERT_EQ(::utimensat(AT_FDCWD, t.At(std::string("out/") + f).c_str(), old, 0), 0);
  EXPECT_EQ(RemoveStalePartFiles(t.At("out"), started, FilesOpenForWriting()), 2);
  ::close(held);
  for (const char* f : {".held.pdf.b1B2c3.part", ".young.pdf.c1B2c3.part", "old.pdf", ".hidden",
                        ".dir.pdf.d1B2c3.part", ".link.pdf.e1B2c3.part"})
    EXPECT_TRUE(t.Exists(std::string("out/") + f)) << f;
  EXPECT_FALSE(t.Exists("out/.old.pdf.a1B2c3.part"));
  EXPECT_FALSE(t.Exists("out/.old.ps.part-a1B2c3"));
  EXPECT_EQ(t.Read("elsewhere"), "kept");
  // Once its writer has let go, the held one goes too.
  EXPECT_EQ(RemoveStalePartFiles(t.At("out"), started, FilesOpenForWriting()), 1);
  EXPECT_EQ(RemoveStalePartFiles(t.At("missing"), started, {}), 0);
}

// Beside an output: only that output's own leftovers of a killed run go.
TEST(PartFiles, AnOutputsOwnStalePartFilesGo) {
  TempFolder t;
  for (const char* f : {".x.pdf.a1B2c3.part", ".x.pdf.b1B2c3.part", ".x.pdf.c1B2c3.part", ".y.pdf.d1B2c3.part",
                        ".x.pdf.log.e1B2c3.part", "x.pdf"})
    t.Write(std::string("out/") + f, "x");
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* f : {".x.pdf.a1B2c3.part", ".x.pdf.b1B2c3.part", ".y.pdf.d1B2c3.part", ".x.pdf.log.e1B2c3.part"})
    ASSERT_EQ(::utimensat(AT_FDCWD, t.At(std::string("out/") + f).c_str(), old, 0), 0);
  int held = ::open(t.At("out/.x.pdf.b1B2c3.part").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_EQ(RemoveStalePartFilesOf(t.At("out/x.pdf")), 1);
  ::close(held);
  EXPECT_FALSE(t.Exists("out/.x.pdf.a1B2c3.part"));
  // Held open, written since this program started, or another output's: kept.
  for (const char* f : {".x.pdf.b1B2c3.part", ".x.pdf.c1B2c3.part", ".y.pdf.d1B2c3.part", ".x.pdf.log.e1B2c3.part", "x.pdf"})
    EXPECT_TRUE(t.Exists(std::string("out/") + f)) << f;
  EXPECT_EQ(RemoveStalePartFilesOf(t.At("missing/x.pdf")), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
