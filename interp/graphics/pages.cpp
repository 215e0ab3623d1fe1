// Page procedures of devices: the page-device state a device may carry, erasepage, BeginPage, the number of copies and the page-device hooks.
#include "interp/graphics/pages.h"

#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {
PageDeviceHooks g_hooks{};
}  // namespace

const PageDeviceHooks* GetPageDeviceHooks() { return &g_hooks; }

void SetPageDeviceConversionHooks(void* (*toODMDict)(const PSObject&), void (*pushPageDict)(void*, int32_t),
                                  int32_t (*pushErrorInfo)(void*, int32_t)) {
  g_hooks.toODMDict = toODMDict;
  g_hooks.pushPageDict = pushPageDict;
  g_hooks.pushErrorInfo = pushErrorInfo;
}

void SetMakeDeviceHook(void* (*makeDevice)(void*)) { g_hooks.makeDevice = makeDevice; }

void SetPageHookInfoHook(int32_t (*getPageHookInfo)(DeviceRecord*, int32_t*, int32_t*, int32_t*, int32_t*)) {
  g_hooks.getPageHookInfo = getPageHookInfo;
}

bool IsPageDevice(const DeviceRecord* d) { return d && d->pageState; }

void ErasePageOnDevice() {
  DeviceRecord* d = g_gstate->device;
  d->procs->erasePage(d, g_gstate->color->deviceColor);
  PDFErasePage();
}

void ErasePageOperator() {
  GSave();
  RunGuarded(
      [] {
        SetGrayLevel(1.0f);
        g_gstate->flags &= ~kGSOverprint;
        ErasePageOnDevice();
      },
      [] { GRestore(); });
  GRestore();
}

void RunBeginPage() {
  DeviceRecord* d = g_gstate->device;
  if (!IsPageDevice(d)) return;
  GStateChain* chain = g_gstateChain;
  chain->inBeginPage = 1;
  bool pdf = PDFClassIsActive() != 0;
  if (pdf) PDFEnterBeginPage();
  PushOperand(MakeInteger(chain->pageCount));
  if (ExecuteObject(d->pageState->beginPage) != 0) SetPendingInterrupt(0);
  if (pdf) PDFLeaveBeginPage();
  chain->inBeginPage = 0;
}

void EnsureBeginPage() {
  DeviceRecord* d = g_gstate->device;
  GStateChain* chain = g_gstateChain;
  if (!IsPageDevice(d) || chain->beginPageDevice == d) return;
  if (chain->inBeginPage) RaiseLimitCheck();
  chain->pageCount = 0;
  chain->beginPageDevice = d;
  RunBeginPage();
}

int32_t GetNumCopies() {
  DeviceRecord* d = g_gstate->device;
  if (IsPageDevice(d) && d->pageState->numCopies >= 0) return d->pageState->numCopies;
  PSObject copies;
  if (LookupName(GraphicsName(GName::copies), &copies) && ObjType(copies) == PSObjectType::Integer &&
      ObjInt(copies) >= 0)
    return ObjInt(copies);
  return 1;
}

void FreePageDeviceState(DeviceRecord* d) {
  if (g_gstateChain && g_gstateChain->beginPageDevice == d) g_gstateChain->beginPageDevice = nullptr;
  DefaultFree(d->pageState);
  d->pageState = nullptr;
}
