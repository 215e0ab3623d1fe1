// Test fixture of word recognition: a 300 dpi page with a text region and
// text lines on the blackboard, words whose characters carry scripted
// readings (each a text of candidate characters and a confidence), and a
// speller over a small dictionary written into the test's data folder.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/speller.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/recenv.h"

// One reading of a character: its candidate characters ("" an empty
// reading; "~" before the rest: the reading also covers the next
// character), the confidence and optional position types.
struct Reading {
  std::string text;
  int32_t confidence;
  std::vector<int32_t> types = {};
  int32_t coversNext = 0;
};
using CharReadings = std::vector<Reading>;

class WordTest : public RecTest {
 public:
  void SetUp() override {
    RecTest::SetUp();
    data_ = home_.At("data");
    setenv("QUORINTH_DATA", data_.c_str(), 1);
    ResetRecognizerState();
    ASSERT_EQ(BStartup(), kStatusOk);
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    page_ = new (PoolGlobals().bbPool) kwPageBBO(BBO_PAGE, kwRect(0, 3300, 0, 2550));
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
    region_ = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 3300, 0, 2550));
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(region_, page_));
  }
  void TearDown() override {
    TheBlackboard().CloseSpeller();
    FreeKSCache();
    TheBlackboard().Clear();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    unsetenv("QUORINTH_DATA");
    RecTest::TearDown();
  }
  // A dictionary of these words as the job language's (useng), and the speller opened on it.
  void OpenDictionary(const std::vector<std::string>& words, int32_t language = 1) {
    std::ofstream aff(data_ + "/words.aff");
    aff << "SET ISO8859-1\nTRY esiantrolcdugmphbyfvkw\n";
    std::ofstream dic(data_ + "/words.dic");
    dic << words.size() << "\n";
    for (const std::string& w : words) dic << w << "\n";
    aff.close();
    dic.close();
    for (const char* lang : {"ukeng", "useng", "dutch"}) {
      std::ofstream ndx(data_ + "/" + lang + ".ndx");
      ndx << "words\n";
    }
    SetSpellerLanguage(language);
    ASSERT_EQ(TheBlackboard().OpenSpeller(), kStatusOk);
  }
  // A text line of the region at the row band, with its metrics.
  kwTextLine* Line(const kwRect& box, int16_t xHeight = 20, int16_t capHeight = 30, int16_t spacing = -1) {
    auto* l = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, box);
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    l->SetBaseLine(box.bottom);
    l->capHeight = capHeight;
    l->xHeight = xHeight;
    if (spacing > 0) l->SetWordSpacingCriteria(spacing);
    EXPECT_TRUE(TheBlackboard().AddChild(l, region_));
    return l;
  }
  // A word of the line starting at left: one character per entry, each
  // width wide and gap apart (gaps[i] before character i + 1 when given).
  KW_WORD* Word(kwBBO* line, int16_t left, const std::vector<CharReadings>& chars, int16_t width = 20,
                std::vector<int16_t> gaps = {}) {
    const kwRect& lb = line->Position();
    int16_t x = left;
    std::vector<kwRect> boxes;
    for (size_t i = 0; i < chars.size(); ++i) {
      boxes.emplace_back(lb.top, lb.bottom, x, static_cast<int16_t>(x + width));
      x = static_cast<int16_t>(x + width + (i < gaps.size() ? gaps[i] : 2));
    }
    kwRect box(lb.top, lb.bottom, left, static_cast<int16_t>(boxes.empty() ? left + 1 : boxes.back().right));
    auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, box);
    EXPECT_TRUE(TheBlackboard().AddChild(w, line));
    for (size_t i = 0; i < chars.size(); ++i) {
      auto* c = new (PoolGlobals().bbPool) KW_CHAR(boxes[i]);
      EXPECT_TRUE(TheBlackboard().AddChild(c, w));
      for (const Reading& r : chars[i]) AddReading(*c, r);
    }
    return w;
  }
  // A word whose characters each have one reading of the text's character at the confidence.
  KW_WORD* Plain(kwBBO* line, int16_t left, const std::string& text, int32_t confidence = 95, int16_t gap = 2) {
    std::vector<CharReadings> chars;
    for (char c : text) chars.push_back({Reading{std::string(1, c), confidence}});
    return Word(line, left, chars, 20, std::vector<int16_t>(text.size(), gap));
  }
  static void AddReading(KW_CHAR& c, const Reading& r) {
    auto* result = new (PoolGlobals().bbPool) kwCharResult(28, r.confidence);
    std::vector<int32_t> codes;
    if (r.text.empty()) codes.push_back(kCandidateSeparator);
    for (char ch : r.text) codes.push_back(CharToClassIndex(static_cast<unsigned char>(ch)));
    for (int32_t k = 0; k < r.coversNext; ++k) codes.push_back(kCandidateEnd);
    ASSERT_EQ(result->SetCandidates(codes.data(), nullptr, static_cast<int16_t>(codes.size())), kStatusOk);
    if (!r.types.empty()) {
      std::vector<int32_t> types = r.types;
      types.resize(codes.size(), 0);
      ASSERT_EQ(result->SetPositionTypes(types.data()), kStatusOk);
    }
    // A reading the line geometry has already scored: the word rules see its confidence as given.
    result->SetFresh(false);
    ASSERT_EQ(c.AddKSEntry(result), kStatusOk);
  }
  static kwWordResult* Entry(kwBBO* word, int32_t i) { return dynamic_cast<kwWordResult*>(word->GetKSEntry(i)); }
  static std::string Text(kwBBO* word, int32_t i = 0) {
    kwWordResult* r = Entry(word, i);
    return r ? r->GetString().GetText() : "<none>";
  }
  static int32_t EntryCount(kwBBO* word) { return word->GetKSTable() ? word->GetKSTable()->GetCount() : 0; }

  std::string data_;
  kwPageBBO* page_ = nullptr;
  kwRegion* region_ = nullptr;
};
