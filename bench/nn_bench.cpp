// The neural-net engine on test-written nets of the trained nets' shape
// (type 2, 100 of 260 features, 86 outputs of 4 units, selectors of 2; the
// punctuation net 6 outputs): the time to load the 18 nets from the data
// archive, and characters per second for the general pair, a selector
// group and the punctuation net, the feature values a cheap function of
// the glyph. Median of five runs each.
//   build/bin/nn_bench [glyphs]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench/benchsupport.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/netengine.h"
#include "recognizer/testks/netfilemaker.h"

namespace {

// Writes an archive of generated nets into a work folder, points the data folder setting at it and
// starts the recognizer on it, with GlyphFeatures as the feature source. The engine's construction
// is timed first, a new engine in each run. One more engine then classifies 64 made-up glyphs over
// and over for three net groups. Nets and glyphs come from fixed seeds, so every start of the
// program does the same work.
constexpr int32_t kRuns = 5;

// A linear congruential step that wraps modulo 2^32. The low bits of such a generator repeat after
// short periods, so the low 8 are dropped and 24 bits are returned.
uint32_t Next(uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

// Fills in a whole net description. The index decides the shape: 17 is the punctuation net, 2, 7
// and 12 are selectors, the rest are general nets. The seed is taken by value and decides the
// weights alone.
TestNet BenchNet(int32_t net, uint32_t seed) {
  TestNet n;
  bool punctuation = net == 17;
  bool selector = net == 2 || net == 7 || net == 12;
  n.type = 2;
  n.nFeatures = 260;
  n.nIn = 100;
  n.nOut = n.nClasses = punctuation ? 6 : 86;
  n.nUnits = selector ? 2 : 4;
  n.nGroups = 1;
  n.nRes = punctuation ? 3 : 5;
  n.netId = 100 + net;
  n.groupThresholds = {0};
  n.classMap.clear();
  n.featureIndex.clear();
  // 37 and 260 share no factor, so the 100 indexes are all different and spread over the features:
  // net 0 gets 0, 37, 74 and so on, wrapping to 36 at i = 8.
  for (int16_t i = 0; i < n.nIn; ++i) n.featureIndex.push_back(static_cast<int16_t>((i * 37 + net) % 260));
  n.weights.assign(static_cast<size_t>(n.nOut), std::vector<std::vector<double>>(static_cast<size_t>(n.nUnits)));
  // Weights are whole numbers from -200 to 200, drawn in the order output, unit, input.
  for (auto& output : n.weights)
    for (auto& unit : output)
      for (int16_t i = 0; i < n.nIn; ++i) unit.push_back(static_cast<double>(static_cast<int32_t>(Next(&seed) % 401) - 200));
  n.biases.assign(1, std::vector<std::vector<double>>(static_cast<size_t>(n.nOut),
                                                      std::vector<double>(static_cast<size_t>(n.nUnits), 0)));
  // Each output knows the next one.
  for (int16_t o = 0; o < n.nOut; ++o) {
    // A row starts where the pairs list ends at that moment. Each entry takes four values, and a
    // 255 entry closes every row, so the rows of a large net start at 0, 8, 16 up to 680; the last
    // output has the closing entry alone.
    n.rowStarts.push_back(static_cast<int16_t>(n.pairs.size()));
    if (o + 1 < n.nOut) n.pairs.insert(n.pairs.end(), {static_cast<int16_t>(o + 1), 300, 0, 0});
    n.pairs.insert(n.pairs.end(), {255, 0, 0, 0});
  }
  return n;
}

// Feature values from the glyph's rows: cheap, so that the nets' own work is what is timed.
class GlyphFeatures : public TestFeatures {
 public:
  // The base class runs first and its status is returned; after that every value it left is
  // overwritten.
  Status Prepare(const uint32_t* rows) override {
    Status s = TestFeatures::Prepare(rows);
    for (size_t f = 0; f < values.size(); ++f) {
      uint32_t row = rows[f % 32];
      // Takes 8 bits of one row and centres them to -128..127. The shift is at most 23, so the
      // window stays inside the 32-bit row; feature 30 reads bits 6 to 13 of row 30.
      values[f] = static_cast<int16_t>(static_cast<int32_t>((row >> (f % 24)) & 0xFF) - 128);
    }
    return s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int32_t glyphs = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (glyphs <= 0) {
    std::fprintf(stderr, "usage: nn_bench [glyphs]\n");
    return 2;
  }
  std::string folder = MakeWorkFolder("nn_bench");
  if (folder.empty()) return 1;
  std::vector<std::pair<std::string, std::string>> members;
  for (int32_t i = 0; i < kNetCount; ++i) {
    TestNet n = BenchNet(i, 7u + static_cast<uint32_t>(i));
    members.push_back({kNetMembers[i].description, n.Description()});
    members.push_back({kNetMembers[i].weights, n.Weights()});
    // A net without a confidence member has a null name in the table and adds only two members.
    if (kNetMembers[i].confidence) members.push_back({kNetMembers[i].confidence, n.Confidences()});
  }
  // The stream is a temporary, closed at the end of this statement, so the archive is complete on
  // disk before anything opens it.
  std::ofstream(folder + "/scrivserve.db", std::ios::binary) << MakeArchive(members);
  setenv("QUORINTH_DATA", folder.c_str(), 1);

  InstallAppServices();
  ResetRecognizerState();
  CreatePools();
  if (BuildFileTables() != kStatusOk || FillFileKindTable() != kStatusOk) return 1;
  InstallCharClassTable();
  GlyphFeatures features;
  SetNetFeatureSource(&features);

  std::vector<double> loads;
  for (int32_t run = 0; run < kRuns; ++run) {
    // Clears the blackboard before each load, outside the timed part, so that no run begins with
    // the resources of the one before.
    TheBlackboard().DeleteResources();
    double t0 = Now();
    kwNNEngine engine;
    loads.push_back(Now() - t0);
    // A constructor returns no status, so the outcome of the load is fetched separately, after the
    // clock has been read.
    if (TakeConstructionStatus() != kStatusOk) {
      std::fprintf(stderr, "nn_bench: the nets did not load\n");
      return 1;
    }
  }
  kwNNEngine engine;
  if (TakeConstructionStatus() != kStatusOk) return 1;
  std::vector<std::vector<uint32_t>> shapes;
  uint32_t seed = 12345;
  for (int32_t s = 0; s < 64; ++s) {
    std::vector<uint32_t> g(32, 0);
    // Rows 2 to 29 are filled and two blank rows stay at each end. Bits 2 to 23 vary, and bit 29
    // is set in every filled row, so none of them is empty.
    for (int32_t r = 2; r < 30; ++r) g[static_cast<size_t>(r)] = (Next(&seed) & 0x3FFFFFFCu) | 0x20000000u;
    shapes.push_back(g);
  }
  std::printf("18 nets loaded in %.2f ms (median of %d)\n", Median(loads) * 1000, kRuns);
  long long results = 0;
  for (int32_t type : {1, 4, 5}) {
    if (engine.SelectNetGroup(type) != kStatusOk) return 1;
    std::vector<double> times;
    for (int32_t run = 0; run < kRuns; ++run) {
      double t0 = Now();
      for (int32_t g = 0; g < glyphs; ++g) {
        if (engine.Classify(20, 24, shapes[static_cast<size_t>(g % 64)].data()) != kStatusOk) return 1;
        // The sum is printed at the end, so the results of the timed calls are used.
        results += engine.GetResultCount();
      }
      times.push_back(Now() - t0);
    }
    std::printf("engine type %d: %10.0f characters/s (%d glyphs)\n", type, glyphs / Median(times), glyphs);
  }
  std::printf("(results %lld)\n", results);
  std::string db = folder + "/scrivserve.db";
  // The folder can be removed only once it is empty, so the archive goes first.
  std::remove(db.c_str());
  std::remove(folder.c_str());
  return 0;
}
