// LP_ANALYSIS on regions of lines of words whose characters carry readings:
// case classes (lower case, figures, small capitals, a lone character),
// what counts as a reliable character, and the metrics given to words,
// lines and the region.
#include "recognizer/layout/structure/lpanalysis.h"

#include <string>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/textlineinfo.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/recenv.h"

namespace {

// A text line as the analysis sees it: its projected height and four metrics.
class TestLine : public kwBBO, public kwTextLineInfo {
 public:
  TestLine(const kwRect& box, int16_t h) : kwBBO(BBO_TEXT_LINE, box), projHeight(h) {}
  int16_t BaseLine() override { return Position().bottom; }
  int16_t GetCapHeight() const override { return capHeight; }
  int16_t GetDescender() const override { return descender; }
  int16_t GetXHeight() const override { return xHeight; }
  int16_t GetEWidth() const override { return eWidth; }
  const kwSlope& GetSlant() const override { return slant; }
  int16_t GetItalicValue() const override { return 50; }
  uint32_t GetBackgroundColor() const override { return 0xFFFFFF; }
  int16_t GetProjHeight() const override { return projHeight; }
  void SetCapHeight(int16_t v) override { capHeight = v; }
  void SetDescender(int16_t v) override { descender = v; }
  void SetXHeight(int16_t v) override { xHeight = v; }
  void SetEWidth(int16_t v) override { eWidth = v; }
  int16_t projHeight;
  int16_t capHeight = 7, descender = 7, xHeight = 7, eWidth = 7;
  kwSlope slant;
};

// One character: its code, top and bottom (baseline 100), width, reading confidence.
struct Glyph {
  char code;
  int16_t top, bottom;
  int16_t width = 14;
  int16_t conf = 95;
  // Two blobs, the upper one this high (a dot), for i and j.
  int16_t dot = 0;
};

class LPAnalysisTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    region_ = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 1000, 0, 2000));
  }
  void TearDown() override {
    delete region_;
    RecTest::TearDown();
  }
  TestLine* AddLine(int16_t h = 40) {
    auto* line = new (PoolGlobals().bbPool) TestLine(kwRect(60, 100, 0, 2000), h);
    EXPECT_TRUE(TheBlackboard().AddChild(line, region_));
    return line;
  }
  KW_WORD* AddWord(TestLine* line, const std::vector<Glyph>& glyphs) {
    int16_t x = next_;
    auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(60, 110, x, static_cast<int16_t>(x + 200)));
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    for (const Glyph& g : glyphs) {
      const kwRect box(g.dot ? static_cast<int16_t>(g.top - g.dot - 2) : g.top, g.bottom, x,
                       static_cast<int16_t>(x + g.width));
      auto* c = new (PoolGlobals().bbPool) KW_CHAR(box, 0);
      c->SetBaseLine(100);
      EXPECT_TRUE(TheBlackboard().AddChild(c, word));
      if (g.dot) {
        auto* dot = new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(box.top, static_cast<int16_t>(box.top + g.dot), x, box.right));
        auto* stem = new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(g.top, g.bottom, x, box.right));
        EXPECT_TRUE(TheBlackboard().AddChild(dot, c));
        EXPECT_TRUE(TheBlackboard().AddChild(stem, c));
      }
      EXPECT_EQ(c->AddSingleCandidateResult(27, CharToClassIndex(static_cast<uint8_t>(g.code)), g.conf), kStatusOk);
      x = static_cast<int16_t>(x + g.width + 2);
    }
    next_ = static_cast<int16_t>(x + 40);
    return word;
  }
  void Run() {
    KW_LPAnalysis lp;
    EXPECT_EQ(lp.RunOnBBO(region_), kStatusOk);
  }
  kwRegion* region_ = nullptr;
  int16_t next_ = 10;
};

TEST_F(LPAnalysisTest, FiguresLiningAndOldStyle) {
  TestLine* lining = AddLine();
  KW_WORD* a = AddWord(lining, {{'1', 70, 100}, {'9', 70, 100}, {'3', 70, 100}, {'8', 70, 100}});
  TestLine* oldStyle = AddLine();
  // t = (40 >> 3) + 2 = 7: 9 and 3 hang 10 below the baseline, 8 stands 10 above 1, 9 and 3.
  KW_WORD* b = AddWord(oldStyle, {{'1', 80, 100}, {'9', 80, 110}, {'3', 80, 110}, {'8', 70, 100}});
  Run();
  EXPECT_EQ(a->caseFlag, kCaseLiningFigures);
  EXPECT_EQ(a->RawCapHeight(), 30);
  EXPECT_EQ(a->RawXHeight(), -1);
  EXPECT_EQ(b->caseFlag, kCaseOldStyleFigures);
  EXPECT_EQ(b->RawXHeight(), 20);
  EXPECT_EQ(b->RawCapHeight(), 30);
  EXPECT_EQ(b->GetDescender(), 10);
  EXPECT_EQ(oldStyle->descender, 10);
  EXPECT_EQ(oldStyle->xHeight, 20);
}

TEST_F(LPAnalysisTest, LowerCaseWordAndWhatIsMeasured) {
  TestLine* line = AddLine();
  // A and b: both heights into the cap-height group, the e-width from the b.
  KW_WORD* ab = AddWord(line, {{'A', 70, 100, 20}, {'b', 70, 100, 16}});
  Run();
  EXPECT_EQ(ab->caseFlag, kCaseLower);
  EXPECT_EQ(ab->RawCapHeight(), 30);
  EXPECT_EQ(ab->RawXHeight(), -1);
  EXPECT_EQ(ab->GetEWidth(), 16);
  EXPECT_EQ(line->capHeight, 30);
  EXPECT_EQ(line->xHeight, -1);
  EXPECT_EQ(line->eWidth, 16);
  EXPECT_EQ(region_->capHeight, 30);
  EXPECT_EQ(region_->eWidth, 16);
  EXPECT_EQ(region_->xHeight, -1);

  struct Row {
    const char* name;
    std::vector<Glyph> glyphs;
    int32_t caseFlag;
    int16_t xHeight;
  };
  const std::vector<Row> rows = {
      {"confidence 90 is reliable", {{'x', 80, 100, 14, 90}, {'a', 80, 100, 14, 90}}, kCaseLower, 20},
      {"confidence 89 is not", {{'x', 80, 100, 14, 89}, {'a', 80, 100, 14, 89}}, kCaseUndecided, -1},
      {"a box ending within 10 above the baseline", {{'x', 80, 90}, {'a', 80, 90}}, kCaseUndecided, -1},
      {"an i of two blobs, measured on its stem", {{'i', 85, 100, 4, 95, 3}, {'x', 85, 100}}, kCaseLower, 15},
      {"an i of one blob", {{'i', 80, 100, 4}, {'c', 80, 100, 4, 80}}, kCaseUndecided, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    delete region_;
    ResetRecognizerState();
    CreatePools();
    region_ = new (PoolGlobals().bbPool) kwRegion(BBO_TEXT_REGION, kwRect(0, 1000, 0, 2000));
    TestLine* l = AddLine();
    KW_WORD* w = AddWord(l, row.glyphs);
    AddWord(l, {{'o', 80, 100, 14, 60}});
    Run();
    EXPECT_EQ(w->caseFlag, row.caseFlag);
    EXPECT_EQ(w->RawXHeight(), row.xHeight);
  }
}

TEST_F(LPAnalysisTest, CapitalsAgainstTheLine) {
  TestLine* line = AddLine();
  KW_WORD* lower = AddWord(line, {{'b', 70, 100}, {'a', 80, 100}, {'d', 70, 100}});
  // Capitals of one height: undecided after the first pass, metrics -1.
  KW_WORD* caps = AddWord(line, {{'A', 80, 100}, {'B', 80, 100}, {'D', 80, 100}});
  MetricSums sums;
  kwLPEngine engine;
  engine.ClassifyLineWords(*line, sums);
  EXPECT_EQ(lower->caseFlag, kCaseLower);
  EXPECT_EQ(caps->caseFlag, kCaseUndecided);
  EXPECT_EQ(caps->RawCapHeight(), -1);
  EXPECT_EQ(caps->RawXHeight(), -1);
  // The second pass: the capitals stand at the line's x-height (20 of cap 30), so small capitals.
  engine.ResolveUndecidedWords(*line, sums);
  EXPECT_EQ(caps->caseFlag, kCaseSmallCapitals);
  EXPECT_EQ(caps->RawXHeight(), 20);

  // A line of one word with one reliable character.
  TestLine* single = AddLine();
  KW_WORD* one = AddWord(single, {{'A', 70, 100}, {'B', 70, 100, 14, 50}});
  Run();
  EXPECT_EQ(one->caseFlag, kCaseSingleChar);
}

TEST_F(LPAnalysisTest, ReadingsAreScoredAgainstTheMeasuredHeightsAfterwards) {
  TestLine* line = AddLine();
  AddWord(line, {{'b', 70, 100}, {'a', 80, 100}, {'d', 70, 100}});
  // A word of x-height letters as the finder leaves it: its cap height its own top, no x-height.
  KW_WORD* so = AddWord(line, {{'s', 80, 100, 14, 60}, {'o', 80, 100, 14, 95}});
  so->SetCapHeight(20);
  auto* o = static_cast<KW_CHAR*>(so->GetChildren().FirstNode()->forward[0]->object);
  ASSERT_EQ(o->AddSingleCandidateResult(28, CharToClassIndex('O'), 94), kStatusOk);
  Run();
  // Scored now, against x-height 20 and cap height 30, the lower case comes first.
  auto* first = dynamic_cast<kwCharResult*>(o->FirstKSEntry());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ClassIndexToChar(first->GetShapes()[0]), 'o');
  EXPECT_GE(first->GetConfidence(), 90);
}

TEST_F(LPAnalysisTest, HeightGroupsOfOneHeightSettle) {
  struct Row {
    const char* name;
    MetricPair x, cap;
    int32_t xCount, capCount;
  };
  const std::vector<Row> rows = {
      {"more x-heights keep them", {60, 3}, {42, 2}, 3, 0},
      {"more cap heights keep them", {40, 2}, {63, 3}, 0, 3},
      {"equal counts drop both", {40, 2}, {42, 2}, 0, 0},
      // Means 20 and 30: an eighth of 20 is 3 (rounded), far apart.
      {"two heights stay", {40, 2}, {60, 2}, 2, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MetricSums s;
    s.xHeight = row.x;
    s.capHeight = row.cap;
    SettleXOrCapHeight(s);
    EXPECT_EQ(s.xHeight.count, row.xCount);
    EXPECT_EQ(s.capHeight.count, row.capCount);
  }
}

TEST_F(LPAnalysisTest, OtherObjectsArePassedOver) {
  auto* block = new (PoolGlobals().bbPool) kwBBO(BBO_GRAPHIC_BLOCK, kwRect(0, 10, 0, 10));
  ASSERT_TRUE(TheBlackboard().AddChild(block, region_));
  TestLine* line = AddLine();
  Run();
  // A line without reliable characters gets -1 metrics; the region keeps its own.
  EXPECT_EQ(line->capHeight, -1);
  EXPECT_EQ(line->descender, -1);
  EXPECT_EQ(region_->capHeight, -1);
  KW_LPAnalysis lp;
  EXPECT_EQ(lp.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(lp.GetClassName(), std::string("KW_LPAnalysis"));
}

}  // namespace
