// The dictionary stack: begin and end, and the search of a key through the stack.
#include "interp/dictstack.h"

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/computed.h"
#include "interp/context.h"
#include "interp/dictcache.h"
#include "interp/dicts.h"
#include "interp/fatalids.h"
#include "interp/names.h"
#include "interp/stacks.h"

// Finds a key by walking the dictionary stack from the top, and keeps the state that lets later
// searches skip the walk. A search can leave its slot in the name's cache, and begin and end
// advance the cache generation so that a slot found under another stack is not reused. They also
// count procedure-backed dictionaries in the context, which affects how a search treats its key.
uint32_t g_permanentDictCount = 0;

namespace {

struct SearchState {
  PSObject key;
  uint32_t mask;
  DictSlot* found;
  DictRecord* dict;
  PSObject dictObj;
};

// StackEnumerate calls this on the entries: true goes on to the next, false ends the walk with the
// result in the state. The access check follows the match, so an unreadable dictionary that lacks
// the key is passed over without one.
bool SearchOne(PSObject* slot, void* data) {
  auto* st = static_cast<SearchState*>(data);
  PSObject dobj = *slot;
  DictRecord* d = ResolveDict(dobj);
  if (!(d->membership & st->mask)) return true;
  if (d->flags & kDictProcBacked) {
    if (!ProcBackedKnows(dobj, d, st->key)) return true;
    if (!(d->flags & kDictRead)) CheckSuperExecAccess();
    st->found = MarkerSlot(d);
  } else if (DictSlot* c = CachedSlotIn(st->key, d)) {
    if (!(d->flags & kDictRead)) CheckSuperExecAccess();
    st->found = c;
    if (!IsComputedValue(c->value)) NameOf(st->key)->cacheGen = g_nameCacheGeneration;
  } else {
    DictSlot* s = nullptr;
    if (!DictProbe(d, st->key, &s)) return true;
    bool readable = d->flags & kDictRead;
    if (!readable) CheckSuperExecAccess();
    st->found = s;
    // A cache hit in FindOnDictStack makes no access check, so an unreadable dictionary passes
    // false here, as does a computed value.
    FillLookupCache(st->key, d, s, readable && !IsComputedValue(s->value));
  }
  st->dict = d;
  st->dictObj = dobj;
  return false;
}

bool ValueFromSlot(const PSObject& dictObj, const PSObject& key, DictSlot* slot, PSObject* out) {
  if (IsComputedValue(slot->value)) {
    PSObject m = slot->value;
    ProduceComputed(dictObj, key, m, out);
  } else {
    *out = slot->value;
  }
  return true;
}

// The search behind DictStackFind; a string key is turned into its name in place.
DictSlot* FindOnDictStack(PSObject* key, PSObject* outDict) {
  int32_t procDicts = g_contextState ? g_contextState->procDictCount : 0;
  if (!NormalizeDictKey(key, procDicts > 0)) return nullptr;
  if (!g_dictStack) return nullptr;
  if (ObjType(*key) == PSObjectType::Name) {
    NameRecord* n = NameOf(*key);
    if (NameCacheValid(n) && n->cachedSlot) {
      if (outDict) MakeDictObject(RefTo<DictRecord>(n->cachedDict), outDict);
      return RefTo<DictSlot>(n->cachedSlot);
    }
  }
  SearchState st{*key, 0xFFFFFFFF, nullptr, nullptr, MakeNull()};
  if (ObjType(*key) == PSObjectType::Name) {
    st.mask = NameOf(*key)->dictMask;
    // A zero mask ends the search without a walk, unless procedure-backed dictionaries are on the
    // stack: then 0 becomes 1, and entries whose membership has bit 0 are visited.
    if (st.mask == 0 && procDicts > 0) st.mask = 1;
    if (st.mask == 0) return nullptr;
  }
  StackEnumerate(g_dictStack, SearchOne, &st);
  if (st.found && outDict) *outDict = st.dictObj;
  return st.found;
}

}  // namespace

DictSlot* DictStackFind(const PSObject& keyIn, PSObject* outDict) {
  PSObject key = keyIn;
  return FindOnDictStack(&key, outDict);
}

bool LookupName(const PSObject& keyIn, PSObject* out) {
  PSObject key = keyIn;
  PSObject dictObj;
  DictSlot* slot = FindOnDictStack(&key, &dictObj);
  if (!slot) return false;
  return ValueFromSlot(dictObj, key, slot, out);
}

bool LookupNameSlow(const PSObject& name, PSObject* out) { return LookupName(name, out); }

void BeginDict(const PSObject& dict) {
  DictRecord* d = ResolveDict(dict);
  if (!IsIndexedDict(dict) && DictTableIndex(d)) FatalSystemError(kFatalDirectIndexed);
  if (!(d->flags & kDictAccessMask)) CheckSuperExecAccess();
  // Cached slots must lapse here, since the new top may hold a key that was found lower down.
  BumpNameCacheGeneration();
  StackPush(g_dictStack, dict);
  if ((d->flags & kDictProcBacked) && g_contextState) ++g_contextState->procDictCount;
}

void EndDict() {
  // With a permanent count of 2, a depth of 2 raises the error and a depth of 3 lets one
  // dictionary go.
  if (StackDepth(g_dictStack) <= g_permanentDictCount) RaiseDictStackUnderflow();
  PSObject d = StackPop(g_dictStack);
  BumpNameCacheGeneration();
  if ((ResolveDict(d)->flags & kDictProcBacked) && g_contextState && g_contextState->procDictCount > 0)
    --g_contextState->procDictCount;
}

PSObject CurrentDict() { return StackTop(g_dictStack); }
