// Font resources: the PDF font of each registered font dictionary, the font program records they share, the hidden tag that ties a dictionary to its resource, the lookup and its two-entry cache.
#include "pdfout/fonts/fontresources.h"

#include "pdfout/fonts/substprograms.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/dicts.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/vm/save.h"
#include "pdfout/content/encodings.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdferrors.h"
#include "pdfout/fonts/basefonts.h"
#include "pdfout/fonts/cidprograms.h"
#include "pdfout/fonts/descriptors.h"
#include "pdfout/fonts/fontlookup.h"
#include "pdfout/fonts/keptfonts.h"
#include "pdfout/fonts/truetypeprograms.h"
#include "pdfout/fonts/type3fonts.h"
#include "pdfout/fonts/type1programs.h"
#include "pdfout/resources/objhash.h"

namespace {

// The hidden key: no font format uses it.
constexpr const char* kTagKey = "VaprillerFontTag";
constexpr int32_t kTagIndexMask = (1 << kFontTagIndexBits) - 1;
constexpr int32_t kTagGenerationMask = 0x7FFF;

// Generations of the records a tag may name; never reset in a run, so a
// tag made in one job never names a record of a later one.
int32_t g_generation = 0;

struct CacheEntry {
  uint32_t tag;
  uint32_t value;
  int32_t variant;
  PDFResource* resource;
  uint32_t stamp;
  int32_t valid;
  PSObject font;
};
CacheEntry g_fontResourceCache[2];
uint32_t g_cacheCounter = 0;

using fontlookup::Find;
using fontlookup::Name;
using fontlookup::SameObject;

// Generations live beside the index in a tag; the record keeps its own in
// the flags word's upper half.
int32_t GenerationOf(const PDFResource* r) { return static_cast<int32_t>(r->flags >> 16) & kTagGenerationMask; }

void StampGeneration(PDFResource* r) {
  g_generation = (g_generation + 1) & kTagGenerationMask;
  if (g_generation == 0) g_generation = 1;
  r->flags = (r->flags & 0xFFFF) | (static_cast<uint32_t>(g_generation) << 16);
}

// --- font resources ---------------------------------------------------------------------------

bool SameArrayObject(const EncodingResource* e, const PSObject& array) { return e && EncodingArrayEquals(e, array); }

// A resource on the program through the encoding, first in its chain; a
// TrueType program's encoding choice and alternative encoding go with it.
FontResource* NewFontResource(FontProgramRecord* program, EncodingResource* e) {
  auto* fr = reinterpret_cast<FontResource*>(AllocZeroedPDFResource(kFontKind));
  if (!fr) PDFRaiseLimitCheck();
  fr->font.program = program;
  fr->font.next = program->resources;
  program->resources = &fr->font.head;
  fr->font.handlers = &kType1TextHandlers;
  fr->font.variant = 0;
  fr->encoding = e;
  fr->encodingChoice = 0;
  fr->alternative = nullptr;
  if (program->head.kind == kTrueTypeProgramKind) {
    auto* tt = reinterpret_cast<TrueTypeProgram*>(program);
    fr->encodingChoice = tt->encodingChoice;
    fr->alternative = reinterpret_cast<EncodingResource*>(tt->alternativeEncoding);
  }
  StampGeneration(&fr->font.head);
  return fr;
}

FontResource* ResourceForEncoding(FontProgramRecord* program, const PSObject& font) {
  PSObject encoding;
  if (!Find(font, "Encoding", &encoding)) PDFRaiseUndefined();
  if (!IsArrayLike(encoding)) PDFRaiseTypeCheck();
  bool nonSymbolic = !(program->state & kProgramSymbolic);
  EncodingResource* e = nullptr;
  auto* base = reinterpret_cast<EncodingResource*>(program->baseEncoding);
  // The built-in encoding serves only a font that shows through it: a first
  // registration may already be re-encoded.
  if (!program->resources && base && SameArrayObject(base, encoding)) {
    e = base;
  } else {
    e = FindContentResource(encoding, base, nonSymbolic);
  }
  if (e) {
    for (PDFResource* r = program->resources; r; r = reinterpret_cast<FontResourceHead*>(r)->next) {
      auto* fr = reinterpret_cast<FontResource*>(r);
      if (fr->encoding == e) return fr;
    }
  } else {
    e = MakeContentResource(encoding, base, nonSymbolic);
    if (!e) PDFRaiseLimitCheck();
  }
  FontResource* fr = NewFontResource(program, e);
  // A TrueType program with a companion for its control codes: the
  // companion shows them through a resource of its own, same encoding.
  if (program->head.kind == kTrueTypeProgramKind) {
    if (TrueTypeProgram* companion = reinterpret_cast<TrueTypeProgram*>(program)->companion)
      NewFontResource(&companion->common, e);
  }
  return fr;
}

// A Type 1 or TrueType program's resource for the glyphs glyphshow names
// that the font's encoding lacks: a second PDF font on the same program
// (one font file) whose own encoding gives each such name a code.
FontResource* OverflowResource(FontResource* fr) {
  if (fr->overflow) return fr->overflow;
  FontProgramRecord* program = fr->font.program;
  if (!program || (program->head.kind != kType1ProgramKind && program->head.kind != kTrueTypeProgramKind) || !fr->encoding)
    return nullptr;
  auto* base = reinterpret_cast<EncodingResource*>(program->baseEncoding);
  EncodingResource* e = MakePrivateEncoding(fr->encoding, base, !(program->state & kProgramSymbolic));
  if (!e) return nullptr;
  // The codes a TrueType font file gives the encoding's control codes hold
  // those glyphs in this font too: the codes glyphshow's names take are
  // free in the shared file.
  if (program->head.kind == kTrueTypeProgramKind) {
    for (int32_t code = 0; code < 32; ++code) {
      int32_t written = TrueTypeWrittenCode(program, code);
      if (written != code) PutEncodingName(e, written, EncodingItem(fr->encoding, code));
    }
  }
  auto* o = reinterpret_cast<FontResource*>(AllocZeroedPDFResource(kFontKind));
  if (!o) PDFRaiseLimitCheck();
  o->font.program = program;
  o->font.next = program->resources;
  program->resources = &o->font.head;
  o->font.handlers = &kType1TextHandlers;
  o->encoding = e;
  StampGeneration(&o->font.head);
  fr->overflow = o;
  return o;
}

// The resource of a TrueType companion that goes with a resource of its
// program: the one with the same encoding, else its first.
FontResource* CompanionResource(const TrueTypeProgram* companion, const EncodingResource* e) {
  PDFResource* first = companion->common.resources;
  for (PDFResource* r = first; r; r = reinterpret_cast<FontResourceHead*>(r)->next)
    if (reinterpret_cast<FontResource*>(r)->encoding == e) return reinterpret_cast<FontResource*>(r);
  return reinterpret_cast<FontResource*>(first);
}

// A TrueType program's code: a control code goes to the companion; the
// code map gives the code written; a code without a glyph is written as 0,
// the glyph .notdef.
void MapTrueTypeCode(GlyphMapRequest* q, FontResource* fr, int32_t code) {
  auto* p = reinterpret_cast<TrueTypeProgram*>(fr->font.program);
  if (code < 32 && p->companion) {
    FontResource* c = CompanionResource(p->companion, fr->encoding);
    if (!c) {
      q->answer = nullptr;
      return;
    }
    q->answer = &c->font.head;
    p = p->companion;
  }
  if (p->codeMap && code < p->codeMapLength) {
    q->mappedCode = p->codeMap[code];
  } else if (!p->glyphs || p->glyphs[code] == 0) {
    q->mappedCode = 0;
    q->glyphKey = Name(".notdef");
  } else {
    q->mappedCode = code;
  }
}

void StoreInCache(const PSObject& font, int32_t variant, PDFResource* r) {
  CacheEntry* e = !g_fontResourceCache[0].valid ? &g_fontResourceCache[0]
                  : !g_fontResourceCache[1].valid ? &g_fontResourceCache[1]
                  : (g_fontResourceCache[0].stamp < g_fontResourceCache[1].stamp ? &g_fontResourceCache[0] : &g_fontResourceCache[1]);
  e->tag = font.tag;
  e->value = font.value;
  e->font = font;
  e->variant = variant;
  e->resource = r;
  e->stamp = ++g_cacheCounter;
  e->valid = 1;
}

// --- text handlers ---------------------------------------------------------------------------

void MapSimple(GlyphMapRequest* q) {
  q->answer = nullptr;
  // A glyph of glyphshow (code -2) goes by its name.
  auto* fr = reinterpret_cast<FontResource*>(q->resource);
  if (!fr || !fr->encoding) return;
  q->byteCount = 1;
  q->glyphKey = q->glyphName;
  int32_t code = -1;
  if (q->keyKind == 1 && q->code >= 0 && q->code < 256) {
    PSObject at = EncodingItem(fr->encoding, q->code);
    if (ObjType(q->glyphName) != PSObjectType::Name || SameObject(at, q->glyphName) ||
        (ObjType(at) == PSObjectType::Name && at.value == q->glyphName.value)) {
      code = q->code;
      if (ObjType(q->glyphKey) != PSObjectType::Name) q->glyphKey = at;
    }
  }
  if (code < 0) {
    ObjHashTable* index = IndexArrayItems(fr->encoding);
    void* value = nullptr;
    if (index && ObjType(q->glyphName) == PSObjectType::Name && ObjHashLookup(index, q->glyphName, &value))
      code = *static_cast<uint8_t*>(value);
  }
  if (code >= 0) {
    q->answer = q->resource;
    q->mappedCode = code;
    if (fr->font.program && fr->font.program->head.kind == kTrueTypeProgramKind) MapTrueTypeCode(q, fr, code);
    return;
  }
  // A name glyphshow gives that the encoding lacks: the program's second
  // PDF font has a code for it.
  if (q->code != -2 || ObjType(q->glyphName) != PSObjectType::Name || !HasCharString(q->font, q->glyphName)) return;
  FontResource* o = OverflowResource(fr);
  if (!o) return;
  ObjHashTable* own = IndexArrayItems(o->encoding);
  void* value = nullptr;
  if (own && ObjHashLookup(own, q->glyphName, &value))
    code = *static_cast<uint8_t*>(value);
  else
    code = AddEncodingName(o->encoding, q->glyphName);
  if (code < 0) return;
  q->mappedCode = code;
  q->answer = &o->font.head;
}

void UseSimple(PDFDevice* device, PDFResource* r) {
  auto* fr = reinterpret_cast<FontResource*>(r);
  if (fr->encodingChoice == 0) MarkContentResourceUsed(device, fr->encoding);
  else if (fr->encodingChoice == 1) MarkContentResourceUsed(device, fr->alternative);
  if (!PDFDeviceSuppressed(device)) MarkResourceUsed(device, r);
}

bool CachedMetrics(GlyphMapRequest* q, GlyphMetrics* out) {
  auto* fr = reinterpret_cast<FontResource*>(q->answer ? q->answer : q->resource);
  int32_t code = q->mappedCode;
  bool small = code >= 0 && code < 256;
  if (small && fr->metricsCache && (fr->metricsCacheBits[code >> 3] & (0x80 >> (code & 7)))) {
    *out = fr->metricsCache[code];
    return true;
  }
  FontProgramRecord* p = fr->font.program;
  PSObject key = ObjType(q->glyphKey) == PSObjectType::Name ? q->glyphKey : q->glyphName;
  if (!p || !p->fontClass || !p->fontClass->glyphMetrics || !p->fontClass->glyphMetrics(p, key, out)) return false;
  if (!small) return true;
  if (!fr->metricsCache) fr->metricsCache = static_cast<GlyphMetrics*>(PDFAllocZeroed(256, sizeof(GlyphMetrics)));
  if (!fr->metricsCache) return true;
  fr->metricsCache[code] = *out;
  fr->metricsCacheBits[code >> 3] |= static_cast<uint8_t>(0x80 >> (code & 7));
  return true;
}

}  // namespace

const FontTextHandlers kType1TextHandlers = {MapSimple, UseSimple, CachedMetrics};

FontProgramRecord* RegisteredFontProgram(const PSObject& font) {
  PDFResource* r = nullptr;
  HandlerFrame f;
  if (!RunProtected(f, [&] { r = FindFontResource(font, 0); }) || !r) return nullptr;
  return reinterpret_cast<FontResourceHead*>(r)->program;
}

int32_t GetFontResourceTag(const PSObject& font) {
  PSObject v;
  if (!Find(font, kTagKey, &v) || ObjType(v) != PSObjectType::Integer) return -1;
  return ObjInt(v);
}

void SetFontResourceTag(const PSObject& font, PDFResource* r) {
  if (ObjType(font) != PSObjectType::Dictionary || r->index <= 0 || r->index > kTagIndexMask) return;
  PSObject key = Name(kTagKey);
  PSObject value = MakeInteger((GenerationOf(r) << kFontTagIndexBits) | r->index);
  DictPutEntry(&key, &value, font, false, false);
}

PDFResource* ResourceOfTag(const PDFResourceKind* kind, int32_t tag) {
  if (tag < 0) return nullptr;
  int32_t index = tag & kTagIndexMask;
  if (index <= 0) return nullptr;
  PDFResource* r = nullptr;
  HandlerFrame f;
  if (!RunProtected(f, [&] { r = PDFResourceByIndex(kind, index); })) return nullptr;
  if (!r || !(r->flags & kResourceInUse) || GenerationOf(r) != (tag >> kFontTagIndexBits)) return nullptr;
  return r;
}

PDFResource* MakeType1FontResource(const PSObject& key, const PSObject& font, int32_t fontType) {
  if (fontType == -1) {
    SubstProgram* s = MakeSubstProgram(key, font);
    return s ? &ResourceForEncoding(&s->common, font)->font.head : nullptr;
  }
  Type1Program* p = MakeType1Program(key, font);
  if (!p) return nullptr;
  return &ResourceForEncoding(&p->common, font)->font.head;
}

PDFResource* MakeTrueTypeFontResource(const PSObject& key, const PSObject& font) {
  TrueTypeProgram* p = MakeTrueTypeProgram(key, font);
  if (!p) return nullptr;
  return &ResourceForEncoding(&p->common, font)->font.head;
}

int32_t RegisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType) {
  int32_t made = ReregisterPDFFont(key, font, fontType);
  if (made) NoteFontRegistration(key, font, fontType);
  return made;
}

int32_t ReregisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType) {
  if (!g_pdfJob.outputActive || ObjType(font) != PSObjectType::Dictionary) return 0;
  PDFResource* r = nullptr;
  switch (fontType) {
    case 1: r = MakeType1FontResource(key, font, fontType); break;
    case 42: r = MakeTrueTypeFontResource(key, font); break;
    case 4: r = MakeType4FontResource(key, font); break;
    case 9:
    case 11: r = MakeCIDFontResource(key, font, fontType); break;
    // A faux font or substitute: shown with the substituted font.
    case 3: r = IsSubstituteFont(font) ? MakeType1FontResource(key, font, -1) : MakeType3FontResource(key, font); break;
    default: return 0;
  }
  if (!r) return 0;
  SetFontResourceTag(font, r);
  return 1;
}

PDFResource* FindFontResource(const PSObject& font, int32_t variant) {
  for (CacheEntry& e : g_fontResourceCache) {
    if (e.valid && e.tag == font.tag && e.value == font.value && e.variant == variant) {
      e.stamp = ++g_cacheCounter;
      return e.resource;
    }
  }
  // A font kept from an earlier job is registered as its loading did.
  ReplayKeptFont(font);
  int32_t tag = GetFontResourceTag(font);
  PSObject t;
  if (!Find(font, "FontType", &t)) PDFRaiseUndefined();
  int32_t fontType = ObjectIntValue(t);
  PDFResource* r = nullptr;
  switch (fontType) {
    case 1:
      r = ResourceOfTag(kFontKind, tag);
      // A font defined before the output took marks, or kept from an
      // earlier job, is registered now.
      if (!r) {
        PSObject key = MakeNull();
        Find(font, "FontName", &key);
        r = MakeType1FontResource(key, font, fontType);
        SetFontResourceTag(font, r);
      }
      break;
    case 42:
      r = ResourceOfTag(kFontKind, tag);
      if (!r) {
        PSObject key = MakeNull();
        Find(font, "FontName", &key);
        r = MakeTrueTypeFontResource(key, font);
        if (r) SetFontResourceTag(font, r);
      }
      break;
    case 4:
      r = ResourceOfTag(kType4FontKind, tag);
      if (!r) {
        PSObject key = MakeNull();
        Find(font, "FontName", &key);
        r = MakeType4FontResource(key, font);
        SetFontResourceTag(font, r);
      }
      break;
    case 9:
    case 11:
      r = ResourceOfTag(kCIDFontKind, tag);
      if (!r) {
        PSObject key = MakeNull();
        Find(font, "CIDFontName", &key);
        r = MakeCIDFontResource(key, font, fontType);
        SetFontResourceTag(font, r);
      }
      if (variant == 1) r = AddCIDFontDescendant(r);
      break;
    case 3:
      if (!IsSubstituteFont(font)) {
        r = ResourceOfTag(kType3FontKind, tag);
        if (!r) {
          PSObject key = MakeNull();
          Find(font, "FontName", &key);
          r = MakeType3FontResource(key, font);
          if (r) SetFontResourceTag(font, r);
        }
        break;
      }
      r = ResourceOfTag(kFontKind, tag);
      if (!r) {
        PSObject key = MakeNull();
        Find(font, "FontName", &key);
        r = MakeType1FontResource(key, font, -1);
        SetFontResourceTag(font, r);
      }
      break;
    default: return nullptr;
  }
  if (!r) PDFRaiseInvalidFont();
  StoreInCache(font, variant, r);
  return r;
}

bool FontRegisteredInJob(const PSObject& font) {
  int32_t tag = GetFontResourceTag(font);
  PSObject t;
  if (tag < 0 || !Find(font, "FontType", &t) || !IsNumber(t)) return false;
  const PDFResourceKind* kind = nullptr;
  switch (ObjectIntValue(t)) {
    case 1:
    case 42: kind = kFontKind; break;
    case 3: kind = IsSubstituteFont(font) ? kFontKind : kType3FontKind; break;
    case 4: kind = kType4FontKind; break;
    case 9:
    case 11: kind = kCIDFontKind; break;
    default: return false;
  }
  return ResourceOfTag(kind, tag) != nullptr;
}

void ResetFontResourceCache() {
  g_fontResourceCache[0] = CacheEntry{};
  g_fontResourceCache[1] = CacheEntry{};
  g_cacheCounter = 0;
}

void RestoreFontResourceCache(const VMEvent* event) {
  for (CacheEntry& e : g_fontResourceCache)
    if (e.valid && TrackHeldObject(&e.font, event)) e.valid = 0;
}

void MarkFontResourceCache(void (*mark)(const PSObject& object, GCState* state), GCState* state) {
  for (CacheEntry& e : g_fontResourceCache)
    if (e.valid) mark(e.font, state);
}

void StampFontResourceGeneration(PDFResource* r) { StampGeneration(r); }

void UnlinkFontResource(PDFResource* r) {
  for (CacheEntry& e : g_fontResourceCache)
    if (e.resource == r) e.valid = 0;
  auto* head = reinterpret_cast<FontResourceHead*>(r);
  FontProgramRecord* p = head->program;
  if (!p) return;
  PDFResource** link = &p->resources;
  while (*link && *link != r) link = &reinterpret_cast<FontResourceHead*>(*link)->next;
  if (*link) *link = head->next;
  head->program = nullptr;
}

void FreeFontResource(PDFResource* r) {
  auto* fr = reinterpret_cast<FontResource*>(r);
  // No resource of the chain keeps this one as its second font.
  if (FontProgramRecord* p = fr->font.program)
    for (PDFResource* o = p->resources; o; o = reinterpret_cast<FontResourceHead*>(o)->next)
      if (o->kind == kFontKind && reinterpret_cast<FontResource*>(o)->overflow == fr)
        reinterpret_cast<FontResource*>(o)->overflow = nullptr;
  PDFFree(fr->metricsCache);
  fr->metricsCache = nullptr;
  UnlinkFontResource(r);
}
