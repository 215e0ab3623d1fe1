// The line parameter operators: width, cap, join, miter limit, dash and stroke adjustment.
#include "interp/paths/lineops.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/operands.h"
#include "interp/paths/strokeparams.h"
#include "interp/stacks.h"
#include "interp/vm/scratch.h"

namespace {

// Moves the stroke parameters between the operand stack and the current graphics state. A setter
// pops and checks its operands before it writes a field, so a raised error leaves the old value in
// force. While g_activeFormDependency is set, the operators for width, cap, join, miter limit and
// dash also report changes and queries. Width and stroke adjustment zero strokeCache; the others
// leave it alone.
void NoteChanged() {
  if (g_activeFormDependency) NoteStrokeParamsChanged();
}
void NoteQueried() {
  if (g_activeFormDependency) NoteStrokeParamsQueried();
}

// setlinecap and setlinejoin: a cap or join, 0 to 2, into its field of the flags.
void SetLineStyle(uint32_t mask, uint32_t shift) {
  uint32_t v = PopUInt16();
  if (v > 2) RaiseRangeCheck();
  NoteChanged();
  // Cap and join share the flags word with other bits, so the mask clears just this field before
  // the shifted value goes in.
  g_gstate->flags = (g_gstate->flags & ~mask) | (v << shift);
}

// currentlinecap and currentlinejoin.
void PushLineStyle(uint32_t mask, uint32_t shift) {
  PushInteger(static_cast<int32_t>((g_gstate->flags & mask) >> shift));
  NoteQueried();
}

}  // namespace

void SetLineWidthOperator() {
  float w = PopNumber();
  // The sign is dropped, not refused: -2 is stored as 2.
  if (w < 0.0f) w = -w;
  NoteChanged();
  g_gstate->lineWidth = w;
  g_gstate->strokeCache = 0;
}

void CurrentLineWidthOperator() {
  NoteQueried();
  PushReal(g_gstate->lineWidth);
}

void SetLineCapOperator() { SetLineStyle(kGSLineCapMask, kGSLineCapShift); }
void CurrentLineCapOperator() { PushLineStyle(kGSLineCapMask, kGSLineCapShift); }
void SetLineJoinOperator() { SetLineStyle(kGSLineJoinMask, kGSLineJoinShift); }
void CurrentLineJoinOperator() { PushLineStyle(kGSLineJoinMask, kGSLineJoinShift); }

void SetMiterLimitOperator() {
  float m = PopNumber();
  // The negated test makes a NaN fail too; 1 is accepted and 0.99 raises rangecheck.
  if (!(m >= 1.0f)) RaiseRangeCheck();
  NoteChanged();
  g_gstate->miterLimit = m;
}

void CurrentMiterLimitOperator() {
  NoteQueried();
  PushReal(g_gstate->miterLimit);
}

void SetDashOperator() {
  NoteChanged();
  float offset = PopNumber();
  PSObject array;
  PopArray(&array);
  if (IsScratchObj(array)) PersistScratchRegion(&array, nullptr);
  uint32_t n = ObjLength(array);
  if (n > static_cast<uint32_t>(kMaxDashElements)) RaiseLimitCheck();
  bool allZero = true;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject e;
    ArrayGet(array, i, &e);
    float v;
    NumberToReal(e, &v);
    if (v < 0.0f) RaiseRangeCheck();
    if (v != 0.0f) allZero = false;
  }
  // An empty array is accepted and so is [0 3], but [0 0] has no length to advance by.
  if (n > 0 && allZero) RaiseRangeCheck();
  // Both fields are written only after the loop has passed every element.
  g_gstate->dashArray = array;
  g_gstate->dashOffset = offset;
}

void CurrentDashOperator() {
  NoteQueried();
  PushOperand(g_gstate->dashArray);
  PushReal(g_gstate->dashOffset);
}

void SetStrokeAdjustOperator() {
  bool on = PopBoolean();
  if (on) {
    g_gstate->flags |= kGSStrokeAdjust;
  } else {
    g_gstate->flags &= ~kGSStrokeAdjust;
  }
  g_gstate->strokeCache = 0;
}

void CurrentStrokeAdjustOperator() { PushBoolean((g_gstate->flags & kGSStrokeAdjust) != 0); }
