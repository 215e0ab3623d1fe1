// Glyph build dispatch: a technology's glyph built through its engine, metrics only or as an outline.
#include "interp/fonts/glyphbuild.h"

#include <cmath>
#include <utility>

#include "interp/base/errors.h"
#include "interp/base/messages.h"
#include "interp/dicts.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/fatalids.h"
#include "interp/fonts/fontids.h"
#include "interp/fonts/fontinstances.h"
#include "interp/fonts/fontnames.h"
#include "interp/fonts/glyphprocs.h"
#include "interp/fonts/madefonts.h"
#include "interp/fonts/readyfonts.h"
#include "interp/fonts/showdriver.h"
#include "interp/fonts/technologies.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/paths/derived.h"
#include "interp/paths/offsetfill.h"
#include "interp/paths/strokeparams.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/segments.h"
#include "interp/arrays.h"
#include "interp/operands.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

// Builds one glyph by calling a font technology's engine and hands the result to the running show.
// BeginGlyphBuild finds the font instance, borrows work buffers and reads the font's overrides;
// BuildGlyphMetrics then asks the engine for an advance, or BuildGlyphOutline has it trace a path
// that FillGlyphPath measures and paints. Results move from the build record into the show
// context's horizontal, vertical and advance fields. The record is freed on success and on error
// alike, so callers must not touch it afterwards. While this pointer is set, advance and box go to
// its record and nothing is painted.
OutlineResult* g_outlineOnly = nullptr;

namespace {

// Device values at or beyond this magnitude are kept out of the glyph cache. The cache slots hold
// sums of a box edge, a split-off offset and v; with each held to 8192 the total stays within
// 24576, inside the 32768 a 16.16 Fixed can hold.
constexpr float kMetricLimit = 8192.0f;
constexpr int32_t kModeHinting = 0x1;
constexpr int32_t kModeStroke = 0x2;
constexpr float kStrokedMiterLimit = 2.0f;
constexpr float kFilledMiterLimit = 10.0f;
constexpr float kSmallEm = 34.0f;
constexpr float kSmallEmFlatness = 0.1875f;
constexpr float kEmFlatness = 0.5f;
constexpr Fixed kOutlineOffset = 29491;       // 0.45 pixel
constexpr Fixed kStrokeOffsetScale = 58928;   // 0.8992
constexpr float kLargestStroke = 32000.0f;
constexpr float kLargeStrokeMargin = 16000.0f;
constexpr float kOffsetSmallestEm = 4.0f;
constexpr float kOffsetLargestEm = 2000.0f;
// The vertical metrics of CID-keyed fonts, 1000 units to the em.
constexpr float kDefaultVerticalAdvance = -1000.0f;
constexpr float kDefaultVerticalOriginY = 880.0f;

// The device length of a glyph-space length: horizontal, or the larger of
// the horizontal and vertical ones.
float DeviceLength(float length, const Matrix& m, bool both) {
  FloatPoint h, v;
  DTransformPoint(length, 0, &m, &h);
  float l = std::hypot(h.x, h.y);
  if (!both) return l;
  DTransformPoint(0, length, &m, &v);
  return std::fmax(l, std::hypot(v.x, v.y));
}

uint32_t DescFlags(const GlyphBuildRecord* r) {
  return r->instance && r->instance->descriptor ? r->instance->descriptor->buildFlags : 0;
}

bool AsksScaledOutlines(const GlyphBuildRecord* r) {
  return r->instance && (r->instance->flags & kInstanceScaledOutlines);
}

// The comparison is false for NaN, so such a value counts as not fitting.
bool Within(float v) { return std::fabs(v) < kMetricLimit; }

// Drops what the build holds and detaches it from the show.
void EndBuild(GlyphBuildRecord* r) {
  ShowContext* s = CurrentShowContext();
  FontInstance* i = r->instance;
  r->instance = nullptr;
  if (i) ReleaseFontInstance(i);
  if (s && s->buildRecord == r) s->buildRecord = nullptr;
  FreeGlyphBuildRecord(r);
}

// Undoes prepareBuild and AcquireWorkBuffers from BeginGlyphBuild; the technology's hook runs
// while the buffers are still borrowed. It must run once per build, which is why BuildGlyphOutline
// keeps a finished flag.
void Finish(FontTechnology* t, GlyphBuildRecord* r) {
  if (t->finishBuild) t->finishBuild(t, r);
  ReleaseWorkBuffers();
}

// The engine's advance in glyph space: its character-space width. The
// device advance it also gives went through a 16.16 matrix, whose
// entries at text sizes keep only three or four digits.
FloatPoint GlyphAdvance(const GlyphBuildRecord* r) {
  return FloatPoint{FixedToFloat(r->metrics.wx), FixedToFloat(r->metrics.wy)};
}

FloatPoint DeviceAdvance(const GlyphBuildRecord* r, const Matrix& glyph) {
  FloatPoint w = GlyphAdvance(r), d;
  DTransformPoint(w.x, w.y, &glyph, &d);
  return d;
}

// Calls wait at most once and takes its answer as final. Without a wait procedure the busy answer
// comes back unchanged, and both build routes then end in invalidfont.
int32_t WaitFor(int32_t answer, int32_t (*wait)(void*), void* instance) {
  if (answer == kEngineBusy && wait) return wait(instance);
  return answer;
}

void ReadOverridePair(const PSObject& array, uint32_t at, Fixed* out) {
  PSObject e;
  for (uint32_t k = 0; k < 2; ++k) {
    ArrayGetElement(array, at + k, &e);
    if (!IsNumber(e)) RaiseInvalidFont();
    out[k] = FloatToFixed(NumberValue(e));
  }
}

// The glyph-space metrics (w0, w1, box, v) through the font's CDevProc, run
// under the glyph matrix with the glyph's selector.
void RunCDevProc(GlyphBuildRecord* r, float metrics[10], const Matrix& m) {
  // These replace whatever the caller put in w1 and v: a width of 500 units gives w1 (0, -1000)
  // and v (250, 880).
  if (DescFlags(r) & kDescDefaultVMetrics) {
    metrics[2] = 0;
    metrics[3] = -1000;
    metrics[8] = metrics[0] / 2;
    metrics[9] = 880;
  }
  // The procedure is shown a box with its lower left first. The swaps are remembered and undone on
  // its results, so the caller gets the corners back in the order it passed them.
  bool swapX = metrics[4] > metrics[6], swapY = metrics[5] > metrics[7];
  if (swapX) std::swap(metrics[4], metrics[6]);
  if (swapY) std::swap(metrics[5], metrics[7]);
  PSObject proc, selector;
  if (!DictFindNoCheck(r->fontObject, FontName(FName::CDevProc), &proc)) RaiseUndefined();
  GetGlyphKeyObject(&r->glyph, &selector);
  // w0x ends up deepest and the selector on top. The procedure must consume the selector and leave
  // ten numbers, which are popped in reverse once the graphics state is back; fewer raise
  // stackunderflow.
  for (int k = 0; k < 10; ++k) PushReal(metrics[k]);
  PushOperand(selector);
  // Taken before GSave, so both the normal and the error path also drop any states the procedure
  // left saved.
  int32_t depth = g_gstateChain->depth;
  RunGuarded(
      [&] {
        GSave();
        SetCTM(&m);
        RunGlyphProcedureObject(proc);
        RestoreGStateFrame(depth);
      },
      [&] { RestoreGStateFrame(depth); });
  for (int k = 9; k >= 0; --k) metrics[k] = PopNumber();
  if (swapX) std::swap(metrics[4], metrics[6]);
  if (swapY) std::swap(metrics[5], metrics[7]);
}

// Glyph space to device space for a build: the descriptor's font matrix
// times the instance's, or else the glyph matrix.
void GlyphToDeviceMatrix(const GlyphBuildRecord* r, Matrix* out) {
  const FontDescriptor* d = r->instance ? r->instance->descriptor : nullptr;
  // This product is used as it stands, with its translation. The other route drops the offset that
  // ComputeGlyphMatrix splits off, since callers here transform displacements from the glyph
  // origin.
  if (d && d->matrix && r->glyph.readyFont) {
    ConcatMatrices(d->matrix, &r->glyph.readyFont->matrix, out);
    return;
  }
  FloatPoint offset;
  ComputeGlyphMatrix(r->glyph.font, r->glyph.readyFont, r->component, out, &offset);
}

// A glyph-space displacement in device space; without a font matrix in
// the description the engine's own point transform does it.
FloatPoint GlyphToDevice(const GlyphBuildRecord* r, const Matrix& m, float x, float y) {
  const FontDescriptor* d = r->instance ? r->instance->descriptor : nullptr;
  FontEngineProcs* e = r->technology ? r->technology->engine : nullptr;
  FloatPoint p;
  if (d && !d->matrix && e && e->transformGlyphPoint && r->instance->engineInstance) {
    FixedPoint out{0, 0};
    e->transformGlyphPoint(r->instance->engineInstance, FloatToFixed(x), FloatToFixed(y), &out);
    return FloatPoint{FixedToFloat(out.x), FixedToFloat(out.y)};
  }
  DTransformPoint(x, y, &m, &p);
  return p;
}

FloatPoint DeviceToGlyph(const Matrix& m, FloatPoint d) {
  // Class 2 is kept away from the inverse transform, as FillGlyphPath keeps it away from
  // InvertMatrix.
  if (ClassifyMatrix(&m) == 2) return FloatPoint{0, 0};
  FloatPoint p;
  IDTransformPoint(d.x, d.y, &m, &p);
  return p;
}

bool Within(FloatPoint p) { return Within(p.x) && Within(p.y); }

// Vertical slots 2 and 3 hold v only for the moment: the settling code then fills horizontal slots
// 2 and 3 with the cache origin and turns v into origin minus v. This must therefore run before
// that step.
void StoreContextMetrics(ShowContext* s, FloatPoint w0, FloatPoint w1, FloatPoint v) {
  s->horizontal[0] = FloatToFixed(w0.x);
  s->horizontal[1] = FloatToFixed(w0.y);
  s->vertical[0] = FloatToFixed(w1.x);
  s->vertical[1] = FloatToFixed(w1.y);
  s->vertical[2] = FloatToFixed(v.x);
  s->vertical[3] = FloatToFixed(v.y);
  s->advance = s->writingModeOffset ? w1 : w0;
}

// The engine's device advance, and w1 and v from Metrics2 or the default
// vertical metrics, in device space.
void EngineGlyphMetrics(ShowContext* s, GlyphBuildRecord* r, FloatPoint* w0, FloatPoint* w1, FloatPoint* v) {
  {
    Matrix glyph;
    FloatPoint offset;
    ComputeGlyphMatrix(r->glyph.font, r->glyph.readyFont, r->component, &glyph, &offset);
    *w0 = DeviceAdvance(r, glyph);
  }
  *w1 = *w0;
  *v = FloatPoint{0, 0};
  bool defaults = (DescFlags(r) & kDescDefaultVMetrics) != 0;
  bool metrics2 = (r->flags & kBuildHasMetrics2) != 0;
  if (defaults || metrics2) {
    Matrix m;
    GlyphToDeviceMatrix(r, &m);
    if (defaults) {
      // Without a Metrics2 entry the device width goes back to glyph space, where half of it
      // becomes v's x. With a 0.001 font matrix at 12 pixels to the em, a 10-pixel advance is
      // 833.333 units, so v.x is 416.667 units, or 5 pixels.
      float x = metrics2 ? FixedToFloat(r->vertical[0]) : DeviceToGlyph(m, *w0).x;
      *v = GlyphToDevice(r, m, x / 2, kDefaultVerticalOriginY);
      *w1 = GlyphToDevice(r, m, 0, kDefaultVerticalAdvance);
    } else {
      *w1 = GlyphToDevice(r, m, FixedToFloat(r->vertical[0]), FixedToFloat(r->vertical[1]));
      *v = GlyphToDevice(r, m, FixedToFloat(r->vertical[2]), FixedToFloat(r->vertical[3]));
    }
  }
  StoreContextMetrics(s, *w0, *w1, *v);
}

// The glyph-space metrics through the font's CDevProc, then back to device
// space; the box and cache origin come from its results.
void CDevProcMetrics(ShowContext* s, GlyphBuildRecord* r) {
  Matrix m;
  GlyphToDeviceMatrix(r, &m);
  FloatPoint w0 = GlyphAdvance(r);
  // A single override is the width itself, in slot 0; the longer forms keep the width in slot 2.
  // Only the four-number form supplies a vertical component.
  if (r->overrideCount) {
    w0.x = FixedToFloat(r->overrides[r->overrideCount == 1 ? 0 : 2]);
    w0.y = r->overrideCount == 4 ? FixedToFloat(r->overrides[3]) : 0;
  }
  FloatPoint lo, hi;
  {
    // All four corners are needed, because rotation or mirroring can make any of them the extreme
    // one. At 0.012 pixel to the unit, a box (1, 2)-(5, 6) becomes about (83.3, 166.7)-(416.7,
    // 500).
    FloatPoint c[4];
    const Fixed* b = r->box;
    c[0] = DeviceToGlyph(m, FloatPoint{FixedToFloat(b[0]), FixedToFloat(b[1])});
    c[1] = DeviceToGlyph(m, FloatPoint{FixedToFloat(b[2]), FixedToFloat(b[1])});
    c[2] = DeviceToGlyph(m, FloatPoint{FixedToFloat(b[0]), FixedToFloat(b[3])});
    c[3] = DeviceToGlyph(m, FloatPoint{FixedToFloat(b[2]), FixedToFloat(b[3])});
    lo = hi = c[0];
    for (const FloatPoint& p : c) {
      lo.x = std::fmin(lo.x, p.x);
      lo.y = std::fmin(lo.y, p.y);
      hi.x = std::fmax(hi.x, p.x);
      hi.y = std::fmax(hi.y, p.y);
    }
  }
  float metrics[10] = {w0.x, w0.y, w0.x, w0.y, lo.x, lo.y, hi.x, hi.y, 0, 0};
  if (r->flags & kBuildHasMetrics2) {
    for (int k = 0; k < 2; ++k) {
      metrics[2 + k] = FixedToFloat(r->vertical[k]);
      metrics[8 + k] = FixedToFloat(r->vertical[2 + k]);
    }
  }
  RunCDevProc(r, metrics, m);
  FloatPoint dw0, dw1, dv;
  DTransformPoint(metrics[0], metrics[1], &m, &dw0);
  DTransformPoint(metrics[2], metrics[3], &m, &dw1);
  DTransformPoint(metrics[8], metrics[9], &m, &dv);
  // The procedure may have changed the box, so it is bounded afresh in device space. One value out
  // of range is enough to send the glyph down the uncached route.
  FloatPoint c[4];
  DTransformPoint(metrics[4], metrics[5], &m, &c[0]);
  DTransformPoint(metrics[6], metrics[5], &m, &c[1]);
  DTransformPoint(metrics[4], metrics[7], &m, &c[2]);
  DTransformPoint(metrics[6], metrics[7], &m, &c[3]);
  FloatPoint blo = c[0], bhi = c[0];
  bool fits = Within(dw0) && Within(dw1) && Within(dv);
  for (const FloatPoint& p : c) {
    blo.x = std::fmin(blo.x, p.x);
    blo.y = std::fmin(blo.y, p.y);
    bhi.x = std::fmax(bhi.x, p.x);
    bhi.y = std::fmax(bhi.y, p.y);
    fits = fits && Within(p);
  }
  if (!fits) {
    // Too large for the cache: the advance alone, in reals where it must.
    FloatPoint user{s->writingModeOffset ? metrics[2] : metrics[0], s->writingModeOffset ? metrics[3] : metrics[1]};
    FloatPoint d;
    DTransformPoint(user.x, user.y, &m, &d);
    s->advance = d;
    if (Within(d)) {
      s->horizontal[0] = s->vertical[0] = FloatToFixed(d.x);
      s->horizontal[1] = s->vertical[1] = FloatToFixed(d.y);
      s->advance = FloatPoint{FixedToFloat(s->horizontal[0]), FixedToFloat(s->horizontal[1])};
    } else if (!(s->flags & kShowReals)) {
      // A w0x of 1000000 units at 0.012 pixel to the unit is 12000 pixels, past the limit; the
      // show then has to leave Fixed arithmetic unless kShowReals is already set.
      LeaveFixedShowPath(s);
    }
    s->cacheCandidate = 0;
    s->glyphBuilt = 0;
    return;
  }
  StoreContextMetrics(s, dw0, dw1, dv);
  r->box[0] = FloatToFixed(blo.x);
  r->box[1] = FloatToFixed(blo.y);
  r->box[2] = FloatToFixed(bhi.x);
  r->box[3] = FloatToFixed(bhi.y);
  // Rounding down keeps the origin at or below the box's lower left for negative edges too: -0.3
  // gives -1.
  FloatPoint origin{std::floor(blo.x), std::floor(blo.y)};
  if (s->flags & kShowGlyphOffset) {
    if (!Within(s->glyphOffset)) {
      s->cacheCandidate = 0;
      return;
    }
    origin.x += s->glyphOffset.x;
    origin.y += s->glyphOffset.y;
    // Cleared once the offset is in the origin, so that a later step does not add it again.
    s->flags &= ~kShowGlyphOffset;
  }
  s->horizontal[2] = FloatToFixed(origin.x);
  s->horizontal[3] = FloatToFixed(origin.y);
  s->vertical[2] = s->horizontal[2] - s->vertical[2];
  s->vertical[3] = s->horizontal[3] - s->vertical[3];
  s->glyphBuilt = 1;
}

// A Metrics entry's values go to the engine, which uses them in place of the charstring's.
void GiveOverrides(GlyphBuildRecord* r) {
  CharMetrics& m = r->metrics;
  // In the two-number form slots 1 and 3 are not passed on. The default case matters as well: it
  // tells the engine that there is no override.
  switch (r->overrideCount) {
    case 1:
      m.wx = r->overrides[0];
      m.overrideKind = kOverrideWidth;
      break;
    case 2:
      m.sbx = r->overrides[0];
      m.wx = r->overrides[2];
      m.overrideKind = kOverrideSidebearingWidth;
      break;
    case 4:
      m.sbx = r->overrides[0];
      m.sby = r->overrides[1];
      m.wx = r->overrides[2];
      m.wy = r->overrides[3];
      m.overrideKind = kOverrideAll;
      break;
    default:
      m.overrideKind = kOverrideNone;
      break;
  }
}

}  // namespace

bool DrawnAsPaths() {
  ShowContext* s = CurrentShowContext();
  return s && s->pdfGlyph == kPDFGlyphPaths;
}
OutlineResult* OutlineOnlyResult() { return g_outlineOnly; }
OutlineResult* SetOutlineOnly(OutlineResult* result) {
  OutlineResult* previous = g_outlineOnly;
  g_outlineOnly = result;
  return previous;
}

// Takes w0, w1 and v from the engine's metrics in r or, with skip, from the show context as
// already stored. A font with a CDevProc goes to CDevProcMetrics instead, unless it uses the
// default vertical metrics. Without a running show nothing happens.
void SettleEngineMetrics(GlyphBuildRecord* r, int32_t skip) {
  ShowContext* s = CurrentShowContext();
  if (!s) return;
  uint32_t flags = DescFlags(r);
  FloatPoint w0, w1, v;
  if (!skip) {
    if ((flags & kDescHasCDevProc) && !(flags & kDescDefaultVMetrics)) return CDevProcMetrics(s, r);
    EngineGlyphMetrics(s, r, &w0, &w1, &v);
  } else {
    // Vertical slots 2 and 3 must still hold v here. This method ends by turning them into origin
    // minus v, so a second pass with skip would misread them.
    w0 = FloatPoint{FixedToFloat(s->horizontal[0]), FixedToFloat(s->horizontal[1])};
    w1 = FloatPoint{FixedToFloat(s->vertical[0]), FixedToFloat(s->vertical[1])};
    v = FloatPoint{FixedToFloat(s->vertical[2]), FixedToFloat(s->vertical[3])};
  }
  bool fits = Within(w0) && Within(w1) && Within(v);
  for (int k = 0; k < 4; ++k) fits = fits && Within(FixedToFloat(r->box[k]));
  if (!fits) {
    s->cacheCandidate = 0;
    return;
  }
  // The cache origin: the box's lower left in whole pixels, plus a split-off offset.
  FloatPoint origin{std::floor(FixedToFloat(r->box[0])), std::floor(FixedToFloat(r->box[1]))};
  if (s->flags & kShowGlyphOffset) {
    if (!Within(s->glyphOffset)) {
      s->cacheCandidate = 0;
      return;
    }
    origin.x += s->glyphOffset.x;
    origin.y += s->glyphOffset.y;
    s->flags &= ~kShowGlyphOffset;
  }
  s->horizontal[2] = FloatToFixed(origin.x);
  s->horizontal[3] = FloatToFixed(origin.y);
  s->vertical[2] = s->horizontal[2] - s->vertical[2];
  s->vertical[3] = s->horizontal[3] - s->vertical[3];
  s->glyphBuilt = 1;
}

int32_t ComputeGlyphMatrix(MadeFont* made, ReadyFont* ready, uint32_t component, Matrix* out, FloatPoint* offset) {
  // Matrices apply from the glyph outwards: the FDArray element's FontMatrix, the font's base
  // matrix, then the ready font's. A missing font or ready font counts as identity, and a
  // component beyond the FDArray adds no matrix.
  FontIDRecord* id = made ? FindFontIDRecord(made->key.fid) : nullptr;
  Matrix font = id ? id->baseMatrix : kIdentityMatrix;
  PSObject fda, element, fm;
  if (made && DictFindNoCheck(made->key.root, FontName(FName::FDArray), &fda) && IsArrayLike(fda) &&
      component < ObjLength(fda)) {
    ArrayGetElement(fda, component, &element);
    if (IsType(element, PSObjectType::Dictionary) && DictFindNoCheck(element, FontName(FName::FontMatrix), &fm)) {
      Matrix e, both;
      ArrayToMatrix(fm, &e);
      ConcatMatrices(&e, &font, &both);
      font = both;
    }
  }
  ConcatMatrices(&font, ready ? &ready->matrix : &kIdentityMatrix, out);
  *offset = FloatPoint{0, 0};
  if (out->tx == 0 && out->ty == 0) return 0;
  DeviceRecord* d = GetGStateDevice();
  bool by4 = d && d->roundTo4;
  auto round = [&](float v) { return by4 ? 4.0f * std::nearbyint(v / 4.0f) : std::nearbyint(v); };
  // A translation of 2.4 splits into 2 and a remainder of 0.4, and -3.6 into -4 and 0.4; with
  // roundTo4 set, 2.4 splits into 4 and -1.6. One that rounds to zero, such as 0.0048, stays in
  // the matrix and the answer is 0.
  FloatPoint rounded{round(out->tx), round(out->ty)};
  if (rounded.x == 0 && rounded.y == 0) return 0;
  *offset = rounded;
  out->tx -= rounded.x;
  out->ty -= rounded.y;
  return 1;
}

void SetGlyphBuildMatrix(MadeFont* made, ReadyFont* ready, uint32_t component) {
  ShowContext* s = CurrentShowContext();
  Matrix m;
  FloatPoint offset;
  int32_t split = ComputeGlyphMatrix(made, ready, component, &m, &offset);
  SetCTM(&m);
  if (s) {
    // The offset reaches the painting step through the show, where FillGlyphPath adds it if the
    // flag is set. Clearing the flag otherwise keeps an earlier glyph's offset from being used.
    if (split) s->flags |= kShowGlyphOffset;
    else s->flags &= ~kShowGlyphOffset;
    s->glyphOffset = offset;
  }
  // The path sink collects the outline in the current path, so it must start empty.
  // BuildGlyphOutline has saved the graphics state, and restoring it brings the adjust flags back.
  NewPath();
  g_gstate->flags &= ~(kGSStrokeAdjust | kGSArcAdjust);
}

// Accepts a width, [sbx wx] or [sbx sby wx wy] as a Metrics entry and raises invalidfont for other
// forms. A missing dictionary or entry leaves the record unchanged.
void ReadGlyphMetricsOverride(GlyphBuildRecord* r) {
  PSObject dict = r->fontObject, metrics, entry, key;
  GetGlyphKeyObject(&r->glyph, &key);
  const Matrix* m = r->instance && r->instance->descriptor ? r->instance->descriptor->matrix : nullptr;
  // Metrics values go through the descriptor's matrix here, if it has one. Metrics2 values do not:
  // they stay in glyph space for the later steps.
  auto transform = [&](Fixed* pair) {
    if (!m) return;
    FloatPoint p;
    DTransformPoint(FixedToFloat(pair[0]), FixedToFloat(pair[1]), m, &p);
    pair[0] = FloatToFixed(p.x);
    pair[1] = FloatToFixed(p.y);
  };
  if (DictFindNoCheck(dict, FontName(FName::Metrics), &metrics) && IsType(metrics, PSObjectType::Dictionary) &&
      DictFindNoCheck(metrics, key, &entry)) {
    if (IsNumber(entry)) {
      r->overrides[0] = FloatToFixed(NumberValue(entry));
      r->overrides[1] = 0;
      r->overrideCount = 1;
      transform(r->overrides);
    } else if (IsArrayLike(entry) && (ObjLength(entry) == 2 || ObjLength(entry) == 4)) {
      if (ObjLength(entry) == 2) {
        Fixed pair[2];
        ReadOverridePair(entry, 0, pair);
        r->overrides[0] = pair[0];  // sbx, 0, wx, 0
        r->overrides[1] = 0;
        r->overrides[2] = pair[1];
        r->overrides[3] = 0;
        r->overrideCount = 2;
      } else {
        ReadOverridePair(entry, 0, r->overrides);
        ReadOverridePair(entry, 2, r->overrides + 2);
        r->overrideCount = 4;
      }
      transform(r->overrides);
      transform(r->overrides + 2);
    } else {
      RaiseInvalidFont();
    }
  }
  if (DictFindNoCheck(dict, FontName(FName::Metrics2), &metrics) && IsType(metrics, PSObjectType::Dictionary) &&
      DictFindNoCheck(metrics, key, &entry)) {
    if (!IsArrayLike(entry) || ObjLength(entry) != 4) RaiseInvalidFont();
    ReadOverridePair(entry, 0, r->vertical);
    ReadOverridePair(entry, 2, r->vertical + 2);
    r->flags |= kBuildHasMetrics2;
  }
}

// Setup runs in two guarded stages because different things have to be undone. If finding the
// instance or the matrix fails, EndBuild is enough; from prepareBuild on, the technology's finish
// hook is due as well, so AbandonGlyphBuild takes over.
void BeginGlyphBuild(FontTechnology* t, GlyphBuildRecord* r) {
  ShowContext* s = CurrentShowContext();
  r->technology = t;
  if (s) s->buildRecord = r;
  r->metrics = CharMetrics{};
  for (Fixed& v : r->box) v = 0;
  // The result points into the record itself, so the record must stay at its address until the
  // engine is done.
  r->result = GlyphResult{WorkingBuffers(), &r->metrics, r->box};
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    r->instance = FindFontInstance(r->glyph.font, r->glyph.readyFont, r->component, r->fontObject, r);
    Matrix m;
    FloatPoint offset;
    int32_t split = ComputeGlyphMatrix(r->glyph.font, r->glyph.readyFont, r->component, &m, &offset);
    if (s) {
      if (split) s->flags |= kShowGlyphOffset;
      else s->flags &= ~kShowGlyphOffset;
      s->glyphOffset = offset;
    }
  });
  if (!ok) {
    EndBuild(r);
    Reraise(f);
  }
  ok = RunProtected(f, [&] {
    if (t->prepareBuild) t->prepareBuild(t, r);
    AcquireWorkBuffers();
    if (DescFlags(r) & kDescHasMetrics) ReadGlyphMetricsOverride(r);
    GiveOverrides(r);
  });
  if (!ok) {
    AbandonGlyphBuild(r);
    Reraise(f);
  }
  // The first three cases need real points, so the metrics route is not tried for them. Otherwise
  // it goes first, and an answer of 0 leads on to the outline.
  if (InCharPath() || OutlineOnlyMode() || DrawnAsPaths() || !BuildGlyphMetrics(t, r)) BuildGlyphOutline(t, r);
}

// The answer 0 is given before the engine is called, with r still intact for BuildGlyphOutline. On
// the other ways out r has been finished or abandoned.
int32_t BuildGlyphMetrics(FontTechnology* t, GlyphBuildRecord* r) {
  uint32_t flags = DescFlags(r);
  if (((flags & kDescHasCDevProc) && !(flags & kDescDefaultVMetrics)) || AsksScaledOutlines(r)) return 0;
  FontEngineProcs* e = t->engine;
  if (!e || !e->buildMetrics) {
    AbandonGlyphBuild(r);
    RaiseInvalidFont();
  }
  void* instance = r->instance->engineInstance;
  int32_t answer = WaitFor(e->buildMetrics(instance, t->callbacks, r->program, &r->result, r), e->waitStatus, instance);
  // Idle and in progress count as built, like done. Out of memory does not: it ends here as
  // invalidfont, where the outline route raises limitcheck.
  if (answer == kEngineDone || answer == kEngineIdle || answer == kEngineInProgress) {
    Finish(t, r);
    // With the box at zero its edges pass the range test, and the cache origin comes out as the
    // split-off offset alone, or zero.
    for (Fixed& v : r->box) v = 0;
    SettleEngineMetrics(r, 0);
    EndBuild(r);
    return 1;
  }
  AbandonGlyphBuild(r);
  if (answer == kEngineFault) FatalSystemError(kFatalEngineSystem);
  RaiseInvalidFont();
}

void BuildGlyphOutline(FontTechnology* t, GlyphBuildRecord* r) {
  ShowContext* s = CurrentShowContext();
  int32_t depth = g_gstateChain->depth;
  // Tells the error path whether the buffers were already given back: an error raised while
  // painting must not finish the build twice.
  bool finished = false;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    GSave();
    SetGlyphBuildMatrix(r->glyph.font, r->glyph.readyFont, r->component);
    uint32_t flags = DescFlags(r);
    // The bits combine: a plain filled show gives 1, a stroked font 3, charpath 2.
    int32_t mode = 0;
    // Charpath and outline-only builds (metrics, PDF text) take unhinted outlines.
    // Paths for the PDF output are unhinted too: no pixel grid awaits them.
    if (!InCharPath() && !OutlineOnlyMode() && !AsksScaledOutlines(r) && !DrawnAsPaths()) mode |= kModeHinting;
    if (InCharPath() || (flags & kDescStroked)) mode |= kModeStroke;
    r->outlineMatrix = nullptr;
    // Gives the engine a matrix that undoes the fallback scale: for a scale of 2, the current
    // matrix is preceded by a reduction to 0.5.
    if (AsksScaledOutlines(r) && r->instance->fallbackScale) {
      float k = 1.0f / FixedToFloat(r->instance->fallbackScale);
      Matrix scale{k, 0, 0, k, 0, 0};
      ConcatMatrices(&scale, &g_gstate->ctm, &r->outlineMatrixStore);
      r->outlineMatrix = &r->outlineMatrixStore;
    }
    const OutlineSink* sink = &kPathOutlineSink;
    // The points then bypass the current path, so FillGlyphPath has to take the box from the
    // engine.
    if (g_outlineOnly && g_outlineOnly->sink) sink = g_outlineOnly->sink;
    FontEngineProcs* e = t->engine;
    if (!e || !e->buildOutline) RaiseInvalidFont();
    void* instance = r->instance->engineInstance;
    int32_t answer = WaitFor(e->buildOutline(instance, t->callbacks, r->program, &r->result, sink, mode,
                                             const_cast<Matrix*>(r->outlineMatrix)),
                             e->waitCheck, instance);
    if (answer == kEngineDone) {
      Finish(t, r);
      finished = true;
      FillGlyphPath(r);
    } else if (answer == -9 || answer == kEngineNoMemory) {
      RaiseLimitCheck();
    } else if (answer == -7 || answer == kEngineFault) {
      FatalSystemError(kFatalEngineSystem);
    } else {
      RaiseInvalidFont();
    }
    GRestore();
    // Brings v into the form that SettleEngineMetrics leaves after a metrics build: cache origin
    // minus v.
    if (s && s->glyphCacheDevice && (s->deviceByte || s->cacheCandidate)) {
      s->vertical[2] = s->horizontal[2] - s->vertical[2];
      s->vertical[3] = s->horizontal[3] - s->vertical[3];
    }
  });
  if (!ok) {
    if (s && s->glyphCacheDevice && !s->cacheCandidate) {
      PDFDevice* glyphDevice = s->glyphCacheDevice->pdfDevice;
      s->glyphCacheDevice->pdfDevice = nullptr;
      PDFClassEndType3Glyph(glyphDevice);
    }
    if (s) s->glyphCacheDevice = nullptr;
    RestoreGStateFrame(depth);
    if (!finished) Finish(t, r);
  }
  EndBuild(r);
  if (!ok) Reraise(f);
}

// Measures the path, lets a CDevProc change the metrics, then reports to an outline-only caller or
// paints. It changes line parameters in the current graphics state, which the caller must have
// saved, and its normal exits leave the path empty.
void FillGlyphPath(GlyphBuildRecord* r) {
  PathRecord* path = GetGStatePath();
  uint32_t flags = DescFlags(r);
  const FontDescriptor* desc = r->instance ? r->instance->descriptor : nullptr;
  bool stroked = (flags & kDescStroked) != 0;
  const Matrix& ctm = g_gstate->ctm;
  // Line parameters of the glyph's own, whatever the job set.
  g_gstate->miterLimit = stroked ? kStrokedMiterLimit : kFilledMiterLimit;
  // An em of 12 pixels gets flatness 0.1875 and one of 40 pixels gets 0.5. The vertical scale
  // counts too when matrixClass is nonzero.
  float em = DeviceLength(desc ? desc->emLength : 0, ctm, r->instance && r->instance->matrixClass != 0);
  g_gstate->flatness = em < kSmallEm ? kSmallEmFlatness : kEmFlatness;
  g_gstate->dashArray = MakeArrayObj(0, 0, true, 0);
  g_gstate->dashOffset = 0;
  DeviceRecord* device = GetGStateDevice();
  // A device with deviceFlag set gets no fill offset, and its stroke amount grows by half, from
  // about 0.4046 to 0.6069.
  bool plainDevice = !device || !device->deviceFlag;
  Fixed inner = plainDevice ? kOutlineOffset : 0;
  Fixed fillOffset = 2 * inner;
  Fixed strokeAmount = FixedMul(kOutlineOffset, kStrokeOffsetScale);
  if (!plainDevice) strokeAmount = FixedMul(strokeAmount, 0x18000);
  float lineWidth = 0, margin = 0;
  if (stroked) {
    float width = desc->strokeWidth;
    float d = DeviceLength(width, ctm, true);
    float deviceWidth;
    if (d > kLargestStroke) {
      lineWidth = width;
      deviceWidth = d;
      margin = kLargeStrokeMargin;
    } else {
      // Rounds to whole pixels and takes one off when the fill offset exceeds half a pixel. 250
      // units at 12 pixels to the em are 3 pixels, less one is 2, so the line width becomes 250 *
      // 2 / 3 = 166.667 units. A width of 0.48 pixel ends as zero.
      float rounded = std::nearbyint(d) - (fillOffset > 0x8000 ? 1.0f : 0.0f);
      deviceWidth = rounded > 0 ? rounded : 0;
      lineWidth = rounded > 0 && d > 0 ? width * rounded / d : 0;
      margin = 2.0f * std::fmax(deviceWidth, 1.0f);
    }
  }
  float box[4] = {0, 0, 0, 0};
  if (!IsPathEmpty(path)) {
    CopyPathBBox(path, box);
    box[0] -= margin;
    box[1] -= margin;
    box[2] += margin;
    box[3] += margin;
  }
  // The box in the glyph's space, where the cache device takes it.
  Matrix inverse;
  FloatPoint lo{0, 0}, hi{0, 0};
  if (ClassifyMatrix(&ctm) != 2) {
    InvertMatrix(&ctm, &inverse);
    FloatPoint c[4];
    TransformPoint(box[0], box[1], &inverse, &c[0]);
    TransformPoint(box[2], box[1], &inverse, &c[1]);
    TransformPoint(box[0], box[3], &inverse, &c[2]);
    TransformPoint(box[2], box[3], &inverse, &c[3]);
    lo = hi = c[0];
    for (const FloatPoint& p : c) {
      lo.x = std::fmin(lo.x, p.x);
      lo.y = std::fmin(lo.y, p.y);
      hi.x = std::fmax(hi.x, p.x);
      hi.y = std::fmax(hi.y, p.y);
    }
  }
  // The cache device takes the advance in glyph space, the current matrix's.
  FloatPoint w0 = GlyphAdvance(r);
  float metrics[10] = {w0.x, w0.y, w0.x, w0.y, lo.x, lo.y, hi.x, hi.y, 0, 0};
  if (r->flags & kBuildHasMetrics2) {
    metrics[2] = FixedToFloat(r->vertical[0]);
    metrics[3] = FixedToFloat(r->vertical[1]);
    metrics[8] = FixedToFloat(r->vertical[2]);
    metrics[9] = FixedToFloat(r->vertical[3]);
  }
  // The procedure rewrites the array in place; w0 is copied out again for the outline-only branch
  // below.
  if (flags & kDescHasCDevProc) {
    RunCDevProc(r, metrics, ctm);
    w0 = FloatPoint{metrics[0], metrics[1]};
  }
  if (g_outlineOnly) {
    // Device space is the caller's user space here; nothing is drawn.
    FloatPoint a;
    DTransformPoint(w0.x, w0.y, &g_gstate->ctm, &a);
    g_outlineOnly->advance[0] = a.x;
    g_outlineOnly->advance[1] = a.y;
    // With a caller's sink the path is empty, so the engine's box is used. Otherwise the bounds
    // are read again from the path, which leaves out the stroke margin added above.
    if (g_outlineOnly->sink) {
      for (int k = 0; k < 4; ++k) box[k] = FixedToFloat(r->box[k]);
    } else if (!IsPathEmpty(path)) {
      CopyPathBBox(path, box);
    }
    for (int k = 0; k < 4; ++k) g_outlineOnly->box[k] = box[k];
    NewPath();
    return;
  }
  int32_t two = (r->flags & kBuildHasMetrics2) || (flags & kDescHasCDevProc) ? 1 : 0;
  if (!SetUpCacheDevice(metrics, two)) {
    NewPath();
    return;
  }
  // The outline was made at the device origin: it moves to where the glyph
  // goes, with the whole pixels split off the glyph matrix.
  FloatPoint place{g_gstate->ctm.tx, g_gstate->ctm.ty};
  ShowContext* s = CurrentShowContext();
  if (s && (s->flags & kShowGlyphOffset)) {
    place.x += s->glyphOffset.x;
    place.y += s->glyphOffset.y;
    s->flags &= ~kShowGlyphOffset;
  }
  OffsetPath(path, place.x, place.y);
  // The outline reaches the PDF output only as the paths of a glyph it
  // cannot take as text.
  PDFDevice* pdf = DrawnAsPaths() ? nullptr : g_currentPDFDevice;
  // The device answered here, which may be null, is the one to resume after painting.
  PDFDevice* suppressed = pdf && PDFProcsOf(pdf)->PDFSuppressMarks ? PDFProcsOf(pdf)->PDFSuppressMarks(pdf) : nullptr;
  // Saved by hand and put back after the guarded painting, on errors too.
  float correction = GetStrokeDiagonalCorrection();
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    if (stroked) {
      g_gstate->flags &= ~kGSLineJoinMask;  // miter joins
      g_gstate->lineWidth = lineWidth;
      SetStrokeDiagonalCorrection(FixedToFloat(strokeAmount));
      StrokePath(path);
    } else if (fillOffset < 0x8000 || em < kOffsetSmallestEm || em > kOffsetLargestEm || DrawnAsPaths()) {
      // Plain fill: the device gets no offset, the em lies outside 4 to 2000 pixels, or the glyph
      // is drawn as paths. An em of exactly 4 or 2000 still takes the offset fill.
      FillPath(path, 0);
    } else {
      FillOffsetPath(inner, strokeAmount);
    }
  });
  if (stroked) SetStrokeDiagonalCorrection(correction);
  if (suppressed && PDFProcsOf(suppressed)->PDFResumeMarks) PDFProcsOf(suppressed)->PDFResumeMarks(suppressed);
  NewPath();
  if (!ok) Reraise(f);
}

void FinishAttachedBuild(ShowContext* s) {
  if (s && s->buildRecord) AbandonGlyphBuild(static_cast<GlyphBuildRecord*>(s->buildRecord));
}

// A record with its own abort procedure is left entirely to it. Otherwise the technology is
// finished, then the font references held for the build are dropped, and the record goes last
// because those steps still read it.
void AbandonGlyphBuild(GlyphBuildRecord* r) {
  if (r->abort) {
    r->abort(r);
    return;
  }
  if (r->technology) Finish(r->technology, r);
  ShowContext* s = CurrentShowContext();
  if (s && (s->flags & kShowHoldsBuildFonts)) {
    DropReadyFontStateRef(r->glyph.readyFont);
    DropMadeFontStateRef(r->glyph.font);
    s->flags &= ~kShowHoldsBuildFonts;
  }
  EndBuild(r);
}
