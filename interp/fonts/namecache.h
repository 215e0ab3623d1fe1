// The glyph-name cache: glyph-name texts to 16-bit name indexes and back, long names in an arena.
#pragma once
#include <cstdint>

#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"

constexpr uint16_t kNotdefIndex = 0;
constexpr uint16_t kNoNameIndex = 0xFFFF;
constexpr uint32_t kMaxGlyphNameLength = 127;
constexpr uint32_t kNameRecordBytes = 16;  // the size memory reports count

// Finds the name and adds a use; with create makes it when missing, without
// answers kNoNameIndex for a missing name. limitcheck when it cannot be made.
uint16_t GetNameIndex(uint32_t length, const uint8_t* text, bool create);
struct GlyphNameRecord;
GlyphNameRecord* FindNameRecord(uint16_t index);
// The text of an index (a missing index is fatal).
const uint8_t* NameText(uint16_t index, uint32_t* length);
void PinName(uint16_t index);
void UnpinName(uint16_t index);
int32_t NameUseCount(uint16_t index);
void SuspendNamePurge();
void ResumeNamePurge();
void PurgeNameCache();
// The hash of a name text with the cache's seed.
uint32_t NameHash(uint32_t length, const uint8_t* text);
uint32_t NameHashSeed();
// Grows whenever an index may come to name another text: a record let go, a new table.
extern uint32_t g_nameCacheChanges;
inline uint32_t NameCacheChanges() { return g_nameCacheChanges; }

int32_t SetNameCacheLimits(uint32_t names);
void NameCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* NameCacheForTest();
// Bytes of live and dead entries in the arena (without block headers).
uint32_t NameArenaBytesInUse();

// Reason 0: the descriptor zeroed, the first arena block made, purging on.
void InitNameCache(InitReason reason);
