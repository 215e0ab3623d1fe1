// The program's temporary folder is locked while it lives; the sweep removes only the folders of gone programs.
#include "converter/tempfolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/tempdir.h"

namespace {

// A pid that no process has: a child that has ended and been reaped.
pid_t GonePid() {
  pid_t child = ::fork();
  if (child == 0) _exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(ProgramTempFolder, TheSweepTakesGoneProgramsFoldersOnly) {
  TempFolder t;
  t.MakeFolder("tmp");
  const std::string root = t.At("tmp");
  // This process's own folder, locked as long as it lives.
  std::string own = MakeProgramTempFolder(root);
  ASSERT_FALSE(own.empty());
  struct stat st;
  ASSERT_EQ(::stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(own.compare(0, root.size() + 10 + std::to_string(::getpid()).size(),
                        root + "/quorvapr-" + std::to_string(::getpid())),
            0)
      << own;
  t.Write(own.substr(t.path.size() + 1) + "/temp.pdf", "live");

  // A gone program's folder, with files and a folder inside and a link out of it.
  std::string gone = "tmp/quorvapr-" + std::to_string(GonePid()) + "-Ab12Cd";
  t.Write(gone + "/temp.pdf", "x");
  t.Write(gone + "/sub/deeper", "x");
  t.Write("precious/file", "kept");
  ASSERT_EQ(::symlink(t.At("precious").c_str(), t.At(gone + "/link").c_str()), 0);
  // A live process that has made its folder but not yet locked it.
  pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    _exit(0);
  }
  std::string unlocked = "tmp/quorvapr-" + std::to_string(live) + "-Ef34Gh";
  t.MakeFolder(unlocked);
  // Other names stay: an older form without a pid, a file of the form, another program's.
  std::string fileOfTheForm = "tmp/quorvapr-" + std::to_string(GonePid()) + "-Ij56Kl";
  t.Write(fileOfTheForm, "x");
  for (const char* f : {"tmp/quorvapr-Mn78Op", "tmp/quorvapr-12-short", "tmp/other-1-Qr90St"}) t.MakeFolder(f);

  EXPECT_EQ(RemoveStaleTempFolders(root), 1);
  EXPECT_FALSE(t.Exists(gone));
  EXPECT_EQ(t.Read("precious/file"), "kept");
  EXPECT_EQ(t.Read(own.substr(t.path.size() + 1) + "/temp.pdf"), "live");
  for (const std::string& f :
       {unlocked, fileOfTheForm, std::string("tmp/quorvapr-Mn78Op"), std::string("tmp/quorvapr-12-short"),
        std::string("tmp/other-1-Qr90St")})
    EXPECT_TRUE(t.Exists(f)) << f;

  // Once the live process is gone its folder goes too.
  ::kill(live, SIGKILL);
  int status = 0;
  ::waitpid(live, &status, 0);
  EXPECT_EQ(RemoveStaleTempFolders(root), 1);
  EXPECT_FALSE(t.Exists(unlocked));
  EXPECT_TRUE(t.Exists(own.substr(t.path.size() + 1)));
}

// A folder with this process's pid whose lock is free was left from before
// an exec (a restart keeps the pid): it is swept.
TEST(ProgramTempFolder, AnUnlockedFolderOfThisPidIsFromBeforeARestart) {
  TempFolder t;
  t.MakeFolder("tmp");
  std::string left = "tmp/quorvapr-" + std::to_string(::getpid()) + "-Uv12Wx";
  t.Write(left + "/temp.log", "x");
  EXPECT_EQ(RemoveStaleTempFolders(t.At("tmp")), 1);
  EXPECT_FALSE(t.Exists(left));
  EXPECT_TRUE(MakeProgramTempFolder(t.At("missing")).empty());
}

}  // namespace
