#include "recognizer/layout/lines/outlinetracer.h"

#include <algorithm>

#include "recognizer/image/bitmapcache.h"

namespace {

// Per byte value, bit 7 the leftmost pixel (position 0): the position of the
// first ink bit, of the first background bit, and of the first background
// bit after the first ink bit; -1 when there is none.
struct RunTables {
  int16_t start[256];
  int16_t stop[256];
  int16_t end[256];
};

constexpr RunTables MakeRunTables(int ink) {
  RunTables t{};
  for (int b = 0; b < 256; ++b) {
    auto bit = [b](int position) { return (b >> (7 - position)) & 1; };
    t.start[b] = t.stop[b] = t.end[b] = -1;
    for (int i = 0; i < 8 && t.start[b] < 0; ++i)
      if (bit(i) == ink) t.start[b] = static_cast<int16_t>(i);
    for (int i = 0; i < 8 && t.stop[b] < 0; ++i)
      if (bit(i) != ink) t.stop[b] = static_cast<int16_t>(i);
    if (t.start[b] >= 0)
      for (int i = t.start[b] + 1; i < 8 && t.end[b] < 0; ++i)
        if (bit(i) != ink) t.end[b] = static_cast<int16_t>(i);
  }
  return t;
}

constexpr RunTables kInkOne = MakeRunTables(1);
constexpr RunTables kInkZero = MakeRunTables(0);

}  // namespace

Status kwOutlineTracer::Begin(kwContourList& output, const kwRect& rect, BitmapHandle handle) {
  kwBitmapInfo info;
  if (BGetInfo(handle, &info) != kStatusOk || info.depth != 1) return RecordError(kStatusWrongObject);
  if (rect.bottom < rect.top || rect.right < rect.left) return RecordError(kStatusWrongObject);
  output_ = &output;
  handle_ = handle;
  leftOffset_ = static_cast<int16_t>(((rect.left % 8) + 8) % 8);
  leftRounded_ = static_cast<int16_t>(rect.left - leftOffset_);
  // The window never reaches past the bitmap's right edge.
  right_ = std::min(rect.right, info.rect.right);
  rightOffset_ = static_cast<int16_t>(((right_ % 8) + 8) % 8);
  rightRounded_ = static_cast<int16_t>(right_ - rightOffset_);
  row_ = rect.top;
  rowCount_ = static_cast<int16_t>(rect.bottom - rect.top);
  const BitmapPalette* palette = BGetPalette(handle);
  inkZero_ = palette && palette->count > 0 && palette->rgb[0][0] == 0 && palette->rgb[0][1] == 0 &&
             palette->rgb[0][2] == 0;
  const RunTables& tables = inkZero_ ? kInkZero : kInkOne;
  start_ = tables.start;
  stop_ = tables.stop;
  end_ = tables.end;
  kwRect window(rect.top, rect.bottom, leftRounded_, static_cast<int16_t>(rightRounded_ + (rightOffset_ ? 8 : 0)));
  Status s = BSetWindow(handle, &window, false, true);
  if (s != kStatusOk) return s;
  return Trace();
}

void kwOutlineTracer::BeginRow(int16_t y) {
  resume_ = static_cast<int16_t>(leftRounded_ + leftOffset_);
  bytes_ = BGetWindowRow(handle_, y);
  byteColumn_ = leftRounded_;
}

Status kwOutlineTracer::NextRun() {
  // A row that cannot be read (the bitmap not locked) is an error, not an empty row.
  if (!bytes_) return RecordError(kStatusWrongObject);
  if (resume_ >= right_) return kStatusTooLittleData;
  // The byte of the resume column, its pixels before that column background.
  byteColumn_ = static_cast<int16_t>(leftRounded_ + ((resume_ - leftRounded_) & ~7));
  const int lead = resume_ - byteColumn_;
  const uint8_t keep = static_cast<uint8_t>(0xFF >> lead);
  uint8_t b = ByteAt(byteColumn_);
  b = inkZero_ ? static_cast<uint8_t>(b | ~keep) : static_cast<uint8_t>(b & keep);
  while (start_[b] < 0) {
    byteColumn_ = static_cast<int16_t>(byteColumn_ + 8);
    if (byteColumn_ >= right_) return kStatusTooLittleData;
    b = ByteAt(byteColumn_);
  }
  const int32_t runStart = byteColumn_ + start_[b];
  if (runStart >= right_) return kStatusTooLittleData;
  int32_t runEnd;
  if (end_[b] >= 0) {
    runEnd = byteColumn_ + end_[b];
  } else {
    for (;;) {
      byteColumn_ = static_cast<int16_t>(byteColumn_ + 8);
      if (byteColumn_ >= right_) {
        runEnd = right_;
        break;
      }
      b = ByteAt(byteColumn_);
      if (stop_[b] >= 0) {
        runEnd = byteColumn_ + stop_[b];
        break;
      }
    }
  }
  runEnd = std::min<int32_t>(runEnd, right_);
  runStart_ = static_cast<int16_t>(runStart);
  runEnd_ = static_cast<int16_t>(runEnd);
  resume_ = runEnd_;
  return kStatusOk;
}
