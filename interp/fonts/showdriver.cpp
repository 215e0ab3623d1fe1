// The show driver: decoded chunks glyph by glyph, offered to the PDF output, fetched from the glyph cache or built, and the point advanced.
#include "interp/fonts/showdriver.h"

#include <cmath>
#include <cstdint>

#include "interp/access.h"
#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/context.h"
#include "interp/exec.h"
#include "interp/fonts/encodingcache.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/glyphbuild.h"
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
#include "interp/graphics/pdfoperands.h"
#include "interp/operands.h"
#include "interp/paths/pathops.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"
#include "interp/vm/scratch.h"

namespace {

// The interrupt exit leaves in a kshow or cshow procedure: RunBetweenGlyphs ends the show on it
// and raises every other code as an error.
constexpr int32_t kExitCode = -6;
// The fixed-point path holds points strictly within this many device pixels.
constexpr Fixed kFixedPointLimit = 0x5FFF << 16;

bool FixedInRange(Fixed v) { return v > -kFixedPointLimit && v < kFixedPointLimit; }
bool FixedPointInRange(FixedPoint p) { return FixedInRange(p.x) && FixedInRange(p.y); }

// A saturating 16.16 sum; a saturated sum lies out of range.
Fixed AddFixed(Fixed a, Fixed b) {
  // Summed in 64 bits because two 16.16 values can overflow 32: 24574 + 9000 = 33574 saturates
  // just under 32768 and then fails the range check.
  int64_t v = int64_t(a) + int64_t(b);
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : Fixed(v);
}

// The show's point in 16.16 when it is in range; else the show runs in reals.
void TakePointIntoFixed(ShowContext* s) {
  // Reals are one-way: a procedure that moves the point back into range does not bring the fixed
  // path back.
  if (s->flags & kShowReals) return;
  // The same strict limit as FixedInRange, 0x5FFF being 24575. A NaN fails both comparisons and so
  // goes to reals.
  if (std::fabs(s->point.x) < 24575.0f && std::fabs(s->point.y) < 24575.0f) {
    s->pointFixed = FixedPoint{FloatToFixed(s->point.x), FloatToFixed(s->point.y)};
  } else {
    s->flags |= kShowReals;
  }
}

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

// Runs the kshow or cshow procedure after glyph g. The operands are pushed bottom to top: the
// code, then for kshow the next byte, for cshow the glyph's width as x and y. After the A of (AB),
// a kshow procedure finds 65 66.
void RunBetweenGlyphs(ShowContext* s, const GlyphRef* g) {
  PublishShowPoint(s);
  PushInteger(GlyphCodeForProcedure(s, g));
  if (s->flags & kShowKShow) {
    PushInteger(*s->stringCursor);
  } else {
    FloatPoint u;
    // In a cshow the point starts at 0,0 and is set back there after each procedure, so here it is
    // this glyph's width alone, in device space.
    IDTransformPoint(s->point.x, s->point.y, &g_gstate->ctm, &u);
    PushReal(u.x);
    PushReal(u.y);
  }
  ProcedureRun run{s};
  if (RunWithMadeFont(g->font, RunShowProcedure, &run) != 0) {
    int32_t code = PendingInterrupt();
    // Cleared before either way out: left pending after an exit, it would be raised by the check
    // ShowGlyphGeneral makes before a glyph.
    SetPendingInterrupt(0);
    if (code != kExitCode) RaiseError(code);
    // ShowGlyphSequence asks these three whether the string goes on, so no further chunk is
    // decoded.
    s->bytesLeft = 0;
    s->pendingState = 0;
    s->pendingResume = 0;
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
  // The byte is kept only when the Encoding maps it to this very glyph; the length test comes
  // first to guard the table read. A 1/7 composite code of 193 for A finds another glyph at 193 in
  // StandardEncoding, so the answer is 193 & 127 = 65.
  if (uint32_t(byte) >= EncodingLength(e) || (uint32_t(e->table[byte]) + kKeyByName) != GlyphSelector(g))
    return byte & 0x7F;
  return byte;
}

void PublishShowPoint(ShowContext* s) {
  // stringwidth and cshow measure from 0,0, so their point must not reach the graphics state.
  if (s->flags & kShowMetricsOnly) return;
  g_gstate->currentPoint = s->point;
  PathMoveTo(s->point.x, s->point.y, GetGStatePath());
}

void ReloadShowPoint(ShowContext* s) {
  if (s->flags & kShowMetricsOnly) {
    s->point = FloatPoint{0, 0};
  } else {
    LoadCurrentPoint();
    s->point = g_gstate->currentPoint;
  }
  TakePointIntoFixed(s);
}

void LeaveFixedShowPath(ShowContext* s) {
  s->flags |= kShowReals;
  s->point = FloatPoint{FixedToFloat(s->pointFixed.x), FixedToFloat(s->pointFixed.y)};
}

int32_t SetUpNumberMatrix(ShowContext* s) {
  const Matrix& m = g_gstate->ctm;
  // The larger sum bounds both device coordinates: with dx and dy within 8192 / sum, neither moves
  // by more than 8192. For a matrix scaling by 2 and 3 the sum is 3 and the bound about 2730.67.
  float sum = std::fmax(std::fabs(m.a) + std::fabs(m.c), std::fabs(m.b) + std::fabs(m.d));
  // The bound must be at least 1 and fit 16.16. The negated comparisons turn away a NaN as well.
  if (!(sum > 0) || !(8192.0f / sum >= 1.0f) || 8192.0f / sum >= 32767.0f) return 0;
  s->numberBound = FloatToFixed(8192.0f / sum);
  s->numberMatrix[0] = FloatToFixed(m.a);
  s->numberMatrix[1] = FloatToFixed(m.b);
  s->numberMatrix[2] = FloatToFixed(m.c);
  s->numberMatrix[3] = FloatToFixed(m.d);
  return 1;
}

namespace {

// The glyph's advance in 16.16 on the fixed path; false when it leaves it.
bool AdvanceFixed(ShowContext* s, const GlyphRef* g, const Fixed* advance) {
  // A copy is advanced, so a false answer leaves the stored point at the glyph's origin and
  // PrepareGlyph can advance again in reals.
  FixedPoint p = s->pointFixed;
  if (s->flags & (kShowXNumbers | kShowYNumbers)) {
    bool x = (s->flags & kShowXNumbers) != 0, y = (s->flags & kShowYNumbers) != 0;
    Fixed dx = x ? s->numbers.nextFixed(&s->numbers) : 0;
    Fixed dy = y ? s->numbers.nextFixed(&s->numbers) : 0;
    const Fixed* m = s->numberMatrix;
    bool ok = std::abs(int64_t(dx)) <= s->numberBound && std::abs(int64_t(dy)) <= s->numberBound;
    if (ok) {
      p.x = AddFixed(p.x, AddFixed(FixedMul(dx, m[0]), FixedMul(dy, m[2])));
      p.y = AddFixed(p.y, AddFixed(FixedMul(dx, m[1]), FixedMul(dy, m[3])));
      ok = FixedPointInRange(p);
    }
    if (!ok) {
      // Steps back over the numbers just read, as PrepareGlyph reads the same ones again as
      // floats. With [9000 5] at one pixel to the unit, 9000 exceeds the bound of 8192 and is
      // given back.
      s->numbers.skip(&s->numbers, -((x ? 1 : 0) + (y ? 1 : 0)));
      return false;
    }
  } else {
    p.x = AddFixed(p.x, advance[0]);
    p.y = AddFixed(p.y, advance[1]);
    if (s->flags & kShowLetter) {
      p.x = AddFixed(p.x, s->letterDeltaFixed.x);
      p.y = AddFixed(p.y, s->letterDeltaFixed.y);
    }
    // The range is tested before the second delta. PopDelta keeps each delta under 8192, so one
    // cannot bring a saturated sum of about 32768 back under 24575, but two together could, and a
    // wrong point would pass.
    if (FixedPointInRange(p) && (s->flags & kShowWidth) && uint32_t(g->code) == (s->flags & kShowWidthCharMask)) {
      p.x = AddFixed(p.x, s->widthDeltaFixed.x);
      p.y = AddFixed(p.y, s->widthDeltaFixed.y);
    }
    if (!FixedPointInRange(p)) return false;
  }
  s->pointFixed = p;
  s->point = FloatPoint{FixedToFloat(p.x), FixedToFloat(p.y)};
  return true;
}

}  // namespace

// The glyph is offered, then found in the cache or built, then shown at the point as it stood on
// entry; only after that is the point advanced.
void PrepareGlyph(ShowContext* s, GlyphRef* g) {
  // Every glyph drawn is offered, glyphshow's too; glyphs built for their
  // outlines or metrics alone are not.
  bool offered = g_currentPDFDevice && !(s->flags & kShowMetricsOnly) && !OutlineOnlyMode();
  PDFPaintOperands paint;
  PDFGlyphOperands glyph;
  int32_t answer = kPDFGlyphNotOffered;
  if (offered) {
    ReadPDFGlyphOperands(&paint, &glyph);
    answer = PDFGlyphAsText(g, s->firstGlyph, &paint);
    if (answer != kPDFGlyphRecord && answer != kPDFGlyphPaths) answer = kPDFGlyphText;
  }
  // A glyph the output cannot take as text is drawn by its build, as
  // paths: the glyph cache keeps no pixels to draw it from.
  bool paths = answer == kPDFGlyphPaths;
  if (paths) offered = false;
  int32_t asText = answer == kPDFGlyphRecord || paths ? 1 : 0;
  // The build may change the answer, so the outer one is put back afterwards, and by the guard
  // when the build raises an error.
  int32_t outerAnswer = s->pdfGlyph;
  s->pdfGlyph = answer;
  bool vertical = s->writingModeOffset != 0;
  GlyphRecord* cached = nullptr;
  Fixed advance[2] = {0, 0};
  // The cache gives metrics without running the build, so it is passed over when the build itself
  // is wanted: for a path, a recording or an outline.
  if (!InCharPath() && !asText && !OutlineOnlyMode()) cached = FindGlyph(g->readyFont, GlyphSelector(g));
  if (cached) {
    const Fixed* set = vertical ? cached->second : cached->metrics;
    advance[0] = set[0];
    advance[1] = set[1];
    s->advance = FloatPoint{FixedToFloat(set[0]), FixedToFloat(set[1])};
  } else {
    // Cleared so that a build that sets no width advances by nothing, not by the last glyph's
    // width.
    s->horizontal[0] = s->horizontal[1] = s->vertical[0] = s->vertical[1] = 0;
    s->glyphBuilt = 0;
    s->cacheCandidate = 0;
    s->advance = FloatPoint{0, 0};
    FontTechnology* t = g->font->technology;
    if (!t || !t->buildGlyph) RaiseInvalidFont();
    RunGuarded([&] { t->buildGlyph(t, g); }, [&] { s->pdfGlyph = outerAnswer; });
    FinishAttachedBuild(s);
    if (!asText && !(s->flags & kShowGlyphOffset) && !InCharPath() && !OutlineOnlyMode() &&
        (s->cacheCandidate || (s->deviceByte && s->glyphBuilt))) {
      if (AddGlyph(g->readyFont, GlyphSelector(g), nullptr, s->horizontal, s->vertical)) s->cacheCandidate = 0;
    }
    const Fixed* set = vertical ? s->vertical : s->horizontal;
    advance[0] = set[0];
    advance[1] = set[1];
  }
  // A recording the output refused has left the glyph drawn as paths.
  if (s->pdfGlyph == kPDFGlyphPaths) offered = false;
  s->pdfGlyph = outerAnswer;
  if (offered) {
    // A glyph built has run its procedures: it is shown in the state they leave.
    if (!cached) ReadPDFPaintOperands(&paint);
    // A cached glyph ran no procedure since the offer, so the operands read then still hold.
    glyph.sameAsOffered = cached ? 1 : 0;
    PDFShowGlyph(g, s->point.x, s->point.y, s->firstGlyph, s->writingModeOffset, &glyph);
    // Under kshow each glyph counts as a first one, since a procedure may run between it and the
    // one before.
    s->firstGlyph = (s->flags & kShowKShow) ? 1 : 0;
  }
  if (!(s->flags & kShowReals)) {
    if (AdvanceFixed(s, g, advance)) return;
    LeaveFixedShowPath(s);
  }
  FloatPoint d = s->advance;
  // The numbers replace the glyph's own advance. They are in user space, unlike the letter and
  // width deltas, which PopDelta has already transformed.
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
    // cshow runs its procedure after every glyph, kshow only between two: (AB) kshow runs it once.
    if ((s->flags & kShowCShow) || ((s->flags & kShowKShow) && s->bytesLeft > 0)) RunBetweenGlyphs(s, &g);
    // A composite buffer's entry holds references to its fonts, dropped only now because the build
    // and the procedure use them.
    if (s->flags & kShowCompositeBuffer) DropGlyphFonts(&s->buffer.refs[s->glyphCursor]);
    ++s->glyphCursor;
    --s->glyphCount;
  }
  return 1;
}

void ShowGlyphSequence(ShowContext* s) {
  if (g_activeFormDependency) NoteFontQueried();
  // The string is read across the glyph procedures the show runs.
  PersistScratchRegion(&s->source, &s->procedure);
  if (s->flags & kShowMetricsOnly) {
    s->point = FloatPoint{0, 0};
  } else {
    LoadCurrentPoint();
    s->point = g_gstate->currentPoint;
  }
  // This comes after the current point is loaded, so an empty string still needs one, except when
  // only metrics are wanted.
  if (ObjLength(s->source) == 0) return;
  TakePointIntoFixed(s);
  TakeShowPatternDevice(s);
  s->perGlyph = ShowGlyphGeneral;
  do {
    int32_t n = DecodeShowString(s);
    // Decoding may stop at once for a descendant: it is pushed before the
    // chunk can be called empty.
    while (n == 0 && s->pendingState) {
      if (PushPendingDescendant(s) != 0xFFFF) FatalSystemError(kFatalShowDecode);
      n = DecodeShowString(s);
    }
    // An empty chunk with string left would make this loop run forever.
    if (n == 0 && (s->bytesLeft > 0 || s->pendingState)) FatalSystemError(kFatalShowDecode);
    if (!s->enclosing || !(s->enclosing->flags & kShowInProcedure)) {
      GlyphsInUse* use = ShowGlyphsInUse();
      use->count = 0;
      use->ready = s->readyStack[0];
      SetGlyphsInUse(use);
    }
    if (uint32_t per = NumbersPerGlyph(s)) {
      // The whole chunk is checked before its first glyph is drawn: (AAA) with two xshow numbers
      // needs 3 and is refused. Numbers left over at the end are ignored.
      if (NumbersLeft(s) < uint32_t(n) * per) {
        s->glyphCount = 0;
        if (s->flags & kShowCompositeBuffer)
          for (int32_t i = 0; i < n; ++i) DropGlyphFonts(&s->buffer.refs[i]);
        RaiseRangeCheck();
      }
    }
    while (!s->perGlyph(s)) {
    }
    if (s->pendingState && PushPendingDescendant(s) != 0xFFFF) FatalSystemError(kFatalShowDecode);
  } while (s->bytesLeft > 0 || s->pendingResume);
  if (!(s->flags & kShowMetricsOnly)) PathMoveTo(s->point.x, s->point.y, GetGStatePath());
  ReleaseShowFonts(s);
  ReleaseShowPatternDevice(s);
}

void TakeShowPatternDevice(ShowContext* s) {
  if (!(s->flags & kShowMetricsOnly) && IsPatternColour()) s->patternDevice = GetPatternCellDeviceForUse();
}
