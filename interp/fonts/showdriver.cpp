// The show driver: decoded chunks glyph by glyph, offered to the PDF output, fetched from the glyph cache or built, and the point advanced.
#include "interp/fonts/showdriver.h"

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/glyphcache.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/showdecode.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/color.h"
#include "interp/graphics/colorspace.h"
#include "interp/graphics/device.h"
#include "interp/graphics/forms.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/operands.h"
#include "interp/paths/pathops.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

constexpr int32_t kExitCode = -6;

uint32_t NumbersPerGlyph(const ShowContext* s) {
  return ((s->flags & kShowXNumbers) ? 1 : 0) + ((s->flags & kShowYNumbers) ? 1 : 0);
}

uint32_t NumbersLeft(const ShowContext* s) { return s->numbers.count - s->numbers.consumed; }

struct ProcedureRun {
  ShowContext* s;
};

int32_t RunShowProcedure(void* data) {
  auto* run = static_cast<ProcedureRun*>(data);
  return ExecuteObject(run->s->procedure);
}

void RunBetweenGlyphs(ShowContext* s, const GlyphRef* g) {
  PublishShowPoint(s);
  PushInteger(GlyphCodeForProcedure(s, g));
  if (s->flags & kShowKShow) {
    PushInteger(*s->stringCursor);
  } else {
    FloatPoint u;
    IDTransformPoint(s->point.x, s->point.y, &g_gstate->ctm, &u);
    PushReal(u.x);
    PushReal(u.y);
  }
  ProcedureRun run{s};
  if (RunWithMadeFont(g->font, RunShowProcedure, &run) != 0) {
    int32_t code = PendingInterrupt();
    SetPendingInterrupt(0);
    if (code != kExitCode) RaiseError(code);
    s->bytesLeft = 0;
  }
  ReloadShowPoint(s);
}

bool IsPatternColour() {
  const ColorRecord* c = g_gstate->color;
  return c && c->space && IsPatternColorSpace(c->space) && !IsType(c->pattern, PSObjectType::Null);
}

void DropGlyphFonts(GlyphRef* g) {
  DropReadyFontStateRef(g->readyFont);
  DropMadeFontStateRef(g->font);
}

}  // namespace

int32_t GlyphCodeForProcedure(ShowContext* s, const GlyphRef* g) {
  int32_t byte = g->code & 0xFF;
  ReadyFont* r = g->readyFont;
  if ((s->flags & kShowCMap) || (r && r->kind == 2)) return byte;
  EncodingEntry* e = g->font ? g->font->encoding : nullptr;
  if (!e) return byte;
  if (uint32_t(byte) >= EncodingLength(e) || (uint32_t(e->table[byte]) + kKeyByName) != GlyphSelector(g))
    return byte & 0x7F;
  return byte;
}

void PublishShowPoint(ShowContext* s) {
  if (s->flags & kShowMetricsOnly) return;
  g_gstate->currentPoint = s->point;
  PathMoveTo(s->point.x, s->point.y, GetGStatePath());
}

void ReloadShowPoint(ShowContext* s) {
  if (s->flags & kShowMetricsOnly) {
    s->point = FloatPoint{0, 0};
    return;
  }
  LoadCurrentPoint();
  s->point = g_gstate->currentPoint;
}

void PrepareGlyph(ShowContext* s, GlyphRef* g) {
  int32_t asText = 0;
  bool offered = g_currentPDFDevice && !(s->flags & kShowMetricsOnly) && g->code != kGlyphCodeDirect;
  if (offered) asText = PDFGlyphAsText(g, s->firstGlyph);
  bool vertical = s->writingModeOffset != 0;
  GlyphRecord* cached = nullptr;
  if (!InCharPath() && !asText) cached = FindGlyph(g->readyFont, GlyphSelector(g));
  if (cached) {
    const Fixed* set = vertical ? cached->second : cached->metrics;
    s->advance = FloatPoint{FixedToFloat(set[0]), FixedToFloat(set[1])};
  } else {
    s->glyphBuilt = 0;
    s->cacheCandidate = 0;
    s->advance = FloatPoint{0, 0};
    FontTechnology* t = g->font->technology;
    if (!t || !t->buildGlyph) RaiseInvalidFont();
    t->buildGlyph(t, g);
    if (!asText && !(s->flags & kShowGlyphOffset) && !InCharPath() &&
        (s->cacheCandidate || (s->deviceByte && s->glyphBuilt))) {
      if (AddGlyph(g->readyFont, GlyphSelector(g), nullptr, s->horizontal, s->vertical)) s->cacheCandidate = 0;
    }
  }
  if (offered) {
    PDFShowGlyph(g, s->point.x, s->point.y, s->firstGlyph, s->writingModeOffset);
    s->firstGlyph = (s->flags & kShowKShow) ? 1 : 0;
  }
  FloatPoint d = s->advance;
  if (s->flags & (kShowXNumbers | kShowYNumbers)) {
    float dx = (s->flags & kShowXNumbers) ? s->numbers.nextFloat(&s->numbers) : 0;
    float dy = (s->flags & kShowYNumbers) ? s->numbers.nextFloat(&s->numbers) : 0;
    DTransformPoint(dx, dy, &g_gstate->ctm, &d);
  } else {
    if (s->flags & kShowLetter) {
      d.x += s->letterDelta.x;
      d.y += s->letterDelta.y;
    }
    if ((s->flags & kShowWidth) && uint32_t(g->code) == (s->flags & kShowWidthCharMask)) {
      d.x += s->widthDelta.x;
      d.y += s->widthDelta.y;
    }
  }
  s->point.x += d.x;
  s->point.y += d.y;
}

int32_t ShowGlyphGeneral(ShowContext* s) {
  while (s->glyphCount > 0) {
    if (int32_t code = PendingInterrupt()) {
      SetPendingInterrupt(0);
      RaiseError(code);
    }
    GlyphRef g = BufferGlyph(s, s->glyphCursor);
    PrepareGlyph(s, &g);
    if ((s->flags & kShowCShow) || ((s->flags & kShowKShow) && s->bytesLeft > 0)) RunBetweenGlyphs(s, &g);
    if (s->flags & kShowCompositeBuffer) DropGlyphFonts(&s->buffer.refs[s->glyphCursor]);
    ++s->glyphCursor;
    --s->glyphCount;
  }
  return 1;
}

void ShowGlyphSequence(ShowContext* s) {
  if (g_activeFormDependency) NoteFontQueried();
  if (s->flags & kShowMetricsOnly) {
    s->point = FloatPoint{0, 0};
  } else {
    LoadCurrentPoint();
    s->point = g_gstate->currentPoint;
  }
  if (ObjLength(s->source) == 0) return;
  TakeShowPatternDevice(s);
  s->flags |= kShowReals;
  s->perGlyph = ShowGlyphGeneral;
  do {
    int32_t n = DecodeShowString(s);
    if (n == 0 && s->bytesLeft > 0) FatalSystemError(kFatalShowDecode);
    if (!s->enclosing || !(s->enclosing->flags & kShowInProcedure)) {
      GlyphsInUse* use = ShowGlyphsInUse();
      use->count = 0;
      use->ready = s->readyStack[0];
      SetGlyphsInUse(use);
    }
    if (uint32_t per = NumbersPerGlyph(s)) {
      if (NumbersLeft(s) < uint32_t(n) * per) {
        s->glyphCount = 0;
        if (s->flags & kShowCompositeBuffer)
          for (int32_t i = 0; i < n; ++i) DropGlyphFonts(&s->buffer.refs[i]);
        RaiseRangeCheck();
      }
    }
    while (!s->perGlyph(s)) {
    }
  } while (s->bytesLeft > 0);
  if (!(s->flags & kShowMetricsOnly)) PathMoveTo(s->point.x, s->point.y, GetGStatePath());
  ReleaseShowFonts(s);
  ReleaseShowPatternDevice(s);
}

void TakeShowPatternDevice(ShowContext* s) {
  if (!(s->flags & kShowMetricsOnly) && IsPatternColour()) s->patternDevice = GetPatternCellDeviceForUse();
}
