/*
 * Walks a procedure's linked list of strategy nodes over blackboard objects. kwProcedure::Run
 * hands the nodes in order to RunStrategyNode, which tests the condition on the procedure's own
 * object and picks targets by scope; ExecuteNodeAction then starts a knowledge source, enters
 * another procedure or paints. A status other than kStatusOk stops the walk and is passed up
 * through the enclosing procedures. Knowledge sources run under a guard that turns an exception or
 * processor fault into a BlackboardException. The run depth, fault flag, page counter and mark
 * view are shared through StrategyRunGlobals.
 */
#include "recognizer/framework/strategyrun.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include "recognizer/framework/bbo.h"
#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ks.h"
#include "recognizer/framework/messages.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/recstate.h"
#include "recognizer/framework/stagetimers.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/userstop.h"

StrategyRunState& StrategyRunGlobals() {
  static StrategyRunState state;
  // Initialising a static through the comma expression registers the reset hook once, on the first
  // call.
  static bool registered = (RegisterStateReset(ResetStrategyRunState), true);
  (void)registered;
  return state;
}

// Assigns fresh values to the same object, so references obtained from StrategyRunGlobals stay
// valid.
void ResetStrategyRunState() { StrategyRunGlobals() = StrategyRunState(); }

namespace {

void CopyExceptionText(char* to, const char* from) {
  // Null gives an empty text and longer names are cut to 79 characters, because the size passed to
  // snprintf counts the terminator.
  std::snprintf(to, kExceptionTextChars + 1, "%s", from ? from : "");
}

}  // namespace

ScrivanException::ScrivanException(const char* name, int32_t value) : value_(value) { CopyExceptionText(name_, name); }

BlackboardException::BlackboardException(const char* bboTypeName, const char* ksName, int32_t bboSerial,
                                         int32_t loopCount, int32_t pageNumber)
    : ScrivanException("Blackboard Exception", 1),
      pageNumber_(pageNumber),
      loopCount_(loopCount),
      bboSerial_(bboSerial) {
  CopyExceptionText(bboTypeName_, bboTypeName);
  CopyExceptionText(ksName_, ksName);
  // Built from the member copies, which are terminated and cut to length, so what() can return it
  // later without formatting or allocating.
  std::snprintf(text_, sizeof text_, "%s: KS %s on %s %d, page %d, loop %d", GetName(), ksName_, bboTypeName_,
                bboSerial_, pageNumber_, loopCount_);
}

// ---- processor faults ---------------------------------------------------------

namespace {

// What the signal handler throws out of the faulting instruction (the
// recognizer is built with -fnon-call-exceptions).
struct ProcessorFault {
  int signal;
};

// Set from the throw until a knowledge source's guard catches the fault.
volatile sig_atomic_t faultInFlight = 0;

// A fault while one is still being thrown (the unwinder itself faulting on
// what the first fault broke), or one that meets a frame it may not leave,
// cannot be handled: the job ends there with an error, never with a spin
// through the handler or an abort.
[[noreturn]] void EndOnUnhandledFault() {
  static const char text[] = ": Fatal Error in Scrivan Server (code 1): a processor fault could not be handled\n";
  const char* name = program_invocation_short_name;
  // This can run inside a signal handler with the heap and stdio locks in any state, so it uses
  // write and _exit, which are allowed there, and not stdio or exit.
  ssize_t written = write(STDERR_FILENO, name, std::strlen(name));
  written = write(STDERR_FILENO, text, sizeof text - 1);
  (void)written;
  _exit(1);
}

void ThrowFault(int signal) {
  // The exception count covers a fault in a destructor while an ordinary exception unwinds; the
  // flag is still 0 then.
  if (faultInFlight || std::uncaught_exceptions() > 0) EndOnUnhandledFault();
  // Set before the throw, so that a second fault and EndOnTerminate can both tell that this one
  // has not been caught.
  faultInFlight = 1;
  throw ProcessorFault{signal};
}

std::terminate_handler savedTerminate = nullptr;

// A fault thrown into a noexcept frame ends up here with the flag still set. Other terminations go
// to the handler that was in place before the guard.
void EndOnTerminate() {
  if (faultInFlight) EndOnUnhandledFault();
  if (savedTerminate) savedTerminate();
  std::abort();
}

constexpr int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS};

// The handlers are in place while a knowledge source runs; on the alternate
// stack, so that a stack overflow is caught too.
class FaultGuard {
 public:
  FaultGuard() {
    // Signal actions belong to the process, so the outermost guard installs them and a nested one
    // just counts.
    if (depth_++ > 0) return;
    faultInFlight = 0;
    stack_t current{};
    ownStack_ = false;
    // An alternate stack that the thread already has is kept; ownStack_ tells the destructor
    // whether there is one of ours to switch off.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
      stack_t mine{};
      mine.ss_sp = altStack_;
      mine.ss_size = sizeof altStack_;
      ownStack_ = sigaltstack(&mine, nullptr) == 0;
    }
    struct sigaction action{};
    action.sa_handler = ThrowFault;
    sigemptyset(&action.sa_mask);
    // Not deferred: the handler is left by a throw, never by a return, so
    // the signal must not stay blocked.
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) sigaction(kFaultSignals[i], &action, &saved_[i]);
    savedTerminate = std::set_terminate(EndOnTerminate);
  }
  ~FaultGuard() {
    // The outermost guard puts everything back during unwinding too, so the old handlers are in
    // place before the catch block in RunKSGuarded begins.
    if (--depth_ > 0) return;
    for (size_t i = 0; i < std::size(kFaultSignals); ++i) sigaction(kFaultSignals[i], &saved_[i], nullptr);
    std::set_terminate(savedTerminate);
    if (ownStack_) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;

 private:
  static inline int32_t depth_ = 0;
  static inline bool ownStack_ = false;
  static inline struct sigaction saved_[std::size(kFaultSignals)] = {};
  alignas(16) static inline char altStack_[64 * 1024] = {};
};

}  // namespace

Status RunKSGuarded(kwStrategyNode* node, kwKS* ks, kwBBO* bbo) {
  // Counted before the run, so the loop count in an exception includes the run that failed.
  ++node->runCount;
  try {
    FaultGuard guard;
    return ks->RunOnBBO(bbo);
  } catch (...) {
    StrategyRunState& s = StrategyRunGlobals();
    try {
      // Rethrown to sort the cases by type. A processor fault may have stopped an update halfway,
      // so it marks the blackboard for clearing; an ordinary exception does not.
      throw;
    } catch (const ProcessorFault&) {
      faultInFlight = 0;
      s.faulted = true;
    } catch (...) {
    }
    // The names are copied into the exception, so they can still be read after the blackboard has
    // been cleared.
    throw BlackboardException(bbo ? bbo->GetTypeName() : nullptr, ks->GetName(), bbo ? bbo->GetSerial() : 0,
                              node->runCount, s.pageCounter);
  }
}

// ---- nodes --------------------------------------------------------------------

int32_t KSPhase(int32_t id) {
  struct Range {
    int32_t first, last, phase;
  };
  // Both ends are inclusive, and the rows are grouped by phase and not by id, hence the linear
  // search. Id 47 falls in {46, 48, 4} and gives 4; id 5 falls between rows and gives 255.
  static const Range ranges[] = {
      {1, 1, 2},   {14, 14, 3}, {46, 48, 4}, {2, 4, 5},   {6, 6, 5},   {13, 13, 5}, {51, 54, 5}, {60, 60, 5},
      {7, 12, 6},  {49, 49, 6}, {58, 58, 6}, {61, 61, 6}, {17, 17, 7}, {20, 23, 7}, {26, 26, 7}, {59, 59, 7},
      {16, 16, 8}, {18, 18, 8}, {27, 28, 8}, {31, 32, 8}, {44, 45, 8}, {50, 50, 8}, {57, 57, 8}, {62, 62, 8},
      {55, 56, 9},
  };
  for (const Range& r : ranges)
    if (id >= r.first && id <= r.last) return r.phase;
  return 255;
}

uint32_t PaintColour(int32_t number) {
  // Red goes into the low byte: rgb(255, 0, 0) is 0x0000FF and rgb(0, 0, 255) is 0xFF0000.
  auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
  // The index is the value the strategy scanner gives a colour word. 6 and 7 are the two spellings
  // of light grey, 8 and 9 those of dark grey.
  static const uint32_t colours[10] = {rgb(255, 0, 0),     rgb(0, 0, 255),     rgb(0, 255, 0),
                                       rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(0, 255, 255),
                                       rgb(192, 192, 192), rgb(192, 192, 192), rgb(128, 128, 128),
                                       rgb(128, 128, 128)};
  return number >= 0 && number < 10 ? colours[number] : 0;
}

namespace {

// A number outside 1 to 4 holds, so such a node is not filtered.
bool ConditionHolds(int32_t condition, const kwBBO& bbo) {
  switch (condition) {
    case 1: return !bbo.IsSolved();
    case 2: return bbo.IsSolved();
    case 3: return !bbo.HasResult();
    case 4: return bbo.HasResult();
    default: return true;
  }
}

Status RunNodes(kwProcedure& procedure, kwBBO* bbo) {
  Status status = kStatusOk;
  for (kwStrategyNode* n = procedure.First(); n && status == kStatusOk; n = n->next) status = RunStrategyNode(n, bbo);
  return status;
}

// The action on every object `levels` below the object whose type is the node's.
Status WalkLevels(kwStrategyNode* node, kwBBO& bbo, int32_t levels) {
  if (!bbo.HasChildList()) return kStatusOk;
  kwBBOListIterator it(bbo.GetChildren());
  while (it.HasMore()) {
    kwBBO& child = it.NextBBO();
    Status status = kStatusOk;
    // Objects on the way down are entered whatever their type; the type is compared at the last
    // level. With levels 2, each child is entered with levels 1, and that call tests the
    // grandchildren.
    if (levels > 1)
      status = WalkLevels(node, child, levels - 1);
    else if (child.GetType() == node->bboType)
      status = ExecuteNodeAction(node, &child);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

Status RunKS(kwStrategyNode* node, kwBBO* target) {
  // Tested before a run starts, so a request made during one knowledge source takes effect here
  // ahead of the next.
  if (CheckUserStop(true)) return kStatusUserStop;
  if (node->target < 0 || node->target >= kKSIds) return kStatusWrongObject;
  kwKS* ks = GetKS(node->target);
  if (!ks) return kStatusNoMemory;
  StrategyRunState& s = StrategyRunGlobals();
  s.runningKS = node->target;
  // Remembers whether the mark was really set, so that a refused one is not taken off later.
  bool focus = false;
  if (s.markView && KSGlobals().showFocus && target->GetType() != BBO_CHAR)
    focus = s.markView->MarkBBO(target, true) == kStatusOk;
  ReportMessage(static_cast<Status>(KSPhase(node->target)), 10);
  PoolState& pools = PoolGlobals();
  // During the run ksPool is the blackboard's own pool; Restore sets it back to null.
  pools.ksPool = pools.bbPool;
  SwitchStageTimer(node->target, ks->GetName(), true);
  // A destructor does this so that the timer and the pool pointer are also put back when
  // RunKSGuarded throws.
  struct Restore {
    ~Restore() {
      SwitchStageTimer(0, "Misc System", false);
      PoolGlobals().ksPool = nullptr;
    }
  };
  Status status;
  {
    Restore restore;
    status = RunKSGuarded(node, ks, target);
  }
  if (focus && s.markView) s.markView->UpdateBBOMark(target, true);
  return status;
}

}  // namespace

Status ExecuteNodeAction(kwStrategyNode* node, kwBBO* target) {
  // The parent scope on a root object arrives here as null, which counts as nothing to do.
  if (!target) return kStatusOk;
  // These tests look at each target, whereas node->condition was tested once on the procedure's
  // object.
  if (node->extraCondition == 1 && target->IsSolved()) return kStatusOk;
  if (node->extraCondition == 2 && target->HasResult()) return kStatusOk;
  switch (node->action) {
    case 1: return RunKS(node, target);
    case 2: {
      kwProcedure* procedure = GetProcedure(node->target);
      return procedure ? procedure->Run(target) : kStatusOk;
    }
    case 3: {
      // Checked before the solved test, so a bad colour number is an error even when nothing would
      // be drawn.
      if (node->target < 0 || node->target > 9) return kStatusWrongObject;
      StrategyRunState& s = StrategyRunGlobals();
      if (target->IsSolved() && s.graphicFeedback && s.markView)
        s.markView->AddMark(target, PaintColour(node->target), true, true);
      return kStatusOk;
    }
    default: return kStatusOk;
  }
}

Status RunStrategyNode(kwStrategyNode* node, kwBBO* bbo) {
  if (!node || !bbo || !ConditionHolds(node->condition, *bbo)) return kStatusOk;
  switch (node->scope) {
    case 1: return ExecuteNodeAction(node, bbo->GetParent());
    case 2: return ExecuteNodeAction(node, bbo);
    // Scopes 3, 4 and 5 mean one, two and three levels down.
    case 3:
    case 4:
    case 5: return WalkLevels(node, *bbo, node->scope - 2);
    default: return kStatusOk;
  }
}

Status kwProcedure::Run(kwBBO* bbo) {
  StrategyRunState& s = StrategyRunGlobals();
  ++s.depth;
  try {
    Status status = RunNodes(*this, bbo);
    --s.depth;
    return status;
  } catch (...) {
    // Left by the exception: once no procedure runs, a fault's blackboard goes.
    if (--s.depth == 0 && s.faulted) {
      s.faulted = false;
      s.runningKS = -1;
      // Left until the depth is 0, because the enclosing procedures still hold iterators and
      // pointers into the blackboard while they unwind.
      TheBlackboard().Clear();
      TheBlackboard().Setup();
    }
    throw;
  }
}
