// Rows of a bitmap through its window and mask: read packed, as values, as
// colours or one channel, and written back inside the mask rectangles.
#include <algorithm>
#include <cstring>

#include "recognizer/framework/wrap16.h"
#include "recognizer/image/bitmap.h"

namespace {

// Bits [from, to) of a row set, the highest bit of a byte first.
void SetBits(uint8_t* row, int32_t from, int32_t to) {
  // Single bits up to a byte boundary, then whole bytes, then the bits left over. Bits 5 to 20 set
  // 0x07 in byte 0, 0xFF in byte 1 and 0xF0 in byte 2. An empty range sets nothing.
  while (from < to && (from & 7)) {
    row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
    ++from;
  }
  if (to - from >= 8) {
    std::memset(row + (from >> 3), 0xFF, static_cast<size_t>((to - from) >> 3));
    from += (to - from) & ~7;
  }
  while (from < to) {
    row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
    ++from;
  }
}

// Bit 10 is in byte 1 and is shifted down by 5, so it is the one with mask 0x20.
bool BitAt(const uint8_t* row, int32_t bit) { return (row[bit >> 3] >> (7 - (bit & 7))) & 1; }

void PutBit(uint8_t* row, int32_t bit, bool on) {
  uint8_t m = static_cast<uint8_t>(0x80 >> (bit & 7));
  if (on)
    row[bit >> 3] |= m;
  else
    row[bit >> 3] &= static_cast<uint8_t>(~m);
}

}  // namespace

// Widens the window outwards to whole bytes, counted from the bitmap's left edge: 8 pixels to a
// byte at 1 bit, 2 at 4 bits, no change at 8 or 24. With bounds starting at 0, columns 3 to 50 at
// 1 bit become 0 to 56. The right edge may pass the bitmap's: 100 becomes 104.
void kwBitmap::AlignedEdges(int32_t* left, int32_t* right) const {
  int32_t step = depth_ == 1 ? 8 : depth_ == 4 ? 2 : 1;
  int32_t l = window_.left - bounds_.left;
  int32_t r = window_.right - bounds_.left;
  *left = bounds_.left + l / step * step;
  *right = bounds_.left + (r + step - 1) / step * step;
}

namespace {
bool EdgeAligned(int32_t x, int32_t origin, uint8_t depth) {
  int32_t step = depth == 1 ? 8 : depth == 4 ? 2 : 1;
  return (x - origin) % step == 0;
}
}  // namespace

// Every check comes before the first member is changed, so a refused rectangle leaves the old
// window and mask in force. The bitmap's own right edge counts as aligned, since no pixels follow
// it in the last byte.
Status kwBitmap::SetWindow(kwRect* rect, bool allowUnaligned, bool shift) {
  bool unaligned = false;
  if (!EdgeAligned(rect->left, bounds_.left, depth_) ||
      (rect->right != bounds_.right && !EdgeAligned(rect->right, bounds_.left, depth_))) {
    if (!allowUnaligned) return RecordError(kStatusWrongObject);
    unaligned = true;
  }
  // This writes to the caller's rectangle and comes before the range check, so the edge is cut
  // even when the call then fails.
  if (rect->right > bounds_.right) rect->right = bounds_.right;
  const kwRect& r = *rect;
  if (r.top < bounds_.top || r.bottom < r.top || r.top < 0 || r.bottom > bounds_.bottom || r.right < r.left ||
      r.left < bounds_.left || r.left < 0)
    return RecordError(kStatusWrongObject);
  windowUnaligned_ = unaligned;
  windowShift_ = shift;
  window_ = r;
  // A plain window is a mask of one rectangle equal to the window, which lets PutMaskedRow treat
  // both cases alike.
  mask_.RemoveAll();
  if (mask_.AssignRect(window_) != kStatusOk) return RecordError(kStatusNoMemory);
  return kStatusOk;
}

// The set is checked in full before window or mask change. The window becomes the box around the
// set, and the mask says which of its pixels count.
Status kwBitmap::SetMaskRects(kwRectSet& set, bool allowUnaligned, bool shift) {
  int32_t n = set.GetCount();
  if (n == 0) return RecordError(kStatusWrongObject);
  bool unaligned = false;
  // Starts inside out, so that the first rectangle replaces all four edges.
  kwRect box(32767, -32768, 32767, -32768);
  for (int32_t i = 0; i < n; ++i) {
    const kwRect& r = *set.GetAt(i);
    if (!EdgeAligned(r.left, bounds_.left, depth_) ||
        (r.right != bounds_.right && !EdgeAligned(r.right, bounds_.left, depth_))) {
      if (!allowUnaligned) return RecordError(kStatusWrongObject);
      unaligned = true;
    }
    box.top = std::min(box.top, r.top);
    box.bottom = std::max(box.bottom, r.bottom);
    box.left = std::min(box.left, r.left);
    box.right = std::max(box.right, r.right);
  }
  // Each rectangle lies in the box, so testing the box tests them all. A right edge beyond the
  // bitmap is refused here, where SetWindow would cut it.
  if (box.top < bounds_.top || box.top < 0 || box.bottom > bounds_.bottom || box.left < bounds_.left ||
      box.right > bounds_.right)
    return RecordError(kStatusWrongObject);
  window_ = box;
  windowShift_ = shift;
  windowUnaligned_ = unaligned;
  // The union: members that overlap in the set become disjoint ones.
  mask_.RemoveAll();
  if (mask_.AssignUnion(set) != kStatusOk) return RecordError(kStatusNoMemory);
  return kStatusOk;
}

// Copies the stored bytes that hold the window, then shifts them if the window starts inside a
// byte, then clears what the mask leaves out. The result is one of three buffers of the bitmap,
// overwritten by later reads. row is tested against the bitmap's rows and not the window's.
const uint8_t* kwBitmap::GetWindowRow(int32_t row) {
  if (!locked_) return nullptr;
  int32_t r = row - bounds_.top;
  if (r < 0 || r >= height_) return nullptr;
  int32_t alignedLeft, alignedRight;
  AlignedEdges(&alignedLeft, &alignedRight);
  int32_t left = window_.left;
  int32_t right = window_.right;
  if (windowUnaligned_ && !windowShift_) {
    left = alignedLeft;
    right = alignedRight;
  }
  // Sized by the widened edges even when the row will be shifted: pixels 3 to 49 at 1 bit need 6
  // bytes in the end but are spread over 7 in the stored row.
  size_t n = static_cast<size_t>(((alignedRight - alignedLeft) * depth_ + 7) / 8);
  const uint8_t* stored = GetRowAddress(static_cast<uint32_t>(r));
  if (!stored) return nullptr;
  size_t at = static_cast<size_t>((left - bounds_.left) * depth_ / 8);
  // Keeps the copy inside the stored row. at is held to the stride first, because the unsigned
  // subtraction would otherwise wrap to a huge length.
  n = std::min(n, static_cast<size_t>(stride_) - std::min(at, static_cast<size_t>(stride_)));
  std::memcpy(windowRow_, stored + at, n);
  const uint8_t* out = windowRow_;
  if (windowUnaligned_ && windowShift_) {
    // Bits to drop in front of the left edge: 3 for left 3 at 1 bit, 4 for an odd left at 4 bits,
    // 0 at 8 and 24 bits.
    int32_t s = ((left - bounds_.left) * depth_) % 8;
    if (s != 0) {
      std::memset(shiftRow_, 0, n);
      for (size_t i = 0; i < n; ++i) {
        // Each byte takes its low bits from the one after it, and the last is filled with zeros.
        // With s = 3, bytes 0x92 and 0x49 give 0x90 | 0x02 = 0x92.
        uint8_t next = i + 1 < n ? windowRow_[i + 1] : 0;
        shiftRow_[i] = static_cast<uint8_t>((windowRow_[i] << s) | (next >> (8 - s)));
      }
      out = shiftRow_;
    }
  }
  // A single rectangle is the window itself, so there is nothing to clear.
  if (mask_.Count() > 1) return ApplyMask(out, row, left, right);
  return out;
}

// Builds a row of ones under the rectangles that cross pageRow and ANDs it with the pixels. At 8
// bits, rectangles 0 to 10 and 20 to 30 set bits 0 to 80 and 160 to 240, so bytes 10 to 19 come
// out as 0. It uses packRow_ for this, so nothing kept there survives a masked read.
const uint8_t* kwBitmap::ApplyMask(const uint8_t* row, int32_t pageRow, int32_t left, int32_t right) {
  size_t n = static_cast<size_t>(((right - left) * depth_ + 7) / 8);
  std::memset(packRow_, 0, n);
  int32_t count = mask_.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const kwRect& m = *mask_.GetAt(i);
    if (m.top > pageRow || pageRow >= m.bottom) continue;
    // An offset outside the row would make SetBits write outside it.
    if (m.left < left || m.right > right) {
      RecordError(kStatusWrongObject);
      return nullptr;
    }
    SetBits(packRow_, (m.left - left) * depth_, (m.right - left) * depth_);
  }
  for (size_t i = 0; i < n; ++i) maskedRow_[i] = static_cast<uint8_t>(row[i] & packRow_[i]);
  return maskedRow_;
}

// Spreads the packed row to one byte for each pixel, or three at 24 bits. For an unaligned window
// read without the shift, the values begin at the widened edge, so value 0 can lie left of the
// window.
const uint8_t* kwBitmap::GetRowValues(int32_t row) {
  const uint8_t* w = GetWindowRow(row);
  if (!w) return nullptr;
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  int32_t pixels = right - left;
  switch (depth_) {
    case 1:
      for (int32_t i = 0; i < pixels; ++i) valueRow_[i] = BitAt(w, i) ? 1 : 0;
      break;
    case 4:
      // Even pixels are in the high half: 0x3A gives 3, then 10.
      for (int32_t i = 0; i < pixels; ++i) valueRow_[i] = (i & 1) ? (w[i >> 1] & 0x0F) : (w[i >> 1] >> 4);
      break;
    case 8:
      std::memcpy(valueRow_, w, static_cast<size_t>(pixels));
      break;
    default:
      std::memcpy(valueRow_, w, static_cast<size_t>(pixels) * 3);
  }
  return valueRow_;
}

const uint8_t* kwBitmap::GetRowRGB(int32_t row) {
  const uint8_t* v = GetRowValues(row);
  if (!v || depth_ == 24) return v;
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  // Backwards, so that the triples do not overwrite values still to be read.
  for (int32_t i = right - left - 1; i >= 0; --i) {
    // The palette entry is found before the three writes, because for pixel 0 the first write
    // lands on its own index.
    const uint8_t* e = palette_->rgb[valueRow_[i]];
    valueRow_[3 * i] = e[0];
    valueRow_[3 * i + 1] = e[1];
    valueRow_[3 * i + 2] = e[2];
  }
  return valueRow_;
}

const uint8_t* kwBitmap::GetRowChannel(int32_t channel, int32_t row) {
  const uint8_t* rgb = GetRowRGB(row);
  if (!rgb || channel < 0 || channel > 2) return nullptr;
  int32_t pixels = window_.right - window_.left;
  // maskedRow_ is free again here, since the masked bytes were already expanded into valueRow_.
  for (int32_t i = 0; i < pixels; ++i) maskedRow_[i] = rgb[3 * i + channel];
  return maskedRow_;
}

// column counts from the start of the row read, while row is a page row. The whole row is expanded
// for one pixel, so a loop over many pixels is better served by GetRowRGB. Red 254, green 1, blue
// 0 gives 254 + 256 = 510.
uint32_t kwBitmap::GetPixelRGB(int32_t column, int32_t row) {
  const uint8_t* rgb = GetRowRGB(row);
  if (!rgb || column < 0 || column >= window_.right - window_.left) return 0x80000000u;
  const uint8_t* p = rgb + 3 * column;
  return p[0] + (uint32_t{p[1]} << 8) + (uint32_t{p[2]} << 16);
}

// The other row writers in this class end here. windowRow is packed at the bitmap's depth and
// starts at the window's left edge, or at the widened one when the window is unaligned and not
// shifted. Stored pixels outside the mask are not touched, and an empty mask writes nothing and
// succeeds.
Status kwBitmap::PutMaskedRow(int32_t row, const uint8_t* windowRow) {
  int32_t count = mask_.GetCount();
  if (count == 0) return kStatusOk;
  int32_t r = row - bounds_.top;
  if (r < 0 || r >= height_) return RecordError(kStatusWrongObject);
  uint8_t* stored = GetRowAddress(static_cast<uint32_t>(r));
  if (!stored) return RecordError(kStatusWrongObject);
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  for (int32_t i = 0; i < count; ++i) {
    const kwRect& m = *mask_.GetAt(i);
    // Relies on the rectangles being in order of their top edge: once one starts below the row, so
    // do the rest. One that has already ended is only skipped, as a later one may still cross the
    // row.
    if (m.top > row) break;
    if (row >= m.bottom) continue;
    int32_t from = std::max<int32_t>(m.left, left), to = std::min<int32_t>(m.right, right);
    if (to <= from) continue;
    // The two offsets have different origins: src counts from the start of the row given, dst from
    // the bitmap's left edge. For a window and mask from 3 to 45 in a bitmap starting at 0 they
    // are 0 and 3.
    int32_t src = from - left, dst = from - bounds_.left, pixels = to - from;
    if (depth_ >= 8) {
      int32_t b = depth_ / 8;
      std::memmove(stored + dst * b, windowRow + src * b, static_cast<size_t>(pixels * b));
    } else {
      // Where both sides start on a byte the whole bytes are one copy; the bits after them go one by one.
      int32_t to = dst * depth_, from = src * depth_, bits = pixels * depth_, done = 0;
      // From here to and from are bit offsets that hide the pixel edges of the same names. For 70
      // pixels at 1 bit starting on a byte, 64 bits go as 8 bytes and 6 singly.
      if (to % 8 == 0 && from % 8 == 0) {
        done = bits / 8 * 8;
        std::memmove(stored + to / 8, windowRow + from / 8, static_cast<size_t>(done / 8));
      }
      for (int32_t k = done; k < bits; ++k) PutBit(stored, to + k, BitAt(windowRow, from + k));
    }
  }
  return kStatusOk;
}

// Turns colours into the bitmap's own packed form and leaves the mask to PutMaskedRow. rgb must
// hold three bytes for each pixel of the window, counting the widened edges where they apply.
Status kwBitmap::PutRowRGB(int32_t row, const uint8_t* rgb) {
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  int32_t pixels = right - left;
  if (depth_ == 24) {
    std::memcpy(packRow_, rgb, static_cast<size_t>(pixels) * 3);
  } else {
    // The 4 bit case ORs two pixels into each byte, so bytes left from an earlier row would mix
    // with the new ones.
    std::memset(packRow_, 0, static_cast<size_t>((pixels * depth_ + 7) / 8));
    for (int32_t i = 0; i < pixels; ++i) {
      // A negative result becomes index 0, so an unmatched colour is written as the first palette
      // entry.
      int32_t index = std::max(0, FindPaletteIndex(rgb + 3 * i));
      if (depth_ == 1)
        PutBit(packRow_, i, index == 1);
      else if (depth_ == 4)
        packRow_[i >> 1] |= static_cast<uint8_t>((i & 1) ? (index & 0x0F) : (index << 4));
      else
        packRow_[i] = static_cast<uint8_t>(index);
    }
  }
  return PutMaskedRow(row, packRow_);
}

// Reads the row as colours, replaces one byte in each triple and writes it all back. Below 24 bits
// the mixed colour has to be in the palette, or the pixel becomes index 0. values should not point
// into this bitmap's row buffers, as the read can refill them.
Status kwBitmap::PutRowChannel(int32_t channel, int32_t row, const uint8_t* values) {
  if (channel < 0 || channel > 2) return RecordError(kStatusWrongObject);
  const uint8_t* rgb = GetRowRGB(row);
  if (!rgb) return RecordError(kStatusWrongObject);
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  int32_t pixels = right - left;
  std::memcpy(shiftRow_, rgb, static_cast<size_t>(pixels) * 3);
  for (int32_t i = 0; i < window_.right - window_.left && i < pixels; ++i) shiftRow_[3 * i + channel] = values[i];
  return PutRowRGB(row, shiftRow_);
}

// Walks the rows of this bitmap's window and asks the source for the same page rows, while columns
// line up by the left edges of the two windows. Rows copied before a failure stay written.
Status kwBitmap::CopyRowsFrom(kwBitmap& source) {
  // Packed bytes mean the same pixels only if depth and palette both agree; otherwise each pixel
  // goes by its colour.
  bool samePalette = HasPaletteOf(&source) && source.depth_ == depth_;
  for (int32_t row = window_.top; row < window_.bottom; ++row) {
    const uint8_t* src = samePalette ? source.GetWindowRow(row) : source.GetRowRGB(row);
    if (!src) return RecordError(kStatusWrongObject);
    Status st = samePalette ? PutMaskedRow(row, src) : PutRowRGB(row, src);
    if (st != kStatusOk) return st;
  }
  return kStatusOk;
}

Status kwBitmap::PutRows(const uint8_t* data, const kwWindowCopyInfo& info) {
  int32_t rows = window_.bottom - window_.top;
  // The product is taken in 64 bits, as 70000 rows of 70000 bytes would already overflow 32. The
  // limit on rowLength bounds what the loop copies into shiftRow_.
  if (!data || info.rows < rows || uint64_t{info.rowLength} * static_cast<uint64_t>(rows) > info.total ||
      info.rowLength > uint32_t{3} * width_ + 8)
    return RecordError(kStatusWrongObject);
  for (int32_t row = window_.top; row < window_.bottom; ++row) {
    std::memcpy(shiftRow_, data, info.rowLength);
    Status st = PutMaskedRow(row, shiftRow_);
    if (st != kStatusOk) return st;
    data += info.rowLength;
  }
  return kStatusOk;
}

// Meant to be called twice: first with no buffer to learn the sizes, then with a buffer of
// info->total bytes and the same info. At 1 bit, columns 3 to 50 give 6 bytes a row when shifted
// and 7 when widened.
Status kwBitmap::CopyWindowTo(uint8_t* buffer, kwWindowCopyInfo* info) {
  int32_t left = window_.left, right = window_.right;
  if (windowUnaligned_ && !windowShift_) AlignedEdges(&left, &right);
  kwWindowCopyInfo own;
  own.width = right - left;
  own.rows = window_.bottom - window_.top;
  own.rowLength = static_cast<uint32_t>((depth_ * own.width + 7) / 8);
  own.total = uint64_t{own.rowLength} * static_cast<uint64_t>(own.rows);
  own.depth = depth_;
  if (!buffer) {
    *info = own;
    return kStatusOk;
  }
  // The buffer was sized from info, so a window changed since the first call is refused before
  // anything is written.
  if (info->width != own.width || info->rows != own.rows || info->rowLength != own.rowLength ||
      info->total != own.total || info->depth != own.depth)
    return RecordError(kStatusWrongObject);
  for (int32_t row = window_.top; row < window_.bottom; ++row) {
    const uint8_t* w = GetWindowRow(row);
    if (!w) return RecordError(kStatusWrongObject);
    std::memcpy(buffer, w, own.rowLength);
    buffer += own.rowLength;
  }
  return kStatusOk;
}

void kwBitmap::GetInfo(kwBitmapInfo* info) const {
  info->rect = bounds_;
  info->depth = depth_;
  info->rowBytes = rowBytes_;
  info->rowBytes16 = static_cast<uint32_t>(rowBytes16_);
  info->rowBytes32 = static_cast<int32_t>(rowBytes32_);
  info->xResolution = static_cast<int16_t>(xResolution_);
  info->yResolution = static_cast<int16_t>(yResolution_);
  info->reserved = 0;
}

// Computes the three row sizes from the window's own width, where GetInfo reports the stored ones.
// 47 pixels at 1 bit give 6 bytes, 6 when rounded to 16 bits and 8 when rounded to 32.
void kwBitmap::GetWindowInfo(kwBitmapInfo* info) const {
  int32_t w = window_.right - window_.left;
  info->rect = window_;
  info->depth = depth_;
  info->rowBytes = static_cast<uint32_t>((w * depth_ + 7) / 8);
  info->rowBytes16 = static_cast<uint32_t>((w * depth_ + 15) / 16 * 2);
  info->rowBytes32 = (w * depth_ + 31) / 32 * 4;
  info->xResolution = static_cast<int16_t>(xResolution_);
  info->yResolution = static_cast<int16_t>(yResolution_);
  info->reserved = 0;
}

// The vertical edges come first, as kwRect takes top, bottom, left, right.
void kwBitmap::SetOrigin(int16_t x, int16_t y) {
  bounds_ = kwRect(y, Wrap16(y + height_), x, Wrap16(x + width_));
}

// 1 and 24 bit bitmaps are never grey here, whatever their palette holds. At other depths a
// missing palette counts as grey, and one that exists needs equal red, green and blue in each of
// its entries.
bool kwBitmap::IsGrey() const {
  if (depth_ == 1 || depth_ == 24) return false;
  if (!palette_) return true;
  for (int32_t i = 0; i < palette_->count; ++i)
    if (palette_->rgb[i][0] != palette_->rgb[i][1] || palette_->rgb[i][1] != palette_->rgb[i][2]) return false;
  return true;
}

// Looks at entry 0 alone, and a bitmap without a palette answers false.
bool kwBitmap::IsBlackZero() const {
  return palette_ && palette_->rgb[0][0] == 0 && palette_->rgb[0][1] == 0 && palette_->rgb[0][2] == 0;
}
