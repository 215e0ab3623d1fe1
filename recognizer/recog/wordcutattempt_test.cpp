#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/framework/strategyrun.h"
#include "recognizer/image/monobitmap.h"
#include "recognizer/recog/candidatelist.h"
#include "recognizer/recog/charrecrr.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/recog/core/scoredfixture.h"
#include "recognizer/recog/recogks.h"
#include "recognizer/recog/rrfixture.h"
#include "recognizer/recog/supercharrec.h"
#include "recognizer/recog/wordcutter.h"

namespace {

// A recognizer that reads a segment by its shape: how tall its ink is and how
// many strokes cross the row five above its bottom. Tall with one stroke an l,
// short with two an n, tall with two an h; anything else nothing.
class ShapeReader : public kwCharRecKS {
 public:
  ShapeReader() : kwCharRecKS(kCharRecRRKSId) {}
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    MonoBitmap* b = request.GetBitmap();
    if (!b) return kStatusOk;
    ++asked;
    widths.push_back(b->width);
    const int32_t row = b->height - 6;
    int32_t runs = 0;
    bool ink = false;
    for (int32_t x = 0; row >= 0 && x < b->width; ++x) {
      const bool here = b->buffer[row * b->rowBytes + (x >> 3)] & (0x80 >> (x & 7));
      if (here && !ink) ++runs;
      ink = here;
    }
    const bool tall = b->height >= tallRows;
    char c = 0;
    int16_t confidence = 0;
    if (tall && runs == 1) c = 'l', confidence = lConfidence;
    if (!tall && runs == 2) c = 'n', confidence = 95;
    if (tall && runs == 2) c = 'h', confidence = 60;
    if (!c) return kStatusOk;
    const int32_t code = CharToClassIndex(c);
    const kwRect box(0, b->height, 0, b->width);
    return request.AddCandidate(GetId(), confidence, 1, &code, &box, 0);
  }
  int32_t asked = 0;
  int16_t tallRows = 17;
  int16_t lConfidence = 80;
  std::vector<int16_t> widths;
};

// An l whose foot serif runs into an n: the word "ln", read as one unsure h.
const std::vector<std::string> kTouching = {
    "......................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###..................",
    ".###....###########...",
    ".###....###########...",
    ".###....###########...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".###....###.....###...",
    ".##########.....###...",
    ".##########.....###...",
    ".##########.....###...",
    "......................",
};

class WordCutAttemptTest : public RRTest {
 protected:
  static constexpr int16_t kTop = 100;
  static constexpr int16_t kLeft = 40;
  void SetUp() override {
    RRTest::SetUp();
    StrategyRunGlobals().runningKS = 59;
    recognizers_[0] = &reader_;
    pass_.count = 1;
    pass_.recognizers = recognizers_;
    pass_.passFlags = 0;
  }
  void TearDown() override {
    cutter_.reset();
    pass_.recognizers = nullptr;
    pass_.count = 0;
    RRTest::TearDown();
  }
  // The cutter as the factory would make it; the construction status it left.
  Status MakeCutter() {
    cutter_ = std::make_unique<kwWordCutterKS>();
    return TakeConstructionStatus();
  }
  // A word of the drawing on a text line, its one character read as the reading.
  KW_WORD* WordOf(const std::vector<std::string>& rows, char reading, int16_t confidence, int16_t xHeight,
                  bool onLine = true) {
    const int16_t h = static_cast<int16_t>(rows.size()), w = static_cast<int16_t>(rows[0].size());
    const kwRect box(kTop, static_cast<int16_t>(kTop + h), kLeft, static_cast<int16_t>(kLeft + w));
    auto* word = new KW_WORD(BBO_WORD, box);
    word->SetBaseline(static_cast<int16_t>(kTop + h - 1));
    word->SetXHeight(xHeight);
    word->SetCapHeight(h);
    word->SetDescender(4);
    if (onLine) {
      line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 400, 0, 2000));
      line_->SetProjHeight(h);
      line_->SetBaseLine(static_cast<int16_t>(kTop + h - 1));
      EXPECT_TRUE(TheBlackboard().AddRoot(line_));
      EXPECT_TRUE(TheBlackboard().AddChild(word, line_));
    } else {
      EXPECT_TRUE(TheBlackboard().AddRoot(word));
    }
    KW_CHAR* c = Drawn(word, kTop, kLeft, rows);
    EXPECT_EQ(c->AddSingleCandidateResult(kCharRecRRKSId, Shape(reading), confidence), kStatusOk);
    MarkScored(c);
    return word;
  }
  static KW_CHAR* FirstChar(KW_WORD& word) { return static_cast<KW_CHAR*>(word.GetChildren().FirstNode()->object); }
  // The class codes of a result's candidates.
  static std::vector<int32_t> Codes(const kwCharResult& r) {
    return std::vector<int32_t>(r.GetShapes(), r.GetShapes() + r.GetCount());
  }

  ShapeReader reader_;
  kwCharRecKS* recognizers_[1] = {};
  kwRecognizerPass pass_;
  std::unique_ptr<kwWordCutterKS> cutter_;
};

TEST_F(WordCutAttemptTest, TouchingLettersAreCutAndReadAsTwo) {
  EXPECT_EQ(MakeCutter(), kStatusNoMemory);  // no super character recognizer here
  KW_WORD* word = WordOf(kTouching, 'h', 40, 14);
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  ASSERT_GE(cutter_->Analysis().cutCount, 3);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_GT(reader_.asked, 0);
  // The best new reading of the one character: l then n, the mean of their confidences.
  KW_CHAR* c = FirstChar(*word);
  std::vector<kwCharResult*> results = Results(*c);
  ASSERT_GE(results.size(), 2u);
  const kwCharResult* best = nullptr;
  for (kwCharResult* r : results)
    if (r->GetKSId() == 59 && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->GetKSId(), 59);
  EXPECT_EQ(Codes(*best), (std::vector<int32_t>{Shape('l'), Shape('n')}));
  EXPECT_EQ(best->GetConfidence(), (80 + 95) / 2);
  // The l's box is the l, the n's box the n, in page coordinates.
  // The l ends at the white after it; the n, with the foot that runs into it, at its last stem.
  EXPECT_EQ(best->GetBox()[0].right, kLeft + 4);
  EXPECT_EQ(best->GetBox()[1].right, kLeft + 19);
  EXPECT_EQ(best->GetBox()[1].top, kTop + 7);
  EXPECT_EQ(cutter_->ReleaseWord(), kStatusOk);
  EXPECT_EQ(cutter_->Analysis().cutCount, 0);
}

TEST_F(WordCutAttemptTest, AnLOfLowConfidenceStandsOnlyWhenTallEnough) {
  struct Case {
    int16_t xHeight;  // the l's ink is 17 rows, 20 with the foot
    int16_t confidence;
    bool kept;
  };
  for (const Case& c : {Case{14, 25, true}, Case{19, 25, false}, Case{14, 9, false}, Case{19, 30, false}}) {
    reader_.lConfidence = c.confidence;
    MakeCutter();
    KW_WORD* word = WordOf(kTouching, 'h', 40, c.xHeight);
    ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
    bool changed = false;
    ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
    bool found = false;
    for (kwCharResult* r : Results(*FirstChar(*word)))
      found = found || Codes(*r) == std::vector<int32_t>{Shape('l'), Shape('n')};
    EXPECT_EQ(found, c.kept) << c.xHeight;
    cutter_.reset();
  }
}

TEST_F(WordCutAttemptTest, ASecondAttemptKeepsTheFirstOnesReadingsAndAddsNothingOfThem) {
  MakeCutter();
  KW_WORD* word = WordOf(kTouching, 'h', 40, 14);
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  ASSERT_TRUE(changed);
  const size_t before = Results(*FirstChar(*word)).size();
  const int32_t asked = reader_.asked;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 1, &changed), kStatusOk);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Results(*FirstChar(*word)).size(), before);
  // Confident spans are not read again; what the first attempt found carries the earlier bit.
  EXPECT_LT(reader_.asked - asked, asked);
  const int16_t last = cutter_->Last();
  int32_t earlier = 0;
  for (int16_t k = 1; k <= 6; ++k)
    for (int16_t b = k; b <= last; ++b) {
      const kwCutAlternatives& span = cutter_->Lattice().At(k, b);
      for (int16_t j = 0; j < span.count; ++j) earlier += (span.codes[j] & kCodeEarlier) ? 1 : 0;
    }
  EXPECT_GT(earlier, 0);
}

TEST_F(WordCutAttemptTest, WordsThatCannotBeCutAreRefusedWhilePreparing) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int16_t confidence;
    int16_t xHeight;
    bool onLine;
    Status expected;
  };
  const std::vector<std::string> flat = {"........", ".######.", "........"};
  const std::vector<std::string> shallow(5, ".######.");
  const Case cases[] = {
      {"sure", kTouching, 95, 14, true, kStatusBadArgument},
      {"no text line", kTouching, 40, 14, false, -1},
      {"two rows inside", {".####.", ".####."}, 40, 14, true, kStatusBadArgument},
      {"baseline near the top", shallow, 40, 14, true, kStatusBadArgument},
      {"x-height under 6", kTouching, 40, 5, true, kStatusBadArgument},
      {"unsure", kTouching, 40, 14, true, kStatusOk},
  };
  (void)flat;
  for (const Case& c : cases) {
    MakeCutter();
    KW_WORD* word = WordOf(c.rows, 'h', c.confidence, c.xHeight, c.onLine);
    EXPECT_EQ(cutter_->PrepareWord(*word), c.expected) << c.name;
    EXPECT_EQ(cutter_->ReleaseWord(), kStatusOk);
    cutter_.reset();
  }
}

TEST_F(WordCutAttemptTest, TheFactoryMakesTheCutterOnlyWithWhatItReadsSegmentsWith) {
  RegisterRecognitionKnowledgeSources();
  ASSERT_NE(GetKS(kSuperCharRecognizerId), nullptr);
  EXPECT_EQ(MakeCutter(), kStatusOk);
  EXPECT_NE(dynamic_cast<kwWordCutterKS*>(GetKS(kWordCutterId)), nullptr);
}

}  // namespace
