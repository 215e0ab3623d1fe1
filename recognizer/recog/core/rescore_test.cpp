// Re-scoring by line geometry: the checks of a character's top and bottom
// against the word's lines, the position types and their corrections, and
// the lazy re-score of a character's fresh readings.
#include "recognizer/recog/core/rescore.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/recenv.h"

namespace {

int32_t Shape(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

class RescoreTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  // Baseline 100, x-height 16 (x-line 84, tol 4), cap height 24 (cap line 76), descender 8.
  static void Metrics() { SetScoringMetrics(100, 24, 16, 8, 0); }
  // A word with those metrics, not on a line.
  static KW_WORD* Word(int16_t left = 0, int16_t right = 200) {
    auto* w = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(70, 110, left, right));
    w->SetXHeight(16);
    w->SetCapHeight(24);
    w->SetDescender(8);
    w->caseFlag = 12;
    return w;
  }
  static KW_CHAR* Char(kwBBO* parent, const kwRect& box) {
    auto* c = new (PoolGlobals().bbPool) KW_CHAR(box, 0);
    c->SetBaseLine(100);
    if (parent) EXPECT_TRUE(TheBlackboard().AddChild(c, parent));
    return c;
  }
};

TEST_F(RescoreTest, AFittingReadingMovesOnlyByTheCostTables) {
  Metrics();
  ASSERT_EQ(TheScoringMetrics().tol, 4);
  for (auto [conf, expected] : {std::pair<int16_t, int16_t>{95, 94}, {99, 98}}) {
    kwCharResult r(27, conf);
    ASSERT_EQ(r.Clear(Shape('x')), kStatusOk);
    ASSERT_EQ(ScoreResult(r, kwRect(84, 100, 0, 12), 12), kStatusOk);
    EXPECT_EQ(r.GetConfidence(), expected);
    EXPECT_EQ(r.GetBaseConfidence(), conf);
    EXPECT_EQ(r.GetPositionTypes(), nullptr);
  }
}

TEST_F(RescoreTest, TopAndBottomChecks) {
  Metrics();
  struct Row {
    const char* name;
    char code;
    kwRect box;
    int16_t conf;
    int32_t caseFlag;
    int16_t top;
  };
  const Row rows[] = {
      // 4 rows above the x-line gives 0, which the floor raises to 2 c - 160.
      {"x 4 rows above the x-line", 'x', kwRect(80, 100, 0, 12), 99, 12, 38},
      {"x 4 rows above the x-line at 80", 'x', kwRect(80, 100, 0, 12), 80, 12, 0},
      {"x at the x-line", 'x', kwRect(84, 100, 0, 12), 80, 12, 80},
      {"x in small capitals", 'x', kwRect(84, 100, 0, 12), 80, 10, 20},
      {"x in a lone character's word", 'x', kwRect(84, 100, 0, 12), 80, 17, 20},
      {"x in lower case", 'x', kwRect(84, 100, 0, 12), 80, 11, 80},
      {"A at the cap line", 'A', kwRect(76, 100, 0, 16), 90, 12, 90},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CheckTop(Shape(row.code), row.box, row.conf, 0, row.caseFlag), row.top);
  }
  // A regular check only: another position type, or the marker, leaves the confidence.
  EXPECT_EQ(CheckTop(Shape('x'), kwRect(60, 100, 0, 12), 80, 1, 12), 80);
  EXPECT_EQ(CheckTop(kCandidateEnd, kwRect(60, 100, 0, 12), 80, 0, 12), 80);
  // g hangs to the descender line; resting on the baseline it is penalised.
  EXPECT_EQ(CheckBottom(Shape('g'), kwRect(84, 108, 0, 12), 90, 0, 12), 90);
  EXPECT_LT(CheckBottom(Shape('g'), kwRect(84, 100, 0, 12), 90, 0, 12), 90);
}

TEST_F(RescoreTest, PositionTypesAndTheirCorrections) {
  Metrics();
  // A capital L given position type 3 and more than twice as tall as wide loses a third.
  EXPECT_EQ(AdjustForPosition(Shape('L'), kwRect(84, 100, 0, 7), 90, 3), 60);
  EXPECT_EQ(AdjustForPosition(Shape('L'), kwRect(84, 100, 0, 8), 90, 3), 90);
  EXPECT_EQ(AdjustForPosition(Shape('1'), kwRect(60, 80, 0, 6), 90, 1), 74);
  EXPECT_EQ(AdjustForPosition(Shape('9'), kwRect(95, 110, 0, 6), 90, 2), 86);
  // A capital reaching only the x-line is a small capital, except in a lower-case word.
  const kwRect small(84, 100, 0, 12);
  ASSERT_TRUE(IsSmallCapShape(Shape('A'), small));
  for (auto [caseFlag, type] : {std::pair<int32_t, int32_t>{12, 3}, {11, 0}}) {
    SCOPED_TRACE(caseFlag);
    kwCharResult r(27, 90);
    ASSERT_EQ(r.Clear(Shape('A')), kStatusOk);
    ASSERT_EQ(ScoreResult(r, small, caseFlag), kStatusOk);
    if (type == 0) {
      EXPECT_EQ(r.GetPositionTypes(), nullptr);
    } else {
      ASSERT_NE(r.GetPositionTypes(), nullptr);
      EXPECT_EQ(r.GetPositionTypes()[0], type);
    }
  }
  // A digit high above the baseline is a superscript, one hanging below it a subscript.
  EXPECT_TRUE(IsSuperscriptShape(Shape('2'), kwRect(76, 86, 0, 8)));
  EXPECT_FALSE(IsSuperscriptShape(Shape('2'), kwRect(76, 100, 0, 8)));
  EXPECT_TRUE(IsSubscriptShape(Shape('2'), kwRect(94, 106, 0, 8)));
  EXPECT_FALSE(IsSubscriptShape(Shape(','), kwRect(94, 106, 0, 8)));
}

TEST_F(RescoreTest, CharacterReadingsAreRescoredOnceWhenRead) {
  KW_WORD* word = Word();
  KW_CHAR* c = Char(word, kwRect(80, 100, 0, 12));
  ASSERT_EQ(c->AddSingleCandidateResult(27, Shape('x'), 99), kStatusOk);
  auto* r = dynamic_cast<kwCharResult*>(c->FirstKSEntry());
  ASSERT_NE(r, nullptr);
  // The top 4 rows above the x-line: the top check floors at 38.
  EXPECT_LT(r->GetConfidence(), 40);
  EXPECT_FALSE(r->IsFresh());
  const int16_t once = r->GetConfidence();
  // A second read does not score it again.
  c->SetFlags(static_cast<uint8_t>(c->Flags() | kBBOEntryAdded));
  EXPECT_EQ(static_cast<kwCharResult*>(c->FirstKSEntry())->GetConfidence(), once);

  // A reading without candidates stays at 0.
  KW_CHAR* unknown = Char(word, kwRect(84, 100, 20, 32));
  ASSERT_EQ(unknown->AddSingleCandidateResult(0, kNoCandidate, 0), kStatusOk);
  ASSERT_NE(unknown->FirstKSEntry(), nullptr);
  EXPECT_EQ(unknown->FirstKSEntry()->GetConfidence(), 0);

  // A character without a word is not re-scored.
  auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(60, 110, 0, 400));
  KW_CHAR* loose = Char(line, kwRect(80, 100, 0, 12));
  ASSERT_EQ(loose->AddSingleCandidateResult(27, Shape('x'), 99), kStatusOk);
  EXPECT_EQ(loose->FirstKSEntry()->GetConfidence(), 99);
  delete line;
  delete word;
}

// Asking whether a character is solved (a strategy's "unsolved" filter between
// passes) judges the reading as made and leaves it to be scored later,
// against the heights the lettering analysis measures in between.
TEST_F(RescoreTest, TheSolvedTestLeavesReadingsToBeScoredLater) {
  KW_WORD* word = Word();
  KW_CHAR* c = Char(word, kwRect(80, 100, 0, 12));
  ASSERT_EQ(c->AddSingleCandidateResult(27, Shape('x'), 99), kStatusOk);
  EXPECT_TRUE(c->IsSolved());
  auto* r = dynamic_cast<kwCharResult*>(c->kwBBO::GetKSEntry(0));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->IsFresh());
  EXPECT_EQ(r->GetConfidence(), 99);
  // The first read of the table scores it: 4 rows above the x-line.
  EXPECT_LT(c->FirstKSEntry()->GetConfidence(), 40);
  EXPECT_FALSE(c->IsSolved());
  delete word;
}

TEST_F(RescoreTest, AReadingOverTwoCharactersIsScoredOnTheirJointBox) {
  KW_WORD* word = Word();
  // The first piece alone would sit far below the x-line; with the next it reaches it.
  KW_CHAR* first = Char(word, kwRect(88, 100, 0, 6));
  Char(word, kwRect(84, 100, 7, 12));
  kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(27, 95);
  const int32_t codes[] = {Shape('x'), kCandidateEnd};
  ASSERT_EQ(r->SetCandidates(codes, nullptr, 2), kStatusOk);
  ASSERT_EQ(first->AddKSEntry(r), kStatusOk);
  ASSERT_EQ(first->RescoreEntries(), kStatusOk);
  EXPECT_EQ(r->GetConfidence(), 94);
  EXPECT_EQ(r->GetCount(), 2);
  // Without the neighbour the same reading is scored on its own box, and fails.
  kwCharResult alone(27, 95);
  ASSERT_EQ(alone.SetCandidates(codes, nullptr, 2), kStatusOk);
  EXPECT_EQ(ScoreResult(alone, first->Position(), 12), kStatusBadArgument);
  ASSERT_EQ(ScoreResult(alone, first->Position(), 12, 1), kStatusOk);
  EXPECT_LT(alone.GetConfidence(), 94);
  delete word;
}

TEST_F(RescoreTest, MetricsFromTheCharacterWord) {
  KW_WORD* word = Word();
  // x-height and cap height within an eighth of each other: neither is kept.
  word->SetXHeight(23);
  KW_CHAR* c = Char(word, kwRect(80, 100, 0, 12));
  ASSERT_EQ(SetScoringMetricsFromChar(*c), kStatusOk);
  EXPECT_EQ(word->RawXHeight(), -1);
  EXPECT_EQ(word->RawCapHeight(), -1);
  EXPECT_EQ(TheScoringMetrics().xLine, -1);
  EXPECT_EQ(TheScoringMetrics().capLine, -1);
  // The word's box (40 high) gives the tolerance then.
  EXPECT_EQ(TheScoringMetrics().tol, 42);
  KW_CHAR* orphan = Char(nullptr, kwRect(80, 100, 0, 12));
  EXPECT_EQ(SetScoringMetricsFromChar(*orphan), kStatusWrongObject);
  delete orphan;
  delete word;
}

}  // namespace
