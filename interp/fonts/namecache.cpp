// The glyph-name cache: glyph-name texts to 16-bit name indexes and back, long names in an arena.
#include "interp/fonts/namecache.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/base/memref.h"
#include "interp/fonts/cacheparams.h"
#include "interp/fonts/fatalids.h"
#include "interp/memory/heaps.h"

// Maps glyph names to 16-bit indexes and back through a hashed cache with at most 255 buckets. An
// index is the bucket number in the high byte and a serial within that bucket in the low byte, so
// FindNameRecord needs no hash. Names up to 7 bytes live in the record, while longer ones go to a
// list of arena blocks that CompactArena closes up after releases. Use counts and the suspend
// counter protect names from being released. InitNameCache must run before SetNameCacheLimits,
// which builds the table and enters .notdef first so that it gets kNotdefIndex.
struct GlyphNameRecord {
  void* link;
  uint8_t length;
  uint8_t text[7];  // inline text; a long name keeps its arena offset here
  uint16_t index;
  int16_t uses;
};

// Goes up with each attempt to release a name, even a refused one, and whenever the table is
// rebuilt or reset. An unchanged value therefore means that no index has been given up.
uint32_t g_nameCacheChanges = 0;

namespace {

constexpr uint32_t kInlineText = 7;
constexpr uint32_t kFirstArenaBlock = 1200;
constexpr uint32_t kArenaBlock = 500;
// Set in the length byte of an arena entry, so the length of a live name has to stay below 0x80.
constexpr uint8_t kDeadEntry = 0x80;
constexpr uint32_t kMaxNameBuckets = 131;    // the largest prime below 256 of the bucket table
constexpr uint32_t kMaxNameCapacity = 4800;  // with a pool block on top, 42 a chain still fits

// Entries follow the header directly, each a length byte and its text; a zero length byte ends
// them.
struct ArenaBlock {
  ArenaBlock* next;
  uint32_t size;  // bytes of entries this block can hold
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct NameKey {
  uint32_t length;
  const uint8_t* text;
};

FixedRecordCache g_glyphNames;
// Added to every name hash to move .notdef into bucket 0.
uint32_t g_seed = 0;
int32_t g_suspend = 0;
ArenaBlock* g_arena = nullptr;  // first block
ArenaBlock* g_arenaTail = nullptr;
uint32_t g_tailUsed = 0;  // bytes of entries in the last block

// A long name keeps its 4-byte reference in text[3] to text[6].
Ref ArenaRef(const GlyphNameRecord* r) {
  Ref ref;
  std::memcpy(&ref, r->text + 3, 4);
  return ref;
}
void SetArenaRef(GlyphNameRecord* r, Ref ref) { std::memcpy(r->text + 3, &ref, 4); }

const uint8_t* TextOf(const GlyphNameRecord* r) {
  if (r->length <= kInlineText) return r->text;
  return RefTo<uint8_t>(ArenaRef(r)) + 1;
}

// A one-byte name such as a gives 8 * 97 + 1 = 777, while ab gives 97 * 31 + 98 = 3105. Longer
// names wrap around at 32 bits.
uint32_t SeedlessHash(uint32_t length, const uint8_t* text) {
  if (length == 0) return 0;
  if (length == 1) return 8u * text[0] + 1u;
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) h = h * 31u + text[i];
  return h;
}

uint32_t HashName(const void* key) {
  auto* k = static_cast<const NameKey*>(key);
  return g_seed + SeedlessHash(k->length, k->text);
}

int32_t SameName(const void* record, const void* key) {
  auto* r = static_cast<const GlyphNameRecord*>(record);
  auto* k = static_cast<const NameKey*>(key);
  return r->length == k->length && std::memcmp(TextOf(r), k->text, k->length) == 0;
}

// Returning 1 keeps the record. The arena entry of a released long name is only marked dead; its
// bytes stay until CompactArena runs.
int32_t ReleaseName(void* record, intptr_t) {
  auto* r = static_cast<GlyphNameRecord*>(record);
  ++g_nameCacheChanges;
  if (r->uses > 0 || g_suspend > 0) return 1;
  if (r->length > kInlineText) *RefTo<uint8_t>(ArenaRef(r)) |= kDeadEntry;
  return 0;
}

ArenaBlock* NewArenaBlock(uint32_t size) {
  Allocator* a = DefaultAllocator();
  // The one byte beyond size leaves room for the terminator.
  auto* b = static_cast<ArenaBlock*>(a ? a->ops->Alloc(a, sizeof(ArenaBlock) + size + 1) : nullptr);
  if (!b) return nullptr;
  b->next = nullptr;
  b->size = size;
  b->Bytes()[0] = 0;
  return b;
}

// Copies an entry into the arena; null when no block can be had.
uint8_t* ArenaAdd(uint32_t length, const uint8_t* text) {
  // Length byte, text and terminator must all fit. In a block of 500 a name of 20 bytes needs 22,
  // so it still goes in at offset 478.
  if (!g_arenaTail || g_tailUsed + length + 2 > g_arenaTail->size) {
    ArenaBlock* b = NewArenaBlock(kArenaBlock);
    if (!b) return nullptr;
    if (g_arenaTail)
      g_arenaTail->next = b;
    else
      g_arena = b;
    g_arenaTail = b;
    g_tailUsed = 0;
  }
  uint8_t* e = g_arenaTail->Bytes() + g_tailUsed;
  e[0] = static_cast<uint8_t>(length);
  std::memcpy(e + 1, text, length);
  g_tailUsed += length + 1;
  e[length + 1] = 0;
  return e;
}

// Searches the chain directly and leaves the use counts alone, which suits compaction.
GlyphNameRecord* FindByText(uint32_t length, const uint8_t* text) {
  NameKey k{length, text};
  FixedCacheBucket* b = FixedCacheBucketOf(&g_glyphNames, HashName(&k));
  for (void* r = b->head; r != b; r = RecordLink(r))
    if (SameName(r, &k)) return static_cast<GlyphNameRecord*>(r);
  return nullptr;
}

// Moves the live long names down over the dead ones and frees the blocks left empty.
void CompactArena(intptr_t) {
  if (!g_arena) return;
  ArenaBlock* to = g_arena;
  uint32_t toUsed = 0;
  for (ArenaBlock* from = g_arena; from; from = from->next) {
    uint32_t pos = 0;
    // The last block is filled up to g_tailUsed; earlier ones may end sooner, at a zero length
    // byte.
    uint32_t end = from == g_arenaTail ? g_tailUsed : from->size;
    while (pos < end) {
      uint8_t* e = from->Bytes() + pos;
      uint8_t len = e[0];
      if (len == 0) break;
      uint32_t n = (len & ~kDeadEntry) + 1u;
      pos += n;
      if (len & kDeadEntry) continue;
      // This is the same fit test as in ArenaAdd, so the write position never overtakes the read
      // position and unread entries are not overwritten.
      if (toUsed + n + 1 > to->size) {
        to->Bytes()[toUsed] = 0;
        to = to->next;
        toUsed = 0;
      }
      // Looked up before the move, while the text at e is intact and the record still refers to
      // it.
      GlyphNameRecord* r = FindByText(len, e + 1);
      if (!r) FatalSystemError(kFatalNameArena);
      uint8_t* dst = to->Bytes() + toUsed;
      // Source and target can overlap within one block, hence memmove.
      std::memmove(dst, e, n);
      SetArenaRef(r, PtrToRef(dst));
      toUsed += n;
    }
  }
  to->Bytes()[toUsed] = 0;
  Allocator* a = DefaultAllocator();
  for (ArenaBlock* b = to->next; b;) {
    ArenaBlock* next = b->next;
    a->ops->Free(a, b);
    b = next;
  }
  to->next = nullptr;
  g_arenaTail = to;
  g_tailUsed = toUsed;
}

// Takes the number after the highest one in use: 0, 1 and 5 give 6. Once 255 is taken, the lowest
// gap is reused. Two records of one bucket must never share a serial, since the index would become
// ambiguous.
uint16_t NewSerial(FixedCacheBucket* b) {
  int32_t highest = -1;
  bool used[256] = {};
  for (void* r = b->head; r != b; r = RecordLink(r)) {
    int32_t s = static_cast<GlyphNameRecord*>(r)->index & 0xFF;
    used[s] = true;
    if (s > highest) highest = s;
  }
  if (highest < 255) return static_cast<uint16_t>(highest + 1);
  for (uint16_t s = 0; s < 256; ++s)
    if (!used[s]) return s;
  FatalSystemError(kFatalNameSerial);
  return 0;
}

}  // namespace

uint32_t NameHash(uint32_t length, const uint8_t* text) { return g_seed + SeedlessHash(length, text); }
uint32_t NameHashSeed() { return g_seed; }

// Each call that returns an index adds a use, which the caller gives back with UnpinName. An
// unknown name yields kNoNameIndex unless create is set.
uint16_t GetNameIndex(uint32_t length, const uint8_t* text, bool create) {
  if (!FixedCacheExists(&g_glyphNames)) RaiseLimitCheck();
  if (length > kMaxGlyphNameLength) RaiseLimitCheck();
  NameKey k{length, text};
  FixedCacheBucket* b = nullptr;
  auto* r = static_cast<GlyphNameRecord*>(FixedCacheLookup(&g_glyphNames, &k, &b));
  if (r) {
    ++r->uses;
    return r->index;
  }
  if (!create) return kNoNameIndex;
  RequireBucketRoom(b);
  r = static_cast<GlyphNameRecord*>(FixedCacheAllocRecord(&g_glyphNames, 0, false));
  if (!r) r = static_cast<GlyphNameRecord*>(FixedCacheAllocRecord(&g_glyphNames, 0, true));
  if (!r) RaiseLimitCheck();
  std::memset(r, 0, sizeof(GlyphNameRecord));
  // Bucket 3 with serial 4 gives 3 * 256 + 4 = 772.
  r->index = static_cast<uint16_t>(((b - g_glyphNames.firstBucket) << 8) + NewSerial(b));
  r->length = static_cast<uint8_t>(length);
  if (length <= kInlineText) {
    std::memcpy(r->text, text, length);
  } else {
    uint8_t* e = ArenaAdd(length, text);
    if (!e) {
      // Freed by hand rather than released, because ReleaseName would mark an arena entry that
      // this long name never got.
      g_glyphNames.pool->ops->Free(g_glyphNames.pool, r);
      --g_glyphNames.recordCount;
      RaiseLimitCheck();
    }
    SetArenaRef(r, PtrToRef(e));
  }
  r->uses = 1;
  FixedCacheInsert(b, r);
  return r->index;
}

GlyphNameRecord* FindNameRecord(uint16_t index) {
  if (!FixedCacheExists(&g_glyphNames) || (index >> 8) >= g_glyphNames.bucketCount) return nullptr;
  FixedCacheBucket* b = g_glyphNames.firstBucket + (index >> 8);
  for (void* r = b->head; r != b; r = RecordLink(r))
    if (static_cast<GlyphNameRecord*>(r)->index == index) return static_cast<GlyphNameRecord*>(r);
  return nullptr;
}

// The pointer leads into the record or the arena, so it holds only until the name is released or
// the arena compacted. An unknown index is fatal.
const uint8_t* NameText(uint16_t index, uint32_t* length) {
  GlyphNameRecord* r = FindNameRecord(index);
  if (!r) FatalSystemError(kFatalNameIndex);
  *length = r->length;
  return TextOf(r);
}

void PinName(uint16_t index) {
  if (GlyphNameRecord* r = FindNameRecord(index)) ++r->uses;
}
// Never goes below zero, and unknown indexes are ignored.
void UnpinName(uint16_t index) {
  if (GlyphNameRecord* r = FindNameRecord(index))
    if (r->uses > 0) --r->uses;
}
int32_t NameUseCount(uint16_t index) {
  GlyphNameRecord* r = FindNameRecord(index);
  return r ? r->uses : -1;
}

// Calls nest: while the count is above zero, ReleaseName refuses every name.
void SuspendNamePurge() { ++g_suspend; }
void ResumeNamePurge() {
  if (g_suspend > 0) --g_suspend;
}

// Drops the names without uses, then flushes, which lets CompactArena recover their arena space.
void PurgeNameCache() {
  if (!FixedCacheExists(&g_glyphNames)) return;
  EnumerateFixedCache(
      &g_glyphNames,
      [](FixedCacheBucket* b, bool isRecent, void* prev, intptr_t) -> int32_t {
        void* r = RecordLink(prev);
        if (ReleaseName(r, 0)) return 0;
        FixedCacheUnlink(&g_glyphNames, b, prev, isRecent);
        FixedCacheDiscard(&g_glyphNames, r);
        return 2;
      },
      0);
  FixedCacheFlushPending(&g_glyphNames, 0);
}

int32_t SetNameCacheLimits(uint32_t names) {
  uint32_t capacity = names > 450 ? names : 450;
  uint32_t maxNames = uint32_t(FontCacheParam(FontParam::MaxNameCacheSize));
  if (capacity > maxNames) capacity = maxNames;
  // Twice the capacity over 255, but at least 15: a capacity of 4000 gives 31.
  uint32_t chain = 2 * capacity / 255 > 15 ? 2 * capacity / 255 : 15;
  uint32_t reclaim = capacity / 10;
  if (FixedCacheExists(&g_glyphNames)) {
    PurgeNameCache();
    // Names still in use must keep their indexes, so the table is not rebuilt and only the limits
    // change.
    if (g_glyphNames.recordCount > 1 || (g_glyphNames.recordCount == 1 && !FindNameRecord(kNotdefIndex))) {
      SetFixedCacheLimits(&g_glyphNames, capacity, chain);
      return SetFixedCacheReclaimCount(&g_glyphNames, reclaim);
    }
    if (g_glyphNames.recordCount == 1) {
      // When .notdef alone is left, the use taken at setup is given back to empty the cache. If
      // someone else still holds the name, the use is restored.
      UnpinName(kNotdefIndex);
      PurgeNameCache();
      if (g_glyphNames.recordCount > 0) {
        PinName(kNotdefIndex);
        SetFixedCacheLimits(&g_glyphNames, capacity, chain);
        return SetFixedCacheReclaimCount(&g_glyphNames, reclaim);
      }
    }
  }
  // Indexes keep the bucket in one byte: the chain grows so that the
  // capacity, rounded up to whole blocks of the pool, fills at most 131 buckets.
  if (capacity > kMaxNameCapacity) capacity = kMaxNameCapacity;
  uint32_t perBlock = capacity;
  if (g_glyphNames.pool) {
    PoolStats stats{};
    g_glyphNames.pool->ops->Stats(g_glyphNames.pool, &stats);
    if (stats.recordsPerBlock > 0) perBlock = uint32_t(stats.recordsPerBlock);
  }
  // A capacity of 4000 with 1500 records to a block rounds up to 4500, which needs chains of 35 to
  // stay within 131 buckets, so the chain grows from 31.
  uint32_t rounded = (capacity + perBlock - 1) / perBlock * perBlock;
  uint32_t need = (rounded + kMaxNameBuckets - 1) / kMaxNameBuckets;
  if (chain < need) chain = need > kFixedCacheMaxChain ? kFixedCacheMaxChain : need;
  g_glyphNames.hash = HashName;
  g_glyphNames.compare = SameName;
  ++g_nameCacheChanges;
  g_glyphNames.release = ReleaseName;
  g_glyphNames.flush = CompactArena;
  int32_t code = InitFixedRecordCache(&g_glyphNames, sizeof(GlyphNameRecord), capacity, reclaim, chain, nullptr, nullptr,
                                      "Font:NameCache");
  if (code != kFixedCacheOk) return code;
  if (g_glyphNames.bucketCount >= 256) FatalSystemError(kFatalNameBuckets);
  const uint8_t notdef[] = ".notdef";
  // Subtracting the remainder makes the seeded hash of .notdef a multiple of the bucket count. It
  // must be the first name entered, so that it also gets serial 0.
  g_seed = 0u - SeedlessHash(7, notdef) % g_glyphNames.bucketCount;
  if (GetNameIndex(7, notdef, true) != kNotdefIndex) FatalSystemError(kFatalNotdef);
  return kFixedCacheOk;
}

void NameCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_glyphNames)) return;
  uint32_t base = FixedCacheBaseBytes(&g_glyphNames);
  // Counts each long name in use with its length byte, whereas the limit takes the full size of
  // the arena blocks.
  uint32_t longBytes = 0;
  for (FixedCacheBucket* b = g_glyphNames.firstBucket; b <= g_glyphNames.lastBucket; ++b)
    for (void* r = b->head; r != b; r = RecordLink(r)) {
      uint32_t len = static_cast<GlyphNameRecord*>(r)->length;
      if (len > kInlineText) longBytes += len + 1;
    }
  uint32_t arena = 0;
  for (ArenaBlock* a = g_arena; a; a = a->next) arena += a->size;
  *used = base + kNameRecordBytes * g_glyphNames.recordCount + longBytes;
  *limit = base + kNameRecordBytes * FixedCacheRecordLimit(&g_glyphNames) + arena;
}

FixedRecordCache* NameCacheForTest() { return &g_glyphNames; }

// Dead entries are included until compaction removes them.
uint32_t NameArenaBytesInUse() {
  uint32_t n = 0;
  for (ArenaBlock* a = g_arena; a; a = a->next) {
    uint32_t pos = 0;
    while (pos < a->size && a->Bytes()[pos] != 0) pos += (a->Bytes()[pos] & ~kDeadEntry) + 1u;
    n += pos;
  }
  return n;
}

void InitNameCache(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  g_glyphNames = FixedRecordCache{};
  g_seed = 0;
  g_suspend = 0;
  ++g_nameCacheChanges;
  g_arena = g_arenaTail = NewArenaBlock(kFirstArenaBlock);
  g_tailUsed = 0;
}
