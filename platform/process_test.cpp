// Programs start from argument vectors; no text is ever read by a shell.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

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
