// The tracer over a window of a 1-bit bitmap by handle: the ink of each row
// inside the window is found a byte at a time through lookup tables, ink
// being the 0 bits when the palette's first entry is black and the 1 bits
// otherwise.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/layout/lines/contourtracer.h"

class kwOutlineTracer : public kwContourTracer {
 public:
  kwOutlineTracer() = default;
  ~kwOutlineTracer() override = default;
  // Traces the ink inside the rectangle (rows top to bottom - 1, columns left
  // to right - 1) of the locked bitmap into the list: the trace's status, or
  // that of a failed window setting (9019 for a bad handle or window, or
  // for rows that cannot be read).
  Status Begin(kwContourList& output, const kwRect& rect, BitmapHandle handle);
  // The same; the name the layout analysis calls it by.
  Status TraceRect(kwContourList& output, const kwRect& rect, BitmapHandle handle) {
    return Begin(output, rect, handle);
  }

 protected:
  void BeginRow(int16_t y) override;
  Status NextRun() override;
  Status FinishContour(kwContourBranch* branch, kwContour* contour) override {
    return kwContourTracer::FinishContour(branch, contour);
  }

 private:
  // The window byte that holds the column.
  uint8_t ByteAt(int32_t column) const { return bytes_[(column - leftRounded_) >> 3]; }

  int16_t leftRounded_ = 0;
  int16_t right_ = 0;
  int16_t rightRounded_ = 0;
  int16_t leftOffset_ = 0;
  int16_t rightOffset_ = 0;
  int16_t byteColumn_ = 0;
  const int16_t* start_ = nullptr;
  const int16_t* stop_ = nullptr;
  const int16_t* end_ = nullptr;
  BitmapHandle handle_ = 0;
  const uint8_t* bytes_ = nullptr;
  // Ink 0: leading bits set to 1; ink 1: leading bits cleared.
  bool inkZero_ = false;
  // Where the next run is looked for.
  int16_t resume_ = 0;
};
