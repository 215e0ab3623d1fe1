// Forms and patterns: execform with the form cache, makepattern and setpattern, pattern cells built on demand, their purge at restore and collection, and the user parameters MaxFormItem and MaxPatternItem.
#include "interp/graphics/forms.h"

#include <cmath>
#include <cstddef>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/arrays.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/operands.h"
#include "interp/paths/rectops.h"
#include "interp/paths/pathops.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

namespace {

// The head of the form list, newest first. An entry owns its dictionary links, its XUID array and
// its cached state.
FormCacheEntry* g_forms = nullptr;
// Holds finished patterns only: makepattern links a record after its last guarded step.
PatternImpl* g_patterns = nullptr;
int32_t g_directPaintings = 0;
// Incremented before use, so the first pattern gets id 1.
int32_t g_nextPatternId = 0;
VMNotifyRegistration* g_purge = nullptr;

// After a failed build the next ten attempts are skipped, each lowering the retry count by one,
// and the eleventh builds again.
constexpr int32_t kRetryCount = 10;

PSObject Key(GName n) { return GraphicsName(n); }

// The procedure run to completion; its error is raised again.
void RunProc(const PSObject& proc) {
  // The pending code is taken and cleared before it is raised, otherwise it would still be pending
  // after a handler had caught the error.
  if (ExecuteObject(proc) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// Reads exactly four numbers in the order left, bottom, right, top. It does not test for an empty
// or reversed box; makepattern does that itself.
void ReadBBox(const PSObject& dict, float out[4]) {
  PSObject a;
  RequireDictEntry(dict, Key(GName::BBox), &a);
  if (!IsArrayLike(a)) RaiseTypeCheck();
  if (ObjLength(a) != 4) RaiseRangeCheck();
  for (uint32_t i = 0; i < 4; ++i) {
    PSObject e;
    ArrayGet(a, i, &e);
    if (!IsNumber(e)) RaiseTypeCheck();
    out[i] = NumberValue(e);
  }
}

void ReadMatrixEntry(const PSObject& dict, Matrix* out) {
  PSObject a;
  RequireDictEntry(dict, Key(GName::Matrix), &a);
  ArrayToMatrix(a, out);
}

// The integers of an XUID (null and 0 without one); limitcheck without memory.
void ReadXUID(const PSObject& dict, int32_t** values, int32_t* count) {
  *values = nullptr;
  *count = 0;
  PSObject a;
  if (!LookupDictEntry(dict, Key(GName::XUID), &a)) return;
  if (!IsArrayLike(a)) RaiseTypeCheck();
  const uint32_t n = ObjLength(a);
  // The types are checked in a pass of their own before anything is allocated, so a typecheck
  // cannot leak the array. The caller owns the result and frees it with DefaultFree.
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(a, i, &e);
    if (!IsType(e, PSObjectType::Integer)) RaiseTypeCheck();
  }
  if (n == 0) return;
  auto* v = static_cast<int32_t*>(DefaultAllocZeroed(n * sizeof(int32_t)));
  if (!v) RaiseLimitCheck();
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(a, i, &e);
    v[i] = ObjInt(e);
  }
  *values = v;
  *count = static_cast<int32_t>(n);
}

// Two empty XUIDs do not match, so forms without one never share an entry.
bool SameXUID(const int32_t* a, int32_t na, const int32_t* b, int32_t nb) {
  if (na != nb || na == 0) return false;
  for (int32_t i = 0; i < na; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Adds what a nested form read and changed to the record of the form around it. The two tests come
// before the flags are merged: a child that read the font and then changed it has both flags set,
// and merging fontChanged first would hide that the read saw the outer font. A read after the
// parent's own change says nothing about the state the parent was entered with.
void MergeFormDependencies(FormDependencyRecord* parent, const FormDependencyRecord* child) {
  if (!parent->fontChanged && child->fontQueriedFirst) parent->fontQueriedFirst = 1;
  if (!parent->lineChanged && child->lineQueriedFirst) parent->lineQueriedFirst = 1;
  parent->fontQueried |= child->fontQueried;
  parent->fontChanged |= child->fontChanged;
  parent->lineQueried |= child->lineQueried;
  parent->lineChanged |= child->lineChanged;
}

// --- the form cache ---------------------------------------------------------------------------

void DropCached(FormCacheEntry* e) {
  // The pointer is cleared first, so the entry never refers to a state being torn down. The
  // references the copy holds are released before its memory is freed.
  if (GState* s = e->cached) {
    e->cached = nullptr;
    ReleaseGStateRecord(s);
    DefaultFree(s);
  }
}

// The entry must already be off the g_forms list, or never have been on it.
void FreeEntry(FormCacheEntry* e) {
  DropCached(e);
  while (FormDictLink* l = e->dicts) {
    e->dicts = l->next;
    DefaultFree(l);
  }
  DefaultFree(e->xuid);
  DefaultFree(e);
}

// Matches by reference and not by contents. Several dictionaries can lead to one entry, because
// forms with equal XUIDs share it.
FormCacheEntry* FindFormCacheEntry(const PSObject& dict) {
  for (FormCacheEntry* e = g_forms; e; e = e->next)
    for (FormDictLink* l = e->dicts; l; l = l->next)
      if (l->dict.value == dict.value) return e;
  return nullptr;
}

// Validates a form dictionary at its first execform and ties it to an entry, either a new one or
// the one that already has the same XUID. The box and matrix read here serve only as checks, since
// painting reads them again from the dictionary.
FormCacheEntry* AttachFormCacheEntry(const PSObject& dict) {
  PSObject v;
  RequireDictEntry(dict, Key(GName::FormType), &v);
  if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  if (ObjInt(v) != 1) RaiseRangeCheck();
  float bbox[4];
  ReadBBox(dict, bbox);
  Matrix m;
  ReadMatrixEntry(dict, &m);
  RequireProcedureEntry(dict, Key(GName::PaintProc), &v);
  int32_t* xuid;
  int32_t count;
  // Read last among the entries, because the array is owned from here on and an error raised by a
  // later check would leak it.
  ReadXUID(dict, &xuid, &count);
  FormCacheEntry* e = nullptr;
  if (xuid)
    for (FormCacheEntry* f = g_forms; f && !e; f = f->next)
      if (SameXUID(f->xuid, f->xuidCount, xuid, count)) e = f;
  const bool fresh = e == nullptr;
  if (fresh) {
    e = static_cast<FormCacheEntry*>(DefaultAllocZeroed(sizeof(FormCacheEntry)));
    if (!e) {
      DefaultFree(xuid);
      RaiseLimitCheck();
    }
    // A fresh entry takes over the XUID array; a shared entry already has an equal one, so the new
    // array is freed.
    e->xuid = xuid;
    e->xuidCount = count;
  } else {
    DefaultFree(xuid);
  }
  auto* link = static_cast<FormDictLink*>(DefaultAllocZeroed(sizeof(FormDictLink)));
  if (!link) {
    // The fresh entry is not on the list yet and can be freed directly. A shared entry stays as it
    // was.
    if (fresh) FreeEntry(e);
    RaiseLimitCheck();
  }
  link->dict = dict;
  link->next = e->dicts;
  e->dicts = link;
  if (fresh) {
    e->next = g_forms;
    g_forms = e;
  }
  // Reached only after the checks and allocations have succeeded, so a refused dictionary keeps
  // its access.
  ReduceDictAccess(dict, 1 | 4);
  return e;
}

// Runs the PaintProc under gsave with the form's matrix and clip; false with
// the error in *error when it failed.
bool RunFormPaintProc(const PSObject& dict, FormDependencyRecord* record, HandlerFrame* error) {
  // The record is made active for this run only. The previous one is put back after RunProtected,
  // and so on success and on error alike.
  FormDependencyRecord* previous = g_activeFormDependency;
  g_activeFormDependency = record;
  const int32_t outer = g_gstateChain->depth;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    GSave();
    Matrix m;
    ReadMatrixEntry(dict, &m);
    ConcatCTM(&m);
    float bbox[4];
    ReadBBox(dict, bbox);
    // The rectangle goes to rectclip as x, y, width and height: a BBox of 10 20 110 70 is pushed
    // as 10 20 100 50.
    PushReal(bbox[0]);
    PushReal(bbox[1]);
    PushReal(bbox[2] - bbox[0]);
    PushReal(bbox[3] - bbox[1]);
    RectClipOperator();
    PSObject proc;
    RequireProcedureEntry(dict, Key(GName::PaintProc), &proc);
    PushOperand(dict);
    const int32_t depth = g_gstateChain->depth;
    RunProc(proc);
    // A PaintProc must leave as many graphics states as it found; an unmatched gsave or grestore
    // raises undefinedresult.
    if (g_gstateChain->depth != depth) RaiseUndefinedResult();
  });
  // Brings the chain back to the depth before GSave, however many states an aborted PaintProc left
  // behind.
  RestoreGStateFrame(outer);
  g_activeFormDependency = previous;
  if (!ok) *error = f;
  return ok;
}

// The form's PDF device is the cache device's: the PaintProc may have ended
// it (the output's control operator destroys the current device's), so it
// is read from there, never kept across the PaintProc.
void AbortForm(DeviceRecord* cache) {
  PDFDevice* pdf = cache->pdfDevice;
  if (!pdf) return;
  PDFClassAbortForm(pdf);
  PDFClassDestroy(pdf);
  cache->pdfDevice = nullptr;
}

// Renders the form into a new cache device; false (with the error) when the
// PaintProc failed.
bool BuildFormCache(FormCacheEntry* e, const PSObject& dict, HandlerFrame* error) {
  // Returning true without e->cached is not an error: it tells execform to run the PaintProc
  // directly. That is the outcome while retry counts down, without a cache device, and when the
  // PDF output cannot place the form.
  DropCached(e);
  if (e->retry > 0) {
    --e->retry;
    return true;
  }
  const int32_t directAtStart = g_directPaintings;
  Matrix formMatrix, m;
  ReadMatrixEntry(dict, &formMatrix);
  // Form space goes through the form's own matrix first and then through the CTM to device space.
  ConcatMatrices(&formMatrix, GetCTMRef(), &m);
  float bbox[4];
  ReadBBox(dict, bbox);
  int32_t box[4];
  FormDeviceBox(bbox, &m, box);
  const int32_t outer = g_gstateChain->depth;
  GSave();
  DeviceRecord* device = g_gstate->device;
  DeviceRecord* cache = nullptr;
  // The box is ordered x0, x1, y0, y1, so this compares the vertical bounds. A form without height
  // gets no cache device.
  if (box[2] != box[3] && device->procs->makeFormCache) {
    const DeviceRect rect{box[0], box[1], box[2], box[3]};
    cache = device->procs->makeFormCache(device, &rect);
  }
  if (!cache) {
    GRestore();
    return true;
  }
  auto* copy = static_cast<GState*>(DefaultAllocZeroed(sizeof(GState)));
  if (!copy) {
    DropDeviceRef(cache);
    GRestore();
    RaiseLimitCheck();
  }
  // Tells the cleanup who holds the device. Until the state has taken its reference, the one from
  // makeFormCache must be dropped by hand; afterwards GRestore lets go of the device.
  bool installed = false, unplaceable = false;
  RunGuarded(
      [&] {
        if (g_pdfDeviceClass) {
          PDFDevice* pdf = PDFClassBeginForm(dict, &m);
          cache->pdfDevice = pdf;
          // The PDF output could not place what the cache holds: execform
          // draws the form by running its PaintProc, once.
          if (!pdf && PDFClassIsActive()) {
            unplaceable = true;
            return;
          }
        }
        // The CTM is carried across the change of device, so the form is rendered under the same
        // matrix as on the page. Execform later works out the drawing offset from this matrix.
        const Matrix saved = g_gstate->ctm;
        SetGStateDevice(cache);
        installed = true;
        DropDeviceRef(cache);
        SetCTM(&saved);
      },
      [&] {
        DefaultFree(copy);
        AbortForm(cache);
        if (!installed) DropDeviceRef(cache);
        GRestore();
      });
  // The cache device was never installed here, so its first reference is still ours to drop.
  if (unplaceable) {
    DefaultFree(copy);
    DropDeviceRef(cache);
    GRestore();
    return true;
  }
  // Copied while the cache device is current, which is how e->cached->device comes to be the
  // device that execform acquires and draws from.
  CopyGStateInto(copy, false);
  e->cached = copy;
  bool ok = true, aborted = false;
  RunGuarded(
      [&] {
        ok = RunFormPaintProc(dict, &e->dependency, error);
        const int32_t finish = ok ? cache->procs->outputPage(cache, 0, 0, 1, 0, 0, 0, 0) : 1;
        // A PaintProc error or a nonzero result from outputPage makes the rendering unusable.
        // AbortForm reads the cache device, so it runs before the cached copy is dropped and the
        // outer state restored. In the second case ok stays true and execform paints directly.
        if (!ok || g_directPaintings != directAtStart || finish != 0) {
          AbortForm(cache);
          aborted = true;
          DropCached(e);
          e->retry = kRetryCount;
        }
      },
      [&] {
        if (!aborted) AbortForm(cache);
        DropCached(e);
        RestoreGStateFrame(outer);
      });
  if (!aborted) {
    // Read again from the device, as the PaintProc may have ended it. Without a PDF device pdfForm
    // becomes null, and execform rebuilds the cache if the PDF output is active later.
    PDFDevice* pdf = cache->pdfDevice;
    e->pdfForm = pdf ? PDFClassEndForm(pdf, dict) : nullptr;
    if (pdf) {
      PDFClassDestroy(pdf);
      cache->pdfDevice = nullptr;
    }
  }
  RestoreGStateFrame(outer);
  return ok;
}

// --- patterns ---------------------------------------------------------------------------------------

void FreePatternImpl(PatternImpl* p) {
  DefaultFree(p->xuid);
  DefaultFree(p);
}

// Null for an id whose record has been purged, so callers treat such a dictionary as not being a
// pattern.
PatternImpl* PatternById(int32_t id) {
  for (PatternImpl* p = g_patterns; p; p = p->next)
    if (p->id == id) return p;
  return nullptr;
}

// The saved state of the pattern (element 1 of Implementation); false when none.
bool SavedPatternState(const PatternImpl* p, PSObject* out) {
  PSObject impl;
  if (!DictFind(p->dict, Key(GName::Implementation), &impl) || !IsArrayLike(impl) || ObjLength(impl) < 2)
    return false;
  ArrayGet(impl, 1, out);
  return IsExtended(*out, ExtSubtype::GState);
}

// The current state takes the saved state's contents, without the page
// device's deactivation that setgstate would bring.
void EnterSavedState(const PSObject& saved) {
  GState* body = RefTo<GState>(saved.value);
  GState* current = g_gstate;
  const bool changed = body->device != current->device;
  if (changed) ClearAndUninstall(current->device);
  // The link to the next state and the save mark belong to the place in the chain, not to the
  // contents, so they survive the copy. Overwriting next would cut the current state off from the
  // states below it.
  GState* next = current->next;
  const uint32_t mark = current->flags & kGSSaveMarked;
  // The old references go before the overwrite, while the state still names them, and the new ones
  // are added after it. The saved state keeps its own references in between.
  ReleaseGStateRefs(current);
  *current = *body;
  current->next = next;
  current->flags = (current->flags & ~kGSSaveMarked) | mark;
  AddGStateRefs(current);
  if (changed) InstallAndSelect(current->device);
}

// The saved state takes the current state's contents.
void StoreSavedState(const PSObject& saved) {
  // The currentgstate operator fills the gstate operand and leaves it on the stack, hence the pop.
  PushOperand(saved);
  RunGuarded([] { CurrentGStateOperator(); }, [] {});
  PopOperand();
}

// Puts the null device in place of the cell in the saved state, which is how a pattern without a
// cell is marked. The exchange goes through the current state, so it is enclosed in GSave and
// GRestore and the caller's state is unaffected.
void DetachPatternCellDevice(const PSObject& saved) {
  if (RefTo<GState>(saved.value)->device == NullDevice()) return;
  GSave();
  RunGuarded(
      [&] {
        EnterSavedState(saved);
        SetGStateDevice(NullDevice());
        StoreSavedState(saved);
      },
      [] { GRestore(); });
  GRestore();
}

// As AbortForm: the PDF device is read from the cell device.
void AbortPattern(DeviceRecord* cell) {
  PDFDevice* pdf = cell->pdfDevice;
  if (!pdf) return;
  PDFClassAbortPattern(pdf);
  PDFClassDestroy(pdf);
  cell->pdfDevice = nullptr;
}

// 0 done, 1 PaintProc error (in *error), 2 not run.
int32_t RunPatternPaintProc(PatternImpl* p, int32_t cell, HandlerFrame* error) {
  // The setup pushes operands before it calls anything that consumes them, so after an error the
  // stack is cut back to this depth.
  const uint32_t operands = StackDepth(g_operandStack);
  PSObject proc;
  // Looked up before inUse is set, as it can raise an error that would leave the flag set.
  RequireProcedureEntry(p->dict, Key(GName::PaintProc), &proc);
  // A pattern whose PaintProc paints with the pattern itself would recurse without end; the inner
  // call is refused with 2.
  if (p->inUse) return 2;
  p->inUse = 1;
  if (!cell) ++g_directPaintings;
  const int32_t outer = g_gstateChain->depth;
  HandlerFrame setup;
  const bool ready = RunProtected(setup, [&] {
    PushReal(p->bbox[0]);
    PushReal(p->bbox[1]);
    PushReal(std::fabs(p->bbox[2] - p->bbox[0]));
    PushReal(std::fabs(p->bbox[3] - p->bbox[1]));
    GSave();
    // An uncoloured pattern (PaintType 2) has no colour of its own, so its cell is painted in gray
    // 0.
    if (cell && p->paintType == 2) {
      SetGrayLevel(0.0f);
      g_gstate->flags |= kGSCacheDevice;
    }
    RectClipOperator();
    PushOperand(p->dict);
  });
  // For a cell, a setup error is not passed on: the result 2 says that the PaintProc never ran.
  if (!ready) {
    SetStackDepth(g_operandStack, operands);
    RestoreGStateFrame(outer);
    p->inUse = 0;
    if (cell) return 2;
    Reraise(setup);
  }
  const int32_t depth = g_gstateChain->depth;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    RunProc(proc);
    if (g_gstateChain->depth != depth) RaiseUndefinedResult();
  });
  RestoreGStateFrame(outer);
  p->inUse = 0;
  if (ok) return 0;
  *error = f;
  return 1;
}

// Makes a new cell device, paints the pattern into it and leaves it in the pattern's saved state.
// The old cell is detached first, so every return without success leaves the pattern with no cell.
// A failing PaintProc raises its error again.
void BuildPatternCell(PatternImpl* p, int32_t retryHint) {
  if (!p) FatalSystemError(kFatalNoPattern);
  for (;;) {
    PSObject saved;
    if (!SavedPatternState(p, &saved)) return;
    DetachPatternCellDevice(saved);
    if (p->retry > 0) {
      --p->retry;
      return;
    }
    DeviceRecord* device = g_gstate->device;
    if (p->deviceBox[2] == p->deviceBox[3] || !device->procs->makePatternCell) return;
    PatternCellRequest request{};
    request.matrix = &p->matrix;
    request.deviceBox = p->deviceBox;
    request.phaseX = RefTo<GState>(saved.value)->halftonePhaseX;
    request.phaseY = RefTo<GState>(saved.value)->halftonePhaseY;
    request.p = p->p;
    request.q = p->q;
    request.bboxOrigin = p->bboxOrigin;
    request.bboxSize = p->bboxSize;
    request.makepatternDevice = p->device;
    request.paintType = p->paintType;
    request.retryHint = retryHint;
    DeviceRecord* cell = device->procs->makePatternCell(device, &request);
    if (!cell) return;
    HandlerFrame begin;
    // The matrix m1 takes pattern space through the operand and makepattern's CTM, then back
    // through the inverse of its default matrix. An error here, such as a matrix that cannot be
    // inverted, drops the cell and returns without raising.
    if (!RunProtected(begin, [&] {
          Matrix d0, m1, inverseDefault, cellDefault;
          cell->procs->defaultMatrix(cell, &cellDefault);
          InvertMatrix(&cellDefault, &d0);
          InvertMatrix(&p->defaultMatrix, &inverseDefault);
          ConcatMatrices(&p->operand, &p->ctm, &m1);
          ConcatMatrices(&m1, &inverseDefault, &m1);
          cell->pdfDevice = g_pdfDeviceClass ? PDFClassBeginPattern(p->dict, &d0, &m1) : nullptr;
        })) {
      AbortPattern(cell);
      DropDeviceRef(cell);
      return;
    }
    // The record of a form being painted is set aside while the cell is built, so what the
    // pattern's PaintProc reads is not entered in it. Both the cleanup and the normal path put it
    // back.
    FormDependencyRecord* dependency = g_activeFormDependency;
    g_activeFormDependency = nullptr;
    const int32_t outer = g_gstateChain->depth;
    GSave();
    RunGuarded(
        [&] {
          EnterSavedState(saved);
          SetGStateDevice(cell);
          // From here the saved state refers to the cell as the current state does, so the
          // reference from makePatternCell can be dropped below.
          StoreSavedState(saved);
        },
        [&] {
          g_activeFormDependency = dependency;
          AbortPattern(cell);
          DropDeviceRef(cell);
          DetachPatternCellDevice(saved);
          GRestore();
        });
    DropDeviceRef(cell);
    const int32_t noted = g_directPaintings;
    HandlerFrame error;
    int32_t r = RunPatternPaintProc(p, 1, &error);
    g_activeFormDependency = dependency;
    // Only result 1 carries an error to raise; after result 2 the pattern simply has no cell.
    if (r != 0) {
      AbortPattern(cell);
      DetachPatternCellDevice(saved);
      RestoreGStateFrame(outer);
      if (r == 1) Reraise(error);
      return;
    }
    if (PDFDevice* pdf = cell->pdfDevice) {
      p->pdfPattern = PDFClassEndPattern(pdf, p->dict);
      PDFClassDestroy(pdf);
      cell->pdfDevice = nullptr;
    }
    const int32_t finish = cell->procs->outputPage(cell, 0, 0, 1, 0, 0, 0, 0);
    if (g_directPaintings != noted) {
      DetachPatternCellDevice(saved);
      p->retry = kRetryCount;
      RestoreGStateFrame(outer);
      return;
    }
    if (finish == 0) {
      RestoreGStateFrame(outer);
      return;
    }
    DetachPatternCellDevice(saved);
    RestoreGStateFrame(outer);
    // One more pass is allowed, with the device's result as its hint. If outputPage returns 3 on a
    // pass with hint 0, the cell is detached and requested again with hint 3. If that also ends
    // nonzero, the pattern goes without a cell for the next ten attempts.
    if (retryHint != 0) {
      p->retry = kRetryCount;
      return;
    }
    retryHint = finish;
  }
}

// Returns a pointer into the current colour record and not a copy, so it holds only until the
// colour changes. Callers ask again after anything that may have run PostScript code.
const PSObject* CurrentPatternDict() {
  const ColorRecord* c = g_gstate->color;
  if (!c || !c->space || !c->space->pattern || !IsType(c->pattern, PSObjectType::Dictionary)) return nullptr;
  return &c->pattern;
}

// --- purge -------------------------------------------------------------------------------------------

bool CachedStateReported(GState* s, const VMEvent* event) {
  // The objects are tested as local copies, so the cached state is not altered. Simple objects are
  // passed over, as they refer to nothing in the VM.
  PSObject objects[] = {s->font, s->rootFont, s->dashArray};
  for (PSObject& o : objects)
    if (IsComposite(o) && TrackHeldObject(&o, event)) return true;
  if (s->color && IsComposite(s->color->pattern)) {
    PSObject o = s->color->pattern;
    if (TrackHeldObject(&o, event)) return true;
  }
  if (s->color && s->color->space && IsComposite(s->color->space->spaceArray)) {
    PSObject o = s->color->space->spaceArray;
    if (TrackHeldObject(&o, event)) return true;
  }
  return false;
}

// Removes what refers to objects the event takes away. Both lists are walked through the address
// of the link, so an element can be taken out without tracking the one before it.
void PurgeFormsAndPatterns(VMEventReason, const VMEvent* event) {
  for (FormCacheEntry** pe = &g_forms; *pe;) {
    FormCacheEntry* e = *pe;
    for (FormDictLink** pl = &e->dicts; *pl;) {
      FormDictLink* l = *pl;
      if (TrackHeldObject(&l->dict, event)) {
        *pl = l->next;
        DefaultFree(l);
      } else {
        pl = &l->next;
      }
    }
    // Tested before the decision below, because losing the cached state can remove the reason for
    // keeping the entry.
    if (e->cached && CachedStateReported(e->cached, event)) DropCached(e);
    // An entry without dictionaries survives only with both an XUID and a rendering. A form
    // defined again after restore with the same XUID then attaches to it and can reuse the
    // rendering.
    if (!e->dicts && !(e->xuid && e->cached)) {
      *pe = e->next;
      FreeEntry(e);
    } else {
      pe = &e->next;
    }
  }
  for (PatternImpl** pp = &g_patterns; *pp;) {
    PatternImpl* p = *pp;
    if (TrackHeldObject(&p->dict, event)) {
      *pp = p->next;
      FreePatternImpl(p);
    } else {
      pp = &p->next;
    }
  }
}

// --- user parameters ----------------------------------------------------------------------------------

struct CacheItemParams {
  int32_t maxFormItem;
  int32_t maxPatternItem;
};
// CacheItemParams is laid over these two neighbouring fields of the chain, so moving them apart or
// swapping them must fail to compile.
static_assert(offsetof(GStateChain, maxPatternItem) == offsetof(GStateChain, maxFormItem) + sizeof(int32_t));
// Serves while there is no graphics state chain. The values equal the defaults in the parameter
// table and in InitCacheItemParams.
CacheItemParams g_fallbackItems{100000, 20000};

// The current context's, in the graphics statics.
CacheItemParams* Items() {
  return g_gstateChain ? reinterpret_cast<CacheItemParams*>(&g_gstateChain->maxFormItem) : &g_fallbackItems;
}

// Reads the parameter for op 0 and sets it otherwise. A negative value becomes 0 and a large one
// is cut to the system parameter: with MaxFormCache at 50000, a request for 80000 gives 50000. The
// value is written back so that the caller sees what was applied.
void CacheItemParamProc(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  CacheItemParams* items = Items();
  int32_t* cell = d->selector == 0 ? &items->maxPatternItem : &items->maxFormItem;
  if (op == 0) {
    value->integer = *cell;
    return;
  }
  int32_t v = value->integer < 0 ? 0 : value->integer;
  ParamValue limit{};
  const char* system = d->selector == 0 ? "MaxPatternCache" : "MaxFormCache";
  // If the system parameter cannot be read the limit is 0, and so the item size becomes 0.
  if (!GetParam("system", system, &limit)) limit.integer = 0;
  if (v > limit.integer) v = limit.integer;
  value->integer = v;
  // The new value is handed to the restore mechanism together with its cell instead of being
  // assigned here.
  AddRestoreAction(cell, &v, sizeof v, nullptr);
}

const ParamDescriptor kCacheItemParams[] = {
    {"MaxPatternItem", kParamInteger, 20000, nullptr, CacheItemParamProc, 0},
    {"MaxFormItem", kParamInteger, 100000, nullptr, CacheItemParamProc, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

}  // namespace

// --- operators -------------------------------------------------------------------------------------------

void FormDeviceBox(const float bbox[4], const Matrix* m, int32_t out[4]) {
  // All four corners are transformed, because under a rotation or skew any of them can be the
  // extreme one. The result is widened to whole pixels and ordered x0, x1, y0, y1: a box 0 0 10 20
  // scaled by 1.5 and moved 0.25 in x gives 0, 16, 0, 30.
  FloatPoint c[4];
  TransformPoint(bbox[0], bbox[1], m, &c[0]);
  TransformPoint(bbox[2], bbox[1], m, &c[1]);
  TransformPoint(bbox[2], bbox[3], m, &c[2]);
  TransformPoint(bbox[0], bbox[3], m, &c[3]);
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const FloatPoint& p : c) {
    x0 = p.x < x0 ? p.x : x0;
    x1 = p.x > x1 ? p.x : x1;
    y0 = p.y < y0 ? p.y : y0;
    y1 = p.y > y1 ? p.y : y1;
  }
  // Converting a NaN or an out-of-range float to an integer is undefined, so NaN becomes 0 and
  // large values stop at one thousand million either way.
  auto clampInt = [](float v) {
    if (!(v == v)) return 0;
    if (v > 1e9f) return 1000000000;
    if (v < -1e9f) return -1000000000;
    return static_cast<int32_t>(v);
  };
  out[0] = clampInt(std::floor(x0));
  out[1] = clampInt(std::ceil(x1));
  out[2] = clampInt(std::floor(y0));
  out[3] = clampInt(std::ceil(y1));
}

// Draws a form from its cached rendering when that still fits the current state, rebuilds the
// rendering when it does not, and runs the PaintProc directly when neither leads to a drawing.
void ExecFormOperator() {
  // The dictionary stays on the stack until it has been checked and attached, so an error in those
  // steps leaves the operand in place.
  const PSObject dict = TopOperand();
  if (!IsType(dict, PSObjectType::Dictionary)) RaiseTypeCheck();
  FormCacheEntry* e = FindFormCacheEntry(dict);
  if (!e) e = AttachFormCacheEntry(dict);
  if (!e) FatalSystemError(kFatalNoFormEntry);
  PopOperand();
  // The form is being painted already, so this call comes from within its own PaintProc. The flag
  // is cleared before the error so that the entry can be used again afterwards.
  if (e->inUse) {
    e->inUse = 0;
    RaiseLimitCheck();
  }
  if (IsPathEmpty(GetGStateClip())) {
    // Nothing reaches a glyph's bitmap; the PDF glyph takes what its
    // procedure's own clip shows, painted here without the form cache.
    if (!PDFGlyphKeepsOwnClip() || IsPathEmpty(GetPDFClip())) return;
    // A local record, so the one that belongs to the entry's cached rendering stays valid.
    FormDependencyRecord dependency{};
    HandlerFrame error;
    e->inUse = 1;
    const bool ok = RunFormPaintProc(dict, &dependency, &error);
    e->inUse = 0;
    if (!ok) Reraise(error);
    if (g_activeFormDependency) MergeFormDependencies(g_activeFormDependency, &dependency);
    return;
  }
  // The cached state is compared with the current one in the light of what the PaintProc was seen
  // to depend on. With the PDF output active a rendering without its PDF form does not count
  // either.
  bool rebuild = !e->cached || !GStatesEqual(e->cached, g_gstate, &e->dependency) ||
                 (PDFClassIsActive() && !e->pdfForm);
  bool tested = false, valid = false;
  DeviceRecord* cachedDevice = nullptr;
  if (!rebuild) {
    cachedDevice = e->cached->device;
    tested = true;
    // A successful acquire must be matched by one release, and valid records that one is owed.
    // Failure means the rendering can no longer be used, so it is built again.
    valid = cachedDevice->procs->acquire(cachedDevice) != 0;
    if (!valid) rebuild = true;
  }
  e->inUse = 1;
  bool drawn = false, paintFailed = false;
  HandlerFrame pending;
  HandlerFrame frame;
  // The result is not looked at: after an error in the cache steps drawn is still false and the
  // form is painted directly below. A failing PaintProc is different; its error is kept in pending
  // and raised once the device is released.
  RunProtected(frame, [&] {
    if (rebuild) {
      if (valid) cachedDevice->procs->release(cachedDevice);
      valid = tested = false;
      e->dependency = FormDependencyRecord{};
      if (!BuildFormCache(e, dict, &pending)) paintFailed = true;
    }
    if (!e->cached || paintFailed) return;
    if (!tested) {
      cachedDevice = e->cached->device;
      tested = true;
      valid = cachedDevice->procs->acquire(cachedDevice) != 0;
    }
    if (!valid) return;
    DeviceRecord* current = g_gstate->device;
    if (!current->procs->drawForm) return;
    // Each translation is cut to a whole pixel before subtracting, so the rendering moves by whole
    // pixels: 120.7 now against 100.2 at the build gives 120 - 100 = 20.
    int32_t offset[2] = {static_cast<int32_t>(g_gstate->ctm.tx) - static_cast<int32_t>(e->cached->ctm.tx),
                         static_cast<int32_t>(g_gstate->ctm.ty) - static_cast<int32_t>(e->cached->ctm.ty)};
    FormDrawWork work{};
    drawn = current->procs->drawForm(current, cachedDevice, GetClipRegion(), offset, &work) != 0;
    if (drawn && PDFClassIsActive()) {
      // Without its PDF form the cached rendering cannot be placed: draw it afresh.
      if (e->pdfForm) {
        PDFPaintOperands paint;
        ReadPDFPaintOperands(&paint);
        PDFExecForm(e->pdfForm, &paint);
      } else {
        drawn = false;
      }
    }
  });
  e->inUse = 0;
  if (valid) cachedDevice->procs->release(cachedDevice);
  if (paintFailed) Reraise(pending);
  if (!drawn) {
    e->dependency = FormDependencyRecord{};
    HandlerFrame error;
    if (!RunFormPaintProc(dict, &e->dependency, &error)) Reraise(error);
  }
  // A form painted inside another passes its dependencies outwards, since the outer rendering
  // contains the inner one. The second test keeps a record from being merged into itself.
  if (g_activeFormDependency && g_activeFormDependency != &e->dependency)
    MergeFormDependencies(g_activeFormDependency, &e->dependency);
}

void MakePatternOperator() {
  Matrix operand;
  PopMatrix(&operand);
  const PSObject dict = PopOperand();
  if (IsType(dict, PSObjectType::Null)) {
    PushOperand(dict);
    return;
  }
  if (!IsType(dict, PSObjectType::Dictionary)) RaiseTypeCheck();
  PSObject v;
  RequireDictEntry(dict, Key(GName::PatternType), &v);
  if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  if (ObjInt(v) != 1) RaiseRangeCheck();
  const int32_t paintType = RequireIntEntry(dict, Key(GName::PaintType), 1, 2);
  int32_t tilingType = RequireIntEntry(dict, Key(GName::TilingType), 1, 3);
  // Tiling type 3 is handled as type 1 throughout.
  if (tilingType == 3) tilingType = 1;
  float bbox[4];
  ReadBBox(dict, bbox);
  // Written as a negated comparison so that a NaN is refused along with an empty or reversed box.
  if (!(bbox[2] - bbox[0] > 0.0f) || !(bbox[3] - bbox[1] > 0.0f)) RaiseRangeCheck();
  float steps[2];
  const GName stepNames[2] = {GName::XStep, GName::YStep};
  for (int i = 0; i < 2; ++i) {
    RequireDictEntry(dict, Key(stepNames[i]), &v);
    if (!IsNumber(v)) RaiseTypeCheck();
    steps[i] = std::fabs(NumberValue(v));
    // The steps are divisors further down, so zero and NaN are refused here.
    if (steps[i] == 0.0f || !(steps[i] == steps[i])) RaiseRangeCheck();
  }
  RequireProcedureEntry(dict, Key(GName::PaintProc), &v);
  int32_t* xuid;
  int32_t xuidCount;
  ReadXUID(dict, &xuid, &xuidCount);
  auto* p = static_cast<PatternImpl*>(DefaultAllocZeroed(sizeof(PatternImpl)));
  if (!p) {
    DefaultFree(xuid);
    RaiseLimitCheck();
  }
  p->xuid = xuid;
  p->xuidCount = xuidCount;
  p->id = ++g_nextPatternId;
  AllocationModeScope local(false);
  PSObject copy, impl;
  RunGuarded(
      [&] {
        const bool hasImpl = DictFind(dict, Key(GName::Implementation), nullptr);
        // The copy gets room for one more key unless the dictionary already has an Implementation
        // to overwrite.
        CopyDictEnlarged(dict, hasImpl ? 0 : 1, &copy);
        NewArray(2, &impl);
        PSObject id = MakeInteger(p->id);
        ArrayPutNoAccessCheck(impl, 0, &id);
        PersistScratchRegion(&copy, &impl);
        PSObject key = Key(GName::Implementation);
        DictPut(copy, &key, &impl);
        SetDictPatternMark(copy);
        // Follows the DictPut, which still has to write to the copy.
        ReduceDictAccess(copy, 1 | 4);
        p->dict = copy;
        p->ctm = g_gstate->ctm;
        p->operand = operand;
        p->defaultMatrix = g_gstate->defaultMatrix;
        // The last step of this block, so its cleanup needs no GRestore, while the cleanup of the
        // next block does.
        GSave();
      },
      [&] { FreePatternImpl(p); });
  RunGuarded(
      [&] {
        ConcatCTM(&operand);
        FloatPoint P, Q;
        UserToDeviceDelta(steps[0], 0.0f, &P);
        UserToDeviceDelta(0.0f, steps[1], &Q);
        float* parts[4] = {&P.x, &P.y, &Q.x, &Q.y};
        for (float* c : parts) {
          // The step vectors become whole pixels so that cells meet without gaps. With a scale of
          // 1.3 and an XStep of 8 the step is 10.4 pixels: tiling type 1 rounds it to 10, type 2
          // goes away from zero to 11.
          if (tilingType == 1) *c = std::round(*c);
          else if (*c != std::floor(*c)) *c = *c > 0.0f ? std::ceil(*c) : std::floor(*c);
        }
        // The matrix is rebuilt from the adjusted steps: 10 pixels for a step of 8 gives a scale
        // of 1.25 in place of 1.3. The pattern is distorted slightly, and its origin moves to a
        // whole pixel.
        Matrix m{P.x / steps[0], P.y / steps[0], Q.x / steps[1], Q.y / steps[1], std::floor(g_gstate->ctm.tx),
                 std::floor(g_gstate->ctm.ty)};
        SetCTM(&m);
        if (tilingType == 1) {
          UserToDeviceDelta(steps[0], 0.0f, &P);
          UserToDeviceDelta(0.0f, steps[1], &Q);
          // Removes the rounding error left by dividing by the step and multiplying again, so the
          // steps are exact integers.
          for (float* c : parts) *c = std::floor(*c + 0.5f);
        }
        p->xStep = steps[0];
        p->yStep = steps[1];
        p->p = P;
        p->q = Q;
        UserToDeviceDelta(bbox[0], bbox[1], &p->bboxOrigin);
        UserToDeviceDelta(bbox[2] - bbox[0], bbox[3] - bbox[1], &p->bboxSize);
        for (int i = 0; i < 4; ++i) p->bbox[i] = bbox[i];
        if (tilingType == 1) {
          FloatPoint o;
          // Moves the pattern's origin by whole steps towards the device origin, which leaves the
          // tiling itself unchanged. With a scale of 1.25, a step of 8 (10 pixels) and tx at 57,
          // o.x is -45.6, i is -5 and tx becomes 7.
          DeviceToUser(0.0f, 0.0f, &o);
          const float i = std::trunc(o.x / steps[0]), j = std::trunc(o.y / steps[1]);
          m = g_gstate->ctm;
          m.tx += j * Q.x + i * P.x;
          m.ty += j * Q.y + i * P.y;
          SetCTM(&m);
        }
        p->matrix = g_gstate->ctm;
        p->tilingType = tilingType;
        p->paintType = paintType;
        FormDeviceBox(bbox, &p->matrix, p->deviceBox);
        // The state is saved with the null device, which marks the pattern as having no cell yet.
        SetGStateDevice(NullDevice());
        NewPath();
        GStateOperator();
      },
      [&] {
        GRestore();
        FreePatternImpl(p);
      });
  PSObject saved = PopOperand();
  ArrayPutNoAccessCheck(impl, 1, &saved);
  GRestore();
  // Linked only now, so the cleanups above could free the record without taking it off the list.
  p->next = g_patterns;
  g_patterns = p;
  // Read after GRestore, because until then the current device was the null device.
  p->device = g_gstate->device;
  PushOperand(copy);
}

void SetPatternOperator() {
  const PSObject space = g_gstate->color->space->spaceArray;
  PSObject first = MakeNull();
  if (IsArrayLike(space) && ObjLength(space) > 0) ArrayGet(space, 0, &first);
  // When the current space is not a Pattern space, it becomes the underlying space of a new one,
  // so an uncoloured pattern takes its colour components in the space that was current. The
  // pattern operands stay on the stack beneath the array until setcolor takes them.
  if (!IsGraphicsName(first, GName::Pattern)) {
    PSObject array;
    {
      AllocationModeScope local(false);
      NewArray(2, &array);
      PSObject name = Key(GName::Pattern);
      PSObject base = space;
      ArrayPutNoAccessCheck(array, 0, &name);
      ArrayPutNoAccessCheck(array, 1, &base);
    }
    PushOperand(array);
    SetColorSpaceOperator();
  }
  SetColorOperator();
}

void CheckPatternDict(const PSObject& dict) {
  if (!IsType(dict, PSObjectType::Dictionary) || !HasDictPatternMark(dict)) RaiseTypeCheck();
  PSObject impl, id;
  if (!DictFind(dict, Key(GName::Implementation), &impl) || !IsArrayLike(impl) || ObjLength(impl) != 2)
    RaiseTypeCheck();
  ArrayGet(impl, 0, &id);
  const PatternImpl* p = IsType(id, PSObjectType::Integer) ? PatternById(ObjInt(id)) : nullptr;
  // The record must point back at this very dictionary. A copy carries the same Implementation and
  // id but is refused.
  if (!p || p->dict.value != dict.value) RaiseTypeCheck();
}

// Never returns null: it raises undefined without an Implementation and typecheck when no record
// belongs to the dictionary.
PatternImpl* GetPatternImpl(const PSObject& dict) {
  PSObject impl, id;
  if (!DictFind(dict, Key(GName::Implementation), &impl)) RaiseUndefined();
  if (!IsArrayLike(impl) || ObjLength(impl) != 2) RaiseTypeCheck();
  ArrayGet(impl, 0, &id);
  // A dictionary that makepattern did not make has no record.
  PatternImpl* p = IsType(id, PSObjectType::Integer) ? PatternById(ObjInt(id)) : nullptr;
  if (!p || p->dict.value != dict.value) RaiseTypeCheck();
  return p;
}

// Returns the device without acquiring it, or null when the colour is no pattern or the pattern
// has no cell.
DeviceRecord* GetPatternCellDevice() {
  const PSObject* dict = CurrentPatternDict();
  if (!dict) return nullptr;
  PatternImpl* p = GetPatternImpl(*dict);
  PSObject saved;
  if (!p || !SavedPatternState(p, &saved)) return nullptr;
  DeviceRecord* d = RefTo<GState>(saved.value)->device;
  return d == NullDevice() ? nullptr : d;
}

// A device returned from here is acquired, and the caller must release it. A missing or unusable
// cell is built once; null means that this did not help either.
DeviceRecord* GetPatternCellDeviceForUse() {
  DeviceRecord* d = GetPatternCellDevice();
  if (d && d->procs->acquire(d)) {
    // While the PDF output is active a cell stands for its pattern resource:
    // one the output has discarded (or never made) is drawn again, unless the
    // pattern is painting its own cell.
    const PatternImpl* p = GetPatternImpl(*CurrentPatternDict());
    if (!PDFClassIsActive() || p->pdfPattern || p->inUse) return d;
    // Released before the rebuild, which detaches this device from the pattern.
    d->procs->release(d);
  }
  BuildCurrentPatternCell();
  d = GetPatternCellDevice();
  return d && d->procs->acquire(d) ? d : nullptr;
}

void BuildCurrentPatternCell() {
  const PSObject* dict = CurrentPatternDict();
  if (!dict) return;
  // Hint 0 allows BuildPatternCell its second pass.
  BuildPatternCell(GetPatternImpl(*dict), 0);
}

// Takes any colour record, not just the current one, and answers null where GetPatternImpl would
// raise an error.
void* GetColorPattern(const ColorRecord* c) {
  if (!c || !c->space || !c->space->pattern || !IsType(c->pattern, PSObjectType::Dictionary)) return nullptr;
  PSObject impl, id;
  if (!DictFind(c->pattern, Key(GName::Implementation), &impl) || !IsArrayLike(impl)) return nullptr;
  ArrayGet(impl, 0, &id);
  const PatternImpl* p = IsType(id, PSObjectType::Integer) ? PatternById(ObjInt(id)) : nullptr;
  return p ? p->pdfPattern : nullptr;
}

// The rendering itself is kept. While the PDF output is active, the missing reference makes the
// next execform rebuild it.
void ForgetPDFForm(void* reference) {
  for (FormCacheEntry* e = g_forms; e; e = e->next)
    if (e->pdfForm == reference) e->pdfForm = nullptr;
}

// Cells stay in place, but with the PDF output active GetPatternCellDeviceForUse draws such a
// pattern again.
void ForgetPDFPattern(void* reference) {
  for (PatternImpl* p = g_patterns; p; p = p->next)
    if (p->pdfPattern == reference) p->pdfPattern = nullptr;
}

int32_t FormCacheEntryCount() {
  int32_t n = 0;
  for (FormCacheEntry* e = g_forms; e; e = e->next) ++n;
  return n;
}

int32_t PatternImplCount() {
  int32_t n = 0;
  for (PatternImpl* p = g_patterns; p; p = p->next) ++n;
  return n;
}

void InitFormsAndPatterns(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_forms = nullptr;
    g_patterns = nullptr;
    g_directPaintings = 0;
    g_nextPatternId = 0;
    // The lists hold dictionary references outside the VM, so the purge must be registered before
    // the first form or pattern is recorded.
    g_purge = RegisterVMNotifyProc(PurgeFormsAndPatterns, 0xF);
    RegisterParams("user", nullptr, kCacheItemParams, nullptr);
  } else if (reason == InitReason::ShutDown) {
    UnregisterParams("user", kCacheItemParams);
  }
}

void InitCacheItemParams(InitReason reason) {
  // Sets the values in the chain itself, so it has to run once the chain exists; without one the
  // fallback pair serves.
  if (reason != InitReason::ResetStatics || !g_gstateChain) return;
  g_gstateChain->maxFormItem = 100000;
  g_gstateChain->maxPatternItem = 20000;
}
