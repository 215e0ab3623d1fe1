// Programs start from argument vectors; no text is ever read by a shell.
#include "platform/process.h"

#include <gtest/gtest.h>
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
  for (int i = 0; i < 200 && (text = t.Read("a b\"c")).find('\n') == std::string::npos; ++i) ::usleep(10000);
  ASSERT_NE(text.find('\n'), std::string::npos);
  EXPECT_NE(std::stoi(text), static_cast<int>(::getpid()));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);  // nothing left to reap
  EXPECT_FALSE(SpawnDetached({t.At("no-such-program")}));
  EXPECT_FALSE(SpawnDetached({}));
}

}  // namespace
