// The user's folders and the private runtime folder.
#include "platform/xdg.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/envscope.h"
#include "tests/tempdir.h"

namespace {

TEST(Xdg, FoldersComeFromTheVariablesOrHome) {
  EnvScope env;  // the variables are put back when the case ends
  TempFolder t;
  env.Set("XDG_CONFIG_HOME", t.At("c"));
  env.Set("XDG_STATE_HOME", "relative/ignored");
  env.Set("HOME", t.path);
  EXPECT_EQ(XdgConfigHome(), t.At("c"));
  EXPECT_EQ(XdgStateHome(), t.path + "/.local/state");
  env.Unset("XDG_CACHE_HOME");
  EXPECT_EQ(XdgCacheHome(), t.path + "/.cache");
  EXPECT_TRUE(MakeFolders(t.At("a/b/c")));
  struct stat st;
  ASSERT_EQ(::stat(t.At("a/b/c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Xdg, TheRuntimeFolderMustBePrivate) {
  EnvScope env;  // the variables are put back when the case ends
  TempFolder t;
  env.Set("XDG_RUNTIME_DIR", t.path);
  std::string why;
  std::string folder = XdgRuntimeFolder(&why);
  EXPECT_EQ(folder, t.At("quorinth"));
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(XdgRuntimeFolder(&why), "");
  EXPECT_NE(why.find("not private"), std::string::npos);
  // Without XDG_RUNTIME_DIR: below TMPDIR, named by the user id.
  env.Unset("XDG_RUNTIME_DIR");
  env.Set("TMPDIR", t.path);
  EXPECT_EQ(XdgRuntimeFolder(&why), t.path + "/quorinth-" + std::to_string(::getuid()));
}

}  // namespace
