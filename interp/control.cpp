// Control operators and the continuations that loops and stopped leave on the execution stack.
#include "interp/control.h"

#include <cmath>
#include <cstring>
#include <thread>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// Implements the control operators by laying out frames on the execution stack. A loop operator
// pushes its procedure, then any counters, then a continuation operator; each step of the
// continuation takes its counters, tests for the end, and puts the frame back with the procedure
// on top to run next. ExitOperator tells frames apart by the control kind of their operator. The
// same scheme serves stopped, run and job frames, while bind and the user objects work on arrays.
// InitControlOperators has to define the continuation objects before an operator can push them.
PSObject g_exitOp = {0, 0};
PSObject g_stoppedOp = {0, 0};
PSObject g_abortedOp = {0, 0};
PSObject g_runOp = {0, 0};
PSObject g_loopOp = {0, 0};
PSObject g_repeatOp = {0, 0};
PSObject g_iforOp = {0, 0};
PSObject g_rforOp = {0, 0};

namespace {

constexpr int32_t kStartJobWaitMs = 1000;

// Both hooks may be null: run then raises undefinedfilename, and startjob refuses whatever the
// password.
OpenRunFileProc g_openRunFile = nullptr;
StartJobPasswordProc g_startJobPassword = nullptr;

// Meaningful for operator objects only, so callers test the type first.
inline uint16_t HandlerIndex(const PSObject& op) { return LengthOrIndex(op.tag); }

PSObject PopNumberObject() {
  PSObject o = PopOperand();
  if (!IsNumber(o)) RaiseTypeCheck();
  return o;
}

// Expects a number. Large integers lose precision: 16777217 becomes 16777216.
inline float AsReal(const PSObject& o) {
  return ObjType(o) == PSObjectType::Integer ? static_cast<float>(ObjInt(o)) : ObjReal(o);
}

// The procedure of if and ifelse: an executable array or packed array.
PSObject PopIfProcedure() {
  PSObject p = PopOperand();
  // A literal array is refused too. The loop operators do not use this check.
  if (!IsArrayLike(p) || !IsExecutable(p)) RaiseTypeCheck();
  return p;
}

// --- continuation steps -------------------------------------------------------------------------

void StoppedStep() { PushOperand(MakeBool(false)); }

// Runs when the job's object ended by itself, and leaves 0; a job ended by stop leaves 1. Startjob
// permission is given back, whatever JobFrameOperator had set for the job.
void AbortedStep() {
  ContextState* cs = g_contextState;
  cs->startjobPermission = 1;
  --cs->jobFrameCount;
  MakeRoomForJobResult();
  PushUnlimited(g_operandStack, MakeInteger(0));
}

// Drops the file that RunOperator put beneath @run.
void RunStep() { DiscardFrameOperands(g_runOp); }

// The procedure stays at the bottom of the frame and a copy is run. The step has no end test, so
// the loop ends through exit, stop or an error.
void LoopStep() {
  PSObject proc = TopExec();
  PushExec(g_loopOp);
  PushExec(proc);
}

// The frame is the procedure with the count above it. A count of 3 is stored back as 2, then 1,
// then 0; the step that finds 0 drops the procedure, after three runs.
void RepeatStep() {
  int32_t n = PopExecInteger();
  if (n <= 0) {
    StackDiscard(g_execStack);
    return;
  }
  PSObject proc = TopExec();
  PushExecInteger(n - 1);
  PushExec(g_repeatOp);
  PushExec(proc);
}

// The general step: pops and pushes through the checked stack calls.
[[gnu::noinline]] void IntForStepGeneral() {
  int32_t v = PopExecInteger();
  int32_t i = PopExecInteger();
  int32_t l = PopExecInteger();
  // An increment of 0 counts as downward: `1 0 5` ends at once, while `5 0 1` goes on until
  // something leaves it.
  if ((i <= 0 && v < l) || (i > 0 && v > l)) {
    StackDiscard(g_execStack);
    return;
  }
  PushOperand(MakeInteger(v));
  // Added in 64 bits because `2147483646 1 2147483647` reaches 2147483648 after its second value.
  // No frame is put back then, only the procedure is left.
  int64_t next = static_cast<int64_t>(v) + i;
  if (next < INT32_MIN || next > INT32_MAX) return;  // the procedure below runs once more
  PSObject proc = TopExec();
  PushExecInteger(l);
  PushExecInteger(i);
  PushExecInteger(static_cast<int32_t>(next));
  PushExec(g_iforOp);
  PushExec(proc);
}

// Must give the same results as IntForStepGeneral, but works on the stack slots directly.
void IntForStep() {
  PSStack* s = g_execStack;
  // top is the first free slot, so top[-1] is the value, top[-2] the increment, top[-3] the limit
  // and top[-4] the procedure.
  PSObject* top = s->top;
  // The frame in the current segment with room for the two pushes: the
  // counter is advanced in place.
  if (top - s->base < 4 || s->end - top < 2 || !IsPlainInteger(top[-1]) || !IsPlainInteger(top[-2]) ||
      !IsPlainInteger(top[-3])) {
    // Nothing has been popped yet, so the general step finds the whole frame.
    IntForStepGeneral();
    return;
  }
  int32_t v = ObjInt(top[-1]), i = ObjInt(top[-2]), l = ObjInt(top[-3]);
  // Popped first, as the general path does, should the push below fail.
  s->top -= 3;
  if ((i <= 0 && v < l) || (i > 0 && v > l)) {
    StackDiscard(s);
    return;
  }
  PushOperand(MakeInteger(v));
  int64_t next = static_cast<int64_t>(v) + i;
  if (next < INT32_MIN || next > INT32_MAX) return;  // the procedure below runs once more
  // The limit and increment still lie in their slots although the stack top was lowered, so just
  // the value is rewritten. The operator and a copy of the procedure fill the two slots checked
  // for above.
  top[-1] = MakeInteger(static_cast<int32_t>(next));
  top[0] = g_iforOp;
  top[1] = top[-4];
  CountScratchPush(top[1]);
  s->top = top + 2;
}

// The value advances by repeated single-precision addition: steps of 0.5 stay exact, while steps
// of 0.1 gather rounding error that can affect the last pass.
void RealForStep() {
  float v = PopExecNumber();
  float i = PopExecNumber();
  float l = PopExecNumber();
  if ((i <= 0 && v < l) || (i > 0 && v > l)) {
    StackDiscard(g_execStack);
    return;
  }
  PushOperand(MakeReal(v));
  PSObject proc = TopExec();
  PushExecReal(l);
  PushExecReal(i);
  PushExecReal(v + i);
  PushExec(g_rforOp);
  PushExec(proc);
}

// --- bind -----------------------------------------------------------------------------------------

void BindArray(PSStack* work, const PSObject& a) {
  if (!HasWriteAccess(a)) return;
  for (uint32_t i = 0, n = ObjLength(a); i < n; ++i) {
    PSObject e;
    ArrayGetChecked(a, i, &e);
    if (!IsExecutable(e)) continue;
    switch (ObjType(e)) {
      case PSObjectType::Name: {
        PSObject v;
        // Names that stand for procedures or other values, or for nothing, stay names and are
        // looked up when run.
        if (LookupName(e, &v) && ObjType(v) == PSObjectType::Operator) ArrayPutChecked(a, i, &v);
        break;
      }
      case PSObjectType::Array:
        if (HasWriteAccess(e)) {
          // The queued copy keeps its write access, or BindArray would skip it; the parent gets
          // the read-only one. This also ends the work on an array that contains itself, since its
          // inner reference is no longer writable at the second visit.
          StackPush(work, e);
          PSObject r = e;
          r.tag &= ~kTagWrite;
          ArrayPutChecked(a, i, &r);
        }
        break;
      case PSObjectType::PackedArray: StackPush(work, e); break;
      default: break;
    }
  }
}

// --- handler tables ---------------------------------------------------------------------------------

const NamedHandler kControlHandlers[] = {
    {"bind", BindOperator}, {"exec", ExecOperator}, {"exit", ExitOperator},     {"for", ForOperator},
    {"if", IfOperator},     {"ifelse", IfElseOperator}, {"loop", LoopOperator}, {"repeat", RepeatOperator},
    {"stop", StopOperator},
};

const NamedHandler kControlLevel2Handlers[] = {
    {"defineuserobject", DefineUserObjectOperator},
    {"execuserobject", ExecUserObjectOperator},
    {"startjob", StartJobOperator},
    {"undefineuserobject", UndefineUserObjectOperator},
};

// userdict's UserObjects array (null when missing); a non-array is a typecheck.
PSObject UserObjects(bool required) {
  PSObject key = LanguageRootEntry(kLangUserObjects);
  SetExecutable(key, false);
  // Taken from the root, not the dictionary stack, so what a job has begun or redefined does not
  // matter.
  PSObject userdict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  PSObject a;
  if (!DictFindChecked(userdict, key, &a)) {
    if (required) RaiseUndefined();
    return MakeNull();
  }
  if (ObjType(a) != PSObjectType::Array) RaiseTypeCheck();
  return a;
}

}  // namespace

// The handler index is compared because @stopped and @aborted share one control kind.
bool IsStoppedFrame(const PSObject& frame) {
  return ObjType(frame) == PSObjectType::Operator && HandlerIndex(frame) == HandlerIndex(g_stoppedOp);
}

// What comes after a job frame (the job server's report) needs a few
// operands of its own: a job that left the stack all but full gives up what
// it left, which nothing reads, so that its ending is still reported.
void MakeRoomForJobResult() {
  // With a limit of 500, a depth of 484 is kept and 485 is cleared.
  constexpr int64_t kJobServerSlots = 16;
  if (int64_t(StackDepth(g_operandStack)) + kJobServerSlots > g_operandStack->limit) ClearStack(g_operandStack);
}

bool IsAbortedFrame(const PSObject& frame) {
  return ObjType(frame) == PSObjectType::Operator && HandlerIndex(frame) == HandlerIndex(g_abortedOp);
}

// --- operators ------------------------------------------------------------------------------------

void ExecOperator() { PushExecutable(PopOperand()); }

void IfOperator() {
  PSObject proc = PopIfProcedure();
  if (PopBoolean()) PushExecutable(proc);
}

// Both procedures are checked, even the one not chosen.
void IfElseOperator() {
  PSObject second = PopIfProcedure();
  PSObject first = PopIfProcedure();
  PushExecutable(PopBoolean() ? first : second);
}

void ForOperator() {
  PSObject proc = PopOperand();
  PSObject limit = PopNumberObject();
  PSObject inc = PopNumberObject();
  PSObject init = PopNumberObject();
  PushExecutable(proc);
  // Real limits within 2^31 can be turned into integers. A larger one, such as 3000000000.0, makes
  // the whole loop run on reals.
  bool intLimit = ObjType(limit) == PSObjectType::Integer ||
                  std::fabs(static_cast<double>(ObjReal(limit))) <= 2147483648.0;
  if (ObjType(init) == PSObjectType::Integer && ObjType(inc) == PSObjectType::Integer && intLimit) {
    int32_t l;
    if (ObjType(limit) == PSObjectType::Integer) {
      l = ObjInt(limit);
    } else {
      double d = static_cast<double>(ObjReal(limit));
      // Rounds towards the start, so no value passes the real limit: 2.5 going up becomes 2, -2.5
      // going up becomes -3, and 1.5 going down becomes 2.
      d = ObjInt(inc) > 0 ? std::floor(d) : std::ceil(d);
      // 2147483648.0 passes the magnitude test but does not fit, so it is clamped.
      l = d > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(d);
    }
    // The step takes these in reverse order. It also makes the first end test, so `1 1 0` never
    // runs the procedure.
    PushExecInteger(l);
    PushExecInteger(ObjInt(inc));
    PushExecInteger(ObjInt(init));
    PushExec(g_iforOp);
  } else {
    PushExecReal(AsReal(limit));
    PushExecReal(AsReal(inc));
    PushExecReal(AsReal(init));
    PushExec(g_rforOp);
  }
}

void RepeatOperator() {
  PSObject proc = PopOperand();
  int32_t n = PopInteger();
  if (n < 0) RaiseRangeCheck();
  PushExecutable(proc);
  PushExecInteger(n);
  PushExec(g_repeatOp);
}

void LoopOperator() {
  PushExecutable(PopOperand());
  PushExec(g_loopOp);
}

// Unwinds to the nearest control frame, which PopToControlFrame also removes. The raises do not
// return, so those cases need no break.
void ExitOperator() {
  PSObject frame;
  PopToControlFrame(&frame);
  switch (ObjControlKind(frame)) {
    case ControlKind::Exec:
      PushExec(frame);
      RaiseError(kRaiseExitNested);
    case ControlKind::Stopped:
      // Put back so that this same stopped catches the invalidexit.
      PushExec(frame);
      RaiseInvalidExit();
    case ControlKind::Run:
      DiscardFrameOperands(frame);
      RaiseInvalidExit();
    case ControlKind::Loop:
    case ControlKind::Repeat:
    // Drops the procedure and counters, so execution goes on after the loop.
    case ControlKind::For: DiscardFrameOperands(frame); return;
    default: FatalSystemError(kFatalExitFrame);
  }
}

// Only records the code; the unwinding is not done here.
void StopOperator() { SetPendingInterrupt(kRaiseStop); }

void StoppedOperator() {
  PSObject o = PopOperand();
  PushExec(g_stoppedOp);
  PushExecutable(o);
}

void RunOperator() {
  PSObject name;
  PopReadableString(&name);
  if (!g_openRunFile) RaiseUndefinedFilename();
  PSObject file;
  g_openRunFile(name, &file);
  SetExecutable(file, true);
  // The lower copy belongs to the @run frame and is discarded with it; the upper one is executed.
  PushExec(file);
  PushExec(g_runOp);
  PushExec(file);
}

void SuperExecOperator() {
  PSObject o = PopOperand();
  ContextState* cs = g_contextState;
  ++cs->superexecDepth;
  ExecuteObject(o);
  // The test keeps the depth from going below zero if it was reset during the run.
  if (cs->superexecDepth > 0) --cs->superexecDepth;
}

void BindProcedure() {
  PSObject p = TopOperand();
  // Nested procedures wait on this stack instead of recursing, so deep nesting does not use up the
  // native stack. It is freed by the error handler or at the end.
  PSStack* work = CreateStack(StackKind::Private);
  RunGuarded(
      [&] {
        StackPush(work, p);
        while (StackDepth(work) > 0) {
          PSObject o = StackPop(work);
          if (ObjType(o) == PSObjectType::Array) {
            BindArray(work, o);
          } else if (ObjType(o) == PSObjectType::PackedArray) {
            if (!IsInPermanentSegment(o)) BindPackedArray(work, o);
          } else {
            RaiseTypeCheck();
          }
        }
      },
      [&] { FreeStack(work); });
  FreeStack(work);
}

void BindOperator() { BindProcedure(); }

void JobFrameOperator() {
  ContextState* cs = g_contextState;
  if (!cs->startjobPermission) CheckSuperExecAccess();
  PSObject o = PopOperand();
  bool permission = PopBoolean();
  PushExec(g_abortedOp);
  PushExecutable(o);
  cs->startjobPermission = permission ? 1 : 0;
  ++cs->jobFrameCount;
  // StartJobOperator compares against this level, so a job with a save of its own still open is
  // refused.
  cs->jobSaveLevel = static_cast<int32_t>(g_localSaveLevel);
}

void StartJobOperator() {
  PSObject password = PopOperand();
  bool keep = PopBoolean();
  ContextState* cs = g_contextState;
  VMRootRecord* root = g_localRoot ? g_localRoot : g_globalRoot;
  bool server = root && (root->rootFlags & kRootJobServer);
  if (server && static_cast<int32_t>(g_localSaveLevel) == cs->jobSaveLevel && cs->jobFrameCount > 0 &&
      g_startJobPassword) {
    int32_t match = g_startJobPassword(password);
    if (match) {
      int32_t code = match == 2 ? kRaiseStartJob3 : kRaiseStartJob2;
      // Without keep the code is the same for either password.
      if (!keep) code = kRaiseStartJob1;
      RaiseError(code);
    }
  }
  // Each refusal blocks the thread for a second before answering false.
  std::this_thread::sleep_for(std::chrono::milliseconds(kStartJobWaitMs));
  PushOperand(MakeBool(false));
}

void DefineUserObjectOperator() {
  PSObject obj = PopOperand();
  int32_t index = PopInteger();
  // Index 65534 needs 65535 elements, the most a 16-bit length can express.
  if (index < 0 || index > 65534) RaiseRangeCheck();
  // The array outlives the scratch region, so the object is moved out of it first.
  if (IsScratchObj(obj)) PersistScratchRegion(&obj, nullptr);
  PSObject a = UserObjects(false);
  uint32_t need = static_cast<uint32_t>(index) + 1;
  if (ObjType(a) == PSObjectType::Null || ObjLength(a) < need) {
    uint32_t length;
    if (ObjType(a) == PSObjectType::Null) {
      length = need > 10 ? need : 10;
    } else {
      uint32_t old = ObjLength(a);
      // Doubling keeps regrowth rare: index 12 turns length 10 into 20, while index 30 needs 31
      // and gets exactly that. From 32768 on, doubling would exceed the 16-bit length.
      length = old * 2;
      if (need > length || old >= 32768) length = need;
    }
    PSObject bigger;
    {
      // Allocated locally whatever mode the job has set, because the array is stored in the local
      // userdict.
      AllocationModeScope local(false);
      NewArray(length, &bigger);
    }
    if (ObjType(a) == PSObjectType::Array) {
      PSObject head;
      GetSubarray(bigger.tag, bigger.value, 0, ObjLength(a), &head);
      if (!HasReadAccess(a)) CheckSuperExecAccess();
      CopyObjectsWithUndo(a.tag, a.value, head.tag, head.value);
    }
    PSObject key = LanguageRootEntry(kLangUserObjects);
    SetExecutable(key, false);
    PSObject userdict = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
    DictPutChecked(userdict, &key, &bigger);
    a = bigger;
  }
  StoreIntoComposite(a.tag, a.value, static_cast<uint32_t>(index), &obj);
}

void UndefineUserObjectOperator() {
  int32_t index = PopInteger();
  // Looked up before the range test, so a missing array gives undefined for any index.
  PSObject a = UserObjects(true);
  if (index < 0 || static_cast<uint32_t>(index) >= ObjLength(a)) RaiseRangeCheck();
  PSObject null = MakeNull();
  StoreIntoComposite(a.tag, a.value, static_cast<uint32_t>(index), &null);
}

void ExecUserObjectOperator() {
  int32_t index = PopInteger();
  PSObject a = UserObjects(true);
  if (!HasReadAccess(a)) CheckSuperExecAccess();
  if (index < 0 || static_cast<uint32_t>(index) >= ObjLength(a)) RaiseRangeCheck();
  PSObject e;
  ArrayGetElement(a, static_cast<uint32_t>(index), &e);
  PushExecutable(e);
}

void SetOpenRunFileProc(OpenRunFileProc proc) { g_openRunFile = proc; }

void SetStartJobPasswordProc(StartJobPasswordProc proc) { g_startJobPassword = proc; }

void InitControlOperators(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    for (PSObject* o : {&g_exitOp, &g_stoppedOp, &g_abortedOp, &g_runOp, &g_loopOp, &g_repeatOp, &g_iforOp,
                        &g_rforOp})
      *o = MakeNull();
    return;
  }
  if (reason != InitReason::RegisterOperators) return;
  InstallSetHandlers(kOpSetLanguage, kControlHandlers, sizeof kControlHandlers / sizeof kControlHandlers[0]);
  InstallSetHandlers(kOpSetLanguageLevel2, kControlLevel2Handlers, sizeof kControlLevel2Handlers / sizeof kControlLevel2Handlers[0]);
  uint32_t first = 0;
  // The job frame operator has no name here; it takes the first index of the internal set.
  if (FindOperatorSet(kOpSetLanguageInternal, false, &first) >= 0) SetOperatorHandler(first, JobFrameOperator);
  DefineControlOperator("@exit", ExitOperator, ControlKind::None, &g_exitOp);
  // Shares its kind with @aborted, so exit is invalid across either.
  DefineControlOperator("@stopped", StoppedStep, ControlKind::Stopped, &g_stoppedOp);
  DefineControlOperator("@aborted", AbortedStep, ControlKind::Stopped, &g_abortedOp);
  DefineControlOperator("@run", RunStep, ControlKind::Run, &g_runOp);
  DefineControlOperator("@loop", LoopStep, ControlKind::Loop, &g_loopOp);
  DefineControlOperator("@repeat", RepeatStep, ControlKind::Repeat, &g_repeatOp);
  DefineControlOperator("@ifor", IntForStep, ControlKind::For, &g_iforOp);
  DefineControlOperator("@rfor", RealForStep, ControlKind::For, &g_rforOp);
  PSObject superexec;
  DefineControlOperator("superexec", SuperExecOperator, ControlKind::None, &superexec);
  RegisterOperatorByName("stopped", StoppedOperator);
  RegisterOperatorByName("run", RunOperator);
}
