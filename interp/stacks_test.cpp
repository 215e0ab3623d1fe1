// Tests of the stacks, their limits and the stack operators.
#include "interp/stacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interp/arrays.h"
#include "interp/context.h"
#include "interp/packed.h"
#include "interp/vm/save.h"
#include "tests/corecontext.h"

namespace {
namespace QUOR_UNITY_ID {

using StacksTest = CoreTest;

// Error codes are compared as their enum value plus one, because 0 is the result of an operator
// that succeeded.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

TEST_F(StacksTest, SegmentBoundaries) {
  PSStack* s = g_operandStack;
  PushCountingIntegers(40);
  EXPECT_EQ(s->counted, 40);
  PushOperand(MakeInteger(40));
  // The 41st object: the old segment keeps 35, the new one holds 6.
  EXPECT_EQ(s->top - s->base, 6);
  EXPECT_EQ(StackDepth(s), 41u);
  EXPECT_EQ(s->counted, 75);
  EXPECT_EQ(OperandIntegers(), Iota(41));
  StackSegment* second = s->segment;
  // Six discards empty the second segment. The seventh finds top at base, steps back to the 35
  // objects kept below and takes one of them, leaving 34.
  for (int i = 0; i < 7; ++i) StackDiscard(s);
  EXPECT_EQ(StackDepth(s), 34u);
  EXPECT_NE(s->segment, second);
  EXPECT_EQ(NextSegment(s->segment), second);  // kept as the spare
  EXPECT_EQ(OperandIntegers(), Iota(34));
  // Six pushes fill the first segment from 34 to 40 and the seventh overflows it again. The spare
  // is taken up instead of a new segment, so counted stays at 75.
  PushCountingIntegers(7);
  EXPECT_EQ(s->segment, second);
  EXPECT_EQ(s->counted, 75);
}

TEST_F(StacksTest, DeepStacksKeepEveryObject) {
  PushCountingIntegers(1000);
  EXPECT_EQ(OperandIntegers(), Iota(1000));
  // 1000 objects lie as 28 segments of 35 and a last one of 20, so this loop steps back over 28
  // boundaries before the stack is empty.
  for (int i = 999; i >= 0; --i) ASSERT_EQ(ObjInt(PopOperand()), i);
  EXPECT_EQ(Raised([] { PopOperand(); }), E(PSError::stackunderflow));
}

TEST_F(StacksTest, LimitsRoundToSegmentSizes) {
  struct Case {
    const char* name;
    int32_t depth;
    int32_t requested;
    int32_t stored;
  };
  // Valid sizes are 40 + 35k, and a request is rounded up: 45 becomes 75, while 110 is 40 + 70 and
  // stays. With 200 objects the stack already counts 40 + 5 * 35 = 215, so a request for 50 is
  // raised to that. The huge value is no such size, yet it is stored as given.
  const Case cases[] = {
      {"45", 0, 45, 75},
      {"already a size", 0, 110, 110},
      {"below the counted size", 200, 50, 215},
      {"huge", 0, 0x7FFFFFD7, 0x7FFFFFD7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStack(g_operandStack);
    int32_t wide = 100000;
    // The limit set by the previous case is still in force. Without this wide one, the 200 pushes
    // of the third case would stop at 110.
    StackParamProc(StackParam::MaxOpStack, 1, &wide);
    PushCountingIntegers(c.depth);
    int32_t v = c.requested;
    StackParamProc(StackParam::MaxOpStack, 1, &v);
    int32_t r = 0;
    StackParamProc(StackParam::MaxOpStack, 0, &r);
    EXPECT_EQ(r, c.stored);
  }
  // 100000 is 40 + 2856 * 35 and stays. 10000 goes up to 40 + 285 * 35, and 500 to 40 + 14 * 35.
  EXPECT_EQ(RoundStackLimit(100000), 100000);
  EXPECT_EQ(RoundStackLimit(10000), 10015);
  EXPECT_EQ(RoundStackLimit(500), 530);
  // Writing the operand stack's parameter leaves the limits of the other two stacks alone.
  EXPECT_EQ(g_execStack->limit, 10015);
  EXPECT_EQ(g_dictStack->limit, 530);
}

TEST_F(StacksTest, GrowthStopsAtTheLimit) {
  int32_t v = 75;
  StackParamProc(StackParam::MaxOpStack, 1, &v);
  // 75 objects fill both permitted segments, 35 in the first and 40 in the second, so the next
  // push needs a third and raises.
  PushCountingIntegers(75);
  EXPECT_EQ(Raised([] { PushCountingIntegers(100); }), kRaiseStackOverflow);
  EXPECT_EQ(g_contextState->overflowingStack, g_operandStack);
  EXPECT_EQ(StackDepth(g_operandStack), 75u);
  EXPECT_TRUE(PushUnlimited(g_operandStack, MakeInteger(1)));
  EXPECT_EQ(StackDepth(g_operandStack), 76u);
}

// The expected result of a roll, worked out on a plain vector of 0 to depth - 1. The shift is
// brought into 0 to n - 1, also when j is negative: for n 3 and j -1, k is 2, and 0 1 2 becomes 1
// 2 0. An n of zero returns early because the remainder would divide by it.
std::vector<int32_t> Rolled(int depth, int n, int j) {
  std::vector<int32_t> v = Iota(depth);
  if (n == 0) return v;
  int k = ((j % n) + n) % n;
  std::rotate(v.end() - n, v.end() - k, v.end());
  return v;
}

TEST_F(StacksTest, RollShiftsCircularly) {
  struct Case {
    const char* name;
    int depth, n, j;
  };
  const Case cases[] = {
      {"up by one", 3, 3, 1},          {"down by one", 3, 3, -1},    {"n zero", 5, 0, 4},
      {"multiple of n", 5, 4, 8},      {"j larger than n", 6, 4, 9}, {"across segments", 100, 90, 37},
      {"whole deep stack", 120, 120, -41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearStack(g_operandStack);
    PushCountingIntegers(c.depth);
    PushInts({c.n, c.j});
    ASSERT_EQ(CallOperator(RollOperator), 0);
    EXPECT_EQ(OperandIntegers(), Rolled(c.depth, c.n, c.j));
  }
  ClearStack(g_operandStack);
  // Three objects cannot supply a group of four. The depth of 5 below is those three plus the
  // count and the shift.
  PushCountingIntegers(3);
  PushInts({4, 1});
  EXPECT_EQ(CallOperator(RollOperator), E(PSError::stackunderflow));
  EXPECT_EQ(OperandDepth(), 5u);  // the operands are back
  ClearStack(g_operandStack);
  PushInts({-1, 1});
  EXPECT_EQ(CallOperator(RollOperator), E(PSError::rangecheck));
}

// Groups of two and three, rolled in place or by the general rule, at every
// position around the first segment boundary.
TEST_F(StacksTest, ShortRollsAtEverySegmentPosition) {
  // Up to depth 38 the group and its two operands fit in the first segment. From 39 on, the
  // operands make 41 objects or more, and the group is rolled in the second.
  for (int depth = 3; depth <= 46; ++depth) {
    for (int n = 2; n <= 3; ++n) {
      // These shifts take in zero, both directions, and amounts equal to and beyond the group
      // size.
      for (int j = -4; j <= 4; ++j) {
        SCOPED_TRACE("depth " + std::to_string(depth) + ", " + std::to_string(n) + " " + std::to_string(j) + " roll");
        ClearStack(g_operandStack);
        PushCountingIntegers(depth);
        PushInts({n, j});
        ASSERT_EQ(CallOperator(RollOperator), 0);
        EXPECT_EQ(OperandIntegers(), Rolled(depth, n, j));
      }
    }
  }
  // A real count or shift is a typecheck however short the group.
  ClearStack(g_operandStack);
  PushCountingIntegers(5);
  PushOperand(MakeReal(3.0f));
  PushInts({1});
  EXPECT_EQ(CallOperator(RollOperator), E(PSError::typecheck));
  EXPECT_EQ(OperandDepth(), 7u);
}

TEST_F(StacksTest, StackOperators) {
  PushCountingIntegers(36);  // the boundary falls between the top two after the next push
  PushOperand(MakeInteger(36));
  PushCountingIntegers(4);
  ASSERT_EQ(StackDepth(g_operandStack), 41u);
  // Five of the second segment's six objects go, which leaves 0 to 34 below the boundary and 35
  // alone above it.
  for (int i = 0; i < 5; ++i) StackDiscard(g_operandStack);
  // One object in the new segment: exch steps back first.
  ASSERT_EQ(g_operandStack->top - g_operandStack->base, 1);
  ASSERT_EQ(CallOperator(ExchOperator), 0);
  std::vector<int32_t> want = Iota(36);
  std::swap(want[34], want[35]);
  EXPECT_EQ(OperandIntegers(), want);

  ClearStack(g_operandStack);
  PushCountingIntegers(3);
  // Index counts from 0 at the top, so 2 reaches the deepest of the three objects.
  PushInts({2});
  ASSERT_EQ(CallOperator(IndexOperator), 0);
  EXPECT_EQ(ObjInt(TopOperand()), 0);
  PushInts({7});
  EXPECT_EQ(CallOperator(IndexOperator), E(PSError::stackunderflow));
  // Removes the 7 that the failed index gave back, leaving 0 1 2 0. The copy then appends the top
  // three, 1 2 0, with the same stack as source and target.
  StackDiscard(g_operandStack);
  CopyStackTop(g_operandStack, g_operandStack, 3);
  EXPECT_EQ(OperandIntegers(), (std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0}));
  ASSERT_EQ(CallOperator(CountOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 7);

  ClearStack(g_operandStack);
  EXPECT_EQ(CallOperator(CountToMarkOperator), E(PSError::unmatchedmark));
  // These two lie under the mark and must survive cleartomark. The 50 above it run into the second
  // segment, so the search for the mark crosses a boundary.
  PushCountingIntegers(2);
  ASSERT_EQ(CallOperator(MarkOperator), 0);
  PushCountingIntegers(50);
  ASSERT_EQ(CallOperator(CountToMarkOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 50);
  ASSERT_EQ(CallOperator(ClearToMarkOperator), 0);
  EXPECT_EQ(OperandIntegers(), Iota(2));
  ASSERT_EQ(CallOperator(DupOperator), 0);
  ASSERT_EQ(CallOperator(PopOperator), 0);
  ASSERT_EQ(CallOperator(ClearOperator), 0);
  EXPECT_EQ(OperandDepth(), 0u);
  EXPECT_EQ(CallOperator(DupOperator), E(PSError::stackunderflow));
}

// An operator that pops across a boundary and then fails leaves the stack as it was.
TEST_F(StacksTest, FailedOperatorsGiveTheirOperandsBack) {
  PushCountingIntegers(45);
  PushInts({44});  // astore needs 44 objects
  PushOperand(MakeInteger(0));
  EXPECT_EQ(CallOperator(AstoreOperator), E(PSError::typecheck));
  EXPECT_EQ(OperandDepth(), 47u);
  StackDiscard(g_operandStack);
  StackDiscard(g_operandStack);
  PSObject a;
  // The array has the right length for the objects below it, so only its read-only access can make
  // astore fail.
  NewArray(44, &a);
  SetAccess(a, kTagRead);
  PushOperand(a);
  EXPECT_EQ(CallOperator(AstoreOperator), E(PSError::invalidaccess));
  EXPECT_EQ(OperandDepth(), 46u);
  StackDiscard(g_operandStack);
  EXPECT_EQ(OperandIntegers(), Iota(45));
}

TEST_F(StacksTest, ExecStack) {
  for (int i = 0; i < 50; ++i) PushExec(MakeInteger(i));
  ASSERT_EQ(CallOperator(CountExecStackOperator), 0);
  EXPECT_EQ(ObjInt(PopOperand()), 50);
  PSObject shortArray, longArray;
  // One element too few for the 50 objects is a rangecheck. The array of 60 is accepted, and its
  // object comes back shortened to 50, with the deepest object first.
  NewArray(49, &shortArray);
  NewArray(60, &longArray);
  PushOperand(shortArray);
  EXPECT_EQ(CallOperator(ExecStackOperator), E(PSError::rangecheck));
  ClearStack(g_operandStack);
  PushOperand(longArray);
  ASSERT_EQ(CallOperator(ExecStackOperator), 0);
  PSObject got = PopOperand();
  ASSERT_EQ(ObjLength(got), 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ObjInt(RefTo<PSObject>(got.value)[i]), i);
}

TEST_F(StacksTest, RestoreCheck) {
  // An integer refers to no storage, so it never holds up a restore. The string is made after the
  // save level opens, so it counts as newer than level 0 until it is discarded.
  PushOperand(MakeInteger(1));
  EXPECT_EQ(StackRestoreCheck(0), 0);
  OpenSaveLevel();
  PSObject young = Str("young");
  PushOperand(young);
  EXPECT_EQ(StackRestoreCheck(0), 1);
  StackDiscard(g_operandStack);
  EXPECT_EQ(StackRestoreCheck(0), 0);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
