// Tests of psrun on jobs that never end by themselves: the job time limit ends them with a timeout, a signal at any moment ends the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/tempdir.h"
#include "tests/testsupport.h"

extern char** environ;

namespace {

struct Ended {
  int status = -1;     // exit status, or 128 + signal
  double seconds = 0;  // from the start, or from the signal when one was sent
  long peakKB = 0;     // the process's peak resident memory
  std::string out;
  std::string err;
};

// Runs psrun with the arguments and the input in the folder, its TMPDIR,
// HOME and XDG folders below it; after signalAfterMs (when not negative)
// the signal is sent. A run past 20 s is killed.
Ended RunPsrun(const TempFolder& t, const std::vector<std::string>& args, const std::string& input = "",
               int signalAfterMs = -1, int sig = SIGTERM) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("TMPDIR=", 0) == 0 || v.rfind("HOME=", 0) == 0) continue;
    env.push_back(v);
  }
  t.MakeFolder("home");
  t.MakeFolder("tmp");
  for (const char* x : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    env.push_back(std::string(x) + "=" + t.At("home"));
  env.push_back("HOME=" + t.At("home"));
  env.push_back("TMPDIR=" + t.At("tmp"));
  std::vector<std::string> argv = {BuildDir() + "/bin/psrun"};
  argv.insert(argv.end(), args.begin(), args.end());
  t.Write("in.txt", input);
  std::string inFile = t.At("in.txt"), outFile = t.At("out.txt"), errFile = t.At("err.txt");
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int i = ::open(inFile.c_str(), O_RDONLY);
    int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    if (::chdir(t.path.c_str()) != 0) _exit(99);
    std::vector<char*> a, v;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) v.push_back(s.data());
    v.push_back(nullptr);
    ::execve(a[0], a.data(), v.data());
    _exit(98);
  }
  Ended r;
  int st = 0;
  rusage usage{};
  auto from = start;  // the start, then the signal
  bool signalled = false;
  for (;;) {
    pid_t w = ::wait4(pid, &st, WNOHANG, &usage);
    auto now = std::chrono::steady_clock::now();
    r.seconds = std::chrono::duration<double>(now - from).count();
    if (w == pid) break;
    if (signalAfterMs >= 0 && !signalled && now - start >= std::chrono::milliseconds(signalAfterMs)) {
      ::kill(pid, sig);
      signalled = true;
      from = now;
    }
    if (now - start > std::chrono::seconds(20)) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &st, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.peakKB = usage.ru_maxrss;
  r.out = t.Read("out.txt");
  r.err = t.Read("err.txt");
  return r;
}

std::string Fixture(const char* name) { return SourceDir() + "/interp/testdata/" + name; }
std::string FixtureText(const char* name) { return ReadHostFile(Fixture(name)); }

const char kTimeout[] = "%%[ Error: timeout; OffendingCommand: --nostringval-- ]%%";

// Endless recursion that runs operators: only a limit or a signal ends it.
const char kEndlessWithOperators[] = "/f { 1 pop f } def f\n";

// The job sets a limit of 2 s, then loops: a timeout error, status 1 and no
// PDF; the limit is not cut short. Recursion that runs operators meets the
// same limit. Generous bounds: the time is not measured here.
TEST(PsrunEndless, TheJobTimeLimitEndsItWithATimeout) {
  const std::string limit = "<< /JobTimeout 2 >> setuserparams\n";
  const struct Run {
    std::vector<std::string> args;
    std::string input;
  } runs[] = {
      {{Fixture("loop-endless-jobtimeout.ps")}, ""},
      {{"--pdf", "out.pdf", Fixture("loop-endless-jobtimeout.ps")}, ""},
      {{"-"}, limit + kEndlessWithOperators},
      {{"--pdf", "out.pdf", "-"}, limit + "/a { 1 pop b } def /b { 2 pop a } def a\n"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.args.back() + " " + run.input);
    TempFolder t;
    Ended r = RunPsrun(t, run.args, run.input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, std::string(kTimeout) + "\n");
    EXPECT_GE(r.seconds, 1.5);
    EXPECT_LT(r.seconds, 15);
    EXPECT_LT(r.peakKB, 100 * 1024);
    EXPECT_FALSE(t.Exists("out.pdf"));
  }
}

// Recursion that runs no operator cannot change the job's state: once it has
// run long enough to be endless it ends in limitcheck, status 1 and no PDF.
TEST(PsrunEndless, RecursionWithoutOperatorsEndsInLimitcheck) {
  const struct {
    const char* name;
    const char* offending;
  } cases[] = {{"hang-tail-recursion.ps", "f"}, {"hang-mutual-recursion.ps", "b"}};
  for (const auto& c : cases) {
    for (bool pdf : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pdf ? " --pdf" : ""));
      TempFolder t;
      std::vector<std::string> args;
      if (pdf) args = {"--pdf", "out.pdf"};
      args.push_back(Fixture(c.name));
      Ended r = RunPsrun(t, args, "");
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.out, std::string("%%[ Error: limitcheck; OffendingCommand: ") + c.offending + " ]%%\n");
      EXPECT_LT(r.seconds, 5);
      EXPECT_LT(r.peakKB, 100 * 1024);
      EXPECT_FALSE(t.Exists("out.pdf"));
    }
  }
}

// SIGINT or SIGTERM half a second after the start ends an endless job at
// once, as it ends psrun anywhere (their default action: 130, 143).
TEST(PsrunEndless, ASignalEndsTheRunWithinASecond) {
  for (int sig : {SIGINT, SIGTERM}) {
    for (const char* name : {"endless recursion", "loop-endless-jobtimeout.ps"}) {
      for (bool pdf : {false, true}) {
        SCOPED_TRACE(std::string(name) + (pdf ? " --pdf" : "") + (sig == SIGINT ? " SIGINT" : " SIGTERM"));
        TempFolder t;
        std::vector<std::string> args;
        if (pdf) args = {"--pdf", "out.pdf"};
        bool fixture = std::string(name).find(".ps") != std::string::npos;
        args.push_back(fixture ? Fixture(name) : "-");
        Ended r = RunPsrun(t, args, fixture ? "" : kEndlessWithOperators, 500, sig);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_LT(r.seconds, 1.0);
        EXPECT_LT(r.peakKB, 100 * 1024);
        EXPECT_FALSE(t.Exists("out.pdf"));
      }
    }
  }
}

}  // namespace
