// Loading and hinting one glyph: the glyph steps, the per-glyph hinting run and the final transformation.
#include <cstring>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/instructions.h"
#include "interp/fonts/truetype/scaler.h"
#include "interp/fonts/truetype/scalerstep.h"
#include "interp/fonts/truetype/transform.h"
#include "interp/fonts/truetype/ttmath.h"

namespace {


// Rounds 26.6 to whole pixels, halves upwards: 23 gives 0, 32 gives 64 and -33 gives -64.
int32_t Round26Dot6(int32_t v) { return (v + 32) & ~63; }

// Key values that ConcatTransform saves before changing the matrix. They live in a raw buffer on
// LoadGlyph's stack, one for each component pass, so nested composites need no allocation.
struct SavedTransform {
  Fixed matrix[9];
  uint32_t flags;
  Fixed stretch[2];
  int32_t identity, rotationNudge;
};
// LoadGlyph reserves this many bytes without knowing the type, so a larger structure would write
// past its array.
static_assert(sizeof(SavedTransform) <= kSavedTransformBytes);

ScalerKey* KeyOf(GlyphLoader* loader) { return static_cast<ScalerKey*>(loader->client); }

// PlaceComponent reads the loader's copies of the stretch and not the key's, so this has to follow
// a change to the key's transformation.
void TakeStretch(ScalerKey* key, GlyphLoader* g) {
  g->stretchX = key->stretch[0];
  g->stretchY = key->stretch[1];
  g->stretch2X = key->secondStretch[0];
  g->stretch2Y = key->secondStretch[1];
  g->identity = key->identity != 0;
}

// Puts the component matrix c in front of the key's matrix, so that points pass through c first.
// Only the upper-left 2 by 2 part changes. The flags are then computed again from the new matrix.
void ConcatTransform(GlyphLoader* loader, const Fixed c[4], void* saved) {
  ScalerKey* key = KeyOf(loader);
  auto* s = static_cast<SavedTransform*>(saved);
  std::memcpy(s->matrix, key->matrix, sizeof s->matrix);
  s->flags = key->flags;
  s->stretch[0] = key->stretch[0];
  s->stretch[1] = key->stretch[1];
  s->identity = key->identity;
  s->rotationNudge = key->rotationNudge;
  Fixed* m = key->matrix;
  // All four results are worked out before one is stored, because each old entry is used in two of
  // them.
  Fixed r0 = FixedMul(c[0], m[0]) + FixedMul(c[1], m[3]);
  Fixed r1 = FixedMul(c[0], m[1]) + FixedMul(c[1], m[4]);
  Fixed r3 = FixedMul(c[2], m[0]) + FixedMul(c[3], m[3]);
  Fixed r4 = FixedMul(c[2], m[1]) + FixedMul(c[3], m[4]);
  m[0] = r0;
  m[1] = r1;
  m[3] = r3;
  m[4] = r4;
  ComputeScalerFlags(key);
  TakeStretch(key, loader);
}

// Puts the saved values back directly, without computing them again, and refreshes the loader's
// copies.
void RestoreTransform(GlyphLoader* loader, const void* saved) {
  ScalerKey* key = KeyOf(loader);
  const auto* s = static_cast<const SavedTransform*>(saved);
  std::memcpy(key->matrix, s->matrix, sizeof s->matrix);
  key->flags = s->flags;
  key->stretch[0] = s->stretch[0];
  key->stretch[1] = s->stretch[1];
  key->identity = s->identity;
  key->rotationNudge = s->rotationNudge;
  TakeStretch(key, loader);
}

// Gives PlaceComponent the scaling HintGlyph uses for points, so component offsets and outlines
// are in the same 26.6 pixels.
int32_t ScaleHook(GlyphLoader* loader, int32_t v) { return ScaleFontUnits(KeyGraphicsState(KeyOf(loader))->scaling, v); }

int32_t LoadSelectedGlyph(ScalerKey* key, ScalerInput* input, ScalerOutput* output, bool fit) {
  // Has to come before instructionControl is read: the pre-program can set bit 0 there, which
  // turns fitting off for the glyph even when the fit step was called.
  if (key->preProgramPending) {
    int32_t code = RunPreProgram(key);
    if (code != 0) return code;
  }
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  if (gs->current.instructionControl & 1) fit = false;
  GlyphLoader* g = &key->loader;
  g->sfnt = &key->sfnt;
  g->limits.numGlyphs = key->maxp[kMaxpNumGlyphs];
  g->limits.numberOfHMetrics = key->numberOfHMetrics;
  g->limits.maxPoints = key->maxp[kMaxpPoints];
  g->limits.maxContours = key->maxp[kMaxpContours];
  g->limits.maxSizeOfInstructions = key->maxp[kMaxpSizeOfInstructions];
  g->limits.maxComponentDepth = key->maxp[kMaxpComponentDepth];
  g->zone = KeyGlyphZone(key);
  g->hooks = &kScalerLoaderHooks;
  g->client = key;
  TakeStretch(key, g);
  // Clears the composite state of the glyph before, which would otherwise make the new points
  // continue after the old ones.
  BeginGlyphLoad(g);
  int32_t code = LoadGlyph(g, key->glyphIndex, fit);
  if (code != 0) return code;
  // After LoadGlyph, current describes the outermost glyph. For a composite its range covers the
  // points of its components.
  int32_t points = g->current.firstPoint + g->current.points;
  key->contourCount = g->current.firstContour + g->current.contours;
  key->state = kScalerGlyphLoaded;
  output->outline = ScalerOutline{g->zone.x, g->zone.y, g->zone.onCurve, g->zone.starts, g->zone.ends,
                                  key->contourCount, g->current.hasData ? 1 : 0};
  // The extra 4 are the phantom points. They must be transformed with the outline, since
  // SizeScalerBitmap derives the side bearing and origin shift from them.
  TransformHintedGlyph(key, input, output, points + 4);
  return 0;
}

}  // namespace

const GlyphLoaderHooks kScalerLoaderHooks = {HintGlyph, ConcatTransform, RestoreTransform, ScaleHook};

// Scales what was just loaded, adds its phantom points, fits it and runs its instructions, then
// places it if it belongs to a composite. LoadGlyph calls it for each simple part and again for a
// composite once its components are in place.
int32_t HintGlyph(GlyphLoader* loader, bool composite, bool gridFit) {
  auto* key = static_cast<ScalerKey*>(loader->client);
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  const LoadedGlyph& g = loader->current;
  GlyphZone& z = loader->zone;
  int32_t first = g.firstPoint;
  int32_t n = first + g.points;  // the origin phantom
  int32_t origin = g.xMin - g.leftSideBearing;
  // With xMin 100, side bearing 40 and advance 1000, the points are at 60, 1060, 60 and 100.
  const int32_t phantomX[4] = {origin, origin + g.advanceWidth, origin, g.xMin};
  for (int32_t i = 0; i < 4; ++i) {
    z.unscaledX[n + i] = phantomX[i];
    z.unscaledY[n + i] = 0;
  }
  Fixed sx = gs->stretchX, sy = gs->stretchY;
  // A composite's outline points were scaled and placed with their components, so only its own
  // phantom points are still in font units.
  int32_t from = composite ? n : first;
  for (int32_t i = from; i < n + 4; ++i) {
    if (sx != kFixedOne) z.unscaledX[i] = FixedMul(z.unscaledX[i], sx);
    if (sy != kFixedOne) z.unscaledY[i] = FixedMul(z.unscaledY[i], sy);
    z.x[i] = ScaleFontUnits(gs->scaling, z.unscaledX[i]);
    z.y[i] = ScaleFontUnits(gs->scaling, z.unscaledY[i]);
    if (composite) {
      z.scaledX[i] = z.x[i];
      z.scaledY[i] = z.y[i];
    }
  }
  if (gridFit) {
    int32_t rounded = Round26Dot6(z.x[n]);
    if (!composite) {
      // The whole simple glyph slides with its origin, keeping its shape. A composite's parts are
      // already placed, so there only the origin phantom moves, below.
      int32_t dx = rounded - z.x[n];
      for (int32_t i = first; i < n + 4; ++i) z.x[i] += dx;
    }
    // Taken after the slide, so that the instructions start from original and current positions
    // that agree, with no point touched.
    for (int32_t i = first; i < n + 4; ++i) {
      z.scaledX[i] = z.x[i];
      z.scaledY[i] = z.y[i];
      z.touch[i] = 0;
    }
    z.x[n] = rounded;
    int32_t u = static_cast<int16_t>(z.unscaledX[n + 1] - z.unscaledX[n]);
    // The shift brings 16.16 to 26.6. At 12 pixels per em, 1000 of 2048 units give 384000, then
    // 375, which rounds to 384, or 6 pixels.
    z.x[n + 1] = Round26Dot6(rounded + ((MulDivShort(key->ppem, u, key->unitsPerEm) + 512) >> 10));
  }
  if (composite && loader->componentMetrics.set) {
    for (int32_t i = 0; i < 2; ++i) {
      // The component flagged USE_MY_METRICS gives the origin and advance.
      z.x[n + i] = loader->componentMetrics.x[i];
      z.y[n + i] = loader->componentMetrics.y[i];
    }
    // Cleared so that LoadGlyph, which tests the flag after this returns, does not write the
    // metrics again over hinted ones.
    loader->componentMetrics.set = false;
  }
  gs->preProgramRunning = 0;
  StoreSizes(key, gs);
  // Each glyph starts from the defaults, so state changed by one component's instructions does not
  // reach the next.
  gs->current = gs->defaults;
  if (gridFit && g.instructionLength > 0) {
    int32_t code = 0;
    HandlerFrame f;
    // An error raised by the interpreter ends here and becomes an ordinary return code for the
    // loader.
    bool done = RunProtected(f, [&] {
      if (composite && key->ppem != 0)
        for (int32_t i = first; i < n + 4; ++i) {
          // Placing and hinting the components moved these points, so their font units are worked
          // back from the pixels. At 12 pixels per em and 2048 units, one pixel (64) is about 171
          // units. A ppem of 0 is kept out as it is the divisor.
          z.unscaledX[i] = MulDiv(z.x[i], key->unitsPerEm * 1024, key->ppem);
          z.unscaledY[i] = MulDiv(z.y[i], key->unitsPerEm * 1024, key->ppem);
        }
      gs->programNumber = 0;
      code = RunInstructions(key, g.instructions, g.instructionLength, loader);
    });
    if (!done) return f.code;
    if (code != 0) return code;
  }
  if (IsComponent(loader, composite)) {
    // Placement follows hinting, so it is the fitted shape that is moved.
    int32_t code = PlaceComponent(loader);
    if (code != 0) return code;
  }
  // The outermost glyph is hinted last, so its value is the one the scan steps find.
  key->scanControl = gs->current.scanControl;
  return 0;
}

// The points arrive with the stretch already applied by scaling, so it is divided out before, or
// together with, applying the matrix.
void TransformHintedGlyph(ScalerKey* key, ScalerInput* input, ScalerOutput* output, int32_t points) {
  if (key->identity) return;
  GlyphZone& z = key->loader.zone;
  Fixed sx = key->stretch[0], sy = key->stretch[1];
  // A zero stretch cannot be divided out; the outline collapses to the origin instead.
  if (sx == 0 || sy == 0) {
    for (int32_t i = 0; i < points; ++i) z.x[i] = z.y[i] = 0;
    return;
  }
  const Fixed* m = key->matrix;
  bool projective = m[2] != 0 || m[5] != 0 || m[8] != kFixedOne;
  if (input->postGlyph || projective) {
    for (int32_t i = 0; i < points; ++i) {
      z.x[i] = FixedDiv(z.x[i], sx);
      z.y[i] = FixedDiv(z.y[i], sy);
    }
    // The callback gets the outline after the stretch is removed and before the matrix is applied,
    // which is why this path needs two passes.
    if (input->postGlyph) input->postGlyph(output);
    for (int32_t i = 0; i < points; ++i) {
      Fixed x = z.x[i], y = z.y[i];
      Fixed nx = FixedMul(m[0], x) + FixedMul(m[3], y);
      Fixed ny = FixedMul(m[1], x) + FixedMul(m[4], y);
      if (projective) {
        // The sum is in 26.6 like the points, and times 1024 it matches the 16.16 of m[8]. A w of
        // 0 cannot divide and a w of one need not.
        Fixed w = (FracMul(m[2], x) + FracMul(m[5], y)) * 1024 + m[8];
        if (w != 0 && w != kFixedOne) {
          nx = FixedDiv(nx, w);
          ny = FixedDiv(ny, w);
        }
      }
      z.x[i] = nx;
      z.y[i] = ny;
    }
    return;
  }
  // With no callback and no perspective, the stretch is divided into the four matrix entries once,
  // saving two divisions for each point.
  Fixed a = FixedDiv(m[0], sx), b = FixedDiv(m[1], sx), c = FixedDiv(m[3], sy), d = FixedDiv(m[4], sy);
  for (int32_t i = 0; i < points; ++i) {
    Fixed x = z.x[i], y = z.y[i];
    z.x[i] = FixedMul(a, x) + FixedMul(c, y);
    z.y[i] = FixedMul(b, x) + FixedMul(d, y);
  }
}

int32_t FitScalerGlyph(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerTransformSet,
                 [&](ScalerKey* key) { return LoadSelectedGlyph(key, input, output, true); });
}

// Differs from FitScalerGlyph only in the fit flag: points are scaled but neither rounded nor
// hinted, while a pending pre-program still runs.
int32_t LoadScalerGlyph(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerTransformSet,
                 [&](ScalerKey* key) { return LoadSelectedGlyph(key, input, output, false); });
}
