// Loading one glyph from glyf (or the GlyphDirectory route) into the glyph
// zone: simple glyphs, composite glyphs and the placing of components.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/truetype/glyphzone.h"
#include "interp/fonts/truetype/sfnttables.h"

// Scaler codes of glyph loading.
constexpr int32_t kScalerTooManyPoints = 307;
constexpr int32_t kScalerInstructionsTooLong = 308;
constexpr int32_t kScalerTooManyContours = 309;
constexpr int32_t kScalerBadComposite = 313;

// Composite nesting is never followed deeper than this.
constexpr int32_t kMaxComponentDepthLimit = 16;

// Component flags.
constexpr uint16_t kArg1And2AreWords = 0x0001;
constexpr uint16_t kArgsAreXYValues = 0x0002;
constexpr uint16_t kRoundXYToGrid = 0x0004;
constexpr uint16_t kWeHaveAScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kWeHaveAnXAndYScale = 0x0040;
constexpr uint16_t kWeHaveATwoByTwo = 0x0080;
constexpr uint16_t kWeHaveInstructions = 0x0100;
constexpr uint16_t kUseMyMetrics = 0x0200;

// The maxp and hhea values glyph loading reads.
struct GlyphLimits {
  int32_t numGlyphs;
  int32_t numberOfHMetrics;
  int32_t maxPoints;
  int32_t maxContours;
  int32_t maxSizeOfInstructions;
  int32_t maxComponentDepth;
};

struct CompositeState {
  bool loading;     // a composite is being loaded
  uint16_t flags;   // the current component's
  int32_t arg1;
  int32_t arg2;
  int32_t component;  // 1 for the first
  int32_t points;     // loaded so far
  int32_t contours;
  Fixed matrix[3][3];  // 16.16, the identity at every glyph
  bool applyMatrix;
  bool metricsSaved;
  int32_t savedX[2];  // origin and advance phantom points of USE_MY_METRICS
  int32_t savedY[2];
};

// The glyph (or component) being hinted.
struct LoadedGlyph {
  int32_t glyph;
  uint16_t advanceWidth;
  int16_t leftSideBearing;
  int16_t xMin, yMin, xMax, yMax;
  bool hasData;  // false for the empty glyph
  bool composite;  // its points are its components', numbered from the zone's start
  int32_t firstPoint;  // its points are firstPoint..firstPoint+points-1
  int32_t points;      // outline points, phantom points excluded
  int32_t firstContour;
  int32_t contours;
  const uint8_t* instructions;
  int32_t instructionLength;
};

struct GlyphLoader;

// What glyph loading needs of the rest of the scaler.
struct GlyphLoaderHooks {
  // The hinting run of one glyph: phantom points, scaling, the glyph's
  // instructions and, for a component (composite.loading set, composite
  // false), PlaceComponent. 0 or a scaler code.
  int32_t (*hintGlyph)(GlyphLoader* loader, bool composite, bool gridFit);
  // Saves the current transformation into saved and multiplies the 2x2
  // 16.16 matrix m (a, b, c, d) into it, recomputing its flags.
  void (*concatTransform)(GlyphLoader* loader, const Fixed m[4], void* saved);
  // Puts a saved transformation back.
  void (*restoreTransform)(GlyphLoader* loader, const void* saved);
  // Font units to 26.6 pixels by the scaling rule.
  int32_t (*scale)(GlyphLoader* loader, int32_t value);
};
// Room a saved transformation may take.
constexpr int32_t kSavedTransformBytes = 256;

struct GlyphLoader {
  const SfntAccess* sfnt;
  GlyphLimits limits;
  GlyphZone zone;
  CompositeState composite;
  LoadedGlyph current;
  const GlyphLoaderHooks* hooks;
  void* client;
  Fixed stretchX, stretchY;    // the first stretch pair
  Fixed stretch2X, stretch2Y;  // the second
  bool identity;               // the transformation is the identity
  // The origin and advance of the USE_MY_METRICS component, for the composite being hinted.
  struct {
    bool set;
    int32_t x[2], y[2];
  } componentMetrics;
  int32_t depth;               // composites being loaded
};

// Resets the component matrix and the composite state for a new glyph.
void BeginGlyphLoad(GlyphLoader* g);
// Loads glyph (components recursively) into the zone. 0 or 307, 308, 309,
// 313, or the hinting run's code; table failures raise 314 and 315.
int32_t LoadGlyph(GlyphLoader* g, int32_t glyph, bool gridFit);
// Parses a simple glyph's data (after its 10-byte header) into the zone,
// appended after the points already loaded. 0, 307, 308 or 309.
int32_t ParseSimpleGlyph(GlyphLoader* g, const SfntBytes& data, int32_t numberOfContours);
// Whether the glyph being hinted is a component of a composite.
bool IsComponent(const GlyphLoader* g, bool composite);
// Places the current component: its matrix, offset and saved metrics.
// 0, or 313 when a point number of the offset lies outside the glyph.
int32_t PlaceComponent(GlyphLoader* g);
