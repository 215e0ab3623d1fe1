// kwInputImageRequest: what a caller asks of the image input and output: the
// file, its format and page, the bitmap read or to be written, and the checks
// the reader applies.
#pragma once
#include <cstdint>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmap.h"

struct kwInputImageRequest {
  char path[kHostPathChars]; // input file, or the output file when writing (4095 bytes at most)
  int16_t formatNumber;      // 1-based in the readable (writable) list; -1 or 0: by extension
  int16_t page;              // 0-based page
  BitmapHandle bitmap;       // result of a read, or the image to write
  int32_t reserved[2];       // not used by the image code
  uint8_t appendPage;        // writing: add the page to an existing file
  uint8_t showProgress;      // report progress as a percentage
  uint8_t allowStop;         // poll the user stop and pump events while working
  int16_t minResolution;     // smallest accepted horizontal dpi; -1 no limit
  int16_t maxResolution1Bit; // largest accepted horizontal dpi at 1 bit; -1 no limit
  int16_t maxResolutionDeep; // largest accepted horizontal dpi of deeper images; -1 no limit
  uint8_t acceptColor;       // 24-bit images and colour palettes are accepted
  uint8_t rowsDoubled;       // a read: every row of the page came twice (a standard-resolution fax)
  uint8_t columnsDoubled;    // a read: every column of the page came twice (such a fax on its side)
  uint8_t resolutionUnknown; // a read: the file's resolution is a camera's placeholder, the page read at
                             // the one given for pages without one (else 300) until it is measured

  kwInputImageRequest() { Reset(); }
  // Defaults: no path, format by extension, page 0, no bitmap, progress and
  // stop on, 200 to 810 dpi at 1 bit and to 410 deeper, colour accepted,
  // no rows or columns doubled, the resolution known.
  kwInputImageRequest& Reset();
};
