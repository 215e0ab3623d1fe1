// Benchmark of the graphics-state operators: gsave and grestore, setrgbcolor, concat, gstate and setgstate loops, each a psrun job timed by wall clock.
//   build/bin/gstate_bench [iterations [runs]]     (default 1000000 5)
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/hostfs.h"
#include "bench/benchsupport.h"

namespace {

// Each loop runs as a job of its own; the empty loop is the baseline.
const char* const kLoops[][2] = {
    {"empty", "{}"},
    {"gsave grestore", "{gsave grestore}"},
    {"setrgbcolor", "{0.1 0.2 0.3 setrgbcolor}"},
    {"setrgbcolor setgray", "{0.1 0.2 0.3 setrgbcolor 0.5 setgray}"},
    {"concat", "{m concat}"},
    {"gstate pop", "{gstate pop}"},
    {"setgstate", "{g setgstate}"},
    {"currentgstate", "{g currentgstate pop}"},
};

// Seconds of one psrun run of the loop; negative when it failed.
double RunOnce(const std::string& psrun, long iterations, const char* loop) {
  std::string job = "/m [1 0 0 1 0 0] def /g gstate def " + std::to_string(iterations) + " " + loop + " repeat";
  std::string cmd = psrun + " -e '" + job + "' >/dev/null";
  double start = Now();
  int st = std::system(cmd.c_str());
  double t = Now() - start;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? t : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = argc > 1 ? std::atol(argv[1]) : 1000000;
  int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  std::string psrun = std::string(folder) + "/psrun";
  std::map<std::string, double> best;
  for (const auto& loop : kLoops) {
    for (int r = 0; r < runs; ++r) {
      double t = RunOnce(psrun, iterations, loop[1]);
      if (t < 0) {
        std::fprintf(stderr, "gstate_bench: the %s job failed\n", loop[0]);
        return 1;
      }
      if (!best.count(loop[0]) || t < best[loop[0]]) best[loop[0]] = t;
    }
  }
  double base = best["empty"];
  std::printf("%ld iterations, best of %d runs (ns per iteration, empty loop subtracted; empty job %.3f s)\n",
              iterations, runs, base);
  for (const auto& loop : kLoops) {
    if (std::string(loop[0]) == "empty") continue;
    std::printf("  %-22s %8.1f\n", loop[0], (best[loop[0]] - base) * 1e9 / static_cast<double>(iterations));
  }
  return 0;
}
