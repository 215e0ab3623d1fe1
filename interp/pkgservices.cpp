// Services for packages: running PostScript from C, defining operators, and callbacks at restore.
#include "interp/pkgservices.h"

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/opsets.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// One link of the callback list. AddRestoreCallback allocates it, and nothing here frees it.
struct RestoreCallbackNode {
  RestoreCallbackNode* next;
  RestoreCallback proc;
  void* data;
};
// Head of the list. Null also tells AddRestoreCallback that the notify procedure is still to be
// registered.
RestoreCallbackNode* g_restoreCallbacks = nullptr;

void NotifyRestoreCallbacks(VMEventReason reason, const VMEvent* event) {
  // The next link is read after the callback returns, so a callback must leave its own node
  // intact. One that it adds goes in front and is not reached in this walk.
  for (RestoreCallbackNode* n = g_restoreCallbacks; n; n = n->next) n->proc(reason, event, n->data);
}

}  // namespace

// --- running PostScript from C ---------------------------------------------------------------

int32_t RunString(const char* text) { return ExecuteObject(MakeStringObject(text, true)); }

void ExecuteSystemName(uint32_t index) {
  // Without a root the table is a null object, which fails the array test below and ends as
  // undefined.
  PSObject table = g_globalRoot ? g_globalRoot->systemNameTable : MakeNull();
  if (!IsArrayLike(table) || index >= ObjLength(table)) RaiseUndefined();
  PSObject name;
  ArrayGetElement(table, index, &name);
  if (ObjType(name) != PSObjectType::Name) RaiseUndefined();
  // Changes the local copy only; the entry in the table keeps its attribute.
  SetExecutable(name, false);
  PSObject value;
  DictGet(g_globalRoot->systemDict, name, &value);
  // An executable operator is called directly, so an error it raises reaches the caller without
  // the second raise needed below.
  if (ObjType(value) == PSObjectType::Operator && IsExecutable(value)) {
    OperatorHandlerAt(LengthOrIndex(value.tag))();
    return;
  }
  if (ExecuteObject(value) != 0) {
    // Cleared before the raise, or the code would still be pending after the caller had caught the
    // error.
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// --- defining operators --------------------------------------------------------------------------

void DefineOperator(const char* text, OperatorHandler handler) { RegisterOperatorByName(text, handler); }

// --- VM events -----------------------------------------------------------------------------------

void AddRestoreCallback(RestoreCallback proc, void* data) {
  auto* n = static_cast<RestoreCallbackNode*>(VMAllocOrLimit(1, sizeof(RestoreCallbackNode)));
  // Taken before the insert, after which the list is no longer empty.
  bool first = g_restoreCallbacks == nullptr;
  n->proc = proc;
  n->data = data;
  n->next = g_restoreCallbacks;
  g_restoreCallbacks = n;
  if (first) RegisterVMNotifyProc(NotifyRestoreCallbacks, 15);
}

// With the head null, the next AddRestoreCallback registers the notify procedure again.
void ResetRestoreCallbacks() { g_restoreCallbacks = nullptr; }
