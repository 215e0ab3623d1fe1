/*
 * Runs the RECORE character recognizer against a scripted engine, a table of plain functions that
 * log their calls and return what the test has set. The fixture resets the script and selects the
 * table before a test builds its recognizer, because the constructor already opens the engine.
 * Tests then draw a character on the page, set the text and alternatives to answer with, run the
 * recognizer and check the stored results, the bitmap handed over or the statuses.
 */
#include "recognizer/recog/charrecrecore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/rrfixture.h"

namespace {

// A scripted engine: what it answers, and what it was handed.
struct ScriptedEngine {
  // Codes returned by the open and recognize calls; a test changes them to play a failure.
  uint16_t openCode = kRecoreOk;
  uint16_t recognizeCode = kRecoreOk;
  std::string text;
  std::vector<RecoreAlternative> alternatives;
  std::vector<RecoreCharRecord> chars;
  // Kept here because the recognizer gets a pointer to it, and it points in turn into text, chars
  // and alternatives. Those must not change while a read is going on.
  RecoreAnswer answer{};
  std::vector<std::string> calls;
  int32_t mask = 0;
  int16_t dpi = 0;
  // Copies of the rows, since the recognizer frees or reuses its own buffers after the read.
  std::vector<std::vector<uint8_t>> rows;
  int16_t width = 0, height = 0;
};

// The engine calls are plain functions without a context argument, so the script has to be
// reachable globally.
ScriptedEngine& Engine() {
  static ScriptedEngine engine;
  return engine;
}

uint16_t Open(uint16_t* h) {
  Engine().calls.push_back("open");
  *h = 7;
  // The call is logged and the handle set even when the code returned is a failure.
  return Engine().openCode;
}
uint16_t Mode(uint16_t, int16_t) { return Engine().calls.push_back("mode"), kRecoreOk; }
uint16_t Languages(uint16_t, int32_t mask) {
  Engine().mask = mask;
  return Engine().calls.push_back("languages"), kRecoreOk;
}
uint16_t Choices(uint16_t, int16_t) { return Engine().calls.push_back("choices"), kRecoreOk; }
uint16_t CharMode(uint16_t, int16_t) { return Engine().calls.push_back("charmode"), kRecoreOk; }
uint16_t Resolution(uint16_t, int16_t dpi) {
  Engine().dpi = dpi;
  return Engine().calls.push_back("dpi"), kRecoreOk;
}
uint16_t Rows(uint16_t, uint8_t* const* rows, int16_t n, uint16_t bytes) {
  Engine().rows.clear();
  for (int16_t r = 0; r < n; ++r) Engine().rows.emplace_back(rows[r], rows[r] + bytes);
  return Engine().calls.push_back("rows"), kRecoreOk;
}
uint16_t Size(uint16_t, int16_t w, int16_t h) {
  Engine().width = w;
  Engine().height = h;
  return Engine().calls.push_back("size"), kRecoreOk;
}
uint16_t Zone(uint16_t, const int16_t*, int16_t) { return kRecoreOk; }
uint16_t ZoneValue(uint16_t, int16_t, int16_t) { return kRecoreOk; }
uint16_t Read(uint16_t) {
  Engine().calls.push_back("recognize");
  return Engine().recognizeCode;
}
// Builds the answer afresh from the script on each call, with one character record per text byte.
// An empty alternatives list becomes a null pointer, which the recognizer takes as high
// confidence.
uint16_t Answers(uint16_t, int16_t* count, RecoreAnswer** answers) {
  ScriptedEngine& e = Engine();
  e.calls.push_back("answers");
  e.chars.assign(e.text.size(), RecoreCharRecord{3, 0, 0});
  e.answer = RecoreAnswer{e.text.data(), e.chars.data(), e.alternatives.empty() ? nullptr : e.alternatives.data(),
                          nullptr, static_cast<int16_t>(e.text.size()), 0, static_cast<uint16_t>(e.alternatives.size())};
  *count = 1;
  *answers = &e.answer;
  return kRecoreOk;
}
uint16_t Release(uint16_t, int16_t, RecoreAnswer*) { return Engine().calls.push_back("release"), kRecoreOk; }
uint16_t Close(uint16_t) { return Engine().calls.push_back("close"), kRecoreOk; }

// Initialized by position, so the order must follow the members of RecoreCalls. One function
// serves both zone value calls.
const RecoreCalls kScripted = {Open, Mode,     Languages, Choices, CharMode, Resolution, Rows,  Size,
                               Zone, ZoneValue, ZoneValue, Read,   Answers,  Release,    Close};

class CharRecRecoreTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    // Drops texts, codes and logged calls of the test before, as the script is static.
    Engine() = ScriptedEngine();
    SetRecoreCalls(&kScripted);
  }
  void TearDown() override {
    // Back to the real engine, so later tests elsewhere do not reach the script.
    SetRecoreCalls(nullptr);
    RRTest::TearDown();
  }
  // A character in a text region of the page.
  KW_CHAR* Char(const std::vector<std::string>& rows) {
    // The text region matters: the recognizer looks for one above the character to get the
    // resolution and fails with kStatusWrongObject without it.
    auto* region = new kwRegion(BBO_TEXT_REGION, kwRect(0, 300, 0, 600));
    EXPECT_TRUE(TheBlackboard().AddRoot(region));
    auto* word = new KW_WORD(BBO_WORD, kwRect(40, 80, 10, 200));
    EXPECT_TRUE(TheBlackboard().AddChild(word, region));
    return Drawn(word, 50, 20, rows);
  }
  // Each result's codes as characters.
  static std::vector<std::string> Texts(KW_CHAR& c) {
    std::vector<std::string> out;
    for (kwCharResult* r : Results(c)) {
      std::string t;
      for (int16_t i = 0; i < r->GetCount(); ++i) t.push_back(static_cast<char>(ClassCharCode(r->GetShapes()[i])));
      out.push_back(t);
    }
    return out;
  }
};

TEST_F(CharRecRecoreTest, EveryCombinationOfThePositionsReadings) {
  KW_CharRecRecore ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_TRUE(ks.IsOpen());
  struct Case {
    std::string text;
    size_t results;
  };
  // o alone reads as o, O and 0; next to a case-marked B only as o; C holds both cases.
  const Case cases[] = {{"oo", 9}, {"Bo", 1}, {"Co", 6}, {std::string(65, 'a'), 0}, {"e", 1}};
  // One recognizer serves the cases in turn, which also checks that nothing of the previous text
  // is left over. The 65 letters are one more than kMaxText, so they give no result.
  for (const Case& c : cases) {
    KW_CHAR* ch = Char(Block(20, 12));
    Engine().text = c.text;
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk) << c.text;
    const std::vector<kwCharResult*> results = Results(*ch);
    EXPECT_EQ(results.size(), c.results) << c.text;
    for (kwCharResult* r : results) {
      EXPECT_EQ(r->GetKSId(), kCharRecRecoreId);
      // The script has no alternatives here, so the confidence is the high one.
      EXPECT_EQ(r->GetConfidence(), 90);
      EXPECT_EQ(r->GetCount(), static_cast<int16_t>(c.text.size()));
    }
  }
}

TEST_F(CharRecRecoreTest, AlternativesAddOtherShapesOnly) {
  KW_CharRecRecore ks;
  struct Case {
    RecoreAlternative alt;
    size_t results;
    int16_t confidence;
  };
  // An O as first alternative of o is the same shape: nothing more; an a adds
  // a reading of its own at that position; a doubtful record lowers every result.
  const Case cases[] = {
      {{0, 2, 'O', 1, 0, 0}, 9, 70},
      {{0, 2, 'a', 1, 0, 0}, 12, 70},
      {{1, 1, 'a', 1, 'e', 1}, 15, 50},
      {{0, 1, 0, 0, 0, 0}, 9, 50},
  };
  // The second case gives (3 + 1) x 3 = 12 readings and the third 3 x (3 + 1 + 1) = 15. The last
  // has no first alternative present, so it stays at 9, but its certainty of 1 still lowers the
  // confidence to 50.
  for (const Case& c : cases) {
    KW_CHAR* ch = Char(Block(20, 12));
    // Neither letter is case-marked, and an alternative a does not change that: the character
    // table is chosen from the text alone.
    Engine().text = "oo";
    Engine().alternatives = {c.alt};
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    EXPECT_EQ(Results(*ch).size(), c.results) << c.alt.first;
    EXPECT_EQ(ks.GetResultConfidence(), c.confidence) << c.alt.first;
  }
}

TEST_F(CharRecRecoreTest, ReadingsStopAtTwenty) {
  KW_CharRecRecore ks;
  KW_CHAR* ch = Char(Block(20, 12));
  Engine().text = "oooo";  // 81 combinations
  ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
  // The limit counts stored readings over the whole text, not per position.
  EXPECT_EQ(Results(*ch).size(), 20u);
}

TEST_F(CharRecRecoreTest, EngineStatusesMapToOurs) {
  struct Case {
    uint16_t code;
    Status status;
  };
  // The first three codes leave the character without results but let the page go on. The last
  // one, 91, stands for codes the mapping does not list.
  const Case cases[] = {{15004, kStatusOk},     {15005, kStatusOk},     {15012, kStatusOk},
                        {15010, kStatusNoMemory}, {15011, kStatusNoMemory}, {15099, kStatusResourceFailed},
                        {91, kStatusResourceFailed}};
  KW_CharRecRecore ks;
  for (const Case& c : cases) {
    KW_CHAR* ch = Char(Block(20, 12));
    Engine().text = "e";
    Engine().recognizeCode = c.code;
    EXPECT_EQ(ks.RunOnBBO(ch), c.status) << c.code;
    EXPECT_TRUE(Results(*ch).empty()) << c.code;
  }
  // Another object type is refused before the engine is used, so the failing recognize code plays
  // no part.
  EXPECT_EQ(ks.RunOnBBO(line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 1, 0, 1))), kStatusWrongObject);
  delete line_;
  // Keeps the fixture's member from pointing at the deleted line.
  line_ = nullptr;
}

TEST_F(CharRecRecoreTest, TheBitmapHasTwoBlankRowsAboveAndBelow) {
  KW_CharRecRecore ks;
  Engine().text = "e";
  // 3 rows, 10 columns: two bytes a row, most significant bit first.
  KW_CHAR* ch = Char({"#.........", "..........", ".........#"});
  ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
  // Image rows 0 and 2 land in bitmap rows 2 and 4. Column 0 is bit 0x80 of the first byte, column
  // 9 is 0x80 >> 1 = 0x40 of the second.
  const std::vector<std::vector<uint8_t>> expected = {
      {0, 0}, {0, 0}, {0x80, 0}, {0, 0}, {0, 0x40}, {0, 0}, {0, 0}};
  EXPECT_EQ(Engine().rows, expected);
  // The width is that of the padded row, 2 bytes x 8, not the 10 columns drawn; the height is 3 +
  // 4.
  EXPECT_EQ(Engine().width, 16);
  EXPECT_EQ(Engine().height, 7);
  EXPECT_EQ(Engine().dpi, 300);
  // The first five calls come from the constructor. There is no close yet because the recognizer
  // is still alive.
  const std::vector<std::string> sequence = {"open", "mode", "languages", "choices", "charmode", "dpi",
                                             "rows", "size",  "recognize", "answers", "release"};
  EXPECT_EQ(Engine().calls, sequence);
}

TEST_F(CharRecRecoreTest, LanguageMasksAndConstructionFailures) {
  const std::pair<int32_t, int32_t> masks[] = {{0, 1}, {1, 1}, {2, 128}, {3, 4}, {4, 2}, {5, 16}, {6, 8}, {7, 32}};
  for (const auto& [language, mask] : masks) {
    // Set before the recognizer is built, since the language is read in the constructor.
    KSGlobals().language = language;
    KW_CharRecRecore ks;
    EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(ks.GetLanguageMask(), mask) << language;
  }
  // The first language past the mask table. The engine has been opened by then and must be closed
  // again.
  KSGlobals().language = 8;
  {
    KW_CharRecRecore ks;
    EXPECT_EQ(TakeConstructionStatus(), kStatusWrongObject);
    EXPECT_FALSE(ks.IsOpen());
  }
  // A valid language again, so that the open code alone causes the next failure.
  KSGlobals().language = 0;
  Engine().openCode = kRecoreTooMany;
  KW_CharRecRecore closed;
  // A failed open is reported the same way whatever its code; the mapping used for recognize does
  // not apply.
  EXPECT_EQ(TakeConstructionStatus(), kStatusResourceFailed);
}

TEST_F(CharRecRecoreTest, RequestsGetTheReadingsAsCandidates) {
  KW_CharRecRecore ks;
  Engine().text = "Co";
  KW_CHAR* ch = Char(Block(20, 12));
  kwCandidateList request;
  ASSERT_EQ(request.SetFromChar(*ch), kStatusOk);
  // Nothing was read before, so the resolution is the default 300. C gives two shapes and o three,
  // hence 6 candidates.
  ASSERT_EQ(ks.RecognizeRequest(request), kStatusOk);
  EXPECT_EQ(request.GetResultCount(), 6);
  EXPECT_EQ(Engine().dpi, 300);
}

}  // namespace
