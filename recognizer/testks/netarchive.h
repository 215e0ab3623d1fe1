// Test fixture of the neural nets: the data folder a test folder whose
// archive holds the 18 nets, a test feature stage and the class table.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/recog/classtable.h"
#include "recognizer/recog/netengine.h"
#include "recognizer/testks/netfilemaker.h"
#include "recognizer/testks/datafoldertest.h"

// Ranking nets until a test sets others.
class NetArchiveTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    InstallCharClassTable();
    SetNetFeatureSource(&features_);
    for (int32_t i = 0; i < kNetCount; ++i) SetNet(i, RankingNet(86, 5, {60, 61, 62, 63, 64}));
    SetNet(17, RankingNet(6, 3, {1, 0, 2}));
  }
  void SetNet(int32_t i, const TestNet& n) {
    members_[kNetMembers[i].description] = n.Description();
    members_[kNetMembers[i].weights] = n.Weights();
    if (kNetMembers[i].confidence) members_[kNetMembers[i].confidence] = n.Confidences();
  }
  void WriteArchive() {
    std::vector<std::pair<std::string, std::string>> list(members_.begin(), members_.end());
    home_.Write("data/scrivserve.db", MakeArchive(list));
  }
  // The codes of each result, in order.
  static std::vector<std::vector<int32_t>> Codes(const kwNNEngine& e) {
    std::vector<std::vector<int32_t>> out;
    for (int16_t i = 0; i < e.GetResultCount(); ++i) {
      const kwCharResult& r = e.GetResult(i);
      out.emplace_back(r.GetShapes(), r.GetShapes() + r.GetCount());
    }
    return out;
  }
  static std::vector<std::vector<int32_t>> Readings(int32_t recognizerClass) {
    const auto* table = dynamic_cast<const kwCharClassTable*>(TheBlackboard().GetResource(0));
    std::vector<std::vector<int32_t>> out;
    const kwCharClassEntry& entry = table->GetEntry(recognizerClass);
    for (int16_t t = 0; t < entry.GetCount(); ++t)
      out.emplace_back(entry.GetCodes()[t].values, entry.GetCodes()[t].values + entry.GetCodes()[t].count);
    return out;
  }

  TestFeatures features_;
  std::map<std::string, std::string> members_;
  uint32_t glyph_[kGlyphRows] = {0x0F000000u, 0x0F000000u};
};

