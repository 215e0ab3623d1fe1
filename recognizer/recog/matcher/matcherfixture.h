// The character matcher's test fixture: a match file of templates, glyph
// shapes as row runs, and requests for characters of a word on the
// blackboard, read by another recognizer or not at all.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/matcher/charmatcher.h"
#include "recognizer/recog/matcher/matchdb.h"
#include "recognizer/recog/matcher/prototype.h"
#include "recognizer/testks/archivemaker.h"
#include "recognizer/testks/datafoldertest.h"
#include "recognizer/testks/inkedchar.h"

namespace matchertest {

using Runs = std::vector<std::pair<int16_t, int16_t>>;
constexpr int32_t kReader = 27;

// A match file of templates for the characters, every tolerance base b.
inline std::string MatchFile(const std::string& chars, float base = 40.0f, int16_t countOverride = -1) {
  std::string out(2, '\0');
  const int16_t count = countOverride >= 0 ? countOverride : static_cast<int16_t>(chars.size() + 2);
  out[0] = static_cast<char>(count & 0xFF);
  out[1] = static_cast<char>((count >> 8) & 0xFF);
  for (char c : chars) {
    MatchFileRecord r;
    r.code = static_cast<uint8_t>(c);
    for (float& b : r.base) b = base;
    r.kept[0] = static_cast<uint8_t>(c);
    uint8_t bytes[kMatchRecordBytes];
    EncodeMatchRecord(r, bytes);
    out.append(reinterpret_cast<const char*>(bytes), kMatchRecordBytes);
  }
  return out;
}

// A ring of the size: an o.
inline Runs Ring(int16_t left, int16_t size, int16_t thickness) {
  Runs runs;
  for (int16_t r = 0; r < size; ++r) {
    if (r < thickness || r >= size - thickness)
      runs.push_back({left, static_cast<int16_t>(left + size)});
    else
      runs.push_back({left, static_cast<int16_t>(left + thickness)});
  }
  return runs;
}

class CharMatcherTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    RegisterCharMatcherKnowledgeSources();
    region_ = new kwRegion(BBO_TEXT_REGION, kwRect(0, 1000, 0, 2000));
    ASSERT_TRUE(TheBlackboard().AddRoot(region_));
    line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 100, 0, 2000));
    ASSERT_TRUE(TheBlackboard().AddChild(line_, region_));
    word_ = new KW_WORD(BBO_WORD, kwRect(0, 100, 0, 2000));
    ASSERT_TRUE(TheBlackboard().AddChild(word_, line_));
  }
  void TearDown() override {
    requests_.clear();
    matcher_.reset();
    DataFolderTest::TearDown();
  }
  void Start(const std::string& chars = "sMmYLAcEIDNoUZBaedniyxOl0") {
    home_.Write("data/scrivserve.db", MakeArchive({{"match.db", MatchFile(chars)}}));
    matcher_ = std::make_unique<kwCharMatcherKS>();
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_NE(matcher_->database, nullptr);
  }
  // A request for a character of the runs in a box at the column, read by
  // another recognizer as code (unless 0) with the confidence.
  kwCandidateList& Request(const Runs& runs, int16_t width, char code, int16_t confidence, int32_t ksId = kReader) {
    const auto left = static_cast<int16_t>(next_);
    next_ += width + 10;
    Runs placed;
    for (const auto& r : runs) placed.push_back({static_cast<int16_t>(r.first + left), static_cast<int16_t>(r.second + left)});
    KW_CHAR* c = InkedChar(word_, kwRect(10, static_cast<int16_t>(10 + runs.size()), left,
                                         static_cast<int16_t>(left + width)), placed);
    return Ask(*c, code, confidence, ksId);
  }
  // The same for a character drawn as a picture ('#' for ink) in a box of its size.
  kwCandidateList& Request(const std::vector<std::string>& picture, char code, int16_t confidence,
                           int32_t ksId = kReader) {
    const auto left = static_cast<int16_t>(next_);
    const auto width = static_cast<int16_t>(picture.empty() ? 0 : picture[0].size());
    next_ += width + 10;
    KW_CHAR* c = PicturedChar(word_, kwRect(10, static_cast<int16_t>(10 + picture.size()), left,
                                            static_cast<int16_t>(left + width)), picture);
    return Ask(*c, code, confidence, ksId);
  }
  kwCandidateList& Ask(KW_CHAR& c, char code, int16_t confidence, int32_t ksId) {
    requests_.push_back(std::make_unique<kwCandidateList>());
    kwCandidateList& r = *requests_.back();
    EXPECT_EQ(r.SetFromChar(c), kStatusOk);
    r.fontIndex = -1;
    if (code) {
      const int32_t cls = CharToClassIndex(static_cast<uint8_t>(code));
      EXPECT_EQ(r.AddCandidate(ksId, confidence, 1, &cls, nullptr, 1), kStatusOk);
    }
    return r;
  }
  static char Best(kwCandidateList& r) {
    kwCharResult* first = r.FirstResult();
    return first && first->GetCount() > 0 ? static_cast<char>(ClassIndexToChar(first->GetShapes()[0])) : 0;
  }
  // The shape learned as the code, and a new font whose only sample of the code is it.
  kwFontRecord* LearnedInFont(const Runs& runs, int16_t width, char code) {
    kwCandidateList& teach = Request(runs, width, code, 95);
    EXPECT_EQ(matcher_->Learn(teach), kStatusOk);
    kwFontRecord* font = nullptr;
    EXPECT_EQ(DocumentFontTable().AddFont(&font), kStatusOk);
    if (font) {
      EXPECT_EQ(font->AddCharSample(static_cast<uint8_t>(code), width, 24, 100, teach.matchRef), kStatusOk);
    }
    return font;
  }
  kwCharPrototype* Head(char code) const {
    const int16_t b = matcher_->database->BucketOf(static_cast<uint8_t>(code));
    return b >= 0 ? matcher_->database->buckets[b] : nullptr;
  }

  kwRegion* region_ = nullptr;
  kwTextLine* line_ = nullptr;
  KW_WORD* word_ = nullptr;
  int32_t next_ = 0;
  std::unique_ptr<kwCharMatcherKS> matcher_;
  std::vector<std::unique_ptr<kwCandidateList>> requests_;
};

}  // namespace matchertest
