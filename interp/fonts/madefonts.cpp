// Made fonts: one font at one scale, kept in the make-font cache; makefont, scalefont and the graphics state's font references.
#include "interp/fonts/madefonts.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/selectfont.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"

namespace {

// Keeps one record for each pairing of a font with a scale and hands it to makefont, scalefont,
// setfont and the graphics state. A request is turned into a key, looked up in g_made and, on a
// miss, built and inserted; the scaled dictionary of a base font may follow later, when MakeFont
// asks for it. Graphics states, select entries and composite parents hold a record through three
// counters, and ReleaseMadeFont weighs them against the release mode. SetMakeFontCacheLimits has
// to set up the cache first, since a miss without one raises limitcheck.
FixedRecordCache g_made;

// Rounds a to d to steps of 1/1024 and clamps them to 32 bits before mixing them into fid. The
// identity gives 1024 for a and d, so fid is xored with 0x4000000 and 0x4000. The translation is
// left out, so fonts that differ only in tx or ty share a bucket and are told apart by SameMatrix.
uint32_t MatrixHash(uint32_t fid, const Matrix& m) {
  const float v[4] = {m.a, m.b, m.c, m.d};
  const int shifts[4] = {16, 12, 8, 4};
  uint32_t h = fid;
  for (int i = 0; i < 4; ++i) {
    double r = std::floor(double(v[i]) * 1024.0 + 0.5);
    int32_t n = r > 2147483647.0 ? INT32_MAX : r < -2147483648.0 ? INT32_MIN : int32_t(r);
    h ^= static_cast<uint32_t>(n) << shifts[i];
  }
  return h;
}

// The root is not hashed, though SameMade compares it. ReleaseMadeFont can therefore null the root
// of a held record and the key still leads to the same bucket.
uint32_t HashMade(const void* key) {
  auto* k = static_cast<const MadeFontKey*>(key);
  return k->vm + MatrixHash(k->fid, k->scale) * 1103515245u;
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
  return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// Matrices must match exactly here, unlike in the hash, so two scales that round to the same
// 1/1024 step still get separate records.
int32_t SameMade(const void* record, const void* key) {
  auto* m = static_cast<const MadeFont*>(record);
  auto* k = static_cast<const MadeFontKey*>(key);
  return m->key.fid == k->fid && m->key.vm == k->vm && m->key.root.value == k->root.value &&
         SameMatrix(m->key.scale, k->scale);
}

bool IsPlainFont(const PSObject& f) {
  return ObjType(f) == PSObjectType::Dictionary && !IsIndexedDict(f) && (ResolveDict(f)->flags & kDictNotifyHook);
}

// Callers take the result 0 to mean a composite font. A missing or non-integer FontType raises
// invalidfont, so they need no check of their own.
int32_t FontTypeOf(const PSObject& f) {
  PSObject t;
  if (!DictFindNoCheck(f, FontName(FName::FontType), &t) || ObjType(t) != PSObjectType::Integer) RaiseInvalidFont();
  return ObjInt(t);
}

uint32_t VMWord(const PSObject& f) { return PtrToRef(IsGlobalObj(f) ? g_globalVM : g_localVM); }

// Leaves out untouched when it returns false, which lets FindMadeFontOfFont preset the identity as
// its default.
bool ReadMatrixEntry(const PSObject& f, FName key, Matrix* out) {
  PSObject m;
  if (!DictFindNoCheck(f, FontName(key), &m) || !IsArrayLike(m) || ObjLength(m) != 6) return false;
  float v[6];
  NumberArrayToFloats(m, v);
  *out = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

MadeFontKey BuildKey(const PSObject& f, const Matrix& m, bool composite) {
  MadeFontKey k{};
  // A composite font is keyed by itself, with its own FontMatrix already multiplied into the
  // scale.
  if (composite) {
    Matrix fm;
    ReadFontMatrix(f, &fm);
    ConcatMatrices(&fm, &m, &k.scale);
    k.root = f;
  } else {
    // Scaling a scaled base font is folded back onto the original: a ScaleMatrix of 10 with a
    // matrix of 2 gives a scale of 20 and the OrigFont as root, the same two values as scaling the
    // original by 20 directly.
    Matrix s;
    if (ReadMatrixEntry(f, FName::ScaleMatrix, &s))
      ConcatMatrices(&s, &m, &k.scale);
    else
      k.scale = m;
    PSObject orig;
    k.root = DictFindNoCheck(f, FontName(FName::OrigFont), &orig) && ObjType(orig) == PSObjectType::Dictionary ? orig : f;
  }
  k.fid = FontIdentityOf(f)->fid;
  k.vm = VMWord(f);
  return k;
}

MadeFont* AllocMade() {
  // The first try uses kMadeReclaim, under which ReleaseMadeFont spares records with any
  // reference. The forced try gives up select references too, and spares only records held by a
  // graphics state and composites held by a parent.
  auto* m = static_cast<MadeFont*>(FixedCacheAllocRecord(&g_made, kMadeReclaim, false));
  if (!m) m = static_cast<MadeFont*>(FixedCacheAllocRecord(&g_made, kMadeForced, true));
  if (!m) RaiseLimitCheck();
  // Zeroing matters for the error paths: a zero fid tells ReleaseMadeFont that no font cache
  // reference has been taken yet.
  std::memset(static_cast<void*>(m), 0, sizeof(MadeFont));
  m->madeDict = MakeNull();
  return m;
}

void BuildBaseMadeDict(MadeFont* m, const PSObject& f) {
  // The copy is allocated in the same kind of VM as f, because a global dictionary may not refer
  // to local objects such as a local matrix array.
  AllocationModeScope scope(IsGlobalObj(f));
  FontIDRecord* id = FindFontIDRecord(m->key.fid);
  if (!id) RaiseInvalidFont();
  PSObject copy;
  // Storing ScaleMatrix below adds an entry when f has none, so the copy gets one more place in
  // that case.
  CopyDictEnlarged(f, DictKnown(f, FontName(FName::ScaleMatrix), false) ? 0 : 1, &copy);
  MarkFontDict(copy);
  AddFontDictRef(id);
  Matrix fm;
  // Starts from the base matrix of the font's identity and not from the FontMatrix of f, which may
  // already be scaled. A base of 0.001 with a total scale of 20 gives 0.02 however many steps led
  // there.
  ConcatMatrices(&id->baseMatrix, &m->key.scale, &fm);
  PutFontEntry(copy, FName::FontMatrix, MatrixArrayObject(fm));
  PutFontEntry(copy, FName::ScaleMatrix, MatrixArrayObject(m->key.scale));
  PutFontEntry(copy, FName::OrigFont, m->key.root);
  ReduceDictAccess(copy, 1);
  // Stored last, so an error on the way leaves the record without a dictionary and the next
  // MakeFont builds it anew.
  m->madeDict = copy;
}

// Gives the technology number for a CIDFontType; for example 2 becomes 11. Values outside the four
// cases, 3 among them, raise invalidfont.
int32_t MappedFontType(int32_t cidFontType) {
  switch (cidFontType) {
    case 0: return 9;
    case 1: return 10;
    case 2: return 11;
    case 4: return 32;
    default: RaiseInvalidFont();
  }
  return 0;
}

// Technology, encoding and WMode of a base made font. fontOf gives the
// technology, rootOf the encoding and WMode.
void FillBase(MadeFont* m, const PSObject& fontOf, const PSObject& rootOf) {
  PSObject v;
  int32_t type;
  // CIDFontType goes before FontType. A font that has it needs no Encoding, and its record keeps a
  // null encoding entry.
  if (DictFindNoCheck(fontOf, FontName(FName::CIDFontType), &v) && ObjType(v) == PSObjectType::Integer) {
    type = MappedFontType(ObjInt(v));
  } else {
    type = FontTypeOf(fontOf);
    PSObject enc;
    if (!DictFindNoCheck(rootOf, FontName(FName::Encoding), &enc) || !IsArrayLike(enc)) RaiseInvalidFont();
    m->encoding = GetEncodingEntry(enc, true);
    // The reference is counted as soon as the entry is stored, so if the technology is then not
    // found, releasing the record gives back exactly what was taken.
    ++m->encoding->references;
  }
  m->technology = FindFontTechnology(type);
  if (!m->technology) RaiseInvalidFont();
  if (DictFindNoCheck(rootOf, FontName(FName::WMode), &v) && ObjType(v) == PSObjectType::Integer)
    m->flags |= (uint32_t(ObjInt(v)) & 0xFF) << 8;
}

MadeFont* NewBaseMadeFont(const MadeFontKey& k, FixedCacheBucket* b, const PSObject& f, const PSObject& root) {
  RequireBucketRoom(b);
  MadeFont* m = AllocMade();
  // Key and cache reference are in place before the guarded fill, so a release after an error
  // finds the fid and drops the reference. The record enters its bucket only when complete, and
  // still without a dictionary.
  m->key = k;
  AddFontCacheRef(FindFontIDRecord(k.fid));
  RunGuarded([&] { FillBase(m, f, root); }, [&] { FixedCacheFreeRecord(&g_made, m, kMadeError); });
  FixedCacheInsert(b, m);
  return m;
}

// The FMapType parameters of a composite record.
void FillComposite(MadeFont* m, const PSObject& root) {
  PSObject v;
  // A missing FMapType counts as 0, which needs no parameters in the switch.
  int32_t fmap = GetIntEntryOrDefault(root, FontName(FName::FMapType), 0, 255, 0);
  m->flags |= uint32_t(fmap) & 0xFF;
  CompositeRecord* c = m->composite;
  switch (fmap) {
    case 3:
    case 7: {
      // The escape mappings have one special code, so both bytes hold it; 255 is used when EscChar
      // is missing.
      int32_t esc = GetIntEntryOrDefault(root, FontName(FName::EscChar), 0, 255, 255);
      c->byteA = c->byteB = uint8_t(esc);
      break;
    }
    case 6:
      if (DictFindNoCheck(root, FontName(FName::SubsVector), &v)) c->mapObject = v;
      break;
    case 8:
      // Shift out and shift in default to their ASCII codes, 14 and 15.
      c->byteA = uint8_t(GetIntEntryOrDefault(root, FontName(FName::ShiftOut), 0, 255, 14));
      c->byteB = uint8_t(GetIntEntryOrDefault(root, FontName(FName::ShiftIn), 0, 255, 15));
      break;
    case 9:
      if (DictFindNoCheck(root, FontName(FName::CMap), &v) && ObjType(v) == PSObjectType::Dictionary) {
        PSObject map;
        if (DictFindNoCheck(v, FontName(FName::CodeMap), &map)) c->mapObject = map;
      }
      break;
    default:
      break;
  }
  if (DictFindNoCheck(root, FontName(FName::WMode), &v) && ObjType(v) == PSObjectType::Integer)
    m->flags |= (uint32_t(ObjInt(v)) & 0xFF) << 8;
  PSObject enc;
  // Encoding is optional here, unlike in FillBase: without one the entry stays null and nothing is
  // raised.
  if (DictFindNoCheck(root, FontName(FName::Encoding), &enc) && IsArrayLike(enc)) {
    m->encoding = GetEncodingEntry(enc, false);
    ++m->encoding->references;
  }
}

CompositeRecord* NewCompositeRecord(uint32_t n, const PSObject& fdv) {
  auto* c = static_cast<CompositeRecord*>(DefaultAllocZeroed(sizeof(CompositeRecord)));
  if (!c) RaiseLimitCheck();
  c->count = n;
  c->fdepVector = fdv;
  c->mapObject = MakeNull();
  // A single descendant uses the slot inside the record and an empty vector needs none, so only
  // counts above 1 allocate an array. FreeComposite tests the same condition before freeing it.
  if (n > 1) {
    c->descendants = static_cast<MadeFont**>(DefaultAllocZeroed(n * sizeof(MadeFont*)));
    if (!c->descendants) {
      // No made font owns the record yet, so it has to be freed here before raising.
      DefaultFree(c);
      RaiseLimitCheck();
    }
  }
  return c;
}

// Declared ahead because this function and CompositeDescendant call each other for composites
// nested in composites.
MadeFont* NewCompositeMadeFont(const PSObject& f, const Matrix& m, const MadeFontKey& k, FixedCacheBucket* b);

// The made font of a composite descendant for the matrix (found or built).
MadeFont* CompositeDescendant(const PSObject& d, const Matrix& m) {
  // The same matrix goes down to every level; BuildKey multiplies it with the FontMatrix of the
  // descendant itself.
  MadeFontKey k = BuildKey(d, m, true);
  FixedCacheBucket* b = nullptr;
  auto* r = static_cast<MadeFont*>(FixedCacheLookup(&g_made, &k, &b));
  return r ? r : NewCompositeMadeFont(d, m, k, b);
}

MadeFont* NewCompositeMadeFont(const PSObject& f, const Matrix& m, const MadeFontKey& k, FixedCacheBucket* b) {
  AllocationModeScope scope(IsGlobalObj(f));
  FontIDRecord* id = FindFontIDRecord(k.fid);
  PSObject copy;
  CopyDictEnlarged(f, 0, &copy);
  MarkFontDict(copy);
  AddFontDictRef(id);
  PSObject fdv;
  if (!DictFindNoCheck(f, FontName(FName::FDepVector), &fdv) || !IsArrayLike(fdv)) RaiseInvalidFont();
  uint32_t n = ObjLength(fdv);
  // The scaled font gets a vector of its own, since entries are replaced below and the vector of f
  // must stay as it is. An empty vector is shared.
  PSObject newFdv = fdv;
  if (n) NewArray(n, &newFdv);
  RequireBucketRoom(b);
  MadeFont* r = AllocMade();
  RunGuarded(
      [&] {
        r->composite = NewCompositeRecord(n, newFdv);
        for (uint32_t i = 0; i < n; ++i) {
          PSObject d;
          ArrayGet(fdv, i, &d);
          // Only composite descendants are scaled here. Other entries are copied into the new
          // vector unchanged, and their slots stay null.
          if (ObjType(d) == PSObjectType::Dictionary && IsPlainFont(d) && FontTypeOf(d) == 0) {
            MadeFont* dm = CompositeDescendant(d, m);
            // The count is raised and the slot filled together, so FreeComposite can undo it if a
            // later descendant raises. While counted, a composite child survives both reclaiming
            // and forced release.
            ++dm->parentRefs;
            r->composite->Slots()[i] = dm;
            d = dm->madeDict;
          }
          StoreIntoComposite(newFdv.tag, newFdv.value, i, &d);
        }
        PutFontEntry(copy, FName::FDepVector, newFdv);
        // The scale in the key of a composite is already FontMatrix times the matrix, so it is
        // stored as it stands.
        PutFontEntry(copy, FName::FontMatrix, MatrixArrayObject(k.scale));
        PutFontEntry(copy, FName::OrigFont, f);
        ReduceDictAccess(copy, 1);
        r->madeDict = copy;
        // Until this line the fid is zero, so an error before it makes ReleaseMadeFont skip the
        // font cache reference, which is only taken on the next line.
        r->key = k;
        AddFontCacheRef(id);
        FillComposite(r, f);
      },
      [&] {
        if (!r->key.fid) r->key.fid = 0;
        FixedCacheFreeRecord(&g_made, r, kMadeError);
      });
  FixedCacheInsert(b, r);
  return r;
}

void FreeComposite(MadeFont* m) {
  CompositeRecord* c = m->composite;
  if (!c) return;
  for (uint32_t i = 0; i < c->count; ++i) {
    MadeFont* d = c->Slots()[i];
    // A child that was released earlier has fid 0 and its count no longer matters.
    if (d && d->key.fid && d->parentRefs) --d->parentRefs;
  }
  if (c->count > 1) DefaultFree(c->descendants);
  DefaultFree(c);
  m->composite = nullptr;
}

// Clears slots that point to released children, recognised by fid 0, so that no parent keeps a
// pointer to a record that is going away. Returning 0 leaves the visited record in its chain.
int32_t FlushVisitor(FixedCacheBucket* b, bool, void* prev, intptr_t) {
  auto* m = static_cast<MadeFont*>(RecordLink(prev));
  if (m->composite)
    for (uint32_t i = 0; i < m->composite->count; ++i) {
      MadeFont*& d = m->composite->Slots()[i];
      if (d && d->key.fid == 0) d = nullptr;
    }
  return 0;
}

void FlushMadeFonts(intptr_t mode) {
  // Reclaiming frees only records without select or parent references, so no pointers to them have
  // to be cleaned up.
  if (mode == kMadeReclaim) return;
  DropDeadSelectEntries();
  EnumerateFixedCache(&g_made, FlushVisitor, 0);
}

// Carries the arguments of one enumeration: event is read only in restore mode, encoding only in
// the others.
struct MadeFontsEnumData {
  intptr_t mode;
  const VMEvent* event;
  EncodingEntry* encoding;
};

// Releases one record if the event or the encoding concerns it. Returns 0 when the record stays in
// its chain and 2 after unlinking it.
int32_t MadeFontEnumRelease(FixedCacheBucket* b, bool isRecent, void* prev, intptr_t user) {
  auto* data = reinterpret_cast<MadeFontsEnumData*>(user);
  auto* m = static_cast<MadeFont*>(RecordLink(prev));
  if (m->key.fid == 0) {
    if (m->stateRefs) return 0;  // still current in a graphics state: kept, empty
    FixedCacheUnlink(&g_made, b, prev, isRecent);
    FixedCacheDiscard(&g_made, m);
    return 2;
  }
  bool selected;
  if (data->mode == kMadeRestore) {
    // A record that has no dictionary yet is judged by its root font instead.
    PSObject* o = ObjType(m->madeDict) == PSObjectType::Dictionary ? &m->madeDict : &m->key.root;
    selected = ObjType(*o) == PSObjectType::Dictionary && TrackHeldObject(o, data->event);
  } else {
    selected = m->encoding == data->encoding;
  }
  if (!selected) return 0;
  // Select entries are dropped first, while the record is still whole, so none is left pointing to
  // it.
  if (m->selectRefs) DropSelectEntriesOfMadeFont(m);
  if (ReleaseMadeFont(m, data->mode)) return 0;
  FixedCacheUnlink(&g_made, b, prev, isRecent);
  FixedCacheDiscard(&g_made, m);
  return 2;
}

}  // namespace

// Returns 1 when the record must stay in memory and 0 when it may be discarded. Reclaim, forced
// and encoding purge modes refuse before anything is touched. Error and restore modes empty the
// record regardless, but one that a graphics state holds keeps its memory and its fid until the
// last state lets go.
int32_t ReleaseMadeFont(void* record, intptr_t mode) {
  auto* m = static_cast<MadeFont*>(record);
  // Determined before FreeComposite clears the pointer; a record without a technology counts as
  // composite too.
  bool composite = m->composite != nullptr || m->technology == nullptr;
  if (mode == kMadeReclaim && (m->stateRefs || m->selectRefs || m->parentRefs)) return 1;
  if ((mode == kMadeForced || mode == kMadeEncodingPurge) && (m->stateRefs || (composite && m->parentRefs))) return 1;
  if (m->encoding) {
    --m->encoding->references;
    m->encoding = nullptr;
  }
  FreeComposite(m);
  m->madeDict = MakeNull();
  m->key.root = MakeNull();
  if (m->stateRefs == 0) {
    if (m->key.fid) {
      if (FontIDRecord* id = FindFontIDRecord(m->key.fid)) DropFontCacheRef(id);
      m->key.fid = 0;
    }
    return 0;
  }
  DropSelectEntriesOfMadeFont(m);
  return 1;
}

// Finds or builds the record, then makes sure it has a dictionary. A hit may lack one when
// FindMadeFont created it, while composites get theirs on creation.
MadeFont* MakeFont(const PSObject& f, const Matrix& mx, PSObject* out) {
  if (!IsPlainFont(f)) RaiseInvalidFont();
  bool composite = FontTypeOf(f) == 0;
  MadeFontKey k = BuildKey(f, mx, composite);
  FixedCacheBucket* b = nullptr;
  auto* m = static_cast<MadeFont*>(FixedCacheLookup(&g_made, &k, &b));
  if (!m) {
    if (!FixedCacheExists(&g_made)) RaiseLimitCheck();
    m = composite ? NewCompositeMadeFont(f, mx, k, b) : NewBaseMadeFont(k, b, f, k.root);
  }
  if (ObjType(m->madeDict) != PSObjectType::Dictionary) BuildBaseMadeDict(m, f);
  if (out) *out = m->madeDict;
  return m;
}

// Works as MakeFont but leaves out the dictionary of a base font, which spares a copy in VM when
// only the record is needed.
MadeFont* FindMadeFont(const PSObject& f, const Matrix& mx) {
  if (!IsPlainFont(f)) RaiseInvalidFont();
  bool composite = FontTypeOf(f) == 0;
  MadeFontKey k = BuildKey(f, mx, composite);
  FixedCacheBucket* b = nullptr;
  if (auto* m = static_cast<MadeFont*>(FixedCacheLookup(&g_made, &k, &b))) return m;
  if (!FixedCacheExists(&g_made)) RaiseLimitCheck();
  return composite ? NewCompositeMadeFont(f, mx, k, b) : NewBaseMadeFont(k, b, f, k.root);
}

// Takes the font at the scale it already has. For a scaled base font, ScaleMatrix and OrigFont
// rebuild the key that MakeFont used, so the same record is found. A scaled composite is its own
// root here, whereas MakeFont keyed it by the original, so it gets another record.
MadeFont* FindMadeFontOfFont(const PSObject& f) {
  if (!IsPlainFont(f)) RaiseInvalidFont();
  bool composite = FontTypeOf(f) == 0;
  MadeFontKey k{};
  Matrix scale = kIdentityMatrix;
  if (composite)
    ReadFontMatrix(f, &scale);
  else
    ReadMatrixEntry(f, FName::ScaleMatrix, &scale);
  k.scale = scale;
  PSObject orig;
  k.root = !composite && DictFindNoCheck(f, FontName(FName::OrigFont), &orig) &&
                   ObjType(orig) == PSObjectType::Dictionary
               ? orig
               : f;
  k.fid = FontIdentityOf(f)->fid;
  k.vm = VMWord(f);
  FixedCacheBucket* b = nullptr;
  if (auto* m = static_cast<MadeFont*>(FixedCacheLookup(&g_made, &k, &b))) {
    // A record without a dictionary adopts f, which already is the font at this scale.
    if (ObjType(m->madeDict) != PSObjectType::Dictionary) m->madeDict = f;
    return m;
  }
  if (!FixedCacheExists(&g_made)) RaiseLimitCheck();
  RequireBucketRoom(b);
  MadeFont* m = AllocMade();
  m->key = k;
  AddFontCacheRef(FindFontIDRecord(k.fid));
  RunGuarded(
      [&] {
        // The font itself serves as the dictionary, so nothing is copied, and a composite keeps
        // its own FDepVector.
        m->madeDict = f;
        if (!composite) {
          FillBase(m, f, k.root);
          return;
        }
        PSObject fdv;
        if (!DictFindNoCheck(f, FontName(FName::FDepVector), &fdv) || !IsArrayLike(fdv)) RaiseInvalidFont();
        uint32_t n = ObjLength(fdv);
        m->composite = NewCompositeRecord(n, fdv);
        for (uint32_t i = n; i-- > 0;) {
          PSObject d;
          ArrayGet(fdv, i, &d);
          if (ObjType(d) == PSObjectType::Dictionary && IsPlainFont(d) && FontTypeOf(d) == 0) {
            MadeFont* dm = FindMadeFontOfFont(d);
            ++dm->parentRefs;
            m->composite->Slots()[i] = dm;
          }
        }
        FillComposite(m, k.root);
      },
      [&] { FixedCacheFreeRecord(&g_made, m, kMadeError); });
  FixedCacheInsert(b, m);
  return m;
}

void AddMadeFontStateRef(MadeFont* m) {
  if (m) ++m->stateRefs;
}

namespace {

// A made font that no graphics state holds and that has no dictionary goes at once.
void ReleaseIfUnheld(MadeFont* m) {
  if (m->stateRefs != 0 || ObjType(m->madeDict) == PSObjectType::Dictionary) return;
  // Released at once, and taken out of its chain while its key still finds the bucket.
  if (m->key.fid && FixedCacheExists(&g_made)) {
    // The hash uses fid, vm and scale only, so it is still right for a record whose root was
    // nulled while a state held it.
    FixedCacheBucket* b = FixedCacheBucketOf(&g_made, HashMade(&m->key));
    void* prev = b;
    uint32_t pos = 0;
    for (void* r = b->head; r != b; prev = r, r = RecordLink(r)) {
      ++pos;
      if (r != m) continue;
      // Recent records come first in the chain and pos counts from 1: with 2 recent records,
      // position 2 is recent and position 3 is not.
      FixedCacheUnlink(&g_made, b, prev, pos <= b->recent);
      ReleaseMadeFont(m, kMadeRestore);
      FixedCacheDiscard(&g_made, m);
      FixedCacheFlushPending(&g_made, kMadeRestore);
      return;
    }
  }
  // Reached when the record is in no chain, or has no fid or cache to be looked up by.
  ReleaseMadeFont(m, kMadeRestore);
}

}  // namespace

void DropMadeFontStateRef(MadeFont* m) {
  // The counter is unsigned, so a drop at zero would wrap to 65535 and hold the record for good.
  if (!m || m->stateRefs == 0) return;
  --m->stateRefs;
  ReleaseIfUnheld(m);
}

void UpdateGStateFontRefs(GState* s, int32_t mode) {
  if (!s) return;
  if (mode == 0) {
    AddMadeFontStateRef(s->madeFont);
    AddReadyFontStateRef(s->readyFont);
    return;
  }
  // Each pointer is cleared before its reference is dropped, so the state does not refer to a
  // record while it is being released.
  ReadyFont* r = s->readyFont;
  s->readyFont = nullptr;
  DropReadyFontStateRef(r);
  if (mode == 1) {
    MadeFont* m = s->madeFont;
    s->madeFont = nullptr;
    DropMadeFontStateRef(m);
  }
}

void SetCurrentMadeFont(MadeFont* made) {
  // An unchanged font also skips the font and rootFont assignments below, which is why
  // SetFontOperator sets them itself.
  if (g_gstate->madeFont == made) return;
  if (g_activeFormDependency) NoteFontChanged();
  // The new reference is taken before the old one is dropped. The ready font is dropped as well,
  // because it was chosen for the previous made font.
  AddMadeFontStateRef(made);
  MadeFont* old = g_gstate->madeFont;
  g_gstate->madeFont = made;
  UpdateGStateFontRefs(g_gstate, 2);
  DropMadeFontStateRef(old);
  g_gstate->font = g_gstate->rootFont = made->madeDict;
}

int32_t RunWithMadeFont(MadeFont* made, int32_t (*proc)(void* data), void* data) {
  MadeFont* held = g_gstate->madeFont;
  // This extra reference keeps the previous font alive while proc runs, even if the switch drops
  // the state's own reference.
  AddMadeFontStateRef(held);
  PSObject root = g_gstate->rootFont;
  PSObject temp = MakeNull();
  if (made != held) {
    // A record without a dictionary borrows a temporary one for the duration of the call, built
    // from its root as in BuildBaseMadeDict.
    if (ObjType(made->madeDict) != PSObjectType::Dictionary) {
      PSObject rf = made->key.root;
      AllocationModeScope scope(IsGlobalObj(rf));
      CopyDictEnlarged(rf, 2, &temp);
      MarkFontDict(temp);
      FontIDRecord* id = FindFontIDRecord(made->key.fid);
      if (id) AddFontDictRef(id);
      Matrix fm;
      ConcatMatrices(id ? &id->baseMatrix : &kIdentityMatrix, &made->key.scale, &fm);
      PutFontEntry(temp, FName::FontMatrix, MatrixArrayObject(fm));
      PutFontEntry(temp, FName::ScaleMatrix, MatrixArrayObject(made->key.scale));
      PutFontEntry(temp, FName::OrigFont, rf);
      made->madeDict = temp;
    }
    AddMadeFontStateRef(made);
    MadeFont* old = g_gstate->madeFont;
    g_gstate->madeFont = made;
    DropMadeFontStateRef(old);
    // Only font changes; rootFont still names the outer root while proc runs.
    g_gstate->font = made->madeDict;
    UpdateGStateFontRefs(g_gstate, 2);
  }
  int32_t result = 0;
  // Runs after an error as well as after a normal return, and puts back the previous font even if
  // proc selected another one.
  auto restore = [&] {
    g_gstate->rootFont = root;
    if (g_gstate->madeFont != held) {
      AddMadeFontStateRef(held);
      MadeFont* old = g_gstate->madeFont;
      g_gstate->madeFont = held;
      DropMadeFontStateRef(old);
      g_gstate->font = held ? held->madeDict : MakeNull();
      UpdateGStateFontRefs(g_gstate, 2);
    }
    if (ObjType(temp) == PSObjectType::Dictionary) {
      ClearFontFlag(temp);
      if (FontIDRecord* id = FindFontIDRecord(made->key.fid)) DropFontDictRef(id);
      EmptyDict(temp);
      // Cleared only if it is still the temporary dictionary, which has just been emptied. Without
      // holders, the record can then be released at once.
      if (made->madeDict.value == temp.value) made->madeDict = MakeNull();
      ReleaseIfUnheld(made);
    }
    DropMadeFontStateRef(held);
  };
  RunGuarded([&] { result = proc(data); }, restore);
  restore();
  return result;
}

void PurgeMadeFontsOfEncoding(EncodingEntry* e) {
  MadeFontsEnumData d{kMadeEncodingPurge, nullptr, e};
  EnumerateFixedCache(&g_made, MadeFontEnumRelease, reinterpret_cast<intptr_t>(&d));
  FixedCacheFlushPending(&g_made, kMadeEncodingPurge);
}

// Encodings are handled last, when the released fonts have given back their encoding references,
// and also when there is no font cache.
void MadeFontVMEvent(VMEventReason reason, const VMEvent* event) {
  if (FixedCacheExists(&g_made)) {
    MadeFontsEnumData d{kMadeRestore, event, nullptr};
    EnumerateFixedCache(&g_made, MadeFontEnumRelease, reinterpret_cast<intptr_t>(&d));
    FixedCacheFlushPending(&g_made, kMadeRestore);
  }
  EncodingVMEvent(reason, event);
}

int32_t SetMakeFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength) {
  if (chainLength > 7) return kFixedCacheBadArgument;
  // Capacity is raised to cover the other two limits: 5 with a reclaim count of 10 and a chain of
  // 7 becomes 10.
  if (capacity < reclaimCount) capacity = reclaimCount;
  if (capacity < chainLength) capacity = chainLength;
  // With records present only the limits change, because a new initialisation would lose them.
  if (FixedCacheExists(&g_made) && g_made.recordCount > 0) {
    SetFixedCacheLimits(&g_made, capacity, chainLength);
    return SetFixedCacheReclaimCount(&g_made, reclaimCount);
  }
  g_made.hash = HashMade;
  g_made.compare = SameMade;
  g_made.release = ReleaseMadeFont;
  g_made.flush = FlushMadeFonts;
  return InitFixedRecordCache(&g_made, sizeof(MadeFont), capacity, reclaimCount, chainLength, nullptr, nullptr,
                              "Font:MakeFontCache");
}

void MakeFontCacheStatus(uint32_t* records, uint32_t* limit) { FixedCacheStatus(&g_made, records, limit); }

void MakeFontCacheMemory(uint32_t* used, uint32_t* limit) {
  *used = *limit = 0;
  if (!FixedCacheExists(&g_made)) return;
  uint32_t base = FixedCacheBaseBytes(&g_made);
  uint32_t compositeBytes = 0;
  for (FixedCacheBucket* b = g_made.firstBucket; b <= g_made.lastBucket; ++b)
    for (void* r = b->head; r != b; r = RecordLink(r))
      if (CompositeRecord* c = static_cast<MadeFont*>(r)->composite)
        compositeBytes += kCompositeRecordBytes + (c->count > 1 ? 4 * c->count : 0);
  uint32_t records = g_made.recordCount;
  // The limit assumes that further records need as much composite memory as the present ones: 36
  // bytes over 2 records become 1800 at a limit of 100. The product is formed in 64 bits so that
  // it cannot overflow.
  uint32_t l = FixedCacheRecordLimit(&g_made);
  *used = base + kMadeFontBytes * records + compositeBytes;
  *limit = base + kMadeFontBytes * l + (records ? uint32_t(uint64_t(compositeBytes) * l / records) : 0);
}

FixedRecordCache* MakeFontCacheForTest() { return &g_made; }

void MakeFontOperator() {
  Matrix m;
  PopMatrix(&m);
  PSObject f;
  PopDict(&f);
  PSObject out;
  MakeFont(f, m, &out);
  PushObject(out);
}

void ScaleFontOperator() {
  float s = PopNumber();
  PSObject f;
  PopDict(&f);
  Matrix m{s, 0, 0, s, 0, 0};
  PSObject out;
  MakeFont(f, m, &out);
  PushObject(out);
}

void SetFontOperator() {
  PSObject f;
  PopDict(&f);
  SetCurrentMadeFont(FindMadeFontOfFont(f));
  // The operand itself becomes the current font, since the record may carry another dictionary for
  // the same key.
  g_gstate->font = g_gstate->rootFont = f;
}

void CurrentFontOperator() {
  if (g_activeFormDependency) NoteFontQueried();
  PushObject(g_gstate->font);
}

void RootFontOperator() {
  if (g_activeFormDependency) NoteFontQueried();
  PushObject(ObjType(g_gstate->rootFont) == PSObjectType::Dictionary ? g_gstate->rootFont : g_gstate->font);
}

void InitMakeFontCache(InitReason reason) {
  // Only resets the cache object; SetMakeFontCacheLimits creates the cache proper.
  if (reason == InitReason::ResetStatics) g_made = FixedRecordCache{};
  // The VM's notify list is made with the VM.
  if (reason == InitReason::RegisterOperators) RegisterVMNotifyProc(MadeFontVMEvent, 0xF);
}
