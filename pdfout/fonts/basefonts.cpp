// Base fonts: the program record of FontType 4 fonts, whose glyphs are drawn by other fonts, and the table that tells which font and code show each glyph.
#include "pdfout/fonts/basefonts.h"

#include <cstring>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fonts/showcontext.h"
#include "interp/vm/save.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fatalids.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/programservices.h"
#include "pdfout/resources/objhash.h"

namespace {

// Records which other font and code draw each glyph of a font that has no glyph procedures of its
// own. PDFShowNamedGlyph passes each shown glyph to EnterNamedGlyph, which files it in a hash
// table held by the font's program record. MapType4 later reads that table to turn a text request
// for the glyph into one for the drawing font. A font derived from another base font shares its
// record, and so its table. Because the table holds PostScript objects, the restore, collect and
// free procedures at the end must handle it for as long as the record lives.
constexpr uint32_t kGlyphNamesExpected = 10;

using fontlookup::Name;
using fontlookup::SameObject;

// Checked downcast: null for a null program and for one of another kind. The cast itself holds
// because the common record is the first member of BaseFontRecord.
BaseFontRecord* AsBase(FontProgramRecord* p) {
  return p && p->head.kind == kBaseFontKind ? reinterpret_cast<BaseFontRecord*>(p) : nullptr;
}

const char* NoSubtype(const FontProgramRecord*) {
  FatalSystemError(kFatalBaseFont);
  return nullptr;
}
void NoGlyphShown(FontProgramRecord*, const PSObject&, int32_t) { FatalSystemError(kFatalBaseFont); }
void NoGlyphTable(FontProgramRecord*) { FatalSystemError(kFatalBaseFont); }
bool NoGlyphMetrics(FontProgramRecord*, const PSObject&, GlyphMetrics*) {
  // The return value after the fatal error only satisfies the signature of the class table.
  FatalSystemError(kFatalBaseFont);
  return false;
}

// Built afresh until the glyph's drawing font is known.
int32_t BaseGlyphAsText(FontProgramRecord* program, const PSObject& glyphKey) {
  BaseFontRecord* b = AsBase(program);
  // The answer is 0 once EnterNamedGlyph has filed the glyph, and 1 before that, including when no
  // table has been made yet.
  return b && b->glyphNames && ObjHashContains(b->glyphNames, glyphKey) ? 0 : 1;
}

// The entries are positional and must follow the field order of FontClassTable. Those that would
// need glyphs of the font's own end in a fatal error.
const FontClassTable kBaseFontClass = {NoSubtype,      ProgramUse, NoGlyphShown, NoGlyphTable, nullptr,
                                       NoGlyphMetrics, BaseGlyphAsText};

void MapType4(GlyphMapRequest* q) {
  // Cleared first, so that a font of another kind, a missing table or an unknown glyph leaves a
  // null answer and the rest of the request untouched.
  q->answer = nullptr;
  auto* r = reinterpret_cast<FontResourceHead*>(q->resource);
  BaseFontRecord* b = r ? AsBase(r->program) : nullptr;
  void* value = nullptr;
  if (!b || !b->glyphNames || !ObjHashLookup(b->glyphNames, q->glyphName, &value)) return;
  auto* g = static_cast<BaseFontGlyph*>(value);
  // This can still be null for a glyph found in the table, when its drawing font got no resource;
  // the code fields below are set all the same.
  q->answer = g->resource;
  q->mappedCode = g->code;
  q->code = g->code;
  // From here on the request speaks of the drawing font, so the glyph key becomes the code in that
  // font and no longer the base font's key.
  q->glyphKey = MakeInteger(g->code);
  q->byteCount = 2;
}

void NoType4Use(PDFDevice*, PDFResource*) { FatalSystemError(kFatalBaseFont); }

bool Type4Metrics(GlyphMapRequest* q, GlyphMetrics* out) {
  // The drawing font's resource is asked when MapType4 set one. Without an answer the request's
  // own resource is used, and for a base font that ends in the fatal error of NoGlyphMetrics.
  auto* r = reinterpret_cast<FontResourceHead*>(q->answer ? q->answer : q->resource);
  FontProgramRecord* p = r ? r->program : nullptr;
  return p && p->fontClass && p->fontClass->glyphMetrics && p->fontClass->glyphMetrics(p, q->glyphKey, out);
}

}  // namespace

const FontTextHandlers kType4TextHandlers = {MapType4, NoType4Use, Type4Metrics};

FontProgramRecord* MakeBaseFontRecord(const PSObject&, const PSObject& font) {
  PSObject parent;
  // A font that names itself as OrigFont is not derived from anything, so it falls through to a
  // new record.
  if (ObjType(font) == PSObjectType::Dictionary && DictFindNoCheck(font, Name("OrigFont"), &parent) &&
      !SameObject(parent, font) && ObjType(parent) == PSObjectType::Dictionary) {
    // Only a base font's program serves: another kind reads its glyphs otherwise.
    FontProgramRecord* p = RegisteredFontProgram(parent);
    // Returning the parent's record makes both fonts share one glyph table: a glyph entered
    // through either is found through both.
    if (AsBase(p)) return p;
  }
  auto* b = reinterpret_cast<BaseFontRecord*>(AllocZeroedPDFResource(kBaseFontKind));
  if (!b) PDFRaiseLimitCheck();
  b->common.fontClass = &kBaseFontClass;
  b->glyphNames = nullptr;
  return &b->common;
}

PDFResource* MakeType4FontResource(const PSObject& key, const PSObject& font) {
  FontProgramRecord* program = MakeBaseFontRecord(key, font);
  auto* r = reinterpret_cast<Type4FontResource*>(AllocZeroedPDFResource(kType4FontKind));
  if (!r) PDFRaiseLimitCheck();
  r->font.program = program;
  // The new resource goes to the front of the program's list; its next pointer must be taken
  // before the head is replaced, or the earlier resources would be lost.
  r->font.next = program->resources;
  program->resources = &r->font.head;
  r->font.handlers = &kType4TextHandlers;
  r->font.variant = 0;
  StampFontResourceGeneration(&r->font.head);
  return &r->font.head;
}

void EnterNamedGlyph(const PSObject& baseFont, const PSObject& glyphKey, const PSObject& font, int32_t code) {
  auto* r = reinterpret_cast<FontResourceHead*>(FindFontResource(baseFont, 0));
  BaseFontRecord* b = r ? AsBase(r->program) : nullptr;
  // Without a resource for the base font there is no record to file the glyph in, and the call
  // does nothing.
  if (!b) return;
  if (!b->glyphNames) b->glyphNames = ObjHashCreate(kGlyphNamesExpected, sizeof(BaseFontGlyph));
  BaseFontGlyph g{nullptr, font, code};
  // A drawing font the output does not show as text leaves the glyph without a resource.
  HandlerFrame f;
  // Looking up the drawing font may raise an error. It is caught here so that the glyph is still
  // entered with its font and code, and showing it does not fail.
  if (!RunProtected(f, [&] { g.resource = FindFontResource(font, 0); })) g.resource = nullptr;
  ObjHashInsert(b->glyphNames, glyphKey, &g);
}

void PDFShowNamedGlyph(PDFDevice*, const GlyphRef* glyph, const PSObject& font, int32_t code) {
  PSObject baseFont, key;
  GetGlyphFontObject(glyph, &baseFont);
  GetGlyphKeyObject(glyph, &key);
  EnterNamedGlyph(baseFont, key, font, code);
}

namespace {

// Carries the event into the table walk, and carries out whether an entry must go and which key it
// has.
struct RestoreWalk {
  const VMEvent* event;
  bool dropped;
  PSObject key;
};

int32_t FindRestored(const PSObject& key, void* value, void* data) {
  auto* w = static_cast<RestoreWalk*>(data);
  auto* g = static_cast<BaseFontGlyph*>(value);
  // The key is passed as a constant, while tracking takes a modifiable object, hence the copy.
  PSObject held = key;
  if (TrackHeldObject(&g->font, w->event) || TrackHeldObject(&held, w->event)) {
    w->dropped = true;
    w->key = key;
    // Zero stops the walk at the first entry that must go; the caller removes it and walks again.
    return 0;
  }
  return 1;
}

// The data pointer is the pair built in CollectBaseFontRecord: the mark procedure and the
// collector state.
int32_t MarkGlyph(const PSObject&, void* value, void* data) {
  auto* m = static_cast<std::pair<PDFMarkProc, GCState*>*>(data);
  m->first(static_cast<BaseFontGlyph*>(value)->font, m->second);
  return 1;
}

void MarkKey(const PSObject& object, void* data) {
  auto* m = static_cast<std::pair<PDFMarkProc, GCState*>*>(data);
  m->first(object, m->second);
}

}  // namespace

// The table holds font objects: those of a restored level leave it, and
// the rest are kept for the collector.
void RestoreBaseFontRecord(PDFResource* r, const VMEvent* event) {
  auto* b = reinterpret_cast<BaseFontRecord*>(r);
  if (!b->glyphNames) return;
  // Entries that go make a new table of those that stay.
  for (;;) {
    // Each round drops one entry, and the loop ends with a walk that finds none. With 5 entries of
    // which 2 must go, the table is rebuilt with 4 and then 3 entries, and the third walk returns.
    RestoreWalk w{event, false, MakeNull()};
    ObjHashForEach(b->glyphNames, FindRestored, &w);
    if (!w.dropped) return;
    // The table is rebuilt after the walk has stopped, not changed during it. The old one stays in
    // place until the copy is complete.
    ObjHashTable* kept = ObjHashCreate(ObjHashCount(b->glyphNames), sizeof(BaseFontGlyph));
    struct Copy {
      ObjHashTable* to;
      PSObject skip;
    } copy{kept, w.key};
    ObjHashForEach(
        b->glyphNames,
        [](const PSObject& key, void* value, void* data) -> int32_t {
          auto* c = static_cast<Copy*>(data);
          if (!SameObject(key, c->skip)) ObjHashInsert(c->to, key, value);
          return 1;
        },
        &copy);
    ObjHashFree(b->glyphNames);
    b->glyphNames = kept;
  }
}

void CollectBaseFontRecord(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* b = reinterpret_cast<BaseFontRecord*>(r);
  if (!b->glyphNames) return;
  std::pair<PDFMarkProc, GCState*> m{mark, state};
  // Both sides of the table need marking: this walk covers the drawing fonts in the values, the
  // next one the glyph keys.
  ObjHashForEach(b->glyphNames, MarkGlyph, &m);
  ObjHashEnumRefs(b->glyphNames, MarkKey, &m);
}

void FreeBaseFontRecord(PDFResource* r) {
  auto* b = reinterpret_cast<BaseFontRecord*>(r);
  FreeFontWriterState(&b->common);
  if (b->glyphNames) ObjHashFree(b->glyphNames);
  // Cleared so that the record does not keep a pointer to the freed table.
  b->glyphNames = nullptr;
}

void FreeType4FontResource(PDFResource* r) { UnlinkFontResource(r); }
