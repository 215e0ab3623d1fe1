// Tests of the host file services: path resolution and folder listing.
#include "platform/hostfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace {

// Checks the host file services against real files, links and folders in temporary folders. Path
// resolution runs through a table of paths and expected results, and the other tests cover folder
// listing, the refusal to open folders and the permissions given to files. Some tests change the
// current folder or the umask, which belong to the whole process, and put them back before they
// end.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Expected strings are built from the temporary folders' own paths, so those must already be free
// of links. In "out/../escape" the link is followed before "..", giving the parent of the outside
// folder; folding the dots as text would have stayed inside t.
TEST(HostResolvePath, ResolvesLinksDotsAndMissingFiles) {
  TempFolder t;
  TempFolder outside;
  t.Write("a/file", "x");
  ASSERT_EQ(symlink(outside.path.c_str(), t.At("out").c_str()), 0);
  ASSERT_EQ(symlink((outside.path + "/none").c_str(), t.At("dangling").c_str()), 0);
  ASSERT_EQ(symlink(t.At("a/file").c_str(), t.At("inlink").c_str()), 0);
  struct Row {
    const char* name;
    std::string path;
    std::string expected;  // empty: refused
  };
  const std::vector<Row> rows = {
      {"existing file", t.At("a/file"), t.At("a/file")},
      {"dot parts", t.At("a/./../a/file"), t.At("a/file")},
      {"missing file in a folder", t.At("a/new"), t.At("a/new")},
      {"missing folder and file", t.At("a/b/c"), t.At("a/b/c")},
      {"link to a folder outside", t.At("out/x"), outside.At("x")},
      {"dots leaving through a link", t.At("out/../escape"), Parent(outside.path) + "/escape"},
      {"link to a file", t.At("inlink"), t.At("a/file")},
      {"dangling link", t.At("dangling"), std::string()},
      {"dots after a missing part", t.At("a/missing/../file"), std::string()},
      {"through a file", t.At("a/file/x"), std::string()},
      {"empty", "", std::string()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    char out[kHostPathSize];
    int32_t result = HostResolvePath(r.path.c_str(), out);
    // The refused rows fail at different points: the dangling link at the lstat check, the dots
    // after a missing part in the tail loop, and the path through a file at the first realpath,
    // whose error is not ENOENT.
    if (r.expected.empty()) {
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(std::string(out), r.expected);
    }
  }
}

TEST(HostResolvePath, RelativeNamesResolveFromTheCurrentFolder) {
  TempFolder t;
  char old[kHostPathSize];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.path.c_str()), 0);
  char out[kHostPathSize];
  int32_t r = HostResolvePath("new.ps", out);
  // The old folder is restored before r is checked, so a failed check does not leave later tests
  // in the temporary folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(std::string(out), t.At("new.ps"));
}

TEST(HostDirectory, ListsEntriesWithoutDotEntries) {
  TempFolder t;
  t.Write("b.ps", "");
  t.Write("a.PS", "");
  t.MakeFolder("sub");
  HostDirectory* d = HostOpenDirectory(t.path.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (const char* n = HostNextEntry(d)) names.push_back(n);
  HostCloseDirectory(d);
  // A folder is read in no fixed order, so the names are sorted before comparing. Capitals need no
  // special care here, since "a" comes before "b" anyway.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.PS", "b.ps", "sub"}));
  EXPECT_EQ(HostOpenDirectory(t.At("none").c_str()), nullptr);
  EXPECT_EQ(HostLastError(), kHostNoSuchFile);
}

TEST(HostOpen, RefusesFolders) {
  TempFolder t;
  // Read access is the case that matters, since the host itself already refuses to open a folder
  // for writing.
  EXPECT_EQ(HostOpen(t.path.c_str(), kHostOpenRead), -1);
  EXPECT_EQ(HostLastError(), kHostIsDirectory);
}

TEST(HostTakeModeOf, ANewFileFollowsTheUmaskAReplacementTheOldFile) {
  TempFolder t;
  const std::string work = t.path + "/work", old = t.path + "/old", folder = t.path + "/sub";
  int32_t fd = HostOpen(work.c_str(), kHostOpenWrite | kHostOpenCreate);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0600), 0);
  HostClose(fd);
  int32_t keep = HostOpen(old.c_str(), kHostOpenWrite | kHostOpenCreate);
  ASSERT_GE(keep, 0);
  // 0604 differs from 0640, so the "old" case can pass only if the mode was copied from that file.
  // fchmod sets it exactly, whatever the umask.
  ASSERT_EQ(fchmod(keep, 0604), 0);
  HostClose(keep);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // With umask 027 a new file gets 0666 less 027, which is 0640. It is set after the files are
  // made and restored below, before the last check.
  mode_t saved = umask(027);
  const struct {
    const char* path;
    mode_t expected;
  } cases[] = {{nullptr, 0640}, {"missing", 0640}, {"old", 0604}, {"sub", 0640}};
  for (const auto& c : cases) {
    const std::string path = c.path ? t.path + "/" + c.path : "";
    // Read access is enough, since changing a mode depends on owning the file and not on how it
    // was opened.
    fd = HostOpen(work.c_str(), kHostOpenRead);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(HostTakeModeOf(fd, c.path ? path.c_str() : nullptr), 0);
    HostClose(fd);
    struct stat st;
    ASSERT_EQ(stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << (c.path ? c.path : "(none)");
  }
  EXPECT_EQ(HostNewFileMode(), 0640u);
  umask(saved);
  // No file is open on -1, so fchmod fails and the error comes through.
  EXPECT_EQ(HostTakeModeOf(-1, nullptr), -1);
}

}  // namespace
