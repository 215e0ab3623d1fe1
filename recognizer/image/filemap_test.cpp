/*
 * Checks kwFileMap against real files: refused opens, the lock between processes, and the length
 * of a file as it grows, is viewed and is closed. A constructor returns nothing, so each test
 * takes the construction status right after building a map, before the next map replaces it.
 * Lengths on disk are read with stat, apart from what the map says of itself.
 */
#include "recognizer/image/filemap.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "recognizer/testks/recenv.h"

namespace {

class FileMapTest : public RecTest {};

int64_t FileSize(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

TEST_F(FileMapTest, EmptyFileMappedAtSizeZeroIsRefused) {
  home_.Write("empty.bin", "");
  kwFileMap map(home_.At("empty.bin").c_str(), kFileRead | kFileWrite, kShareNone, 0, false, false);
  EXPECT_EQ(TakeConstructionStatus(), kStatusWrongObject);
  EXPECT_FALSE(map.IsOpen());
  EXPECT_EQ(map.Map(), nullptr);
}

TEST_F(FileMapTest, NoFileNameIsRefused) {
  kwFileMap map(nullptr, kFileRead, kShareRead, 0, false, false);
  EXPECT_EQ(TakeConstructionStatus(), kStatusWrongObject);
}

TEST_F(FileMapTest, SecondExclusiveOpenFromAnotherProcessIsInUse) {
  std::string path = home_.At("locked.bin");
  kwFileMap map(path.c_str(), kFileRead | kFileWrite, kShareNone, 4096, false, false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // flock belongs to an open file description, so this fresh open conflicts with the parent's
    // lock even though the child inherited the parent's descriptor.
    kwFileMap other(path.c_str(), kFileRead | kFileWrite, kShareNone, 4096, false, false);
    Status st = TakeConstructionStatus();
    kwFileMap reader(path.c_str(), kFileRead, kShareRead, 0, false, false);
    Status readSt = TakeConstructionStatus();
    // _exit skips destructors, so the child's copy of map does not run Close and cut the file.
    _exit(st == 9004 && readSt == 9004 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the second open did not give 9004";
  map.Close();
  // Once closed, the file opens again.
  kwFileMap again(path.c_str(), kFileRead | kFileWrite, kShareNone, 0, false, false);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
}

TEST_F(FileMapTest, ViewsMoveAndTheFileIsCutAndDeletedAtClose) {
  std::string path = home_.At("grow.bin");
  {
    kwFileMap map(path.c_str(), kFileRead | kFileWrite, kShareNone, 65536, false, false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(FileSize(path), 65536);
    ASSERT_EQ(map.Grow(3 * 65536), kStatusOk);
    EXPECT_EQ(FileSize(path), 3 * 65536);
    map.SetViewRange(131072, 3 * 65536);
    char* view = static_cast<char*>(map.Map());
    ASSERT_NE(view, nullptr);
    // Byte 5 of the view is byte 131077 of the file, the last one kept when Close cuts it to
    // 131078.
    view[5] = 'x';
    EXPECT_EQ(map.FlushView(), kStatusOk);
    map.SetFinalSize(131072 + 6);
  }
  EXPECT_EQ(FileSize(path), 131078);
  EXPECT_EQ(home_.Read("grow.bin").back(), 'x');
  {
    kwFileMap temp(path.c_str(), kFileRead | kFileWrite, kShareNone, 0, true, false);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(temp.Size(), 131078);
  }
  EXPECT_FALSE(home_.Exists("grow.bin"));
}

}  // namespace
