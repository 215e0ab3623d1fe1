// The per-context execution state and the current context's stacks.
#include "interp/context.h"

#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/names.h"
#include "interp/resops.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/vm/gc.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

// Creates, switches and tears down the state of an execution context, driven by notifications from
// the statics module, which is given this pointer's address at registration. The global stack
// pointers are copies of the current block's, so each change of context must refresh or clear
// them. The collector reaches a context's objects through the same block.
ContextState* g_contextState = nullptr;

namespace {

// Without a current context the answer is no, so this query is usable before the first context
// exists.
bool InSuperExec() { return g_contextState && g_contextState->superexecDepth > 0; }

void StateNotify(StaticsReason reason) { ContextStateNotify(static_cast<uint32_t>(reason)); }

bool MarkSlot(PSObject* slot, void* state) {
  GCMarkObject(static_cast<GCState*>(state), *slot);
  return true;
}

// The context's roots: its stacks, standard files and the error name slot.
void MarkContextRoots(void*, GCState* state) {
  ContextState* cs = g_contextState;
  // These roots are skipped when the collection is of global VM, and when no context is current.
  if (!cs || GCCollectingGlobal(state) == kGCGlobal) return;
  for (PSStack* s : {cs->operandStack, cs->execStack, cs->dictStack})
    if (s) StackEnumerate(s, MarkSlot, state);
  GCMarkObject(state, cs->stdIn);
  GCMarkObject(state, cs->stdOut);
  GCMarkObject(state, *ErrorNameSlot());
  // The noted pair is cleared, not marked, so it neither keeps objects alive nor refers to
  // collected ones.
  cs->notedDict = cs->notedKey = MakeNull();
}

// The stacks must already exist in the block, since only their pointers are copied.
void UseStacks(ContextState* cs) {
  g_operandStack = cs->operandStack;
  g_execStack = cs->execStack;
  g_dictStack = cs->dictStack;
}

}  // namespace

// The numbers are those of StaticsReason: 0 sets up a new block, 1 frees what it owns, 2 makes it
// current, 3 saves what must survive a switch.
void ContextStateNotify(uint32_t kind) {
  ContextState* cs = g_contextState;
  switch (kind) {
    case 0:
      cs->pushOffending = 1;
      cs->startjobPermission = 1;
      cs->jobFrameCount = 0;
      cs->notedDict = cs->notedKey = MakeNull();
      cs->stdIn = cs->stdOut = MakeNull();
      cs->newContextWord = 1;
      cs->objectFormat = g_vmFormat.languageLevel >= 2 ? 2 : 0;
      CreateContextStacks(&cs->operandStack, &cs->execStack, &cs->dictStack);
      cs->nameCacheGeneration = g_nameCacheGeneration;
      UseStacks(cs);
      MakeStdFileObjects();
      break;
    case 1:
      ResetNameCaches(3);
      g_dictCopyFlag = g_localVM && !(g_localVM->flags & kVMOnlyVM);
      FreeStack(cs->operandStack);
      FreeStack(cs->execStack);
      FreeStack(cs->dictStack);
      cs->operandStack = cs->execStack = cs->dictStack = nullptr;
      // The global copies go too, or they would still point to the freed stacks.
      g_operandStack = g_execStack = g_dictStack = nullptr;
      if (cs->extraRecord) VMFreeBlock(cs->extraRecord);
      cs->extraRecord = nullptr;
      break;
    case 2:
      UseStacks(cs);
      g_nameCacheGeneration = cs->nameCacheGeneration;
      // PostContextEvent requests a poll only for the current context, so this flag is what gets
      // an event noticed that was posted while the context was away.
      cs->pollFlag = 1;
      break;
    case 3:
      cs->nameCacheGeneration = g_nameCacheGeneration;
      break;
    case 4:
      // The VM goes: so do its user names and every cached resource instance.
      ReleaseUserNameTable();
      PurgeResourceCache(MakeNull(), MakeNull(), -1);
      break;
    default:
      break;
  }
}


void SetPendingInterrupt(int32_t code) {
  if (!g_contextState) return;
  g_contextState->pendingCode = code;
  // Code 0 withdraws the pending code but leaves a poll that was already requested.
  if (code) g_contextState->pollFlag = 1;
}

void RequestPoll() {
  if (g_contextState) g_contextState->pollFlag = 1;
}

void RegisterContextState() {
  // 0x1F has bits 0 to 4 set, one for each reason handled by ContextStateNotify.
  RegisterStaticBlock(reinterpret_cast<void**>(&g_contextState), sizeof(ContextState), StateNotify, 0x1F);
  RegisterStaticBlock(reinterpret_cast<void**>(ErrorNameSlotVariable()), sizeof(PSObject), nullptr, 0);
  SetSuperExecQuery(InSuperExec);
  SetPollRequestProc(RequestPoll);
  RegisterGCMarkProc(MarkContextRoots, nullptr);
  RegisterGCRootProc(MarkContextRoots, nullptr);
  // One context owns the local VM until the context package installs its hooks.
  SetSingleContextGCHooks();
}
