// Stand-ins for the rasterizer, font, path, region, halftone, transfer and CIE entry points that the built parts call, until those subsystems exist.
#include "interp/standins.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fillsink.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gopsets.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/packages.h"
#include "interp/stacks.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr int32_t kDeviceSinkTrapezoids = 64;
constexpr int32_t kCollectedLog = 64;

FillSink* g_deviceSink = nullptr;
CollectedRegion g_collected[kCollectedLog];
int32_t g_collectedCount = 0;

// The device fill sink's begin and end.
void BeginDeviceFill(FillSink* sink, int32_t clip) {
  sink->flags = (sink->flags & ~(kFillBoxGiven | kFillClip | kFillClipBoxTest)) | (clip ? kFillClip : 0);
  ResetRegionBox(&sink->buffer->box);
  sink->buffer->count = 0;
  sink->buffer->originX = sink->buffer->originY = 0;
}

void EndDeviceFill(FillSink* sink) {
  if (sink->buffer->count > 0) sink->procs->flush(sink);
}

const FillSinkProcs kDeviceSinkProcs = {BeginDeviceFill, EndDeviceFill, FlushFillTrapezoids, nullptr, nullptr,
                                        DropFillMasks,   AddFillRectangle};

}  // namespace

// --- glyph rasterizers and fonts ------------------------------------------------------------

int32_t RegisterType1Rasterizer(FontEngineProcs* table) {
  if (table) *table = FontEngineProcs{};
  return 0;
}

int32_t RegisterTrueTypeRasterizer(FontEngineProcs* table, const TrueTypeConfig*, int32_t) {
  if (table) *table = FontEngineProcs{};
  return 0;
}

void RegisterType1Fonts(FontEngineProcs*) {}
void RegisterType42Fonts(FontEngineProcs*) {}
void UpdateGStateFontRefs(GState*, int32_t) {}

// --- the graphics package -----------------------------------------------------------------------

void InitGraphicsPackage(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_activeFormDependency = nullptr;
    ForgetGraphicsRoot();
    RegisterStaticBlock(reinterpret_cast<void**>(&g_gstateChain), sizeof(GStateChain), GraphicsStaticsNotify, 0xF);
  }
  // In the package's order; the paths', user-path parameters', halftones',
  // transfer functions', glyph offsetting's and work tables' inits take
  // their places when those modules exist.
  InitNullDevice(reason);
  InitDeviceFillSink(reason);
  InitPageDeviceOps(reason);
  InitGStateAccessors(reason);
  InitGraphicsStateOps(reason);
  InitColors(reason);
}

// --- paths -------------------------------------------------------------------------------------------

void ResetPathRecord(PathRecord* path) { *path = PathRecord{}; }

void ReleasePathContents(PathRecord* path) {
  path->region = 0;
  path->record = 0;
}

void AddPathRecordRefs(PathRecord*) {}

int32_t IsPathEmpty(const PathRecord* path) {
  uint32_t kind = PathKind(path);
  return kind == 1 || kind == kPathKindRectangle ? 0 : 1;
}

const float* GetPathBBox(PathRecord* path) { return path->box; }

int32_t IsRectangularPath(PathRecord* path) {
  if (!(path->flags & kPathRectangleKnown)) {
    bool rectangle = PathKind(path) == kPathKindRectangle;
    path->flags |= kPathRectangleKnown | (rectangle ? kPathIsRectangle : 0);
  }
  return (path->flags & kPathIsRectangle) ? 1 : 0;
}

void InitClip() {
  int32_t box[4];
  DeviceInitialClip(g_gstate->device, box);
  PathRecord* clip = &g_gstate->clipPath;
  ReleasePathContents(clip);
  ResetPathRecord(clip);
  clip->box[0] = static_cast<float>(box[0]);
  clip->box[1] = static_cast<float>(box[2]);
  clip->box[2] = static_cast<float>(box[1]);
  clip->box[3] = static_cast<float>(box[3]);
  clip->flags = kPathKindRectangle | kPathIsRectangle | kPathRectangleKnown;
  g_gstate->clipSerial = 0;
}

void NewPath() {
  ReleasePathContents(&g_gstate->path);
  ResetPathRecord(&g_gstate->path);
  g_gstate->currentPoint = FloatPoint{0.0f, 0.0f};
}

void RectClipOperator() { FatalSystemError(kFatalRectClip); }

void LoadCurrentPoint() {
  if (IsPathEmpty(&g_gstate->path)) RaiseNoCurrentPoint();
}

void InitUserPathContext(int32_t reason) {
  if (reason == 0 && g_gstateChain) g_gstateChain->upathWord = 5000;
}

// --- regions and fill sinks ------------------------------------------------------------------------

RegionList* InitRegionNode(RegionList* node, RegionList* next) {
  node->kind = kRegionEmpty;
  ResetRegionBox(&node->box);
  node->next = next ? PtrToRef(next) : 0;
  node->originX = next ? next->originX : 0;
  node->originY = next ? next->originY : 0;
  node->word = 0;
  node->count = 0;
  node->capacity = 0;
  node->items = 0;
  return node;
}

void ResetRegionBox(RegionBox* box) { *box = RegionBox{32767, -32768, 32767, -32768}; }

void InitDeviceFillSink(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  g_deviceSink = static_cast<FillSink*>(VMAllocOrLimit(1, sizeof(FillSink)));
  auto* node = static_cast<RegionList*>(VMAllocOrLimit(1, sizeof(RegionList)));
  auto* items = VMAllocOrLimit(kDeviceSinkTrapezoids, sizeof(TrapezoidItem));
  InitRegionNode(node, nullptr);
  node->kind = kRegionTrapezoids;
  node->capacity = kDeviceSinkTrapezoids;
  node->items = PtrToRef(items);
  g_deviceSink->buffer = node;
  g_deviceSink->procs = &kDeviceSinkProcs;
}

FillSink* DeviceFillSink() { return g_deviceSink; }

int32_t StartRegionModule() { return 0; }
void InitRegions() { ClearCollectedRegions(); }

void CollectRegion(const RegionList* chain, const RegionList* clip) {
  if (g_collectedCount == kCollectedLog) return;
  g_collected[g_collectedCount++] = CollectedRegion{chain->kind, chain->count, chain->box, clip,
                                                    g_gstateChain && g_gstateChain->collecting != 0};
}

int32_t CollectedRegionCount() { return g_collectedCount; }
const CollectedRegion* CollectedRegionAt(int32_t index) {
  return index >= 0 && index < g_collectedCount ? &g_collected[index] : nullptr;
}
void ClearCollectedRegions() { g_collectedCount = 0; }

// --- halftones, transfer functions and CIE colour ---------------------------------------------------------

void FreeHalftoneRecord(HalftoneRecord*) { FatalSystemError(kFatalHalftoneFree); }
void* MakeHalftoneCellFor(DeviceRecord*, const void*, int32_t) { FatalSystemError(kFatalHalftoneCell); }

void RenderTransfer(TransferRecord* operators) {
  if (operators) FatalSystemError(kFatalTransfer);
}

void ReleaseTransfer(TransferRecord* transfer) {
  if (transfer) FatalSystemError(kFatalTransfer);
}

bool TransferRecordsEqual(const TransferRecord* a, const TransferRecord* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->gray.value == b->gray.value && a->red.value == b->red.value && a->green.value == b->green.value &&
         a->blue.value == b->blue.value && a->undercolorRemoval.value == b->undercolorRemoval.value &&
         a->blackGeneration.value == b->blackGeneration.value;
}

ColorRenderingBlock* ParseColorRendering(const PSObject&) { RaiseUnregistered(); }
void FreeColorRenderingBlock(ColorRenderingBlock*) {}
void ReadCIESpaceDict(int32_t, const PSObject&, CIEParams*) { RaiseUnregistered(); }

void ConvertCIEColorsCore(const CIEParams*, int32_t, int32_t, const float*, float*) {
  FatalSystemError(kFatalCIEConversion);
}
void ConvertCIESamplesCore(const CIEParams*, int32_t, int32_t, const uint8_t*, uint8_t*) {
  FatalSystemError(kFatalCIEConversion);
}

// --- the PDF output's document structure ---------------------------------------------------------

namespace {
constexpr uint32_t kFatalPdfmarkValues = kFatalNoId;  // pdfmark values met before pdfmark keeps any
}

void DispatchPdfmark(const PSObject&, const PSObject&) {}
void DispatchPdfmarkArray(const PSObject&, const PSObject&) {}
int32_t NamedObjectNumber(const char*) { return 0; }
int32_t NamedObjectNumberOf(const PSObject&) { return 0; }
void WriteNamedDictEntries(const char*) {}
void WriteNamedDictEntriesOf(const PSObject&) {}
void WritePdfmarkDictEntries(ObjHashTable*) { FatalSystemError(kFatalPdfmarkValues); }
void WriteDocViewEntries() {}
bool PdfmarkDocumentCropBox(int32_t*) { return false; }
int32_t WriteOutlines() { return 0; }
int32_t WriteThreads() { return 0; }
int32_t WriteNameTree() { return 0; }
int32_t WriteDestsDictionary() { return 0; }
void WritePendingNamedObjects() {}
void ResetPdfmarkState() {}
char* TakeDSCInfoText(int32_t) { return nullptr; }
int32_t DocumentRotation() { return 0; }
