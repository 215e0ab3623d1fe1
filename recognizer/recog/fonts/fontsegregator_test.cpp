/*
 * Tests the font segregator on a small page built by hand, from the measuring of single characters
 * up to whole runs over the page. The fixture sets up pools, blackboard, page and one text region,
 * and its helpers add lines, words and inked characters with ready readings. Some tests let the
 * segregator measure that ink, while others attach finished records so that exact values reach the
 * filter or the matching. Tests that call a step directly must set the shared case class
 * themselves where it matters, since only the walk over the page copies it from the word.
 */
#include "recognizer/recog/fonts/fontsegregator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/layout/lines/textline.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/fontsegdata.h"
#include "recognizer/recog/core/wordresult.h"
#include "recognizer/testks/inkedchar.h"
#include "recognizer/testks/recenv.h"
#include "recognizer/recog/core/scoredfixture.h"


namespace {
namespace QUOR_UNITY_ID {

using Runs = std::vector<std::pair<int16_t, int16_t>>;
// The source id of the made-up readings; a second reading of the same character is given kReader +
// 1, so that it comes from a different source.
constexpr int32_t kReader = 27;

// Every test starts with an empty text region and a new segregator; lines, words and characters
// are hung below the region through the blackboard.
class FontSegregatorTest : public RecTest {
 protected:
  // The order matters: the pools come first, then the blackboard, then the page, since a child can
  // be added only below a parent that is already there. The segregator comes last because its
  // constructor already builds its feature table.
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
    PoolGlobals().lastPool = PoolGlobals().bbPool;
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    // The rectangle takes top, bottom, left, right, so the page is 3000 high and 2400 wide.
    page_ = new kwPageBBO(BBO_PAGE, kwRect(0, 3000, 0, 2400));
    ASSERT_TRUE(TheBlackboard().AddRoot(page_));
    region_ = new kwRegion(BBO_TEXT_REGION, kwRect(0, 3000, 0, 2400));
    ASSERT_TRUE(TheBlackboard().AddChild(region_, page_));
    ks_ = std::make_unique<kwFontSegregatorKS>();
  }
  void TearDown() override {
    // The segregator's destructor gives memory back to the pools, so it has to run before the base
    // class takes the environment down.
    ks_.reset();
    RecTest::TearDown();
  }
  kwTextLine* Line(int16_t top) {
    auto* line = new kwTextLine(BBO_TEXT_LINE, kwRect(top, static_cast<int16_t>(top + 60), 0, 2400));
    EXPECT_TRUE(TheBlackboard().AddChild(line, region_));
    return line;
  }
  // Words are 200 wide, and tests with several of them move on by 300 so that they do not overlap.
  // The default case class 12 is also the one the shared state starts with.
  KW_WORD* Word(kwBBO* line, int16_t left, int32_t caseFlag = 12) {
    const kwRect& l = line->Position();
    auto* word = new KW_WORD(BBO_WORD, kwRect(l.top, l.bottom, left, static_cast<int16_t>(left + 200)));
    word->caseFlag = caseFlag;
    EXPECT_TRUE(TheBlackboard().AddChild(word, line));
    return word;
  }
  // A character read as code with the confidence, inked by the runs from the box's top.
  KW_CHAR* Char(KW_WORD* word, const kwRect& box, const Runs& runs, char code, int16_t confidence = 95) {
    KW_CHAR* c = InkedChar(word, box, runs);
    EXPECT_EQ(c->AddSingleCandidateResult(kReader, CharToClassIndex(static_cast<uint8_t>(code)), confidence), kStatusOk);
    MarkScored(c);
    // With the baseline at the box's bottom, the height above it equals the box's height, 30 for
    // rows 100 to 130. Tests that need the two to differ set the baseline again.
    c->SetBaseLine(box.bottom);
    return c;
  }
  // An upright bar of the width and height from the top-left corner.
  static Runs Bar(int16_t left, int16_t width, int16_t height) {
    // One equal run for each row, its end exclusive: left 3 and width 4 ink the columns 3 to 6.
    return Runs(static_cast<size_t>(height), {left, static_cast<int16_t>(left + width)});
  }
  // A stem of width 4 whose left edge moves by tan(degrees) a row going down (negative: leaning right going up).
  static Runs Leaning(int16_t left, double degrees, int16_t height) {
    Runs runs;
    const double t = std::tan(degrees * 3.14159265358979 / 180.0);
    for (int16_t r = 0; r < height; ++r) {
      // The stem turns about its middle row, which starts at left + 20. For 40 rows at 12 degrees
      // the left edge runs from column 15 to 24, well inside a box 50 wide. Rounding down
      // throughout keeps the steps even, where cutting toward zero would make a double step at the
      // middle.
      const auto x = static_cast<int16_t>(left + 20 + static_cast<int16_t>(std::floor(t * (r - height / 2))));
      runs.push_back({x, static_cast<int16_t>(x + 4)});
    }
    return runs;
  }
  // A word of three l, 4 wide and 30 high, at the column.
  KW_WORD* WordOfBars(kwBBO* line, int16_t left, int16_t confidence = 95) {
    // Three bars give three stem votes, which is the number the first pass asks for, so such a
    // word can found a font without help from serifs.
    KW_WORD* w = Word(line, left);
    const int16_t top = line->Position().top;
    for (int16_t i = 0; i < 3; ++i) {
      const auto x = static_cast<int16_t>(left + 20 * i);
      Char(w, kwRect(top, static_cast<int16_t>(top + 30), x, static_cast<int16_t>(x + 10)),
           Bar(static_cast<int16_t>(x + 3), 4, 30), 'l', confidence);
    }
    return w;
  }
  static kwFontSegData* Record(KW_CHAR* c) { return c->GetFontSegData(); }
  // A character with a record of the given values, confident, read as code.
  KW_CHAR* Measured(KW_WORD* word, char code, int16_t xHeight, int16_t stem, int8_t angle) {
    // The character has no ink: its record is put in place by hand, which passes over the
    // measuring. Confidence 95 is above the 90 that matching asks for, and the measures not given
    // here stay at the record's defaults.
    const int16_t top = word->Position().top;
    KW_CHAR* c = Char(word, kwRect(top, static_cast<int16_t>(top + 20), 0, 10), {}, code);
    auto* d = new (PoolGlobals().utilPool) kwFontSegData();
    d->cachedChar = code;
    d->confidence = 95;
    d->charXHeight = xHeight;
    d->stemWidth = stem;
    d->italicAngle = angle;
    c->SetFontSegData(d);
    return c;
  }

  kwPageBBO* page_ = nullptr;
  kwRegion* region_ = nullptr;
  std::unique_ptr<kwFontSegregatorKS> ks_;
};

// Runs the whole page, but looks only at which characters received a record. The characters may
// share one box because each is measured from its own ink.
TEST_F(FontSegregatorTest, OnlyPlainSureReadingsAreMeasured) {
  kwTextLine* line = Line(100);
  KW_WORD* w = Word(line, 0);
  const Runs bar = Bar(3, 4, 30);
  // One candidate, regular: measured.
  KW_CHAR* plain = Char(w, kwRect(100, 130, 0, 10), bar, 'l');
  // Two candidates.
  KW_CHAR* two = InkedChar(w, kwRect(100, 130, 0, 10), bar);
  {
    auto* r = new kwCharResult(kReader, 95);
    const int32_t codes[] = {CharToClassIndex('l'), CharToClassIndex('I')};
    ASSERT_EQ(r->SetCandidates(codes, nullptr, 2), kStatusOk);
    ASSERT_EQ(two->AddKSEntry(r), kStatusOk);
    MarkScored(two);
  }
  // A box of its own.
  KW_CHAR* boxed = InkedChar(w, kwRect(100, 130, 0, 10), bar);
  {
    auto* r = new kwCharResult(kReader, 95);
    const int32_t codes[] = {CharToClassIndex('l')};
    const kwRect boxes[] = {kwRect(100, 130, 0, 10)};
    ASSERT_EQ(r->SetCandidates(codes, boxes, 1), kStatusOk);
    ASSERT_EQ(boxed->AddKSEntry(r), kStatusOk);
    MarkScored(boxed);
  }
  // A superscript, and a small capital (measured, flagged).
  KW_CHAR* super = Char(w, kwRect(100, 130, 0, 10), bar, 'l');
  KW_CHAR* small = Char(w, kwRect(100, 130, 0, 10), bar, 'l');
  {
    // One position type for each candidate, so a single entry is enough for these readings.
    const int32_t sup[] = {kPosSuperscript}, sc[] = {kPosSmallCapital};
    ASSERT_EQ(static_cast<kwCharResult*>(super->GetKSEntry(0))->SetPositionTypes(sup), kStatusOk);
    ASSERT_EQ(static_cast<kwCharResult*>(small->GetKSEntry(0))->SetPositionTypes(sc), kStatusOk);
  }
  ASSERT_EQ(ks_->RunOnBBO(page_), kStatusOk);
  ASSERT_NE(Record(plain), nullptr);
  EXPECT_EQ(Record(plain)->cachedChar, 'l');
  EXPECT_EQ(Record(plain)->confidence, 95);
  EXPECT_EQ(Record(plain)->stemWidth, 32);  // 4 pixels in eighths
  // An l reaches from its top to the baseline, 130 - 100 = 30, and this counts as its ascender.
  EXPECT_EQ(Record(plain)->charAscender, 30);
  EXPECT_FALSE(Record(plain)->IsSmallCap());
  EXPECT_EQ(Record(two), nullptr);
  EXPECT_EQ(Record(boxed), nullptr);
  EXPECT_EQ(Record(super), nullptr);
  ASSERT_NE(Record(small), nullptr);
  EXPECT_TRUE(Record(small)->IsSmallCap());
}

// Agreement here is a reason to leave a character out: when two equally confident readings differ
// only by case, its height can't be assigned to one of them.
TEST_F(FontSegregatorTest, ASecondReadingOfTheOtherCaseAtEqualConfidence) {
  kwTextLine* line = Line(100);
  KW_WORD* w = Word(line, 0);
  struct Case {
    char best, second;
    bool agree;
  };
  // The second reading's lower-case form against the best: a capital
  // second reading of a lower-case best keeps the character out.
  const Case cases[] = {{'o', 'O', true}, {'O', 'o', false}, {'o', 'o', true}, {'c', 'O', false}};
  for (const Case& k : cases) {
    // The best reading is handed to the check as a separate result, so the a at 99 is not what
    // gets judged. Only the second reading, at 90, is meant to meet it.
    KW_CHAR* c = Char(w, kwRect(100, 130, 0, 10), Bar(3, 4, 30), 'a', 99);
    ASSERT_EQ(c->AddSingleCandidateResult(kReader + 1, CharToClassIndex(static_cast<uint8_t>(k.second)), 90), kStatusOk);
    MarkScored(c);
    kwCharResult best(kReader, 90);
    ASSERT_EQ(best.Clear(CharToClassIndex(static_cast<uint8_t>(k.best))), kStatusOk);
    EXPECT_EQ(kwFontSegregatorKS::TopResultsAgree(best, *c), k.agree) << k.best << " " << k.second;
    // The same class at 91 against 90: without equal confidence there is no tie, whatever the
    // letters are.
    kwCharResult other(kReader, 91);
    ASSERT_EQ(other.Clear(CharToClassIndex(static_cast<uint8_t>(k.best))), kStatusOk);
    EXPECT_FALSE(kwFontSegregatorKS::TopResultsAgree(other, *c)) << "confidences differ";
  }
  // Through the measurement: 'o' over 'O' at equal confidence is passed over.
  KW_CHAR* o = Char(w, kwRect(100, 130, 0, 20), Bar(3, 14, 30), 'o', 92);
  ASSERT_EQ(o->AddSingleCandidateResult(kReader + 1, CharToClassIndex('O'), 92), kStatusOk);
  MarkScored(o);
  // The refusal shows in the status as well as in the missing record; the passes over the page
  // take no notice of that status and simply go on without the character.
  EXPECT_EQ(ks_->MeasureCharOfWord(*o), kStatusBadArgument);
  EXPECT_EQ(Record(o), nullptr);
}

// Measures single characters directly, so neither the stem filter of the word nor any font plays a
// part in the result.
TEST_F(FontSegregatorTest, SlantOfAStem) {
  kwTextLine* line = Line(100);
  KW_WORD* w = Word(line, 0);
  struct Case {
    double degrees;
    int8_t stored;
  };
  // Upright: 0; the fitted index -12 is stored one greater, +12 as it is.
  const Case cases[] = {{0.0, 0}, {-12.0, -11}, {12.0, 12}};
  for (const Case& k : cases) {
    KW_CHAR* c = Char(w, kwRect(100, 140, 0, 50), Leaning(0, k.degrees, 40), 'l');
    ASSERT_EQ(ks_->MeasureCharOfWord(*c), kStatusOk);
    ASSERT_NE(Record(c), nullptr);
    // Every row has 4 inked columns whatever the lean, and 4 times 8 gives 32 in each case.
    EXPECT_EQ(Record(c)->stemWidth, 32);
    EXPECT_EQ(Record(c)->italicAngle, k.stored) << k.degrees;
  }
  // Fewer than 8 rows in the band: no slant.
  KW_CHAR* low = Char(w, kwRect(100, 109, 0, 50), Bar(20, 4, 9), 'l');
  // A missing slant does not make the measuring fail: the record is still made, with only the
  // angle marked unknown.
  ASSERT_EQ(ks_->MeasureCharOfWord(*low), kStatusOk);
  EXPECT_EQ(Record(low)->italicAngle, kAngleUnknown);
}

// Outliers are looked for only among three or more stems, and only when one is at least twice
// another. The mean then decides which end is kept. A rejected width changes its sign and keeps
// its size, which is enough to hold it out of the font's histograms.
TEST_F(FontSegregatorTest, StemOutliersOfAWordAreNegated) {
  kwTextLine* line = Line(100);
  struct Case {
    std::vector<int16_t> stems, after;
  };
  const Case cases[] = {
      // mean 12; 12 - 8 < 24 - 12: [8, 12] kept.
      {{8, 9, 9, 24}, {8, 9, 9, -24}},
      // mean 26; 26 - 8 > 40 - 26: [26, 40] kept.
      {{8, 30, 40}, {-8, 30, 40}},
      // Two stems only, or no stem twice another: unchanged.
      {{8, 24}, {8, 24}},
      {{10, 12, 19}, {10, 12, 19}},
  };
  int16_t left = 0;
  for (const Case& k : cases) {
    // Each case has its own word, because the filter compares only the stems within one word.
    KW_WORD* w = Word(line, left += 300);
    std::vector<KW_CHAR*> chars;
    for (int16_t s : k.stems) chars.push_back(Measured(w, 'n', 20, s, 0));
    ASSERT_EQ(ks_->FilterStemWidths(*w), kStatusOk);
    for (size_t i = 0; i < chars.size(); ++i) EXPECT_EQ(Record(chars[i])->stemWidth, k.after[i]) << i;
  }
}

// The first half checks the x-height of an i in two pieces and in one, the second which statistic
// a digit's height belongs to.
TEST_F(FontSegregatorTest, HeightsOfIAndDigits) {
  kwTextLine* line = Line(100);
  // An i of dot and stem: its x-height from the stem's top; of one piece: none.
  KW_WORD* w = Word(line, 0);
  // This character is put together by hand because it needs two separate blobs, the dot in rows
  // 100 to 103 and the stem in rows 110 to 129.
  auto* dotted = new KW_CHAR(kwRect(100, 130, 0, 10), 0);
  ASSERT_TRUE(TheBlackboard().AddChild(dotted, w));
  for (const kwRect& part : {kwRect(100, 104, 3, 7), kwRect(110, 130, 3, 7)}) {
    std::vector<kwRunRecord> runs;
    for (int16_t r = part.top; r < part.bottom; ++r) runs.push_back(kwRunRecord{{r, part.left, nullptr}, part.right});
    // The runs are linked only after the vector is full, since growing it could move the elements
    // and leave the pointers dangling. The last run keeps its null pointer and ends the list.
    for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
    auto* blob = new kwBlob(BBO_BLOB, part);
    ASSERT_EQ(blob->SetRunsFromRunList(&runs[0]), kStatusOk);
    ASSERT_TRUE(TheBlackboard().AddChild(blob, dotted));
  }
  ASSERT_EQ(dotted->AddSingleCandidateResult(kReader, CharToClassIndex('i'), 95), kStatusOk);
  MarkScored(dotted);
  dotted->SetBaseLine(130);
  KW_CHAR* solid = Char(w, kwRect(100, 130, 20, 30), Bar(23, 4, 30), 'i');
  ASSERT_EQ(ks_->MeasureWordChars(*w), kStatusOk);
  ASSERT_NE(Record(dotted), nullptr);
  // From the stem's top at 110 to the baseline at 130 are 20 rows; taken from the dot it would
  // have been 30.
  EXPECT_EQ(Record(dotted)->charXHeight, 20);
  ASSERT_NE(Record(solid), nullptr);
  EXPECT_EQ(Record(solid)->charXHeight, -1);

  // Digits 0-2 give the x-height in a word of old-style figures (case class 15), else the cap height; 3-9 the box.
  struct Case {
    char digit;
    int32_t caseFlag;
    int16_t xHeight, capHeight;
  };
  const Case cases[] = {{'0', 15, 25, -1}, {'1', 15, 25, -1}, {'2', 15, 25, -1},
                        {'0', 12, -1, 25}, {'2', 14, -1, 25}, {'7', 15, -1, 30}};
  for (const Case& k : cases) {
    KW_WORD* d = Word(line, 500, k.caseFlag);
    KW_CHAR* c = Char(d, kwRect(100, 130, 500, 515), Bar(503, 4, 30), k.digit);
    // The baseline is put 5 rows above the box's bottom so that the two rules give different
    // numbers: 125 - 100 = 25 above the baseline, but 30 for the box.
    c->SetBaseLine(125);
    // Measuring is called without the walk over the page, so the case class has to be set in the
    // shared state as well.
    FontSegGlobals().caseFlag = k.caseFlag;
    ASSERT_EQ(ks_->MeasureWordChars(*d), kStatusOk);
    ASSERT_NE(Record(c), nullptr);
    EXPECT_EQ(Record(c)->charXHeight, k.xHeight) << k.digit << " " << k.caseFlag;
    EXPECT_EQ(Record(c)->charCapHeight, k.capHeight) << k.digit << " " << k.caseFlag;
  }
}

// Widths are kept in eighths of a pixel and printed in pixels. The marker -1 must not be divided
// along with them, or a missing stem would show as -0.125.
TEST_F(FontSegregatorTest, PrintShowsAMissingStemAsMinusOne) {
  kwFontSegData d;
  d.cachedChar = 'x';
  std::ostringstream unknown;
  d.Print(unknown);
  EXPECT_NE(unknown.str().find("stemWidth:     " "      -1\n"), std::string::npos) << unknown.str();
  EXPECT_EQ(unknown.str().find("-0.125"), std::string::npos);
  EXPECT_NE(unknown.str().find("'x'"), std::string::npos);
  EXPECT_NE(unknown.str().find(std::string(64, '-')), std::string::npos);
  // 20 eighths are 2.5 pixels; the output has to contain both numbers.
  d.stemWidth = 20;
  std::ostringstream known;
  d.Print(known);
  EXPECT_NE(known.str().find("2.5"), std::string::npos) << known.str();
  EXPECT_NE(known.str().find("stemWidth (w/factor):      20"), std::string::npos) << known.str();
}

// The font is filled by hand with ten equal samples of x-height 20, stem 20 and angle 0. Its other
// statistics remain empty and can only add to the score.
TEST_F(FontSegregatorTest, VotesOfAWordAgainstAFont) {
  kwFontRecord* font = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&font), kStatusOk);
  for (int i = 0; i < 10; ++i) {
    font->s[2].Add(20);
    // The words below are made of n, a lower-case letter, so their stems are held against this
    // second histogram.
    ASSERT_EQ(font->h2.Add(20), kStatusOk);
    font->s[5].Add(0);
  }
  kwTextLine* line = Line(100);
  struct Case {
    int32_t caseFlag;
    int16_t xHeight, stem;
    int8_t angle;
    bool withFont;
    int32_t mode, verdict;
  };
  const Case cases[] = {
      // Heights agree, stems far off: the case class of capitals or figures decides on the heights.
      {14, 20, 80, 0, true, 0, 1},
      {12, 20, 80, 0, true, 0, 0},
      // Everything agrees.
      {12, 20, 20, 0, true, 1, 1},
      // Without a font every present measure votes for; an angle of -7 never votes.
      {12, 20, 20, -7, false, 0, 2},
      {12, 20, 20, -6, false, 0, 1},
      {12, 20, 20, -8, false, 0, 1},
      // Italic words against an upright font.
      {12, 20, 20, -20, true, 1, 0},
  };
  int16_t left = 0;
  for (const Case& k : cases) {
    KW_WORD* w = Word(line, left += 300, k.caseFlag);
    // Three equal characters bring each counter to 3, 0 or -3, so one measure at a time decides
    // the verdict.
    for (int i = 0; i < 3; ++i) Measured(w, 'n', k.xHeight, k.stem, k.angle);
    FontSegGlobals().caseFlag = k.caseFlag;
    // Starts at -1, a value the call must replace, since the score is set to 0 before anything is
    // added to it.
    int16_t score = -1;
    EXPECT_EQ(ks_->MatchWordToFont(*w, k.withFont ? font : nullptr, k.mode, &score), k.verdict)
        << k.caseFlag << " " << k.stem << " " << int{k.angle};
    EXPECT_GE(score, 0);
  }
}

// With confidence 80 and 85 no character may vote, so both words are undecided even against no
// font. The second pass then finds neither a remembered font nor a placed word in the line to
// borrow from. The page still counts as done.
TEST_F(FontSegregatorTest, NoSureWordMakesNoFont) {
  kwTextLine* line = Line(100);
  KW_WORD* a = WordOfBars(line, 0, 80);
  KW_WORD* b = WordOfBars(line, 300, 85);
  ASSERT_EQ(ks_->RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(page_->fontSegDone, 1);
  EXPECT_EQ(DocumentFontTable().FirstCurrentFont(), nullptr);
  EXPECT_EQ(a->scannedFontID, -1);
  EXPECT_EQ(b->scannedFontID, -1);
}

// The first word founds the font and the second joins it as the remembered one. A word added
// afterwards then checks what the later run does and what it leaves alone.
TEST_F(FontSegregatorTest, SureWordsFoundAFontAndASecondRunOnlyPlacesTheRest) {
  kwTextLine* line = Line(100);
  KW_WORD* a = WordOfBars(line, 0);
  KW_WORD* b = WordOfBars(line, 300);
  ASSERT_EQ(ks_->RunOnBBO(page_), kStatusOk);
  kwFontRecord* font = DocumentFontTable().FirstCurrentFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->NextCurrentFont(), nullptr);
  EXPECT_EQ(a->scannedFontID, font->index);
  EXPECT_EQ(b->scannedFontID, font->index);
  // Two words of three bars each give 6 samples, and as many stems and ascenders.
  EXPECT_EQ(font->sampleCount, 6);
  EXPECT_EQ(font->h2.NumberOfValues(), 6);
  EXPECT_EQ(font->s[3].count, 6);  // ascenders
  ASSERT_NE(font->GetCharEntry('l'), nullptr);

  // A later run measures nothing again and founds nothing for the placed words.
  auto* first = static_cast<KW_CHAR*>(a->ChildList()->FirstNode()->object);
  // A value that measuring would never give for this bar: if the later run measured again, 32
  // would take its place.
  Record(first)->stemWidth = 77;
  KW_WORD* late = Word(line, 600);
  KW_CHAR* lateChar = Char(late, kwRect(100, 130, 600, 610), Bar(603, 4, 30), 'l');
  // Read as a word of letters: it still goes to the font before it, founding none.
  auto* reading = new kwWordResult(kReader, 95);
  ASSERT_EQ(reading->SetString("l"), kStatusOk);
  // An l is one of the tall characters, so this reading would let the word found a font if none
  // were remembered. The placed words before it in the line supply one.
  ASSERT_EQ(late->AddKSEntry(reading), kStatusOk);
  const int32_t samples = font->sampleCount;
  ASSERT_EQ(ks_->RunOnBBO(page_), kStatusOk);
  EXPECT_EQ(Record(first)->stemWidth, 77);
  EXPECT_EQ(Record(lateChar), nullptr);
  EXPECT_EQ(DocumentFontTable().FirstCurrentFont(), font);
  EXPECT_EQ(font->NextCurrentFont(), nullptr);
  EXPECT_EQ(late->scannedFontID, font->index);  // the font of the words before it
  // The late character has no record, so it adds no sample to the font.
  EXPECT_EQ(font->sampleCount, samples);
}

// 80000 values are more than a 16-bit count can hold. The tens come first, so a mean that stopped
// moving when such a count was full would stay at 10; taking in all values gives (40000 * 10 +
// 40000 * 30) / 80000 = 20.
TEST_F(FontSegregatorTest, TheCountOfAStatisticDoesNotStopItsMean) {
  kwSizeStatistic s;
  for (int i = 0; i < 40000; ++i) s.Add(10);
  for (int i = 0; i < 40000; ++i) s.Add(30);
  EXPECT_EQ(s.count, 80000);
  EXPECT_FLOAT_EQ(s.mean, 20.0f);
  EXPECT_EQ(s.minimum, 10);
  EXPECT_EQ(s.maximum, 30);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
