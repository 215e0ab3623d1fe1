// The graphics operator sets (kOpSetGraphics, kOpSetGraphicsLevel2, kOpSetGraphicsInternal): their handler tables in set order and their registration.
#include "interp/graphics/gopsets.h"

#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/image.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/transfer.h"
#include "interp/graphics/pages.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/paths/arcs.h"
#include "interp/paths/insideness.h"
#include "interp/paths/lineops.h"
#include "interp/paths/clipping.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/rectops.h"
#include "interp/paths/regions.h"
#include "interp/paths/upathops.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Slots in the set, not entries in the list below: kGraphicsHandlers names 67 operators for these
// 73 slots. As the largest of the three sizes, it also fixes the length of the scratch table in
// RegisterSet.
constexpr uint32_t kGraphicsSetSize = 73;
// Again counts slots: kGraphicsLevel2Handlers names 45 operators for 51. Adding a handler to the
// list does not change this number.
constexpr uint32_t kGraphicsLevel2SetSize = 51;
// This set has no handler list here; it is registered by size and code alone, with a null table.
constexpr uint32_t kGraphicsInternalSetSize = 2;

// kOpSetGraphics (language level 1), by name; the rest are clip, paint, halftone,
// transfer and page operators of later parts.
const NamedHandler kGraphicsHandlers[] = {
    {"arc", ArcOperator},
    {"arcn", ArcNOperator},
    {"arcto", ArcToOperator},
    {"charpath", CharPathOperator},
    {"clip", ClipOp},
    {"clippath", ClipPathOperator},
    {"closepath", ClosePathOperator},
    {"currentdash", CurrentDashOperator},
    {"currentlinecap", CurrentLineCapOperator},
    {"currentlinejoin", CurrentLineJoinOperator},
    {"currentlinewidth", CurrentLineWidthOperator},
    {"currentmiterlimit", CurrentMiterLimitOperator},
    {"curveto", CurveToOperator},
    {"eoclip", EoClipOp},
    {"eofill", EoFillOperator},
    {"fill", FillOperator},
    {"flattenpath", FlattenPathOperator},
    {"stroke", StrokeOperator},
    {"strokepath", StrokePathOperator},
    {"lineto", LineToOperator},
    {"moveto", MoveToOperator},
    {"pathbbox", PathBBoxOperator},
    {"pathforall", PathForAllOperator},
    {"rcurveto", RCurveToOperator},
    {"reversepath", ReversePathOperator},
    {"rlineto", RLineToOperator},
    {"rmoveto", RMoveToOperator},
    {"setdash", SetDashOperator},
    {"setlinecap", SetLineCapOperator},
    {"setlinejoin", SetLineJoinOperator},
    {"setlinewidth", SetLineWidthOperator},
    {"setmiterlimit", SetMiterLimitOperator},
    {"concat", ConcatOperator},
    {"concatmatrix", ConcatMatrixOperator},
    {"currentgray", CurrentGrayOperator},
    {"currenthsbcolor", CurrentHSBColorOperator},
    {"currentmatrix", CurrentMatrixOperator},
    {"currentpoint", CurrentPointOperator},
    {"currentrgbcolor", CurrentRGBColorOperator},
    {"defaultmatrix", DefaultMatrixOperator},
    {"dtransform", DTransformOperator},
    {"erasepage", ErasePageOperator},
    {"grestore", GRestoreOperator},
    {"grestoreall", GRestoreAllOperator},
    {"gsave", GSaveOperator},
    {"identmatrix", IdentMatrixOperator},
    {"idtransform", IDTransformOperator},
    {"initclip", InitClip},
    {"initgraphics", InitGraphicsOperator},
    {"initmatrix", InitMatrixOperator},
    {"invertmatrix", InvertMatrixOperator},
    {"itransform", ITransformOperator},
    {"matrix", MatrixOperator},
    {"newpath", NewPath},
    {"nulldevice", NulldeviceOperator},
    {"rotate", RotateOperator},
    {"scale", ScaleOperator},
    {"setgray", SetGrayOperator},
    {"sethsbcolor", SetHSBColorOperator},
    {"setmatrix", SetMatrixOperator},
    {"setrgbcolor", SetRGBColorOperator},
    {"transform", TransformOperator},
    {"translate", TranslateOperator},
    {"currenttransfer", CurrentTransferOperator},
    {"settransfer", SetTransferOperator},
    {"image", ImageOperator},
    {"imagemask", ImageMaskOperator},
};

// kOpSetGraphicsLevel2 (language level 2).
const NamedHandler kGraphicsLevel2Handlers[] = {
    {"arct", ArcTOperator},
    {"rectclip", RectClipOperator},
    {"rectfill", RectFillOperator},
    {"rectstroke", RectStrokeOperator},
    {"currentstrokeadjust", CurrentStrokeAdjustOperator},
    {"setbbox", SetBBoxOperator},
    {"setstrokeadjust", SetStrokeAdjustOperator},
    {"ucache", UCacheOperator},
    {"ucachestatus", UCacheStatusOperator},
    {"setucacheparams", SetUCacheParamsOperator},
    {"uappend", UAppendOperator},
    {"ufill", UFillOperator},
    {"ueofill", UEoFillOperator},
    {"ustroke", UStrokeOperator},
    {"ustrokepath", UStrokePathOperator},
    {"upath", UPathOperator},
    {"infill", InFillOperator},
    {"ineofill", InEoFillOperator},
    {"instroke", InStrokeOperator},
    {"inufill", InUFillOperator},
    {"inueofill", InUEoFillOperator},
    {"inustroke", InUStrokeOperator},
    {"currentcolor", CurrentColorOperator},
    {"currentcolorrendering", CurrentColorRenderingOperator},
    {"currentcolorspace", CurrentColorSpaceOperator},
    {"currentgstate", CurrentGStateOperator},
    {"currentoverprint", CurrentOverprintOperator},
    {"gstate", GStateOperator},
    {"setcolor", SetColorOperator},
    {"setcolorrendering", SetColorRenderingOperator},
    {"setcolorspace", SetColorSpaceOperator},
    {"setgstate", SetGStateOperator},
    {"setoverprint", SetOverprintOperator},
    {"currentcmykcolor", CurrentCMYKColorOperator},
    {"setcmykcolor", SetCMYKColorOperator},
    {"currentblackgeneration", CurrentBlackGenerationOperator},
    {"currentcolortransfer", CurrentColorTransferOperator},
    {"currentundercolorremoval", CurrentUndercolorRemovalOperator},
    {"setblackgeneration", SetBlackGenerationOperator},
    {"setcolortransfer", SetColorTransferOperator},
    {"setundercolorremoval", SetUndercolorRemovalOperator},
    {"colorimage", ColorImageOperator},
    {"execform", ExecFormOperator},
    {"makepattern", MakePatternOperator},
    {"setpattern", SetPatternOperator},
};

// Turns a list of name and handler pairs into a table indexed by operator position, then registers
// it under the set's code. N is deduced from the list and count is the number of slots, so the two
// may differ, as with 45 pairs for 51 slots. Count must not exceed kGraphicsSetSize, the length of
// the local table.
template <size_t N>
void RegisterSet(uint16_t code, const NamedHandler (&pairs)[N], uint32_t count) {
  OperatorHandler table[kGraphicsSetSize];
  // Keeps the scratch table long enough when a set grows: if another set became larger than
  // kGraphicsSetSize, the build would stop here instead of writing past the array.
  static_assert(kGraphicsLevel2SetSize <= kGraphicsSetSize && kGraphicsInternalSetSize <= kGraphicsSetSize);
  // Has to come before the registration, which receives no names: from there on a handler is known
  // only by its index in the table and the set code.
  BuildHandlerTable(code, pairs, N, table, count);
  RegisterOperatorSet(table, count, code);
}

}  // namespace

// Called once for each start-up reason and does different work for each: region statics at
// ResetStatics, the firstside operator at LateSetUp, and the name root, operator sets and initial
// gray at RegisterOperators. Any other reason passes through without effect.
void InitPageDeviceOps(InitReason reason) {
  if (reason == InitReason::ResetStatics) InitRegions();
  if (reason == InitReason::LateSetUp) {
    // statusdict's firstside is an operator of the image, so that every
    // context sees it; the page-device library binds its handler at start-up.
    BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict)));
    // The name is registered while statusdict is the current dictionary, which is why the call
    // sits between BeginDict and EndDict. The second function closes the dictionary when
    // registration raises an error, and the EndDict after the call does so on the normal path, so
    // the dictionary stack stays balanced either way.
    RunGuarded([] { RegisterOperatorByName("firstside", DefaultOperatorHandler); }, [] { EndDict(); });
    EndDict();
  }
  // Everything below belongs to RegisterOperators alone; work for another reason has to go above
  // this line.
  if (reason != InitReason::RegisterOperators) return;
  // Comes first because GraphicsName yields the null object, and IsGraphicsName yields false,
  // until the root has been fetched.
  FetchGraphicsRoot();
  RegisterGraphicsOperatorSets();
  // Starts with gray level 0, which is black, but only if a graphics state already exists to hold
  // it.
  if (g_gstate) SetGrayLevel(0.0f);
}

// Registers the level 1 set and the internal set unconditionally, and the level 2 set only when
// the VM format allows it.
void RegisterGraphicsOperatorSets() {
  RegisterSet(kOpSetGraphics, kGraphicsHandlers, kGraphicsSetSize);
  // The spot-function sampler comes with the halftones, the default page
  // device's installation with the page-device library.
  RegisterOperatorSet(nullptr, kGraphicsInternalSetSize, kOpSetGraphicsInternal);
  // With a language level of 1 the whole set is left out, so operators such as setcolor, execform
  // and makepattern get no handlers from here.
  if (g_vmFormat.languageLevel >= 2) RegisterSet(kOpSetGraphicsLevel2, kGraphicsLevel2Handlers, kGraphicsLevel2SetSize);
}
