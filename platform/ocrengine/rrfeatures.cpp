// RR's features: everything computed in float in a fixed order, so that the
// same input gives the same values on every run.
#include "platform/ocrengine/rrfeatures.h"

#include "platform/ocrengine/rr.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kZones = 4;
constexpr int32_t kZoneSize = kRRGrid / kZones;
constexpr int32_t kDirections = 8;
constexpr int32_t kProfileSamples = 8;
// Weights of the feature groups in the distance the model measures.
constexpr float kGradientWeight = 3.0f;
constexpr float kInkWeight = 0.6f;
constexpr float kProfileWeight = 0.45f;
constexpr float kAspectWeight = 1.2f;
constexpr float kHoleWeight = 0.6f;
constexpr float kItalicWeight = 0.3f;
constexpr float kBandWeight = 2.0f;
// The bands: a share of the glyph's rows at its top and at its bottom,
// resampled to 8 x 16 cells, their gradients summed in 4 zones across.
constexpr int32_t kBandRows = 8;
constexpr int32_t kBandColumns = 16;
constexpr int32_t kBandZones = 4;
constexpr float kBandShare = 0.3f;
// Samples of a grid cell along each side.
constexpr int32_t kCellSamples = 4;

int16_t EdgeOf(const RRInputView& in, int32_t row, int32_t k, int32_t n) {
  // The first eight edges come from the first-edge planes, the rest from
  // the last-edge planes counted from the row's end.
  if (k < kRRPlanes) return in.first[k * 64 + row];
  const int32_t fromEnd = n - 1 - k;
  if (fromEnd < 0 || fromEnd >= kRRPlanes) return -1;
  return in.last[fromEnd * 64 + row];
}

// Background regions that do not reach the border (4-connected), at most 2.
int32_t CountHoles(const uint8_t* bits, int32_t rows, int32_t width) {
  const int32_t h = rows + 2, w = width + 2;
  static uint8_t seen[(64 + 2) * (kRRMaxWidth + 2)];
  static int32_t stack[(64 + 2) * (kRRMaxWidth + 2)];
  std::memset(seen, 0, static_cast<size_t>(h * w));
  auto ink = [&](int32_t y, int32_t x) {
    return y >= 1 && y <= rows && x >= 1 && x <= width && bits[(y - 1) * width + (x - 1)] != 0;
  };
  int32_t holes = 0;
  for (int32_t start = 0; start < h * w; ++start) {
    if (seen[start] || ink(start / w, start % w)) continue;
    bool touches = false;
    int32_t top = 0;
    stack[top++] = start;
    seen[start] = 1;
    int32_t size = 0;
    while (top > 0) {
      const int32_t p = stack[--top];
      ++size;
      const int32_t y = p / w, x = p % w;
      if (y == 0 || x == 0 || y == h - 1 || x == w - 1) touches = true;
      const int32_t next[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
      for (const auto& q : next) {
        if (q[0] < 0 || q[1] < 0 || q[0] >= h || q[1] >= w) continue;
        const int32_t i = q[0] * w + q[1];
        if (seen[i] || ink(q[0], q[1])) continue;
        seen[i] = 1;
        stack[top++] = i;
      }
    }
    // A hole of one pixel is taken as noise in the rebuilt glyph.
    if (!touches && size >= 2 && ++holes >= 2) return 2;
  }
  return holes;
}

// The Sobel gradient of each cell of a grey grid (rows x columns inside a
// blank frame of one cell, stride columns + 2), its length shared between
// the two nearest of eight directions, summed into zones (rows / zoneRows
// by columns / zoneColumns); hist holds zones x 8 values, added to.
void GradientZones(const float* grey, int32_t rows, int32_t columns, int32_t zoneRows, int32_t zoneColumns,
                   float* hist) {
  const int32_t stride = columns + 2;
  auto at = [&](int32_t y, int32_t x) { return grey[y * stride + x]; };
  const int32_t zonesAcross = columns / zoneColumns;
  for (int32_t y = 1; y <= rows; ++y) {
    for (int32_t x = 1; x <= columns; ++x) {
      const float gx = (at(y - 1, x + 1) + 2 * at(y, x + 1) + at(y + 1, x + 1)) -
                       (at(y - 1, x - 1) + 2 * at(y, x - 1) + at(y + 1, x - 1));
      const float gy = (at(y + 1, x - 1) + 2 * at(y + 1, x) + at(y + 1, x + 1)) -
                       (at(y - 1, x - 1) + 2 * at(y - 1, x) + at(y - 1, x + 1));
      const float m = std::sqrt(gx * gx + gy * gy);
      if (m <= 0) continue;
      float angle = std::atan2(gy, gx);
      if (angle < 0) angle += 2 * static_cast<float>(M_PI);
      const float pos = angle / (2 * static_cast<float>(M_PI)) * kDirections;
      int32_t d0 = static_cast<int32_t>(pos);
      const float t = pos - static_cast<float>(d0);
      d0 %= kDirections;
      float* zone = hist + (((y - 1) / zoneRows) * zonesAcross + (x - 1) / zoneColumns) * kDirections;
      zone[d0] += m * (1 - t);
      zone[(d0 + 1) % kDirections] += m * t;
    }
  }
}

// The mean ink of a grid cell's samples, 4 rows by 4 columns of the glyph (a
// place of -1, outside it, adds nothing), counted whole: the value is exact.
float CellMean(const uint8_t* bits, int32_t w, const int32_t* ys, const int32_t* xs) {
  int32_t sum = 0;
  for (int32_t a = 0; a < kCellSamples; ++a) {
    if (ys[a] < 0) continue;
    const uint8_t* row = bits + ys[a] * w;
    for (int32_t b = 0; b < kCellSamples; ++b)
      if (xs[b] >= 0) sum += row[xs[b]];
  }
  return static_cast<float>(sum) / (kCellSamples * kCellSamples);
}

// The white cells before the first ink of n cells from first on, step apart; n without ink.
int32_t WhiteRun(const uint8_t* bits, int32_t first, int32_t step, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (bits[first + i * step]) return i;
  return n;
}

// The values scaled to a length of weight, into the features.
void PutNormalised(const float* values, int32_t n, float weight, float** f) {
  float norm = 0;
  for (int32_t i = 0; i < n; ++i) norm += values[i] * values[i];
  norm = norm > 0 ? std::sqrt(norm) : 1;
  for (int32_t i = 0; i < n; ++i) *(*f)++ = weight * values[i] / norm;
}

// Gradient directions of the rows [from, to) of the glyph over its width,
// resampled to 8 x 16 cells: 4 zones across, 8 directions, normalised.
void BandFeatures(const uint8_t* bits, int32_t h, int32_t w, float from, float to, float** f) {
  // The glyph row of each sample row and the column of each sample column.
  int32_t ys[kBandRows * kCellSamples], xs[kBandColumns * kCellSamples];
  for (int32_t i = 0; i < kBandRows; ++i)
    for (int32_t a = 0; a < kCellSamples; ++a) {
      const float gy = from + (to - from) * (static_cast<float>(i) + (static_cast<float>(a) + 0.5f) / 4) / kBandRows;
      const int32_t y = static_cast<int32_t>(gy * static_cast<float>(h));
      ys[i * kCellSamples + a] = y >= h ? h - 1 : y;
    }
  for (int32_t j = 0; j < kBandColumns; ++j)
    for (int32_t b = 0; b < kCellSamples; ++b) {
      const float gx = (static_cast<float>(j) + (static_cast<float>(b) + 0.5f) / 4) / kBandColumns;
      const int32_t x = static_cast<int32_t>(gx * static_cast<float>(w));
      xs[j * kCellSamples + b] = x >= w ? w - 1 : x;
    }
  float grey[kBandRows + 2][kBandColumns + 2];
  std::memset(grey, 0, sizeof grey);
  for (int32_t i = 0; i < kBandRows; ++i)
    for (int32_t j = 0; j < kBandColumns; ++j)
      grey[i + 1][j + 1] = CellMean(bits, w, &ys[i * kCellSamples], &xs[j * kCellSamples]);
  float hist[kBandZones * kDirections] = {};
  GradientZones(&grey[0][0], kBandRows, kBandColumns, kBandRows, kBandColumns / kBandZones, hist);
  PutNormalised(hist, kBandZones * kDirections, kBandWeight, f);
}

}  // namespace

bool RRRebuildGlyph(const RRInputView& in, uint8_t* bits, int32_t* rows, int32_t* width) {
  int32_t first = in.firstRow, end = in.endRow;
  if (first < 0) first = 0;
  if (end > kRRRows) end = kRRRows;
  int32_t w = in.width;
  if (w > kRRMaxWidth) w = kRRMaxWidth;
  if (end <= first || w <= 0) return false;
  const int32_t h = end - first;
  std::memset(bits, 0, static_cast<size_t>(h * w));
  bool anyInk = false;
  for (int32_t r = first; r < end; ++r) {
    const int32_t y = end - 1 - r;  // the top image row has the highest index
    int32_t runs = in.runs[r];
    if (runs < 0) runs = 0;
    if (runs > kRRPlanes) runs = kRRPlanes;
    const int32_t n = 2 * runs;
    for (int32_t k = 0; k + 1 < n; k += 2) {
      int32_t a = EdgeOf(in, r, k, n), b = EdgeOf(in, r, k + 1, n);
      if (a < 0) a = 0;
      if (b > w) b = w;
      for (int32_t x = a; x < b; ++x) {
        bits[y * w + x] = 1;
        anyInk = true;
      }
    }
  }
  *rows = h;
  *width = w;
  return anyInk;
}

bool RRFeatures(const RRInputView& in, int16_t italicClass, float* out) {
  static uint8_t bits[64 * kRRMaxWidth];
  int32_t h = 0, w = 0;
  if (!RRRebuildGlyph(in, bits, &h, &w)) return false;

  // The glyph in a 24 x 24 grey grid: the longer side fills it, the shorter
  // one is stretched by the square root of the ratio (thin strokes stay
  // thin, but not a single line), centred; each cell is the mean of 4 x 4
  // samples of the glyph.
  float tw = kRRGrid, th = kRRGrid;
  if (h >= w) {
    tw = static_cast<float>(kRRGrid) * std::sqrt(static_cast<float>(w) / static_cast<float>(h));
  } else {
    th = static_cast<float>(kRRGrid) * std::sqrt(static_cast<float>(h) / static_cast<float>(w));
  }
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;
  const float ox = (kRRGrid - tw) / 2, oy = (kRRGrid - th) / 2;
  // The glyph row of each sample row and the column of each sample column,
  // -1 for one outside the glyph's box in the grid.
  int32_t ys[kRRGrid * kCellSamples], xs[kRRGrid * kCellSamples];
  for (int32_t i = 0; i < kRRGrid; ++i)
    for (int32_t a = 0; a < kCellSamples; ++a) {
      const float gy = (static_cast<float>(i) + (static_cast<float>(a) + 0.5f) / 4 - oy) / th;
      const int32_t y = gy < 0 || gy >= 1 ? -1 : static_cast<int32_t>(gy * static_cast<float>(h));
      ys[i * kCellSamples + a] = y >= h ? h - 1 : y;
    }
  for (int32_t j = 0; j < kRRGrid; ++j)
    for (int32_t b = 0; b < kCellSamples; ++b) {
      const float gx = (static_cast<float>(j) + (static_cast<float>(b) + 0.5f) / 4 - ox) / tw;
      const int32_t x = gx < 0 || gx >= 1 ? -1 : static_cast<int32_t>(gx * static_cast<float>(w));
      xs[j * kCellSamples + b] = x >= w ? w - 1 : x;
    }
  float grey[kRRGrid + 2][kRRGrid + 2];
  std::memset(grey, 0, sizeof grey);
  for (int32_t i = 0; i < kRRGrid; ++i)
    for (int32_t j = 0; j < kRRGrid; ++j)
      grey[i + 1][j + 1] = CellMean(bits, w, &ys[i * kCellSamples], &xs[j * kCellSamples]);

  // Gradient directions summed over 4 x 4 zones.
  float* f = out;
  float hist[kZones * kZones * kDirections] = {};
  GradientZones(&grey[0][0], kRRGrid, kRRGrid, kZoneSize, kZoneSize, hist);
  PutNormalised(hist, kZones * kZones * kDirections, kGradientWeight, &f);

  // The ink of each zone.
  for (int32_t zi = 0; zi < kZones; ++zi) {
    for (int32_t zj = 0; zj < kZones; ++zj) {
      float sum = 0;
      for (int32_t i = 0; i < kZoneSize; ++i)
        for (int32_t j = 0; j < kZoneSize; ++j) sum += grey[zi * kZoneSize + i + 1][zj * kZoneSize + j + 1];
      *f++ = kInkWeight * sum / (kZoneSize * kZoneSize);
    }
  }

  // Outline profiles on the rebuilt glyph: the white before the ink from
  // the left and the right at 8 rows, from the top and the bottom at 8
  // columns, as fractions of the side.
  for (int32_t k = 0; k < kProfileSamples; ++k) {
    const int32_t y = (2 * k + 1) * h / (2 * kProfileSamples);
    *f++ = kProfileWeight * static_cast<float>(WhiteRun(bits, y * w, 1, w)) / static_cast<float>(w);
    *f++ = kProfileWeight * static_cast<float>(WhiteRun(bits, y * w + w - 1, -1, w)) / static_cast<float>(w);
  }
  for (int32_t k = 0; k < kProfileSamples; ++k) {
    const int32_t x = (2 * k + 1) * w / (2 * kProfileSamples);
    *f++ = kProfileWeight * static_cast<float>(WhiteRun(bits, x, w, h)) / static_cast<float>(h);
    *f++ = kProfileWeight * static_cast<float>(WhiteRun(bits, (h - 1) * w + x, -w, h)) / static_cast<float>(h);
  }

  float aspect = std::log2(static_cast<float>(h) / static_cast<float>(w)) / 4;
  if (aspect > 1) aspect = 1;
  if (aspect < -1) aspect = -1;
  *f++ = kAspectWeight * aspect;
  const int32_t holes = CountHoles(bits, h, w);
  *f++ = kHoleWeight * (holes >= 1 ? 1.0f : 0.0f);
  *f++ = kHoleWeight * (holes >= 2 ? 1.0f : 0.0f);
  *f++ = kItalicWeight * static_cast<float>(italicClass) / 2;
  BandFeatures(bits, h, w, 0, kBandShare, &f);
  BandFeatures(bits, h, w, 1 - kBandShare, 1, &f);
  return true;
}
