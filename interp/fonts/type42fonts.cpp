// The Type 42 and CIDFontType 2 font technologies: their checks, glyph selection, and the sfnt bytes the TrueType engine reads.
#include "interp/fonts/type42fonts.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/entries.h"
#include "interp/fonts/cidglyphs.h"
#include "interp/fonts/fontfiles.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showops.h"
#include "interp/fonts/technologies.h"
#include "interp/memory/heaps.h"
#include "interp/names.h"
#include "interp/stream/format.h"
#include "interp/vm/vm.h"

namespace {

// PrepareResult hands the shared WorkBuffer array to the engine as TrueTypeBuffer, and
// GrowType42Buffer casts an engine descriptor back. Both casts depend on the two types agreeing in
// total size and in where the size field sits, so a change to either type must be mirrored in the
// other.
static_assert(sizeof(TrueTypeBuffer) == sizeof(WorkBuffer) &&
              offsetof(TrueTypeBuffer, size) == offsetof(WorkBuffer, size));

// Filled in by RegisterType42Fonts and shared by address between both technologies and
// TrueTypeCallbacks, so it has to stay at one place for the life of the program.
FontProgramCallbacks g_type42Callbacks;
// The engine as the build machinery calls it: its glyph argument is the
// build record, whose selector and result the TrueType slots take.
FontEngineProcs g_engine;
// The engine's own table, which the glue procedures call through. It is kept as a pointer, so the
// table given to RegisterType42Fonts must outlive the fonts.
FontEngineProcs* g_trueType = nullptr;

PSObject Type42Key(FName n) { return FontName(n); }

// Answers false for an object that is not a dictionary, so callers can chain lookups without
// testing the container first.
bool FindInType42Dict(const PSObject& dict, const PSObject& key, PSObject* out) {
  return IsType(dict, PSObjectType::Dictionary) && DictFindNoCheck(dict, key, out);
}

int32_t GrowType42Buffer(void* descriptor, uint32_t bytes, int32_t keep) {
  return GrowWorkBuffer(static_cast<WorkBuffer*>(descriptor), bytes, keep);
}

// --- the build record between the build machinery and the engine ----------------------------

// The metrics override goes in as the engine's metrics kind.
void PrepareResult(TrueTypeBuildRecord* r) {
  TrueTypeGlyphResult& x = r->result;
  const CharMetrics& m = r->build.metrics;
  x.buffers = reinterpret_cast<TrueTypeBuffer*>(WorkingBuffers());
  // The engine's kinds are 1 for the width, 2 for width and side bearing, 4 for all values, and 0
  // for no override.
  x.metricsKind = m.overrideKind == kOverrideWidth             ? 1
                  : m.overrideKind == kOverrideSidebearingWidth ? 2
                  : m.overrideKind == kOverrideAll              ? 4
                                                                : 0;
  x.advance = FixedPoint{m.wx, m.wy};
  x.sideBearing = FixedPoint{m.sbx, m.sby};
}

// Copies the engine's answer back into the build record. The box is optional because the metrics
// slot does not deliver one here: with box false the record's earlier box stays as it was.
void TakeResult(TrueTypeBuildRecord* r, bool box) {
  r->build.metrics.wx = r->result.advance.x;
  r->build.metrics.wy = r->result.advance.y;
  r->build.metrics.sbx = r->result.sideBearing.x;
  r->build.metrics.sby = r->result.sideBearing.y;
  if (box)
    for (int k = 0; k < 4; ++k) r->build.box[k] = r->result.box[k];
}

int32_t GlueMetrics(void* instance, FontProgramCallbacks* callbacks, void* glyph, void*, void* client) {
  auto* r = static_cast<TrueTypeBuildRecord*>(glyph);
  PrepareResult(r);
  // The engine writes its answer over r->result, so the requested override is copied before the
  // call and laid over the font's values afterwards.
  const TrueTypeGlyphResult asked = r->result;
  int32_t answer = g_trueType->buildMetrics(instance, callbacks, &r->selector, &r->result, client);
  // A failed call leaves the build record's metrics untouched.
  if (answer != 0) return answer;
  // The metrics slot gives the font's values: a Metrics entry replaces them
  // as an outline build's metrics kind does.
  if (asked.metricsKind != 0) {
    // With kind 2, wx 600 and sbx 50, the x advance becomes 600 and the x side bearing 50, while
    // both y values stay the font's. Kind 1 replaces just the x advance; kind 4 replaces both
    // coordinates of both values.
    r->result.advance = FixedPoint{asked.advance.x, asked.metricsKind == 4 ? asked.advance.y : r->result.advance.y};
    if (asked.metricsKind != 1)
      r->result.sideBearing =
          FixedPoint{asked.sideBearing.x, asked.metricsKind == 4 ? asked.sideBearing.y : r->result.sideBearing.y};
  }
  TakeResult(r, false);
  return answer;
}

// A glyph whose program failed was built without its hints: said once per build.
void WarnIfUnhinted(TrueTypeBuildRecord* r) {
  if (!r->result.unhinted) return;
  // The room beyond kMaxNameLength covers the leading slash and the terminator, or the digits when
  // the glyph is chosen by number.
  char glyph[kMaxNameLength + 16] = "";
  char font[kMaxNameLength + 1] = "";
  PSObject key, name;
  GetGlyphKeyObject(&r->build.glyph, &key);
  if (ObjType(key) == PSObjectType::Name) {
    const NameRecord* n = NameOf(key);
    glyph[0] = '/';
    // The length is taken from the name record and the terminator is written separately, so the
    // name's text need not end in a zero.
    std::memcpy(glyph + 1, NameText(n), NameLength(n));
    glyph[1 + NameLength(n)] = 0;
  } else if (ObjType(key) == PSObjectType::Integer) {
    SPrintf(glyph, sizeof glyph, "%d", ObjectIntValue(key));
  }
  MadeFont* made = r->build.glyph.font;
  // The made font's own dictionary is preferred; when that is not a dictionary, the root font of
  // its key is asked for the name instead.
  PSObject dict = made ? (IsType(made->madeDict, PSObjectType::Dictionary) ? made->madeDict : made->key.root) : PSObject{};
  // CIDFontName is tried when there is no FontName. If the entry found is not a name object, the
  // font text stays empty and the message is printed all the same.
  if ((FindInType42Dict(dict, Type42Key(FName::FontName), &name) || FindInType42Dict(dict, Type42Key(FName::CIDFontName), &name)) &&
      ObjType(name) == PSObjectType::Name) {
    const NameRecord* n = NameOf(name);
    std::memcpy(font, NameText(n), NameLength(n));
    font[NameLength(n)] = 0;
  }
  PrintMessage(SystemMessageChannel(), 1,
               "%%%%[ Warning: glyph %s of font /%s drawn without its hints: its instructions failed ]%%%%\n", glyph,
               font);
}

int32_t GlueOutline(void* instance, FontProgramCallbacks* callbacks, void* glyph, void*, const OutlineSink* sink,
                    int32_t flags, void* client) {
  auto* r = static_cast<TrueTypeBuildRecord*>(glyph);
  PrepareResult(r);
  int32_t answer = g_trueType->buildOutline(instance, callbacks, &r->selector, &r->result, sink, flags, client);
  // Metrics and box are taken over on success alone; on failure the engine's answer goes back to
  // the build machinery with the record's metrics and box unchanged.
  if (answer == 0) {
    TakeResult(r, true);
    WarnIfUnhinted(r);
  }
  return answer;
}

int32_t GlueBitmap(void* instance, FontProgramCallbacks* callbacks, void* glyph, void*, void* bitmap, void* client) {
  auto* r = static_cast<TrueTypeBuildRecord*>(glyph);
  // The same exchange as in GlueOutline: the result must be prepared before each engine call,
  // because the buffers and the override are read from it.
  PrepareResult(r);
  int32_t answer = g_trueType->buildBitmapInto(instance, callbacks, &r->selector, &r->result, bitmap, client);
  if (answer == 0) {
    TakeResult(r, true);
    WarnIfUnhinted(r);
  }
  return answer;
}

// --- the sfnt data ------------------------------------------------------------------------------

SfntSource* SourceOfInstance(const void* instance) {
  // Null until OpenSfntSource has stored its data in the descriptor, and null again after
  // CloseSfntSource, so callers must test the answer.
  auto* i = static_cast<const FontInstance*>(instance);
  return i && i->descriptor ? static_cast<SfntSource*>(i->descriptor->engineData) : nullptr;
}

// Takes over the caller's reference to the block. When no list node can be allocated the block is
// released before the raise, since nothing else would know of it.
void Hold(SfntSource* s, FontDataBlock* block) {
  auto* h = static_cast<SfntHeldBlock*>(DefaultAllocZeroed(sizeof(SfntHeldBlock)));
  if (!h) {
    ReleaseFontFileBlock(block);
    RaiseLimitCheck();
  }
  h->block = block;
  h->next = s->blocks;
  s->blocks = h;
}

void ReleaseHeld(SfntSource* s) {
  while (SfntHeldBlock* h = s->blocks) {
    // The node is unlinked before its block is released, so the list head does not point at a node
    // being freed.
    s->blocks = h->next;
    ReleaseFontFileBlock(h->block);
    DefaultFree(h);
  }
  // The count also covers pointers into strings, which have no node in the list, so it is cleared
  // separately.
  s->outstanding = 0;
}

// Carries the source through the untyped client pointer of ServeSfntRange to NewCopyBlock.
struct BlockClient {
  SfntSource* source;
};

uint8_t* NewCopyBlock(uint32_t length, void* client) {
  auto* c = static_cast<BlockClient*>(client);
  FontDataBlock* block = NewFontDataBlock(length, nullptr);
  // The block joins the source's list before its bytes are filled, so a later failure still leaves
  // it where ReleaseHeld finds it.
  Hold(c->source, block);
  return const_cast<uint8_t*>(block->data);
}

// A glyph's data by GlyphDirectory; null when there is none.
const uint8_t* GlyphDirectoryBytes(SfntSource* s, SfntRequest* q) {
  // In this kind of request the offset field carries a glyph index, and the length field is an
  // output.
  int32_t index = int32_t(q->offset);
  // The first pass looks up the glyph asked for, the second the glyph of .notdef. If glyph 37 is
  // null and .notdef is 0, the second pass looks up 0; should that be null too, .notdef equals the
  // index and the answer is null.
  for (int32_t tries = 0; tries < 2; ++tries) {
    PSObject e = MakeNull();
    const PSObject& gd = s->glyphDirectory;
    if (IsType(gd, PSObjectType::Dictionary)) {
      // A key missing from a dictionary counts as a null entry and so falls back to .notdef,
      // whereas an index beyond the end of an array answers null at once.
      if (!DictFindNoCheck(gd, MakeInteger(index), &e)) e = MakeNull();
    } else if (IsArrayLike(gd)) {
      if (index < 0 || uint32_t(index) >= ObjLength(gd)) return nullptr;
      ArrayGet(gd, uint32_t(index), &e);
    } else {
      return nullptr;
    }
    if (IsType(e, PSObjectType::String)) {
      q->length = ObjLength(e);
      // The bytes belong to the string, so no block is held for them; the count alone records that
      // the engine has a reference.
      ++s->outstanding;
      static const uint8_t kEmpty = 0;
      // An empty string is a glyph without an outline. It answers a real address with length 0,
      // because null would mean that there is no data.
      return ObjLength(e) ? ObjectText(e) : &kEmpty;
    }
    if (!IsType(e, PSObjectType::Null)) return nullptr;
    // A missing glyph is drawn as the glyph of .notdef.
    PSObject strings, notdef;
    if (!FindInType42Dict(s->font, Type42Key(FName::CharStrings), &strings) || !FindInType42Dict(strings, Type42Key(FName::notdef), &notdef) ||
        !IsType(notdef, PSObjectType::Integer) || ObjectIntValue(notdef) == index)
      return nullptr;
    index = ObjectIntValue(notdef);
  }
  return nullptr;
}

const uint8_t* RangeBytes(SfntSource* s, SfntRequest* q) {
  // The sum is made in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits
  // and pass the test.
  if (uint64_t(q->offset) + q->length > s->total) return nullptr;
  const uint8_t* p = nullptr;
  // An sfnts array leaves fontFile null, so this path is for fonts whose sfnts entry is an integer
  // and whose bytes come from the font file.
  if (s->stringCount == 0 && !IsType(s->fontFile, PSObjectType::Null)) {
    FontDataBlock* block = GetFontFileBlock(s->fontFile, q->offset, q->length);
    // A block shorter than the request is refused whole. It is not in the list yet, so it must be
    // released here.
    if (block->length < q->length) {
      ReleaseFontFileBlock(block);
      return nullptr;
    }
    Hold(s, block);
    p = block->data;
  } else {
    BlockClient client{s};
    // Bytes may come straight from a string or from a block made by NewCopyBlock, which is already
    // held by the time the pointer returns.
    p = ServeSfntRange(s->Strings(), s->stringCount, q->offset, q->length, NewCopyBlock, &client, nullptr);
  }
  if (p) ++s->outstanding;
  return p;
}

void GiveBack(SfntSource* s, const uint8_t* data) {
  // ReleaseHeld may have cleared the count already, so it is kept from going below zero.
  if (s->outstanding > 0) --s->outstanding;
  for (SfntHeldBlock** at = &s->blocks; *at; at = &(*at)->next) {
    SfntHeldBlock* h = *at;
    // Blocks are matched by the exact start address handed out. Data lying in a string matches no
    // block, and then lowering the count is all there is to do.
    if (h->block->data != data) continue;
    *at = h->next;
    ReleaseFontFileBlock(h->block);
    DefaultFree(h);
    return;
  }
}

// --- the technology procedures ----------------------------------------------------------------

void OpenSfntSource(FontTechnology*, void* record) {
  auto* fd = static_cast<FontDescriptor*>(record);
  PSObject font = fd->dict, sfnts, v;
  if (!FindInType42Dict(font, Type42Key(FName::sfnts), &sfnts)) RaiseInvalidFont();
  bool array = IsArrayLike(sfnts);
  if (!array && !IsType(sfnts, PSObjectType::Integer)) RaiseInvalidFont();
  uint32_t count = array ? ObjLength(sfnts) : 0;
  // The string table lies directly behind the SfntSource in one allocation, so a single free
  // releases both.
  uint32_t bytes = uint32_t(sizeof(SfntSource) + sizeof(SfntString) * uint64_t(count));
  auto* s = static_cast<SfntSource*>(DefaultAllocZeroed(bytes));
  if (!s) RaiseLimitCheck();
  HandlerFrame f;
  // The source is not attached to the descriptor until all entries have been read. A raise in here
  // is caught so that the source can be freed, then raised again with the descriptor unchanged.
  bool ok = RunProtected(f, [&] {
    // Zeroed memory is not relied on to be a null object; RangeBytes and GlyphDirectoryBytes
    // decide by the type of these entries.
    s->fontFile = MakeNull();
    s->glyphDirectory = MakeNull();
    s->font = font;
    s->stringCount = int32_t(count);
    if (array) {
      for (uint32_t i = 0; i < count; ++i) {
        PSObject e;
        ArrayGet(sfnts, i, &e);
        if (!IsType(e, PSObjectType::String)) RaiseInvalidFont();
        // The table keeps the string's address, not a copy of its bytes, and the usable length may
        // differ from the string's own length.
        s->Strings()[i] = SfntString{SfntUsableLength(ObjLength(e)), ObjectText(e)};
      }
      s->total = SfntTotal(s->Strings(), s->stringCount);
    } else {
      // An integer sfnts entry gives the total size of the sfnt data, which RangeBytes uses as its
      // limit; the bytes themselves are reached through the font file record.
      if (ObjectIntValue(sfnts) < 0) RaiseInvalidFont();
      s->total = uint32_t(ObjectIntValue(sfnts));
      if (!FindInType42Dict(font, FontFileRecordKey(), &s->fontFile) || !IsType(s->fontFile, PSObjectType::String))
        RaiseInvalidFont();
    }
    if (FindInType42Dict(font, Type42Key(FName::GlyphDirectory), &v)) s->glyphDirectory = v;
    if (!FindInType42Dict(font, Type42Key(FName::PaintType), &v) || !IsType(v, PSObjectType::Integer) ||
        (ObjectIntValue(v) != 0 && ObjectIntValue(v) != 2))
      RaiseInvalidFont();
    if (ObjectIntValue(v) == 2) s->flags |= kSfntStroked;
    if (FindInType42Dict(font, Type42Key(FName::StrokeWidth), &v)) {
      if (!IsNumber(v)) RaiseInvalidFont();
      s->strokeWidth = NumberValue(v);
    }
    if (FindInType42Dict(font, Type42Key(FName::CDevProc), &v)) {
      s->flags |= kSfntHasCDevProc;
      PSObject sd, dflt, name;
      GetSystemDict(&sd);
      NameFromText(".defaultvmetrics", 16, &name);
      // A CDevProc that is the very operator systemdict holds as .defaultvmetrics gets a flag of
      // its own, in addition to the one saying that a CDevProc exists.
      if (IsType(v, PSObjectType::Operator) && DictFindNoCheck(sd, name, &dflt) && dflt.value == v.value)
        s->flags |= kSfntDefaultVMetrics;
    }
    if (FindInType42Dict(font, Type42Key(FName::Metrics), &v) || FindInType42Dict(font, Type42Key(FName::Metrics2), &v)) s->flags |= kSfntHasMetrics;
  });
  if (!ok) {
    DefaultFree(s);
    Reraise(f);
  }
  fd->engineData = s;
  fd->dataSize = bytes;
  fd->strokeWidth = s->strokeWidth;
  fd->emLength = 1.0f;
  fd->matrix = nullptr;
  // The descriptor's flags are the same bits.
  fd->buildFlags |= (s->flags & kSfntHasMetrics ? kDescHasMetrics : 0) |
                    (s->flags & kSfntHasCDevProc ? kDescHasCDevProc : 0) |
                    (s->flags & kSfntDefaultVMetrics ? kDescDefaultVMetrics : 0) |
                    (s->flags & kSfntStroked ? kDescStroked : 0);
}

void CloseSfntSource(FontTechnology*, void* record) {
  auto* fd = static_cast<FontDescriptor*>(record);
  auto* s = static_cast<SfntSource*>(fd->engineData);
  if (s) {
    // Held blocks hang on the source, so they must go before the source itself is freed.
    ReleaseHeld(s);
    DefaultFree(s);
  }
  // With the pointer cleared, a late ReadSfntBytes finds no source and answers null.
  fd->engineData = nullptr;
  fd->dataSize = 0;
}

// The spare procedure: the data owner of a build record.
void SetSfntDataOwner(FontTechnology*, void*) {}

void BeginSfntGlyph(FontTechnology*, void* record) {
  auto* r = static_cast<TrueTypeBuildRecord*>(record);
  // EndSfntGlyph finds the source through this owner. StartTrueTypeGlyph leaves it null, so a
  // build that ends before this step has nothing to release.
  r->dataOwner = r->build.instance;
  // The glue procedures cast their glyph argument to this record, so program must point at the
  // whole record, not at the selector.
  r->build.program = r;
}

// References left at a glyph's end (a build cut short) are given back here.
void EndSfntGlyph(FontTechnology*, void* record) {
  auto* r = static_cast<TrueTypeBuildRecord*>(record);
  SfntSource* s = SourceOfInstance(r->dataOwner);
  if (s && (s->outstanding != 0 || s->blocks)) ReleaseHeld(s);
}

// The glyph index of a CID by CIDMap; 0 when none.
int32_t CIDMapGlyph(const PSObject& font, uint32_t cid) {
  PSObject map, v;
  int32_t gdBytes = 0;
  if (FindInType42Dict(font, Type42Key(FName::GDBytes), &v) && IsType(v, PSObjectType::Integer)) gdBytes = ObjectIntValue(v);
  if (!FindInType42Dict(font, Type42Key(FName::CIDMap), &map)) RaiseInvalidFont();
  // With zero bytes per entry, or an integer in place of a map, there is nothing to read and each
  // CID gives glyph 0.
  if (gdBytes == 0 || IsType(map, PSObjectType::Integer)) return 0;
  if (IsType(map, PSObjectType::String)) {
    // A single string is passed as a list of one, so both forms of CIDMap go through the same
    // reader.
    SfntString one{ObjLength(map), ObjectText(map)};
    return ReadCIDMapGlyph(&one, 1, cid, gdBytes);
  }
  if (!IsArrayLike(map)) RaiseInvalidFont();
  // The reader takes the strings as one list, so an entry may be found in a later string. With 2
  // bytes per entry, CID 5 starts at byte 10 counted across them.
  std::vector<SfntString> strings(ObjLength(map));
  for (uint32_t i = 0; i < ObjLength(map); ++i) {
    PSObject e;
    ArrayGet(map, i, &e);
    if (!IsType(e, PSObjectType::String)) RaiseInvalidFont();
    strings[i] = SfntString{ObjLength(e), ObjectText(e)};
  }
  return ReadCIDMapGlyph(strings.data(), int32_t(strings.size()), cid, gdBytes);
}

}  // namespace

FontProgramCallbacks* TrueTypeCallbacks() { return &g_type42Callbacks; }
SfntSource* SfntSourceOf(const void* fontInstance) { return SourceOfInstance(fontInstance); }

const uint8_t* ReadSfntBytes(int32_t kind, int32_t, uint32_t*, void* request) {
  auto* q = static_cast<SfntRequest*>(request);
  // The request's client is the font instance, which leads to the source through its descriptor.
  SfntSource* s = q ? SourceOfInstance(q->client) : nullptr;
  if (!s) return nullptr;
  const uint8_t* answer = nullptr;
  HandlerFrame f;
  // A raise never crosses the scaler: what cannot be had answers null.
  if (!RunProtected(f, [&] {
        // Length 0 marks a request by glyph index rather than by byte range. A release leaves the
        // answer null, so null is no sign of failure there.
        if (kind == kSfntGetBytes) answer = q->length == 0 ? GlyphDirectoryBytes(s, q) : RangeBytes(s, q);
        else if (kind == kSfntReleaseBytes) GiveBack(s, q->data);
      }))
    return nullptr;
  return answer;
}

int32_t CheckType42Font(FontTechnology*, const PSObject& font, int32_t) {
  PSObject v, strings;
  int32_t paint = RequireIntEntry(font, Type42Key(FName::PaintType), 0, 3);
  // Only filled and stroked glyphs can be drawn from TrueType outlines.
  if (paint == 1 || paint == 3) RaiseInvalidFont();
  // The entry about to be checked is recorded before each test that can raise, and the record is
  // cleared only once the whole font has passed.
  SetCheckedEntry(Type42Key(FName::CharStrings), MakeNull());
  if (!DictFindNoCheck(font, Type42Key(FName::CharStrings), &strings)) RaiseUndefined();
  if (!IsType(strings, PSObjectType::Dictionary)) RaiseTypeCheck();
  if (!DictFindNoCheck(strings, Type42Key(FName::notdef), &v)) RaiseUndefined();
  // .notdef may be a glyph index or a procedure, the same two forms that SelectType42Glyph accepts
  // for a glyph.
  if (!IsType(v, PSObjectType::Integer) && !IsArrayLike(v)) RaiseTypeCheck();
  SetCheckedEntry(Type42Key(FName::sfnts), MakeNull());
  if (!DictFindNoCheck(font, Type42Key(FName::sfnts), &v)) RaiseUndefined();
  // The three forms accepted or refused here match OpenSfntSource, which reads the same entries
  // later and raises invalidfont for what it cannot use.
  if (IsType(v, PSObjectType::Integer)) {
    PSObject file;
    if (!DictFindNoCheck(font, FontFileRecordKey(), &file) || !IsType(file, PSObjectType::String)) RaiseTypeCheck();
  } else if (IsArrayLike(v)) {
    for (uint32_t i = 0; i < ObjLength(v); ++i) {
      PSObject e;
      ArrayGet(v, i, &e);
      if (!IsType(e, PSObjectType::String)) RaiseTypeCheck();
    }
  } else {
    RaiseTypeCheck();
  }
  if (DictFindNoCheck(font, Type42Key(FName::GlyphDirectory), &v)) {
    SetCheckedEntry(Type42Key(FName::GlyphDirectory), v);
    if (!IsType(v, PSObjectType::Dictionary) && !IsArrayLike(v)) RaiseTypeCheck();
  }
  if (DictFindNoCheck(font, Type42Key(FName::CDevProc), &v)) LookupProcedure(font, Type42Key(FName::CDevProc), &v);
  // Both dictionaries are optional; a raise comes only when an entry is present with another type.
  for (FName k : {FName::Metrics, FName::Metrics2})
    if (DictFindNoCheck(font, Type42Key(k), &v) && !IsType(v, PSObjectType::Dictionary)) {
      SetCheckedEntry(Type42Key(k), v);
      RaiseTypeCheck();
    }
  ClearCheckedEntry();
  return 0;
}

int32_t CheckCIDType2Font(FontTechnology* t, const PSObject& font, int32_t key) {
  // The Type 42 checks run first, so a CIDFontType 2 font also needs sfnts and a CharStrings
  // dictionary with .notdef.
  CheckType42Font(t, font, key);
  CheckCIDFontDict(font);
  PSObject v, map;
  int32_t gdBytes = 0;
  if (!DictFindNoCheck(font, Type42Key(FName::GDBytes), &v)) RaiseUndefined();
  if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  gdBytes = ObjectIntValue(v);
  // Zero bytes per entry is accepted, and CIDMapGlyph then gives glyph 0 for each CID.
  if (gdBytes < 0 || gdBytes > 4) RaiseRangeCheck();
  if (!DictFindNoCheck(font, Type42Key(FName::CIDMap), &map)) RaiseUndefined();
  uint64_t length = 0;
  if (IsType(map, PSObjectType::Integer)) {
    // Every CID would become glyph 0.
    RaiseInvalidFont();
  } else if (IsType(map, PSObjectType::String)) {
    length = ObjLength(map);
  } else if (IsArrayLike(map)) {
    for (uint32_t i = 0; i < ObjLength(map); ++i) {
      PSObject e;
      ArrayGet(map, i, &e);
      if (!IsType(e, PSObjectType::String)) RaiseTypeCheck();
      // The lengths are added in 64 bits, as the map may be spread over many strings.
      length += ObjLength(e);
    }
  } else {
    RaiseTypeCheck();
  }
  if (!DictFindNoCheck(font, Type42Key(FName::CIDCount), &v)) RaiseUndefined();
  if (!IsType(v, PSObjectType::Integer)) RaiseTypeCheck();
  int32_t count = ObjectIntValue(v);
  if (count <= 0 || uint64_t(count - 1) * uint32_t(gdBytes) > length) RaiseRangeCheck();
  return 0;
}

void StartTrueTypeGlyph(GlyphRef* glyph, int32_t index) {
  auto* r = static_cast<TrueTypeBuildRecord*>(NewGlyphBuildRecord());
  r->build.glyph = *glyph;
  GetGlyphFontObject(glyph, &r->build.fontObject);
  r->selector = TrueTypeSelector{1, index};
  r->build.program = r;
  // Stays null until BeginSfntGlyph stores the instance, which marks that there is no source to
  // clean up yet.
  r->dataOwner = nullptr;
  FontTechnology* t = glyph->font ? glyph->font->technology : nullptr;
  if (!t) {
    // The build has not begun, so the record is still owned here and must be freed before the
    // raise.
    FreeGlyphBuildRecord(r);
    RaiseInvalidFont();
  }
  BeginGlyphBuild(t, &r->build);
}

void SelectType42Glyph(FontTechnology*, GlyphRef* g) {
  PSObject value;
  GlyphRef substitute{};
  // The lookup may settle on another glyph and answer with a reference of its own, so what follows
  // must use the returned glyph and not g.
  GlyphRef* used = LookupCharString(g, &value, &substitute);
  if (IsType(value, PSObjectType::Integer)) {
    // TrueType glyph indices are 16 bits wide, so 65535 is the highest accepted.
    if (ObjectIntValue(value) < 0 || ObjectIntValue(value) > 0xFFFF) RaiseInvalidFont();
    return StartTrueTypeGlyph(used, ObjectIntValue(value));
  }
  if (IsArrayLike(value)) return RunGlyphProc(used, value);
  RaiseInvalidFont();
}

void SelectCIDType2Glyph(FontTechnology*, GlyphRef* g) {
  PSObject font, v;
  GetGlyphFontObject(g, &font);
  const uint32_t asked = GlyphSelector(g) & 0xFFFF;
  ShowContext* s = CurrentShowContext();
  bool redecode = s && (s->flags & kShowRedecode);
  int32_t count = 0;
  // A missing or mistyped CIDCount leaves the count at 0, which puts each CID out of range.
  if (FindInType42Dict(font, Type42Key(FName::CIDCount), &v) && IsType(v, PSObjectType::Integer)) count = ObjectIntValue(v);
  uint32_t cid = asked;
  // With CIDCount 1000 and CID 1200, a redecoding show turns to CID 0 here. Otherwise the CID
  // stays 1200 with glyph 0, and the CMap of the show is asked for a substitute below.
  if (cid >= uint32_t(count) && redecode) cid = 0;
  int32_t index = cid < uint32_t(count) ? CIDMapGlyph(font, cid) : 0;
  // A CID in range that maps to glyph 0 gets the same fallback, unless it is already CID 0.
  if (index == 0 && cid != 0 && redecode) {
    cid = 0;
    index = CIDMapGlyph(font, 0);
  }
  // The CID occupies bits 8 to 23 of the key. The other bits are kept: key 0x01000A02 given CID 0
  // becomes 0x01000002.
  auto withCid = [&](uint32_t c) { g->key = (g->key & 0xFF000000u) | (c << 8) | (g->key & 0xFF); };
  withCid(cid);
  // The glyph carries the chosen CID only while it is being drawn. The second procedure restores
  // the asked CID when a raise leaves the first, and the line after the call does so on a normal
  // return.
  RunGuarded(
      [&] {
        // A redecoding show stops here even with glyph 0, so it does not look for a further
        // substitute.
        if (index != 0 || redecode) return StartTrueTypeGlyph(g, index);
        // A CID without a glyph: the show's CMap chooses a substitute.
        ShowContext* c = s;
        while (c && !(c->flags & kShowCMap)) c = c->enclosing;
        // The nearest enclosing show with a CMap decides. When there is none, or its depth is 0,
        // glyph 0 is drawn.
        if (c && c->depth > 0) ShowNestedGlyph(g);
        else StartTrueTypeGlyph(g, 0);
      },
      [&] { withCid(asked); });
  withCid(asked);
}

void RegisterType42Fonts(FontEngineProcs* engine) {
  g_trueType = engine;
  // The table is copied so that the glue can replace slots while g_trueType still reaches the
  // engine's own procedures; patching the original would make the glue call itself.
  g_engine = *engine;
  // A slot the engine lacks stays null, so the build machinery still sees that it is missing.
  g_engine.buildMetrics = engine->buildMetrics ? GlueMetrics : nullptr;
  g_engine.buildOutline = engine->buildOutline ? GlueOutline : nullptr;
  g_engine.buildBitmapInto = engine->buildBitmapInto ? GlueBitmap : nullptr;
  // No glue exists for this slot, and the engine's own procedure would receive a build record
  // where it expects a selector.
  g_engine.buildBitmapInBuffer = nullptr;
  g_type42Callbacks = FontProgramCallbacks{};
  g_type42Callbacks.growBuffer = GrowType42Buffer;
  g_type42Callbacks.fault = EngineFault;
  g_type42Callbacks.allocate = EngineAlloc;
  g_type42Callbacks.resize = EngineResize;
  g_type42Callbacks.free = EngineFree;
  g_type42Callbacks.fetch = ReadSfntBytes;
  // The keys are FontType values: 42 for Type 42 fonts and 11 for CIDFontType 2. The two kinds
  // differ in their checks and glyph selection and share everything else.
  struct Kind {
    int32_t key;
    CheckFontProc check;
    BuildGlyphProc build;
  } kinds[] = {{42, CheckType42Font, SelectType42Glyph}, {11, CheckCIDType2Font, SelectCIDType2Glyph}};
  for (const Kind& k : kinds) {
    FontTechnology* t = NewFontTechnology(k.key, 0);
    t->checkFont = k.check;
    t->buildGlyph = k.build;
    t->describeFont = OpenSfntSource;
    t->releaseDescription = CloseSfntSource;
    t->spare = SetSfntDataOwner;
    t->prepareBuild = BeginSfntGlyph;
    t->finishBuild = EndSfntGlyph;
    t->engine = &g_engine;
    t->callbacks = &g_type42Callbacks;
    t->unitScale = 1.0f;
    // The glue and the prepare and finish procedures cast build records to TrueTypeBuildRecord, so
    // records must be made at this full size.
    t->buildRecordSize = sizeof(TrueTypeBuildRecord);
  }
  RegisterType42FontFileKind();
}
