// The graphics state record, the per-context chain bookkeeping, the accessors other subsystems read it through, and the current-matrix functions.
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfer.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/transfertables.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/paths/derived.h"
#include "interp/paths/pathops.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"

// Accessors such as GetHalftoneID dereference this without a null test, so a state must be current
// before they run.
GState* g_gstate = nullptr;
GStateChain* g_gstateChain = nullptr;

namespace {

GStateHook g_hook = nullptr;
PSObject g_defaultProc{};  // the empty executable array

// Runs the procedure to completion; its error is raised again.
void RunProcedure(const PSObject& proc) {
  // The pending code is read and then cleared before the raise; left set, it would still be
  // pending after a caller had caught the error.
  if (ExecuteObject(proc) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// Needed after a change to the scaling or rotation part of the matrix, on which strokeCache
// depends. TranslateCTM skips it because a translation leaves that part alone, and RotateCTM puts
// the cleared word back.
inline void MatrixChanged() {
  UpdateGStateFontRefs(g_gstate, 2);
  g_gstate->strokeCache = 0;
}

}  // namespace

void SetGStateHook(GStateHook hook) { g_hook = hook; }

// Does nothing while no hook is set. The hook gets the address of hostWord, so it can rewrite the
// word in place.
void CallGStateHook(GState* state, int32_t delta) {
  if (g_hook) g_hook(&state->hostWord, delta);
}

// --- transfer and halftone accessors ------------------------------------------------------------

TransferRecord* GetRenderedTransfer() { return g_gstate->renderedTransfer; }

int32_t GetRenderedTransferID() {
  TransferRecord* t = g_gstate->renderedTransfer;
  return t ? static_cast<int32_t>(t->id) : -1;
}

TransferTables* GetRenderedTransferTables() {
  TransferRecord* t = g_gstate->renderedTransfer;
  return t ? t->tables : nullptr;
}

int32_t GetTransferAtOne() {
  TransferTables* t = GetRenderedTransferTables();
  // Entry 255 is the output for full input. A missing record, table set or gray table answers 255,
  // as an identity table would.
  return t && t->gray ? t->gray[255] : 255;
}

void DeviceDefaultMatrix(DeviceRecord* device, Matrix* out) { device->procs->defaultMatrix(device, out); }

void DeviceInitialClip(DeviceRecord* device, int32_t box[4]) { device->procs->initialClip(device, box); }

int32_t GetHalftoneID() {
  HalftoneRecord* h = g_gstate->halftone;
  return h ? static_cast<int32_t>(h->id) : -1;
}

const PSObject* GetHalftoneDict() {
  int32_t index = OperatorIndexByName(kOpSetGraphicsLevel2, "currenthalftone");
  if (index < 0) RaiseUndefined();
  // The operator has to run before g_gstate->halftone is read: when the state has no halftone, or
  // one without a dictionary, the operator installs a record that has one. The pointer returned
  // leads into that record and is good only while the record lives.
  OperatorHandlerAt(static_cast<uint32_t>(index))();
  PSObject d = PopOperand();
  if (ObjType(d) != PSObjectType::Dictionary) RaiseTypeCheck();
  HalftoneRecord* h = g_gstate->halftone;
  return h ? &h->dict : nullptr;
}

const PSObject* GetColorRenderingDict() {
  ColorRenderingRecord* r = g_gstate->colorRendering;
  return r ? &r->dict : nullptr;
}

void GetColorTransferProcs(PSObject* red, PSObject* green, PSObject* blue, PSObject* gray) {
  // This is the record with the procedures; renderedTransfer, which GetTransferAtOne reads, is a
  // separate pointer and may be null when this one is not.
  TransferRecord* t = g_gstate->transfer;
  *red = t ? t->red : g_defaultProc;
  *green = t ? t->green : g_defaultProc;
  *blue = t ? t->blue : g_defaultProc;
  *gray = t ? t->gray : g_defaultProc;
}

void GetBlackGeneration(PSObject* out) {
  TransferRecord* t = g_gstate->transfer;
  *out = t ? t->blackGeneration : g_defaultProc;
}

void GetUndercolorRemoval(PSObject* out) {
  TransferRecord* t = g_gstate->transfer;
  *out = t ? t->undercolorRemoval : g_defaultProc;
}

void GetHalftonePhase(int32_t* x, int32_t* y) {
  *x = g_gstate->halftonePhaseX;
  *y = g_gstate->halftonePhaseY;
}

PSObject DefaultProcedure() { return g_defaultProc; }

// --- procedure evaluation ---------------------------------------------------------------------------

void EvalProcOneToOne(const PSObject& proc, float x, float* out) {
  // The result is taken from the top of the stack, so the procedure must leave a number there; a
  // string raises typecheck.
  PushOperand(MakeReal(x));
  RunProcedure(proc);
  *out = PopNumber();
}

void EvalProcTwoToOne(const PSObject& proc, float x, float y, float* out) {
  PushOperand(MakeReal(x));
  // y ends on top, so for x = 1 and y = 0.25 the procedure sub gives 0.75.
  PushOperand(MakeReal(y));
  RunProcedure(proc);
  *out = PopNumber();
}

void EvalProcOneToN(const PSObject& proc, float x, int32_t n, float* out) {
  PushOperand(MakeReal(x));
  RunProcedure(proc);
  // The last result is on top, so the array fills from its end: after 0.1 0.2 0.3, out[2] gets 0.3
  // first and out[0] gets 0.1 last.
  for (int32_t i = n - 1; i >= 0; --i) out[i] = PopNumber();
}

// --- the current matrix --------------------------------------------------------------------------------

void SetCTM(const Matrix* m) {
  g_gstate->ctm = *m;
  MatrixChanged();
}

void ConcatCTM(const Matrix* m) {
  // The product overwrites its own right operand, so ConcatMatrices must allow its output to alias
  // an input.
  ConcatMatrices(m, &g_gstate->ctm, &g_gstate->ctm);
  MatrixChanged();
}

void TranslateCTM(float tx, float ty) {
  FloatPoint d;
  // Only tx and ty change, by the device-space image of the step. With the matrix [2 0 0 4 10 20],
  // a step of (1, 1) becomes (2, 4) and the translation becomes (12, 24).
  UserToDeviceDelta(tx, ty, &d);
  Matrix& m = g_gstate->ctm;
  m.tx = static_cast<float>(static_cast<double>(m.tx) + d.x);
  m.ty = static_cast<float>(static_cast<double>(m.ty) + d.y);
}

void ScaleCTM(float sx, float sy) {
  Matrix s;
  MakeScaleMatrix(sx, sy, &s);
  ConcatCTM(&s);
}

void RotateCTM(float degrees) {
  // ConcatCTM clears the cache word, so it is kept here and put back after the rotation.
  uint32_t kept = g_gstate->strokeCache;
  Matrix r;
  MakeRotateMatrix(degrees, &r);
  ConcatCTM(&r);
  g_gstate->strokeCache = kept;
}

void SetDefaultMatrix(const Matrix* m) { g_gstate->defaultMatrix = *m; }

void InitMatrixOperator() { SetCTM(&g_gstate->defaultMatrix); }

void UserToDevice(float x, float y, FloatPoint* out) { TransformPoint(x, y, &g_gstate->ctm, out); }

void UserToDeviceDelta(float dx, float dy, FloatPoint* out) { DTransformPoint(dx, dy, &g_gstate->ctm, out); }

void DeviceToUser(float x, float y, FloatPoint* out) { ITransformPoint(x, y, &g_gstate->ctm, out); }

void DeviceToUserDelta(float dx, float dy, FloatPoint* out) { IDTransformPoint(dx, dy, &g_gstate->ctm, out); }

void DTransformAndOffset(float dx, float dy, const Matrix* m, const FloatPoint* offset, FloatPoint* out) {
  FloatPoint d;
  // The translation of m plays no part. With scales 2 and 4, the delta (1, 1) and the offset (1,
  // 1) give (3, 5).
  DTransformPoint(dx, dy, m, &d);
  AddPoints(&d, offset, out);
}

// --- the clip -------------------------------------------------------------------------------------------

RegionList* GetClipRegion() {
  // The region hangs two references deep, path to holder to list; a null holder answers null.
  auto* holder = RefTo<RegionHolder>(g_gstate->clipPath.region);
  return holder ? RefTo<RegionList>(holder->region) : nullptr;
}

PathRecord* GetClipBBox() {
  // Called for its effect on the record: the caller gets the state's own clip path, not a copy.
  GetPathBBox(&g_gstate->clipPath);
  return &g_gstate->clipPath;
}

int32_t IsClipRectangular() {
  PathRecord* clip = &g_gstate->clipPath;
  if (IsPathEmpty(clip)) return 0;
  return IsRectangularPath(clip);
}

// Valid only when IsPathReference holds for p, since the record is read as a FlattenedPath without
// a check.
PathRecord* GetReferencedPath(PathRecord* p) { return &RefTo<FlattenedPath>(p->record)->source; }

int32_t GetFontStrokeInfo(const PSObject& font, float* strokeWidth) {
  PSObject paintType;
  // The type is tested as well as the value, so a PaintType of 2.0 is refused.
  if (ObjType(font) != PSObjectType::Dictionary ||
      !DictFindNoCheck(font, GraphicsName(GName::PaintType), &paintType) ||
      ObjType(paintType) != PSObjectType::Integer || ObjInt(paintType) != 2)
    return 0;
  PSObject width;
  // A StrokeWidth that is neither integer nor real counts as 0, like an absent one.
  float w = 0.0f;
  if (DictFindNoCheck(font, GraphicsName(GName::StrokeWidth), &width)) {
    if (ObjType(width) == PSObjectType::Integer) w = static_cast<float>(ObjInt(width));
    else if (ObjType(width) == PSObjectType::Real) w = ObjReal(width);
  }
  *strokeWidth = w;
  return 2;
}

// --- operators ----------------------------------------------------------------------------------------------

void CurrentMatrixOperator() { StoreMatrixAndPush(PopOperand(), g_gstate->ctm); }

void DefaultMatrixOperator() { StoreMatrixAndPush(PopOperand(), g_gstate->defaultMatrix); }

void SetMatrixOperator() {
  Matrix m;
  // The operand is popped into a local first, so an error in it leaves the current matrix
  // unchanged.
  PopMatrix(&m);
  SetCTM(&m);
}

void ConcatOperator() {
  Matrix m;
  PopMatrix(&m);
  ConcatCTM(&m);
}

void CurrentPointOperator() {
  // Must come first: it raises nocurrentpoint for an empty path. The point is kept in device
  // space, hence the inverse transform before the push.
  LoadCurrentPoint();
  FloatPoint p;
  DeviceToUser(g_gstate->currentPoint.x, g_gstate->currentPoint.y, &p);
  PushOperand(MakeReal(p.x));
  PushOperand(MakeReal(p.y));
}

void InitGStateAccessors(InitReason reason) {
  InitMatrixOps(reason);
  // The procedure is null from the reset until operators are registered, when the empty executable
  // array is allocated in the VM.
  if (reason == InitReason::ResetStatics) g_defaultProc = MakeNull();
  if (reason != InitReason::RegisterOperators) return;
  g_defaultProc = MakeArrayObj(0, 0, AllocIsGlobal(), g_allocStamp, true);
}
