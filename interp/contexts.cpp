// Contexts and spaces: creation, switching and destruction, identifiers, pending host events and the contexts package.
#include "interp/contexts.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/clock.h"
#include "interp/computed.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/graphics/device.h"
#include "interp/graphics/pagehost.h"
#include "interp/graphics/pages.h"
#include "interp/memory/params.h"
#include "interp/names.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Element 0 names the computed FontDirectory entry and element 1 names the systemdict entry that
// holds the global directory.
constexpr uint32_t kContextsRootLength = 3;
// An identifier is 10 bits of table index below 22 bits of generation, which together fill 32
// bits.
constexpr uint32_t kGenerationMask = 0x3FFFFF;

// --- the identifier table ----------------------------------------------------------------------

struct IdEntry {
  uint32_t word;  // identifier, or the free-list link of a released index
  // Either a PSSpace or a PSContext, as both draw identifiers from this table; null once released.
  void* record;
};

IdEntry* g_ids = nullptr;
// Index 0 is never handed out, so 0 can mean "no identifier" and can also end the free list.
uint32_t g_idsUsed = 1;
uint32_t g_idsFree = 0;
uint32_t g_generation = 1;

PSContext* g_current = nullptr;
PSContext* g_exclusive = nullptr;
PSSpace* g_spaces = nullptr;
PSObject* g_contextsRoot = nullptr;
// Process-wide: installed once by the output device manager, kept over restarts.
ODMPackageHook g_odmHook = nullptr;

uint32_t TakeId(void* record) {
  uint32_t index;
  if (g_idsFree) {
    // The index released last is reused first.
    index = g_idsFree;
    g_idsFree = g_ids[index].word;
  } else {
    if (g_idsUsed >= kContextTableCapacity) FatalSystemError(kFatalTableFull);
    index = g_idsUsed++;
  }
  // Index 1 in generation 1 gives 1 + 1024 = 1025.
  uint32_t id = (index & 0x3FF) | (g_generation << 10);
  g_ids[index] = {id, record};
  return id;
}

void ReleaseId(uint32_t id) {
  uint32_t index = id & 0x3FF;
  if (index == 0 || index >= g_idsUsed) return;
  g_ids[index].record = nullptr;
  // The word now holds a bare index below 1024, so its generation part is 0 and matches no issued
  // identifier.
  g_ids[index].word = g_idsFree;
  g_idsFree = index;
  // The new generation makes a reused index give a different identifier: after 1025 is released,
  // index 1 comes back as 1 + 2 * 1024 = 2049, and a stale 1025 finds nothing.
  g_generation = (g_generation + 1) & kGenerationMask;
  // Generation 0 is skipped at the wrap, because released entries look like generation 0.
  if (g_generation == 0) g_generation = 1;
}

void* RecordOfId(uint32_t id) {
  uint32_t index = id & 0x3FF;
  if (!g_ids || index == 0 || index >= g_idsUsed) return nullptr;
  // Both halves must match, which rejects identifiers kept from before a release.
  if ((g_ids[index].word >> 10) != (id >> 10) || (g_ids[index].word & 0x3FF) != index) return nullptr;
  return g_ids[index].record;
}

// These kinds wait while interrupts are held; yield and terminate get through in spite of a hold.
bool Deferrable(uint32_t kind) { return kind == kEventInterrupt || kind == kEventTimeout || kind == kEventAbort; }

int32_t ControlCodeOf(uint32_t kind) {
  switch (kind) {
    case kEventYield: return kRaiseYield;
    case kEventTerminate: return kRaiseTerminate;
    case kEventInterrupt: return kRaiseInterrupt;
    case kEventTimeout: return kRaiseTimeout;
    default: return kRaiseAbortJob;
  }
}

// --- spaces ----------------------------------------------------------------------------------

// A copy in global VM of the image's global root table.
PSObject CopyGlobalRootTable() {
  PSObject image = g_globalRoot->globalDictTable;
  PSObject copy;
  // The selection is left on global VM; CreateSpaceVM puts the earlier one back.
  SelectAllocationVM(true);
  NewArray(ObjLength(image), &copy);
  PersistScratchRegion(&copy, nullptr);
  // Write access is added only to the tag passed for the copying, and the returned object keeps
  // the tag that NewArray gave it.
  CopyObjectsWithUndo(image.tag, image.value, copy.tag | kTagWrite, copy.value);
  return copy;
}

// Builds a local VM whose root refers to a global dictionary table chosen by kind: 0 copies the
// image's, 1 shares that of another VM, 2 uses the image's directly. The caller's VM selections
// are restored on success and on failure.
VMRecord* CreateSpaceVM(IdEntry* idRecord, int32_t kind, VMRecord* other, int32_t flag) {
  VMRecord* savedLocal = g_localVM;
  bool savedGlobal = AllocIsGlobal();
  VMRecord* made = nullptr;
  auto restore = [&] {
    SelectLocalVM(savedLocal);
    SelectAllocationVM(savedGlobal);
  };
  RunGuarded(
      [&] {
        // An executive VM must have its own copy of the table, so the flag goes only with kind 0.
        if (flag && kind) RaiseInvalidAccess();
        PSObject globalTable;
        switch (kind) {
          case 0: globalTable = CopyGlobalRootTable(); break;
          case 1: {
            VMRootRecord* otherRoot =
                other && other->first ? RefTo<VMRootRecord>(SegmentOf(other->first)->start) : nullptr;
            // An executive VM's table is not shared, and a VM without a first segment has no root
            // to take one from.
            if (!otherRoot || (otherRoot->rootFlags & kRootExecutive)) RaiseInvalidAccess();
            globalTable = otherRoot->globalDictTable;
            break;
          }
          case 2: globalTable = g_globalRoot->globalDictTable; break;
          default: FatalSystemError(kFatalSpaceKind);
        }
        made = CreateVM(false, true);
        // The roots must be set up first, since the lines below fill in the new VM through
        // g_localRoot.
        InitLocalVMRoots(made);
        EndScratchRegion(made);
        VMRootRecord* root = g_localRoot;
        // The root refers to the table entry, not to the space; the table is allocated once at
        // full size, so the entry does not move.
        root->spaceRecord = PtrToRef(idRecord);
        root->globalLevel = g_globalRoot->globalLevel;
        root->rootFlags &= ~kRootExecutive;
        if (flag) root->rootFlags |= kRootExecutive;
        root->stateBytes[0] = root->stateBytes[1] = 0;
        root->counters[0] = root->counters[1] = 0;
        // With a single-VM image both dictionary tables come from the image, and the table chosen
        // above is not used.
        if (g_globalRoot->rootFlags & kRootSingleVM) {
          root->globalDictTable = g_globalRoot->globalDictTable;
          root->localDictTable = g_globalRoot->localDictTable;
        } else {
          root->globalDictTable = globalTable;
        }
      },
      [&] {
        // Still null if the failure came before CreateVM, for example from a refused kind.
        if (made) DestroyVM(made);
        restore();
      });
  restore();
  return made;
}

void UnlinkSpace(PSSpace* space) {
  // Walking the links themselves lets the first space be removed like one in the middle.
  for (PSSpace** p = &g_spaces; *p; p = &(*p)->next) {
    if (*p == space) {
      *p = space->next;
      return;
    }
  }
}

void UnlinkContext(PSContext* c) {
  if (!c->space) return;
  PSContext** p = &c->space->contexts;
  while (*p && *p != c) p = &(*p)->state->next;
  // A context that failed during creation is not in the list yet; the walk then ends at null and
  // nothing changes.
  if (*p) *p = c->state->next;
}

void FreeContextRecords(PSContext* c, uint32_t id) {
  // Either part may be missing when creation stopped early: id 0 means none was taken, and the
  // state may be null.
  if (id) ReleaseId(id);
  if (c->state) VMFreeBlock(c->state);
  VMFreeBlock(c);
}

// The run procedure of a context with an initial object (handed to the task
// hook, which in this system never runs it).
void RunContext(void* context) {
  auto* c = static_cast<PSContext*>(context);
  int32_t r = ExecuteObject(c->state->initial);
  // A nonzero result is accepted only when termination is the pending code.
  if (r != 0 && PendingInterrupt() != kRaiseTerminate) FatalSystemError(kFatalRunReturned);
  CloseStdFiles();
  c->state->flags |= kContextTerminated;
  c->task = nullptr;
  // Fatal even after an orderly end, so control does not go back to the task's caller.
  FatalSystemError(kFatalRunReturned);
}

// --- operators ---------------------------------------------------------------------------------

PSContextState* CurrentState() { return g_current ? g_current->state : nullptr; }

void YieldHook() { EngineHostNotify(0); }
void PollHook() { EngineHostNotify(1); }

// The systemdict entry of the font directory: the global one while
// allocation is global, the local one otherwise.
void FontDirectoryGet(const PSObject&, const PSObject&, uint32_t, PSObject* out) {
  // When the global lookup fails, or the package root is not set yet, the local directory is used
  // instead.
  if (AllocIsGlobal() && g_contextsRoot) {
    PSObject key = g_contextsRoot[1];
    SetExecutable(key, false);
    if (DictFindNoCheck(g_globalRoot->systemDict, key, out)) return;
  }
  *out = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::FontDirectory));
}

// Outside superexec the check raises an error; inside it the store is accepted but has no effect.
void FontDirectoryPut(const PSObject&, const PSObject&, PSObject*, uint32_t) { CheckSuperExecAccess(); }

// The last four are null because this set serves a single entry, not a procedure-backed
// dictionary.
const ComputedProcs kFontDirectoryProcs = {FontDirectoryGet, FontDirectoryPut, nullptr, nullptr, nullptr, nullptr};

void DefineFontDirectoryEntry() {
  if (!g_contextsRoot || ObjType(g_contextsRoot[0]) != PSObjectType::Name) return;
  PSObject key = g_contextsRoot[0];
  SetExecutable(key, false);
  // The entry stores only the slot number, which InitContextPackage connects to the procedures at
  // ResetStatics.
  DefineComputedEntry(g_globalRoot->systemDict, key, kComputedFontDirectory, 0);
}

const OperatorHandler kContextsHandlers[] = {QuitOperator, RealTimeOperator, UserTimeOperator};
const OperatorHandler kContextsLevel2Handlers[] = {CurrentGlobalOperator, CurrentGlobalOperator, SetGlobalOperator,
                                              SetGlobalOperator};
const OperatorHandler kHoldHandlers[] = {ResetInterruptHoldOperator, HoldInterruptsOperator,
                                         ReleaseInterruptsOperator};

// The collector's view of the spaces and their contexts (while a space exists).
void NoGCPhase(bool) {}
uint32_t GCCurrentContext() { return CurrentContextId(); }
void GCSwitchToContext(uint32_t id) {
  if (PSContext* c = FindContextById(id)) SwitchContext(c);
}
uint32_t GCNextContextOfVM(VMRecord* vm, uint32_t after) {
  uint32_t id = NextContextIdOfVM(vm, after);
  // The list walk ends with 0, whereas the collector expects its own end value.
  return id ? id : kGCNoContext;
}
const GCContextHooks kContextGCHooks = {NoGCPhase,         NoGCPhase,         GCCurrentContext,
                                        GCSwitchToContext, GCNextContextOfVM, NextSpaceVM};

void InitContextTable() {
  g_ids = nullptr;
  g_idsUsed = 1;
  g_idsFree = 0;
  g_generation = 1;
  g_current = nullptr;
  g_exclusive = nullptr;
  g_spaces = nullptr;
  g_contextsRoot = nullptr;
  g_ids = static_cast<IdEntry*>(VMAllocOrLimit(kContextTableCapacity, sizeof(IdEntry)));
  // Through PendingControlCode the executing code learns of posted events.
  SetExecutionHooks(YieldHook, PollHook, PendingControlCode);
}

}  // namespace

// --- spaces ------------------------------------------------------------------------------------

PSSpace* CreateSpace(VMRecord* vm, int32_t kind, int32_t flag) {
  // One space exists at a time; a second request returns null without raising an error.
  if (g_spaces) return nullptr;
  PSSpace* space = nullptr;
  uint32_t id = 0;
  bool vmMade = false;
  HandlerFrame f;
  // The variables outside the lambda record how far creation got, so the failure path undoes
  // exactly that much.
  bool ok = RunProtected(f, [&] {
    space = static_cast<PSSpace*>(VMAllocOrLimit(1, sizeof(PSSpace)));
    id = TakeId(space);
    space->id = id;
    space->vm = CreateSpaceVM(&g_ids[id & 0x3FF], kind, vm, flag);
    vmMade = true;
    space->next = g_spaces;
    g_spaces = space;
  });
  if (ok) {
    // Installed only once the space is linked, because the hooks find VMs and contexts by walking
    // g_spaces.
    SetGCContextHooks(&kContextGCHooks);
    return space;
  }
  // After the VM is made only plain assignments follow, so a failure at that point is treated as
  // fatal.
  if (vmMade) FatalSystemError(kFatalSpaceVM);
  if (id) ReleaseId(id);
  if (space) VMFreeBlock(space);
  return nullptr;
}

PSSpace* CreateSpaceFor(PSSpace* space, int32_t flag) {
  return space ? CreateSpace(space->vm, 1, flag) : CreateSpace(nullptr, 0, flag);
}

int32_t FreeSpace(PSSpace* space) {
  // A space that still has contexts is refused with 0, since they run in its local VM; destroy
  // them first.
  if (!space || space->contexts) return 0;
  DestroyVM(space->vm);
  ReleaseId(space->id);
  UnlinkSpace(space);
  VMFreeBlock(space);
  // Without spaces one unnamed context owns the local VM (tests, the image generator).
  if (!g_spaces) SetSingleContextGCHooks();
  return 1;
}

// --- contexts -----------------------------------------------------------------------------------

PSContext* CreateContext(PSSpace* space, StreamRecord* input, StreamRecord* output, const PSObject& initial) {
  // Allocated before the protected part: if this raises, the previous context is still current and
  // there is nothing to undo.
  auto* c = static_cast<PSContext*>(VMAllocOrLimit(1, sizeof(PSContext)));
  c->space = space;
  // The previous context is detached before the new VM is selected. On failure no context is
  // current afterwards, so the caller must switch back itself.
  DetachStaticsBlock();
  g_current = nullptr;
  SelectLocalVM(space->vm);
  g_operandStack = g_execStack = g_dictStack = nullptr;
  uint32_t id = 0;
  bool statics = false;
  // A copy, because PersistScratchRegion is given its address and the parameter is const.
  PSObject init = initial;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    c->state = static_cast<PSContextState*>(VMAllocOrLimit(1, sizeof(PSContextState)));
    id = TakeId(c);
    c->state->id = id;
    c->stdIn = input;
    c->stdOut = output;
    SetStdStream(StdStream::Input, input);
    SetStdStream(StdStream::Output, output);
    PersistScratchRegion(&init, nullptr);
    uint32_t index = id & 0x3FF;
    if (index > 1023) FatalSystemError(kFatalCacheIndex);
    SetNameCacheContext(index);
    c->state->statics = NewStaticsBlock();
    // Marks the point from which undoing needs DestroyContext, which also frees the statics block;
    // before it only the records need freeing.
    statics = true;
    ApplyUserParams();
  });
  if (!ok) {
    if (statics) {
      // DestroyContext works on the current context, so the half-made one is made current for it.
      g_current = c;
      DestroyContext();
    } else {
      FreeContextRecords(c, id);
    }
    Reraise(f);
  }
  // The state joins the space's list only after everything that can raise has succeeded.
  c->state->initial = init;
  c->state->next = space->contexts;
  space->contexts = c;
  g_current = c;
  // With a null initial object no task is made, and the new context is simply left current for the
  // caller to use.
  if (ObjType(init) != PSObjectType::Null) {
    c->task = CreateContextTask(RunContext, c);
    if (!c->task) {
      DestroyContext();
      RaiseLimitCheck();
    }
    StartContextTask(c);
  }
  return c;
}

void BeginGlobalAndUserDicts() {
  // Language level 1 has no globaldict; from level 2 on it goes below userdict, provided
  // systemdict holds a dictionary under that name.
  if (g_vmFormat.languageLevel > 1) {
    PSObject globaldict;
    if (DictFindNoCheck(g_globalRoot->systemDict, LiteralNameFromText("globaldict"), &globaldict) &&
        ObjType(globaldict) == PSObjectType::Dictionary)
      BeginDict(globaldict);
  }
  BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict)));
}

PSContext* CreateNamedContext(PSSpace* space, StreamRecord* input, StreamRecord* output, DeviceRecord* device,
                              const char* name) {
  PSContext* previous = g_current;
  PSContext* made = nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    PSObject text = MakeStringObject(name, false);
    made = CreateContext(space, input, output, text);
    // CreateContext leaves the new context current, so the device and the dictionaries below go to
    // it and not to the previous one.
    SetGStateDevice(device);
    PSObject sd = g_globalRoot->systemDict;
    BeginDict(sd);
    BeginGlobalAndUserDicts();
  });
  if (!ok) {
    // A failed CreateContext leaves none current, hence the switch back before null is returned.
    if (previous) SwitchContext(previous);
    return nullptr;
  }
  // The caller's context becomes current again; only when there was none does the new one stay
  // current.
  if (previous) SwitchContext(previous);
  return made;
}

int32_t SwitchContext(PSContext* context) {
  // While one context is exclusive, a switch to another is refused with 0 and nothing changes.
  if (g_exclusive && g_exclusive != context) return 0;
  if (context == g_current) return 1;
  DetachStaticsBlock();
  SetStdStream(StdStream::Input, context->stdIn);
  SetStdStream(StdStream::Output, context->stdOut);
  SwitchStaticsBlock(context->state->statics);
  g_current = context;
  // The statics switch is expected to have selected the context's own local VM; running on in
  // another would mix two VMs.
  if (g_localVM != context->space->vm) FatalSystemError(kFatalSwitchVM);
  return 1;
}

void DestroyContext() {
  PSContext* c = g_current;
  if (!c) FatalSystemError(kFatalNoContext);
  // Comes first, while the context is still current and its stacks can be reached for freeing.
  FreeStaticsBlock();
  UnlinkContext(c);
  g_current = nullptr;
  // The identifier is read as an argument, before the state that holds it is freed.
  FreeContextRecords(c, c->state->id);
}

PSContext* CurrentContext() { return g_current; }

// --- events ---------------------------------------------------------------------------------------

void PostContextEvent(PSContext* context, uint32_t kind) {
  if (!context || (context->state->flags & kContextTerminated)) return;
  if (context->pending) {
    // Nothing replaces a waiting termination.
    if (context->pendingKind == kEventTerminate) return;
    // There is one slot per context, so a newcomer overwrites or is lost: an interrupt replaces a
    // waiting timeout, but a yield arriving after it is dropped.
    if (kind == kEventTerminate || kind == kEventInterrupt || kind == kEventAbort) context->pendingKind = kind;
  } else {
    context->pending = 1;
    context->pendingKind = kind;
  }
  // Another context is left alone; it polls when it is next switched in.
  if (context == g_current) RequestPoll();
}

int32_t PendingControlCode() {
  PSContext* c = g_current;
  if (!c || !c->pending) return 0;
  if (c->state->flags & kContextTerminated) FatalSystemError(kFatalTerminated);
  c->pending = 0;
  if (Deferrable(c->pendingKind) && c->state->holdCount > 0) {
    // A held event goes back into the slot and waits for ReleaseInterruptsOperator to request a
    // poll; any other is consumed by this call.
    c->pending = 1;
    return 0;
  }
  return ControlCodeOf(c->pendingKind);
}

void ProcessPendingEvent() {
  PSContext* c = g_current;
  if (!c || !c->pending) return;
  if (c->state->flags & kContextTerminated) FatalSystemError(kFatalTerminated);
  // A yield is simply dropped here and raises nothing.
  if (c->pendingKind == kEventYield) {
    c->pending = 0;
    return;
  }
  if (Deferrable(c->pendingKind) && c->state->holdCount > 0) return;
  RequestPoll();
  PSObject null = MakeNull();
  SetExecutable(null, true);
  // Executing a null object does no work of its own but gives the engine a chance to poll, which
  // turns the event into a control code.
  if (ExecuteObject(null) != 0) {
    int32_t code = PendingInterrupt();
    // Cleared before raising, so the same code is not found pending again by whoever catches the
    // error.
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// --- identifiers and enumeration --------------------------------------------------------------

PSContext* FindContextById(uint32_t id) {
  auto* c = static_cast<PSContext*>(RecordOfId(id));
  if (!c || !c->state || c->state->id != id) return nullptr;
  return c;
}

uint32_t CurrentContextId() { return g_current ? g_current->state->id : 0; }

void* ContextStaticsById(uint32_t id) {
  PSContext* c = FindContextById(id);
  if (!c) FatalSystemError(kFatalUnknownContext);
  return c->state->statics;
}

uint32_t NextContextIdOfVM(VMRecord* vm, uint32_t id) {
  for (PSSpace* s = g_spaces; s; s = s->next) {
    if (s->vm != vm) continue;
    PSContext* c = s->contexts;
    // Identifier 0 starts the walk; one that is not in this space gives 0, as does the last
    // context.
    if (id) {
      while (c && c->state->id != id) c = c->state->next;
      if (c) c = c->state->next;
    }
    return c ? c->state->id : 0;
  }
  return 0;
}

VMRecord* NextSpaceVM(VMRecord* vm) {
  PSSpace* s = g_spaces;
  // Null asks for the first VM, and the result is null after the last or for an unknown one.
  if (vm) {
    while (s && s->vm != vm) s = s->next;
    if (s) s = s->next;
  }
  return s ? s->vm : nullptr;
}

// --- services --------------------------------------------------------------------------------------

void SetPollThreshold(int32_t count) { ResetPollCount(count); }

void SetContextDevice(DeviceRecord* device, bool erase) {
  if (!g_current) FatalSystemError(kFatalNoContext);
  SetGStateDevice(device);
  if (erase) ErasePageOperator();
}

// --- operators -----------------------------------------------------------------------------------

void QuitOperator() {
  // In the executive VM a job may not end the interpreter, also when it has
  // left the job server's save.
  if (g_localRoot && (g_localRoot->rootFlags & kRootExecutive)) RaiseInvalidAccess();
  // Only posts the event; the job ends when the engine next polls, not inside this operator.
  PostContextEvent(g_current, kEventTerminate);
}

void RealTimeOperator() { PushOperand(MakeInteger(MillisecondClock())); }
void UserTimeOperator() { PushOperand(MakeInteger(UserMillisecondClock())); }

void CurrentGlobalOperator() { PushOperand(MakeBool(AllocIsGlobal())); }
void SetGlobalOperator() { SetGlobalAllocation(PopBoolean()); }

void ResetInterruptHoldOperator() {
  // Nor drop them.
  CheckSuperExecAccess();
  PSContextState* st = CurrentState();
  if (!st) return;
  st->holdCount = 0;
  // Events that wait for a hold are discarded with it; a pending yield or termination stays.
  if (g_current->pending && Deferrable(g_current->pendingKind)) g_current->pending = 0;
}

void HoldInterruptsOperator() {
  // A job may not shut out the host's interrupts.
  CheckSuperExecAccess();
  PSContextState* st = CurrentState();
  // Holds nest, so each needs its own release.
  if (st) ++st->holdCount;
}

void ReleaseInterruptsOperator() {
  PSContextState* st = CurrentState();
  // A release without a matching hold is ignored, which keeps the count from going below zero.
  if (!st || st->holdCount <= 0) return;
  // Only the release that ends the last hold requests a poll, so that a deferred event is looked
  // at again.
  if (--st->holdCount == 0 && g_current->pending) RequestPoll();
}

// ResetStatics must come before RegisterOperators, because it clears g_contextsRoot, which the
// latter fills. LateSetUp needs both: the root for the entry's name and the registered procedures
// behind it.
void InitContextPackage(InitReason reason) {
  if (reason == InitReason::RegisterOperators) {
    g_contextsRoot = GetPackageRoot(4, kContextsRootLength);
    RegisterOperatorSet(kContextsHandlers, 3, kOpSetContexts);
    RegisterOperatorSet(kHoldHandlers, 3, kOpSetInterruptHold);
    if (g_vmFormat.languageLevel >= 2) RegisterOperatorSet(kContextsLevel2Handlers, 4, kOpSetContextsLevel2);
  } else if (reason == InitReason::LateSetUp) {
    DefineFontDirectoryEntry();
  }
  if (reason == InitReason::ResetStatics) {
    InitContextTable();
    RegisterComputedProcs(kComputedFontDirectory, &kFontDirectoryProcs);
  }
  // The page devices and the installed hook are told of every reason, after this package has done
  // its own part.
  PageDevices()->initPackage(reason);
  if (g_odmHook) g_odmHook(reason);
}

void SetODMPackageHook(ODMPackageHook hook) { g_odmHook = hook; }
