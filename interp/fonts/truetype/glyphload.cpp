/*
 * Reads TrueType glyph data into the loader's zone and assembles composites. LoadGlyph fetches a
 * glyph's bytes; a simple glyph is parsed in after the points already loaded and passed to the
 * hintGlyph hook, while a composite calls LoadGlyph for each component and then the hook for
 * itself. The hook is expected to scale the points and to call PlaceComponent when IsComponent
 * says so. Point counts, matrix and component flags travel between these calls in the shared
 * composite state, so BeginGlyphLoad must come before the outermost LoadGlyph.
 */
#include "interp/fonts/truetype/glyphload.h"

#include "interp/base/errors.h"

namespace {

const char kGlyphUnavailable[] = "sfnt: GlyphData unavailable";

// Keeps the nesting level raised until LoadGlyph returns, so that IsComponent still sees it while
// the composite's own hook runs.
struct DepthGuard {
  explicit DepthGuard(GlyphLoader* g) : g_(g) { ++g_->depth; }
  ~DepthGuard() { --g_->depth; }
  GlyphLoader* g_;
};

void SetIdentity(Fixed m[3][3]) {
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) m[i][j] = i == j ? kFixedOne : 0;
}

// Room for the outline points and the four phantom points after base.
bool PointsFit(const GlyphLoader* g, int64_t base, int64_t points) {
  return base + points + 4 <= g->zone.pointCapacity;
}

// Starts a simple part at the points loaded so far (the first resets them).
void BeginPart(GlyphLoader* g) {
  CompositeState& c = g->composite;
  // component counts simple and empty parts, not composites, so 0 means that nothing has been
  // loaded yet.
  if (c.component == 0) {
    c.points = 0;
    c.contours = 0;
  }
  ++c.component;
}

}  // namespace

void BeginGlyphLoad(GlyphLoader* g) {
  g->composite = CompositeState{};
  SetIdentity(g->composite.matrix);
  g->depth = 0;
  g->componentMetrics.set = false;
}

bool IsComponent(const GlyphLoader* g, bool composite) {
  // An outermost composite has depth 1 while its hook runs, so only a nested one is above that. A
  // simple glyph is a component whenever a composite is being loaded around it.
  return composite ? g->depth > 1 : g->composite.loading;
}

// Appends one outline in font units after the points loaded so far and describes it in current.
// The instructions are not copied: current points into data's bytes.
int32_t ParseSimpleGlyph(GlyphLoader* g, const SfntBytes& data, int32_t numberOfContours) {
  BeginPart(g);
  CompositeState& c = g->composite;
  const int32_t base = c.points, contourBase = c.contours;
  if (numberOfContours < 0 || numberOfContours > g->limits.maxContours ||
      contourBase + static_cast<int64_t>(numberOfContours) > g->zone.contourCapacity)
    return kScalerTooManyContours;
  // The contour count and the four box values, 2 bytes each, come first and are read by LoadGlyph.
  int32_t at = 10;
  int32_t previous = -1;
  for (int32_t i = 0; i < numberOfContours; ++i) {
    int32_t end = data.U16(at);
    at += 2;
    // End points only grow.
    if (end <= previous) return kScalerTooManyContours;
    // Starts and ends count from this part's own first point; PlaceComponent adds the base for a
    // component.
    g->zone.starts[contourBase + i] = static_cast<int16_t>(previous + 1);
    g->zone.ends[contourBase + i] = static_cast<int16_t>(end);
    previous = end;
  }
  int32_t points = previous + 1;
  // Checked before the first point is written, with room for the phantom points that the hook adds
  // behind the outline.
  if (points > g->limits.maxPoints || !PointsFit(g, base, points)) return kScalerTooManyPoints;
  int32_t instructionLength = data.U16(at);
  at += 2;
  if (instructionLength > g->limits.maxSizeOfInstructions) return kScalerInstructionsTooLong;
  data.Check(at, instructionLength);
  const uint8_t* instructions = data.data() + at;
  at += instructionLength;

  uint8_t* flags = g->zone.onCurve + base;  // expanded here, reduced to the on-curve byte below
  for (int32_t i = 0; i < points;) {
    uint8_t f = data.U8(at++);
    flags[i++] = f;
    // The flag applies to the next points too, as many as the following byte says. A count past
    // the end is cut: with 3 points left, a repeat of 9 fills 3.
    if (f & 0x08) {
      int32_t repeat = data.U8(at++);
      if (repeat > points - i) repeat = points - i;
      while (repeat-- > 0) flags[i++] = f;
    }
  }
  int32_t* ux = g->zone.unscaledX + base;
  int32_t* uy = g->zone.unscaledY + base;
  int32_t v = 0;
  for (int32_t i = 0; i < points; ++i) {
    uint8_t f = flags[i];
    // Coordinates are stored as differences. Bit 0x02 means one byte, with 0x10 giving a plus
    // sign; without 0x02, bit 0x10 means no change and its absence a signed word. So byte 5
    // without 0x10 moves x by -5.
    if (f & 0x02) {
      int32_t d = data.U8(at++);
      v += (f & 0x10) ? d : -d;
    } else if (!(f & 0x10)) {
      v += data.S16(at);
      at += 2;
    }
    ux[i] = v;
  }
  v = 0;
  for (int32_t i = 0; i < points; ++i) {
    uint8_t f = flags[i];
    // The same scheme for y, with bits 0x04 and 0x20.
    if (f & 0x04) {
      int32_t d = data.U8(at++);
      v += (f & 0x20) ? d : -d;
    } else if (!(f & 0x20)) {
      v += data.S16(at);
      at += 2;
    }
    uy[i] = v;
  }
  for (int32_t i = 0; i < points; ++i) flags[i] &= 1;
  // Follows the reduction to bit 0, which would wipe this mark out. The first byte of such a
  // component is therefore 2 or 3, and bit 0 alone tells whether the point is on the curve.
  if (points > 0 && c.loading && !(c.flags & 0x0010)) flags[0] |= 2;

  LoadedGlyph& cur = g->current;
  cur.firstPoint = base;
  cur.points = points;
  cur.firstContour = contourBase;
  cur.contours = numberOfContours;
  cur.instructions = instructionLength > 0 ? instructions : nullptr;
  cur.instructionLength = instructionLength;
  c.points = base + points;
  c.contours = contourBase + numberOfContours;
  return 0;
}

// Returns 0 or a scaler code, and raises an error when the glyph data cannot be had. Component
// numbers read from the font come through here as well, so the range check below covers them.
int32_t LoadGlyph(GlyphLoader* g, int32_t glyph, bool gridFit) {
  const SfntAccess* key = g->sfnt;
  if (glyph < 0 || glyph >= g->limits.numGlyphs) return kScalerBadComposite;
  HorizontalMetrics hm = ReadHorizontalMetrics(key, g->limits.numberOfHMetrics, glyph);
  SfntBytes data;
  // Only a font with a gdir table and no glyf table takes the other branch, where getBytes is
  // given the glyph number and reports the length itself.
  if (key->tables[kTableGlyf] >= 0 || key->tables[kTableGdir] < 0) {
    GlyphLocation location = LocateGlyph(key, glyph);
    if (location.length >= 1) {
      // FetchTableRange is given a signed 32-bit offset, so a larger one is refused before the
      // cast.
      if (location.offset > 0x7FFFFFFFu) RaiseError(kScalerDataUnavailable, reinterpret_cast<intptr_t>(kGlyphUnavailable));
      data = FetchTableRange(key, static_cast<int32_t>(location.offset), location.length, kTableGlyf, true);
    }
  } else {
    int32_t answered = 0;
    const uint8_t* p = key->getBytes(glyph, 0, key->client, &answered);
    if (p == nullptr) RaiseError(kScalerDataUnavailable, reinterpret_cast<intptr_t>(kGlyphUnavailable));
    data = SfntBytes(key, p, answered);
  }

  LoadedGlyph self{};
  self.glyph = glyph;
  self.advanceWidth = hm.advanceWidth;
  self.leftSideBearing = hm.leftSideBearing;
  CompositeState& c = g->composite;

  if (data.empty()) {
    // The empty glyph: one on-curve point at (0, 0).
    BeginPart(g);
    int32_t base = c.points, contourBase = c.contours;
    if (!PointsFit(g, base, 1)) return kScalerTooManyPoints;
    if (contourBase + 1 > g->zone.contourCapacity) return kScalerTooManyContours;
    // Zero even when base is not, because contours are relative to their own part, as in
    // ParseSimpleGlyph.
    g->zone.starts[contourBase] = 0;
    g->zone.ends[contourBase] = 0;
    g->zone.unscaledX[base] = 0;
    g->zone.unscaledY[base] = 0;
    g->zone.onCurve[base] = 1;
    self.firstPoint = base;
    self.points = 1;
    self.firstContour = contourBase;
    self.contours = 1;
    c.points = base + 1;
    c.contours = contourBase + 1;
    g->current = self;
    return g->hooks->hintGlyph(g, false, gridFit);
  }

  int32_t numberOfContours = data.S16(0);
  self.hasData = true;
  self.xMin = data.S16(2);
  self.yMin = data.S16(4);
  self.xMax = data.S16(6);
  self.yMax = data.S16(8);
  if (numberOfContours < -1) return kScalerBadComposite;

  if (numberOfContours >= 0) {
    // Stored before parsing, since ParseSimpleGlyph fills the outline fields of current and a
    // later copy of self would erase them.
    g->current = self;
    int32_t code = ParseSimpleGlyph(g, data, numberOfContours);
    if (code != 0) return code;
    return g->hooks->hintGlyph(g, false, gridFit);
  }

  // A composite: its components, then its own instructions.
  int32_t limit = g->limits.maxComponentDepth;
  // A declared depth of 0 still allows one level. The upper bound caps the recursion, so a glyph
  // that names itself as a component ends with an error.
  if (limit < 1) limit = 1;
  if (limit > kMaxComponentDepthLimit) limit = kMaxComponentDepthLimit;
  if (g->depth >= limit) return kScalerBadComposite;
  DepthGuard depth(g);
  // The composite state is shared with an enclosing composite, which still needs its flags,
  // arguments and saved metrics to place this one. They are kept in locals while the components
  // overwrite them.
  bool wasLoading = c.loading;
  uint16_t outerFlags = c.flags;
  int32_t outerArg1 = c.arg1, outerArg2 = c.arg2;
  bool outerSaved = c.metricsSaved;
  int32_t outerX[2] = {c.savedX[0], c.savedX[1]}, outerY[2] = {c.savedY[0], c.savedY[1]};
  c.loading = true;
  c.metricsSaved = false;
  // Agrees with BeginPart, which restarts both counts at 0 for the first part.
  int32_t firstPoint = c.component == 0 ? 0 : c.points;
  int32_t firstContour = c.component == 0 ? 0 : c.contours;

  int32_t at = 10, code = 0;
  uint16_t flags;
  do {
    flags = data.U16(at);
    int32_t component = data.U16(at + 2);
    at += 4;
    int32_t arg1, arg2;
    if (flags & kArg1And2AreWords) {
      arg1 = data.S16(at);
      arg2 = data.S16(at + 2);
      at += 4;
    } else if (flags & kArgsAreXYValues) {
      arg1 = data.S8(at);
      arg2 = data.S8(at + 1);
      at += 2;
    } else {
      arg1 = data.U8(at);
      arg2 = data.U8(at + 1);
      at += 2;
    }
    Fixed m[4] = {kFixedOne, 0, 0, kFixedOne};
    bool scaled = true;
    if (flags & kWeHaveAScale) {
      // From 2.14 to 16.16: 0x4000 * 4 = 0x10000, which is one.
      m[0] = m[3] = static_cast<Fixed>(data.S16(at)) * 4;
      at += 2;
    } else if (flags & kWeHaveAnXAndYScale) {
      m[0] = static_cast<Fixed>(data.S16(at)) * 4;
      m[3] = static_cast<Fixed>(data.S16(at + 2)) * 4;
      at += 4;
    } else if (flags & kWeHaveATwoByTwo) {
      for (int32_t i = 0; i < 4; ++i) m[i] = static_cast<Fixed>(data.S16(at + 2 * i)) * 4;
      at += 8;
    } else {
      scaled = false;
    }
    alignas(8) unsigned char savedTransform[kSavedTransformBytes];
    Fixed savedMatrix[3][3];
    bool savedApply = c.applyMatrix;
    if (scaled) {
      for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) savedMatrix[i][j] = c.matrix[i][j];
      if (g->hooks->concatTransform) g->hooks->concatTransform(g, m, savedTransform);
      Fixed (&o)[3][3] = c.matrix;
      // The component's matrix goes in front of the accumulated one. The results wait in locals
      // because each old entry is used twice.
      Fixed a = FixedMul(m[0], o[0][0]) + FixedMul(m[1], o[1][0]);
      Fixed b = FixedMul(m[0], o[0][1]) + FixedMul(m[1], o[1][1]);
      Fixed cc = FixedMul(m[2], o[0][0]) + FixedMul(m[3], o[1][0]);
      Fixed d = FixedMul(m[2], o[0][1]) + FixedMul(m[3], o[1][1]);
      o[0][0] = a;
      o[0][1] = b;
      o[1][0] = cc;
      o[1][1] = d;
      c.applyMatrix = true;
    }
    // Set just before the recursive call, because PlaceComponent reads them from inside it.
    c.flags = flags;
    c.arg1 = arg1;
    c.arg2 = arg2;
    // Runs at the end of each pass, whether or not the component loaded, so the next component
    // starts from this composite's own transformation and not from its sibling's.
    struct Restore {
      GlyphLoader* g;
      bool scaled;
      unsigned char* transform;
      Fixed (*matrix)[3];
      bool apply;
      ~Restore() {
        if (!scaled) return;
        if (g->hooks->restoreTransform) g->hooks->restoreTransform(g, transform);
        for (int32_t i = 0; i < 3; ++i)
          for (int32_t j = 0; j < 3; ++j) g->composite.matrix[i][j] = matrix[i][j];
        g->composite.applyMatrix = apply;
      }
    } restore{g, scaled, savedTransform, savedMatrix, savedApply};
    code = LoadGlyph(g, component, gridFit);
  } while ((flags & kMoreComponents) && code == 0);
  if (code != 0) return code;

  hm = ReadHorizontalMetrics(key, g->limits.numberOfHMetrics, glyph);
  self.advanceWidth = hm.advanceWidth;
  self.leftSideBearing = hm.leftSideBearing;
  // flags still holds the last component's word, and at is just past that component, where the
  // instruction length follows.
  if (flags & kWeHaveInstructions) {
    int32_t length = data.U16(at);
    if (length > g->limits.maxSizeOfInstructions) return kScalerInstructionsTooLong;
    data.Check(at + 2, length);
    self.instructions = length > 0 ? data.data() + at + 2 : nullptr;
    self.instructionLength = length;
  }
  self.composite = true;
  self.firstPoint = firstPoint;
  // Covers the points of all components, nested ones included, since they lie one after another in
  // the zone.
  self.points = c.points - firstPoint;
  self.firstContour = firstContour;
  self.contours = c.contours - firstContour;
  g->current = self;
  // Restored before the hook runs: if this composite is itself a component, the hook places it
  // with the flags and arguments its parent gave it.
  c.flags = outerFlags;
  c.arg1 = outerArg1;
  c.arg2 = outerArg2;
  c.loading = wasLoading;
  // The hinting run places the origin and advance of a component flagged
  // USE_MY_METRICS before the composite's own instructions see them.
  g->componentMetrics.set = c.metricsSaved;
  for (int32_t i = 0; i < 2; ++i) {
    // Copied out before the parent's saved values go back into the same fields.
    g->componentMetrics.x[i] = c.savedX[i];
    g->componentMetrics.y[i] = c.savedY[i];
  }
  c.metricsSaved = outerSaved;
  c.savedX[0] = outerX[0];
  c.savedX[1] = outerX[1];
  c.savedY[0] = outerY[0];
  c.savedY[1] = outerY[1];
  code = g->hooks->hintGlyph(g, true, gridFit);
  if (code != 0) return code;
  if (g->componentMetrics.set) {
    // A hinting hook that left them alone: they replace the composite's own.
    int32_t p = self.firstPoint + self.points;
    for (int32_t i = 0; i < 2; ++i) {
      g->zone.x[p + i] = g->componentMetrics.x[i];
      g->zone.y[p + i] = g->componentMetrics.y[i];
    }
    g->componentMetrics.set = false;
  }
  return 0;
}

// Moves a hinted component and its four phantom points into the composite: first the matrix where
// needed, then the offset. It also records the metrics if the component supplies them.
int32_t PlaceComponent(GlyphLoader* g) {
  CompositeState& c = g->composite;
  const LoadedGlyph& cur = g->current;
  GlyphZone& z = g->zone;
  int32_t first = cur.firstPoint, count = cur.points + 4;
  Fixed (&m)[3][3] = c.matrix;
  // Only a mirrored, rotated or sheared component goes through the matrix here; one with positive
  // scales alone is not multiplied.
  if (c.applyMatrix && (m[0][0] < 0 || m[1][1] < 0 || m[0][1] != 0 || m[1][0] != 0)) {
    for (int32_t i = first; i < first + count; ++i) {
      // The stretch already in the points is divided out before the matrix, and the second stretch
      // is multiplied in after it.
      Fixed x = g->stretchX != kFixedOne ? FixedDiv(z.x[i], g->stretchX) : z.x[i];
      Fixed y = g->stretchY != kFixedOne ? FixedDiv(z.y[i], g->stretchY) : z.y[i];
      Fixed nx = FixedMul(m[0][0], x) + FixedMul(m[1][0], y);
      Fixed ny = FixedMul(m[0][1], x) + FixedMul(m[1][1], y);
      nx = FixedMul(nx, g->stretch2X);
      ny = FixedMul(ny, g->stretch2Y);
      z.x[i] = z.scaledX[i] = nx;
      z.y[i] = z.scaledY[i] = ny;
      z.touch[i] = 0;
      // Both old values are read first, as each new coordinate depends on both.
      Fixed ux = z.unscaledX[i], uy = z.unscaledY[i];
      z.unscaledX[i] = FixedMul(m[0][0], ux) + FixedMul(m[1][0], uy);
      z.unscaledY[i] = FixedMul(m[0][1], ux) + FixedMul(m[1][1], uy);
    }
  }
  int32_t dx, dy;
  if (c.flags & kArgsAreXYValues) {
    dx = g->hooks->scale(g, c.arg1);
    dy = g->hooks->scale(g, c.arg2);
    if (!g->identity) {
      dx = FixedMul(dx, g->stretch2X);
      dy = FixedMul(dy, g->stretch2Y);
    }
    if (c.flags & kRoundXYToGrid) {
      // To the nearest pixel: an offset of 90 becomes 122 & ~63 = 64.
      dx = (dx + 32) & ~63;
      dy = (dy + 32) & ~63;
    }
  } else {
    // The component's point arg2 goes onto the composite's point arg1.
    if (c.arg1 < 0 || c.arg1 >= first || c.arg2 < 0 || c.arg2 >= cur.points) return kScalerBadComposite;
    // arg1 is a point loaded before this component, arg2 a point within it. With those at 500 and
    // 120, the component moves by 380.
    dx = z.x[c.arg1] - z.x[first + c.arg2];
    dy = z.y[c.arg1] - z.y[first + c.arg2];
  }
  if (dx != 0 || dy != 0)
    for (int32_t i = first; i < first + count; ++i) {
      z.x[i] += dx;
      z.y[i] += dy;
      // The scaled positions move too, so the offset does not look like a shift made by hinting.
      z.scaledX[i] += dx;
      z.scaledY[i] += dy;
    }
  if (c.flags & kUseMyMetrics) {
    for (int32_t i = 0; i < 2; ++i) {
      // Taken after the move. If several components carry the flag, the last one's metrics remain.
      c.savedX[i] = z.x[first + cur.points + i];
      c.savedY[i] = z.y[first + cur.points + i];
    }
    c.metricsSaved = true;
  }
  // A simple component's contours count from the composite's first point.
  if (!cur.composite)
    for (int32_t i = cur.firstContour; i < cur.firstContour + cur.contours; ++i) {
      // A nested composite is skipped because its parts were rebased when they were placed; adding
      // first again would shift them twice.
      z.starts[i] = static_cast<int16_t>(z.starts[i] + first);
      z.ends[i] = static_cast<int16_t>(z.ends[i] + first);
    }
  return 0;
}
