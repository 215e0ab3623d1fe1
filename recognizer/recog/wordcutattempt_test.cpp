/*
 * Tests a word cutter that splits characters whose letters touch, by having it cut drawn words and
 * comparing the readings it adds. Each test draws a word, builds the cutter and calls PrepareWord,
 * then in most tests CutWord with a recognizer pass, after which it inspects the results, the cut
 * analysis or the lattice. Two stub recognizers stand behind the pass: one judges a segment by
 * stroke count and height, the other matches it against the known letters of a rendered word.
 * Their confidences are fixed by the tests, so expected scores can be worked out by hand. The
 * cutter's readings are told from those the characters began with by their knowledge source id,
 * 59.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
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
#include "recognizer/recog/wordcutfixture.h"
#include "recognizer/recog/wordcutter.h"

namespace {

// A recognizer that reads a segment by its shape: how tall its ink is and how
// many strokes cross the row five above its bottom. Tall with one stroke an l,
// short with two an n, tall with two an h; anything else nothing.
class ShapeReader : public kwCharRecKS {
 public:
  // Taking the id of an existing recognizer means GetId() credits the candidates added below to
  // that source.
  ShapeReader() : kwCharRecKS(kCharRecRRKSId) {}
  // The blackboard entry point does nothing. Segments reach this reader through RecognizeRequest,
  // so that is where requests are counted.
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    MonoBitmap* b = request.GetBitmap();
    // A request without a bitmap is answered with success and no candidate, and it is not counted
    // in asked.
    if (!b) return kStatusOk;
    ++asked;
    widths.push_back(b->width);
    // The bottom row is height - 1, so height - 6 lies five above it: a bitmap of 20 rows is
    // sampled at row 14. Below six rows the index is negative, the loop does not run and no stroke
    // is counted.
    const int32_t row = b->height - 6;
    int32_t runs = 0;
    bool ink = false;
    for (int32_t x = 0; row >= 0 && x < b->width; ++x) {
      // Pixels are packed eight to a byte with the leftmost in the highest bit. Column 10, for
      // example, is byte 1 under the mask 0x20.
      const bool here = b->buffer[row * b->rowBytes + (x >> 3)] & (0x80 >> (x & 7));
      // A stroke counts once, where blank turns to ink, so its thickness does not matter: a row of
      // .##..##. gives two.
      if (here && !ink) ++runs;
      ink = here;
    }
    // With tallRows at 17 the l is tall both alone, at 17 rows, and with the foot, at 20.
    const bool tall = b->height >= tallRows;
    char c = 0;
    int16_t confidence = 0;
    if (tall && runs == 1) c = 'l', confidence = lConfidence;
    if (!tall && runs == 2) c = 'n', confidence = 95;
    // The whole shape read as one h earns 60, well under the 87 that a separate l and n average,
    // so cutting yields the stronger reading.
    if (tall && runs == 2) c = 'h', confidence = 60;
    // A shape that fits none of the three cases is still a success. The caller has to cope with a
    // request that comes back without candidates.
    if (!c) return kStatusOk;
    const int32_t code = CharToClassIndex(c);
    // The box is given as top, bottom, left, right in the segment's own coordinates, starting at
    // 0. The tests expect page coordinates in the final results, so they also check that the
    // cutter moves the boxes.
    const kwRect box(0, b->height, 0, b->width);
    return request.AddCandidate(GetId(), confidence, 1, &code, &box, 0);
  }
  // Counts the requests that carried a bitmap. It runs on over several CutWord calls, so a test
  // that wants the count of one attempt takes a difference.
  int32_t asked = 0;
  int16_t tallRows = 17;
  // Kept as a field so that a test can make the l doubtful while the n stays at 95.
  int16_t lConfidence = 80;
  // The width of each segment seen, in order of request. It grows until a test clears it.
  std::vector<int16_t> widths;
};

// Holds a pass with a single recognizer slot, which a test may point at another reader before
// cutting. The reader, the slot and the pass are members, so they outlive the calls that use them
// through pointers.
class WordCutAttemptTest : public WordCutTest {
 protected:
  void SetUp() override {
    WordCutTest::SetUp();
    // The tests look for this same number as the source id of the readings the cutter adds, so
    // changing it here means changing their filters too.
    StrategyRunGlobals().runningKS = 59;
    recognizers_[0] = &reader_;
    pass_.count = 1;
    pass_.recognizers = recognizers_;
    pass_.passFlags = 0;
  }
  void TearDown() override {
    // The cutter goes first, while what the base fixture set up still exists. The pass then drops
    // its pointer to the fixture's own array before the base is torn down.
    cutter_.reset();
    pass_.recognizers = nullptr;
    pass_.count = 0;
    WordCutTest::TearDown();
  }
  // The cutter as the factory would make it; the construction status it left.
  Status MakeCutter() {
    // A constructor cannot return a status, so it is fetched right after. Without a super
    // character recognizer it is kStatusNoMemory, yet the object can still prepare and cut words,
    // which is why most tests ignore the value.
    cutter_ = std::make_unique<kwWordCutterKS>();
    return TakeConstructionStatus();
  }
  // The word must have at least one child and its first must be a KW_CHAR: neither the node nor
  // the cast is checked.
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
  // Both borders of the word count as cuts, so three means at least one real cut between them.
  ASSERT_GE(cutter_->Analysis().cutCount, 3);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  EXPECT_TRUE(changed);
  EXPECT_GT(reader_.asked, 0);
  // The best new reading of the one character: l then n, the mean of their confidences.
  KW_CHAR* c = FirstChar(*word);
  std::vector<kwCharResult*> results = Results(*c);
  // One result is the h the character was drawn with; at least one more must have come from
  // cutting.
  ASSERT_GE(results.size(), 2u);
  // Only results with id 59 compete, which leaves out the original h. The comparison is strict, so
  // the first of several equally confident readings is kept.
  const kwCharResult* best = nullptr;
  for (kwCharResult* r : results)
    if (r->GetKSId() == 59 && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(best->GetKSId(), 59);
  EXPECT_EQ(Codes(*best), (std::vector<int32_t>{Shape('l'), Shape('n')}));
  // The mean is taken in whole numbers: 175 / 2 gives 87.
  EXPECT_EQ(best->GetConfidence(), (80 + 95) / 2);
  // The l's box is the l, the n's box the n, in page coordinates.
  // The l ends at the white after it; the n, with the foot that runs into it, at its last stem.
  EXPECT_EQ(best->GetBox()[0].right, kLeft + 4);
  EXPECT_EQ(best->GetBox()[1].right, kLeft + 19);
  EXPECT_EQ(best->GetBox()[1].top, kTop + 7);
  EXPECT_EQ(cutter_->ReleaseWord(), kStatusOk);
  // Releasing the word also empties the analysis, so cuts of one word cannot be taken for those of
  // the next.
  EXPECT_EQ(cutter_->Analysis().cutCount, 0);
}

TEST_F(WordCutAttemptTest, EmptyColumnsBeforeTheInkShiftNeitherCharactersNorBoxes) {
  // The same letters six columns into a wider word box.
  std::vector<std::string> rows;
  // Each row gets the same prefix, so the drawing stays rectangular and moves right by exactly six
  // columns.
  for (const std::string& r : kTouching) rows.push_back("......" + r);
  MakeCutter();
  KW_WORD* word = WordOf(rows, 'h', 40, 14);
  ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
  // Six of the seven come from the padding. The box edges below move by the same six, from 4 and
  // 19 to 10 and 25 past kLeft, so no offset is lost or added twice.
  EXPECT_EQ(cutter_->Analysis().firstInk, 7);
  bool changed = false;
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
  ASSERT_TRUE(changed);
  const kwCharResult* best = nullptr;
  for (kwCharResult* r : Results(*FirstChar(*word)))
    if (r->GetKSId() == 59 && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(Codes(*best), (std::vector<int32_t>{Shape('l'), Shape('n')}));
  EXPECT_EQ(best->GetBox()[0].right, kLeft + 6 + 4);
  EXPECT_EQ(best->GetBox()[1].right, kLeft + 6 + 19);
}

TEST_F(WordCutAttemptTest, AnLOfLowConfidenceStandsOnlyWhenTallEnough) {
  struct Case {
    int16_t xHeight;  // the l's ink is 17 rows, 20 with the foot
    int16_t confidence;
    bool kept;
  };
  // The first and third cases share an x-height and differ in confidence; the first and second do
  // the reverse, so each condition is shown to matter alone. The mean does not decide: 30 with the
  // n's 95 averages 62 and is dropped at x-height 19, while 25 averages 60 and stands at 14.
  for (const Case& c : {Case{14, 25, true}, Case{19, 25, false}, Case{14, 9, false}, Case{19, 30, false}}) {
    reader_.lConfidence = c.confidence;
    MakeCutter();
    KW_WORD* word = WordOf(kTouching, 'h', 40, c.xHeight);
    ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
    bool changed = false;
    ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
    // The search covers the whole result list, not just the best reading, because a dropped l must
    // not appear at any confidence.
    bool found = false;
    for (kwCharResult* r : Results(*FirstChar(*word)))
      found = found || Codes(*r) == std::vector<int32_t>{Shape('l'), Shape('n')};
    EXPECT_EQ(found, c.kept) << c.xHeight;
    // Assigning a new cutter would build it before the old one is destroyed. The reset makes sure
    // that only one held by the fixture exists at a time.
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
  // The count started at zero, so this is the cost of the whole first attempt, against which the
  // second is measured.
  const int32_t asked = reader_.asked;
  // The flag still holds true from the first attempt, so the check after this call passes only if
  // CutWord itself writes false. The attempt number is now 1.
  ASSERT_EQ(cutter_->CutWord(*word, &pass_, 1, &changed), kStatusOk);
  EXPECT_FALSE(changed);
  EXPECT_EQ(Results(*FirstChar(*word)).size(), before);
  // Confident spans are not read again; what the first attempt found carries the earlier bit.
  EXPECT_LT(reader_.asked - asked, asked);
  const int16_t last = cutter_->Last();
  // Counts alternatives whose code carries kCodeEarlier across the spans. One is enough, since the
  // test asks only that the mark is set, not how often.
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
    // The raw -1 in the table is the status for a word that hangs under no text line, kept apart
    // from kStatusBadArgument for words whose own data rules out cutting.
    Status expected;
  };
  const std::vector<std::string> flat = {"........", ".######.", "........"};
  // Parentheses choose the constructor that makes five copies of the row; braces would not mean
  // the same.
  const std::vector<std::string> shallow(5, ".######.");
  // The path tracer takes words up to 511 rows: a taller one is left uncut.
  const std::vector<std::string> tallest(511, ".##..##."), taller(512, ".##..##.");
  // The refused cases mostly change one thing from the "unsure" case, which is accepted. The
  // reading's confidence separates "sure" at 95 from "unsure" at 40: a character already read well
  // is not cut.
  const Case cases[] = {
      {"sure", kTouching, 95, 14, true, kStatusBadArgument},
      {"no text line", kTouching, 40, 14, false, -1},
      {"two rows inside", {".####.", ".####."}, 40, 14, true, kStatusBadArgument},
      {"baseline near the top", shallow, 40, 14, true, kStatusBadArgument},
      {"x-height under 6", kTouching, 40, 5, true, kStatusBadArgument},
      {"unsure", kTouching, 40, 14, true, kStatusOk},
      {"511 rows", tallest, 40, 14, true, kStatusOk},
      {"512 rows", taller, 40, 14, true, kStatusBadArgument},
  };
  (void)flat;
  for (const Case& c : cases) {
    MakeCutter();
    KW_WORD* word = WordOf(c.rows, 'h', c.confidence, c.xHeight, c.onLine);
    EXPECT_EQ(cutter_->PrepareWord(*word), c.expected) << c.name;
    // Releasing must succeed after a refused PrepareWord as well, so a caller can release without
    // looking at the earlier status.
    EXPECT_EQ(cutter_->ReleaseWord(), kStatusOk);
    cutter_.reset();
  }
}

TEST_F(WordCutAttemptTest, TheFactoryMakesTheCutterOnlyWithWhatItReadsSegmentsWith) {
  // Registration supplies the super character recognizer, which turns the construction status from
  // kStatusNoMemory into kStatusOk.
  RegisterRecognitionKnowledgeSources();
  ASSERT_NE(GetKS(kSuperCharRecognizerId), nullptr);
  EXPECT_EQ(MakeCutter(), kStatusOk);
  // The cast checks the type of the object registered under the id. That object is separate from
  // the one MakeCutter has just put in cutter_.
  EXPECT_NE(dynamic_cast<kwWordCutterKS*>(GetKS(kWordCutterId)), nullptr);
}

}  // namespace

namespace {

// "burn" in Nimbus Roman at 12 points, 300 dpi, tracking -2 (tools/mkpages.py --text burn
// --font "Nimbus Roman" --size 12 --tracking -2): the u, r and n touch.
const std::vector<std::string> kBurn = {
    ".....###.............................................................................",
    "..######.............................................................................",
    "########.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####.............................................................................",
    "...#####....#####...................................##....####.....##.....#####......",
    "...#####..#########.....#######.....########......####...#####..#####...########.....",
    "...#####.###########......#####........#####...#######..#############..##########....",
    "...########...#######.....#####........#####....######.##.#####.#####.##....#####....",
    "...######.......######....#####.........####......######...###...######......#####...",
    "...#####.........#####.....####.........####......#####..........####.........####...",
    "...#####.........######....####.........####......####...........####.........####...",
    "...#####..........#####....####.........####......####...........####.........####...",
    "...#####..........#####....####.........####......####...........####.........####...",
    "...#####..........#####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........####....####.........####......####...........####.........####...",
    "...#####...........###.....####.........####......####...........####.........####...",
    "...#####..........####.....####.........####......####...........####.........####...",
    "...#####..........###......####........#####......####...........####.........####...",
    "...#####..........##.......#####......######......####...........####.........####...",
    "...#####.........###.......######....##.#####.....####...........####.........####...",
    "....#####.......###.........##########..#######..######.........######.......######..",
    ".....############............########...####..############....##########...##########",
    "........#######...............#####.....#............................................",
};

// "morning" of the same page: the r, the n and the stem of the i touch; the
// i's dot stands apart.
const std::vector<std::string> kMorning = {
    "......................................................................................................###..................................................",
    ".....................................................................................................#####.................................................",
    ".....................................................................................................#####.................................................",
    ".....................................................................................................#####.................................................",
    "......................................................................................................###..................................................",
    "...........................................................................................................................................................",
    "...........................................................................................................................................................",
    "...........................................................................................................................................................",
    "...........................................................................................................................................................",
    "...........................................................................................................................................................",
    "......#......####.........#####..............#######.............##....####.....##.....#####.......................##.....#####..............######........",
    "..#####....########.....########...........####.######.........####...#####..#####...########...........##......#####...########...........####.######.....",
    "#######..###########..###########.........###......####.....#######..#############..##########........####....#######..##########.........###.....#########",
    "...#######.....#####.##......####........###........####.....######.##.#####.#####.##....#####.....#######......#####.##....#####........###......#########",
    "...######.......######........####......###..........####......######...###...######......#####......#####.......######......#####.......###.......#####...",
    "...#####........#####.........####.....####..........#####.....#####..........####.........####.......####.......####.........####......####.......#####...",
    "...####..........####.........####.....###............####.....####...........####.........####.......####.......####.........####......####........####...",
    "...####..........####.........####....####............#####....####...........####.........####.......####.......####.........####......####........####...",
    "...####..........####.........####....####............#####....####...........####.........####.......####.......####.........####.....#####........####...",
    "...####..........####.........####....####.............####....####...........####.........####.......####.......####.........####......####........####...",
    "...####..........####.........####....####.............####....####...........####.........####.......####.......####.........####......####........####...",
    "...####..........####.........####....####.............####....####...........####.........####.......####.......####.........####......#####.......####...",
    "...####..........####.........####...#####.............####....####...........####.........####.......####.......####.........####......#####.......###....",
    "...####..........####.........####....####.............####....####...........####.........####.......####.......####.........####.......#####......##.....",
    "...####..........####.........####....####.............####....####...........####.........####.......####.......####.........####........#####...###......",
    "...####..........####.........####....#####............####....####...........####.........####.......####.......####.........####..........########.......",
    "...####..........####.........####....#####............####....####...........####.........####.......####.......####.........####.........##..............",
    "...####..........####.........####....#####............####....####...........####.........####.......####.......####.........####........##...............",
    "...####..........####.........####.....####...........####.....####...........####.........####.......####.......####.........####.......##................",
    "...####..........####.........####.....#####..........####.....####...........####.........####.......####.......####.........####......###................",
    "...#####.........####.........####......####..........###......####...........####.........####.......####.......####.........####......######.............",
    "...#####........#####.........####.......####........###.......####...........####.........####......#####.......####.........####......################...",
    "..######........######.......######.......####......###.......######.........######.......######.....######.....######.......######.....#################..",
    "###########..###########...###########.....#####..####.....############....##########...#####################.##########...##########.....################.",
    ".............................................######......................................................................................##......##########",
    "........................................................................................................................................##...............##",
    ".......................................................................................................................................##................##",
    "......................................................................................................................................###.................#",
    "......................................................................................................................................###................##",
    ".....................................................................................................................................####................#.",
    ".....................................................................................................................................#####.............##..",
    "......................................................................................................................................######........####...",
    ".......................................................................................................................................################....",
    "........................................................................................................................................#############......",
    "...........................................................................................................................................######..........",
};

// A word's letters: their columns as the page's truth gives them.
struct TruthGlyph {
  char c;
  int16_t left, right;  // right exclusive
};

// The ink of rows by columns, cropped to its box.
std::vector<std::string> Crop(const std::vector<std::string>& rows) {
  // A top of -1 marks that no ink has been met, and left starts beyond any real column so that the
  // first inked pixel replaces it.
  int32_t top = -1, bottom = -1, left = 1 << 20, right = -1;
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      if (rows[y][x] == '#') {
        // Rows are scanned downwards, so top is set once while bottom is overwritten until the
        // last inked row.
        if (top < 0) top = static_cast<int32_t>(y);
        bottom = static_cast<int32_t>(y);
        left = std::min(left, static_cast<int32_t>(x));
        right = std::max(right, static_cast<int32_t>(x));
      }
  std::vector<std::string> out;
  // Without ink top stays -1, the loop never starts and the result is empty. Otherwise both edges
  // are inclusive, hence the + 1 in the width.
  for (int32_t y = top; top >= 0 && y <= bottom; ++y) out.push_back(rows[y].substr(left, right - left + 1));
  return out;
}

// A recognizer that knows the page's truth: a segment whose ink matches a
// letter's ink (its size within 3 pixels and more than 92 % of the pixels
// the same at the best shift of up to 2 pixels, the best such letter) is
// read as that letter.
class TruthReader : public kwCharRecKS {
 public:
  // Cuts each letter out of the drawn word by its truth columns and crops it, so that later
  // comparison depends on ink and not on margins. The columns must lie inside the rows and hold
  // some ink, because the matching reads the first row of every glyph.
  TruthReader(const std::vector<std::string>& word, const std::vector<TruthGlyph>& truth)
      : kwCharRecKS(kCharRecRRKSId), letters(truth) {
    for (const TruthGlyph& g : truth) {
      std::vector<std::string> rows;
      for (const std::string& r : word) rows.push_back(r.substr(g.left, g.right - g.left));
      glyphs.push_back(Crop(rows));
    }
  }
  Status Recognize(kwBBO*) override { return kStatusOk; }
  Status RecognizeRequest(kwCandidateList& request) override {
    MonoBitmap* b = request.GetBitmap();
    if (!b) return kStatusOk;
    std::vector<std::string> rows;
    for (int32_t y = 0; y < b->height; ++y) {
      std::string r;
      // Unpacks the bitmap into the same text form as the drawings, so that segment and letter can
      // be cropped and compared alike.
      for (int32_t x = 0; x < b->width; ++x) r += (b->buffer[y * b->rowBytes + (x >> 3)] & (0x80 >> (x & 7))) ? '#' : '.';
      rows.push_back(r);
    }
    const std::vector<std::string> s = Crop(rows);
    // A segment without ink has no first row to measure, so it is answered here with no candidate.
    if (s.empty()) return kStatusOk;
    // The letter of the most pixels the same, when it has more than 92 % of them.
    int32_t best = -1, bestShare = 92;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const std::vector<std::string>& g = glyphs[i];
      const int32_t sw = static_cast<int32_t>(s[0].size()), sh = static_cast<int32_t>(s.size());
      const int32_t gw = static_cast<int32_t>(g[0].size()), gh = static_cast<int32_t>(g.size());
      // Sizes are compared after cropping, so blank margins do not count against a segment. This
      // also skips the costly shift search for most unlike letters.
      if (std::abs(sw - gw) > 3 || std::abs(sh - gh) > 3) continue;
      // The segment laid on the letter with a shift of up to two pixels: a cut
      // through ink takes the column it runs in from both sides.
      const int32_t w = std::max(sw, gw) + 2, h = std::max(sh, gh) + 2;
      int32_t share = 0;
      for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx) {
          int32_t same = 0;
          // Starting at -2 and stopping before h - 2 visits exactly h rows, and likewise w
          // columns, so the divisor w * h below is the number of cells compared.
          for (int32_t y = -2; y < h - 2; ++y)
            for (int32_t x = -2; x < w - 2; ++x) {
              // Undoes the shift: a cell of the letter's grid is looked up in the segment at its
              // position before the move. Cells outside either drawing count as blank, and two
              // blanks count as the same.
              const int32_t sy = y - dy, sx = x - dx;
              const bool a = sy >= 0 && sx >= 0 && sy < sh && sx < sw && s[sy][sx] == '#';
              const bool c = y >= 0 && x >= 0 && y < gh && x < gw && g[y][x] == '#';
              same += a == c ? 1 : 0;
            }
          // The share is cut to a whole percent, so more than 92 in effect means at least 93. On a
          // grid of 20 by 30, 557 equal cells give 92 and fail, while 558 give 93 and pass.
          share = std::max(share, same * 100 / (w * h));
        }
      // The bar rises with each better letter, so the threshold and the search for the best are
      // one test. On a tie the earlier letter stays.
      if (share > bestShare) best = static_cast<int32_t>(i), bestShare = share;
    }
    if (best < 0) return kStatusOk;
    read.push_back(letters[best].c);
    const int32_t code = CharToClassIndex(letters[best].c);
    const kwRect box(0, b->height, 0, b->width);
    // Every match earns 90 whatever its share, which makes the mean of a fully matched reading
    // exactly 90.
    return request.AddCandidate(GetId(), 90, 1, &code, &box, 0);
  }
  std::vector<TruthGlyph> letters;
  // Runs parallel to letters: the glyph at an index is the cropped ink of the letter at that
  // index.
  std::vector<std::vector<std::string>> glyphs;
  // The letters recognized so far, in order of request. The test prints it when a check fails, to
  // show which segments matched.
  std::string read;
};

TEST_F(WordCutAttemptTest, TightlySetWordsAreCutIntoTheirLettersByTheirOutlines) {
  // A character of the word as the finder made it: its columns and its reading.
  struct Part {
    int16_t left, right;
    char reading;
    int16_t confidence;
  };
  struct Case {
    const std::vector<std::string>* rows;
    int16_t baseline, xHeight;
    std::vector<TruthGlyph> truth;
    std::vector<Part> parts;
    size_t touching;  // the part of touching letters, read as an unsure m
    std::vector<char> expected;
  };
  // The touching part covers the truth columns of its letters: in kBurn 24 to 85 holds u, r and n,
  // in kMorning 59 to 109 holds r, n and i. Neighbouring letters may share a column, as u ends
  // before 47 and r begins at 46.
  const Case cases[] = {
      {&kBurn, 35, 24, {{'b', 0, 23}, {'u', 24, 47}, {'r', 46, 63}, {'n', 62, 85}},
       {{0, 23, 'b', 95}, {24, 85, 'm', 40}}, 1, {'u', 'r', 'n'}},
      {&kMorning, 34, 24,
       {{'m', 0, 38}, {'o', 37, 59}, {'r', 59, 76}, {'n', 75, 98}, {'i', 98, 109}, {'n', 110, 133}, {'g', 133, 155}},
       {{0, 37, 'm', 95}, {37, 59, 'o', 95}, {59, 109, 'm', 40}, {110, 133, 'n', 95}, {133, 155, 'g', 95}}, 2,
       {'r', 'n', 'i'}},
  };
  for (const Case& c : cases) {
    TruthReader truth(*c.rows, c.truth);
    // Replaces the shape reader in the only slot. This reader lives for one turn of the loop, so
    // the slot has to be set again for each word.
    recognizers_[0] = &truth;
    MakeCutter();
    const int16_t h = static_cast<int16_t>(c.rows->size()), w = static_cast<int16_t>((*c.rows)[0].size());
    const kwRect box(kTop, static_cast<int16_t>(kTop + h), kLeft, static_cast<int16_t>(kLeft + w));
    auto* word = new KW_WORD(BBO_WORD, box);
    // The baseline is a page coordinate, so kTop is added, while the x-height and cap height are
    // lengths and are passed as they are.
    word->SetBaseline(static_cast<int16_t>(kTop + c.baseline));
    word->SetXHeight(c.xHeight);
    word->SetCapHeight(c.baseline);
    word->SetDescender(8);
    line_ = new kwTextLine(BBO_TEXT_LINE, kwRect(0, 400, 0, 2000));
    line_->SetProjHeight(h);
    line_->SetBaseLine(static_cast<int16_t>(kTop + c.baseline));
    // The word must hang under a text line, since PrepareWord returns -1 for one that does not.
    ASSERT_TRUE(TheBlackboard().AddRoot(line_));
    ASSERT_TRUE(TheBlackboard().AddChild(word, line_));
    std::vector<KW_CHAR*> chars;
    for (const Part& p : c.parts) {
      std::vector<std::string> rows;
      for (const std::string& r : *c.rows) rows.push_back(r.substr(p.left, p.right - p.left));
      // The part is drawn at its own columns, so its place on the page agrees with the word's box
      // and the truth columns.
      KW_CHAR* ch = Drawn(word, kTop, static_cast<int16_t>(kLeft + p.left), rows);
      // The starting reading carries the recognizer's id and not 59, so the search for the best
      // cut reading passes over it. At 95 a part counts as sure; the touching one has 40.
      ASSERT_EQ(ch->AddSingleCandidateResult(kCharRecRRKSId, Shape(p.reading), p.confidence), kStatusOk);
      MarkScored(ch);
      chars.push_back(ch);
    }
    ASSERT_EQ(cutter_->PrepareWord(*word), kStatusOk);
    bool changed = false;
    ASSERT_EQ(cutter_->CutWord(*word, &pass_, 0, &changed), kStatusOk);
    EXPECT_TRUE(changed) << truth.read;
    const kwCharResult* best = nullptr;
    for (kwCharResult* r : Results(*chars[c.touching]))
      if (r->GetKSId() == 59 && (!best || r->GetConfidence() > best->GetConfidence())) best = r;
    ASSERT_NE(best, nullptr) << truth.read;
    std::vector<int32_t> expected;
    for (char e : c.expected) expected.push_back(Shape(e));
    EXPECT_EQ(Codes(*best), expected) << truth.read;
    // Three letters at 90 each average 90, so another value would mean that some letter was not
    // read by the truth reader alone.
    EXPECT_EQ(best->GetConfidence(), 90);
    // The sure letters of the word are anchors or kept whole: nothing added to them.
    for (size_t i = 0; i < chars.size(); ++i)
      if (i != c.touching) EXPECT_EQ(Results(*chars[i]).size(), 1u) << i << " " << truth.read;
    cutter_->ReleaseWord();
    // The cutter is dropped before the truth reader it was given goes out of scope at the end of
    // this turn.
    cutter_.reset();
  }
}

}  // namespace

namespace {

// Seeded blotchy words of every size: preparing and cutting them ends with a
// status of the cutter's, the cuts ordered from border to border and inside
// the word, and every segment the recognizer saw no larger than the word.
TEST_F(WordCutAttemptTest, AnyInkIsPreparedAndCutWithoutFault) {
  // The fixed seed repeats the same words on each run, so the number printed with a failure
  // identifies one word that can be drawn again.
  std::mt19937 random(88);
  for (int32_t n = 0; n < 400; ++n) {
    // Widths run from 12 to 121 and heights from 10 to 49.
    const int32_t w = 12 + static_cast<int32_t>(random() % 110), h = 10 + static_cast<int32_t>(random() % 40);
    std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    const int32_t blots = 2 + static_cast<int32_t>(random() % 12);
    for (int32_t b = 0; b < blots; ++b) {
      // A blot starts inside the word but may reach past its edge; the loops below clip it to the
      // last row and column.
      const int32_t x0 = static_cast<int32_t>(random() % w), y0 = static_cast<int32_t>(random() % h);
      const int32_t bw = 1 + static_cast<int32_t>(random() % 12), bh = 1 + static_cast<int32_t>(random() % h);
      // About one blot in three is only an outline, which gives enclosed white as in an o. One
      // that is at most two pixels wide or high comes out solid all the same.
      const bool ring = random() % 3 == 0;
      for (int32_t y = y0; y < std::min(h, y0 + bh); ++y)
        for (int32_t x = x0; x < std::min(w, x0 + bw); ++x)
          if (!ring || y == y0 || x == x0 || y == y0 + bh - 1 || x == x0 + bw - 1) rows[y][x] = '#';
    }
    // Overwrites up to a twentieth of the pixels with ink or blank at random: six for a word of 12
    // by 10. This adds specks and also breaks holes into strokes.
    for (int32_t i = 0; i < w * h / 20; ++i) rows[random() % h][random() % w] = random() % 2 ? '#' : '.';
    MakeCutter();
    // The widths must belong to this word alone, as they are compared with its own w below.
    reader_.widths.clear();
    // An x-height under 6 is refused, which would end the trial before cutting. The lowest word,
    // 10 rows, gives 20 / 3 = 6, just enough.
    KW_WORD* word = WordOf(rows, 'm', 40, static_cast<int16_t>(std::max(6, h * 2 / 3)));
    const Status prepared = cutter_->PrepareWord(*word);
    // Random ink may well be unfit for cutting, so a refusal counts as a valid outcome; any other
    // status does not.
    EXPECT_TRUE(prepared == kStatusOk || prepared == kStatusBadArgument) << n << " " << prepared;
    if (prepared == kStatusOk) {
      bool changed = false;
      const Status cut = cutter_->CutWord(*word, &pass_, 0, &changed);
      EXPECT_TRUE(cut == kStatusOk || cut == kStatusBadArgument) << n << " " << cut;
      const kwCutPointAnalysis& a = cutter_->Analysis();
      // Neighbouring left edges may be equal but must not run backwards. With fewer than two cuts
      // there is nothing to compare.
      for (int16_t k = 1; k < a.cutCount; ++k) EXPECT_LE(a.segLeft[k - 1], a.segLeft[k]) << n;
      // Skips the first and last entries, which are the borders: only the cuts between them have
      // to fall on a column of the word.
      for (int16_t k = 1; k + 1 < a.cutCount; ++k) {
        EXPECT_GE(a.cutX[k], 0) << n;
        EXPECT_LT(a.cutX[k], w) << n;
      }
      for (int16_t width : reader_.widths) EXPECT_LE(width, w) << n;
    }
    EXPECT_EQ(cutter_->ReleaseWord(), kStatusOk);
    cutter_.reset();
  }
}

}  // namespace
