// Page reduction by OR-ing blocks of pixels.
#include "recognizer/image/pagereduction.h"

#include <cstring>

#include "recognizer/framework/userstop.h"

namespace {

// One output byte from the factor OR-ed input bytes at in.
uint8_t PackGroup(const uint8_t* in, int32_t factor) {
  // The factor input bytes hold eight groups of factor bits, and each group gives one output bit,
  // set when any bit in it is set. The leftmost pixel is the highest bit on both sides.
  uint8_t out = 0;
  switch (factor) {
    case 2:
      for (int32_t b = 0; b < 2; ++b) {
        uint8_t v = in[b];
        if (v == 0) continue;
        // The first byte fills the high half of the output and the second the low half: with
        // factor 2, 0x30 in byte 0 sets 0x40, in byte 1 it sets 0x04.
        int32_t shift = b == 0 ? 4 : 0;
        if (v & 0xC0) out |= static_cast<uint8_t>(0x08 << shift);
        if (v & 0x30) out |= static_cast<uint8_t>(0x04 << shift);
        if (v & 0x0C) out |= static_cast<uint8_t>(0x02 << shift);
        if (v & 0x03) out |= static_cast<uint8_t>(0x01 << shift);
      }
      break;
    case 3:
      if (in[0] & 0xE0) out |= 0x80;
      if (in[0] & 0x1C) out |= 0x40;
      // Groups of three do not line up with bytes: the third takes the last two bits of byte 0 and
      // the first of byte 1, the sixth likewise spans bytes 1 and 2.
      if ((in[0] & 0x03) || (in[1] & 0x80)) out |= 0x20;
      if (in[1] & 0x70) out |= 0x10;
      if (in[1] & 0x0E) out |= 0x08;
      if ((in[1] & 0x01) || (in[2] & 0xC0)) out |= 0x04;
      if (in[2] & 0x38) out |= 0x02;
      if (in[2] & 0x07) out |= 0x01;
      break;
    case 4:
      for (int32_t b = 0; b < 4; ++b) {
        // Byte b gives output bits 7 - 2b and 6 - 2b, one for each half.
        if (in[b] & 0xF0) out |= static_cast<uint8_t>(0x80 >> (2 * b));
        if (in[b] & 0x0F) out |= static_cast<uint8_t>(0x40 >> (2 * b));
      }
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

void kwPageReduction::FreeBuffers() {
  PoolFree(sourceRow);
  PoolFree(reducedRow);
  // Cleared so that the destructor, which calls this again, does not free the same buffers twice.
  sourceRow = reducedRow = nullptr;
}

Status CreateReducedBitmap(int16_t width, int16_t height, int16_t xResolution, int16_t yResolution,
                           BitmapHandle* out) {
  Status st = BCreate(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 1, out);
  if (st != kStatusOk) return st;
  st = BSetXRes(*out, static_cast<uint16_t>(xResolution));
  if (st == kStatusOk) st = BSetYRes(*out, static_cast<uint16_t>(yResolution));
  // The lock is left on for the caller, which writes the rows and unlocks when done.
  if (st == kStatusOk) st = BLock(*out, false);
  if (st != kStatusOk) return st;
  kwBitmapInfo info;
  st = BGetInfo(*out, &info);
  if (st == kStatusOk) st = BSetWindow(*out, &info.rect, false, true);
  return st;
}

Status ReduceRowsByOr(kwPageReduction* prep, BitmapHandle source, BitmapHandle reduced, int32_t first,
                      int32_t factor, int32_t length, int32_t n) {
  kwBitmapInfo info;
  Status st = BGetInfo(source, &info);
  if (st != kStatusOk) return st;
  for (int32_t i = 0; i < factor; ++i) {
    const uint8_t* row = BGetWindowRow(source, info.rect.top + first + i);
    if (!row) return RecordError(kStatusNoMemory);
    // Adds to what sourceRow already holds, so the caller must zero it before each block of rows
    // or ink from the block above would smear down.
    for (int32_t b = 0; b < length; ++b) prep->sourceRow[b] |= row[b];
  }
  // Reads n * factor bytes, which stays inside the row because n came from width / (8 * factor).
  for (int32_t k = 0; k < n; ++k) prep->reducedRow[k] = PackGroup(prep->sourceRow + k * factor, factor);
  return BPutMaskedRow(reduced, first / factor, prep->reducedRow);
}

Status ReduceHighResolutionPage(kwPageReduction* prep, BitmapHandle page, BitmapHandle* out) {
  *out = -1;
  kwBitmapInfo info;
  Status st = BGetInfo(page, &info);
  if (st != kStatusOk) return st;
  if (info.depth != 1 || info.xResolution <= 800) return kStatusOk;

  // Above 800 dpi the quotient is at least 2, so with the cap the factor is 2, 3 or 4, the ones
  // PackGroup handles. 850 gives 2, 1199 gives 3 and 2400 gives 8, cut to 4.
  int32_t factor = info.xResolution / 300;
  if (factor > 4) factor = 4;
  prep->pageHeight = info.rect.bottom;
  prep->pageWidth = info.rect.right;
  int32_t width = info.rect.right - info.rect.left;
  int32_t height = info.rect.bottom - info.rect.top;
  // Whole output bytes only: 1000 pixels at factor 3 give 1000 / 24 = 41 bytes, 328 pixels, and
  // the last 16 source pixels are dropped.
  int32_t n = width / (8 * factor);
  int32_t reducedHeight = height / factor;
  // Nothing whole to reduce: the page stays as it is.
  if (n < 1 || reducedHeight < 1) return kStatusOk;
  int32_t length = static_cast<int32_t>(info.rowBytes);

  Pool* pool = PoolGlobals().ksPool;
  prep->FreeBuffers();
  prep->sourceRow = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(length), 0, pool));
  prep->reducedRow = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(n), 0, pool));
  if (!prep->sourceRow || !prep->reducedRow) {
    prep->FreeBuffers();
    return RecordError(kStatusNoMemory);
  }
  st = CreateReducedBitmap(static_cast<int16_t>(8 * n), static_cast<int16_t>(reducedHeight),
                           static_cast<int16_t>(info.xResolution / factor),
                           static_cast<int16_t>(info.yResolution / factor), out);
  if (st != kStatusOk) {
    prep->FreeBuffers();
    return st;
  }
  // Every row is read whole, whatever window the page had.
  st = BLock(page, false);
  if (st != kStatusOk) {
    BUnlock(*out);
    prep->FreeBuffers();
    return st;
  }
  st = BSetWindow(page, &info.rect, false, true);
  // A failure or a stop just ends the loop, so the unlocking and freeing below run on every way
  // out of it.
  for (int32_t r = 0; r < reducedHeight && st == kStatusOk; ++r) {
    if (CheckUserStop(true)) {
      st = RecordError(kStatusUserStop);
      break;
    }
    std::memset(prep->sourceRow, 0, static_cast<size_t>(length));
    std::memset(prep->reducedRow, 0, static_cast<size_t>(n));
    st = ReduceRowsByOr(prep, page, *out, r * factor, factor, length, n);
  }
  BUnlock(page);
  BUnlock(*out);
  prep->FreeBuffers();
  return st;
}
