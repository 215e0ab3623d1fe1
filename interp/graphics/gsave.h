// The chain of graphics states: gsave and grestore, the states save and restore mark, initgraphics, gstate objects, the form-cache comparison and the chain's part in collection and context switching.
#pragma once
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

struct GState;
struct GCState;

// What a form's procedure looked at of the state it inherited: two groups
// (font, line parameters) of three flags.
struct FormDependencyRecord {
  uint32_t fontQueried;
  uint32_t fontChanged;
  uint32_t fontQueriedFirst;  // queried before changed
  uint32_t lineQueried;
  uint32_t lineChanged;
  uint32_t lineQueriedFirst;
};
// The active record (null when none).
extern FormDependencyRecord* g_activeFormDependency;

// gsave: limitcheck for a state beyond kMaxGStateDepth.
void GSave();
// grestore; answers whether the device changed.
bool GRestore();
// The pop step of grestore, grestoreall, restore and context destruction.
bool RestoreGState(bool destroyAll, bool runBeginPage);
// The end of an internal frame (a glyph, form or pattern procedure, a
// device switch around one) that began at the given depth: the states
// above it go, the ones save marked included, so that the frame's device and
// matrix never outlive it. A save left open in the frame keeps a marked
// state on the chain all the same: each marked state taken off is pushed
// again as a marked copy of the state reached, for its restore to find.
void RestoreGStateFrame(int32_t depth);
void GSaveOperator();
void GRestoreOperator();
void GRestoreAllOperator();
void InitGraphicsOperator();
// The first state of a context.
void InitGraphicsState();

// gstate, currentgstate, setgstate.
void GStateOperator();
void CurrentGStateOperator();
void SetGStateOperator();
// Pops a gstate (typecheck otherwise, a null included) with the access bits
// asked (invalidaccess unless superexec); answers its body.
GState* PopGStateOperand(PSObject* out, uint32_t access);

// The current state into a record, references taken; the record's header
// word stays. With releaseOld the record's own references go first.
void CopyGStateInto(GState* target, bool releaseOld);
void ReleaseGStateRecord(GState* record);
void AddGStateRefs(GState* s);
void ReleaseGStateRefs(GState* s);
// The state refers to local-VM objects (a global copy may not hold it).
bool GStateHasLocalRefs(const GState* s);
// The form cache's test whether a form rendered under a may be reused under b.
bool GStatesEqual(const GState* a, const GState* b, const FormDependencyRecord* dependency);

// Notes in the active dependency record (fatal without one).
void NoteFontQueried();
void NoteFontChanged();
void NoteStrokeParamsQueried();
void NoteStrokeParamsChanged();
void NoteGStateRead();
void NoteGStateWritten();

// The graphics statics' notification: context created, destroyed, switched
// in and out.
void GraphicsStaticsNotify(StaticsReason reason);
// Marks what a state refers to.
void MarkGStateContents(const GState* s, GCState* state);

// Reason 0: the record pool, the chain as collector root and the gstate
// marking; reason 1: the save/restore and record-kind notifications; reason
// 3: every state is popped.
void InitGraphicsStateOps(InitReason reason);
