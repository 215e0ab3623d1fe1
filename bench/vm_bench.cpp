// Benchmark of allocation against the live heap, each case a psrun process.
//
// Keeps 10,000, 20,000 and 40,000 strings of 1000 bytes alive and prints the
// time per string (the wall time beyond the same job without the strings, so
// that the start-up is not counted) with the ratio of the largest to the smallest; then a job that
// allocates until VMerror, its wall time and each case's peak resident memory.
//   build/bin/vm_bench [runs]     (default 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/benchsupport.h"
#include "platform/hostfs.h"

namespace {

struct Run : ProcessRun {
  std::string output;
};

Run RunPsrun(const std::string& psrun, const std::string& text, const std::string& out) {
  Run r;
  static_cast<ProcessRun&>(r) = RunPsrunProcess(psrun, {"-e", text}, out, false);
  if (r.status < 0 && r.seconds == 0) return r;
  std::ifstream in(out);
  r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

// Milliseconds the job spent keeping n strings beyond the same job without
// them (the start-up), the best of the runs.
struct Kept {
  double ms = 1e30;
  int64_t peakKiB = 0;
};
Kept KeepStrings(const std::string& psrun, const std::string& out, int n, int runs) {
  std::string setup = "/a " + std::to_string(n) + " array def ";
  std::string job = setup + "0 1 " + std::to_string(n - 1) + " { a exch 1000 string put } for";
  Kept k;
  for (int i = 0; i < runs; ++i) {
    Run base = RunPsrun(psrun, setup, out);
    Run r = RunPsrun(psrun, job, out);
    if (r.status != 0 || base.status != 0) {
      std::fprintf(stderr, "vm_bench: keeping %d strings ended with status %d\n%s", n, r.status, r.output.c_str());
      std::exit(1);
    }
    k.ms = std::min(k.ms, (r.seconds - base.seconds) * 1000.0);
    k.peakKiB = std::max(k.peakKiB, r.peakKiB);
  }
  return k;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) {
    std::fprintf(stderr, "usage: vm_bench [runs]\n");
    return 2;
  }
  std::string psrun = ProgramFolder() + "/psrun";
  std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  std::string out = tmp + "/vm_bench_" + std::to_string(getpid()) + ".out";

  std::printf("strings of 1000 bytes kept alive, best of %d runs:\n", runs);
  const int counts[] = {10000, 20000, 40000};
  double perString[3];
  for (int i = 0; i < 3; ++i) {
    Kept k = KeepStrings(psrun, out, counts[i], runs);
    perString[i] = k.ms * 1000.0 / counts[i];
    std::printf("  %6d strings  %8.1f ms  %6.2f us per string  peak %.1f MiB\n", counts[i], k.ms, perString[i],
                k.peakKiB / 1024.0);
  }
  std::printf("per-string cost, 40000 against 10000: %.2f\n", perString[2] / std::max(perString[0], 1e-9));

  const char* const untilError[] = {"/l null def { [ l 1000 string ] /l exch def } loop",
                                    "/l null def { [ l 10 array ] /l exch def } loop"};
  for (const char* job : untilError) {
    Run r = RunPsrun(psrun, job, out);
    bool vmerror = r.output.find("VMerror") != std::string::npos;
    std::printf("until VMerror: %-48s %6.2f s  peak %.1f MiB%s\n", job, r.seconds, r.peakKiB / 1024.0,
                vmerror ? "" : "  (no VMerror!)");
  }
  std::remove(out.c_str());
  return 0;
}
