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
#include "interp/fonts/technologies.h"
#include "interp/graphics/device.h"
#include "interp/graphics/gsave.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/matrixops.h"
#include "interp/paths/derived.h"
#include "interp/paths/painting.h"
#include "interp/paths/pathops.h"
#include "interp/paths/pathrecords.h"
#include "interp/paths/segments.h"
#include "interp/arrays.h"
#include "interp/operands.h"
#include "interp/pdfdevice.h"
#include "interp/stacks.h"

namespace {

constexpr float kMetricLimit = 8192.0f;
constexpr int32_t kModeHinting = 0x1;
constexpr int32_t kModeStroke = 0x2;

uint32_t DescFlags(const GlyphBuildRecord* r) {
  return r->instance && r->instance->descriptor ? r->instance->descriptor->buildFlags : 0;
}

bool AsksScaledOutlines(const GlyphBuildRecord* r) {
  return r->instance && (r->instance->flags & kInstanceScaledOutlines);
}

OutlineResult* g_outlineOnly = nullptr;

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

// The engine's results become the show's metrics (no bitmap).
void SettleEngineMetrics(ShowContext* s, GlyphBuildRecord* r) {
  Matrix glyph;
  FloatPoint offset;
  ComputeGlyphMatrix(r->glyph.font, r->glyph.readyFont, r->component, &glyph, &offset);
  FloatPoint w0 = DeviceAdvance(r, glyph);
  FloatPoint w1 = w0, v{0, 0};
  if (r->flags & kBuildHasMetrics2) {
    const Matrix& m = g_gstate->ctm;
    DTransformPoint(FixedToFloat(r->vertical[0]), FixedToFloat(r->vertical[1]), &m, &w1);
    DTransformPoint(FixedToFloat(r->vertical[2]), FixedToFloat(r->vertical[3]), &m, &v);
  }
  s->horizontal[0] = FloatToFixed(w0.x);
  s->horizontal[1] = FloatToFixed(w0.y);
  s->vertical[0] = FloatToFixed(w1.x);
  s->vertical[1] = FloatToFixed(w1.y);
  s->vertical[2] = FloatToFixed(v.x);
  s->vertical[3] = FloatToFixed(v.y);
  s->advance = s->writingModeOffset ? w1 : w0;
  if (!(Within(w0.x) && Within(w0.y) && Within(w1.x) && Within(w1.y) && Within(v.x) && Within(v.y))) return;
  // The cache origin: the box's lower left in whole pixels, plus a split-off offset.
  FloatPoint origin{std::floor(FixedToFloat(r->box[0])), std::floor(FixedToFloat(r->box[1]))};
  if (s->flags & kShowGlyphOffset) {
    if (!Within(s->glyphOffset.x) || !Within(s->glyphOffset.y)) return;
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
void RunCDevProc(GlyphBuildRecord* r, float metrics[10]) {
  if (DescFlags(r) & kDescDefaultVMetrics) {
    metrics[2] = 0;
    metrics[3] = -1000;
    metrics[8] = metrics[0] / 2;
    metrics[9] = 880;
  }
  bool swapX = metrics[4] > metrics[6], swapY = metrics[5] > metrics[7];
  if (swapX) std::swap(metrics[4], metrics[6]);
  if (swapY) std::swap(metrics[5], metrics[7]);
  PSObject proc, selector;
  if (!DictFindNoCheck(r->fontObject, FontName(FName::CDevProc), &proc)) RaiseUndefined();
  GetGlyphKeyObject(&r->glyph, &selector);
  for (int k = 0; k < 10; ++k) PushReal(metrics[k]);
  PushOperand(selector);
  Matrix m = g_gstate->ctm;
  int32_t depth = g_gstateChain->depth;
  RunGuarded(
      [&] {
        GSave();
        SetCTM(&m);
        RunGlyphProcedureObject(proc);
        GRestore();
      },
      [&] {
        while (g_gstateChain->depth > depth) GRestore();
      });
  for (int k = 9; k >= 0; --k) metrics[k] = PopNumber();
  if (swapX) std::swap(metrics[4], metrics[6]);
  if (swapY) std::swap(metrics[5], metrics[7]);
}

// A Metrics entry's values go to the engine, which uses them in place of the charstring's.
void GiveOverrides(GlyphBuildRecord* r) {
  CharMetrics& m = r->metrics;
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

int32_t OutlineOnlyMode() { return g_outlineOnly ? 1 : 0; }
OutlineResult* OutlineOnlyResult() { return g_outlineOnly; }
OutlineResult* SetOutlineOnly(OutlineResult* result) {
  OutlineResult* previous = g_outlineOnly;
  g_outlineOnly = result;
  return previous;
}

int32_t ComputeGlyphMatrix(MadeFont* made, ReadyFont* ready, uint32_t component, Matrix* out, FloatPoint* offset) {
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
    if (split) s->flags |= kShowGlyphOffset;
    else s->flags &= ~kShowGlyphOffset;
    s->glyphOffset = offset;
  }
  NewPath();
  g_gstate->flags &= ~(kGSStrokeAdjust | kGSArcAdjust);
}

void ReadGlyphMetricsOverride(GlyphBuildRecord* r) {
  PSObject dict = r->fontObject, metrics, entry, key;
  GetGlyphKeyObject(&r->glyph, &key);
  const Matrix* m = r->instance && r->instance->descriptor ? r->instance->descriptor->matrix : nullptr;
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

void BeginGlyphBuild(FontTechnology* t, GlyphBuildRecord* r) {
  ShowContext* s = CurrentShowContext();
  r->technology = t;
  if (s) s->buildRecord = r;
  r->metrics = CharMetrics{};
  for (Fixed& v : r->box) v = 0;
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
  if (InCharPath() || OutlineOnlyMode() || !BuildGlyphMetrics(t, r)) BuildGlyphOutline(t, r);
}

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
  if (answer == kEngineDone || answer == kEngineIdle || answer == kEngineInProgress) {
    Finish(t, r);
    ShowContext* s = CurrentShowContext();
    for (Fixed& v : r->box) v = 0;
    if (s) SettleEngineMetrics(s, r);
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
  bool finished = false;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] {
    GSave();
    SetGlyphBuildMatrix(r->glyph.font, r->glyph.readyFont, r->component);
    uint32_t flags = DescFlags(r);
    int32_t mode = 0;
    if (!InCharPath() && !AsksScaledOutlines(r)) mode |= kModeHinting;
    if (InCharPath() || (flags & kDescStroked)) mode |= kModeStroke;
    r->outlineMatrix = nullptr;
    if (AsksScaledOutlines(r) && r->instance->fallbackScale) {
      float k = 1.0f / FixedToFloat(r->instance->fallbackScale);
      Matrix scale{k, 0, 0, k, 0, 0};
      ConcatMatrices(&scale, &g_gstate->ctm, &r->outlineMatrixStore);
      r->outlineMatrix = &r->outlineMatrixStore;
    }
    const OutlineSink* sink = &kPathOutlineSink;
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
    while (g_gstateChain->depth > depth) GRestore();
    if (!finished) Finish(t, r);
  }
  EndBuild(r);
  if (!ok) Reraise(f);
}

void FillGlyphPath(GlyphBuildRecord* r) {
  PathRecord* path = GetGStatePath();
  float box[4] = {0, 0, 0, 0};
  if (!IsPathEmpty(path)) CopyPathBBox(path, box);
  // The box in the glyph's space, where the cache device takes it.
  Matrix inverse;
  FloatPoint lo{0, 0}, hi{0, 0};
  if (ClassifyMatrix(&g_gstate->ctm) != 2) {
    InvertMatrix(&g_gstate->ctm, &inverse);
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
  if (DescFlags(r) & kDescHasCDevProc) {
    RunCDevProc(r, metrics);
    w0 = FloatPoint{metrics[0], metrics[1]};
  }
  if (g_outlineOnly) {
    // Device space is the caller's user space here; nothing is drawn.
    FloatPoint a;
    DTransformPoint(w0.x, w0.y, &g_gstate->ctm, &a);
    g_outlineOnly->advance[0] = a.x;
    g_outlineOnly->advance[1] = a.y;
    if (g_outlineOnly->sink) {
      for (int k = 0; k < 4; ++k) box[k] = FixedToFloat(r->box[k]);
    }
    for (int k = 0; k < 4; ++k) g_outlineOnly->box[k] = box[k];
    NewPath();
    return;
  }
  int32_t two = (r->flags & kBuildHasMetrics2) || (DescFlags(r) & kDescHasCDevProc) ? 1 : 0;
  if (!SetUpCacheDevice(metrics, two)) {
    NewPath();
    return;
  }
  // The outline was made at the device origin: it moves to where the glyph goes.
  OffsetPath(path, g_gstate->ctm.tx, g_gstate->ctm.ty);
  PDFDevice* pdf = g_currentPDFDevice;
  PDFDevice* suppressed = pdf && PDFProcsOf(pdf)->PDFSuppressMarks ? PDFProcsOf(pdf)->PDFSuppressMarks(pdf) : nullptr;
  HandlerFrame f;
  bool ok = RunProtected(f, [&] { FillPath(path, 0); });
  if (suppressed && PDFProcsOf(suppressed)->PDFResumeMarks) PDFProcsOf(suppressed)->PDFResumeMarks(suppressed);
  NewPath();
  if (!ok) Reraise(f);
}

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
