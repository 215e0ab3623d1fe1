// Font resources: the PDF font of each registered font dictionary, the font program records they share, the hidden tag that ties a dictionary to its resource, the lookup and its two-entry cache.
#include "pdfout/fonts/fontresources.h"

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
#include "pdfout/fonts/descriptors.h"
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
CacheEntry g_cache[2];
uint32_t g_cacheCounter = 0;

PSObject Name(const char* text) {
  PSObject n;
  NameFromText(text, static_cast<uint32_t>(std::strlen(text)), &n);
  return n;
}

bool Find(const PSObject& dict, const char* key, PSObject* out) {
  return ObjType(dict) == PSObjectType::Dictionary && DictFindNoCheck(dict, Name(key), out);
}

// The same object: held copies may carry other save-level stamps in their tag.
bool SameObject(const PSObject& a, const PSObject& b) { return ObjType(a) == ObjType(b) && a.value == b.value; }

// Generations live beside the index in a tag; the record keeps its own in
// the flags word's upper half.
int32_t GenerationOf(const PDFResource* r) { return static_cast<int32_t>(r->flags >> 16) & kTagGenerationMask; }

void StampGeneration(PDFResource* r) {
  g_generation = (g_generation + 1) & kTagGenerationMask;
  if (g_generation == 0) g_generation = 1;
  r->flags = (r->flags & 0xFFFF) | (static_cast<uint32_t>(g_generation) << 16);
}

char* CopyText(const uint8_t* text, uint32_t length) {
  auto* t = static_cast<char*>(PDFAllocZeroed(1, length + 1));
  if (!t) PDFRaiseLimitCheck();
  std::memcpy(t, text, length);
  return t;
}

// --- the Type 1 program ----------------------------------------------------------------------

const PDFResourceKind* Type1ProgramKind() {
  for (int32_t k = 0; g_pdfResourceKinds[k]; ++k)
    if (g_pdfResourceKinds[k]->kindNumber == 10) return g_pdfResourceKinds[k];
  return nullptr;
}

void AddPair(Type1ProgramRecord* p, const PSObject& font, const PSObject& second) {
  for (int32_t i = 0; i < p->pairCount; ++i)
    if (SameObject(p->pairs[2 * i], font)) return;
  if (p->pairCount == p->pairCapacity) {
    int32_t capacity = p->pairCapacity + 4;
    auto* grown = static_cast<PSObject*>(PDFResize(p->pairs, static_cast<uint32_t>(capacity) * 2 * sizeof(PSObject)));
    if (!grown) PDFRaiseLimitCheck();
    p->pairs = grown;
    p->pairCapacity = capacity;
  }
  p->pairs[2 * p->pairCount] = font;
  p->pairs[2 * p->pairCount + 1] = second;
  ++p->pairCount;
  p->common.state |= kProgramBound;
}

struct ProgramSearch {
  PSObject charStrings;
  int32_t uniqueID;
  const char* name;
  Matrix matrix;
  Type1ProgramRecord* exact;
  Type1ProgramRecord* sameName;
};

void ConsiderProgram(PDFResource* r, void* data) {
  auto* s = static_cast<ProgramSearch*>(data);
  auto* p = reinterpret_cast<Type1ProgramRecord*>(r);
  if (s->exact) return;
  if (s->uniqueID != -1 && p->uniqueID == s->uniqueID) {
    s->exact = p;
    return;
  }
  if (p->common.state & kProgramBound) {
    for (int32_t i = 0; i < p->pairCount; ++i) {
      if (SameObject(p->pairs[2 * i + 1], s->charStrings)) {
        s->exact = p;
        return;
      }
    }
  }
  if (!s->sameName && p->common.fontName && std::strcmp(p->common.fontName, s->name) == 0) {
    const Matrix& m = p->common.fontMatrix;
    const Matrix& f = s->matrix;
    if (m.a == f.a && m.b == f.b && m.c == f.c && m.d == f.d && m.tx == f.tx && m.ty == f.ty) s->sameName = p;
  }
}

void CountSameName(PDFResource* r, void* data) {
  auto* s = static_cast<std::pair<const char*, int32_t>*>(data);
  auto* p = reinterpret_cast<FontProgramRecord*>(r);
  if (p->fontName && std::strcmp(p->fontName, s->first) == 0) ++s->second;
}

FontProgramRecord* MakeType1Program(const PSObject& key, const PSObject& font) {
  PSObject v, fontName = MakeNull(), charStrings = MakeNull(), encoding = MakeNull();
  // A scaled or transformed copy shows the program of the font it was made from.
  if (Find(font, "OrigFont", &v) && ObjType(v) == PSObjectType::Dictionary && !SameObject(v, font)) {
    PDFResource* r = FindFontResource(v, 0);
    auto* head = reinterpret_cast<FontResourceHead*>(r);
    if (r && r->kind == kFontKind && head->program && head->program->fontClass == &kType1Class &&
        !(reinterpret_cast<Type1ProgramRecord*>(head->program)->instance & 1))
      return head->program;
  }
  int32_t uniqueID = -1;
  if (Find(font, "UniqueID", &v) && ObjType(v) == PSObjectType::Integer) uniqueID = ObjInt(v);
  if (Find(font, "FontName", &v) && ObjType(v) == PSObjectType::Name) fontName = v;
  else if (ObjType(key) == PSObjectType::Name) fontName = key;
  Find(font, "CharStrings", &charStrings);
  if (!Find(font, "Encoding", &encoding)) PDFRaiseUndefined();
  char name[256];
  int32_t subset = 0;
  NormalizeFontName(fontName, nullptr, 0, 0, &subset, false, name, sizeof name);
  ProgramSearch search{charStrings, uniqueID, name, {}, nullptr, nullptr};
  Matrix inverse;
  FontMatricesFromDict(font, &search.matrix, &inverse);
  const PDFResourceKind* kind = Type1ProgramKind();
  ForEachPDFResource(kind, ConsiderProgram, &search);
  Type1ProgramRecord* found = search.exact ? search.exact : search.sameName;
  if (found) {
    if (!(found->common.state & kProgramBound)) found->pairCount = 0;
    AddPair(found, font, charStrings);
    return &found->common;
  }
  std::pair<const char*, int32_t> same{name, 0};
  ForEachPDFResource(kind, CountSameName, &same);
  auto* p = reinterpret_cast<Type1ProgramRecord*>(AllocZeroedPDFResource(kind));
  if (!p) PDFRaiseLimitCheck();
  FontProgramRecord* c = &p->common;
  HandlerFrame f;
  if (!RunProtected(f, [&] {
        c->fontName = CopyText(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(std::strlen(name)));
        c->duplicateNumber = same.second;
        p->uniqueID = uniqueID;
        c->fontMatrix = search.matrix;
        c->inverseMatrix = inverse;
        c->fontClass = &kType1Class;
        c->state = kProgramBound | kProgramMade;
        if (NotInNameList(fontName)) c->state |= kProgramDescriptor;
        AddPair(p, font, charStrings);
        if (!IsStandardGlyphSet(charStrings)) c->state |= kProgramSymbolic;
        bool nonSymbolic = !(c->state & kProgramSymbolic);
        if (IsArrayLike(encoding)) {
          c->baseEncoding = FindContentResource(encoding, nullptr, nonSymbolic);
          if (!c->baseEncoding) c->baseEncoding = MakeContentResource(encoding, nullptr, nonSymbolic);
          if (!c->baseEncoding) PDFRaiseLimitCheck();
        }
        FontBoxFromDict(font, c, nullptr);
      })) {
    FreePDFResourceAndShrink(&p->common.head);
    Reraise(f);
  }
  return c;
}

// --- font resources ---------------------------------------------------------------------------

bool SameArrayObject(const EncodingResource* e, const PSObject& array) { return e && EncodingArrayEquals(e, array); }

FontResource* ResourceForEncoding(FontProgramRecord* program, const PSObject& font) {
  PSObject encoding;
  if (!Find(font, "Encoding", &encoding)) PDFRaiseUndefined();
  if (!IsArrayLike(encoding)) PDFRaiseTypeCheck();
  bool nonSymbolic = !(program->state & kProgramSymbolic);
  EncodingResource* e = nullptr;
  // The built-in encoding serves only a font that shows through it: a first
  // registration may already be re-encoded.
  if (!program->resources && program->baseEncoding && SameArrayObject(program->baseEncoding, encoding)) {
    e = program->baseEncoding;
  } else {
    e = FindContentResource(encoding, program->baseEncoding, nonSymbolic);
  }
  if (e) {
    for (PDFResource* r = program->resources; r; r = reinterpret_cast<FontResourceHead*>(r)->next) {
      auto* fr = reinterpret_cast<FontResource*>(r);
      if (fr->encoding == e) return fr;
    }
  } else {
    e = MakeContentResource(encoding, program->baseEncoding, nonSymbolic);
    if (!e) PDFRaiseLimitCheck();
  }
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
  StampGeneration(&fr->font.head);
  return fr;
}

void StoreInCache(const PSObject& font, int32_t variant, PDFResource* r) {
  CacheEntry* e = !g_cache[0].valid ? &g_cache[0]
                  : !g_cache[1].valid ? &g_cache[1]
                  : (g_cache[0].stamp < g_cache[1].stamp ? &g_cache[0] : &g_cache[1]);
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
  if (q->code == -2) return;
  auto* fr = reinterpret_cast<FontResource*>(q->resource);
  if (!fr || !fr->encoding) return;
  q->byteCount = 1;
  q->glyphKey = q->glyphName;
  if (q->keyKind == 1 && q->code >= 0 && q->code < 256) {
    PSObject at = EncodingItem(fr->encoding, q->code);
    if (ObjType(q->glyphName) != PSObjectType::Name || SameObject(at, q->glyphName) ||
        (ObjType(at) == PSObjectType::Name && at.value == q->glyphName.value)) {
      q->mappedCode = q->code;
      q->answer = q->resource;
      if (ObjType(q->glyphKey) != PSObjectType::Name) q->glyphKey = at;
      return;
    }
  }
  ObjHashTable* index = IndexArrayItems(fr->encoding);
  void* value = nullptr;
  if (!index || ObjType(q->glyphName) != PSObjectType::Name || !ObjHashLookup(index, q->glyphName, &value)) return;
  q->mappedCode = *static_cast<uint8_t*>(value);
  q->answer = q->resource;
}

void UseSimple(PDFDevice* device, PDFResource* r) {
  auto* fr = reinterpret_cast<FontResource*>(r);
  if (fr->encodingChoice == 0) MarkContentResourceUsed(device, fr->encoding);
  else if (fr->encodingChoice == 1) MarkContentResourceUsed(device, fr->alternative);
  if (!PDFDeviceSuppressed(device)) MarkResourceUsed(device, r);
}

const GlyphMetrics* CachedMetrics(GlyphMapRequest* q) {
  auto* fr = reinterpret_cast<FontResource*>(q->answer ? q->answer : q->resource);
  int32_t code = q->mappedCode;
  bool small = code >= 0 && code < 256;
  if (small && fr->metricsCache && (fr->metricsCacheBits[code >> 3] & (0x80 >> (code & 7))))
    return &fr->metricsCache[code];
  FontProgramRecord* p = fr->font.program;
  const GlyphMetrics* m = p && p->fontClass && p->fontClass->glyphMetrics ? p->fontClass->glyphMetrics(p, q) : nullptr;
  if (!m || !small) return m;
  if (!fr->metricsCache)
    fr->metricsCache = static_cast<GlyphMetrics*>(PDFAllocZeroed(256, sizeof(GlyphMetrics)));
  if (!fr->metricsCache) return m;
  fr->metricsCache[code] = *m;
  fr->metricsCacheBits[code >> 3] |= static_cast<uint8_t>(0x80 >> (code & 7));
  return &fr->metricsCache[code];
}

// --- the Type 1 class ------------------------------------------------------------------------

const char* Type1Subtype(FontProgramRecord*) { return "Type1"; }

void Type1GlyphShown(FontProgramRecord* p, GlyphMapRequest* q) {
  HandlerFrame f;
  RunProtected(f, [&] { MergeDescriptorMetrics(p, q->font); });
}

void PrepareType1GlyphTable(FontProgramRecord* p) {
  if (p->glyphTable) return;
  p->glyphTable = ObjHashCreate(64, sizeof(GlyphMetrics));
}

// Measured by building the glyph without drawing it.
void ComputeType1Metrics(FontProgramRecord* p, GlyphMapRequest* q) {
  if (ObjType(q->glyphKey) != PSObjectType::Name || ObjType(q->font) != PSObjectType::Dictionary) return;
  float m[6];
  GetGlyphMetrics(q->font, q->glyphKey, m);
  // Measured in the space of the font shown (a scaled copy, say): taken
  // back to glyph units and into the program's text space.
  Matrix shown, inverse, toText;
  FontMatricesFromDict(q->font, &shown, &inverse);
  ConcatMatrices(&inverse, &p->fontMatrix, &toText);
  toText.tx = toText.ty = 0;
  FloatPoint w, c[4];
  DTransformPoint(m[0], m[1], &toText, &w);
  TransformPoint(m[2], m[3], &toText, &c[0]);
  TransformPoint(m[4], m[3], &toText, &c[1]);
  TransformPoint(m[2], m[5], &toText, &c[2]);
  TransformPoint(m[4], m[5], &toText, &c[3]);
  GlyphMetrics g{w.x, w.y, c[0].x, c[0].y, c[0].x, c[0].y};
  for (const FloatPoint& k : c) {
    g.llx = std::fmin(g.llx, k.x);
    g.lly = std::fmin(g.lly, k.y);
    g.urx = std::fmax(g.urx, k.x);
    g.ury = std::fmax(g.ury, k.y);
  }
  EnterProgramGlyph(p, q->glyphKey, g);
}

const GlyphMetrics* Type1GlyphMetrics(FontProgramRecord* p, GlyphMapRequest* q) {
  return ProgramGlyphMetrics(p, ObjType(q->glyphKey) == PSObjectType::Name ? q->glyphKey : q->glyphName);
}

}  // namespace

const FontTextHandlers kType1TextHandlers = {MapSimple, UseSimple, CachedMetrics};
const FontClassTable kType1Class = {Type1Subtype,           ProgramUse,          Type1GlyphShown, PrepareType1GlyphTable,
                                    ComputeType1Metrics,    Type1GlyphMetrics,   nullptr};

const GlyphMetrics* ProgramGlyphMetrics(FontProgramRecord* p, const PSObject& key) {
  void* value = nullptr;
  if (!p->glyphTable || ObjType(key) != PSObjectType::Name || !ObjHashLookup(p->glyphTable, key, &value)) return nullptr;
  return static_cast<const GlyphMetrics*>(value);
}

void EnterProgramGlyph(FontProgramRecord* p, const PSObject& key, const GlyphMetrics& m) {
  if (!p->glyphTable && p->fontClass && p->fontClass->prepareGlyphTable) p->fontClass->prepareGlyphTable(p);
  if (!p->glyphTable) return;
  ObjHashInsert(p->glyphTable, key, &m);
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

PDFResource* MakeType1FontResource(const PSObject& key, const PSObject& font, int32_t) {
  FontProgramRecord* p = MakeType1Program(key, font);
  return &ResourceForEncoding(p, font)->font.head;
}

int32_t RegisterPDFFont(const PSObject& key, const PSObject& font, int32_t fontType) {
  if (!g_pdfJob.outputActive || ObjType(font) != PSObjectType::Dictionary) return 0;
  PDFResource* r = nullptr;
  switch (fontType) {
    case 1: r = MakeType1FontResource(key, font, fontType); break;
    default: return 0;
  }
  if (!r) return 0;
  SetFontResourceTag(font, r);
  return 1;
}

PDFResource* FindFontResource(const PSObject& font, int32_t variant) {
  for (CacheEntry& e : g_cache) {
    if (e.valid && e.tag == font.tag && e.value == font.value && e.variant == variant) {
      e.stamp = ++g_cacheCounter;
      return e.resource;
    }
  }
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
    default: return nullptr;
  }
  if (!r) PDFRaiseInvalidFont();
  StoreInCache(font, variant, r);
  return r;
}

void ResetFontResourceCache() {
  g_cache[0] = CacheEntry{};
  g_cache[1] = CacheEntry{};
  g_cacheCounter = 0;
}

void RestoreFontResourceCache(const VMEvent* event) {
  for (CacheEntry& e : g_cache)
    if (e.valid && TrackHeldObject(&e.font, event)) e.valid = 0;
}

void MarkFontResourceCache(void (*mark)(const PSObject& object, GCState* state), GCState* state) {
  for (CacheEntry& e : g_cache)
    if (e.valid) mark(e.font, state);
}

void FreeFontResource(PDFResource* r) {
  auto* fr = reinterpret_cast<FontResource*>(r);
  PDFFree(fr->metricsCache);
  fr->metricsCache = nullptr;
  for (CacheEntry& e : g_cache)
    if (e.resource == r) e.valid = 0;
  FontProgramRecord* p = fr->font.program;
  if (!p) return;
  PDFResource** link = &p->resources;
  while (*link && *link != r) link = &reinterpret_cast<FontResourceHead*>(*link)->next;
  if (*link) *link = fr->font.next;
  fr->font.program = nullptr;
}

void RestoreType1Program(PDFResource* r, const VMEvent* event) {
  auto* p = reinterpret_cast<Type1ProgramRecord*>(r);
  if (!(p->common.state & kProgramBound)) return;
  for (int32_t i = 0; i < p->pairCount;) {
    bool gone = TrackHeldObject(&p->pairs[2 * i], event);
    if (IsComposite(p->pairs[2 * i + 1]) && TrackHeldObject(&p->pairs[2 * i + 1], event)) gone = true;
      if (gone) {
      p->pairs[2 * i] = p->pairs[2 * (p->pairCount - 1)];
      p->pairs[2 * i + 1] = p->pairs[2 * (p->pairCount - 1) + 1];
      --p->pairCount;
    } else {
      ++i;
    }
  }
  if (p->pairCount == 0) p->common.state &= ~kProgramBound;
}

void CollectType1Program(PDFResource* r, PDFMarkProc mark, GCState* state) {
  auto* p = reinterpret_cast<Type1ProgramRecord*>(r);
  if (p->common.state & kProgramBound) {
    for (int32_t i = 0; i < 2 * p->pairCount; ++i)
      if (IsComposite(p->pairs[i])) mark(p->pairs[i], state);
  }
  if (p->common.glyphTable) {
    struct M {
      PDFMarkProc mark;
      GCState* state;
    } m{mark, state};
    ObjHashEnumRefs(p->common.glyphTable, [](const PSObject& o, void* d) {
      auto* m = static_cast<M*>(d);
      m->mark(o, m->state);
    }, &m);
  }
}

void FreeType1Program(PDFResource* r) {
  auto* p = reinterpret_cast<Type1ProgramRecord*>(r);
  FreeFontWriterState(&p->common);
  PDFFree(p->pairs);
  p->pairs = nullptr;
  p->pairCount = p->pairCapacity = 0;
}
