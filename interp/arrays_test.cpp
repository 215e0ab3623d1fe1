// Tests of the array operators and forall over arrays.
#include "interp/arrays.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "tests/corecontext.h"

namespace {

using ArraysTest = CoreTest;

// CallOperator gives 0 for success, so the expected code of a raised error is its PSError value
// plus one.
constexpr int32_t E(PSError e) { return static_cast<int32_t>(e) + 1; }

TEST_F(ArraysTest, ArrayOperators) {
  PushCountingIntegers(3);
  PushInts({3});
  ASSERT_EQ(CallOperator(ArrayOperator), 0);
  ASSERT_EQ(CallOperator(AstoreOperator), 0);
  PSObject a = PopOperand();
  EXPECT_EQ(OperandDepth(), 0u);
  EXPECT_EQ(ObjLength(a), 3);
  PushOperand(a);
  ASSERT_EQ(CallOperator(AloadOperator), 0);
  EXPECT_EQ(OperandDepth(), 4u);
  // aload leaves the array itself above its elements, so it is popped before the integers are
  // compared.
  EXPECT_EQ(PopOperand().value, a.value);
  EXPECT_EQ(OperandIntegers(), Iota(3));
  ClearStack(g_operandStack);

  struct Case {
    const char* name;
    int32_t count;
    int32_t error;
  };
  // The accepted lengths end at 65535: one more is a limitcheck, while a negative count is a
  // rangecheck.
  const Case cases[] = {{"zero", 0, 0}, {"negative", -1, E(PSError::rangecheck)},
                        {"too long", 65536, E(PSError::limitcheck)}, {"longest", 65535, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushInts({c.count});
    EXPECT_EQ(CallOperator(ArrayOperator), c.error);
    ClearStack(g_operandStack);
  }
  PSObject packed;
  PushCountingIntegers(2);
  MakePackedArray(2, &packed);
  PushOperand(packed);
  ASSERT_EQ(CallOperator(AloadOperator), 0);
  // Drops the packed array that aload left on top, leaving only its two elements.
  StackDiscard(g_operandStack);
  EXPECT_EQ(OperandIntegers(), Iota(2));
}

TEST_F(ArraysTest, ArrayForallSteps) {
  PSObject a;
  NewArray(2, &a);
  for (uint32_t i = 0; i < 2; ++i) {
    PSObject v = MakeInteger(10 + i);
    StoreIntoComposite(a.tag, a.value, i, &v);
  }
  PSObject proc;
  NewArray(0, &proc);
  SetExecutable(proc, true);
  ArrayForall(a, proc);
  std::vector<int32_t> seen;
  // Plays the interpreter by hand: a continuation is stepped, a procedure counts as run. The cap
  // of ten turns ends the loop even if the continuation kept rescheduling itself, and the final
  // depth check would then fail.
  for (int turn = 0; turn < 10 && StackDepth(g_execStack) > 0; ++turn) {
    PSObject top = PopExec();
    if (IsType(top, PSObjectType::Operator)) {
      ASSERT_EQ(ObjControlKind(top), ControlKind::Repeat);
      ASSERT_EQ(CallOperator(ArrayForallStep), 0);
    } else {
      EXPECT_EQ(top.value, proc.value);  // the procedure runs once per element
      // The element lies on the operand stack by the time its procedure comes up for execution.
      seen.push_back(ObjInt(PopOperand()));
    }
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(StackDepth(g_execStack), 0u);
}

}  // namespace
