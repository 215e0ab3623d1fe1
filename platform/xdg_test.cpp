// The user's folders and the private runtime folder.
#include "platform/xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/tempdir.h"

namespace {

TEST(Xdg, FoldersComeFromTheVariablesOrHome) {
  TempFolder t;
  ::setenv("XDG_CONFIG_HOME", t.At("c").c_str(), 1);
  ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
  ::setenv("HOME", t.path.c_str(), 1);
  EXPECT_EQ(XdgConfigHome(), t.At("c"));
  EXPECT_EQ(XdgStateHome(), t.path + "/.local/state");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(XdgCacheHome(), t.path + "/.cache");
  EXPECT_TRUE(MakeFolders(t.At("a/b/c")));
  struct stat st;
  ASSERT_EQ(::stat(t.At("a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Xdg, TheRuntimeFolderMustBePrivate) {
  TempFolder t;
  ::setenv("XDG_RUNTIME_DIR", t.path.c_str(), 1);
  std::string why;
  std::string folder = XdgRuntimeFolder(&why);
  EXPECT_EQ(folder, t.At("quorinth"));
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(XdgRuntimeFolder(&why), "");
  EXPECT_NE(why.find("not private"), std::string::npos);
  // Without XDG_RUNTIME_DIR: below TMPDIR, named by the user id.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", t.path.c_str(), 1);
  EXPECT_EQ(XdgRuntimeFolder(&why), t.path + "/quorinth-" + std::to_string(::getuid()));
}

}  // namespace
