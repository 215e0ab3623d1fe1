// The Type 1 font technologies (FontTypes 1, 4, 5, 6 and CIDFontType 0) and the callbacks through which the Type 1 engine reaches its client.
#include "interp/fonts/type1fonts.h"

#include <cstring>
#include <initializer_list>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/dictstack.h"
#include "interp/entries.h"
#include "interp/fonts/charstrings.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/cidglyphs.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/type1build.h"
#include "interp/fonts/type1desc.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/names.h"
#include "interp/operands.h"
#include "interp/stacks.h"
#include "interp/vm/vm.h"

namespace {

// Exclusive upper limit: SizeRecordBuffer refuses 65536 bytes and more, so the largest buffer a
// record can own is 65535 bytes.
constexpr uint32_t kMaxCharstring = 65536;
// Spare bytes kept after a charstring whose end is found by parsing. DecryptToEnd holds them back
// from the room it fills, and DecodeInto adds them when it sizes the second pass, so the two must
// use the same figure.
constexpr uint32_t kEndMargin = 5;

FontProgramCallbacks g_type1Callbacks;
// Default decode buffers, one for each buffer index. Many records may point at them, so a record
// tells a buffer of its own by its address differing from g_shared[i], and frees just that kind.
void* g_shared[kType1Buffers];

PSObject Type1Key(FName n) { return FontName(n); }

// False covers both a missing key and a dict that is no dictionary, so callers can chain lookups
// without testing types first.
bool FindInType1Dict(const PSObject& dict, const PSObject& key, PSObject* out) {
  return IsType(dict, PSObjectType::Dictionary) && DictFindNoCheck(dict, key, out);
}

void Type1NoOp(FontTechnology*, void*) {}

int32_t GrowType1Buffer(void* descriptor, uint32_t bytes, int32_t keep) {
  return GrowWorkBuffer(static_cast<WorkBuffer*>(descriptor), bytes, keep);
}

// The engine's callbacks get no record passed to them, so it is found through the show in
// progress. buildRecord is untyped; comparing the technology's describeFont with the one
// registered below shows that the record belongs to this family. Null means there is no such
// build.
Type1BuildRecord* CurrentRecord() {
  ShowContext* s = CurrentShowContext();
  auto* r = s ? static_cast<Type1BuildRecord*>(s->buildRecord) : nullptr;
  if (!r || !r->build.technology || r->build.technology->describeFont != DescribeType1Font) return nullptr;
  return r;
}

const Type1FontDescription* DescriptionOf(const Type1BuildRecord* r) {
  const FontInstance* i = r->build.instance;
  return i && i->descriptor ? static_cast<const Type1FontDescription*>(i->descriptor->engineData) : nullptr;
}

// Sets a record's buffer to hold bytes: the default up to 512, else its own.
void SizeRecordBuffer(WorkBuffer* w, uint32_t i, uint32_t bytes) {
  // Checked before the buffer is touched, so a refused size leaves the record as it was.
  if (bytes >= kMaxCharstring) RaiseLimitCheck();
  // Going back to the default buffer before allocating means that a failed allocation still leaves
  // the record with a usable buffer and no pointer to freed memory. Old contents are not carried
  // over.
  if (w->data != g_shared[i]) {
    if (w->data) DefaultFree(w->data);
    w->data = g_shared[i];
    w->size = kType1BufferSize;
  }
  if (bytes <= kType1BufferSize) return;
  void* own = DefaultAllocZeroed(bytes);
  if (!own) RaiseLimitCheck();
  w->data = own;
  w->size = bytes;
}

// lenIV of the record's Private dictionary (which may be another than the font's).
int32_t RecordLenIV(const Type1BuildRecord* r) {
  PSObject v;
  if (FindInType1Dict(r->privateDict, Type1Key(FName::lenIV), &v)) {
    if (!IsType(v, PSObjectType::Integer)) RaiseInvalidFont();
    return ObjectIntValue(v);
  }
  // Four leading bytes is the Type 1 default when Private has no lenIV.
  return 4;
}

// Decodes a charstring into buffer i as the font's lenIV asks.
const uint8_t* DecodeInto(Type1BuildRecord* r, uint32_t i, const uint8_t* data, uint32_t length, uint32_t* out) {
  const Type1FontDescription* d = DescriptionOf(r);
  int32_t lenIV = RecordLenIV(r);
  WorkBuffer* w = &r->buffers[i];
  // A negative lenIV means the charstring is stored unencrypted, so its bytes are copied unchanged
  // with no leading bytes dropped.
  if (lenIV < 0) {
    SizeRecordBuffer(w, i, length);
    if (length) std::memcpy(w->data, data, length);
    *out = length;
    return static_cast<const uint8_t*>(w->data);
  }
  // Here length is just an upper bound, and the true end comes from parsing the decrypted bytes.
  // The first pass runs in the default buffer and doubles as a measurement: with 512 bytes of room
  // and a charstring of 600, it returns 600, the buffer grows to 605 and the decryption starts
  // again from the first byte.
  if (d && (d->flags & kDescOpenLength)) {
    SizeRecordBuffer(w, i, 0);
    uint32_t n = DecryptToEnd(data, length, static_cast<uint8_t*>(w->data), w->size, lenIV);
    if (n + kEndMargin > w->size) {
      SizeRecordBuffer(w, i, n + kEndMargin);
      uint32_t again = DecryptToEnd(data, length, static_cast<uint8_t*>(w->data), w->size, lenIV);
      // A second shortfall cannot come from a sound charstring.
      if (again != n || again + kEndMargin > w->size) RaiseInvalidFont();
    }
    *out = n;
    return static_cast<const uint8_t*>(w->data);
  }
  // At least one byte must remain after the leading ones: with lenIV 4, a length of 4 raises and a
  // length of 10 needs room for 6.
  if (uint32_t(lenIV) >= length) RaiseInvalidFont();
  SizeRecordBuffer(w, i, length - uint32_t(lenIV));
  *out = DecryptCharstring(data, length, static_cast<uint8_t*>(w->data), lenIV);
  return static_cast<const uint8_t*>(w->data);
}

// The compact lookup of FontTypes 5 and 6: a block over the glyph's bytes,
// a procedure in proc, or nothing.
FontDataBlock* CompactLookup(const PSObject& font, int32_t fontType, const PSObject& name, PSObject* proc,
                             const Type1FontDescription* d) {
  *proc = MakeNull();
  PSObject strings, value, offsets, data, data2;
  // Null with proc also null tells the caller that the glyph is missing, which
  // BuildCompactType1Glyph answers with .notdef; malformed data raises instead.
  if (!FindInType1Dict(font, Type1Key(FName::CharStrings), &strings) || !FindInType1Dict(strings, name, &value)) return nullptr;
  if (IsArrayLike(value)) {
    *proc = value;
    return nullptr;
  }
  if (!IsType(value, PSObjectType::Integer)) RaiseInvalidFont();
  if (!FindInType1Dict(font, CompactOffsetsKey(), &offsets) || !FindInType1Dict(font, CompactDataKey(0), &data)) RaiseInvalidFont();
  // Entries of the offset table are big-endian, two bytes wide for FontType 5 and three for
  // FontType 6. The integer in CharStrings is an index into this table, not an offset itself.
  int32_t width = fontType == 5 ? 2 : 3;
  int32_t n = ObjectIntValue(value);
  uint32_t count = ObjLength(offsets) / uint32_t(width);
  if (n < 0 || uint32_t(n) >= count) RaiseInvalidFont();
  const uint8_t* table = ObjectText(offsets);
  uint32_t at = ReadBigEndian(table + uint32_t(n) * uint32_t(width), width);
  // Stored offsets are one-based so that 0 can mark an absent glyph; start and end below subtract
  // the 1 again.
  if (at == 0) return nullptr;
  uint64_t total = ObjLength(data);
  bool second = fontType == 6 && FindInType1Dict(font, CompactDataKey(1), &data2) && IsType(data2, PSObjectType::String);
  if (second) total += ObjLength(data2);
  // The glyph ends where the next glyph present begins.
  uint32_t next = 0;
  // Absent glyphs (0) and offsets not beyond this one are skipped. With entries 1, 0, 41, glyph 0
  // has at = 1 and next = 41, giving bytes 0 up to but not including 40. If no larger entry
  // follows, or the description says not to scan, the range runs to the end of the data.
  if (!(d && (d->flags & kDescNoOffsetTable)))
    for (uint32_t k = uint32_t(n) + 1; k < count && next <= at; ++k)
      next = ReadBigEndian(table + k * uint32_t(width), width);
  uint64_t end = next > at ? uint64_t(next) - 1 : total;
  uint64_t start = at - 1;
  if (end > total || start >= end) RaiseInvalidFont();
  PSObject source = data;
  // Offsets run on through both data strings as if they were joined. With strings of 100 and 50
  // bytes, a last glyph at offset 121 has start 120 and end 150, which become 20 and 50 in the
  // second string.
  if (second && start >= ObjLength(data)) {
    start -= ObjLength(data);
    end -= ObjLength(data);
    source = data2;
  } else if (end > ObjLength(data)) {
    // A range that starts in the first string is cut at its end and is not continued into the
    // second, since the read below takes one source.
    end = ObjLength(data);
  }
  return ReadFontDataRange(MakeNull(), source, uint32_t(start), uint32_t(end - start));
}

// The Type 1 charstring of a glyph name for a component: null when missing.
FontDataBlock* CharStringOfName(const PSObject& font, const PSObject& name) {
  PSObject strings, value, file;
  if (!FindInType1Dict(font, Type1Key(FName::CharStrings), &strings) || !FindInType1Dict(strings, name, &value)) return nullptr;
  if (IsType(value, PSObjectType::String)) return NewFontDataBlock(ObjLength(value), ObjectText(value));
  // An integer is a position in the font file, which can be read only through the font's font-file
  // record.
  if (IsType(value, PSObjectType::Integer)) {
    if (!FindInType1Dict(font, FontFileRecordKey(), &file)) RaiseInvalidFont();
    return GetFontFileBlock(file, uint32_t(ObjectIntValue(value)), 0);
  }
  // Anything else, a glyph procedure included, has no charstring bytes to decode and cannot serve
  // as a component.
  RaiseInvalidFont();
}

// The codes of a seac are defined against StandardEncoding, whatever encoding the font itself has.
void StandardEncoding(PSObject* out) {
  PSObject sd;
  GetSystemDict(&sd);
  if (!DictFindNoCheck(sd, Type1Key(FName::StandardEncoding), out) || !IsArrayLike(*out)) RaiseInvalidFont();
}

struct OtherSubrRun {
  PSObject proc;
  Type1BuildRecord* record;
};

// Runs one OtherSubrs procedure with internaldict and, above it, the font on the dictionary stack,
// and with the glyph's matrix as the CTM. Both dictionaries and the graphics state are put back on
// success and on failure.
void RunOtherSubrBody(const OtherSubrRun& run) {
  PSObject internal, font;
  GetInternalDict(&internal);
  GetGlyphFontObject(&run.record->build.glyph, &font);
  BeginDict(internal);
  BeginDict(font);
  // Taken before GSave, so restoring to this depth also undoes any gsave the procedure left open,
  // which a single grestore would not.
  int32_t depth = g_gstateChain->depth;
  RunGuarded(
      [&] {
        GSave();
        Matrix m;
        FloatPoint offset;
        GlyphBuildRecord& b = run.record->build;
        ComputeGlyphMatrix(b.glyph.font, b.glyph.readyFont, b.component, &m, &offset);
        SetCTM(&m);
        RunGlyphProcedureObject(run.proc);
        RestoreGStateFrame(depth);
      },
      [&] {
        RestoreGStateFrame(depth);
        EndDict();
        EndDict();
      });
  EndDict();
  EndDict();
}

// Subrs of two Private dictionaries alike: both absent, or of equal lengths entry by entry.
bool SubrsAlike(const PSObject& a, const PSObject& b) {
  // Only types and lengths are compared, not the contents of the entries, which keeps the test
  // cheap while a whole font directory is searched.
  PSObject sa, sb;
  bool hasA = FindInType1Dict(a, Type1Key(FName::Subrs), &sa) && IsArrayLike(sa);
  bool hasB = FindInType1Dict(b, Type1Key(FName::Subrs), &sb) && IsArrayLike(sb);
  if (hasA != hasB) return false;
  if (!hasA) return true;
  if (ObjLength(sa) != ObjLength(sb)) return false;
  for (uint32_t i = 0; i < ObjLength(sa); ++i) {
    PSObject ea, eb;
    ArrayGet(sa, i, &ea);
    ArrayGet(sb, i, &eb);
    if (ObjType(ea) != ObjType(eb) || ObjLength(ea) != ObjLength(eb)) return false;
  }
  return true;
}

// The caller fills in strings and priv as what to look for; MatchFontFile fills in record and
// found.
struct FontFileSearch {
  PSObject strings, priv, record;
  bool found;
};

int32_t MatchFontFile(const PSObject&, const PSObject& other, void* data) {
  auto* search = static_cast<FontFileSearch*>(data);
  PSObject strings, priv, record;
  // CharStrings must be the very same dictionary, not one with equal entries, because its integers
  // have meaning only for the font file they were made for.
  if (!IsType(other, PSObjectType::Dictionary) || !FindInType1Dict(other, FontFileRecordKey(), &record) ||
      !FindInType1Dict(other, Type1Key(FName::CharStrings), &strings) || strings.value != search->strings.value ||
      !FindInType1Dict(other, Type1Key(FName::Private), &priv) || !SubrsAlike(priv, search->priv))
    return 0;
  search->record = record;
  search->found = true;
  return 1;
}

// A font whose charstrings are in a font file it does not name: the font
// with the same CharStrings and alike Subrs lends its font-file record.
bool TakeOverFontFile(const PSObject& font, const PSObject& strings, const PSObject& priv) {
  FontFileSearch search{strings, priv, MakeNull(), false};
  PSObject sd, directory;
  GetSystemDict(&sd);
  // In global allocation mode the local FontDirectory is left out: PostScript does not let a
  // global object refer to a local one, and the record found is stored into the font.
  if (!AllocIsGlobal() && DictFindNoCheck(sd, Type1Key(FName::FontDirectory), &directory) &&
      IsType(directory, PSObjectType::Dictionary))
    DictEnumerate(directory, MatchFontFile, &search);
  if (!search.found && DictFindNoCheck(sd, Type1Key(FName::GlobalFontDirectory), &directory) &&
      IsType(directory, PSObjectType::Dictionary))
    DictEnumerate(directory, MatchFontFile, &search);
  // Storing the record in the font lets BuildType1Glyph and CharStringOfName find it later without
  // another search.
  if (search.found) DictStore(font, FontFileRecordKey(), search.record);
  return search.found;
}

}  // namespace

// Decrypts until the operator that ends the charstring and returns the number of plain bytes,
// without the lenIV leading ones. The count can exceed what out holds. The bytes are complete only
// if the count plus kEndMargin is at most room; otherwise the caller must supply more room and
// call again.
uint32_t DecryptToEnd(const uint8_t* data, uint32_t length, uint8_t* out, uint32_t room, int32_t lenIV) {
  if (lenIV < 0 || uint32_t(lenIV) >= length) RaiseInvalidFont();
  uint16_t r = kCharstringKey;
  auto next = [&](uint32_t i) {
    uint8_t c = data[i];
    uint8_t plain = uint8_t(c ^ (r >> 8));
    // The key for the next byte depends on the cipher byte just read, so bytes must be decrypted
    // in order and none left out.
    r = uint16_t((c + r) * 52845u + 22719u);
    return plain;
  };
  uint32_t i = 0;
  // The leading bytes are discarded, but they still have to pass through the cipher to bring the
  // key to the right state.
  for (; i < uint32_t(lenIV); ++i) next(i);
  uint32_t n = 0;
  uint32_t usable = room > kEndMargin ? room - kEndMargin : 0;
  auto put = [&](uint8_t b) {
    if (n >= kMaxCharstring) RaiseInvalidFont();
    // Past the usable room, writing wraps to the start while n goes on counting, so nothing lands
    // outside the buffer and the size is still measured. With room 512, 507 bytes fit and byte 508
    // overwrites the first.
    if (usable) out[n % usable] = b;
    ++n;
  };
  auto take = [&]() {
    if (i >= length) RaiseInvalidFont();
    uint8_t b = next(i++);
    put(b);
    return b;
  };
  for (;;) {
    uint8_t v = take();
    // Number operands are consumed whole so that their bytes are not taken for operators: 255 is
    // followed by four bytes, 247 to 254 by one. In the pair 247, 14 the 14 belongs to a number
    // and does not end the charstring.
    if (v >= 255) {
      for (int k = 0; k < 4; ++k) take();
    } else if (v >= 247) {
      take();
    } else if (v == 12) {
      // After the escape byte 12, a 6 is seac, which finishes a glyph just as endchar (14) does;
      // return (11) ends a subroutine. Data that runs out before any of these raises in take.
      if (take() == 6) break;
    } else if (v == 11 || v == 14) {
      break;
    }
  }
  return n;
}

FontProgramCallbacks* Type1Callbacks() { return &g_type1Callbacks; }
void* SharedType1Buffer(uint32_t i) { return i < kType1Buffers ? g_shared[i] : nullptr; }

// Checks a font dictionary for FontTypes 1, 4, 5 and 6. SetCheckedEntry records the entry under
// test before most of the checks, and the record is cleared only at the end, so after a raise it
// still tells which entry was being checked.
int32_t CheckType1Font(FontTechnology* t, const PSObject& font, int32_t) {
  PSObject v, priv, strings;
  if (DictFindNoCheck(font, Type1Key(FName::PaintType), &v)) {
    SetCheckedEntry(Type1Key(FName::PaintType), v);
    if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
    if (ObjectIntValue(v) < 0 || ObjectIntValue(v) > 3) RaiseRangeCheck();
  }
  SetCheckedEntry(Type1Key(FName::Private), MakeNull());
  if (!DictFindNoCheck(font, Type1Key(FName::Private), &priv) || !IsType(priv, PSObjectType::Dictionary)) RaiseTypeCheck();
  if (t && t->key == 4) {
    // FontType 4 glyphs come from BuildChar; CharStrings is optional.
    if (!DictFindNoCheck(font, Type1Key(FName::BuildChar), &v)) RaiseUndefined();
    CheckProcedure(v);
  } else {
    SetCheckedEntry(Type1Key(FName::CharStrings), MakeNull());
    if (!DictFindNoCheck(font, Type1Key(FName::CharStrings), &strings)) RaiseUndefined();
    if (!IsType(strings, PSObjectType::Dictionary)) RaiseTypeCheck();
    // A .notdef entry is demanded here because it is the fallback when a requested glyph is
    // missing. It may be an offset or index, a charstring or a procedure.
    if (!DictFindNoCheck(strings, Type1Key(FName::notdef), &v)) RaiseUndefined();
    if (!IsType(v, PSObjectType::Integer) && !IsType(v, PSObjectType::String) && !IsArrayLike(v)) RaiseTypeCheck();
    // An integer .notdef in a FontType 1 font means the charstrings lie in a font file, so the
    // font needs a font-file record, its own or one borrowed from a matching font. The lookup
    // overwrites v, which no longer holds .notdef afterwards.
    if (t && t->key == 1 && IsType(v, PSObjectType::Integer) && !DictFindNoCheck(font, FontFileRecordKey(), &v) &&
        !TakeOverFontFile(font, strings, priv))
      RaiseInvalidFont();
  }
  if (DictFindNoCheck(font, Type1Key(FName::CDevProc), &v)) {
    SetCheckedEntry(Type1Key(FName::CDevProc), v);
    if (!IsArrayLike(v) || !IsExecutable(v)) RaiseTypeCheck();
  }
  for (FName k : {FName::Metrics, FName::Metrics2})
    if (DictFindNoCheck(font, Type1Key(k), &v) && !IsType(v, PSObjectType::Dictionary)) {
      SetCheckedEntry(Type1Key(k), v);
      RaiseTypeCheck();
    }
  for (FName k : {FName::StemSnapH, FName::StemSnapV}) {
    if (!DictFindNoCheck(priv, Type1Key(k), &v)) continue;
    SetCheckedEntry(Type1Key(k), v);
    if (!IsArrayLike(v)) RaiseTypeCheck();
    if (ObjLength(v) > 12) RaiseRangeCheck();
    float last = 0;
    for (uint32_t i = 0; i < ObjLength(v); ++i) {
      PSObject e;
      ArrayGet(v, i, &e);
      if (!IsNumber(e)) RaiseTypeCheck();
      // Values must rise strictly, so [80 80] is refused. The first value has nothing before it
      // and is free, which is why i > 0 is tested.
      if (i > 0 && NumberValue(e) <= last) RaiseInvalidFont();
      last = NumberValue(e);
    }
  }
  if (DictFindNoCheck(priv, Type1Key(FName::BlueValues), &v)) {
    SetCheckedEntry(Type1Key(FName::BlueValues), v);
    if (!IsArrayLike(v)) RaiseTypeCheck();
    // The values are pairs of a lower and an upper edge, so an odd count is refused. [-15 0 700
    // 715] passes and [0 -15] does not; a pair of equal edges is allowed.
    if (ObjLength(v) & 1) RaiseRangeCheck();
    for (uint32_t i = 0; i < ObjLength(v); i += 2) {
      PSObject lo, hi;
      ArrayGet(v, i, &lo);
      ArrayGet(v, i + 1, &hi);
      if (!IsNumber(lo) || !IsNumber(hi)) RaiseTypeCheck();
      if (NumberValue(hi) < NumberValue(lo)) RaiseInvalidFont();
    }
  }
  ClearCheckedEntry();
  return 0;
}

// Adds to the Type 1 checks the strings that CompactLookup reads: the offset table and the first
// data string must exist, while the second may be absent.
int32_t CheckCompactType1Font(FontTechnology* t, const PSObject& font, int32_t key) {
  CheckType1Font(t, font, key);
  PSObject v;
  if (!DictFindNoCheck(font, CompactOffsetsKey(), &v)) RaiseUndefined();
  if (!IsType(v, PSObjectType::String)) RaiseTypeCheck();
  if (!DictFindNoCheck(font, CompactDataKey(0), &v)) RaiseUndefined();
  if (!IsType(v, PSObjectType::String)) RaiseTypeCheck();
  if (DictFindNoCheck(font, CompactDataKey(1), &v) && !IsType(v, PSObjectType::String)) RaiseTypeCheck();
  return 0;
}

int32_t CheckCIDFontType0(FontTechnology*, const PSObject& font, int32_t) {
  CheckCIDFontDict(font);
  PSObject v;
  for (FName k : {FName::CIDCount, FName::CIDMapOffset}) {
    if (!DictFindNoCheck(font, Type1Key(k), &v)) RaiseUndefined();
    if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  }
  for (FName k : {FName::FDBytes, FName::GDBytes}) {
    if (!DictFindNoCheck(font, Type1Key(k), &v)) RaiseUndefined();
    if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
    if (ObjectIntValue(v) < 0 || ObjectIntValue(v) > 4) RaiseRangeCheck();
  }
  // Presence is all that is required of GlyphData; its type is not examined here.
  if (!DictFindNoCheck(font, Type1Key(FName::GlyphData), &v)) RaiseUndefined();
  if (DictFindNoCheck(font, Type1Key(FName::PaintType), &v) && !IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  PSObject fds;
  if (!DictFindNoCheck(font, Type1Key(FName::FDArray), &fds)) RaiseUndefined();
  if (!IsArrayLike(fds)) RaiseTypeCheck();
  // The members of FDArray do not go through CheckType1Font: they supply Private and FontMatrix
  // for the CID font's glyphs and need no CharStrings of their own.
  for (uint32_t i = 0; i < ObjLength(fds); ++i) {
    PSObject fd, e;
    ArrayGet(fds, i, &fd);
    if (!IsType(fd, PSObjectType::Dictionary)) RaiseTypeCheck();
    if (!DictFindNoCheck(fd, Type1Key(FName::FontType), &e)) RaiseUndefined();
    if (!IsType(e, PSObjectType::Integer) || ObjectIntValue(e) != 1) RaiseTypeCheck();
    if (DictFindNoCheck(fd, Type1Key(FName::PaintType), &e)) {
      if (!IsType(e, PSObjectType::Integer)) RaiseTypeCheck();
      if (ObjectIntValue(e) < 0 || ObjectIntValue(e) > 3) RaiseRangeCheck();
    }
    if (!DictFindNoCheck(fd, Type1Key(FName::Private), &e)) RaiseUndefined();
    if (!IsType(e, PSObjectType::Dictionary)) RaiseTypeCheck();
    if (!DictFindNoCheck(fd, Type1Key(FName::FontMatrix), &e)) RaiseUndefined();
    if (!IsArrayLike(e)) RaiseTypeCheck();
  }
  if (DictFindNoCheck(font, Type1Key(FName::GlyphDirectory), &v) && !IsArrayLike(v) &&
      !IsType(v, PSObjectType::Dictionary))
    RaiseTypeCheck();
  return 0;
}

void BuildType1Glyph(FontTechnology*, GlyphRef* g) {
  PSObject value, font, priv, file;
  GlyphRef substitute{};
  // The lookup may settle on another glyph, described in substitute. The font object, procedure
  // and build below must therefore come from used and not from g.
  GlyphRef* used = LookupCharString(g, &value, &substitute);
  GetGlyphFontObject(used, &font);
  FontDataBlock* block = nullptr;
  if (IsType(value, PSObjectType::String)) {
    block = NewFontDataBlock(ObjLength(value), ObjectText(value));
  } else if (IsType(value, PSObjectType::Integer)) {
    if (!FindInType1Dict(font, FontFileRecordKey(), &file)) RaiseInvalidFont();
    block = GetFontFileBlock(file, uint32_t(ObjectIntValue(value)), 0);
  } else if (IsArrayLike(value)) {
    return RunGlyphProc(used, value);
  } else {
    RaiseInvalidFont();
  }
  if (!FindInType1Dict(font, Type1Key(FName::Private), &priv)) {
    // No build record holds the block yet, so it has to be released here before raising.
    ReleaseFontFileBlock(block);
    RaiseInvalidFont();
  }
  LaunchType1Build(used, 0, block, priv);
}

void BuildCompactType1Glyph(FontTechnology* t, GlyphRef* g) {
  // Compact fonts are looked up by glyph name in CharStrings, so a glyph selected in any other way
  // cannot be resolved.
  if (!SelectsByName(g->key)) RaiseInvalidFont();
  PSObject font, name, proc, priv;
  GetGlyphFontObject(g, &font);
  GetGlyphKeyObject(g, &name);
  GlyphRef notdef = *g;
  GlyphRef* used = g;
  FontDataBlock* block = CompactLookup(font, t->key, name, &proc, nullptr);
  // Neither a block nor a procedure means the glyph is missing, and .notdef is built instead. The
  // replacement key carries the name index above the low eight bits and keeps those bits from the
  // original key.
  if (!block && !IsArrayLike(proc)) {
    notdef.code = kGlyphCodeSubstitute;
    notdef.key = ((kKeyByName + GetNameIndex(7, reinterpret_cast<const uint8_t*>(".notdef"), true)) << 8) |
                 (g->key & 0xFF);
    used = &notdef;
    block = CompactLookup(font, t->key, Type1Key(FName::notdef), &proc, nullptr);
    if (!block && !IsArrayLike(proc)) RaiseInvalidFont();
  }
  if (!block) return RunGlyphProc(used, proc);
  if (!FindInType1Dict(font, Type1Key(FName::Private), &priv)) {
    ReleaseFontFileBlock(block);
    RaiseInvalidFont();
  }
  LaunchType1Build(used, 0, block, priv);
}

// FontType 4: the font's BuildChar hands its charstring over through the charstring-run operator.
struct BuildCharRun {
  PSObject font, proc;
  int32_t code;
};

// Leaves the font and the character code on the operand stack, the code on top, as BuildChar
// expects them.
void RunBuildChar(void* data) {
  auto* run = static_cast<BuildCharRun*>(data);
  PushOperand(run->font);
  PushInteger(run->code);
  RunGlyphProcedureObject(run->proc);
}

void BuildType4Glyph(FontTechnology*, GlyphRef* g) {
  BuildCharRun run{MakeNull(), MakeNull(), g->code & 0xFF};
  GetGlyphFontObject(g, &run.font);
  if (!FindInType1Dict(run.font, Type1Key(FName::BuildChar), &run.proc)) RaiseInvalidFont();
  // A negative code means the glyph was not reached through a character code. BuildChar needs one,
  // so the encoding is searched backwards for a code that gives the glyph's name; if there is none
  // the glyph cannot be built.
  if (g->code < 0) {
    EncodingEntry* e = g->font->encoding;
    uint32_t selector = GlyphSelector(g);
    run.code = e && selector >= kKeyByName ? FindCodeOfName(uint16_t(selector - kKeyByName), e) : -1;
    if (run.code < 0) RaiseInvalidFont();
  }
  RunGlyphWithFont(g, RunBuildChar, &run);
}

// Readies a record for the engine by decoding the main charstring into buffer 0 and making the
// program that points at it. ReleaseGlyphProgram undoes this when the build finishes.
void PrepareGlyphProgram(FontTechnology*, void* record) {
  auto* r = static_cast<Type1BuildRecord*>(record);
  const Type1FontDescription* d = DescriptionOf(r);
  if (!d || !r->main) RaiseInvalidFont();
  // Weights changed since the instance was made go to the engine first.
  FontInstance* i = r->build.instance;
  FontEngineProcs* e = r->build.technology->engine;
  if (d->weightGeneration && d->weightCount && i->engineInstance && e && e->setDesignWeights)
    e->setDesignWeights(d->weights, int32_t(d->weightCount), i->engineInstance);
  uint32_t length = 0;
  const uint8_t* plain = DecodeInto(r, 0, r->main->data, r->main->length, &length);
  // The description's program is copied, and the charstring fields are set in the copy, so the
  // description stays free of per-glyph data. build.program then points into the record itself,
  // which must stay in place during the build.
  r->program = d->program;
  r->program.charString = plain;
  r->program.charStringLength = length;
  r->length = length;
  r->build.program = &r->program;
}

// Returns the buffers to the defaults and gives up the glyph's data blocks. Codes go back to -1
// because FetchSeacComponent reads a negative code as a free slot; a stale code would match a
// later request and hand out an old charstring.
void ReleaseGlyphProgram(FontTechnology*, void* record) {
  auto* r = static_cast<Type1BuildRecord*>(record);
  for (uint32_t i = 0; i < kType1Buffers; ++i) {
    WorkBuffer* w = &r->buffers[i];
    if (w->data && w->data != g_shared[i]) DefaultFree(w->data);
    w->data = g_shared[i];
    w->size = kType1BufferSize;
  }
  for (uint32_t k = 0; k < 2; ++k) {
    r->componentCodes[k] = -1;
    r->componentCharstrings[k] = nullptr;
    ReleaseFontFileBlock(r->components[k]);
    r->components[k] = nullptr;
  }
  ReleaseFontFileBlock(r->main);
  r->main = nullptr;
}

int32_t CallOtherSubr(int32_t count, void* operands, void* client) {
  (void)client;
  if (count < 1 || !operands) return 1;
  Type1BuildRecord* r = CurrentRecord();
  const Type1FontDescription* d = r ? DescriptionOf(r) : nullptr;
  auto* area = static_cast<Fixed*>(operands);
  int32_t n = count - 1;
  // The topmost operand is the number of the procedure in 16.16 fixed point, so the shift takes
  // its whole part; the n operands below it are the arguments. An unknown number leaves the
  // operands as they are and still returns 1.
  int32_t m = area[n] >> 16;
  if (!d || !IsArrayLike(d->otherSubrs) || m < 0 || uint32_t(m) >= ObjLength(d->otherSubrs)) return 1;
  OtherSubrRun run{MakeNull(), r};
  ArrayGet(d->otherSubrs, uint32_t(m), &run.proc);
  uint32_t depth = StackDepth(g_operandStack);
  // The mark separates the procedure's results from whatever was on the stack, so they can be
  // counted afterwards.
  PushOperand(MakeMark());
  // Pushed from last to first, so area[0] ends on top. Results are popped into area[0] upwards,
  // and a procedure that does nothing thus leaves the operands unchanged.
  for (int32_t k = n - 1; k >= 0; --k) PushReal(FixedToFloat(area[k]));
  RunGuarded([&] { RunOtherSubrBody(run); }, [&] { SetStackDepth(g_operandStack, depth); });
  uint32_t results = CountToMark(g_operandStack);
  // Results overwrite the arguments in place, so there may be no more of them than there were
  // arguments: three arguments allow up to three results.
  if (results > uint32_t(n)) {
    SetStackDepth(g_operandStack, depth);
    RaiseInvalidFont();
  }
  for (uint32_t k = 0; k < results; ++k) {
    PSObject o = PopOperand();
    if (!IsNumber(o)) {
      SetStackDepth(g_operandStack, depth);
      RaiseTypeCheck();
    }
    area[k] = FloatToFixed(NumberValue(o));
  }
  PopOperand();
  return 1;
}

const uint8_t* FetchSeacComponent(int32_t kind, int32_t code, uint32_t* length, void*) {
  Type1BuildRecord* r = CurrentRecord();
  if (kind != 2 || !r || !r->build.glyph.readyFont || r->build.glyph.readyFont->kind != 1) RaiseInvalidFont();
  PSObject encoding, name, font;
  StandardEncoding(&encoding);
  if (code < 0 || uint32_t(code) >= ObjLength(encoding)) RaiseInvalidFont();
  // A component that is already decoded is returned again, for instance when base and accent have
  // the same code. Empty slots hold -1 and cannot match, as code was checked to be non-negative.
  for (uint32_t k = 0; k < 2; ++k)
    if (r->componentCodes[k] == code) {
      *length = r->componentLengths[k];
      return r->componentCharstrings[k];
    }
  uint32_t slot = r->componentCodes[0] < 0 ? 0 : r->componentCodes[1] < 0 ? 1 : 2;
  // A glyph has a base and an accent: a third code is a malformed font.
  if (slot == 2) RaiseInvalidFont();
  ArrayGet(encoding, uint32_t(code), &name);
  GetGlyphFontObject(&r->build.glyph, &font);
  int32_t fontType = r->build.technology->key;
  FontDataBlock* block = nullptr;
  if (fontType == 1) {
    block = CharStringOfName(font, name);
  } else if (fontType == 5 || fontType == 6) {
    PSObject proc;
    block = CompactLookup(font, fontType, name, &proc, DescriptionOf(r));
    if (IsArrayLike(proc)) RaiseInvalidFont();
  } else if (fontType == 4) {
    PSObject proc, got = MakeNull();
    if (!FindInType1Dict(font, Type1Key(FName::BuildChar), &proc)) RaiseInvalidFont();
    MadeFont* made = r->build.glyph.font;
    uint16_t index = 0;
    const NameRecord* nr = NameOf(name);
    // BuildChar takes a code in the font's own encoding, not the StandardEncoding code of the
    // seac, so the translation goes through the glyph's name, with .notdef as the second try.
    if (nr) index = GetNameIndex(NameLength(nr), NameText(nr), true);
    int32_t c = made && made->encoding ? FindCodeOfName(index, made->encoding) : -1;
    if (c < 0 && made && made->encoding)
      c = FindCodeOfName(GetNameIndex(7, reinterpret_cast<const uint8_t*>(".notdef"), true), made->encoding);
    if (c < 0) RaiseInvalidFont();
    // waiting tells where the charstring is to be delivered while BuildChar runs. It points at a
    // local variable, so it is cleared on success and on failure alike.
    r->waiting = &got;
    RunGuarded(
        [&] {
          PushOperand(font);
          PushInteger(c);
          RunGlyphProcedureObject(proc);
        },
        [&] { r->waiting = nullptr; });
    r->waiting = nullptr;
    if (!IsType(got, PSObjectType::String)) return nullptr;
    // The bytes are copied into storage of the block's own, so that they no longer depend on the
    // PostScript string BuildChar produced.
    block = NewFontDataBlock(ObjLength(got), nullptr);
    if (block->length) std::memcpy(const_cast<uint8_t*>(block->data), ObjectText(got), block->length);
  } else {
    RaiseInvalidFont();
  }
  if (!block) return nullptr;
  // Stored before decoding, so that ReleaseGlyphProgram can release the block if DecodeInto
  // raises. The code is set only after decoding, so a slot that failed is not taken for a finished
  // component.
  r->components[slot] = block;
  uint32_t plain = 0;
  // Buffer 0 holds the main charstring, which the engine is still reading, so the components use
  // buffers 1 and 2.
  const uint8_t* bytes = DecodeInto(r, slot + 1, block->data, block->length, &plain);
  r->componentCodes[slot] = code;
  r->componentCharstrings[slot] = bytes;
  r->componentLengths[slot] = plain;
  *length = plain;
  return bytes;
}

void RegisterType1Fonts(FontEngineProcs* engine) {
  g_type1Callbacks = FontProgramCallbacks{};
  g_type1Callbacks.otherSubrs = CallOtherSubr;
  g_type1Callbacks.growBuffer = GrowType1Buffer;
  g_type1Callbacks.fault = EngineFault;
  g_type1Callbacks.allocate = EngineAlloc;
  g_type1Callbacks.resize = EngineResize;
  g_type1Callbacks.free = EngineFree;
  g_type1Callbacks.fetch = FetchSeacComponent;
  // FontTypes 5 and 6 share their procedures and are told apart by the technology's key when a
  // glyph is looked up. Key 9 is the FontType of CIDFontType 0 fonts.
  struct Kind {
    int32_t key;
    CheckFontProc check;
    BuildGlyphProc build;
  } kinds[] = {{1, CheckType1Font, BuildType1Glyph},
               {4, CheckType1Font, BuildType4Glyph},
               {5, CheckCompactType1Font, BuildCompactType1Glyph},
               {6, CheckCompactType1Font, BuildCompactType1Glyph},
               {9, CheckCIDFontType0, BuildCIDFontType0Glyph}};
  for (const Kind& k : kinds) {
    FontTechnology* t = NewFontTechnology(k.key, 0);
    t->checkFont = k.check;
    t->buildGlyph = k.build;
    // DescribeType1Font is also the mark by which CurrentRecord recognises these technologies, so
    // the five must keep the same one.
    t->describeFont = DescribeType1Font;
    t->releaseDescription = ReleaseTechDescription;
    t->spare = Type1NoOp;
    t->prepareBuild = PrepareGlyphProgram;
    t->finishBuild = ReleaseGlyphProgram;
    t->engine = engine;
    t->callbacks = &g_type1Callbacks;
    t->unitScale = 1000.0f;
    t->buildRecordSize = sizeof(Type1BuildRecord);
  }
  // These must exist before the first glyph is built, because SizeRecordBuffer falls back on them
  // without testing for null.
  for (void*& b : g_shared) {
    b = DefaultAllocZeroed(kType1BufferSize);
    if (!b) RaiseLimitCheck();
  }
  InitDescriptionHeap();
}
