// ODM values: atoms and strings, arrays with a private slot, dictionaries in insertion order, deep copy and release, registered kinds.
#include "interp/graphics/odm/odmdata.h"

#include <cstring>
#include <string>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/graphics/odm/fatalids.h"
#include "interp/stream/format.h"

namespace {

// Stores typed values in a handle-addressed heap: atoms and strings are interned in a hash table
// and counted, while arrays and dictionaries own what is put in them and record a single parent.
// Entry points start the library on first use, check their arguments, then work through the
// helpers in the unnamed namespace. A store moves ownership into the container, a lookup only
// lends the value, and a removal hands ownership back. Copying and freeing walk nested containers
// through parent handles and cursors kept in the records, so depth costs no stack. Bad arguments
// end in a fatal error, and storage that cannot be had raises limitcheck.
constexpr uint32_t kBuckets = 47;

// Atoms and strings: the text follows the record, or a pointer to text
// owned elsewhere does.
struct TextRec {
  uint8_t kind;  // 0 atom, 1 string
  uint8_t inlineText;
  // Sixteen bits, so the limit enforced by CheckLength must not exceed 65535.
  uint16_t length;
  // Counts containers' references to an atom, as key or value, and every owner of a string.
  int32_t uses;   // -1: a permanent atom
  // Counts holders outside containers. A counted atom is freed only when both uses and holds have
  // reached zero.
  int32_t holds;  // atoms only
  uint32_t bucket;
  ODMHandle next;  // in the bucket
};
static_assert(sizeof(TextRec) == 20);

struct DictRec {
  uint32_t kind;
  uint32_t cursor;
  // Null while the dictionary stands alone. A container has at most one parent, which the copy and
  // free walks follow to climb back up.
  ODMHandle parent;
  // The next pair to copy. It lives in the source record so that CopyInto can resume here after
  // finishing a nested container.
  ODMHandle copyCursor;
  uint32_t count;
  ODMHandle first;
  // Makes appending constant time and keeps insertion order; it must be null exactly when first is
  // null.
  ODMHandle last;
};

struct PairRec {
  ODMHandle key;
  uint32_t kind;
  uint32_t payload;
  ODMHandle next;
};

// count elements, then the private slot.
struct ArrayRec {
  uint32_t kind;
  uint32_t cursor;
  ODMHandle parent;
  uint32_t count;
  ODMValue slots[1];
};
// The bytes before slots: four 32-bit fields. An array of 3 therefore takes 16 bytes plus four
// values, the fourth being the private slot.
constexpr int32_t kArrayHead = 16;

struct IterRec {
  ODMHandle dict;
  ODMHandle current;
  uint32_t state;  // 1 deliver current, 2 at the last one delivered, 3 finished
};

// Kept in the heap as bytes: the procedures are native pointers.
struct KindRec {
  uint32_t id;
  ODMHandle next;
  ODMKindCopyProc copy;
  ODMKindFreeProc free;
  ODMKindPrintProc print;
};

struct LibraryStatics {
  bool started;
  ODMHandle atomTable;
  ODMHandle kinds;
  uint32_t kindCounter;
};
ODMStatics<LibraryStatics> g_lib;

[[noreturn]] void Limit(const char* message) { RaiseError(kErrLimitCheck, reinterpret_cast<intptr_t>(message)); }

void StartLibrary() {
  if (g_lib->started) return;
  StartODMHeap();
  ODMHandle t = ODMAllocObject(ODMClass::AtomTable, kBuckets, sizeof(ODMHandle));
  if (!t) Limit("Couldn't initialize atoms and dictionaries.");
  g_lib->atomTable = t;
  g_lib->kinds = kODMNullHandle;
  g_lib->kindCounter = 8;
  // Set last, so a failed table allocation leaves the library unstarted and the next call tries
  // again.
  g_lib->started = true;
}

void Need(ODMHandle h) {
  if (h == kODMNullHandle) FatalSystemError(kODMFatalNullArgument);
}

// Accepts atoms and strings alike, which is what lets the string functions below simply call the
// atom ones.
TextRec* Text(ODMHandle h) {
  ODMClass c = ODMHandleClass(h);
  if (c != ODMClass::AtomText && c != ODMClass::StringText) FatalSystemError(kODMFatalBad);
  return static_cast<TextRec*>(ODMDeref(h));
}
DictRec* Dict(ODMHandle h) { return static_cast<DictRec*>(ODMDerefAs(h, ODMClass::Dict)); }
ArrayRec* Arr(ODMHandle h) { return static_cast<ArrayRec*>(ODMDerefAs(h, ODMClass::Array)); }
PairRec* Pair(ODMHandle h) { return static_cast<PairRec*>(ODMDerefAs(h, ODMClass::Pair)); }
IterRec* Iter(ODMHandle h) { return static_cast<IterRec*>(ODMDerefAs(h, ODMClass::Iterator)); }
ODMHandle* Buckets() { return static_cast<ODMHandle*>(ODMDerefAs(g_lib->atomTable, ODMClass::AtomTable)); }

const char* TextBytes(TextRec* r) {
  if (r->inlineText) return reinterpret_cast<const char*>(r + 1);
  const char* p;
  // The pointer sits right behind a 20-byte record and may be misaligned for a native pointer, so
  // it is read as bytes.
  std::memcpy(&p, r + 1, sizeof p);
  return p;
}

// Shifts in four bits per character and folds the top four bits back in, keeping the running value
// below 2^28. For "AB" this gives 65 * 16 + 66 = 1106, and 1106 % 47 selects bucket 25. Empty text
// lands in bucket 0.
uint32_t TextHash(const char* text, int32_t length) {
  uint32_t h = 0;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t b = h * 16 + static_cast<uint8_t>(text[i]);
    h = b >= 0x10000000u ? (b ^ ((b >> 28) * 16)) & 0x0FFFFFFFu : b;
  }
  return h % kBuckets;
}

void CheckLength(int32_t length, const char* text) {
  if (length < 0) FatalSystemError(kODMFatalNegative);
  if (length > kODMMaxTextLength) FatalSystemError(kODMFatalBad);
  // Null text is accepted when the length is zero; the code that follows never reads it in that
  // case.
  if (length > 0 && !text) FatalSystemError(kODMFatalNoText);
}

ODMHandle FindText(uint8_t kind, const char* text, int32_t length) {
  for (ODMHandle h = Buckets()[TextHash(text, length)]; h;) {
    TextRec* r = Text(h);
    // The kind is part of the identity: an atom and a string with the same text share a bucket but
    // are separate records. No count is taken for the caller.
    if (r->kind == kind && r->length == length &&
        (length == 0 || std::memcmp(TextBytes(r), text, static_cast<size_t>(length)) == 0)) {
      return h;
    }
    h = r->next;
  }
  return kODMNullHandle;
}

// A new record at the head of its bucket; null when it cannot be had.
ODMHandle CreateText(uint8_t kind, const char* text, int32_t length, bool copy, int32_t uses) {
  // Without copy only the pointer is stored, so the caller's text must stay valid and unchanged
  // for as long as the record lives.
  int32_t size = static_cast<int32_t>(sizeof(TextRec)) + (copy ? length : static_cast<int32_t>(sizeof(const char*)));
  ODMHandle h = ODMAllocObject(kind == 0 ? ODMClass::AtomText : ODMClass::StringText, 1, size);
  if (!h) return kODMNullHandle;
  uint32_t bucket = TextHash(text, length);
  TextRec* r = Text(h);
  r->kind = kind;
  r->inlineText = copy ? 1 : 0;
  r->length = static_cast<uint16_t>(length);
  r->uses = uses;
  r->holds = 0;
  r->bucket = bucket;
  if (copy) {
    if (length) std::memcpy(r + 1, text, static_cast<size_t>(length));
  } else {
    std::memcpy(r + 1, &text, sizeof text);
  }
  r->next = Buckets()[bucket];
  Buckets()[bucket] = h;
  return h;
}

void FreeText(ODMHandle h) {
  uint32_t bucket = Text(h)->bucket;
  // Walks the links rather than the records, so unlinking the bucket head needs no special case. A
  // record missing from its own bucket means a damaged table and is fatal.
  ODMHandle* link = &Buckets()[bucket];
  while (*link != h) {
    if (!*link) FatalSystemError(kODMFatalBad);
    link = &Text(*link)->next;
  }
  *link = Text(h)->next;
  ODMFreeObject(h);
}

void AddUse(ODMHandle h) {
  TextRec* r = Text(h);
  // Permanent atoms stay at -1 and are never counted, here or in the drop functions.
  if (r->uses < 0) return;
  if (r->uses == INT32_MAX) FatalSystemError(kODMFatalBad);
  ++r->uses;
}

void DropStringUse(ODMHandle h) {
  TextRec* r = Text(h);
  int32_t had = r->uses--;
  // The last owner frees the record, after which the handle must not be used again.
  if (had <= 1) FreeText(h);
}

void DropAtomUse(ODMHandle h) {
  TextRec* r = Text(h);
  if (r->uses < 0) return;
  if (r->uses == 0) FatalSystemError(kODMFatalBad);
  int32_t had = r->uses--;
  // An outside hold keeps the atom after its last container has let go. With uses 1 and holds 1,
  // dropping the use leaves the record, and the later DropAtomHold frees it.
  if (had < 2 && r->holds <= 0) FreeText(h);
}

void DropAtomHold(ODMHandle h) {
  TextRec* r = Text(h);
  if (r->uses < 0) return;
  if (r->holds <= 0) FatalSystemError(kODMFatalBad);
  int32_t had = r->holds--;
  // The mirror of DropAtomUse: the last hold frees the atom only if no container still refers to
  // it.
  if (r->uses == 0 && had < 2) FreeText(h);
}

// --- kinds ---------------------------------------------------------------------------

bool FindKind(uint32_t id, KindRec* out) {
  for (ODMHandle h = g_lib->kinds; h;) {
    // Copied out as bytes because the record holds native pointers. The caller's record is
    // overwritten even when no kind matches, so it is meaningful only after a true answer.
    std::memcpy(out, ODMDerefAs(h, ODMClass::Kind), sizeof *out);
    if (out->id == id) return true;
    h = out->next;
  }
  return false;
}

bool IsContainer(uint32_t kind) { return kind == kODMArray || kind == kODMDict; }

// A value may be stored when its kind is known and its handle of the kind's class.
void CheckStorable(const ODMValue& v) {
  if (v.kind < kODMNull || v.kind > g_lib->kindCounter) FatalSystemError(kODMFatalBad);
  switch (v.kind) {
    case kODMString:
      if (ODMHandleClass(v.payload) != ODMClass::StringText) FatalSystemError(kODMFatalBad);
      // Resolving the handle checks that it still refers to a record, beyond the class test above.
      Text(v.payload);
      break;
    case kODMAtom:
      if (ODMHandleClass(v.payload) != ODMClass::AtomText) FatalSystemError(kODMFatalBad);
      Text(v.payload);
      break;
    case kODMArray: Arr(v.payload); break;
    case kODMDict: Dict(v.payload); break;
    default: break;
  }
}

ODMHandle ParentOf(ODMHandle h) { return ODMHandleClass(h) == ODMClass::Array ? Arr(h)->parent : Dict(h)->parent; }
void SetParent(ODMHandle h, ODMHandle parent) {
  if (ODMHandleClass(h) == ODMClass::Array) {
    Arr(h)->parent = parent;
  } else {
    Dict(h)->parent = parent;
  }
}

void CheckNotOwned(const ODMValue& v, uint32_t fatal) {
  // Refusing a container that already has a parent keeps the structure a tree; with two owners it
  // would be freed twice.
  if (IsContainer(v.kind) && ParentOf(v.payload) != kODMNullHandle) FatalSystemError(fatal);
}

// The container takes the value over: an atom gets a use, a container its
// parent (a store that would make it its own ancestor is fatal). Answers
// false, with the parent cleared again, for a cycle.
bool TakeOver(ODMHandle container, const ODMValue& v) {
  // Atoms gain a use here, but strings do not: the use the caller got from MakeODMString passes to
  // the container.
  if (v.kind == kODMAtom) AddUse(v.payload);
  if (!IsContainer(v.kind)) return true;
  SetParent(v.payload, container);
  // Climbs from the container towards the root. If B is inside A and A is being stored in B, the
  // climb goes B, then A, and reports the cycle. Stopping at the value matters, since its new
  // parent link would otherwise lead round forever.
  for (ODMHandle h = container; h; h = ParentOf(h)) {
    if (h == v.payload) {
      SetParent(v.payload, kODMNullHandle);
      return false;
    }
  }
  return true;
}

// A value a container owned: what it counted is given back.
void ReleaseContained(const ODMValue& v);
void FreeTree(ODMHandle start);

void ReleaseContained(const ODMValue& v) {
  switch (v.kind) {
    case kODMString: DropStringUse(v.payload); break;
    case kODMAtom: DropAtomUse(v.payload); break;
    case kODMArray:
    case kODMDict:
      // FreeTree expects a root, so the link to the old owner is cut first. FreeTree passes only
      // non-containers back to this function, so the two do not recurse into each other.
      SetParent(v.payload, kODMNullHandle);
      FreeTree(v.payload);
      break;
    default:
      if (v.kind >= kODMFirstRegisteredKind) {
        KindRec k;
        if (FindKind(v.kind, &k) && k.free) k.free(v);
      }
      break;
  }
}

// Frees a container that has no parent and all it owns, without recursion:
// an array's cursor walks its slots, a dictionary gives up its first entry.
void FreeTree(ODMHandle start) {
  ODMHandle cur = start;
  if (ODMHandleClass(cur) == ODMClass::Array) Arr(cur)->cursor = 0;
  for (;;) {
    ODMHandle child = kODMNullHandle;
    if (ODMHandleClass(cur) == ODMClass::Array) {
      for (;;) {
        ArrayRec* a = Arr(cur);
        // The test is greater than, not equal, because the slot at index count is the private one
        // and must be released too.
        if (a->cursor > a->count) break;
        ODMValue v = a->slots[a->cursor];
        // Emptied before the release, so the array never shows a value that has already been given
        // back.
        a->slots[a->cursor] = ODMValue{kODMEmpty, 0};
        ++a->cursor;
        if (IsContainer(v.kind)) {
          child = v.payload;
          break;
        }
        ReleaseContained(v);
      }
    } else {
      for (;;) {
        DictRec* d = Dict(cur);
        ODMHandle p = d->first;
        if (!p) break;
        // Copied out because the pair is unlinked and freed before its key and value are released.
        PairRec pr = *Pair(p);
        d = Dict(cur);
        d->first = pr.next;
        if (!pr.next) d->last = kODMNullHandle;
        --d->count;
        ODMFreeObject(p);
        DropAtomUse(pr.key);
        ODMValue v{pr.kind, pr.payload};
        if (IsContainer(v.kind)) {
          child = v.payload;
          break;
        }
        ReleaseContained(v);
      }
    }
    if (child) {
      if (ODMHandleClass(child) == ODMClass::Array) Arr(child)->cursor = 0;
      // Descends with the child's parent link still in place; that link is the only way back once
      // the child is empty.
      cur = child;
      continue;
    }
    // Read before the free, as the record is gone afterwards. The climb ends at start, and a
    // parent resumes at its cursor or its new first entry.
    ODMHandle parent = ParentOf(cur);
    ODMFreeObject(cur);
    if (cur == start) return;
    cur = parent;
  }
}

// A copy of a value for a container: counts are taken as the container needs them.
void CopyContained(const ODMValue& v, ODMValue* out) {
  *out = v;
  if (v.kind == kODMString || v.kind == kODMAtom) {
    // Strings and atoms are shared by count, not duplicated.
    AddUse(v.payload);
  } else if (v.kind >= kODMFirstRegisteredKind) {
    KindRec k;
    // A registered kind without a copy procedure keeps the plain assignment made above.
    if (FindKind(v.kind, &k) && k.copy) k.copy(&v, out);
  }
}

ODMHandle NewArrayOf(int32_t n) {
  if (n < 0) FatalSystemError(kODMFatalNegative);
  // Computed in 64 bits so that a huge length becomes a limitcheck instead of a wrapped, too small
  // allocation. The extra one is the private slot.
  int64_t bytes = kArrayHead + (static_cast<int64_t>(n) + 1) * static_cast<int64_t>(sizeof(ODMValue));
  ODMHandle h = bytes > INT32_MAX ? kODMNullHandle : ODMAllocObject(ODMClass::Array, 1, static_cast<int32_t>(bytes));
  if (!h) Limit("Storage not available for new array.");
  ArrayRec* a = Arr(h);
  a->kind = kODMArray;
  a->count = static_cast<uint32_t>(n);
  return h;
}

ODMHandle NewDictOf() {
  ODMHandle h = ODMAllocObject(ODMClass::Dict, 1, sizeof(DictRec));
  if (!h) Limit("Memory not available for new dictionary.");
  Dict(h)->kind = kODMDict;
  return h;
}

ODMHandle NewLike(ODMHandle source) {
  return ODMHandleClass(source) == ODMClass::Array ? NewArrayOf(static_cast<int32_t>(Arr(source)->count)) : NewDictOf();
}

void StartCopyWalk(ODMHandle h) {
  if (ODMHandleClass(h) == ODMClass::Array) {
    Arr(h)->cursor = 0;
  } else {
    Dict(h)->copyCursor = Dict(h)->first;
  }
}

// The pair must arrive with a null next, since it becomes the end of the chain.
void AppendPair(ODMHandle dict, ODMHandle pair) {
  DictRec* d = Dict(dict);
  ODMHandle last = d->last;
  if (last) {
    Pair(last)->next = pair;
  } else {
    Dict(dict)->first = pair;
  }
  d = Dict(dict);
  d->last = pair;
  ++d->count;
}

// Copies src's contents into the empty container dst, without recursion.
void CopyInto(ODMHandle src, ODMHandle dst) {
  ODMHandle s = src, d = dst;
  StartCopyWalk(s);
  for (;;) {
    bool descended = false;
    if (ODMHandleClass(s) == ODMClass::Array) {
      for (;;) {
        ArrayRec* a = Arr(s);
        if (a->cursor > a->count) break;
        // Advanced before any descent, so the walk resumes at the following slot when it comes
        // back.
        uint32_t i = a->cursor++;
        ODMValue v = a->slots[i];
        if (v.kind == kODMEmpty) continue;
        if (IsContainer(v.kind)) {
          ODMHandle c = NewLike(v.payload);
          Arr(d)->slots[i] = ODMValue{v.kind, c};
          // Linked to its parent at once: the climb needs it, and a later failure can then free
          // the whole partial copy from the top.
          SetParent(c, d);
          StartCopyWalk(v.payload);
          s = v.payload;
          d = c;
          descended = true;
          break;
        }
        ODMValue copy;
        CopyContained(v, &copy);
        Arr(d)->slots[i] = copy;
      }
    } else {
      for (;;) {
        ODMHandle p = Dict(s)->copyCursor;
        if (!p) break;
        PairRec pr = *Pair(p);
        Dict(s)->copyCursor = pr.next;
        ODMValue v{pr.kind, pr.payload}, copy;
        if (IsContainer(v.kind)) {
          copy = ODMValue{v.kind, NewLike(v.payload)};
        } else {
          CopyContained(v, &copy);
        }
        ODMHandle np = ODMAllocObject(ODMClass::Pair, 1, sizeof(PairRec));
        if (!np) {
          // The copied value is not attached to anything yet, so CopyTree's cleanup could not
          // reach it.
          ReleaseContained(copy);
          Limit("Couldn't allocate dictionary pair.");
        }
        PairRec* n = Pair(np);
        *n = PairRec{pr.key, copy.kind, copy.payload, kODMNullHandle};
        AddUse(pr.key);
        AppendPair(d, np);
        if (IsContainer(v.kind)) {
          SetParent(copy.payload, d);
          StartCopyWalk(v.payload);
          s = v.payload;
          d = copy.payload;
          descended = true;
          break;
        }
      }
    }
    if (descended) continue;
    // Compares with src rather than looking for a null parent, because src may itself sit inside a
    // larger container.
    if (s == src) return;
    s = ParentOf(s);
    d = ParentOf(d);
  }
}

ODMHandle CopyTree(ODMHandle src) {
  ODMHandle top = NewLike(src);
  HandlerFrame f;
  // An error halfway through is caught so the partial copy can be freed; the caller then sees a
  // limitcheck whatever the cause was.
  if (!RunProtected(f, [&] { CopyInto(src, top); })) {
    FreeTree(top);
    Limit("Array or dictionary copy failed.");
  }
  return top;
}

ODMHandle FindPair(ODMHandle dict, ODMHandle key, ODMHandle* previous) {
  ODMHandle prev = kODMNullHandle;
  for (ODMHandle p = Dict(dict)->first; p;) {
    PairRec* pr = Pair(p);
    // Atoms are interned, so equal keys have equal handles and no text is compared. The search is
    // linear in the number of entries.
    if (pr->key == key) {
      if (previous) *previous = prev;
      return p;
    }
    prev = p;
    p = pr->next;
  }
  return kODMNullHandle;
}

void CheckKey(ODMHandle key) {
  Need(key);
  if (ODMHandleClass(key) != ODMClass::AtomText) FatalSystemError(kODMFatalBad);
  Text(key);
}

void PrintText(StreamRecord* s, const char* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    StreamPrintf(s, "%c", c < 32 || c > 127 ? '^' : c);
  }
}

}  // namespace

// --- atoms and strings ---------------------------------------------------------------

ODMHandle MakeODMAtom(int32_t length, const char* text, int32_t copy) {
  StartLibrary();
  CheckLength(length, text);
  ODMHandle h = FindText(0, text, length);
  if (!h) h = CreateText(0, text, length, copy != 0, -1);
  if (!h) Limit("Can not allocate memory for atom.");
  // Also turns an existing counted atom permanent. In that case its stored text stays and the copy
  // argument has no effect.
  Text(h)->uses = -1;
  return h;
}

ODMHandle HoldODMAtom(const char* text, int32_t length) {
  StartLibrary();
  CheckLength(length, text);
  ODMHandle h = FindText(0, text, length);
  // Starts with no uses; the hold added below is what keeps the new atom alive until
  // ReleaseODMAtomHold.
  if (!h) h = CreateText(0, text, length, true, 0);
  if (!h) Limit("Can not allocate storage for atom.");
  TextRec* r = Text(h);
  if (r->uses >= 0) {
    if (r->holds == INT32_MAX) FatalSystemError(kODMFatalBad);
    ++r->holds;
  }
  return h;
}

void ReleaseODMAtomHold(ODMHandle atom) {
  StartLibrary();
  Need(atom);
  if (ODMHandleClass(atom) != ODMClass::AtomText) FatalSystemError(kODMFatalBad);
  DropAtomHold(atom);
}

ODMHandle MakeODMString(int32_t length, const char* text) {
  StartLibrary();
  CheckLength(length, text);
  ODMHandle h = FindText(1, text, length);
  if (h) {
    // Each call gives the caller one use, to be passed to a container by a store or given back
    // through ReleaseODMValue.
    AddUse(h);
    return h;
  }
  h = CreateText(1, text, length, true, 1);
  if (!h) Limit("Can not allocate storage for string.");
  return h;
}

int32_t ODMAtomLength(ODMHandle atom) {
  StartLibrary();
  return atom ? Text(atom)->length : -1;
}

int32_t ODMStringLength(ODMHandle string) { return ODMAtomLength(string); }

void ODMAtomText(ODMHandle atom, char* buffer) {
  StartLibrary();
  Need(atom);
  if (!buffer) FatalSystemError(kODMFatalNullArgument);
  TextRec* r = Text(atom);
  // No terminator is written; the buffer must have room for ODMAtomLength bytes.
  if (r->length) std::memcpy(buffer, TextBytes(r), r->length);
}

void ODMStringText(ODMHandle string, char* buffer) { ODMAtomText(string, buffer); }

ODMHandle FindODMAtom(const char* text, int32_t length) {
  StartLibrary();
  // Unlike the creating functions, this answers null for bad arguments instead of failing, and
  // never adds an atom.
  if (length < 0 || length > kODMMaxTextLength || (length && !text)) return kODMNullHandle;
  return FindText(0, text, length);
}

bool ODMAtomIs(ODMHandle atom, const char* text) {
  if (!atom) return false;
  StartLibrary();
  TextRec* r = Text(atom);
  size_t n = std::strlen(text);
  return r->length == n && std::memcmp(TextBytes(r), text, n) == 0;
}

// --- dictionaries ---------------------------------------------------------------------

ODMHandle NewODMDictionary() {
  StartLibrary();
  return NewDictOf();
}

void ODMDictPut(ODMHandle dict, ODMHandle key, ODMValue value) {
  StartLibrary();
  Need(dict);
  CheckKey(key);
  Dict(dict);
  CheckStorable(value);
  CheckNotOwned(value, kODMFatalOwned);
  // A key may occur only once; ODMDictReplace is the call for overwriting.
  if (FindPair(dict, key, nullptr)) FatalSystemError(kODMFatalDuplicate);
  ODMHandle p = ODMAllocObject(ODMClass::Pair, 1, sizeof(PairRec));
  if (!p) {
    // The dictionary was to own the value, so it is released here and the caller must not release
    // it again.
    ReleaseODMValue(value);
    Limit("Storage not available for new dictionary entry.");
  }
  if (!TakeOver(dict, value)) {
    ODMFreeObject(p);
    FatalSystemError(kODMFatalCycle);
  }
  *Pair(p) = PairRec{key, value.kind, value.payload, kODMNullHandle};
  AddUse(key);
  AppendPair(dict, p);
}

void ODMDictReplace(ODMHandle dict, ODMHandle key, ODMValue value) {
  StartLibrary();
  Need(dict);
  CheckKey(key);
  ODMHandle p = FindPair(dict, key, nullptr);
  if (!p) {
    ODMDictPut(dict, key, value);
    return;
  }
  CheckStorable(value);
  CheckNotOwned(value, kODMFatalOwned);
  // The new value is taken before the old one is released. Replacing an atom by itself goes from 1
  // use to 2 and back to 1, instead of reaching zero in between.
  if (!TakeOver(dict, value)) FatalSystemError(kODMFatalCycle);
  PairRec* pr = Pair(p);
  ODMValue old{pr->kind, pr->payload};
  pr->kind = value.kind;
  pr->payload = value.payload;
  ReleaseContained(old);
}

// The value is lent, with no count taken, and stays valid only while the dictionary keeps it. On a
// miss out is left untouched.
int32_t ODMDictLookup(ODMHandle dict, ODMHandle key, ODMValue* out) {
  StartLibrary();
  Need(dict);
  if (!out) FatalSystemError(kODMFatalNullArgument);
  Need(key);
  ODMHandle p = FindPair(dict, key, nullptr);
  if (!p) return 0;
  PairRec* pr = Pair(p);
  *out = ODMValue{pr->kind, pr->payload};
  return 1;
}

int32_t ODMDictLookupText(ODMHandle dict, const char* text, int32_t length, ODMValue* out) {
  StartLibrary();
  Need(dict);
  ODMHandle atom = FindODMAtom(text, length);
  // Text that is not an atom cannot be a key, so the search ends without creating one.
  if (!atom) return 0;
  return ODMDictLookup(dict, atom, out);
}

void ODMDictRemove(ODMHandle dict, ODMHandle key, ODMValue* out) {
  StartLibrary();
  Need(dict);
  CheckKey(key);
  if (!out) FatalSystemError(kODMFatalNullArgument);
  ODMHandle prev = kODMNullHandle;
  ODMHandle p = FindPair(dict, key, &prev);
  if (!p) {
    *out = ODMNullValue();
    return;
  }
  PairRec pr = *Pair(p);
  if (prev) {
    Pair(prev)->next = pr.next;
  } else {
    Dict(dict)->first = pr.next;
  }
  DictRec* d = Dict(dict);
  // Removing the tail moves last back to the previous pair, or to null when the dictionary becomes
  // empty.
  if (d->last == p) d->last = prev;
  --d->count;
  ODMFreeObject(p);
  *out = ODMValue{pr.kind, pr.payload};
  if (pr.kind == kODMAtom) {
    TextRec* r = Text(pr.payload);
    // The container's use becomes a hold for the caller, who ends it with ReleaseODMAtomHold.
    // Removed strings likewise pass on their use, and containers come back without a parent.
    if (r->uses > 0) {
      --r->uses;
      ++r->holds;
    }
  } else if (IsContainer(pr.kind)) {
    SetParent(pr.payload, kODMNullHandle);
  }
  DropAtomUse(key);
}

int32_t ODMDictCount(ODMHandle dict) {
  StartLibrary();
  Need(dict);
  return static_cast<int32_t>(Dict(dict)->count);
}

ODMHandle CopyODMDict(ODMHandle dict) {
  StartLibrary();
  if (!dict) return kODMNullHandle;
  Dict(dict);
  return CopyTree(dict);
}

void FreeODMDict(ODMHandle dict) {
  StartLibrary();
  if (!dict) return;
  // A nested dictionary cannot be freed directly, because its parent would keep a handle to it;
  // remove it from the parent first.
  if (Dict(dict)->parent) FatalSystemError(kODMFatalDuplicate);
  FreeTree(dict);
}

void ReleasePageDeviceDict(ODMHandle dict) {
  if (!dict) FatalSystemError(kODMFatalNull);
  FreeODMDict(dict);
}

ODMHandle NewODMDictIterator(ODMHandle dict) {
  StartLibrary();
  Need(dict);
  Dict(dict);
  ODMHandle h = ODMAllocObject(ODMClass::Iterator, 1, sizeof(IterRec));
  if (!h) Limit("Storage not available for new iterator.");
  // An empty dictionary starts in state 2 with no current pair, so an entry added before the first
  // ODMDictNext is still found.
  ODMHandle first = Dict(dict)->first;
  *Iter(h) = IterRec{dict, first, first ? 1u : 2u};
  return h;
}

int32_t ODMDictNext(ODMHandle iterator, ODMHandle* key, ODMValue* value) {
  StartLibrary();
  Need(iterator);
  IterRec* it = Iter(iterator);
  if (it->state == 2) {
    // Looks again for a successor, so entries appended after the last delivery are seen. With A
    // and B delivered and C then added, the next call gives C; the one after that answers 0 and
    // finishes the iterator for good.
    ODMHandle next = it->current ? Pair(it->current)->next : Dict(it->dict)->first;
    it = Iter(iterator);
    if (!next) {
      it->state = 3;
      return 0;
    }
    it->current = next;
    it->state = 1;
  }
  if (it->state != 1) return 0;
  PairRec pr = *Pair(it->current);
  if (key) *key = pr.key;
  if (value) *value = ODMValue{pr.kind, pr.payload};
  it = Iter(iterator);
  if (pr.next) {
    // Steps ahead before returning, so the delivered entry may be removed when another follows it.
    // The pair the iterator now stands on must stay in place until the next call.
    it->current = pr.next;
  } else {
    it->state = 2;
  }
  return 1;
}

void FreeODMDictIterator(ODMHandle iterator) {
  if (!iterator) return;
  StartLibrary();
  Iter(iterator);
  ODMFreeObject(iterator);
}

// --- arrays -----------------------------------------------------------------------------

ODMHandle NewODMArray(int32_t n) {
  StartLibrary();
  return NewArrayOf(n);
}

namespace {

void PutSlot(ODMHandle array, uint32_t index, ODMValue value, bool replace) {
  StartLibrary();
  Need(array);
  if (Arr(array)->slots[index].kind != kODMEmpty && !replace) FatalSystemError(kODMFatalFilled);
  CheckStorable(value);
  // Which fatal code an already owned container gives depends on whether the call was a put or a
  // replace.
  CheckNotOwned(value, replace ? kODMFatalOwned : kODMFatalDuplicate);
  if (!TakeOver(array, value)) FatalSystemError(kODMFatalCycle);
  ArrayRec* a = Arr(array);
  ODMValue old = a->slots[index];
  a->slots[index] = value;
  // Released last, when the slot already holds the new value.
  if (old.kind != kODMEmpty) ReleaseContained(old);
}

uint32_t ElementIndex(ODMHandle array, int32_t index) {
  StartLibrary();
  Need(array);
  // An index equal to the length is refused, as that is the private slot, reached only through the
  // private functions.
  if (index < 0 || static_cast<uint32_t>(index) >= Arr(array)->count) FatalSystemError(kODMFatalBad);
  return static_cast<uint32_t>(index);
}

uint32_t PrivateIndex(ODMHandle array) {
  StartLibrary();
  Need(array);
  return Arr(array)->count;
}

}  // namespace

void ODMArrayPut(ODMHandle array, int32_t index, ODMValue value) {
  PutSlot(array, ElementIndex(array, index), value, false);
}
void ODMArraySetPrivate(ODMHandle array, ODMValue value) { PutSlot(array, PrivateIndex(array), value, false); }
void ODMArrayReplace(ODMHandle array, int32_t index, ODMValue value) {
  PutSlot(array, ElementIndex(array, index), value, true);
}
void ODMArrayReplacePrivate(ODMHandle array, ODMValue value) { PutSlot(array, PrivateIndex(array), value, true); }

void ODMArrayGet(ODMHandle array, int32_t index, ODMValue* out) {
  uint32_t i = ElementIndex(array, index);
  ODMValue v = Arr(array)->slots[i];
  *out = v.kind == kODMEmpty ? ODMNullValue() : v;
}

void ODMArrayGetPrivate(ODMHandle array, ODMValue* out) {
  uint32_t i = PrivateIndex(array);
  ODMValue v = Arr(array)->slots[i];
  *out = v.kind == kODMEmpty ? ODMNullValue() : v;
}

int32_t ODMArrayLength(ODMHandle array) {
  StartLibrary();
  Need(array);
  return static_cast<int32_t>(Arr(array)->count);
}

ODMHandle CopyODMArray(ODMHandle array) {
  StartLibrary();
  if (!array) return kODMNullHandle;
  Arr(array);
  return CopyTree(array);
}

void FreeODMArray(ODMHandle array) {
  StartLibrary();
  if (!array) return;
  // As with dictionaries, only an array without a parent may be freed here.
  if (Arr(array)->parent) FatalSystemError(kODMFatalDuplicate);
  FreeTree(array);
}

// --- values and kinds --------------------------------------------------------------------

void CopyODMValue(const ODMValue* source, ODMValue* destination) {
  StartLibrary();
  if (!source || !destination) FatalSystemError(kODMFatalNullArgument);
  ODMValue v = *source;
  switch (v.kind) {
    case kODMString:
      AddUse(v.payload);
      *destination = v;
      return;
    case kODMArray:
    case kODMDict:
      *destination = ODMValue{v.kind, CopyTree(v.payload)};
      return;
    // Atoms are copied without a count, matching ReleaseODMValue, which does nothing for them; a
    // container adds its own use when the copy is stored.
    default:
      *destination = v;
      if (v.kind >= kODMFirstRegisteredKind) {
        KindRec k;
        if (FindKind(v.kind, &k) && k.copy) k.copy(&v, destination);
      }
      return;
  }
}

void ReleaseODMValue(ODMValue value) {
  switch (value.kind) {
    case kODMString:
      StartLibrary();
      DropStringUse(value.payload);
      return;
    case kODMArray:
      FreeODMArray(value.payload);
      return;
    case kODMDict:
      FreeODMDict(value.payload);
      return;
    default:
      if (value.kind >= kODMFirstRegisteredKind) {
        StartLibrary();
        KindRec k;
        if (FindKind(value.kind, &k) && k.free) k.free(value);
      }
      return;
  }
}

uint32_t RegisterODMKind(ODMKindCopyProc copy, ODMKindFreeProc free, ODMKindPrintProc print) {
  StartLibrary();
  ODMHandle h = ODMAllocObject(ODMClass::Kind, 1, sizeof(KindRec));
  if (!h) Limit("Can not allocate memory for registered kind.");
  // The counter starts at 8 and is raised first, so the first registered kind gets 9. Procedures
  // may be null, since each caller tests before calling.
  KindRec k{++g_lib->kindCounter, g_lib->kinds, copy, free, print};
  std::memcpy(ODMDeref(h), &k, sizeof k);
  g_lib->kinds = h;
  return k.id;
}

void PrintODMValue(ODMValue value, StreamRecord* s, int32_t indent) {
  StartLibrary();
  if (!s) return;
  switch (value.kind) {
    case kODMEmpty:
    case kODMNull:
      StreamPrintf(s, "%*c NULL value\n", indent, ' ');
      return;
    case kODMInteger:
      StreamPrintf(s, "%*c Integer value = %d\n", indent, ' ', ODMInteger(value));
      return;
    case kODMReal:
      StreamPrintf(s, "%*c Real value = %e\n", indent, ' ', static_cast<double>(ODMReal(value)));
      return;
    case kODMBoolean:
      StreamPrintf(s, "%*c Boolean value = %s\n", indent, ' ', value.payload ? "TRUE" : "FALSE");
      return;
    case kODMString:
    case kODMAtom: {
      bool atom = value.kind == kODMAtom;
      if (!value.payload) {
        StreamPrintf(s, atom ? "%*c Atom code %x **NIL atom.**\n" : "%*c String code %x **NIL string.**\n", indent, ' ',
                     value.payload);
        return;
      }
      StreamPrintf(s, atom ? "%*c Atom code %x; Atom text = |" : "%*c String code %x; String text = |", indent, ' ',
                   value.payload);
      TextRec* r = Text(value.payload);
      // Copied out so that printing does not depend on a pointer into the heap.
      std::string text(TextBytes(r), r->length);
      PrintText(s, text.data(), static_cast<int32_t>(text.size()));
      StreamPrintf(s, "|\n");
      return;
    }
    case kODMArray: {
      StreamPrintf(s, "%*c Array %8x ", indent, ' ', value.payload);
      if (!value.payload) {
        StreamPrintf(s, ": **NIL array.**\n");
        return;
      }
      int32_t n = ODMArrayLength(value.payload);
      StreamPrintf(s, " with %d slots:\n", n);
      // Runs one past the length to include the private slot, labelled H. Slots are read directly
      // because ODMArrayGet would show an empty one as null.
      for (int32_t i = 0; i <= n; ++i) {
        if (i == n) {
          StreamPrintf(s, "%*c Slot H:", indent, ' ');
        } else {
          StreamPrintf(s, "%*c Slot %d:", indent, ' ', i);
        }
        ODMValue e = Arr(value.payload)->slots[i];
        if (e.kind == kODMEmpty) {
          StreamPrintf(s, "  **Empty slot.**\n");
        } else {
          StreamPrintf(s, "\n");
          // Printing recurses, so unlike copying and freeing its stack use grows with nesting
          // depth.
          PrintODMValue(e, s, indent + 2);
        }
      }
      return;
    }
    case kODMDict: {
      StreamPrintf(s, "%*c Dictionary %x:", indent, ' ', value.payload);
      if (!value.payload) {
        StreamPrintf(s, " **NIL dictionary.**\n");
        return;
      }
      if (ODMDictCount(value.payload) == 0) {
        StreamPrintf(s, " **Empty dictionary.**\n");
        return;
      }
      StreamPrintf(s, "\n");
      ODMDictWalk walk(value.payload);
      ODMHandle key;
      ODMValue v;
      while (walk.Next(&key, &v)) {
        PrintODMValue(ODMAtomValue(key), s, indent);
        PrintODMValue(v, s, indent + 2);
      }
      return;
    }
    default: {
      KindRec k;
      if (FindKind(value.kind, &k) && k.print) {
        StreamPrintf(s, "%*c Reg kind %d: value  = ", indent, ' ', value.kind);
        k.print(value, s);
      } else {
        StreamPrintf(s, "%*c Registered kind %d: *No display supplied.\n", indent, ' ', value.kind);
      }
      return;
    }
  }
}
