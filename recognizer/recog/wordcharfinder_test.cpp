// WORD_CHAR_FINDER on lines built from blob tables: characters from blobs
// (dots, raised marks), the overflow past 128 characters, the gap rules of
// proportional and mono-spaced lines, and the metrics written back.
#include "recognizer/recog/wordcharfinder.h"

#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/recenv.h"

namespace {

struct Box {
  int16_t top, bottom, left, right;
};

class WordCharFinderTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  // A line of projected height h and baseline base over the blobs.
  static kwTextLine* Line(int16_t h, int16_t base, const std::vector<Box>& blobs, int16_t right = 30000) {
    auto* line = new (PoolGlobals().bbPool) kwTextLine(BBO_TEXT_LINE, kwRect(static_cast<int16_t>(base - h), base, 0, right));
    line->SetProjHeight(h);
    line->SetBaseLine(base);
    for (const Box& b : blobs) {
      auto* blob = new (PoolGlobals().bbPool) kwBlob(BBO_BLOB, kwRect(b.top, b.bottom, b.left, b.right));
      EXPECT_TRUE(TheBlackboard().AddChild(blob, line));
    }
    return line;
  }
  // The line's words, each as the boxes of its characters, left to right.
  static std::vector<std::vector<kwRect>> Words(kwBBO* line) {
    std::vector<std::vector<kwRect>> out;
    for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0]) {
      if (n->object->GetType() != BBO_WORD) continue;
      out.emplace_back();
      for (const kwBBOList::Node* c = n->object->GetChildren().FirstNode(); c != kwBBOList::EndNode();
           c = c->forward[0]) {
        EXPECT_EQ(c->object->GetType(), BBO_CHAR);
        out.back().push_back(c->object->Position());
      }
    }
    return out;
  }
  // Letters of height 20 on baseline 100: each (left, width).
  static std::vector<Box> Letters(const std::vector<std::pair<int16_t, int16_t>>& at) {
    std::vector<Box> out;
    for (auto [l, w] : at) out.push_back({80, 100, l, static_cast<int16_t>(l + w)});
    return out;
  }
  kwWordCharFinderKS finder_;
};

TEST_F(WordCharFinderTest, LineWithoutBlobsIsLeftAsItWas) {
  kwTextLine* line = Line(30, 100, {});
  auto* other = new (PoolGlobals().bbPool) kwBBO(BBO_GRAPHIC_LINE, kwRect(95, 96, 0, 50));
  ASSERT_TRUE(TheBlackboard().AddChild(other, line));
  EXPECT_EQ(finder_.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(line->GetChildren().Count(), 1);
  EXPECT_EQ(line->pitch, -1);
  EXPECT_EQ(line->wordSpacingCriteria, -1);
  EXPECT_EQ(line->capHeight, -1);
  // Objects that are no text line are passed over.
  EXPECT_EQ(finder_.RunOnBBO(other), kStatusOk);
  delete line;
}

TEST_F(WordCharFinderTest, OneBlobIsOneWordOfOneCharacter) {
  kwTextLine* line = Line(30, 100, {{80, 100, 10, 22}});
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  const auto words = Words(line);
  ASSERT_EQ(words.size(), 1u);
  ASSERT_EQ(words[0].size(), 1u);
  // meanW 12, win = max(2, min(30, 30) / 8) = 3: k = 299 - 3.
  EXPECT_EQ(line->pitch, 296);
  EXPECT_EQ(line->capHeight, 20);
  EXPECT_EQ(line->monoSpacing, 0);
  // The blob is the character's child, the character the word's.
  const kwBBO* word = line->GetChildren().FirstNode()->object;
  const kwBBO* c = word->GetChildren().FirstNode()->object;
  EXPECT_EQ(c->GetChildren().Count(), 1);
  EXPECT_EQ(static_cast<const KW_CHAR*>(c)->GetBaseLine(), 100);
  delete line;
}

TEST_F(WordCharFinderTest, DotsAndRaisedMarks) {
  struct Row {
    const char* name;
    std::vector<Box> blobs;
    std::vector<size_t> charsPerWord;
  };
  const std::vector<Row> rows = {
      // An i: stem 14 high, dot 3 high 2 rows above it (gap under 3/8 of 19).
      {"dot of an i", {{86, 100, 10, 14}, {81, 84, 10, 14}, {86, 100, 17, 27}}, {2}},
      // A raised mark right of a letter, followed by a letter that does not join,
      // reaches lower and ends within an eighth of the joint height: the mark
      // starts the next character.
      {"raised mark starts the next character", {{80, 100, 10, 20}, {70, 76, 21, 23}, {84, 100, 22, 26}}, {2}},
      // A raised mark at the line's end stays with the character in progress.
      {"raised mark at the line's end", {{80, 100, 10, 20}, {70, 76, 21, 23}}, {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetRecognizerState();
    CreatePools();
    kwTextLine* line = Line(30, 100, row.blobs);
    ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
    const auto words = Words(line);
    std::vector<size_t> got;
    size_t blobs = 0;
    for (const auto& w : words) got.push_back(w.size());
    for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
      for (const kwBBOList::Node* c = n->object->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
        blobs += static_cast<size_t>(c->object->GetChildren().Count());
    EXPECT_EQ(got, row.charsPerWord);
    // Every blob is placed under a character.
    EXPECT_EQ(blobs, row.blobs.size());
    delete line;
  }
}

TEST_F(WordCharFinderTest, CharactersPastTheFixedArrayAreGroupedAfterIt) {
  // 13 words of 10 letters (width 10, gap 2), word gaps 30: 130 characters.
  std::vector<std::pair<int16_t, int16_t>> at;
  int16_t x = 10;
  for (int w = 0; w < 13; ++w) {
    for (int i = 0; i < 10; ++i) {
      at.push_back({x, 10});
      x = static_cast<int16_t>(x + 12);
    }
    x = static_cast<int16_t>(x + 28);
  }
  kwTextLine* line = Line(30, 100, Letters(at));
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  const auto words = Words(line);
  ASSERT_EQ(words.size(), 13u);
  for (const auto& w : words) EXPECT_EQ(w.size(), 10u);
  EXPECT_EQ(words.back().back().left, at.back().first);
  EXPECT_EQ(words[12].front().left, at[120].first);
  delete line;
}

TEST_F(WordCharFinderTest, FlatMarksStayInOneWordOnAProportionalLine) {
  // Pairs of letters 2 apart with word gaps of 30, then a run of dashes
  // (3 high, 12 wide) 10 apart.
  std::vector<std::pair<int16_t, int16_t>> at;
  int16_t x = 10;
  for (int w = 0; w < 12; ++w) {
    at.push_back({x, 10});
    at.push_back({static_cast<int16_t>(x + 12), 10});
    x = static_cast<int16_t>(x + 52);
  }
  std::vector<Box> blobs = Letters(at);
  const int16_t dashes = x;
  for (int i = 0; i < 4; ++i) blobs.push_back({92, 95, static_cast<int16_t>(dashes + 22 * i), static_cast<int16_t>(dashes + 22 * i + 12)});
  kwTextLine* line = Line(40, 100, blobs);
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  ASSERT_FALSE(finder_.MonoSpaced());
  // Gaps of 10 are beyond the small-gap rules here and would part the dashes.
  ASSERT_LT(finder_.WordGap(), 20);
  ASSERT_LE(finder_.WordGap() * 2, 50);
  const auto words = Words(line);
  ASSERT_EQ(words.size(), 13u);
  EXPECT_EQ(words.back().size(), 4u);
  delete line;
}

TEST_F(WordCharFinderTest, MonoSpacedWordGrowsPastTwentyOneLineHeights) {
  // Tall narrow strokes every 22 pixels on a line marked mono-spaced: the
  // gap of 20 is within the word gap, and meets the pitch rule (11 g >= 5 k),
  // which may only break a word wider than 21 line heights.
  std::vector<Box> blobs;
  for (int i = 0; i < 60; ++i)
    blobs.push_back({40, 100, static_cast<int16_t>(10 + 22 * i), static_cast<int16_t>(12 + 22 * i)});
  kwTextLine* line = Line(16, 100, blobs);
  line->monoSpacing = 1;
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  ASSERT_TRUE(finder_.MonoSpaced());
  EXPECT_EQ(line->monoSpacing, 1);
  EXPECT_EQ(line->pitch, 44);
  const auto words = Words(line);
  ASSERT_GE(words.size(), 2u);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    SCOPED_TRACE(i);
    // The word was wider than 21 H when the next character broke it, and not before.
    const int32_t width = words[i].back().right - words[i].front().left;
    EXPECT_GT(width, 21 * 16);
    EXPECT_LE(width - 22, 21 * 16);
  }
  delete line;
}

TEST_F(WordCharFinderTest, DescenderAndSpacingCriterionWritten) {
  struct Row {
    int16_t depth;
    int16_t expected;
  };
  for (const Row& row : {Row{5, -1}, Row{6, 6}}) {
    SCOPED_TRACE(row.depth);
    ResetRecognizerState();
    CreatePools();
    kwTextLine* line = Line(30, 100, {{80, 100, 10, 20}, {85, static_cast<int16_t>(100 + row.depth), 22, 32}});
    ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
    EXPECT_EQ(line->descender, row.expected);
    auto* word = static_cast<KW_WORD*>(line->GetChildren().FirstNode()->object);
    ASSERT_EQ(word->GetChildren().Count(), 2);
    EXPECT_EQ(word->GetDescender(), row.expected);
    EXPECT_EQ(word->RawCapHeight(), 20);
    EXPECT_EQ(word->RawBaseline(), 100);
    delete line;
  }
  // A tall line with close letters: the measured gap is below 7 H / 16, which the line gets instead.
  kwTextLine* line = Line(160, 300, {{150, 300, 10, 110}, {150, 300, 112, 212}, {150, 300, 214, 314}});
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  ASSERT_LT(finder_.WordGap(), 7 * 160 / 16);
  EXPECT_EQ(line->wordSpacingCriteria, 7 * 160 / 16);
  delete line;
}

TEST_F(WordCharFinderTest, CharactersBelowTheBaselineCountOneWidthUnitEach) {
  // Nothing reaches above the baseline: capMax is 0, and every character is one width unit.
  kwTextLine* line = Line(30, 100, {{100, 110, 10, 50}, {100, 110, 52, 92}, {100, 110, 94, 134}});
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  EXPECT_EQ(line->capHeight, 0);
  EXPECT_EQ(line->descender, 10);
  const auto words = Words(line);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].size(), 3u);
  delete line;
}

TEST_F(WordCharFinderTest, SlantedLineStepsTheBaseline) {
  // rise 1 over run 100: the baseline steps down at x = 50, 100, 200 ...
  kwTextLine* line = Line(30, 100, Letters({{10, 10}, {60, 10}, {160, 10}}));
  line->SetSlant(kwSlope(100, 1));
  ASSERT_EQ(finder_.RunOnBBO(line), kStatusOk);
  std::vector<int16_t> bases;
  for (const kwBBOList::Node* n = line->GetChildren().FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    for (const kwBBOList::Node* c = n->object->GetChildren().FirstNode(); c != kwBBOList::EndNode(); c = c->forward[0])
      bases.push_back(static_cast<KW_CHAR*>(c->object)->GetBaseLine());
  // Centres 15, 65 and 165: 100, 101 (past 50) and 102 (past 100).
  EXPECT_EQ(bases, (std::vector<int16_t>{100, 101, 102}));
  delete line;
}

}  // namespace
