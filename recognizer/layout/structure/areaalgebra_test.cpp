/*
 * Checks the area operations against a simple model: areas are turned into sets of pixels, and the
 * expected result is worked out on those sets with plain loops and a flood fill. The random tests
 * use fixed seeds, so a failing round comes back on the next run. Tables of small hand-made areas
 * pin down member counts, the changed flag and edge cases that random input may miss. The last
 * test makes allocations fail one after another and compares the pool's block count before and
 * after.
 */
#include "recognizer/layout/structure/areaalgebra.h"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areafixture.h"
#include "recognizer/testks/recenv.h"

namespace {

// Random pixels lie in rows and columns 0 to 39, a field small enough for up to ten rectangles to
// meet and overlap often.
constexpr int kSide = 40;

class AreaAlgebraTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    // NewArea and the scratch buffer draw on this pool, so it has to exist before a test body
    // runs; a failed assertion here keeps the body from running.
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};


// No cell covered twice.
bool Disjoint(const kwRectSet& a) {
  // Adds up the members' own sizes and compares with the number of distinct pixels. Two 10 by 10
  // squares sharing a 5 by 5 corner add up to 200 but cover only 175, so the answer is false.
  size_t total = 0;
  const int e = a.IsInclusive() ? 1 : 0;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const kwRect& r = *a.GetAt(i);
    if (r.bottom + e > r.top && r.right + e > r.left) total += size_t(r.bottom + e - r.top) * (r.right + e - r.left);
  }
  return total == CellsOf(a).size();
}

// Counts the parts by flood fill, independently of the rectangles, so it can judge the code that
// works on them.
int Components(const Cells& cells) {
  Cells left = cells;
  int n = 0;
  while (!left.empty()) {
    ++n;
    std::vector<std::pair<int, int>> stack{*left.begin()};
    // A cell leaves the set as soon as it is put on the stack, so none is stacked twice and the
    // fill ends.
    left.erase(left.begin());
    while (!stack.empty()) {
      auto [y, x] = stack.back();
      stack.pop_back();
      // Only the four side neighbours count. Cells that meet at a corner stay in separate parts,
      // which is the rule the split follows.
      for (auto d : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        auto it = left.find({y + d.first, x + d.second});
        if (it == left.end()) continue;
        stack.push_back(*it);
        left.erase(it);
      }
    }
  }
  return n;
}

// Up to ten random inclusive rectangles, merged into disjoint members.
kwRectSet* RandomArea(std::mt19937& rng, int maxSize = 12) {
  kwRectSet* a = NewArea(true);
  int n = 1 + int(rng() % 10);
  for (int i = 0; i < n; ++i) {
    int t = int(rng() % (kSide - 1)), l = int(rng() % (kSide - 1));
    // Adding 0 to maxSize - 1 makes sides of 1 to maxSize cells, cut off at the last row or column
    // of the field.
    int b = std::min(kSide - 1, t + int(rng() % maxSize)), r = std::min(kSide - 1, l + int(rng() % maxSize));
    EXPECT_EQ(a->AddNew(int16_t(t), int16_t(b), int16_t(l), int16_t(r)), kStatusOk);
  }
  EXPECT_EQ(AreaMerge(a, nullptr), kStatusOk);
  return a;
}

// Rectangles are written as top, bottom, left, right. The numbers are stored as given, so with
// inclusive false the caller must write bottom and right one higher to cover the same pixels.
kwRectSet* AreaOf(std::initializer_list<kwRect> rects, bool inclusive = true) {
  kwRectSet* a = NewArea(inclusive);
  for (const kwRect& r : rects) EXPECT_EQ(a->AddCopy(r), kStatusOk);
  return a;
}

TEST_F(AreaAlgebraTest, SubtractUniteIntersectAgreeWithCells) {
  std::mt19937 rng(70);
  for (int round = 0; round < 300; ++round) {
    kwRectSet* a = RandomArea(rng);
    kwRectSet* b = RandomArea(rng);
    const Cells ca = CellsOf(*a), cb = CellsOf(*b);
    Cells diff, both, any = ca;
    for (auto c : ca)
      if (cb.count(c)) both.insert(c); else diff.insert(c);
    any.insert(cb.begin(), cb.end());

    // The operations change their first argument in place, so each one gets its own copy and a
    // stays intact for the next.
    kwRectSet* s = CopyArea(*a);
    bool changed = false;
    ASSERT_EQ(AreaSubtract(s, *b, &changed), kStatusOk);
    EXPECT_EQ(CellsOf(*s), diff) << "subtract, round " << round;
    EXPECT_TRUE(Disjoint(*s));
    // Comparing the flag with the pixels works because RandomArea has merged its members already.
    // On unmerged input a subtraction can report a change without losing a pixel, as a row in
    // SubtractingCases shows.
    EXPECT_EQ(changed, diff != ca) << "subtract, round " << round;

    kwRectSet* u = CopyArea(*a);
    // The flag is left unchecked here: for a union it does not tell whether pixels were added.
    ASSERT_EQ(AreaUnite(u, *b, &changed), kStatusOk);
    EXPECT_EQ(CellsOf(*u), any) << "unite, round " << round;
    EXPECT_TRUE(Disjoint(*u));

    kwRectSet* x = CopyArea(*a);
    ASSERT_EQ(AreaIntersect(x, *b, &changed), kStatusOk);
    EXPECT_EQ(CellsOf(*x), both) << "intersect, round " << round;
    EXPECT_TRUE(Disjoint(*x));
    EXPECT_EQ(changed, both != ca) << "intersect, round " << round;

    for (kwRectSet* p : {a, b, s, u, x}) PoolDelete(p);
  }
}

// Random areas in either edge convention: the same cells as RandomArea
// would give, stored with exclusive bottom and right edges when asked.
kwRectSet* RandomAreaIn(std::mt19937& rng, bool inclusive, int maxSize = 12) {
  kwRectSet* a = NewArea(inclusive);
  // Rows 3 to 5 are stored as 3, 5 in an inclusive area and as 3, 6 in an exclusive one.
  const int16_t e = inclusive ? 0 : 1;
  int n = 1 + int(rng() % 10);
  for (int i = 0; i < n; ++i) {
    int t = int(rng() % (kSide - 1)), l = int(rng() % (kSide - 1));
    int b = std::min(kSide - 1, t + int(rng() % maxSize)), r = std::min(kSide - 1, l + int(rng() % maxSize));
    EXPECT_EQ(a->AddNew(int16_t(t), int16_t(b + e), int16_t(l), int16_t(r + e)), kStatusOk);
  }
  // Half of them left as added (overlapping members), half merged first.
  if (rng() % 2) EXPECT_EQ(AreaMerge(a, nullptr), kStatusOk);
  return a;
}

// Subtract, unite and intersect of areas of every pair of edge conventions
// against the pixels; connectivity and the split against a flood fill by
// side contact, in both conventions.
TEST_F(AreaAlgebraTest, MixedConventionsAgreeWithPixels) {
  std::mt19937 rng(77);
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  for (int round = 0; round < 2000; ++round) {
    // Four rounds go through all pairs: both inclusive, only b, only a, both exclusive.
    const bool ia = round % 2 == 0, ib = (round / 2) % 2 == 0;
    kwRectSet* a = RandomAreaIn(rng, ia);
    kwRectSet* b = RandomAreaIn(rng, ib);
    const Cells ca = CellsOf(*a), cb = CellsOf(*b);
    Cells diff, both, any = ca;
    for (auto c : ca)
      if (cb.count(c)) both.insert(c); else diff.insert(c);
    any.insert(cb.begin(), cb.end());
    const std::string at = "round " + std::to_string(round) + (ia ? " A incl" : " A excl") + (ib ? " B incl" : " B excl");

    kwRectSet* s = CopyArea(*a);
    bool changed = false;
    ASSERT_EQ(AreaSubtract(s, *b, &changed), kStatusOk) << at;
    EXPECT_EQ(CellsOf(*s), diff) << "subtract, " << at;
    EXPECT_TRUE(Disjoint(*s)) << at;
    // The result keeps the convention of the area being changed, whatever the other one uses.
    EXPECT_EQ(s->IsInclusive(), ia);

    kwRectSet* u = CopyArea(*a);
    ASSERT_EQ(AreaUnite(u, *b, &changed), kStatusOk) << at;
    EXPECT_EQ(CellsOf(*u), any) << "unite, " << at;
    EXPECT_TRUE(Disjoint(*u)) << at;

    kwRectSet* x = CopyArea(*a);
    ASSERT_EQ(AreaIntersect(x, *b, &changed), kStatusOk) << at;
    EXPECT_EQ(CellsOf(*x), both) << "intersect, " << at;
    EXPECT_TRUE(Disjoint(*x)) << at;

    EXPECT_EQ(AreasDisjoint(*a, *b), both.empty()) << "disjoint, " << at;

    // Connectivity of the merged union.
    const int parts = Components(any);
    bool connected = false;
    // One scratch buffer serves all rounds, so the visit also runs on a buffer holding leftovers
    // from areas of other sizes.
    ASSERT_EQ(AreaIsConnected(*u, &connected, &scratch, &capacity), kStatusOk);
    EXPECT_EQ(connected, parts == 1) << "connected, " << at;
    // From here on u is the head of a chain, so it has to be freed with AreaDeleteChain and is
    // absent from the list of single areas below.
    ASSERT_EQ(AreaSplitConnected(u, &scratch, &capacity), kStatusOk);
    Cells all;
    int chained = 0;
    for (kwRectSet* p = u; p; p = p->nextArea) {
      ++chained;
      EXPECT_EQ(p->IsInclusive(), ia);
      const Cells pc = CellsOf(*p);
      EXPECT_EQ(Components(pc), 1) << "split, " << at;
      // An insert that finds the pixel already there means two parts cover it.
      for (auto c : pc) EXPECT_TRUE(all.insert(c).second);
    }
    // Each part was found to be in one piece, so an equal number of parts shows that nothing was
    // split too far.
    EXPECT_EQ(chained, parts) << "split, " << at;
    EXPECT_EQ(all, any) << "split, " << at;
    AreaDeleteChain(&u);
    for (kwRectSet* p : {a, b, s, x}) PoolDelete(p);
    // Stops after the first bad round, once its areas are freed, and still reaches the release of
    // the scratch buffer.
    if (HasFailure()) break;
  }
  FreeAreaScratch(&scratch, &capacity);
}

TEST_F(AreaAlgebraTest, SubtractingCases) {
  struct Row {
    const char* name;
    std::vector<kwRect> a, b;
    bool inclusiveB;
    // A hole that touches no side of the outer rectangle leaves a ring, which takes at least four
    // rectangles to cover without overlap.
    int32_t count;
    bool changed;
  } rows[] = {
      {"inner rectangle: four fragments", {{0, 29, 0, 29}}, {{10, 19, 10, 19}}, true, 4, true},
      {"inner rectangle from an exclusive area", {{0, 29, 0, 29}}, {{10, 20, 10, 20}}, false, 4, true},
      {"the area itself", {{0, 9, 0, 9}, {10, 19, 0, 4}}, {{0, 9, 0, 9}, {10, 19, 0, 4}}, true, 0, true},
      {"nothing in common", {{0, 9, 0, 9}}, {{20, 29, 20, 29}}, true, 1, false},
      {"empty other still merges", {{0, 9, 0, 9}, {0, 9, 10, 19}}, {}, true, 1, true},
  };
  for (const Row& row : rows) {
    kwRectSet* a = NewArea(true);
    for (const kwRect& r : row.a) ASSERT_EQ(a->AddCopy(r), kStatusOk);
    kwRectSet* b = NewArea(row.inclusiveB);
    for (const kwRect& r : row.b) ASSERT_EQ(b->AddCopy(r), kStatusOk);
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // check.
    bool changed = !row.changed;
    ASSERT_EQ(AreaSubtract(a, *b, &changed), kStatusOk) << row.name;
    EXPECT_EQ(a->Count(), row.count) << row.name;
    EXPECT_EQ(changed, row.changed) << row.name;
    PoolDelete(a);
    PoolDelete(b);
  }
  // An area less itself, passed as both.
  kwRectSet* a = AreaOf({{0, 9, 0, 9}, {10, 19, 3, 4}});
  bool changed = false;
  // Here the members being taken away belong to the very list that is being changed.
  ASSERT_EQ(AreaSubtract(a, *a, &changed), kStatusOk);
  EXPECT_EQ(a->Count(), 0);
  EXPECT_TRUE(changed);
  PoolDelete(a);
}

TEST_F(AreaAlgebraTest, UniteReportsWhatMergingDid) {
  struct Row {
    const char* name;
    kwRect a, b;
    bool inclusiveB;
    // True when members were joined or cut up, false when the other's rectangles were merely added
    // beside them.
    bool changed;
    // The overlapping squares need three disjoint rectangles, for example rows 0 to 4 on columns 0
    // to 9, rows 5 to 9 on columns 0 to 14, and rows 10 to 14 on columns 5 to 14.
    int32_t count;
  } rows[] = {
      {"apart: added, not changed", {0, 9, 0, 9}, {20, 29, 20, 29}, true, false, 2},
      {"apart, exclusive other", {0, 9, 0, 9}, {20, 30, 20, 30}, false, false, 2},
      {"side by side: joined", {0, 9, 0, 9}, {0, 9, 10, 19}, true, true, 1},
      {"exclusive other side by side: joined", {0, 9, 0, 9}, {0, 10, 10, 20}, false, true, 1},
      {"overlapping", {0, 9, 0, 9}, {5, 14, 5, 14}, true, true, 3},
  };
  for (const Row& row : rows) {
    kwRectSet* a = AreaOf({row.a});
    kwRectSet* b = AreaOf({row.b}, row.inclusiveB);
    bool changed = !row.changed;
    ASSERT_EQ(AreaUnite(a, *b, &changed), kStatusOk) << row.name;
    EXPECT_EQ(changed, row.changed) << row.name;
    EXPECT_EQ(a->Count(), row.count) << row.name;
    PoolDelete(a);
    PoolDelete(b);
  }
  // Overlapping members of an area not yet merged are connected.
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  kwRectSet* a = AreaOf({{0, 9, 0, 9}, {5, 14, 5, 14}});
  bool connected = false;
  // The two squares share rows and columns 5 to 9, so this depends on the visit accepting overlap
  // as well as side contact.
  ASSERT_EQ(AreaIsConnected(*a, &connected, &scratch, &capacity), kStatusOk);
  EXPECT_TRUE(connected);
  PoolDelete(a);
  FreeAreaScratch(&scratch, &capacity);
}

TEST_F(AreaAlgebraTest, ConnectivityAndSplitAgreeWithCells) {
  std::mt19937 rng(1670);
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  for (int round = 0; round < 300; ++round) {
    // Sides of at most 8 instead of 12 leave more gaps, and so more areas with several parts to
    // split.
    kwRectSet* a = RandomArea(rng, 8);
    const Cells cells = CellsOf(*a);
    const int parts = Components(cells);

    bool connected = false;
    int32_t reached = 0;
    ASSERT_EQ(AreaIsConnected(*a, &connected, &scratch, &capacity, &reached), kStatusOk);
    EXPECT_EQ(connected, parts == 1) << "round " << round;
    // The visiting order: starts at 0, each later one beside an earlier one.
    ASSERT_GE(reached, 1);
    // The order has to be read now, because the split below writes its own visits into the same
    // buffer.
    EXPECT_EQ(scratch[0], 0);
    for (int32_t k = 1; k < reached; ++k) {
      bool beside = false;
      for (int32_t j = 0; j < k && !beside; ++j) {
        bool side = false, overlap = false;
        // Side contact alone is enough here: the members were merged, so no two of them overlap.
        beside = RectsAdjoin(*a->GetAt(scratch[k]), *a->GetAt(scratch[j]), true, true, &side, &overlap);
      }
      EXPECT_TRUE(beside) << "round " << round << " position " << k;
    }

    ASSERT_EQ(AreaSplitConnected(a, &scratch, &capacity), kStatusOk);
    Cells all;
    int chained = 0;
    for (kwRectSet* p = a; p; p = p->nextArea) {
      ++chained;
      const Cells pc = CellsOf(*p);
      EXPECT_EQ(Components(pc), 1) << "round " << round;
      for (auto c : pc) EXPECT_TRUE(all.insert(c).second);
      if (p->nextArea) {
        // Inserting a part must set the links in both directions, also when it goes between two
        // areas.
        EXPECT_EQ(p->nextArea->prevArea, p);
      }
    }
    EXPECT_EQ(chained, parts) << "round " << round;
    EXPECT_EQ(all, cells) << "round " << round;
    AreaDeleteChain(&a);
    EXPECT_EQ(a, nullptr);
  }
  FreeAreaScratch(&scratch, &capacity);
  EXPECT_EQ(scratch, nullptr);
}

TEST_F(AreaAlgebraTest, CornerContactIsNotConnected) {
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  struct Row {
    const char* name;
    kwRect a, b;
    // With inclusive edges, right 4 and left 5 are neighbours, while right 4 and left 6 leave
    // column 5 uncovered between them.
    bool connected;
  } rows[] = {
      {"corner only", {0, 4, 0, 4}, {5, 9, 5, 9}, false},
      {"side by side", {0, 4, 0, 4}, {0, 4, 5, 9}, true},
      {"one above the other", {0, 4, 0, 4}, {5, 9, 2, 3}, true},
      {"a column apart", {0, 4, 0, 4}, {0, 4, 6, 9}, false},
  };
  for (const Row& row : rows) {
    kwRectSet* a = AreaOf({row.a, row.b});
    bool connected = !row.connected;
    ASSERT_EQ(AreaIsConnected(*a, &connected, &scratch, &capacity), kStatusOk);
    EXPECT_EQ(connected, row.connected) << row.name;
    PoolDelete(a);
  }
  kwRectSet* empty = NewArea(true);
  bool connected = true;
  ASSERT_EQ(AreaIsConnected(*empty, &connected, &scratch, &capacity), kStatusOk);
  // With no first member to start from, an empty area counts as not connected; the flag starts as
  // true so that the call must clear it.
  EXPECT_FALSE(connected);
  PoolDelete(empty);
  FreeAreaScratch(&scratch, &capacity);
}

TEST_F(AreaAlgebraTest, MoveRectsShiftsBetweenEdgeConventions) {
  struct Row {
    const char* name;
    bool sourceInclusive, targetInclusive;
    // The stored bottom 4 and right 7 become 5 and 8 towards an exclusive target, 3 and 6 towards
    // an inclusive one.
    int16_t bottom, right;
  } rows[] = {
      {"inclusive to exclusive", true, false, 5, 8},
      {"exclusive to inclusive", false, true, 3, 6},
      {"same convention", true, true, 4, 7},
  };
  for (const Row& row : rows) {
    kwRectSet* source = AreaOf({{1, 4, 2, 7}}, row.sourceInclusive);
    kwRectSet* target = NewArea(row.targetInclusive);
    ASSERT_EQ(AreaMoveRects(target, &source, true), kStatusOk) << row.name;
    EXPECT_EQ(source, nullptr);
    ASSERT_EQ(target->Count(), 1);
    EXPECT_EQ(target->GetAt(0)->bottom, row.bottom) << row.name;
    EXPECT_EQ(target->GetAt(0)->right, row.right) << row.name;
    PoolDelete(target);
  }
  kwRectSet* source = AreaOf({{1, 4, 2, 7}, {5, 6, 2, 3}});
  kwRectSet* target = NewArea(true);
  ASSERT_EQ(AreaMoveRects(target, &source, false), kStatusOk);
  ASSERT_NE(source, nullptr);
  // Without deleteSource the emptied area stays with the caller, who frees it below.
  EXPECT_EQ(source->Count(), 0);
  EXPECT_EQ(target->Count(), 2);
  // The larger of the bottoms 4 and 6. AreaMoveRects itself calls Recompute only on the source, so
  // the target's box has to be right without it.
  EXPECT_EQ(target->GetBoxRef().bottom, 6);
  PoolDelete(source);
  PoolDelete(target);
}

TEST_F(AreaAlgebraTest, StaircaseJoinsCornerSteps) {
  int16_t* scratch = nullptr;
  int32_t capacity = 0;
  struct Row {
    const char* name;
    std::vector<kwRect> rects;
    bool connectedAfter;
    // Widening a step by one column adds its height in pixels: two steps of three rows each make
    // 6.
    size_t grownCells;
  } rows[] = {
      {"steps to the right", {{0, 2, 0, 0}, {3, 5, 1, 1}, {6, 8, 2, 2}}, true, 6},
      {"steps to the left", {{0, 2, 5, 5}, {3, 5, 4, 4}, {6, 8, 3, 3}}, true, 6},
      {"two columns apart", {{0, 2, 0, 0}, {3, 5, 2, 2}}, false, 0},
      {"already touching", {{0, 2, 0, 1}, {3, 5, 1, 2}}, true, 0},
  };
  for (const Row& row : rows) {
    kwRectSet* a = NewArea(true);
    for (const kwRect& r : row.rects) ASSERT_EQ(a->AddCopy(r), kStatusOk);
    const Cells before = CellsOf(*a);
    ASSERT_EQ(JoinStaircase(a), kStatusOk) << row.name;
    const Cells after = CellsOf(*a);
    // The join may only add pixels, never lose one.
    for (auto c : before) EXPECT_TRUE(after.count(c)) << row.name;
    EXPECT_EQ(after.size() - before.size(), row.grownCells) << row.name;
    bool connected = false;
    ASSERT_EQ(AreaIsConnected(*a, &connected, &scratch, &capacity), kStatusOk);
    EXPECT_EQ(connected, row.connectedAfter) << row.name;
    PoolDelete(a);
  }
  FreeAreaScratch(&scratch, &capacity);
}

// Every allocation that can fail, failing in turn: 9011 and nothing lost.
TEST_F(AreaAlgebraTest, AllocationFailuresAnswerOutOfMemory) {
  Pool* pool = PoolGlobals().ksPool;
  using Step = Status (*)(kwRectSet* a, const kwRectSet& b);
  struct Row {
    const char* name;
    Step step;
  } rows[] = {
      {"intersect", [](kwRectSet* a, const kwRectSet& b) { return AreaIntersect(a, b); }},
      {"split",
       [](kwRectSet* a, const kwRectSet&) {
         int16_t* scratch = nullptr;
         int32_t capacity = 0;
         Status s = AreaSplitConnected(a, &scratch, &capacity);
         FreeAreaScratch(&scratch, &capacity);
         return s;
       }},
      {"staircase", [](kwRectSet* a, const kwRectSet&) { return JoinStaircase(a); }},
  };
  for (const Row& row : rows) {
    bool succeeded = false;
    int32_t failures = 0;
    // Each round lets a later allocation fail, until the step needs fewer than n of them and
    // succeeds. The limit of 400 ends the loop if that never happens.
    for (int32_t n = 1; n < 400 && !succeeded; ++n) {
      const int32_t blocks = PoolBlockCount(pool);
      // The three rectangles do not touch, so the split has to create two further areas and can
      // fail while a chain is half built.
      kwRectSet* a = AreaOf({{0, 9, 0, 9}, {20, 29, 0, 9}, {10, 10, 11, 11}});
      kwRectSet* b = AreaOf({{5, 24, 5, 14}});
      // Armed only after both inputs are built, so that n counts the allocations of the tested
      // step alone.
      PoolFailNthAllocation(pool, n);
      Status s = row.step(a, *b);
      // Reset at once, or a failure still pending could strike while the next round builds its
      // areas.
      PoolFailNthAllocation(pool, 0);
      if (s == kStatusOk)
        succeeded = true;
      else {
        ++failures;
        EXPECT_EQ(s, kStatusNoMemory) << row.name << " failing allocation " << n;
      }
      // A split that failed midway may have chained parts already, so the whole chain is freed
      // before the blocks are counted.
      AreaDeleteChain(&a);
      PoolDelete(b);
      EXPECT_EQ(PoolBlockCount(pool), blocks) << row.name << ": a block kept after failing allocation " << n;
    }
    EXPECT_TRUE(succeeded) << row.name;
    // Without this, a step that never met the forced failure would pass unnoticed.
    EXPECT_GT(failures, 0) << row.name;
  }
}

}  // namespace
