// Benchmark of paths: short paths built, copied and freed, long polylines walked, curves flattened; each a psrun job timed by wall clock with its peak resident memory.
//   build/bin/path_bench [scale [runs]]     (default 1 5)
//
// A job builds what it walks once, then repeats the work; the time per
// segment subtracts the job that only builds. Walks and flattening run
// through pathbbox of a fresh flattenpath reference (psrun's device does not
// paint, so flattenpath stays lazy and pathbbox walks the whole path).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hostfs.h"

namespace {

struct Scenario {
  const char* name;
  const char* setup;   // builds the path once
  const char* work;    // repeated
  int64_t repeats;     // at scale 1
  int64_t segments;    // segments handled by one repetition
};

// Curves of each form: under 127 device units (the small-curve phase), larger
// ones (halved in 16.16 first) and beyond 16000 units (the real flattener).
const Scenario kScenarios[] = {
    {"short path: build, copy on write, free", "",
     "newpath 0 0 moveto 10 0 lineto 10 10 lineto closepath gsave 1 1 rlineto grestore", 200000, 5},
    {"polyline of 200000 lines walked", "newpath 0 0 moveto 1 1 200000 {dup 1000 mod exch 7 mul 1000 mod lineto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 20, 200001},
    {"20000 small curves flattened", "newpath 0 0 moveto 1 1 10000 {pop 0 60 60 60 60 0 rcurveto 0 -60 -60 -60 -60 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 10, 20001},
    {"20000 large curves flattened", "newpath 0 0 moveto 1 1 10000 {pop 0 600 600 600 600 0 rcurveto 0 -600 -600 -600 -600 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 2, 20001},
    {"20000 curves flattened in reals", "newpath 20000 0 moveto 1 1 10000 {pop 0 60 60 60 60 0 rcurveto 0 -60 -60 -60 -60 0 rcurveto} for",
     "gsave flattenpath pathbbox pop pop pop pop grestore", 10, 20001},
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Run {
  double seconds = -1;
  int64_t peakKiB = 0;
};

Run RunJob(const std::string& psrun, const std::string& job) {
  Run r;
  std::fflush(stdout);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(psrun.c_str(), psrun.c_str(), "-e", job.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int st = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &st, 0, &usage) != pid) return r;
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return r;
  r.seconds = Now() - start;
  r.peakKiB = usage.ru_maxrss;
  return r;
}

// The best of the runs (the least disturbed), with the largest peak.
Run Best(const std::string& psrun, const std::string& job, int runs) {
  Run best;
  for (int i = 0; i < runs; ++i) {
    Run r = RunJob(psrun, job);
    if (r.seconds < 0) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peakKiB = std::max(best.peakKiB, r.peakKiB);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t scale = argc > 1 ? static_cast<int64_t>(std::strtoll(argv[1], nullptr, 10)) : 1;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (scale < 1 || runs < 1) {
    std::fprintf(stderr, "usage: path_bench [scale [runs]]\n");
    return 2;
  }
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  std::string psrun = std::string(folder) + "/psrun";
  Run empty = Best(psrun, "", runs);
  if (empty.seconds < 0) {
    std::fprintf(stderr, "path_bench: psrun failed\n");
    return 1;
  }
  std::printf("best of %d runs, scale %" PRId64 "; ns per segment with the building job subtracted; peak resident\n",
              runs, scale);
  std::printf("memory of the built path above the empty job (%.1f MiB), and of the work above that\n",
              empty.peakKiB / 1024.0);
  for (const Scenario& s : kScenarios) {
    int64_t repeats = s.repeats * scale;
    std::string setup = s.setup;
    Run base = Best(psrun, setup, runs);
    Run work = Best(psrun, setup + " " + std::to_string(repeats) + " {" + s.work + "} repeat", runs);
    if (base.seconds < 0 || work.seconds < 0) {
      std::fprintf(stderr, "path_bench: the job \"%s\" failed\n", s.name);
      return 1;
    }
    double ns = (work.seconds - base.seconds) * 1e9 / static_cast<double>(repeats * s.segments);
    std::printf("  %-40s %8.1f ns/segment  path %6" PRId64 " KiB  work %+6" PRId64 " KiB\n", s.name, ns,
                base.peakKiB - empty.peakKiB, work.peakKiB - base.peakKiB);
  }
  return 0;
}
