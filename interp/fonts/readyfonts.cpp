// Ready fonts: a made font at the current transformation for one kind of device, kept in the ready-font cache.
#include "interp/fonts/readyfonts.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"

namespace {

FixedRecordCache g_ready;
// Glyphs whose ready font was released in the running pass. ReleaseReady adds to it and FlushReady
// must bring it to 0.
int32_t g_pendingOrphans = 0;
// Descendant slots of parents that still point to released ready fonts, settled in the same way.
int32_t g_pendingDeadPointers = 0;

struct ReadyKey {
  Matrix matrix;
  uint32_t fid;
  int16_t deviceKind;
};

// Rounds a to d to steps of 1/1024, so that nearly equal matrices can share a hash: 12.0 and
// 12.0001 both give 12288. Values outside the int32_t range are clamped first, since converting
// them would be undefined. Different shifts keep a matrix with swapped elements from cancelling
// out.
uint32_t HashReady(const void* key) {
  auto* k = static_cast<const ReadyKey*>(key);
  const float v[4] = {k->matrix.a, k->matrix.b, k->matrix.c, k->matrix.d};
  const int shifts[4] = {16, 12, 8, 4};
  uint32_t h = k->fid;
  for (int i = 0; i < 4; ++i) {
    double r = std::floor(double(v[i]) * 1024.0 + 0.5);
    int32_t n = r > 2147483647.0 ? INT32_MAX : r < -2147483648.0 ? INT32_MIN : int32_t(r);
    h ^= static_cast<uint32_t>(n) << shifts[i];
  }
  return h * 1103515245u + uint16_t(k->deviceKind);
}

int32_t SameReady(const void* record, const void* key) {
  auto* r = static_cast<const ReadyFont*>(record);
  auto* k = static_cast<const ReadyKey*>(key);
  return r->fid == k->fid && r->deviceKind == k->deviceKind && MatricesEqual(&r->matrix, &k->matrix);
}

// With a count of 0 or 1 the field itself serves as the slot, so callers loop over descendantCount
// slots in either case.
ReadyFont** DescendantSlots(ReadyFont* r) {
  return r->descendantCount > 1 ? static_cast<ReadyFont**>(r->descendants) : reinterpret_cast<ReadyFont**>(&r->descendants);
}

// Answers 1 when the record must stay and 0 when it is released. It only counts the glyphs and
// parent pointers left behind; FlushReady clears them for the whole pass at once.
int32_t ReleaseReady(void* record, intptr_t mode) {
  auto* r = static_cast<ReadyFont*>(record);
  // A graphics state's hold wins in every mode. A nonzero mode also spares a ready font of more
  // than two glyphs: with 3 it survives mode 1 but not mode 0.
  if (r->stateRefs > 0 || (mode != 0 && r->glyphs > 2)) return 1;
  // A second call must not add the same glyphs and parents to the pending counts again.
  if (r->flags & kReadyReleased) return 0;
  DetachReadyFontInstances(r);
  // Only a count above 1 means an allocated array; otherwise the field is the instance pointer
  // itself and must not be freed here.
  if (r->instanceCount > 1 && r->instances) DefaultFree(r->instances);
  r->instances = nullptr;
  g_pendingOrphans += r->glyphs;
  g_pendingDeadPointers += r->parentRefs;
  ReadyFont** slots = DescendantSlots(r);
  for (uint32_t i = 0; i < r->descendantCount; ++i) {
    ReadyFont* d = slots[i];
    if (!d) continue;
    // A descendant released earlier already added its parentRefs to the pending count. This slot
    // is about to vanish, so one is taken off again: a descendant with two parents adds 2,
    // releasing one parent leaves 1, and NullDeadPointers clears the slot of the other. Below 0
    // the counts no longer agree.
    if ((d->flags & kReadyReleased) || d->fid == 0) {
      if (--g_pendingDeadPointers < 0) FatalSystemError(kFatalReadyPending);
    } else if (d->parentRefs) {
      --d->parentRefs;
    }
  }
  if (r->descendantCount > 1 && r->descendants) DefaultFree(r->descendants);
  r->descendants = nullptr;
  r->descendantCount = 0;
  // While glyphs remain, the fid and its reference stay; ReadyFontGlyphGone drops them with the
  // last glyph.
  if (r->fid && r->glyphs == 0) {
    if (FontIDRecord* id = FindFontIDRecord(r->fid)) DropFontCacheRef(id);
    r->fid = 0;
  }
  r->flags |= kReadyReleased;
  return 0;
}

// Visits the record after prev and clears its slots to released descendants. It answers 1 as soon
// as the count is 0, because no such slot can be left.
int32_t NullDeadPointers(FixedCacheBucket*, bool, void* prev, intptr_t) {
  auto* r = static_cast<ReadyFont*>(RecordLink(prev));
  ReadyFont** slots = DescendantSlots(r);
  for (uint32_t i = 0; i < r->descendantCount && g_pendingDeadPointers > 0; ++i) {
    ReadyFont*& d = slots[i];
    if (d && ((d->flags & kReadyReleased) || d->fid == 0)) {
      d = nullptr;
      --g_pendingDeadPointers;
    }
  }
  return g_pendingDeadPointers > 0 ? 0 : 1;
}

void FlushReady(intptr_t) {
  if (g_pendingOrphans > 0) g_pendingOrphans = PurgeOrphanGlyphs(g_pendingOrphans);
  if (g_pendingDeadPointers > 0) EnumerateFixedCache(&g_ready, NullDeadPointers, 0);
  // Anything left over means a glyph or parent still refers to a released record, so going on
  // would use a dead pointer.
  if (g_pendingOrphans != 0 || g_pendingDeadPointers != 0) FatalSystemError(kFatalReadyPending);
}

// Works from the predecessor because the chain is singly linked. After unlinking, prev leads to
// another record, which the answer 2 sets apart from 0 for a record that stayed.
int32_t EnumRelease(FixedCacheBucket* b, bool isRecent, void* prev, intptr_t mode) {
  void* r = RecordLink(prev);
  if (ReleaseReady(r, mode)) return 0;
  FixedCacheUnlink(&g_ready, b, prev, isRecent);
  FixedCacheDiscard(&g_ready, r);
  return 2;
}

}  // namespace

// Builds the key from the made font, the matrix and the device kind, and makes the record on a
// miss. Raises limitcheck when there is no cache or no memory.
ReadyFont* FindReadyFont(MadeFont* made, const Matrix* matrix) {
  if (!FixedCacheExists(&g_ready)) RaiseLimitCheck();
  ReadyKey k{};
  k.deviceKind = g_gstate->device ? int16_t(g_gstate->device->kindWord) : 0;
  Matrix m = matrix ? *matrix : g_gstate->ctm;
  Matrix linear = m;
  // Dropping the translation lets text at any position use one ready font. The full matrix stays
  // in m for the range test on tx and ty below.
  linear.tx = linear.ty = 0;
  ConcatMatrices(&made->key.scale, &linear, &k.matrix);
  k.fid = made->key.fid;
  FixedCacheBucket* b = nullptr;
  auto* r = static_cast<ReadyFont*>(FixedCacheLookup(&g_ready, &k, &b));
  if (!r) {
    RequireBucketRoom(b);
    r = static_cast<ReadyFont*>(FixedCacheAllocRecord(&g_ready, 1, false));
    // The second try passes 0, the mode in which ReleaseReady also gives up ready fonts of more
    // than two glyphs.
    if (!r) r = static_cast<ReadyFont*>(FixedCacheAllocRecord(&g_ready, 0, true));
    if (!r) RaiseLimitCheck();
    // The code below relies on zeros: flags are only or-ed in, and counts, slots and bounds start
    // empty.
    std::memset(static_cast<void*>(r), 0, sizeof(ReadyFont));
    r->glyphHash = uint16_t(HashReady(&k));
    if (made->technology) {
      r->instanceCount = 1;
      r->kind = 1;
      PSObject root = made->key.root, v;
      if (ObjType(root) == PSObjectType::Dictionary && DictFindNoCheck(root, FontName(FName::CIDFontType), &v)) {
        r->kind = 2;
        FontIDRecord* id = FindFontIDRecord(k.fid);
        if (ObjType(v) == PSObjectType::Integer && ObjInt(v) == 4 && id && id->permanentReady) {
          // Shares the glyphs of the font at its own size when only the translation differs.
          const Matrix& p = id->permanentReady->matrix;
          auto near = [](float x, float y) { return x - y < 0.001f && y - x < 0.001f; };
          Fixed tx = FloatToFixed(m.tx), ty = FloatToFixed(m.ty);
          // The linear parts must agree to within 0.001 and the translation must lie strictly
          // between -8192 and 8192. Taking over the glyph hash makes both ready fonts start from
          // the same hash for a glyph key.
          if (near(p.a, k.matrix.a) && near(p.b, k.matrix.b) && near(p.c, k.matrix.c) && near(p.d, k.matrix.d) &&
              tx > -(8192 << 16) && tx < (8192 << 16) && ty > -(8192 << 16) && ty < (8192 << 16)) {
            r->flags |= kReadySharesGlyphs;
            r->glyphHash = id->permanentReady->glyphHash;
          }
        }
        PSObject fda;
        if (DictFindNoCheck(root, FontName(FName::FDArray), &fda) && IsArrayLike(fda) && ObjLength(fda) > 1) {
          r->instanceCount = ObjLength(fda);
          r->instances = DefaultAllocZeroed(sizeof(void*) * r->instanceCount);
          if (!r->instances) {
            // The record is in no bucket and holds no identity reference yet, so returning it to
            // the pool and correcting the count undoes everything.
            g_ready.pool->ops->Free(g_ready.pool, r);
            --g_ready.recordCount;
            RaiseLimitCheck();
          }
        }
      }
    } else {
      r->kind = 0;
      r->descendantCount = made->composite ? uint16_t(made->composite->count) : 0;
      if (r->descendantCount > 1) {
        r->descendants = DefaultAllocZeroed(sizeof(void*) * r->descendantCount);
        if (!r->descendants) {
          g_ready.pool->ops->Free(g_ready.pool, r);
          --g_ready.recordCount;
          RaiseLimitCheck();
        }
      }
    }
    r->matrix = k.matrix;
    r->fid = k.fid;
    r->deviceKind = k.deviceKind;
    r->flags |= kReadyBoundsValid;
    // Taken after the last allocation that can fail, so the error paths above have no reference to
    // drop.
    if (FontIDRecord* id = FindFontIDRecord(k.fid)) AddFontCacheRef(id);
    FixedCacheInsert(b, r);
  }
  // Only a lookup for the current made font changes the graphics state. The old ready font may be
  // null, which the drop ignores.
  if (made == g_gstate->madeFont && g_gstate->readyFont != r) {
    AddReadyFontStateRef(r);
    ReadyFont* old = g_gstate->readyFont;
    g_gstate->readyFont = r;
    DropReadyFontStateRef(old);
  }
  return r;
}

// A null readyFont, as after a matrix change, leads to a new lookup, which also installs its
// result because the made font is current by then.
ReadyFont* CurrentReadyFont() {
  if (!g_gstate->madeFont) {
    if (!IsFontDict(g_gstate->font)) RaiseInvalidFont();
    SetCurrentMadeFont(FindMadeFontOfFont(g_gstate->font));
  }
  if (g_gstate->readyFont) return g_gstate->readyFont;
  return FindReadyFont(g_gstate->madeFont, nullptr);
}

void PurgeReadyFonts(intptr_t mode) {
  if (!FixedCacheExists(&g_ready)) return;
  EnumerateFixedCache(&g_ready, EnumRelease, mode);
  // The enumeration only counts orphans and dead pointers; this flush has to follow to settle
  // them.
  FixedCacheFlushPending(&g_ready, mode);
}

void AddReadyFontStateRef(ReadyFont* r) {
  if (r) ++r->stateRefs;
}

void DropReadyFontStateRef(ReadyFont* r) {
  if (r && r->stateRefs > 0) --r->stateRefs;
}

void ReleasePermanentReadyFont(ReadyFont* r) {
  // The identity's hold is one of the stateRefs, so it is given back like that of a graphics
  // state.
  r->flags &= ~kReadyHeld;
  DropReadyFontStateRef(r);
}

void ReadyFontGlyphGone(ReadyFont* r) {
  if (r->glyphs) --r->glyphs;
  // Completes what ReleaseReady put off. Clearing the fid makes sure the reference is dropped only
  // once.
  if (r->glyphs == 0 && (r->flags & kReadyReleased) && r->fid) {
    if (FontIDRecord* id = FindFontIDRecord(r->fid)) DropFontCacheRef(id);
    r->fid = 0;
  }
}

int32_t SetReadyFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength) {
  if (chainLength > 7) return kFixedCacheBadArgument;
  // Raises the smaller values instead of refusing them: chain 5, reclaim 3 and capacity 4 become
  // 5, 5 and 5.
  if (reclaimCount < chainLength) reclaimCount = chainLength;
  if (capacity < reclaimCount) capacity = reclaimCount;
  if (FixedCacheExists(&g_ready) && g_ready.recordCount > 0) {
    PurgeReadyFonts(1);
    // Records that survive the purge may be held by pointers elsewhere, so the cache is adjusted
    // in place; only an empty one is set up anew.
    if (g_ready.recordCount > 0) {
      SetFixedCacheLimits(&g_ready, capacity, chainLength);
      return SetFixedCacheReclaimCount(&g_ready, reclaimCount);
    }
  }
  g_ready.hash = HashReady;
  g_ready.compare = SameReady;
  g_ready.release = ReleaseReady;
  g_ready.flush = FlushReady;
  return InitFixedRecordCache(&g_ready, sizeof(ReadyFont), capacity, reclaimCount, chainLength, nullptr, nullptr,
                              "Font:ReadyFontCache");
}

void ReadyFontCacheStatus(uint32_t* records, uint32_t* limit) { FixedCacheStatus(&g_ready, records, limit); }

void ReadyFontCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_ready)) return;
  uint32_t base = FixedCacheBaseBytes(&g_ready);
  uint32_t arrays = 0;
  // A chain ends at its own bucket, not at null.
  for (FixedCacheBucket* b = g_ready.firstBucket; b <= g_ready.lastBucket; ++b)
    for (void* p = b->head; p != b; p = RecordLink(p)) {
      auto* r = static_cast<ReadyFont*>(p);
      // Counts 4 bytes a pointer and kReadyFontBytes a record whatever the host's sizes are, so
      // the figures do not vary with the build.
      if (r->descendantCount > 1) arrays += 4u * r->descendantCount;
      if (r->instanceCount > 1) arrays += 4u * r->instanceCount;
    }
  // The limit assumes the present average of array bytes for each record: 80 bytes in 10 records
  // with a limit of 100 gives 800. The product is taken in 64 bits, and an empty cache skips the
  // division.
  uint32_t records = g_ready.recordCount;
  uint32_t l = FixedCacheRecordLimit(&g_ready);
  *used = base + kReadyFontBytes * records + arrays;
  *limit = base + kReadyFontBytes * l + (records ? uint32_t(uint64_t(arrays) * l / records) : 0);
}

FixedRecordCache* ReadyFontCacheForTest() { return &g_ready; }

void InitReadyFontCache(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_ready = FixedRecordCache{};
    g_pendingOrphans = g_pendingDeadPointers = 0;
  }
}
