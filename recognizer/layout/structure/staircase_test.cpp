// The staircase join on random areas against a model of their cells: every
// member that starts on the row right below its predecessor and meets it
// only at a corner gains the column towards it, nothing else changes, and
// the two then share a side.
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/layout/structure/areaalgebra.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

using Cells = std::set<std::pair<int, int>>;  // (row, column)

class StaircaseTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreatePool(&PoolGlobals().ksPool), kStatusOk);
  }
};

void AddCells(Cells* out, int top, int bottom, int left, int right) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) out->insert({y, x});
}

Cells InclusiveCellsOf(const kwRectSet& a) {
  Cells out;
  for (int32_t i = 0; i < a.Count(); ++i) {
    const kwRect& r = *a.GetAt(i);
    AddCells(&out, r.top, r.bottom, r.left, r.right);
  }
  return out;
}

TEST_F(StaircaseTest, RandomStaircasesAgreeWithCells) {
  std::mt19937 rng(1670);
  int joined = 0;
  for (int round = 0; round < 400; ++round) {
    // Up to ten rectangles, many of them stepping down one row at a time.
    kwRectSet* a = NewArea(true);
    const int n = 1 + int(rng() % 10);
    int top = int(rng() % 5), left = 10 + int(rng() % 10);
    for (int i = 0; i < n; ++i) {
      const int height = 1 + int(rng() % 3), width = 1 + int(rng() % 4);
      ASSERT_EQ(a->AddNew(int16_t(top), int16_t(top + height - 1), int16_t(left), int16_t(left + width - 1)),
                kStatusOk);
      top += height + int(rng() % 3 == 0);
      left += rng() % 2 ? width + int(rng() % 2) : -(1 + int(rng() % 4) + int(rng() % 2));
      if (left < 0) left = 0;
    }
    std::vector<kwRect> members;
    for (int32_t i = 0; i < a->Count(); ++i) members.push_back(*a->GetAt(i));
    Cells expected = InclusiveCellsOf(*a);
    std::vector<std::pair<kwRect, kwRect>> pairs;
    for (size_t i = 1; i < members.size(); ++i) {
      const kwRect &p = members[i - 1], &q = members[i];
      if (q.top != p.bottom + 1) continue;
      if (q.right + 1 == p.left) {
        AddCells(&expected, q.top, q.bottom, q.right + 1, q.right + 1);
        pairs.push_back({p, q});
      } else if (q.left == p.right + 1) {
        AddCells(&expected, q.top, q.bottom, q.left - 1, q.left - 1);
        pairs.push_back({p, q});
      }
    }
    ASSERT_EQ(JoinStaircase(a), kStatusOk) << "round " << round;
    const Cells after = InclusiveCellsOf(*a);
    EXPECT_EQ(after, expected) << "round " << round;
    // Each joined pair now shares a side: a cell of the lower member right below one of the upper.
    for (const auto& [p, q] : pairs) {
      bool side = false;
      for (int x = p.left; x <= p.right && !side; ++x) side = after.count({p.bottom + 1, x}) > 0;
      EXPECT_TRUE(side) << "round " << round;
      ++joined;
    }
    PoolDelete(a);
  }
  EXPECT_GT(joined, 100);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
