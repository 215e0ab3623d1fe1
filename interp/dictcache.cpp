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


void MoveCachedSlot(const PSObject& key, const DictSlot* from, DictSlot* to) {
  if (ObjType(key) != PSObjectType::Name) return;
  NameRecord* n = NameOf(key);
  if (n->cachedSlot == PtrToRef(from)) n->cachedSlot = PtrToRef(to);
}
