/*
 * Checks blackboard objects from three sides: their order and serials, their place in the tree,
 * and their tables of results. The fixture gives each test new pools and a set-up blackboard, so
 * serials start at 1 and expected numbers can be written out. Objects built on the stack stand
 * alone, while those made with new are handed to the blackboard as a root or child. Entries go in
 * through AddKSEntry and are read back by index, best first, until a null marks the end.
 */
#include "recognizer/framework/bbo.h"

#include <sstream>

#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/standins/recognizerengine.h"
#include "recognizer/testks/recenv.h"

namespace {

class BBOTest : public RecTest {
 protected:
  // The clock is set first because each list head that is built seeds the level generator from
  // RecognizerNow. The pools must exist before the blackboard's Setup, since list nodes are
  // allocated from the blackboard pool.
  void SetUp() override {
    RecTest::SetUp();
    SetRecognizerClock(FixedClock);
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
  }
};

TEST_F(BBOTest, OrderSerialsAndChildLists) {
  kwBBO a(BBO_WORD, kwRect(1, 2, 3, 4)), b(BBO_WORD, kwRect(1, 2, 3, 4));
  EXPECT_EQ(a.GetSerial(), 1);
  EXPECT_EQ(b.GetSerial(), 2);
  // Both positions are the same, so the order falls to the serial: 1 comes before 2.
  EXPECT_TRUE(a.IsLessThan(b));
  EXPECT_FALSE(b.IsLessThan(a));
  EXPECT_FALSE(a.IsEqual(b));
  EXPECT_TRUE(a.IsEqual(a));
  kwBBO leaf(BBO_CHAR, kwRect(), 0x8000);
  EXPECT_FALSE(leaf.HasChildList());
  EXPECT_EQ(&leaf.GetChildren(), &EmptyBBOList());
  EXPECT_EQ(leaf.CountChildrenOfType(BBO_CHAR), 0);
  EXPECT_STREQ(leaf.GetTypeName(), "CHAR");
  EXPECT_EQ(FindIdByName(kBBOTypeNames, "COLOR_ZONE"), 13);
  EXPECT_EQ(FindIdByName(kBBOTypeNames, "nothing"), -1);
  EXPECT_EQ(FindNameById(kBBOTypeNames, 99), nullptr);
  // Clear restarts the serials even though a, b and leaf are still alive, so the next object gets
  // 1 again and shares it with a. Serials are therefore unique only between two clears.
  TheBlackboard().Clear();
  kwBBO after(BBO_PAGE, kwRect());
  EXPECT_EQ(after.GetSerial(), 1);
}

TEST_F(BBOTest, IdNameTablesTakeTheFirstMatch) {
  // Ids are compared by their low 16 bits: 0x10006 is found as 6, and a search for 0x20007 finds
  // 7. The repeated id 5 and the repeated name "five" show that the earlier row wins in both
  // directions.
  const IdName table[] = {{5, "five"}, {0x10006, "six"}, {5, "again"}, {7, "five"}, {0, nullptr}};
  EXPECT_EQ(FindIdByName(table, "five"), 5);
  EXPECT_EQ(FindIdByName(table, "six"), 6);  // the id is an int16
  EXPECT_EQ(FindIdByName(table, "Five"), -1);
  EXPECT_EQ(FindIdByName(table, "fiv"), -1);
  EXPECT_EQ(FindIdByName(table, nullptr), -1);
  EXPECT_STREQ(FindNameById(table, 5), "five");
  EXPECT_STREQ(FindNameById(table, 6), "six");
  EXPECT_STREQ(FindNameById(table, 0x20007), "five");
  EXPECT_EQ(FindNameById(table, 0), nullptr);  // the end of the table is no entry
}

TEST_F(BBOTest, AncestorsAndChildCounts) {
  kwBlackboard& bb = TheBlackboard();
  kwBBO* page = new kwBBO(BBO_PAGE, kwRect(0, 100, 0, 100));
  ASSERT_TRUE(bb.AddRoot(page));
  kwBBO* region = new kwBBO(BBO_TEXT_REGION, kwRect(0, 50, 0, 100));
  ASSERT_TRUE(bb.AddChild(region, page));
  kwBBO* line = new kwBBO(BBO_TEXT_LINE, kwRect(0, 10, 0, 100));
  ASSERT_TRUE(bb.AddChild(line, region));
  ASSERT_TRUE(bb.AddChild(new kwBBO(BBO_TEXT_LINE, kwRect(10, 20, 0, 100)), region));
  // The search starts at the parent, so a page does not count as its own ancestor.
  EXPECT_EQ(FindAncestorOfType(page, BBO_PAGE), nullptr);
  EXPECT_EQ(FindAncestorOfType(line, BBO_PAGE), page);
  EXPECT_EQ(FindAncestorOfType(line, BBO_TEXT_REGION), region);
  EXPECT_EQ(region->CountChildrenOfType(BBO_TEXT_LINE), 2);
  // ResortChildren moves the children into a list that does not own them and leaves the region's
  // list empty. They must be added back before that list is deleted, which frees the list but not
  // the children.
  kwBBOList* sorted = region->ResortChildren();
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(sorted->Count(), 2);
  EXPECT_EQ(region->CountChildrenOfType(BBO_TEXT_LINE), 0);
  EXPECT_TRUE(bb.AddChildren(*sorted, region));
  delete sorted;
  EXPECT_EQ(region->CountChildrenOfType(BBO_TEXT_LINE), 2);
}

TEST_F(BBOTest, ConfidencesWeightsAndOrder) {
  // Confidences are clamped to 0 through 99 when the entry is made.
  EXPECT_EQ(kwKSTableEntry(1, 150).GetConfidence(), 99);
  EXPECT_EQ(kwKSTableEntry(1, -5).GetConfidence(), 0);
  StrategyGlobals().reliability[27] = 50;
  kwKSTableEntry e(27, 99);
  // 99 at a reliability of 50 percent is 49.5, and the fraction is dropped.
  EXPECT_EQ(e.WeightedConfidence(), 49);
  e.SetCurrentConfidence(10);
  EXPECT_EQ(e.WeightedConfidence(), 49);  // the weight stays with the base
  EXPECT_EQ(kwKSTableEntry(0, 99).WeightedConfidence(), 99);
  kwKSTableEntry k27(27, 60), k28(28, 60), k28high(28, 61);
  // With equal confidence the smaller KS id sorts first; a higher confidence goes before both.
  EXPECT_TRUE(k27.IsLessThan(k28));
  EXPECT_FALSE(k28.IsLessThan(k27));
  EXPECT_TRUE(k28high.IsLessThan(k27));
}

// Reads the table from best to worst, relying on GetKSEntry to answer null past the last entry.
std::vector<int32_t> Confidences(kwBBO& b) {
  std::vector<int32_t> out;
  for (int32_t i = 0; b.GetKSEntry(i); ++i) out.push_back(b.GetKSEntry(i)->GetConfidence());
  return out;
}

TEST_F(BBOTest, FullTableDropsOrReplacesTheLowest) {
  kwBBO b(BBO_CHAR, kwRect(), kNoChildList);
  EXPECT_EQ(b.FirstKSEntry(), nullptr);
  EXPECT_FALSE(b.HasResult());
  // 49 entries, confidences 10 .. 58; two of the lowest (10) from KS 5 and 6.
  ASSERT_EQ(b.AddKSEntry(new kwKSTableEntry(5, 10)), kStatusOk);
  ASSERT_EQ(b.AddKSEntry(new kwKSTableEntry(6, 10)), kStatusOk);
  // 12 through 58 makes 47 entries, which with the two of confidence 10 fill the table to
  // kKSTableMax.
  for (int32_t c = 12; c < 59; ++c) ASSERT_EQ(b.AddKSEntry(new kwKSTableEntry(1, c)), kStatusOk);
  ASSERT_EQ(b.GetKSTable()->GetCount(), 49);
  // A dropped entry is still reported as success and has been deleted by the table, so the caller
  // must not touch it after the call.
  EXPECT_EQ(b.AddKSEntry(new kwKSTableEntry(2, 10)), kStatusOk);  // equal to the lowest: dropped
  EXPECT_EQ(b.GetKSTable()->GetCount(), 49);
  EXPECT_EQ(b.GetKSEntry(48)->GetKSId(), 6);
  EXPECT_EQ(b.AddKSEntry(new kwKSTableEntry(3, 11)), kStatusOk);  // replaces the first of the lowest
  EXPECT_EQ(b.GetKSTable()->GetCount(), 49);
  std::vector<int32_t> c = Confidences(b);
  EXPECT_EQ(c.front(), 58);
  EXPECT_EQ(c[47], 11);
  EXPECT_EQ(c[48], 10);
  // The scan from the best entry met KS 5 first: KS 6 is left.
  EXPECT_EQ(b.GetKSEntry(48)->GetKSId(), 6);
  EXPECT_TRUE(b.HasResult());
  EXPECT_EQ(b.GetKSEntry(49), nullptr);
  // Confidences changed in place come back in order after the re-sort flag.
  b.GetKSEntry(48)->SetCurrentConfidence(99);
  // Changing a confidence does not move the entry by itself. With the flag set, the next read
  // sorts again, and KS 6 goes from index 48 to 0.
  b.SetFlags(static_cast<uint8_t>(b.Flags() | kBBOResort));
  EXPECT_EQ(b.GetKSEntry(0)->GetKSId(), 6);
  // Sorting used the current confidence 99, but the value comes from the base confidence 10.
  EXPECT_EQ(b.GetFirstEntryValue(), 10);  // the weight of its base confidence
  b.FlushKSTable(kDeleteTypeAlways);
  EXPECT_FALSE(b.HasResult());
}

// Lets a test dictate the result count, zero or negative included, without touching the
// alternatives the engine holds.
class FixedEngine : public kwRecognizerEngine {
 public:
  int16_t forced = 0;
  bool force = false;
  int16_t GetResultCount() const override { return force ? forced : kwRecognizerEngine::GetResultCount(); }
};

TEST_F(BBOTest, EngineResultsOnACharacter) {
  FixedEngine engine;
  ASSERT_EQ(engine.AddAlternative(34, 90), kStatusOk);
  ASSERT_EQ(engine.AddAlternative(168, 70), kStatusOk);
  ASSERT_EQ(engine.AddAlternative(15, 50), kStatusOk);
  KW_CHAR ch(kwRect(0, 10, 0, 8));
  ASSERT_EQ(AddEngineResults(28, engine, ch), kStatusOk);
  ASSERT_EQ(ch.GetKSTable()->GetCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    auto* r = static_cast<kwCharResult*>(ch.GetKSEntry(i));
    EXPECT_EQ(r->GetKSId(), 28);
    EXPECT_TRUE(r->HasSameCandidates(engine.GetResult(static_cast<int16_t>(i))));
    // The table must hold objects of its own, because it deletes its entries while the engine
    // keeps its results.
    EXPECT_NE(r, &engine.GetResult(static_cast<int16_t>(i)));
  }
  KW_CHAR none(kwRect(0, 10, 0, 8));
  engine.force = true;
  engine.forced = 0;
  // No results still leaves a trace: one empty entry with KS id 0 and confidence 0. A negative
  // count, tested below, adds nothing and also succeeds.
  ASSERT_EQ(AddEngineResults(28, engine, none), kStatusOk);
  ASSERT_EQ(none.GetKSTable()->GetCount(), 1);
  auto* empty = static_cast<kwCharResult*>(none.GetKSEntry(0));
  EXPECT_EQ(empty->GetKSId(), 0);
  EXPECT_EQ(empty->GetConfidence(), 0);
  EXPECT_TRUE(empty->HasSameCandidates(EmptyCharResult()));
  KW_CHAR negative(kwRect(0, 10, 0, 8));
  engine.forced = -1;
  EXPECT_EQ(AddEngineResults(28, engine, negative), kStatusOk);
  EXPECT_FALSE(negative.HasResult());
  // Out of memory at any allocation: 9011, what was handed over stays, in
  // order, and a later failure keeps more.
  engine.force = false;
  int32_t kept = -1;
  // Fails the first allocation, then the second, and so on, until a run needs fewer than n
  // allocations and succeeds.
  for (int32_t n = 1; n < 12; ++n) {
    // Built before the failure is armed, so the character's own allocations are not counted.
    KW_CHAR failing(kwRect(0, 10, 0, 8));
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    Status s = AddEngineResults(28, engine, failing);
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    int32_t count = failing.GetKSTable() ? failing.GetKSTable()->GetCount() : 0;
    if (s == kStatusOk) {
      EXPECT_EQ(count, 3);
      break;
    }
    EXPECT_EQ(s, kStatusNoMemory);
    EXPECT_GE(count, kept);
    EXPECT_LT(count, 3);
    // The alternatives were 90, 70 and 50, hence 90 - 20 * i.
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(failing.GetKSEntry(i)->GetConfidence(), 90 - 20 * i);
    kept = count;
  }
  // The last failing run had already handed over two of the three entries.
  EXPECT_EQ(kept, 2);
}

TEST_F(BBOTest, PrintOnOfASmallTree) {
  kwBlackboard& bb = TheBlackboard();
  kwBBO* page = new kwBBO(BBO_PAGE, kwRect(0, 100, 0, 80));
  ASSERT_TRUE(bb.AddRoot(page));
  // A plain object of type CHAR: the character class itself prints nothing.
  kwBBO* ch = new kwBBO(BBO_CHAR, kwRect(1, 9, 2, 7));
  ASSERT_TRUE(bb.AddChild(ch, page));
  ASSERT_EQ(ch->AddKSEntry(new kwKSTableEntry(3, 40)), kStatusOk);
  // Asks for PAGE alone; the expected text has shadow state 1 for the page and 0 for the
  // character.
  bb.GetTypeIterator(BBO_PAGE);
  std::ostringstream out;
  page->PrintOn(out);
  // The blank line near the end is the newline the list print adds after each child; the last
  // brace closes the page.
  EXPECT_EQ(out.str(),
            "BBO_CLASS\n{ \nname: PAGE\nPosition: kwRect:{ (t,b; l,r)=(0,100; 0,80);}\n\n"
            "Shadow State: 1\nKS Table: Empty\nChildren Bag: Skip List contents...\n"
            "BBO_CLASS\n{ \nname: CHAR\nPosition: kwRect:{ (t,b; l,r)=(1,9; 2,7);}\n\n"
            "Shadow State: 0\nKS Table: SortedArray {\n    kstable \n }\n"
            "Children Bag: Skip List contents...\n}\n\n}\n");
}

}  // namespace
