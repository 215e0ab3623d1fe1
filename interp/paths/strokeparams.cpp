// The snapshot of the line parameters that a stroke and the PDF output read, and the process-wide stroke diagonal correction.
#include "interp/paths/strokeparams.h"

#include "interp/access.h"
#include "interp/base/objects.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"

namespace {

float g_diagonalCorrection = 0.0f;
bool g_diagonalCorrectionSet = false;

}  // namespace

// Replaces only the device's own bits in the flags and keeps the rest, so it can be called on
// parameters already filled in. The graphics state must have a device.
void CopyDeviceStrokeWords(StrokeParams* params) {
  const DeviceRecord* d = g_gstate->device;
  uint32_t flags = params->flags & ~(kStrokeDevicePixelsMask | kStrokeGridMode);
  flags |= (static_cast<uint32_t>(d->deviceFlag) & 0x3u) << kStrokeDevicePixelsShift;
  if (d->gridMode & 0x1u) flags |= kStrokeGridMode;
  params->flags = flags;
  params->deviceWidening = d->fixedWidening;
  params->deviceWideningX = d->penExtentX;
  params->deviceWideningY = d->penExtentY;
}

void GetStrokeParams(StrokeParams* params) {
  if (g_activeFormDependency) NoteStrokeParamsQueried();
  const GState* g = g_gstate;
  params->matrix = g->ctm;
  // The inverse is written only for this class of matrix; otherwise params->inverse keeps its
  // earlier contents.
  if (ClassifyMatrix(&g->ctm) == 1) InvertMatrix(&g->ctm, &params->inverse);
  params->lineWidth = g->lineWidth;
  params->miterLimit = g->miterLimit;
  // Bits outside kStrokeOwnBits survive, so the caller's record must hold valid flags before the
  // call.
  uint32_t flags = params->flags & ~kStrokeOwnBits;
  flags |= (g->flags & kGSLineCapMask) >> kGSLineCapShift;
  flags |= ((g->flags & kGSLineJoinMask) >> kGSLineJoinShift) << kStrokeJoinShift;
  if (g->flags & kGSStrokeAdjust) flags |= kStrokeAdjust;
  params->flags = flags;
  CopyDeviceStrokeWords(params);
  const PSObject& dash = g->dashArray;
  bool isArray = ObjType(dash) == PSObjectType::Array || ObjType(dash) == PSObjectType::PackedArray;
  int32_t length = isArray ? static_cast<int32_t>(ObjLength(dash)) : 0;
  // Elements beyond kMaxDashElements are dropped without an error, and a dash object that is not
  // an array counts as no dashes.
  params->dashCount = length < kMaxDashElements ? length : kMaxDashElements;
  params->dashOffset = g->dashOffset;
  params->diagonalCorrection = GetStrokeDiagonalCorrection();
  // A solid line leaves params->dash as it was, so dashCount must be checked before reading it.
  if (params->dashCount == 0) return;
  for (int32_t i = 0; i < params->dashCount; ++i) {
    PSObject e;
    ArrayGet(dash, static_cast<uint32_t>(i), &e);
    NumberToReal(e, &params->dash[i]);
  }
}

void SetStrokeDiagonalCorrection(float value) {
  g_diagonalCorrection = value;
  g_diagonalCorrectionSet = true;
}

float GetStrokeDiagonalCorrection() {
  if (!g_diagonalCorrectionSet) {
    g_diagonalCorrection = 0.0f;
    g_diagonalCorrectionSet = true;
  }
  return g_diagonalCorrection;
}

// Clearing the set mark makes the next read start again from 0.
void ResetStrokeDiagonalCorrection() {
  g_diagonalCorrection = 0.0f;
  g_diagonalCorrectionSet = false;
}
