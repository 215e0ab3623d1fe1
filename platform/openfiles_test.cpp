// Files open for writing are seen in any process, for as long as it holds them.
#include "platform/openfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tempdir.h"

namespace {

FileIdentity Of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return IdentityOf(st);
}

bool Seen(const std::string& path) { return FilesOpenForWriting().count(Of(path)) > 0; }

TEST(OpenFiles, WritersOfAnyProcessAreSeenWhileTheyHoldTheFile) {
  TempFolder t;
  for (const char* f : {"written", "updated", "appended", "read", "closed"}) t.Write(f, "x");
  // A child holds three files open for writing and one for reading until told to end.
  int go[2], ready[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int fds[] = {::open(t.At("written").c_str(), O_WRONLY), ::open(t.At("updated").c_str(), O_RDWR),
                 ::open(t.At("appended").c_str(), O_WRONLY | O_APPEND), ::open(t.At("read").c_str(), O_RDONLY)};
    int closed = ::open(t.At("closed").c_str(), O_WRONLY);
    ::close(closed);
    char c = fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0 && fds[3] >= 0 ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(Seen(t.At("written")));
  EXPECT_TRUE(Seen(t.At("updated")));
  EXPECT_TRUE(Seen(t.At("appended")));
  EXPECT_FALSE(Seen(t.At("read")));
  EXPECT_FALSE(Seen(t.At("closed")));
  // The same file under another name (a hard link) is the same file.
  ASSERT_EQ(::link(t.At("written").c_str(), t.At("linked").c_str()), 0);
  EXPECT_TRUE(Seen(t.At("linked")));
  ASSERT_EQ(::write(go[1], "e", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(Seen(t.At("written")));
  EXPECT_FALSE(Seen(t.At("updated")));
  for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
  // This process's own writer is seen too.
  int own = ::open(t.At("closed").c_str(), O_WRONLY);
  ASSERT_GE(own, 0);
  EXPECT_TRUE(Seen(t.At("closed")));
  ::close(own);
  EXPECT_FALSE(Seen(t.At("closed")));
}

}  // namespace
