// The chain of graphics states: gsave and grestore, the states save and restore mark, initgraphics, gstate objects, the form-cache comparison and the chain's part in collection and context switching.
#include "interp/graphics/gsave.h"

#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/transfer.h"
#include "interp/graphics/pagehost.h"
#include "interp/graphics/pages.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/paths/clipping.h"
#include "interp/paths/pathops.h"
#include "interp/paths/upathops.h"
#include "interp/polyops.h"
#include "interp/stacks.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"

// Keeps a linked stack of reference-counted graphics states, with g_gstate as its top and next
// leading down. States are copied whole by structure assignment; AddGStateRefs then counts the
// shared records, and ReleaseGStateRefs gives them back before a state is freed or overwritten.
// GSave pushes such a copy, and RestoreGState is the common pop, which also tells the devices when
// the top's device changes. A plain pop replaces a state marked kGSSaveMarked instead of removing
// it, so callers that want it gone clear the flag first. The record pointed to here collects what
// a form reads and changes.
FormDependencyRecord* g_activeFormDependency = nullptr;

namespace {

constexpr uint16_t kGStateKindEvents = 0x3F;        // reasons 0 to 5
// SaveRestoreNotify treats a reason outside these three as fatal, so this mask and its switch must
// change together.
constexpr uint32_t kSaveRestoreEvents = (1u << static_cast<uint32_t>(VMEventReason::Saved)) |
                                        (1u << static_cast<uint32_t>(VMEventReason::RestoreBegins)) |
                                        (1u << static_cast<uint32_t>(VMEventReason::RestoreEnded));

RecordPool* g_pool = nullptr;

GState* AllocState() {
  if (!g_pool) RaiseLimitCheck();
  return static_cast<GState*>(g_pool->ops->Alloc(g_pool));
}

void FreeState(GState* s) { g_pool->ops->Free(g_pool, s); }

// The top is kept twice, in g_gstate and in the chain record; pushes and pops go through here to
// keep both in step.
void SetCurrent(GState* s) {
  g_gstate = s;
  if (g_gstateChain) g_gstateChain->current = s;
}

// Runs work; an error becomes the context's pending interrupt.
template <class Work>
void AsPendingInterrupt(Work&& work) {
  HandlerFrame f;
  // The caller goes on after a failure, so a page procedure or device install that raises cannot
  // leave a pop half done.
  if (!RunProtected(f, work)) SetPendingInterrupt(MapErrorCode(f.code, ErrorNameSlot()));
}

bool IsLocalObject(const PSObject& o) { return IsComposite(o) && !IsGlobalObj(o); }

bool TransferHasLocalRefs(const TransferRecord* t) {
  return t && (IsLocalObject(t->gray) || IsLocalObject(t->red) || IsLocalObject(t->green) ||
               IsLocalObject(t->blue) || IsLocalObject(t->undercolorRemoval) || IsLocalObject(t->blackGeneration));
}

void MarkTransfer(const TransferRecord* t, GCState* st) {
  if (!t) return;
  for (const PSObject* p : {&t->gray, &t->red, &t->green, &t->blue, &t->undercolorRemoval, &t->blackGeneration,
                            &t->defaultProc})
    GCMarkObject(st, *p);
}

// Compares type and value word only. Lengths are not looked at, so GStatesEqual checks the dash
// array's length itself.
bool SameKindAndValue(const PSObject& a, const PSObject& b) { return ObjType(a) == ObjType(b) && a.value == b.value; }

// The first flag sticks at 1. A query with no change before it gives 1, and a later change and
// query leave it 1; a change followed by the first query gives 0.
void NoteQueried(uint32_t* queried, const uint32_t* changed, uint32_t* first) {
  if (!g_activeFormDependency) FatalSystemError(kFatalNoDependency);
  *queried = 1;
  *first = (!*changed || *first == 1) ? 1 : 0;
}

void NoteChanged(uint32_t* changed) {
  if (!g_activeFormDependency) FatalSystemError(kFatalNoDependency);
  *changed = 1;
}

// --- notifications -----------------------------------------------------------------------------------

void SaveRestoreNotify(VMEventReason reason, const VMEvent* event) {
  GStateChain* chain = g_gstateChain;
  switch (reason) {
    case VMEventReason::Saved:
      GSave();
      // GSave clears the mark in its copy, so it is set afterwards; saveMarks counts these states
      // and must rise with each.
      g_gstate->flags |= kGSSaveMarked;
      ++chain->saveMarks;
      return;
    case VMEventReason::RestoreBegins: {
      uint32_t level = event->data;
      bool changed = false;
      // A restore to level 1 with saveMarks at 3 pops through two marked states and the unmarked
      // ones above them. The test on next keeps the bottom state.
      while (chain->saveMarks > level && g_gstate->next) {
        bool marked = (g_gstate->flags & kGSSaveMarked) != 0;
        // With the mark still set, RestoreGState would put a marked copy back and the save's state
        // would stay on the chain.
        g_gstate->flags &= ~kGSSaveMarked;
        // The last pop is the one that brings saveMarks down to level. Its page start waits for
        // RestoreEnded, while earlier pops start theirs at once, so changed need only tell of the
        // last pop.
        bool last = marked && chain->saveMarks == level + 1;
        changed = RestoreGState(false, !last);
        if (marked) --chain->saveMarks;
      }
      chain->restoreChangedDevice = changed ? 1 : 0;
      return;
    }
    case VMEventReason::RestoreEnded:
      if (chain->restoreChangedDevice) {
        chain->restoreChangedDevice = 0;
        AsPendingInterrupt([] { EnsureBeginPage(); });
      }
      return;
    default: FatalSystemError(kFatalVMReason);
  }
}

// A gstate object's body holds counted references, so they are given back when the record goes or
// is about to be overwritten, and taken again once new contents stand in it.
void GStateKindEvent(uint32_t, Ref record, VMEventReason reason) {
  auto* body = RefTo<GState>(record);
  switch (reason) {
    case VMEventReason::LevelDropped:
    case VMEventReason::LocalCollection:
    case VMEventReason::GlobalCollection:
    case VMEventReason::Destroyed:
    case VMEventReason::BeforeChange: ReleaseGStateRefs(body); return;
    case VMEventReason::AfterChange: AddGStateRefs(body); return;
    default: FatalSystemError(kFatalKindReason);
  }
}

void MarkChain(void*, GCState* st) {
  for (GState* s = g_gstate; s; s = s->next) MarkGStateContents(s, st);
  if (g_gstateChain)
    for (GState* s = g_gstateChain->savedState; s && s != g_gstate; s = s->next) MarkGStateContents(s, st);
}

void MarkGStateRecord(Ref record, GCState* st) { MarkGStateContents(RefTo<GState>(record), st); }

// copy of one gstate object into another.
void CopyGStateObject(const PSObject& source, const PSObject& destination) {
  if (IsGlobalObj(destination) && GStateHasLocalRefs(RefTo<GState>(source.value))) RaiseInvalidAccess();
  UpdateVMRecordStrict(source, destination);
}

}  // namespace

// --- references --------------------------------------------------------------------------------------------

void AddGStateRefs(GState* s) {
  // A structure copy duplicates pointers but not counts, so this runs after each such copy. It
  // must cover the same members as ReleaseGStateRefs: one counted on one side only would leak or
  // be freed while in use.
  AddPathRecordRefs(&s->path);
  AddPathRecordRefs(&s->clipPath);
  AddPathRecordRefs(&s->glyphClip);
  AddDeviceRef(s->device);
  if (s->halftone) ++s->halftone->refCount;
  if (s->renderedTransfer) ++s->renderedTransfer->refCount;
  if (s->transfer) ++s->transfer->refCount;
  if (s->colorRendering) ++s->colorRendering->refCount;
  AddColorRef(s->color);
  CallGStateHook(s, 1);
  UpdateGStateFontRefs(s, 0);
}

void ReleaseGStateRefs(GState* s) {
  ReleasePathContents(&s->path);
  ReleasePathContents(&s->clipPath);
  ReleasePathContents(&s->glyphClip);
  // From here on each pointer is cleared before its reference is dropped, so code run by a final
  // release finds no pointer to the dying record, and a repeated release skips it.
  if (HalftoneRecord* h = s->halftone) {
    s->halftone = nullptr;
    if (h->refCount > 0 && --h->refCount == 0) FreeHalftone(h);
  }
  if (DeviceRecord* d = s->device) {
    s->device = nullptr;
    DropDeviceRef(d);
  }
  for (TransferRecord** t : {&s->renderedTransfer, &s->transfer}) {
    if (TransferRecord* r = *t) {
      *t = nullptr;
      r->flags &= ~kTransferInstalled;
      ReleaseTransfer(r);
    }
  }
  if (ColorRenderingRecord* r = s->colorRendering) {
    s->colorRendering = nullptr;
    ReleaseColorRendering(r);
  }
  if (ColorRecord* c = s->color) {
    s->color = nullptr;
    ReleaseColorRecord(c, true);
  }
  CallGStateHook(s, -1);
  UpdateGStateFontRefs(s, 1);
}

void CopyGStateInto(GState* target, bool releaseOld) {
  if (releaseOld) ReleaseGStateRefs(target);
  // The assignment would overwrite the record's header, so it is carried across. The link and the
  // save mark are dropped because they describe a place on the chain, which a copy does not have.
  uint32_t header = target->vmHeader;
  *target = *g_gstate;
  target->vmHeader = header;
  target->next = nullptr;
  target->flags &= ~kGSSaveMarked;
  AddGStateRefs(target);
}

void ReleaseGStateRecord(GState* record) { ReleaseGStateRefs(record); }

bool GStateHasLocalRefs(const GState* s) {
  if (IsLocalObject(s->font) || IsLocalObject(s->rootFont) || IsLocalObject(s->dashArray)) return true;
  if (TransferHasLocalRefs(s->transfer) || TransferHasLocalRefs(s->renderedTransfer)) return true;
  // What else the state keeps: a global copy must not hold local objects of any kind.
  if (const ColorRecord* c = s->color) {
    if (IsLocalObject(c->pattern) || (c->space && IsLocalObject(c->space->spaceArray))) return true;
  }
  if (const HalftoneRecord* h = s->halftone) {
    if (IsLocalObject(h->dict)) return true;
    // The component count sits above the low byte of kindSize: 0x0402 gives 4. Without a component
    // array it is taken as 0.
    uint32_t n = h->components ? h->kindSize >> 8 : 0;
    for (uint32_t i = 0; i < n; ++i)
      if (IsLocalObject(h->components[i].spot) || IsLocalObject(h->components[i].transfer)) return true;
  }
  return s->colorRendering && IsLocalObject(s->colorRendering->dict);
}

void MarkGStateContents(const GState* s, GCState* st) {
  GCMarkObject(st, s->font);
  GCMarkObject(st, s->rootFont);
  GCMarkObject(st, s->dashArray);
  if (const ColorRecord* c = s->color) {
    GCMarkObject(st, c->pattern);
    if (c->space) GCMarkObject(st, c->space->spaceArray);
  }
  MarkTransfer(s->transfer, st);
  MarkTransfer(s->renderedTransfer, st);
  if (const HalftoneRecord* h = s->halftone) {
    // A halftone with a dictionary is marked through it alone; the components' procedures are
    // marked one by one only when there is none.
    if (ObjType(h->dict) != PSObjectType::Null) {
      GCMarkObject(st, h->dict);
    } else if (h->components) {
      uint32_t n = h->kindSize >> 8;
      for (uint32_t i = 0; i < n; ++i) {
        GCMarkObject(st, h->components[i].spot);
        GCMarkObject(st, h->components[i].transfer);
      }
    }
  }
  if (s->colorRendering) GCMarkObject(st, s->colorRendering->dict);
  // The page devices of the device and of the devices it forwards to.
  for (const DeviceRecord* d = s->device; d; d = d->target) {
    if (const PageDeviceState* p = d->pageState) {
      GCMarkObject(st, p->pageDict);
      GCMarkObject(st, p->beginPage);
      GCMarkObject(st, p->endPage);
    }
  }
}

// --- the chain -------------------------------------------------------------------------------------------

void GSave() {
  GStateChain* chain = g_gstateChain;
  // Checked before allocating, so a refused gsave leaves the chain as it was.
  if (chain->depth >= kMaxGStateDepth) RaiseLimitCheck();
  GState* copy = AllocState();
  *copy = *g_gstate;
  copy->next = g_gstate;
  copy->flags &= ~kGSSaveMarked;
  AddGStateRefs(copy);
  ++chain->depth;
  SetCurrent(copy);
}

bool RestoreGState(bool destroyAll, bool runBeginPage) {
  GStateChain* chain = g_gstateChain;
  GState* current = g_gstate;
  GState* below = current->next;
  DeviceRecord* device = current->device;
  if (!destroyAll && !below) return false;
  // A grestore at a save's state must leave a marked state for the matching restore. The state is
  // popped and a marked copy of the one below is pushed: with gray 0.25 below and 0.5 on top, the
  // new top has 0.25, and depth ends as it began.
  bool reGsave = (current->flags & kGSSaveMarked) && !destroyAll;
  if (reGsave && chain->saveMarks == 0) return false;
  bool changed = !below || below->device != device;
  if (changed) {
    // The page of an outgoing page device is finished (its EndPage).
    if (IsPageDevice(device)) AsPendingInterrupt([] { PageDevices()->deactivatePageDevice(); });
    // Done while current still holds its reference: ReleaseGStateRefs below may drop the last one
    // and free the device.
    ClearAndUninstall(device);
  }
  ReleaseGStateRefs(current);
  SetCurrent(below);
  FreeState(current);
  --chain->depth;
  if (!g_gstate) {
    if (destroyAll) return false;
    FatalSystemError(kFatalChainEmpty);
  }
  if (reGsave) {
    GSave();
    g_gstate->flags |= kGSSaveMarked;
  }
  if (!changed) return false;
  AsPendingInterrupt([&] {
    // One protected run covers both calls, so a failed install also skips the page start. The
    // answer is still true, as the device did change.
    InstallAndSelect(g_gstate->device);
    if (runBeginPage) EnsureBeginPage();
  });
  return true;
}

bool GRestore() { return RestoreGState(false, true); }

void RestoreGStateFrame(int32_t depth) {
  // A frame begun at depth 3 that does save and gsave ends at depth 5. Both states go, and one
  // marked copy of the state reached is pushed, leaving depth 4. saveMarks is untouched and still
  // matches the open save.
  int32_t marks = 0;
  while (g_gstateChain->depth > depth && g_gstate->next) {
    if (g_gstate->flags & kGSSaveMarked) {
      // Left set, the mark would make RestoreGState push a state again, and depth would never fall
      // to the target.
      g_gstate->flags &= ~kGSSaveMarked;
      ++marks;
    }
    RestoreGState(false, true);
  }
  // Never deeper than before: each marked state came off the chain.
  for (; marks > 0; --marks) {
    GSave();
    g_gstate->flags |= kGSSaveMarked;
  }
}

void GSaveOperator() { GSave(); }
void GRestoreOperator() { GRestore(); }

void GRestoreAllOperator() {
  // Unmarked states go until a marked one is on top; the call after the loop then resets that one
  // from the state below. With gray 0.2 under the save, 0.3 in its state and 0.4 above, the result
  // is 0.2. The bottom state stays, having none below.
  for (int32_t i = g_gstateChain->depth; i > 0 && !(g_gstate->flags & kGSSaveMarked); --i) RestoreGState(false, true);
  RestoreGState(false, true);
}

void InitGraphicsOperator() {
  GState* g = g_gstate;
  InitMatrixOperator();
  NewPath();
  InitClip();
  if (g_activeFormDependency) NoteStrokeParamsChanged();
  g->lineWidth = 1.0f;
  g->flags &= ~(kGSLineCapMask | kGSLineJoinMask);
  g->miterLimit = 10.0f;
  g->dashArray = MakeArrayObj(0, 0, true, 0);
  // The colour is blanked first, with no space at all; the gray level follows only once the
  // graphics root has been fetched, so a state can be initialised before that.
  ColorRecord* c = NewColorRecord();
  ColorSpaceRecord* s = c->space;
  s->kind = kSpaceNone;
  s->separation = s->indexed = s->pattern = 0;
  s->spaceArray = MakeNull();
  c->pattern = MakeNull();
  for (float& v : c->components) v = 0.0f;
  if (GraphicsRootFetched()) SetGrayLevel(0.0f);
  CallGStateHook(g, 0);
}

void InitGraphicsState() {
  GState* s = AllocState();
  *s = GState{};
  s->font = s->rootFont = s->dashArray = MakeNull();
  ResetPathRecord(&s->path);
  ResetPathRecord(&s->clipPath);
  ResetPathRecord(&s->glyphClip);
  s->flags = kGSStrokeAdjust | kGSArcAdjust;
  s->flatness = 1.0f;
  s->device = NullDevice();
  AddDeviceRef(s->device);
  DeviceDefaultMatrix(s->device, &s->defaultMatrix);
  g_gstateChain->depth = 1;
  SetCurrent(s);
  InitGraphicsOperator();
}

// --- gstate objects -----------------------------------------------------------------------------------------

GState* PopGStateOperand(PSObject* out, uint32_t access) {
  PSObject o = PopOperand();
  if (!IsExtended(o, ExtSubtype::GState)) RaiseTypeCheck();
  if ((o.tag & access) != access) CheckSuperExecAccess();
  if (out) *out = o;
  return RefTo<GState>(o.value);
}

void GStateOperator() {
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
  if (AllocIsGlobal() && GStateHasLocalRefs(g_gstate)) RaiseInvalidAccess();
  PSObject o;
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::GState), sizeof(GState), &o);
  // The body holds pointers: the VM's alignment must suit them.
  if (o.value % alignof(GState) != 0) FatalSystemError(kFatalGStateAlignment);
  CopyGStateInto(RefTo<GState>(o.value), false);
  if (g_activeFormDependency) NoteGStateRead();
  PushOperand(o);
}

void CurrentGStateOperator() {
  PSObject o;
  GState* body = PopGStateOperand(&o, kTagWrite);
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
  if (IsGlobalObj(o) && GStateHasLocalRefs(g_gstate)) RaiseInvalidAccess();
  // The new contents are put together in a local copy and written through the VM, so that an
  // enclosing restore can bring the old ones back. The pointer passed starts after the header
  // word.
  GState contents = *g_gstate;
  contents.vmHeader = body->vmHeader;
  contents.next = nullptr;
  contents.flags &= ~kGSSaveMarked;
  UpdateVMRecord(o.tag, o.value, reinterpret_cast<const uint8_t*>(&contents) + sizeof(uint32_t));
  AddGStateRefs(body);
  PushOperand(o);
  if (g_activeFormDependency) NoteGStateRead();
}

void SetGStateOperator() {
  GState* body = PopGStateOperand(nullptr, kTagRead);
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
  GState* current = g_gstate;
  bool changed = body->device != current->device;
  if (changed) {
    if (IsPageDevice(current->device)) AsPendingInterrupt([] { PageDevices()->deactivatePageDevice(); });
    ClearAndUninstall(current->device);
  }
  GState* next = current->next;
  // Gstate objects carry neither mark nor link, so the current state's own are kept. Losing them
  // would cut the chain or leave an open save without its state.
  uint32_t mark = current->flags & kGSSaveMarked;
  ReleaseGStateRefs(current);
  *current = *body;
  current->next = next;
  current->flags = (current->flags & ~kGSSaveMarked) | mark;
  AddGStateRefs(current);
  if (changed) {
    // Not wrapped as in RestoreGState: an install or page start that fails raises from setgstate
    // itself, with the new state already in place.
    InstallAndSelect(current->device);
    EnsureBeginPage();
  }
  if (g_activeFormDependency) NoteGStateWritten();
}

// --- the form cache ------------------------------------------------------------------------------------------

bool GStatesEqual(const GState* a, const GState* b, const FormDependencyRecord* dependency) {
  // The translation terms tx and ty are left out, so a form can be reused at another position.
  if (a->ctm.a != b->ctm.a || a->ctm.b != b->ctm.b || a->ctm.c != b->ctm.c || a->ctm.d != b->ctm.d) return false;
  if (dependency->fontQueriedFirst && (!SameKindAndValue(a->font, b->font) || !SameKindAndValue(a->rootFont, b->rootFont)))
    return false;
  if (!ColorsEqual(a->color, b->color)) return false;
  // Two different records match only when both carry the same dictionary; a halftone without one
  // equals nothing but itself.
  if (a->halftone != b->halftone) {
    if (!a->halftone || !b->halftone) return false;
    const PSObject& da = a->halftone->dict;
    const PSObject& db = b->halftone->dict;
    if (ObjType(da) == PSObjectType::Null || ObjType(db) == PSObjectType::Null || !SameKindAndValue(da, db)) return false;
  }
  if (!TransferRecordsEqual(a->transfer, b->transfer) ||
      !TransferRecordsEqual(a->renderedTransfer, b->renderedTransfer))
    return false;
  PSObject ra = a->colorRendering ? a->colorRendering->dict : MakeNull();
  PSObject rb = b->colorRendering ? b->colorRendering->dict : MakeNull();
  if (!SameKindAndValue(ra, rb)) return false;
  if (a->halftonePhaseX != b->halftonePhaseX || a->halftonePhaseY != b->halftonePhaseY) return false;
  if (dependency->lineQueried) {
    if (!SameKindAndValue(a->dashArray, b->dashArray) || ObjLength(a->dashArray) != ObjLength(b->dashArray) ||
        a->dashOffset != b->dashOffset || a->lineWidth != b->lineWidth || a->miterLimit != b->miterLimit ||
        ((a->flags ^ b->flags) & (kGSLineCapMask | kGSLineJoinMask)))
      return false;
  }
  // Exclusive or leaves a 1 where the two states differ, and the mask drops bits that do not
  // matter here, such as the save mark. Line cap and join belong to the line parameters above.
  constexpr uint32_t kCompared = kGSCacheDevice | kGSStrokeAdjust | kGSArcAdjust | kGSOverprint;
  return a->flatness == b->flatness && ((a->flags ^ b->flags) & kCompared) == 0 &&
         a->strokeReserved == b->strokeReserved && a->hostWord == b->hostWord;
}

void NoteFontQueried() {
  FormDependencyRecord* d = g_activeFormDependency;
  if (!d) FatalSystemError(kFatalNoDependency);
  NoteQueried(&d->fontQueried, &d->fontChanged, &d->fontQueriedFirst);
}
void NoteFontChanged() {
  if (!g_activeFormDependency) FatalSystemError(kFatalNoDependency);
  NoteChanged(&g_activeFormDependency->fontChanged);
}
void NoteStrokeParamsQueried() {
  FormDependencyRecord* d = g_activeFormDependency;
  if (!d) FatalSystemError(kFatalNoDependency);
  NoteQueried(&d->lineQueried, &d->lineChanged, &d->lineQueriedFirst);
}
void NoteStrokeParamsChanged() {
  if (!g_activeFormDependency) FatalSystemError(kFatalNoDependency);
  NoteChanged(&g_activeFormDependency->lineChanged);
}
void NoteGStateRead() {
  NoteFontQueried();
  NoteStrokeParamsQueried();
}
void NoteGStateWritten() {
  NoteFontChanged();
  NoteStrokeParamsChanged();
}

// --- context life ------------------------------------------------------------------------------------------------

void GraphicsStaticsNotify(StaticsReason reason) {
  GStateChain* chain = g_gstateChain;
  switch (reason) {
    case StaticsReason::New:
      chain->saveMarks = 0;
      InitGraphicsState();
      // The bottom state is marked but not counted in saveMarks. It stops the loop of grestoreall,
      // and with no state below it neither grestore nor restore takes it away.
      g_gstate->flags |= kGSSaveMarked;
      chain->savedDependency = nullptr;
      chain->beginPageDevice = nullptr;
      chain->inBeginPage = 0;
      g_activeFormDependency = nullptr;
      InitUserPathContext();
      InitHalftoneParams();
      InitCacheItemParams(InitReason::ResetStatics);
      return;
    case StaticsReason::Free:
      while (g_gstate) RestoreGState(true, false);
      chain->current = nullptr;
      return;
    case StaticsReason::SwitchedIn:
      SetCurrent(chain->savedState);
      g_activeFormDependency = chain->savedDependency;
      if (g_gstate) InstallAndSelect(g_gstate->device);
      return;
    case StaticsReason::SwitchedOut:
      chain->savedState = g_gstate;
      chain->savedDependency = g_activeFormDependency;
      if (g_gstate) {
        // The device is about to be cleared, so the transfer must not count as installed when the
        // state comes back.
        if (g_gstate->renderedTransfer) g_gstate->renderedTransfer->flags &= ~kTransferInstalled;
        ClearAndUninstall(g_gstate->device);
      }
      // Set directly and not through SetCurrent, so the chain record keeps its own current while
      // the context is switched out.
      g_gstate = nullptr;
      return;
    default: return;
  }
}

void InitGraphicsStateOps(InitReason reason) {
  switch (reason) {
    case InitReason::ResetStatics:
      g_gstate = nullptr;
      g_pool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(GState), 5, 2000, 0, 0);
      RegisterGCMarkProc(MarkChain, nullptr);
      SetGCGStateMarkProc(MarkGStateRecord);
      SetGStateCopyProc(CopyGStateObject);
      return;
    case InitReason::RegisterOperators:
      RegisterVMNotifyProc(SaveRestoreNotify, kSaveRestoreEvents);
      RegisterRecordKind(static_cast<uint8_t>(ExtSubtype::GState), GStateKindEvent, kGStateKindEvents);
      return;
    case InitReason::ShutDown:
      if (g_gstateChain)
        while (g_gstate) RestoreGState(true, false);
      return;
    default: return;
  }
}
