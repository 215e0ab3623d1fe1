// Stand-ins for the rasterizer, font, clip, fill, stroke, halftone, transfer and CIE entry points that the built parts call, until those subsystems exist.
#include "interp/standins.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/fatalids.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/engine.h"
#include "interp/exec.h"
#include "interp/fatalids.h"
#include "interp/graphics/cie.h"
#include "interp/graphics/color.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fillsink.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gopsets.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/halftone.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/transfer.h"
#include "interp/memory/heaps.h"
#include "interp/packages.h"
#include "interp/paths/pathops.h"
#include "interp/paths/regions.h"
#include "interp/paths/strokeparams.h"
#include "interp/stacks.h"
#include "interp/vm/statics.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

constexpr int32_t kDeviceSinkTrapezoids = 64;
constexpr int32_t kCollectedLog = 64;

FillSink* g_deviceSink = nullptr;
CharPathShowHook g_charPathShowHook = nullptr;
CollectedRegion g_collected[kCollectedLog];
int32_t g_collectedCount = 0;

const FillSinkProcs kDeviceSinkProcs = {SetSinkClipFlag, FlushSinkIfAny, FlushFillTrapezoids, nullptr, nullptr,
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
  // In the package's order; the user-path parameters', halftones',
  // transfer functions', glyph offsetting's and work tables' inits take
  // their places when those modules exist.
  InitNullDevice(reason);
  InitPaths(reason);
  InitDeviceFillSink(reason);
  InitPageDeviceOps(reason);
  InitGStateAccessors(reason);
  InitGraphicsStateOps(reason);
  InitColors(reason);
  InitCIE(reason);
  InitScreens(reason);
  InitHalftones(reason);
  InitTransfer(reason);
  InitFormsAndPatterns(reason);
}

// --- paths -------------------------------------------------------------------------------------------

void InitClip() {
  int32_t box[4];  // x0, x1, y0, y1
  DeviceInitialClip(g_gstate->device, box);
  const float x0 = static_cast<float>(box[0]), x1 = static_cast<float>(box[1]);
  const float y0 = static_cast<float>(box[2]), y1 = static_cast<float>(box[3]);
  PathRecord fresh{};
  PathRectangle* r = NewPathRectangle();
  r->corners[0] = FloatPoint{x0, y0};
  r->corners[1] = FloatPoint{x1, y0};
  r->corners[2] = FloatPoint{x1, y1};
  r->corners[3] = FloatPoint{x0, y1};
  fresh.flags = kPathKindRectangle | kPathIsRectangle | kPathRectangleKnown;
  fresh.record = PtrToRef(r);
  fresh.box[0] = x0;
  fresh.box[1] = y0;
  fresh.box[2] = x1;
  fresh.box[3] = y1;
  TrapezoidItem t{};
  t.ytop = static_cast<int16_t>(box[2]);
  t.ybottom = static_cast<int16_t>(box[3]);
  t.leftFirst = t.leftLast = static_cast<int16_t>(box[0]);
  t.rightFirst = t.rightLast = static_cast<int16_t>(box[1]);
  t.leftX = box[0] * 65536;
  t.rightX = box[1] * 65536 + 0xFFFF;
  // A node holding just the one trapezoid.
  RegionList* region = NewRegionList();
  void* item = region ? DefaultAllocZeroed(sizeof t) : nullptr;
  if (!item) {
    if (region) FreeRegionList(InitRegionNode(region, nullptr));
    ClearPathRecord(&fresh);
    RaiseLimitCheck();
  }
  InitRegionNode(region, nullptr);
  std::memcpy(item, &t, sizeof t);
  region->kind = kRegionTrapezoids;
  region->items = PtrToRef(item);
  region->count = region->capacity = 1;
  region->box = RegionBox{t.leftFirst, t.rightFirst, t.ytop, t.ybottom};
  RunGuarded([&] { fresh.region = PtrToRef(NewRegionHolder(PtrToRef(region))); },
             [&] {
               FreeRegionList(region);
               ClearPathRecord(&fresh);
             });
  PathRecord* clip = &g_gstate->clipPath;
  ClearPathRecord(clip);
  *clip = fresh;
  g_gstate->clipSerial = 0;
}

void RectClipOperator() {
  if (!StackHasAtLeast(g_operandStack, 4)) RaiseStackUnderflow();
  for (int32_t i = 0; i < 4; ++i)
    if (!IsNumber(*StackPositionOf(g_operandStack, i))) RaiseTypeCheck();
  for (int32_t i = 0; i < 4; ++i) PopOperand();
}

void FillImageArea(float, float, float, float, const Matrix*, RegionList*, void*, void*, void*, int32_t*) {}
void ImageChunkDone(void*, void*) {}

void* AllocScratchRows(int32_t minRows, int32_t* rows, void** handle, int32_t bytesPerRow, int32_t extra) {
  constexpr int64_t kLimit = 32768, kPage = 4096;
  if (minRows < 1) minRows = 1;
  int64_t want = *rows;
  if (bytesPerRow > 0 && want * bytesPerRow + extra > kLimit) want = (kLimit - extra) / bytesPerRow;
  if (want < minRows) want = minRows;
  for (;; want = want > minRows ? want / 2 > minRows ? want / 2 : minRows : 0) {
    if (want == 0) RaiseLimitCheck();
    const int64_t bytes = want * bytesPerRow + extra;
    const int64_t whole = (bytes + kPage - 1) / kPage * kPage;
    if (whole <= 0x7FFFFFFF) {
      if (void* b = DefaultAllocZeroed(static_cast<uint32_t>(whole))) {
        *rows = static_cast<int32_t>(want);
        *handle = nullptr;
        return b;
      }
    }
    if (want == minRows) RaiseLimitCheck();
  }
}

void FreeScratchRows(void* buffer, void*) { DefaultFree(buffer); }

void InitUserPathContext() {
  if (g_gstateChain) g_gstateChain->upathWord = 5000;
}

void CharPathShow(const PSObject& text, int32_t stroke) {
  if (!g_charPathShowHook) RaiseInvalidFont();
  g_charPathShowHook(text, stroke);
}

void SetCharPathShowHookForTest(CharPathShowHook hook) { g_charPathShowHook = hook; }

void AppendPathToPath(PathRecord*, PathRecord*) { FatalSystemError(kFatalAppendPath); }

// --- regions and fill sinks ------------------------------------------------------------------------

void InitDeviceFillSink(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  ClearCollectedRegions();
  ResetStrokeDiagonalCorrection();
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
