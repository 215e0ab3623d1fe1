// The execution loop: nested levels, dispatch, the error path, polling and execution-stack frames.
#include "interp/exec.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dictops.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "interp/stream/stream.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

PSObject g_execFrameOp = {0, 0};
int32_t g_operatorStart = -1;

namespace {

constexpr uint32_t kMaxOverflowSave = 500;
// How far error handlers may be pushed past the execution stack's limit; a
// handler that fails again and again is an execution stack overflow then.
constexpr uint32_t kErrorHandlerSlack = 250;

// Poll state.
int32_t g_pollCount = 0;
// Procedures entered since the last operator ran. With no operator the
// job's state cannot change but for operand pushes, which end in
// stackoverflow: a run this long is recursion that never ends.
uint32_t g_entriesWithoutOperator = 0;
constexpr uint32_t kMaxEntriesWithoutOperator = 1u << 24;
int32_t g_pollThreshold = 0x7FFFFFFF;
int32_t g_pollMode = 0;
// The count at which a turn must stop for the host: the threshold, or at
// once in poll mode 1 (the watch words are compared between every two turns).
int32_t g_stepLimit = 0x7FFFFFFF;
inline void SetStepLimit() { g_stepLimit = g_pollMode == 1 ? INT32_MIN : g_pollThreshold; }
const volatile uint32_t* g_watchA = nullptr;
const volatile uint32_t* g_watchB = nullptr;
ExecHookProc g_yieldHook = nullptr;
ExecHookProc g_pollHook = nullptr;
EventQueryProc g_eventQuery = nullptr;
CollectorProc g_collector = nullptr;
const ScannerProcs* g_scanner = nullptr;

inline bool StackEmpty(const PSStack* s) { return s->top == s->base && !PreviousSegment(s->segment); }

inline int32_t QueryEvent() { return g_eventQuery ? g_eventQuery() : 0; }

inline bool NeedsExecAccessCheck(const PSObject& o) {
  switch (ObjType(o)) {
    case PSObjectType::String:
    case PSObjectType::File:
    case PSObjectType::Array:
    case PSObjectType::PackedArray: return true;
    default: return false;
  }
}

inline void CheckExecAccess(const PSObject& o) {
  if (NeedsExecAccessCheck(o) && !HasExecAccess(o)) CheckSuperExecAccess();
}

PSObject ErrorDict() { return LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::errordict)); }

// errordict's entry for a name, without access checks.
bool ErrorDictEntry(PSObject name, PSObject* out) {
  SetExecutable(name, false);
  if (ObjType(name) != PSObjectType::Name) return false;
  return DictFindNoCheck(ErrorDict(), name, out);
}

void CloseCurrentFileIfEexec() {
  const FileObjectProcs* fp = GetFileObjectProcs();
  if (!fp || !fp->isEexecStream || !g_execStack) return;
  // The topmost file object on the execution stack is the current file.
  struct Found {
    PSObject file;
    bool found;
  } f{MakeNull(), false};
  StackEnumerate(
      g_execStack,
      [](PSObject* slot, void* data) {
        auto* d = static_cast<Found*>(data);
        if (ObjType(*slot) != PSObjectType::File) return true;
        d->file = *slot;
        d->found = true;
        return false;
      },
      &f);
  if (f.found && fp->isEexecStream(f.file.tag, f.file.value) && fp->closeFile) fp->closeFile(f.file.tag, f.file.value);
}

void RunCollection() {
  if (g_collector) g_collector();
}

// One level of ExecuteObject.
struct Level {
  ContextState* cs;
  PSObject current;  // the object being executed, pushed as the offending command
};

// Outcome of a turn that ends the level.
enum class LevelEnd : int32_t { Continue = -1, Completed = 0, CutShort = 1 };

// The operator counts before it runs: executions nested inside it then poll
// on time, and none ends past the poll count.
[[gnu::always_inline]] inline void CallOperator(Level& lv, PSObject op) {
  ++g_pollCount;
  g_entriesWithoutOperator = 0;
  lv.current = op;
  g_operatorStart = static_cast<int32_t>(StackDepth(g_operandStack));
  OperatorHandlerAt(LengthOrIndex(op.tag))();
  g_operatorStart = -1;
}

// A procedure entered counts as an operator call: recursion that calls no
// operator (/f { f } def f) reaches the host poll all the same, and ends in
// limitcheck once it has run long enough to be endless.
[[gnu::always_inline]] inline void CountEntry() {
  ++g_pollCount;
  if (++g_entriesWithoutOperator >= kMaxEntriesWithoutOperator) {
    g_entriesWithoutOperator = 0;
    RaisePSErrorCode(PSError::limitcheck);
  }
}

// What a turn looks at before its step: pending events and codes, the host's
// poll count, the watch words. While none is due a turn goes on with the next
// step itself, which is what the next turn would do.
[[gnu::always_inline]] inline bool PollDue(const ContextState* cs) { return cs->pollFlag || g_pollCount >= g_stepLimit; }
[[gnu::always_inline]] inline bool PollDue(const Level& lv) { return PollDue(lv.cs); }

inline void LookupAndRun(Level& lv, PSObject name);

// A value found by name lookup.
[[gnu::always_inline]] inline void RunValue(Level& lv, PSObject v) {
  if (!IsExecutable(v)) {
    PushOperand(v);
    return;
  }
  if (ObjType(v) == PSObjectType::Operator) {
    CallOperator(lv, v);
    return;
  }
  CheckExecAccess(v);
  CountEntry();
  PushExec(v);
}

// The lookup past the binding cache; out of line, so that the cached path
// keeps its objects in registers.
[[gnu::noinline]] PSObject LookupUncached(PSObject name) {
  PSObject v;
  if (!LookupNameSlow(name, &v)) RaiseUndefined();
  return v;
}

[[gnu::always_inline]] inline PSObject LookupValue(PSObject name) {
  NameRecord* n = NonNullRefTo<NameRecord>(name.value);
  return NameCacheValid(n) ? RefTo<DictSlot>(n->cachedSlot)->value : LookupUncached(name);
}

[[gnu::always_inline]] inline void LookupAndRun(Level& lv, PSObject name) {
  lv.current = name;
  RunValue(lv, LookupValue(name));
}

// An element of a procedure (or a token that is neither a name nor an array).
void RunElement(Level& lv, PSObject e) {
  if (!IsExecutable(e)) {
    PushOperand(e);
    return;
  }
  switch (ObjType(e)) {
    case PSObjectType::Name: LookupAndRun(lv, e); return;
    case PSObjectType::String:
    case PSObjectType::File:
      CheckExecAccess(e);
      PushExec(e);
      return;
    case PSObjectType::Operator: CallOperator(lv, e); return;
    case PSObjectType::Array:
    case PSObjectType::PackedArray: PushOperand(e); return;
    default: PushExec(e); return;
  }
}

// A token from the scanner.
void RunToken(Level& lv, const PSObject& t) {
  if (IsExecutable(t) && ObjType(t) == PSObjectType::Name) {
    LookupAndRun(lv, t);
    return;
  }
  if (ObjType(t) == PSObjectType::Array) {
    // Procedures in text are pushed by the scanner itself; an executable
    // array returned here is a binary object sequence, run at once.
    if (IsExecutable(t)) {
      CheckExecAccess(t);
      PushExec(t);
    } else {
      PushOperand(t);
    }
    return;
  }
  RunElement(lv, t);
}

void NoScanner() { RaiseUndefined(); }

inline uint64_t Whole(const PSObject& o) { return static_cast<uint64_t>(o.value) << 32 | o.tag; }

constexpr uint32_t kExecutableArrayBits = kTagExec | static_cast<uint32_t>(PSObjectType::Array) << kTagTypeShift;

// Whether the procedure stored at top is still the top of the execution
// stack, as it was stored: an operator may have pushed, popped or rewritten
// the execution stack.
[[gnu::always_inline]] inline bool StillOnTop(const PSObject* top, uint64_t stored) {
  const PSStack* s = g_execStack;
  if (s->top - 1 != top || top < s->base) return false;
  uint64_t w;
  std::memcpy(&w, top, sizeof w);
  return w == stored;
}

// Steps the procedure on top of the execution stack (at top, with the words
// w) in place: while more than one element is left, the object on the stack
// advances by one element before the element runs; the last element runs
// once the procedure was popped. While no poll is due the steps go on in
// this turn, and when the top of the execution stack is then a procedure
// (the rest of this one, one called by name, one an operator pushed, or the
// caller's) its elements are stepped here too, as the dispatch would.
// Answers true when the next step is the dispatch's, false when the turn ends.
[[gnu::always_inline]] inline bool StepProcedure(Level& lv, PSObject* top, uint64_t w) {
  ContextState* const cs = lv.cs;
  for (;;) {
    uint32_t n = static_cast<uint32_t>(w) >> kTagLenShift;
    if (n == 0) {
      StackDiscard(g_execStack);
      if (PollDue(cs)) return false;
      goto next;
    }
    {
      uint64_t ew;
      std::memcpy(&ew, NonNullRefTo<PSObject>(static_cast<Ref>(w >> 32)), sizeof ew);
      const PSObject e{static_cast<uint32_t>(ew), static_cast<uint32_t>(ew >> 32)};
      if (n == 1) {
        // The procedure leaves the stack before its last element runs; top
        // is the stack's top slot here.
        g_execStack->top = top;
        PSObject gone{static_cast<uint32_t>(w), static_cast<uint32_t>(w >> 32)};
        CountScratchPop(gone);
      } else {
        // The next element and one fewer, in one whole-object store: the
        // next step reads the object back whole.
        w += (static_cast<uint64_t>(sizeof(PSObject)) << 32) - (uint64_t{1} << kTagLenShift);
        std::memcpy(top, &w, sizeof w);
      }
      if (!IsExecutable(e)) {
        PushOperand(e);
      } else if (ObjType(e) == PSObjectType::Name) {
        lv.current = e;
        PSObject v = LookupValue(e);
        if (!IsExecutable(v)) {
          PushOperand(v);
        } else if (ObjType(v) == PSObjectType::Operator) {
          CallOperator(lv, v);
          goto stepped;
        } else if (ObjType(v) == PSObjectType::Array) {
          // A procedure called: its elements are the next steps.
          CheckExecAccess(v);
          CountEntry();
          PushExec(v);
          goto stepped;
        } else {
          RunValue(lv, v);
          goto stepped;
        }
      } else if (ObjType(e) == PSObjectType::Operator) {
        CallOperator(lv, e);
        goto stepped;
      } else if (ObjType(e) == PSObjectType::Array || ObjType(e) == PSObjectType::PackedArray) {
        // Procedures inside procedures are data.
        PushOperand(e);
      } else {
        RunElement(lv, e);
        goto stepped;
      }
      // A push leaves the poll count, the host's state and the execution
      // stack as they were: unless it asked for a poll, this procedure's
      // next element runs in this turn.
      if (cs->pollFlag || g_pollMode == 1) return false;
      if (n > 1) continue;
      goto next;
    stepped:
      if (PollDue(cs)) return false;
      if (n > 1 && StillOnTop(top, w)) continue;
    }
  next:
    // The top of the execution stack is the next step: a procedure is
    // stepped here, anything else is left to the dispatch.
    const PSStack* s = g_execStack;
    if (s->top == s->base) return true;
    top = s->top - 1;
    std::memcpy(&w, top, sizeof w);
    if ((static_cast<uint32_t>(w) & (kTagExec | kTagTypeMask)) != kExecutableArrayBits) return true;
  }
}

// One turn's steps, from the top of the execution stack, until a poll is due.
void Dispatch(Level& lv) {
  for (;;) {
    PSObject* top = StackTopSlot(g_execStack);
    PSObject o = *top;
    if (!IsExecutable(o)) {
      PushOperand(PopExec());
    } else {
      switch (ObjType(o)) {
        case PSObjectType::Null: StackDiscard(g_execStack); break;
        case PSObjectType::Name:
          StackDiscard(g_execStack);
          LookupAndRun(lv, o);
          break;
        case PSObjectType::Operator:
          StackDiscard(g_execStack);
          CallOperator(lv, o);
          break;
        case PSObjectType::Array:
          if (!StepProcedure(lv, top, Whole(o))) return;
          continue;
        case PSObjectType::PackedArray: {
          uint32_t n = ObjLength(o);
          if (n == 0) {
            StackDiscard(g_execStack);
            break;
          }
          PSObject e;
          if (n == 1) {
            PSObject last = PopExec();
            DecodePackedElement(&last, &e);
          } else {
            DecodePackedElement(top, &e);
          }
          RunElement(lv, e);
          break;
        }
        case PSObjectType::String: {
          lv.current = o;
          if (!g_scanner || !g_scanner->scanTokenFromString) NoScanner();
          PSObject rest, token;
          int32_t found = g_scanner->scanTokenFromString(o.tag, o.value, &rest, &token, 1);
          if (!found) {
            StackDiscard(g_execStack);
            break;
          }
          // The string on the stack may have moved while the scanner pushed.
          top = StackTopSlot(g_execStack);
          if (ObjLength(rest) == 0) {
            StackDiscard(g_execStack);
          } else {
            top->tag = rest.tag;
            top->value = rest.value;
          }
          RunToken(lv, token);
          break;
        }
        case PSObjectType::File: {
          lv.current = o;
          if (!g_scanner || !g_scanner->scanToken) NoScanner();
          StreamRecord* s = FileObjectStream(o);
          PSObject token;
          int32_t found = s ? g_scanner->scanToken(s, &token, 1) : 0;
          if (!found) {
            PSObject f = PopExec();
            const FileObjectProcs* fp = GetFileObjectProcs();
            if (fp && fp->checkEndOrError) fp->checkEndOrError(f.tag, f.value);
            break;
          }
          RunToken(lv, token);
          break;
        }
        default:
          // Executable integers, reals, booleans, dictionaries, font identifiers
          // and extended objects are data.
          PushOperand(PopExec());
          break;
      }
    }
    if (PollDue(lv)) return;
  }
}

// The poll step: acts on host events and pending codes. Answers true when the
// level has reached its end.
bool PollStep(Level& lv) {
  ContextState* cs = lv.cs;
  while (cs->pollFlag) {
    int32_t e = QueryEvent();
    if (e == 0) {
      e = cs->pendingCode;
      cs->pendingCode = 0;
      cs->pollFlag = 0;
      cs->pendingCode = QueryEvent();
      if (cs->pendingCode != 0 || (CollectionRequested() && cs->nestingDepth == 1)) cs->pollFlag = 1;
    }
    switch (e) {
      case 0:
        if (cs->nestingDepth == 1 && CollectionRequested()) RunCollection();
        break;
      case kRaiseTimeout: {
        CloseCurrentFileIfEexec();
        PSObject handler;
        if (!ErrorDictEntry(LanguageRootEntry(kLangTimeout), &handler)) RaiseUndefined();
        PushExec(handler);
        break;
      }
      case kRaiseYield:
        if (g_yieldHook) g_yieldHook();
        break;
      case kRaiseNestedEnd: return true;
      case kRaiseExitNested: PushExec(g_exitOp); break;
      case kRaiseInterrupt: {
        if (cs->pendingCode == 0) *ErrorNameSlot() = LanguageRootEntry(kLangInterrupt);
        CloseCurrentFileIfEexec();
        PSObject handler;
        if (!ErrorDictEntry(*ErrorNameSlot(), &handler)) RaiseUndefined();
        PushExec(handler);
        break;
      }
      default: RaiseError(e, 0);
    }
  }
  return false;
}

void HostPoll() {
  bool watched = g_pollMode == 1 && g_watchA && g_watchB && *g_watchA != *g_watchB;
  if (g_pollCount < g_pollThreshold && !watched) return;
  if (g_pollHook) g_pollHook();
  // The hook resets the counter; without one (or when it did not) start again.
  if (g_pollCount >= g_pollThreshold) g_pollCount = 0;
}

// Runs turns until the level ends; raised codes leave through the frame.
LevelEnd RunTurns(Level& lv) {
  for (;;) {
    if (lv.cs->pollFlag && PollStep(lv)) return LevelEnd::Completed;
    HostPoll();
    Dispatch(lv);
  }
}

// Pushes a result of a frame that caught a code.
void PushFrameResult(ContextState* cs, const PSObject& result) {
  cs->pendingCode = 0;
  if (!PushUnlimited(g_operandStack, result)) {
    cs->overflowingStack = g_operandStack;
    SetPendingInterrupt(kRaiseStackOverflow);
  }
}

// Pushes an error handler past the execution stack's limit, within the slack.
bool PushHandler(const PSObject& handler) {
  PSStack* s = g_execStack;
  if (s->limit < 0x7FFFFFFF - static_cast<int32_t>(kErrorHandlerSlack) &&
      StackDepth(s) >= static_cast<uint32_t>(s->limit) + kErrorHandlerSlack)
    return false;
  return PushUnlimited(s, handler);
}

// The error path of a PostScript error.
void HandlePSError(Level& lv) {
  ContextState* cs = lv.cs;
  PSObject* slot = ErrorNameSlot();
  if (cs->pushOffending) {
    if (g_operatorStart >= 0) {
      SetStackDepth(g_operandStack, static_cast<uint32_t>(g_operatorStart));
      g_operatorStart = -1;
    }
    PSObject offending = lv.current;
    if (ObjType(offending) == PSObjectType::Operator) OperatorObjectByIndex(LengthOrIndex(offending.tag), &offending);
    ForcePushOperand(offending);
  }
  cs->pushOffending = 1;
  cs->superexecDepth = 0;
  cs->pendingCode = 0;
  CloseCurrentFileIfEexec();
  PSObject handler;
  if (!ErrorDictEntry(*slot, &handler)) {
    PSObject name = *slot;
    SetExecutable(name, false);
    ForcePushOperand(name);
    if (!ErrorDictEntry(ErrorNameObject(PSError::undefined), &handler)) FatalSystemError(kFatalNoUndefined);
  }
  if (!PushHandler(handler)) {
    cs->overflowingStack = g_execStack;
    HandleStackOverflow(g_execStack, slot);
    SetPendingInterrupt(kRaisePSError);
    g_operatorStart = -1;
  }
}

// What a turn's frame does with a caught code.
LevelEnd HandleCaught(Level& lv, int32_t c) {
  ContextState* cs = lv.cs;
  if (c != kRaisePSError) {
    c = MapErrorCode(c, ErrorNameSlot());
    if (c == kRaisePSError) RecordError(*ErrorNameSlot(), nullptr, nullptr);
  }
  cs->notedDict = MakeNull();
  cs->notedKey = MakeNull();
  switch (c) {
    case kRaisePSError: HandlePSError(lv); return LevelEnd::Continue;
    case kRaiseStackOverflow:
      HandleStackOverflow(cs->overflowingStack, ErrorNameSlot());
      SetPendingInterrupt(kRaisePSError);
      g_operatorStart = -1;
      return LevelEnd::Continue;
    case kRaiseStop:
    case kRaiseAbortJob:
    case kRaiseStartJob1:
    case kRaiseStartJob2:
    case kRaiseStartJob3:
      for (;;) {
        PSObject frame;
        PopToControlFrame(&frame);
        ControlKind k = ObjControlKind(frame);
        if (k == ControlKind::Exec) {
          SetPendingInterrupt(c);
          return LevelEnd::CutShort;
        }
        if (k == ControlKind::Stopped) {
          if (IsAbortedFrame(frame)) {
            int32_t r = c == kRaiseStop ? 1 : c == kRaiseAbortJob ? 2 : c == kRaiseStartJob1 ? 3
                        : c == kRaiseStartJob2 ? 4 : 5;
            --cs->jobFrameCount;
            cs->startjobPermission = 1;
            MakeRoomForJobResult();
            PushFrameResult(cs, MakeInteger(r));
            return LevelEnd::Continue;
          }
          if (c == kRaiseStop) {
            PushFrameResult(cs, MakeBool(true));
            return LevelEnd::Continue;
          }
          continue;
        }
        DiscardFrameOperands(frame);
      }
    case kRaiseInterrupt:
    case kRaiseTimeout: SetPendingInterrupt(c); return LevelEnd::Continue;
    case kRaiseExitNested:
      if (!StackEmpty(g_execStack)) {
        PSObject t = TopExec();
        if (ObjType(t) == PSObjectType::Operator && ObjControlKind(t) == ControlKind::Exec) {
          StackDiscard(g_execStack);
          SetPendingInterrupt(c);
          return LevelEnd::CutShort;
        }
      }
      SetPendingInterrupt(c);
      return LevelEnd::Continue;
    case kRaiseNestedEnd: FatalSystemError(kFatalNestedEnd);
    default:
      for (;;) {
        PSObject frame;
        PopToControlFrame(&frame);
        if (ObjControlKind(frame) == ControlKind::Exec) break;
        DiscardFrameOperands(frame);
      }
      SetPendingInterrupt(c);
      return LevelEnd::CutShort;
  }
}

void LeaveLevel(ContextState* cs) {
  --cs->nestingDepth;
  if (cs->nestingDepth == 1) LockScratchRegions(-1);
  if (cs->nestingDepth == 1 && CollectionRequested()) cs->pollFlag = 1;
}

}  // namespace

int32_t ExecuteObject(const PSObject& o) {
  ContextState* cs = g_contextState;
  HandlerFrame f;
  bool pushed = false;
  bool ok = RunProtected(f, [&] {
    if (cs->nestingDepth >= kMaxNestingDepth) RaiseLimitCheck();
    PushExec(g_execFrameOp);
    pushed = true;
    PushExecutable(o);
  });
  if (!ok) {
    if (pushed) {
      PSObject frame;
      PopToControlFrame(&frame);
    }
    SetPendingInterrupt(f.code);
    return 1;
  }
  ++cs->nestingDepth;
  if (cs->nestingDepth == 2) LockScratchRegions(1);
  Level lv{cs, o};
  int32_t savedStart = g_operatorStart;
  g_operatorStart = -1;
  LevelEnd end;
  for (;;) {
    HandlerFrame tf;
    LevelEnd e = LevelEnd::Continue;
    if (RunProtected(tf, [&] { e = RunTurns(lv); })) {
      end = e;
      break;
    }
    e = HandleCaught(lv, tf.code);
    if (e != LevelEnd::Continue) {
      end = e;
      break;
    }
  }
  g_operatorStart = savedStart;
  LeaveLevel(cs);
  return static_cast<int32_t>(end);
}

void PushExecutableChecked(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Operator && ObjControlKind(o) != ControlKind::None) RaiseTypeCheck();
  CheckExecAccess(o);
  PushExec(o);
}

void PopToControlFrame(PSObject* out) {
  for (;;) {
    if (StackEmpty(g_execStack)) FatalSystemError(kFatalExecBottom);
    PSObject o = PopExec();
    if (ObjType(o) == PSObjectType::Operator && ObjControlKind(o) != ControlKind::None) {
      *out = o;
      return;
    }
  }
}

void DiscardFrameOperands(const PSObject& frame) {
  switch (ObjControlKind(frame)) {
    case ControlKind::Exec:
    case ControlKind::Stopped: return;
    case ControlKind::Run: {
      PSObject file = PopExec();
      const FileObjectProcs* fp = GetFileObjectProcs();
      if (ObjType(file) == PSObjectType::File && fp && fp->closeFile) fp->closeFile(file.tag, file.value);
      return;
    }
    case ControlKind::Loop: StackDiscard(g_execStack); return;
    case ControlKind::Repeat:
      StackDiscard(g_execStack);
      StackDiscard(g_execStack);
      return;
    case ControlKind::For:
      for (int i = 0; i < 4; ++i) StackDiscard(g_execStack);
      if (LengthOrIndex(frame.tag) == LengthOrIndex(g_dictForallOp.tag) && g_activeDictEnumerations > 0) --g_activeDictEnumerations;
      return;
    default: FatalSystemError(kFatalFrameKind);
  }
}

void ForcePushOperand(const PSObject& o) {
  if (PushUnlimited(g_operandStack, o)) return;
  if (StackEmpty(g_operandStack)) return;
  PSObject* top = StackTopSlot(g_operandStack);
  CountScratchPop(*top);
  *top = o;
  CountScratchPush(*top);
}

void HandleStackOverflow(PSStack* s, PSObject* nameSlot) {
  PSObject saved = MakeNull();
  {
    HandlerFrame f;
    AllocationModeScope local(false);
    uint32_t n = StackDepth(s);
    if (n > kMaxOverflowSave) n = kMaxOverflowSave;
    PSObject a;
    if (RunProtected(f, [&] {
          NewArray(n, &a);
          CopyStackToArray(&a, s);
        }))
      saved = a;
  }
  PSError name;
  if (s == g_execStack) {
    for (;;) {
      PSObject frame;
      PopToControlFrame(&frame);
      ControlKind k = ObjControlKind(frame);
      if (k == ControlKind::Exec || k == ControlKind::Stopped || k == ControlKind::Run) {
        PushExec(frame);
        break;
      }
      DiscardFrameOperands(frame);
    }
    name = PSError::execstackoverflow;
  } else if (s == g_operandStack) {
    ClearStack(s);
    name = PSError::stackoverflow;
  } else if (s == g_dictStack) {
    ClearDictStackOperator();
    name = PSError::dictstackoverflow;
  } else {
    FatalSystemError(kFatalOverflowStack);
  }
  *nameSlot = ErrorNameObject(name);
  ForcePushOperand(saved);
}

bool CollectionRequested() {
  if (!g_collector) return false;
  return (g_globalVM && (g_globalVM->flags & kVMCollectRequest)) || (g_localVM && (g_localVM->flags & kVMCollectRequest));
}

void CollectIfDue(int32_t depth, const PSObject* a, const PSObject* b) {
  if (!CollectionRequested() || !g_contextState || depth < g_contextState->nestingDepth) return;
  if (a) PushOperand(*a);
  if (b) PushOperand(*b);
  RunCollection();
  if (b) StackDiscard(g_operandStack);
  if (a) StackDiscard(g_operandStack);
}

void SetCollectorProc(CollectorProc proc) { g_collector = proc; }

void SetExecutionHooks(ExecHookProc yield, ExecHookProc poll, EventQueryProc query) {
  g_yieldHook = yield;
  g_pollHook = poll;
  g_eventQuery = query;
}

void ResetPollCount(int32_t threshold) {
  g_pollCount = 0;
  g_pollThreshold = threshold;
  SetStepLimit();
}

void SetPollWatchWords(const volatile uint32_t* a, const volatile uint32_t* b) {
  g_watchA = a;
  g_watchB = b;
}

int32_t SetPollMode(int32_t mode) {
  int32_t previous = g_pollMode;
  if (mode != 0 && mode != 1) return -1;
  if (mode == 1 && (!g_watchA || !g_watchB)) return -2;
  g_pollMode = mode;
  SetStepLimit();
  return previous;
}

int32_t PollCount() { return g_pollCount; }

void SetScannerProcs(const ScannerProcs* procs) { g_scanner = procs; }

const ScannerProcs* GetScannerProcs() { return g_scanner; }

namespace {

void ExecFrameStep() { SetPendingInterrupt(kRaiseNestedEnd); }

}  // namespace

void InitExecution(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_pollMode = 0;
    g_pollCount = 0;
    g_entriesWithoutOperator = 0;
    g_pollThreshold = 0x7FFFFFFF;
    SetStepLimit();
    g_operatorStart = -1;
    g_execFrameOp = MakeNull();
  } else if (reason == InitReason::RegisterOperators) {
    DefineControlOperator("@exec", ExecFrameStep, ControlKind::Exec, &g_execFrameOp);
  }
}
