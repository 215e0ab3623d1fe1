#include "recognizer/recog/rrengine.h"

#include <gtest/gtest.h>

#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/rrfixture.h"

namespace {

class RREngineTest : public RRTest {
 protected:
  // The image of the text rows from page row 0.
  static void Image(kwCharImage& image, const std::vector<std::string>& rows) {
    int32_t width = 0;
    for (const std::string& r : rows) width = std::max(width, static_cast<int32_t>(r.size()));
    const int32_t bytes = (width + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(bytes) * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        if (rows[y][x] == '#') bits[y * static_cast<size_t>(bytes) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    ASSERT_EQ(image.SetFromRuns(bits.data(), static_cast<int32_t>(rows.size()), bytes), kStatusOk);
  }
  // Every result's codes and confidence.
  static std::vector<std::pair<std::vector<int32_t>, int32_t>> Readings(const kwRREngine& e) {
    std::vector<std::pair<std::vector<int32_t>, int32_t>> out;
    for (int16_t i = 0; i < e.GetResultCount(); ++i) {
      const kwCharResult& r = e.GetResult(i);
      out.push_back({std::vector<int32_t>(r.GetShapes(), r.GetShapes() + r.GetCount()), r.GetConfidence()});
    }
    return out;
  }
};

TEST_F(RREngineTest, LargeCharactersAreReducedFromSixtyPixels) {
  kwRREngine engine;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  struct Case {
    int32_t side;
    int16_t rows, width;
  };
  // Up to 59 pixels the grid holds the character as it is; at 60 every second row and column.
  for (const Case& c : {Case{59, 59, 59}, Case{60, 30, 30}, Case{20, 20, 20}}) {
    kwCharImage image;
    Image(image, Block(c.side, c.side));
    ASSERT_EQ(engine.FillInput(image), kStatusOk) << c.side;
    int16_t* const* a = engine.InputAreas();
    EXPECT_EQ(*a[3], 0) << c.side;
    EXPECT_EQ(*a[4], c.rows) << c.side;
    EXPECT_EQ(*a[5], c.width) << c.side;
    // Bottom-up rows, each one run from 0 to the width.
    EXPECT_EQ(a[2][0], 1);
    EXPECT_EQ(a[0][0], 0);
    EXPECT_EQ(a[1][0], c.width);
  }
}

TEST_F(RREngineTest, RowsAreStoredBottomUpWithFirstAndLastEdges) {
  kwRREngine engine;
  kwCharImage image;
  // Six runs in the top row (12 edges), one below.
  Image(image, {"#.#.#.#.#.#", "#..........", "#.........."});
  ASSERT_EQ(engine.FillInput(image), kStatusOk);
  int16_t* const* a = engine.InputAreas();
  ASSERT_EQ(*a[4], 3);
  EXPECT_EQ(a[2][2], 6);  // the top row has the highest index
  EXPECT_EQ(a[2][0], 1);
  for (int16_t k = 0; k < 8; ++k) EXPECT_EQ(a[0][k * 64 + 2], k) << k;
  // The last-edge planes hold the edges from the end: 11, 10, 9, ...
  for (int16_t k = 0; k < 8; ++k) EXPECT_EQ(a[1][k * 64 + 2], 11 - k) << k;
  EXPECT_EQ(*a[5], 11);
}

TEST_F(RREngineTest, ImagesRRCannotTakeGiveCountMinusOne) {
  Script().answers = {Answer({{86, 90}})};
  kwRREngine engine;
  // A thin dash: its ink in one row; a comb of nine runs a row (18 edges),
  // which its redrawn image still has; each refused, count -1, no call to RR.
  const std::vector<std::vector<std::string>> refused = {
      {std::string(30, '#')},
      std::vector<std::string>(20, "#.#.#.#.#.#.#.#.#.#"),
  };
  for (const auto& rows : refused) {
    kwCharImage image;
    Image(image, rows);
    EXPECT_EQ(engine.Recognize(image, kwRect(0, static_cast<int16_t>(rows.size()), 0, 30), 0, -1, -1), kStatusOk);
    EXPECT_EQ(engine.GetResultCount(), -1);
  }
  EXPECT_TRUE(Script().contexts.empty());
  // Eight runs (16 edges) still fit.
  kwCharImage eight;
  Image(eight, std::vector<std::string>(20, "#.#.#.#.#.#.#.#."));
  EXPECT_EQ(engine.Recognize(eight, kwRect(0, 20, 0, 16), 0, -1, -1), kStatusOk);
  EXPECT_EQ(engine.GetResultCount(), 1);
}

TEST_F(RREngineTest, ConfidencesFromTheAnswersAgainstTheThreshold) {
  kwRREngine engine;
  engine.SetThreshold(80);
  kwCharImage image;
  Image(image, Block(30, 20));
  const kwRect box(0, 30, 0, 20);
  struct Case {
    RRAnswer answer;
    std::vector<int32_t> confidences;
  };
  // Classes 86 and 88 read as one shape each (full stop, tilde).
  const Case cases[] = {
      {Answer({{86, 95}, {88, 40}}), {80, 60}},  // (80 + 80) / 2, (80 + 40) / 2
      {Answer({{86, 95}}), {80}},                // one sure answer: the threshold
      {Answer({{86, 40}}), {70}},                // (40 + 3 x 80) / 4
  };
  for (const Case& c : cases) {
    Script().answers = {c.answer};
    Script().next = 0;
    ASSERT_EQ(engine.Recognize(image, box, 0, -1, -1), kStatusOk);
    std::vector<int32_t> got;
    for (const auto& r : Readings(engine)) got.push_back(r.second);
    EXPECT_EQ(got, c.confidences);
  }
}

TEST_F(RREngineTest, OneCharacterThroughTwoClassesIsOneResult) {
  kwRREngine engine;
  kwCharImage image;
  Image(image, Block(30, 20));
  // Class 11 reads as o, O and 0; class 92 as the digit 0 alone.
  Script().answers = {Answer({{11, 50}, {92, 95}})};
  ASSERT_EQ(engine.Recognize(image, kwRect(0, 30, 0, 20), 0, -1, -1), kStatusOk);
  int32_t zeros = 0, zeroConfidence = 0;
  for (const auto& r : Readings(engine))
    if (r.first.size() == 1 && ClassCharCode(r.first[0]) == '0') ++zeros, zeroConfidence = r.second;
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(zeroConfidence, (90 + 90) / 2);
  EXPECT_EQ(engine.GetResultCount(), 3);
}

TEST_F(RREngineTest, ContextOfACharacterInItsLine) {
  kwRREngine engine;
  engine.SetLanguage(3);
  Script().answers = {Answer({{86, 90}})};
  // A line 40 high, baseline 100: f = 20.
  KW_WORD* word = Word(40, 100, -1, 95);
  KW_CHAR* low = Drawn(word, 92, 10, Block(8, 8));      // on the baseline, short: position 2
  KW_CHAR* tall = Drawn(word, 70, 30, Block(30, 12));   // on the baseline, tall: 0
  KW_CHAR* high = Drawn(word, 62, 50, Block(10, 6));    // above the middle: 0, then 3
  for (KW_CHAR* c : {low, tall, high}) ASSERT_EQ(engine.RecognizeChar(*c), kStatusOk);
  const std::vector<std::array<int16_t, 3>> expected = {{2, 2, 7}, {2, 0, 7}, {2, 0, 7}, {2, 3, 7}};
  EXPECT_EQ(Script().contexts, expected);
}

TEST_F(RREngineTest, ItalicSelectorsAndLanguageCodes) {
  kwRREngine engine;
  kwCharImage image;
  Image(image, Block(30, 20));
  Script().answers = {Answer({{86, 90}})};
  const int16_t selectors[] = {0, 1, 2, -1, -2};
  for (int16_t s : selectors) ASSERT_EQ(engine.Recognize(image, kwRect(0, 30, 0, 20), s, -1, -1), kStatusOk);
  EXPECT_EQ(engine.Recognize(image, kwRect(0, 30, 0, 20), 3, -1, -1), kStatusWrongObject);
  std::vector<int16_t> classes;
  for (const auto& c : Script().contexts) classes.push_back(c[0]);
  EXPECT_EQ(classes, (std::vector<int16_t>{0, -1, -2, 1, 2}));
  const std::pair<int32_t, int16_t> codes[] = {{0, 1}, {1, 1}, {2, 4}, {3, 7}, {4, 8}, {5, 9}, {6, 11}, {7, 12}, {8, 1}};
  for (const auto& [language, code] : codes) {
    engine.SetLanguage(language);
    EXPECT_EQ(engine.LanguageCode(), code) << language;
  }
}

}  // namespace

namespace {

// The checked-in model: small dots in a line of 12-point text at 300 dpi
// (projected height 33, x-height 22, baseline 100).
class RRModelDotsTest : public RREngineTest {
 protected:
  void SetUp() override {
    RREngineTest::SetUp();
    SetRRProcessCall(nullptr);
    rrSetModelPath(QUOR_RR_MODEL);
    ASSERT_TRUE(rrModelReady());
  }
  void TearDown() override {
    rrSetModelPath("");
    RREngineTest::TearDown();
  }
  // The best reading of the dot drawn with its bottom at the row, and its confidence.
  std::pair<int32_t, int32_t> Best(kwRREngine& engine, const std::vector<std::string>& rows, int16_t bottom,
                                   int16_t italic = 50) {
    KW_WORD* word = Word(33, 100, 22, italic);
    KW_CHAR* c = Drawn(word, static_cast<int16_t>(bottom - rows.size()), 40, rows);
    EXPECT_EQ(engine.RecognizeChar(*c), kStatusOk);
    int32_t code = -1, confidence = -1;
    for (const auto& r : Readings(engine))
      if (r.second > confidence) code = ClassCharCode(r.first[0]), confidence = r.second;
    return {code, confidence};
  }
};

TEST_F(RRModelDotsTest, AFullStopOnTheBaselineIsAFullStop) {
  kwRREngine engine;
  struct Case {
    std::vector<std::string> dot;
    int32_t least;  // the confidence it gets at least
  };
  // Square and round dots are sure (90); one with a row or column more, where
  // a dot falls across pixels of a page turned a little, is still above the
  // middle level 70 that lets the word recognizers take it as read.
  const Case cases[] = {
      {Block(5, 5), 90}, {Block(4, 4), 90}, {Block(6, 6), 90}, {Block(6, 5), 90}, {Block(5, 4), 90},
      {{".###.", "#####", "#####", "#####", ".###."}, 90},
      {Block(5, 6), 71},
      {{"...##", "#####", "#####", "#####", "#####", "###.."}, 71},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (int16_t italic : {0, 50}) {
      const auto [code, confidence] = Best(engine, cases[i].dot, 100, italic);
      EXPECT_EQ(code, '.') << "dot " << i << " italicness " << italic;
      EXPECT_GE(confidence, cases[i].least) << "dot " << i << " italicness " << italic;
    }
  }
}

TEST_F(RRModelDotsTest, TheSameDotAtTheMiddleOfTheXHeightIsABullet) {
  kwRREngine engine;
  // Bottom 8 above the baseline: not low in the line.
  const auto [code, confidence] = Best(engine, Block(6, 6), 92);
  EXPECT_EQ(code, 0x95);
  EXPECT_GE(confidence, 70);
}

}  // namespace
