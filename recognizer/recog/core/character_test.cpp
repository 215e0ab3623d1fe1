// The character object: adding, demoting and merging its results, its
// metrics from the word around it, its black count and its memory record.
#include "recognizer/recog/core/character.h"

#include <sstream>
#include <vector>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/charimage.h"
#include "recognizer/recog/core/confidence.h"
#include "recognizer/recog/core/fontsegdata.h"
#include "recognizer/testks/recenv.h"

namespace {

int32_t C(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

class CharacterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // The results come from bbPool, so the pools have to exist before a test body builds its first
    // one.
    CreatePools();
  }
  // Allocates from bbPool and hands over ownership: AddKSEntry stores the result or, for a second
  // empty one, deletes it.
  static kwCharResult* Result(int32_t ks, int32_t conf, const std::vector<int32_t>& codes) {
    kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ks, conf);
    EXPECT_EQ(r->SetCandidates(codes.data(), nullptr, static_cast<int16_t>(codes.size())), kStatusOk);
    return r;
  }
  // The current confidences in table order.
  static std::vector<int32_t> Confidences(KW_CHAR& c) {
    std::vector<int32_t> out;
    // The loop ends at the null entry past the last one. The first read also runs the pending
    // re-scoring, so calling this clears kBBOEntryAdded.
    for (int32_t i = 0; kwKSTableEntry* e = c.GetKSEntry(i); ++i) out.push_back(e->GetConfidence());
    return out;
  }
  static int32_t EmptyCount(KW_CHAR& c) {
    int32_t n = 0;
    for (int32_t i = 0; kwKSTableEntry* e = c.GetKSEntry(i); ++i)
      if (static_cast<kwCharResult*>(e)->IsEmpty()) ++n;
    return n;
  }
};

TEST_F(CharacterTest, EmptyResultsDemoteTheReadings) {
  KW_CHAR c(kwRect(0, 20, 0, 10));
  for (int32_t conf : {95, 80, 60, 40}) ASSERT_EQ(c.AddKSEntry(Result(3, conf, {C('e')})), kStatusOk);
  // A reading with boxes of its own keeps its confidence.
  kwCharResult* boxed = Result(4, 85, {C('c')});
  const kwRect box(0, 20, 0, 10);
  // SetPositions gives the reading a box, which is what exempts it from demotion below.
  ASSERT_EQ(boxed->SetPositions(&box), kStatusOk);
  ASSERT_EQ(c.AddKSEntry(boxed), kStatusOk);
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{95, 85, 80, 60, 40}));

  ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(6, 0)), kStatusOk);
  // The weighted 95 and 80 both drop to 70, 60 to 50 and 40 to 30, while the boxed 85 stays and
  // now leads.
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{85, 70, 70, 50, 30, 0}));
  EXPECT_EQ(EmptyCount(c), 1);
  for (int32_t i = 0; kwKSTableEntry* e = c.GetKSEntry(i); ++i)
    EXPECT_EQ(e->GetBaseConfidence(), e->GetConfidence()) << i;  // both confidences demoted

  // A second empty result goes, and the readings are demoted again.
  const int32_t blocks = PoolBlockCount(PoolGlobals().bbPool);
  ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(7, 0)), kStatusOk);
  // The second empty result was deleted inside AddKSEntry, so the pool holds as many blocks as
  // before.
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), blocks);
  // Demotion runs on the already lowered values: both 70s become 50 and 50 becomes 30, while 30 is
  // the floor and stays.
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{85, 50, 50, 30, 30, 0}));
  EXPECT_EQ(EmptyCount(c), 1);

  // A reading added beside an empty one is demoted at once.
  ASSERT_EQ(c.AddKSEntry(Result(8, 95, {C('o')})), kStatusOk);
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{85, 70, 50, 50, 30, 30, 0}));
}

// Pins the edges of the demotion steps: above 70 gives 70, above 50 gives 50, and the rest gives
// 30, so 10 and 0 are raised. The last two rows lower the reliability: 95 * 50 / 100 is 47 and
// ends at 30, 95 * 60 / 100 is 57 and ends at 50.
TEST_F(CharacterTest, DemotionWeighsTheReliability) {
  struct Row {
    int32_t conf, reliability;
    int32_t demoted;
  } rows[] = {{95, 100, 70}, {71, 100, 70}, {70, 100, 50}, {51, 100, 50}, {50, 100, 30},
              {10, 100, 30}, {0, 100, 30},   {95, 50, 30},  {95, 60, 50}};
  for (const Row& row : rows) {
    ResetStrategyState();
    StrategyGlobals().reliability[3] = row.reliability;
    KW_CHAR c(kwRect(0, 20, 0, 10));
    ASSERT_EQ(c.AddKSEntry(Result(3, row.conf, {C('e')})), kStatusOk);
    ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(6, 0)), kStatusOk);
    // Index 0 is the demoted reading, because the lowest demoted value, 30, still sorts before the
    // empty result's 0.
    EXPECT_EQ(c.GetKSEntry(0)->GetConfidence(), row.demoted) << row.conf << " " << row.reliability;
    EXPECT_EQ(DemoteConfidence(row.conf * row.reliability / 100), row.demoted);
  }
}

TEST_F(CharacterTest, NoiseAndMCAResultsLeaveTheOthers) {
  for (int32_t ks : {kKSCharRecNoise, kKSCharRecMCA}) {
    KW_CHAR c(kwRect(0, 20, 0, 10));
    ASSERT_EQ(c.AddKSEntry(Result(3, 95, {C('e')})), kStatusOk);
    ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(ks, 0)), kStatusOk);
    EXPECT_EQ(Confidences(c), (std::vector<int32_t>{95, 0})) << ks;
    ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(ks, 0)), kStatusOk);
    // A second empty result from these sources is kept, where one from another source would be
    // dropped.
    EXPECT_EQ(Confidences(c), (std::vector<int32_t>{95, 0, 0})) << ks;
    ASSERT_EQ(c.AddKSEntry(Result(ks, 80, {C('o')})), kStatusOk);
    // The 80 is added beside two empty results yet keeps its value, since the source test comes
    // before the demotion.
    EXPECT_EQ(Confidences(c), (std::vector<int32_t>{95, 80, 0, 0})) << ks;
  }
  // The first result of a character is added as it is, even an empty one.
  KW_CHAR c(kwRect(0, 20, 0, 10));
  ASSERT_EQ(c.AddKSEntry(new (PoolGlobals().bbPool) kwCharResult(6, 40)), kStatusOk);
  ASSERT_EQ(c.AddKSEntry(Result(3, 95, {C('e')})), kStatusOk);
  // The empty result came first with nothing to demote and keeps its 40; the 95 added next to it
  // enters as 70.
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{70, 40}));
}

TEST_F(CharacterTest, MergeEqualOneCandidateResults) {
  struct Row {
    const char* what;
    std::vector<int32_t> ks, conf;
    std::vector<std::vector<int32_t>> codes;
    std::vector<int32_t> after;  // confidences in the table's order before the merge
  } rows[] = {
      {"one KS keeps the higher", {3, 3}, {60, 70}, {{C('e')}, {C('e')}}, {70, 0}},
      {"two KS combine", {3, 4}, {60, 70}, {{C('e')}, {C('e')}}, {CombineConfidences(70, 60), 0}},
      {"other characters", {3, 4}, {60, 70}, {{C('e')}, {C('o')}}, {70, 60}},
      {"ligatures stay", {3, 4}, {60, 70}, {{C('e')}, {C('e'), C('e')}}, {70, 60}},
      {"three into one", {3, 4, 5}, {60, 50, 40}, {{C('a')}, {C('a')}, {C('a')}},
       {CombineConfidences(CombineConfidences(60, 50), 40), 0, 0}},
  };
  for (const Row& row : rows) {
    KW_CHAR c(kwRect(0, 20, 0, 10));
    std::vector<kwCharResult*> made;
    for (size_t i = 0; i < row.ks.size(); ++i) {
      made.push_back(Result(row.ks[i], row.conf[i], row.codes[i]));
      ASSERT_EQ(c.AddKSEntry(made.back()), kStatusOk);
    }
    std::vector<kwKSTableEntry*> order;
    // The pointers are taken in table order before the merge, because the next read re-sorts the
    // table and the zeroed readings would change place. That order also decides which reading
    // absorbs the other: 70 precedes 60 here although it was added second.
    for (int32_t i = 0; kwKSTableEntry* e = c.GetKSEntry(i); ++i) order.push_back(e);
    ASSERT_EQ(c.MergeEqualResults(), kStatusOk);
    std::vector<int32_t> got;
    for (kwKSTableEntry* e : order) got.push_back(e->GetConfidence());
    EXPECT_EQ(got, row.after) << row.what;
    // The table re-sorts on its next read: the merged reading first.
    EXPECT_EQ(c.GetKSEntry(0)->GetConfidence(), *std::max_element(row.after.begin(), row.after.end())) << row.what;
    EXPECT_EQ(c.GetKSTable()->GetCount(), static_cast<int32_t>(row.ks.size())) << row.what;
  }
}

TEST_F(CharacterTest, AddingReadingsAndTheirFailures) {
  KW_CHAR c(kwRect(0, 20, 0, 10));
  ASSERT_EQ(c.AddSingleCandidateResult(3, C('e'), 80), kStatusOk);
  // Code -1 makes a result without candidates, which counts as empty and so demotes the 80 to 70.
  ASSERT_EQ(c.AddSingleCandidateResult(4, -1, 30), kStatusOk);
  // 404 and -4 lie just outside the accepted codes -3..403; the rejected results never reach the
  // table, which the two confidences below confirm.
  EXPECT_EQ(c.AddSingleCandidateResult(5, 404, 90), kStatusWrongObject);
  EXPECT_EQ(c.AddSingleCandidateResult(5, -4, 90), kStatusWrongObject);
  EXPECT_EQ(Confidences(c), (std::vector<int32_t>{70, 30}));
  auto* first = static_cast<kwCharResult*>(c.FirstKSEntry());
  EXPECT_EQ(first->GetShapes(), SharedCode(C('e')));

  kwCharResult source(9, 88);
  const int32_t two[2] = {C('f'), C('i')};
  ASSERT_EQ(source.SetCandidates(two, nullptr, 2), kStatusOk);
  KW_CHAR d(kwRect(0, 20, 0, 10));
  // The source lives on the stack, so d has to hold a pool copy of its own that it can delete.
  ASSERT_EQ(d.AddResultCopy(source), kStatusOk);
  auto* copy = static_cast<kwCharResult*>(d.FirstKSEntry());
  EXPECT_NE(copy, &source);
  EXPECT_EQ(copy->GetKSId(), 9);
  EXPECT_TRUE(copy->HasSameCandidates(source));
  // Out of memory: 9011 and the table as it was.
  for (int32_t n = 1; n <= 2; ++n) {
    // The first allocation is the copy itself and the second a later one, so n = 2 fails once the
    // copy's block exists and has to be given back.
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    EXPECT_EQ(d.AddResultCopy(source), kStatusNoMemory) << n;
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    EXPECT_EQ(d.GetKSTable()->GetCount(), 1) << n;
  }
  PoolFailNthAllocation(PoolGlobals().bbPool, 1);
  EXPECT_EQ(d.AddSingleCandidateResult(3, C('x'), 50), kStatusNoMemory);
  PoolFailNthAllocation(PoolGlobals().bbPool, 0);
  EXPECT_EQ(d.GetKSTable()->GetCount(), 1);

  d.ClearResultConfidences();
  EXPECT_EQ(Confidences(d), (std::vector<int32_t>{0}));
  // Clearing touches the current confidence only; the base value of 88 remains.
  EXPECT_EQ(d.FirstKSEntry()->GetBaseConfidence(), 88);
}

TEST_F(CharacterTest, SolvedRescoreFlagAndOrder) {
  struct Row {
    int32_t conf;
    bool solved;
  } rows[] = {{90, true}, {99, true}, {89, false}};
  for (const Row& row : rows) {
    KW_CHAR c(kwRect(0, 20, 0, 10));
    EXPECT_FALSE(c.IsSolved());
    ASSERT_EQ(c.AddSingleCandidateResult(3, C('e'), static_cast<int16_t>(row.conf)), kStatusOk);
    EXPECT_TRUE(c.Flags() & kBBOEntryAdded);
    EXPECT_EQ(c.IsSolved(), row.solved) << row.conf;
    // Judged on the readings as made: the table is re-scored at its next read.
    EXPECT_TRUE(c.Flags() & kBBOEntryAdded);
    c.FirstKSEntry();
    EXPECT_FALSE(c.Flags() & kBBOEntryAdded);
  }
  // The rectangle takes top, bottom, left and right, so left starts at column 10 and right at 11;
  // its lower place on the page does not matter.
  KW_CHAR left(kwRect(50, 60, 10, 20)), right(kwRect(0, 10, 11, 20)), same(kwRect(0, 10, 10, 20));
  EXPECT_TRUE(left.IsLessThan(right));
  EXPECT_FALSE(right.IsLessThan(left));
  EXPECT_TRUE(left.IsLessThan(same));  // made first: the smaller serial
  EXPECT_FALSE(same.IsLessThan(left));
  EXPECT_EQ(left.GetMatchRef(), -1);
  EXPECT_EQ(left.GetCharFlags(), 0);
  EXPECT_STREQ(left.GetClassName(), "KW_CHAR");
  EXPECT_EQ(left.GetClassId(), 266u);
  std::ostringstream out;
  left.PrintOn(out);
  EXPECT_EQ(out.str(), "");
}

TEST_F(CharacterTest, MetricsOfTheWordAroundIt) {
  KW_CHAR alone(kwRect(0, 20, 0, 10));
  EXPECT_EQ(alone.GetWordXHeight(), -1);
  EXPECT_EQ(alone.GetWordCapHeight(), -1);
  EXPECT_EQ(alone.GetWordDescender(), -1);
  EXPECT_EQ(alone.GetWordEWidth(), -1);
  EXPECT_EQ(alone.GetBaseLine(), 20);  // no creator's value and no line: its own bottom
  alone.SetBaseLine(17);
  EXPECT_EQ(alone.GetBaseLine(), 17);

  kwBlackboard& bb = TheBlackboard();
  KW_WORD* word = new KW_WORD(BBO_WORD, kwRect(10, 40, 10, 60));
  word->SetXHeight(14);
  word->SetCapHeight(20);
  word->SetDescender(6);
  word->SetEWidth(11);
  KW_CHAR* c = new KW_CHAR(kwRect(10, 40, 10, 20));
  // Metrics are found by walking up the ancestors, so the character has to hang under the word
  // before they answer.
  ASSERT_TRUE(bb.AddChild(c, word));
  EXPECT_EQ(c->GetWordXHeight(), 14);
  EXPECT_EQ(c->GetWordCapHeight(), 20);
  EXPECT_EQ(c->GetWordDescender(), 6);
  EXPECT_EQ(c->GetWordEWidth(), 11);
  delete word;
}

TEST_F(CharacterTest, BlackCountIsCountedOnce) {
  kwBlackboard& bb = TheBlackboard();
  // The list level 0 gives the character a child list; the default, kNoChildList, would leave it
  // none for the blobs.
  KW_CHAR* c = new KW_CHAR(kwRect(0, 2, 0, 8), 0);
  // A failed ASSERT leaves only the lambda, not the test around it.
  auto addBlob = [&](uint8_t row0, uint8_t row1) {
    kwBlob* b = new kwBlob(BBO_BLOB, kwRect(0, 2, 0, 8));
    const uint8_t bits[2] = {row0, row1};
    kwCharImage* image = new kwCharImage();
    ASSERT_EQ(image->SetFromRuns(bits, 2, 1), kStatusOk);
    ASSERT_EQ(b->SetRunsFromImage(image), kStatusOk);
    ASSERT_TRUE(bb.AddChild(b, c));
  };
  addBlob(0xF0, 0x0F);  // 8 pixels
  addBlob(0x81, 0x00);  // 2 pixels
  EXPECT_EQ(c->GetBlackCount(), 10);
  addBlob(0xFF, 0xFF);
  // The 16 pixels of the third blob are missing from the answer because the first call stored 10.
  EXPECT_EQ(c->GetBlackCount(), 10);
  delete c;
}

TEST_F(CharacterTest, OwnsItsFontRecord) {
  KW_CHAR* c = new KW_CHAR(kwRect(0, 2, 0, 8));
  const int32_t before = PoolBlockCount(PoolGlobals().bbPool);
  kwFontSegData* data = new (PoolGlobals().bbPool) kwFontSegData();
  c->SetFontSegData(data);
  EXPECT_EQ(c->GetFontSegData(), data);
  delete c;
  // The record added one block after the count was taken; equality shows that the character's
  // destructor released it.
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), before);
}

}  // namespace
