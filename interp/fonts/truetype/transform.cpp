// The scaler's transformation, scaling of font units, metrics, program runs and per-glyph hinting.
#include "interp/fonts/truetype/transform.h"

#include <cstring>
#include <initializer_list>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/instructions.h"
#include "interp/fonts/truetype/ttmath.h"

namespace {


int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int32_t FixedRoundToInt(Fixed v) { return (v + 0x8000) >> 16; }

int32_t TrailingZeros(uint32_t v) {
  if (v == 0) return 32;
  int32_t n = 0;
  while (!(v & 1u)) {
    v >>= 1;
    ++n;
  }
  return n;
}

void SetParameterDefaults(ParameterBlock* p) {
  p->controlValueCutIn = 68;
  p->singleWidthCutIn = 0;
  p->scanControl = 0;
  p->instructionControl = 0;
  p->minimumDistance = 64;
  p->roundState = 0;
  p->deltaBase = 9;
  p->deltaShift = 3;
  p->singleWidthUnits = 0;
  p->autoFlip = 1;
}

// Points the graphics state at the key's areas.
void SetStateBases(ScalerKey* key, GlobalGraphicsState* gs) {
  auto* font = static_cast<uint8_t*>(key->memory[kMemFontWork]);
  auto* glyph = static_cast<uint8_t*>(key->memory[kMemGlyphWork]);
  // Without glyph memory there is no stack base; the font area has no such check and must exist.
  gs->stackBase = glyph ? reinterpret_cast<int32_t*>(glyph + key->stackOffset) : nullptr;
  gs->storage = reinterpret_cast<int32_t*>(font + key->storageOffset);
  gs->scaledCvt = reinterpret_cast<int32_t*>(font + key->cvtOffset);
  gs->functionDefs = reinterpret_cast<FunctionDef*>(font + key->functionDefsOffset);
  gs->instructionDefs = reinterpret_cast<InstructionDef*>(font + key->instructionDefsOffset);
  gs->dispatch = static_cast<InstructionProc*>(key->memory[kMemDispatch]);
}

int32_t RunFontProgram(ScalerKey* key) {
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  gs->instructionDefCount = 0;
  uint32_t offset = 0, length = 0;
  GetTableExtent(&key->sfnt, kTableFpgm, &offset, &length);
  int32_t code = 0;
  HandlerFrame f;
  bool done = RunProtected(f, [&] {
    gs->programNumber = 1;
    SfntBytes fpgm;  // absent: the definitions are still cleared
    if (length != 0) fpgm = FetchTable(&key->sfnt, kTableFpgm, false);
    SetStateBases(key, gs);
    gs->fontProgram = fpgm.data();
    gs->preProgram = nullptr;
    code = RunInstructions(key, fpgm.data(), fpgm.length(), nullptr);
  });
  return done ? code : f.code;
}

// The point through the normalised matrix in 16.16, with the projective divide.
FixedPoint ThroughMatrix(const ScalerKey* key, Fixed x, Fixed y) {
  const Fixed* m = key->matrix;
  FixedPoint p{FixedMul(m[0], x) + FixedMul(m[3], y), FixedMul(m[1], x) + FixedMul(m[4], y)};
  // m[2] and m[5] are 2.30 and NormaliseScalerMatrix has brought m[8] to 16.16, so w is 16.16. A w
  // of zero leaves the point undivided.
  if (m[2] != 0 || m[5] != 0 || m[8] != kFixedOne) {
    Fixed w = FracMul(m[2], x) + FracMul(m[5], y) + m[8];
    if (w != 0 && w != kFixedOne) {
      p.x = FixedDiv(p.x, w);
      p.y = FixedDiv(p.y, w);
    }
  }
  return p;
}

}  // namespace

void StoreSizes(ScalerKey* key, GlobalGraphicsState* gs) {
  gs->ppem = FixedRoundToInt(key->ppem);
  gs->pointSize = FixedRoundToInt(key->pointSize);
  gs->ppemFixed = key->ppem;
}

// Holds ppem * 64 / unitsPerEm as a reduced fraction and picks the rule for applying it. For 12
// ppem on 2048 units both sides shift down by 17 to 6 / 1024, and the 64 makes it 384 / 1024, a
// shift by 10. On 1000 units it is 384 / 500, which needs the division.
FontScaling MakeFontScaling(Fixed ppem, int32_t unitsPerEm) {
  FontScaling s{};
  uint32_t n = static_cast<uint32_t>(ppem);
  uint32_t d = static_cast<uint32_t>(unitsPerEm) << 16;
  int32_t t = TrailingZeros(n) < TrailingZeros(d) ? TrailingZeros(n) : TrailingZeros(d);
  // One common factor of two stays in: 2048 ppem on 2048 units becomes 2 / 2, not 1 / 1. A t of 32
  // means both sides are zero.
  if (t >= 2 && t < 32) {
    n >>= t - 1;
    d >>= t - 1;
  }
  // Below this bound n * 64 still fits a signed 32-bit value; from there on the denominator is
  // divided by 64 instead.
  if (n < 0x2000000u)
    n *= 64;
  else
    d = static_cast<uint32_t>(static_cast<int32_t>(d) >> 6);
  s.numerator = static_cast<int32_t>(n);
  s.denominator = static_cast<int32_t>(d);
  if (n >= 0x8000u) {
    s.kind = ScalingKind::Multiplier;
    s.multiplier = FixedDiv(static_cast<Fixed>(n), static_cast<Fixed>(d));
  } else if (d != 0 && (d & (d - 1)) == 0) {
    s.kind = ScalingKind::Shift;
    s.shift = TrailingZeros(d);
  } else {
    s.kind = ScalingKind::Division;
  }
  return s;
}

int32_t ScaleFontUnits(const FontScaling& s, int32_t v) {
  switch (s.kind) {
    case ScalingKind::Multiplier:
      return FixedMul(v, s.multiplier);
    case ScalingKind::Shift: {
      // Rounded as the division below, symmetric about 0: -37.5 gives -38, as 37.5 gives 38.
      int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
      int64_t r = (m * s.numerator + s.denominator / 2) >> s.shift;
      return static_cast<int32_t>(v < 0 ? -r : r);
    }
    case ScalingKind::Division:
      if (s.denominator == 0) return 0;
      if (v >= 0) return static_cast<int32_t>((static_cast<int64_t>(v) * s.numerator + s.denominator / 2) / s.denominator);
      return -static_cast<int32_t>((static_cast<int64_t>(-v) * s.numerator + s.denominator / 2) / s.denominator);
  }
  return 0;
}

void EngineCompensations(Fixed meanDeviceFactor, int32_t out[4]) {
  out[0] = 0;
  // The shift takes the 16.16 difference to 26.6, rounding down: a factor of 48446 leaves 44748,
  // which gives 43 for black and -43 for white.
  out[1] = (93194 - meanDeviceFactor) >> 10;
  out[2] = -out[1];
  out[3] = 0;
}

void ComputeScalerFlags(ScalerKey* key) {
  const Fixed* m = key->matrix;
  Fixed a = m[0], b = m[1], c = m[3], d = m[4], e = m[2], f = m[5];
  int32_t rounded = FixedRoundToInt(key->ppem);
  // Assigned, not merged, so bits from the last matrix are dropped. The low byte holds the ppem
  // limited to 0..255, and the rotated and stretched bits are added to it below.
  key->flags = static_cast<uint32_t>(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
  bool exact = a == kFixedOne && d == kFixedOne && b == 0 && c == 0 && e == 0 && f == 0;
  auto near = [](Fixed v) { return v >= -33 && v <= 33; };
  // Allows each entry 33 / 65536, about 0.0005, so a matrix with small rounding errors still
  // counts as the identity and gets stretch factors of exactly one.
  bool close = a >= 65503 && a <= 65569 && d >= 65503 && d <= 65569 && near(b) && near(c) && near(e) && near(f);
  key->identity = exact || close;
  key->rotationNudge = 0;
  bool rotated = (a != 0 || d != 0) && (b != 0 || c != 0);
  if (key->identity) {
    key->stretch[0] = key->stretch[1] = kFixedOne;
  } else {
    auto stretchOf = [&](Fixed p, Fixed q) {
      Fixed ap = Abs(p), aq = Abs(q);
      Fixed larger = ap > aq ? ap : aq;
      // Parts of nearly equal size, as at 45 degrees, double the factor: 1 and 1 give a stretch of
      // 2, and the nudge is set.
      if (Abs(ap - aq) <= 33) {
        key->rotationNudge = 1;
        return 2 * larger;
      }
      return larger;
    };
    key->stretch[0] = stretchOf(a, b);
    key->stretch[1] = stretchOf(c, d);
    if (rotated) key->flags |= kScalerRotated;
  }
  if (key->stretch[0] != kFixedOne || key->stretch[1] != kFixedOne) key->flags |= kScalerStretched;
}

// Moves the largest of the four linear entries out of the matrix into scale: 24 0 0 12 becomes 1 0
// 0 0.5 and scale is multiplied by 24. It needs a fresh copy of the matrix, because m[8] may be
// shifted from 2.30 to 16.16 only once.
void NormaliseScalerMatrix(ScalerKey* key) {
  Fixed* m = key->matrix;
  m[6] = m[7] = 0;
  m[8] = (m[8] + 8192) >> 14;
  Fixed largest = 0;
  for (int32_t i : {0, 1, 3, 4})
    if (Abs(m[i]) > largest) largest = Abs(m[i]);
  if (largest != kFixedOne && largest != 0) {
    for (int32_t i : {0, 1, 3, 4}) m[i] = FixedDiv(m[i], largest);
    key->scale = FixedMul(key->scale, largest);
  }
  key->ppem = key->scale;
  // Only ppem becomes whole, so a scale of 10.3 stays while ppem is 10. This has to come before
  // the flags, which are computed from ppem.
  if (key->headFlags & 0x8) key->ppem = (key->ppem + 0x8000) & ~0xFFFF;
  ComputeScalerFlags(key);
}

int32_t SetTransformOfKey(ScalerKey* key, ScalerInput* input) {
  std::memcpy(key->matrix, input->transform.matrix, sizeof key->matrix);
  key->pointSize = input->transform.pointSize;
  key->meanDeviceFactor = input->transform.meanDeviceFactor;
  key->scale = kFixedOne;
  NormaliseScalerMatrix(key);
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  const Fixed* m = key->matrix;
  // Bit 0 marks a matrix with both diagonal and off-diagonal parts, bit 1 diagonal entries of
  // different size: 1 and 0.5 set it, 1 and -1 do not.
  gs->orientation = ((m[0] != 0 || m[4] != 0) && (m[1] != 0 || m[3] != 0) ? 1 : 0) |
                    (m[0] != m[4] && m[0] + m[4] != 0 ? 2 : 0);
  gs->identity = key->identity;
  int32_t code = 0;
  if (key->fontProgramPending) {
    SetParameterDefaults(&gs->defaults);
    gs->current = gs->defaults;
    code = RunFontProgram(key);
    if (code == 0) key->fontProgramPending = 0;  // else tried again at the next transformation
  }
  // Even after a failed font program the matrix holds and the pre-program
  // (which scales) runs before the first glyph.
  key->state = kScalerTransformSet;
  // Set on every transformation because the scaled control values depend on the ppem.
  key->preProgramPending = 1;
  if (code != 0) return code;
  if (input->transform.fontProgramTrace) code = RunPreProgram(key);
  return code;
}

int32_t RunPreProgram(ScalerKey* key) {
  // Cleared before the run, so a failing program is not tried again until the next transformation
  // sets it.
  key->preProgramPending = 0;
  GlobalGraphicsState* gs = KeyGraphicsState(key);
  SetStateBases(key, gs);
  EngineCompensations(key->meanDeviceFactor, gs->compensations);
  gs->preProgramRunning = 1;
  StoreSizes(key, gs);
  SetParameterDefaults(&gs->defaults);
  gs->current = gs->defaults;
  gs->stretchX = key->stretch[0];
  gs->stretchY = key->stretch[1];
  key->secondStretch[0] = key->stretch[0];
  key->secondStretch[1] = key->stretch[1];
  gs->scaling = MakeFontScaling(key->ppem, key->unitsPerEm);

  int32_t code = 0;
  HandlerFrame f;
  bool done = RunProtected(f, [&] {
    int32_t* scaled = gs->scaledCvt;
    // Scaled before the pre-program runs, since it may read or change these values. At 12 ppem on
    // 2048 units an entry of 2048 becomes 768.
    if (key->cvtEntries) {
      SfntBytes cvt = FetchTable(&key->sfnt, kTableCvt, false);
      for (uint32_t i = 0; i < key->cvtEntries; ++i) scaled[i] = ScaleFontUnits(gs->scaling, cvt.S16(2 * i));
    }
    gs->programNumber = 0;
    SfntBytes prep = FetchTable(&key->sfnt, kTablePrep, false);
    SfntBytes fpgm = FetchTable(&key->sfnt, kTableFpgm, false);
    gs->preProgram = prep.data();
    gs->fontProgram = fpgm.data();
    GlyphZone twilight = KeyTwilightZone(key);
    int32_t n = static_cast<int32_t>(key->twilight.points);
    twilight.starts[0] = 0;
    // All n twilight points form one contour, so 16 points end at 15. Clearing them drops
    // positions left from an earlier size.
    twilight.ends[0] = static_cast<int16_t>(n - 1);
    for (int32_t i = 0; i < n; ++i) {
      twilight.x[i] = twilight.y[i] = twilight.scaledX[i] = twilight.scaledY[i] = 0;
      twilight.unscaledX[i] = twilight.unscaledY[i] = 0;
      twilight.touch[i] = twilight.onCurve[i] = 0;
    }
    if (!prep.empty()) code = RunInstructions(key, prep.data(), prep.length(), nullptr);
    // When the pre-program leaves the bit of value 2 set, its state is not kept and the defaults
    // set above stand. Otherwise its final state becomes the defaults.
    if (!(gs->current.instructionControl & 2)) gs->defaults = gs->current;
  });
  return done ? code : f.code;
}

void ReadMetricsOfKey(ScalerKey* key, ScalerOutput* output) {
  HorizontalMetrics hm = ReadHorizontalMetrics(&key->sfnt, key->numberOfHMetrics, key->glyphIndex);
  key->advanceWidth = hm.advanceWidth;
  key->leftSideBearing = hm.leftSideBearing;
  int32_t upem = key->unitsPerEm ? key->unitsPerEm : 1;
  auto device = [&](int32_t units) {
    // Widened because the product can pass 32 signed bits: 12 ppem times 3000 units is 2359296000.
    Fixed x = static_cast<Fixed>(static_cast<int64_t>(key->ppem) * units / upem);
    return key->identity ? FixedPoint{x, 0} : ThroughMatrix(key, x, 0);
  };
  output->deviceAdvance = device(hm.advanceWidth);
  output->deviceSideBearing = device(hm.leftSideBearing);
  // These two are in ems and ignore ppem and matrix: 1000 of 2048 units is about 0.488.
  output->advance = FixedPoint{FixedDiv(hm.advanceWidth, upem), 0};
  output->sideBearing = FixedPoint{FixedDiv(hm.leftSideBearing, upem), 0};
}

