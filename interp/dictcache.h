// The lookup cache: the slot a name was last found in, kept in the name's record.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/dicts.h"
#include "interp/names.h"

// Forgets the name's cached slot when it lies in the dictionary.
void ClearCacheIfPointsAt(const PSObject& key, const DictRecord* d);
// Fills a name's binding cache after a store or a search; valid marks it
// current for the dictionary stack as it stands.
void FillLookupCache(const PSObject& key, DictRecord* d, DictSlot* slot, bool valid);
// The cached slot of a name in this dictionary, when it is still the name's
// (inline: every lookup asks it).
inline DictSlot* CachedSlotIn(const PSObject& key, const DictRecord* d) {
  if (ObjType(key) != PSObjectType::Name) return nullptr;
  NameRecord* n = NameOf(key);
  if (n->cachedDict != PtrToRef(d) || !n->cachedSlot) return nullptr;
  // A collected dictionary's address may come back as another dictionary.
  if (n->cachedSlot < d->slotsBegin || n->cachedSlot >= d->slotsEnd) return nullptr;
  DictSlot* s = RefTo<DictSlot>(n->cachedSlot);
  if (ObjType(s->key) != PSObjectType::Name || s->key.value != key.value) return nullptr;
  return s;
}
// A key moved from one slot to another: a cache that pointed at the old slot follows it.
void MoveCachedSlot(const PSObject& key, const DictSlot* from, DictSlot* to);
