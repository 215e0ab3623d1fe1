// Type 1 embedding: the glyphs a job shows (or the whole font) with their Subrs and seac parts, written as an eexec-encrypted Type 1 font file.
#include "pdfout/fonts/type1embed.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/clock.h"
#include "interp/fonts/fontfiles.h"
#include "interp/stream/format.h"
#include "interp/stream/stream.h"
#include "pdfout/device/attach.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/fontwriting.h"
#include "pdfout/fonts/psvalue.h"
#include "pdfout/fonts/type1/cffconvert.h"
#include "pdfout/fonts/type1/charstrings.h"
#include "pdfout/fonts/type1programs.h"
#include "pdfout/resources/objhash.h"

namespace {

// Failure reasons.
constexpr int32_t kNoMemory = 101;
// These reasons share one number space with the kCS codes of the charstring code, because
// EmbedFailure and ReasonText take either kind.
constexpr int32_t kIncompatibleVersions = 102;
constexpr int32_t kBadSubr = 103;

// Table size for a subset. A whole font sizes its table by its CharStrings count instead.
constexpr int32_t kSubsetTableSize = 53;
constexpr int32_t kStaticCipherSize = 1024;
constexpr int32_t kMaxSeacDepth = 4;
constexpr uint16_t kCharStringKey = 4330;
// A Subr that consists of this single byte is the placeholder for a number the glyphs have not
// called.
constexpr uint8_t kReturn = 11;

// The standard bodies are kept as plain charstring bytes; WriteType1Subr encrypts them on the way
// out like collected ones.
const uint8_t kStandardSubr0[] = {142, 139, 12, 16, 12, 17, 12, 17, 12, 33, 11};
const uint8_t kStandardSubr1[] = {139, 140, 12, 16, 11};
const uint8_t kStandardSubr2[] = {139, 141, 12, 16, 11};
const uint8_t kStandardSubr3[] = {11};
// Subr 4 exists in two forms. The kCSSubr4First and kCSSubr4Second flags of the charstring context
// choose which one is written.
const uint8_t kStandardSubr4First[] = {140, 142, 12, 16, 12, 17, 10, 11};
const uint8_t kStandardSubr4Second[] = {142, 140, 142, 12, 16, 12, 17, 10, 11};
const uint8_t kNotdefCharString[] = {139, 139, 13, 14};

// Both array kinds must pass, since Subrs, OtherSubrs and Encoding may be stored as packed arrays.
bool Type1EmbedIsArray(const PSObject& o) { return ObjType(o) == PSObjectType::Array || ObjType(o) == PSObjectType::PackedArray; }

using fontlookup::Name;
using fontlookup::SameObject;

Type1EmbedState* Type1EmbedStateOf(FontProgramRecord* program) { return static_cast<Type1EmbedState*>(program->writer); }
// Valid just for a record that is the start of a Type1Program, because the cast does no check.
Type1Program* Type1Of(FontProgramRecord* program) { return reinterpret_cast<Type1Program*>(program); }
// A Multiple Master instance: its glyphs are written flattened.
bool Flattened(FontProgramRecord* program) { return (Type1Of(program)->instanceWord & kInstanceMM) != 0; }
// Wider than Flattened: a snapshot instance also gets the Multiple Master naming in FontInfo, but
// its glyphs and OtherSubrs are written like those of a plain font.
bool MultipleMaster(FontProgramRecord* program) {
  return (Type1Of(program)->instanceWord & (kInstanceMM | kInstanceSnapshotMM)) != 0;
}

// An error inside the writer that carries its reason.
struct EmbedFailure {
  // Either a kCS code or one of the reasons above. It travels as a C++ exception up to
  // NoteType1GlyphUsed, which turns it into a warning, unlike the PDFRaise errors that are passed
  // on to the caller.
  int32_t reason;
};

// kCSSubrFailed says only that the Subr callback refused, so the callback's own code is looked up
// in its place. Each text starts with a space because GiveUp prints it right after the period that
// follows the font name.
const char* ReasonText(int32_t code, int32_t subrCode) {
  if (code == kCSSubrFailed) code = subrCode;
  switch (code) {
    case kCSNoMemory:
    case kNoMemory: return " Out of memory.";
    case kCSBadCharString: return " Invalid character outline data.";
    case kIncompatibleVersions: return " This file uses 2 incompatible versions of the font.";
    case kBadSubr: return " Invalid subroutine number.";
    default: return " Unknown internal error.";
  }
}

// Releases what was collected but keeps the state itself, so that a reset state can be filled
// again. Subr blocks go before their array, and subrCount is cleared after the loop that needs it.
void FreeCollected(Type1EmbedState* st) {
  FreeBlockTable(&st->glyphs);
  // The cache answers for the glyph table. Left filled, it would report glyphs as held after the
  // table is gone.
  std::memset(st->heldNames, 0, sizeof st->heldNames);
  if (st->subrs) {
    for (int32_t i = 0; i < st->subrCount; ++i) FreeBlockData(&st->subrs[i]);
    PDFFree(st->subrs);
    st->subrs = nullptr;
  }
  st->subrCount = 0;
  st->glyphCount = 0;
  if (st->programStream >= 0 && TempStreamAt(st->programStream)) RemoveTempFile(st->programStream);
  st->programStream = -1;
  PDFFree(st->charSet);
  st->charSet = nullptr;
  st->charSetLength = 0;
}

// Gives the font up: the warning, the state destroyed, the font then only referenced.
void GiveUp(FontProgramRecord* program, const char* reason) {
  // Once the state is destroyed the program's writer is null, so later NoteType1GlyphUsed calls
  // return at once. Callers must not touch their state pointer after this.
  PDFMessage("%%%%[Warning: unable to embed font /%s.%s]%%%%\n", program->fontName ? program->fontName : "", reason);
  DestroyType1EmbedState(program);
}

// A missing or non-integer lenIV counts as 4, the default of the Type 1 format.
int32_t PrivateLenIV(const PSObject& priv) {
  PSObject v;
  if (DictFind(priv, PDFName(pdfname::lenIV), &v) && ObjType(v) == PSObjectType::Integer) return ObjInt(v);
  return 4;
}

// The encrypted bytes of a glyph value (a string, or an item of the font's file data).
struct CharStringSource {
  FontDataBlock* block = nullptr;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  ~CharStringSource() {
    if (block) ReleaseFontFileBlock(block);
  }
  bool Take(const PSObject& value, const PSObject& fontFile) {
    if (ObjType(value) == PSObjectType::String) {
      data = ObjectLength(value) ? ObjectText(value) : nullptr;
      length = static_cast<int32_t>(ObjectLength(value));
      return true;
    }
    // An integer is an index into the font's file data, so it means something only when the font
    // has such data. Other values make Take return false, and the glyph is then skipped without an
    // error.
    if (ObjType(value) == PSObjectType::Integer && ObjType(fontFile) != PSObjectType::Null) {
      if (ObjInt(value) < 0) return false;
      block = GetFontFileBlock(fontFile, static_cast<uint32_t>(ObjInt(value)), 0);
      if (!block) return false;
      // Lengths are int32_t from here on, so a larger block must be refused before the cast.
      if (block->length > static_cast<uint32_t>(INT32_MAX)) PDFRaiseLimitCheck();
      data = block->data;
      length = static_cast<int32_t>(block->length);
      return true;
    }
    return false;
  }
};

// A decrypted copy without the lenIV leading bytes; a negative lenIV copies.
FontBlock DecryptToBlock(const uint8_t* data, int32_t length, int32_t lenIV) {
  FontBlock b{nullptr, 0, 0};
  // With lenIV 4, ten bytes give six plain bytes and three bytes give none. With a negative lenIV
  // all ten are kept.
  int32_t plainLength = lenIV < 0 ? length : (length > lenIV ? length - lenIV : 0);
  if (plainLength > kMaxFontBlock) PDFRaiseLimitCheck();
  // At least one byte is requested, so that an empty glyph still has a non-null data pointer.
  b.data = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(plainLength > 0 ? plainLength : 1)));
  if (!b.data) throw EmbedFailure{kNoMemory};
  b.length = length > 0 ? DecryptCharStringBytes(data, length, b.data, lenIV) : 0;
  return b;
}

// What one glyph addition works with.
struct AddContext {
  FontProgramRecord* program;
  Type1EmbedState* state;
  PSObject font;
  PSObject charStrings;
  PSObject fontFile;  // null without file data
  PSObject subrsArray;
  // Set by FetchType1Subr before it returns 0. ProcessCharString then reports just kCSSubrFailed,
  // and this field holds the actual reason.
  int32_t subrError;
};

// Callback through which the charstring processor gets a Subr. It returns 1 with plain bytes that
// stay owned by the state's subrs cache, or 0 with subrError set. Caching serves two ends: each
// Subr is decrypted once, and the cached entries are what WriteSubrs writes.
int32_t FetchType1Subr(int32_t index, const uint8_t** data, int32_t* length, void* user) {
  auto* ac = static_cast<AddContext*>(user);
  Type1EmbedState* st = ac->state;
  // The cache was sized when the font was first loaded, while the array comes from the font passed
  // now, so the index must fit both.
  if (index < 0 || index >= st->subrCount || !Type1EmbedIsArray(ac->subrsArray) ||
      static_cast<uint32_t>(index) >= ObjectLength(ac->subrsArray)) {
    ac->subrError = kBadSubr;
    return 0;
  }
  PSObject s;
  ArrayGet(ac->subrsArray, static_cast<uint32_t>(index), &s);
  if (ObjType(s) != PSObjectType::String) {
    ac->subrError = kBadSubr;
    return 0;
  }
  // A negative lenIV means unencrypted bytes with nothing to strip, so it counts as 0 when the
  // expected length is worked out.
  int32_t lenIV = st->lenIV > 0 ? st->lenIV : 0;
  auto sourceLength = static_cast<int32_t>(ObjectLength(s));
  int32_t expected = sourceLength > lenIV ? sourceLength - lenIV : 0;
  FontBlock& cached = st->subrs[index];
  // The length is known even while the block is spilled. The byte itself can be tested only after
  // the reload below.
  bool placeholder = cached.length == 1;
  if (cached.data || cached.spillPosition) {
    if (!ReloadBlock(&cached)) {
      ac->subrError = kNoMemory;
      return 0;
    }
    placeholder = placeholder && cached.data[0] == kReturn;
    // Length is the test for sameness: a cached Subr of 20 bytes serves a font whose Subr also
    // comes to 20, while 25 means that another version of the font is in use.
    if (cached.length == expected) {
      *data = cached.data;
      *length = cached.length;
      return 1;
    }
    // A placeholder may be replaced by a real body, as when a subset font gains Subrs later. A
    // differing real body may not, since glyphs already collected call the old one.
    if (!placeholder) {
      ac->subrError = kIncompatibleVersions;
      return 0;
    }
    FreeBlockData(&cached);
  }
  // Reported through the return value rather than raised, because the charstring processor is in
  // the middle of its work.
  if (expected > kMaxFontBlock) {
    ac->subrError = kNoMemory;
    return 0;
  }
  auto* plain = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(expected > 0 ? expected : 1)));
  if (!plain) {
    ac->subrError = kNoMemory;
    return 0;
  }
  cached.data = plain;
  // Data and spill position both zero mark an entry that was not fetched; here the block is in
  // memory and not spilled.
  cached.spillPosition = 0;
  // The font's own lenIV is passed, not the clamped one, so that a negative value still selects
  // plain copying.
  cached.length = sourceLength ? DecryptCharStringBytes(ObjectText(s), sourceLength, plain, st->lenIV) : 0;
  *data = cached.data;
  *length = cached.length;
  return 1;
}

// Every Subr the array holds; entries that are no strings (sparse Subrs of
// subset fonts) stay placeholders.
void FetchAllSubrs(AddContext* ac) {
  for (int32_t i = 0; i < ac->state->subrCount; ++i) {
    PSObject entry;
    // The array may be shorter than the cache if the font changed since the first load. The
    // remaining entries keep their state.
    if (!Type1EmbedIsArray(ac->subrsArray) || static_cast<uint32_t>(i) >= ObjectLength(ac->subrsArray)) break;
    ArrayGet(ac->subrsArray, static_cast<uint32_t>(i), &entry);
    if (ObjType(entry) != PSObjectType::String) continue;
    const uint8_t* d;
    int32_t n;
    if (!FetchType1Subr(i, &d, &n, ac)) throw EmbedFailure{ac->subrError};
  }
}

// Returns a null object for a code without an entry; the caller tests for a Name.
PSObject StandardEncodingName(int32_t code) {
  PSObject systemDict, encoding, name;
  GetSystemDict(&systemDict);
  if (code < 0 || code > 255 || !DictFind(systemDict, PDFName(pdfname::StandardEncoding), &encoding) ||
      !Type1EmbedIsArray(encoding) || static_cast<uint32_t>(code) >= ObjectLength(encoding))
    return PSObject{};
  ArrayGet(encoding, static_cast<uint32_t>(code), &name);
  return name;
}

// Decrypts one glyph, runs its charstring so that the Subrs it calls are fetched, stores it, then
// adds the parts of an accented glyph by recursion. The run is needed even when the original bytes
// are kept, because it is how Subrs and parts are found.
void AddType1Glyph(AddContext* ac, const PSObject& value, const PSObject& name, int32_t depth) {
  Type1EmbedState* st = ac->state;
  // Besides saving work, this ends recursion when composite glyphs name each other, since a glyph
  // is stored before its parts are followed.
  if (ObjHashContains(st->glyphs, name)) return;
  CharStringSource source;
  if (!source.Take(value, ac->fontFile)) return;
  Type1Program* p = Type1Of(ac->program);
  // The context belongs to the program and is set up once. Its flags build up over the glyphs and
  // later decide which Subrs are written.
  if (!(p->charStrings.flags & kCSInitialised)) InitCharStringContext(ac->font, &p->charStrings);
  FontBlock block = DecryptToBlock(source.data, source.length, st->lenIV);
  bool flatten = Flattened(ac->program);
  // The flags are read again after the run, as the processor can clear kCSSubrsOnDemand in this
  // structure.
  CharStringCallbacks cb{FetchType1Subr, (st->subrsOnDemand ? kCSSubrsOnDemand : 0u) | (flatten ? kCSSnapshot : 0u),
                         0, 0, {0, 0}};
  ac->subrError = 0;
  float box[4];
  float width = 0;
  uint8_t* snapshot = nullptr;
  int32_t snapshotLength = 0;
  int32_t code = ProcessCharString(block.data, block.length, &p->charStrings, &cb, flatten ? &snapshot : nullptr,
                                   flatten ? &snapshotLength : nullptr, box, &width, ac);
  if (flatten) {
    // The instance's own charstring replaces the blended one.
    FreeBlockData(&block);
    if (code != kCSOk) {
      PDFFree(snapshot);
      throw EmbedFailure{code == kCSSubrFailed ? ac->subrError : code};
    }
    // This check comes before the snapshot is handed to a block, so it must be freed here by hand.
    if (snapshotLength > kMaxFontBlock) {
      PDFFree(snapshot);
      PDFRaiseLimitCheck();
    }
    block = FontBlock{snapshot, 0, snapshotLength};
  }
  // Stored before the result code is tested: from here the table owns the bytes, and a failure
  // thrown below frees them through GiveUp.
  ObjHashInsert(st->glyphs, name, &block);
  ++st->glyphCount;
  // Metrics belong to the glyph that was asked for, so parts reached by recursion (depth above 0)
  // do not overwrite them.
  if (st->collectMetrics && depth == 0 && code == kCSOk && SameObject(name, st->metricsGlyph)) {
    // 2 marks a glyph built from parts. AddType1GlyphMeasured accepts only 1.
    st->metricsTaken = cb.seacBase || cb.seacAccent ? 2 : 1;
    st->metricsWidth = width;
    std::memcpy(st->metricsBox, box, sizeof st->metricsBox);
  }
  // The processor cleared the flag, so following single calls no longer suffices. All Subrs are
  // fetched now, and later glyphs run without on-demand fetching.
  if (st->subrsOnDemand && !(cb.flags & kCSSubrsOnDemand)) {
    st->subrsOnDemand = 0;
    FetchAllSubrs(ac);
  }
  if (code != kCSOk) throw EmbedFailure{code == kCSSubrFailed ? ac->subrError : code};
  // Glyphs at depths 0 to 3 have their parts followed; one at depth 4 is still stored, but its
  // parts are not.
  if ((cb.seacBase || cb.seacAccent) && depth < kMaxSeacDepth) {
    // The parts are StandardEncoding codes whatever the font's own encoding is. A glyph with codes
    // 65 and 193 brings in A and grave.
    for (int32_t part : {cb.seacBase, cb.seacAccent}) {
      PSObject partName = StandardEncodingName(part), partValue;
      if (ObjType(partName) == PSObjectType::Name && DictFind(ac->charStrings, partName, &partValue))
        AddType1Glyph(ac, partValue, partName, depth + 1);
    }
  }
}

// Adds the glyphs not yet held without running them, so no called Subrs are found and the whole
// array must be fetched. It stores the original charstrings and therefore must not be used for a
// flattened instance; both callers see to that.
void LoadWholeType1Font(AddContext* ac) {
  Type1EmbedState* st = ac->state;
  struct Walk {
    AddContext* ac;
  } walk{ac};
  DictEnumerate(
      ac->charStrings,
      [](const PSObject& key, const PSObject& value, void* data) -> int32_t {
        AddContext* c = static_cast<Walk*>(data)->ac;
        // Glyphs collected earlier stay as they are, which keeps glyphCount equal to the number of
        // table entries.
        if (ObjHashContains(c->state->glyphs, key)) return 0;
        CharStringSource source;
        if (!source.Take(value, c->fontFile)) return 0;
        FontBlock block = DecryptToBlock(source.data, source.length, c->state->lenIV);
        ObjHashInsert(c->state->glyphs, key, &block);
        ++c->state->glyphCount;
        return 0;
      },
      &walk);
  if (st->subrCount > 0) {
    // The state was loaded with Subrs, so a font that now has none cannot supply the bodies its
    // glyphs call.
    if (!Type1EmbedIsArray(ac->subrsArray)) PDFRaiseUndefined();
    FetchAllSubrs(ac);
  }
  // Dropping the subset flag also drops the name's tag, unless kProgramAlwaysTagged is set.
  st->head.flags &= ~kWriterSubset;
  st->head.flags |= kType1WholeFont;
}

// --- the program text -----------------------------------------------------------------

// A value of the font's dictionaries as PostScript text: reals keep six
// decimals (BlueScale and the like), strings escape parentheses and
// backslashes so that any text reads back as it was.
void WriteFontValue(StreamRecord* s, const PSObject& value, int32_t depth) {
  switch (ObjType(value)) {
    case PSObjectType::Real: StreamPrintf(s, "%^1.6f", static_cast<double>(ObjReal(value))); return;
    case PSObjectType::String: {
      WriteText("(", s);
      const uint8_t* text = ObjectLength(value) ? ObjectText(value) : nullptr;
      for (uint32_t i = 0; i < ObjectLength(value); ++i) {
        uint8_t c = text[i];
        if (c == '(' || c == ')' || c == '\\') StreamPutChar('\\', s);
        StreamPutChar(static_cast<char>(c), s);
      }
      WriteText(")", s);
      return;
    }
    case PSObjectType::Array:
    case PSObjectType::PackedArray: {
      // Bounds the recursion, which an array that contains itself would otherwise keep going.
      if (depth >= 32) PDFRaiseLimitCheck();
      bool procedure = IsExecutable(value);
      WriteText(procedure ? "{" : "[", s);
      for (uint32_t i = 0; i < ObjectLength(value); ++i) {
        if (i) WriteText(" ", s);
        PSObject e;
        ArrayGet(value, i, &e);
        WriteFontValue(s, e, depth + 1);
      }
      WriteText(procedure ? "}" : "]", s);
      return;
    }
    default: WritePSValueText(s, value);
  }
}

// "/key value[ readonly| executeonly] def" and a line end, when the dictionary has the key.
void WriteKeyLine(StreamRecord* s, const PSObject& dict, const char* key) {
  PSObject value;
  // A null dictionary is accepted, so WriteType1FontInfo can pass the FontInfo of a font that has
  // none.
  if (ObjType(dict) != PSObjectType::Dictionary || !DictFind(dict, Name(key), &value)) return;
  WriteText("/", s);
  WriteText(key, s);
  WriteText(" ", s);
  WriteFontValue(s, value, 0);
  PSObjectType t = ObjType(value);
  if (t == PSObjectType::String || t == PSObjectType::Array || t == PSObjectType::PackedArray) {
    // Restores the access the value had: readable but not writable gives readonly, executable but
    // not readable gives executeonly, and an unrestricted value gets neither word.
    if (HasReadAccess(value) && !HasWriteAccess(value)) {
      WriteText(" readonly", s);
    } else if (!HasReadAccess(value) && (ObjAccess(value) & kTagExecAccess)) {
      WriteText(" executeonly", s);
    }
  }
  WriteText(" def\n", s);
}

void WriteType1FontInfo(StreamRecord* s, FontProgramRecord* program, const PSObject& font) {
  PSObject info{};  // null for a font without FontInfo
  DictFind(font, PDFName(pdfname::FontInfo), &info);
  // Room for 12 entries covers the eight copied keys plus Weight, BaseFontName and BaseFontBlend.
  // The dup leaves the dictionary on the stack for the closing def.
  WriteText("/FontInfo 12 dict dup begin\n", s);
  for (const char* key : {"version", "Notice", "FullName", "FamilyName", "ItalicAngle", "isFixedPitch",
                          "UnderlinePosition", "UnderlineThickness"})
    WriteKeyLine(s, info, key);
  const char* name = program->fontName ? program->fontName : "";
  if (MultipleMaster(program)) {
    // The name's trailing run of digits and underscores gives the design values.
    size_t n = std::strlen(name), cut = n;
    while (cut > 0 && ((name[cut - 1] >= '0' && name[cut - 1] <= '9') || name[cut - 1] == '_')) --cut;
    WriteText("/Weight (SnapshotMM) def\n", s);
    // For the name AbcMM_400_600_ the base name is AbcMM and the blend array reads [ 400 600 ], as
    // each underscore turns into a space.
    StreamPrintf(s, "/BaseFontName (%.*s) def\n/BaseFontBlend [", static_cast<int>(cut), name);
    for (size_t i = cut; i < n; ++i) StreamPutChar(name[i] == '_' ? ' ' : name[i], s);
    WriteText("] def\n", s);
  } else {
    PSObject weight;
    if (ObjType(info) == PSObjectType::Dictionary && DictFind(info, PDFName(pdfname::Weight), &weight)) {
      WriteText("/Weight ", s);
      WriteFontValue(s, weight, 0);
      WriteText(" def\n", s);
    }
    StreamPrintf(s, "/BaseFontName (%s) def\n", name);
  }
  WriteText("end def\n", s);
}

void WriteType1Encoding(StreamRecord* s, FontProgramRecord* program, const PSObject& font) {
  PSObject systemDict, standard{}, encoding;
  GetSystemDict(&systemDict);
  DictFind(systemDict, PDFName(pdfname::StandardEncoding), &standard);
  // The font's own vector is written only for a symbolic program and only if it differs from the
  // standard one; in the other cases the short StandardEncoding line is enough.
  bool own = (program->state & kProgramSymbolic) && DictFind(font, PDFName(pdfname::Encoding), &encoding) &&
             Type1EmbedIsArray(encoding) && !SameObject(encoding, standard);
  if (!own) {
    WriteText("/Encoding StandardEncoding def\n", s);
    return;
  }
  WriteText("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n", s);
  // The array written has 256 slots, so longer vectors are cut there. Slots past the end of a
  // shorter one keep the .notdef that the loop just written gives them.
  uint32_t n = ObjectLength(encoding) < 256 ? ObjectLength(encoding) : 256;
  for (uint32_t i = 0; i < n; ++i) {
    PSObject name;
    ArrayGet(encoding, i, &name);
    if (ObjType(name) != PSObjectType::Name) continue;
    if (ObjectLength(name) == 7 && std::memcmp(ObjectText(name), ".notdef", 7) == 0) continue;
    StreamPrintf(s, "dup %d ", static_cast<int32_t>(i));
    WriteNameKey(s, name);
    WriteText(" put\n", s);
  }
  WriteText("readonly def\n", s);
}

// Opens the OtherSubrs array with empty procedures 0 to 2. Like the Flex list below, it leaves the
// bracket open: kHintReplacementSubr adds procedure 3 and the caller closes the array. The null
// pointer ends the list.
const char* const kHintReplacementHead[] = {
    "% Hint replacement procedures of the Type 1 font format.\n",
    "% All rights reserved.\n",
    "% This code to be used for hint replacement only.\n",
    "/OtherSubrs [\n",
    "{} {} {}\n",
    nullptr};

// The Flex form of procedures 0 to 2. The text is PostScript run by the font's reader, so the
// order of its lines matters as much as the words.
const char* const kFlexHead[] = {
    "% Flex and hint replacement procedures of the Type 1 font format.\n",
    "% All rights reserved.\n",
    "% This code to be used for Flex and hint replacement.\n",
    "/OtherSubrs\n",
    "[systemdict /internaldict known\n",
    "{1183615869 systemdict /internaldict get exec\n",
    "/FlxProc known {save true} {false} ifelse}\n",
    "{userdict /internaldict known not {\n",
    "userdict /internaldict\n",
    "{count 0 eq\n",
    "{/internaldict errordict /invalidaccess get exec} if\n",
    "dup type /integertype ne\n",
    "{/internaldict errordict /invalidaccess get exec} if\n",
    "dup 1183615869 eq\n",
    "{pop 0}\n",
    "{/internaldict errordict /invalidaccess get exec}\n",
    "ifelse\n",
    "}\n",
    "dup 14 get 1 25 dict put\n",
    "bind executeonly put\n",
    "} if\n",
    "1183615869 userdict /internaldict get exec\n",
    "/FlxProc known {save true} {false} ifelse}\n",
    "ifelse\n",
    "[\n",
    "systemdict /internaldict known not\n",
    "{ 100 dict /begin cvx /mtx matrix /def cvx } if\n",
    "systemdict /currentpacking known {currentpacking true setpacking} if\n",
    "{\n",
    "systemdict /internaldict known {\n",
    "1183615869 systemdict /internaldict get exec\n",
    "dup /$FlxDict known not {\n",
    "dup dup length exch maxlength eq\n",
    "{ pop userdict dup /$FlxDict known not\n",
    "{ 100 dict begin /mtx matrix def\n",
    "dup /$FlxDict currentdict put end } if }\n",
    "{ 100 dict begin /mtx matrix def\n",
    "dup /$FlxDict currentdict put end }\n",
    "ifelse\n",
    "} if\n",
    "/$FlxDict get begin\n",
    "} if\n",
    "grestore\n",
    "/exdef {exch def} def\n",
    "/dmin exch abs 100 div def\n",
    "/epX exdef /epY exdef\n",
    "/c4y2 exdef /c4x2 exdef /c4y1 exdef /c4x1 exdef /c4y0 exdef /c4x0 exdef\n",
    "/c3y2 exdef /c3x2 exdef /c3y1 exdef /c3x1 exdef /c3y0 exdef /c3x0 exdef\n",
    "/c1y2 exdef /c1x2 exdef /c2x2 c4x2 def /c2y2 c4y2 def\n",
    "/yflag c1y2 c3y2 sub abs c1x2 c3x2 sub abs gt def\n",
    "/PickCoords {\n",
    "{c1x0 c1y0 c1x1 c1y1 c1x2 c1y2 c2x0 c2y0 c2x1 c2y1 c2x2 c2y2}\n",
    "{c3x0 c3y0 c3x1 c3y1 c3x2 c3y2 c4x0 c4y0 c4x1 c4y1 c4x2 c4y2}\n",
    "ifelse\n",
    "/y5 exdef /x5 exdef /y4 exdef /x4 exdef /y3 exdef /x3 exdef\n",
    "/y2 exdef /x2 exdef /y1 exdef /x1 exdef /y0 exdef /x0 exdef\n",
    "} def\n",
    "mtx currentmatrix pop\n",
    "mtx 0 get abs .00001 lt mtx 3 get abs .00001 lt or\n",
    "{/flipXY -1 def}\n",
    "{mtx 1 get abs .00001 lt mtx 2 get abs .00001 lt or\n",
    "{/flipXY 1 def}\n",
    "{/flipXY 0 def}\n",
    "ifelse}\n",
    "ifelse\n",
    "/erosion 1 def\n",
    "systemdict /internaldict known {\n",
    "1183615869 systemdict /internaldict get exec\n",
    "dup /erosion known\n",
    "{/erosion get /erosion exch def}\n",
    "{pop}\n",
    "ifelse\n",
    "} if\n",
    "yflag\n",
    "{flipXY 0 eq c3y2 c4y2 eq or\n",
    "{false PickCoords}\n",
    "{/shrink c3y2 c4y2 eq\n",
    "{0}{c1y2 c4y2 sub c3y2 c4y2 sub div abs} ifelse def\n",
    "/yshrink {c4y2 sub shrink mul c4y2 add} def\n",
    "/c1y0 c3y0 yshrink def /c1y1 c3y1 yshrink def\n",
    "/c2y0 c4y0 yshrink def /c2y1 c4y1 yshrink def\n",
    "/c1x0 c3x0 def /c1x1 c3x1 def /c2x0 c4x0 def /c2x1 c4x1 def\n",
    "/dY 0 c3y2 c1y2 sub round\n",
    "dtransform flipXY 1 eq {exch} if pop abs def\n",
    "dY dmin lt PickCoords\n",
    "y2 c1y2 sub abs 0.001 gt {\n",
    "c1x2 c1y2 transform flipXY 1 eq {exch} if\n",
    "/cx exch def /cy exch def\n",
    "/dY 0 y2 c1y2 sub round dtransform flipXY 1 eq {exch}\n",
    "if pop def\n",
    "dY round dup 0 ne\n",
    "{/dY exdef }\n",
    "{pop dY 0 lt {-1}{1} ifelse /dY exdef}\n",
    "ifelse\n",
    "/erode PaintType 2 ne erosion 0.5 ge and def\n",
    "erode {/cy cy 0.5 sub def} if\n",
    "/ey cy dY add def\n",
    "/ey ey ceiling ey sub ey floor add def\n",
    "erode {/ey ey 0.5 add def} if\n",
    "ey cx flipXY 1 eq {exch} if itransform exch pop\n",
    "y2 sub /eShift exch def\n",
    "/y1 y1 eShift add def /y2 y2 eShift add def /y3 y3\n",
    "eShift add def\n",
    "} if\n",
    "} ifelse\n",
    "}\n",
    "{flipXY 0 eq c3x2 c4x2 eq or\n",
    "{false PickCoords }\n",
    "{/shrink c3x2 c4x2 eq\n",
    "{0}{c1x2 c4x2 sub c3x2 c4x2 sub div abs} ifelse def\n",
    "/xshrink {c4x2 sub shrink mul c4x2 add} def\n",
    "/c1x0 c3x0 xshrink def /c1x1 c3x1 xshrink def\n",
    "/c2x0 c4x0 xshrink def /c2x1 c4x1 xshrink def\n",
    "/c1y0 c3y0 def /c1y1 c3y1 def /c2y0 c4y0 def /c2y1 c4y1 def\n",
    "/dX c3x2 c1x2 sub round 0 dtransform\n",
    "flipXY -1 eq {exch} if pop abs def\n",
    "dX dmin lt PickCoords\n",
    "x2 c1x2 sub abs 0.001 gt {\n",
    "c1x2 c1y2 transform flipXY -1 eq {exch} if\n",
    "/cy exch def /cx exch def\n",
    "/dX x2 c1x2 sub round 0 dtransform flipXY -1 eq {exch} if pop def\n",
    "dX round dup 0 ne\n",
    "{/dX exdef}\n",
    "{pop dX 0 lt {-1}{1} ifelse /dX exdef}\n",
    "ifelse\n",
    "/erode PaintType 2 ne erosion .5 ge and def\n",
    "erode {/cx cx .5 sub def} if\n",
    "/ex cx dX add def\n",
    "/ex ex ceiling ex sub ex floor add def\n",
    "erode {/ex ex .5 add def} if\n",
    "ex cy flipXY -1 eq {exch} if itransform pop\n",
    "x2 sub /eShift exch def\n",
    "/x1 x1 eShift add def /x2 x2 eShift add def /x3 x3 eShift add def\n",
    "} if\n",
    "} ifelse\n",
    "} ifelse\n",
    "x2 x5 eq y2 y5 eq or\n",
    "{x5 y5 lineto}\n",
    "{x0 y0 x1 y1 x2 y2 curveto\n",
    "x3 y3 x4 y4 x5 y5 curveto}\n",
    "ifelse\n",
    "epY epX\n",
    "}\n",
    "systemdict /currentpacking known {exch setpacking} if\n",
    "/exec cvx /end cvx ] cvx\n",
    "executeonly\n",
    "exch\n",
    "{pop true exch restore}\n",
    "{\n",
    "systemdict /internaldict known not\n",
    "{1183615869 userdict /internaldict get exec\n",
    "exch /FlxProc exch put true}\n",
    "{1183615869 systemdict /internaldict get exec\n",
    "dup length exch maxlength eq\n",
    "{false}\n",
    "{1183615869 systemdict /internaldict get exec\n",
    "exch /FlxProc exch put true}\n",
    "ifelse}\n",
    "ifelse}\n",
    "ifelse\n",
    "{systemdict /internaldict known\n",
    "{{1183615869 systemdict /internaldict get exec /FlxProc get exec}}\n",
    "{{1183615869 userdict /internaldict get exec /FlxProc get exec}}\n",
    "ifelse executeonly\n",
    "} if\n",
    "{gsave currentpoint newpath moveto} executeonly\n",
    "{currentpoint grestore gsave currentpoint newpath moveto}\n",
    "executeonly\n",
    nullptr};

// Procedure 3, shared by both heads, so it must directly follow one of them to land on the right
// index.
const char* const kHintReplacementSubr[] = {
    "{systemdict /internaldict known not\n",
    "{pop 3}\n",
    "{1183615869 systemdict /internaldict get exec\n",
    "dup /startlock known\n",
    "{/startlock get exec}\n",
    "{dup /strtlck known\n",
    "{/strtlck get exec}\n",
    "{pop 3}\n",
    "ifelse}\n",
    "ifelse}\n",
    "ifelse\n",
    "} executeonly\n",
    nullptr};

// Writes nothing unless Private has a non-empty Subrs array and an OtherSubrs array. The first
// four procedures come from the fixed lists; the font's own are copied from index 4 on.
void WriteType1OtherSubrs(StreamRecord* s, const PSObject& priv, bool multipleMaster) {
  PSObject subrs, others, first;
  if (!DictFind(priv, PDFName(pdfname::Subrs), &subrs) || !Type1EmbedIsArray(subrs) || ObjectLength(subrs) == 0) return;
  if (!DictFind(priv, PDFName(pdfname::OtherSubrs), &others) || !Type1EmbedIsArray(others)) return;
  bool hintOnly = false;
  if (ObjectLength(others) > 0) {
    ArrayGet(others, 0, &first);
    // An empty first procedure means the font does without Flex, so the short head is chosen.
    hintOnly = Type1EmbedIsArray(first) && ObjectLength(first) == 0;
  }
  WriteTextList(hintOnly ? kHintReplacementHead : kFlexHead, s);
  WriteTextList(kHintReplacementSubr, s);
  for (uint32_t i = 4; i < ObjectLength(others); ++i) {
    // An instance keeps only the procedures its flattened glyphs still call.
    if (multipleMaster && i != 6 && i != 12 && i != 13) {
      // An empty procedure holds the place, since callothersubr addresses procedures by index.
      WriteText("{}\n", s);
      continue;
    }
    PSObject e;
    ArrayGet(others, i, &e);
    WriteFontValue(s, e, 0);
    WriteText("\n", s);
  }
  WriteText("] noaccess def\n", s);
}

// Writes the part of Private that comes before Subrs and CharStrings. The three short procedures
// defined first are the ones that WriteType1Subr and WriteType1CharString use to read and store
// binary data.
void WriteType1PrivateHead(StreamRecord* s, const PSObject& priv, bool multipleMaster) {
  // The 23 places are the three procedures, lenIV, the 17 keys copied below, OtherSubrs and Subrs.
  WriteText("dup /Private 23 dict dup begin\n", s);
  WriteText("/-| {string currentfile exch readstring pop} executeonly def\n", s);
  WriteText("/|- {noaccess def} executeonly def\n", s);
  WriteText("/| {noaccess put} executeonly def\n", s);
  // The charstrings are re-encrypted without leading bytes, so the font's own lenIV must not be
  // copied. It serves for decrypting the source alone.
  WriteText("/lenIV 0 def\n", s);
  for (const char* key : {"BlueFuzz", "BlueScale", "BlueShift", "BlueValues", "FamilyBlues", "FamilyOtherBlues",
                          "ForceBold", "LanguageGroup", "MinFeature", "OtherBlues", "password", "RndStemUp", "StdHW",
                          "StdVW", "StemSnapH", "StemSnapV", "ExpansionFactor"})
    WriteKeyLine(s, priv, key);
  WriteType1OtherSubrs(s, priv, multipleMaster);
}

// The head of the program and its Private part into a new temporary stream.
void WriteProgramHead(Type1EmbedState* st, FontProgramRecord* program, const PSObject& font, const PSObject& priv) {
  st->programStream = CreateTempStream('Z');
  StreamRecord* s = TempStreamStream(st->programStream);
  WriteText("/FontType 1 def\n", s);
  // WriteType1FontProgram cuts the stored head here and inserts FontBBox, which it works out only
  // when the program is written.
  st->headOffset = StreamOffset(s);
  const Matrix& m = program->fontMatrix;
  StreamPrintf(s, "/FontMatrix [%^1.5f %^1.5f %^1.5f %^1.5f %^1.5f %^1.5f] readonly def\n", static_cast<double>(m.a),
               static_cast<double>(m.b), static_cast<double>(m.c), static_cast<double>(m.d), static_cast<double>(m.tx),
               static_cast<double>(m.ty));
  WriteText("/PaintType 0 def\n", s);
  WriteType1FontInfo(s, program, font);
  WriteType1Encoding(s, program, font);
  // Leaves the font dictionary on the operand stack, where the dup that opens the Private part
  // expects it.
  WriteText("currentdict end\n", s);
  WriteText("currentfile eexec\n", s);
  // Text from this offset on is still plain in the temporary stream; it is encrypted when
  // WriteType1FontProgram copies it.
  st->eexecOffset = StreamOffset(s);
  WriteType1PrivateHead(s, priv, Flattened(program));
  st->headLength = StreamOffset(s);
  CloseTempStream(st->programStream);
}

// Whether the program's name carries the subset tag.
bool Tagged(const Type1EmbedState* st, const FontProgramRecord* program) {
  return (st->head.flags & kWriterSubset) || (program->state & kProgramAlwaysTagged);
}

// Runs on the first glyph used: writes the program head, prepares the Subr cache, then collects
// .notdef and the glyph, or the whole font. Failures leave by EmbedFailure or by a raised error,
// and NoteType1GlyphUsed clears up after both.
void InitialiseState(FontProgramRecord* program, Type1EmbedState* st, const PSObject& font, const PSObject& glyph) {
  MakeWriterCurrent(program);
  st->programStream = -1;
  // A flattened instance is collected glyph by glyph even if subsetting is off, since its
  // charstrings have to be run one at a time.
  bool subset = g_pdfFileParams.subsetFonts != 0 || Flattened(program);
  // Keeps nothing but the compression flag from before, so a state that was reset starts afresh.
  st->head.flags = (st->head.flags & kWriterCompressed) | (subset ? kWriterSubset : kType1WholeFont);
  // The low 24 bits of the clock, from which MakeSubsetTag later builds the name's tag.
  program->subsetStamp = MillisecondClock() & 0xffffff;
  st->head.flags |= kWriterLoaded;
  PSObject priv, charStrings, subrs{};  // subrs: null without Subrs
  if (!DictFind(font, PDFName(pdfname::Private), &priv) || ObjType(priv) != PSObjectType::Dictionary)
    PDFRaiseUndefined();
  if (!DictFind(font, PDFName(pdfname::CharStrings), &charStrings) ||
      ObjType(charStrings) != PSObjectType::Dictionary)
    PDFRaiseUndefined();
  WriteProgramHead(st, program, font, priv);
  st->lenIV = PrivateLenIV(priv);
  if (DictFind(priv, PDFName(pdfname::Subrs), &subrs) && Type1EmbedIsArray(subrs) && ObjectLength(subrs) > 0) {
    st->subrCount = static_cast<int32_t>(ObjectLength(subrs));
    // Zeroed entries read as not fetched, which is what WriteSubrs tests before it writes a
    // placeholder.
    st->subrs = static_cast<FontBlock*>(PDFAllocZeroed(static_cast<uint32_t>(st->subrCount), sizeof(FontBlock)));
    if (!st->subrs) PDFRaiseLimitCheck();
  }
  st->subrsOnDemand = 1;
  st->glyphCount = 0;
  AddContext ac{program, st, font, charStrings, PSObject{}, subrs, 0};
  if (!DictFind(font, FontFileRecordKey(), &ac.fontFile)) ac.fontFile = PSObject{};
  if (subset) {
    std::memset(st->heldNames, 0, sizeof st->heldNames);
    st->glyphs = ObjHashCreate(kSubsetTableSize, sizeof(FontBlock));
    PSObject notdef = Name(".notdef"), value;
    if (DictFind(charStrings, notdef, &value)) AddType1Glyph(&ac, value, notdef, 0);
    // If the glyph is .notdef itself, the second call finds it in the table and returns. A name
    // missing from CharStrings adds nothing.
    if (DictFind(charStrings, glyph, &value)) AddType1Glyph(&ac, value, glyph, 0);
  } else {
    Type1Program* p = Type1Of(program);
    // The whole-font path runs no charstring, so the context is set up here. WriteSubrs reads its
    // flags to see whether the standard Subrs apply.
    if (!(p->charStrings.flags & kCSInitialised)) InitCharStringContext(font, &p->charStrings);
    std::memset(st->heldNames, 0, sizeof st->heldNames);
    st->glyphs = ObjHashCreate(ObjectLength(charStrings), sizeof(FontBlock));
    LoadWholeType1Font(&ac);
  }
}

// The charstring cipher with no leading bytes.
const uint8_t* EncryptCharString(const uint8_t* plain, int32_t length, uint8_t** owned) {
  // Shared by all calls, so a result that lies here is overwritten by the next short charstring
  // and must be written out first.
  static uint8_t buffer[kStaticCipherSize];
  uint8_t* out = buffer;
  *owned = nullptr;
  // Up to 1024 bytes use the static buffer. From 1025 on memory is allocated and handed to the
  // caller through owned.
  if (length > kStaticCipherSize) {
    out = static_cast<uint8_t*>(PDFAlloc(static_cast<uint32_t>(length)));
    if (!out) PDFRaiseLimitCheck();
    *owned = out;
  }
  uint16_t r = kCharStringKey;
  for (int32_t i = 0; i < length; ++i) {
    // The high byte of the key masks each plain byte. For the placeholder byte 11 the starting key
    // 4330 gives 16, and 11 xor 16 is 27.
    auto c = static_cast<uint8_t>(plain[i] ^ (r >> 8));
    // The next key depends on the cipher byte and is cut to 16 bits. After the 27 above it is (27
    // + 4330) * 52845 + 22719, which leaves 40416.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    out[i] = c;
  }
  return out;
}

// Applies the inner charstring cipher; EexecWrite then adds the eexec layer over it, so plain
// bytes must be passed in.
void WriteEncrypted(const uint8_t* plain, int32_t length, StreamRecord* s) {
  uint8_t* owned;
  const uint8_t* cipher = EncryptCharString(plain, length, &owned);
  EexecWrite(cipher, length, s);
  PDFFree(owned);
}

void WriteType1Subr(StreamRecord* s, int32_t index, const uint8_t* data, int32_t length) {
  char line[64];
  // The length must match the binary bytes exactly, because the reader takes that many. The single
  // space after -| ends the token and is not part of the data.
  std::snprintf(line, sizeof line, "dup %d %d -| ", index, length);
  EexecWriteText(line, s);
  WriteEncrypted(data, length, s);
  EexecWriteText(" |\n", s);
}

void WriteType1CharString(StreamRecord* s, const PSObject& name, const uint8_t* data, int32_t length) {
  EexecWriteText("/", s);
  EexecWrite(ObjectText(name), static_cast<int32_t>(ObjectLength(name)), s);
  char line[32];
  std::snprintf(line, sizeof line, " %d -| ", length);
  EexecWriteText(line, s);
  WriteEncrypted(data, length, s);
  EexecWriteText(" |-\n", s);
}

// An instance's flattened glyphs call only the standard Subrs 0 to 4.
void WriteInstanceSubrs(StreamRecord* s, const CharStringContext& context) {
  // Four entries suffice unless a collected glyph set one of the Subr 4 flags; the array size must
  // agree with the entries written below.
  bool four = context.flags & (kCSSubr4First | kCSSubr4Second);
  EexecWriteText(four ? "/Subrs 5 array\n" : "/Subrs 4 array\n", s);
  WriteType1Subr(s, 0, kStandardSubr0, sizeof kStandardSubr0);
  WriteType1Subr(s, 1, kStandardSubr1, sizeof kStandardSubr1);
  WriteType1Subr(s, 2, kStandardSubr2, sizeof kStandardSubr2);
  WriteType1Subr(s, 3, kStandardSubr3, sizeof kStandardSubr3);
  if (context.flags & kCSSubr4First) WriteType1Subr(s, 4, kStandardSubr4First, sizeof kStandardSubr4First);
  else if (context.flags & kCSSubr4Second) WriteType1Subr(s, 4, kStandardSubr4Second, sizeof kStandardSubr4Second);
  EexecWriteText(" |-\n", s);
}

// Writes the Subrs under their original numbers, because the stored glyphs call them by number.
// Unfetched ones become a one-byte return, which keeps the numbering while saving the space.
void WriteSubrs(StreamRecord* s, Type1EmbedState* st, const CharStringContext& context) {
  const uint8_t placeholder[] = {kReturn};
  // A font without Subrs still gets the four reserved entries, each a bare return.
  if (st->subrCount == 0) {
    EexecWriteText("/Subrs 4 array\n", s);
    for (int32_t i = 0; i < 4; ++i) WriteType1Subr(s, i, placeholder, 1);
    EexecWriteText(" |-\n", s);
    return;
  }
  char line[32];
  std::snprintf(line, sizeof line, "/Subrs %d array\n", st->subrCount);
  EexecWriteText(line, s);
  int32_t from = 0;
  // If the context found the standard Subrs, the fixed bodies are written instead of the cached
  // ones, so these entries are complete even when not fetched.
  if ((context.flags & kCSInitialised) && (context.flags & kCSStandardSubrs) && st->subrCount >= 4) {
    WriteType1Subr(s, 0, kStandardSubr0, sizeof kStandardSubr0);
    WriteType1Subr(s, 1, kStandardSubr1, sizeof kStandardSubr1);
    WriteType1Subr(s, 2, kStandardSubr2, sizeof kStandardSubr2);
    WriteType1Subr(s, 3, kStandardSubr3, sizeof kStandardSubr3);
    from = 4;
    if (st->subrCount > 4 && (context.flags & kCSSubr4First)) {
      WriteType1Subr(s, 4, kStandardSubr4First, sizeof kStandardSubr4First);
      from = 5;
    } else if (st->subrCount > 4 && (context.flags & kCSSubr4Second)) {
      WriteType1Subr(s, 4, kStandardSubr4Second, sizeof kStandardSubr4Second);
      from = 5;
    }
  }
  for (int32_t i = from; i < st->subrCount; ++i) {
    FontBlock& b = st->subrs[i];
    if (!b.data && !b.spillPosition) {
      WriteType1Subr(s, i, placeholder, 1);
      continue;
    }
    // Blocks may have been spilled by SpillType1EmbedData between collecting and writing.
    if (!ReloadBlock(&b)) PDFRaiseLimitCheck();
    WriteType1Subr(s, i, b.data, b.length);
  }
  EexecWriteText(" |-\n", s);
}

struct CharStringWalk {
  StreamRecord* s;
};

void WriteCharStrings(StreamRecord* s, Type1EmbedState* st) {
  PSObject notdef = Name(".notdef");
  bool haveNotdef = ObjHashContains(st->glyphs, notdef);
  char line[64];
  // The count has to include the .notdef added below: 20 collected glyphs without one give a
  // dictionary of 21. The 2 index fetches the font dictionary from beneath the pending Private
  // entry.
  std::snprintf(line, sizeof line, "2 index /CharStrings %d dict dup begin\n", st->glyphCount + (haveNotdef ? 0 : 1));
  EexecWriteText(line, s);
  if (!haveNotdef) WriteType1CharString(s, notdef, kNotdefCharString, sizeof kNotdefCharString);
  CharStringWalk walk{s};
  ObjHashForEach(
      st->glyphs,
      [](const PSObject& key, void* value, void* data) -> int32_t {
        auto* b = static_cast<FontBlock*>(value);
        if (!ReloadBlock(b)) PDFRaiseLimitCheck();
        WriteType1CharString(static_cast<CharStringWalk*>(data)->s, key, b->data, b->length);
        return 1;
      },
      &walk);
  // Closes CharStrings and Private, then stores both in the font dictionary. The order follows the
  // stack: CharStrings was pushed last and goes in first.
  EexecWriteText("end end readonly put noaccess put\n", s);
  EexecWriteText("dup /FontName get exch definefont pop\n", s);
  EexecWriteText("mark currentfile closefile\n", s);
}

// Joins the collected names as /A/B and so on, leaving out .notdef. The text has no ending zero;
// charSetLength gives its size.
void BuildType1CharSet(Type1EmbedState* st) {
  struct Build {
    char* text;
    int32_t length;
    int32_t capacity;
    int32_t names;
    int32_t glyphs;
  } b{nullptr, 0, 0, 0, st->glyphCount};
  b.capacity = 7 * (st->glyphCount > 0 ? st->glyphCount : 1);
  b.text = static_cast<char*>(PDFAlloc(static_cast<uint32_t>(b.capacity)));
  if (!b.text) PDFRaiseLimitCheck();
  // A raised error inside the walk would lose the buffer, which the state does not own yet, so it
  // is caught, the buffer freed and the error raised again.
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        ObjHashForEach(
            st->glyphs,
            [](const PSObject& key, void*, void* data) -> int32_t {
              auto* bb = static_cast<Build*>(data);
              auto n = static_cast<int32_t>(ObjectLength(key));
              if (n == 7 && std::memcmp(ObjectText(key), ".notdef", 7) == 0) return 1;
              int32_t needed = bb->length + 1 + n;
              if (needed > kMaxFontBlock) PDFRaiseLimitCheck();
              if (needed > bb->capacity) {
                // Scales the length so far up to all glyphs to avoid growing for each name. With
                // 10 glyphs, 8 names placed and 72 bytes needed for the ninth, the new capacity is
                // 72 * 10 / 9 = 80.
                int64_t grown = static_cast<int64_t>(needed) * bb->glyphs / (bb->names + 1);
                if (grown < needed) grown = needed;
                if (grown > kMaxFontBlock) grown = kMaxFontBlock;
                auto* t = static_cast<char*>(PDFResize(bb->text, static_cast<uint32_t>(grown)));
                if (!t) PDFRaiseLimitCheck();
                bb->text = t;
                bb->capacity = static_cast<int32_t>(grown);
              }
              bb->text[bb->length] = '/';
              std::memcpy(bb->text + bb->length + 1, ObjectText(key), static_cast<size_t>(n));
              bb->length = needed;
              ++bb->names;
              return 1;
            },
            &b);
      })) {
    PDFFree(b.text);
    Reraise(f);
  }
  // Replaces the text left by an earlier write of the same program.
  PDFFree(st->charSet);
  st->charSet = b.text;
  st->charSetLength = b.length;
}

// The compact form of the finished Type 1 file at CompatibilityLevel 1.2 and
// above: a closed stream with the CFF font, or -1 to keep the Type 1 file (the
// converter found something the compact form cannot carry; nothing is said).
int32_t ConvertType1FileToCompact(int32_t type1Stream) {
  // Created and closed at once, because the converter works on file names and needs one to write
  // to.
  int32_t compact = CreateTempStream('Z');
  CloseTempStream(compact);
  bool converted = false;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    std::string message;
    converted = ConvertType1FileToCFF(TempStreamName(type1Stream), TempStreamName(compact), &message);
    if (!converted) return;
    // Reopened and closed again, so that the entry records the converter's length.
    AppendTempStream(compact);
    CloseTempStream(compact);
  });
  // A raised error counts like a refusal: the partial output is removed and the caller keeps the
  // Type 1 file.
  if (ok && converted && TempStreamLength(compact) > 0) return compact;
  RemoveTempFile(compact);
  return -1;
}

}  // namespace

void WriteFontKeyLine(StreamRecord* s, const PSObject& dict, const char* key) { WriteKeyLine(s, dict, key); }
void WriteFontValueText(StreamRecord* s, const PSObject& value) { WriteFontValue(s, value, 0); }
// Writes procedures 0 to 3 and leaves the array open, so the caller must add the closing bracket.
void WritePublishedOtherSubrs(StreamRecord* s, bool hintReplacementOnly) {
  WriteTextList(hintReplacementOnly ? kHintReplacementHead : kFlexHead, s);
  WriteTextList(kHintReplacementSubr, s);
}

// The address of this table also identifies the writer kind: NewType1EmbedState stores it and
// Type1WriterOf compares by it. The entries must stay in the order EmbeddingWriter declares.
const EmbeddingWriter kType1EmbedProcs = {
    NoteType1GlyphUsed,
    WriteType1FontProgram,
    FreeType1CharSet,
    ResetType1EmbedState,
    DestroyType1EmbedState,
    SpillType1EmbedData,
    [](FontProgramRecord* program, PDFMarkProc mark, GCState* state) {
      Type1EmbedState* st = Type1EmbedStateOf(program);
      if (!st || !(st->head.flags & kWriterLoaded) || !st->glyphs) return;
      struct Marking {
        PDFMarkProc mark;
        GCState* state;
      } m{mark, state};
      // The glyph table's keys are PostScript names, so each is marked to keep the collector from
      // dropping it while the table refers to it.
      ObjHashForEach(
          st->glyphs,
          [](const PSObject& key, void*, void* data) -> int32_t {
            auto* mm = static_cast<Marking*>(data);
            mm->mark(key, mm->state);
            return 1;
          },
          &m);
    },
};

Type1EmbedState* NewType1EmbedState(int32_t charStringsCount) {
  auto* st = static_cast<Type1EmbedState*>(PDFAllocZeroed(1, sizeof(Type1EmbedState)));
  if (!st) PDFRaiseLimitCheck();
  st->head.procs = &kType1EmbedProcs;
  // Stream index 0 is valid, so zeroed memory would wrongly claim a stream.
  st->programStream = -1;
  st->charStringsCount = charStringsCount;
  return st;
}

Type1EmbedState* Type1WriterOf(const FontProgramRecord* program) {
  return reinterpret_cast<Type1EmbedState*>(ProgramWriterOfKind(program, &kType1EmbedProcs));
}

// Entry point for each glyph shown. The first call loads the font, later ones pass through two
// quick checks and then add the glyph, and the whole font is taken once the subset grows too
// large. The state may be gone on return if embedding was given up.
void NoteType1GlyphUsed(FontProgramRecord* program, const PSObject& font, const PSObject& glyph) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st) return;
  if (!(st->head.flags & kWriterLoaded)) {
    HandlerFrame f;
    int32_t reason = 0;
    bool ok = RunProtected(f, [&] {
      // EmbedFailure is caught inside the protected body, so RunProtected sees raised errors
      // alone.
      try {
        InitialiseState(program, st, font, glyph);
      } catch (const EmbedFailure& e) {
        reason = e.reason;
      }
    });
    if (!ok) {
      GiveUp(program, ReasonText(kNoMemory, 0));
      Reraise(f);
    }
    // An embedding failure ends in a warning and the job goes on, in contrast to the raised errors
    // just above.
    if (reason) GiveUp(program, ReasonText(reason, reason));
    return;
  }
  // A direct-mapped cache of 256 names, indexed by bits 3 to 10 of the name's value: 0x1238 falls
  // into slot 71. A collision just replaces the entry, and the hash table then gives the answer.
  uint32_t& held = st->heldNames[(glyph.value >> 3) & 255];
  // Zero is what an empty slot holds, so a name with value 0 must not match here.
  if (ObjType(glyph) == PSObjectType::Name && glyph.value != 0 && held == glyph.value) return;
  if (ObjHashContains(st->glyphs, glyph)) {
    if (ObjType(glyph) == PSObjectType::Name) held = glyph.value;
    return;
  }
  MakeWriterCurrent(program);
  // A glyph not yet held means the collected set does not cover the font, so the name will carry
  // the tag. LoadWholeType1Font clears the flag again if it runs.
  st->head.flags |= kWriterSubset;
  PSObject charStrings, priv, value, subrs{};  // subrs null for a Private without Subrs
  if (!DictFind(font, PDFName(pdfname::CharStrings), &charStrings) ||
      ObjType(charStrings) != PSObjectType::Dictionary)
    PDFRaiseUndefined();
  if (!DictFind(charStrings, glyph, &value)) return;
  // A different number of charstrings than at creation shows that the font changed, so its name
  // keeps the tag even if every glyph is loaded later.
  if (static_cast<int32_t>(ObjectLength(charStrings)) != st->charStringsCount) program->state |= kProgramAlwaysTagged;
  if (!DictFind(font, PDFName(pdfname::Private), &priv) || ObjType(priv) != PSObjectType::Dictionary)
    PDFRaiseUndefined();
  // Read again for each new glyph, because this font object may encrypt differently from the one
  // first loaded.
  st->lenIV = PrivateLenIV(priv);
  DictFind(priv, PDFName(pdfname::Subrs), &subrs);
  AddContext ac{program, st, font, charStrings, PSObject{}, subrs, 0};
  if (!DictFind(font, FontFileRecordKey(), &ac.fontFile)) ac.fontFile = PSObject{};
  try {
    AddType1Glyph(&ac, value, glyph, 0);
    // The fraction is a whole percentage: compared in integers, so 10 of 100 stays a subset.
    auto percent = static_cast<int64_t>(std::lround(static_cast<double>(g_pdfFileParams.subsetFraction) * 100.0));
    // With a fraction of 0.35 and 200 charstrings, 70 glyphs give 7000 against 7000 and stay a
    // subset; the 71st loads the whole font.
    if (!(st->head.flags & kType1WholeFont) && !Flattened(program) &&
        static_cast<int64_t>(st->glyphCount) * 100 > static_cast<int64_t>(ObjectLength(charStrings)) * percent)
      LoadWholeType1Font(&ac);
  } catch (const EmbedFailure& e) {
    GiveUp(program, ReasonText(e.reason, e.reason));
  }
}

bool AddType1GlyphMeasured(FontProgramRecord* program, const PSObject& font, const PSObject& glyph, float* width,
                           float box[4]) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  // Metrics are taken only while a glyph is being added, so one already in the table cannot be
  // measured here.
  if (!st || ((st->head.flags & kWriterLoaded) && ObjHashContains(st->glyphs, glyph))) return false;
  struct Switch {
    Type1EmbedState* st;
    ~Switch() {
      st->collectMetrics = 0;
      st->metricsGlyph = PSObject{};
    }
  };
  st->collectMetrics = 1;
  st->metricsGlyph = glyph;
  // Stays 0 if the glyph is not in the font or its charstring fails, which the check at the end
  // treats as not measured.
  st->metricsTaken = 0;
  {
    Switch off{st};
    NoteType1GlyphUsed(program, font, glyph);
  }
  // The writer may have given up (and gone) on the way.
  if (Type1EmbedStateOf(program) != st || st->metricsTaken != 1) return false;
  *width = st->metricsWidth;
  std::memcpy(box, st->metricsBox, sizeof st->metricsBox);
  return true;
}

// Assembles the file from the stored head, the font box, the Subrs and the glyphs, then tries the
// compact form. It returns a stream index that the caller takes over, or -1 if nothing was
// collected.
int32_t WriteType1FontProgram(FontProgramRecord* program) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st || !(st->head.flags & kWriterLoaded) || st->programStream < 0) return -1;
  MakeWriterCurrent(program);
  TempStreamHead head;
  ReadTempStreamHead(st->programStream, st->headLength, &head);
  // The offsets are used to cut the head apart below, so a short read must stop the work here.
  if (st->eexecOffset > head.length || st->headOffset > st->eexecOffset) PDFRaiseIOError();
  int32_t index = CreateTempStream('Z');
  bool written = false;
  // On any way out before written is set, the unfinished stream is removed. Eexec mode is global,
  // so it is switched off in every case.
  struct Cleanup {
    int32_t index;
    bool* written;
    ~Cleanup() {
      SetEexecOn(false);
      if (!*written && TempStreamAt(index)) RemoveTempFile(index);
    }
  } cleanup{index, &written};
  StreamRecord* s = TempStreamStream(index);
  char tag[8] = {};
  if (Tagged(st, program)) MakeSubsetTag(tag, program->subsetStamp);
  const char* name = program->fontName ? program->fontName : "";
  int32_t length1 = StreamPrintf(s, "%%!FontType1-1.0: %s%s 1\n", tag, name);
  length1 += WriteText("13 dict begin\n", s);
  length1 += StreamPrintf(s, "/FontName /%s%s def \n", tag, name);
  // Eexec is still off, so these bytes go out as they are. The head is split at headOffset to let
  // FontBBox in between the two pieces.
  EexecWrite(head.bytes, st->headOffset, s);
  length1 += st->headOffset;
  // The font box back in character space, corners ordered.
  FloatPoint a, b;
  TransformPoint(program->fontBox[0], program->fontBox[1], &program->inverseMatrix, &a);
  TransformPoint(program->fontBox[2], program->fontBox[3], &program->inverseMatrix, &b);
  float lx = std::fmin(a.x, b.x), ly = std::fmin(a.y, b.y), ux = std::fmax(a.x, b.x), uy = std::fmax(a.y, b.y);
  // Half a unit is added outwards and the cast then cuts towards zero: -10.6 becomes -11 and 100.6
  // becomes 101.
  length1 += StreamPrintf(s, "/FontBBox {%d %d %d %d} readonly def\n", static_cast<int32_t>(lx - 0.5f),
                          static_cast<int32_t>(ly - 0.5f), static_cast<int32_t>(ux + 0.5f),
                          static_cast<int32_t>(uy + 0.5f));
  EexecWrite(head.bytes + st->headOffset, st->eexecOffset - st->headOffset, s);
  length1 += st->eexecOffset - st->headOffset;
  // Bytes of clear text up to the start of the encrypted part; each clear write above has to be
  // added to the sum.
  st->length1 = length1;
  SetEexecOn(true);
  BeginEexec(s);
  // The Private head comes first under encryption, since the Subrs and CharStrings that follow use
  // the procedures it defines.
  EexecWrite(head.bytes + st->eexecOffset, head.length - st->eexecOffset, s);
  Type1Program* p = Type1Of(program);
  if (Flattened(program)) {
    WriteInstanceSubrs(s, p->charStrings);
  } else {
    WriteSubrs(s, st, p->charStrings);
  }
  WriteCharStrings(s, st);
  // Must be read before eexec is switched off and the stream closed.
  st->length2 = EexecCount();
  SetEexecOn(false);
  CloseTempStream(index);
  BuildType1CharSet(st);
  st->cff = 0;
  if (CompatAtLeast12()) {
    int32_t compact = ConvertType1FileToCompact(index);
    if (compact >= 0) {
      RemoveTempFile(index);
      index = compact;
      st->cff = 1;
    }
  }
  // The guard has to follow the stream that now counts, as the Type 1 file may just have been
  // replaced by the compact one.
  cleanup.index = index;
  index = FinishFontFileStream(&st->head.flags, index);
  cleanup.index = index;
  written = true;
  return index;
}

void FreeType1CharSet(FontProgramRecord* program) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st) return;
  PDFFree(st->charSet);
  st->charSet = nullptr;
  st->charSetLength = 0;
}

void ResetType1EmbedState(FontProgramRecord* program) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st) return;
  FreeCollected(st);
  // Clearing the loaded flag makes the next glyph run InitialiseState again; the state object
  // stays attached to the program.
  st->head.flags &= ~(kWriterLoaded | kType1WholeFont);
}

void DestroyType1EmbedState(FontProgramRecord* program) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st) return;
  // MakeWriterCurrent registered the program, so it is withdrawn before its state is freed.
  ForgetWriterProgram(program);
  FreeCollected(st);
  PDFFree(st);
  program->writer = nullptr;
}

void SpillType1EmbedData(FontProgramRecord* program) {
  Type1EmbedState* st = Type1EmbedStateOf(program);
  if (!st || !(st->head.flags & kWriterLoaded)) return;
  // The loaded flag is set before the table is created, so the table can still be missing here.
  // ReloadBlock brings spilled blocks back when they are needed.
  if (st->glyphs) SpillBlockTable(st->glyphs);
  for (int32_t i = 0; i < st->subrCount; ++i) SpillBlock(&st->subrs[i], true);
}
