// The TrueType scaler's steps, their call sequence and the layout of its memory.
#include "interp/fonts/truetype/scaler.h"

#include <cstring>

#include "interp/base/errors.h"
#include "interp/fonts/truetype/instructions.h"
#include "interp/fonts/truetype/scalerstep.h"
#include "interp/fonts/truetype/transform.h"

namespace {

// Rounds up to a multiple of 8, so 13 becomes 16 and 16 stays. The areas laid out with it hold
// records with pointers, which need that alignment on 64-bit builds.
uint32_t Align8(uint32_t v) { return (v + 7u) & ~7u; }

// Reads the header tables into the key, then plans both work blocks as offsets only. Nothing is
// written to the blocks here: the caller learns their sizes from the output and supplies the
// memory before a later step.
int32_t LoadFontOfKey(ScalerKey* key, ScalerOutput* output) {
  FindTables(&key->sfnt);
  SfntBytes head = FetchTable(&key->sfnt, kTableHead, true);
  SfntBytes hhea = FetchTable(&key->sfnt, kTableHhea, true);
  if (head.U32(12) != kHeadMagic) return kScalerBadMagic;  // both released on return
  key->unitsPerEm = head.U16(18);
  key->headFlags = head.U16(16);
  key->numberOfHMetrics = hhea.U16(34);
  int32_t largest = 0;
  for (int32_t i = 0; i < 4; ++i) {
    key->headBox[i] = head.S16(36 + 2 * i);
    int32_t v = key->headBox[i] < 0 ? -key->headBox[i] : key->headBox[i];
    if (v > largest) largest = v;
  }
  key->largestBound = largest * 65536;
  output->largestBound = key->largestBound;
  head.Release();
  hhea.Release();

  SfntBytes maxp = FetchTable(&key->sfnt, kTableMaxp, true);
  // A 6-byte table fills indices 0 to 2; at index 3 the test is 8 <= 6, and zero is stored.
  for (int32_t i = 0; i < kMaxpValueCount; ++i)
    key->maxp[i] = 2 * i + 2 <= maxp.length() ? maxp.U16(2 * i) : 0;  // a short (0.5) maxp leaves zeros
  maxp.Release();

  uint32_t cvtOffset = 0, cvtLength = 0;
  GetTableExtent(&key->sfnt, kTableCvt, &cvtOffset, &cvtLength);
  // An odd last byte is dropped, so 65 bytes give 32 entries. A scaled entry takes 4 bytes in the
  // work block, twice its size in the table.
  key->cvtEntries = (cvtLength & ~1u) / 2;

  const uint16_t* m = key->maxp;
  uint32_t at = 0;
  key->storageOffset = at;
  at = Align8(at + 4u * m[kMaxpStorage]);
  key->functionDefsOffset = at;
  at = Align8(at + sizeof(FunctionDef) * m[kMaxpFunctionDefs]);
  key->instructionDefsOffset = at;
  at = Align8(at + sizeof(InstructionDef) * m[kMaxpInstructionDefs]);
  key->cvtOffset = at;
  at = Align8(at + 4u * key->cvtEntries);
  key->stateOffset = at;
  at = Align8(at + sizeof(GlobalGraphicsState));
  key->twilight = LayoutZone(m[kMaxpTwilightPoints], 1, at);
  // LayoutZone rounds its end only to even, so the block size is brought up to a multiple of 4
  // here.
  key->fontWorkSize = (key->twilight.end + 3u) & ~3u;

  key->stackOffset = 0;
  // The same zone serves simple and composite glyphs, so the larger count decides. The four extra
  // places are for the phantom points that TrueType adds after a glyph's outline.
  uint32_t points = (m[kMaxpPoints] > m[kMaxpCompositePoints] ? m[kMaxpPoints] : m[kMaxpCompositePoints]) + 4u;
  uint32_t contours = m[kMaxpContours] > m[kMaxpCompositeContours] ? m[kMaxpContours] : m[kMaxpCompositeContours];
  key->glyphZone = LayoutZone(points, contours, Align8(4u * m[kMaxpStackElements]));
  key->glyphWorkSize = (key->glyphZone.end + 3u) & ~3u;
  output->fontWorkSize = key->fontWorkSize;
  output->glyphWorkSize = key->glyphWorkSize;

  // Assigned, not or-ed in: loading again drops the transform and glyph bits, so the steps that
  // depend on them must be run again.
  key->state = kScalerFontLoaded;
  key->scanControl = 0;
  key->fontProgramPending = 1;
  return 0;
}

}  // namespace

// Offsets only, no memory touched. The base must be a multiple of 4: the flag bytes are padded to
// 4 and the two 16-bit arrays together take 4 bytes per contour, so the six 32-bit arrays stay
// aligned. The on-curve bytes come last, where their odd length disturbs nothing.
ZoneLayout LayoutZone(uint32_t n, uint32_t c, uint32_t base) {
  ZoneLayout l{};
  l.points = n;
  l.contours = c;
  uint32_t at = base;
  l.touch = at;
  at = (at + n + 3u) & ~3u;
  l.starts = at;
  at += 2u * c;
  l.ends = at;
  at += 2u * c;
  uint32_t* arrays[6] = {&l.originalX, &l.originalY, &l.scaledX, &l.scaledY, &l.currentX, &l.currentY};
  for (uint32_t* a : arrays) {
    *a = at;
    at += 4u * n;
  }
  l.onCurve = at;
  at += n;
  l.end = (at + 1u) & ~1u;
  return l;
}

// The views point into the block and own nothing, so they are valid only while it stays in place.
GlyphZone ZoneAt(uint8_t* block, const ZoneLayout& l) {
  GlyphZone z{};
  z.touch = block + l.touch;
  z.starts = reinterpret_cast<int16_t*>(block + l.starts);
  z.ends = reinterpret_cast<int16_t*>(block + l.ends);
  z.unscaledX = reinterpret_cast<int32_t*>(block + l.originalX);
  z.unscaledY = reinterpret_cast<int32_t*>(block + l.originalY);
  z.scaledX = reinterpret_cast<int32_t*>(block + l.scaledX);
  z.scaledY = reinterpret_cast<int32_t*>(block + l.scaledY);
  z.x = reinterpret_cast<int32_t*>(block + l.currentX);
  z.y = reinterpret_cast<int32_t*>(block + l.currentY);
  z.onCurve = block + l.onCurve;
  z.pointCapacity = static_cast<int32_t>(l.points);
  z.contourCapacity = static_cast<int32_t>(l.contours);
  return z;
}

// Needs the offsets from LoadFontOfKey and a font work block in memory. Since TakeInput copies the
// bases again at every step, a block supplied after loading is picked up by the next step.
GlobalGraphicsState* KeyGraphicsState(ScalerKey* key) {
  return reinterpret_cast<GlobalGraphicsState*>(static_cast<uint8_t*>(key->memory[kMemFontWork]) + key->stateOffset);
}

int32_t* KeyScaledCvt(ScalerKey* key) {
  return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(key->memory[kMemFontWork]) + key->cvtOffset);
}

GlyphZone KeyGlyphZone(ScalerKey* key) {
  return ZoneAt(static_cast<uint8_t*>(key->memory[kMemGlyphWork]), key->glyphZone);
}

GlyphZone KeyTwilightZone(ScalerKey* key) {
  return ZoneAt(static_cast<uint8_t*>(key->memory[kMemFontWork]), key->twilight);
}

// Call this before installing any block, because it wipes the bases. The glyph and font work
// blocks depend on the font, so their entries are zero here and their sizes come from
// LoadScalerFont.
int32_t QueryScalerMemory(ScalerInput* input, uint32_t sizes[8]) {
  if (!sizes) return kScalerNoOutput;
  if (!input) return kScalerNoInput;
  sizes[0] = sizeof(ScalerKey);
  sizes[1] = sizeof(InstructionProc) * kDispatchEntries;
  sizes[2] = kScanPointBufferBytes;
  for (int32_t i = 3; i < 8; ++i) sizes[i] = 0;
  for (void*& m : input->memory) m = nullptr;
  return 0;
}

int32_t StartScaler(ScalerInput* input, ScalerOutput* output) {
  if (!output) return kScalerNoOutput;
  if (!input) return kScalerNoInput;
  if (!input->memory[kMemKey]) return kScalerNoKey;
  if (!input->memory[kMemDispatch]) return kScalerNoDispatchTable;
  auto* key = static_cast<ScalerKey*>(input->memory[kMemKey]);
  // Clears whatever an earlier run left in the block. TakeInput must follow, or its copies would
  // be erased.
  std::memset(static_cast<void*>(key), 0, sizeof(ScalerKey));
  TakeInput(key, input);
  FillDispatchTable(static_cast<InstructionProc*>(input->memory[kMemDispatch]));
  key->state = kScalerStarted;
  return 0;
}

int32_t LoadScalerFont(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerStarted, [&](ScalerKey* key) { return LoadFontOfKey(key, output); });
}

int32_t SetScalerTransform(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerFontLoaded, [&](ScalerKey* key) {
    int32_t code = SetTransformOfKey(key, input);
    // Points into the caller's font work block, so it is good only while that block stays put.
    output->scaledCvt = KeyScaledCvt(key);
    return code;
  });
}

int32_t SelectScalerGlyph(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, 0, [&](ScalerKey* key) {
    // Drops the bits that 23 and 55 add, since they described the previous glyph. This comes
    // before the range checks, so a refused request also leaves the state at 7.
    key->state = kScalerTransformSet;
    int32_t glyph;
    output->mappingExtra = 0;
    if (input->glyphRequest == 0xFFFF) {
      glyph = input->glyphIndex;
    } else {
      if (!key->charToGlyph) return kScalerGlyphOutOfRange;
      glyph = key->charToGlyph(key, input->glyphRequest, &output->mappingExtra);
    }
    // Covers both routes, a direct index and a mapped code. With 5 glyphs, 4 is the last index
    // accepted.
    if (glyph < 0 || glyph >= key->maxp[kMaxpNumGlyphs]) return kScalerGlyphOutOfRange;
    key->glyphIndex = glyph;
    output->glyphIndex = glyph;
    return 0;
  });
}

int32_t ReadScalerMetrics(ScalerInput* input, ScalerOutput* output) {
  return RunStep(input, output, kScalerTransformSet, [&](ScalerKey* key) {
    ReadMetricsOfKey(key, output);
    return 0;
  });
}
