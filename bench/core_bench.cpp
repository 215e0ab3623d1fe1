// The interpreter core's hot paths, side by side with another psrun build.
//
// Each job runs as a psrun process under both builds in alternating order;
// the medians of their processor times (user + system) give the ratio
// base / ours, printed beside the speed-up each job is meant to reach.
//   build/bin/core_bench BASE_PSRUN [runs [job]]     (default 7 runs, every job)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corejobs.h"
#include "platform/hostfs.h"
#include "bench/benchsupport.h"

namespace {

struct Job {
  const char* name;
  double target;  // the speed-up asked for; 0 when none
  std::string text;
};

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Program text for the scanner: numbers, names, strings and procedures.
std::string ScanningJob() {
  std::string line =
      "/alpha 12 def 3.25 -7 16#1F (a string \\(with\\) escapes) <414243> /beta {1 2 add pop} pop pop pop pop pop pop "
      "pop alpha pop\n";
  return Repeat(line, 60000);
}

std::vector<Job> Jobs() {
  std::vector<Job> jobs;
  jobs.push_back({"computation (psrun_bench's job, 2 rounds)", 1.7, ComputationJob(2)});
  // Each level leaves its number on the operand stack, as recursive list
  // builders do; the next level's operators run over a deep stack.
  jobs.push_back({"deep recursion",
                  3.0,
                  "/down { dup 0 gt { dup 1 sub down } if } def\n"
                  "1 1 200 { pop 5000 down count 5001 ne { stop } if clear } for\n"});
  jobs.push_back({"array allocation",
                  0,
                  "1 1 100 { pop save 1 1 3000 { pop 20 array pop [1 2 3 4 5] pop } for restore } for\n"});
  jobs.push_back({"scanning program text", 0, ScanningJob()});
  jobs.push_back({"search, short pattern in 64 KB",
                  15.0,
                  "/s 65535 string def s 65531 (abcd) putinterval\n"
                  "1 1 3000 { pop s (abcd) search pop pop pop pop } for\n"});
  jobs.push_back({"ASCIIHexDecode",
                  3.0,
                  "/h 65534 string def 0 2 65532 { h exch (4a) putinterval } for\n"
                  "/out 32767 string def\n"
                  "1 1 10000 { pop h /ASCIIHexDecode filter dup out readstring pop pop closefile } for\n"});
  return jobs;
}

// Processor seconds of one psrun run of the file; negative on failure.
double RunOnce(const std::string& psrun, const std::string& file) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(psrun.c_str(), psrun.c_str(), file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return -1;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: core_bench BASE_PSRUN [runs [job]]\n");
    return 2;
  }
  std::string base = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  const char* only = argc > 3 ? argv[3] : nullptr;
  if (runs < 1) return 2;
  std::string ours = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string file = tmp + "/core_bench_" + std::to_string(getpid()) + ".ps";

  std::printf("%-42s %10s %10s %8s %8s\n", "job (processor time, medians)", "base s", "ours s", "ratio", "target");
  for (const Job& job : Jobs()) {
    if (only && !std::strstr(job.name, only)) continue;
    std::ofstream(file) << job.text;
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
      // Alternate which build goes first.
      double x, y;
      if (i % 2 == 0) {
        x = RunOnce(base, file);
        y = RunOnce(ours, file);
      } else {
        y = RunOnce(ours, file);
        x = RunOnce(base, file);
      }
      if (x < 0 || y < 0) {
        std::fprintf(stderr, "core_bench: %s failed under %s\n", job.name, x < 0 ? "the base" : "this build");
        std::remove(file.c_str());
        return 1;
      }
      a.push_back(x);
      b.push_back(y);
    }
    double mb = Median(a), mo = Median(b);
    double ratio = mb / mo;
    char target[16] = "-";
    if (job.target > 0) std::snprintf(target, sizeof target, ">= %.1f", job.target);
    std::printf("%-42s %10.3f %10.3f %7.2fx %8s%s\n", job.name, mb, mo, ratio, target,
                job.target > 0 && ratio < job.target ? "  (not met)" : "");
  }
  std::remove(file.c_str());
  return 0;
}
