// A page brought into the recognizer's range of resolutions: pages coarser
// than 200 dpi, standard-resolution faxes, and grey and colour pages finer
// than 410 dpi, are recognized on a copy scaled to 300 dpi (finer 1-bit pages are reduced by
// page preparation). The document keeps the page's own image and its
// pixels: the job records the own image's description beside the copy.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"

// The resolution the copies are made at.
constexpr uint16_t kWorkingResolution = 300;
// What the recognizer reads as it is.
constexpr int32_t kRecognizerMinResolution = 200;
constexpr int32_t kRecognizerMaxDeepResolution = 410;

// Whether the page at these resolutions and depth needs the copy (fine
// grey and colour pages only when they are to be shrunk).
bool NeedsWorkingCopy(int32_t xResolution, int32_t yResolution, int32_t depth, bool shrinkFine = true);
// The copy of the page at 300 dpi both ways when it needs one, else -1
// (and -100). A standard-resolution fax (its rows doubled by the read, or
// its columns when it lies on its side) always has one, made from its own
// rows or columns: doubled ones read as steps.
// Without shrinkFine fine grey and colour pages are read as they are (the
// developer tool's pages of any resolution). The page itself is left as it
// is; a failure leaves no copy.
Status BringPageIntoRange(BitmapHandle page, bool rowsDoubled, bool columnsDoubled, BitmapHandle* working,
                          bool shrinkFine = true);
