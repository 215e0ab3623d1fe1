// Bitmaps by 16-bit handle: base handles 256 to 32512 (127 live) own an
// image; derived handles (base + 1 to 255) share it, copied before a write
// when asked (copy-on-write); the last released image read from a file is
// parked and found again by file and page.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmap.h"

constexpr BitmapHandle kFirstBaseHandle = 256;
constexpr BitmapHandle kLastBaseHandle = 32512;
// File names of cache entries hold this many bytes with the terminator.
constexpr size_t kCacheFileNameBytes = 4096;

Status BStartup();
void BShutdown();
int16_t BStartCount();
Status BCreate(uint16_t width, uint16_t height, uint8_t depth, BitmapHandle* out);
Status BFree(BitmapHandle handle);
Status BFreeAll(BitmapHandle handle);
Status BFindCached(const char* fileName, int16_t page, BitmapHandle* out);
Status BSetFileName(BitmapHandle handle, const char* fileName, int16_t page);
const char* BGetFileName(BitmapHandle handle);
// What reading its file found out about a page that its pixels do not tell,
// kept with the image so that the page found again by BFindCached says the
// same as when it was read.
struct PageReadFacts {
  bool rowsDoubled = false;            // every row came twice (a standard-resolution fax)
  bool columnsDoubled = false;         // every column came twice (such a fax on its side)
  int16_t placeholderResolution = 0;   // the dpi a camera's placeholder resolution took (0: none)
  bool resolutionMeasured = false;     // that dpi was measured from the page's letters
};
Status BSetReadFacts(BitmapHandle handle, const PageReadFacts& facts);
// The facts of the handle's image (of its base for a derived handle); none set: all false.
PageReadFacts BGetReadFacts(BitmapHandle handle);
// The file was written: its pages held or parked are not found again by
// BFindCached (a held one keeps its pixels and its file name).
void BForgetCachedFile(const char* fileName);
Status BMarkModified(BitmapHandle handle);
Status BMakeDerivedHandle(BitmapHandle handle, bool copyOnWrite, BitmapHandle* out);
// The image to work on, or none (not started, no entry, released).
kwBitmap* BGetBitmap(BitmapHandle handle);
// Whether an image is parked, and its handle.
BitmapHandle BParkedHandle();
// The write protocol: the handle's modified flag, copy-on-write, then the image to write; none gives 9019.
Status BBeginWrite(BitmapHandle handle, kwBitmap** bitmap);

// Releases a bitmap handle for the document code.
Status FreeBitmapHandle(BitmapHandle handle);

// Row, window and information functions by handle.
Status BLock(BitmapHandle handle, bool wholeImage);
void BUnlock(BitmapHandle handle);
Status BGetInfo(BitmapHandle handle, kwBitmapInfo* info);
Status BGetWindowInfo(BitmapHandle handle, kwBitmapInfo* info);
uint16_t BGetXRes(BitmapHandle handle);
uint16_t BGetYRes(BitmapHandle handle);
Status BSetXRes(BitmapHandle handle, uint16_t dpi);
Status BSetYRes(BitmapHandle handle, uint16_t dpi);
Status BSetOrigin(BitmapHandle handle, int16_t x, int16_t y);
Status BSetWindow(BitmapHandle handle, kwRect* rect, bool allowUnaligned, bool shift);
Status BSetWindowStrict(BitmapHandle handle, kwRect* rect);
Status BSetMaskRects(BitmapHandle handle, kwRectSet& set, bool allowUnaligned, bool shift);
const BitmapPalette* BGetPalette(BitmapHandle handle);
Status BSetPalette(BitmapHandle handle, const BitmapPalette& palette);
uint8_t BGetWhiteIndex(BitmapHandle handle);
bool BIsGrey(BitmapHandle handle);
bool BIsBlackZero(BitmapHandle handle);
const uint8_t* BGetWindowRow(BitmapHandle handle, int32_t row);
const uint8_t* BGetRowPixels(BitmapHandle handle, int32_t row);
const uint8_t* BGetRow(BitmapHandle handle, int32_t row);
const uint8_t* BGetRowRed(BitmapHandle handle, int32_t row);
const uint8_t* BGetRowGreen(BitmapHandle handle, int32_t row);
const uint8_t* BGetRowBlue(BitmapHandle handle, int32_t row);
uint32_t BGetPixelRGB(BitmapHandle handle, int32_t column, int32_t row);
Status BPutMaskedRow(BitmapHandle handle, int32_t row, const uint8_t* windowRow);
Status BPutRow(BitmapHandle handle, int32_t row, const uint8_t* rgb);
Status BPutRowRed(BitmapHandle handle, int32_t row, const uint8_t* values);
Status BPutRowGreen(BitmapHandle handle, int32_t row, const uint8_t* values);
Status BPutRowBlue(BitmapHandle handle, int32_t row, const uint8_t* values);
Status BCopyRows(BitmapHandle destination, BitmapHandle source);
