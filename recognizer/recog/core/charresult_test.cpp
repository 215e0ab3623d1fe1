// Character results: the shared code table, candidates, their order and equality.
#include "recognizer/recog/core/charresult.h"

#include <vector>

#include "recognizer/framework/charclass.h"
#include "recognizer/framework/mergesort.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// The shape class of a character, which the tests use as a candidate code.
int32_t C(char c) { return CharToClassIndex(static_cast<uint8_t>(c)); }

// Results made here and their arrays are taken from the blackboard's pool, so the pools have to
// exist before a test makes its first result.
class CharResultTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
  }
  // The result takes a block of the pool, and the test that asks for it has to delete it. No codes
  // at all is a valid request, since the null pointer an empty vector may give is accepted with a
  // count of 0. The check is an EXPECT because a function that returns a value cannot use ASSERT.
  kwCharResult* Make(int32_t conf, const std::vector<int32_t>& codes, int32_t ks = 5) {
    kwCharResult* r = new (PoolGlobals().bbPool) kwCharResult(ks, conf);
    EXPECT_EQ(r->SetCandidates(codes.data(), nullptr, static_cast<int16_t>(codes.size())), kStatusOk);
    return r;
  }
};

TEST_F(CharResultTest, OneCandidateResultsShareTheTableAndNeverFreeIt) {
  const int32_t a = C('a');
  ASSERT_GE(a, 0);
  Pool* pool = PoolGlobals().bbPool;
  // The counts below are compared with this one, so blocks that were there before don't matter.
  const int32_t before = PoolBlockCount(pool);
  kwCharResult* set = Make(80, {a});
  // Made through Clear and not SetCandidates, so that both ways of setting one candidate are shown
  // to reach the same element.
  kwCharResult* cleared = new (pool) kwCharResult(7, 60);
  ASSERT_EQ(cleared->Clear(a), kStatusOk);
  // Only the two results themselves took blocks.
  EXPECT_EQ(PoolBlockCount(pool), before + 2);
  EXPECT_EQ(set->GetShapes(), cleared->GetShapes());
  EXPECT_EQ(set->GetShapes(), SharedCode(a));
  delete set;
  // Read after the other result is deleted: had its destructor freed the shapes, this pointer
  // would be dangling.
  EXPECT_EQ(cleared->GetShapes()[0], a);
  EXPECT_EQ(SharedCode(a)[0], a);
  // A copy points into the table too; its deletion frees only itself.
  kwCharResult* copy = new (pool) kwCharResult(9, *cleared);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(copy->GetShapes(), SharedCode(a));
  delete copy;
  delete cleared;
  EXPECT_EQ(PoolBlockCount(pool), before);
  // An element's index is its code less the lowest code, so -3 is found at 0 and 403 at 406.
  for (int32_t code = kLowestCode; code <= kHighestCode; ++code) ASSERT_EQ(*SharedCode(code), code);

  // Two codes take an array of their own.
  kwCharResult* two = Make(50, {a, C('b')});
  // One block for the result and one for its two codes.
  EXPECT_EQ(PoolBlockCount(pool), before + 2);
  EXPECT_NE(two->GetShapes(), SharedCode(a));
  delete two;
  EXPECT_EQ(PoolBlockCount(pool), before);
}

TEST_F(CharResultTest, CodesOutsideTheTableAreRefused) {
  struct Row {
    int32_t code;
    Status status;
    // The count expected after Clear. A refused code keeps the 1 of the earlier 'x', while -1 is
    // accepted and leaves 0.
    int16_t count;
  } rows[] = {{-4, kStatusWrongObject, 1}, {404, kStatusWrongObject, 1}, {-1000000, kStatusWrongObject, 1},
              {-3, kStatusOk, 1},          {403, kStatusOk, 1},          {-1, kStatusOk, 0},
              {0, kStatusOk, 1}};
  for (const Row& row : rows) {
    kwCharResult r(1, 50);
    ASSERT_EQ(r.Clear(C('x')), kStatusOk);
    EXPECT_EQ(r.Clear(row.code), row.status) << row.code;
    // A refused code leaves the result as it was.
    EXPECT_EQ(r.GetCount(), row.count) << row.code;
    // Holds for -1 too: the count is 0, but the shapes still point at the table's element for -1.
    EXPECT_EQ(r.GetShapes()[0], row.status == kStatusOk ? row.code : C('x')) << row.code;
    const int32_t pair[2] = {C('a'), row.code};
    kwCharResult s(1, 50);
    // The bad code stands second, so the codes have to be checked through to the last before
    // anything is stored.
    EXPECT_EQ(s.SetCandidates(pair, nullptr, 2), row.status) << row.code;
    EXPECT_EQ(s.SetCandidates(&row.code, nullptr, 1), row.status) << row.code;
  }
  kwCharResult none(1, 50);
  // Null codes are refused with a count of 1 but accepted with a count of 0, where nothing is
  // read.
  EXPECT_EQ(none.SetCandidates(nullptr, nullptr, 1), kStatusWrongObject);
  EXPECT_EQ(none.SetCandidates(nullptr, nullptr, 0), kStatusOk);
  EXPECT_EQ(none.GetCount(), 0);
}

TEST_F(CharResultTest, ClearToNoneAndSingleCharacters) {
  kwCharResult r(3, 70);
  ASSERT_EQ(r.Clear(-1), kStatusOk);
  EXPECT_EQ(r.GetCount(), 0);
  EXPECT_EQ(r.GetSingleChar(), 0);
  struct Row {
    std::vector<int32_t> codes;
    int32_t posType;  // -1: no position types
    int32_t single;
  } rows[] = {
      {{C('A')}, -1, 'A'},          {{C('A')}, kPosRegular, 'A'}, {{C('A')}, kPosSmallCapital, 'a'},
      {{C('Z')}, kPosSmallCapital, 'z'}, {{C('A')}, kPosSuperscript, 0}, {{C('A')}, kPosSubscript, 0},
      {{C('5')}, kPosSmallCapital, '5'}, {{C('e')}, kPosSmallCapital, 'e'}, {{C('a'), C('b')}, -1, 0},
      {{kCandidateEnd}, -1, 0},
  };
  for (const Row& row : rows) {
    kwCharResult s(3, 70);
    ASSERT_EQ(s.SetCandidates(row.codes.data(), nullptr, static_cast<int16_t>(row.codes.size())), kStatusOk);
    // One type for each code, all alike, since SetPositionTypes reads as many as there are
    // candidates.
    std::vector<int32_t> types(row.codes.size(), row.posType);
    if (row.posType >= 0) ASSERT_EQ(s.SetPositionTypes(types.data()), kStatusOk);
    // A small capital 'A' reads as 'a', while '5' and 'e' lie outside A to Z and stay as they are.
    // Superscripts, subscripts, two candidates and the marker -2 all give 0.
    EXPECT_EQ(s.GetSingleChar(), row.single) << row.codes[0] << " " << row.posType;
  }
}

TEST_F(CharResultTest, OrderOfResults) {
  // As a signed byte 0x9C is 156 - 256 = -100, which puts it before 'b' at 98.
  const int32_t e = CharToClassIndex(0x9C);  // a lower-case letter above 127: a negative signed byte
  ASSERT_GE(e, 0);
  struct Row {
    const char* what;
    int32_t confA;
    std::vector<int32_t> a;
    int32_t confB;
    std::vector<int32_t> b;
    // Whether a comes before b, and b before a. Both false means that the order doesn't separate
    // them, as with equal characters, a confidence of 0 or a marker -2 met before any difference.
    bool aFirst, bFirst;
  } rows[] = {
      {"lower before upper", 60, {C('a')}, 60, {C('B')}, true, false},
      {"upper before symbol", 60, {C('B')}, 60, {C('%')}, true, false},
      {"smaller code", 60, {C('b')}, 60, {C('c')}, true, false},
      {"signed byte", 60, {e}, 60, {C('b')}, true, false},
      {"higher confidence", 80, {C('c')}, 70, {C('b')}, true, false},
      {"fewer candidates", 60, {C('z')}, 60, {C('a'), C('b')}, true, false},
      {"first differing position", 60, {C('a'), C('c')}, 60, {C('a'), C('b')}, false, true},
      {"same characters", 60, {C('a')}, 60, {C('a')}, false, false},
      {"confidence 0 is unordered", 0, {C('a')}, 0, {C('B')}, false, false},
      {"marker -2 ends it", 60, {kCandidateEnd, C('a')}, 60, {C('b'), C('a')}, false, false},
      {"marker -2 at the second", 60, {C('a'), kCandidateEnd}, 60, {C('a'), C('b')}, false, false},
  };
  for (const Row& row : rows) {
    kwCharResult* a = Make(row.confA, row.a);
    kwCharResult* b = Make(row.confB, row.b);
    EXPECT_EQ(a->IsLessThan(*b), row.aFirst) << row.what;
    // Asked the other way round as well, since a comparison that said yes both times would have no
    // meaning as an order.
    EXPECT_EQ(b->IsLessThan(*a), row.bFirst) << row.what;
    delete a;
    delete b;
  }
}

TEST_F(CharResultTest, SortThroughTheMergeSortPutsTheBestFirst) {
  std::vector<kwCharResult*> made = {Make(40, {C('c')}), Make(90, {C('B')}), Make(90, {C('a')}),
                                     Make(0, {C('q')}),  Make(90, {C('a'), C('b')}), Make(70, {C('%')})};
  // The sort works on a copy; the original keeps its places for the indexes in want and for the
  // deletion.
  std::vector<kwCharResult*> order = made;
  StableMergeSort(order.data(), static_cast<int32_t>(order.size()),
                  [](const kwCharResult* x, const kwCharResult* y) { return x->IsLessThan(*y); });
  // Of the three at 90, 'a' precedes 'B' as lower case, and the one with two candidates follows
  // both. Then come 70, 40 and 0.
  const int32_t want[] = {2, 1, 4, 5, 0, 3};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], made[want[i]]) << i;
  for (kwCharResult* r : made) delete r;
}

TEST_F(CharResultTest, SameCandidates) {
  // One entry is enough, as the rows that use these arrays have one candidate on both sides.
  const int32_t regular[1] = {kPosRegular}, small[1] = {kPosSmallCapital};
  struct Row {
    const char* what;
    std::vector<int32_t> a, b;
    const int32_t* typesA;
    const int32_t* typesB;
    bool same;
  } rows[] = {
      {"same code", {C('a')}, {C('a')}, nullptr, nullptr, true},
      {"other character", {C('a')}, {C('b')}, nullptr, nullptr, false},
      {"other count", {C('a')}, {C('a'), C('a')}, nullptr, nullptr, false},
      {"both -2", {kCandidateEnd}, {kCandidateEnd}, nullptr, nullptr, true},
      {"both -3", {kCandidateSeparator}, {kCandidateSeparator}, nullptr, nullptr, true},
      {"-2 and -3", {kCandidateEnd}, {kCandidateSeparator}, nullptr, nullptr, false},
      {"marker and shape", {kCandidateEnd}, {C('a')}, nullptr, nullptr, false},
      {"types on one side", {C('a')}, {C('a')}, regular, nullptr, false},
      {"equal types", {C('a')}, {C('a')}, small, small, true},
      {"other types", {C('a')}, {C('a')}, small, regular, false},
      {"no candidates", {}, {}, nullptr, nullptr, true},
  };
  for (const Row& row : rows) {
    // The confidences 50 and 70 differ on purpose: they have no part in whether the candidates are
    // the same.
    kwCharResult* a = Make(50, row.a);
    kwCharResult* b = Make(70, row.b);
    // A null array is accepted and leaves the result without position types.
    ASSERT_EQ(a->SetPositionTypes(row.typesA), kStatusOk);
    ASSERT_EQ(b->SetPositionTypes(row.typesB), kStatusOk);
    EXPECT_EQ(a->HasSameCandidates(*b), row.same) << row.what;
    // Both directions, because the two sides may differ in which of them has position types.
    EXPECT_EQ(b->HasSameCandidates(*a), row.same) << row.what;
    delete a;
    delete b;
  }
  EXPECT_TRUE(EmptyCharResult().IsEmpty());
  EXPECT_EQ(EmptyCharResult().GetKSId(), 0);
  EXPECT_EQ(EmptyCharResult().GetConfidence(), 0);
  kwCharResult cleared(4, 80);
  ASSERT_EQ(cleared.Clear(-1), kStatusOk);
  // The cleared result points at the table's -1 and the empty one at nothing. With both counts at
  // 0 neither pointer is read, and the other KS id and confidence don't count.
  EXPECT_TRUE(cleared.HasSameCandidates(EmptyCharResult()));
}

TEST_F(CharResultTest, ConfidencesClampOnEverySet) {
  struct Row {
    int32_t given;
    // The value after clamping to 0 to 99: -500 becomes 0 and 1000 becomes 99.
    int16_t kept;
  } rows[] = {{-1, 0}, {-500, 0}, {0, 0}, {57, 57}, {99, 99}, {100, 99}, {1000, 99}};
  for (const Row& row : rows) {
    kwCharResult r(1, row.given);
    // The constructor has to clamp the current and the base confidence alike.
    EXPECT_EQ(r.GetConfidence(), row.kept) << row.given;
    EXPECT_EQ(r.GetBaseConfidence(), row.kept) << row.given;
    kwCharResult s(1, 50);
    // The two setters are tried in turn, each read back through the confidence it is meant to set.
    s.SetConfidence(row.given);
    EXPECT_EQ(s.GetBaseConfidence(), row.kept) << row.given;
    s.SetCurrentConfidence(row.given);
    EXPECT_EQ(s.GetConfidence(), row.kept) << row.given;
  }
}

TEST_F(CharResultTest, CopiesAreDeepAndFailCleanly) {
  // Three codes, so the copy needs an array of its own; the repeated 'f' shows that duplicates are
  // kept.
  const int32_t codes[3] = {C('f'), C('f'), C('i')};
  const kwRect boxes[3] = {kwRect(0, 10, 0, 4), kwRect(0, 10, 4, 8), kwRect(0, 10, 8, 12)};
  const int32_t types[3] = {0, 1, 2};
  kwCharResult* source = new (PoolGlobals().bbPool) kwCharResult(12, 80);
  ASSERT_EQ(source->SetCandidates(codes, boxes, 3), kStatusOk);
  ASSERT_EQ(source->SetPositionTypes(types), kStatusOk);
  // Moves the current confidence alone, to 65, and the base stays at 80. The copy can then be seen
  // to take over both instead of setting one from the other.
  source->SetCurrentConfidence(65);
  source->SetFresh(false);
  kwCharResult* copy = new (PoolGlobals().bbPool) kwCharResult(30, *source);
  // A constructor returns nothing, so a failed array is reported through the construction status,
  // which has to be looked at before the copy is used.
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(copy->GetKSId(), 30);
  EXPECT_EQ(copy->GetConfidence(), 65);
  EXPECT_EQ(copy->GetBaseConfidence(), 80);
  EXPECT_FALSE(copy->IsFresh());
  EXPECT_TRUE(copy->HasSameCandidates(*source));
  // Different pointers show that the three arrays were copied and not shared.
  EXPECT_NE(copy->GetShapes(), source->GetShapes());
  EXPECT_NE(copy->GetBox(), source->GetBox());
  EXPECT_NE(copy->GetPositionTypes(), source->GetPositionTypes());
  // The source goes before the copy's contents are read, so the values checked below can't come
  // from its arrays.
  delete source;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy->GetShapes()[i], codes[i]);
    EXPECT_TRUE(copy->GetBox()[i].SameEdges(boxes[i]));
    EXPECT_EQ(copy->GetPositionTypes()[i], types[i]);
  }
  // Out of memory at each of the copy's arrays: 9011 and nothing leaks.
  const int32_t before = PoolBlockCount(PoolGlobals().bbPool);
  // The copy takes its arrays in the order shapes, boxes, position types, so n = 2 fails with the
  // shapes already copied and n = 3 with the boxes as well.
  for (int32_t n = 1; n <= 3; ++n) {
    PoolFailNthAllocation(PoolGlobals().bbPool, n);
    // On the stack, so the result itself takes no block and the first allocation is that of the
    // shapes. Its destructor, at the end of the round, has to free whatever was copied before the
    // failure.
    kwCharResult again(1, *copy);
    // Set back to 0 right after the copy, so that the failure stays limited to it.
    PoolFailNthAllocation(PoolGlobals().bbPool, 0);
    EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory) << n;
  }
  EXPECT_EQ(PoolBlockCount(PoolGlobals().bbPool), before);
  EXPECT_EQ(copy->FreeCandidates(), 0);
  EXPECT_EQ(copy->GetCount(), 0);
  // The copy took over the source's state of not being fresh; freeing the candidates sets it
  // again.
  EXPECT_TRUE(copy->IsFresh());
  EXPECT_TRUE(copy->IsEmpty());
  delete copy;
}

TEST_F(CharResultTest, PositionTypesNeverReadPastTheirCandidates) {
  kwCharResult r(1, 50);
  ASSERT_EQ(r.Clear(C('A')), kStatusOk);
  // Made for one candidate: read at a second position, this array would be overrun.
  const int32_t small[1] = {kPosSmallCapital};
  ASSERT_EQ(r.SetPositionTypes(small), kStatusOk);
  // The same number of candidates keeps them ...
  ASSERT_EQ(r.Clear(C('B')), kStatusOk);
  ASSERT_NE(r.GetPositionTypes(), nullptr);
  // The kept type still applies to the new code, so 'B' as a small capital reads as 'b'.
  EXPECT_EQ(r.GetSingleChar(), 'b');
  // ... more candidates than they were made for drop them.
  const int32_t three[3] = {C('a'), C('b'), C('c')};
  ASSERT_EQ(r.SetCandidates(three, nullptr, 3), kStatusOk);
  // Three candidates exceed the one the types were made for, so they are freed and the candidates
  // count as regular.
  EXPECT_EQ(r.GetPositionTypes(), nullptr);
  kwCharResult s(1, 50);
  ASSERT_EQ(s.SetCandidates(three, nullptr, 3), kStatusOk);
  const int32_t types[3] = {1, 2, 3};
  ASSERT_EQ(s.SetPositionTypes(types), kStatusOk);
  ASSERT_EQ(s.Clear(C('a')), kStatusOk);
  // Fewer candidates than types do no harm, so the array for three stays, and its first entry now
  // belongs to 'a'.
  ASSERT_NE(s.GetPositionTypes(), nullptr);
  EXPECT_EQ(s.GetSingleChar(), 0);  // a superscript
  ASSERT_EQ(s.SetCandidates(three, nullptr, 3), kStatusOk);
  // Kept, because the length remembered is still the 3 they were made for and not the 1 of the
  // Clear in between.
  EXPECT_NE(s.GetPositionTypes(), nullptr);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
