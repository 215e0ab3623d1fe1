// Benchmark of halftone screens and CIE conversion: setscreen on a 2400-dpi page device with and without
// AccurateScreens (psrun jobs timed by wall clock), and CIE colours and 8-bit samples converted per second.
//   build/bin/halftone_bench [screens [runs]]     (default 400 3)
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interp/graphics/color.h"
#include "interp/graphics/gstate.h"
#include "platform/hostfs.h"
#include "tests/corecontext.h"
#include "tests/psjob.h"
#include "bench/benchsupport.h"

namespace {

// Seconds of one psrun job; negative when it failed.
double RunJob(const std::string& psrun, const std::string& job) {
  // The job is passed in single quotes, so its text must not contain one.
  std::string cmd = psrun + " -e '" + job + "' >/dev/null";
  double start = Now();
  int st = std::system(cmd.c_str());
  double t = Now() - start;
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? t : -1.0;
}

// Keeps the shortest time, because other load on the machine can only lengthen a run. One failure
// makes the whole result -1, and so does a run count below 1.
double Best(const std::string& psrun, const std::string& job, int runs) {
  double best = -1;
  for (int r = 0; r < runs; ++r) {
    double t = RunJob(psrun, job);
    if (t < 0) return -1;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

// One screen per iteration, each at another angle so that no cell is shared.
std::string ScreenJob(long screens, bool accurate, bool build) {
  // With build false the job is the setup alone. The caller subtracts its time, so interpreter
  // start-up and the device change don't count as screen work.
  std::string job = "<< /HWResolution [2400 2400] >> setpagedevice << /MaxScreenStorage 100000000 >> setsystemparams "
                    "<< /AccurateScreens " + std::string(accurate ? "true" : "false") + " >> setuserparams ";
  if (!build) return job;
  // The loop index becomes the angle, index * 0.7 + 3, so index 10 gives 10 degrees. The spot
  // function is 1 - (x^2 + y^2), highest in the cell's centre, which makes the dot round.
  return job + "0 1 " + std::to_string(screens - 1) +
         " { 60 exch 0.7 mul 3 add {dup mul exch dup mul add 1 exch sub} setscreen } for";
}

// Repeats f until half a second has passed, and at least once, so that short conversions are long
// enough to time. The result is items per second over all rounds.
template <class F>
double Rate(long items, F&& f) {
  double start = Now();
  long rounds = 0;
  do {
    f();
    ++rounds;
  } while (Now() - start < 0.5);
  return static_cast<double>(items) * rounds / (Now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  long screens = argc > 1 ? std::atol(argv[1]) : 400;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  char folder[kHostPathSize];
  HostProgramFolder(folder);
  std::string psrun = std::string(folder) + "/psrun";

  std::printf("screens at 2400 dpi, 60 lpi, round dot; best of %d runs\n", runs);
  for (bool accurate : {false, true}) {
    // The accurate case runs a fortieth of the screens, 10 for 400, and at least one. The base job
    // gets the same count, and the result is per screen, so the two cases stay comparable.
    long n = accurate ? std::max(1L, screens / 40) : screens;
    double base = Best(psrun, ScreenJob(n, accurate, false), runs);
    double t = Best(psrun, ScreenJob(n, accurate, true), runs);
    if (base < 0 || t < 0) {
      std::fprintf(stderr, "halftone_bench: a screen job failed\n");
      return 1;
    }
    std::printf("  %-22s %10.3f ms per screen (%ld screens)\n", accurate ? "AccurateScreens true" : "AccurateScreens false",
                (t - base) * 1e3 / static_cast<double>(n), n);
  }

  // From here on the work runs inside this process instead of in psrun, so the context has to be
  // started before the first job text is run.
  StartCoreContext();
  PreparePostScriptJobs();
  struct Space {
    const char* name;
    const char* text;
    int32_t inputs;
  };
  const Space spaces[] = {
      {"CIEBasedABC", "[/CIEBasedABC << /WhitePoint [0.9642 1 0.8249] /DecodeABC [{1.8 exp} {1.8 exp} {1.8 exp}] "
                      "/MatrixABC [0.4361 0.2225 0.0139 0.3851 0.7169 0.0971 0.1431 0.0606 0.7141] >>]",
       3},
      {"CIEBasedABC plain", "[/CIEBasedABC << /WhitePoint [0.9505 1 1.089] >>]", 3},
      {"CIEBasedA", "[/CIEBasedA << /WhitePoint [0.9505 1 1.089] /MatrixA [0.9505 1 1.089] >>]", 1},
  };
  constexpr int32_t kCount = 1024;
  // The input buffers have room for four components per colour and the outputs for three, so one
  // set of buffers serves each space in the table.
  std::vector<float> in(4 * kCount), out(3 * kCount);
  std::vector<uint8_t> bytesIn(4 * kCount), bytesOut(3 * kCount);
  for (int32_t i = 0; i < 4 * kCount; ++i) {
    // The floats run from 0 to 1 with both ends included. The bytes step by 7 and wrap at 256, so
    // i = 37 gives 3, and they pass through all 256 values.
    in[i] = static_cast<float>(i % 97) / 96.0f;
    bytesIn[i] = static_cast<uint8_t>(i * 7);
  }
  std::printf("CIE conversion, colours (samples) per second\n");
  for (const Space& s : spaces) {
    if (RunForStack(std::string(s.text) + " setcolorspace") != "") {
      std::fprintf(stderr, "halftone_bench: %s was refused\n", s.name);
      return 1;
    }
    // Fetched anew in each pass, after setcolorspace has run, because the current colour's space
    // is the one just set.
    const ColorSpaceRecord* space = GetCurrentColor()->space;
    for (int32_t target = 0; target < 2; ++target) {
      double colours = Rate(kCount, [&] { ConvertCIEColors(space, target, kCount, in.data(), out.data()); });
      double samples = Rate(kCount, [&] { ConvertCIESamples(space, target, kCount, bytesIn.data(), bytesOut.data()); });
      std::printf("  %-18s target %d %12.0f colours %12.0f samples\n", s.name, target, colours, samples);
    }
  }
  return 0;
}
