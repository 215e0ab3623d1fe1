// A file settles after two whole intervals of looking the same; any change starts the count again.
#include "converter/inputsettle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/tempdir.h"

namespace {

struct stat StatOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(InputSettle, TwoWholeIntervalsOfTheSameSizeAndTime) {
  ForgetAllInputSightings();
  TempFolder t;
  t.Write("in/a.ps", "one");
  const std::string a = t.At("in/a.ps");
  struct stat st = StatOf(a);
  // Interval 3 s: ticks in milliseconds from a start near the top of 32 bits.
  const uint64_t t0 = 0xFFFFFFFFull - 1000;
  const struct {
    uint64_t at;
    bool settled;
  } looks[] = {
      {t0, false},                          // first sighting
      {t0 + 3000, false},                   // one interval
      {t0 + 6000 - kScanSlackMs - 1, false},  // short of two by more than the slack
      {t0 + 6000 - kScanSlackMs, true},     // a scan a little early still counts
      {t0 + 60000, true},
  };
  for (const auto& l : looks) EXPECT_EQ(InputHasSettled(a, st, 3, l.at), l.settled) << l.at - t0;

  // Every kind of change starts again: size, time, another file under the name.
  struct stat grown = st, touched = st, replaced = st;
  grown.st_size += 1;
  touched.st_mtim.tv_nsec = (touched.st_mtim.tv_nsec + 1) % 1000000000;
  replaced.st_ino += 1;
  uint64_t at = t0 + 100000;
  for (const struct stat& changed : {grown, touched, replaced}) {
    EXPECT_FALSE(InputHasSettled(a, changed, 3, at));
    EXPECT_FALSE(InputHasSettled(a, changed, 3, at + 3000));
    EXPECT_TRUE(InputHasSettled(a, changed, 3, at + 6000));
    at += 10000;
  }
  // A change a job saw starts the count from then.
  InputSeenChanging(a, st, at);
  EXPECT_FALSE(InputHasSettled(a, st, 3, at + 5000));
  EXPECT_TRUE(InputHasSettled(a, st, 3, at + 6000));
  // An interval below one second counts as one.
  InputSeenChanging(a, st, at);
  EXPECT_FALSE(InputHasSettled(a, st, 0, at + 1000));
  EXPECT_TRUE(InputHasSettled(a, st, 0, at + 2000));
}

TEST(InputSettle, FilesGoneFromTheFolderAreForgotten) {
  ForgetAllInputSightings();
  TempFolder t;
  for (const char* f : {"in/a.ps", "in/b.ps", "in/sub/c.ps", "in2/d.ps"}) t.Write(f, "x");
  const uint64_t t0 = 1000000;
  for (const char* f : {"in/a.ps", "in/b.ps", "in/sub/c.ps", "in2/d.ps"})
    EXPECT_FALSE(InputHasSettled(t.At(f), StatOf(t.At(f)), 1, t0));
  // b left the folder: a file of that name later starts from nothing; the
  // sub-folder's and the other folder's sightings stay.
  ForgetInputsMissingFrom(t.At("in"), {"a.ps"});
  const uint64_t later = t0 + 2000;
  EXPECT_TRUE(InputHasSettled(t.At("in/a.ps"), StatOf(t.At("in/a.ps")), 1, later));
  EXPECT_FALSE(InputHasSettled(t.At("in/b.ps"), StatOf(t.At("in/b.ps")), 1, later));
  EXPECT_TRUE(InputHasSettled(t.At("in/sub/c.ps"), StatOf(t.At("in/sub/c.ps")), 1, later));
  EXPECT_TRUE(InputHasSettled(t.At("in2/d.ps"), StatOf(t.At("in2/d.ps")), 1, later));
  ForgetAllInputSightings();
}

}  // namespace
