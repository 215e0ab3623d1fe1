// Page geometry: the frame, margins and device matrix of a raster output device for a page-device dictionary, with the page centred and shrunk on a medium it does not fit exactly.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/graphics/odm/odmdata.h"

// How the requested page sits on the medium, in points.
struct FitVector {
  float scale;
  float tx;
  float ty;
};

// The medium and the page on it in device pixels.
struct PgSizeRec {
  int32_t xDim;
  int32_t yDim;
  int32_t transX;
  int32_t transY;
  int32_t pixelWidth;
  int32_t height;
  int32_t type;  // 0-3, the sign pattern of the matrix
  int32_t tx;    // the matrix's translation on entry, truncated
  int32_t ty;
};

// x1 and y1 are exclusive.
struct PageBox {
  int32_t x0, y0, x1, y1;
};

// What a raster device asks of the geometry; quanta and minima are at least 1.
struct PageFrameRules {
  int32_t minPixelWidth;
  int32_t minScanLines;
  int32_t widthQuantum;
  int32_t heightQuantum;
  int32_t leftMarginQuantum;
};

// The frame of the device: in, the size the resolution gives and the
// matrix from points to pixels; out, the adjusted size, margins and matrix.
struct PageFrame {
  Matrix matrix;
  int32_t pixelWidth;
  int32_t height;
  int32_t topMargin;
  int32_t leftMargin;
};

// The dictionary is a page-device dictionary completed by the negotiation
// (PageSize [w h medium-w medium-h exact]); a matrix that is not orthogonal
// is fatal.
void AdjustPageInfo(ODMHandle dict, const PageFrameRules& rules, PageFrame* frame);
FitVector PageFitVector(ODMHandle dict);
// Answers whether the page's axes are swapped on the device.
bool OrientPageMatrix(ODMHandle dict, int32_t* pixelWidth, int32_t* height, Matrix* m);
PgSizeRec BuildPgSizeRec(ODMValue pageSize, const FitVector& v, int32_t pixelWidth, int32_t height, Matrix* m,
                         bool swapped);
PageBox MakeFrameDevBox(const PgSizeRec& r);
void ClipBox(const PageBox& clipper, PageBox* box);
void AdjustBox(const PageBox& reference, PageBox* box, int32_t minWidth, int32_t minHeight, int32_t widthQuantum,
               int32_t heightQuantum, int32_t leftMarginQuantum);
void GetOffset(const PgSizeRec& r, const PageBox& virtualBox, const PageBox& box, int32_t* tx, int32_t* ty);
