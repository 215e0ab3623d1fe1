// The log writer: appending, the cut of a long log, and a cut that cannot be made.
#include "jobshell/logwriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/tempdir.h"

namespace {

std::string Lines(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(size);
  return text;
}

TEST(LogWriter, ALogAboveTheLimitKeepsItsHeadLineAndItsEnd) {
  TempFolder t;
  for (size_t size : {99u, 100u, 101u, 5000u}) {
    std::string old = Lines(size);
    t.Write("a.log", old);
    int fd = OpenLogForAppend(t.At("a.log"));
    ASSERT_GE(fd, 0);
    TrimLog(&fd, t.At("a.log"), t.At("cut.tmp"), "... cut\n", 100, 40);
    ASSERT_GE(fd, 0) << size;
    std::string want = size <= 100 ? old : "... cut\n" + old.substr(old.size() - 40);
    EXPECT_EQ(t.Read("a.log"), want) << size;
    EXPECT_FALSE(t.Exists("cut.tmp"));
    // Writing goes on at the end of the shortened log.
    EXPECT_TRUE(WriteLogText(fd, "next\n", 5));
    CloseLog(&fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(t.Read("a.log"), want + "next\n");
  }
}

TEST(LogWriter, ACutThatCannotBeMadeLeavesTheLogWholeAndClosed) {
  TempFolder t;
  std::string old = Lines(500);
  t.Write("a.log", old);
  int fd = OpenLogForAppend(t.At("a.log"));
  ASSERT_GE(fd, 0);
  // The scratch file's folder is missing.
  TrimLog(&fd, t.At("a.log"), t.At("none/cut.tmp"), "... cut\n", 100, 40);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(t.Read("a.log"), old);
  // A closed log is left alone; a write to it fails.
  TrimLog(&fd, t.At("a.log"), t.At("cut.tmp"), "... cut\n", 100, 40);
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(WriteLogText(fd, "x", 1));
  // A new log empties one of its name.
  fd = CreateLog(t.At("a.log"));
  ASSERT_GE(fd, 0);
  CloseLog(&fd);
  EXPECT_EQ(t.Read("a.log"), "");
}

}  // namespace
