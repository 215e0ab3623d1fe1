/*
 * Draws characters from rows of '#' marks, runs the noise knowledge source on them and checks the
 * readings it leaves. The recognizer behind it answers from a script, whose recorded contexts show
 * whether, and how often, a main shape was sent to be read. The cases cover the noise confidence,
 * the r-and-i reading, specks that must not trigger it, and requests when the super recognizer is
 * absent.
 */
#include "recognizer/recog/charrecnoise.h"

#include <gtest/gtest.h>

#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/rrfixture.h"

namespace {
namespace QUOR_UNITY_ID {

// The class the scripted net answers with; it comes out as the shape of 'n' in the readings
// checked below.
constexpr int16_t kClassN = 68;

class CharRecNoiseTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    // RecognizeChar finds its reader through GetKS, so the knowledge sources are registered before
    // a test body runs.
    RegisterRecognitionKnowledgeSources();
  }
  // An empty character of the box under the parent; its blobs are added apart.
  static KW_CHAR* Empty(kwBBO* parent, const kwRect& box) {
    auto* c = new KW_CHAR(box, 0);
    EXPECT_TRUE(TheBlackboard().AddChild(c, parent));
    return c;
  }
  static bool Same(const kwRect& a, const kwRect& b) {
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
  }
  // Other knowledge sources may leave readings on the same character, so the checks pick them by
  // id.
  static std::vector<kwCharResult*> Of(KW_CHAR& c, int32_t ks) {
    std::vector<kwCharResult*> out;
    for (kwCharResult* r : Results(c))
      if (r->GetKSId() == ks) out.push_back(r);
    return out;
  }
  // An n 20 rows high and 14 wide at (top, left).
  static std::vector<std::string> N() {
    // The drawing has 3 x 10 + 17 x 6 = 132 black pixels, far above an eighth of the total even
    // with a small dot added, so it is always the main part.
    std::vector<std::string> rows(3, "##########....");
    for (int i = 0; i < 17; ++i) rows.push_back("###.......###.");
    return rows;
  }
};

TEST_F(CharRecNoiseTest, SmallObjectsGetTheNoiseReading) {
  kwCharRecNoiseKS ks;
  KW_WORD* word = Word(40, 100);
  struct Case {
    std::vector<std::string> rows;
    int32_t confidence;  // -1: no noise reading
  };
  // 3 pixels on a 40-pixel line: (40 - 3) x 90 / 43 = 77; 40 pixels: none.
  const Case cases[] = {{{"###"}, 77}, {{"##########", "##########", "##########", "##########"}, -1},
                        {{"#"}, (40 - 1) * 90 / 41}};
  int16_t left = 10;
  for (const Case& c : cases) {
    KW_CHAR* ch = Drawn(word, 90, left, c.rows);
    // The widest drawing has 10 columns, so steps of 20 keep the characters of the word apart.
    left = static_cast<int16_t>(left + 20);
    ASSERT_EQ(ks.RunOnBBO(ch), kStatusOk);
    const auto noise = Of(*ch, kCharRecNoiseId);
    if (c.confidence < 0) {
      EXPECT_TRUE(noise.empty());
      continue;
    }
    ASSERT_EQ(noise.size(), 1u);
    EXPECT_EQ(noise[0]->GetConfidence(), c.confidence);
    ASSERT_EQ(noise[0]->GetCount(), 1);
    EXPECT_EQ(noise[0]->GetShapes()[0], kCandidateSeparator);
  }
  // None of these characters has both a main shape and a speck, so the scripted recognizer was not
  // asked.
  EXPECT_TRUE(Script().contexts.empty());
  // Outside a text line there is no height to measure against.
  auto* loose = new KW_CHAR(kwRect(0, 3, 0, 3), 0);
  ASSERT_TRUE(TheBlackboard().AddRoot(loose));
  AddBlob(loose, kwRect(0, 3, 0, 3), {"###", "###", "###"});
  EXPECT_EQ(ks.RunOnBBO(loose), kStatusWrongObject);
}

TEST_F(CharRecNoiseTest, AnNWithADotAboveItsRightHalfAlsoReadsRI) {
  kwCharRecNoiseKS ks;
  KW_WORD* word = Word(40, 100);
  Script().answers = {Answer({{kClassN, 95}})};
  // The n at rows 80-99, columns 10-23; a 2 x 2 dot above its right half.
  KW_CHAR* c = Empty(word, kwRect(74, 100, 10, 24));
  AddBlob(c, kwRect(80, 100, 10, 24), N());
  // The middle of columns 10-24 is 17 and the dot starts at 19, so it lies over the right half.
  // Its 4 pixels are below the limit of 136 / 8 = 17, which makes it a speck.
  AddBlob(c, kwRect(74, 76, 19, 21), {"##", "##"});
  ASSERT_EQ(ks.RunOnBBO(c), kStatusOk);
  ASSERT_EQ(Script().contexts.size(), 1u);
  const auto results = Of(*c, kCharRecNoiseId);
  bool n = false, ri = false;
  for (kwCharResult* r : results) {
    ASSERT_NE(r->GetBox(), nullptr);
    if (r->GetCount() == 1 && r->GetShapes()[0] == Shape('n')) {
      n = true;
      // The n keeps the box of the main shape alone; the dot's rows from 74 on are left out.
      EXPECT_TRUE(Same(r->GetBox()[0], kwRect(80, 100, 10, 24)));
    }
    if (r->GetCount() == 2 && r->GetShapes()[0] == Shape('r') && r->GetShapes()[1] == Shape('i')) {
      ri = true;
      // The r's box is the main box widened up to the dot's top row, 74.
      EXPECT_TRUE(Same(r->GetBox()[0], kwRect(74, 100, 10, 24)));
      // The pair carries the weighted confidence of the n it was derived from, 90 here for the
      // scripted 95.
      EXPECT_EQ(r->GetConfidence(), 90);
    }
  }
  EXPECT_TRUE(n);
  EXPECT_TRUE(ri);
}

TEST_F(CharRecNoiseTest, SpecksInsideTheMainShapeOrOverItsLeftHalf) {
  kwCharRecNoiseKS ks;
  KW_WORD* word = Word(40, 100);
  Script().answers = {Answer({{kClassN, 95}})};
  // A speck inside the n's box: the n is not read again.
  KW_CHAR* inside = Empty(word, kwRect(80, 100, 10, 24));
  AddBlob(inside, kwRect(80, 100, 10, 24), N());
  // Rows 90-92 and columns 15-17 overlap the n's box, so the speck is merged into the shape, and
  // with none left outside the method returns before reading.
  AddBlob(inside, kwRect(90, 92, 15, 17), {"##", "##"});
  ASSERT_EQ(ks.RunOnBBO(inside), kStatusOk);
  EXPECT_TRUE(Script().contexts.empty());
  EXPECT_TRUE(Of(*inside, kCharRecNoiseId).empty());
  // A dot above the left half: the n without it, but no r and i.
  KW_CHAR* leftDot = Empty(word, kwRect(74, 100, 40, 54));
  AddBlob(leftDot, kwRect(80, 100, 40, 54), N());
  // The middle of columns 40-54 is (40 + 54 + 1) / 2 = 47 and the dot starts at 41, so it is
  // stripped as a speck but does not count as the dot of an i.
  AddBlob(leftDot, kwRect(74, 76, 41, 43), {"##", "##"});
  ASSERT_EQ(ks.RunOnBBO(leftDot), kStatusOk);
  EXPECT_EQ(Script().contexts.size(), 1u);
  const auto results = Of(*leftDot, kCharRecNoiseId);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]->GetShapes()[0], Shape('n'));
}

// The same n and dot give two readings in the object form, so the empty result here comes from the
// missing super recognizer and not from the drawing. Its absence is no error: the status stays
// kStatusOk.
TEST_F(CharRecNoiseTest, RequestsWithoutTheSuperRecognizerGetNothing) {
  kwCharRecNoiseKS ks;
  KW_WORD* word = Word(40, 100);
  KW_CHAR* c = Empty(word, kwRect(74, 100, 10, 24));
  AddBlob(c, kwRect(80, 100, 10, 24), N());
  AddBlob(c, kwRect(74, 76, 19, 21), {"##", "##"});
  kwCandidateList request;
  ASSERT_EQ(request.SetFromChar(*c), kStatusOk);
  EXPECT_EQ(ks.RecognizeRequest(request), kStatusOk);
  EXPECT_EQ(request.GetResultCount(), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
