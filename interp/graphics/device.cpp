// Device records and their 41 procedure slots: the default, null, forwarding and callback devices, installation in the graphics state and release.
#include "interp/graphics/device.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/color.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/gstate.h"
#include "interp/paths/clipping.h"
#include "interp/paths/painting.h"
#include "interp/graphics/transfer.h"
#include "interp/graphics/pages.h"
#include "interp/graphics/transfertables.h"
#include "interp/pdfdevice.h"
#include "interp/vm/vm.h"

namespace {

// --- the default (forwarding) slots ----------------------------------------------------------------

void IdentityMatrix(DeviceRecord*, Matrix* out) { *out = kIdentityMatrix; }
void NoOp(DeviceRecord*) {}
void UnitBox(DeviceRecord*, int32_t box[4]) { box[0] = 0, box[1] = 1, box[2] = 0, box[3] = 1; }
void* StaticHalftone(DeviceRecord*) { return DefaultScreen(); }
// With a target, the request goes to the target's own slot, so a chain of forwarders passes it
// down until a device answers it itself. Unbound, the screen is built here.
void* ForwardHalftoneCell(DeviceRecord* d, ScreenRequest* requests, int32_t count, int32_t components,
                          int32_t itemLimit, int32_t options) {
  if (d->target) return d->target->procs->makeHalftoneCell(d->target, requests, count, components, itemLimit, options);
  int32_t tooBig = 0;
  return BuildScreen(requests, count, components, itemLimit, options, &tooBig, nullptr);
}
void MapToZero(DeviceRecord*, const CIEParams*, const float*, const TransferTables*, const void*, uint32_t*,
               uint32_t* deviceColor) {
  *deviceColor = 0;
}
int32_t NoSeparation(DeviceRecord*, const uint8_t*, int32_t, CIEParams*, uint32_t*) { return 0; }
void TwoZeros(DeviceRecord*, int32_t* a, int32_t* b) { *a = *b = 0; }
// The hook runs before the block is freed, so the client can still reach the record through its
// data. The target's count is not touched here: ReleaseDevice read the target beforehand and
// lowers it.
DeviceRecord* FreeWithHook(DeviceRecord* d, int32_t) {
  if (d->hooks.free) d->hooks.free(d->hookData);
  VMFreeBlock(d);
  return nullptr;
}
void UninstallHook(DeviceRecord* d) {
  if (d->hooks.uninstall) d->hooks.uninstall(d->hookData);
}
void InstallHook(DeviceRecord* d) {
  if (d->hooks.install) d->hooks.install(d->hookData);
}
int32_t ReturnZero(DeviceRecord*) { return 0; }
DeviceRecord* ForwardDerived(DeviceRecord* d, DerivedDeviceRequest* r) {
  return d->target ? d->target->procs->makeDerived(d->target, r) : nullptr;
}
DeviceRecord* ForwardSub(DeviceRecord* d, const DeviceRect* rect) {
  return d->target ? d->target->procs->makeSubDevice(d->target, rect) : nullptr;
}
DeviceRecord* ForwardSubMatrix(DeviceRecord* d, const DeviceRect* rect, const Matrix* m) {
  return d->target ? d->target->procs->makeSubDeviceWithMatrix(d->target, rect, m) : nullptr;
}
DeviceRecord* BoundForwardingDevice(DeviceRecord* d) { return NewForwardingDevice(d); }
void EraseNothing(DeviceRecord*, uint32_t) {}
int32_t NoOutput(DeviceRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
DeviceRecord* ForwardFormCache(DeviceRecord* d, const DeviceRect* box) {
  return d->target ? d->target->procs->makeFormCache(d->target, box) : nullptr;
}
int32_t ForwardDrawForm(DeviceRecord* d, DeviceRecord* cache, RegionList* clip, const int32_t offset[2],
                        FormDrawWork* work) {
  return d->target ? d->target->procs->drawForm(d->target, cache, clip, offset, work) : 0;
}
int32_t NoFormDrawing(DeviceRecord*, DeviceRecord*, RegionList*, const int32_t*, FormDrawWork*) { return 0; }
// Slots 29 and 31 treat a missing target as fatal, where the other forwarding slots answer null or
// zero or do the work themselves.
int32_t Forward29(DeviceRecord* d, void* a, void* b) {
  if (!d->target) FatalSystemError(kFatalNoForwardTarget);
  return d->target->procs->slot29(d->target, a, b);
}
DeviceRecord* ForwardPatternCell(DeviceRecord* d, const PatternCellRequest* request) {
  return d->target ? d->target->procs->makePatternCell(d->target, request) : nullptr;
}
int32_t Forward31(DeviceRecord* d, void* a, void* b) {
  if (!d->target) FatalSystemError(kFatalNoForwardTarget);
  return d->target->procs->slot31(d->target, a, b);
}
// The old hooks and data are copied out before the new ones are stored, so one call can swap them
// and a later one put them back. With null hooks the call only queries, and data is ignored.
void SetAndGetHooks(DeviceRecord* d, const DeviceHooks* hooks, DeviceHooks* oldHooks, void* data, void** oldData) {
  if (oldHooks) *oldHooks = d->hooks;
  if (oldData) *oldData = d->hookData;
  if (hooks) {
    d->hooks = *hooks;
    d->hookData = data;
  }
}

// The table starts zeroed, so slots not assigned here stay null: 0, 1, 9, 25, 26, 27 and 39. A
// table copied from this one must fill them itself or leave them to callers that test for null.
DeviceProcs BuildDefaultProcs() {
  DeviceProcs p{};
  p.defaultMatrix = IdentityMatrix;
  p.slot3 = NoOp;
  p.initialClip = UnitBox;
  p.bounds = UnitBox;
  p.halftoneQuery = StaticHalftone;
  p.makeHalftoneCell = ForwardHalftoneCell;
  p.mapColor = MapToZero;
  p.separation = NoSeparation;
  p.twoIntegers = TwoZeros;
  p.free = FreeWithHook;
  p.uninstall = UninstallHook;
  p.install = InstallHook;
  p.acquire = ReturnZero;
  p.release = NoOp;
  p.makeDerived = ForwardDerived;
  p.makeSubDevice = ForwardSub;
  p.makeSubDeviceWithMatrix = ForwardSubMatrix;
  p.drawForm = ForwardDrawForm;
  p.nullVariant = BoundForwardingDevice;
  p.slot22 = NoOp;
  p.erasePage = EraseNothing;
  p.outputPage = NoOutput;
  p.makeFormCache = ForwardFormCache;
  p.slot29 = Forward29;
  p.makePatternCell = ForwardPatternCell;
  p.slot31 = Forward31;
  p.setHooks = SetAndGetHooks;
  p.query33 = p.query34 = p.query36 = p.query37 = p.query40 = ReturnZero;
  p.slot35 = p.slot38 = NoOp;
  return p;
}

// --- the callback device -------------------------------------------------------------------------------

[[noreturn]] void RunCallback(DeviceRecord* d) {
  // The downcast holds because only NewCallbackDevice hands out the table that leads here, and it
  // allocates a whole CallbackDevice.
  static_cast<CallbackDevice*>(d)->callback(d);
  // The callback must leave by raising an error. If it returns, the marking or output call has no
  // result to go on with, so the process stops here.
  FatalSystemError(kFatalCallbackReturned);
}
void CallbackMark(DeviceRecord* d, void*) { RunCallback(d); }
int32_t CallbackOutput(DeviceRecord* d, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  RunCallback(d);
}
DeviceRecord* NoDerived(DeviceRecord*, DerivedDeviceRequest*) { return nullptr; }
DeviceRecord* NoSub(DeviceRecord*, const DeviceRect*) { return nullptr; }
DeviceRecord* NoSubMatrix(DeviceRecord*, const DeviceRect*, const Matrix*) { return nullptr; }

// Free, install, uninstall and setHooks keep their defaults, so client hooks work on a callback
// device too. The three device-making slots answer null instead of looking for a target.
DeviceProcs BuildCallbackProcs() {
  DeviceProcs p = BuildDefaultProcs();
  p.mark = CallbackMark;
  p.outputPage = CallbackOutput;
  p.makeDerived = NoDerived;
  p.makeSubDevice = NoSub;
  p.makeSubDeviceWithMatrix = NoSubMatrix;
  return p;
}

// --- the null device -------------------------------------------------------------------------------------

DeviceRecord g_nullDevice{};

int32_t ZeroWord(DeviceRecord*) { return 0; }
void ZeroBox(DeviceRecord*, int32_t box[4]) { box[0] = box[1] = box[2] = box[3] = 0; }
void* NoHalftone(DeviceRecord*) { return nullptr; }
void* NoHalftoneCell(DeviceRecord*, ScreenRequest*, int32_t, int32_t, int32_t, int32_t) { return nullptr; }
// The null device is static storage, which VMFreeBlock must not be given. Its free slot therefore
// restores the count to one and hands the same record back.
DeviceRecord* KeepNullDevice(DeviceRecord* d, int32_t) {
  d->refCount = 1;
  return d;
}
// Asking the null device for its null variant gives the same pointer, so SetGStateDevice sees no
// change and skips the swap.
DeviceRecord* NullItself(DeviceRecord* d) { return d; }

// Built from zero, not from the default table, so slots 9 and 25 to 40 stay null along with mark.
// A slot added to the defaults does not appear here by itself.
DeviceProcs BuildNullProcs() {
  DeviceProcs p{};
  p.dataWord = ZeroWord;
  p.defaultMatrix = IdentityMatrix;
  p.slot3 = NoOp;
  p.initialClip = ZeroBox;
  p.bounds = ZeroBox;
  p.halftoneQuery = NoHalftone;
  p.makeHalftoneCell = NoHalftoneCell;
  p.mapColor = MapToZero;
  p.separation = NoSeparation;
  p.twoIntegers = TwoZeros;
  p.free = KeepNullDevice;
  p.uninstall = NoOp;
  p.install = NoOp;
  p.acquire = ReturnZero;
  p.release = NoOp;
  p.makeDerived = NoDerived;
  p.makeSubDevice = NoSub;
  p.makeSubDeviceWithMatrix = NoSubMatrix;
  p.drawForm = NoFormDrawing;
  p.nullVariant = NullItself;
  p.slot22 = NoOp;
  p.erasePage = EraseNothing;
  p.outputPage = NoOutput;
  return p;
}

const DeviceProcs kCallbackProcs = BuildCallbackProcs();
const DeviceProcs kNullProcs = BuildNullProcs();

int32_t g_bitmapCacheLimit = 0;

}  // namespace

// --- devices ---------------------------------------------------------------------------------------------

DeviceRecord* NullDevice() { return &g_nullDevice; }

// Made on first use, not as a static of this file: other files' tables start
// from it while their own statics are made, in an order no one sets.
const DeviceProcs* DefaultDeviceProcs() {
  // C++ builds a function-local static once, when control first reaches it, so whichever file asks
  // first gets a complete table, and later callers get the same address.
  static const DeviceProcs procs = BuildDefaultProcs();
  return &procs;
}

// Has nothing to build, because DefaultDeviceProcs makes its table at the first call.
void InitDeviceProcTables() {}

// The new device starts with a count of zero; whoever installs or keeps it adds the first
// reference. SetGStateDevice relies on that zero to recognise a fresh device.
DeviceRecord* NewForwardingDevice(DeviceRecord* target) {
  auto* d = static_cast<DeviceRecord*>(VMAllocOrLimit(1, sizeof(DeviceRecord)));
  d->procs = DefaultDeviceProcs();
  d->target = target;
  // These fields are copied once, so a later change in the target does not reach the forwarder.
  // Page state and hooks are not taken over.
  if (target) {
    d->kindWord = target->kindWord;
    d->deviceFlag = target->deviceFlag;
    d->showFlag = target->showFlag;
    d->colorModel = target->colorModel;
    d->quarterResolution = target->quarterResolution;
    // This reference keeps the target alive when the graphics state moves from it to the forwarder
    // and drops its own.
    AddDeviceRef(target);
  }
  return d;
}

DeviceRecord* NewUnboundForwardingDevice() { return NewForwardingDevice(nullptr); }

DeviceRecord* NewCallbackDevice(DeviceCallback callback) {
  auto* d = static_cast<CallbackDevice*>(VMAllocOrLimit(1, sizeof(CallbackDevice)));
  d->procs = &kCallbackProcs;
  d->callback = callback;
  return d;
}

void AddDeviceRef(DeviceRecord* d) {
  if (d) ++d->refCount;
}

// The test for zero keeps the unsigned count from wrapping round. It also means that a device
// nobody has referenced is not freed by a drop.
void DropDeviceRef(DeviceRecord* d) {
  if (d && d->refCount > 0 && --d->refCount == 0) ReleaseDevice(d);
}

void ReleaseDevice(DeviceRecord* d) {
  // A chain of forwarding devices is let go one at a time, never by recursion.
  while (d) {
    // Read the target now, since the free slot may give the record's memory back.
    DeviceRecord* target = d->target;
    if (d->pageState) FreePageDeviceState(d);
    if (d->pdfDevice) {
      PDFDevice* pdf = d->pdfDevice;
      // The record stops pointing at the PDF device before that is destroyed, so nothing finds it
      // through the record meanwhile.
      d->pdfDevice = nullptr;
      PDFClassDestroy(pdf);
    }
    d->procs->free(d, 0);
    // Going on to the target takes the place of recursion. With C bound to B and B to A, and A
    // counted twice, releasing C takes B from 1 to 0 and frees it, then A from 2 to 1, and the
    // loop ends.
    d = target && target->refCount > 0 && --target->refCount == 0 ? target : nullptr;
  }
}

void InstallAndSelect(DeviceRecord* d) {
  d->procs->install(d);
  PDFClassSelect(d);
}

void ClearAndUninstall(DeviceRecord* d) {
  PDFClassClearCurrent(d);
  d->procs->uninstall(d);
}

void SetGStateDevice(DeviceRecord* device) {
  GState* g = g_gstate;
  // A fresh device gets its page-device state after installation; one that
  // is already held keeps it.
  if (device->refCount == 0) device->pageState = nullptr;
  DeviceRecord* old = g->device;
  if (device != old) {
    ClearAndUninstall(old);
    // Count the new device before dropping the old. If the old one is a forwarder holding the only
    // reference to the new one, its release lowers that count from 2 to 1; in the other order it
    // would fall to 0 and the new device would be freed.
    AddDeviceRef(device);
    g->device = device;
    DropDeviceRef(old);
    InstallAndSelect(device);
  }
  // From here on the steps run even when the device was already installed, so setting the same
  // device again still resets colour, default matrix, current matrix and clip.
  InstallColor(UnshareColorRecord());
  Matrix m;
  device->procs->defaultMatrix(device, &m);
  // The default matrix must be stored first, because initmatrix sets the current matrix from it.
  SetDefaultMatrix(&m);
  InitMatrixOperator();
  InitClip();
}

void InstallCacheDevice(DeviceRecord* device) {
  GState* g = g_gstate;
  g->dashArray = MakeArrayObj(0, 0, true, 0);
  if (TransferRecord* t = g->renderedTransfer) {
    g->renderedTransfer = nullptr;
    ReleaseTransfer(t);
  }
  // Black is set before the flag that bars colour operators goes up, and before SetGStateDevice
  // installs the colour on the new device.
  SetGrayLevel(0.0f);
  g->flags |= kGSCacheDevice;
  SetGStateDevice(device);
}

// The current device chooses its own replacement: the default slot makes a new forwarder bound to
// it, so repeated calls lengthen the chain.
void NulldeviceOperator() {
  DeviceRecord* d = g_gstate->device;
  SetGStateDevice(d->procs->nullVariant(d));
}

int32_t HasPreparedGlyph(const void*) { return 0; }

void GetBitmapCacheStatus(int32_t* size, int32_t* limit) {
  *size = 0;
  *limit = g_bitmapCacheLimit;
}

void SetBitmapCacheLimit(int32_t bytes) { g_bitmapCacheLimit = bytes; }

int32_t FindDeviceFont(const PSObject&, const uint8_t*, int32_t) { return 0; }

void InitNullDevice(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  g_nullDevice = DeviceRecord{};
  g_nullDevice.procs = &kNullProcs;
  // A standing reference that no graphics state owns, so balanced adds and drops do not bring the
  // count to zero.
  g_nullDevice.refCount = 1;
  g_bitmapCacheLimit = 0;
  ResetTransferTables();
}

void InitDeviceModule() {
  InitDeviceProcTables();
  if (StartRegionModule() != 0) FatalSystemError(kFatalRegionStart);
}
