// The blackboard on a page's worth of objects: 50 regions, 2,000 lines,
// 20,000 words and 100,000 characters built under one page, walked by type
// (lines, words, characters) and cleared, in both pool modes.
//   build/bin/recblackboard [runs]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/recstate.h"

namespace {

// Times three phases of work on one tree of blackboard objects and prints the median of each for
// each pool mode. Run starts by resetting the recognizer state and creating the pools, so that no
// run builds on the last one's objects, then fills a Times with seconds, the pool's byte count and
// the number of objects walked. main sets the mode in the environment before it calls Run, and
// prints the byte and object counts of the last run.
struct Times {
  double build, walk, clear;
  int64_t bytes;
  int32_t walked;
};

// Narrows to 16-bit coordinates without a check, so values must stay within 32767; the largest
// here is 49 * 640 + 600 = 31960, the bottom of the last region.
int16_t S(int32_t v) { return static_cast<int16_t>(v); }

bool Run(Times* t) {
  ResetRecognizerState();
  CreatePools();
  kwBlackboard& bb = TheBlackboard();
  if (bb.Setup() != kStatusOk) return false;
  double start = Now();
  PoolGlobals().lastPool = PoolGlobals().bbPool;
  kwBBO* page = new (PoolGlobals().bbPool) kwBBO(BBO_PAGE, kwRect(0, 32000, 0, 5000));
  if (!page || !bb.AddRoot(page)) return false;
  for (int32_t r = 0; r < 50; ++r) {
    int32_t rtop = r * 640;
    kwBBO* region = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_REGION, kwRect(S(rtop), S(rtop + 600), 0, 5000));
    if (!region || !bb.AddChild(region, page)) return false;
    for (int32_t l = 0; l < 40; ++l) {
      int32_t ltop = rtop + l * 15;
      kwBBO* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(S(ltop), S(ltop + 12), 0, 5000));
      if (!line || !bb.AddChild(line, region)) return false;
      for (int32_t w = 0; w < 10; ++w) {
        kwBBO* word = new (PoolGlobals().bbPool) kwBBO(BBO_WORD, kwRect(S(ltop), S(ltop + 12), S(w * 500), S(w * 500 + 450)));
        if (!word || !bb.AddChild(word, line)) return false;
        for (int32_t c = 0; c < 5; ++c) {
          int32_t left = w * 500 + c * 90;
          kwBBO* ch = new (PoolGlobals().bbPool)
              kwBBO(BBO_CHAR, kwRect(S(ltop), S(ltop + 12), S(left), S(left + 80)), kNoChildList);
          if (!ch || !bb.AddChild(ch, word)) return false;
        }
      }
    }
  }
  t->build = Now() - start;
  // Read while the tree is still whole and before the clock restarts, so the count covers the full
  // build and falls in no timed phase.
  t->bytes = PoolByteCount(PoolGlobals().bbPool);
  start = Now();
  t->walked = 0;
  // The page and the regions are left out, so a full walk counts 2,000 + 20,000 + 100,000 =
  // 122,000 objects.
  for (int32_t type : {BBO_TEXT_LINE, BBO_WORD, BBO_CHAR}) {
    kwBBOListIterator* it = bb.GetTypeIterator(type);
    if (!it) return false;
    while (it->HasMore()) {
      it->NextBBO();
      ++t->walked;
    }
  }
  t->walk = Now() - start;
  start = Now();
  bb.Clear();
  t->clear = Now() - start;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  InstallAppServices();
  int32_t runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (runs < 1) {
    std::fprintf(stderr, "usage: recblackboard [runs >= 1]\n");
    return 2;
  }
  std::printf("1 page, 50 regions, 2,000 lines, 20,000 words, 100,000 characters; median of %d runs\n", runs);
  for (const char* env : {"0", "1"}) {
    // Must come before Run, which creates the pools; the last argument, 1, replaces the value set
    // by the previous pass.
    setenv("QUOR_POOLS_MALLOC", env, 1);
    std::vector<double> b, w, c;
    Times t{};
    for (int32_t r = 0; r < runs; ++r) {
      if (!Run(&t)) {
        std::fprintf(stderr, "recblackboard: out of memory\n");
        return 1;
      }
      b.push_back(t.build);
      w.push_back(t.walk);
      c.push_back(t.clear);
    }
    std::printf("%-26s build %8.2f ms  walk %8.2f ms (%d objects)  clear %8.2f ms  bbPool %.1f MB\n",
                env[0] == '0' ? "pools (arena)" : "pools (QUOR_POOLS_MALLOC)", Median(b) * 1e3, Median(w) * 1e3,
                t.walked, Median(c) * 1e3, static_cast<double>(t.bytes) / 1e6);
  }
  ResetRecognizerState();
  return 0;
}
