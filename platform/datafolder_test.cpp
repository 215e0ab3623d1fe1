// The data folder: the variable, then an install, then the build tree.
#include "platform/datafolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/tempdir.h"

// The cases go through FindDataFolderFrom, which takes the program folder and the variable's value
// as arguments, so the environment plays no part in them.
TEST(DataFolder, TheVariableThenTheInstallThenTheBuildTree) {
  TempFolder t;
  // An install: P/bin beside P/share/quorinth; a build tree: B/bin beside B/ps.vm;
  // a prefix holding both layouts takes the install's.
  t.Write("P/share/quorinth/ps.vm", "vm");
  t.MakeFolder("P/bin");
  t.Write("B/ps.vm", "vm");
  t.MakeFolder("B/bin");
  t.Write("both/share/quorinth/ps.vm", "vm");
  t.Write("both/ps.vm", "vm");
  t.MakeFolder("both/bin");
  t.MakeFolder("none/bin");
  // stat succeeds on this path, so the case "nothing" fails only by the test for a regular file.
  t.MakeFolder("none/share/quorinth/ps.vm");  // a folder is no image
  t.Write("D/ps.vm", "vm");
  // tried is compared as well as found: it lists both candidates even where the first one holds
  // the image, and a single one when the variable has a value.
  const struct {
    const char* what;
    std::string program;
    const char* variable;
    std::string found;
    std::vector<std::string> tried;
  } cases[] = {
      {"installed", t.At("P/bin"), nullptr, t.At("P/share/quorinth"), {t.At("P/share/quorinth"), t.At("P")}},
      {"build tree", t.At("B/bin"), nullptr, t.At("B"), {t.At("B/share/quorinth"), t.At("B")}},
      {"both: the install", t.At("both/bin"), nullptr, t.At("both/share/quorinth"),
       {t.At("both/share/quorinth"), t.At("both")}},
      {"an empty variable is unset", t.At("B/bin"), "", t.At("B"), {t.At("B/share/quorinth"), t.At("B")}},
      {"the variable wins, relative to the current folder", t.At("P/bin"), "D", t.At("D"), {t.At("D")}},
      {"the variable alone", t.At("P/bin"), "nodata", "", {t.At("nodata")}},
      {"nothing", t.At("none/bin"), nullptr, "", {t.At("none/share/quorinth"), t.At("none")}},
      {"a program path with dots", t.At("B/bin/./../bin"), nullptr, t.At("B"), {t.At("B/share/quorinth"), t.At("B")}},
  };
  char here[4096];
  ASSERT_TRUE(::getcwd(here, sizeof here));
  // The relative values "D" and "nodata" are resolved against the current folder, so the test has
  // to stand in the temporary one for them to come out as t.At("D") and t.At("nodata").
  ASSERT_EQ(::chdir(t.path.c_str()), 0);
  for (const auto& c : cases) {
    // These are EXPECT checks so that a failing case doesn't leave the test before the current
    // folder is put back.
    DataFolderSearch s = FindDataFolderFrom(c.program, c.variable);
    EXPECT_EQ(s.folder, c.found) << c.what;
    EXPECT_EQ(s.tried, c.tried) << c.what;
  }
  ASSERT_EQ(::chdir(here), 0);
}

TEST(DataFolder, TheMissingTextNamesEveryFolderTried) {
  // The text is built from tried alone, so made-up folders do and nothing is looked up on disk.
  DataFolderSearch s;
  s.tried = {"/opt/q/share/quorinth", "/opt/q"};
  EXPECT_EQ(DataFolderMissingText("psrun", s), "psrun: cannot find ps.vm; looked in: /opt/q/share/quorinth, /opt/q");
}

TEST(DataFolder, ThisTestProgramFindsTheBuildTree) {
  // build/tests/platform_tests: the build folder holds ps.vm.
  const char* build = std::getenv("QUOR_BUILD_DIR");
  if (!build) GTEST_SKIP() << "QUOR_BUILD_DIR not set";
  ::unsetenv("QUORINTH_DATA");
  // The program folder comes from /proc/self/exe with its links resolved, so the expected path
  // needs the same treatment before the two can be equal. From build/tests, the second candidate
  // "/.." tidies to the build folder itself.
  char real[4096];
  ASSERT_TRUE(::realpath(build, real));
  EXPECT_EQ(FindDataFolder().folder, real);
}
