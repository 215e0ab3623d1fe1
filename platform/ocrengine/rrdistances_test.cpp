// RR's class distances: the nearest unit's squared distance, summed over
// the features in their order, exactly as a plain walk over every unit and
// every feature gives it, bit for bit, on classes of 1 to 300 units (the
// nearest first, last, in the middle, in another group of lanes), with ties,
// near ties and classes that the position or the language leaves out.
#include "platform/ocrengine/rrmodel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The distance of every unit, every feature summed: what the model answers.
std::vector<float> PlainDistances(const RRModel& model, const float* features, int16_t position, int16_t language) {
  std::vector<float> out(model.classes.size(), -1);
  for (size_t k = 0; k < model.classes.size(); ++k) {
    const RRModelClass& c = model.classes[k];
    if (!RRClassAllowed(c, position, language, 0, 0)) continue;
    float best = -1;
    for (int32_t u = 0; u < c.unitCount; ++u) {
      float d = 0;
      for (int32_t i = 0; i < kRRFeatureCount; ++i) {
        const float e = features[i] - model.units[static_cast<size_t>(c.firstUnit + u) * kRRFeatureCount + i];
        d += e * e;
      }
      if (best < 0 || d < best) best = d;
    }
    out[k] = best;
  }
  return out;
}

void AddClass(RRModel* model, int16_t recognizerClass, const std::vector<std::vector<float>>& units,
              uint8_t mark = kRRNoMark, uint16_t languages = kRRAllLanguages) {
  RRModelClass c;
  c.recognizerClass = recognizerClass;
  c.languages = languages;
  c.mark = mark;
  c.firstUnit = static_cast<int32_t>(model->units.size() / kRRFeatureCount);
  c.unitCount = static_cast<int32_t>(units.size());
  for (const std::vector<float>& u : units) model->units.insert(model->units.end(), u.begin(), u.end());
  model->classes.push_back(c);
}

void ExpectSameBits(const std::vector<float>& expected, const std::vector<float>& got) {
  ASSERT_EQ(expected.size(), got.size());
  for (size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(0, std::memcmp(&expected[k], &got[k], sizeof(float))) << "class " << k << ": " << expected[k]
                                                                     << " expected, " << got[k] << " answered";
}

TEST(RRClassDistances, EqualThePlainSumOverEveryUnitBitForBit) {
  std::mt19937 random(88);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_real_distribution<float> near(-0.05f, 0.05f);
  std::vector<float> features(kRRFeatureCount);
  for (float& f : features) f = RRQuantize(value(random));
  auto unitNear = [&](float spread) {
    std::vector<float> u(kRRFeatureCount);
    for (int32_t i = 0; i < kRRFeatureCount; ++i) u[i] = RRQuantize(features[i] + spread * near(random));
    return u;
  };
  auto unitAnywhere = [&] {
    std::vector<float> u(kRRFeatureCount);
    for (float& f : u) f = RRQuantize(value(random));
    return u;
  };
  RRModel model;
  // Units nearer and nearer: each one is the best so far, none is left early.
  std::vector<std::vector<float>> closing;
  for (float spread = 40; spread >= 1; spread /= 2) closing.push_back(unitNear(spread));
  AddClass(&model, 10, closing);
  // Nearest first, then units that part from the best only in the last features.
  std::vector<std::vector<float>> nearestFirst = {unitNear(1)};
  for (int32_t tail = 1; tail <= 8; ++tail) {
    std::vector<float> u = nearestFirst[0];
    for (int32_t i = kRRFeatureCount - tail; i < kRRFeatureCount; ++i) u[i] += 0.25f;
    nearestFirst.push_back(u);
  }
  AddClass(&model, 11, nearestFirst);
  // Units far in the first features only, then a tie with the best.
  std::vector<std::vector<float>> tied = {unitNear(2)};
  for (int32_t head = 1; head <= 20; ++head) {
    std::vector<float> u = tied[0];
    for (int32_t i = 0; i < head; ++i) u[i] -= 0.5f;
    tied.push_back(u);
  }
  tied.push_back(tied[0]);
  AddClass(&model, 12, tied);
  // Many units anywhere, the nearest in the middle.
  std::vector<std::vector<float>> many;
  for (int32_t u = 0; u < 300; ++u) many.push_back(u == 150 ? unitNear(3) : unitAnywhere());
  AddClass(&model, 13, many);
  // A unit a little off in every feature, then one a little nearer whose whole
  // distance lies in its first features.
  std::vector<float> even(kRRFeatureCount), early = features;
  for (int32_t i = 0; i < kRRFeatureCount; ++i) even[i] = RRQuantize(features[i] + 0.1f);
  for (int32_t i = 0; i < 16; ++i) early[i] = RRQuantize(features[i] + 0.381f);
  AddClass(&model, 18, {even, early});
  // One unit on the features themselves.
  AddClass(&model, 14, {features});
  // Classes that only another position or language reads.
  AddClass(&model, 15, {unitNear(1)}, kRRLowMark);
  AddClass(&model, 16, {unitNear(1)}, kRRHighMark);
  AddClass(&model, 17, {unitNear(1)}, kRRNoMark, RRLanguageBit(3));

  struct Case {
    int16_t position, language;
  };
  for (const Case& c : {Case{0, 0}, Case{2, 0}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << ", language " << c.language);
    std::vector<float> got(model.classes.size(), 123);
    RRClassDistances(RRMakeScorer(model), features.data(), c.position, c.language, 0, 0, got.data());
    ExpectSameBits(PlainDistances(model, features.data(), c.position, c.language), got);
    EXPECT_EQ(0.0f, got[5]);
    EXPECT_EQ(c.position == 2, got[6] >= 0);
    EXPECT_EQ(c.position == 3, got[7] >= 0);
    EXPECT_EQ(c.language == 3, got[8] >= 0);
    // The unit nearer in all is the one far in its first features.
    RRModel evenOnly;
    AddClass(&evenOnly, 18, {even});
    float evenDistance = -1;
    RRClassDistances(RRMakeScorer(evenOnly), features.data(), c.position, c.language, 0, 0, &evenDistance);
    EXPECT_LT(got[4], evenDistance);
    EXPECT_GT(got[4], 0.9f * evenDistance);
  }
}

}  // namespace
