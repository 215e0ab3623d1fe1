// The graphics operator sets 513, 514 and 516: their handler tables in set order and their registration.
#include "interp/graphics/gopsets.h"

#include "interp/dicts.h"
#include "interp/errors.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/graphics/pages.h"
#include "interp/memory/vm.h"
#include "interp/memory/vmroot.h"
#include "interp/opsets.h"
#include "interp/packages.h"
#include "interp/standins.h"

namespace {

constexpr uint32_t kSet513Count = 73;
constexpr uint32_t kSet514Count = 51;
constexpr uint32_t kSet516Count = 2;

// Set 513 (language level 1), by name; the rest are path, paint, halftone,
// transfer and page operators of later parts.
const NamedHandler kGraphicsHandlers[] = {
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
};

// Set 514 (language level 2).
const NamedHandler kGraphics2Handlers[] = {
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
};

template <size_t N>
void RegisterSet(uint16_t code, const NamedHandler (&pairs)[N], uint32_t count) {
  OperatorHandler table[kSet513Count];
  static_assert(kSet514Count <= kSet513Count && kSet516Count <= kSet513Count);
  BuildHandlerTable(code, pairs, N, table, count);
  RegisterOperatorSet(table, count, code);
}

}  // namespace

void InitPageDeviceOps(int32_t reason) {
  if (reason == 0) InitRegions();
  if (reason == 2) {
    // statusdict's firstside is an operator of the image, so that every
    // context sees it; the page-device library binds its handler at start-up.
    BeginDict(LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::statusdict)));
    RunGuarded([] { RegisterOperatorByName("firstside", DefaultOperatorHandler); }, [] { EndDict(); });
    EndDict();
  }
  if (reason != 1) return;
  FetchGraphicsRoot();
  RegisterGraphicsOperatorSets();
  if (g_gstate) SetGrayLevel(0.0f);
}

void RegisterGraphicsOperatorSets() {
  RegisterSet(kOpSetGraphics, kGraphicsHandlers, kSet513Count);
  // The spot-function sampler comes with the halftones, the default page
  // device's installation with the page-device library.
  RegisterOperatorSet(nullptr, kSet516Count, kOpSetGraphicsInternal);
  if (g_vmFormat.languageLevel >= 2) RegisterSet(kOpSetGraphics2, kGraphics2Handlers, kSet514Count);
}
