// Tests of the control operators and continuations.
#include "interp/control.h"

#include <gtest/gtest.h>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {

// Runs short PostScript texts in a core context and compares what they leave on the operand stack,
// written out as text. With the stopping error handlers installed, a failed operator leaves its
// restored operands, its own name between dashes and the error name, followed by true if a stopped
// encloses it. Run also checks that the execution stack is back at its old depth, so a leftover
// frame fails a test even when the results are right. Where object types and access matter, the
// tests build procedures in C++ and call the operators directly.
class ControlTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallStoppingErrorHandlers();
  }
  std::string Run(const char* text) {
    uint32_t exec = StackDepth(g_execStack);
    if (RunText(text) != 0) {
      ADD_FAILURE() << text << " ended with code " << PendingInterrupt();
      // A code left pending would spoil the next row, so it and the poll flag are cleared after
      // the failure is reported.
      SetPendingInterrupt(0);
      g_contextState->pollFlag = 0;
    }
    EXPECT_EQ(StackDepth(g_execStack), exec) << text;
    return TakeOperandText();
  }
};

struct Row {
  const char* text;
  const char* stack;
};

// The rows cover both directions, limits between two integers, the switch to reals, and the ends
// of the integer range, where the next value would overflow. In `1 2 6` the values are 1, 3 and 5,
// since 7 is past the limit.
TEST_F(ControlTest, ForLoops) {
  for (const Row& r : std::initializer_list<Row>{
           {"1 1 2.5 {} for", "1 2"},
           {"-5 1 -2.5 {} for", "-5 -4 -3"},
           {"1 2 6 {} for", "1 3 5"},
           {"3 -1 1 {} for", "3 2 1"},
           {"3 -1 1.5 {} for", "3 2"},
           {"1 1 0 {} for", ""},
           {"0 0.5 1.5 {} for", "0.0 0.5 1.0 1.5"},
           {"1 1 3000000000.0 { dup 3.0 eq { exit } if } for", "1.0 2.0 3.0"},
           {"2147483646 1 2147483647 {} for", "2147483646 2147483647"},
           {"-2147483647 -1 -2147483648 {} for", "-2147483647 -2147483648"},
           {"0 1 5 { dup 2 eq { exit } if } for", "0 1 2"},
           {"{ 1 (x) 3 {} for } stopped", "1 (x) 3 {} --for-- /typecheck true"},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

// In the nested repeat, exit leaves the inner loop alone, so 5 is never pushed and 6 appears three
// times. The stop inside two loops removes both frames at once, leaving a single 1. An exit may
// not cross stopped, but the second exit runs outside it and ends the loop.
TEST_F(ControlTest, RepeatLoopAndExit) {
  for (const Row& r : std::initializer_list<Row>{
           {"3 { 7 } repeat", "7 7 7"},
           {"0 { 7 } repeat", ""},
           {"{ -1 { 7 } repeat } stopped", "-1 {7} --repeat-- /rangecheck true"},
           {"0 { 1 add dup 4 eq { exit } if } loop", "4"},
           {"{ { exit } exec 1 } loop 2", "2"},
           {"3 { 1 { exit 5 } repeat 6 } repeat", "6 6 6"},
           {"{ { exit } stopped { exit } if } loop", "--exit-- /invalidexit"},
           {"{ 3 { { 1 stop } loop } repeat } stopped", "1 true"},
           {"{ exit } stopped", "--exit-- /invalidexit true"},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

// The type errors show that the condition and procedure are back on the stack in their old order,
// although the operator had popped them.
TEST_F(ControlTest, ConditionalsAndExec) {
  for (const Row& r : std::initializer_list<Row>{
           {"true { 1 } if", "1"},
           {"false { 1 } if", ""},
           {"true { 1 } { 2 } ifelse", "1"},
           {"false { 1 } { 2 } ifelse", "2"},
           {"{ true 1 if } stopped", "true 1 --if-- /typecheck true"},
           {"{ 1 { 2 } if } stopped", "1 {2} --if-- /typecheck true"},
           {"5 exec /x exec", "5 /x"},
           {"{ 1 2 add } exec", "3"},
           {"{ 1 } stopped { 2 } stopped", "1 false 2 false"},
       }) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

// Lays out the frame as RunOperator does, with null in the place of the file.
void PushRunFrame() {
  PushExec(MakeNull());
  PushExec(g_runOp);
}

TEST_F(ControlTest, ExitAtARunBoundaryIsInvalid) {
  // A @run frame (without a file here): exit drops it and fails.
  DefineOperator("pushrun", PushRunFrame);
  // The true comes from the outer stopped, which catches the error raised once the run frame is
  // gone.
  EXPECT_EQ(Run("{ pushrun exit } stopped"), "--exit-- /invalidexit true");
}

TEST_F(ControlTest, BindReplacesOperatorNamesAndFreezesNestedProcedures) {
  PushOperand(ProcFromText("add { mul { pop } } notdefined 1"));
  ASSERT_EQ(CallOperator(BindOperator), 0);
  PSObject p = PopOperand();
  PSObject* e = RefTo<PSObject>(p.value);
  EXPECT_TRUE(IsType(e[0], PSObjectType::Operator));
  EXPECT_TRUE(IsType(e[2], PSObjectType::Name));
  ASSERT_TRUE(IsType(e[1], PSObjectType::Array));
  // The parent's reference is made read-only, yet the elements inside were bound, as the checks
  // below show for two levels.
  EXPECT_FALSE(HasWriteAccess(e[1]));
  PSObject* inner = RefTo<PSObject>(e[1].value);
  EXPECT_TRUE(IsType(inner[0], PSObjectType::Operator));
  EXPECT_TRUE(IsType(RefTo<PSObject>(inner[1].value)[0], PSObjectType::Operator));

  // A procedure without write access is left alone, and so is a nested one.
  PSObject ro = ProcFromText("add { mul }");
  SetAccess(ro, kTagReadExec);
  PushOperand(ro);
  ASSERT_EQ(CallOperator(BindOperator), 0);
  // The element is still a name, so the missing write access stopped bind without an error.
  EXPECT_TRUE(IsType(RefTo<PSObject>(PopOperand().value)[0], PSObjectType::Name));
  PSObject outer = ProcFromText("add { mul }");
  // Only the nested reference loses write access here, so the outer add is bound and the inner mul
  // is not.
  SetAccess(RefTo<PSObject>(outer.value)[1], kTagReadExec);
  PushOperand(outer);
  ASSERT_EQ(CallOperator(BindOperator), 0);
  PSObject* oe = RefTo<PSObject>(PopOperand().value);
  EXPECT_TRUE(IsType(oe[0], PSObjectType::Operator));
  EXPECT_TRUE(IsType(RefTo<PSObject>(oe[1].value)[0], PSObjectType::Name));

  PushOperand(MakeInteger(1));
  EXPECT_EQ(CallOperator(BindOperator), static_cast<int32_t>(PSError::typecheck) + 1);
  // The failed bind leaves its operand on the stack.
  PopOperand();
}

TEST_F(ControlTest, SuperexecLiftsAccessChecks) {
  PSObject hidden = ProcFromText("5");
  // With no access rights at all, the procedure can be executed only where superexec lifts the
  // check. The body is therefore put together by hand, with the procedure as an element followed
  // by exec.
  SetAccess(hidden, 0);
  PSObject body;
  NewArray(2, &body);
  PSObject execName = Name("exec", true);
  StoreIntoComposite(body.tag, body.value, 0, &hidden);
  StoreIntoComposite(body.tag, body.value, 1, &execName);
  SetExecutable(body, true);
  PSObject superexec;
  ASSERT_TRUE(DictFindNoCheck(g_globalRoot->internalDict, Name("superexec"), &superexec));
  PushOperand(body);
  PushOperand(superexec);
  // This exec takes superexec from the stack, which in turn takes the body below it.
  EXPECT_EQ(ExecuteObject(Name("exec", true)), 0);
  EXPECT_EQ(TakeOperandText(), "5");
  // The depth has to return to zero, or later access checks would stay lifted.
  EXPECT_EQ(g_contextState->superexecDepth, 0);
  // Outside superexec the same body fails.
  PushOperand(body);
  EXPECT_EQ(RunText("{ exec } stopped"), 0);
  std::string s = TakeOperandText();
  EXPECT_NE(s.find("/invalidaccess true"), std::string::npos) << s;
}

TEST_F(ControlTest, ExecstackCopiesBottomToTop) {
  EXPECT_EQ(Run("countexecstack 0"), "2 0");
  RunText("5 array execstack 0");
  PopOperand();
  PSObject a = PopOperand();
  ASSERT_TRUE(IsType(a, PSObjectType::Array));
  EXPECT_EQ(ObjLength(a), 2);
  EXPECT_EQ(ObjControlKind(RefTo<PSObject>(a.value)[0]), ControlKind::Exec);
  // One element is too few for the two entries, and the array is left unfilled.
  EXPECT_EQ(Run("{ 1 array execstack 0 } stopped"), "[null] --execstack-- /rangecheck true");
}

TEST_F(ControlTest, UserObjects) {
  EXPECT_EQ(Run("0 (obj) defineuserobject 0 execuserobject"), "(obj)");
  PSObject userdict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  PSObject a;
  ASSERT_TRUE(DictFindNoCheck(userdict, Name("UserObjects"), &a));
  // Index 0 needs one element, but a new array gets at least 10.
  EXPECT_EQ(ObjLength(a), 10);
  // Index 12 needs 13 elements, so the array doubles to 20. Reading index 0 afterwards shows that
  // growing copied the old entries.
  EXPECT_EQ(Run("12 { 1 2 add } defineuserobject 12 execuserobject 0 execuserobject"), "3 (obj)");
  ASSERT_TRUE(DictFindNoCheck(userdict, Name("UserObjects"), &a));
  EXPECT_EQ(ObjLength(a), 20);
  EXPECT_EQ(Run("0 undefineuserobject 0 execuserobject"), "null");
  // The first index past the array's 20 elements.
  EXPECT_EQ(Run("{ 20 execuserobject } stopped"), "20 --execuserobject-- /rangecheck true");
  EXPECT_EQ(Run("{ 65535 1 defineuserobject } stopped"), "65535 1 --defineuserobject-- /rangecheck true");
}

TEST_F(ControlTest, StartjobWithoutAJobFrameFails) {
  // No job server: startjob answers false (after its wait).
  EXPECT_EQ(Run("true (pw) startjob"), "false");
}

// The body runs above @aborted, which adds 0 when it ends by itself; a stop adds 1 instead.
TEST_F(ControlTest, JobFrameReportsHowTheObjectEnded) {
  uint32_t first = 0;
  ASSERT_GE(FindOperatorSet(kOpSetLanguageInternal, false, &first), 0);
  auto frame = [&](const char* body) {
    // The permission goes below the body, as JobFrameOperator pops the body first.
    PushOperand(MakeBool(true));
    PushOperand(ProcFromText(body));
    PSObject op = MakeOperatorObj(0, static_cast<uint16_t>(first));
    EXPECT_EQ(ExecuteObject(op), 0);
    // The count must return to zero however the body ended, since startjob relies on it.
    EXPECT_EQ(g_contextState->jobFrameCount, 0);
    return TakeOperandText();
  };
  EXPECT_EQ(frame("1"), "1 0");
  // The 2 after stop is never reached, so the second 1 is the result of the frame.
  EXPECT_EQ(frame("1 stop 2"), "1 1");
}

}  // namespace
