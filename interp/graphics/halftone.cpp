// Halftones: the operators setscreen, setcolorscreen, sethalftone and their current forms, the halftone record the graphics state points to, the halftone dictionaries of every type and the screen requests made from them.
#include "interp/graphics/halftone.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/arrays.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/exec.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/fatalids.h"
#include "interp/graphics/gnames.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/screens.h"
#include "interp/graphics/transfer.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/memory/params.h"
#include "interp/memory/pools.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/opsets.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/save.h"
#include "interp/vm/scratch.h"
#include "interp/vm/vm.h"

namespace {

// Slots 0 to 4 of a record are Default, Red or Cyan, Green or Magenta, Blue or Yellow, and Gray or
// Black. Other colorants of a type 5 dictionary take slots from 5 on.
constexpr int32_t kBaseComponents = 5;
constexpr double kDegrees = 0.017453292519943295;
constexpr double kRadians = 57.29577951308232;

RecordPool* g_halftonePool = nullptr;
// Head of the list of installed records, linked through next. The list holds no reference count,
// so FreeHalftone must unlink a record before its memory goes back to the pool.
HalftoneRecord* g_live = nullptr;
uint32_t g_nextHalftoneId = 1;
// Flipped by BuiltinSpotOperator and read by SpotRequest to learn whether a trial run reached the
// built-in spot function.
bool g_builtinSpotFlag = false;

// Objects a halftone being made depends on while no graphics state holds
// them yet (spot functions run, and the collector may run with them).
constexpr int32_t kMaxPinned = 64;
PSObject g_pinned[kMaxPinned];
int32_t g_pinnedCount = 0;

// Keeps an object marked for the lifetime of a scope. The destructor restores the count saved at
// construction, so pins must end in the reverse of the order they were made; nested halftone
// operators started by a spot function then stack correctly. The 65th simultaneous pin raises
// limitcheck.
class Pinned {
 public:
  explicit Pinned(const PSObject& o) : was_(g_pinnedCount) {
    if (g_pinnedCount >= kMaxPinned) RaiseLimitCheck();
    g_pinned[g_pinnedCount++] = o;
  }
  ~Pinned() { g_pinnedCount = was_; }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  int32_t was_;
};

// Only the first g_pinnedCount slots count; stale objects above them are not marked.
void MarkPinned(void*, GCState* state) {
  for (int32_t i = 0; i < g_pinnedCount; ++i) GCMarkObject(state, g_pinned[i]);
}

// Key bases of the colorant-prefixed keys, in root order per colorant.
enum KeyBase : uint32_t { kFrequency = 0, kAngle, kSpotFunction, kWidth, kHeight, kThresholds };

// The keys of component c (1 Red ... 4 Gray) in a type 2 or 4 dictionary;
// c = 0 gives the plain keys of the other types.
PSObject ComponentKey(int32_t c, KeyBase base) {
  if (c == 0) {
    static const GName plain[] = {GName::Frequency, GName::Angle,  GName::SpotFunction,
                                  GName::Width,     GName::Height, GName::Thresholds};
    return GraphicsName(plain[base]);
  }
  // Relies on GName listing six keys per colorant in KeyBase order, starting at RedFrequency.
  // Blue's spot function, c = 3 and base 2, is at offset 2 * 6 + 2 = 14.
  return GraphicsName(static_cast<GName>(static_cast<uint32_t>(GName::RedFrequency) + (c - 1) * 6 + base));
}

// The colorant names of a device colour model (-1: none).
int32_t ColorantOf(int32_t model, int32_t index) {
  static const int32_t kNone = -1;
  static const GName g = GName::Gray, r = GName::Red, gr = GName::Green, b = GName::Blue, c = GName::Cyan,
                     m = GName::Magenta, y = GName::Yellow, k = GName::Black;
  // Rows are colour models: gray, RGB, RGB with gray, CMY and CMYK. Columns are component slots.
  // Row 2 has a name in every slot, which is why the type 2 and type 4 code uses it whatever the
  // device is.
  const int32_t table[5][5] = {
      {int32_t(GName::Default), kNone, kNone, kNone, int32_t(g)},
      {int32_t(GName::Default), int32_t(r), int32_t(gr), int32_t(b), kNone},
      {int32_t(GName::Default), int32_t(r), int32_t(gr), int32_t(b), int32_t(g)},
      {int32_t(GName::Default), int32_t(c), int32_t(m), int32_t(y), kNone},
      {int32_t(GName::Default), int32_t(c), int32_t(m), int32_t(y), int32_t(k)},
  };
  return table[model][index];
}

// The colorants the current device renders.
int32_t DeviceColorModel() {
  const DeviceRecord* d = g_gstate ? g_gstate->device : nullptr;
  // A missing device or a model above 4 counts as 0, which keeps the row index of ColorantOf in
  // range.
  return d && d->colorModel <= 4 ? d->colorModel : 0;
}

uint32_t ColorantWord(int32_t model, int32_t index) {
  int32_t n = ColorantOf(model, index);
  // Slots without a colorant still need a name: slot 4 becomes Gray for RGB and Black for CMY, and
  // the others become Default.
  if (n < 0) n = index == 4 ? int32_t(model == 1 ? GName::Gray : GName::Black) : int32_t(GName::Default);
  return GraphicsName(static_cast<GName>(n)).value;
}

void CheckNotInGlyph() {
  // kGSCacheDevice marks a glyph description that only supplies a mask, where PostScript forbids
  // setting colour-related state.
  if (g_gstate->flags & kGSCacheDevice) RaiseUndefined();
}

GStateChain* Chain() { return g_gstateChain; }
int32_t MaxScreenItem() { return Chain() ? Chain()->maxScreenItem : 4000; }
bool AccurateScreensParam() { return Chain() && Chain()->accurateScreens != 0; }

// --- records -----------------------------------------------------------------------------------------

HalftoneRecord* NewHalftone(int32_t components) {
  // The pool exists only after InitHalftones has run with ResetStatics.
  if (!g_halftonePool) RaiseLimitCheck();
  auto* h = static_cast<HalftoneRecord*>(g_halftonePool->ops->Alloc(g_halftonePool));
  if (!h) RaiseLimitCheck();
  *h = HalftoneRecord{};
  h->dict = MakeNull();
  h->components = static_cast<HalftoneComponent*>(DefaultAllocZeroed(components * sizeof(HalftoneComponent)));
  if (!h->components) {
    // The record goes back to the pool by hand because it is not yet complete enough for
    // FreeHalftone.
    g_halftonePool->ops->Free(g_halftonePool, h);
    RaiseLimitCheck();
  }
  for (int32_t i = 0; i < components; ++i) {
    h->components[i].spot = MakeNull();
    h->components[i].transfer = MakeNull();
    // The unset mark lets SetHalftoneDict tell which slots parsing never filled.
    h->components[i].deviceComponent = kComponentUnset;
  }
  // The component count sits above the low byte, which holds the kind. Five components give 0x500,
  // and SetKind with 4 then makes it 0x504.
  h->kindSize = static_cast<uint32_t>(components) << 8;
  h->id = g_nextHalftoneId++;
  return h;
}

void SetKind(HalftoneRecord* h, uint32_t kind) { h->kindSize = (h->kindSize & ~0xFFu) | (kind & 0xFF); }

// --- screen requests -------------------------------------------------------------------------------------

void DeviceScreenResolution(float* rx, float* ry) {
  Matrix m;
  DeviceDefaultMatrix(g_gstate->device, &m);
  // One device step in x covers (d, -b)/det in default user space, at 72 units to the inch. With a
  // = d = 4 and b = c = 0, det is 16, lx is 4/16 = 0.25 and rx is 72/0.25 = 288 dots per inch.
  const double det = double(m.a) * m.d - double(m.b) * m.c;
  *rx = *ry = 72.0f;
  // A singular matrix has no inverse, so both resolutions stay at 72 and the quarter scaling is
  // skipped too.
  if (det == 0.0) return;
  const double lx = std::sqrt(double(m.d) * m.d + double(m.b) * m.b) / std::fabs(det);
  const double ly = std::sqrt(double(m.c) * m.c + double(m.a) * m.a) / std::fabs(det);
  if (lx > 0) *rx = static_cast<float>(72.0 / lx);
  if (ly > 0) *ry = static_cast<float>(72.0 / ly);
  if (g_gstate->device->quarterResolution) {
    *rx *= 0.25f;
    *ry *= 0.25f;
  }
}

int32_t SampleSpotProc(const ScreenRequest* request, int32_t a, int32_t b) {
  // Maps the fractions a and b of the cell, 0 to kFracOne, to the range from -1 to 1 that a spot
  // function expects.
  const float x = static_cast<float>(2.0 * a / kFracOne - 0.999999);
  const float y = static_cast<float>(2.0 * b / kFracOne - 1.0);
  PushOperand(MakeReal(x));
  PushOperand(MakeReal(y));
  if (ExecuteObject(request->spot) != 0) {
    // As in other callers of ExecuteObject, the pending code must be cleared before the error is
    // raised again.
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
  const float r = PopNumber();
  // Written as a negated test so that a NaN fails it as well. Results slightly beyond -1 and 1 are
  // accepted and not clamped; the low eight bits of the fixed-point value are then dropped.
  if (!(r >= -1.1f && r <= 1.1f)) RaiseRangeCheck();
  return static_cast<int32_t>(static_cast<double>(r) * kFracOne) & ~0xFF;
}

int32_t BuiltinSampler(const ScreenRequest*, int32_t a, int32_t b) { return BuiltinSpotFunction(a, b); }

PSObject UnwrapSpotProc(const PSObject& proc) {
  // A procedure holding a single object is replaced by that object, so SpotRequest can see a bare
  // operator or name and may swap in the native sampler.
  if (IsArrayLike(proc) && ObjLength(proc) == 1 && IsExecutable(proc) && HasExecAccess(proc)) {
    PSObject e;
    ArrayGetElement(proc, 0, &e);
    return e;
  }
  return proc;
}

// A spot request; the built-in spot function is recognised by running the
// sampler once.
ScreenRequest SpotRequest(float frequency, float angle, const PSObject& proc, bool accurate, int32_t index,
                          int32_t deviceComponent) {
  ScreenRequest r{};
  // The component slot and the device component each travel as one byte in the flag word, next to
  // the request kind.
  r.flags = kRequestSpot | (accurate ? kRequestAccurate : 0) |
            (static_cast<uint32_t>(deviceComponent & 0xFF) << kRequestDeviceShift) |
            (static_cast<uint32_t>(index & 0xFF) << kRequestIndexShift);
  ScreenCellFromFrequency(frequency, angle, r.u, r.v);
  r.spot = UnwrapSpotProc(proc);
  r.sampler = SampleSpotProc;
  // The flag has to be cleared before the trial run. That run also brings out errors of the spot
  // function early, before a screen is asked for.
  g_builtinSpotFlag = false;
  r.sampler(&r, 0, 0);
  // The flag alone is not enough: a longer procedure may call the built-in function and then
  // change its result. Only a bare operator or name is replaced by BuiltinSampler, which avoids
  // running the interpreter for each sample.
  if (g_builtinSpotFlag && (IsType(r.spot, PSObjectType::Operator) || IsType(r.spot, PSObjectType::Name)))
    r.sampler = BuiltinSampler;
  return r;
}

PSObject CheckedProcedure(const PSObject& p) {
  if (!IsArrayLike(p) || !IsExecutable(p)) RaiseTypeCheck();
  PSObject q = p;
  // The halftone record will keep the procedure beyond the current operation, so a scratch object
  // is persisted first.
  if (IsScratchObj(q)) PersistScratchRegion(&q, nullptr);
  return q;
}

Screen* MakeScreen(ScreenRequest* requests, int32_t count, int32_t components) {
  DeviceRecord* d = g_gstate->device;
  // The device builds the cells for all the requests at once, within the MaxScreenItem limit; a
  // null answer is reported as limitcheck.
  auto* screen = static_cast<Screen*>(
      d->procs->makeHalftoneCell(d, requests, count, components, MaxScreenItem(), 0));
  if (!screen) RaiseLimitCheck();
  return screen;
}

// --- parsing -------------------------------------------------------------------------------------------------

struct Parse {
  // The working state of one sethalftone. requests and dicts run in parallel, and nextExtra hands
  // out slots for colorants outside the device's model. The arrays belong to SetHalftoneDict,
  // which frees them on success and on error.
  HalftoneRecord* h;
  ScreenRequest* requests;
  PSObject* dicts;  // the component dictionary of each request
  int32_t count;
  int32_t capacity;
  int32_t nextExtra;
};

ScreenRequest* AddRequest(Parse* p, const PSObject& dict) {
  // The capacity equals the component count, so this guards the arrays if a dictionary yields more
  // entries than were counted.
  if (p->count >= p->capacity) RaiseLimitCheck();
  p->dicts[p->count] = dict;
  return &p->requests[p->count++];
}

void FillComponent(HalftoneRecord* h, int32_t index, float a, float f, const PSObject& spot, const PSObject& transfer,
                   uint32_t colorant, int32_t deviceComponent) {
  // The two numbers have a double meaning: angle and frequency for spot screens, width and height
  // for threshold screens.
  HalftoneComponent& c = h->components[index];
  c.angleOrWidth = a;
  c.frequencyOrHeight = f;
  c.spot = spot;
  c.transfer = transfer;
  c.colorant = colorant;
  c.deviceComponent = static_cast<uint8_t>(deviceComponent);
}

PSObject OptionalTransfer(const PSObject& dict) {
  PSObject t = MakeNull();
  if (LookupDictEntry(dict, GraphicsName(GName::TransferFunction), &t)) t = CheckedProcedure(t);
  return t;
}

int32_t SeparationComponent(const PSObject& colorant) {
  if (!IsType(colorant, PSObjectType::Name)) return kComponentUnset;
  NameRecord* n = NameOf(colorant);
  DeviceRecord* d = g_gstate->device;
  CIEParams cie{};
  // The device is asked by name for the component that prints this colorant. An answer of 0 leaves
  // the slot unset, and SetHalftoneDict later fills it from Default.
  const int32_t kind = d->procs->separation(d, NameText(n), static_cast<int32_t>(NameLength(n)), &cie,
                                            &g_gstate->hostWord);
  return kind == 0 ? kComponentUnset : kind & 0xFF;
}

void ParseSpot(Parse* p, const PSObject& dict, int32_t keys, int32_t index, const PSObject& colorant) {
  const float angle = RequireRealEntry(dict, ComponentKey(keys, kAngle), -1e30, 1e30);
  // Zero passes this range but is refused with rangecheck when ScreenCellFromFrequency computes
  // the cell.
  const float frequency = RequireRealEntry(dict, ComponentKey(keys, kFrequency), 0, 1e30);
  PSObject spot;
  RequireDictEntry(dict, ComponentKey(keys, kSpotFunction), &spot);
  spot = CheckedProcedure(spot);
  const PSObject transfer = OptionalTransfer(dict);
  const bool accurate = GetBoolEntryOrDefault(dict, GraphicsName(GName::AccurateScreens), false);
  // The base slots are their own device component; only extra colorants need the device to resolve
  // their names.
  const int32_t device = index >= kBaseComponents ? SeparationComponent(colorant) : index;
  ScreenRequest* r = AddRequest(p, dict);
  *r = SpotRequest(frequency, angle, spot, accurate, index, device);
  FillComponent(p->h, index, angle, frequency, spot, transfer, colorant.value, device);
}

// Types 3, 4 and 6 (fromFile), and 10.
void ParseThresholds(Parse* p, const PSObject& dict, int32_t keys, int32_t index, const PSObject& colorant,
                     int32_t type) {
  int32_t w, h;
  uint64_t needed;
  if (type == 10) {
    w = RequireIntEntry(dict, GraphicsName(GName::Xsquare), 1, INT32_MAX);
    h = RequireIntEntry(dict, GraphicsName(GName::Ysquare), 1, INT32_MAX);
    // Type 10 describes a cell by two squares, so Xsquare 3 and Ysquare 2 need 9 + 4 = 13 bytes.
    // The 64-bit arithmetic keeps large sides from overflowing.
    needed = uint64_t(w) * uint64_t(w) + uint64_t(h) * uint64_t(h);
  } else {
    w = RequireIntEntry(dict, ComponentKey(keys, kWidth), 1, INT32_MAX);
    h = RequireIntEntry(dict, ComponentKey(keys, kHeight), 1, INT32_MAX);
    needed = uint64_t(w) * uint64_t(h);
  }
  PSObject t;
  RequireDictEntry(dict, ComponentKey(type == 10 ? 0 : keys, kThresholds), &t);
  uint32_t flags = type == 10 ? kRequestType10 : 0;
  const uint8_t* bytes = nullptr;
  StreamRecord* stream = nullptr;
  // Type 6 takes only a file, type 10 a file or a string, and types 3 and 4 only a string; other
  // objects raise typecheck.
  const bool fileAllowed = type == 6 || type == 10;
  if (IsType(t, PSObjectType::File) && fileAllowed) {
    flags |= kRequestFromFile;
    if (!HasReadAccess(t) && !HasWriteAccess(t)) flags |= kRequestNoAccess;
    stream = FileNodeStream(t);
  } else if (IsType(t, PSObjectType::String) && type != 6) {
    // A string must match the cell size exactly. The length of a file is not known here, so the
    // stream is checked after the screen has been made.
    if (static_cast<uint64_t>(ObjLength(t)) != needed) RaiseRangeCheck();
    // The bytes are not copied: the request points into the string's body, which must stay alive
    // until the screen is made.
    bytes = RefTo<const uint8_t>(t.value);
  } else {
    RaiseTypeCheck();
  }
  const PSObject transfer = OptionalTransfer(dict);
  const int32_t device = index >= kBaseComponents ? SeparationComponent(colorant) : index;
  ScreenRequest* r = AddRequest(p, dict);
  *r = ScreenRequest{};
  r->flags = flags | (static_cast<uint32_t>(device & 0xFF) << kRequestDeviceShift) |
             (static_cast<uint32_t>(index & 0xFF) << kRequestIndexShift);
  r->width = w;
  r->height = h;
  r->thresholds = bytes;
  r->stream = stream;
  // The spot field also carries the threshold object, so that the stream check and
  // RefreshThresholdFiles can find the file again.
  r->spot = t;
  FillComponent(p->h, index, static_cast<float>(w), static_cast<float>(h), t, transfer, colorant.value, device);
}

int32_t HalftoneTypeOf(const PSObject& dict) {
  if (!IsType(dict, PSObjectType::Dictionary)) RaiseTypeCheck();
  return RequireIntEntry(dict, GraphicsName(GName::HalftoneType), INT32_MIN, INT32_MAX);
}

struct Type5Entry {
  PSObject key;
  PSObject dict;
};
struct Type5List {
  Type5Entry* entries;
  int32_t count;
  int32_t capacity;
  int32_t extras;
  int32_t model;
};

int32_t ColorantIndex(int32_t model, const PSObject& key) {
  for (int32_t i = 0; i < kBaseComponents; ++i) {
    // Slots the model does not use hold -1 and are passed over, so Gray on an RGB device counts as
    // an extra colorant.
    const int32_t n = ColorantOf(model, i);
    if (n >= 0 && IsGraphicsName(key, static_cast<GName>(n))) return i;
  }
  return -1;
}

int32_t CollectType5(const PSObject& key, const PSObject& value, void* data) {
  auto* list = static_cast<Type5List*>(data);
  // Non-dictionary values such as the HalftoneType number are no colorant entries.
  if (!IsType(value, PSObjectType::Dictionary)) return 0;
  // Serves two passes. With no array it only counts, which sizes the record; with an array it
  // stores entries and never goes past the capacity. On CMYK, the keys Default, Cyan and one
  // unknown colorant give a count of 3 and 1 extra, hence 6 components.
  if (list->entries) {
    if (list->count < list->capacity) list->entries[list->count++] = Type5Entry{key, value};
  } else {
    ++list->count;
    if (ColorantIndex(list->model, key) < 0) ++list->extras;
  }
  return 0;
}

void ParseType5(Parse* p, Type5List* list) {
  bool haveDefault = false;
  for (int32_t i = 0; i < list->count; ++i) {
    const Type5Entry& e = list->entries[i];
    int32_t index = ColorantIndex(list->model, e.key);
    if (index < 0) index = p->nextExtra++;
    if (index == 0) haveDefault = true;
    // Entries may be of type 1, 3, 6 or 10. Types 2, 4 and 5, which cover several colorants
    // themselves, raise rangecheck.
    const int32_t type = HalftoneTypeOf(e.dict);
    if (type == 1) {
      ParseSpot(p, e.dict, 0, index, e.key);
    } else if (type == 3 || type == 6 || type == 10) {
      ParseThresholds(p, e.dict, 0, index, e.key, type);
    } else {
      RaiseRangeCheck();
    }
  }
  // Default is mandatory because it supplies the colorants the dictionary does not name.
  if (!haveDefault) RaiseTypeCheck();
}

void StoreActualScreen(const Parse& p) {
  float rx, ry;
  DeviceScreenResolution(&rx, &ry);
  for (int32_t i = 0; i < p.count; ++i) {
    const ScreenRequest& r = p.requests[i];
    // Threshold requests have no frequency or angle to report.
    if (!(r.flags & kRequestSpot) || !IsType(p.dicts[i], PSObjectType::Dictionary)) continue;
    // Turns the cell vector from device pixels into inches. At 300 dots per inch, u = (5, 0) is
    // 5/300 inch long, which gives a frequency of 60 and an angle of 0.
    const double dx = r.u[0] / rx, dy = r.u[1] / ry;
    PSObject key = GraphicsName(GName::ActualAngle), value;
    // The result is written only where the program already placed the key; the dictionary never
    // gains a new one.
    if (DictKnown(p.dicts[i], key, false)) {
      value = MakeReal(static_cast<float>(std::atan2(dy, dx) * kRadians));
      DictPut(p.dicts[i], &key, &value);
    }
    key = GraphicsName(GName::ActualFrequency);
    if (DictKnown(p.dicts[i], key, false) && (dx != 0 || dy != 0)) {
      value = MakeReal(static_cast<float>(1.0 / std::sqrt(dx * dx + dy * dy)));
      DictPut(p.dicts[i], &key, &value);
    }
  }
}

// Builds a record from a dictionary in stages: count components, parse each into a request, fill
// the gaps, make the screen, check the files and install. Up to the install the state keeps its
// old halftone, so an error in any earlier stage only has to free the new record and the work
// arrays.
void SetHalftoneDict(const PSObject& dict) {
  // Spot functions run during parsing and may trigger the collector, while no graphics state
  // refers to this dictionary yet.
  const Pinned pin(dict);
  const int32_t type = HalftoneTypeOf(dict);
  const int32_t model = DeviceColorModel();
  Type5List list{nullptr, 0, 0, 0, model};
  if (type == 5) DictEnumerate(dict, CollectType5, &list);
  const int32_t components = kBaseComponents + list.extras;
  HalftoneRecord* h = NewHalftone(components);
  h->dict = dict;
  SetKind(h, static_cast<uint32_t>(type));
  Parse p{h, nullptr, nullptr, 0, 0, kBaseComponents};
  auto cleanup = [&] {
    DefaultFree(p.requests);
    DefaultFree(p.dicts);
    DefaultFree(list.entries);
  };
  RunGuarded(
      [&] {
        p.capacity = components;
        p.requests = static_cast<ScreenRequest*>(DefaultAllocZeroed(components * sizeof(ScreenRequest)));
        p.dicts = static_cast<PSObject*>(DefaultAllocZeroed(components * sizeof(PSObject)));
        if (!p.requests || !p.dicts) RaiseLimitCheck();
        switch (type) {
          case 1: {
            // The single screen goes to slot 4 under the model's black or gray name. RGB and CMY
            // have none there, so Gray and Black stand in for them.
            const int32_t n = ColorantOf(model, 4);
            ParseSpot(&p, dict, 0, 4,
                      GraphicsName(n >= 0 ? static_cast<GName>(n) : model == 1 ? GName::Gray : GName::Black));
            break;
          }
          case 2:
            // Gray comes first so that its request is at index 0, which the next line depends on.
            for (int32_t c : {4, 1, 2, 3}) ParseSpot(&p, dict, c, c, GraphicsName(static_cast<GName>(ColorantOf(2, c))));
            // A gray device needs only the first request. The other three screens were still
            // parsed, so errors in them are reported all the same.
            if (model == 0) p.count = 1;
            break;
          case 3:
          case 6: ParseThresholds(&p, dict, 0, 4, GraphicsName(GName::Gray), type); break;
          case 4:
            for (int32_t c : {1, 2, 3, 4})
              ParseThresholds(&p, dict, c, c, GraphicsName(static_cast<GName>(ColorantOf(2, c))), 4);
            break;
          case 5:
            // The count from the first pass becomes the capacity, and the second pass counts up
            // again from zero as it stores.
            list.capacity = list.count;
            list.count = 0;
            list.entries = static_cast<Type5Entry*>(DefaultAllocZeroed((list.capacity + 1) * sizeof(Type5Entry)));
            if (!list.entries) RaiseLimitCheck();
            DictEnumerate(dict, CollectType5, &list);
            ParseType5(&p, &list);
            break;
          case 10: ParseThresholds(&p, dict, 0, 4, GraphicsName(GName::Gray), 10); break;
          default: RaiseRangeCheck();
        }
        // Components never filled copy Default, or Gray without one.
        const HalftoneComponent* from = h->components[0].deviceComponent != kComponentUnset ? &h->components[0]
                                                                                            : &h->components[4];
        // An extra colorant the device does not know is still marked unset even though it was
        // parsed, so it is overwritten here as well.
        for (int32_t i = 0; i < components; ++i)
          if (h->components[i].deviceComponent == kComponentUnset && &h->components[i] != from) h->components[i] = *from;
        h->screen = MakeScreen(p.requests, p.count, components);
        // Done after the cells have been made from the streams but before the install, so a bad
        // threshold file leaves the old halftone in place.
        for (int32_t i = 0; i < p.count; ++i)
          if (p.requests[i].flags & kRequestFromFile) CheckStreamEndOrError(p.requests[i].spot.tag, p.requests[i].spot.value);
        InstallHalftone(h);
      },
      [&] {
        cleanup();
        // Once h is the state's halftone, the state owns it and it must not be freed here.
        if (g_gstate->halftone != h) FreeHalftone(h);
      });
  // Only these types keep the plain Actual keys in the dictionary of each request, and the values
  // are written only after the install succeeded.
  if (type == 1 || type == 5) StoreActualScreen(p);
  cleanup();
}

void SetScreenWithDict(float frequency, float angle, PSObject dict) {
  // For other types the frequency and angle operands are ignored and the dictionary is used
  // unchanged.
  if (HalftoneTypeOf(dict) == 1) {
    const float f = RequireRealEntry(dict, GraphicsName(GName::Frequency), -1e38, 1e38);
    const float a = RequireRealEntry(dict, GraphicsName(GName::Angle), -1e38, 1e38);
    if (f != frequency || a != angle) {
      const DictRecord* record = ResolveDict(dict);
      // A dictionary without write permission is copied, in global or local VM like the original,
      // and the copy takes the new values. A writable one is changed in place, which the program
      // can see.
      if (!(record->flags & kDictWrite)) {
        PSObject copy;
        AllocationModeScope scope((dict.tag & kTagGlobal) != 0);
        NewDict(record->maxlength, &copy);
        DictCopyNoCheck(dict, &copy);
        dict = copy;
      }
      PSObject key = GraphicsName(GName::Frequency), value = MakeReal(frequency);
      DictPut(dict, &key, &value);
      key = GraphicsName(GName::Angle);
      value = MakeReal(angle);
      DictPut(dict, &key, &value);
      key = GraphicsName(GName::AccurateScreens);
      value = MakeBool(AccurateScreensParam());
      DictPut(dict, &key, &value);
    }
  }
  SetHalftoneDict(dict);
}

// --- the dictionary form --------------------------------------------------------------------------------------

void PutEntry(const PSObject& dict, const PSObject& key, PSObject value) {
  PSObject k = key;
  DictPut(dict, &k, &value);
}

PSObject ThresholdString(const ScreenCell* cell) {
  uint32_t length = 0;
  uint8_t* bytes = CopyCellThresholds(cell, &length);
  if (!bytes) RaiseLimitCheck();
  PSObject s;
  // NewString may raise, and the heap copy of the thresholds would then be lost without this
  // guard.
  RunGuarded([&] { NewString(length, &s); }, [&] { DefaultFree(bytes); });
  std::memcpy(RefTo<uint8_t>(s.value), bytes, length);
  DefaultFree(bytes);
  if (IsScratchObj(s)) PersistScratchRegion(&s, nullptr);
  return s;
}

const ScreenCell* CellOf(const HalftoneRecord* h, int32_t index) {
  const Screen* s = h->screen ? h->screen : DefaultScreen();
  // A screen can have fewer cells than the record has components; its first cell then serves the
  // rest.
  if (index >= s->components) index = 0;
  return s->cells[index];
}

PSObject BuildHalftoneDict(HalftoneRecord* h) {
  const uint32_t kind = HalftoneKind(h);
  PSObject d;
  // Exact sizes: the type plus three keys makes 4, and the type plus three keys for each of four
  // colorants makes 13.
  NewDict(kind == 1 || kind == 3 ? 4 : 13, &d);
  PutEntry(d, GraphicsName(GName::HalftoneType), MakeInteger(static_cast<int32_t>(kind)));
  switch (kind) {
    case 1: {
      const HalftoneComponent& c = h->components[4];
      PutEntry(d, ComponentKey(0, kFrequency), MakeReal(c.frequencyOrHeight));
      PutEntry(d, ComponentKey(0, kAngle), MakeReal(c.angleOrWidth));
      PutEntry(d, ComponentKey(0, kSpotFunction), c.spot);
      break;
    }
    case 2:
      for (int32_t i = 1; i <= 4; ++i) {
        const HalftoneComponent& c = h->components[i];
        PutEntry(d, ComponentKey(i, kFrequency), MakeReal(c.frequencyOrHeight));
        PutEntry(d, ComponentKey(i, kAngle), MakeReal(c.angleOrWidth));
        PutEntry(d, ComponentKey(i, kSpotFunction), c.spot);
      }
      break;
    case 3: {
      const ScreenCell* cell = CellOf(h, 4);
      PutEntry(d, ComponentKey(0, kWidth), MakeInteger(cell->width));
      PutEntry(d, ComponentKey(0, kHeight), MakeInteger(cell->height));
      PutEntry(d, ComponentKey(0, kThresholds), ThresholdString(cell));
      break;
    }
    case 4:
      for (int32_t i = 1; i <= 4; ++i) {
        const ScreenCell* cell = CellOf(h, i);
        PutEntry(d, ComponentKey(i, kWidth), MakeInteger(cell->width));
        PutEntry(d, ComponentKey(i, kHeight), MakeInteger(cell->height));
        PutEntry(d, ComponentKey(i, kThresholds), ThresholdString(cell));
      }
      break;
    // Types 5, 6 and 10 are set only from a dictionary, which the record keeps, so they have none
    // to build.
    default: FatalSystemError(kFatalHalftoneKind);
  }
  if (IsScratchObj(d)) PersistScratchRegion(&d, nullptr);
  return d;
}

// Threshold files of the dictionary read again from the cells.
void RefreshThresholdFiles(HalftoneRecord* h) {
  if (ObjType(h->dict) != PSObjectType::Dictionary) return;
  const uint32_t n = HalftoneComponents(h);
  for (uint32_t i = 0; i < n; ++i) {
    HalftoneComponent& c = h->components[i];
    if (!IsType(c.spot, PSObjectType::File)) continue;
    const ScreenCell* cell = CellOf(h, static_cast<int32_t>(i));
    // Making the screen consumed the original file, so a new stream over the finished cell takes
    // its place, with the old one's access and executable attribute.
    StreamRecord* s = OpenCellThresholds(cell);
    if (!s) RaiseLimitCheck();
    PSObject file;
    MakeFileObject(s, IsExecutable(c.spot), &file);
    SetAccess(file, ObjAccess(c.spot));
    // The dictionary that holds it: the halftone's own, or a type 5 entry.
    PSObject holder = h->dict;
    // In a type 5 halftone the file sits in one of the component dictionaries, found by comparing
    // the tag and value of its Thresholds entry. This has to happen before c.spot is replaced.
    if (HalftoneKind(h) == 5) {
      struct Find {
        PSObject file;
        PSObject dict;
      } find{c.spot, MakeNull()};
      DictEnumerate(
          h->dict,
          [](const PSObject&, const PSObject& v, void* data) -> int32_t {
            auto* f = static_cast<Find*>(data);
            PSObject t;
            if (IsType(v, PSObjectType::Dictionary) && DictFindNoCheck(v, GraphicsName(GName::Thresholds), &t) &&
                t.tag == f->file.tag && t.value == f->file.value) {
              f->dict = v;
              return 1;
            }
            return 0;
          },
          &find);
      holder = find.dict;
    }
    // If no entry matched, holder is still null and only the component gets the new file.
    if (IsType(holder, PSObjectType::Dictionary)) PutEntry(holder, GraphicsName(GName::Thresholds), file);
    c.spot = file;
  }
}

// The device's own halftone as the graphics state's.
void DefaultDeviceHalftone() {
  DeviceRecord* d = g_gstate->device;
  auto* screen = static_cast<Screen*>(d->procs->halftoneQuery(d));
  if (!screen) screen = DefaultScreen();
  // A live record with the same screen is shared instead of building a second one.
  for (HalftoneRecord* h = g_live; h; h = h->next) {
    if (h->screen != screen) continue;
    // The new reference is taken before the old one is released, so the count stays right even if
    // both are the same record.
    RetainHalftone(h);
    HalftoneRecord* old = g_gstate->halftone;
    g_gstate->halftone = h;
    if (old) ReleaseHalftone(old);
    return;
  }
  HalftoneRecord* h = NewHalftone(kBaseComponents);
  // Balances the ReleaseScreen in FreeHalftone, since the screen belongs to the device or is the
  // shared default.
  RetainScreen(screen);
  h->screen = screen;
  bool same = true;
  for (int32_t i = 2; i <= 4 && i < screen->components; ++i)
    if (screen->cells[i] != screen->cells[1]) same = false;
  // One cell shared by the colorants is described as type 3, different cells as type 4. A screen
  // with a single component never enters the loop and is type 3.
  SetKind(h, same ? 3 : 4);
  for (int32_t i = 0; i < kBaseComponents; ++i) {
    const ScreenCell* cell = screen->cells[i < screen->components ? i : 0];
    FillComponent(h, i, static_cast<float>(cell->width), static_cast<float>(cell->height), MakeNull(), MakeNull(),
                  ColorantWord(DeviceColorModel(), i), i);
  }
  RunGuarded([&] { InstallHalftone(h); }, [&] { FreeHalftone(h); });
}

void PushScreenTriple(const HalftoneComponent& c) {
  // Frequency, angle, procedure is the order in which setscreen expects its operands.
  PushOperand(MakeReal(c.frequencyOrHeight));
  PushOperand(MakeReal(c.angleOrWidth));
  PushOperand(c.spot);
}

// --- parameters ---------------------------------------------------------------------------------------

void HalftoneUserParam(const ParamDescriptor* d, const char*, int32_t op, ParamValue* value, intptr_t) {
  GStateChain* chain = Chain();
  if (d->selector == 0) {
    if (op == kParamRead) {
      value->integer = chain ? chain->maxScreenItem : 4000;
      return;
    }
    // Negative values become 0 and larger ones are cut to the MaxScreenStorage system parameter:
    // with a storage of 100000, a request for 5000000 becomes 100000. The adjusted number is also
    // handed back through value.
    int32_t v = value->integer < 0 ? 0 : value->integer;
    ParamValue storage{};
    if (GetParam("system", "MaxScreenStorage", &storage) && v > storage.integer) v = storage.integer;
    value->integer = v;
    // The field is not assigned here; its address and the new value go to AddRestoreAction, which
    // ties the change to save and restore.
    if (chain) AddRestoreAction(&chain->maxScreenItem, &v, sizeof v, nullptr);
    return;
  }
  if (d->selector == 1) {
    if (op == kParamRead) {
      value->boolean = chain ? chain->accurateScreens : 0;
      return;
    }
    int32_t v = value->boolean ? 1 : 0;
    if (chain) AddRestoreAction(&chain->accurateScreens, &v, sizeof v, nullptr);
    return;
  }
  FatalSystemError(kFatalHalftoneParam);
}

// RegisterParams gets no count, so the entry with the null name must stay last. The final number
// in each row is the selector tested in HalftoneUserParam.
const ParamDescriptor kHalftoneParams[] = {
    {"MaxScreenItem", kParamInteger, 4000, nullptr, HalftoneUserParam, 0},
    {"AccurateScreens", kParamBoolean, 0, nullptr, HalftoneUserParam, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0},
};

const NamedHandler kLevel1Handlers[] = {
    {"setscreen", SetScreenOperator},
    {"currentscreen", CurrentScreenOperator},
};
const NamedHandler kLevel2Handlers[] = {
    {"sethalftone", SetHalftoneOperator},
    {"currenthalftone", CurrentHalftoneOperator},
    {"setcolorscreen", SetColorScreenOperator},
    {"currentcolorscreen", CurrentColorScreenOperator},
};
const NamedHandler kInternalHandlers[] = {
    {".builtinspotfunction", BuiltinSpotOperator},
};

}  // namespace

// --- public ---------------------------------------------------------------------------------------------------

void ScreenCellFromFrequency(float frequency, float angle, float u[2], float v[2]) {
  // The negated comparison rejects zero, negative numbers and NaN before the division.
  if (!(frequency > 0.0f)) RaiseRangeCheck();
  float rx, ry;
  DeviceScreenResolution(&rx, &ry);
  // The cell side in pixels for each axis. At 300 dots per inch, frequency 60 and angle 0 give a
  // side of 5, so u = (5, 0) and v = (0, 5); the angle turns both vectors.
  const float sx = rx / frequency, sy = ry / frequency;
  const double a = angle * kDegrees;
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  u[0] = c * sx;
  u[1] = s * sy;
  v[0] = -s * sx;
  v[1] = c * sy;
}

int32_t BuiltinSpotFunction(int32_t a, int32_t b) {
  auto g = [](int32_t t) -> int64_t {
    // The curve is symmetric about the middle of the cell, so the upper half is folded onto the
    // lower one.
    if (t > kFracOne / 2) t = kFracOne - t;
    const int64_t one = kFracOne;
    if (t < kFracOne / 4) {
      // Two parabolas approximate a cosine and meet at 0 for t = 1/4. The 64-bit products carry
      // twice the fraction bits, and the shift by 30 brings them back.
      const int64_t q = 4 * int64_t(t);
      return one - (q * q >> 30);
    }
    // (-0.5 - t) x 4 modulo 4, that is 2 - 4t.
    const int64_t s = 2 * one - 4 * int64_t(t);
    return (s * s >> 30) - one;
  };
  // Each half is weighted so that the sum stays within one unit. At a = b = 0 both curves give 1
  // and the result is -1; at the centre both give -1 and the result is 1.
  const int64_t r = -(g(a) / 2 + g(b) / 2);
  return static_cast<int32_t>(r);
}

void RetainHalftone(HalftoneRecord* h) {
  if (!h) return;
  if (h->refCount >= 2147483646u) RaiseLimitCheck();
  ++h->refCount;
}

void ReleaseHalftone(HalftoneRecord* h) {
  // A record whose count is still 0 was never installed and is not freed here; its maker calls
  // FreeHalftone directly.
  if (h && h->refCount > 0 && --h->refCount == 0) FreeHalftone(h);
}

void FreeHalftone(HalftoneRecord* h) {
  if (!h) return;
  // The screen is shared by count and may outlive this record, whereas the component array belongs
  // to the record alone.
  ReleaseScreen(h->screen);
  h->screen = nullptr;
  DefaultFree(h->components);
  h->components = nullptr;
  // Only the current state's pointer is cleared, so no other state may still refer to the record
  // when it is freed.
  if (g_gstate && g_gstate->halftone == h) g_gstate->halftone = nullptr;
  if (h->live) {
    for (HalftoneRecord** p = &g_live; *p; p = &(*p)->next) {
      if (*p == h) {
        *p = h->next;
        break;
      }
    }
  }
  g_halftonePool->ops->Free(g_halftonePool, h);
}

void InstallHalftone(HalftoneRecord* h) {
  GState* g = g_gstate;
  HalftoneRecord* old = g->halftone;
  // The new halftone must be in place while the transfer is rendered; if that raises, the old
  // pointer comes back and h keeps its count unchanged, so the caller can free it.
  g->halftone = h;
  RunGuarded([&] { RenderTransfer(g->transfer); }, [&] { g->halftone = old; });
  ++h->refCount;
  // Released last, when nothing can raise any more, so the old record is still there to return to
  // on an error.
  if (old && old != h) ReleaseHalftone(old);
  if (!h->live) {
    h->live = 1;
    h->next = g_live;
    g_live = h;
  }
}

void SetScreenOperator() {
  CheckNotInGlyph();
  PSObject proc = PopOperand();
  const float angle = PopNumber();
  const float frequency = PopNumber();
  if (IsType(proc, PSObjectType::Dictionary)) {
    SetScreenWithDict(frequency, angle, proc);
    return;
  }
  proc = CheckedProcedure(proc);
  // The trial run in SpotRequest executes the procedure while only this pin keeps it marked.
  const Pinned pin(proc);
  // Made before the record, so an error in the spot function leaves nothing to free.
  ScreenRequest request = SpotRequest(frequency, angle, proc, AccurateScreensParam(), 4, 4);
  HalftoneRecord* h = NewHalftone(kBaseComponents);
  PDFSetScreen(static_cast<int32_t>(h->id), frequency, angle, proc);
  SetKind(h, 1);
  // One screen serves every component, so all slots get the same values and device component 4,
  // matching the single request.
  for (int32_t i = 0; i < kBaseComponents; ++i)
    FillComponent(h, i, angle, frequency, proc, MakeNull(), GraphicsName(GName::Gray).value, 4);
  RunGuarded(
      [&] {
        h->screen = MakeScreen(&request, 1, kBaseComponents);
        InstallHalftone(h);
      },
      [&] {
        if (g_gstate->halftone != h) FreeHalftone(h);
      });
}

void SetColorScreenOperator() {
  CheckNotInGlyph();
  HalftoneRecord* h = NewHalftone(kBaseComponents);
  ScreenRequest requests[4];
  int32_t count = 0;
  bool sawDict = false;
  PSObject grayDict = MakeNull();
  float grayFrequency = 0, grayAngle = 0;
  const int32_t model = DeviceColorModel();
  // The four procedures stay marked until the screen is made.
  const Pinned pins[4] = {Pinned(MakeNull()), Pinned(MakeNull()), Pinned(MakeNull()), Pinned(MakeNull())};
  // Remembers where the four reserved pins start, so each procedure can replace its null
  // placeholder once it has been popped and checked.
  const int32_t pinnedBase = g_pinnedCount - 4;
  RunGuarded(
      [&] {
        // Gray was pushed last and is popped first, followed by blue, green and red.
        for (int32_t c : {4, 3, 2, 1}) {
          PSObject proc = PopOperand();
          const float angle = PopNumber();
          const float frequency = PopNumber();
          if (c == 4) {
            grayDict = proc;
            grayFrequency = frequency;
            grayAngle = angle;
          }
          if (IsType(proc, PSObjectType::Dictionary)) {
            sawDict = true;
            // A dictionary does not end the loop, because the operands of the remaining colorants
            // still have to be popped.
            continue;
          }
          proc = CheckedProcedure(proc);
          g_pinned[pinnedBase + (4 - c)] = proc;
          FillComponent(h, c, angle, frequency, proc, MakeNull(),
                        GraphicsName(static_cast<GName>(ColorantOf(2, c))).value, c);
          // Requests are made only for colorants the device has, plus gray. A gray device thus
          // gets one request instead of four, and none are added after a dictionary has been seen.
          if (!sawDict && (ColorantOf(model, c) >= 0 || c == 4))
            requests[count++] = SpotRequest(frequency, angle, proc, AccurateScreensParam(), c, c);
        }
        h->components[0] = h->components[4];
        if (sawDict) {
          // With dictionaries among the operands, only the gray one takes effect, so that one at
          // least must be a dictionary.
          if (!IsType(grayDict, PSObjectType::Dictionary)) RaiseTypeCheck();
          return;
        }
        SetKind(h, 2);
        h->screen = MakeScreen(requests, count, kBaseComponents);
        InstallHalftone(h);
      },
      [&] {
        if (g_gstate->halftone != h) FreeHalftone(h);
      });
  if (sawDict) {
    // The partly filled record was never installed and is dropped before the dictionary route
    // builds its own.
    FreeHalftone(h);
    SetScreenWithDict(grayFrequency, grayAngle, grayDict);
  }
}

void SetHalftoneOperator() {
  PSObject dict = PopOperand();
  CheckNotInGlyph();
  SetHalftoneDict(dict);
}

void CurrentHalftoneOperator() {
  bool global = false;
  // Without a halftone the device's own becomes current first, and the dictionary built for it
  // goes to global VM.
  if (!g_gstate->halftone) {
    DefaultDeviceHalftone();
    global = true;
  }
  HalftoneRecord* h = g_gstate->halftone;
  if (!IsType(h->dict, PSObjectType::Dictionary)) {
    const uint32_t n = HalftoneComponents(h);
    // The dictionary is put in a copy because other saved graphics states may share h. The copy
    // keeps the old identifier and screen, so it still counts as the same halftone.
    HalftoneRecord* copy = NewHalftone(static_cast<int32_t>(n));
    std::memcpy(copy->components, h->components, n * sizeof(HalftoneComponent));
    copy->kindSize = h->kindSize;
    copy->id = h->id;
    copy->screen = h->screen;
    RetainScreen(copy->screen);
    RunGuarded(
        [&] {
          AllocationModeScope scope(global || AllocIsGlobal());
          copy->dict = BuildHalftoneDict(copy);
          InstallHalftone(copy);
        },
        [&] {
          if (g_gstate->halftone != copy) FreeHalftone(copy);
        });
    // The install may have released the last reference to the old record, so h must not be used
    // again before this assignment.
    h = copy;
  }
  const uint32_t kind = HalftoneKind(h);
  // These types can hold threshold files, which have to be made readable again for each caller.
  if (kind == 6 || kind == 10 || kind == 5) RefreshThresholdFiles(h);
  PushOperand(h->dict);
}

void CurrentScreenOperator() {
  HalftoneRecord* h = g_gstate->halftone;
  // Answers the original procedure while the halftone has no dictionary. Once currenthalftone has
  // run, the record does have one, and the dictionary is answered in place of the procedure.
  if (h && !IsType(h->dict, PSObjectType::Dictionary) && (HalftoneKind(h) == 1 || HalftoneKind(h) == 2)) {
    PushScreenTriple(h->components[4]);
    return;
  }
  // The values reported when the halftone is not of type 1 and so has no single frequency and
  // angle.
  PSObject frequency = MakeReal(60.0f), angle = MakeReal(0.0f);
  CurrentHalftoneOperator();
  const PSObject dict = PopOperand();
  if (HalftoneKind(g_gstate->halftone) == 1) {
    DictFindNoCheck(dict, GraphicsName(GName::Frequency), &frequency);
    DictFindNoCheck(dict, GraphicsName(GName::Angle), &angle);
  }
  PushOperand(frequency);
  PushOperand(angle);
  PushOperand(dict);
}

void CurrentColorScreenOperator() {
  HalftoneRecord* h = g_gstate->halftone;
  if (h && !IsType(h->dict, PSObjectType::Dictionary) && HalftoneKind(h) != 1) {
    // Red, green, blue and gray make twelve operands, in the order setcolorscreen takes them back.
    for (int32_t c = 1; c <= 4; ++c) PushScreenTriple(h->components[c]);
    return;
  }
  // A halftone of type 1 or one with a dictionary reports the same three operands for each of the
  // four colorants.
  for (int32_t i = 0; i < 4; ++i) CurrentScreenOperator();
}

void BuiltinSpotOperator() {
  // Tells SpotRequest that the built-in function was reached. It is flipped, not set, so an even
  // number of calls within one trial run leaves it false.
  g_builtinSpotFlag = !g_builtinSpotFlag;
  const float y = PopNumber();
  const float x = PopNumber();
  auto fraction = [](float v) {
    // Maps -1 to 1 onto 0 to 1 and clamps the rest. For x = y = 0 both fractions are one half, and
    // the operator answers 1.
    double f = (static_cast<double>(v) + 1.0) * 0.5;
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    return static_cast<int32_t>(f * kFracOne);
  };
  PushOperand(MakeReal(static_cast<float>(BuiltinSpotFunction(fraction(x), fraction(y))) / kFracOne));
}

// Gives a context's chain the same defaults that HalftoneUserParam reports when there is no chain.
void InitHalftoneParams() {
  if (!g_gstateChain) return;
  g_gstateChain->maxScreenItem = 4000;
  g_gstateChain->accurateScreens = 0;
}

void InitHalftones(InitReason reason) {
  switch (reason) {
    case InitReason::ResetStatics:
      g_live = nullptr;
      g_nextHalftoneId = 1;
      g_builtinSpotFlag = false;
      // The reset forgets the live list and makes a new record pool, so NewHalftone can work only
      // after this step.
      g_halftonePool = CreateRecordPool(PageArbiter(), DefaultAllocator(), sizeof(HalftoneRecord), 5, 0, 0, 0);
      g_pinnedCount = 0;
      // The pins are registered for both collector passes, because a pinned object may have no
      // other reference at all.
      RegisterGCMarkProc(MarkPinned, nullptr);
      RegisterGCRootProc(MarkPinned, nullptr);
      RegisterParams("user", nullptr, kHalftoneParams, nullptr);
      break;
    case InitReason::RegisterOperators:
      InstallSetHandlers(kOpSetGraphics, kLevel1Handlers, sizeof kLevel1Handlers / sizeof kLevel1Handlers[0]);
      InstallSetHandlers(kOpSetGraphicsLevel2, kLevel2Handlers, sizeof kLevel2Handlers / sizeof kLevel2Handlers[0]);
      InstallSetHandlers(kOpSetGraphicsInternal, kInternalHandlers,
                         sizeof kInternalHandlers / sizeof kInternalHandlers[0]);
      break;
    case InitReason::ShutDown: UnregisterParams("user", kHalftoneParams); break;
    default: break;
  }
}
