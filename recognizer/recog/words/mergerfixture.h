// Test fixture of the word merger: lines of words with one result each
// (text, confidence, kind, speller flag, position types) over characters
// read as the text's characters, and WORD_MAKER a fake that leaves the
// joined readings as they are.
#pragma once
#include <string>
#include <vector>

#include "recognizer/recog/words/wordfixture.h"
#include "recognizer/recog/words/wordmaker.h"
#include "recognizer/recog/words/wordmerger.h"
#include "recognizer/testks/fakeks.h"

struct Spec {
  std::string text;
  int16_t left;
  int32_t confidence = 80;
  int32_t kind = kWordLower;
  uint8_t spells = 0;
  std::vector<int32_t> types = {};
};

class WordMergerTest : public WordTest {
 protected:
  void SetUp() override {
    WordTest::SetUp();
    // WORD_MAKER records its runs and leaves the joined readings as they are.
    ASSERT_TRUE(RegisterFakeKS(kWordMakerKSId, "trace"));
  }
  // A line of criterion 20 (seven times: 140) with these words, one
  // character of 10 pixels per text character, 2 pixels apart.
  kwTextLine* LineOf(const std::vector<Spec>& specs, int16_t criterion = 20, int16_t pitch = 0) {
    kwTextLine* line = Line(kwRect(top_, static_cast<int16_t>(top_ + 40), 0, 30000), 20, 30, criterion);
    top_ = static_cast<int16_t>(top_ + 60);
    line->pitch = pitch;
    for (const Spec& s : specs) Read(line, s);
    return line;
  }
  KW_WORD* Read(kwTextLine* line, const Spec& s) {
    std::vector<CharReadings> chars;
    for (char c : s.text) chars.push_back({{std::string(1, c), 90}});
    KW_WORD* w = Word(line, s.left, chars, 10, std::vector<int16_t>(s.text.size(), 2));
    auto* r = new (PoolGlobals().bbPool) kwWordResult(20, s.confidence);
    EXPECT_EQ(r->SetString(s.text.c_str()), kStatusOk);
    r->SetKind(s.kind);
    r->SetWordSpells(s.spells);
    if (!s.types.empty()) {
      EXPECT_EQ(r->SetPositionTypes(s.types.data(), static_cast<int16_t>(s.types.size())), kStatusOk);
    }
    EXPECT_EQ(w->AddKSEntry(r), kStatusOk);
    return w;
  }
  static std::vector<std::string> Texts(kwBBO* line) {
    std::vector<std::string> out;
    const kwBBOList& words = line->GetChildren();
    for (const kwBBOList::Node* x = words.FirstNode(); x != kwBBOList::EndNode(); x = x->forward[0])
      out.push_back(Text(x->object));
    return out;
  }
  static kwBBO* Nth(kwBBO* line, int32_t i) { return line->GetChildren().ItemAt(i); }
  kwWordMergerKS& Merger() {
    if (!ks_) {
      ks_ = new kwWordMergerKS();
      EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    }
    return *ks_;
  }
  void TearDown() override {
    delete ks_;
    WordTest::TearDown();
  }
  int16_t top_ = 100;
  kwWordMergerKS* ks_ = nullptr;
};

// A text of these character codes.
inline std::string Q(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}
