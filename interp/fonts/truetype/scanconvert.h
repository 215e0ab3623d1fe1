// The TrueType scan converter: a hinted outline in 26.6 pixels to a one-bit
// bitmap at pixel centres, nonzero rule, with optional dropout control.
#pragma once
#include <cstdint>

constexpr int32_t kScalerBoundsRange = 287;
constexpr int32_t kScalerCurveTooLong = 298;

// Points of one batch, the two carried over included.
constexpr int32_t kScanBatchPoints = 262;

// Flags word bits (low byte: the ppem capped at 255).
constexpr uint32_t kScanRotatedFlag = 0x400;
constexpr uint32_t kScanStretchedFlag = 0x1000;

// The outline to convert (current positions of the glyph zone).
struct ScanOutline {
  int32_t* x;
  int32_t* y;
  uint8_t* onCurve;  // bit 0: on the curve
  int16_t* starts;
  int16_t* ends;
  int32_t contours;
};

// Pixel box and crossing estimates.
struct ScanBox {
  int32_t xMin;  // first column
  int32_t yMin;  // first row
  int32_t xMax;  // last column + 1
  int32_t yMax;  // last row + 1
  int32_t height;
  int32_t rowBits;  // row length in bits
  int32_t crossX;   // crossings a row can have
  int32_t crossY;   // crossings a column can have
};

struct ScanWorkSizes {
  int32_t bitmap;
  int32_t mainLists;
  int32_t dropoutLists;
};

// The scan control word (threshold and flags low, scan type high) when
// dropout control applies, else 0. flags: see the flags word bits.
uint32_t DropoutWanted(uint32_t flags, uint32_t scanControl);

// Nudges x by 1/64 when asked, removes repeated points, settles the box and
// the work sizes (dropout lists only when dropout is set). 0 or 287.
int32_t SizeScanBitmap(ScanOutline* outline, bool nudge, bool dropout, ScanBox* box, ScanWorkSizes* sizes);

struct ScanTarget {
  int32_t bandFirst;  // first row, and last row + 1, asked for
  int32_t bandLast;
  int32_t* batchX;  // kScanBatchPoints each
  int32_t* batchY;
  uint32_t* bitmap;      // first row: the largest y
  int16_t* mainLists;    // the work sizes SizeScanBitmap gave
  int16_t* dropoutLists; // null: no dropout control
};

struct ScanResult {
  uint32_t* bitmap;
  int32_t rowBytes;
  int32_t firstRow, firstColumn, lastRow, lastColumn;  // last + 1
};

// The straight pieces the quadratic (x0, y0) (x1, y1) (x2, y2) becomes.
int32_t ScanCurvePieces(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Draws the outline into target's bitmap for the rows of the band (the
// whole box when it is empty or reversed). scanControl from DropoutWanted.
// 0 or 298 (a curve too long for a batch, or a row with more crossings
// than its list holds).
int32_t ScanGlyphBitmap(const ScanOutline* outline, const ScanBox* box, uint32_t scanControl, ScanTarget* target,
                        ScanResult* result);
