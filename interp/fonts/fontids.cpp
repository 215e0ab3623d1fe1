// Font identities: the FID of a font, its record in the font-ID table, and how a checked dictionary gets one.
#include "interp/fonts/fontids.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/readyfonts.h"
#include "interp/memory/heaps.h"
#include "interp/packages.h"
#include "interp/vm/save.h"
#include "interp/vm/vm.h"
#include "interp/vm/vmroot.h"

namespace {

// The one table of identities, null until InitFontIDs has run with ResetStatics. Records hang in
// the bucket given by their FID modulo kFontIDBuckets. A record stays as long as a font dictionary
// or a made or ready font counts a reference to it, and the drop that brings both counts to zero
// frees it. Linking and making records use the table without a null test, so set-up has to come
// first.
FontIDTable* g_table = nullptr;

// FontIDRecord already contains one word, so counts of 0, -1 and 1 add nothing, while an XUID of
// 16 numbers adds 60 bytes.
uint32_t RecordBytes(int32_t count) { return sizeof(FontIDRecord) + 4u * ((count > 1 ? count : 1) - 1); }


// Hints: BitmapWidths (bool), ExactSize, InBetweenSize, TransformedChar (0-2).
uint32_t ReadHints(const PSObject& dict) {
  // The four hints share one word, a byte each, so that identities can be compared on them with a
  // single test. A dictionary without these entries gives 0x100, because ExactSize defaults to 1
  // and the others to 0.
  uint32_t h = GetBoolEntryOrDefault(dict, FontName(FName::BitmapWidths), false) ? 1u : 0u;
  h |= uint32_t(GetIntEntryOrDefault(dict, FontName(FName::ExactSize), 0, 2, 1)) << 8;
  h |= uint32_t(GetIntEntryOrDefault(dict, FontName(FName::InBetweenSize), 0, 2, 0)) << 16;
  h |= uint32_t(GetIntEntryOrDefault(dict, FontName(FName::TransformedChar), 0, 2, 0)) << 24;
  return h;
}

// These entries may differ between a font and its copy without making the copy another font. The
// four hint entries are listed too, because MakeFontObject compares them separately through the
// hints word.
bool Ignored(const PSObject& key) {
  static const FName kIgnored[] = {FName::Encoding,      FName::FontName,     FName::FontMatrix,
                                   FName::FontInfo,      FName::OrigFont,     FName::ScaleMatrix,
                                   FName::FID,           FName::WMode,        FName::BitmapWidths,
                                   FName::ExactSize,     FName::InBetweenSize, FName::TransformedChar};
  for (FName n : kIgnored)
    if (IsFontName(key, n)) return true;
  return false;
}

struct DifferData {
  PSObject other;
};

// Whether some entry of a (other than the ignored ones) is missing from or differs in b.
bool EntriesDiffer(const PSObject& a, const PSObject& b) {
  DifferData d{b};
  // The callback's 1 for a missing or different entry becomes the answer. Entries that exist only
  // in b go unnoticed, so a full comparison needs a second call with the arguments swapped.
  return DictEnumerate(
      a,
      [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
        if (Ignored(key)) return 0;
        PSObject v;
        if (!DictFindNoCheck(static_cast<DifferData*>(data)->other, key, &v)) return 1;
        // Compares type, upper tag half and value word, not contents: two separate arrays with
        // equal elements count as different.
        if (ObjType(v) != ObjType(value) || (v.tag >> 16) != (value.tag >> 16) || v.value != value.value) return 1;
        return 0;
      },
      &d);
}

void Link(FontIDRecord* r) {
  FontIDRecord** head = &g_table->buckets[r->fid % kFontIDBuckets];
  r->link = *head;
  *head = r;
}

FontIDRecord* NewRecord(uint32_t fid, int32_t count, const uint32_t* words, uint32_t hints, const Matrix& base) {
  auto* r = static_cast<FontIDRecord*>(DefaultAllocZeroed(RecordBytes(count)));
  // Raised before the record is linked, so a failed allocation leaves the table unchanged.
  if (!r) RaiseLimitCheck();
  r->fid = fid;
  r->baseMatrix = base;
  // The new record starts with the reference of the dictionary it is made for; the caller must not
  // add another.
  r->dictRefs = 1;
  r->hints = hints;
  r->identityCount = count;
  // A serial number and a UniqueID both take one word, hence the 1 for counts of 0 and -1.
  std::memcpy(r->words, words, 4u * (count > 0 ? uint32_t(count) : 1u));
  Link(r);
  return r;
}

// The identity words of a dictionary: answers the count (0 serial, -1 UniqueID, n XUID).
int32_t ReadIdentity(const PSObject& dict, int32_t fontType, bool composite, uint32_t* words) {
  // A composite font gets no identity of its own to share; count 0 makes the caller hand out a
  // serial number.
  if (composite) return 0;
  PSObject id;
  // XUID goes before UniqueID. An XUID that is not an array is passed over, and UniqueID is tried
  // instead.
  if (DictFindNoCheck(dict, FontName(FName::XUID), &id) && IsArrayLike(id)) {
    uint32_t n = ObjLength(id);
    if (n == 0) RaiseRangeCheck();
    // The caller's words array has room for kMaxXUIDLength numbers, so the length must be checked
    // before the loop writes to it.
    if (n > kMaxXUIDLength) RaiseLimitCheck();
    for (uint32_t i = 0; i < n; ++i) {
      PSObject e;
      ArrayGet(id, i, &e);
      if (ObjType(e) != PSObjectType::Integer) RaiseTypeCheck();
      words[i] = e.value;
    }
    return int32_t(n);
  }
  if (!DictFindNoCheck(dict, FontName(FName::UniqueID), &id)) return 0;
  if (ObjType(id) != PSObjectType::Integer) RaiseTypeCheck();
  if (ObjInt(id) < 0 || ObjInt(id) > 0xFFFFFF) RaiseRangeCheck();
  // The range check leaves the top byte free for the font type, so equal UniqueIDs in fonts of
  // different types stay apart: 5 in a Type 1 font gives 0x01000005, in a Type 42 font 0x2A000005.
  words[0] = (uint32_t(fontType) << 24) + id.value;
  return -1;
}

FontIDRecord* FindOrMakeIdentity(int32_t count, const uint32_t* words, uint32_t hints, const Matrix& base,
                                 uint32_t wantFID) {
  uint32_t n = count > 0 ? uint32_t(count) : 1u;
  uint32_t hash = 0;
  for (uint32_t i = 0; i < n; ++i) hash += words[i];
  hash %= kFontIDBuckets;
  // Serial identities are not searched for, since each stands for one font. A wanted FID also
  // skips the search, because the record must carry exactly that number.
  if (count != 0 && !wantFID) {
    for (FontIDRecord* r = g_table->buckets[hash]; r; r = r->link) {
      // The base matrix is not part of the match. A font that differs just in its FontMatrix
      // shares the record, and MakeFontObject expresses the difference as ScaleMatrix.
      if (r->identityCount == count && r->hints == hints && std::memcmp(r->words, words, 4 * n) == 0) {
        AddFontDictRef(r);
        return r;
      }
    }
  }
  uint32_t fid = wantFID ? wantFID : g_table->nextFID;
  // Buckets are chosen by FID but searched by the hash of the words, so both must agree modulo 23.
  // With nextFID 30 and hash 9 the loop stops at 32, and nextFID becomes 33.
  if (count != 0 && !wantFID)
    while (fid % kFontIDBuckets != hash) ++fid;
  FontIDRecord* r = NewRecord(fid, count, words, hints, base);
  if (fid + 1 > g_table->nextFID) g_table->nextFID = fid + 1;
  return r;
}

// True for a Type 1 dictionary without OrigFont whose FontName has the same text as the string
// userFontName in userdict, provided that userFontKey exists there too. MakeFontObject gives such
// a font neither ScaleMatrix nor OrigFont.
bool ReservedNameCase(const PSObject& dict, int32_t fontType) {
  if (fontType != 1 || DictKnown(dict, FontName(FName::OrigFont), false)) return false;
  PSObject user = LocalRootDictObject(static_cast<uint16_t>(LocalRootDict::userdict));
  PSObject want, name;
  if (!DictFindNoCheck(user, FontName(FName::userFontName), &want) || ObjType(want) != PSObjectType::String)
    return false;
  if (!DictKnown(user, FontName(FName::userFontKey), false)) return false;
  if (!DictFindNoCheck(dict, FontName(FName::FontName), &name)) return false;
  if (ObjType(name) != PSObjectType::Name && ObjType(name) != PSObjectType::String) return false;
  uint32_t len = ObjectLength(name);
  return len == ObjLength(want) && std::memcmp(ObjectText(name), ObjectText(want), len) == 0;
}

void Remove(const PSObject& dict, FName key) {
  PSObject k = FontName(key);
  if (DictKnown(dict, k, false)) DictRemove(dict, k, false);
}

}  // namespace

FontIDTable* FontIDs() { return g_table; }

FontIDRecord* FindFontIDRecord(uint32_t fid) {
  if (!g_table) return nullptr;
  for (FontIDRecord* r = g_table->buckets[fid % kFontIDBuckets]; r; r = r->link)
    if (r->fid == fid) return r;
  return nullptr;
}

void AddFontDictRef(FontIDRecord* r) { ++r->dictRefs; }
void AddFontCacheRef(FontIDRecord* r) { ++r->cacheRefs; }

void DropFontDictRef(FontIDRecord* r) {
  // A font dictionary whose read access a job took away has dropped its
  // reference already (the access hook reports that as a discard).
  if (r->dictRefs == 0) return;
  --r->dictRefs;
  // The permanent ready font goes with the last dictionary, even if made or ready fonts still hold
  // the record.
  if (r->dictRefs == 0 && r->permanentReady) {
    ReadyFont* ready = r->permanentReady;
    r->permanentReady = nullptr;
    ReleasePermanentReadyFont(ready);
  }
  if (r->dictRefs == 0 && r->cacheRefs == 0) FreeFontIDRecord(r);
}

// The counterpart for made and ready fonts: through their count a record can outlive its last
// dictionary.
void DropFontCacheRef(FontIDRecord* r) {
  if (r->cacheRefs == 0) return;
  --r->cacheRefs;
  if (r->cacheRefs == 0 && r->dictRefs == 0) FreeFontIDRecord(r);
}

void FreeFontIDRecord(FontIDRecord* r) {
  // Walks the links themselves, so that the first record of a bucket is unlinked like the others.
  // The FID picks the bucket and must therefore not change after linking. A record that is not
  // found there means a damaged table, which is fatal.
  FontIDRecord** p = &g_table->buckets[r->fid % kFontIDBuckets];
  while (*p && *p != r) p = &(*p)->link;
  if (!*p) FatalSystemError(kFatalFontIDMissing);
  *p = r->link;
  DefaultFree(r);
}

uint32_t FontIDCount() {
  uint32_t n = 0;
  if (g_table)
    for (FontIDRecord* b : g_table->buckets)
      for (; b; b = b->link) ++n;
  return n;
}

void ReadFontMatrix(const PSObject& dict, Matrix* out) {
  PSObject m;
  if (!DictFindNoCheck(dict, FontName(FName::FontMatrix), &m)) RaiseInvalidFont();
  // The length is checked before the conversion because v has room for just six numbers.
  if (!IsArrayLike(m) || ObjLength(m) != 6) RaiseTypeCheck();
  float v[6];
  NumberArrayToFloats(m, v);
  *out = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

PSObject MatrixArrayObject(const Matrix& m) {
  PSObject a;
  NewArray(6, &a);
  const float v[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
  for (uint32_t i = 0; i < 6; ++i) {
    PSObject r = MakeReal(v[i]);
    StoreIntoComposite(a.tag, a.value, i, &r);
  }
  return a;
}

FontIDRecord* FontIdentityOf(const PSObject& dict) {
  PSObject fid;
  if (!DictFindNoCheck(dict, FontName(FName::FID), &fid) || ObjType(fid) != PSObjectType::FontId) RaiseInvalidFont();
  FontIDRecord* r = FindFontIDRecord(fid.value);
  // A well-formed FID whose record has gone is treated like a missing one.
  if (!r) RaiseInvalidFont();
  return r;
}

void MarkFontDict(const PSObject& dict) {
  DictRecord* d = ResolveDict(dict);
  // A dictionary that already has the flag is not tracked a second time.
  if (d->flags & kDictNotifyHook) return;
  DictRecord h = *d;
  h.flags |= kDictNotifyHook;
  WriteDictHeader(d, h);
  // Tracked, so that its discard by restore or collection reaches the
  // event procedure; only a dictionary of the current save level, whose
  // entry in the tracked list lives and goes with it.
  bool global = DictIsGlobal(d);
  if (ObjSaveLevel(dict) == LevelOfVM(global)) {
    PSObject o = MakeDictObj(PtrToRef(d), global, ObjSaveLevel(dict));
    TrackNewObject(o.tag, o.value);
  }
}

// Takes just the flag away; the FID entry and the reference counted for it stay.
void ClearFontFlag(const PSObject& dict) {
  DictRecord* d = ResolveDict(dict);
  DictRecord h = *d;
  h.flags &= ~kDictNotifyHook;
  WriteDictHeader(d, h);
}

void MakeFontObject(const PSObject& dict, int32_t fontType) {
  Matrix fm;
  ReadFontMatrix(dict, &fm);
  bool composite = fontType == 0;
  uint32_t hints = 0;
  FontIDRecord* rec = nullptr;
  if (!composite) {
    hints = ReadHints(dict);
    PSObject orig;
    // An OrigFont that is another font means this dictionary began as a copy of it. A font's own
    // OrigFont points to itself, which the last test leaves out.
    if (DictFindNoCheck(dict, FontName(FName::OrigFont), &orig) && IsFontDict(orig) && orig.value != dict.value) {
      if (EntriesDiffer(dict, orig) || EntriesDiffer(orig, dict)) {
        // A changed copy must not find the original's record through an inherited UniqueID. Its
        // XUID goes only if it is still the very object of the original; a new XUID is kept as the
        // copy's own.
        Remove(dict, FName::UniqueID);
        PSObject mine, theirs;
        if (DictFindNoCheck(dict, FontName(FName::XUID), &mine) &&
            DictFindNoCheck(orig, FontName(FName::XUID), &theirs) && mine.value == theirs.value &&
            ObjType(mine) == ObjType(theirs))
          Remove(dict, FName::XUID);
      } else {
        PSObject fid;
        if (DictFindNoCheck(orig, FontName(FName::FID), &fid) && ObjType(fid) == PSObjectType::FontId) {
          FontIDRecord* o = FindFontIDRecord(fid.value);
          if (o && o->hints == hints) {
            // The unchanged copy shares the original's identity. Like the record from
            // FindOrMakeIdentity, it now carries one reference for this dictionary, which the
            // guard below gives back on an error.
            AddFontDictRef(o);
            rec = o;
          }
        }
      }
    }
  }
  if (!rec) {
    uint32_t words[kMaxXUIDLength];
    int32_t count = ReadIdentity(dict, fontType, composite, words);
    if (count == 0) words[0] = g_table->nextSerial++;
    rec = FindOrMakeIdentity(count, words, hints, fm, 0);
  }
  // Must be worked out before the guarded part, because the test looks for a missing OrigFont and
  // that entry is added there.
  bool reserved = !composite && ReservedNameCase(dict, fontType);
  RunGuarded(
      [&] {
        ReduceDictAccess(dict, 1);
        // The FID goes in before the dictionary is marked, since the event procedure finds the
        // record through this entry.
        PutFontEntry(dict, FName::FID, MakeFontId(rec->fid));
        MarkFontDict(dict);
        if (composite || reserved || std::memcmp(&fm, &rec->baseMatrix, sizeof(Matrix)) == 0) {
          Remove(dict, FName::ScaleMatrix);
        } else {
          Matrix inv, scale;
          // ScaleMatrix is the inverse of the base matrix times the FontMatrix. With a base scale
          // of 0.001 and a FontMatrix scale of 0.012 it scales by 12. FontDictEvent undoes the
          // same product to get the base back.
          InvertMatrix(&rec->baseMatrix, &inv);
          ConcatMatrices(&inv, &fm, &scale);
          PutFontEntry(dict, FName::ScaleMatrix, MatrixArrayObject(scale));
        }
        if (composite || reserved)
          Remove(dict, FName::OrigFont);
        else
          PutFontEntry(dict, FName::OrigFont, dict);
      },
      [&] { DropFontDictRef(rec); });
}

void FontDictEvent(uint32_t tag, Ref record, uint32_t reason) {
  PSObject dict = MakeDictObj(record, (tag & kTagGlobal) != 0, 0);
  PSObject fid;
  if (reason <= 3) {
    // A discarded dictionary without a proper FID holds no reference, so there is nothing to drop
    // and no error to raise.
    if (!DictFindNoCheck(dict, FontName(FName::FID), &fid) || ObjType(fid) != PSObjectType::FontId) return;
    if (FontIDRecord* r = FindFontIDRecord(fid.value)) DropFontDictRef(r);
    return;
  }
  if (reason != 7) FatalSystemError(kFatalFontEvent);
  if (!g_table || g_table->startupFinished) return;
  if (!DictFindNoCheck(dict, FontName(FName::FID), &fid)) return;
  // A further dictionary with the same FID adds a reference instead of a second record.
  if (FontIDRecord* r = FindFontIDRecord(fid.value)) {
    AddFontDictRef(r);
    return;
  }
  Matrix fm = kIdentityMatrix, base;
  PSObject m;
  if (DictFindNoCheck(dict, FontName(FName::FontMatrix), &m) && IsArrayLike(m) && ObjLength(m) == 6) {
    float v[6];
    NumberArrayToFloats(m, v);
    fm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  base = fm;
  if (DictFindNoCheck(dict, FontName(FName::ScaleMatrix), &m) && IsArrayLike(m) && ObjLength(m) == 6) {
    float v[6];
    NumberArrayToFloats(m, v);
    Matrix s{v[0], v[1], v[2], v[3], v[4], v[5]}, inv;
    InvertMatrix(&s, &inv);
    // FontMatrix times the inverse of ScaleMatrix gives the base: 0.012 over 12 is 0.001. Without
    // a ScaleMatrix the FontMatrix itself is the base.
    ConcatMatrices(&fm, &inv, &base);
  }
  int32_t fontType = GetIntEntryOrDefault(dict, FontName(FName::FontType), INT32_MIN, INT32_MAX, 0);
  bool composite = fontType == 0;
  uint32_t hints = composite ? 0 : ReadHints(dict);
  uint32_t words[kMaxXUIDLength];
  int32_t count = ReadIdentity(dict, fontType, composite, words);
  uint32_t n = count > 0 ? uint32_t(count) : 1u, hash = 0;
  for (uint32_t i = 0; i < n; ++i) hash += words[i];
  // Words whose hash belongs to another bucket than the stored FID could not be found again by
  // their identity, so the record becomes a serial one. FID 32 lies in bucket 9; words that add up
  // to 50 belong to 4.
  if (count == 0 || hash % kFontIDBuckets != fid.value % kFontIDBuckets) {
    count = 0;
    words[0] = g_table->nextSerial++;
  }
  uint32_t was = g_table->nextFID;
  FindOrMakeIdentity(count, words, hints, base, fid.value);
  if (was > g_table->nextFID) g_table->nextFID = was;
}

void InitFontIDs(InitReason reason) {
  if (reason == InitReason::ResetStatics) {
    g_table = static_cast<FontIDTable*>(DefaultAllocZeroed(sizeof(FontIDTable)));
    if (!g_table) FatalSystemError(kFatalFontIDTable);
    // FIDs start at 1 because FindOrMakeIdentity takes a wanted FID of 0 as "choose one".
    g_table->nextFID = 1;
    SetDictAccessHook(FontDictEvent);
  } else if (reason == InitReason::LateSetUp) {
    // From here on FontDictEvent ignores reason 7, so records are rebuilt from stored FIDs during
    // start-up only.
    if (g_table) g_table->startupFinished = true;
  }
}
