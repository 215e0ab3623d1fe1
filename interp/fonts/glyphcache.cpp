// The glyph cache: one record per glyph built for a ready font, on a movable pool; and the glyph metric helpers.
#include "interp/fonts/glyphcache.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/memory/arbiter.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/vm/gc.h"

namespace {

// Keeps one record per built glyph, found by its ready font and a 32-bit key, in a chained hash
// cache whose records may be moved by their pool. SetGlyphCacheLimits creates the cache; until
// then lookups and adds return null. Adding a glyph raises its font's glyph count and may pin a
// glyph name, and ReleaseGlyph undoes both, whether a sweep, a purge or memory pressure removes
// the record. The purges share one enumeration callback, steered by a mode. The remaining helpers
// convert between fixed, float and interpreter objects and keep a small table of glyph name
// objects.
FixedRecordCache g_glyphs;
uint32_t g_percent = 0;
GlyphPurgeFilter g_filter = nullptr;
void* g_inUse = nullptr;  // the glyphs-in-use pointer (set by no show yet)

// A glyph name's name object by its index; valid while the stamp and the
// name cache's change count are those it was made under.
struct NameObjectSlot {
  // Zero never matches, because the running stamp starts at 1 and skips 0, so a cleared slot
  // counts as empty.
  uint32_t stamp;
  uint32_t changes;
  uint16_t index;
  PSObject name;
};
constexpr uint32_t kNameObjectSlots = 256;
NameObjectSlot g_nameObjects[kNameObjectSlots];
uint32_t g_nameObjectStamp = 1;

// Raising the stamp makes every slot stale at once without touching the table. Only when the
// counter wraps to 0 is the table cleared, since slots from the earlier round could otherwise
// match again.
void ForgetNameObjects(void*, GCState*) {
  if (++g_nameObjectStamp == 0) {
    std::memset(static_cast<void*>(g_nameObjects), 0, sizeof g_nameObjects);
    g_nameObjectStamp = 1;
  }
}

struct GlyphKey {
  ReadyFont* ready;
  uint32_t key;
};

// Mixes in the font's own hash so that the same key in different fonts tends to land in different
// buckets. It reads through the ready pointer, which must still be valid.
uint32_t HashGlyph(const void* key) {
  auto* k = static_cast<const GlyphKey*>(key);
  return k->key ^ k->ready->glyphHash;
}
int32_t SameGlyph(const void* record, const void* key) {
  auto* g = static_cast<const GlyphRecord*>(record);
  auto* k = static_cast<const GlyphKey*>(key);
  return g->ready == k->ready && g->key == k->key;
}

// Both conditions are needed: a pinned glyph of a font that is no longer held may be released.
bool HeldPinned(const GlyphRecord* g) { return (g->flags & kGlyphPinned) && (g->ready->flags & kReadyHeld); }

// Returns 1 to refuse and 0 once the record has let go of everything. Unlinking and freeing the
// record is left to the caller.
int32_t ReleaseGlyph(void* record, intptr_t) {
  auto* g = static_cast<GlyphRecord*>(record);
  if (HeldPinned(g) && g->data) return 1;
  g->flags &= ~kGlyphPinned;
  // Mirrors the pin taken in AddGlyph, with the same test on kind and key; a key of 0x10041 stands
  // for name index 0x41. The two tests must stay alike or the pin counts drift.
  if (g->ready->kind == 1 && g->key >= 0x10000) UnpinName(uint16_t(g->key - 0x10000));
  ReadyFontGlyphGone(g->ready);
  g->data = nullptr;
  return 0;
}

// Every glyph record the pool moves is linked in its chain (records are
// linked right after they are taken, with no allocation between).
int32_t MoveGlyph(int32_t op, void* record, void* newRecord, void*) {
  if (op == kMemOpMayMove) return 1;
  if (op == kMemOpMove) MoveFixedCacheRecord(record, newRecord, sizeof(GlyphRecord));
  return 0;
}

struct EnumData {
  int32_t mode;  // 0 general purge, 1 orphans, 2 the glyphs of one font identity
  // Used by mode 1 only: how many orphans are still to be removed.
  int32_t pending;
  uint32_t fid;
};

// The candidate is the record after prev, since unlinking from a singly linked chain needs the
// predecessor. Returns 0 to keep the record, 2 after removing it, and 1 after removing the last
// orphan that was pending.
int32_t GlyphEnumRelease(FixedCacheBucket* b, bool isRecent, void* prev, intptr_t user) {
  auto* d = reinterpret_cast<EnumData*>(user);
  auto* g = static_cast<GlyphRecord*>(RecordLink(prev));
  if (d->mode == 0 || d->mode == 2) {
    if (d->mode == 2 && g->ready->fid != d->fid) return 0;
    if (HeldPinned(g)) return 0;
    // The filter has a say only while an in-use pointer is set; a false answer keeps the glyph.
    if (g_inUse && g_filter && !g_filter(g, g_inUse)) return 0;
  } else if (d->mode == 1) {
    // Orphans belong to a font already released or one with identity 0. Held pins are not screened
    // in this mode, so one found here ends in the fatal error below.
    if (!((g->ready->flags & kReadyReleased) || g->ready->fid == 0)) return 0;
  } else {
    FatalSystemError(kFatalGlyphMode);
  }
  if (ReleaseGlyph(g, 0)) FatalSystemError(kFatalGlyphHeld);
  FixedCacheUnlink(&g_glyphs, b, prev, isRecent);
  g_glyphs.pool->ops->Free(g_glyphs.pool, g);
  if (d->mode == 1 && --d->pending <= 0) return 1;
  return 2;
}

}  // namespace

GlyphRecord* FindGlyph(ReadyFont* ready, uint32_t key) {
  if (!FixedCacheExists(&g_glyphs)) return nullptr;
  GlyphKey k{ready, key};
  return static_cast<GlyphRecord*>(FixedCacheLookup(&g_glyphs, &k, nullptr));
}

// Stores the data pointer as given, without copying the bitmap, and copies the metrics. It does
// not look for an existing record with the same key, so callers should try FindGlyph first. On a
// null return no count, pin or font bound has been changed for the new glyph.
GlyphRecord* AddGlyph(ReadyFont* ready, uint32_t key, uint16_t* data, const Fixed* metrics, const Fixed* second) {
  if (!FixedCacheExists(&g_glyphs)) return nullptr;
  GlyphKey k{ready, key};
  FixedCacheBucket* b = FixedCacheBucketOf(&g_glyphs, HashGlyph(&k));
  RequireBucketRoom(b);
  void* r = g_glyphs.pool->ops->TryAlloc(g_glyphs.pool);
  // A full pool is answered by reclaiming and trying again. It gives up once every remaining
  // record is pinned.
  while (!r) {
    if (CountUnpinnedGlyphs() == 0) return nullptr;
    ReclaimGlyphs(500, 500);
    r = g_glyphs.pool->ops->TryAlloc(g_glyphs.pool);
    if (!r && CountUnpinnedGlyphs() == 0) return nullptr;
  }
  b = FixedCacheBucketOf(&g_glyphs, HashGlyph(&k));
  ++g_glyphs.recordCount;
  if (g_glyphs.recordCount > g_glyphs.peak) g_glyphs.peak = g_glyphs.recordCount;
  auto* g = static_cast<GlyphRecord*>(r);
  // Clearing first leaves the glyph unpinned, and leaves metrics and second at zero when the
  // caller passes null.
  std::memset(static_cast<void*>(g), 0, sizeof(GlyphRecord));
  g->data = data;
  if (metrics) std::memcpy(g->metrics, metrics, sizeof g->metrics);
  if (second) std::memcpy(g->second, second, sizeof g->second);
  g->ready = ready;
  g->key = key;
  ++ready->glyphs;
  if (ready->kind == 1 && key >= 0x10000) PinName(uint16_t(key - 0x10000));
  FixedCacheInsert(b, g);
  if (ready->flags & kReadyBoundsValid) {
    // Widens a stored whole-number bound away from zero: 2.5 needs at least 3, and -2.5 needs -3
    // because the shift rounds down. A value whose sign is opposite to the stored one cannot be
    // covered by a single bound, so the font's bounds are marked invalid instead.
    auto outward = [&](int32_t& stored, Fixed v) {
      int32_t whole = v >> 16;
      if ((v > 0 && stored < 0) || (v < 0 && stored > 0)) {
        ready->flags &= ~kReadyBoundsValid;
        return;
      }
      if (v > 0 && whole + 1 > stored) stored = whole + 1;
      if (v < 0 && whole < stored) stored = whole;
    };
    outward(ready->bounds[0], g->metrics[0]);
    if (ready->flags & kReadyBoundsValid) outward(ready->bounds[1], g->metrics[1]);
    // Glyphs without data or with a zero first word leave the box alone. Otherwise the box grows
    // to take in the origin and the size plus 2: with ox -1 and data[0] 10, the upper x bound
    // becomes at least 11.
    if ((ready->flags & kReadyBoundsValid) && data && data[0]) {
      int32_t ox = g->metrics[2] >> 16, oy = g->metrics[3] >> 16;
      if (ox < ready->bounds[2]) ready->bounds[2] = ox;
      if (ox + data[0] + 2 > ready->bounds[3]) ready->bounds[3] = ox + data[0] + 2;
      if (oy < ready->bounds[4]) ready->bounds[4] = oy;
      if (oy + data[1] + 2 > ready->bounds[5]) ready->bounds[5] = oy + data[1] + 2;
    }
  }
  return g;
}

uint32_t ReclaimGlyphs(uint32_t factor, uint32_t minimum) {
  uint32_t target = uint32_t(g_percent * 0.01 * g_glyphs.recordCount * factor);
  if (target < minimum) target = minimum;
  uint32_t taken = FixedCacheClockSweep(&g_glyphs, target, 2);
  // The second sweep asks only for what the first fell short of.
  if (taken < target) taken += FixedCacheClockSweep(&g_glyphs, target - taken, 2);
  return taken;
}

void PurgeGlyphs() {
  EnumData d{0, 0, 0};
  EnumerateFixedCache(&g_glyphs, GlyphEnumRelease, reinterpret_cast<intptr_t>(&d));
}

// Returns how many of the pending orphans were not found: with 5 pending and 3 removed, the result
// is 2.
int32_t PurgeOrphanGlyphs(int32_t pending) {
  EnumData d{1, pending, 0};
  if (pending > 0) EnumerateFixedCache(&g_glyphs, GlyphEnumRelease, reinterpret_cast<intptr_t>(&d));
  return d.pending;
}

// Identity 0 is refused because it is shared by fonts without an identity; their glyphs go through
// the orphan purge.
void PurgeGlyphsOfFont(uint32_t fid) {
  if (!FixedCacheExists(&g_glyphs) || fid == 0) return;
  EnumData d{2, 0, fid};
  EnumerateFixedCache(&g_glyphs, GlyphEnumRelease, reinterpret_cast<intptr_t>(&d));
}

void SetGlyphPurgeFilter(GlyphPurgeFilter filter) { g_filter = filter; }
void SetGlyphsInUse(void* record) { g_inUse = record; }

// Walks every chain, each ending where the link comes back to its bucket, so the cost grows with
// the whole cache.
uint32_t CountUnpinnedGlyphs() {
  uint32_t n = 0;
  if (FixedCacheExists(&g_glyphs))
    for (FixedCacheBucket* b = g_glyphs.firstBucket; b <= g_glyphs.lastBucket; ++b)
      for (void* r = b->head; r != b; r = RecordLink(r))
        if (!(static_cast<GlyphRecord*>(r)->flags & kGlyphPinned)) ++n;
  return n;
}

int32_t SetGlyphCacheLimits(uint32_t capacity, uint32_t percent, uint32_t chainLength) {
  if (capacity < 2 || chainLength > 4 || percent == 0 || percent > 100) return kFixedCacheBadArgument;
  if (FixedCacheExists(&g_glyphs) && g_glyphs.recordCount > 0) {
    PoolStats s{};
    g_glyphs.pool->ops->Stats(g_glyphs.pool, &s);
    int32_t diff = int32_t(capacity) - int32_t(g_glyphs.capacity);
    // A capacity change smaller than one pool block, with the other limits equal, is not worth
    // emptying the cache for.
    if ((diff < 0 ? -diff : diff) < s.recordsPerBlock && percent == g_percent && chainLength == g_glyphs.chainLength)
      return kFixedCacheOk;
    PurgeGlyphs();
    // Some glyphs survived the purge because they are held or in use, so the cache cannot be built
    // anew; the limits are changed in place. A capacity of 1000 at 20 percent gives a reclaim
    // count of 200.
    if (g_glyphs.recordCount > 0) {
      g_percent = percent;
      SetFixedCacheLimits(&g_glyphs, capacity, chainLength);
      return SetFixedCacheReclaimCount(&g_glyphs, capacity * percent / 100);
    }
  }
  g_glyphs.hash = HashGlyph;
  g_glyphs.compare = SameGlyph;
  g_glyphs.release = ReleaseGlyph;
  g_glyphs.flush = nullptr;
  g_percent = percent;
  return InitFixedRecordCache(&g_glyphs, sizeof(GlyphRecord), capacity, capacity * percent / 100, chainLength,
                              MoveGlyph, nullptr, "Font:GlyphCache");
}

void GlyphCacheStatus(uint32_t* records, uint32_t* limit) { FixedCacheStatus(&g_glyphs, records, limit); }

void GlyphCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_glyphs)) return;
  uint32_t base = FixedCacheBaseBytes(&g_glyphs);
  *used = base + kGlyphRecordBytes * g_glyphs.recordCount;
  *limit = base + kGlyphRecordBytes * FixedCacheRecordLimit(&g_glyphs);
}

FixedRecordCache* GlyphCacheForTest() { return &g_glyphs; }

// --- metric helpers ------------------------------------------------------------------------------

void PushFixedAsReal(Fixed f) { PushReal(FixedToFloat(f)); }

Fixed PopNumberAsFixed() {
  float v = PopNumber();
  return FloatToFixed(v);
}

void FixedPointToFloat(Fixed x, Fixed y, float* fx, float* fy) {
  *fx = FixedToFloat(x);
  *fy = FixedToFloat(y);
}

// Both outputs are written even when the result is false. The range test uses the original floats
// and excludes the limit itself.
bool FloatPointToFixed(float x, float y, Fixed* fx, Fixed* fy, float limit) {
  *fx = FloatToFixed(x);
  *fy = FloatToFixed(y);
  return x > -limit && x < limit && y > -limit && y < limit;
}

bool FixedPointWithin(Fixed x, Fixed y, Fixed limit) { return x > -limit && x < limit && y > -limit && y < limit; }

// Integers outside the 16.16 range saturate: 40000 gives 0x7FFFFFFF and -40000 gives 0x80000000,
// while 3 gives 0x30000. Anything but an integer or real raises a type check.
Fixed ObjectToFixed(const PSObject& o) {
  if (ObjType(o) == PSObjectType::Integer) {
    int32_t v = ObjInt(o);
    if (v < -32768) return Fixed(0x80000000u);
    if (v > 32767) return 0x7FFFFFFF;
    return v * 65536;
  }
  if (ObjType(o) == PSObjectType::Real) return FloatToFixed(ObjReal(o));
  RaiseTypeCheck();
}

// The default covers only a missing key; a value of the wrong type still raises a type check.
Fixed DictFixedOrDefault(const PSObject& dict, const PSObject& key, Fixed dflt) {
  PSObject v;
  return DictFindNoCheck(dict, key, &v) ? ObjectToFixed(v) : dflt;
}

bool MatricesExactlyEqual(const Matrix* a, const Matrix* b) {
  return a->a == b->a && a->b == b->b && a->c == b->c && a->d == b->d && a->tx == b->tx && a->ty == b->ty;
}

FixedPoint TransformFixedPoint(FixedPoint p, const Matrix* m) {
  FloatPoint f;
  TransformPoint(FixedToFloat(p.x), FixedToFloat(p.y), m, &f);
  return FixedPoint{FloatToFixed(f.x), FloatToFixed(f.y)};
}

FixedPoint DTransformFixedPoint(FixedPoint v, const Matrix* m) {
  FloatPoint f;
  DTransformPoint(FixedToFloat(v.x), FixedToFloat(v.y), m, &f);
  return FixedPoint{FloatToFixed(f.x), FloatToFixed(f.y)};
}

// False means only that the key is missing. A value that is neither an operator nor an executable
// array raises a type check, and by then out has already been written.
bool LookupProcedure(const PSObject& dict, const PSObject& key, PSObject* out) {
  if (!DictFindNoCheck(dict, key, out)) return false;
  PSObjectType t = ObjType(*out);
  bool proc = (t == PSObjectType::Array || t == PSObjectType::PackedArray) && IsExecutable(*out);
  if (t != PSObjectType::Operator && !proc) RaiseTypeCheck();
  if (proc && !(ObjAccess(*out) & kTagExecAccess)) CheckSuperExecAccess();
  return true;
}

PSObject GlyphNameObject(uint16_t nameIndex) {
  // The output asks for the name of every glyph it is offered: the names
  // of the indexes asked lately are kept, until a collection (which may
  // drop a name nothing else holds) or an index let go.
  NameObjectSlot& slot = g_nameObjects[(nameIndex ^ (nameIndex >> 8)) % kNameObjectSlots];
  if (slot.stamp == g_nameObjectStamp && slot.changes == NameCacheChanges() && slot.index == nameIndex)
    return slot.name;
  uint32_t length = 0;
  const uint8_t* text = NameText(nameIndex, &length);
  PSObject name;
  NameFromText(reinterpret_cast<const char*>(text), length, &name);
  slot = NameObjectSlot{g_nameObjectStamp, NameCacheChanges(), nameIndex, name};
  return name;
}

void GlyphCacheMemoryEvent(int32_t op, void*) {
  static bool purging = false;
  // The flag stops a nested event, raised while the purges below are running, from starting them
  // again.
  if (op != kMemOpReclaimHard || purging || !FixedCacheExists(&g_glyphs)) return;
  // Each cache releases only what nothing holds; a show's glyphs stay by the filter.
  purging = true;
  PurgeReadyFonts(0);
  PurgeGlyphs();
  PurgeEncodings();
  // Names go after the glyphs, because releasing a glyph can unpin its name and make it free to
  // go.
  PurgeNameCache();
  purging = false;
}

void InitGlyphCache(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    // Only the statics are reset here; the cache itself comes into being with the next
    // SetGlyphCacheLimits.
    g_glyphs = FixedRecordCache{};
    g_percent = 0;
    g_inUse = nullptr;
    ForgetNameObjects(nullptr, nullptr);
    RegisterGCEndProc(ForgetNameObjects, nullptr);
    // Without a default allocator no reclaim observer is registered, so memory pressure does not
    // reach these caches through this path.
    if (!DefaultAllocator()) return;
    PageArbiterOps* a = PageArbiter();
    a->AddReclaimObserver(a, kDefaultStorageClass, GlyphCacheMemoryEvent, nullptr);
  }
}
