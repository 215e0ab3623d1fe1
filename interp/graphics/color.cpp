// Colour records: sharing, installation on the device, the accessors of the PDF writers, and the Level 1 device colour operators.
#include "interp/graphics/color.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/exec.h"
#include "interp/graphics/cie.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfer.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/pools.h"
#include "interp/operands.h"
#include "interp/stacks.h"

const float kRedWeight = 0.3f;
const float kGreenWeight = 0.59f;
// Built from its bits because the literal would round to another single. 0.3f and 0.59f add up to
// 0.8899999857, which needs 0.1100000143 to reach 1, whereas 0.11f is 0.1099999994. White would
// then miss gray 1.0.
const float kBlueWeight = [] {
  uint32_t bits = 0x3DE147B0u;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}();

namespace {

RecordPool* g_colorPool = nullptr;
// Zero is never handed out by a fresh start; NewColorRecord takes the value and then advances it.
uint32_t g_nextSpaceId = 1;

// The count is still 0 on return; the caller sets it when the record gets its owner. Before
// InitColors has made the pool, a request ends in limitcheck.
ColorRecord* AllocColorRecord() {
  if (!g_colorPool) RaiseLimitCheck();
  auto* c = static_cast<ColorRecord*>(g_colorPool->ops->Alloc(g_colorPool));
  *c = ColorRecord{};
  c->pattern = MakeNull();
  return c;
}

void FreeColorRecord(ColorRecord* c) { g_colorPool->ops->Free(g_colorPool, c); }

// Colour operators raise undefined while the state carries the cache-device flag.
void CheckNoCacheDevice() {
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
}

// Components are written only after PrepareDeviceColor has made the record private; writing
// earlier would change the colour of saved graphics states that share it.
void SetDeviceColor(int32_t kind, GName family, const float* components, int32_t n) {
  ColorRecord* c = PrepareDeviceColor(kind, GraphicsName(family));
  for (int32_t i = 0; i < n; ++i) c->components[i] = components[i];
  InstallColor(c);
}

inline float Clamped(double v) { return Clamp01(static_cast<float>(v)); }

// The current colour as r, g, b (other kinds 0 0 0).
void CurrentRGB(float rgb[3]) {
  const ColorRecord* c = g_gstate->color;
  int32_t kind = c ? c->space->kind : kSpaceNone;
  const float* v = c ? c->components : nullptr;
  switch (kind) {
    case kSpaceDeviceGray: rgb[0] = rgb[1] = rgb[2] = v[0]; return;
    case kSpaceDeviceRGB: rgb[0] = v[0], rgb[1] = v[1], rgb[2] = v[2]; return;
    case kSpaceDeviceCMYK:
      // Black is added to each ink before the subtraction from 1: 0.2 0.3 0.4 0.5 gives 0.3 0.2
      // 0.1. Heavy inks such as 0.9 with black 0.5 fall below zero and are clamped.
      rgb[0] = Clamped(1.0 - v[0] - v[3]);
      rgb[1] = Clamped(1.0 - v[1] - v[3]);
      rgb[2] = Clamped(1.0 - v[2] - v[3]);
      return;
    default: rgb[0] = rgb[1] = rgb[2] = 0.0f;
  }
}

// Runs a procedure on one number and pops a number; false when it failed
// (the error stands as the loop's result).
bool MapThrough(const PSObject& proc, float in, float* out) {
  PushOperand(MakeReal(in));
  if (ExecuteObject(proc) != 0) return false;
  *out = PopNumber();
  return true;
}

// Anything that isn't an array, null included, counts as empty, so callers can skip the mapping
// without a separate test for a missing procedure.
bool IsEmptyProcedure(const PSObject& p) {
  return ObjType(p) != PSObjectType::Array && ObjType(p) != PSObjectType::PackedArray ? true : ObjLength(p) == 0;
}

}  // namespace

// --- accessors ----------------------------------------------------------------------------------

ColorSpaceRecord* GetColorSpaceRecord(const ColorRecord* c) { return c->space; }
int32_t GetColorIndex(const ColorRecord* c) { return c->index; }
float GetColorTint(const ColorRecord* c) { return c->tint; }
void GetColorComponents(const ColorRecord* c, float out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = c->components[i];
}
int32_t GetColorSpaceKind(const ColorRecord* c) { return c->space->kind; }
const CIEParams* GetCIEParams(const ColorRecord* c) { return &c->space->cie; }
uint32_t GetColorSpaceID(const ColorSpaceRecord* s) { return s->id; }
const PSObject* GetColorSpaceArray(const ColorSpaceRecord* s) { return &s->spaceArray; }
int32_t IsIndexedColorSpace(const ColorSpaceRecord* s) { return s->indexed; }
int32_t IsSeparationColorSpace(const ColorSpaceRecord* s) { return s->separation; }
int32_t IsPatternColorSpace(const ColorSpaceRecord* s) { return s->pattern; }

void ConvertCIEColors(const ColorSpaceRecord* s, int32_t target, int32_t count, const float* in, float* out) {
  // The const is cast away for the cell alone; the space's parameters are passed on as they are.
  auto* space = const_cast<ColorSpaceRecord*>(s);  // the conversion identifier is made on first use
  ConvertCIEColorsCore(s->kind, &s->cie, &space->cieCell, target, count, in, out);
}

void ConvertCIESamples(const ColorSpaceRecord* s, int32_t target, int32_t count, const uint8_t* in, uint8_t* out) {
  auto* space = const_cast<ColorSpaceRecord*>(s);
  ConvertCIESamplesCore(s->kind, &s->cie, &space->cieCell, target, count, in, out);
}

// --- sharing ---------------------------------------------------------------------------------------

ColorRecord* NewColorRecord() {
  // Callers overwrite the space, so both levels have to be private: the colour record may be
  // shared between graphics states, and the space record between colour records. Each level is
  // copied only when its count is above 1.
  GState* g = g_gstate;
  ColorRecord* old = g->color;
  ColorRecord* c;
  if (!old || old->refCount > 1) {
    // Shared (or none): private copies of both records.
    c = AllocColorRecord();
    ColorSpaceRecord* s = nullptr;
    // If copying the space raises, the new colour record goes back to the pool. The state and the
    // old counts haven't been touched yet, so the old colour stays valid.
    RunGuarded([&] { s = CopyColorSpaceRecord(old ? old->space : nullptr); }, [&] { FreeColorRecord(c); });
    if (old) {
      *c = *old;
      // Only the colour record loses a reference. It lives on for its other holders and keeps its
      // own reference to the old space.
      --old->refCount;
    }
    c->space = s;
    g->color = c;
  } else {
    c = old;
    ColorSpaceRecord* s = c->space;
    // The colour is private but its space is still shared, as UnshareColorRecord leaves it. The
    // count drops after the copy, so a failed copy changes nothing.
    if (s->refCount > 1) {
      c->space = CopyColorSpaceRecord(s);
      --s->refCount;
    } else if (s->cieCell) {
      // Reused: the conversion made for the old contents no longer applies.
      DefaultFree(s->cieCell);
      s->cieCell = nullptr;
    }
  }
  // Copying the structures also copied the old counts, so both are set anew.
  c->refCount = 1;
  c->space->refCount = 1;
  // A fresh identifier even for a reused record, since whoever remembers the old one must not take
  // the new contents for the old space.
  c->space->id = g_nextSpaceId++;
  return c;
}

ColorRecord* UnshareColorRecord() {
  GState* g = g_gstate;
  ColorRecord* old = g->color;
  // The state must already have a colour; there is no null test here.
  if (old->refCount <= 1) return old;
  ColorRecord* c = AllocColorRecord();
  *c = *old;
  --old->refCount;
  c->refCount = 1;
  // Two colour records now point to this space and each holds one reference. After a gsave, a
  // colour count of 2 becomes 1 and 1, and the space goes from 1 to 2.
  ++c->space->refCount;
  g->color = c;
  return c;
}

void ReleaseColorRecord(ColorRecord* c, bool free) {
  // A count already at 0 is left alone, so it can't wrap round to a huge value.
  if (!c || c->refCount == 0) return;
  if (--c->refCount != 0) return;
  ColorSpaceRecord* s = c->space;
  // The space loses its reference only when the last holder of the colour is gone. Its CIE data is
  // freed even when free is false; the flag decides only about the pool records.
  if (s && s->refCount > 0 && --s->refCount == 0) {
    FreeCIEData(s);
    if (free) FreeColorSpaceRecord(s);
  }
  if (free) FreeColorRecord(c);
}

void InstallColor(ColorRecord* c) {
  GState* g = g_gstate;
  // No counting is done and the previous colour isn't released; NewColorRecord and
  // UnshareColorRecord have settled both before the record arrives here.
  g->color = c;
  // Nothing to render without procedures: rendering would map the colour a second time.
  if ((g->transfer || g->renderedTransfer) &&
      (!g->renderedTransfer || !(g->renderedTransfer->flags & kTransferInstalled)))
    RenderTransfer(g->transfer);
  // Without an underlying space there are no components to map, and deviceColor keeps its old
  // value.
  if (c->space->kind == kSpaceNone) return;
  DeviceRecord* d = g->device;
  // Read after the rendering step above, so that the device gets the tables that step may have
  // produced.
  const TransferTables* tables = g->renderedTransfer ? g->renderedTransfer->tables : nullptr;
  const void* rendering = g->colorRendering ? g->colorRendering->parsed : nullptr;
  d->procs->mapColor(d, &c->space->cie, c->components, tables, rendering, &g->hostWord, &c->deviceColor);
}

ColorRecord* PrepareDeviceColor(int32_t kind, const PSObject& family) {
  ColorRecord* c = g_gstate->color;
  const ColorSpaceRecord* s = c ? c->space : nullptr;
  // The kind alone isn't enough: an Indexed, Separation or Pattern space carries the kind of its
  // base space, so the flags must be clear too. When all match, the space and its identifier stay,
  // and repeated setrgbcolor calls don't create new spaces.
  if (s && s->kind == kind && !s->separation && !s->indexed && !s->pattern) return UnshareColorRecord();
  c = NewColorRecord();
  PSObject array;
  MakeFamilyArray(family, &array);
  ParseColorSpace(c, c->space, array, false, false);
  // NewColorRecord may have copied a pattern colour, so the flag here and the pattern object below
  // are cleared explicitly.
  c->space->pattern = 0;
  c->space->spaceArray = array;
  c->pattern = MakeNull();
  return c;
}

void SetGrayLevel(float gray) { SetDeviceColor(kSpaceDeviceGray, GName::DeviceGray, &gray, 1); }

// --- operands ------------------------------------------------------------------------------------------

float Clamp01(float v) {
  // The sign bit of the single is also the sign of the integer, which catches -0.0; a test for v <
  // 0 would let it through.
  int32_t bits;
  std::memcpy(&bits, &v, 4);
  if (bits < 0) return 0.0f;             // negative, -0.0 included
  if (!(v <= 1.0f)) return 1.0f;          // above 1, and NaN
  return v;
}

float PopClamped01() { return Clamp01(PopNumber()); }

float PopClampedToRange(const float range[2]) {
  float v = PopNumber();
  // Written as a negated comparison so that NaN, which fails every ordered comparison, lands on
  // the low bound.
  if (!(v >= range[0])) return range[0];
  if (v > range[1]) return range[1];
  return v;
}

void PopColorComponents(const ColorSpaceRecord* s, float out[4]) {
  const CIEParams& cie = s->cie;
  int32_t n = 0;
  const float* ranges = nullptr;
  switch (s->kind) {
    case kSpaceDeviceGray: n = 1; break;
    case kSpaceDeviceRGB: n = 3; break;
    case kSpaceDeviceCMYK: n = 4; break;
    // The single component uses the first pair of rangeABC.
    case kSpaceCIEBasedA: n = 1, ranges = cie.rangeABC; break;
    case kSpaceCIEBasedABC: n = 3, ranges = cie.rangeABC; break;
    case kSpaceCIEBasedDEF: n = 3, ranges = cie.rangeDEFG; break;
    case kSpaceCIEBasedDEFG: n = 4, ranges = cie.rangeDEFG; break;
    default: return;
  }
  // The last component is on top of the stack, hence the downward loop. Bounds are stored in
  // pairs: component 2 is limited by ranges[4] and ranges[5]. Device kinds have no ranges and use
  // 0 to 1. For kinds not listed above, nothing is popped and out stays untouched.
  for (int32_t i = n - 1; i >= 0; --i) out[i] = ranges ? PopClampedToRange(ranges + 2 * i) : PopClamped01();
}

// --- operators -------------------------------------------------------------------------------------------

void SetGrayOperator() {
  CheckNoCacheDevice();
  float gray = PopClamped01();
  SetDeviceColor(kSpaceDeviceGray, GName::DeviceGray, &gray, 1);
}

void SetRGBColorOperator() {
  float rgb[3];
  rgb[2] = PopClamped01();
  rgb[1] = PopClamped01();
  rgb[0] = PopClamped01();
  // Comes after the pops, so a bad operand is reported ahead of the cache-device error; setgray
  // and setcmykcolor check in the opposite order.
  CheckNoCacheDevice();
  SetDeviceColor(kSpaceDeviceRGB, GName::DeviceRGB, rgb, 3);
}

void SetCMYKColorOperator() {
  CheckNoCacheDevice();
  float cmyk[4];
  for (int i = 3; i >= 0; --i) cmyk[i] = PopClamped01();
  SetDeviceColor(kSpaceDeviceCMYK, GName::DeviceCMYK, cmyk, 4);
}

void SetHSBColorOperator() {
  // Declarators are initialised from left to right, which matches the stack: brightness on top,
  // then saturation, then hue.
  float v = PopClamped01(), s = PopClamped01(), h = PopClamped01();
  float h6 = h * 6.0f;
  // Hue 1 is the same red as hue 0; without the wrap it would land in the last case with i = 6.
  if (h6 >= 6.0f) h6 = 0.0f;
  // The whole part picks one of six sectors and f is the position inside it. For 0.5 1 1, h6 is 3
  // and f is 0, so p = 0, q = 1 and case 3 gives 0 1 1.
  int32_t i = static_cast<int32_t>(h6);
  float f = h6 - static_cast<float>(i);
  float p = (1.0f - s) * v, q = v * (1.0f - f * s), t = v * (1.0f - s * (1.0f - f));
  float rgb[3];
  switch (i) {
    case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
    case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
    case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
    case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
    case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
    default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
  }
  CheckNoCacheDevice();
  SetDeviceColor(kSpaceDeviceRGB, GName::DeviceRGB, rgb, 3);
}

void CurrentGrayOperator() {
  const ColorRecord* c = g_gstate->color;
  int32_t kind = c ? c->space->kind : kSpaceNone;
  const float* v = c ? c->components : nullptr;
  float gray = 0.0f;
  switch (kind) {
    case kSpaceDeviceGray: gray = v[0]; break;
    case kSpaceDeviceRGB:
      gray = static_cast<float>(double(kRedWeight) * v[0] + double(kGreenWeight) * v[1] + double(kBlueWeight) * v[2]);
      break;
    case kSpaceDeviceCMYK:
      // For 0.2 0.3 0.4 0.5 the weighted inks are 0.06 + 0.177 + 0.044 = 0.281; with black that
      // makes 0.781, and the gray is 0.219.
      gray = Clamped(1.0 - (double(kRedWeight) * v[0] + double(kGreenWeight) * v[1] + double(kBlueWeight) * v[2] +
                            v[3]));
      break;
    default: break;
  }
  PushOperand(MakeReal(gray));
}

void CurrentRGBColorOperator() {
  float rgb[3];
  CurrentRGB(rgb);
  for (float x : rgb) PushOperand(MakeReal(x));
}

void CurrentHSBColorOperator() {
  float rgb[3];
  CurrentRGB(rgb);
  float r = rgb[0], g = rgb[1], b = rgb[2];
  float max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  float min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  float h = 0.0f, s = 0.0f, v = max;
  float span = max - min;
  // Keeps both divisions away from zero: black has no maximum and greys have no span, so hue and
  // saturation stay 0.
  if (max != 0.0f && span != 0.0f) {
    s = span / max;
    float rc = (max - r) / span, gc = (max - g) / span, bc = (max - b) / span;
    // The largest component picks the pair of sectors and the smallest decides between them. For 1
    // 0 0.5, red is largest and green smallest, so h = 5 + 0.5, and a sixth of 5.5 is 0.916667.
    if (r == max) {
      h = g == min ? 5.0f + bc : 1.0f - gc;
    } else if (g == max) {
      h = b == min ? 1.0f + rc : 3.0f - bc;
    } else {
      h = r == min ? 3.0f + gc : 5.0f - rc;
    }
    h = h * 0.16666667f;
    // Pure red reaches 5 + 1 = 6 and so hue 1, which is folded back to 0.
    if (h >= 1.0f || h < 0.0f) h = 0.0f;
  }
  PushOperand(MakeReal(h));
  PushOperand(MakeReal(s));
  PushOperand(MakeReal(v));
}

void CurrentCMYKColorOperator() {
  const ColorRecord* cr = g_gstate->color;
  int32_t kind = cr ? cr->space->kind : kSpaceNone;
  const float* v = cr ? cr->components : nullptr;
  float c = 0.0f, m = 0.0f, y = 0.0f, k = 1.0f;
  switch (kind) {
    case kSpaceDeviceCMYK: c = v[0], m = v[1], y = v[2], k = v[3]; break;
    case kSpaceDeviceGray: k = 1.0f - v[0]; break;
    case kSpaceDeviceRGB: {
      c = 1.0f - v[0], m = 1.0f - v[1], y = 1.0f - v[2];
      // Black starts as the smallest of the three inks: 1 0 0 gives inks 0 1 1 and black 0.
      k = c < m ? (c < y ? c : y) : (m < y ? m : y);
      float u = 0.0f;
      const TransferRecord* t = g_gstate->renderedTransfer;
      if (t && !IsEmptyProcedure(t->undercolorRemoval)) {
        // Undercolour removal runs first because it needs the unmodified k, which black generation
        // overwrites below. If either procedure fails, the operator returns without pushing a
        // result.
        if (!MapThrough(t->undercolorRemoval, k, &u)) return;
        if (!(u >= -1.0f)) u = -1.0f;
        if (u > 1.0f) u = 1.0f;
      }
      if (t && !IsEmptyProcedure(t->blackGeneration)) {
        if (!MapThrough(t->blackGeneration, k, &k)) return;
        k = Clamp01(k);
      }
      // A negative u adds ink instead of removing it, so the differences are clamped again.
      c = Clamp01(c - u), m = Clamp01(m - u), y = Clamp01(y - u);
      break;
    }
    default: break;
  }
  PushOperand(MakeReal(c));
  PushOperand(MakeReal(m));
  PushOperand(MakeReal(y));
  PushOperand(MakeReal(k));
}

void InitColors(InitReason reason) {
  // For other reasons the pool and the identifier counter keep their state, since records from the
  // pool may be in use.
  if (reason != InitReason::ResetStatics) return;
  g_nextSpaceId = 1;
  g_colorPool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(ColorRecord), 3, 0, 0, 0);
  InitColorSpacePools();
}
