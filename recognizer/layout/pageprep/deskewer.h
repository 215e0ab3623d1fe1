// The deskewer: a levelled copy of a 1-bit page made by two shears, never by
// turning pixel by pixel. Vertical slices of the page move up or down by a
// whole row each, one row more per slice, which levels the text lines; then
// every row moves sideways by its own number of pixels, which straightens
// the vertical edges. The copy is larger than the page by both shifts.
#pragma once
#include <cstdint>

#include "recognizer/framework/pools.h"
#include "recognizer/framework/status.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/layout/structure/objects/slope.h"

// The end of a narrow slice: its last byte and the bit (0 = most significant) of its last pixel.
struct kwSliceMask {
  int16_t byteIndex = 0;
  uint8_t mask = 0;
  uint8_t bit = 0;
};

class kwDeskewer {
 public:
  // Status -100; the slope with its run made positive, and the span masks.
  kwDeskewer(BitmapHandle source, const kwSlope& slope);
  // Frees the rows and tables and unlocks what is still locked.
  ~kwDeskewer();
  kwDeskewer(const kwDeskewer&) = delete;
  kwDeskewer& operator=(const kwDeskewer&) = delete;

  // Makes the levelled copy: status holds the result (9019 for a source
  // that is not 1 bit deep, has no pixels or a slope without run; 9020 when
  // the copy would be too large for a bitmap; 9011 for a buffer or source
  // row that cannot be had; 9026 on a user stop), target the new handle (0
  // until it is made; a target made stays registered whatever follows).
  void Run();

  static void* operator new(size_t size) noexcept { return PoolAlloc(size, 0, PoolGlobals().ksPool); }
  static void operator delete(void* block) noexcept { PoolFree(block); }

  Status status = kStatusOk;
  BitmapHandle target = 0;
  BitmapHandle source = -1;
  int16_t slopeRun = 1;
  int16_t slopeRise = 0;
  kwBitmapInfo sourceInfo;
  int16_t height = 0;
  int16_t width = 0;
  uint8_t depth = 0;
  int16_t xResolution = 0;
  int16_t yResolution = 0;
  int16_t rowLength = 0;
  int16_t tailBits = 0;
  // The slope with a positive run.
  int32_t run = 1;
  int32_t rise = 0;
  int32_t riseMagnitude = 0;
  int16_t slices = 0;
  int16_t sliceWidth = 0;
  int16_t totalShift = 0;
  int16_t targetRowLength = 0;
  int16_t targetWidth = 0;
  int16_t targetHeight = 0;
  kwBitmapInfo targetInfo;
  // Slices of 8 pixels or more: the last byte of each.
  int16_t* sliceEnds = nullptr;
  // Narrower slices: the byte and bits of each.
  kwSliceMask* sliceMasks = nullptr;
  // spanMasks[i][j]: bits i to j of a byte, most significant first.
  uint8_t spanMasks[8][8] = {};
  uint8_t* gatherRow = nullptr;
  uint8_t* outputRow = nullptr;
  bool sourceLocked = false;
  bool targetLocked = false;

 private:
  Status Prepare();
  Status Geometry();
  Status MakeTarget();
  Status BuildSliceTable();
  Status Gather(int32_t targetRow);
  void Shift(int32_t targetRow);
  void FreeWork();
};
