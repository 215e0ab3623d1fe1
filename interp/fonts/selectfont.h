// The select-font cache and selectfont.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"

struct MadeFont;

constexpr uint32_t kSelectRecordBytes = 48;

void SelectFontOperator();
void DropSelectEntriesOfKey(const PSObject& key);
void DropSelectEntriesOfMadeFont(MadeFont* m);
void DropDeadSelectEntries();
int32_t SetSelectFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength);
void SelectFontCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* SelectFontCacheForTest();
// The font directories (the global one null below language level 2; the
// font directory is the global one in global allocation).
PSObject FontDirectoryObject();
PSObject GlobalFontDirectoryObject();

void InitSelectFontCache(InitReason reason);
