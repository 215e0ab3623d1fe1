// Benchmark of the interpreter on a computation-heavy job run through psrun.
//
// The job loops over arithmetic, procedure calls, dictionary lookups, string
// and array operators and save/restore; the whole job is run as a separate
// psrun process, timed by wall clock, with its peak resident memory.
//   build/bin/psrun_bench [scale [runs]]     (default 10 5)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corejobs.h"
#include "platform/hostfs.h"
#include "bench/benchsupport.h"

namespace {

struct Run {
  double seconds = 0;
  double userSeconds = 0;
  int64_t peakKiB = 0;
  int status = -1;
  std::string output;
};

// Runs psrun on the file with its output into a file; times the process.
Run RunPsrun(const std::string& psrun, const std::string& job, const std::string& out) {
  Run r;
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    if (!f) _exit(127);
    execl(psrun.c_str(), psrun.c_str(), job.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  r.seconds = Now() - start;
  r.userSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream in(out);
  r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 10;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (scale < 1 || runs < 1) {
    std::fprintf(stderr, "usage: psrun_bench [scale [runs]]\n");
    return 2;
  }
  std::string psrun = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string job = tmp + "/psrun_bench_" + std::to_string(getpid()) + ".ps";
  std::string out = tmp + "/psrun_bench_" + std::to_string(getpid()) + ".out";
  std::ofstream(job) << ComputationJob(scale);

  std::vector<Run> results;
  for (int i = 0; i < runs; ++i) {
    Run r = RunPsrun(psrun, job, out);
    if (r.status != 0) {
      std::fprintf(stderr, "psrun_bench: run %d ended with status %d\n%s", i + 1, r.status, r.output.c_str());
      return 1;
    }
    if (!results.empty() && r.output != results.front().output) {
      std::fprintf(stderr, "psrun_bench: run %d printed something else than run 1\n", i + 1);
      return 1;
    }
    results.push_back(r);
  }
  std::remove(job.c_str());
  std::remove(out.c_str());

  std::vector<double> wall;
  int64_t peak = 0;
  double user = 0;
  for (const Run& r : results) {
    wall.push_back(r.seconds);
    peak = std::max(peak, r.peakKiB);
    user += r.userSeconds;
  }
  std::sort(wall.begin(), wall.end());
  std::printf("psrun job: %d rounds of loops, arithmetic, procedure calls, dictionary lookups,\n", scale);
  std::printf("           string and array operators and save/restore; %d runs\n", runs);
  std::printf("wall time  min %.3f s  median %.3f s  max %.3f s\n", wall.front(), wall[wall.size() / 2],
              wall.back());
  std::printf("user time  mean %.3f s\n", user / runs);
  std::printf("peak memory (resident) %.1f MiB\n", peak / 1024.0);
  std::printf("job output of one round:\n%s", results.front().output.substr(0, results.front().output.size() / scale).c_str());
  return 0;
}
