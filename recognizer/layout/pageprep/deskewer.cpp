/*
 * Levels a 1-bit page by building the copy one target row at a time. Run checks the source, works
 * out the sizes, creates the target and builds a table that assigns the page's columns to slices.
 * For each target row, Gather then collects every slice's pixels from its own source row into
 * gatherRow, and Shift moves that row sideways into outputRow, which is written to the target. The
 * steps share their state through members and must run in this order, since each uses sizes or
 * buffers set by the ones before.
 */
#include "recognizer/layout/pageprep/deskewer.h"

#include <cstring>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"

namespace {

// Bits from to to (0 = most significant) of a byte; 0 when the span is empty.
uint8_t SpanMask(int32_t from, int32_t to) {
  // Bits 2 to 4, for example, give 0x3F & 0xF8 = 0x38.
  if (from > to || from > 7 || to < 0) return 0;
  return static_cast<uint8_t>((0xFFu >> from) & (0xFFu << (7 - to)));
}

// The used bits of a row's last byte.
uint8_t TailMask(int32_t tailBits) { return tailBits == 0 ? 0xFF : SpanMask(0, tailBits - 1); }

// Round a * b / c to the nearest whole number as (2ab + c) / (2c), c > 0.
int64_t RoundedRatio(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

// The largest side a bitmap of 16-bit geometry takes.
constexpr int64_t kLargestSide = 32767;

}  // namespace

kwDeskewer::kwDeskewer(BitmapHandle sourceHandle, const kwSlope& slope) : source(sourceHandle) {
  slopeRun = slope.run;
  slopeRise = slope.rise;
  run = slopeRun;
  rise = slopeRise;
  // Negating both parts keeps the slope: (-1000, 10) becomes (1000, -10). A run of 0 stays 0 and
  // is refused by Geometry.
  if (run <= 0) {
    run = -run;
    rise = -rise;
  }
  riseMagnitude = rise < 0 ? -rise : rise;
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t j = 0; j < 8; ++j) spanMasks[i][j] = SpanMask(i, j);
}

kwDeskewer::~kwDeskewer() {
  // After Run the pointers are null and the lock flags false, so nothing is released twice.
  FreeWork();
  if (sourceLocked) BUnlock(source);
  if (targetLocked) BUnlock(target);
  sourceLocked = targetLocked = false;
}

void kwDeskewer::FreeWork() {
  PoolFree(gatherRow);
  PoolFree(outputRow);
  PoolFree(sliceEnds);
  PoolFree(sliceMasks);
  gatherRow = outputRow = nullptr;
  sliceEnds = nullptr;
  sliceMasks = nullptr;
}

Status kwDeskewer::Prepare() {
  Status s = BLock(source, false);
  if (s != kStatusOk) return s;
  sourceLocked = true;
  s = BGetInfo(source, &sourceInfo);
  if (s == kStatusOk) s = BSetWindow(source, &sourceInfo.rect, false, true);
  if (s != kStatusOk) return s;
  // Other failures after the lock leave sourceLocked set, and the end of Run does the unlocking.
  if (sourceInfo.depth != 1) {
    BUnlock(source);
    sourceLocked = false;
    return RecordError(kStatusWrongObject);
  }
  height = sourceInfo.rect.bottom;
  width = sourceInfo.rect.right;
  depth = sourceInfo.depth;
  xResolution = sourceInfo.xResolution;
  yResolution = sourceInfo.yResolution;
  rowLength = static_cast<int16_t>(sourceInfo.rowBytes);
  tailBits = static_cast<int16_t>(width % 8);
  return kStatusOk;
}

Status kwDeskewer::Geometry() {
  // A slope without run, or a page without pixels, has nothing to cut into slices.
  if (run == 0 || width <= 0 || height <= 0) return RecordError(kStatusWrongObject);
  const int64_t w = width, h = height;
  // One slice per whole row that the slope climbs or falls across the page, plus one. A page of
  // 2550 by 3300 with slope 45 / 2550 gives 46 slices, a height of 3300 + 45 = 3345 padded to
  // 3352, a shift of 59 and (59 + 2550 + 8) / 8 = 327 bytes a row. The values stay in 64 bits
  // until the limits are checked, and only then are narrowed.
  const int64_t n = w * riseMagnitude / run + 1;
  if (n > kLargestSide) return RecordError(kStatusLimit);
  int64_t th = h + n - 1;
  th = (th + 7) / 8 * 8;
  if (th > kLargestSide) return RecordError(kStatusLimit);
  const int64_t shift = RoundedRatio(th, riseMagnitude, run);
  const int64_t rowBytes = (shift + w + 8) / 8;
  if (8 * rowBytes > kLargestSide) return RecordError(kStatusLimit);
  slices = static_cast<int16_t>(n);
  sliceWidth = static_cast<int16_t>((2 * w + n) / (2 * n));
  targetHeight = static_cast<int16_t>(th);
  totalShift = static_cast<int16_t>(shift);
  targetRowLength = static_cast<int16_t>(rowBytes);
  targetWidth = static_cast<int16_t>(8 * rowBytes);
  return kStatusOk;
}

Status kwDeskewer::MakeTarget() {
  Status s = BCreate(static_cast<uint16_t>(targetWidth), static_cast<uint16_t>(targetHeight), depth, &target);
  if (s != kStatusOk) return s;
  s = BSetXRes(target, static_cast<uint16_t>(xResolution));
  if (s == kStatusOk) s = BSetYRes(target, static_cast<uint16_t>(yResolution));
  if (s == kStatusOk) s = BLock(target, false);
  if (s != kStatusOk) return s;
  targetLocked = true;
  s = BGetInfo(target, &targetInfo);
  if (s == kStatusOk) s = BSetWindow(target, &targetInfo.rect, false, true);
  return s;
}

Status kwDeskewer::BuildSliceTable() {
  const int32_t n = slices;
  const int32_t w = width;
  Pool* pool = PoolGlobals().ksPool;
  // Slices this wide are cut at byte borders, so Gather can copy whole bytes; narrower ones need
  // bit masks.
  if (sliceWidth >= 8) {
    sliceEnds = static_cast<int16_t*>(PoolAlloc(sizeof(int16_t) * static_cast<size_t>(n), 0, pool));
    if (!sliceEnds) return RecordError(kStatusNoMemory);
    for (int32_t k = 0; k < n; ++k) {
      // round(W (k + 1) / slices / 8) - 1.
      const int64_t end = (int64_t{w} * (k + 1) + 4 * int64_t{n}) * 2 / (16 * int64_t{n}) - 1;
      sliceEnds[k] = static_cast<int16_t>(end);
    }
    // Rounding can stop short of a partly used last byte. At width 203 with 7 slices the formula
    // ends at byte 24, which would lose the last 3 pixels.
    sliceEnds[n - 1] = static_cast<int16_t>(rowLength - 1);
    return kStatusOk;
  }
  sliceMasks = static_cast<kwSliceMask*>(PoolAlloc(sizeof(kwSliceMask) * static_cast<size_t>(n), 0, pool));
  if (!sliceMasks) return RecordError(kStatusNoMemory);
  for (int32_t k = 0; k < n; ++k) {
    // The last pixel: round(W (k + 1) / slices) - 1.
    int64_t last = (2 * int64_t{w} * (k + 1) + n) / (2 * int64_t{n}) - 1;
    // With more than two slices per pixel the first ends round to -1, which is no valid position.
    if (last < 0) last = 0;
    sliceMasks[k].byteIndex = static_cast<int16_t>(last / 8);
    sliceMasks[k].bit = static_cast<uint8_t>(last % 8);
  }
  // Every slice's pixels lie in one byte: where a slice would begin in one
  // byte and end in the next, either the earlier slice takes the rest of its
  // byte or the later one gives its pixels of the next byte to the slice
  // after it. The later one gives them only when the slice after it ends in
  // that byte, so that no pixel is left without a slice.
  for (int32_t k = 0; k + 1 < n; ++k) {
    kwSliceMask& earlier = sliceMasks[k];
    kwSliceMask& later = sliceMasks[k + 1];
    if (earlier.byteIndex == later.byteIndex || earlier.bit == 7) continue;
    const bool laterCanGive = k + 2 < n && sliceMasks[k + 2].byteIndex == later.byteIndex;
    // At width 100 with 21 slices the first three end at pixels 4, 9 and 13. Slice 1 would
    // straddle bytes 0 and 1; as 4 / 2 is not below 1 and slice 2 also ends in byte 1, slice 1 is
    // cut back to byte 0. The masks become 0xF8, 0x07 and 0xFC.
    if (earlier.bit / 2 < later.bit || !laterCanGive) {
      earlier.bit = 7;
    } else {
      later.byteIndex = static_cast<int16_t>(later.byteIndex - 1);
      later.bit = 7;
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    const bool sameByte = k > 0 && sliceMasks[k - 1].byteIndex == sliceMasks[k].byteIndex;
    // On steep slopes neighbouring slices can share an end, and the later one then gets an empty
    // mask, so no pixel is copied twice.
    const int32_t from = sameByte ? sliceMasks[k - 1].bit + 1 : 0;
    sliceMasks[k].mask = from <= 7 ? SpanMask(from, sliceMasks[k].bit) : 0;
  }
  return kStatusOk;
}

Status kwDeskewer::Gather(int32_t a) {
  const uint8_t tail = TailMask(tailBits);
  const int32_t lastByte = rowLength - 1;
  for (int32_t i = 0; i < slices; ++i) {
    // For a positive rise, slices further right read lower source rows, which lifts them in the
    // copy: with 46 slices, target row 45 takes row 0 for slice 0 and row 45 for slice 45.
    // Otherwise slices further right read higher rows. Rows outside the page are skipped and stay
    // white.
    const int32_t row = rise > 0 ? a + i - (slices - 1) : a - i;
    if (row < sourceInfo.rect.top || row >= height) continue;
    const uint8_t* pixels = BGetWindowRow(source, row);
    if (!pixels) return RecordError(kStatusNoMemory);
    if (sliceEnds) {
      const int32_t from = i == 0 ? 0 : sliceEnds[i - 1] + 1;
      for (int32_t b = from; b <= sliceEnds[i] && b <= lastByte; ++b)
        gatherRow[b] = b == lastByte ? static_cast<uint8_t>(pixels[b] & tail) : pixels[b];
    } else {
      const kwSliceMask& m = sliceMasks[i];
      if (m.byteIndex < 0 || m.byteIndex > lastByte) continue;
      uint8_t bits = static_cast<uint8_t>(pixels[m.byteIndex] & m.mask);
      if (m.byteIndex == lastByte) bits = static_cast<uint8_t>(bits & tail);
      // Several slices can share this byte, so their bits are combined instead of overwritten.
      gatherRow[m.byteIndex] = static_cast<uint8_t>(gatherRow[m.byteIndex] | bits);
    }
  }
  return kStatusOk;
}

void kwDeskewer::Shift(int32_t a) {
  int32_t c = static_cast<int32_t>(RoundedRatio(riseMagnitude, a, run));
  // For a negative rise the top row moves furthest and the shift shrinks downwards. Since a stays
  // below targetHeight, the result lies between 0 and totalShift, which the target's width allows
  // for.
  if (rise <= 0) c = totalShift - c;
  const int32_t bytes = c / 8, bits = c % 8;
  const int32_t n = targetRowLength;
  for (int32_t j = 0; j + bytes < n; ++j) {
    const uint8_t g = gatherRow[j];
    if (g == 0) continue;
    outputRow[j + bytes] = static_cast<uint8_t>(outputRow[j + bytes] | (g >> bits));
    if (bits != 0 && j + bytes + 1 < n)
      outputRow[j + bytes + 1] = static_cast<uint8_t>(outputRow[j + bytes + 1] | (g << (8 - bits)));
  }
}

void kwDeskewer::Run() {
  status = Prepare();
  if (status == kStatusOk) status = Geometry();
  if (status == kStatusOk) status = MakeTarget();
  if (status == kStatusOk) {
    Pool* pool = PoolGlobals().ksPool;
    gatherRow = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(targetRowLength), 0, pool));
    outputRow = static_cast<uint8_t*>(PoolAlloc(static_cast<size_t>(targetRowLength), 0, pool));
    status = gatherRow && outputRow ? BuildSliceTable() : RecordError(kStatusNoMemory);
  }
  for (int32_t a = 0; status == kStatusOk && a < targetHeight; ++a) {
    if (CheckUserStop(true)) {
      status = RecordError(kStatusUserStop);
      break;
    }
    // Both rows must start at zero: Gather skips slices that are off the page, and both steps
    // merge bits with OR.
    std::memset(gatherRow, 0, static_cast<size_t>(targetRowLength));
    std::memset(outputRow, 0, static_cast<size_t>(targetRowLength));
    status = Gather(a);
    if (status != kStatusOk) break;
    Shift(a);
    status = BPutMaskedRow(target, a, outputRow);
  }
  // Reached on failure and user stop as well; the target is unlocked but not freed.
  FreeWork();
  if (sourceLocked) BUnlock(source);
  if (targetLocked) BUnlock(target);
  sourceLocked = targetLocked = false;
}
