// Type 1 instance setup: hint values, em and pixel size, normalised matrix, font box, stem-snap tables, zones, flags.
#include "interp/fonts/type1/instance.h"

#include <algorithm>

#include "interp/fonts/type1/fixedops.h"
#include "interp/fonts/type1/transforms.h"
#include "interp/fonts/type1/type1engine.h"

namespace {

constexpr Fixed kPixel = kFixedOne;
constexpr Fixed k255Pixels = 255 * kFixedOne;

// Halves go up, so 2.5 gives 3 and -2.5 gives -2; the 64-bit sum keeps the added half from
// overflowing.
Fixed RoundToUnit(Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(v) + 0x8000) & ~int64_t{0xFFFF}); }

// Sorted ascending, duplicates of non-zero values removed, leading values <= 0 dropped.
int32_t TidySnapList(Fixed* values, int32_t count) {
  std::sort(values, values + count);
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Repeated zeros may stay, because sorting puts them in front and the skip below drops them.
    // {80, 60, 60, 0} sorts to 0, 60, 60, 80, shrinks to 0, 60, 80 and ends as 60, 80 with a count
    // of 2.
    if (n > 0 && values[i] != 0 && values[i] == values[n - 1]) continue;
    values[n++] = values[i];
  }
  int32_t skip = 0;
  while (skip < n && values[skip] <= 0) ++skip;
  for (int32_t i = skip; i < n; ++i) values[i - skip] = values[i];
  return n - skip;
}

// The hint values of the instance: the description's own, or the blend of its masters.
int32_t BlendHints(Type1Instance* inst, const Type1Description* desc, const Fixed* weights, HintValues* hv,
                   int32_t* snapH, int32_t* snapV) {
  int32_t masters = desc->masterCount;
  *snapH = std::min<int32_t>(desc->stemSnapHCount, kMaxStemSnap);
  *snapV = std::min<int32_t>(desc->stemSnapVCount, kMaxStemSnap);
  // With fewer than two masters the values are copied as they stand: the snap lists are not sorted
  // or tidied, so the description must already hold them in ascending order for BuildSnapTable.
  if (masters < 2) {
    *hv = desc->hints[0];
    return 0;
  }
  if (SetDesignWeights(weights, masters, inst) != 0) return kEngineBadArgument;
  // The blend walks HintValues as a flat array of Fixed, so each member before the flag word must
  // be Fixed and the flag word must stay last. The assertion below checks only the size, not this
  // layout.
  const int32_t words = static_cast<int32_t>(sizeof(HintValues) / sizeof(Fixed)) - 1;  // all but the flag word
  Fixed sum[sizeof(HintValues) / sizeof(Fixed)] = {};
  Fixed boldWeight = 0;
  for (int32_t m = 0; m < masters; ++m) {
    const auto* src = reinterpret_cast<const Fixed*>(&desc->hints[m]);
    Fixed w = inst->weights[m];
    for (int32_t i = 0; i < words; ++i) sum[i] = SaturatedAdd(sum[i], FixedMul(w, src[i]));
    // A flag can't be averaged, so the weights of the masters that set it are added and compared
    // with the threshold. Weights 0.4 and 0.6 with only the second master bold give 0.6, which
    // passes a threshold of 0.5.
    if (desc->hints[m].flags & kHintForceBold) boldWeight = SaturatedAdd(boldWeight, w);
  }
  static_assert(sizeof(HintValues) == sizeof(sum));
  auto* out = reinterpret_cast<Fixed*>(hv);
  for (int32_t i = 0; i < words; ++i) out[i] = sum[i];
  hv->flags = desc->hints[0].flags & ~kHintForceBold;
  if (boldWeight > desc->forceBoldThreshold) hv->flags |= kHintForceBold;
  if (hv->stdHW < 0) hv->stdHW = 0;
  if (hv->stdVW < 0) hv->stdVW = 0;
  *snapH = TidySnapList(hv->stemSnapH, *snapH);
  *snapV = TidySnapList(hv->stemSnapV, *snapV);
  // Must follow the tidying: only then is entry 0 the smallest positive snap width.
  if (hv->stdHW <= 0) hv->stdHW = *snapH > 0 ? hv->stemSnapH[0] : 0;
  if (hv->stdVW <= 0) hv->stdVW = *snapV > 0 ? hv->stemSnapV[0] : 0;
  return 0;
}

// Measures with the current transform, so NormaliseGlyphMatrix must have run for this instance
// first. The result is a length, without the sign that ZoneDevice keeps.
Fixed DeviceWidth(Fixed v, bool yAxis) { return TransformedLength(yAxis ? FixedPoint{0, v} : FixedPoint{v, 0}); }

Fixed SlopeOver(Fixed limit, Fixed gap) { return gap > limit ? 0 : FixedDiv(limit, gap); }

// One axis's stem-snap table; answers the entry count and the standard device width.
int32_t BuildSnapTable(const Type1Instance* inst, const Fixed* values, int32_t count, Fixed std, bool yAxis,
                       StemSnapEntry* table, Fixed* stdDevice) {
  *stdDevice = 0;
  // Without snap values the standard device width stays 0 too, even when std is set.
  if (count <= 0) return 0;
  Fixed sd = std ? DeviceWidth(std, yAxis) : 0;
  *stdDevice = sd;
  // Only the table is given up here; the caller still receives the standard device width.
  if (sd >= k255Pixels) return 0;
  Fixed threshold = inst->scaleClass == 2 ? 3 * kFixedOne : inst->scaleClass == 4 ? 6 * kFixedOne : 0x18000;
  // Thin standard stems, under 1.5 pixels in class 1, make the other widths indistinct, so one
  // entry stands for all. Its value is std when there is one, not the list's value.
  if ((sd != 0 && sd < threshold) || count == 1) {
    Fixed v = std ? std : values[0];
    table[0] = {v, DeviceWidth(v, yAxis), 0, 0};
    if (!std) *stdDevice = table[0].device;
    return 1;
  }
  bool assigned[kMaxStemSnap] = {};
  int32_t s = -1;
  for (int32_t i = 0; i < count; ++i) {
    table[i] = {values[i], DeviceWidth(values[i], yAxis), 0, 0};
    if (s < 0 && values[i] == std) s = i;
  }
  // The standard width is not in the list, so the smallest entry becomes the anchor and its device
  // width replaces the one reported to the caller.
  if (s < 0) {
    s = 0;
    sd = table[0].device;
    *stdDevice = sd;
  }
  // The anchor keeps slope 0, so it is never marked. Slopes of the other entries are measured from
  // neighbours already assigned, starting here.
  assigned[s] = true;
  if (s != 0) {
    table[0].slope = SlopeOver(0x5700, sd - table[0].device);
    assigned[0] = true;
  }
  if (s != count - 1) {
    table[count - 1].slope = SlopeOver(0xAE00, table[count - 1].device - sd);
    assigned[count - 1] = true;
  }
  // Each round takes the first run of unassigned entries, assigns one of them and so splits the
  // run, until none is left. The order matters because each slope depends on the neighbours
  // assigned before it.
  for (;;) {
    int32_t first = -1;
    for (int32_t i = 0; i < count; ++i)
      if (!assigned[i]) {
        first = i;
        break;
      }
    if (first < 0) break;
    int32_t last = first;
    while (last + 1 < count && !assigned[last + 1]) ++last;
    int32_t l = first - 1, r = last + 1;  // both assigned: the ends always are
    int32_t k = first;
    Fixed best = kFixedMin;
    for (int32_t i = first; i <= last; ++i) {
      // The score is the smaller of the distance to the left neighbour and twice the distance to
      // the right one. Between 80 and 110, entry 90 scores min(10, 40) = 10 and entry 100 scores
      // min(20, 20) = 20, so 100 is taken. On a tie the lower entry wins.
      Fixed score = std::min(SaturatedAdd(table[i].value, -table[l].value),
                             SaturatedAdd(SaturatedAdd(table[r].value, -table[i].value),
                                          SaturatedAdd(table[r].value, -table[i].value)));
      if (score > best) {
        best = score;
        k = i;
      }
    }
    Fixed gL = table[k].device - table[l].device;
    Fixed gR = table[r].device - table[k].device;
    // The right neighbour sets the slope only when its gap is less than half the left one. With
    // gaps of 0.25 left and 1.625 right, the left one is used: 0.68 / 0.25.
    table[k].slope = (static_cast<int64_t>(gR) * 2 < gL) ? SlopeOver(0x5700, gR) : SlopeOver(0xAE00, gL);
    assigned[k] = true;
  }
  int32_t n = 0;
  while (n < count && table[n].device <= k255Pixels) ++n;
  int32_t positive = 0;
  for (int32_t i = 0; i < n; ++i) {
    table[i].amount = FixedMul(table[i].device, table[i].slope);
    if (table[i].amount > 0) {
      // The negative sign is the mark that makes SnapStemWidth pass over the entry in its first
      // search. The amount was computed above from the positive width, so these steps can't be
      // exchanged.
      table[i].device = -table[i].device;
      ++positive;
    }
  }
  // A table with no unmarked entry offers SnapStemWidth nothing to choose, so it is dropped. This
  // also covers n = 0.
  if (positive == n) return 0;
  return n;
}

Fixed ZoneDevice(Fixed v) {
  FixedPoint p = {0, v}, q;
  g_currentTransform.forwardT(&p, &q);
  return q.y;
}

// Works in three passes over the device edges: family values replace near ones, bottoms move to
// cell boundaries when stems are thin, and zones just over a pixel from the baseline are pushed
// out. It reads stdDeviceY, so the y snap table must be built first.
void BuildZones(Type1Instance* inst, const Type1Description* desc, const HintValues& hv) {
  int32_t count = std::min<int32_t>(desc->zoneCount, kMaxZonePairs);
  int32_t families = std::min<int32_t>(desc->familyZoneCount, kMaxZonePairs);
  inst->zoneKinds = desc->zoneKinds;
  Fixed famDev[kMaxZonePairs][2];
  for (int32_t j = 0; j < families; ++j)
    for (int32_t e = 0; e < 2; ++e) famDev[j][e] = ZoneDevice(hv.familyZones[2 * j + e]);
  for (int32_t i = 0; i < count; ++i) {
    ZoneEntry& z = inst->zones[i];
    z.bottom = hv.zones[2 * i];
    z.top = hv.zones[2 * i + 1];
    Fixed dev[2] = {ZoneDevice(z.bottom), ZoneDevice(z.top)};
    bool bottomKind = (desc->zoneKinds >> i) & 1;
    for (int32_t e = 0; e < 2; ++e) {
      int32_t nearest = -1;
      Fixed gap = kFixedMax;
      for (int32_t j = 0; j < families; ++j) {
        // A family zone can only stand in for a zone with the same kind bit.
        if ((((desc->familyZoneKinds >> j) & 1) != 0) != bottomKind) continue;
        Fixed g = SaturatedAbs(SaturatedAdd(famDev[j][e], -dev[e]));
        if (g < gap) {
          gap = g;
          nearest = j;
        }
      }
      // Each edge is replaced on its own, and only by a family edge less than a pixel away. At
      // 1/64 scale 700 lies at 10.9375 and family 730 at 11.40625, so it is taken; 703 and 790 are
      // over a pixel apart, so 703 stays.
      if (nearest >= 0 && gap < kPixel) dev[e] = famDev[nearest][e];
    }
    z.devBottom = dev[0];
    z.devTop = dev[1];
  }
  inst->zoneCount = count;
  Fixed cell = inst->scaleClass == 2 ? 2 * kFixedOne : inst->scaleClass == 4 ? 4 * kFixedOne : kFixedOne;
  Fixed w = inst->stdDeviceY;
  if (w < 2 * cell) {
    // Zone 0 is left out, and the first later zone with its kind bit set ends the loop rather than
    // being skipped.
    for (int32_t i = 1; i < count && !((desc->zoneKinds >> i) & 1); ++i) {
      ZoneEntry& z = inst->zones[i];
      Fixed a = z.devBottom, b = z.devTop;
      Fixed moved = a > b ? SaturatedAdd(a, -(w / 2)) : SaturatedAdd(a, w / 2);
      // Rounds down for negative values as well, so -0.5 falls in cell -1 and not in cell 0 as
      // plain division would give.
      auto cellOf = [&](Fixed v) { return static_cast<int64_t>(v) >= 0 ? v / cell : -((-static_cast<int64_t>(v) + cell - 1) / cell); };
      int64_t c = cellOf(a);
      // Only a bottom edge that stays in the same cell after moving half a standard stem towards
      // the top edge is adjusted.
      if (c != cellOf(moved)) continue;
      int64_t low = c * cell;
      int64_t off = static_cast<int64_t>(a) - low;
      int64_t near = std::min<int64_t>(off, cell - off);
      // Edges within an eighth of a cell of either boundary stay put. An edge at 11.40625 with
      // one-pixel cells is 0.40625 away, so it moves to 11.
      if (near <= cell / 8) continue;
      int64_t target = a > b ? low + cell : low;
      z.devBottom = static_cast<Fixed>(std::clamp<int64_t>(target, kFixedMin, kFixedMax));
    }
  }
  if (count >= 3 && inst->zones[0].devBottom == 0) {
    for (int32_t i = 1; i < count; ++i) {
      if (!((desc->zoneKinds >> i) & 1)) continue;
      Fixed v = inst->zones[i].devBottom;
      Fixed m = SaturatedAbs(v);
      // Distances between 1 and 1.5 pixels become just over 1.5, so the nearest whole pixel is 2
      // instead of 1. The sign is kept: -1.25 becomes -0x18001.
      if (m > kPixel && m < 0x18000) inst->zones[i].devBottom = v < 0 ? -0x18001 : 0x18001;
    }
  }
}

}  // namespace

Fixed EmSizeOfMatrix(const Frac* m) {
  Frac a = m[0] < 0 ? -m[0] : m[0], b = m[1] < 0 ? -m[1] : m[1];
  Frac c = m[2] < 0 ? -m[2] : m[2], d = m[3] < 0 ? -m[3] : m[3];
  // Magnitudes of 1.0 and more (and the most negative value) give 1000.
  for (Frac v : {a, b, c, d})
    if (v >= kFracOne || v < 0) return 1000 * kFixedOne;
  Frac p, q;
  // One zero off the diagonal is enough to use the diagonal, and one zero on it to use the other
  // pair. A matrix with no zero entry has no em size here and gives 0.
  if (b == 0 || c == 0) {
    p = a;
    q = d;
  } else if (a == 0 || d == 0) {
    p = b;
    q = c;
  } else {
    return 0;
  }
  Frac smaller = std::min(p, q);
  if (smaller == 0) return 0;
  // Both operands are 2.30, so their scales cancel and the quotient is 16.16: 1.0 over 0.001 gives
  // about 1000 units.
  return FixedDiv(kFracOne, smaller);
}

// Orientation bits are added to the flags but not cleared, so the instance must arrive with them
// clear. The matrix is copied before the checks, so a refused call still leaves it changed.
int32_t NormaliseGlyphMatrix(Type1Instance* inst, const Fixed* matrix, Fixed emSize, int32_t scaleClass) {
  Fixed* m = inst->matrix;
  for (int i = 0; i < 6; ++i) m[i] = matrix[i];
  Fixed limit = scaleClass == 2 ? kFixedOne : scaleClass == 4 ? 2 * kFixedOne : kFixedOne / 2;
  if (SaturatedAbs(m[4]) > limit || SaturatedAbs(m[5]) > limit) return kEngineTranslationOutOfRange;
  m[4] = m[5] = 0;
  // The limit is 32768 / (4 * em + 2000), about 5.46 for an em of 1000. The sum is 64-bit and
  // capped because four times a large em doesn't fit a Fixed.
  int64_t denominator = static_cast<int64_t>(emSize) * 4 + 2000 * kFixedOne;
  Fixed l = FixedDiv(0x7FFFFFFF, static_cast<Fixed>(std::min<int64_t>(denominator, kFixedMax)));
  if (static_cast<int64_t>(SaturatedAbs(m[0])) + SaturatedAbs(m[1]) > l || static_cast<int64_t>(SaturatedAbs(m[2])) + SaturatedAbs(m[3]) > l) return 1;
  // The swap comes before the sign tests, which need the final diagonal. A quarter turn {0, 1, -1,
  // 0} becomes {1, 0, 0, -1} and then {1, 0, 0, 1}, with the swapped and negate-y bits set.
  if (m[0] == 0 || m[3] == 0) {
    std::swap(m[0], m[1]);
    std::swap(m[2], m[3]);
    inst->flags |= kInstSwapped;
  }
  if (m[0] < 0) {
    m[0] = -m[0];
    m[2] = -m[2];
    m[4] = -m[4];
    inst->flags |= kInstNegateX;
  }
  if (m[3] < 0) {
    m[1] = -m[1];
    m[3] = -m[3];
    m[5] = -m[5];
    inst->flags |= kInstNegateY;
  }
  // Snap tables, zones and the font box all measure through this shared transform, so it has to be
  // set before any of them.
  SetCurrentTransform(m);
  return 0;
}

// The order of steps is fixed: blended hints, then the matrix, which sets the current transform,
// then the box, snap tables and zones measured with it, and last the flag word. An early return
// leaves the instance partly filled.
int32_t SetupType1Instance(Type1Instance* inst, const Type1Description* desc, const Fixed* matrix,
                           const Fixed* weights, const int32_t* options) {
  inst->state = kStateIdle;
  inst->secondary = nullptr;
  inst->description = desc;
  if (!desc->hints) return kEngineBadArgument;
  // Hint values.
  HintValues hv;
  int32_t snapH = 0, snapV = 0;
  int32_t r = BlendHints(inst, desc, weights, &hv, &snapH, &snapV);
  if (r != 0) return r;
  // Copies.
  inst->subrsCount = desc->subrsCount;
  inst->widthFactorX = options[0];
  inst->widthFactorY = options[1];
  inst->scaleClass = options[2];
  inst->roundStems = options[3];
  inst->buildCharLength = desc->buildCharLength;
  inst->subrsBias = desc->subrsBias;
  inst->randomSeed = desc->randomSeed;
  // Em size and matrix.
  inst->emSize = EmSizeOfMatrix(desc->matrix);
  r = NormaliseGlyphMatrix(inst, matrix, inst->emSize, inst->scaleClass);
  if (r == 1) return kEngineTransformTooLarge;
  if (r != 0) return r;
  const Fixed* m = inst->matrix;
  // A zero c means device x doesn't depend on y, so vertical stems stay vertical; a zero b does
  // the same for horizontal stems.
  bool xHints = m[2] == 0, yHints = m[1] == 0;
  // Font box.
  Fixed box[4] = {hv.fontBBox[0], hv.fontBBox[1], hv.fontBBox[2], hv.fontBBox[3]};
  // An all-zero box counts as not given and becomes 2.5 ems each way from the origin.
  if (!box[0] && !box[1] && !box[2] && !box[3]) {
    Fixed half = FixedMul(inst->emSize, 0x28000);
    box[0] = box[1] = -half;
    box[2] = box[3] = half;
  }
  for (int axis = 0; axis < 2; ++axis) {
    Fixed width = SaturatedAdd(box[axis + 2], -box[axis]);
    // The margin is a share of the box size in whole units, from 0 to 31. A width of 500 with
    // factor 0.02 adds 10 on both sides.
    Fixed margin = RoundToUnit(FixedMul(width, desc->expansionFactor));
    margin = std::clamp<Fixed>(margin, 0, 31 * kFixedOne);
    box[axis] = SaturatedAdd(box[axis], -margin);
    box[axis + 2] = SaturatedAdd(box[axis + 2], margin);
  }
  const FixedPoint corners[4] = {{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
  int32_t index = 0;
  index = ((inst->flags & kInstNegateX) ? 4 : 0) | ((inst->flags & kInstNegateY) ? 2 : 0) |
          ((inst->flags & kInstSwapped) ? 1 : 0);
  for (int i = 0; i < 4; ++i) {
    g_currentTransform.forwardT(&corners[i], &inst->corners[i]);
    FixedPoint p = inst->corners[i];
    // Undoes the orientation in the reverse order of NormaliseGlyphMatrix, signs first and then
    // the swap. Only the device box gets this; the stored corners stay normalised.
    if (index & 4) p.x = -p.x;
    if (index & 2) p.y = -p.y;
    if (index & 1) std::swap(p.x, p.y);
    if (i == 0 || p.x < inst->deviceBox[0]) inst->deviceBox[0] = p.x;
    if (i == 0 || p.y < inst->deviceBox[1]) inst->deviceBox[1] = p.y;
    if (i == 0 || p.x > inst->deviceBox[2]) inst->deviceBox[2] = p.x;
    if (i == 0 || p.y > inst->deviceBox[3]) inst->deviceBox[3] = p.y;
  }
  // Pixel size.
  AxisLengths(inst, inst->emSize, &inst->pixelsX, &inst->pixelsY);
  inst->pixels = std::max(inst->pixelsX, inst->pixelsY);
  bool hinting = (xHints || yHints) && inst->pixels >= 4 * kFixedOne;
  inst->paintType = desc->paintType;
  inst->strokeWidth = desc->paintType == 2 ? desc->strokeWidth : 0;
  // Stem-snap tables.
  inst->stdHW = hv.stdHW;
  inst->stdVW = hv.stdVW;
  inst->snapYCount = BuildSnapTable(inst, hv.stemSnapH, snapH, hv.stdHW, true, inst->snapY, &inst->stdDeviceY);
  inst->snapXCount = BuildSnapTable(inst, hv.stemSnapV, snapV, hv.stdVW, false, inst->snapX, &inst->stdDeviceX);
  {
    // Measured again from the standard widths, because BuildSnapTable may report another entry's
    // width, or 0 when the list is empty.
    Fixed devY = hv.stdHW ? DeviceWidth(hv.stdHW, true) : 0;
    Fixed devX = hv.stdVW ? DeviceWidth(hv.stdVW, false) : 0;
    auto rounded = [](Fixed d) { return d == 0 ? 0 : std::max<Fixed>(RoundToUnit(d), kPixel); };
    Fixed sumRounded = SaturatedAdd(rounded(devY), rounded(devX));
    Fixed sumRaw = SaturatedAdd(devY, devX);
    // With only one standard width the other term is 0, so the sum already is that width and must
    // not be halved.
    if (devY && devX) {
      sumRounded /= 2;
      sumRaw /= 2;
    }
    inst->stdRounded = sumRounded;
    inst->stdAverage = sumRaw;
    inst->stdLarger = std::max(devY, devX);
  }
  // Zones.
  if (hinting) BuildZones(inst, desc, hv);
  else inst->zoneCount = 0;
  // Copies and the flag word.
  inst->blueScale = hv.blueScale;
  inst->blueFuzz = hv.blueFuzz;
  inst->blueShift = hv.blueShift;
  inst->expansionFactor = desc->expansionFactor;
  inst->extra = desc->extra;
  for (int i = 0; i < 4; ++i) inst->metrics[i] = hv.metrics[i];
  // Only the orientation found by NormaliseGlyphMatrix is carried over; the other bits are decided
  // afresh below.
  uint32_t flags = inst->flags & kInstOrientation;
  if (hinting && inst->pixels > 0x68000 && inst->pixels < 0x118000) flags |= kInstSeparation;
  if (hinting && desc->hintStyle == 1) flags |= kInstHintPrepass;
  if (inst->stdAverage != 0 && inst->stdRounded == kPixel) flags |= kInstThinStems;
  if (hv.flags & kHintForceBold) flags |= kInstForceBold;
  if (hinting && xHints) flags |= kInstXHints;
  if (hinting && yHints) flags |= kInstYHints;
  inst->flags = flags;
  // Points into this same instance, so a copy of the structure would still refer to the weights of
  // the original.
  inst->registries[0] = {inst->weightCount, inst->weights};
  inst->registries[1] = {0, nullptr};
  inst->registries[2] = {0, nullptr};
  return 0;
}

// Picks the nearest unmarked entry in character units, then decides in device pixels whether the
// stem may take its width, a marked entry's amount or a limited widening. The device width is
// written only when the answer is 1.
int32_t SnapStemWidth(const Type1Instance* inst, Fixed w, Fixed* device, const StemSnapEntry* table, int32_t count) {
  Fixed d = *device;
  bool snapped = false;
  int32_t chosen = -1;
  Fixed c = 0;
  int32_t below = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (table[i].device < 0) continue;
    if (table[i].value >= w) {
      chosen = i;
      break;
    }
    below = i;
  }
  if (chosen >= 0 && table[chosen].value == w) {
    d = table[chosen].device;
    snapped = true;
  } else {
    if (chosen >= 0) {
      // The lower entry is favoured: it wins until w is about two thirds of the way up. Between
      // 100 and 140, w = 126 gives 28 >= 26 and takes 100, while 127 gives 26 < 27 and takes 140.
      if (below >= 0 && table[below].value != 0 &&
          2 * static_cast<int64_t>(table[chosen].value - w) >= static_cast<int64_t>(w) - table[below].value)
        chosen = below;
    } else {
      chosen = below;
    }
    if (chosen >= 0) {
      c = SaturatedAbs(SaturatedAdd(w, -table[chosen].value));
      Fixed x = table[chosen].device;
      // Stems may shrink by up to 0.68 pixel but, further down, grow by only 0.34. At 6.25, a
      // width of 6.5 snaps down and 5.5 is too far to snap up.
      if (d > x && static_cast<int64_t>(d) - x <= 0xAE00) {
        d = x;
        snapped = true;
      } else if (d > x) {
        int32_t pick = -1;
        for (int32_t i = chosen + 1; i < count; ++i) {
          // Looks only at marked entries at least as near to w as the chosen one, and prefers the
          // smallest slope.
          if (table[i].device > 0 || SaturatedAbs(SaturatedAdd(table[i].value, -w)) > c) continue;
          if (pick < 0 || table[i].slope < table[pick].slope) pick = i;
        }
        if (pick >= 0) {
          Fixed a = table[pick].amount, y = SaturatedAbs(table[pick].device);
          if (a < d && static_cast<int64_t>(d) - y <= 0xAE00) {
            // Takes the amount, device width times slope, and not the entry's own width.
            d = a;
            snapped = true;
          }
        }
      } else {
        int32_t pick = -1;
        for (int32_t i = 0; i < chosen; ++i) {
          if (table[i].amount > 0 || SaturatedAbs(SaturatedAdd(table[i].value, -w)) > c) continue;
          if (pick < 0 || table[i].slope < table[pick].slope) pick = i;
        }
        Fixed z = pick >= 0 ? SaturatedAbs(table[pick].device) : x;
        if (static_cast<int64_t>(x) - d <= 0x5700) {
          d = std::min(z, x);
          snapped = true;
        } else {
          // The difference exceeds 0.34 pixel here, so the division can't be by zero. For x = 1
          // and d = 0.5 this gives 0.34 * (1 + 1), about 0.68, and the stem widens to that rather
          // than to the full pixel.
          Fixed t = FixedMul(0x5700, SaturatedAdd(FixedDiv(d, x - d), kFixedOne));
          if (d < t) {
            d = std::min(z, t);
            snapped = true;
          }
        }
      }
    }
  }
  if (!snapped && inst->roundStems != 1) return 0;
  // In other classes with rounding on, the width is returned unrounded but the answer is still 1.
  if (inst->roundStems == 1 && (inst->scaleClass == 2 || inst->scaleClass == 4)) {
    int64_t unit = inst->scaleClass * int64_t{kFixedOne};
    // Rounds to the nearest whole cell, at least one: 7.5 in class 2 becomes 8.
    int64_t v = ((static_cast<int64_t>(d) + unit / 2) / unit) * unit;
    if (v < unit) v = unit;
    d = static_cast<Fixed>(std::min<int64_t>(v, kFixedMax));
  }
  *device = d;
  return 1;
}
