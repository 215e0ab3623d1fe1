// Test and benchmark helper: the three data files of a test-written net
// (the description, the weights of any of the four types and the
// confidences) and a feature stage whose values the caller sets.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/recog/netfeatures.h"
#include "recognizer/testks/archivemaker.h"

struct TestNet {
  int16_t type = 2;
  int16_t nFeatures = 10;
  int16_t nIn = 4;
  int16_t nOut = 3;
  int16_t nUnits = 2;
  int16_t nGroups = 2;
  int16_t nRes = 3;
  int16_t nClasses = 5;
  int32_t netId = 0x1234;
  int16_t idCheck = 1;
  int32_t weightIdLow = 0x00ABCDE;  // the low 28 bits of the weight id
  std::vector<int16_t> groupThresholds = {74, 0};
  // Value v falls into bucket k - 8 of the first t_k >= v: -90, -78, ..., 90 (steps of 12).
  std::vector<int16_t> quantThresholds = {-90, -78, -66, -54, -42, -30, -18, -6, 6, 18, 30, 42, 54, 66, 78, 90};
  std::vector<int16_t> featureIndex = {2, 5, 7, 9};
  // Class to output; 255: not in the net.
  std::vector<int16_t> classMap = {1, 255, 0, 2, 0};
  // weights[output][unit][input] (type 4: [output][0][input]); biases[group][output][unit].
  std::vector<std::vector<std::vector<double>>> weights;
  std::vector<std::vector<std::vector<double>>> biases;
  // The confidence file: row starts and the pair table (four values an entry); none when empty.
  std::vector<int16_t> rowStarts;
  std::vector<int16_t> pairs;
  int32_t confWeightIdLow = -1;  // the low 28 bits of the confidence file's weight id; -1: the weight file's
  int16_t confTypeId = 3;
  int16_t weightTypeByte = -1;   // -1: 0x10 + type

  static void Put16(std::string* s, int32_t v) { PutLE(s, static_cast<uint32_t>(v) & 0xFFFF, 2); }
  static void Put32(std::string* s, int32_t v) { PutLE(s, static_cast<uint32_t>(v), 4); }
  static void PutFloat(std::string* s, double v) {
    float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    PutLE(s, u, 4);
  }
  static void At(std::string* s, size_t offset, int16_t v) {
    if (s->size() < offset + 2) s->resize(offset + 2, '\0');
    (*s)[offset] = static_cast<char>(v & 0xFF);
    (*s)[offset + 1] = static_cast<char>((v >> 8) & 0xFF);
  }

  std::string Description() const {
    std::string d(1000, '\0');
    int16_t counts[8] = {nFeatures, nIn, nOut, nUnits, nGroups, nRes, 0, nClasses};
    for (int i = 0; i < 8; ++i) At(&d, 20 + 2 * i, counts[i]);
    std::string id;
    Put32(&id, netId);
    d.replace(90, 4, id);
    At(&d, 94, idCheck);
    for (size_t g = 0; g < groupThresholds.size(); ++g) At(&d, 100 + 2 * g, groupThresholds[g]);
    for (size_t k = 0; k < quantThresholds.size(); ++k) At(&d, 200 + 2 * k, quantThresholds[k]);
    if (nIn < nFeatures)
      for (size_t i = 0; i < featureIndex.size(); ++i) At(&d, 300 + 2 * i, featureIndex[i]);
    if (nOut < nClasses)
      for (size_t c = 0; c < classMap.size(); ++c) At(&d, 1000 + 2 * c, classMap[c]);
    return d;
  }

  int32_t WeightId() const {
    int32_t top = weightTypeByte >= 0 ? weightTypeByte : 0x10 + type;
    return static_cast<int32_t>((static_cast<uint32_t>(top) << 24) | (static_cast<uint32_t>(weightIdLow) & 0x0FFFFFFF));
  }

  std::string Weights() const {
    std::string w;
    Put16(&w, nIn);
    Put16(&w, nOut);
    Put16(&w, nUnits);
    Put16(&w, nGroups);
    auto weight = [&](int o, int u, int i) { return o < nOut ? weights[o][u][i] : 0.0; };
    if (type == 4) {
      for (int k = 0; k < (nOut + 1) / 2; ++k)
        for (int i = 0; i < nIn; ++i) {
          Put16(&w, static_cast<int32_t>(weight(2 * k, 0, i)));
          Put16(&w, static_cast<int32_t>(weight(2 * k + 1, 0, i)));
        }
      for (int g = 0; g < nGroups; ++g)
        for (int o = 0; o < nOut; ++o) Put16(&w, static_cast<int32_t>(biases[g][o][0]));
    } else {
      for (int o = 0; o < nOut; ++o) {
        if (type == 3) {
          for (int k = 0; k < nUnits / 2; ++k)
            for (int i = 0; i < nIn; ++i) {
              Put16(&w, static_cast<int32_t>(weight(o, 2 * k, i)));
              Put16(&w, static_cast<int32_t>(weight(o, 2 * k + 1, i)));
            }
        } else {
          for (int u = 0; u < nUnits; ++u)
            for (int i = 0; i < nIn; ++i) type == 1 ? PutFloat(&w, weight(o, u, i)) : Put16(&w, static_cast<int32_t>(weight(o, u, i)));
        }
      }
      for (int table = 0; table < (type == 1 ? 2 : 1); ++table)
        for (int g = 0; g < nGroups; ++g)
          for (int o = 0; o < nOut; ++o)
            for (int u = 0; u < nUnits; ++u) type == 1 ? PutFloat(&w, biases[g][o][u]) : Put16(&w, static_cast<int32_t>(biases[g][o][u]));
    }
    if (idCheck == 1) {
      Put32(&w, netId);
      Put32(&w, WeightId());
      Put16(&w, type == 1 ? 0 : 1);
    } else {
      // The type byte stands 3 bytes before the end.
      int32_t top = weightTypeByte >= 0 ? weightTypeByte : 0x10 + type;
      w += std::string("\0\0", 2);
      w.push_back(static_cast<char>(top));
      w += std::string("\0\0", 2);
    }
    return w;
  }

  std::string Confidences() const {
    std::string c;
    Put16(&c, static_cast<int32_t>(pairs.size()));
    for (int16_t r : rowStarts) Put16(&c, r);
    for (int16_t p : pairs) Put16(&c, p);
    if (idCheck == 1) {
      Put32(&c, netId);
      // The low 28 bits repeat the weight id's, the type's four bits among them.
      uint32_t low = confWeightIdLow >= 0 ? static_cast<uint32_t>(confWeightIdLow) : static_cast<uint32_t>(WeightId());
      Put32(&c, static_cast<int32_t>(0x30000000u | (low & 0x0FFFFFFF)));
      Put16(&c, confTypeId);
    }
    return c;
  }
};

// A net whose scores do not depend on its one input: the ranked classes
// score 9000, 1000, 0, -100 and -200, every other -5000. Without pairs in
// its table its confidences are 85, 8 and 6 (margins 8000 and 1000 at
// the scale 6000), then 0.
inline TestNet RankingNet(int16_t nOut, int16_t nRes, const std::vector<int16_t>& ranked) {
  TestNet n;
  n.type = 2;
  n.nFeatures = 1;
  n.nIn = 1;
  n.nOut = n.nClasses = nOut;
  n.nUnits = 1;
  n.nGroups = 1;
  n.nRes = nRes;
  n.groupThresholds = {0};
  n.featureIndex.clear();
  n.classMap.clear();
  n.weights.assign(static_cast<size_t>(nOut), {{0}});
  n.biases.assign(1, std::vector<std::vector<double>>(static_cast<size_t>(nOut), {-5000}));
  const double scores[5] = {9000, 1000, 0, -100, -200};
  for (size_t r = 0; r < ranked.size() && r < 5; ++r) n.biases[0][static_cast<size_t>(ranked[r])][0] = scores[r];
  n.rowStarts.assign(static_cast<size_t>(nOut), 0);
  n.pairs = {99, 0, 0, 0};
  return n;
}

// The feature stage of the tests: feature n has value values[n].
class TestFeatures : public kwNetFeatureSource {
 public:
  Status Prepare(const uint32_t* rows) override {
    ++prepared;
    std::memcpy(glyph, rows, sizeof glyph);
    if (blankAfterPreparation) std::memset(glyph, 0, sizeof glyph);
    return prepareStatus;
  }
  const uint32_t* GlyphRows() const override { return glyph; }
  int16_t FeatureCount() const override { return static_cast<int16_t>(values.size()); }
  Status Feature(int16_t number, int16_t* value) override {
    if (number == failingFeature) return kStatusLimit;
    *value = values[static_cast<size_t>(number)];
    return kStatusOk;
  }

  std::vector<int16_t> values = std::vector<int16_t>(260, 0);
  uint32_t glyph[kGlyphRows] = {0x40000000u};
  int32_t prepared = 0;
  Status prepareStatus = kStatusOk;
  bool blankAfterPreparation = false;
  int16_t failingFeature = -1;
};

