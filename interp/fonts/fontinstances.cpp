// Font descriptors and font instances: what an engine read from a font program, and that font prepared for one transformation.
#include "interp/fonts/fontinstances.h"

#include <cstddef>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/caches.h"
#include "interp/memory/heaps.h"
#include "interp/vm/save.h"

namespace {

// These names serve twice: they create the caches and let a later reset find caches left from an
// earlier start, after the pointers to them have been cleared.
constexpr char kDescCacheName[] = "FontDesc";
constexpr char kInstCacheName[] = "FontInst";
constexpr int32_t kDescLimit = 60000;
constexpr int32_t kInstLimit = 15000;
constexpr uint32_t kDescBytes = 84;
constexpr uint32_t kInstBytes = 100;
constexpr Fixed kTolerance = 92681;
// Replaces kTolerance in both places when the current device has its glyphCacheFlag set.
constexpr Fixed kCacheDeviceTolerance = 48446;

// Both are null before set-up and after shutdown, so the functions below test them before use. An
// instance points to its descriptor, which is why instances have to be destroyed first.
NamedCache* g_descs = nullptr;
NamedCache* g_insts = nullptr;
// CallSetUp sets this to zero, EngineAlloc adds to it, and InstProduce takes it into the cost of
// the new entry.
uint32_t g_setUpBytes = 0;  // bytes the engine allocated for the instance being set up

struct DescArguments {
  MadeFont* made;
  PSObject dict;
  const void* data;
};

// The cache handles keys as addresses of key records. Hash and comparison read through them,
// because a caller's key and the entry's equal key lie at different addresses.
uint32_t DescHash(uintptr_t key) {
  auto* k = reinterpret_cast<const FontDescKey*>(key);
  return (k->words[0] + k->words[1]) ^ k->fid;
}
int32_t DescEqual(uintptr_t key, uintptr_t entryKey) {
  auto* a = reinterpret_cast<const FontDescKey*>(key);
  auto* b = reinterpret_cast<const FontDescKey*>(entryKey);
  return a->fid == b->fid && a->words[0] == b->words[0] && a->words[1] == b->words[1];
}

// The cache makes room for the cost when it inserts the entry.
int32_t DescProduce(uintptr_t key, void* arguments, uintptr_t* value, int32_t* cost, NamedCacheEntry**) {
  // A lookup without arguments just searches; it must not create anything.
  if (!arguments) return 0;
  auto* a = static_cast<DescArguments*>(arguments);
  auto* d = static_cast<FontDescriptor*>(DefaultAllocZeroed(sizeof(FontDescriptor)));
  if (!d) RaiseLimitCheck();
  *d = FontDescriptor{};
  d->key = *reinterpret_cast<const FontDescKey*>(key);
  d->made = a->made;
  d->dict = a->dict;
  d->technology = a->made->technology;
  d->root = a->made->key.root;
  HandlerFrame f;
  // Describing the font may raise an error. The descriptor is not in the cache yet, so it is freed
  // here before the error goes on.
  if (!RunProtected(f, [&] {
        if (d->technology && d->technology->describeFont) d->technology->describeFont(d->technology, d);
      })) {
    DefaultFree(d);
    Reraise(f);
  }
  // The cost is kept between 1000 and 30000. A font with 500 bytes of data comes to 584 and is
  // charged 1000; one with 50000 bytes is charged 30000, half of the cache's limit.
  int32_t c = int32_t(d->dataSize + kDescBytes);
  *cost = c < 1000 ? 1000 : c > 30000 ? 30000 : c;
  *value = reinterpret_cast<uintptr_t>(d);
  // The entry keeps the record's own key: the caller's lives on its stack.
  CacheInsert(g_descs, reinterpret_cast<uintptr_t>(&d->key), *value, *cost);
  // The entry was inserted above and not by the lookup itself, which is why FindFontDesc looks a
  // second time without arguments.
  return 0;
}

// Selects unused instances: those of one descriptor when data is given, as in DescRelease,
// otherwise all of them.
int32_t InstanceOf(intptr_t, void* data, uintptr_t, uintptr_t value) {
  auto* i = reinterpret_cast<FontInstance*>(value);
  return i->uses == 0 && (!data || i->descriptor == data);
}

void DescRelease(uintptr_t value, int32_t dropped) {
  auto* d = reinterpret_cast<FontDescriptor*>(value);
  if (d->uses) FatalSystemError(kFatalFontDescUses);
  // The instances point to this descriptor, so the unused ones are purged first. One that remains
  // is still in use, and going on would leave it with a dead pointer.
  if (d->instances && g_insts) CachePurge(g_insts, 0, d);
  if (d->instances) FatalSystemError(kFatalFontDescUses);
  // The engine's data goes after the instances that were built from it.
  if (d->technology && d->technology->releaseDescription) d->technology->releaseDescription(d->technology, d);
  if (dropped) DefaultFree(d);
  else *d = FontDescriptor{};
}

// data: null, or the VM event whose discarded objects select.
int32_t DescFilter(intptr_t, void* data, uintptr_t, uintptr_t value) {
  auto* d = reinterpret_cast<FontDescriptor*>(value);
  if (!data) return d->uses == 0;
  auto* event = static_cast<const VMEvent*>(data);
  // Both calls are made before the results are combined, so a hit on the dictionary does not skip
  // the check of the root.
  bool dict = TrackHeldObject(&d->dict, event);
  bool root = TrackHeldObject(&d->root, event);
  return (dict || root) && d->uses == 0;
}

// Passes the event to DescFilter, which picks unused descriptors that hold a discarded object.
// DescRelease then takes their instances along.
void DescriptorVMEvent(VMEventReason, const VMEvent* event) {
  if (g_descs) CachePurge(g_descs, 0, const_cast<VMEvent*>(event));
}
int32_t DescBusy(uintptr_t value) { return reinterpret_cast<FontDescriptor*>(value)->uses != 0; }

const NamedCacheOps kDescOps = {DescHash, DescEqual, DescProduce, DescRelease, DescFilter, DescBusy};

uint32_t InstHash(uintptr_t key) {
  auto* k = reinterpret_cast<const FontInstanceKey*>(key);
  uint32_t m0, m1;
  std::memcpy(&m0, &k->matrix[0], 4);
  std::memcpy(&m1, &k->matrix[1], 4);
  // Only the bits of the first two matrix elements enter the hash; InstEqual settles the other
  // four and the device kind.
  return k->fid + k->words[0] + k->words[1] + m0 + m1;
}
int32_t InstEqual(uintptr_t key, uintptr_t entryKey) {
  auto* a = reinterpret_cast<const FontInstanceKey*>(key);
  auto* b = reinterpret_cast<const FontInstanceKey*>(entryKey);
  if (a->fid != b->fid || a->words[0] != b->words[0] || a->words[1] != b->words[1]) return 0;
  if (a->deviceKind != b->deviceKind) return 0;
  for (int i = 0; i < 6; ++i)
    if (a->matrix[i] != b->matrix[i]) return 0;
  return 1;
}

struct InstArguments {
  MadeFont* made;
  ReadyFont* ready;
  PSObject dict;
  const void* data;
};

// With at most one instance the field itself is the slot, whatever the index; with more it points
// to an array of slots. Null means an index out of range or no array, and callers then work
// without a slot.
void** InstanceSlot(ReadyFont* r, uint32_t index) {
  if (r->instanceCount <= 1) return &r->instances;
  if (index >= r->instanceCount || !r->instances) return nullptr;
  return static_cast<void**>(r->instances) + index;
}

// The engine takes the matrix from character space to device space, font
// matrix included; options: the two tolerances, the scale class (the mode
// word) and no stem rounding.
int32_t CallSetUp(FontInstance* i, FontTechnology* t, const Matrix& m, const Fixed tolerances[2], int32_t mode) {
  Fixed fixed[6] = {FloatToFixed(m.a), FloatToFixed(m.b), FloatToFixed(m.c),
                    FloatToFixed(m.d), FloatToFixed(m.tx), FloatToFixed(m.ty)};
  const int32_t options[4] = {tolerances[0], tolerances[1], mode, 0};
  // Reset for each attempt, so bytes from a refused first attempt are not charged to the instance.
  g_setUpBytes = 0;
  if (!t->engine || !t->engine->createInstance) return kEngineBadArgument;
  return t->engine->createInstance(i->descriptor->engineData, fixed, i->descriptor->weights, options, t->callbacks,
                                   &i->engineInstance, i);
}

void SetUpInstance(FontInstance* i, InstArguments* a) {
  FontDescriptor* d = FindFontDesc(a->made, i->key.words[0], i->key.words[1], a->dict, a->data, 1);
  FontTechnology* t = a->made->technology;
  if (d->technology != t) FatalSystemError(kFatalFontDescTech);
  // The link and both counts are set together, before the steps below that may raise. InstProduce
  // looks at i->descriptor to know whether they must be undone. The use count keeps the descriptor
  // from being purged during set-up.
  i->descriptor = d;
  ++d->instances;
  ++d->uses;
  if (t->spare) t->spare(t, i);
  DeviceRecord* device = GetGStateDevice();
  Fixed tolerances[2] = {kTolerance, kTolerance};
  if (device && device->glyphCacheFlag) tolerances[0] = tolerances[1] = kCacheDeviceTolerance;
  const Matrix& m = a->ready->matrix;
  i->matrixClass = ClassifyMatrix(&m);
  // A matrix of this class is refused before the engine sees it.
  if (i->matrixClass == 2) RaiseUndefinedResult();
  Matrix glyph;
  FloatPoint offset;
  ComputeGlyphMatrix(a->made, a->ready, i->key.words[0], &glyph, &offset);
  // Without a device the mode is 4, the same as for a device whose renderingWord is not 0.
  int32_t mode = device && device->renderingWord == 0 ? 1 : 4;
  int32_t r = CallSetUp(i, t, glyph, tolerances, mode);
  // The engine refused the real transformation, so it is asked once more with a plain scale equal
  // to the callbacks' unit. A second refusal means that the font cannot be used.
  if (r == kEngineTransformTooLarge || r == kEngineTransformRefused) {
    i->flags |= kInstanceFallback | kInstanceRetried;
    i->fallbackScale = t->callbacks ? t->callbacks->unit : 0;
    Matrix scaled{FixedToFloat(i->fallbackScale), 0, 0, FixedToFloat(i->fallbackScale), 0, 0};
    r = CallSetUp(i, t, scaled, tolerances, mode);
    if (r == kEngineTransformTooLarge || r == kEngineTransformRefused) RaiseInvalidFont();
    // Its outlines come at the fallback scale: glyph builds take them
    // through the glyph matrix over that scale.
    if (i->fallbackScale) i->flags |= kInstanceScaledOutlines;
  }
  // This result is not treated as an error: the instance is kept and just marked as a fallback.
  if (r == -9) {
    i->flags |= kInstanceFallback;
  } else if (r == kEngineNoMemory) {
    RaiseLimitCheck();
  } else if (r != kEngineDone) {
    RaiseInvalidFont();
  }
  if (t->engine->setDesignWeights && d->weightCount > 0)
    t->engine->setDesignWeights(d->weights, int32_t(d->weightCount), i->engineInstance);
}

void DestroyEngineInstance(FontInstance* i) {
  FontDescriptor* d = i->descriptor;
  // A missing descriptor means that set-up did not get that far or that this has already run, so
  // there is nothing to undo.
  if (!d) return;
  FontTechnology* t = d->technology;
  if (i->engineInstance && t && t->engine && t->engine->destroyInstance)
    t->engine->destroyInstance(i->engineInstance, t->callbacks, i);
  i->engineInstance = nullptr;
  // Lowers only the count of instances; the caller settles the descriptor's use count.
  --d->instances;
  i->descriptor = nullptr;
}

int32_t InstProduce(uintptr_t key, void* arguments, uintptr_t* value, int32_t* cost, NamedCacheEntry**) {
  if (!arguments) return 0;
  auto* a = static_cast<InstArguments*>(arguments);
  auto* i = static_cast<FontInstance*>(DefaultAllocZeroed(sizeof(FontInstance)));
  if (!i) RaiseLimitCheck();
  i->key = *reinterpret_cast<const FontInstanceKey*>(key);
  i->creationData = a->data;
  HandlerFrame f;
  if (!RunProtected(f, [&] { SetUpInstance(i, a); })) {
    if (FontDescriptor* d = i->descriptor) {
      // The use is given back first, because DestroyEngineInstance clears i->descriptor.
      --d->uses;
      DestroyEngineInstance(i);
    }
    DefaultFree(i);
    Reraise(f);
  }
  // Ends the use that SetUpInstance took. From now on FindFontInstance and ReleaseFontInstance do
  // the counting.
  --i->descriptor->uses;
  *cost = int32_t(kInstBytes + g_setUpBytes);
  *value = reinterpret_cast<uintptr_t>(i);
  CacheInsert(g_insts, reinterpret_cast<uintptr_t>(&i->key), *value, *cost);
  return 0;
}

void InstRelease(uintptr_t value, int32_t) {
  auto* i = reinterpret_cast<FontInstance*>(value);
  if (i->uses) FatalSystemError(kFatalFontDescUses);
  // The ready font's slot is cleared first, so that it does not go on pointing to freed memory.
  DetachFontInstance(i);
  DestroyEngineInstance(i);
  DefaultFree(i);
}

int32_t InstBusy(uintptr_t value) { return reinterpret_cast<FontInstance*>(value)->uses != 0; }

const NamedCacheOps kInstOps = {InstHash, InstEqual, InstProduce, InstRelease, InstanceOf, InstBusy};

uint32_t CountEntries(NamedCache* c) {
  if (!c) return 0;
  uint32_t n = 0;
  // The recency list is a ring that starts and ends at the cache's own node, which is not an
  // entry.
  for (ListNode* p = c->recency.next; p && p != &c->recency; p = p->next) ++n;
  return n;
}

// Dictionaries with the same integer UniqueID give the same word and can share instances; without
// one the dictionary's own value word keeps them apart.
uint32_t DictionaryWord(const PSObject& dict) {
  PSObject id;
  if (DictFindNoCheck(dict, FontName(FName::UniqueID), &id) && IsType(id, PSObjectType::Integer))
    return uint32_t(ObjInt(id));
  return dict.value;
}

// The memory manager may take the instance cache's memory back: the unused
// instances and descriptors go.
void MemoryPressure(int32_t op, void*) {
  if ((op != kMemOpReclaim && op != kMemOpReclaimHard) || !g_insts) return;
  PageArbiterOps* a = PageArbiter();
  // The request may be aimed at other memory, so nothing is purged unless the instance cache is a
  // candidate.
  if (!a->IsReclaimCandidate(a, g_insts, 1)) return;
  PurgeFontDescriptors();
}

}  // namespace

FontDescriptor* FindFontDesc(MadeFont* made, uint32_t a, uint32_t b, const PSObject& dict, const void* data,
                             int32_t mustExist) {
  // The key lives on this stack, so it serves for the search only; DescProduce stores a copy in
  // the descriptor.
  FontDescKey key{made->key.fid, {a, b}};
  DescArguments args{made, dict, data};
  uintptr_t value = 0;
  if (!g_descs || (!CacheLookup(g_descs, reinterpret_cast<uintptr_t>(&key), &value, &args) &&
                   !CacheLookup(g_descs, reinterpret_cast<uintptr_t>(&key), &value, nullptr))) {
    // The caller chooses between an error and a null result; SetUpInstance asks for the error,
    // because it cannot go on without a descriptor.
    if (mustExist) RaiseLimitCheck();
    return nullptr;
  }
  return reinterpret_cast<FontDescriptor*>(value);
}

FontInstance* FindFontInstance(MadeFont* made, ReadyFont* ready, uint32_t index, const PSObject& dict,
                               const void* data) {
  void** slot = InstanceSlot(ready, index);
  uint32_t word = DictionaryWord(dict);
  auto* held = slot ? static_cast<FontInstance*>(*slot) : nullptr;
  FontInstance* i = nullptr;
  // Comparing two words is enough here: the FID, matrix and device kind in the held instance's key
  // came from this same ready font.
  if (held && held->key.words[1] == word && held->key.words[0] == index) {
    i = held;
  } else {
    FontInstanceKey key{};
    key.fid = ready->fid;
    key.words[0] = index;
    key.words[1] = word;
    const Matrix& m = ready->matrix;
    const float elements[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    std::memcpy(key.matrix, elements, sizeof elements);
    key.deviceKind = ready->deviceKind;
    InstArguments args{made, ready, dict, data};
    uintptr_t value = 0;
    // The first lookup may create the instance and the second finds what InstProduce inserted, as
    // in FindFontDesc.
    if (!g_insts || (!CacheLookup(g_insts, reinterpret_cast<uintptr_t>(&key), &value, &args) &&
                     !CacheLookup(g_insts, reinterpret_cast<uintptr_t>(&key), &value, nullptr)))
      RaiseLimitCheck();
    i = reinterpret_cast<FontInstance*>(value);
    if (slot) {
      // The instance that loses the slot must forget the ready font, as the slot will no longer
      // lead back to it.
      if (held && held != i) held->ready = nullptr;
      *slot = i;
      i->ready = ready;
    }
  }
  // Both counts go up together, so neither the instance nor its descriptor is purged while a
  // caller holds it. Each successful call needs one ReleaseFontInstance.
  ++i->uses;
  ++i->descriptor->uses;
  return i;
}

void ReleaseFontInstance(FontInstance* i) {
  if (!i) return;
  // Counts are checked before they go down: one release too many would wrap them round and keep
  // the entry busy for good.
  if (i->uses == 0 || !i->descriptor || i->descriptor->uses == 0) FatalSystemError(kFatalFontDescUses);
  --i->uses;
  --i->descriptor->uses;
}

// Purging instances separately also removes unused ones whose descriptor is still in use and
// therefore stays.
void PurgeFontDescriptors() {
  if (g_insts) CachePurge(g_insts, 0, nullptr);
  if (g_descs) CachePurge(g_descs, 0, nullptr);
}

void ForEachFontDescriptorOf(uint32_t fid, void (*visit)(FontDescriptor*, void*), void* data) {
  if (!g_descs) return;
  for (ListNode* p = g_descs->recency.next; p && p != &g_descs->recency; p = p->next) {
    // The list links sit inside the entries, so the entry's address is the link's address less its
    // offset. The visitor must not remove the descriptor it is given, because the loop reads the
    // next link afterwards.
    auto* e = reinterpret_cast<NamedCacheEntry*>(reinterpret_cast<char*>(p) - offsetof(NamedCacheEntry, recencyLink));
    auto* d = reinterpret_cast<FontDescriptor*>(e->value);
    if (d && d->key.fid == fid) visit(d, data);
  }
}

uint32_t FontDescriptorCount() { return CountEntries(g_descs); }
uint32_t FontInstanceCount() { return CountEntries(g_insts); }

// Engine blocks carry their size in a header word so that a resize copies what the block held.
void* EngineAlloc(uint32_t bytes, void*) {
  // A request for 100 bytes takes 108: the size sits in the first eight, and the engine gets the
  // address after them. Failure is reported as null and not raised.
  auto* p = static_cast<uint64_t*>(DefaultAllocZeroed(bytes + sizeof(uint64_t)));
  if (!p) return nullptr;
  *p = bytes;
  g_setUpBytes += bytes;
  return p + 1;
}

void* EngineResize(void* block, uint32_t bytes, void* client) {
  void* p = EngineAlloc(bytes, client);
  // If the allocation fails, the old block stays valid and still belongs to the caller. A null
  // block makes this a plain allocation.
  if (!p || !block) return p;
  uint64_t old = static_cast<uint64_t*>(block)[-1];
  // Copies the smaller of the two sizes. Growing from 16 to 40 bytes copies 16, and the other 24
  // are zero from the allocation.
  std::memcpy(p, block, old < bytes ? old : bytes);
  EngineFree(block, client);
  return p;
}

void EngineFree(void* block, void*) {
  // Steps back over the size word, so only blocks from EngineAlloc or EngineResize may be passed
  // in.
  if (block) DefaultFree(static_cast<uint64_t*>(block) - 1);
}

void DetachFontInstance(FontInstance* i) {
  // The slot may hold another instance by now, so it is cleared only when it still points to this
  // one.
  if (i->ready)
    if (void** slot = InstanceSlot(i->ready, i->key.words[0]); slot && *slot == i) *slot = nullptr;
  i->ready = nullptr;
}

// The opposite direction, for a ready font that goes away: its instances stay in the cache but
// forget it. The slots themselves are left as they are.
void DetachReadyFontInstances(ReadyFont* r) {
  for (uint32_t n = 0; n < (r->instanceCount > 1 ? r->instanceCount : 1u); ++n) {
    void** slot = InstanceSlot(r, n);
    if (slot && *slot) static_cast<FontInstance*>(*slot)->ready = nullptr;
  }
}

void InitFontDescCaches(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_descs = g_insts = nullptr;
    g_setUpBytes = 0;
    // Without an allocator no caches are made, and the lookups then end in limitcheck or null.
    if (!DefaultAllocator()) return;
    if (NamedCache* old = FindNamedCache(kInstCacheName)) DestroyNamedCache(old);
    if (NamedCache* old = FindNamedCache(kDescCacheName)) DestroyNamedCache(old);
    g_descs = CreateNamedCache(kDescCacheName, &kDescOps, kDescLimit, 17);
    g_insts = CreateNamedCache(kInstCacheName, &kInstOps, kInstLimit, 7);
    if (!g_descs || !g_insts) return;
    PageArbiterOps* a = PageArbiter();
    a->AddReclaimObserver(a, kDefaultStorageClass, MemoryPressure, nullptr);
  } else if (reason == InitReason::RegisterOperators) {
    RegisterVMNotifyProc(DescriptorVMEvent, 0xF);
  } else if (reason == InitReason::ShutDown) {
    // Instances go first: releasing them lowers the counts in their descriptors, and DescRelease
    // treats a remaining instance as a fatal error.
    if (g_insts) DestroyNamedCache(g_insts);
    if (g_descs) DestroyNamedCache(g_descs);
    g_descs = g_insts = nullptr;
  }
}
