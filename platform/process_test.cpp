// Programs start from argument vectors; no text is ever read by a shell.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tempdir.h"

namespace {

int ExitOf(int pid) {
  int st = 0;
  if (pid <= 0 || ::waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(Process, ArgumentsAreNeverShellText) {
  TempFolder t;
  std::string marker = t.At("made");
  // One argument holding shell syntax reaches the program as it is.
  EXPECT_EQ(ExitOf(SpawnProgram({"test", "x; touch " + marker, "=", "x; touch " + marker})), 0);
  EXPECT_FALSE(t.Exists("made"));
  // A program name with blanks is a name, not a command line.
  int pid = SpawnProgram({"touch " + marker});
  if (pid > 0) EXPECT_NE(ExitOf(pid), 0);
  EXPECT_FALSE(t.Exists("made"));
  EXPECT_EQ(SpawnProgram({}), -1);
  EXPECT_NE(OwnProgramPath().find("platform_tests"), std::string::npos);
}

}  // namespace

namespace {

// A detached program runs with its arguments as given and is no child of ours.
TEST(Process, DetachedProgramsRunOutsideThisProcess) {
  TempFolder t;
  std::string marker = t.At("a b\"c");
  ASSERT_TRUE(SpawnDetached({"sh", "-c", "echo $PPID > \"$1\"", "sh", marker}));
  std::string text;
  // However long a loaded machine takes to start it: a minute at most.
  for (int i = 0; i < 6000 && (text = t.Read("a b\"c")).find('\n') == std::string::npos; ++i) ::usleep(10000);
  ASSERT_NE(text.find('\n'), std::string::npos);
  EXPECT_NE(std::stoi(text), static_cast<int>(::getpid()));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
  EXPECT_FALSE(SpawnDetached({t.At("no-such-program")}));
  EXPECT_FALSE(SpawnDetached({}));
}

}  // namespace

namespace {

// Waits (up to a minute) for the descriptor to become readable.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 60000) == 1;
}

// A watched detached program tells how it ended through its descriptor, only
// once it has ended, and is no child of ours either.
TEST(Process, WatchedDetachedProgramsTellHowTheyEnded) {
  TempFolder t;
  const struct {
    const char* script;
    bool well;
  } cases[] = {{"exit 0", true}, {"exit 4", false}, {"kill -TERM $$", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The program waits until the file "go" is there, so its end can only come after.
    ::unlink(t.At("go").c_str());
    std::string script = std::string("while [ ! -e \"$1\" ]; do sleep 0.01; done; ") + c.script;
    int fd = SpawnDetachedWatched({"sh", "-c", script, "sh", t.At("go")});
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);  // still running
    t.Write("go", "");
    ASSERT_TRUE(Readable(fd));
    EXPECT_EQ(DetachedEndedWell(fd), c.well);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  }
  EXPECT_EQ(SpawnDetachedWatched({t.At("no-such-program")}), -1);
  EXPECT_EQ(SpawnDetachedWatched({}), -1);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
