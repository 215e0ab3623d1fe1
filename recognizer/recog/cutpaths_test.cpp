#include "recognizer/recog/cutpaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

// A word image from rows of text ('#' ink).
struct TextImage {
  std::vector<std::vector<uint8_t>> bits;
  std::vector<const uint8_t*> rows;
  kwCutImage image;
  explicit TextImage(const std::vector<std::string>& text) {
    const size_t width = text.empty() ? 0 : text[0].size();
    for (const std::string& r : text) {
      std::vector<uint8_t> row((width + 7) / 8, 0);
      for (size_t x = 0; x < r.size(); ++x)
        if (r[x] == '#') row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
      bits.push_back(row);
    }
    for (const auto& b : bits) rows.push_back(b.data());
    image = kwCutImage{rows.data(), static_cast<int16_t>(width), static_cast<int16_t>(text.size())};
  }
};

struct Path {
  std::vector<int16_t> column;
  std::vector<uint8_t> inInk;
  kwCutPath cut;
  explicit Path(size_t rows) : column(rows, 0), inInk(rows, 0) { cut = kwCutPath{column.data(), inInk.data()}; }
};

class CutPathTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ResetRecognizerState();
    CreatePools();
  }
};

TEST_F(CutPathTest, APathThroughWhiteCutsAtItsSeedWithScoreZero) {
  TextImage blank(std::vector<std::string>(30, std::string(24, '.')));
  Path p(30);
  ASSERT_EQ(TraceCutAt(blank.image, 10, nullptr, &p.cut), kStatusOk);
  EXPECT_EQ(p.cut.x, 10);
  EXPECT_EQ(p.cut.score, -300);  // thirty free rows
  for (size_t y = 0; y < 30; ++y) {
    EXPECT_EQ(p.column[y], 10) << y;
    EXPECT_EQ(p.inInk[y], 0) << y;
  }
  EXPECT_EQ(ScoreCutPath(p.cut, 30, 20, 16), 0);
  // Seeds too near the edges make no cut.
  for (int16_t seed : {2, 21}) {
    ASSERT_EQ(TraceCutAt(blank.image, seed, nullptr, &p.cut), kStatusOk);
    EXPECT_EQ(p.cut.x, -1) << seed;
  }
}

TEST_F(CutPathTest, ThePathFindsTheWhiteGapBesideItsSeed) {
  // Ink over the window but for column 13; the path takes the gap from the first row on
  // (its last step leans on the ink's edge, which enters no ink for good: an unpaired mark).
  std::vector<std::string> rows(20, std::string("#############.######"));
  TextImage image(rows);
  Path p(20);
  ASSERT_EQ(TraceCutAt(image.image, 10, nullptr, &p.cut), kStatusOk);
  for (size_t y = 0; y < 19; ++y) EXPECT_EQ(p.column[y], 13) << y;
  for (size_t y = 0; y < 20; ++y) EXPECT_EQ(p.inInk[y], 0) << y;
  EXPECT_EQ(p.cut.x, 10);
}

TEST_F(CutPathTest, ThroughInkThePositionIsTheMiddleOfItsInkRows) {
  // A bar across rows 5 to 7: the path crosses it and those rows are in ink.
  std::vector<std::string> rows(12, std::string(20, '.'));
  for (int y = 5; y <= 7; ++y) rows[static_cast<size_t>(y)] = std::string(20, '#');
  TextImage image(rows);
  Path p(12);
  ASSERT_EQ(TraceCutAt(image.image, 10, nullptr, &p.cut), kStatusOk);
  for (size_t y = 0; y < 12; ++y) EXPECT_EQ(p.inInk[y], y >= 5 && y <= 7 ? 2 : 0) << y;
  EXPECT_EQ(p.cut.x, p.column[6]);
  EXPECT_GT(ScoreCutPath(p.cut, 12, 20, 16), 0);
  // Too tall a word for the tracer.
  TextImage tall(std::vector<std::string>(512, std::string(20, '.')));
  Path q(512);
  EXPECT_EQ(TraceCutAt(tall.image, 10, nullptr, &q.cut), kStatusNoMemory);
}

TEST_F(CutPathTest, ABackslashOfSpreadSevenIsRejected) {
  struct Case {
    bool backslash;
    int16_t spread, eWidth;
    int32_t expected;
  };
  // 10 rows in ink; x-height 20.
  const Case cases[] = {
      {true, 7, 30, kCutRejected},
      {false, 7, 30, 10 * 16 / 20 + 7 * 8 / 30},
      {true, 6, 30, 10 * 16 / 20 + 6 * 8 / 30},
      {true, 6, 17, kCutRejected},  // 3 x 6 > 17
      {false, 9, 17, kCutRejected},  // 2 x 9 > 17
  };
  for (const Case& c : cases) {
    Path p(10);
    for (int16_t y = 0; y < 10; ++y) {
      const int16_t step = static_cast<int16_t>(y * c.spread / 9);
      p.column[static_cast<size_t>(y)] = static_cast<int16_t>(c.backslash ? 10 + step : 10 + c.spread - step);
      p.inInk[static_cast<size_t>(y)] = 2;
    }
    EXPECT_EQ(ScoreCutPath(p.cut, 10, 20, c.eWidth), c.expected) << c.backslash << " " << c.spread << " " << c.eWidth;
  }
}

TEST_F(CutPathTest, PathsDifferingInOneRowAreOne) {
  std::vector<std::string> rows(10, std::string(20, '.'));
  rows[3] = std::string(20, '#');
  for (size_t y = 0; y < 10; ++y) rows[y][9] = rows[y][10] = rows[y][11] = '#';
  TextImage image(rows);
  Path a(10), b(10);
  for (size_t y = 0; y < 10; ++y) {
    a.column[y] = 5;
    b.column[y] = 5;
  }
  b.column[3] = 15;
  EXPECT_TRUE(CutsTooClose(image.image, a.cut, b.cut, 20, 16));
  // Apart in every row with a stroke of three between them: two cuts.
  for (size_t y = 0; y < 10; ++y) b.column[y] = 15;
  EXPECT_FALSE(CutsTooClose(image.image, a.cut, b.cut, 20, 16));
  // Apart with little ink between them: too close.
  rows[3] = std::string(20, '.');
  for (size_t y = 0; y < 10; ++y) rows[y][9] = rows[y][11] = '.';
  TextImage thin(rows);
  EXPECT_TRUE(CutsTooClose(thin.image, a.cut, b.cut, 20, 16));
}

}  // namespace
