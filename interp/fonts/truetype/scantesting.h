// Test support: runs the scan converter over small outlines and reads the
// bitmap back as rows of '#' and '.', largest y first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interp/fonts/truetype/scanconvert.h"

// Coordinates are 26.6 fixed point, so 64 is one pixel; on is 1 for a point on the curve and 0 for
// a control point.
struct TestPoint {
  int32_t x, y;
  uint8_t on;
};
using TestContour = std::vector<TestPoint>;

struct TestBitmap {
  int32_t code = 0;
  std::vector<std::string> rows;
  int32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  int32_t rowBits = 0;
  bool spareBitsSet = false;
  bool guardsIntact = true;
  bool degenerate = false;  // a box of zero height or width
  std::vector<TestContour> drawn;  // the contours once repeated points are gone
};

// The contours laid out in the arrays the scan converter takes.
struct TestOutline {
  std::vector<int32_t> x, y;
  std::vector<uint8_t> on;
  std::vector<int16_t> starts, ends;
  // Holds raw pointers into the vectors above, which is why copying is deleted: a copy's outline
  // would still point at the source's arrays.
  ScanOutline outline{};

  explicit TestOutline(const std::vector<TestContour>& contours) {
    for (const TestContour& c : contours) {
      starts.push_back(static_cast<int16_t>(x.size()));
      for (const TestPoint& p : c) {
        x.push_back(p.x);
        y.push_back(p.y);
        on.push_back(p.on);
      }
      // An end is the index of the contour's last point, inclusive, counted over the whole
      // outline; boxes of four points give 3, 7, 11.
      ends.push_back(static_cast<int16_t>(x.size() - 1));
    }
    // The pointers are taken only after the last push_back, since growing a vector can move its
    // storage.
    outline = {x.data(), y.data(), on.data(), starts.data(), ends.data(), static_cast<int32_t>(contours.size())};
  }
  TestOutline(const TestOutline&) = delete;
  TestOutline& operator=(const TestOutline&) = delete;
};

// crossX, when nonzero, replaces the row crossing estimate.
inline TestBitmap RenderTest(const std::vector<TestContour>& contours, uint32_t control, int32_t bandFirst = 0,
                             int32_t bandLast = 0, int32_t crossX = 0, bool nudge = false) {
  TestOutline arrays(contours);
  ScanOutline& o = arrays.outline;
  ScanBox box;
  ScanWorkSizes sizes;
  TestBitmap out;
  out.code = SizeScanBitmap(&o, nudge, control != 0, &box, &sizes);
  if (out.code != 0) return out;
  for (int32_t c = 0; c < o.contours; ++c) {
    TestContour d;
    for (int32_t i = o.starts[c]; i <= o.ends[c]; ++i) d.push_back({o.x[i], o.y[i], o.onCurve[i]});
    out.drawn.push_back(d);
  }
  // Replaced after sizes was filled, so the buffers keep the estimated size while the converter is
  // told its lists are shorter.
  if (crossX != 0) box.crossX = crossX;
  out.degenerate = box.height == 0 || box.xMax == box.xMin;
  constexpr int32_t kGuard = 16;
  // The sizes are in bytes, hence the divisions by the element size. Each buffer gets 16 marked
  // elements at both ends, and the converter is handed a pointer just past the front ones.
  std::vector<uint32_t> bitmap(sizes.bitmap / 4 + 2 * kGuard, 0xA5A5A5A5u);
  std::vector<int16_t> lists(sizes.mainLists / 2 + 2 * kGuard, 0x5A5A);
  std::vector<int16_t> drops(sizes.dropoutLists / 2 + 2 * kGuard, 0x5A5A);
  std::vector<int32_t> bx(kScanBatchPoints), by(kScanBatchPoints);
  ScanTarget t{bandFirst, bandLast, bx.data(), by.data(), bitmap.data() + kGuard, lists.data() + kGuard,
               control != 0 ? drops.data() + kGuard : nullptr};
  ScanResult r;
  out.code = ScanGlyphBitmap(&o, &box, control, &t, &r);
  // Checked before the return on an error code, so that a failing render still reports whether it
  // wrote outside its buffers.
  for (int32_t i = 0; i < kGuard; ++i) {
    if (bitmap[i] != 0xA5A5A5A5u || bitmap[bitmap.size() - 1 - i] != 0xA5A5A5A5u) out.guardsIntact = false;
    if (lists[i] != 0x5A5A || lists[lists.size() - 1 - i] != 0x5A5A) out.guardsIntact = false;
    if (drops[i] != 0x5A5A || drops[drops.size() - 1 - i] != 0x5A5A) out.guardsIntact = false;
  }
  if (out.code != 0) return out;
  out.firstRow = r.firstRow;
  out.lastRow = r.lastRow;
  out.firstColumn = r.firstColumn;
  out.lastColumn = r.lastColumn;
  out.rowBits = r.rowBytes * 8;
  int32_t width = r.lastColumn - r.firstColumn;
  for (int32_t k = 0; k < r.lastRow - r.firstRow; ++k) {
    const uint32_t* row = r.bitmap + static_cast<int64_t>(k) * (r.rowBytes / 4);
    std::string s;
    for (int32_t c = 0; c < out.rowBits; ++c) {
      // Bit 0 of a word is its leftmost pixel: column 33 is bit 1 of word 1.
      bool set = (row[c >> 5] >> (c & 31)) & 1;
      if (c < width)
        s += set ? '#' : '.';
      else if (set)
        out.spareBitsSet = true;
    }
    out.rows.push_back(s);
  }
  return out;
}
