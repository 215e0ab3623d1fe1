// Tests of the execution loop: dispatch, nesting, the error path and unwinding.
#include "interp/exec.h"

#include <gtest/gtest.h>

#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/packages.h"
#include "interp/pkgservices.h"
#include "interp/stacks.h"
#include "interp/vm/vmroot.h"
#include "tests/corecontext.h"
#include "tests/pstext.h"

namespace {

std::vector<int32_t> g_nestResults;

// nest: runs the popped object in a nested level and returns at once, as a
// native caller must when the level was cut short.
void NestOperator() {
  PSObject o = PopOperand();
  g_nestResults.push_back(ExecuteObject(o));
}
// streamfail: pops two operands and fails as a stream does.
void StreamFailOperator() {
  PopOperand();
  PopOperand();
  RaiseError(kErrLimitCheck);
}
void PostInterruptOperator() { SetPendingInterrupt(kRaiseInterrupt); }
void PostTimeoutOperator() { SetPendingInterrupt(kRaiseTimeout); }

int32_t g_pollCalls = 0;
void CountingPoll() {
  ++g_pollCalls;
  ResetPollCount(3);
}
int32_t g_events[4];
int32_t g_eventCount = 0;
int32_t QueuedEvent() { return g_eventCount > 0 ? g_events[--g_eventCount] : 0; }
void QueueInterruptOperator() {
  g_events[0] = kRaiseInterrupt;
  g_eventCount = 1;
  RequestPoll();
}

// Operators that change the execution stack under the running procedure:
// the loop must follow the stack, not the procedure it was stepping.
void ReplaceTopOperator() {
  PSObject proc = PopOperand();
  *StackTopSlot(g_execStack) = proc;
}
void DropTopOperator() { PopExec(); }
void PushProcOperator() { PushExec(PopOperand()); }
void PopPushTopOperator() { PushExec(PopExec()); }

// A poll that records the count it came at.
std::vector<int32_t> g_pollCounts;
void RecordingPoll() {
  g_pollCounts.push_back(PollCount());
  ResetPollCount(3);
}

class ExecTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    InstallStoppingErrorHandlers();
    DefineOperator("nest", NestOperator);
    DefineOperator("streamfail", StreamFailOperator);
    DefineOperator("postint", PostInterruptOperator);
    DefineOperator("posttimeout", PostTimeoutOperator);
    DefineOperator("queueint", QueueInterruptOperator);
    DefineOperator("replacetop", ReplaceTopOperator);
    DefineOperator("droptop", DropTopOperator);
    DefineOperator("pushproc", PushProcOperator);
    DefineOperator("poppushtop", PopPushTopOperator);
    g_nestResults.clear();
  }
  std::string Run(const char* text) {
    uint32_t exec = StackDepth(g_execStack);
    EXPECT_EQ(RunText(text), 0) << text;
    EXPECT_EQ(StackDepth(g_execStack), exec) << text;
    EXPECT_EQ(g_contextState->nestingDepth, 0);
    return TakeOperandText();
  }
};

TEST_F(ExecTest, RunsProceduresAndNames) {
  struct Row {
    const char* text;
    const char* stack;
  } rows[] = {
      {"1 2 add", "3"},
      {"/x 5 def x x mul", "25"},
      {"/p { 1 add } def 1 p p", "3"},
      {"{ 1 2 } exec add", "3"},
      {"/lit { 1 2 } def /lit load", "{1 2}"},
      {"{ { nested } } exec", "{nested}"},
      {"(s) /n true 1.5", "(s) /n true 1.5"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

TEST_F(ExecTest, LastElementRunsAfterTheProcedureLeft) {
  // outer's last element runs once outer has left the execution stack, so
  // inner counts the same depth both times.
  EXPECT_EQ(Run("/inner { countexecstack } def /outer { inner } def inner outer 0"), "2 2 0");
}

TEST_F(ExecTest, ErrorRestoresOperandsAndPushesTheOffendingOperator) {
  struct Row {
    const char* text;
    const char* stack;
  } rows[] = {
      {"{ 1 (a) add } stopped", "1 (a) --add-- /typecheck true"},
      {"{ 7 undefinedname } stopped", "7 undefinedname /undefined true"},
      {"{ 1 2 streamfail } stopped", "1 2 --streamfail-- /limitcheck true"},
      {"{ 9 pop pop } stopped", "--pop-- /stackunderflow true"},
      {"{ 1 } stopped", "1 false"},
      {"{ 1 stop 2 } stopped", "1 true"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

TEST_F(ExecTest, ErrorInsideALoopUnwindsItsFrames) {
  EXPECT_EQ(Run("{ 1 1 3 { (x) add } for } stopped"), "1 (x) --add-- /typecheck true");
  EXPECT_EQ(Run("{ 4 { 1 (x) add } repeat } stopped"), "1 (x) --add-- /typecheck true");
}

TEST_F(ExecTest, NameMissingFromErrordictRunsUndefined) {
  PSObject errordict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::errordict));
  DictUndef(errordict, Name("typecheck"));
  EXPECT_EQ(Run("{ 1 (a) add } stopped"), "1 (a) --add-- /typecheck /undefined true");
}

TEST_F(ExecTest, StopInANestedLevelReachesTheOuterStopped) {
  EXPECT_EQ(Run("{ { 1 stop 2 } nest 3 } stopped"), "1 true");
  ASSERT_EQ(g_nestResults.size(), 1u);
  EXPECT_EQ(g_nestResults[0], 1);
  EXPECT_EQ(PendingInterrupt(), 0);
  g_nestResults.clear();
  EXPECT_EQ(Run("{ { 1 } nest 2 } stopped"), "1 2 false");
  EXPECT_EQ(g_nestResults[0], 0);
}

TEST_F(ExecTest, ErrorInANestedLevelIsHandledThere) {
  EXPECT_EQ(Run("{ { 1 (a) add } nest 3 } stopped"), "1 (a) --add-- /typecheck true");
  EXPECT_EQ(g_nestResults[0], 1);
}

TEST_F(ExecTest, ExitAcrossANestedLevelLeavesTheOuterLoop) {
  EXPECT_EQ(Run("{ { 5 exit 6 } nest 7 } loop 8"), "5 8");
  EXPECT_EQ(g_nestResults[0], 1);
  // The exit ends the innermost loop of the outer level: the repeat.
  g_nestResults.clear();
  EXPECT_EQ(Run("{ 2 { { exit } nest } repeat 9 exit } loop"), "9");
  EXPECT_EQ(g_nestResults.size(), 1u);
}

TEST_F(ExecTest, NestingDeeperThanTenIsALimitcheck) {
  EXPECT_EQ(Run("/n { { n } nest } def { n } stopped"), "--nest-- /limitcheck true");
  EXPECT_EQ(g_nestResults.size(), 10u);
}

TEST_F(ExecTest, PendingInterruptRunsAfterTheCurrentOperator) {
  EXPECT_EQ(Run("{ 1 postint 2 3 } stopped"), "1 /interrupt true");
  EXPECT_EQ(Run("{ 1 posttimeout 2 3 } stopped"), "1 /timeout true");
}

TEST_F(ExecTest, HostHooks) {
  g_pollCalls = 0;
  SetExecutionHooks(nullptr, CountingPoll, QueuedEvent);
  ResetPollCount(3);
  EXPECT_EQ(Run("1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop"), "");
  EXPECT_GE(g_pollCalls, 2);
  // A host event asks for the interrupt handler at the next poll.
  EXPECT_EQ(Run("{ 4 queueint 5 } stopped"), "4 /interrupt true");
  SetExecutionHooks(nullptr, nullptr, nullptr);
  ResetPollCount(0x7FFFFFFF);
}

// A poll that queues an interrupt at its fifth call.
int32_t g_pollsUntilEvent = 0;
void InterruptingPoll() {
  ++g_pollCalls;
  ResetPollCount(3);
  if (--g_pollsUntilEvent == 0) {
    g_events[0] = kRaiseInterrupt;
    g_eventCount = 1;
    RequestPoll();
  }
}

TEST_F(ExecTest, RecursionWithoutOperatorsReachesThePoll) {
  // None of these calls an operator once it runs, and none grows a stack:
  // only the count of procedures entered brings the poll and its event.
  const char* jobs[] = {
      "/f { f } def { f } stopped",
      "/a { b } def /b { a } def { a } stopped",
      "/n /n cvx def { n } stopped",
      "/s (s) cvx def { s } stopped",
      "true setpacking /f { f } def false setpacking { f } stopped",
  };
  SetExecutionHooks(nullptr, InterruptingPoll, QueuedEvent);
  for (const char* job : jobs) {
    SCOPED_TRACE(job);
    g_pollCalls = 0;
    g_pollsUntilEvent = 5;
    ResetPollCount(3);
    EXPECT_EQ(Run(job), "/interrupt true");
    EXPECT_EQ(g_pollCalls, 5);
  }
  SetExecutionHooks(nullptr, nullptr, nullptr);
  ResetPollCount(0x7FFFFFFF);
}

TEST_F(ExecTest, TheStepAfterAnOperatorIsTheExecutionStacksTop) {
  // replacetop and pushproc take the procedure from the operand stack.
  struct Row {
    const char* text;
    const char* stack;
  } rows[] = {
      {"{ 1 { (b) 2 } replacetop (not run) } exec 3", "1 (b) 2 3"},
      {"{ 1 droptop (not run) } exec 3", "1 3"},
      {"{ 1 { (b) 2 } pushproc (a) } exec 3", "1 (b) 2 (a) 3"},
      {"{ 1 poppushtop (a) } exec 3", "1 (a) 3"},
      // In the last place the procedure has left first.
      {"{ 1 droptop } exec 3", "1"},
      {"{ 1 { (b) 2 } pushproc } exec 3", "1 (b) 2 3"},
      {"/p { 1 { (b) 2 } replacetop (not run) } def { p 4 } exec", "1 (b) 2 4"},
      {"/r { dup 0 gt { 1 sub r } if } def 5 r", "0"},
      {"{ true { 1 { 2 } exec 3 } if 4 } exec", "1 2 3 4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Run(r.text), r.stack);
  }
}

TEST_F(ExecTest, ThePollComesAtItsCountWhenStepsRunOnInOneTurn) {
  // Operators inside one procedure, recursion through if, and a loop: each
  // poll comes at exactly the threshold, as many as the steps make.
  const char* jobs[] = {
      "{ 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop 1 pop } exec",
      "/r { dup 0 gt { 1 sub r } if } def 40 r pop",
      "0 1 1 30 { add } for pop",
  };
  SetExecutionHooks(nullptr, RecordingPoll, nullptr);
  for (const char* job : jobs) {
    SCOPED_TRACE(job);
    ResetPollCount(0x7FFFFFFF);
    EXPECT_EQ(RunText(job), 0);
    int32_t steps = PollCount();
    ClearStack(g_operandStack);
    g_pollCounts.clear();
    ResetPollCount(3);
    EXPECT_EQ(RunText(job), 0);
    ClearStack(g_operandStack);
    EXPECT_GT(steps, 15);
    // The level's last step (its @exec) ends it before a poll could follow.
    EXPECT_EQ(g_pollCounts, std::vector<int32_t>((steps - 1) / 3, 3));
  }
  SetExecutionHooks(nullptr, nullptr, nullptr);
  ResetPollCount(0x7FFFFFFF);
}

TEST_F(ExecTest, WatchWordsThatDifferBringThePollAtEveryStep) {
  volatile uint32_t a = 1, b = 1;
  SetPollWatchWords(&a, &b);
  ASSERT_EQ(SetPollMode(1), 0);
  SetExecutionHooks(nullptr, CountingPoll, nullptr);
  ResetPollCount(0x7FFFFFFF);
  g_pollCalls = 0;
  EXPECT_EQ(Run("{ 1 pop 1 pop 1 pop } exec"), "");
  EXPECT_EQ(g_pollCalls, 0);
  b = 2;
  EXPECT_EQ(Run("{ 1 pop 1 pop 1 pop } exec"), "");
  // Between every two steps of the procedure, pushes included.
  EXPECT_GE(g_pollCalls, 6);
  EXPECT_EQ(SetPollMode(0), 1);
  SetPollWatchWords(nullptr, nullptr);
  SetExecutionHooks(nullptr, nullptr, nullptr);
  ResetPollCount(0x7FFFFFFF);
}

TEST_F(ExecTest, ExecStackOverflow) {
  RunText("/r { r 1 } def { r } stopped");
  EXPECT_TRUE(ObjBool(PopOperand()));
  PSObject name = PopOperand();
  EXPECT_EQ(NameText(name), "execstackoverflow");
  PSObject offending = PopOperand();
  EXPECT_EQ(NameText(offending), "r");
  PSObject saved = PopOperand();
  ASSERT_TRUE(IsType(saved, PSObjectType::Array));
  EXPECT_EQ(ObjLength(saved), 500);
  EXPECT_EQ(OperandDepth(), 0u);
}

TEST_F(ExecTest, HandlerThatFailsAgainEndsInExecstackoverflow) {
  PSObject errordict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::errordict));
  DictPutText(errordict, "typecheck", ProcFromText("pop pop pop 1 (a) add 0"));
  RunText("{ 1 (a) add } stopped");
  EXPECT_TRUE(ObjBool(PopOperand()));
  EXPECT_EQ(NameText(PopOperand()), "execstackoverflow");
  ClearStack(g_operandStack);
  EXPECT_EQ(StackDepth(g_execStack), 0u);
}

TEST_F(ExecTest, OperandStackOverflow) {
  RunText("{ { 1 } loop } stopped");
  EXPECT_TRUE(ObjBool(PopOperand()));
  EXPECT_EQ(NameText(PopOperand()), "stackoverflow");
  PopOperand();  // the offending object
  PSObject saved = PopOperand();
  ASSERT_TRUE(IsType(saved, PSObjectType::Array));
  EXPECT_EQ(ObjLength(saved), 500);
  EXPECT_EQ(OperandDepth(), 0u);
}

TEST_F(ExecTest, PushExecutableChecks) {
  PSObject proc = ProcFromText("1");
  SetAccess(proc, 0);
  EXPECT_EQ(CallOperator([] {}), 0);
  PushOperand(proc);
  uint32_t exec = StackDepth(g_execStack);
  EXPECT_EQ(Raised([&] { PushExecutable(proc); }), static_cast<int32_t>(PSError::invalidaccess) + 1);
  g_contextState->superexecDepth = 1;
  PushExecutable(proc);
  g_contextState->superexecDepth = 0;
  EXPECT_EQ(StackDepth(g_execStack), exec + 1);
  PopExec();
  EXPECT_EQ(Raised([] { PushExecutable(g_execFrameOp); }), static_cast<int32_t>(PSError::typecheck) + 1);
  PopOperand();
}

TEST_F(ExecTest, UnhandledStopCutsTheLevelShort) {
  EXPECT_EQ(RunText("1 stop 2"), 1);
  EXPECT_EQ(PendingInterrupt(), kRaiseStop);
  SetPendingInterrupt(0);
  g_contextState->pollFlag = 0;
  EXPECT_EQ(TakeOperandText(), "1");
  EXPECT_EQ(StackDepth(g_execStack), 0u);
}

TEST_F(ExecTest, PollCounterCountsOperatorsAndProceduresEntered) {
  ResetPollCount(0x7FFFFFFF);
  RunText("");
  int32_t frame = PollCount();  // the level's own @exec
  struct Row {
    const char* text;
    int32_t steps;
  } rows[] = {
      {"1 2 add pop", 2},
      // def, then p entered three times; a procedure pushed as data is no step.
      {"/p { } def p p p { } pop", 5},
      // q entered, its add called.
      {"/q { 1 add } def 1 q pop", 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ResetPollCount(0x7FFFFFFF);
    RunText(r.text);
    EXPECT_EQ(PollCount() - frame, r.steps);
    ClearStack(g_operandStack);
  }
}

}  // namespace
