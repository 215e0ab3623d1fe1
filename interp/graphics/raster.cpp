// Raster devices: the host's page raster device, the derived devices and sub-devices it makes.
#include "interp/graphics/raster.h"

#include "interp/base/errors.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/forms.h"
#include "interp/memory/heaps.h"

namespace {

int32_t g_liveSubDevices[2] = {0, 0};  // made by slot 18, by slot 19

RasterDevice* AsRaster(DeviceRecord* d) { return static_cast<RasterDevice*>(d); }

// The matrix moved so that the raster's centre is the device origin.
void Recentre(Matrix* m, int32_t w, int32_t h) {
  m->tx = (m->a < 0.0f || m->c < 0.0f) ? static_cast<float>(w / 2) - m->tx : m->tx - static_cast<float>(w / 2);
  m->ty = (m->b < 0.0f || m->d < 0.0f) ? static_cast<float>((h + 1) / 2) - m->ty
                                       : m->ty - static_cast<float>((h + 1) / 2);
}

void SetRasterGeometry(RasterDevice* r, int32_t w, int32_t h) {
  r->width = w;
  r->height = h;
  r->box = DeviceRect{-(w / 2), (w + 1) / 2, -(h / 2), (h + 1) / 2};
}

int32_t AnswerOne(DeviceRecord*) { return 1; }
void RasterMatrix(DeviceRecord* d, Matrix* out) { *out = AsRaster(d)->defaultMatrix; }
void RasterBox(DeviceRecord* d, int32_t box[4]) {
  const DeviceRect& b = AsRaster(d)->box;
  box[0] = b.x0, box[1] = b.x1, box[2] = b.y0, box[3] = b.y1;
}
// Raster devices build their cells with the screen builder.
void* RasterCell(DeviceRecord*, ScreenRequest* requests, int32_t count, int32_t components, int32_t itemLimit,
                 int32_t options) {
  int32_t tooBig = 0;
  return BuildScreen(requests, count, components, itemLimit, options, &tooBig, nullptr);
}
int32_t RefuseAcquire(DeviceRecord*) { RaiseInvalidAccess(); }
void RefuseRelease(DeviceRecord*) { RaiseInvalidAccess(); }
int32_t RasterOutput(DeviceRecord* d, int32_t showpage, int32_t, int32_t copies, int32_t, int32_t, int32_t,
                     int32_t) {
  RasterDevice* r = AsRaster(d);
  return r->outputProc ? r->outputProc(showpage, copies, r->outputData) : 0;
}

DeviceRecord* FreeRaster(DeviceRecord* d, int32_t) {
  if (d->hooks.free) d->hooks.free(d->hookData);
  DefaultFree(d);
  return nullptr;
}
DeviceRecord* FreeDerived(DeviceRecord* d, int32_t flag) { return flag ? nullptr : FreeRaster(d, flag); }

// Sub-devices count their users.
void FreeSub(RasterDevice* r) {
  --g_liveSubDevices[r->madeBySlot18 ? 0 : 1];
  DefaultFree(r);
}
int32_t AcquireSub(DeviceRecord* d) {
  ++AsRaster(d)->subRefCount;
  return 1;
}
void ReleaseSub(DeviceRecord* d) {
  RasterDevice* r = AsRaster(d);
  if (r->subRefCount > 0 && --r->subRefCount == 0) FreeSub(r);
}
DeviceRecord* FreeSubSlot(DeviceRecord* d, int32_t) {
  ReleaseSub(d);
  return nullptr;
}
void RefuseErase(DeviceRecord*, uint32_t) { RaiseInvalidAccess(); }
int32_t SubOutput(DeviceRecord*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

RasterDevice* NewRasterRecord(const DeviceProcs* procs, uint32_t value) {
  auto* r = static_cast<RasterDevice*>(DefaultAllocZeroed(sizeof(RasterDevice)));
  if (!r) return nullptr;
  r->procs = procs;
  r->kindWord = 8192;
  r->showFlag = 1;
  r->rasterValue = value;
  return r;
}

// A derived or sub-device renders the colorants of the device it came from.
RasterDevice* NewRasterRecordOf(const DeviceProcs* procs, const DeviceRecord* parent) {
  RasterDevice* r = NewRasterRecord(procs, parent->rasterValue);
  if (!r) return nullptr;
  r->colorModel = parent->colorModel;
  r->quarterResolution = parent->quarterResolution;
  return r;
}

DeviceRecord* MakeDerived(DeviceRecord* d, DerivedDeviceRequest* request);
DeviceRecord* MakeSub(DeviceRecord* d, const DeviceRect* rect);
DeviceRecord* MakeSubWithMatrix(DeviceRecord* d, const DeviceRect* rect, const Matrix* m);

DeviceRecord* MakeFormCache(DeviceRecord* d, const DeviceRect* box);
DeviceRecord* MakePatternCell(DeviceRecord* d, const PatternCellRequest* request);
// The raster keeps no pixels: a cached form is placed by the PDF output.
int32_t DrawCachedForm(DeviceRecord*, DeviceRecord*, RegionList*, const int32_t*, FormDrawWork*) { return 1; }

DeviceProcs BuildRasterProcs() {
  DeviceProcs p = *DefaultDeviceProcs();
  p.dataWord = AnswerOne;
  p.defaultMatrix = RasterMatrix;
  p.initialClip = RasterBox;
  p.bounds = RasterBox;
  p.makeHalftoneCell = RasterCell;
  p.free = FreeRaster;
  p.acquire = RefuseAcquire;
  p.release = RefuseRelease;
  p.makeDerived = MakeDerived;
  p.makeSubDevice = MakeSub;
  p.makeSubDeviceWithMatrix = MakeSubWithMatrix;
  p.outputPage = RasterOutput;
  p.makeFormCache = MakeFormCache;
  p.makePatternCell = MakePatternCell;
  p.drawForm = DrawCachedForm;
  return p;
}
DeviceProcs BuildDerivedProcs() {
  DeviceProcs p = BuildRasterProcs();
  p.free = FreeDerived;
  return p;
}
DeviceProcs BuildSubProcs() {
  DeviceProcs p = BuildRasterProcs();
  p.acquire = AcquireSub;
  p.release = ReleaseSub;
  p.erasePage = RefuseErase;
  p.outputPage = SubOutput;
  p.free = FreeSubSlot;
  return p;
}

const DeviceProcs kRasterProcs = BuildRasterProcs();
const DeviceProcs kDerivedProcs = BuildDerivedProcs();
const DeviceProcs kSubProcs = BuildSubProcs();

// A glyph cache's matrix already places the glyph's box on the bitmap's
// pixels (0, 0) to (width, height), whichever way its axes run: the box is
// moved by half the bitmap so that it lies on the device box. (The page
// device's re-centring reads a flipped axis's translation from the far
// edge, which would put a flipped glyph beside its own box.)
DeviceRecord* MakeDerived(DeviceRecord* d, DerivedDeviceRequest* request) {
  if (request->width <= 0 || request->height <= 0) return nullptr;
  RasterDevice* r = NewRasterRecordOf(&kDerivedProcs, d);
  if (!r) return nullptr;
  r->defaultMatrix = request->matrix;
  r->defaultMatrix.tx -= static_cast<float>(request->width / 2);
  r->defaultMatrix.ty -= static_cast<float>(request->height / 2);
  SetRasterGeometry(r, request->width, request->height);
  return r;
}

RasterDevice* NewSubDevice(DeviceRecord* parent, const DeviceRect* rect, int32_t slot) {
  int32_t w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
  if (w <= 0 || h <= 0) return nullptr;
  RasterDevice* r = NewRasterRecordOf(&kSubProcs, parent);
  if (!r) return nullptr;
  SetRasterGeometry(r, w, h);
  r->refCount = 1;
  r->subRefCount = 1;
  (slot == 18 ? r->madeBySlot18 : r->madeBySlot19) = 1;
  ++g_liveSubDevices[slot == 18 ? 0 : 1];
  return r;
}

DeviceRecord* MakeSub(DeviceRecord* d, const DeviceRect* rect) {
  RasterDevice* r = NewSubDevice(d, rect, 18);
  if (!r) return nullptr;
  r->defaultMatrix = AsRaster(d)->defaultMatrix;
  r->defaultMatrix.tx -= static_cast<float>(rect->x0);
  r->defaultMatrix.ty -= static_cast<float>(rect->y0);
  Recentre(&r->defaultMatrix, r->width, r->height);
  return r;
}

DeviceRecord* MakeSubWithMatrix(DeviceRecord* d, const DeviceRect* rect, const Matrix* m) {
  RasterDevice* r = NewSubDevice(d, rect, 19);
  if (!r) return nullptr;
  r->defaultMatrix = *m;
  return r;
}

// A form cache keeps its parent's device space, clipped to the form's
// device box: the form is drawn where it will be placed (the raster keeps
// no pixels, the PDF output places the form). Cells are sub-devices of
// their device box.
DeviceRecord* MakeFormCache(DeviceRecord* d, const DeviceRect* box) {
  RasterDevice* r = NewSubDevice(d, box, 18);
  if (!r) return nullptr;
  r->defaultMatrix = AsRaster(d)->defaultMatrix;
  r->box = *box;
  return r;
}

// A pattern cell's space is the pattern's, moved so that the cell's device
// box lies on the cell device's box.
DeviceRecord* MakePatternCell(DeviceRecord* d, const PatternCellRequest* request) {
  const DeviceRect box{request->deviceBox[0], request->deviceBox[1], request->deviceBox[2], request->deviceBox[3]};
  RasterDevice* r = NewSubDevice(d, &box, 18);
  if (!r) return nullptr;
  r->defaultMatrix = *request->matrix;
  r->defaultMatrix.tx -= static_cast<float>(box.x0 + r->width / 2);
  r->defaultMatrix.ty -= static_cast<float>(box.y0 + r->height / 2);
  return r;
}

}  // namespace

DeviceRecord* NewRasterOutputDevice(const Matrix* m, int32_t width, int32_t height, uint32_t value,
                                    RasterOutputProc output, const DeviceHooks* hooks, void* hookData) {
  RasterDevice* r = NewRasterRecord(&kRasterProcs, value);
  if (!r) return nullptr;
  if (hooks) r->hooks = *hooks;
  r->hookData = hookData;
  r->defaultMatrix = *m;
  Recentre(&r->defaultMatrix, width, height);
  SetRasterGeometry(r, width, height);
  r->outputProc = output;
  r->outputData = hookData;
  return r;
}

int32_t LiveSubDevices(int32_t slot) { return g_liveSubDevices[slot == 18 ? 0 : 1]; }
