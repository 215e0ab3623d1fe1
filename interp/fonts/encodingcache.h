// The encoding cache: an Encoding array to a table of name indexes (or codes of a composite font), one per element.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"
#include "interp/vm/save.h"

constexpr uint32_t kEncodingRecordBytes = 24;
constexpr uint16_t kEncodingUnfilled = 0xFFFF;
constexpr uint32_t kEncodingNames = 0x1;

struct EncodingEntry {
  void* link;
  uint16_t* table;
  PSObject array;
  int16_t references;  // made fonts that use the entry
  uint32_t flags;
};

// Finds or builds the entry of an array: names selects a name encoding
// (names and nulls) or a code encoding (integers 0-65535).
EncodingEntry* GetEncodingEntry(const PSObject& array, bool names);
// Re-reads element code of an entry that holds 0; answers the new index or 0.
uint16_t RefreshEncodingCode(EncodingEntry* e, uint32_t code);
int32_t FindCodeOfName(uint16_t nameIndex, EncodingEntry* e);
inline uint32_t EncodingLength(const EncodingEntry* e) { return ObjLength(e->array); }
void PurgeEncodings();
// Chained from the make-font cache's VM event: drops the entries of discarded arrays.
void EncodingVMEvent(VMEventReason reason, const VMEvent* event);
int32_t SetEncodingCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength);
void EncodingCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* EncodingCacheForTest();

void InitEncodingCache(InitReason reason);
