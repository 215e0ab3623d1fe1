// The name table: name records, identifiers and binding caches.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct NameRecord {
  Ref next;              // next record of the bucket's chain
  Ref text;              // the name's bytes
  uint32_t dictMask;     // membership bits of the dictionaries it is a key of
  uint32_t cacheGen;     // generation at which the cache was filled; 0 = not valid
  Ref cachedSlot;        // key/value slot of the dictionary that defines it
  Ref cachedDict;        // that dictionary's record
  uint32_t idWord;       // bits 0-15 identifier, 16-23 text length, 24 collector mark
};
static_assert(sizeof(NameRecord) == 28);

constexpr uint32_t kMaxNameLength = 127;
constexpr uint32_t kNameBucketLimit = 64;
// Bucket count of new name tables: 1024 buckets of at most 64 names give
// every name its own 16-bit identifier.
constexpr uint32_t kNameTableBuckets = 1024;

struct NameTable {
  uint32_t count;   // buckets, a power of two
  Ref heads[1];     // count bucket heads
};

inline NameRecord* NameOf(const PSObject& o) { return RefTo<NameRecord>(o.value); }
inline uint16_t NameIdentifier(const NameRecord* n) { return static_cast<uint16_t>(n->idWord & 0xFFFF); }
inline uint32_t NameLength(const NameRecord* n) { return (n->idWord >> 16) & 0xFF; }
inline const uint8_t* NameText(const NameRecord* n) { return RefTo<const uint8_t>(n->text); }

// The binding-cache generation: bits 0-9 the context, 10-31 a counter.
extern uint32_t g_nameCacheGeneration;
inline bool NameCacheValid(const NameRecord* n) { return n->cacheGen == g_nameCacheGeneration; }

uint32_t NameHash(const uint8_t* text, uint32_t length);

// Makes an empty table in global VM and enters it in the global root.
void CreateNameTable(uint32_t bucketCount);

// Finds the name and answers an executable name object; a missing name gives
// the null object unless create is set.
void LookupNameText(const uint8_t* text, uint32_t length, PSObject* out, bool create);
void NewName(const uint8_t* text, uint32_t length, uint32_t bucket, PSObject* out);
// A cleared name record in global VM followed by room for its text.
Ref NewNameRecord(uint32_t length);
// A name from a string object (read access), keeping its executable bit.
void StringToName(uint32_t tag, Ref value, PSObject* out);
void NameFromTerminatedText(const char* text, PSObject* out);
// The literal name of a terminated text.
PSObject LiteralNameFromText(const char* text);
bool NameExists(const char* text, PSObject* out);
void FindNameByIdentifier(uint32_t identifier, PSObject* out);
// A literal read-only string object over the name's text.
void NameToStringObject(uint32_t tag, Ref record, PSObject* out);
// An operator-set name array of count empty entries (extended subtype 21).
void NewNameArray(uint32_t count, PSObject* out);
struct NameArrayRecord {
  uint32_t header;
  uint16_t count;
  uint16_t pad;
  Ref names[1];
};
static_assert(offsetof(NameArrayRecord, names) == 8);
inline NameArrayRecord* NameArrayOf(const PSObject& o) { return RefTo<NameArrayRecord>(o.value); }

void ReleaseUserNameTable();
extern PSObject g_userNameTable;

uint32_t BumpNameCacheGeneration();
void SetNameCacheContext(uint32_t id);
// 0 clear generations; 1 also slots and dictionaries; 2 clear masks;
// 3 clear generations carrying the current context's bits.
void ResetNameCaches(int32_t mode);
// Calls proc with every record of the table.
using NameRecordProc = void (*)(NameRecord* n, void* data);
void ForEachName(NameRecordProc proc, void* data);

void InitNameTable(InitReason reason);
