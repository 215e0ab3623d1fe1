// The encoding cache: an Encoding array to a table of name indexes (or codes of a composite font), one per element.
#include "interp/fonts/encodingcache.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/memory/heaps.h"

namespace {

// One cache serves name and code encodings alike; the flags of an entry tell which kind its table
// holds.
FixedRecordCache g_encodings;

// The value word alone picks the bucket. Two objects with the same value but different upper 16
// tag bits meet in one bucket, where SameEncoding keeps them apart as separate entries.
uint32_t HashEncoding(const void* key) { return static_cast<const PSObject*>(key)->value; }
int32_t SameEncoding(const void* record, const void* key) {
  auto* e = static_cast<const EncodingEntry*>(record);
  auto* a = static_cast<const PSObject*>(key);
  return e->array.value == a->value && (e->array.tag >> 16) == (a->tag >> 16);
}

// Gives back the pins of a name table before freeing it. Slots still at kEncodingUnfilled own no
// pin and are passed over, so a table whose filling stopped at an error can be dropped the same
// way. Code tables hold plain numbers and pin nothing.
void DropTable(EncodingEntry* e) {
  if (!e->table) return;
  if (e->flags & kEncodingNames) {
    for (uint32_t i = 0; i < EncodingLength(e); ++i)
      if (e->table[i] != kEncodingUnfilled) UnpinName(e->table[i]);
  }
  DefaultFree(e->table);
  e->table = nullptr;
}

// Mode 1 keeps a referenced entry; mode 0 first purges the made fonts that use it.
int32_t ReleaseEncoding(void* record, intptr_t mode) {
  auto* e = static_cast<EncodingEntry*>(record);
  if (e->references > 0) {
    if (mode == 1) return 1;
    PurgeMadeFontsOfEncoding(e);
    // The purge may leave some references standing, so the count is read again; answering 1 tells
    // the cache to keep the record.
    if (e->references > 0) return 1;
  }
  DropTable(e);
  return 0;
}

uint16_t NameIndexOf(const PSObject& name) {
  return GetNameIndex(ObjectLength(name), ObjectText(name), true);
}

// Element i of the array becomes table[i]. An error can end the loop at any element; the slots not
// reached keep the unfilled marker, which DropTable relies on.
void FillEntry(EncodingEntry* e, bool names) {
  uint32_t n = EncodingLength(e);
  for (uint32_t i = 0; i < n; ++i) {
    PSObject el;
    ArrayGet(e->array, i, &el);
    switch (ObjType(el)) {
      case PSObjectType::Null:
        if (!names) RaiseTypeCheck();
        // A null stands for .notdef and takes a pin of its own, because DropTable unpins each
        // filled slot of a name table.
        PinName(kNotdefIndex);
        e->table[i] = kNotdefIndex;
        break;
      case PSObjectType::Integer:
        if (names) RaiseTypeCheck();
        // A slot has 16 bits, so a larger code would be cut by the cast below.
        if (ObjInt(el) < 0 || ObjInt(el) > 65535) RaiseRangeCheck();
        e->table[i] = static_cast<uint16_t>(ObjInt(el));
        break;
      case PSObjectType::Name:
        if (!names) RaiseTypeCheck();
        e->table[i] = NameIndexOf(el);
        break;
      default:
        RaiseTypeCheck();
    }
  }
}

}  // namespace

EncodingEntry* GetEncodingEntry(const PSObject& array, bool names) {
  if (!FixedCacheExists(&g_encodings)) RaiseLimitCheck();
  FixedCacheBucket* b = nullptr;
  if (auto* e = static_cast<EncodingEntry*>(FixedCacheLookup(&g_encodings, &array, &b))) return e;
  // Checked before anything is allocated, so a full bucket raises limitcheck with nothing to undo.
  RequireBucketRoom(b);
  uint32_t n = ObjLength(array);
  Allocator* a = DefaultAllocator();
  // Two bytes per element. An empty array still asks for 2 bytes, so a null answer can only mean
  // failure.
  auto* table = static_cast<uint16_t*>(a->ops->Alloc(a, 2 * (n ? n : 1)));
  if (!table) RaiseLimitCheck();
  // The first try sweeps with mode 1 and takes unreferenced entries only. If it yields no record,
  // mode 0 may purge made fonts as well.
  auto* e = static_cast<EncodingEntry*>(FixedCacheAllocRecord(&g_encodings, 1, false));
  if (!e) e = static_cast<EncodingEntry*>(FixedCacheAllocRecord(&g_encodings, 0, true));
  if (!e) {
    a->ops->Free(a, table);
    RaiseLimitCheck();
  }
  *e = EncodingEntry{};
  e->table = table;
  e->array = array;
  e->flags = names ? kEncodingNames : 0;
  for (uint32_t i = 0; i < n; ++i) table[i] = kEncodingUnfilled;
  // The record is not linked into its bucket yet, so the clean-up needs no unlinking: it releases
  // the table and frees the record.
  RunGuarded([&] { FillEntry(e, names); }, [&] { FixedCacheFreeRecord(&g_encodings, e, 2); });
  FixedCacheInsert(b, e);
  return e;
}

// The slot must hold .notdef on entry: on success the new index brings its own pin and the pin of
// .notdef is given back.
uint16_t RefreshEncodingCode(EncodingEntry* e, uint32_t code) {
  uint32_t i = code & 0xFF;
  if (i >= EncodingLength(e)) return 0;
  PSObject el;
  ArrayGet(e->array, i, &el);
  if (ObjType(el) != PSObjectType::Name) return 0;
  uint16_t index = NameIndexOf(el);
  if (index == kNotdefIndex) {
    // The slot already has its pin on .notdef, so the one just taken is surplus.
    UnpinName(index);
    return 0;
  }
  e->table[i] = index;
  UnpinName(kNotdefIndex);
  return index;
}

// Searches downwards, so a name that occurs at codes 32 and 160 answers 160. Only when no slot
// matches are the .notdef slots read again from the array, whose elements may have changed since
// the table was filled; the refreshed slots stay updated.
int32_t FindCodeOfName(uint16_t nameIndex, EncodingEntry* e) {
  int32_t n = static_cast<int32_t>(EncodingLength(e));
  for (int32_t c = n - 1; c >= 0; --c)
    if (e->table[c] == nameIndex) return c;
  for (int32_t c = n - 1; c >= 0; --c)
    if (e->table[c] == kNotdefIndex && RefreshEncodingCode(e, uint32_t(c)) == nameIndex) return c;
  return -1;
}

void PurgeEncodings() {
  EnumerateFixedCache(
      &g_encodings,
      [](FixedCacheBucket* b, bool isRecent, void* prev, intptr_t) -> int32_t {
        void* r = RecordLink(prev);
        if (ReleaseEncoding(r, 1)) return 0;
        // Unlinking comes first, because the discard frees the record or reuses its link word.
        FixedCacheUnlink(&g_encodings, b, prev, isRecent);
        FixedCacheDiscard(&g_encodings, r);
        return 2;
      },
      0);
  FixedCacheFlushPending(&g_encodings, 0);
}

void EncodingVMEvent(VMEventReason, const VMEvent* event) {
  if (!FixedCacheExists(&g_encodings) || g_encodings.recordCount == 0) return;
  EnumerateFixedCache(
      &g_encodings,
      [](FixedCacheBucket* b, bool isRecent, void* prev, intptr_t user) -> int32_t {
        auto* e = static_cast<EncodingEntry*>(RecordLink(prev));
        if (!TrackHeldObject(&e->array, reinterpret_cast<const VMEvent*>(user))) return 0;
        // Still used by a made font that a graphics state holds: the entry
        // stays (its table is its own), never a fatal error.
        if (ReleaseEncoding(e, 0)) return 0;
        FixedCacheUnlink(&g_encodings, b, prev, isRecent);
        FixedCacheDiscard(&g_encodings, e);
        return 2;
      },
      reinterpret_cast<intptr_t>(event));
  FixedCacheFlushPending(&g_encodings, 0);
}

int32_t SetEncodingCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength) {
  if (chainLength > 7) return kFixedCacheBadArgument;
  // Raising the capacity here satisfies the argument check of InitFixedRecordCache: capacity 10
  // with a reclaim count of 20 becomes 20.
  if (capacity < reclaimCount) capacity = reclaimCount;
  if (capacity < chainLength) capacity = chainLength;
  if (FixedCacheExists(&g_encodings)) {
    PurgeEncodings();
    // Entries that survive the purge are in use by made fonts, so the bucket array stays and only
    // the limits change. An empty cache is set up anew below.
    if (g_encodings.recordCount > 0) {
      SetFixedCacheLimits(&g_encodings, capacity, chainLength);
      return SetFixedCacheReclaimCount(&g_encodings, reclaimCount);
    }
  }
  g_encodings.hash = HashEncoding;
  g_encodings.compare = SameEncoding;
  g_encodings.release = ReleaseEncoding;
  g_encodings.flush = nullptr;
  return InitFixedRecordCache(&g_encodings, sizeof(EncodingEntry), capacity, reclaimCount, chainLength, nullptr,
                              nullptr, "Font:EncodingCache");
}

void EncodingCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_encodings)) return;
  uint32_t base = FixedCacheBaseBytes(&g_encodings);
  uint32_t tables = 0;
  // Each table counts 2 bytes per element. The limit below allows 512 bytes per record, the table
  // of a 256-element array.
  for (FixedCacheBucket* b = g_encodings.firstBucket; b <= g_encodings.lastBucket; ++b)
    for (void* r = b->head; r != b; r = RecordLink(r)) tables += 2 * EncodingLength(static_cast<EncodingEntry*>(r));
  *used = base + kEncodingRecordBytes * g_encodings.recordCount + tables;
  *limit = base + (kEncodingRecordBytes + 512) * FixedCacheRecordLimit(&g_encodings);
}

FixedRecordCache* EncodingCacheForTest() { return &g_encodings; }

// Clearing the descriptor frees nothing; it makes the cache count as absent until
// SetEncodingCacheLimits sets it up.
void InitEncodingCache(InitReason reason) {
  if (reason == InitReason::ResetStatics) g_encodings = FixedRecordCache{};
}
