// The lookup cache: the slot a name was last found in, kept in the name's record.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct DictRecord;
struct DictSlot;

// Forgets the name's cached slot when it lies in the dictionary.
void ClearCacheIfPointsAt(const PSObject& key, const DictRecord* d);
// Fills a name's binding cache after a store or a search; valid marks it
// current for the dictionary stack as it stands.
void FillLookupCache(const PSObject& key, DictRecord* d, DictSlot* slot, bool valid);
// The cached slot of a name in this dictionary, when it is still the name's.
DictSlot* CachedSlotIn(const PSObject& key, const DictRecord* d);
// A key moved from one slot to another: a cache that pointed at the old slot follows it.
void MoveCachedSlot(const PSObject& key, const DictSlot* from, DictSlot* to);
