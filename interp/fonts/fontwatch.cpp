// The font-program watcher: the token loop, its dispatch tables and the Type 1 handlers.
#include "interp/fonts/fontwatch.h"

#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/context.h"
#include "interp/control.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/exec.h"
#include "interp/fonts/fontnames.h"
#include "interp/memory/heaps.h"
#include "interp/operands.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream/eexec.h"
#include "interp/stream/ops/fileops.h"
#include "interp/stream/ops/files.h"
#include "interp/stream/stream.h"
#include "interp/vm/gc.h"
#include "interp/vm/vm.h"

namespace {

// The names the watcher recognises, by index.
#define WATCH_NAMES(X)                                                                                   \
  X(dict, "dict") X(begin, "begin") X(def, "def") X(put, "put") X(eexec, "eexec") X(closefile, "closefile") \
  X(definefont, "definefont") X(FontDirectory, "FontDirectory") X(known, "known")                        \
  X(CharStrings, "CharStrings") X(Subrs, "Subrs") X(FontType, "FontType") X(password, "password")        \
  X(end, "end") X(array, "array") X(dup, "dup") X(noaccess, "noaccess") X(readonly, "readonly")          \
  X(ND, "ND") X(NDbar, "|-") X(CharstringType, "CharstringType") X(hires, "hires")                       \
  X(StartData, "StartData") X(CIDFontType, "CIDFontType") X(sfnts, "sfnts") X(openArray, "[")            \
  X(closeArray, "]")

// The enum and the text table below expand the same list, so an index always matches its text:
// k_dict is 0 and kWatchNameTexts[0] is "dict". Names that cannot be C++ identifiers get an id of
// their own, as NDbar does for "|-". A new name needs an entry in the list alone.
enum WatchName : uint16_t {
#define WATCH_NAME_ID(id, text) k_##id,
  WATCH_NAMES(WATCH_NAME_ID)
#undef WATCH_NAME_ID
  kWatchNameCount
};

const char* const kWatchNameTexts[] = {
#define WATCH_NAME_TEXT(id, text) text,
    WATCH_NAMES(WATCH_NAME_TEXT)
#undef WATCH_NAME_TEXT
};

// Name objects by WatchName, filled by ResolveNames. They hold nothing useful until g_namesReady
// is set, and the collector marks them only from then on.
PSObject g_names[kWatchNameCount];
bool g_namesReady = false;

// Cheap to call repeatedly: DispatchName calls it before each table search, and only the first
// call after a statics reset looks the names up.
void ResolveNames() {
  if (g_namesReady) return;
  for (uint32_t i = 0; i < kWatchNameCount; ++i)
    NameFromText(kWatchNameTexts[i], uint32_t(std::strlen(kWatchNameTexts[i])), &g_names[i]);
  g_namesReady = true;
}

// Compares the name's value alone, so /CharStrings and CharStrings both match. A caller for whom
// the difference matters tests IsExecutable as well, as OnLiteralSfnts does for the opening
// bracket.
bool IsWatchName(const PSObject& o, WatchName n) {
  return ObjType(o) == PSObjectType::Name && o.value == g_names[n].value;
}

// Records of the loads running now, marked for the collector.
WatcherRecord* g_active[8];
uint32_t g_activeCount = 0;

// Follows the enclosing chain too: while a nested font is read, the outer font's dictionary and
// item keys are held only by the copy that chain leads to.
void MarkRecord(GCState* state, const WatcherRecord* w) {
  for (; w; w = w->enclosing) {
    for (const PSObject* o : {&w->fontDict, &w->existingFont, &w->recordObject, &w->watchedFile, &w->fontFile,
                              &w->token})
      GCMarkObject(state, *o);
    // Item keys have already been popped from the operand stack, so this list is what keeps them
    // marked until BuildRecord stores them.
    for (const WatchItem* i = w->head; i; i = i->next) GCMarkObject(state, i->key);
  }
}

void MarkWatchers(void*, GCState* state) {
  for (uint32_t i = 0; i < g_activeCount; ++i) MarkRecord(state, g_active[i]);
  if (g_namesReady)
    for (const PSObject& n : g_names) GCMarkObject(state, n);
}

// --- helpers ---------------------------------------------------------------------------------

void ExecuteToken(const PSObject& t);

// Ends TokenLoop before its next scan. The token being dispatched now is still executed
// afterwards, unless it was dropped as well, so the program sees it as usual.
void StopWatching(WatcherRecord* w) { w->flags &= ~kWatchKeepWatching; }

// The current token is not executed; the following ones are.
void DropToken(WatcherRecord* w) {
  // Two flags work together here: with kWatchExecute clear the loop passes over the current token,
  // and kWatchExecuteNext makes it set kWatchExecute again in the same pass. Clearing both, as
  // OnDict does, suppresses tokens until PopWatchTables.
  w->flags &= ~kWatchExecute;
  w->flags |= kWatchExecuteNext;
}

StreamRecord* WatchedStream(WatcherRecord* w) { return FileObjectStream(w->watchedFile); }

// OnEexec sets this byte to the form of the encrypted data. RecordFormat also puts it in the
// record, and OnLiteralSfnts borrows it for a moment.
bool InEncryptedPart(const WatcherRecord* w) { return w->stateBytes[0] != 0; }

// Reads and drops n bytes of the watched file in pieces of at most 128.
void SkipWatchedBytes(WatcherRecord* w, uint32_t n) {
  StreamRecord* s = WatchedStream(w);
  uint8_t scratch[128];
  // 300 bytes go as 128, 128 and 44. A short read means that the file ends inside the data, which
  // is a bad font.
  while (n) {
    int32_t piece = n < 128 ? int32_t(n) : 128;
    if (StreamReadBlock(scratch, 1, piece, s) != piece) RaiseInvalidFont();
    n -= uint32_t(piece);
  }
}

// The eexec key as it stands at the stream's current position, or 0 in the plain part. It has to
// be taken before the item's bytes are skipped, since reading them moves the stream on.
uint16_t WatchedCipherState(WatcherRecord* w) {
  if (!InEncryptedPart(w)) return 0;
  return uint16_t(GetEexecKey(WatchedStream(w)));
}

// The argument counts down from the top, 0 being the top itself. The depth test comes first
// because the position must exist before it is read.
bool TopIsInteger(uint32_t below = 0) {
  if (StackDepth(g_operandStack) <= below) return false;
  return IsType(*StackPositionOf(g_operandStack, int32_t(below)), PSObjectType::Integer);
}

// Makes no depth check; callers compare StackDepth first.
PSObject OperandAt(uint32_t i) { return *StackPositionOf(g_operandStack, int32_t(i)); }

// Returns false when systemdict has no such entry, and the callers then take their ordinary path.
bool SystemDictEntry(const char* text, PSObject* out) {
  PSObject sd, key;
  GetSystemDict(&sd);
  NameFromText(text, uint32_t(std::strlen(text)), &key);
  return DictFind(sd, key, out);
}

// --- tables ------------------------------------------------------------------------------------

extern const WatchTableEntry kType1Exec[];
extern const WatchTableEntry kType1Literal[];
extern const WatchTableEntry kType1Integer[];
extern const WatchTableEntry kType1Boolean[];
extern const WatchTableEntry kKnownTable[];
extern const WatchTableEntry kCharStringsTable[];
extern const WatchTableEntry kAltSubrsTable[];
extern const WatchTableEntry kInPlaceSubrsTable[];
extern const WatchTableEntry kProcDictTable[];

// Index 0 is for executable names, 1 for literal names, 2 for keys defined with an integer and 3
// for keys defined with a boolean. Null, for no kind or no such table, is accepted by DispatchName
// as nothing to match.
const WatchTableEntry* KindTable(const WatcherRecord* w, int32_t i) {
  return w->kind ? w->kind->tables[i] : nullptr;
}

// --- Type 1 handlers -----------------------------------------------------------------------------

void StartNested(WatcherRecord* w);

// What dict means depends on the state: in 0 it makes the font dictionary, in 2, after
// /CharStrings, it makes the CharStrings dictionary, and in 1 it is left alone. After a
// FontDirectory test, a dict in a later state opens a nested font, whose fresh record is in state
// 0 and so goes on into the first case.
void OnDict(WatcherRecord* w) {
  if ((w->flags & kWatchDirectoryTest) && w->state != 0) {
    StartNested(w);
    if (!(w->flags & kWatchKeepWatching)) return;
  }
  if (w->state == 0) {
    if (!TopIsInteger()) return;
    int32_t n = PopInteger();
    PSObject procs;
    // A four-entry dictionary is taken for the font's procedures: the shared .type1procs goes on
    // the stack in its place and dict itself is dropped. OnProcDef then discards the definitions
    // meant for it.
    if (n == 4 && SystemDictEntry(".type1procs", &procs)) {
      PushOperand(procs);
      DropToken(w);
      w->flags |= kWatchProcDict;
      PushWatchTables(w, kProcDictTable, nullptr);
      return;
    }
    // Room for the font-file record.
    PushOperand(MakeInteger(n < INT32_MAX ? n + 1 : n));
    return;
  }
  if (w->state == 2) {
    // With two CharStrings dictionaries the hires value picks the one to record. If it is true,
    // the first is passed over and the second recorded; if it is false or was never met, the first
    // is recorded and any later one passed over.
    if (!(w->sections & kSectionCharStrings)) {
      w->sections |= kSectionCharStrings;
      w->flags = (w->flags & ~kWatchRecordNothing) | ((w->flags & kWatchBooleanValue) ? kWatchRecordNothing : 0);
    } else {
      w->flags = (w->flags & ~kWatchRecordNothing) | ((w->flags & kWatchBooleanValue) ? 0 : kWatchRecordNothing);
    }
    // Without a count there is nothing to replace, so dict runs normally and watching ends.
    if (!TopIsInteger()) {
      StopWatching(w);
      return;
    }
    // The count is popped only after the tables went in. If the push was refused, it stays on the
    // stack.
    DropToken(w);
    PushWatchTables(w, kCharStringsTable, nullptr);
    if (!(w->flags & kWatchKeepWatching)) return;
    int32_t n = PopInteger();
    // A negative count becomes 0. It only sizes the index dictionary and decides on the standard
    // index, so the real number of items may differ.
    if (!(w->flags & kWatchRecordNothing)) w->declared = n > 0 ? uint32_t(n) : 0u;
    // No token runs while the CharStrings tables are in force.
    w->flags &= ~(kWatchExecute | kWatchExecuteNext);
  }
}

// Runs before begin is executed, while the dictionary is still on the operand stack. Only the
// first begin on a dictionary counts, because the state then leaves 0.
void OnBegin(WatcherRecord* w) {
  if (w->state != 0 || StackDepth(g_operandStack) == 0) return;
  PSObject d = TopOperand();
  if (!IsType(d, PSObjectType::Dictionary)) return;
  w->fontDict = d;
  w->state = 1;
}

// Serves def and put alike: at either, the value is on top and the key below it. It looks before
// the token runs and leaves the operands alone, so the definition still happens.
void OnDef(WatcherRecord* w) {
  if (StackDepth(g_operandStack) < 2) return;
  PSObject value = OperandAt(0), key = OperandAt(1);
  if (ObjType(key) != PSObjectType::Name) return;
  if (IsType(value, PSObjectType::Integer))
    DispatchName(w, KindTable(w, 2), key);
  else if (IsType(value, PSObjectType::Boolean))
    DispatchName(w, KindTable(w, 3), key);
}

// Carries out eexec itself instead of letting the token run, because the decrypting stream it
// leaves on the execution stack has to become the watched file. A second eexec, or one on another
// file, ends watching with its operand untouched.
void OnEexec(WatcherRecord* w) {
  if (StackDepth(g_operandStack) == 0 || InEncryptedPart(w)) {
    StopWatching(w);
    return;
  }
  PSObject f = TopOperand();
  if (!IsType(f, PSObjectType::File) || f.value != w->watchedFile.value ||
      LengthOrIndex(f.tag) != LengthOrIndex(w->watchedFile.tag)) {
    StopWatching(w);
    return;
  }
  // The operator must run before TopExec is read, since only then is the new stream on top.
  // Dropping the token keeps eexec from running twice.
  EexecOperator();
  w->watchedFile = TopExec();
  StreamRecord* e = WatchedStream(w);
  w->stateBytes[0] = EexecStreamMode(e) == 1 ? kFontDataEexecBinary : kFontDataEexecHex;
  DropToken(w);
}

// Both the value and the index field of the tag must agree; one alone does not identify the file.
bool SameFile(const PSObject& a, const PSObject& b) {
  return IsType(a, PSObjectType::File) && IsType(b, PSObjectType::File) && a.value == b.value &&
         LengthOrIndex(a.tag) == LengthOrIndex(b.tag);
}

// Closing the encrypted part takes its stream off the execution stack and returns the watch to the
// font file. The closefile token still runs afterwards and does the closing. For the font file
// itself nothing is changed here.
void OnCloseFile(WatcherRecord* w) {
  if (StackDepth(g_operandStack) == 0 || !SameFile(TopOperand(), w->watchedFile)) return;
  if (SameFile(w->watchedFile, w->fontFile)) return;
  // A closefile of the watched file that is not the current one stops watching.
  if (StackDepth(g_execStack) == 0 || !SameFile(TopExec(), w->watchedFile)) {
    StopWatching(w);
    return;
  }
  PopExec();
  w->watchedFile = w->fontFile;
}

// Does nothing unless there is both a record and a font dictionary, so callers need not test for a
// font that yielded none.
void StoreRecord(WatcherRecord* w) {
  if (IsType(w->recordObject, PSObjectType::String) && IsType(w->fontDict, PSObjectType::Dictionary))
    DictStore(w->fontDict, FontFileRecordKey(), w->recordObject);
}

// For a nested font this undoes NewWatcherRecord: the outer contents return to w, whose address
// the active list and the token loop hold. For an outermost font it stores the record, taking it
// from an already defined font when this load made none.
void OnDefineFont(WatcherRecord* w) {
  if (w->enclosing) {
    StoreRecord(w);
    WatcherRecord* outer = w->enclosing;
    PSObject nested = w->recordObject;
    // The nested record's items and name copy go with it; the outer contents come back.
    WatcherRecord inner = *w;
    *w = *outer;
    // The file name is shared along the chain and now belongs to w again, so the leaving copy must
    // let go of it.
    inner.enclosing = nullptr;
    inner.fileName = nullptr;
    // Only the emptied shell is freed; its items, name and objects were copied back into w just
    // before.
    DefaultFree(outer);
    // An outer font without a record of its own takes over the nested one.
    if (!IsType(w->recordObject, PSObjectType::String)) w->recordObject = nested;
    WatchItem* i = inner.head;
    while (i) {
      WatchItem* next = i->next;
      DefaultFree(i);
      i = next;
    }
    return;
  }
  // When the program found the font in FontDirectory it may skip its own CharStrings. The record
  // then comes from the existing font's dictionary.
  if ((w->flags & kWatchDirectoryTest) && !IsType(w->recordObject, PSObjectType::String) &&
      IsType(w->existingFont, PSObjectType::Dictionary)) {
    PSObject r;
    if (DictFind(w->existingFont, FontFileRecordKey(), &r)) w->recordObject = r;
  }
  StoreRecord(w);
}

// Expects a sequence like "FontDirectory /Name known". Literal names keep their present table,
// while any executable name other than known ends the watch.
void OnFontDirectory(WatcherRecord* w) {
  if (w->state == 0) return;
  w->flags |= kWatchDirectoryTest;
  PushWatchTables(w, kKnownTable, w->tables[1]);
}

// Looks the font up before known runs, with the same two operands, which stay on the stack for it.
// A missing font leaves existingFont null, and OnDefineFont then has nothing to take a record
// from.
void OnKnown(WatcherRecord* w) {
  if (StackDepth(g_operandStack) >= 2 && ObjType(OperandAt(0)) == PSObjectType::Name &&
      IsType(OperandAt(1), PSObjectType::Dictionary)) {
    PSObject found;
    w->existingFont = DictFind(OperandAt(1), OperandAt(0), &found) ? found : MakeNull();
    PopWatchTables(w);
    return;
  }
  StopWatching(w);
}

void OnKnownOther(WatcherRecord* w) { StopWatching(w); }

// FontType and password must both have been met by now. State 2 makes the next dict the
// CharStrings one.
void OnLiteralCharStrings(WatcherRecord* w) {
  if ((w->sections & (kSectionFontType | kSectionPassword)) == (kSectionFontType | kSectionPassword))
    w->state = 2;
  else
    StopWatching(w);
}

// Once hires has been met, two Subrs sets are expected and one has to be passed over. Otherwise
// the strings are copied straight from the file's data, but only outside the encrypted part and
// when the stream gives direct access to them.
void OnLiteralSubrs(WatcherRecord* w) {
  if ((w->sections & (kSectionFontType | kSectionPassword)) != (kSectionFontType | kSectionPassword)) {
    StopWatching(w);
    return;
  }
  if (w->flags & kWatchBooleanMet) {
    PushWatchTables(w, kAltSubrsTable, nullptr);
    return;
  }
  if (InEncryptedPart(w)) return;
  StreamRecord* s = WatchedStream(w);
  int32_t here = s->procs->Tell(s);
  if (here >= 0 && s->procs->GetDataAt(s, here, 1)) PushWatchTables(w, kInPlaceSubrsTable, nullptr);
}

// The section bit is set whatever the value, but a value that differs from the kind ends watching
// at once. A file without a kind is held to Type 1.
void OnFontTypeKey(WatcherRecord* w) {
  w->sections |= kSectionFontType;
  if (ObjectIntValue(TopOperand()) != int32_t(w->kind ? w->kind->kind : kFontKindType1)) StopWatching(w);
}

// Any value but 5839 ends the watch.
void OnPasswordKey(WatcherRecord* w) {
  w->sections |= kSectionPassword;
  if (ObjectIntValue(TopOperand()) != 5839) StopWatching(w);
}

void OnCharstringTypeKey(WatcherRecord* w) {
  if (ObjectIntValue(TopOperand()) != 1) StopWatching(w);
}

// The boolean table is reached only after OnDef has checked the type, so the value can be read
// directly. Having met hires matters apart from its value: even false sends /Subrs to the
// alternative tables.
void OnHiresKey(WatcherRecord* w) {
  w->flags |= kWatchBooleanMet;
  if (TopOperand().value)
    w->flags |= kWatchBooleanValue;
  else
    w->flags &= ~kWatchBooleanValue;
}

// CharStrings tables.
void BuildRecord(WatcherRecord* w);

// The tables come off first, which turns execution back on for the next token. BuildRecord then
// leaves the finished dictionary where the program expects its own, and end is dropped because the
// matching begin never ran.
void OnCharStringsEnd(WatcherRecord* w) {
  PopWatchTables(w);
  BuildRecord(w);
  DropToken(w);
}

// Runs for any executable name but end. In "/A 120 RD" the name and 120 are already on the stack
// when RD arrives, so A is the key and 120 bytes follow. Names without an integer on top, such as
// begin, fall through without effect.
void OnCharStringsItem(WatcherRecord* w) {
  if (!TopIsInteger() || StackDepth(g_operandStack) < 2) return;
  int32_t n = ObjectIntValue(OperandAt(0));
  // The length is kept in 16 bits, so 65535 is the longest item.
  if (n < 0 || n > 65535) {
    StopWatching(w);
    return;
  }
  PopOperand();
  if (!(w->flags & kWatchRecordNothing)) {
    PSObject key = PopOperand();
    StreamRecord* s = WatchedStream(w);
    // Position and cipher state must both describe the first byte of the item, so they are taken
    // before SkipWatchedBytes moves the stream.
    int32_t here = s->procs->Tell(s);
    if (here < 0) RaiseInvalidFont();
    WatchItem* item = static_cast<WatchItem*>(DefaultAllocZeroed(sizeof(WatchItem)));
    if (!item) RaiseLimitCheck();
    item->key = key;
    // Indexes follow the order in the file, from 0. BuildRecord uses them as places in its entry
    // array, so there must be no gaps.
    item->index = w->itemCount++;
    item->length = uint16_t(n);
    item->state = WatchedCipherState(w);
    item->position = uint32_t(here);
    if (w->tail)
      w->tail->next = item;
    else
      w->head = item;
    w->tail = item;
  } else {
    // In a set that is passed over, the key still has to go and the bytes still have to be
    // skipped, or the scanner would read binary data as tokens.
    PopOperand();
  }
  SkipWatchedBytes(w, uint32_t(n));
}

// Alternative Subrs sets.
void OnAltArray(WatcherRecord* w) {
  // The same choice as for CharStrings: hires true drops the first Subrs set and keeps the second,
  // false the reverse.
  bool first = !(w->sections & kSectionSubrs);
  w->sections |= kSectionSubrs;
  bool dropped = first ? (w->flags & kWatchBooleanValue) != 0 : (w->flags & kWatchBooleanValue) == 0;
  // For the set to be kept, the watcher steps aside and array runs as written.
  if (!dropped) {
    PopWatchTables(w);
    return;
  }
  if (StackDepth(g_operandStack) < 2) RaiseInvalidFont();
  // The array size and the /Subrs name go, as no array will be made. Clearing kWatchExecuteNext as
  // well then keeps the whole set from running until a closing name pops the tables.
  PopOperand();
  PopOperand();
  DropToken(w);
  w->flags &= ~kWatchExecuteNext;
}

// The def that closes a dropped set must not run, since its operands were removed in OnAltArray.
// Execution resumes with the token after it.
void OnAltDef(WatcherRecord* w) {
  PopWatchTables(w);
  DropToken(w);
}

// If a set was being dropped, PopWatchTables asks for execution from the next token, so the
// closing name itself does not run.
void OnAltClose(WatcherRecord* w) { PopWatchTables(w); }

// Closes the set at the next hires and pushes two nulls, as many operands as OnAltArray removed.
void OnAltHires(WatcherRecord* w) {
  PopWatchTables(w);
  PushOperand(MakeNull());
  PushOperand(MakeNull());
}

// In "dup 5 120 RD" the numbers 5 and 120 are popped and 120 bytes skipped. Names that come
// without two operands and an integer on top are ignored.
void OnAltEntry(WatcherRecord* w) {
  if (!TopIsInteger() || StackDepth(g_operandStack) < 2) return;
  int32_t n = ObjectIntValue(OperandAt(0));
  if (n < 0) RaiseInvalidFont();
  PopOperand();
  PopOperand();
  SkipWatchedBytes(w, uint32_t(n));
}

// In-place Subrs.
void OnInPlaceNothing(WatcherRecord*) {}

// With a length on top, the name would read that many bytes from the file. Here they are copied
// from the stream's own data into a new string, the stream is moved past them and the name is
// dropped. A string already on top lets the name run normally.
void OnInPlaceOther(WatcherRecord* w) {
  if (StackDepth(g_operandStack) > 0 && IsType(TopOperand(), PSObjectType::String)) return;
  if (!TopIsInteger()) {
    PopWatchTables(w);
    return;
  }
  int32_t n = ObjectIntValue(TopOperand());
  StreamRecord* s = WatchedStream(w);
  int32_t here = s->procs->Tell(s);
  // Where the data cannot be reached directly, the ordinary tables return and the name runs with
  // its length still on the stack.
  uint8_t* data = here >= 0 && n >= 0 ? s->procs->GetDataAt(s, here, n) : nullptr;
  if (!data || s->procs->Seek(s, here + n, 0) != 0) {
    PopWatchTables(w);
    return;
  }
  PopOperand();
  PSObject str;
  NewString(uint32_t(n), &str);
  // A zero length gives an empty string and nothing to copy.
  if (n) std::memcpy(ObjectPointer(str), data, size_t(n));
  PushOperand(str);
  DropToken(w);
}

// The procedure dictionary.
void OnProcDef(WatcherRecord* w) {
  // Acts only while .type1procs is the current dictionary. Its entries are shared between fonts,
  // so the file's own definitions are discarded, operands and token both, instead of overwriting
  // them.
  PSObject procs;
  if (!SystemDictEntry(".type1procs", &procs) || CurrentDict().value != procs.value) return;
  if (StackDepth(g_operandStack) < 2) return;
  PopOperand();
  PopOperand();
  DropToken(w);
}

// Watching ends here, but kWatchProcDict is still set, so RunFontFileWatched does not take the
// file for an unknown one and rewind it.
void OnProcEnd(WatcherRecord* w) { StopWatching(w); }

void OnStopWatching(WatcherRecord* w) { StopWatching(w); }

// CIDFont files.
void OnCIDFontTypeKey(WatcherRecord* w) {
  w->sections |= kSectionFontType;
  if (ObjectIntValue(TopOperand()) != int32_t(kFontKindCIDFont)) StopWatching(w);
}

// Unlike OnDef it looks at integer values only, as this kind has no boolean table.
void OnCIDDef(WatcherRecord* w) {
  if (StackDepth(g_operandStack) < 2) return;
  PSObject value = OperandAt(0), key = OperandAt(1);
  if (ObjType(key) == PSObjectType::Name && IsType(value, PSObjectType::Integer)) DispatchName(w, KindTable(w, 2), key);
}

PSObject NamedObject(const char* text) {
  PSObject n;
  NameFromText(text, uint32_t(std::strlen(text)), &n);
  return n;
}

// The lengths are compared first, so memcmp never reads past the shorter string.
bool SameText(const PSObject& a, const PSObject& b) {
  return IsType(a, PSObjectType::String) && IsType(b, PSObjectType::String) && ObjLength(a) == ObjLength(b) &&
         std::memcmp(ObjectText(a), ObjectText(b), ObjLength(a)) == 0;
}

// A CIDFont's set-up text (the font's CIDSetupText, a string) runs with the
// font on the operand stack before its data are recorded. A font whose
// first FDArray Private names the special run interpreter (RunInterpreter
// /CIDSpecialRun) must carry the set-up text of CIDInit's cid_Setup.
void RunCIDSetupText(const PSObject& font) {
  PSObject setup;
  bool has = DictFindNoCheck(font, NamedObject("CIDSetupText"), &setup);
  if (has && !IsType(setup, PSObjectType::String)) RaiseInvalidFont();
  if (has) {
    PushOperand(font);
    PSObject text = setup;
    // Only the copy is made executable; the entry itself stays as found for the comparison further
    // down.
    SetExecutable(text, true);
    ExecuteToken(text);
  }
  PSObject fds, run;
  if (!DictFindNoCheck(font, FontName(FName::FDArray), &fds) || !IsArrayLike(fds)) return;
  for (uint32_t i = 0; i < ObjLength(fds); ++i) {
    PSObject fd, priv;
    ArrayGet(fds, i, &fd);
    if (!IsType(fd, PSObjectType::Dictionary) || !DictFindNoCheck(fd, FontName(FName::Private), &priv) ||
        !IsType(priv, PSObjectType::Dictionary))
      continue;
    PSObject special = NamedObject("CIDSpecialRun");
    // The first FDArray element with a Private dictionary decides. If that one does not name
    // CIDSpecialRun, the rest are not looked at and the font passes.
    if (!DictFindNoCheck(priv, NamedObject("RunInterpreter"), &run) || ObjType(run) != PSObjectType::Name ||
        run.value != special.value)
      return;
    if (!has) RaiseInvalidFont();
    uint32_t depth = StackDepth(g_operandStack);
    PSObject query = MakeStringObject("/CIDInit /ProcSet findresource /cid_Setup get", true);
    bool ran = ExecuteObject(query) == 0;
    // A failed query must not stay pending: it is cleared here and reported as an invalid font
    // instead.
    if (!ran) SetPendingInterrupt(0);
    // The query has to leave exactly one object, a string with the same bytes as the font's.
    // Whatever it left is popped before the result is acted on.
    bool same = ran && StackDepth(g_operandStack) == depth + 1 && SameText(TopOperand(), setup);
    while (StackDepth(g_operandStack) > depth) PopOperand();
    if (!same) RaiseInvalidFont();
    return;
  }
}

// (Binary) count StartData: the data stay in the file; GlyphData becomes
// their length and the font is defined as CIDInit's StartData does.
void OnStartData(WatcherRecord* w) {
  // Needs a CIDFontType met earlier, no password, and data in the plain part. Up to the pops
  // below, each way out leaves both operands in place, so StartData can run as usual.
  if (!(w->sections & kSectionFontType) || (w->sections & kSectionPassword) || StackDepth(g_operandStack) < 2 ||
      InEncryptedPart(w)) {
    StopWatching(w);
    return;
  }
  PSObject count = OperandAt(0), format = OperandAt(1);
  // Only the first six characters of the format are compared, so a longer string beginning with
  // "Binary" passes. The length test keeps the comparison inside the string.
  if (!IsType(count, PSObjectType::Integer) || ObjectIntValue(count) <= 0 || !IsType(format, PSObjectType::String) ||
      ObjLength(format) < 6 || std::memcmp(ObjectText(format), "Binary", 6) != 0) {
    StopWatching(w);
    return;
  }
  uint32_t n = uint32_t(ObjectIntValue(count));
  PopOperand();
  PopOperand();
  RunCIDSetupText(CurrentDict());
  StreamRecord* s = WatchedStream(w);
  // Fewer bytes than announced is a bad font. It cannot be handed back to the ordinary StartData,
  // as the operands are gone and the data partly consumed.
  if (RecordFontData(s, n, false, true, false, &w->segments, &w->segmentTail) != n) RaiseInvalidFont();
  w->recordObject = MakeSegmentRecord(w);
  PSObject font = CurrentDict();
  DictStore(font, FontFileRecordKey(), w->recordObject);
  DictStore(font, FontName(FName::GlyphData), MakeInteger(int32_t(n)));
  // StartData is dropped because the text below completes the definition; running both would do it
  // twice.
  DropToken(w);
  ExecuteToken(MakeStringObject("currentdict /CIDFontName get currentdict end /CIDFont defineresource pop end", true));
}

// TrueType files: /sfnts [ items ] with hexadecimal strings or "count name
// binary" items; the data stay in the file and sfnts becomes their length.
bool NextIsChar(StreamRecord* s, int32_t* c) {
  // Passes over white space, zero bytes included. It returns false when the stream gives a
  // negative value, as at its end.
  int32_t ch;
  do ch = StreamGetChar(s);
  while (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == 0);
  *c = ch;
  return ch >= 0;
}

void OnLiteralSfnts(WatcherRecord* w) {
  // The /sfnts name is already on the operand stack here, and it stays there as the key for the
  // def that follows the data.
  if (!(w->sections & kSectionFontType) || (w->sections & kSectionPassword) || InEncryptedPart(w)) {
    StopWatching(w);
    return;
  }
  StreamRecord* s = WatchedStream(w);
  PSObject open;
  if (!ScanToken(s, &open, false)) {
    StopWatching(w);
    return;
  }
  if (!IsWatchName(open, k_openArray) || !IsExecutable(open)) {
    // Not a data sequence: the token goes its usual way and the rest runs unwatched.
    StopWatching(w);
    if (IsExecutable(open) && (ObjType(open) == PSObjectType::Name || ObjType(open) == PSObjectType::Operator))
      ExecuteToken(open);
    else
      PushOperand(open);
    return;
  }
  // Past the opening name the data are consumed: a sequence that cannot be
  // recorded is a bad font.
  int32_t form = 0;  // 1 hexadecimal, 2 binary
  // Sum of the lengths of the strings, which becomes the value of sfnts.
  uint32_t total = 0;
  for (;;) {
    int32_t c;
    if (!NextIsChar(s, &c)) RaiseInvalidFont();
    if (c == ']') break;
    uint32_t got = 0;
    if (c == '<') {
      // The two forms cannot be mixed in one sequence, because the record has a single data form.
      if (form == 2) RaiseInvalidFont();
      form = 1;
      got = RecordFontData(s, 65535, true, false, true, &w->segments, &w->segmentTail);
    } else if (c >= '0' && c <= '9') {
      // The digit goes back so that ScanToken can read the whole count.
      if (form == 1 || StreamUngetChar(c, s) < 0) RaiseInvalidFont();
      form = 2;
      PSObject count, name;
      if (!ScanToken(s, &count, false) || !IsType(count, PSObjectType::Integer) || ObjectIntValue(count) < 1 ||
          ObjectIntValue(count) > 65535 || !ScanToken(s, &name, false) || ObjType(name) != PSObjectType::Name)
        RaiseInvalidFont();
      uint32_t n = uint32_t(ObjectIntValue(count));
      got = RecordFontData(s, n, false, s->procs->Tell(s) >= 0, true, &w->segments, &w->segmentTail);
      // An odd count is expected to yield one byte less: 101 gives 100. A count of 1 gives 0,
      // which passes this test and is refused by the next.
      if (got != (n & ~1u)) RaiseInvalidFont();
    } else {
      RaiseInvalidFont();
    }
    if (got == 0) RaiseInvalidFont();
    total += got;
  }
  // RecordFormat reads the data form from this byte, which otherwise marks the encrypted part. It
  // is borrowed for this one record and put back on success and on failure.
  uint8_t saved = w->stateBytes[0];
  w->stateBytes[0] = form == 1 ? kFontDataHex : kFontDataPlain;
  RunGuarded([&] { w->recordObject = MakeSegmentRecord(w); }, [&] { w->stateBytes[0] = saved; });
  w->stateBytes[0] = saved;
  PSObject font = CurrentDict();
  DictStore(font, FontFileRecordKey(), w->recordObject);
  // The stored record is the lasting one (a new string may begin in scratch VM).
  DictFind(font, FontFileRecordKey(), &w->recordObject);
  PushOperand(MakeInteger(int32_t(total)));
}

#define WATCH(n, h) {k_##n, h}
// In each table the first match wins and a null handler ends the search, so a kWatchAnyName entry
// has to come last before the end. Names not listed simply run.
const WatchTableEntry kType1Exec[] = {
    WATCH(dict, OnDict),           WATCH(begin, OnBegin),       WATCH(def, OnDef),
    WATCH(put, OnDef),             WATCH(eexec, OnEexec),       WATCH(closefile, OnCloseFile),
    WATCH(definefont, OnDefineFont), WATCH(FontDirectory, OnFontDirectory), {0, nullptr},
};
// These are looked up after the literal has been pushed, so their handlers find the name on top of
// the stack.
const WatchTableEntry kType1Literal[] = {
    WATCH(CharStrings, OnLiteralCharStrings),
    WATCH(Subrs, OnLiteralSubrs),
    {0, nullptr},
};
// Integer and boolean tables are reached through def and put, by the key being defined and not by
// the token read.
const WatchTableEntry kType1Integer[] = {
    WATCH(FontType, OnFontTypeKey),
    WATCH(password, OnPasswordKey),
    WATCH(CharstringType, OnCharstringTypeKey),
    {0, nullptr},
};
const WatchTableEntry kType1Boolean[] = {
    WATCH(hires, OnHiresKey),
    {0, nullptr},
};
const WatchTableEntry kKnownTable[] = {
    WATCH(known, OnKnown),
    {kWatchAnyName, OnKnownOther},
    {0, nullptr},
};
const WatchTableEntry kCharStringsTable[] = {
    WATCH(end, OnCharStringsEnd),
    {kWatchAnyName, OnCharStringsItem},
    {0, nullptr},
};
const WatchTableEntry kAltSubrsTable[] = {
    WATCH(array, OnAltArray), WATCH(def, OnAltDef), WATCH(ND, OnAltClose), WATCH(NDbar, OnAltClose),
    WATCH(readonly, OnAltClose), WATCH(hires, OnAltHires), {kWatchAnyName, OnAltEntry}, {0, nullptr},
};
// dup and noaccess are listed only to keep them from OnInPlaceOther; they run as usual.
const WatchTableEntry kInPlaceSubrsTable[] = {
    WATCH(dup, OnInPlaceNothing),
    WATCH(noaccess, OnInPlaceNothing),
    {kWatchAnyName, OnInPlaceOther},
    {0, nullptr},
};
const WatchTableEntry kProcDictTable[] = {
    WATCH(def, OnProcDef),
    WATCH(end, OnProcEnd),
    {0, nullptr},
};
// No dict or begin here, so fontDict stays null for this kind. OnStartData works on the current
// dictionary instead.
const WatchTableEntry kCIDExec[] = {
    WATCH(def, OnCIDDef),
    WATCH(put, OnCIDDef),
    WATCH(StartData, OnStartData),
    {0, nullptr},
};
const WatchTableEntry kCIDInteger[] = {
    WATCH(CIDFontType, OnCIDFontTypeKey),
    WATCH(password, OnPasswordKey),
    {0, nullptr},
};
// An eexec part is not followed for this kind and ends the watch.
const WatchTableEntry kTrueTypeExec[] = {
    WATCH(dict, OnDict),   WATCH(begin, OnBegin),           WATCH(def, OnDef),
    WATCH(put, OnDef),     WATCH(eexec, OnStopWatching),    WATCH(definefont, OnDefineFont),
    WATCH(FontDirectory, OnFontDirectory), {0, nullptr},
};
const WatchTableEntry kTrueTypeLiteral[] = {
    WATCH(sfnts, OnLiteralSfnts),
    {0, nullptr},
};
const WatchTableEntry kTrueTypeInteger[] = {
    WATCH(FontType, OnFontTypeKey),
    {0, nullptr},
};
#undef WATCH

const char* const kType1Headers[] = {"%!PS-TessalyFont-1.", "%!FontType1-", "%!PS-Tessaly-# Resource-Font",
                                     "%!PS-AdobeFont-1.",   "%!PS-Adobe-# Resource-Font", nullptr};
const char* const kCIDFontHeaders[] = {"%!PS-Tessaly-# Resource-CIDFont", "%!PS-Adobe-# Resource-CIDFont", nullptr};
const char* const kTrueTypeHeaders[] = {"%!PS-TrueTypeFont-", nullptr};

// The four tables stand in the order KindTable indexes them: executable, literal, integer,
// boolean.
FontFileKind g_type1Kind = {nullptr, kFontKindType1, kType1Headers,
                            {kType1Exec, kType1Literal, kType1Integer, kType1Boolean}, nullptr};
FontFileKind g_cidKind = {nullptr, kFontKindCIDFont, kCIDFontHeaders, {kCIDExec, nullptr, kCIDInteger, nullptr},
                          nullptr};
FontFileKind g_trueTypeKind = {nullptr, kFontKindTrueType, kTrueTypeHeaders,
                               {kTrueTypeExec, kTrueTypeLiteral, kTrueTypeInteger, nullptr}, nullptr};

// --- the record --------------------------------------------------------------------------------

void StartNested(WatcherRecord* w) {
  // w keeps its address and becomes the nested font's record, while the outer contents move to the
  // copy, reached through w->enclosing. The returned pointer is therefore not needed.
  WatcherRecord* copy = NewWatcherRecord(w);
  (void)copy;
  PushWatchTables(w, KindTable(w, 0), KindTable(w, 1));
}

// The kind sits in the low bits, the two state bytes at bits 8 and 16: a first byte of 2 adds
// 0x200. The stream is null for segment records, which then never carry the direct flag.
uint32_t RecordFormat(const WatcherRecord* w, StreamRecord* fileStream) {
  uint32_t format = uint32_t(w->kind ? w->kind->kind : kFontKindType1) | (uint32_t(w->stateBytes[0]) << 8) |
                    (uint32_t(w->stateBytes[1]) << 16);
  if (fileStream) {
    int32_t here = fileStream->procs->Tell(fileStream);
    if (here >= 0 && fileStream->procs->GetDataAt(fileStream, 0, 1)) format |= kFontFormatDirect;
  }
  if (w->stateBytes[0] == kFontDataEexecBinary) format |= kFontFormatBinary;
  return format;
}

// Leaves the list empty and the count at 0, so calling it again does no harm and new items number
// from 0.
void FreeItems(WatcherRecord* w) {
  WatchItem* i = w->head;
  while (i) {
    WatchItem* next = i->next;
    DefaultFree(i);
    i = next;
  }
  w->head = w->tail = nullptr;
  w->itemCount = 0;
}

// Turns the collected items into the font-file record and an index dictionary from glyph name to
// entry number. That dictionary goes on the stack as the value of CharStrings, in place of one
// holding the strings themselves.
void BuildRecord(WatcherRecord* w) {
  // The set not chosen still needs a value on the stack, so null stands in for its dictionary.
  if (w->flags & kWatchRecordNothing) {
    PushOperand(MakeNull());
    FreeItems(w);
    return;
  }
  if (StackDepth(g_operandStack) == 0 || !IsWatchName(TopOperand(), k_CharStrings)) {
    StopWatching(w);
    return;
  }
  PSObject standard;
  // A small font can share .stdglyphindex instead of getting its own dictionary. This needs fewer
  // than 230 declared glyphs, an integer entry there for every key, and a .notdef to fill the
  // gaps.
  bool useStandard = w->declared < 230 && SystemDictEntry(".stdglyphindex", &standard) &&
                     IsType(standard, PSObjectType::Dictionary);
  const WatchItem* notdef = nullptr;
  if (useStandard) {
    PSObject notdefName = FontName(FName::notdef);
    for (const WatchItem* i = w->head; i && useStandard; i = i->next) {
      PSObject index;
      if (!DictFind(standard, i->key, &index) || !IsType(index, PSObjectType::Integer)) useStandard = false;
      if (NamesEqual(i->key, notdefName)) notdef = i;
    }
    if (useStandard && !notdef) {
      StopWatching(w);
      return;
    }
  }
  // With the shared index the array has 229 places however many glyphs came; otherwise there is
  // one per item.
  uint32_t count = useStandard ? 229u : w->itemCount;
  if (count > 8190) {
    StopWatching(w);
    return;
  }
  FontFileRecordEntry* entries =
      static_cast<FontFileRecordEntry*>(DefaultAllocZeroed(uint32_t(sizeof(FontFileRecordEntry)) * (count ? count : 1)));
  if (!entries) RaiseLimitCheck();
  PSObject indexDict;
  // Making the dictionary or the record may raise an error. The second function then frees the
  // array, which is ordinary heap memory.
  RunGuarded(
      [&] {
        if (useStandard) {
          w->flags |= kWatchPad229;
          // Every place first points at .notdef and the glyphs present then overwrite theirs. A
          // font without the glyph at index 40 thus shows .notdef there.
          for (uint32_t k = 0; k < count; ++k) entries[k] = {notdef->position, notdef->length, notdef->state};
          for (const WatchItem* i = w->head; i; i = i->next) {
            PSObject index;
            DictFind(standard, i->key, &index);
            int32_t at = ObjectIntValue(index);
            if (at >= 0 && uint32_t(at) < count) entries[at] = {i->position, i->length, i->state};
          }
          indexDict = standard;
        } else {
          // Room for the larger of the two counts: 300 declared with 280 items gives 300. If a
          // name comes twice, both items keep an entry but the dictionary leads to the later one.
          NewDict(w->declared > w->itemCount ? w->declared : w->itemCount, &indexDict);
          for (const WatchItem* i = w->head; i; i = i->next) {
            entries[i->index] = {i->position, i->length, i->state};
            DictStore(indexDict, i->key, MakeInteger(int32_t(i->index)));
          }
        }
        // The record is tied to the font file itself, not to the decrypting stream that may be
        // watched at this moment.
        w->recordObject = MakeFontFileRecord(RecordFormat(w, FileObjectStream(w->fontFile)), entries, count,
                                             w->fileName);
      },
      [&] { DefaultFree(entries); });
  DefaultFree(entries);
  FreeItems(w);
  PushOperand(indexDict);
  StoreRecord(w);
}

// --- the loader -----------------------------------------------------------------------------------

void ExecuteToken(const PSObject& t) {
  // Turns a failed execution into a raised error, so it unwinds through the handlers like the
  // watcher's own errors. The pending code is cleared first so that it is not seen a second time.
  if (ExecuteObject(t) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    RaiseError(code);
  }
}

// Scans, dispatches, then executes. Handlers steer it through the record: the flags decide whether
// a token runs and whether the loop goes on, tables[] which names matter, and watchedFile, fetched
// afresh for each token, where the next one comes from.
void TokenLoop(WatcherRecord* w) {
  while (w->flags & kWatchKeepWatching) {
    PSObject t;
    if (!ScanToken(WatchedStream(w), &t, false)) break;
    // Kept in the record so that a collection during a handler or during execution marks the
    // token.
    w->token = t;
    PSObjectType type = ObjType(t);
    if (!IsExecutable(t)) {
      PushOperand(t);
      if (w->tables[1] && type == PSObjectType::Name) DispatchName(w, w->tables[1], t);
      continue;
    }
    if (type == PSObjectType::Name || type == PSObjectType::Operator) {
      // The handler comes before execution, so it sees the operands the token is about to use.
      // Operator objects have no name to look up and go straight to execution.
      if (type == PSObjectType::Name) DispatchName(w, w->tables[0], t);
      if (w->flags & kWatchExecute) {
        ExecuteToken(t);
      } else if (w->flags & kWatchExecuteNext) {
        // This pass uses up the dropped token; the next one runs.
        w->flags &= ~kWatchExecuteNext;
        w->flags |= kWatchExecute;
      }
      continue;
    }
    // Other executable objects, such as procedures, are pushed and not run.
    PushOperand(t);
  }
  w->token = MakeNull();
}

void Activate(WatcherRecord* w) {
  // Each load nested inside another takes a place, and a ninth is refused before anything is
  // written.
  if (g_activeCount >= sizeof g_active / sizeof g_active[0]) RaiseLimitCheck();
  g_active[g_activeCount++] = w;
}

void Deactivate(WatcherRecord* w) {
  for (uint32_t i = g_activeCount; i-- > 0;)
    if (g_active[i] == w) {
      // The last entry fills the gap. The order has no meaning, since the list serves only for
      // marking.
      g_active[i] = g_active[--g_activeCount];
      return;
    }
}

}  // namespace

// --- records and tables -------------------------------------------------------------------------

void DispatchName(WatcherRecord* w, const WatchTableEntry* table, const PSObject& name) {
  if (!table) return;
  ResolveNames();
  for (const WatchTableEntry* e = table; e->handler; ++e) {
    // Returns right after the handler, which may have changed the record's tables; the search must
    // not go on into them.
    if (e->nameIndex == kWatchAnyName || (e->nameIndex < kWatchNameCount && IsWatchName(name, WatchName(e->nameIndex)))) {
      e->handler(w);
      return;
    }
  }
}

void PushWatchTables(WatcherRecord* w, const WatchTableEntry* executable, const WatchTableEntry* literal) {
  if (w->tablesSaved) {
    // A second push would lose the saved pair: the program runs unwatched.
    StopWatching(w);
    return;
  }
  // There is one saved pair and no stack, so each push must be popped before the next.
  w->saved[0] = w->tables[0];
  w->saved[1] = w->tables[1];
  w->tablesSaved = true;
  w->tables[0] = executable;
  w->tables[1] = literal;
}

void PopWatchTables(WatcherRecord* w) {
  if (!w->tablesSaved) return;
  w->tables[0] = w->saved[0];
  w->tables[1] = w->saved[1];
  w->tablesSaved = false;
  // Leaving the CharStrings tables: tokens run again from the next one.
  if (!(w->flags & kWatchExecute)) w->flags |= kWatchExecuteNext;
}

WatcherRecord* NewWatcherRecord(WatcherRecord* outer) {
  WatcherRecord* w = static_cast<WatcherRecord*>(DefaultAllocZeroed(sizeof(WatcherRecord)));
  if (!w) RaiseLimitCheck();
  if (!outer) {
    // The objects are set to null explicitly instead of relying on zeroed memory to be a valid
    // null object.
    w->fontDict = w->existingFont = w->recordObject = w->watchedFile = w->fontFile = w->token = MakeNull();
    w->flags = kWatchExecute | kWatchKeepWatching;
    return w;
  }
  // The new record keeps the identity; the outer contents move to the copy.
  *w = *outer;
  WatcherRecord& n = *outer;
  n.enclosing = w;
  n.fontDict = n.existingFont = n.recordObject = MakeNull();
  n.sections = 0;
  n.state = 1;
  n.head = n.tail = nullptr;
  n.itemCount = 0;
  n.declared = 0;
  n.tablesSaved = false;
  // Only the flags that steer the loop carry over. The directory test, the hires result and the
  // choice of CharStrings belong to the outer font and start clear.
  n.flags = (w->flags & (kWatchExecute | kWatchExecuteNext | kWatchKeepWatching));
  n.segments = n.segmentTail = nullptr;
  // The nested font starts with its own dictionary, taken at its begin.
  n.state = 0;
  return w;
}

void FreeWatcherRecords(WatcherRecord* w) {
  while (w) {
    WatcherRecord* outer = w->enclosing;
    FreeItems(w);
    FreeFontDataSegments(w->segments);
    // Records in a chain share one file name, so it is freed once, with the outermost. Items and
    // segments belong to each record alone.
    if (!outer) DefaultFree(w->fileName);
    DefaultFree(w);
    w = outer;
  }
}

// Entries hold the running total after each segment, split into two 16-bit halves. Segments of
// 40000 and 30000 bytes give 40000 and 0, then 4464 and 1, as 70000 is 65536 + 4464. A closing
// entry repeats the final total, hence the extra place in the array.
PSObject MakeSegmentRecord(WatcherRecord* w) {
  uint32_t count = 0, total = 0;
  for (FontDataSegment* s = w->segments; s; s = s->next) ++count;
  FontFileRecordEntry* entries =
      static_cast<FontFileRecordEntry*>(DefaultAllocZeroed(uint32_t(sizeof(FontFileRecordEntry)) * (count + 1)));
  if (!entries) RaiseLimitCheck();
  uint32_t i = 0;
  for (FontDataSegment* s = w->segments; s; s = s->next) {
    total += s->length;
    entries[i++] = {s->position, uint16_t(total), uint16_t(total >> 16)};
  }
  entries[i++] = {kSegmentClosePosition, uint16_t(total), uint16_t(total >> 16)};
  PSObject r;
  RunGuarded([&] { r = MakeFontFileRecord(RecordFormat(w, nullptr) | kFontFormatSegments, entries, i, w->fileName); },
             [&] { DefaultFree(entries); });
  DefaultFree(entries);
  // The list is used up, so a later record starts from an empty one.
  FreeFontDataSegments(w->segments);
  w->segments = w->segmentTail = nullptr;
  return r;
}

void RegisterType1FontFileKind() { RegisterFontFileKind(&g_type1Kind); }
void RegisterCIDFontFileKind() { RegisterFontFileKind(&g_cidKind); }
void RegisterType42FontFileKind() { RegisterFontFileKind(&g_trueTypeKind); }

void InitFontWatcher(InitReason reason) {
  // The name objects and active records from before a reset no longer count, so names are looked
  // up afresh and no old record is marked.
  if (reason == InitReason::ResetStatics) {
    g_namesReady = false;
    g_activeCount = 0;
    RegisterGCRootProc(MarkWatchers, nullptr);
  }
}

// Takes the file name from the operand stack and runs the file under the watcher. The result is a
// loaded font with its record, an ordinary second run from the start if the watch was given up, or
// the error raised again after clean-up.
void RunFontFileWatched() {
  PSObject name = TopOperand();
  if (!IsType(name, PSObjectType::String)) RaiseTypeCheck();
  ResolveNames();
  WatcherRecord* w = NewWatcherRecord(nullptr);
  // The depth without the file name, which is what a rewind or an error goes back to.
  uint32_t operands = StackDepth(g_operandStack) - 1;
  uint32_t dictionaries = StackDepth(g_dictStack);
  bool global = AllocIsGlobal();
  uint32_t execDepth = 0;
  HandlerFrame f;
  Activate(w);
  bool ok = RunProtected(f, [&] {
    uint32_t length = ObjLength(name);
    // One byte more than the name, already zero, ends the text.
    w->fileName = static_cast<char*>(DefaultAllocZeroed(length + 1));
    if (!w->fileName) RaiseLimitCheck();
    if (length) std::memcpy(w->fileName, ObjectText(name), length);
    // A name holding a zero byte would open another file than its record names.
    if (std::memchr(w->fileName, 0, length)) RaisePSErrorCode(PSError::undefinedfilename);
    RunOperator();
    execDepth = StackDepth(g_execStack);
    // RunOperator leaves the opened file on top of the execution stack. fontFile stays fixed from
    // here on, while watchedFile may move to an eexec stream and back.
    w->fontFile = w->watchedFile = TopExec();
    DetectFontFileKind(w);
    if (w->kind) {
      w->tables[0] = w->kind->tables[0];
      w->tables[1] = w->kind->tables[1];
    }
    TokenLoop(w);
  });
  // Reached when a handler ended the watch, except within the procedure dictionary. Reading to the
  // end of the file leaves kWatchKeepWatching set and needs no second run.
  if (ok && !(w->flags & (kWatchKeepWatching | kWatchProcDict))) {
    // Not a font this watcher follows: the file runs again from its start.
    HandlerFrame g;
    ok = RunProtected(g, [&] {
      // Whatever the first run put above the font file, such as an eexec stream, is taken off and
      // closed before the file goes back to its start.
      while (StackDepth(g_execStack) > execDepth) {
        PSObject top = PopExec();
        if (IsType(top, PSObjectType::File)) CloseFileNode(top.tag, top.value, true);
      }
      RestoreStackDepths(operands, dictionaries);
      StreamRecord* s = FileObjectStream(w->fontFile);
      if (s->procs->Seek(s, 0, 0) != 0) RaiseError(kErrIOError);
      ClearStreamFlags(s);
    });
    // The second failure is the one to report, so its frame replaces the first.
    if (!ok) f = g;
  }
  SetGlobalAllocation(global);
  // Has to come before the records are freed, or the collector would walk freed memory.
  Deactivate(w);
  if (!ok) {
    RestoreStackDepths(operands, dictionaries);
    FreeWatcherRecords(w);
    Reraise(f);
  }
  FreeWatcherRecords(w);
}
