// Page binarization by fixed or row-adaptive threshold, or by the tile analysis.
#include "recognizer/image/pagebinarize.h"

#include <cstring>

#include "recognizer/framework/recstate.h"
#include "recognizer/image/palettebinarizer.h"
#include "recognizer/image/tilebinarizer.h"

namespace {

// Turns a page into a new one-bit bitmap row by row: each pixel becomes a 0 or 1 byte by a fixed
// or adaptive test, and the row is then packed and written. When tiles apply and the threshold is
// not positive, the tile analysis works on both bitmaps instead. Palette colours are judged once
// per entry beforehand, 24-bit colours pixel by pixel. The adaptive row routines read offset,
// floor and start from one process-wide state, so these must be set before the first row.
PageBinarizationState& State() {
  static PageBinarizationState state;
  return state;
}

void ResetBinarizationState() { State() = PageBinarizationState(); }

// The weights sum to 64, so a neutral grey keeps its value: 128 gives 8192 / 64 = 128.
int32_t FixedGrey(const uint8_t* rgb) { return (19 * rgb[0] + 38 * rgb[1] + 7 * rgb[2]) / 64; }

// The weights sum to 63, so neutral greys come out slightly lower: 255 gives 251 and 109 gives
// 107.
int32_t AdaptiveGrey(const uint8_t* rgb) { return (25 * rgb[0] + 36 * rgb[1] + 2 * rgb[2]) / 64; }

// One pixel of the row-adaptive threshold: the running value a moves
// towards the grey less the offset, halfway to the row above's value.
inline uint8_t AdaptiveStep(int32_t e, int32_t* a, uint8_t* thresholdRow, int32_t i, const PageBinarizationState& s) {
  // Entry i + 1 still holds the row above's value, because this row has written only up to i - 1.
  // For the last pixel it is the extra entry, which no step writes.
  int32_t m = (*a + thresholdRow[i + 1]) / 2;
  // Both roundings go away from zero, so a nonzero d moves the value by at least 1. From m = 200
  // with offset 40, a grey of 251 gives d = 11 and a = 201, white; a grey of 0 gives d = -240 and
  // a = 198, black.
  int32_t d = e - s.offset - m;
  *a = m + (d <= 0 ? d >> 7 : (d + 127) >> 7);
  // Greys at or below the floor therefore always come out black.
  if (*a < s.floor) *a = s.floor;
  thresholdRow[i] = static_cast<uint8_t>(*a > 255 ? 255 : *a);
  return *a >= e ? 1 : 0;
}

}  // namespace

PageBinarizationState& PageBinarizationGlobals() {
  // The static's initialiser runs once, so the reset is registered on the first call only.
  static bool registered = (RegisterStateReset(ResetBinarizationState), true);
  (void)registered;
  return State();
}

void BinarizeRowPaletteAdaptive(const uint8_t* values, int32_t width, const uint8_t* grey, uint8_t* thresholdRow,
                                uint8_t* out) {
  const PageBinarizationState& s = PageBinarizationGlobals();
  // The running value starts afresh on each row; only thresholdRow carries over from the row
  // above.
  int32_t a = s.start;
  for (int32_t i = 0; i < width; ++i) out[i] = AdaptiveStep(grey[values[i]], &a, thresholdRow, i, s);
}

void BinarizeRowPaletteFixed(const uint8_t* values, int32_t width, const uint8_t* black, uint8_t* out) {
  for (int32_t i = 0; i < width; ++i) out[i] = black[values[i]];
}

void BinarizeRowRGBAdaptive(const uint8_t* rgb, int32_t width, uint8_t* thresholdRow, uint8_t* out) {
  const PageBinarizationState& s = PageBinarizationGlobals();
  int32_t a = s.start;
  for (int32_t i = 0; i < width; ++i) out[i] = AdaptiveStep(AdaptiveGrey(rgb + 3 * i), &a, thresholdRow, i, s);
}

void PackBitsRow(const uint8_t* bits, int32_t width, uint8_t* packed, int32_t bytes) {
  // The loop only sets bits, so old contents must go first.
  std::memset(packed, 0, static_cast<size_t>(bytes));
  for (int32_t i = 0; i < width; ++i)
    if (bits[i]) packed[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
}

Status BinarizePageImage(BitmapHandle source, BitmapHandle* out, bool useTiles, int32_t threshold) {
  *out = -1;
  PageBinarizationState& s = PageBinarizationGlobals();
  // Stored before anything can fail, so it stays even when the page is refused.
  s.threshold = threshold;
  Status st = BLock(source, false);
  if (st != kStatusOk) return st;
  kwBitmapInfo info;
  st = BGetInfo(source, &info);
  kwRect whole = info.rect;
  if (st == kStatusOk) st = BSetWindow(source, &whole, false, true);
  if (st != kStatusOk) {
    BUnlock(source);
    return st;
  }
  int32_t width = info.rect.right - info.rect.left;
  int32_t height = info.rect.bottom - info.rect.top;

  const BitmapPalette* palette = nullptr;
  if (info.depth > 24) {
    BUnlock(source);
    return RecordError(kStatusNoMemory);
  }
  if (info.depth != 24) {
    palette = BGetPalette(source);
    if (!palette) {
      BUnlock(source);
      return RecordError(kStatusNoMemory);
    }
    // Beyond the tile analysis's sources (more than 256 colours among them): the row methods.
    if (!TileAnalysisApplies(info.depth, palette->count)) useTiles = false;
  } else {
    useTiles = false;
  }

  BitmapHandle result = -1;
  st = BCreate(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1, &result);
  if (st != kStatusOk) {
    BUnlock(source);
    return st;
  }
  BSetXRes(result, static_cast<uint16_t>(info.xResolution));
  BSetYRes(result, static_cast<uint16_t>(info.yResolution));
  st = BLock(result, false);
  if (st != kStatusOk) {
    BFree(result);
    BUnlock(source);
    return st;
  }
  *out = result;
  kwBitmapInfo resultInfo;
  BGetInfo(result, &resultInfo);
  // out is already set, so a failure from here on still leaves the caller a bitmap to free.
  st = BSetWindow(result, &resultInfo.rect, false, true);

  Pool* pool = PoolGlobals().ksPool;
  // Rounds up to whole 16-bit units: width 16 gives 2 bytes, width 17 gives 4.
  int32_t packedBytes = (width + 15) / 8 / 2 * 2;
  auto* bits = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(width), 0, pool));
  auto* packed = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(packedBytes), 0, pool));
  auto* thresholdRow = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(width + 1), 0, pool));
  if (st == kStatusOk && (!bits || !packed || !thresholdRow)) st = RecordError(kStatusNoMemory);

  if (st == kStatusOk && threshold <= 0 && useTiles) {
    kwPaletteBinarizer tiles(source, result);
    st = tiles.Analyse();
    // A result of -1 keeps the level found by an earlier analysis.
    if (st == kStatusOk && tiles.backgroundLevel != -1) s.backgroundLevel = tiles.backgroundLevel;
  } else if (st == kStatusOk) {
    // Per palette entry: whether it is black (fixed), or its grey (adaptive).
    uint8_t entry[256] = {};
    if (palette)
      for (int32_t i = 0; i < palette->count && i < 256; ++i) {
        const uint8_t* rgb = palette->rgb[i];
        if (threshold > 0) {
          entry[i] = threshold >= (useTiles ? rgb[1] : FixedGrey(rgb)) ? 1 : 0;
        } else {
          int32_t e = AdaptiveGrey(rgb);
          int32_t r = rgb[0], g = rgb[1];
          // Strong reds, and colours low in red with green below 160, are capped at 100. That is
          // under the default floor of 105, so there they turn black: (200, 50, 50) has grey 107
          // and r - g = 150, and becomes 100.
          if (e > 100 && ((r - g > 45 && g < 160) || (r < 105 && g < 160))) e = 100;
          entry[i] = static_cast<uint8_t>(e);
        }
      }
    s.offset = 40;
    // For a positive threshold this is negative but has no effect, since the fixed tests do not
    // read it.
    s.floor = threshold == 0 ? 105 : -threshold;
    s.start = 200;
    // The first row has no row above, so it compares against the start value throughout.
    std::memset(thresholdRow, s.start, static_cast<size_t>(width + 1));
    for (int32_t y = 0; y < height && st == kStatusOk; ++y) {
      // Source rows count from the top of its rectangle, result rows from 0.
      int32_t row = info.rect.top + y;
      if (palette) {
        const uint8_t* values = BGetRowPixels(source, row);
        if (!values) {
          st = RecordError(kStatusNoMemory);
          break;
        }
        if (threshold > 0)
          BinarizeRowPaletteFixed(values, width, entry, bits);
        else
          BinarizeRowPaletteAdaptive(values, width, entry, thresholdRow, bits);
      } else {
        const uint8_t* rgb = BGetRow(source, row);
        if (!rgb) {
          st = RecordError(kStatusNoMemory);
          break;
        }
        if (threshold > 0)
          for (int32_t i = 0; i < width; ++i) bits[i] = threshold >= FixedGrey(rgb + 3 * i) ? 1 : 0;
        else
          BinarizeRowRGBAdaptive(rgb, width, thresholdRow, bits);
      }
      PackBitsRow(bits, width, packed, packedBytes);
      // A failed write ends the loop through its condition, and the buffers and locks are still
      // released below.
      st = BPutMaskedRow(result, y, packed);
    }
  }
  PoolFree(bits);
  PoolFree(packed);
  PoolFree(thresholdRow);
  BUnlock(result);
  BUnlock(source);
  return st;
}
