/*
 * Runs the host services against real files, folders and processes under the fixture's home_. The
 * work-folder tests ask for the folder, then look at what was made, removed or swept on disk. The
 * others check the program's folders, disk space, file tests and copies, the sticky status,
 * rounding and global blocks. Hooks and environment variables are shared by the whole process, so
 * the order of steps within a test matters.
 */
#include "recognizer/framework/hostservices/hostservices.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "recognizer/framework/pools.h"
#include "recognizer/testks/recenv.h"

namespace {

using HostTest = RecTest;

TEST_F(HostTest, TheWorkFolderIsPrivateUnderTmpdirAndGoneAtReset) {
  std::string work = GetWorkTempFolder();
  std::string prefix = home_.At("tmp") + "/scrivserve-" + std::to_string(getpid()) + "-";
  ASSERT_EQ(work.substr(0, prefix.size()), prefix);
  // The six characters are the random end of the name.
  EXPECT_EQ(work.size(), prefix.size() + 6);
  struct stat st;
  ASSERT_EQ(stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::string(GetWorkTempFolder()), work);  // worked out once
  // With a file inside, removing the bare folder would fail, so the reset has to empty it first.
  home_.Write("tmp/" + work.substr(work.rfind('/') + 1) + "/page.qsi", "x");
  ResetRecognizerState();
  EXPECT_NE(stat(work.c_str(), &st), 0);
  EXPECT_STREQ(GetTempFolder(), home_.At("tmp").c_str());
}

// Sets up one folder of an ended process and several that must stay, then lets the first request
// for the work folder do the sweep.
TEST_F(HostTest, OnlyTheWorkFoldersOfEndedProcessesAreSwept) {
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still holds its process number and could pass for a
  // running one.
  waitpid(child, nullptr, 0);
  std::string dead = "tmp/scrivserve-" + std::to_string(child) + "-abcdef";
  // The parent of the test process is still running, so its number stands for a live owner.
  std::string alive = "tmp/scrivserve-" + std::to_string(getppid()) + "-abcdef";
  home_.Write(dead + "/leftover.qsd", "x");
  // The nested folder makes the sweep go down more than one level.
  home_.Write(dead + "/deeper/AKW1.tmp", "x");
  home_.Write(alive + "/keep.qsd", "x");
  home_.Write("tmp/scrivserve-notapid-abcdef/keep", "x");
  home_.Write("tmp/other-" + std::to_string(child) + "-abcdef/keep", "x");
  // A link by the name of a dead process's folder is not followed.
  home_.MakeFolder("outside");
  home_.Write("outside/precious", "x");
  std::string link = home_.At("tmp/scrivserve-" + std::to_string(child) + "-link00");
  ASSERT_EQ(symlink(home_.At("outside").c_str(), link.c_str()), 0);
  // Called for the sweep alone; the path it returns is not needed.
  GetWorkTempFolder();
  EXPECT_FALSE(home_.Exists(dead));
  EXPECT_TRUE(home_.Exists(alive + "/keep.qsd"));
  EXPECT_TRUE(home_.Exists("tmp/scrivserve-notapid-abcdef/keep"));
  EXPECT_TRUE(home_.Exists("tmp/other-" + std::to_string(child) + "-abcdef/keep"));
  EXPECT_TRUE(home_.Exists("outside/precious"));
}

TEST_F(HostTest, FoldersOfTheProgram) {
  std::string build = std::getenv("QUOR_BUILD_DIR") ? std::getenv("QUOR_BUILD_DIR") : "";
  std::string module = GetModuleFolderText();
  // Finding the language file shows that the folder is the real data folder and not just some
  // path.
  EXPECT_TRUE(TestFileReadable((module + "/scrivserve.lng").c_str())) << module;
  EXPECT_EQ(std::string(GetPluginsFolder(true)), module + "/plugins/");
  EXPECT_EQ(std::string(GetPluginsFolder(false)), module + "/plugins");
  setenv("QUORINTH_DATA", home_.At("data").c_str(), 1);
  // The reset comes after the variable is set, so the folder asked for next is worked out from the
  // new value.
  ResetRecognizerState();
  EXPECT_EQ(std::string(GetModuleFolderText()), home_.At("data"));
  unsetenv("QUORINTH_DATA");
  EXPECT_TRUE(IsWindowsNT());
  EXPECT_FALSE(IsWin32s());
}

// More than 32 bits can hold: cut to 32 bits it would come back as 705032704.
uint64_t FakeFree(const char*) { return 5000000000ull; }

TEST_F(HostTest, DiskSpaceFileTestsAndCopies) {
  EXPECT_GT(GetDiskFreeBytes(home_.path.c_str()), 0u);
  // The file system cannot be queried for a path that does not exist, which gives the unknown
  // value.
  EXPECT_EQ(GetDiskFreeBytes(home_.At("absent").c_str()), UINT64_MAX);
  SetDiskFreeQuery(FakeFree);
  EXPECT_EQ(GetDiskFreeBytes("/"), 5000000000ull);  // 64 bits wide

  home_.Write("a.txt", "contents");
  home_.Write("locked.txt", "x");
  chmod(home_.At("locked.txt").c_str(), 0);
  struct Case {
    const char* name;
    bool exists, readable, writable;
  } cases[] = {{"a.txt", true, true, true}, {"absent", false, false, false}};
  for (const Case& c : cases) {
    std::string p = home_.At(c.name);
    EXPECT_EQ(TestFileExists(p.c_str()), c.exists) << c.name;
    EXPECT_EQ(TestFileReadable(p.c_str()), c.readable) << c.name;
    EXPECT_EQ(TestFileWritable(p.c_str()), c.writable) << c.name;
  }
  // Root may read a file whatever its mode, so the check holds for other users only.
  if (geteuid() != 0) {
    EXPECT_FALSE(TestFileReadable(home_.At("locked.txt").c_str()));
  }

  EXPECT_EQ(CopyOneFile(home_.At("b.txt").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("b.txt"), "contents");
  home_.Write("a.txt", "newer");
  // The second copy goes onto an existing target and must replace its contents.
  EXPECT_EQ(CopyOneFile(home_.At("b.txt").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_EQ(home_.Read("b.txt"), "newer");
  EXPECT_EQ(CopyOneFile(home_.At("A.TXT").c_str(), home_.At("a.txt").c_str()), kStatusOk);
  EXPECT_FALSE(home_.Exists("A.TXT"));  // the same name in another case: nothing to do
  EXPECT_EQ(CopyOneFile(home_.At("c.txt").c_str(), home_.At("absent").c_str()), kStatusFileFailed);
  // The temporary file belongs in the target's folder, so a missing folder fails before anything
  // is copied.
  EXPECT_EQ(CopyOneFile(home_.At("nofolder/c.txt").c_str(), home_.At("a.txt").c_str()), kStatusFileFailed);
  // The source is a folder, which can be opened but is not a regular file.
  EXPECT_EQ(CopyOneFile(home_.At("d.txt").c_str(), home_.path.c_str()), kStatusFileFailed);
  EXPECT_FALSE(home_.Exists("c.txt"));
  EXPECT_FALSE(home_.Exists("d.txt"));

  std::string pe(64, '\0');
  // Bytes 60 to 63 now read 64, 0, 0, 0, so the signature is looked for at offset 64, right where
  // the next line appends it.
  pe[60] = 64;
  home_.Write("prog.exe", pe + std::string("PE\0\0", 4));
  // The offset points at the end of the file, so no signature bytes can be read.
  home_.Write("short.exe", pe);
  // Four x characters (0x78) make the offset 0x78787878, far past the end.
  home_.Write("elf", std::string(64, 'x') + "PE");
  EXPECT_TRUE(IsWin32Executable(home_.At("prog.exe").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("short.exe").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("elf").c_str()));
  EXPECT_FALSE(IsWin32Executable(home_.At("absent").c_str()));
}

TEST_F(HostTest, LastStatusMulDivAndGlobalBlocks) {
  EXPECT_EQ(SetLastStatus(kStatusOk), kStatusOk);
  EXPECT_EQ(GetLastStatus(), kStatusOk);
  EXPECT_EQ(SetLastStatus(kStatusFileFailed), kStatusFileFailed);
  EXPECT_EQ(SetLastStatus(kStatusOk), kStatusOk);  // does not clear
  EXPECT_EQ(GetLastStatus(), kStatusFileFailed);
  EXPECT_EQ(GetLastStatus(), kStatusOk);

  // Halves round away from zero: 3.5 gives 4 and -3.5 gives -4, while 100 / -3 gives -33.
  // Arguments are cut to 16 bits, so 70000 counts as 4464, but the product of 32767 by itself
  // keeps its full width.
  struct Case {
    int32_t a, b, c, result;
  } cases[] = {{300, 1200, 300, 1200}, {7, 1, 2, 4}, {-7, 1, 2, -4}, {5, 3, 0, -1},
               {32767, 32767, 1, 1073676289}, {70000, 1, 1, 4464}, {10, 10, -3, -33}};
  for (const Case& c : cases) EXPECT_EQ(MulDivShort(c.a, c.b, c.c), c.result) << c.a << " " << c.b << " " << c.c;

  GlobalBlock* h = NewGlobalBlock(10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalBlockSize(h), 10);
  unsigned char* p = static_cast<unsigned char*>(GlobalBlockAddress(h));
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
  // Marks the last byte of the old block, so a copy one byte short would show after the resize.
  p[9] = 7;
  unsigned char* q = static_cast<unsigned char*>(ResizeGlobalBlock(h, 100));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[9], 7);
  EXPECT_EQ(q[99], 0);
  EXPECT_EQ(GlobalBlockSize(h), 100);
  // A refused resize leaves the handle whole, so it can still be freed below.
  EXPECT_EQ(ResizeGlobalBlock(h, -1), nullptr);
  FreeGlobalBlock(h);
  // Zero only when the handle, the first block and the grown one have all gone back.
  EXPECT_EQ(PoolBlockCount(GetDefaultPool()), 0);
  EXPECT_EQ(NewGlobalBlock(-5), nullptr);
}

}  // namespace
