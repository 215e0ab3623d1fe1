// The name table: name records, identifiers and binding caches.
#include "interp/names.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/fatalids.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

// Starts with the counter at 1 and context 0; as the counter is never 0, a cacheGen of 0 cannot
// match.
uint32_t g_nameCacheGeneration = 1024;
PSObject g_userNameTable = {0, 0};

namespace {

// Null until the global root exists, which lets the walks over the table run early and do nothing.
inline NameTable* Table() { return g_globalRoot ? RefTo<NameTable>(g_globalRoot->nameTable) : nullptr; }

bool Matches(const NameRecord* n, const uint8_t* text, uint32_t length) {
  return NameLength(n) == length && (length == 0 || std::memcmp(NameText(n), text, length) == 0);
}

}  // namespace

// Computed in unsigned 32-bit arithmetic that wraps; "ab" gives 31 * 97 + 98 = 3105. A single byte
// has its own rule: "a" gives 8 * 97 + 1 = 777.
uint32_t NameHash(const uint8_t* text, uint32_t length) {
  if (length == 0) return 0;
  if (length == 1) return 8u * text[0] + 1u;
  uint32_t h = text[0];
  for (uint32_t i = 1; i < length; ++i) h = 31u * h + text[i];
  return h;
}

// Rounds the count up to a power of two, 1000 becoming 1024, so that a mask can pick the bucket.
// The mask is stored in 16 bits, which allows at most 65536 buckets.
void CreateNameTable(uint32_t bucketCount) {
  uint32_t shift = 0;
  while ((1u << shift) < bucketCount) ++shift;
  bucketCount = 1u << shift;
  Ref t = VMAllocIn(4 + 4 * bucketCount, true);
  auto* table = RefTo<NameTable>(t);
  table->count = bucketCount;
  std::memset(table->heads, 0, 4 * bucketCount);
  g_globalRoot->nameTable = t;
  g_globalRoot->nameMask = static_cast<uint16_t>(bucketCount - 1);
  g_globalRoot->nameShift = static_cast<uint8_t>(shift);
}

void LookupNameText(const uint8_t* text, uint32_t length, PSObject* out, bool create) {
  NameTable* table = Table();
  uint32_t bucket = NameHash(text, length) & g_globalRoot->nameMask;
  for (NameRecord* n = RefTo<NameRecord>(table->heads[bucket]); n; n = RefTo<NameRecord>(n->next)) {
    // Chains are sorted by length, so the first longer name ends the search.
    if (NameLength(n) > length) break;
    if (Matches(n, text, length)) {
      *out = MakeNameObj(PtrToRef(n), true);
      return;
    }
  }
  if (!create) {
    *out = MakeNull();
    return;
  }
  NewName(text, length, bucket, out);
}

// Adds the name without looking for it, so the caller must know that it is missing and pass the
// bucket of its hash. The identifier has the bucket in its low bits and the lowest number k free
// in that bucket above them.
void NewName(const uint8_t* text, uint32_t length, uint32_t bucket, PSObject* out) {
  if (length > kMaxNameLength) RaiseLimitCheck();
  NameTable* table = Table();
  uint32_t shift = g_globalRoot->nameShift;
  uint64_t used = 0;
  uint32_t inBucket = 0;
  NameRecord* after = nullptr;
  for (NameRecord* n = RefTo<NameRecord>(table->heads[bucket]); n; n = RefTo<NameRecord>(n->next)) {
    // One bit for each k already taken in this bucket.
    used |= uint64_t(1) << ((NameIdentifier(n) >> shift) & 63);
    ++inBucket;
    // Ends up at the last name that is not longer; inserting behind it keeps the order
    // LookupNameText relies on.
    if (NameLength(n) <= length) after = n;
  }
  // A bucket that already holds 64 names has no identifier left to give.
  if (inBucket >= kNameBucketLimit) RaiseLimitCheck();
  uint32_t k = 0;
  while (k < 64 && (used & (uint64_t(1) << k))) ++k;
  // With 1024 buckets the shift is 10: in bucket 5 with k 0 and 1 taken, the identifier is 5 + 2 *
  // 1024 = 2053. There k stops at 63 and the result at 65535, so the next line matters only for
  // larger tables.
  uint32_t id = bucket + (k << shift);
  if (id > 0xFFFF) id = bucket + 65536 - table->count;

  Ref r = NewNameRecord(length);
  auto* rec = RefTo<NameRecord>(r);
  if (length) std::memcpy(RefToPtr(rec->text), text, length);
  // Keeps the collector mark in bit 24. The length is at most 127, so it stays within bits 16 to
  // 23 and cannot reach the mark.
  rec->idWord = (rec->idWord & (1u << 24)) | (id & 0xFFFF) | (length << 16);
  if (after) {
    rec->next = after->next;
    after->next = r;
  } else {
    rec->next = table->heads[bucket];
    table->heads[bucket] = r;
  }
  *out = MakeNameObj(r, true);
}

// Clears only the fixed part; the caller fills in the text, the length and the identifier.
Ref NewNameRecord(uint32_t length) {
  Ref r = VMAllocIn(sizeof(NameRecord) + length, true);
  auto* rec = RefTo<NameRecord>(r);
  std::memset(rec, 0, sizeof *rec);
  rec->text = r + sizeof(NameRecord);
  // New records carry the inverted mark sense, as every new VM object does.
  if (g_globalVM && !(g_globalVM->flags & kVMMarkSense)) rec->idWord = 1u << 24;
  return r;
}

void StringToName(uint32_t tag, Ref value, PSObject* out) {
  // A string without read access gets through only where the superexec check allows it.
  if (!(tag & kTagRead)) CheckSuperExecAccess();
  PSObject s{tag, value};
  LookupNameText(RefTo<const uint8_t>(value), ObjLength(s), out, true);
  // The lookup answers an executable name, so the string's own bit is put in afterwards.
  SetExecutable(*out, (tag & kTagExec) != 0);
}

void NameFromTerminatedText(const char* text, PSObject* out) {
  LookupNameText(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)), out, true);
}

PSObject LiteralNameFromText(const char* text) {
  PSObject n;
  NameFromTerminatedText(text, &n);
  SetExecutable(n, false);
  return n;
}

bool NameExists(const char* text, PSObject* out) {
  LookupNameText(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)), out, false);
  return ObjType(*out) == PSObjectType::Name;
}

void FindNameByIdentifier(uint32_t identifier, PSObject* out) {
  NameTable* table = Table();
  // The low bits of an identifier are its bucket, so one chain is enough to search. An identifier
  // that no name has is fatal, not an error the program can catch.
  uint32_t bucket = identifier & g_globalRoot->nameMask;
  for (NameRecord* n = RefTo<NameRecord>(table->heads[bucket]); n; n = RefTo<NameRecord>(n->next)) {
    if (NameIdentifier(n) == identifier) {
      *out = MakeNameObj(PtrToRef(n), true);
      return;
    }
  }
  FatalSystemError(kFatalNoSuchName);
}

void NameToStringObject(uint32_t tag, Ref record, PSObject* out) {
  auto* n = RefTo<NameRecord>(record);
  uint32_t len = NameLength(n);
  // The string shares the name's bytes instead of copying them, hence the read-only access set
  // below.
  PSObject s = MakeStringObj(len ? n->text : 0, static_cast<uint16_t>(len), AllocIsGlobal(), 0, (tag & kTagExec) != 0);
  SetAccess(s, kTagRead);
  *out = s;
}

void NewNameArray(uint32_t count, PSObject* out) {
  if (count > 0xFFFF) RaiseLimitCheck();
  // 8 bytes before the entries and 4 for each: three names take 20 bytes.
  NewVMRecord(static_cast<uint8_t>(ExtSubtype::OpSetNames), 8 + 4 * count, out);
  NameArrayOf(*out)->count = static_cast<uint16_t>(count);
}

void ReleaseUserNameTable() { g_userNameTable = MakeNull(); }

// Makes all filled caches stale at once by raising the counter above the context bits, and answers
// the old value without those bits: 1024 + 5 becomes 2048 + 5 and 1024 is returned.
uint32_t BumpNameCacheGeneration() {
  uint32_t previous = g_nameCacheGeneration & ~0x3FFu;
  if (previous > 0xFFFFFC00u - 1024) {
    // The counter is at its top and starts again; caches of this context left from the earlier
    // round could otherwise match a new generation.
    ResetNameCaches(3);
    g_nameCacheGeneration = 1024 + (g_nameCacheGeneration & 0x3FF);
  } else {
    g_nameCacheGeneration += 1024;
  }
  return previous;
}

void SetNameCacheContext(uint32_t id) {
  // The context has only 10 bits; a larger id would run into the counter.
  if (id >= 1024) FatalSystemError(kFatalCacheContext);
  g_nameCacheGeneration = 1024 + id;
}

void ForEachName(NameRecordProc proc, void* data) {
  // The next link is read after proc returns, so proc must not unlink the record.
  NameTable* table = Table();
  if (!table) return;
  for (uint32_t b = 0; b < table->count; ++b)
    for (NameRecord* n = RefTo<NameRecord>(table->heads[b]); n; n = RefTo<NameRecord>(n->next)) proc(n, data);
}

void ResetNameCaches(int32_t mode) {
  ForEachName(
      [](NameRecord* n, void* data) {
        int32_t m = *static_cast<int32_t*>(data);
        switch (m) {
          case 0:
            n->cacheGen = 0;
            break;
          case 1:
            n->cacheGen = 0;
            n->cachedSlot = 0;
            n->cachedDict = 0;
            break;
          case 2:
            n->dictMask = 0;
            break;
          case 3:
            if ((n->cacheGen & 0x3FF) == (g_nameCacheGeneration & 0x3FF)) n->cacheGen = 0;
            break;
        }
      },
      &mode);
}

namespace {

// End of a global collection: records that nothing marked leave their chains.
void DropDeadNames(void*, GCState* state) {
  NameTable* table = Table();
  // Name records live in global VM, so only a global collection can leave dead ones.
  if (!table || GCCollectingGlobal(state) != kGCGlobal) return;
  for (uint32_t b = 0; b < table->count; ++b) {
    // Points at the link that leads to the record, so the head needs no special case. After a
    // removal it stays where it is and the successor is checked next.
    Ref* link = &table->heads[b];
    while (*link) {
      auto* n = RefTo<NameRecord>(*link);
      if (IsNameUnmarked(*link, state))
        *link = n->next;
      else
        link = &n->next;
    }
  }
}

}  // namespace

void InitNameTable(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_nameCacheGeneration = 1024;
    g_userNameTable = MakeNull();
    RegisterGCEndProc(DropDeadNames, nullptr);
  }
}
