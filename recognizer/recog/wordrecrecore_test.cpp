#include "recognizer/recog/wordrecrecore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/charrecrecore.h"
#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/rrfixture.h"
#include "recognizer/recog/core/scoredfixture.h"


namespace {
namespace QUOR_UNITY_ID {

// One engine character of a scripted reading: its code, certainty and columns of the word image.
struct EngineChar {
  char code;
  int16_t certainty;
  int16_t left, right;
};

// A scripted engine in the one-word mode: what it answers, and what it was handed.
struct ScriptedWordEngine {
  uint16_t rowsCode = kRecoreOk;
  uint16_t recognizeCode = kRecoreOk;
  int16_t answerCount = 1;
  std::string text;
  std::vector<RecoreCharRecord> chars;
  std::vector<RecoreSegment> segments;
  RecoreAnswer answer{};
  std::vector<std::string> calls;
  std::vector<int16_t> zone;
  std::vector<std::vector<uint8_t>> rows;
  int16_t width = 0;
};

ScriptedWordEngine& Engine() {
  static ScriptedWordEngine engine;
  return engine;
}

uint16_t Open(uint16_t* h) {
  *h = 3;
  return Engine().calls.push_back("open"), kRecoreOk;
}
uint16_t Mode(uint16_t, int16_t) { return Engine().calls.push_back("mode"), kRecoreOk; }
uint16_t Languages(uint16_t, int32_t) { return Engine().calls.push_back("languages"), kRecoreOk; }
uint16_t Choices(uint16_t, int16_t) { return Engine().calls.push_back("choices"), kRecoreOk; }
uint16_t CharMode(uint16_t, int16_t) { return Engine().calls.push_back("charmode"), kRecoreOk; }
uint16_t Resolution(uint16_t, int16_t) { return Engine().calls.push_back("dpi"), kRecoreOk; }
uint16_t Rows(uint16_t, uint8_t* const* rows, int16_t n, uint16_t bytes) {
  Engine().rows.clear();
  for (int16_t r = 0; r < n; ++r) Engine().rows.emplace_back(rows[r], rows[r] + bytes);
  Engine().calls.push_back("rows");
  return Engine().rowsCode;
}
uint16_t Size(uint16_t, int16_t w, int16_t) {
  Engine().width = w;
  return Engine().calls.push_back("size"), kRecoreOk;
}
uint16_t Zone(uint16_t, const int16_t* zone, int16_t kind) {
  Engine().zone.assign(zone, zone + 4);
  Engine().zone.push_back(kind);
  return Engine().calls.push_back("zone"), kRecoreOk;
}
uint16_t ZoneOption(uint16_t, int16_t, int16_t) { return Engine().calls.push_back("option"), kRecoreOk; }
uint16_t ZoneChoices(uint16_t, int16_t, int16_t) { return Engine().calls.push_back("zonechoices"), kRecoreOk; }
uint16_t Read(uint16_t) {
  Engine().calls.push_back("recognize");
  return Engine().recognizeCode;
}
uint16_t Answers(uint16_t, int16_t* count, RecoreAnswer** answers) {
  ScriptedWordEngine& e = Engine();
  e.calls.push_back("answers");
  e.answer = RecoreAnswer{e.text.data(), e.chars.data(), nullptr, e.segments.data(), static_cast<int16_t>(e.text.size()),
                          static_cast<int16_t>(e.segments.size()), 0};
  *count = e.answerCount;
  *answers = &e.answer;
  return kRecoreOk;
}
uint16_t Release(uint16_t, int16_t, RecoreAnswer*) { return Engine().calls.push_back("release"), kRecoreOk; }
uint16_t Close(uint16_t) { return Engine().calls.push_back("close"), kRecoreOk; }

const RecoreCalls kScripted = {Open, Mode, Languages, Choices,   CharMode, Resolution, Rows,  Size,
                               Zone, ZoneOption, ZoneChoices, Read, Answers,  Release,    Close};

// The reading of one segment of the characters.
void Script(const std::vector<EngineChar>& chars) {
  ScriptedWordEngine& e = Engine();
  e.text.clear();
  e.chars.clear();
  for (const EngineChar& c : chars) {
    e.text.push_back(c.code);
    e.chars.push_back(RecoreCharRecord{c.certainty, c.left, c.right});
  }
  e.segments = {RecoreSegment{chars.empty() ? int16_t(0) : chars.back().right, 0, static_cast<int16_t>(chars.size())}};
}

class WordRecRecoreTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    Engine() = ScriptedWordEngine();
    SetRecoreCalls(&kScripted);
  }
  void TearDown() override {
    SetRecoreCalls(nullptr);
    RRTest::TearDown();
  }
  // A word at left 100, top 40 (baseline 60) in a text line of a text region.
  KW_WORD* RegionWord(int16_t width = 100) {
    auto* region = new kwRegion(BBO_TEXT_REGION, kwRect(0, 400, 0, 2000));
    EXPECT_TRUE(TheBlackboard().AddRoot(region));
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(40, 64, 100, static_cast<int16_t>(100 + width)));
    EXPECT_TRUE(TheBlackboard().AddChild(line, region));
    auto* word = new KW_WORD(BBO_WORD, kwRect(40, 64, 100, static_cast<int16_t>(100 + width)));
    word->SetBaseline(60);
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return word;
  }
  // A CHAR of ink columns [left, right) of the word, rows 44 to 60.
  static KW_CHAR* Box(KW_WORD* word, int16_t left, int16_t right) {
    return Drawn(word, 44, left, Block(16, right - left));
  }
  // Each result's codes as characters ('-' for a covered box, '?' for -3).
  static std::vector<std::string> Texts(KW_CHAR& c, int32_t ksId = kWordRecRecoreId) {
    std::vector<std::string> out;
    for (kwCharResult* r : Results(c)) {
      if (r->GetKSId() != ksId) continue;
      std::string t;
      for (int16_t i = 0; i < r->GetCount(); ++i) {
        const int32_t s = r->GetShapes()[i];
        t.push_back(s == -2 ? '-' : s == -3 ? '?' : static_cast<char>(ClassCharCode(s)));
      }
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(WordRecRecoreTest, TheEngineIsSetUpAndHandedTheWordInItsCallOrder) {
  KW_WordRecRecore ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_TRUE(ks.IsOpen());
  KW_WORD* word = RegionWord();
  Box(word, 110, 118);
  Script({{'x', 3, 10, 17}});
  ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
  const std::vector<std::string> expected = {"open",   "mode",   "languages",   "choices",   "charmode", "dpi",
                                             "rows",   "size",   "zone",        "option",    "zonechoices",
                                             "recognize", "answers", "release"};
  EXPECT_EQ(Engine().calls, expected);
  // 100 columns: 13 bytes a row; 24 rows and two white ones above and below.
  EXPECT_EQ(Engine().zone, (std::vector<int16_t>{0, 0, 103, 27, 1}));
  ASSERT_EQ(Engine().rows.size(), 28u);
  // Ink of columns 10 to 17 at rows 4 + 2 to 19 + 2, most significant bit first.
  EXPECT_EQ(Engine().rows[1], std::vector<uint8_t>(13, 0));
  EXPECT_EQ(Engine().rows[6][1], 0x3f);
  EXPECT_EQ(Engine().rows[6][2], 0xc0);
  EXPECT_EQ(Engine().rows[5][1], 0);
  EXPECT_EQ(Engine().rows[22][1], 0);
  EXPECT_EQ(Engine().rows[21][1], 0x3f);

  // Not a word, and a word outside any text region.
  KW_CHAR loose(kwRect(0, 10, 0, 10), 0);
  EXPECT_EQ(ks.RunOnBBO(&loose), kStatusWrongObject);
  KW_WordRecRecore other;
  auto* bare = new KW_WORD(BBO_WORD, kwRect(0, 20, 0, 40));
  ASSERT_TRUE(TheBlackboard().AddRoot(bare));
  EXPECT_EQ(other.RunOnBBO(bare), kStatusWrongObject);
}

TEST_F(WordRecRecoreTest, RowStorageInlineOrPerRow) {
  KW_WordRecRecore ks;
  ASSERT_EQ(ks.MakeWordRows(kwRect(0, 30, 0, 100)), kStatusOk);
  EXPECT_EQ(ks.BytesPerRow(), 13);
  EXPECT_EQ(ks.RowCount(), 34);
  EXPECT_FALSE(ks.RowsAllocated());
  EXPECT_FALSE(ks.TableAllocated());
  // The 34 rows one after another: 442 bytes of the built-in buffer.
  EXPECT_EQ(ks.RowTable()[33] - ks.RowTable()[0], 33 * 13);

  ASSERT_EQ(ks.MakeWordRows(kwRect(0, 200, 0, 800)), kStatusOk);
  EXPECT_EQ(ks.BytesPerRow(), 100);
  EXPECT_EQ(ks.RowCount(), 204);
  EXPECT_TRUE(ks.RowsAllocated());
  EXPECT_TRUE(ks.TableAllocated());
  for (int16_t r = 0; r < ks.RowCount(); ++r)
    for (int16_t b = 0; b < ks.BytesPerRow(); ++b) ASSERT_EQ(ks.RowTable()[r][b], 0);

  // A row that cannot be had frees what was taken and says so.
  for (int32_t n : {1, 2, 100, 205}) {
    PoolFailNthAllocation(PoolGlobals().ksPool, n);
    EXPECT_EQ(ks.MakeWordRows(kwRect(0, 200, 0, 800)), kStatusNoMemory) << n;
    EXPECT_EQ(ks.RowCount(), 0);
    EXPECT_FALSE(ks.RowsAllocated());
    EXPECT_FALSE(ks.TableAllocated());
  }
  PoolFailNthAllocation(PoolGlobals().ksPool, 0);

  // A box whose right edge lies left of its left edge is left alone, before the engine sees it.
  EXPECT_EQ(ks.MakeWordRows(kwRect(0, 30, 50, 10)), kStatusLimit);
  auto* region = new kwRegion(BBO_TEXT_REGION, kwRect(0, 400, 0, 2000));
  ASSERT_TRUE(TheBlackboard().AddRoot(region));
  auto* word = new KW_WORD(BBO_WORD, kwRect(40, 64, 150, 100));
  ASSERT_TRUE(TheBlackboard().AddChild(word, region));
  EXPECT_EQ(ks.RunOnBBO(word), kStatusOk);
  EXPECT_EQ(std::count(Engine().calls.begin(), Engine().calls.end(), "rows"), 0);
}

TEST_F(WordRecRecoreTest, EngineAnswersMapToStatuses) {
  struct Case {
    uint16_t rowsCode, recognizeCode;
    Status expected;
  };
  const Case cases[] = {{kRecoreOk, kRecoreNoInk, kStatusOk},          {kRecoreOk, kRecoreFailed, kStatusOk},
                        {kRecoreOk, kRecoreNoMemory, kStatusNoMemory}, {kRecoreOk, 91, kStatusNoMemory},
                        {kRecoreOk, 77, kStatusResourceFailed},        {kRecoreBadImage, kRecoreOk, kStatusOk},
                        {kRecoreTooMany, kRecoreOk, kStatusNoMemory},  {91, kRecoreOk, kStatusResourceFailed}};
  for (const Case& c : cases) {
    KW_WordRecRecore ks;
    KW_WORD* word = RegionWord();
    KW_CHAR* x = Box(word, 110, 118);
    Engine().rowsCode = c.rowsCode;
    Engine().recognizeCode = c.recognizeCode;
    Script({{'x', 3, 10, 17}});
    EXPECT_EQ(ks.RunOnBBO(word), c.expected) << c.rowsCode << " " << c.recognizeCode;
    EXPECT_TRUE(Texts(*x).empty());
  }
}

TEST_F(WordRecRecoreTest, EngineCharactersLineUpWithTheWordsCharacters) {
  KW_WordRecRecore ks;
  {
    // One engine character per CHAR.
    KW_WORD* word = RegionWord();
    KW_CHAR* r = Box(word, 110, 116);
    KW_CHAR* n = Box(word, 117, 125);
    Script({{'r', 3, 10, 15}, {'n', 3, 17, 24}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_EQ(Texts(*r), std::vector<std::string>{"r"});
    EXPECT_EQ(Texts(*n), std::vector<std::string>{"n"});
    // 90 as read, re-scored by the line geometry with every check passing: 89.
    EXPECT_EQ(Results(*r)[0]->GetConfidence(), 89);
  }
  {
    // An m read over the r and the n: the m on the r, the n's box covered.
    KW_WORD* word = RegionWord();
    KW_CHAR* r = Box(word, 110, 116);
    KW_CHAR* n = Box(word, 117, 125);
    Script({{'m', 2, 10, 24}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_EQ(Texts(*r), std::vector<std::string>{"m-"});
    EXPECT_TRUE(Texts(*n).empty());
    EXPECT_EQ(Results(*r)[0]->GetConfidence(), 70);
  }
  {
    // One CHAR read as two characters: both codes, no covered box.
    KW_WORD* word = RegionWord();
    KW_CHAR* m = Box(word, 110, 125);
    Script({{'r', 3, 10, 15}, {'n', 1, 17, 24}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_EQ(Texts(*m), std::vector<std::string>{"rn"});
    EXPECT_EQ(Results(*m)[0]->GetConfidence(), (90 + 50) / 2);
  }
  {
    // A fragment before a CHAR the engine character starts exactly at: -3 on the fragment.
    KW_WORD* word = RegionWord();
    KW_CHAR* bit = Box(word, 108, 112);
    KW_CHAR* x = Box(word, 110, 118);
    Script({{'x', 3, 10, 17}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_EQ(Texts(*bit), std::vector<std::string>{"?"});
    // 50 as made, then re-scored against the line's geometry.
    EXPECT_EQ(Results(*bit)[0]->GetConfidence(), 45);
    // x holds both cases: one result for each.
    EXPECT_EQ(Texts(*x), (std::vector<std::string>{"x", "X"}));
  }
}

TEST_F(WordRecRecoreTest, ARecognizedCharacterKeepsItsOwnReadingInTheRun) {
  // The r and n boxes were read r and n before; the engine's "rn" spans both without
  // matching edges. The r's own reading fits at the run's start, so the run ends with it.
  KW_WordRecRecore ks;
  KW_WORD* word = RegionWord();
  KW_CHAR* r = Box(word, 110, 116);
  KW_CHAR* n = Box(word, 117, 125);
  ASSERT_EQ(r->AddSingleCandidateResult(kCharRecRRKSId, Shape('r'), 80), kStatusOk);
  MarkScored(r);
  ASSERT_EQ(n->AddSingleCandidateResult(kCharRecRRKSId, Shape('n'), 80), kStatusOk);
  MarkScored(n);
  Script({{'r', 3, 9, 14}, {'n', 3, 16, 23}});
  Engine().segments[0].right = 24;
  ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
  EXPECT_EQ(Texts(*r), std::vector<std::string>{"r"});
  EXPECT_EQ(Texts(*n), std::vector<std::string>{"n"});
}

TEST_F(WordRecRecoreTest, ReadingsThatAddNothing) {
  KW_WordRecRecore ks;
  {
    // Two readings of the word.
    KW_WORD* word = RegionWord();
    KW_CHAR* x = Box(word, 110, 118);
    Script({{'x', 3, 10, 17}});
    Engine().answerCount = 2;
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_TRUE(Texts(*x).empty());
    Engine().answerCount = 1;
  }
  {
    // A "~" adds nothing, but the character still merges its equal results.
    KW_WORD* word = RegionWord();
    KW_CHAR* x = Box(word, 110, 118);
    ASSERT_EQ(x->AddSingleCandidateResult(kCharRecRRKSId, Shape('x'), 40), kStatusOk);
    MarkScored(x);
    ASSERT_EQ(x->AddSingleCandidateResult(kCharRecRRKSId, Shape('x'), 60), kStatusOk);
    MarkScored(x);
    Script({{'~', 3, 10, 17}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_TRUE(Texts(*x).empty());
    const std::vector<kwCharResult*> own = Results(*x);
    ASSERT_EQ(own.size(), 2u);
    int16_t high = 0, low = 99;
    for (kwCharResult* r : own) {
      high = std::max(high, r->GetConfidence());
      low = std::min(low, r->GetConfidence());
    }
    EXPECT_EQ(high, 60);
    EXPECT_EQ(low, 0);
  }
  {
    // 65 engine characters in one box are more codes than a result holds.
    KW_WORD* word = RegionWord(400);
    KW_CHAR* x = Box(word, 110, 240);
    std::vector<EngineChar> chars;
    for (int16_t k = 0; k < 65; ++k) chars.push_back({'a', 3, static_cast<int16_t>(10 + 2 * k), static_cast<int16_t>(11 + 2 * k)});
    Script(chars);
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_TRUE(Texts(*x).empty());
    // 64 still do.
    chars.pop_back();
    KW_WORD* word64 = RegionWord(400);
    KW_CHAR* y = Box(word64, 110, 238);
    Script(chars);
    ASSERT_EQ(ks.RunOnBBO(word64), kStatusOk);
    EXPECT_FALSE(Texts(*y).empty());
  }
  {
    // A segment naming characters past the reading's end is passed over.
    KW_WORD* word = RegionWord();
    KW_CHAR* x = Box(word, 110, 118);
    Script({{'x', 3, 10, 17}});
    Engine().segments[0].firstChar = 1;
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    EXPECT_TRUE(Texts(*x).empty());
  }
}

TEST_F(WordRecRecoreTest, TheCaseFlagNeedsASureCaseTellingCharacter) {
  // o next to a sure pound sign is the small o alone; next to a doubtful one it folds
  // into the class of o, O and 0.
  struct Case {
    int16_t certainty;
    bool caseFlag;
    size_t results;
  };
  for (const Case& c : {Case{3, true, 1}, Case{2, false, 3}}) {
    KW_WordRecRecore ks;
    KW_WORD* word = RegionWord();
    KW_CHAR* both = Box(word, 110, 125);
    Script({{static_cast<char>(163), c.certainty, 10, 15}, {'o', 3, 17, 24}});
    ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
    const std::vector<std::string> texts = Texts(*both);
    EXPECT_EQ(texts.size(), c.results) << c.certainty;
    for (const std::string& t : texts) EXPECT_EQ(t[0], static_cast<char>(163));
  }
  struct Fold {
    uint8_t code;
    int32_t folded, cased;
  };
  for (const Fold& f : {Fold{'O', 11, 100}, Fold{'o', 11, 101}, Fold{'0', 11, 92}}) {
    EXPECT_EQ(RecoreClassOfChar(f.code, false), f.folded) << f.code;
    EXPECT_EQ(RecoreClassOfChar(f.code, true), f.cased) << f.code;
  }
}

TEST_F(WordRecRecoreTest, ManyDoubtfulCharactersStopAtTwentyCombinations) {
  KW_WordRecRecore ks;
  KW_WORD* word = RegionWord(200);
  KW_CHAR* all = Box(word, 110, 190);
  std::vector<EngineChar> chars;
  for (int16_t k = 0; k < 20; ++k) chars.push_back({'o', 1, static_cast<int16_t>(10 + 4 * k), static_cast<int16_t>(12 + 4 * k)});
  chars.back().right = 89;
  Script(chars);
  ASSERT_EQ(ks.RunOnBBO(word), kStatusOk);
  EXPECT_EQ(Texts(*all).size(), static_cast<size_t>(KW_WordRecRecore::kMaxCombinations));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
