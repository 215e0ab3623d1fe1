// Tests of psrun: jobs given as text, files and standard input, their output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/testsupport.h"

namespace {

struct Result {
  std::string out;
  int status;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result RunPsrun(const std::string& args, const std::string& input = "") {
  // One input file per test process: tests run in parallel.
  std::string inFile = BuildDir() + "/psrun_test_input_" + std::to_string(getpid()) + ".txt";
  std::ofstream(inFile) << input;
  std::string cmd = BuildDir() + "/bin/psrun " + args + " < " + inFile + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  Result r{"", -1};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Psrun, JobsFromText) {
  struct Row {
    const char* job;
    const char* out;
    int status;
  } rows[] = {
      {"1 2 add ==", "3\n", 0},
      {"[1 2 3] {2 mul} forall count ==", "3\n", 0},
      {"1 (a) add", "%%[ Error: typecheck; OffendingCommand: add ]%%\n", 1},
      {"(before) = nosuchname (after) =", "before\n%%[ Error: undefined; OffendingCommand: nosuchname ]%%\n", 1},
      // The handler sees the operands as they were when add started.
      {"{ 1 (a) add } stopped = count == $error /ostack get == $error /errorname get ==",
       "true\n2\n[1 (a) ]\n/typecheck\n", 0},
      // A name missing from errordict runs undefined's handler with the name pushed.
      {"errordict /typecheck undef 1 (a) add", "%%[ Error: undefined; OffendingCommand: typecheck ]%%\n", 1},
      {"1 1 2.5 { = } for -5 1 -2.5 { = } for", "1\n2\n-5\n-4\n-3\n", 0},
      // exit inside stopped inside a loop is invalidexit and does not leave the loop.
      {"{ 1 { exit } stopped { exit } if } loop == $error /errorname get ==", "1\n/invalidexit\n", 0},
      {"{ { 1 stop } loop } stopped ==", "true\n", 0},
      {"stop (not reached) =", "", 0},
      {"exit", "%%[ Error: invalidexit; OffendingCommand: exit ]%%\n", 1},
      {"/p { 1 2 } bind def /p load == 3 4 pstack", "{1 2 }\n4\n3\n", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.job);
    Result got = RunPsrun("-e " + Quote(r.job));
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.status, r.status);
  }
}

TEST(Psrun, JobsFromFilesAndStandardInput) {
  Result in = RunPsrun("-", "(from stdin) =\n");
  EXPECT_EQ(in.out, "from stdin\n");
  EXPECT_EQ(in.status, 0);

  // Longer than a string can hold.
  std::string big;
  while (big.size() < 70000) big += "1 pop % filler\n";
  big += "(done) =\n";
  std::string file = BuildDir() + "/psrun_test_job_" + std::to_string(getpid()) + ".ps";
  std::ofstream(file) << big;
  Result f = RunPsrun(file);
  EXPECT_EQ(f.out, "done\n");
  EXPECT_EQ(f.status, 0);
}

TEST(Psrun, CannotStart) {
  EXPECT_EQ(RunPsrun("").status, 2);
  EXPECT_EQ(RunPsrun(BuildDir() + "/no/such/file.ps").status, 2);
  EXPECT_EQ(RunPsrun("--vm nothing.vm -e 1").status, 2);
}

}  // namespace
