// The lookup cache: the slot a name was last found in, kept in the name's record.
#include "interp/dictcache.h"

#include "interp/dicts.h"
#include "interp/names.h"

void ClearCacheIfPointsAt(const PSObject& key, const DictRecord* d) {
  if (ObjType(key) != PSObjectType::Name) return;
  NameRecord* n = NameOf(key);
  if (n->cachedDict == PtrToRef(d)) {
    n->cachedDict = 0;
    n->cachedSlot = 0;
    n->cacheGen = 0;
  }
}

// Fills a name's binding cache after a store or a search.
void FillLookupCache(const PSObject& key, DictRecord* d, DictSlot* slot, bool valid) {
  if (ObjType(key) != PSObjectType::Name) return;
  NameRecord* n = NameOf(key);
  n->cachedSlot = PtrToRef(slot);
  n->cachedDict = PtrToRef(d);
  n->dictMask |= d->membership;
  n->cacheGen = valid ? g_nameCacheGeneration : 0;
}

// The cached slot of a name in this dictionary, when it is still the name's.
DictSlot* CachedSlotIn(const PSObject& key, const DictRecord* d) {
  if (ObjType(key) != PSObjectType::Name) return nullptr;
  NameRecord* n = NameOf(key);
  if (n->cachedDict != PtrToRef(d) || !n->cachedSlot) return nullptr;
  // A collected dictionary's address may come back as another dictionary.
  if (n->cachedSlot < d->slotsBegin || n->cachedSlot >= d->slotsEnd) return nullptr;
  DictSlot* s = RefTo<DictSlot>(n->cachedSlot);
  if (ObjType(s->key) != PSObjectType::Name || s->key.value != key.value) return nullptr;
  return s;
}

void MoveCachedSlot(const PSObject& key, const DictSlot* from, DictSlot* to) {
  if (ObjType(key) != PSObjectType::Name) return;
  NameRecord* n = NameOf(key);
  if (n->cachedSlot == PtrToRef(from)) n->cachedSlot = PtrToRef(to);
}
