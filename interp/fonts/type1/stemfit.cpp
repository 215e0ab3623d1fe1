// One stem on the pixel grid: its centre, its drawn width, alignment zones and
// ghost edges; the hint state of the build.
#include "interp/fonts/type1/stemfit.h"

#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/hintmemory.h"
#include "interp/fonts/type1/instance.h"
#include "interp/fonts/type1/transforms.h"

// State shared by all the fitting code here. StartHints must run first: the functions below read
// the instance, the edge lists and the stroke settings from it without checking them.
HintState g_hints = {};

namespace {

constexpr Fixed kNarrowing = 0x3000;  // 3/16 pixel

// Rounds to the nearest whole pixel, with halves going up for negative values too: 1.5 gives 2 and
// -1.5 gives -1. The sum is 64 bits wide, so adding the half cannot overflow.
Fixed Pixel(Fixed v) { return WrapFixed((static_cast<int64_t>(v) + kFixedHalf) & ~int64_t{0xFFFF}); }

int32_t ScaleClass() {
  int32_t g = g_hints.inst ? g_hints.inst->scaleClass : 1;
  // Values other than 2 and 4 count as 1, so RoundG and CentreStem meet no other cell size.
  return g == 2 || g == 4 ? g : 1;
}

const StemSnapEntry *SnapTable(int32_t axis, int32_t *count) {
  const Type1Instance *inst = g_hints.inst;
  *count = axis ? inst->snapYCount : inst->snapXCount;
  return axis ? inst->snapY : inst->snapX;
}

// The device width of a stem of character width w, snapped when the axis has a
// table.
Fixed SnappedWidth(Fixed w, Fixed device, int32_t axis) {
  int32_t count;
  const StemSnapEntry *table = SnapTable(axis, &count);
  if (count <= 0) return device;
  Fixed d = device;
  // The table lookup works on magnitudes; when it reports no match, the unsnapped device width
  // stands.
  return SnapStemWidth(g_hints.inst, FixedMagnitude(w), &d, table, count) ? FixedMagnitude(d) : device;
}

void AddEdges(int32_t axis, Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2) {
  if (axis)
    AddYEdges(x1, y1, flags, x2, y2);
  else
    AddXEdges(x1, y1, flags, x2, y2);
}

// A ghost stem outside every zone: its one edge on the nearest pixel boundary.
void GhostPair(Fixed lo, Fixed hi, Fixed raw, int32_t axis, uint32_t flags) {
  Fixed at = raw == kGhostBottom ? lo : hi;
  // Rounding has to happen in device space, but edges are stored in character space, hence the way
  // there and back. Both edges passed on are the same pair, since a ghost has a single edge.
  Fixed y = CharPosition(Pixel(DevicePosition(at, axis)), axis);
  y = raw == kGhostBottom ? WrapFixed(static_cast<int64_t>(y) - GhostOffset(axis))
                          : WrapFixed(static_cast<int64_t>(y) + GhostOffset(axis));
  AddEdges(axis, at, y, flags, at, y);
}

}  // namespace

void StartHints(const Type1Instance *inst, void *memory, bool stroked) {
  g_hints = {};
  g_hints.inst = inst;
  // The caller's memory holds two edge lists side by side, x first and y directly after it, so it
  // must have room for both.
  g_hints.xList = static_cast<EdgeList *>(memory);
  g_hints.yList = g_hints.xList + 1;
  g_hints.mode = kHintDirect;
  g_hints.stroked = stroked;
  if (stroked) {
    Fixed s = TransformedLength({inst->strokeWidth, 0});
    // Notes whether the stroke is an odd number of whole pixels wide: 2.6 rounds to 3, which is
    // odd. CentreStem then reverses its choice between pixel centre and pixel boundary.
    g_hints.oddStroke = ((Pixel(s) >> 16) & 1) != 0;
  }
  g_hints.separationAllowed = true;
  InitHintMemory(nullptr, nullptr, nullptr,
                 nullptr);  // no records: nothing left from another glyph
  g_hints.xList->unit = g_hints.yList->unit = 0;
  // Must follow the assignment of both list pointers, which it uses.
  ResetEdgeLists();
}

void ResetEdgeLists() {
  ResetEdgeList(g_hints.xList);
  ResetEdgeList(g_hints.yList);
  g_hints.currentMap = kMapNone;
}

void AddXEdges(Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2) {
  // Once currentMap is set, the first new edge clears the lists of both axes, so old and new edges
  // do not mix. The reset puts currentMap back to kMapNone, and the edges after that accumulate.
  if (g_hints.currentMap != kMapNone) ResetEdgeLists();
  InsertStemEdges(g_hints.xList, x1, y1, flags, x2, y2, flags);
}

void AddYEdges(Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2) {
  if (g_hints.currentMap != kMapNone) ResetEdgeLists();
  InsertStemEdges(g_hints.yList, x1, y1, flags, x2, y2, flags);
}

Fixed DevicePosition(Fixed v, int32_t axis) {
  // Uses one scale and one offset per axis and leaves out the cross terms, so x and y can be
  // fitted independently. CharPosition is the inverse.
  const Fixed *m = g_currentTransform.m;
  return axis ? WrapFixed(static_cast<int64_t>(FixedMul(m[3], v)) + m[5])
              : WrapFixed(static_cast<int64_t>(FixedMul(m[0], v)) + m[4]);
}

Fixed DeviceLength(Fixed v, int32_t axis) { return FixedMul(g_currentTransform.m[axis ? 3 : 0], v); }

Fixed CharPosition(Fixed d, int32_t axis) {
  const Fixed *m = g_currentTransform.m;
  Fixed s = m[axis ? 3 : 0];
  // An axis without scale cannot be inverted; zero is returned instead of dividing by it.
  if (s == 0) return 0;
  return FixedDiv(WrapFixed(static_cast<int64_t>(d) - m[axis ? 5 : 4]), s);
}

Fixed CharLength(Fixed d, int32_t axis) {
  Fixed s = g_currentTransform.m[axis ? 3 : 0];
  return s == 0 ? 0 : FixedDiv(d, s);
}

Fixed RoundG(Fixed v, int32_t g) {
  int64_t x = v;
  // Rounds to multiples of g pixels, halves going up: with g = 2, 3.0 becomes 4; with g = 4, 5.5
  // becomes 4.
  if (g == 2) return WrapFixed((x + 0x10000) & ~int64_t{0x1FFFF});
  if (g == 4) return WrapFixed((x + 0x20000) & ~int64_t{0x3FFFF});
  return WrapFixed((x + kFixedHalf) & ~int64_t{0xFFFF});
}

Fixed WidthCorrection(Fixed e) {
  // The cast to 16 bits brings back the sign that the unsigned shift loses, for factors less than
  // 2.0 away from 1.0. A factor of 1.25 gives k = 4096 and a result of 4944; a factor of 1.0 gives
  // no correction.
  int32_t k = static_cast<int16_t>(static_cast<uint32_t>(WrapFixed(static_cast<int64_t>(e) - 0x10000)) >> 2);
  return (k * 19777) >> 14;
}

// Returns the device centre for a stem of width w whose unfitted centre is d, chosen so that its
// edges can fall on the grid. For cell sizes 2 and 4, b and r decide which edge is aligned.
Fixed CentreStem(Fixed b, Fixed r, Fixed w, Fixed d) {
  int32_t g = ScaleClass();
  Fixed h = w >> 1;
  if (g == 1) {
    int32_t m = static_cast<int32_t>((static_cast<int64_t>(w) + kFixedHalf) >> 16);
    bool odd = (m & 1) != 0;
    if (g_hints.stroked) {
      if (m < 1) m = 1;
      odd = (m & 1) != 0;
      if (g_hints.oddStroke) odd = !odd;
    } else if (m == 0) {
      // A stem that rounds to no pixels is treated as one pixel wide, which is odd.
      odd = true;
    }
    // An odd width needs its centre in the middle of a pixel, an even one on a boundary. At d =
    // 10.2, a width of 2.6 counts as 3 and gives 10.5, with edges at 9 and 12; a width of 2.2
    // gives 10.
    return odd ? WrapFixed(static_cast<int64_t>(FloorFixed(d)) + kFixedHalf) : Pixel(d);
  }
  int64_t dd = d;
  // Aligns the lower edge and measures the centre from it. With g = 2, w = 3 and d = 10.2, the
  // edge at 8.7 goes to 8 and the centre to 9.5.
  if (b == 0 || r == kGhostBottom) return WrapFixed(static_cast<int64_t>(RoundG(WrapFixed(dd - h), g)) + h);
  if (r == kGhostTop) return WrapFixed(static_cast<int64_t>(RoundG(WrapFixed(dd + h), g)) - h);
  Fixed c;
  // Tests whether the width, rounded to cells, is an odd number of them: with g = 2, widths of 2
  // and 6 pixels are odd and 4 is even.
  bool oddCells = g == 2 ? ((static_cast<int64_t>(w) + 0x10000) & 0x20000) != 0
                         : ((static_cast<int64_t>(w) + 0x20000) & 0x40000) != 0;
  if (oddCells) {
    Fixed cell = g == 2 ? 0x20000 : 0x40000;
    c = WrapFixed((dd & ~static_cast<int64_t>(cell - 1)) + cell / 2);
  } else if (RoundG(w, g) == 0) {
    // A stem of less than half a cell would jump too far on the full grid, so its centre is
    // rounded to half a cell.
    c = g == 2 ? Pixel(d) : WrapFixed((dd + 0x10000) & ~int64_t{0x1FFFF});
  } else {
    c = RoundG(d, g);
  }
  // The centre found so far is adjusted once more so that one edge lies on the cell grid: the
  // lower edge for b below 200.0, the upper one otherwise.
  if (b < 0xC80000) return WrapFixed(static_cast<int64_t>(h) + RoundG(WrapFixed(static_cast<int64_t>(c) - h), g));
  return WrapFixed(static_cast<int64_t>(RoundG(WrapFixed(static_cast<int64_t>(c) + h), g)) - h);
}

// Returns half the drawn width in character space. Here a is the unfitted half width in character
// space, b the device width before snapping and w the width after it.
Fixed StemHalfWidth(Fixed a, Fixed b, Fixed w, int32_t axis) {
  if (g_hints.stroked) return FixedMagnitude(a);
  const Type1Instance *inst = g_hints.inst;
  Fixed n = Pixel(w);
  Fixed g = WidthCorrection(axis ? inst->widthFactorY : inst->widthFactorX);
  Fixed top = n - g, bottom = n - g - kNarrowing;
  Fixed v;
  if (n > kFixedOne) {
    Fixed ab = FixedMagnitude(b);
    // A width already inside the window keeps its natural size. With no correction, 1.9 pixels
    // lies between 1.8125 and 2 and stays, while 2.4 is brought down to 2.
    if (bottom <= ab && ab <= top) return FixedMagnitude(a);
    v = w < bottom ? bottom : w > top ? top : w;
  } else {
    // Widths that round to one pixel or less are all drawn one pixel wide, less the correction, so
    // thin stems do not vanish.
    v = kFixedOne - g;
  }
  return FixedMagnitude(CharLength(v, axis)) / 2;
}

Fixed GhostOffset(int32_t axis) {
  const Type1Instance *inst = g_hints.inst;
  Fixed e = axis ? inst->widthFactorY : inst->widthFactorX;
  int32_t k = static_cast<int16_t>(static_cast<uint32_t>(WrapFixed(static_cast<int64_t>(e) - 0x10000)) >> 2);
  // Shifting by 15 instead of 14 gives half of WidthCorrection, with the sign reversed: a factor
  // of 1.25 gives -2472 before the change to character space.
  Fixed v = -((k * 19777) >> 15);
  return CharLength(v, axis);
}

// Fits a horizontal stem, trying the alignment zones before the plain grid. With a record the
// result goes into that record; with kNoIndex it goes straight into the y edge list.
void FitHStem(Fixed lo, Fixed hi, Fixed r, int32_t record) {
  const Type1Instance *inst = g_hints.inst;
  const int32_t axis = 1;
  int32_t g = ScaleClass();
  Fixed w0 = FixedMagnitude(DeviceLength(WrapFixed(static_cast<int64_t>(hi) - lo), axis));
  Fixed ws = record != kNoIndex ? Stem(record)->width : SnappedWidth(WrapFixed(static_cast<int64_t>(hi) - lo), w0, axis);
  Fixed half = WrapFixed((static_cast<int64_t>(hi) - lo) >> 1);
  int32_t zone = -1;
  Fixed fuzz = inst->blueFuzz;
  // The first round takes exact hits, the second widens the zones by the fuzz. An exact hit in a
  // later zone therefore wins over a near miss in an earlier one.
  for (int32_t round = 0; round < 2 && zone < 0; ++round) {
    int64_t f = round == 0 ? 0 : fuzz;
    for (int32_t i = 0; i < inst->zoneCount; ++i) {
      const ZoneEntry &z = inst->zones[i];
      bool bottomZone = (inst->zoneKinds >> i) & 1;
      Fixed at = bottomZone ? lo : hi;
      // A ghost has one real edge, so a top ghost passes over bottom zones and a bottom ghost over
      // top zones.
      if (r == (bottomZone ? kGhostTop : kGhostBottom)) continue;
      if (at < z.bottom - f || at > z.top + f) continue;
      zone = i;
      break;
    }
  }
  if (zone >= 0) {
    const ZoneEntry &z = inst->zones[zone];
    bool bottomZone = (inst->zoneKinds >> zone) & 1;
    Fixed lower = z.bottom, upper = z.top;
    Fixed e;
    // The flat side is the upper limit of a bottom zone and the lower limit of a top zone. An edge
    // within the fuzz of it counts as lying on it, which makes the overshoot o zero below.
    if (bottomZone)
      e = FixedMagnitude(WrapFixed(static_cast<int64_t>(lo) - upper)) <= fuzz ? upper : lo;
    else
      e = FixedMagnitude(WrapFixed(static_cast<int64_t>(hi) - lower)) <= fuzz ? lower : hi;
    Fixed target;
    Fixed gs = inst->blueScale * g;
    if (!bottomZone && Pixel(FixedMagnitude(DeviceLength(lower, axis))) < Pixel(FixedMagnitude(FixedMul(gs, upper)))) {
      // Here the whole top zone goes to one height, and the edge's own overshoot is not looked at.
      target = RoundG(z.devTop, g);
    } else {
      target = RoundG(bottomZone ? z.devTop : z.devBottom, g);
      Fixed o = bottomZone ? WrapFixed(static_cast<int64_t>(upper) - e) : WrapFixed(static_cast<int64_t>(e) - lower);
      if (o != 0) {
        Fixed v = DeviceLength(o, axis);
        if (o >= inst->blueShift) {
          // Sets the point at which an overshoot shows. Since v - cut equals v - o * gs plus a
          // half, it rounds up to a pixel once v reaches o * gs, as long as the clamp does not
          // act. The clamp keeps the change below half a pixel.
          int64_t cut = static_cast<int64_t>(FixedMul(o, gs)) - kFixedHalf;
          if (cut < -0x7FFF) cut = -0x7FFF;
          if (cut > 0x7FFF) cut = 0x7FFF;
          v = WrapFixed(v - cut);
        }
        // Overshoot leads away from the stem: down from a bottom zone, up from a top zone.
        target =
            bottomZone ? WrapFixed(static_cast<int64_t>(target) - Pixel(v)) : WrapFixed(static_cast<int64_t>(target) + Pixel(v));
      }
    }
    if (record != kNoIndex) Stem(record)->flags |= kStemZone;
    if (record != kNoIndex && (Stem(record)->flags & (kStemTopGhost | kStemBottomGhost)))
      return PlaceStemAt(record, target);
    if (r == kGhostTop || r == kGhostBottom) {
      if (record != kNoIndex) return PlaceStemAt(record, target);
      Fixed y = CharPosition(target, axis);
      y = bottomZone ? WrapFixed(static_cast<int64_t>(y) - GhostOffset(axis))
                     : WrapFixed(static_cast<int64_t>(y) + GhostOffset(axis));
      Fixed at = bottomZone ? lo : hi;
      AddYEdges(at, y, kEdgeZone | kEdgeGhost, at, y);
      return;
    }
    Fixed n = Pixel(ws);
    if (n == 0) n = kFixedOne;
    Fixed halfN = n / 2;
    if (g_hints.stroked && g_hints.oddStroke) halfN += kFixedHalf;
    // Puts the stem's edge, not its centre, on the target. In a bottom zone with target 10 and a
    // width of 2.7, n is 3 and the centre 11.5, so the stem runs from 10 to 13.
    Fixed centre = bottomZone ? WrapFixed(static_cast<int64_t>(target) + halfN) : WrapFixed(static_cast<int64_t>(target) - halfN);
    if (record != kNoIndex) return PlaceStemAt(record, centre);
    if (g != 1) centre = CentreStem(g_hints.bottom, g_hints.rawWidth, ws, centre);
    Fixed y = CharPosition(centre, axis);
    Fixed hw = StemHalfWidth(half, w0, ws, axis);
    // Each edge pairs an original character coordinate with its fitted one, here the centre minus
    // or plus the half width.
    AddYEdges(lo, WrapFixed(static_cast<int64_t>(y) - hw), kEdgeZone, hi, WrapFixed(static_cast<int64_t>(y) + hw));
    return;
  }
  if (record != kNoIndex) return FitStemRecord(record);
  if (r == kGhostTop || r == kGhostBottom) return GhostPair(lo, hi, r, axis, kEdgeGhost);
  Fixed dc = DevicePosition(WrapFixed(static_cast<int64_t>(lo) + half), axis);
  Fixed y = CharPosition(CentreStem(g_hints.bottom, g_hints.rawWidth, ws, dc), axis);
  Fixed hw = StemHalfWidth(half, w0, ws, axis);
  AddYEdges(lo, WrapFixed(static_cast<int64_t>(y) - hw), 0, hi, WrapFixed(static_cast<int64_t>(y) + hw));
}

// Fits a stem without storing anything: the half width is returned, the original and the fitted
// centre go out through the pointers, all in character space.
Fixed FitStemDirect(Fixed lo, Fixed hi, int32_t axis, Fixed *hinted, Fixed *centre) {
  Fixed d = WrapFixed(static_cast<int64_t>(hi) - lo);
  Fixed w0 = FixedMagnitude(DeviceLength(d, axis));
  Fixed ws = SnappedWidth(d, w0, axis);
  *centre = WrapFixed(static_cast<int64_t>(lo) + d / 2);
  Fixed dc = DevicePosition(*centre, axis);
  *hinted = CharPosition(CentreStem(g_hints.bottom, g_hints.rawWidth, ws, dc), axis);
  return StemHalfWidth(d / 2, w0, ws, axis);
}

void FitVGhost(Fixed lo, Fixed hi, Fixed raw) { GhostPair(lo, hi, raw, 0, kEdgeGhost); }

void FitStemRecord(int32_t record) {
  StemRecord *rec = Stem(record);
  if (rec->flags & (kStemTopGhost | kStemBottomGhost)) {
    // A ghost collapses to one line at the rounded devLo, with no width.
    rec->fitLo = rec->fitHi = Pixel(rec->devLo);
    rec->halfWidth = 0;
    return;
  }
  // Halving before adding keeps the sum in range. The fitted position goes to PlaceStem as a
  // distance from this centre, not as a position.
  Fixed c = (rec->devLo >> 1) + (rec->devHi >> 1);
  Fixed fitted = CentreStem(g_hints.bottom, g_hints.rawWidth, rec->width, c);
  PlaceStem(record, WrapFixed(static_cast<int64_t>(fitted) - c));
}

void PlaceStem(int32_t record, Fixed s) {
  StemRecord *rec = Stem(record);
  int32_t axis = (rec->flags & kStemHorizontal) ? 1 : 0;
  Fixed hw = Pixel(FixedMagnitude(rec->width)) / 2;
  // The half width is at least half a pixel, so a very thin stem still covers one.
  if (hw < kFixedHalf) hw = kFixedHalf;
  int64_t centre = static_cast<int64_t>(s) + ((static_cast<int64_t>(rec->devLo) + rec->devHi) >> 1);
  Fixed cut = g_hints.stroked ? 0 : kFixedHalf;
  // The half pixel moves both edges inwards before the floor, so a centre of 10.5 and half width
  // of 1.5 give exactly 9 and 12. For strokes the cut is zero and the same stem ends at 13.
  rec->fitLo = FloorFixed(WrapFixed(centre - hw + cut));
  rec->fitHi = WrapFixed(static_cast<int64_t>(FloorFixed(WrapFixed(centre + hw - cut))) + kFixedOne);
  if (static_cast<int64_t>(rec->fitHi) < static_cast<int64_t>(rec->fitLo) + kFixedOne)
    rec->fitHi = WrapFixed(static_cast<int64_t>(rec->fitLo) + kFixedOne);
  rec->halfWidth = StemHalfWidth(WrapFixed((static_cast<int64_t>(rec->hi) - rec->lo) / 2), rec->devWidth, rec->width, axis);
}

void PlaceStemAt(int32_t record, Fixed c) {
  StemRecord *rec = Stem(record);
  // Turns an absolute centre into the shift PlaceStem expects: with device edges 10 and 12, a
  // centre of 11.5 gives 0.5.
  PlaceStem(record, WrapFixed(static_cast<int64_t>(c) - rec->devHi / 2 - rec->devLo / 2));
  rec->flags |= kStemPositioned;
}
