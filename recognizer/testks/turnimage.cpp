/*
 * Copies an image pixel by pixel into a new one, turned by 0, 90, 180 or 270 degrees. GetPixel and
 * SetPixel hide how each depth packs its pixels, so one loop serves them all. A status carried
 * from step to step skips the rest after a failure, while the locks are still undone in reverse
 * order.
 */
#include "recognizer/testks/turnimage.h"

#include <vector>

namespace {

uint32_t GetPixel(const uint8_t* row, uint32_t x, uint32_t depth) {
  if (depth == 24) {
    const uint8_t* p = row + 3 * x;
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
  if (depth == 8) return row[x];
  uint32_t bit = x * depth;
  // Pixels under 8 bits fill a byte from the high end: at depth 4, x = 3 starts at bit 12, so byte
  // 1 with shift 0.
  uint32_t shift = 8 - depth - bit % 8;
  return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

void SetPixel(uint8_t* row, uint32_t x, uint32_t depth, uint32_t value) {
  if (depth == 24) {
    uint8_t* p = row + 3 * x;
    p[0] = static_cast<uint8_t>(value >> 16);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value);
    return;
  }
  if (depth == 8) {
    row[x] = static_cast<uint8_t>(value);
    return;
  }
  uint32_t bit = x * depth;
  uint32_t shift = 8 - depth - bit % 8;
  // The mask limits the write to this pixel's bits; its neighbours in the byte keep theirs.
  uint8_t mask = static_cast<uint8_t>(((1u << depth) - 1) << shift);
  row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

}  // namespace

Status TurnImageExactly(BitmapHandle source, int32_t degrees, BitmapHandle* out) {
  *out = 0;
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) return RecordError(kStatusWrongObject);
  kwBitmap* from = BGetBitmap(source);
  if (!from) return RecordError(kStatusWrongObject);
  uint32_t depth = from->Depth();
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) return RecordError(kStatusWrongObject);
  uint32_t w = from->Width(), h = from->Height();
  bool quarter = degrees == 90 || degrees == 270;
  BitmapHandle made = 0;
  Status st = BCreate(static_cast<uint16_t>(quarter ? h : w), static_cast<uint16_t>(quarter ? w : h),
                      static_cast<uint8_t>(depth), &made);
  if (st != kStatusOk) return st;
  kwBitmap* to = nullptr;
  st = BBeginWrite(made, &to);
  if (st == kStatusOk && from->GetPalette()) st = BSetPalette(made, *from->GetPalette());
  // A quarter turn makes the old vertical axis horizontal, so the two resolutions change places.
  if (st == kStatusOk) st = BSetXRes(made, quarter ? BGetYRes(source) : BGetXRes(source));
  if (st == kStatusOk) st = BSetYRes(made, quarter ? BGetXRes(source) : BGetYRes(source));
  if (st == kStatusOk) st = from->Lock(true);
  if (st == kStatusOk) {
    st = to->Lock(true);
    if (st == kStatusOk) {
      // Row addresses are collected and checked up front, since a quarter turn writes to every
      // target row for each source row.
      std::vector<const uint8_t*> in(h);
      std::vector<uint8_t*> target(quarter ? w : h);
      for (uint32_t y = 0; y < h && st == kStatusOk; ++y)
        if (!(in[y] = from->GetRowAddress(y))) st = RecordError(kStatusNoMemory);
      for (uint32_t y = 0; y < target.size() && st == kStatusOk; ++y)
        if (!(target[y] = to->GetRowAddress(y))) st = RecordError(kStatusNoMemory);
      for (uint32_t y = 0; y < h && st == kStatusOk; ++y)
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t v = GetPixel(in[y], x, depth);
          switch (degrees) {
            case 0: SetPixel(target[y], x, depth, v); break;
            // In a 13 x 5 source turned by 90, pixel (12, 0) goes to column 4 of row 12.
            case 90: SetPixel(target[x], h - 1 - y, depth, v); break;
            case 180: SetPixel(target[h - 1 - y], w - 1 - x, depth, v); break;
            default: SetPixel(target[w - 1 - x], y, depth, v); break;
          }
        }
      to->Unlock();
    }
    from->Unlock();
  }
  // The new image is freed on failure, and out keeps the 0 set at the start.
  if (st != kStatusOk) {
    BFree(made);
    return st;
  }
  *out = made;
  return kStatusOk;
}
