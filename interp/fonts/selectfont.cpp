// The select-font cache and selectfont.
#include "interp/fonts/selectfont.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/madefonts.h"
#include "interp/graphics/matrixops.h"
#include "interp/operands.h"
#include "interp/packages.h"
#include "interp/resops.h"
#include "interp/stacks.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// Runs selectfont and remembers its results, so that a repeated font key and scale or matrix skips
// the directory lookup and MakeFont. SelectFontOperator builds a SelectKey from its operands and
// asks g_select, which finds records through HashSelect and SameSelect. On a miss it takes the
// font from the local or global font directory, or runs findfont, and may store the made font in a
// new SelectRecord. Each stored record holds one selectRefs count on its made font, which
// ReleaseSelect gives back. SetSelectFontCacheLimits sets the cache up; until then selectfont
// works uncached.
struct SelectRecord {
  void* link;
  MadeFont* made;
  uint32_t vm;
  Matrix m;
  uint32_t fontKey;
  int16_t scaleFlag;
  int16_t globalFlag;
  uint32_t saveLevel;
};

struct SelectKey {
  uint32_t vm;
  Matrix m;
  uint32_t fontKey;
  int16_t scaleFlag;
};

FixedRecordCache g_select;

// Only the whole part of m.a enters the hash, so scales 12 and 12.5 of one font share a bucket and
// SameSelect tells them apart.
uint32_t HashSelect(const void* key) {
  auto* k = static_cast<const SelectKey*>(key);
  float e = k->m.a;
  // Clamped first, because converting a float outside the int32_t range is undefined.
  int32_t whole = e > 2147483520.0f ? INT32_MAX : e < -2147483520.0f ? INT32_MIN : int32_t(e);
  return uint32_t(whole) + k->fontKey + k->vm;
}

int32_t SameSelect(const void* record, const void* key) {
  auto* r = static_cast<const SelectRecord*>(record);
  auto* k = static_cast<const SelectKey*>(key);
  if (r->fontKey != k->fontKey || r->vm != k->vm) return 0;
  // A record made from a local font must not answer in global allocation, where the operator looks
  // only in the global directory before findfont.
  if (!r->globalFlag && AllocIsGlobal()) return 0;
  // A scale is fully given by m.a. A number 12 and the array [12 0 0 12 0 0] give equal matrices
  // but separate records.
  if (k->scaleFlag) return r->scaleFlag == 1 && r->m.a == k->m.a;
  return r->scaleFlag == 0 && r->m.a == k->m.a && r->m.b == k->m.b && r->m.c == k->m.c && r->m.d == k->m.d &&
         r->m.tx == k->m.tx && r->m.ty == k->m.ty;
}

int32_t ReleaseSelect(void* record, intptr_t) {
  auto* r = static_cast<SelectRecord*>(record);
  if (r->made && r->made->key.fid && r->made->selectRefs) --r->made->selectRefs;
  r->made = nullptr;
  return 0;
}

// Ties a record to the local VM it was made under, so the same key under another local VM does not
// match.
uint32_t CurrentVMWord() { return PtrToRef(g_localVM); }

struct DropData {
  int32_t which;  // 0 made font, 1 key, 2 dead
  MadeFont* made;
  uint32_t key;
  uint32_t vm;
};

int32_t DropVisitor(FixedCacheBucket* b, bool isRecent, void* prev, intptr_t user) {
  auto* d = reinterpret_cast<DropData*>(user);
  auto* r = static_cast<SelectRecord*>(RecordLink(prev));
  bool selected = d->which == 0   ? r->made == d->made
                  : d->which == 1 ? (r->vm == d->vm && r->fontKey == d->key)
                                  : (!r->made || r->made->key.fid == 0);
  if (!selected) return 0;
  // The release reads r->made, so it has to come before the record is unlinked and freed.
  ReleaseSelect(r, 0);
  FixedCacheUnlink(&g_select, b, prev, isRecent);
  g_select.pool->ops->Free(g_select.pool, r);
  return 2;
}

void Drop(DropData d) {
  if (!FixedCacheExists(&g_select) || g_select.recordCount == 0) return;
  EnumerateFixedCache(&g_select, DropVisitor, reinterpret_cast<intptr_t>(&d));
}

bool Lookup(const PSObject& dir, const PSObject& key, PSObject* out) {
  return ObjType(dir) == PSObjectType::Dictionary && DictFindNoCheck(dir, key, out) &&
         ObjType(*out) == PSObjectType::Dictionary;
}

void RunFindFont() {
  PSObject sd, ff;
  // Taken straight from systemdict, so a findfont defined in another dictionary is not the one
  // run.
  GetSystemDict(&sd);
  if (!DictFindNoCheck(sd, FontName(FName::findfont), &ff)) RaiseUndefined();
  if (ExecuteObject(ff) != 0) {
    int32_t code = PendingInterrupt();
    // Cleared before raising, so the same error is not also left pending.
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

}  // namespace

PSObject FontDirectoryObject() {
  // In global allocation the font directory is the global one.
  if (AllocIsGlobal()) {
    PSObject g = GlobalFontDirectoryObject();
    if (ObjType(g) == PSObjectType::Dictionary) return g;
  }
  // Also reached in global allocation when there is no global directory, as below language level
  // 2.
  return LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::FontDirectory));
}

PSObject GlobalFontDirectoryObject() {
  PSObject sd, g;
  GetSystemDict(&sd);
  if (g_vmFormat.languageLevel >= 2 && DictFindNoCheck(sd, FontName(FName::GlobalFontDirectory), &g)) return g;
  return MakeNull();
}

void SelectFontOperator() {
  SelectKey k{};
  PSObject second;
  PopOperandOfKind(ObjectKind::Any, &second);
  if (IsNumber(second)) {
    float s = NumberValue(second);
    k.m = Matrix{s, 0, 0, s, 0, 0};
    k.scaleFlag = 1;
  } else if (IsArrayLike(second)) {
    ArrayToMatrix(second, &k.m);
  } else {
    // Put back above the key, which is still on the stack, so the error leaves both operands in
    // place.
    PushObject(second);
    RaiseTypeCheck();
  }
  PSObject key;
  PopOperandOfKind(ObjectKind::Any, &key);
  // A string key becomes a name, so (F) and /F share one fontKey. DropSelectEntriesOfKey converts
  // the same way, or it would miss these records.
  if (ObjType(key) == PSObjectType::String) NameFromText(reinterpret_cast<const char*>(ObjectText(key)), ObjLength(key), &key);
  k.fontKey = key.value;
  k.vm = CurrentVMWord();
  FixedCacheBucket* b = nullptr;
  if (FixedCacheExists(&g_select)) {
    if (auto* r = static_cast<SelectRecord*>(FixedCacheLookup(&g_select, &k, &b))) {
      EndFontFind(BeginFontFind(), r->made->key.root);
      SetCurrentMadeFont(r->made);
      return;
    }
  }
  PSObject local, global, font;
  PSObject localDir = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::FontDirectory));
  bool hasL = Lookup(localDir, key, &local);
  bool hasG = Lookup(GlobalFontDirectoryObject(), key, &global);
  bool differ = hasL && hasG && local.value != global.value;
  bool cached = true, fromGlobal = false, found = false;
  if (AllocIsGlobal()) {
    if (hasG) {
      font = global;
      found = fromGlobal = true;
      // With a different local font under the same key, a record flagged global would also match
      // in local allocation, where the local font must win.
      cached = !differ;
    }
  } else if (hasG && !differ) {
    font = global;
    found = fromGlobal = true;
    if (!hasL) {
      // Enters the global font in the local directory too, so the next lookup there finds the same
      // value.
      PSObject kk = key, v = global;
      DictPutEntry(&kk, &v, localDir, true, false);
    }
  } else if (hasL) {
    font = local;
    found = true;
  }
  if (found) EndFontFind(BeginFontFind(), font);
  if (!found) {
    // A font obtained through findfont is not remembered, so the next selectfont of this key
    // searches the directories again.
    cached = false;
    PushObject(key);
    // When findfont fails, the scale or matrix is pushed back on top of the operands.
    RunGuarded([] { RunFindFont(); }, [&] { PushObject(second); });
    PopDict(&font);
  }
  PSObject out;
  MadeFont* made = MakeFont(font, k.m, &out);
  if (cached && FixedCacheExists(&g_select)) {
    b = FixedCacheBucketOf(&g_select, HashSelect(&k));
    // A full bucket or a failed allocation only means that the result is not remembered; the font
    // is still set below.
    if (b->count < kFixedCacheBucketLimit) {
      if (auto* r = static_cast<SelectRecord*>(FixedCacheAllocRecord(&g_select, 0, false))) {
        *r = SelectRecord{};
        r->made = made;
        // Matched by the decrement in ReleaseSelect when the record is dropped.
        ++made->selectRefs;
        r->vm = k.vm;
        r->m = k.m;
        r->fontKey = k.fontKey;
        r->scaleFlag = k.scaleFlag;
        r->globalFlag = fromGlobal ? 1 : 0;
        r->saveLevel = g_localSaveLevel;
        FixedCacheInsert(b, r);
      }
    }
  }
  SetCurrentMadeFont(made);
}

void DropSelectEntriesOfKey(const PSObject& key) {
  PSObject k = key;
  if (ObjType(k) == PSObjectType::String) NameFromText(reinterpret_cast<const char*>(ObjectText(k)), ObjLength(k), &k);
  // Covers the records of this key under the current local VM only, at every scale and matrix.
  Drop(DropData{1, nullptr, k.value, CurrentVMWord()});
}

void DropSelectEntriesOfMadeFont(MadeFont* m) { Drop(DropData{0, m, 0, 0}); }

void DropDeadSelectEntries() { Drop(DropData{2, nullptr, 0, 0}); }

int32_t SetSelectFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength) {
  if (chainLength > 3) return kFixedCacheBadArgument;
  // Capacity is raised to hold at least one reclaim batch and one chain: capacity 10 with
  // reclaimCount 20 becomes 20.
  if (capacity < reclaimCount) capacity = reclaimCount;
  if (capacity < chainLength) capacity = chainLength;
  // A cache that holds records keeps them and only has its limits changed; an empty or new one is
  // initialised below with its callbacks.
  if (FixedCacheExists(&g_select) && g_select.recordCount > 0) {
    SetFixedCacheLimits(&g_select, capacity, chainLength);
    return SetFixedCacheReclaimCount(&g_select, reclaimCount);
  }
  g_select.hash = HashSelect;
  g_select.compare = SameSelect;
  g_select.release = ReleaseSelect;
  g_select.flush = nullptr;
  return InitFixedRecordCache(&g_select, sizeof(SelectRecord), capacity, reclaimCount, chainLength, nullptr, nullptr,
                              "Font:SelectFontCache");
}

void SelectFontCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_select)) return;
  uint32_t base = FixedCacheBaseBytes(&g_select);
  *used = base + kSelectRecordBytes * g_select.recordCount;
  *limit = base + kSelectRecordBytes * FixedCacheRecordLimit(&g_select);
}

FixedRecordCache* SelectFontCacheForTest() { return &g_select; }

void InitSelectFontCache(InitReason reason) {
  if (reason == InitReason::ResetStatics) g_select = FixedRecordCache{};
}
