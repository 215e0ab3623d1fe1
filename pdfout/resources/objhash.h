// The object hash table: fixed-size values stored per interpreter object, keys compared by type and value word.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Keys are 8-byte objects; an entry is the key followed by its value.
struct ObjHashTable {
  PSObject cachedKey;    // of the last lookup or insertion; null when none
  uint8_t* cachedEntry;  // null when that lookup missed
  uint32_t capacity;
  uint32_t valueSize;
  uint32_t entrySize;    // the key and the value, rounded up to 8 bytes
  uint32_t count;
  uint8_t* entries;
  int32_t growing;
};

// Capacity expected x 3 / 2, or 1 for 0; limitcheck when memory fails or
// the counts leave the 16-bit range.
ObjHashTable* ObjHashCreate(uint32_t expectedCount, uint32_t valueSize);
void ObjHashFree(ObjHashTable* table);
bool ObjHashContains(ObjHashTable* table, const PSObject& key);
// The value's address, or false.
bool ObjHashLookup(ObjHashTable* table, const PSObject& key, void** value);
// undefined when the key is missing.
void* ObjHashGet(ObjHashTable* table, const PSObject& key);
// Stores or replaces the value (valueSize bytes); answers its address.
void* ObjHashInsert(ObjHashTable* table, const PSObject& key, const void* value);
// proc(key, value address, data) per stored key in entry order until it
// answers 0; answers 0 when it stopped the walk.
using ObjHashProc = int32_t (*)(const PSObject& key, void* value, void* data);
int32_t ObjHashForEach(ObjHashTable* table, ObjHashProc proc, void* data);
// proc(object, data) for every composite key (types 3 to 9 but 4 and 7) and the cached key.
using ObjHashRefProc = void (*)(const PSObject& object, void* data);
void ObjHashEnumRefs(ObjHashTable* table, ObjHashRefProc proc, void* data);
void ObjHashClear(ObjHashTable* table);
uint32_t ObjHashCount(const ObjHashTable* table);
