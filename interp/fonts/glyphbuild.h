// Glyph build dispatch: a technology's glyph built through its engine, metrics only or as an outline.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/showcontext.h"
#include "interp/fonts/type1/glyphprogram.h"

struct FontInstance;
struct FontTechnology;
struct WorkBuffer;

// What the engine is given to fill: the work buffers, the metrics (the
// Metrics override going in, the device sidebearing and advance coming
// back) and the box (llx, lly, urx, ury).
using GlyphResult = Type1GlyphResult;

constexpr uint32_t kBuildHasMetrics2 = 0x1;

struct GlyphBuildRecord {
  GlyphRef glyph;
  PSObject fontObject;  // the font dictionary or FDArray element
  uint32_t component;
  void* program;  // what the engine runs for this glyph
  FontInstance* instance;
  Fixed advance[2];
  Fixed vertical[4];  // w1, v from Metrics2
  Fixed overrides[4];
  uint32_t overrideCount;
  CharMetrics metrics;
  Fixed box[4];
  GlyphResult result;
  const Matrix* outlineMatrix;
  Matrix outlineMatrixStore;
  uint32_t flags;
  void (*abort)(GlyphBuildRecord* r);  // null: the common clean-up
  FontTechnology* technology;
};

// Outline-only builds: the caller's record, whose sink (null: the path
// sink) takes the outline; advance and box come back in user space.
struct OutlineResult {
  const OutlineSink* sink;
  float advance[2];
  float box[4];
};
extern OutlineResult* g_outlineOnly;
inline int32_t OutlineOnlyMode() { return g_outlineOnly ? 1 : 0; }
OutlineResult* OutlineOnlyResult();
// Sets the mode and record; answers the previous record (null: off).
OutlineResult* SetOutlineOnly(OutlineResult* result);
// The glyph being built is one the PDF output cannot take as text: its
// marks are drawn as paths where it stands, and it is not cached.
bool DrawnAsPaths();

// The record comes from NewGlyphBuildRecord; it is freed on every exit.
void BeginGlyphBuild(FontTechnology* t, GlyphBuildRecord* r);
// 1 built; 0 the font needs the outline route.
int32_t BuildGlyphMetrics(FontTechnology* t, GlyphBuildRecord* r);
void BuildGlyphOutline(FontTechnology* t, GlyphBuildRecord* r);
void FillGlyphPath(GlyphBuildRecord* r);
// Answers 1 when a translation was split off into offset.
int32_t ComputeGlyphMatrix(MadeFont* made, ReadyFont* ready, uint32_t component, Matrix* out, FloatPoint* offset);
void SetGlyphBuildMatrix(MadeFont* made, ReadyFont* ready, uint32_t component);
void ReadGlyphMetricsOverride(GlyphBuildRecord* r);
// After an engine build: the engine's box and advance (or, unless skip, a
// CDevProc's results) become the show's metrics and cache origin.
void SettleEngineMetrics(GlyphBuildRecord* r, int32_t skip);
void AbandonGlyphBuild(GlyphBuildRecord* r);
// A build record a technology left attached to the show is finished
// without a result.
void FinishAttachedBuild(ShowContext* s);
