// The character matcher on glyph sets: characters per second learned (the
// matcher's learn step from a sure reading) and read (its match step over
// every prototype learned, the shifted comparison), and the share read
// rightly. Median of five runs each.
//   build/bin/match_bench ARCHIVE LEARN.glyphs TEST.glyphs
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "recognizer/app/appservices.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/matcher/charmatcher.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "tools/kwtool/glyphset.h"

namespace {

// Each run starts the recognizer from nothing: services, state and pools first, then the
// blackboard, then match.db registered as a resource. A fresh matcher learns the learn set one
// glyph at a time and then matches the test set, with whatever it has just learned in play. Both
// passes make a request from each sample, hand it to the matcher and release it, so the rates
// include building the requests. One rate per run goes into each list, and the medians are printed
// at the end.
constexpr int kRuns = 5;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  // Sorts its own copy and takes the middle element: index 2 of five, the upper of the two middle
  // ones for an even count. The vector must not be empty.
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: match_bench ARCHIVE LEARN.glyphs TEST.glyphs\n");
    return 2;
  }
  std::vector<GlyphSample> learn, test;
  std::string why;
  if (!ReadGlyphSet(argv[2], &learn, &why) || !ReadGlyphSet(argv[3], &test, &why)) {
    std::fprintf(stderr, "match_bench: %s\n", why.c_str());
    return 1;
  }
  std::string member = argv[1];
  const size_t slash = member.rfind('/');
  // match.db is looked for beside the archive: "data/x.db" gives "data/match.db" and a bare "x.db"
  // gives "./match.db".
  member = (slash == std::string::npos ? std::string(".") : member.substr(0, slash)) + "/match.db";
  std::vector<double> learnRates, readRates;
  int32_t right = 0;
  for (int run = 0; run < kRuns; ++run) {
    InstallAppServices();
    ResetRecognizerState();
    CreatePools();
    if (TheBlackboard().Setup() != kStatusOk) return 1;
    // Allocated from the utility pool, so CreatePools must have run before.
    auto* db = new (PoolGlobals().utilPool) kwCharMatchDB();
    if (!db || db->LoadFrom(member.c_str()) != kStatusOk || TheBlackboard().RegisterResource(db) != kStatusOk) {
      std::fprintf(stderr, "match_bench: %s: no match.db\n", argv[1]);
      return 1;
    }
    {
      // The enclosing block destroys the matcher before ResetRecognizerState ends the run.
      kwCharMatcherKS matcher;
      auto start = std::chrono::steady_clock::now();
      for (const GlyphSample& g : learn) {
        kwCandidateList r;
        if (!SampleRequest(g, &r)) continue;
        // Samples number their classes from 1, candidates from 0.
        const int32_t cls = g.cls - 1;
        r.AddCandidate(27, 95, 1, &cls, nullptr, 1);
        matcher.Learn(r);
        r.Release();
      }
      learnRates.push_back(static_cast<double>(learn.size()) / Seconds(start));
      // Cleared in each run, so the printed count is that of the last run and not a sum over five.
      right = 0;
      start = std::chrono::steady_clock::now();
      for (const GlyphSample& g : test) {
        kwCandidateList r;
        if (!SampleRequest(g, &r)) continue;
        matcher.MatchRequest(r, kCharMatcherNoiseId);
        kwCharResult* best = r.FirstResult();
        // Characters are compared, not class indexes: a different class that maps to the same
        // character counts as right.
        if (best && best->GetCount() > 0 && ClassIndexToChar(best->GetShapes()[0]) == ClassIndexToChar(g.cls - 1))
          ++right;
        r.Release();
      }
      readRates.push_back(static_cast<double>(test.size()) / Seconds(start));
    }
    ResetRecognizerState();
  }
  std::printf("learned: %.0f characters/s\n", Median(learnRates));
  std::printf("read:    %.0f characters/s (%d of %zu right)\n", Median(readRates), right, test.size());
  return 0;
}
