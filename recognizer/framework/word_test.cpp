/*
 * Checks a word on a live blackboard: the readings its shape rules add to characters, the metrics
 * and italicness it takes from its text line, and its order, solved state, font and printed form.
 * The fixture makes one word and sets the running KS; a test hangs characters with ready-made
 * results under a word, calls AddShapeAlternatives and reads back what was filed under the running
 * KS. Metric tests put a line above the word, and a metric read once must stay in the word when
 * the line changes.
 */
#include "recognizer/framework/word.h"

#include <sstream>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/testks/recenv.h"

namespace {

// Class indices.
constexpr int32_t kOpen = 7, kClose = 8, kOne = 16, kTwo = 19, kM = 229, kPeriod = 13, kComma = 11, kL = 221,
                  kX = 282;
// Differs from the ids 20, 27 and 28 that the tests give their own results, so Added() can tell
// what the rules made from what they were given.
constexpr int32_t kRunningKS = 59;

// A line with metrics, slant and italic value of its own.
class MeasuredLine : public kwTextLine {
 public:
  explicit MeasuredLine(const kwRect& r) : kwTextLine(BBO_TEXT_LINE, r) {}
  int16_t BaseLine() override { return baseline; }
  int16_t GetCapHeight() const override { return cap; }
  int16_t GetDescender() const override { return 6; }
  int16_t GetXHeight() const override { return xh; }
  int16_t GetEWidth() const override { return 12; }
  const kwSlope& GetSlant() const override { return slant; }
  int16_t GetItalicValue() const override { return italic; }
  int16_t baseline = 140, cap = 30, xh = 20, italic = 0;
  kwSlope slant;
};

class WordTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    StrategyRunGlobals().runningKS = kRunningKS;
    // The four numbers are top, bottom, left and right: this word spans rows 100 to 150 and
    // columns 200 to 400.
    word = new KW_WORD(BBO_WORD, kwRect(100, 150, 200, 400));
  }
  // The parameter hides the fixture's word so that a test can fill a word of its own. With no
  // codes the character is left without a result.
  KW_CHAR* AddChar(KW_WORD* word, const kwRect& r, std::vector<int32_t> codes, int32_t confidence,
                   int32_t ksId = 27) {
    KW_CHAR* c = new KW_CHAR(r);
    EXPECT_TRUE(TheBlackboard().AddChild(c, word));
    if (!codes.empty()) AddResult(c, codes, confidence, ksId);
    return c;
  }
  static kwCharResult* AddResult(KW_CHAR* c, const std::vector<int32_t>& codes, int32_t confidence,
                                 int32_t ksId = 27) {
    kwCharResult* r = new kwCharResult(ksId, confidence);
    EXPECT_EQ(r->SetCandidates(codes.data(), nullptr, static_cast<int16_t>(codes.size())), kStatusOk);
    // A reading the line geometry has already scored: the rules see its confidence as given.
    r->SetFresh(false);
    EXPECT_EQ(c->AddKSEntry(r), kStatusOk);
    return r;
  }
  // The results the shape rules added (those of the running KS): codes and
  // confidence as made, read from the table without re-scoring them.
  struct Made {
    std::vector<int32_t> codes;
    int32_t confidence;
    bool operator==(const Made& o) const { return codes == o.codes && confidence == o.confidence; }
  };
  static std::vector<Made> Added(KW_CHAR* c) {
    std::vector<Made> out;
    // The qualified name calls the base class's version even if the character overrides it, so
    // that reading the table cannot change the confidences under test. A null entry ends the loop.
    for (int32_t i = 0; kwKSTableEntry* e = c->kwBBO::GetKSEntry(i); ++i) {
      auto* r = dynamic_cast<kwCharResult*>(e);
      if (!r || r->GetKSId() != kRunningKS) continue;
      out.push_back({std::vector<int32_t>(r->GetShapes(), r->GetShapes() + r->GetCount()), r->GetConfidence()});
    }
    return out;
  }
  KW_WORD* word = nullptr;
  void TearDown() override {
    delete word;
    RecTest::TearDown();
  }
};

std::ostream& operator<<(std::ostream& out, const std::vector<int32_t>& v) {
  for (int32_t c : v) out << c << " ";
  return out;
}

TEST_F(WordTest, ParenthesesAroundCodesReadAsZeroOrO) {
  // The parentheses are the first and last code, so the whole reading shrinks to one code, once
  // for each of the three replacements.
  KW_CHAR* c = AddChar(word, kwRect(100, 150, 200, 220), {kOpen, kOne, kTwo, kClose}, 80);
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  std::vector<Made> made = Added(c);
  ASSERT_EQ(made.size(), 3u);
  // Equal confidences: the order of the table is the KS's, then as added.
  std::vector<std::vector<int32_t>> codes;
  for (const Made& m : made) {
    EXPECT_EQ(m.confidence, 80);
    codes.push_back(m.codes);
  }
  for (int32_t pair : {15, 98, 239})
    EXPECT_NE(std::find(codes.begin(), codes.end(), std::vector<int32_t>{pair}), codes.end()) << pair;
}

TEST_F(WordTest, CodesAroundTheParenthesesStay) {
  // x ( 1 ) x: count 5 - 2, the codes between dropped.
  KW_CHAR* c = AddChar(word, kwRect(100, 150, 200, 220), {kX, kOpen, kOne, kClose, kX}, 70);
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  std::vector<Made> made = Added(c);
  ASSERT_EQ(made.size(), 3u);
  for (const Made& m : made) {
    ASSERT_EQ(m.codes.size(), 3u);
    EXPECT_EQ(m.codes[0], kX);
    EXPECT_EQ(m.codes[2], kX);
  }
}

TEST_F(WordTest, AnOpeningParenthesisMeetsTheNextCharacter) {
  KW_CHAR* c = AddChar(word, kwRect(100, 150, 200, 210), {kOpen}, 60);
  // The rule wants a ")" as the first code here; the 1 after it is carried over into the joined
  // reading.
  KW_CHAR* next = AddChar(word, kwRect(100, 150, 212, 222), {kClose, kOne}, 80);
  AddResult(next, {kOne}, 90);  // its first code is no ")"
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  std::vector<Made> made = Added(c);
  ASSERT_EQ(made.size(), 3u);
  for (const Made& m : made) {
    EXPECT_EQ(m.confidence, 70);  // (60 + 80) / 2
    ASSERT_EQ(m.codes.size(), 3u);  // 1 + 2, padded
    EXPECT_EQ(m.codes[1], kOne);
    // One -2 stands for the one further character this reading covers; RebuildChars relies on it
    // to replace both characters.
    EXPECT_EQ(m.codes[2], -2);
  }
  EXPECT_TRUE(Added(next).empty());
}

TEST_F(WordTest, AnMAboveTwentyAlsoReadsRN) {
  struct Case {
    int32_t confidence;
    size_t alternatives;
  } cases[] = {{21, 1}, {20, 0}};
  // The weight must be above 20, and the new reading gets 10 less: 21 gives 11, while 20 gives
  // nothing. Each case needs a fresh word, or the results of the first would still be there.
  for (const Case& k : cases) {
    KW_WORD* w = new KW_WORD(BBO_WORD, kwRect(0, 50, 0, 100));
    KW_CHAR* c = AddChar(w, kwRect(0, 50, 0, 30), {kM}, k.confidence);
    ASSERT_EQ(w->AddShapeAlternatives(), kStatusOk);
    std::vector<Made> made = Added(c);
    ASSERT_EQ(made.size(), k.alternatives) << k.confidence;
    if (!made.empty()) EXPECT_EQ(made[0], (Made{{250, 234}, 11}));
    delete w;
  }
  // The weight is the producing KS's: at reliability 50, 60 weighs 30 and gives 20.
  StrategyGlobals().reliability[28] = 50;
  // The x before the m is kept, so two codes become three. The confidence follows the same step as
  // above, 30 less 10.
  KW_WORD* w = new KW_WORD(BBO_WORD, kwRect(0, 50, 0, 100));
  KW_CHAR* c = AddChar(w, kwRect(0, 50, 0, 30), {kX, kM}, 60, 28);
  ASSERT_EQ(w->AddShapeAlternatives(), kStatusOk);
  ASSERT_EQ(Added(c).size(), 1u);
  EXPECT_EQ(Added(c)[0], (Made{{kX, 250, 234}, 20}));
  delete w;
}

TEST_F(WordTest, APointWithAPointClearlyAboveIsAColon) {
  // The lower point first (further left), the upper one after it in the word.
  KW_CHAR* low = AddChar(word, kwRect(140, 146, 300, 306), {kPeriod}, 60);
  // The gap between the points is 140 - 126 = 14 rows and the pair is 146 - 120 = 26 high; 6 x 14
  // = 84 is above 26, so they count as apart.
  KW_CHAR* high = AddChar(word, kwRect(120, 126, 301, 307), {kPeriod}, 70);
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  // The confidence is the first point's 60, not the mean 65 that the parenthesis rule would give;
  // the -2 covers the upper point.
  EXPECT_EQ(Added(low), (std::vector<Made>{{{27, -2}, 60}}));
  EXPECT_TRUE(Added(high).empty());
  // A comma under it is a semicolon; touching points are not.
  KW_WORD* w = new KW_WORD(BBO_WORD, kwRect(100, 150, 200, 400));
  KW_CHAR* comma = AddChar(w, kwRect(140, 150, 300, 306), {kComma}, 60);
  AddChar(w, kwRect(120, 126, 301, 307), {kPeriod}, 70);
  ASSERT_EQ(w->AddShapeAlternatives(), kStatusOk);
  EXPECT_EQ(Added(comma), (std::vector<Made>{{{28, -2}, 60}}));
  delete w;
  w = new KW_WORD(BBO_WORD, kwRect(100, 150, 200, 400));
  KW_CHAR* touching = AddChar(w, kwRect(130, 146, 300, 306), {kPeriod}, 60);
  AddChar(w, kwRect(120, 128, 301, 307), {kPeriod}, 70);  // 6 x 2 is not above 26
  ASSERT_EQ(w->AddShapeAlternatives(), kStatusOk);
  EXPECT_TRUE(Added(touching).empty());
  delete w;
}

TEST_F(WordTest, AShortLIsAnI) {
  word->SetBaseline(150);
  word->SetXHeight(20);
  KW_CHAR* c = AddChar(word, kwRect(131, 150, 210, 214), {kL}, 95);  // 150 - 131 - 20: within 20 / 8
  // 150 - 120 - 20 = 10 rows too tall, far outside 20 / 8, so the l stays as it is.
  KW_CHAR* tall = AddChar(word, kwRect(120, 150, 220, 224), {kL}, 95);
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  EXPECT_EQ(Added(c), (std::vector<Made>{{{208}, 85}}));
  EXPECT_TRUE(Added(tall).empty());
}

TEST_F(WordTest, AHighNarrowDoubtfulCharacterMayBeAnApostrophe) {
  MeasuredLine* line = new MeasuredLine(kwRect(100, 150, 0, 1000));
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  // Baseline 140, cap height 30: bottom above 125 and top above 113.75.
  KW_CHAR* high = AddChar(word, kwRect(105, 115, 210, 214), {kComma}, 40);
  // Each of the next three fails in its own way: 20 columns wide against 5 rows high, a confidence
  // of 80, and a bottom at 140 where it must be above 125.
  KW_CHAR* wide = AddChar(word, kwRect(105, 110, 220, 240), {kComma}, 40);
  KW_CHAR* sure = AddChar(word, kwRect(105, 115, 250, 254), {kComma}, 80);
  KW_CHAR* low = AddChar(word, kwRect(120, 140, 260, 264), {kComma}, 40);
  ASSERT_EQ(word->AddShapeAlternatives(), kStatusOk);
  EXPECT_EQ(Added(high), (std::vector<Made>{{{6}, 50}}));
  EXPECT_TRUE(Added(wide).empty());
  EXPECT_TRUE(Added(sure).empty());
  EXPECT_TRUE(Added(low).empty());
  // The word took the line's metrics on the way.
  EXPECT_EQ(word->RawCapHeight(), 30);
  // The word is taken off the line before the line goes, because TearDown still deletes the word.
  TheBlackboard().RemoveChild(word, line);
  delete line;
}

TEST_F(WordTest, MetricsComeFromTheLineOrStayUnset) {
  EXPECT_EQ(word->GetBaseline(), -1);
  EXPECT_EQ(word->GetCapHeight(), -1);
  EXPECT_EQ(word->GetDescender(), -1);
  EXPECT_EQ(word->GetXHeight(), -1);
  EXPECT_EQ(word->GetEWidth(), -1);
  word->ownItalic = 37;
  EXPECT_EQ(word->GetItalicness(), 37);

  MeasuredLine* line = new MeasuredLine(kwRect(100, 150, 0, 1000));
  // A rise of -5 over a run of 100 moves the baseline by -10 at column 200, which gives 145 - 10 =
  // 135.
  line->slant.run = 100;
  line->slant.rise = -5;
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  // 140 - (-5), then 200 x -5 / 100 to the word's left edge.
  EXPECT_EQ(word->GetBaseline(), 135);
  EXPECT_EQ(word->GetXHeight(), 20);
  EXPECT_EQ(word->GetDescender(), 6);
  EXPECT_EQ(word->GetEWidth(), 12);
  // Kept from then on.
  line->baseline = 0;
  line->xh = 99;
  EXPECT_EQ(word->GetBaseline(), 135);
  EXPECT_EQ(word->GetXHeight(), 20);
  struct Case {
    int16_t lineValue, own;
    int32_t italicness;
  } cases[] = {{0, 0, 0}, {40, 50, 40}, {90, 100, 100}, {0, 10, 0}, {10, 20, 0}, {30, 2, 6}};
  // Unlike the metrics, the italicness is worked out at each call, so one word serves all cases.
  // 90 + 50 - 25 = 115 is cut to 100, 0 + 5 - 25 = -20 is raised to 0, and 30 + 1 - 25 = 6 stands.
  for (const Case& k : cases) {
    line->italic = k.lineValue;
    word->ownItalic = k.own;
    EXPECT_EQ(word->GetItalicness(), k.italicness) << k.lineValue << " " << k.own;
  }
  // A line without children: unset metrics and its bottom as baseline.
  KW_WORD* other = new KW_WORD(BBO_WORD, kwRect(100, 150, 10, 50));
  kwTextLine* plain = new kwTextLine(BBO_TEXT_LINE, kwRect(90, 155, 0, 500));
  ASSERT_TRUE(TheBlackboard().AddChild(other, plain));
  EXPECT_EQ(other->GetBaseline(), 155);
  EXPECT_EQ(other->GetXHeight(), -1);
  delete plain;
  TheBlackboard().RemoveChild(word, line);
  delete line;
}

TEST_F(WordTest, SolvedAboveNinetyEight) {
  EXPECT_FALSE(word->IsSolved());
  kwKSTableEntry* e = new kwKSTableEntry(20, 98);
  ASSERT_EQ(word->AddKSEntry(e), kStatusOk);
  EXPECT_FALSE(word->IsSolved());
  EXPECT_FALSE(word->HasSureResult());
  // Changed in the entry itself after it was added: the word must look at the current confidence
  // and not at one remembered from AddKSEntry.
  e->SetConfidence(99);
  EXPECT_TRUE(word->IsSolved());
  EXPECT_TRUE(IsEntryConfident(e));
  e->SetConfidence(89);
  EXPECT_FALSE(IsEntryConfident(e));
  EXPECT_FALSE(IsEntryConfident(nullptr));
}

TEST_F(WordTest, OrderFontAndPrint) {
  // Its top at 500 against 0 would put it last if rows counted; only the left edges 100 and 101
  // decide.
  KW_WORD* left = new KW_WORD(BBO_WORD, kwRect(500, 510, 100, 120));
  KW_WORD* right = new KW_WORD(BBO_WORD, kwRect(0, 10, 101, 120));
  EXPECT_TRUE(left->IsLessThan(*right));
  EXPECT_FALSE(right->IsLessThan(*left));
  KW_CHAR ch(kwRect(0, 1, 0, 1));
  EXPECT_FALSE(left->IsLessThan(ch));
  delete left;
  delete right;

  // The default font of the document's table.
  EXPECT_EQ(word->GetFontId(), -1);
  EXPECT_EQ(word->GetFontSize(), 10);
  word->scannedFontID = 3;  // no such font yet
  EXPECT_EQ(word->GetFontId(), 3);
  word->scannedFontID = -1;
  word->SetForegroundColor(0x123456);
  std::ostringstream out;
  word->PrintDetails(out);
  EXPECT_EQ(out.str(),
            "WordResults:\n"
            "baseline:            -1\ncapHeight:           -1\ndescender:           -1\nxHeight:             -1\n"
            "eWidth:              -1\nscannedFontID:       -1\nfontName:           \"\"\nfontSize:            10\n"
            "fontFlags:            0\nItalicness           50\n\nForeground Color =0x123456\n" +
                std::string(64, '-') + "\n");
}

}  // namespace
