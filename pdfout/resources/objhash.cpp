// The object hash table: fixed-size values stored per interpreter object, keys compared by type and value word.
#include "pdfout/resources/objhash.h"

#include "interp/base/bytes.h"
#include "interp/base/messages.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fatalids.h"

namespace {

// An open-addressing hash table with linear probing over one block of fixed-size entries. A null
// key marks an empty entry, and since single keys are never removed, a probe may stop at the first
// empty one. Lookups go through Find, which remembers the last key and its result, even a miss;
// insertion probes directly and then refreshes that memory. The table grows only when a probe
// finds neither the key nor a free entry. Growth moves the entries, so value addresses handed out
// earlier hold only until the next insertion.
constexpr uint32_t kMax16 = 0xFFFF;

inline PSObject* KeyAt(uint8_t* entry) { return reinterpret_cast<PSObject*>(entry); }
inline uint8_t* ValueAt(uint8_t* entry) { return entry + sizeof(PSObject); }
inline bool Empty(uint8_t* entry) { return ObjType(*KeyAt(entry)) == PSObjectType::Null; }

bool KeysEqual(const PSObject& a, const PSObject& b) {
  // The other tag bits, such as the executable bit, are ignored. HashOf uses nothing but type and
  // value either, so equal keys start probing at the same entry.
  return a.value == b.value && (a.tag & kTagTypeMask) == (b.tag & kTagTypeMask);
}

uint32_t HashOf(const ObjHashTable* t, const PSObject& key) {
  uint32_t h = ObjType(key) == PSObjectType::Name ? key.value >> 2 : key.value;
  // With capacity 15 the integer 1000003 starts at entry 13. The capacity must not be 0.
  return h % t->capacity;
}

uint8_t* EntryNumber(ObjHashTable* t, uint32_t i) { return t->entries + static_cast<size_t>(i) * t->entrySize; }

// The entry of an equal key, or (with empty) the first empty entry met; null
// after a full round.
uint8_t* Probe(ObjHashTable* t, const PSObject& key, uint8_t** empty) {
  // A null result with *empty still null means a full table without the key; ObjHashInsert takes
  // that as its signal to grow.
  if (empty) *empty = nullptr;
  uint32_t i = HashOf(t, key);
  for (uint32_t n = 0; n < t->capacity; ++n) {
    uint8_t* e = EntryNumber(t, i);
    if (Empty(e)) {
      if (empty) *empty = e;
      return nullptr;
    }
    if (KeysEqual(*KeyAt(e), key)) return e;
    i = i + 1 == t->capacity ? 0 : i + 1;
  }
  return nullptr;
}

uint8_t* Find(ObjHashTable* t, const PSObject& key) {
  // A null cachedKey means nothing is remembered. A remembered miss has a null cachedEntry and is
  // answered without probing.
  if (ObjType(t->cachedKey) != PSObjectType::Null && KeysEqual(t->cachedKey, key)) return t->cachedEntry;
  t->cachedKey = key;
  t->cachedEntry = Probe(t, key, nullptr);
  return t->cachedEntry;
}

void Store(ObjHashTable* t, uint8_t* e, const PSObject& key, const void* value) {
  *KeyAt(e) = key;
  MoveBytes(value, ValueAt(e), static_cast<int32_t>(t->valueSize));
}

void Grow(ObjHashTable* t) {
  // Growth must not be entered again while entries are being moved.
  if (t->growing) FatalSystemError(kFatalNestedGrowth);
  uint32_t bigger = t->capacity * 3 / 2;
  // At capacity 1 the factor gives 3 / 2 = 1, which would never grow, so at least one entry is
  // added: 1, 2, 3, 4, 6, 9.
  if (bigger < t->capacity + 1) bigger = t->capacity + 1;
  if (bigger > kMax16) PDFRaiseLimitCheck();
  auto* fresh = static_cast<uint8_t*>(PDFAllocZeroed(bigger, t->entrySize));
  if (!fresh) PDFRaiseLimitCheck();
  // Set after the last step that can raise, so a limitcheck leaves the table unchanged and usable.
  t->growing = 1;
  uint8_t* old = t->entries;
  uint32_t oldCapacity = t->capacity;
  // The new block and capacity must be in place before the loop, because Probe reads both from the
  // table.
  t->entries = fresh;
  t->capacity = bigger;
  t->count = 0;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    uint8_t* e = old + static_cast<size_t>(i) * t->entrySize;
    if (Empty(e)) continue;
    uint8_t* slot;
    // Keys are unique and the new block is larger, so this always ends at an empty entry.
    Probe(t, *KeyAt(e), &slot);
    Store(t, slot, *KeyAt(e), ValueAt(e));
    ++t->count;
  }
  PDFFree(old);
  // cachedEntry may point into the block just freed.
  t->cachedKey = MakeNull();
  t->cachedEntry = nullptr;
  t->growing = 0;
}

}  // namespace

ObjHashTable* ObjHashCreate(uint32_t expectedCount, uint32_t valueSize) {
  uint32_t capacity = expectedCount == 0 ? 1 : expectedCount * 3 / 2;
  // Testing expectedCount itself catches counts whose tripling wraps. The largest accepted is
  // 43690, giving capacity 65535.
  if (expectedCount > kMax16 || capacity > kMax16 || valueSize > kMax16) PDFRaiseLimitCheck();
  if (capacity == 0) capacity = 1;
  auto* t = static_cast<ObjHashTable*>(PDFAllocZeroedOrLimit(1, sizeof(ObjHashTable)));
  t->capacity = capacity;
  t->valueSize = valueSize;
  // A 4-byte value gives (8 + 4 + 7) & ~7 = 16 bytes, so every key starts on a multiple of 8.
  t->entrySize = (static_cast<uint32_t>(sizeof(PSObject)) + valueSize + 7) & ~7u;
  t->cachedKey = MakeNull();
  t->entries = static_cast<uint8_t*>(PDFAllocZeroed(capacity, t->entrySize));
  if (!t->entries) {
    // The raise does not return, so the header is given back first.
    PDFFree(t);
    PDFRaiseLimitCheck();
  }
  return t;
}

void ObjHashFree(ObjHashTable* table) {
  if (!table) return;
  PDFFree(table->entries);
  PDFFree(table);
}

bool ObjHashContains(ObjHashTable* table, const PSObject& key) { return Find(table, key) != nullptr; }

bool ObjHashLookup(ObjHashTable* table, const PSObject& key, void** value) {
  uint8_t* e = Find(table, key);
  if (!e) return false;
  *value = ValueAt(e);
  return true;
}

void* ObjHashGet(ObjHashTable* table, const PSObject& key) {
  uint8_t* e = Find(table, key);
  if (!e) PDFRaiseUndefined();
  return ValueAt(e);
}

void* ObjHashInsert(ObjHashTable* table, const PSObject& key, const void* value) {
  // A null key would look like an empty entry.
  if (ObjType(key) == PSObjectType::Null) PDFRaiseTypeCheck();
  for (;;) {
    uint8_t* empty;
    uint8_t* e = Probe(table, key, &empty);
    if (!e && empty) {
      if (table->count >= kMax16) PDFRaiseLimitCheck();
      e = empty;
      ++table->count;
    }
    if (e) {
      // key and value are read after any growth, so neither may refer into this table's own
      // entries.
      Store(table, e, key, value);
      table->cachedKey = key;
      table->cachedEntry = e;
      return ValueAt(e);
    }
    Grow(table);
  }
}

int32_t ObjHashForEach(ObjHashTable* table, ObjHashProc proc, void* data) {
  for (uint32_t i = 0; i < table->capacity; ++i) {
    uint8_t* e = EntryNumber(table, i);
    if (Empty(e)) continue;
    // proc may change the value in place but must not insert, since growth would rearrange the
    // entries under the walk.
    if (proc(*KeyAt(e), ValueAt(e), data) == 0) return 0;
  }
  return 1;
}

void ObjHashEnumRefs(ObjHashTable* table, ObjHashRefProc proc, void* data) {
  auto composite = [](const PSObject& o) {
    uint32_t t = static_cast<uint32_t>(ObjType(o));
    return (t >= 3 && t <= 9 && t != 4 && t != 7) || ObjType(o) == PSObjectType::PackedArray;
  };
  for (uint32_t i = 0; i < table->capacity; ++i) {
    uint8_t* e = EntryNumber(table, i);
    if (!Empty(e) && composite(*KeyAt(e))) proc(*KeyAt(e), data);
  }
  // After a missed lookup this key is in no entry, so it is reported separately; after a hit the
  // same key can be reported twice.
  if (composite(table->cachedKey)) proc(table->cachedKey, data);
}

void ObjHashClear(ObjHashTable* table) {
  // Zero bytes read back as null keys, which makes every entry empty; the capacity is kept.
  ZeroBytes(table->entries, static_cast<int32_t>(table->capacity * table->entrySize));
  table->count = 0;
  table->cachedKey = MakeNull();
  table->cachedEntry = nullptr;
}

uint32_t ObjHashCount(const ObjHashTable* table) { return table->count; }
