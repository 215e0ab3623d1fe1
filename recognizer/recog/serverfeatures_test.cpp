#include "recognizer/recog/serverfeatures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/charrecnn.h"
#include "recognizer/recog/features.h"
#include "recognizer/recog/glyphprep.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/netarchive.h"

namespace {

constexpr int16_t kInputs[4] = {5, 60, 130, 210};

// A net over four real features whose weights are multiples of 8, so that
// each score is exactly the sum of weight / 8 times the input's bucket.
TestNet FeatureNet() {
  TestNet n;
  n.type = 2;
  n.nFeatures = kNetFeatures;
  n.nIn = 4;
  n.nOut = n.nClasses = 86;
  n.nUnits = 1;
  n.nGroups = 1;
  n.nRes = 5;
  n.groupThresholds = {0};
  n.featureIndex.assign(kInputs, kInputs + 4);
  n.classMap.clear();
  n.weights.assign(86, std::vector<std::vector<double>>(1, std::vector<double>(4, 0)));
  for (int o = 0; o < 86; ++o)
    for (int i = 0; i < 4; ++i) n.weights[o][0][i] = 128 * (((o * 37 + i * 11 + (o * i) % 7) % 41) - 20);
  n.biases.assign(1, std::vector<std::vector<double>>(86, {0}));
  // Every pair at the scale of one bucket step, so that the confidences follow the scores.
  n.rowStarts.assign(86, 0);
  n.pairs.clear();
  for (int16_t b = 0; b < 86; ++b) n.pairs.insert(n.pairs.end(), {b, 16, 0, 0});
  return n;
}

// The class the net gives a glyph, worked out from the features directly.
int32_t DirectClass(const TestNet& net, const uint32_t glyph[32]) {
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  EXPECT_EQ(PrepareNetFeatures(*ctx, glyph), kStatusOk);
  int32_t buckets[4];
  for (int i = 0; i < 4; ++i) {
    int16_t v = 0;
    EXPECT_EQ(GetNetFeature(*ctx, kInputs[i], &v), kStatusOk);
    int32_t k = 0;
    while (k < 16 && net.quantThresholds[static_cast<size_t>(k)] < v) ++k;
    buckets[i] = k - 8;
  }
  // A tie goes to the lower output.
  int32_t best = -1, bestScore = 0;
  for (int o = 0; o < 86; ++o) {
    int32_t score = 0;
    for (int i = 0; i < 4; ++i) score += static_cast<int32_t>(net.weights[o][0][i]) / 8 * buckets[i];
    if (best < 0 || score > bestScore) best = o, bestScore = score;
  }
  return best;
}

class ServerFeaturesTest : public NetArchiveTest {
 protected:
  void SetUp() override {
    NetArchiveTest::SetUp();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    RegisterServerFeatureSource();
  }
  KW_WORD* Line() {
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 200, 0, 2000));
    line->SetProjHeight(60);
    line->italicness = 50;
    EXPECT_TRUE(TheBlackboard().AddRoot(line));
    auto* word = new KW_WORD(BBO_WORD, kwRect(0, 200, 0, 2000));
    word->SetBaseline(150);
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return word;
  }
};

struct Shape {
  const char* name;
  int16_t height;
  // The row's run (start, end exclusive) from the box's left.
  std::pair<int16_t, int16_t> (*run)(int16_t row, int16_t height);
};

const Shape kShapes[] = {
    {"bar", 22, [](int16_t, int16_t) { return std::pair<int16_t, int16_t>{0, 4}; }},
    {"ell", 22, [](int16_t r, int16_t h) { return std::pair<int16_t, int16_t>{0, static_cast<int16_t>(r >= h - 4 ? 14 : 4)}; }},
    {"slash", 20, [](int16_t r, int16_t h) { return std::pair<int16_t, int16_t>{static_cast<int16_t>((h - r) / 2), static_cast<int16_t>((h - r) / 2 + 4)}; }},
    {"wedge", 18, [](int16_t r, int16_t) { return std::pair<int16_t, int16_t>{0, static_cast<int16_t>(2 + r)}; }},
    {"tee", 24, [](int16_t r, int16_t) { return r < 4 ? std::pair<int16_t, int16_t>{0, 16} : std::pair<int16_t, int16_t>{6, 10}; }},
};

TEST_F(ServerFeaturesTest, CharRecNNAnswersAsTheFeaturesAndNetWorkedDirectly) {
  const TestNet net = FeatureNet();
  for (int32_t i = 0; i < 17; ++i) SetNet(i, net);
  WriteArchive();
  kwCharRecNNKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  std::vector<int32_t> seen;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const int16_t top = static_cast<int16_t>(150 - shape.height), left = 100;
    std::vector<std::pair<int16_t, int16_t>> runs;
    uint32_t glyph[32] = {};
    for (int16_t r = 0; r < shape.height; ++r) {
      const auto run = shape.run(r, shape.height);
      runs.push_back({static_cast<int16_t>(left + run.first), static_cast<int16_t>(left + run.second)});
      // Ink of at most 28 x 28 stands in the glyph from row and column 2.
      for (int16_t x = run.first; x < run.second; ++x) glyph[2 + r] |= 1u << (31 - (2 + x));
    }
    int16_t right = left;
    for (const auto& run : runs) right = run.second > right ? run.second : right;
    const int32_t expected = DirectClass(net, glyph);
    KW_CHAR* ch = InkedChar(Line(), kwRect(top, 150, left, right), runs);
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    ASSERT_GT(ks.Engine().GetAnswerCount(), 0);
    EXPECT_EQ(ks.Engine().GetAnswer(0).recognizerClass, expected);
    seen.push_back(expected);
  }
  // The shapes do not all fall to one class: the answers follow the features.
  bool differ = false;
  for (int32_t c : seen) differ = differ || c != seen[0];
  EXPECT_TRUE(differ);
}

TEST_F(ServerFeaturesTest, SourceGivesTheContextsPreparationAndFeatures) {
  kwNetFeatureSource* source = GetNetFeatureSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->FeatureCount(), kNetFeatures);
  uint32_t glyph[32] = {};
  for (int r = 4; r < 24; ++r) glyph[r] = 0x0F000000u;
  ASSERT_EQ(source->Prepare(glyph), kStatusOk);
  auto ctx = std::make_unique<FeatureContext>();
  InitFeatureContext(ctx.get());
  ASSERT_EQ(PrepareNetFeatures(*ctx, glyph), kStatusOk);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(source->GlyphRows()[r], ctx->glyph.rows[r]) << r;
  for (int16_t f = 0; f < kNetFeatures; ++f) {
    int16_t mine = 0, direct = 0;
    const Status s = GetNetFeature(*ctx, f, &direct);
    EXPECT_EQ(source->Feature(f, &mine), s) << f;
    if (s == kStatusOk) {
      EXPECT_EQ(mine, direct) << f;
    }
  }
  int16_t v = 0;
  EXPECT_EQ(source->Feature(-1, &v), kStatusWrongObject);
  EXPECT_EQ(source->Feature(kNetFeatures, &v), kStatusWrongObject);
  // A speck the clean-up removes is prepared blank, so that no net votes on it.
  uint32_t speck[32] = {};
  speck[10] = 0x00100000u;
  EXPECT_EQ(source->Prepare(speck), kStatusOk);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(source->GlyphRows()[r], 0u) << r;
  // A reset forgets the source; registering again sets it.
  ResetRecognizerState();
  EXPECT_EQ(GetNetFeatureSource(), nullptr);
  RegisterServerFeatureSource();
  EXPECT_EQ(GetNetFeatureSource(), source);
}

}  // namespace
