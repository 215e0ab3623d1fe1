// Whole-image transforms by handle: quarter and half turns of bilevel
// images, inversion of the pixel encoding, conversion to 8-bit grey and to
// 1 bit, and duplication of a bitmap's window. The quarter turns, the
// conversions and the duplicate make a new handle (0 on failure, nothing
// left behind); the half turn and the inversion work in place. Every one
// gives 9019 when the cache is not started or the handle has no bitmap.
#pragma once
#include "recognizer/image/bitmapcache.h"

// A quarter turn clockwise of a 1-, 4-, 8- or 24-bit image (other depths
// 9019): the new image is the source's height wide and its width high, with
// its palette and its resolutions (not swapped); source (x, y) goes to
// (height - 1 - y, x).
Status BRotate90(BitmapHandle handle, BitmapHandle* out);
// A quarter turn counter-clockwise, as BRotate90 makes it: (x, y) goes to
// (y, width - 1 - x).
Status BRotate270(BitmapHandle handle, BitmapHandle* out);
// A half turn in place at every depth: (x, y) goes to (width - 1 - x,
// height - 1 - y) and the row padding stays white. 9093 when a file-backed
// store cannot be mapped whole.
Status BRotate180(BitmapHandle handle);
// Every pixel and every palette component inverted: the picture stays, its
// encoding flips. The row padding past the width is left as it was.
Status BInvert(BitmapHandle handle);
// A new 8-bit grey image of darkness: 255 - (0.3 red + 0.59 green + 0.11 blue), truncated (white gives 1).
Status BToGray8(BitmapHandle handle, BitmapHandle* out);
// A new 1-bit image: a pixel whose weighted sum of truncated products is at
// least 128 is white; 1-bit sources give 9019.
Status BToBilevel(BitmapHandle handle, BitmapHandle* out);
// A new image of the window's pixels (inside the mask), its palette and resolutions, at origin (0, 0).
Status BDuplicate(BitmapHandle handle, BitmapHandle* out);
// A new image of the picture at other resolutions, for pages scanned finer
// or coarser than the recognizer reads: each axis scaled by the new over the
// old resolution (sizes rounded, at least 1), by the cubic of Catmull and
// Rom where it grows and averaged over each new pixel's area where it
// shrinks. A 1-bit image stays
// 1 bit (its interpolated grey cut at half), grey images (1-bit aside, every
// palette entry grey) become 8-bit darkness, colour images 24-bit; the new
// image carries the new resolutions. With a row step of 2 the image is read
// as every other row at half its y resolution (a page whose rows came
// twice), with a column step of 2 as every other column at half its x
// resolution (a page whose columns came twice). 9019 for a resolution of 0,
// a step of 0 or a new size past 32767 pixels; 9011 without rows.
Status BScaleToResolution(BitmapHandle handle, uint16_t xResolution, uint16_t yResolution, BitmapHandle* out,
                          uint16_t rowStep = 1, uint16_t columnStep = 1);
