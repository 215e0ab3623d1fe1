// TEXTLINE_MONOSPACE: the width vote of a line's words by their fonts'
// pitch, nested lines, the objects it passes over, and the word separator
// it hands a mono-spaced line to.
#include "recognizer/layout/lines/textlinemonospace.h"

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/app/fonttable.h"
#include "recognizer/framework/ks.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// Fonts 0 and 1 proportional, 2 and 3 fixed-pitch; 4 fixed-pitch but not
// identified (flag B still set, as on a new record).
void AddTestFonts() {
  const uint8_t fixed[] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    kwFontRecord* f = nullptr;
    ASSERT_EQ(DocumentFontTable().AddFont(&f), kStatusOk);
    ASSERT_EQ(f->index, i);
    f->flagA = fixed[i];
    f->flagB = i == 4 ? 1 : 0;
  }
}

class TextLineMonospaceTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    AddTestFonts();
    RegisterLineKnowledgeSources();
  }
  static kwTextLine* Line(kwBBO* parent = nullptr) {
    auto* line = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, kwRect(0, 20, 0, 400));
    if (parent) EXPECT_TRUE(TheBlackboard().AddChild(line, parent));
    return line;
  }
  // A word of that width in the font (-1 none).
  static KW_WORD* Word(kwBBO* line, int16_t font, int16_t width) {
    auto* word = new (PoolGlobals().bbPool) KW_WORD(BBO_WORD, kwRect(0, 20, 10, static_cast<int16_t>(10 + width)));
    word->scannedFontID = font;
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return word;
  }
  static int Runs(const std::string& name) {
    int n = 0;
    for (size_t at = FakeTrace().find(name); at != std::string::npos; at = FakeTrace().find(name, at + 1)) ++n;
    return n;
  }
};

TEST_F(TextLineMonospaceTest, WidthVote) {
  struct Row {
    const char* name;
    std::vector<std::pair<int16_t, int16_t>> words;  // (font, width)
    bool mono;
  };
  const std::vector<Row> rows = {
      {"no font ids", {{-1, 50}, {-1, 60}}, false},
      {"fixed wider", {{2, 50}, {0, 30}, {3, 10}}, true},
      {"a tie", {{2, 40}, {1, 40}}, false},
      {"proportional wider", {{2, 40}, {1, 41}}, false},
      {"unidentified fonts do not vote", {{4, 90}, {0, 10}}, false},
      {"unknown font index", {{9, 90}}, false},
  };
  ASSERT_TRUE(RegisterFakeKS(kWordSeparatorId, "trace"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeTrace().clear();
    kwTextLine* line = Line();
    for (auto [font, width] : row.words) Word(line, font, width);
    kwTextLineMonospaceKS ks;
    EXPECT_EQ(ks.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(line->monoSpacing, row.mono ? 1 : 0);
    EXPECT_EQ(Runs("WORD_SEPARATOR TEXT_LINE"), row.mono ? 1 : 0);
    if (row.mono) EXPECT_EQ(line->wordSpacingCriteria, -1);
    // Once mono-spaced, never separated again.
    FakeTrace().clear();
    EXPECT_EQ(ks.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(Runs("WORD_SEPARATOR"), 0);
    delete line;
  }
}

TEST_F(TextLineMonospaceTest, NestedLinesRegionsAndOtherObjects) {
  ASSERT_TRUE(RegisterFakeKS(kWordSeparatorId, "trace"));
  auto* region = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_REGION, kwRect(0, 100, 0, 400));
  kwTextLine* outer = Line(region);
  kwTextLine* fixedChild = Line(outer);
  Word(fixedChild, 2, 80);
  kwTextLine* propChild = Line(outer);
  Word(propChild, 0, 80);
  // The outer line's vote is its own words' only.
  Word(outer, 1, 10);
  kwTextLine* second = Line(region);
  Word(second, 3, 5);
  kwTextLineMonospaceKS ks;
  ASSERT_EQ(ks.RunOnBBO(region), kStatusOk);
  EXPECT_EQ(fixedChild->monoSpacing, 1);
  EXPECT_EQ(propChild->monoSpacing, 0);
  EXPECT_EQ(outer->monoSpacing, 0);
  EXPECT_EQ(second->monoSpacing, 1);
  EXPECT_EQ(Runs("WORD_SEPARATOR TEXT_LINE"), 2);
  // A word, character or blob given directly is passed over.
  for (int32_t type : {BBO_WORD, BBO_CHAR, BBO_BLOB}) {
    kwBBO other(type, kwRect(0, 10, 0, 10));
    EXPECT_EQ(ks.RunOnBBO(&other), kStatusOk);
  }
  EXPECT_EQ(ks.RunOnBBO(nullptr), kStatusOk);
  delete region;
}

TEST_F(TextLineMonospaceTest, WordSeparatorMissingOrFailing) {
  {
    // No WORD_SEPARATOR in the factory: 9012, and the line keeps its flag.
    kwTextLine* line = Line();
    Word(line, 2, 30);
    kwTextLineMonospaceKS ks;
    EXPECT_EQ(ks.RunOnBBO(line), kStatusBadArgument);
    EXPECT_EQ(line->monoSpacing, 1);
    delete line;
  }
  // A failing separator ends the walk over the region's lines.
  ResetKSState();
  ASSERT_TRUE(RegisterFakeKS(kWordSeparatorId, "fail:9019"));
  auto* region = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_REGION, kwRect(0, 100, 0, 400));
  Word(Line(region), 2, 30);
  kwTextLine* later = Line(region);
  Word(later, 2, 30);
  kwTextLineMonospaceKS ks;
  EXPECT_EQ(ks.RunOnBBO(region), kStatusWrongObject);
  EXPECT_EQ(later->monoSpacing, 0);
  delete region;
  // A separator that succeeds: so does the decision.
  ResetKSState();
  ASSERT_TRUE(RegisterFakeKS(kWordSeparatorId, "trace"));
  kwTextLine* line = Line();
  Word(line, 3, 30);
  EXPECT_EQ(ks.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(line->monoSpacing, 1);
  delete line;
}

TEST_F(TextLineMonospaceTest, RegisteredInTheFactory) {
  kwKS* ks = CreateKS(kTextLineMonospaceId);
  ASSERT_NE(ks, nullptr);
  EXPECT_NE(dynamic_cast<kwTextLineMonospaceKS*>(ks), nullptr);
  delete ks;
}

}  // namespace
