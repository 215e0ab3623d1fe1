// Glyph references and show contexts: the record of one show, its glyph buffer, the context stack and its clean-up.
#include "interp/fonts/showcontext.h"

#include <cmath>
#include <cstring>

#include "interp/access.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphbuild.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/namecache.h"
#include "interp/fonts/readyfonts.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/memory/heaps.h"
#include "interp/vm/gc.h"

namespace {

// Keeps the stack of running shows, each with its fonts, glyph buffer and PostScript objects.
// PushShowContext hands out g_static first and pool records for shows nested inside it;
// PopShowContext gives them back for reuse. AbortShow is the error path: it drops what the show
// still holds and then pops it. The garbage collector reaches the objects of every stacked context
// through MarkShowObjects, and InitShowContexts has to run before the first push.
ShowContext g_static;
ShowContext* g_top = nullptr;
ShowContext* g_freeRecords = nullptr;  // given-back records, linked through enclosing
uint32_t g_inUse = 0;
GlyphsInUse g_glyphsInUse{};

// Fields up to the glyph buffer; the buffer is not cleared.
constexpr size_t kFieldBytes = offsetof(ShowContext, buffer);

// Answers 0 for glyphs of the ready font in use and 1 for others. Null data, as registered in
// InitShowContexts, means the shared g_glyphsInUse.
int32_t ShowGlyphsInUseTest(GlyphRecord* glyph, void* data) {
  auto* use = static_cast<GlyphsInUse*>(data);
  if (!use) use = &g_glyphsInUse;
  return use->ready != glyph->ready ? 1 : 0;
}

}  // namespace

ShowContext* CurrentShowContext() { return g_top; }
GlyphsInUse* ShowGlyphsInUse() { return &g_glyphsInUse; }
uint32_t ShowContextsInUse() { return g_inUse; }
bool StaticShowContextFree() { return (g_static.flags & kShowStaticFree) != 0; }

ShowContext* PushShowContext() {
  ShowContext* s;
  if (g_static.flags & kShowStaticFree) {
    s = &g_static;
  } else if (g_freeRecords) {
    s = g_freeRecords;
    g_freeRecords = s->enclosing;
    ++g_inUse;
  } else {
    s = static_cast<ShowContext*>(DefaultAllocZeroed(sizeof(ShowContext)));
    if (!s) RaiseLimitCheck();
    ++g_inUse;
  }
  // Also clears kShowStaticFree, which marks the static context as taken, so a nested show goes to
  // the pool.
  std::memset(static_cast<void*>(s), 0, kFieldBytes);
  // Set before the context goes on the stack, since MarkShowObjects reads these four from each
  // stacked context.
  s->source = s->procedure = s->type3Selector = s->type3Procedure = MakeNull();
  // kNoEscapeByte is 300, above any byte value, so no character of a string can equal it.
  s->escapeByte = s->secondEscapeByte = kNoEscapeByte;
  if (DeviceRecord* d = GetGStateDevice()) s->deviceByte = d->showFlag;
  s->firstGlyph = 1;
  s->pdfGlyph = kPDFGlyphNotOffered;
  s->enclosing = g_top;
  g_top = s;
  return s;
}

void PopShowContext(ShowContext* s) {
  // s must be the top context. Its link is read first because a pool record's enclosing is reused
  // below for the free list.
  g_top = s->enclosing;
  // The outermost show has ended, so no ready font is in use any more.
  if (!g_top) {
    g_glyphsInUse = GlyphsInUse{};
    SetGlyphsInUse(nullptr);
  }
  if (s == &g_static) {
    s->flags = kShowStaticFree;
    return;
  }
  --g_inUse;
  s->enclosing = g_freeRecords;
  g_freeRecords = s;
}

void ReleaseShowFonts(ShowContext* s) {
  for (uint32_t i = s->depth; i-- > 0;) {
    ReadyFont* r = s->readyStack[i];
    MadeFont* m = s->fontStack[i];
    // Slots are emptied before their references are dropped, and depth ends at 0, so a second call
    // drops nothing twice.
    s->readyStack[i] = nullptr;
    s->fontStack[i] = nullptr;
    DropReadyFontStateRef(r);
    DropMadeFontStateRef(m);
  }
  s->depth = 0;
  if (s->flags & kShowNameLock) {
    ResumeNamePurge();
    s->flags &= ~kShowNameLock;
  }
}

GlyphRef BufferGlyph(ShowContext* s, uint32_t i) {
  if (s->flags & kShowCompositeBuffer) return s->buffer.refs[i];
  // Base entries store only code and key, so this works only while level 0 of the font stacks is
  // still filled.
  return GlyphRef{s->fontStack[0], s->readyStack[0], s->buffer.base[i].code, s->buffer.base[i].key};
}

void ReleaseShowPatternDevice(ShowContext* s) {
  DeviceRecord* d = s->patternDevice;
  // Cleared before the release, so a repeated call finds no device.
  s->patternDevice = nullptr;
  if (d && d->procs->release) d->procs->release(d);
}

void AbortShow(ShowContext* s) {
  if (s->buildRecord) AbandonGlyphBuild(static_cast<GlyphBuildRecord*>(s->buildRecord));
  if (s->flags & kShowCompositeBuffer) {
    // Composite entries hold their own font references. Those not yet shown start at the cursor:
    // glyphCursor 10 and glyphCount 3 drop entries 10, 11 and 12.
    for (uint32_t i = 0; i < s->glyphCount; ++i) {
      GlyphRef& g = s->buffer.refs[s->glyphCursor + i];
      DropReadyFontStateRef(g.readyFont);
      DropMadeFontStateRef(g.font);
    }
  }
  s->glyphCount = 0;
  ReleaseShowFonts(s);
  ReleaseShowPatternDevice(s);
  // Comes last, because the pop makes the record free for the next show.
  PopShowContext(s);
}

void GetGlyphKeyObject(const GlyphRef* g, PSObject* out) {
  uint32_t selector = GlyphSelector(g);
  // Key 0x1000501 has selector 0x10005 and gives the name of index 5; key 0x2A02 has selector 0x2A
  // and gives the integer 42.
  if (selector >= kKeyByName) {
    *out = GlyphNameObject(uint16_t(selector - kKeyByName));
    return;
  }
  *out = MakeInteger(int32_t(selector & 0xFFFF));
}

void GetGlyphFontObject(const GlyphRef* g, PSObject* out) {
  *out = MakeNull();
  if (!g->font) return;
  // A descendant's made font gets its dictionary only while it is current.
  *out = ObjType(g->font->madeDict) == PSObjectType::Dictionary ? g->font->madeDict : g->font->key.root;
}

int32_t GetGlyphSpaceMatrix(const GlyphRef* g, Matrix* out) {
  // The font's own matrix: the made font's scale is in the ready font's.
  FontIDRecord* id = g->font ? FindFontIDRecord(g->font->key.fid) : nullptr;
  // A missing font record or ready font counts as the identity matrix.
  ConcatMatrices(id ? &id->baseMatrix : &kIdentityMatrix, g->readyFont ? &g->readyFont->matrix : &kIdentityMatrix,
                 out);
  return (std::nearbyint(out->tx) != 0 || std::nearbyint(out->ty) != 0) ? 1 : 0;
}

namespace {

// A show keeps its string, procedure and Type 3 selector through the glyph
// procedures it runs, which may collect.
void MarkShowObjects(void*, GCState* state) {
  // Outer shows are suspended, not finished, so their objects must survive a collection too.
  for (ShowContext* s = g_top; s; s = s->enclosing) {
    GCMarkObject(state, s->source);
    GCMarkObject(state, s->procedure);
    GCMarkObject(state, s->type3Selector);
    GCMarkObject(state, s->type3Procedure);
  }
}

}  // namespace

void InitShowStatics(InitReason reason) {
  if (reason == InitReason::ResetStatics) g_glyphsInUse = GlyphsInUse{};
}

void InitShowContexts(InitReason reason) {
  if (reason != InitReason::ResetStatics) return;
  // New memory: records of a last start are gone with it.
  g_freeRecords = nullptr;
  std::memset(static_cast<void*>(&g_static), 0, sizeof g_static);
  // Without this flag PushShowContext would pass over the static context.
  g_static.flags = kShowStaticFree;
  g_top = nullptr;
  g_inUse = 0;
  SetGlyphPurgeFilter(ShowGlyphsInUseTest);
  RegisterGCMarkProc(MarkShowObjects, nullptr);
  RegisterGCRootProc(MarkShowObjects, nullptr);
}
