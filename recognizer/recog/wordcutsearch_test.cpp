/*
 * Checks how readings placed by hand in a cut lattice become results on a word's characters. A
 * test has Build draw the characters and map them to cuts, fills spans with Read, runs Attach, and
 * then looks at the results through Readings or at the search's own state. Build has to come
 * first, because it sizes the lattice and creates the word that the later calls use. Time comes
 * from a scripted clock, so the time-out cases don't depend on how fast the machine is.
 */
#include "recognizer/recog/wordcutsearch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recognizer/recog/rrfixture.h"
#include "recognizer/recog/wordcutlattice.h"

namespace {

// Handing out a reference to a function-local static lets a test set the time that ScriptedClock
// returns; SetUp puts it back to 0.
uint32_t& ClockValue() {
  static uint32_t value = 0;
  return value;
}
uint32_t ScriptedClock() { return ClockValue(); }

constexpr int32_t kRunningKS = 59;

// A word of characters between cuts: cut k at column 10 k, character i from cut
// first[i] to cut last[i]; the lattice filled by the test.
class WordCutSearchTest : public RRTest {
 protected:
  void SetUp() override {
    RRTest::SetUp();
    ClockValue() = 0;
    SetWordCutClock(ScriptedClock);
    latticeOwner_ = std::make_unique<kwCutLattice>();
    searchOwner_ = std::make_unique<kwWordCutSearch>();
  }
  void TearDown() override {
    // Their arrays go back to the pools before the pools go.
    searchOwner_.reset();
    latticeOwner_.reset();
    // Takes the scripted clock away again, so that it does not stay installed for whatever runs
    // after this fixture.
    SetWordCutClock(nullptr);
    RRTest::TearDown();
  }
  // Each character starts one column right of its first cut and ends on its last one: the span {1,
  // 3} gives left 11, right 30 and a block 19 columns wide, with its cuts at columns 10 and 30. A
  // fresh word is made on each call, so a test may call this in a loop without seeing the results
  // of the round before.
  void Build(int16_t last, const std::vector<std::pair<int16_t, int16_t>>& spans) {
    ASSERT_EQ(lattice().Hold(last), kStatusOk);
    word_ = Word(30, 60, 20);
    seg_.clear();
    for (int16_t k = 0; k <= last; ++k) seg_.push_back(static_cast<int16_t>(10 * k));
    chars_.clear();
    lefts_.clear();
    rights_.clear();
    for (const auto& [first, lastCut] : spans) {
      chars_.push_back(Drawn(word_, 35, static_cast<int16_t>(10 * first + 1), Block(20, 10 * (lastCut - first) - 1)));
      lefts_.push_back(static_cast<int16_t>(10 * first + 1));
      rights_.push_back(static_cast<int16_t>(10 * lastCut));
    }
    // The same array serves as left and right extents, so neighbouring segments meet without a
    // gap.
    ASSERT_EQ(search().MapCharsToCuts(chars_.data(), static_cast<int16_t>(chars_.size()), lefts_.data(), rights_.data(),
                                     seg_.data(), seg_.data(), last),
              kStatusOk);
    timeout_.Reset();
  }
  // Readings of the span of k segments ending at b: a character, its confidence, earlier or not.
  void Read(int16_t k, int16_t b, std::initializer_list<std::tuple<char, int16_t, bool>> readings) {
    // The span runs from cut b - k to cut b: Read(2, 3, ...) covers cuts 1 to 3. What the span
    // held before is replaced, not added to.
    kwCutAlternatives& a = lattice().At(k, b);
    a.count = 0;
    for (const auto& [c, confidence, earlier] : readings) {
      // Going through uint8_t keeps a negative char from being sign-extended into the high bits
      // that carry flags such as kCodeEarlier.
      a.codes[a.count] = static_cast<int16_t>(static_cast<uint8_t>(c) | (earlier ? kCodeEarlier : 0));
      a.confidences[a.count] = confidence;
      ++a.count;
    }
  }
  Status Attach() {
    kwWordCutSearch::Context context;
    context.top = 30;
    context.bottom = 60;
    return search().AttachResults(lattice(), context, timeout_, kRunningKS);
  }
  // The results of the running KS on character i: their codes as text ('-' a covered character).
  std::vector<std::pair<std::string, int16_t>> Readings(size_t i) {
    std::vector<std::pair<std::string, int16_t>> out;
    for (kwCharResult* r : Results(*chars_[i])) {
      // Attach passes kRunningKS as the id, so this leaves out results that other recognizers put
      // on the character.
      if (r->GetKSId() != kRunningKS) continue;
      std::string t;
      for (int16_t k = 0; k < r->GetCount(); ++k)
        t.push_back(r->GetShapes()[k] == -2 ? '-' : static_cast<char>(ClassCharCode(r->GetShapes()[k])));
      out.emplace_back(t, r->GetConfidence());
    }
    return out;
  }

  kwCutLattice& lattice() { return *latticeOwner_; }
  kwWordCutSearch& search() { return *searchOwner_; }
  // Held by pointer so that TearDown can destroy them before the base fixture's TearDown runs;
  // plain members would live until after it.
  std::unique_ptr<kwCutLattice> latticeOwner_;
  std::unique_ptr<kwWordCutSearch> searchOwner_;
  kwCutTimeout timeout_;
  KW_WORD* word_ = nullptr;
  std::vector<int16_t> seg_, lefts_, rights_;
  std::vector<KW_CHAR*> chars_;
};

TEST_F(WordCutSearchTest, CharactersMapToTheNearestCuts) {
  // Edges one column off still find their cuts; a character over two segments spans them.
  Build(4, {{0, 1}, {1, 3}, {3, 4}});
  EXPECT_EQ(search().BeginsAt(0), 0);
  EXPECT_EQ(search().EndsAt(1), 0);
  EXPECT_EQ(search().BeginsAt(1), 1);
  // Cut 2, at column 20, lies inside the character from cut 1 to cut 3, so no character begins or
  // ends there and both lookups give -1.
  EXPECT_EQ(search().EndsAt(2), -1);
  EXPECT_EQ(search().BeginsAt(2), -1);
  EXPECT_EQ(search().EndsAt(3), 1);
  EXPECT_EQ(search().BeginsAt(3), 2);
  EXPECT_EQ(search().EndsAt(4), 2);
}

TEST_F(WordCutSearchTest, AnMOverRAndNGoesOnTheRWithTheNCovered) {
  Build(2, {{0, 1}, {1, 2}});
  Read(1, 1, {{'r', 80, true}});
  Read(1, 2, {{'n', 80, true}});
  Read(2, 2, {{'m', 60, false}});
  ASSERT_EQ(Attach(), kStatusOk);
  EXPECT_TRUE(search().Changed());
  EXPECT_EQ(Readings(0), (std::vector<std::pair<std::string, int16_t>>{{"m-", 60}}));
  // The n's only reading is an earlier one: nothing new to say.
  EXPECT_TRUE(Readings(1).empty());
  const kwCharResult* r = Results(*chars_[0])[0];
  // The m takes the box of both characters, column 0 at cut 0 to column 20 at cut 2, while the
  // covered n gets the placeholder box 1, 1, 1, 1.
  EXPECT_EQ(r->GetBox()[0].left, 0);
  EXPECT_EQ(r->GetBox()[0].right, 20);
  EXPECT_EQ(r->GetBox()[1].SameEdges(kwRect(1, 1, 1, 1)), true);
}

TEST_F(WordCutSearchTest, OneCharacterReadAsTwoAndEqualCodesKeepTheHigherConfidence) {
  // One character over three segments: r n by two different cuttings.
  Build(3, {{0, 3}});
  // The first cutting is r over cuts 0 to 1 and n over 1 to 3, at 40 and 80; the second is r over
  // 0 to 2 and n over 2 to 3, both at 90. Both spell "rn", so one result remains, with the 90 of
  // the second.
  Read(1, 1, {{'r', 40, false}});
  Read(2, 3, {{'n', 80, false}});
  Read(2, 2, {{'r', 90, false}});
  Read(1, 3, {{'n', 90, false}});
  ASSERT_EQ(Attach(), kStatusOk);
  EXPECT_EQ(Readings(0), (std::vector<std::pair<std::string, int16_t>>{{"rn", 90}}));
}

TEST_F(WordCutSearchTest, OnlyEarlierReadingsEmitNothing) {
  Build(2, {{0, 2}});
  Read(1, 1, {{'r', 80, true}});
  Read(1, 2, {{'n', 80, true}});
  ASSERT_EQ(Attach(), kStatusOk);
  EXPECT_FALSE(search().Changed());
  EXPECT_TRUE(Readings(0).empty());
}

TEST_F(WordCutSearchTest, SequencesGoSevenSegmentsDeep) {
  // Only unit spans have readings, so a sequence needs as many steps as there are segments: seven
  // still give a result, eight give none.
  for (int16_t last : {7, 8}) {
    Build(last, {{0, last}});
    for (int16_t b = 1; b <= last; ++b) Read(1, b, {{'a', 50, false}});
    ASSERT_EQ(Attach(), kStatusOk);
    EXPECT_EQ(Readings(chars_.size() - 1).size(), last == 7 ? 1u : 0u) << last;
  }
}

TEST_F(WordCutSearchTest, TheStepLimitEndsTheAttemptWithWhatWasFound) {
  // Six segments of five readings each: 5^6 sequences, far more than 3001 steps.
  Build(6, {{0, 6}});
  for (int16_t b = 1; b <= 6; ++b) Read(1, b, {{'a', 50, false}, {'e', 51, false}, {'o', 52, false}, {'s', 53, false}, {'x', 54, false}});
  // The status reports the cut-off, yet the sequences completed before it are still attached, as
  // the checks below require.
  EXPECT_EQ(Attach(), kStatusBadArgument);
  EXPECT_EQ(search().Steps(), kwWordCutSearch::kMaxSteps + 1);
  const auto found = Readings(0);
  EXPECT_FALSE(found.empty());
  EXPECT_LE(found.size(), static_cast<size_t>(kwWordCutSearch::kMaxResults));
  // Attached best first.
  for (size_t i = 1; i < found.size(); ++i) EXPECT_GE(found[i - 1].second, found[i].second);
}

TEST_F(WordCutSearchTest, TheClockIsReadEvery301ChecksAndEndsTheAttemptPastItsLimit) {
  struct Case {
    uint32_t now;
    int32_t limit;
    Status expected;
    int32_t steps;
  };
  // The limit must be exceeded, not just reached: at 10001 against 10000 the search stops after
  // 300 steps, while at exactly 10000 it runs on into the step limit. The last case shows that a
  // smaller limit is respected too.
  const Case cases[] = {{10001, 10000, kStatusBadArgument, 300},
                        {10000, 10000, kStatusBadArgument, kwWordCutSearch::kMaxSteps + 1},
                        {2001, 2000, kStatusBadArgument, 300}};
  for (const Case& c : cases) {
    Build(6, {{0, 6}});
    for (int16_t b = 1; b <= 6; ++b)
      Read(1, b, {{'a', 50, false}, {'e', 51, false}, {'o', 52, false}, {'s', 53, false}, {'x', 54, false}});
    // The attempt is timed from Reset, so the clock stands at 0 there and jumps afterwards; the
    // elapsed time is then exactly c.now.
    ClockValue() = 0;
    timeout_.limit = c.limit;
    timeout_.Reset();
    ClockValue() = c.now;
    EXPECT_EQ(Attach(), c.expected) << c.now;
    EXPECT_EQ(search().Steps(), c.steps) << c.now;
  }
}

}  // namespace
