// The ODM state of a context: persistent dictionaries, the last input slot, the ring of carried PostScript objects and the working dictionaries of a request.
#include "interp/graphics/odm/odmstate.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/memory/heaps.h"

namespace {

struct StateStatics {
  ODMState* current;
  ODMState* all;
};
ODMStatics<StateStatics> g_states;

}  // namespace

ODMState* CurrentODMState() { return g_states->current; }

ODMState* EnsureODMState() {
  if (g_states->current) return g_states->current;
  Allocator* a = SystemAllocator();
  auto* s = static_cast<ODMState*>(a ? a->ops->AllocZeroed(a, 1, sizeof(ODMState)) : nullptr);
  if (!s) RaiseError(kErrLimitCheck);
  s->lastInSlot = -1;
  s->nextState = g_states->all;
  g_states->all = s;
  g_states->current = s;
  return s;
}

void SetCurrentODMState(ODMState* state) { g_states->current = state; }

ODMState* FirstODMState() { return g_states->all; }

ODMState* RequestState() {
  ODMState* s = g_states->current;
  if (!s) FatalSystemError(kODMFatalNull);
  return s;
}
