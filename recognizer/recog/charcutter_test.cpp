#include "recognizer/recog/charcutter.h"

#include <gtest/gtest.h>

#include <array>

#include "recognizer/layout/lines/contoursegment.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/rrfixture.h"

namespace {
namespace QUOR_UNITY_ID {

constexpr int16_t kClassR = 70;
constexpr int16_t kClassN = 68;
constexpr int16_t kClassFF = 80;  // the ff ligature

// Two bars 20 rows high, 20 and 19 columns wide, apart or joined by a bridge of one ink row in column 20.
std::vector<std::string> Bridged(bool joined = false) {
  std::vector<std::string> rows(20, std::string(40, '#'));
  for (int y = 0; y < 20; ++y)
    if (!joined || y != 10) rows[static_cast<size_t>(y)][20] = '.';
  return rows;
}

class CharCutterTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    RegisterRecognitionKnowledgeSources();
  }
  // The pair of bars in a word of x-height 20, letter width 20 and the italicness.
  KW_CHAR* Pair(int16_t italic = 50, bool joined = false) {
    KW_WORD* word = Word(40, 120, 20, italic);
    word->SetEWidth(20);
    return Drawn(word, 100, 300, Bridged(joined));
  }
  static std::vector<kwCharResult*> Cutter(KW_CHAR& c) {
    std::vector<kwCharResult*> out;
    for (kwCharResult* r : Results(c))
      if (r->GetKSId() == kCharCutterId) out.push_back(r);
    return out;
  }
};

TEST_F(CharCutterTest, TwoReadingsOfThePartsMakeOneReadingOfTheCharacter) {
  kwCharCutterKS ks;
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  // r sure (90) left of the cut, n at 80 right of it: (50 + 3 x 90) / 4.
  Script().answers = {Answer({{kClassR, 95}}), Answer({{kClassN, 50}})};
  KW_CHAR* c = Pair();
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  ASSERT_EQ(Script().contexts.size(), 2u);
  const auto results = Cutter(*c);
  ASSERT_EQ(results.size(), 1u);
  const kwCharResult& r = *results[0];
  ASSERT_EQ(r.GetCount(), 2);
  EXPECT_EQ(r.GetShapes()[0], Shape('r'));
  EXPECT_EQ(r.GetShapes()[1], Shape('n'));
  EXPECT_EQ(r.GetConfidence(), 85);
  // Each part's box on the page, left of and right of each other inside the character's.
  ASSERT_NE(r.GetBox(), nullptr);
  const kwRect& a = r.GetBox()[0];
  const kwRect& b = r.GetBox()[1];
  EXPECT_GE(a.left, 300);
  EXPECT_LT(a.right, b.right);
  EXPECT_LE(b.right, 340);
  EXPECT_GE(a.top, 100);
  EXPECT_LE(b.bottom, 120);
}

TEST_F(CharCutterTest, NoCuttingInItalicsOrWithMoreCutsAsked) {
  Script().answers = {Answer({{kClassR, 95}}), Answer({{kClassN, 50}})};
  {
    kwCharCutterKS ks;
    KW_CHAR* c = Pair(70);
    ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
    EXPECT_TRUE(Cutter(*c).empty());
  }
  {
    kwCharCutterKS ks;
    ASSERT_EQ(ks.SetParameter(kParamMaxCuts, 2), kStatusOk);
    EXPECT_EQ(ks.GetMaxCuts(), 2);
    KW_CHAR* c = Pair();
    ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
    EXPECT_TRUE(Cutter(*c).empty());
    EXPECT_EQ(ks.ChainCount(), 0);
  }
  EXPECT_TRUE(Script().contexts.empty());
}

TEST_F(CharCutterTest, ALigatureOnTheLeftStartsNoChain) {
  kwCharCutterKS ks;
  Script().answers = {Answer({{kClassFF, 95}}), Answer({{kClassN, 50}})};
  KW_CHAR* c = Pair();
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  // The right part is not read.
  EXPECT_EQ(Script().contexts.size(), 1u);
  EXPECT_TRUE(Cutter(*c).empty());
  EXPECT_EQ(ks.ChainCount(), 0);
}

TEST_F(CharCutterTest, AlternativesOfTheRightPartForkTheChain) {
  kwCharCutterKS ks;
  // The right part read as n or r: two complete chains, the better first.
  Script().answers = {Answer({{kClassR, 95}}), Answer({{kClassN, 95}, {kClassR, 60}})};
  KW_CHAR* c = Pair();
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  const auto results = Cutter(*c);
  ASSERT_EQ(results.size(), 2u);
  std::vector<int32_t> seconds, confidences;
  for (kwCharResult* r : results) {
    ASSERT_EQ(r->GetCount(), 2);
    EXPECT_EQ(r->GetShapes()[0], Shape('r'));
    seconds.push_back(r->GetShapes()[1]);
    confidences.push_back(r->GetConfidence());
  }
  // n: (90 + (90 + 90) / 2) / 2 = 90; r: (90 + (90 + 60) / 2) / 2 = 82.
  EXPECT_EQ(seconds, (std::vector<int32_t>{Shape('n'), Shape('r')}));
  EXPECT_EQ(confidences, (std::vector<int32_t>{90, 82}));
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

TEST_F(CharCutterTest, TouchingPartsAreSplitAlongTheCutPath) {
  kwCharCutterKS ks;
  Script().answers = {Answer({{kClassR, 95}}), Answer({{kClassN, 50}})};
  // The bridge joins the bars into one contour; the image is split along the path.
  KW_CHAR* c = Pair(50, true);
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  const auto results = Cutter(*c);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->GetConfidence(), 85);
  ASSERT_EQ(results[0]->GetCount(), 2);
  EXPECT_EQ(results[0]->GetShapes()[1], Shape('n'));
}

// A c and an l touching at the foot (Liberation Serif at 300 dpi, its
// letters set 2 pixels closer), read by RR's model.
const std::vector<std::string> kTouchingCL = {
    "...............#######...", "..................####...", "..................####...",
    "..................####...", "..................####...", "..................####...",
    "..................####...", "..................####...", "..................####...",
    "..................####...", ".....#########....####...", "...############...####...",
    "..####......###...####...", ".####........##...####...", ".###.........##...####...",
    "####..........#...####...", "####..............####...", "###...............####...",
    "###...............####...", "###...............####...", "###...............####...",
    "###...............####...", "####..............####...", "####..............####...",
    ".####.............####...", ".####.............####...", "..#####.......#...####...",
    "...############...####...", ".....########..##########",
};

TEST_F(CharCutterTest, ATouchingCAndLReadAsTwoLetters) {
  SetRRProcessCall(nullptr);
  rrSetModelPath(QUOR_RR_MODEL);
  ASSERT_TRUE(rrModelReady());
  kwCharCutterKS ks;
  KW_WORD* word = Word(40, 129, 19);
  word->SetEWidth(17);
  KW_CHAR* c = Drawn(word, 100, 50, kTouchingCL);
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  const auto results = Cutter(*c);
  rrSetModelPath("");
  ASSERT_FALSE(results.empty());
  const kwCharResult& best = *results[0];
  ASSERT_EQ(best.GetCount(), 2);
  const int32_t first = ClassCharCode(best.GetShapes()[0]);
  EXPECT_TRUE(first == 'c' || first == 'C') << first;
  EXPECT_EQ(ClassCharCode(best.GetShapes()[1]), 'l');
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

TEST_F(CharCutterTest, ACharacterOutsideAWordIsCutAsUpright) {
  kwCharCutterKS ks;
  Script().answers = {Answer({{kClassR, 95}}), Answer({{kClassN, 50}})};
  // Straight under an italic line: no word, so italicness 50 and the character is cut.
  Word(40, 120, 20, 95);
  KW_CHAR* c = Drawn(line_, 100, 600, Bridged());
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  EXPECT_EQ(Cutter(*c).size(), 1u);
  ASSERT_FALSE(Script().contexts.empty());
  EXPECT_EQ(Script().contexts[0][0], 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// The picture's ink as the cutter's image: rows from 0, runs of '#'.
void Picture(const std::vector<std::string>& rows, kwCharImage* image) {
  image->firstRow = 0;
  ASSERT_EQ(image->runs.AllocRows(static_cast<int32_t>(rows.size())), 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    std::vector<int16_t> edges;
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const bool ink = rows[y][x] == '#', before = x > 0 && rows[y][x - 1] == '#';
      if (ink != before) edges.push_back(static_cast<int16_t>(x));
    }
    if (!rows[y].empty() && rows[y].back() == '#') edges.push_back(static_cast<int16_t>(rows[y].size()));
    ASSERT_EQ(image->runs.ResizeRow(static_cast<int32_t>(y), static_cast<int32_t>(edges.size())), 0);
    for (size_t k = 0; k < edges.size(); ++k) image->runs.SetEdge(static_cast<int32_t>(y), static_cast<int32_t>(k), edges[k]);
  }
}

// The picture back from an image: '#' ink, '.' white.
std::vector<std::string> Drawing(const kwCharImage& image, size_t width) {
  std::vector<std::string> out;
  for (int32_t y = 0; y < image.runs.RowCount(); ++y) {
    std::string row(width, '.');
    for (int16_t k = 0; k + 1 < image.runs.EdgeCount(y); k += 2)
      for (int16_t x = image.runs.Row(y)[k]; x < image.runs.Row(y)[k + 1]; ++x) row[static_cast<size_t>(x)] = '#';
    out.push_back(row);
  }
  return out;
}

TEST_F(CharCutterTest, InkIsPartedOnlyWhereAMoveOfThePathCrossesIt) {
  const std::vector<std::string> bar = {"##########", "##########", "##########"};
  struct Case {
    const char* name;
    std::vector<std::string> picture;
    std::vector<std::array<int16_t, 4>> moves;  // y0, x0, y1, x1 (free points)
    std::vector<std::string> left, right;
  };
  const std::vector<Case> cases = {
      // A path that cuts nothing leaves the bar whole, on the side of its
      // middle (5, right of the cut's column 4).
      {"no move", bar, {}, {"..........", "..........", ".........."}, bar},
      // A move down column 4 parts every row there.
      {"across", bar, {{4, 4, -1, 4}}, {"####......", "####......", "####......"},
       {"....######", "....######", "....######"}},
      // Two blocks apart, the path between them: each goes whole by its middle.
      {"apart", {"###...####", "###...####"}, {}, {"###.......", "###......."}, {"......####", "......####"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kwCharImage image, left, right;
    Picture(c.picture, &image);
    kwItemGroup group;
    auto* record = new (PoolGlobals().bboPool) kwItemRec();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    record->SetFirst(4);
    record->SetWindow(2, 6);
    ASSERT_EQ(group.Append(record), kStatusOk);
    for (const auto& m : c.moves) {
      kwRingPoint* a = kwRingPoint::Make(m[0], m[1]);
      kwRingPoint* b = kwRingPoint::Make(m[2], m[3]);
      ASSERT_TRUE(a && b);
      ASSERT_EQ(AddSegmentToRecord(group, *record, kwContourSegment::Make(nullptr, nullptr, a, nullptr, b)), kStatusOk);
    }
    ASSERT_EQ(SplitAtCut(image, *record, &left, &right), kStatusOk);
    EXPECT_EQ(Drawing(left, c.picture[0].size()), c.left);
    EXPECT_EQ(Drawing(right, c.picture[0].size()), c.right);
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
