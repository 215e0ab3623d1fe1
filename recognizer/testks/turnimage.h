// An exact turn of a bitmap by a multiple of a quarter turn, pixel by
// pixel, for the test fakes: the picture lands at the new image's origin
// with nothing shifted or cut (unlike the page transforms, which turn whole
// bytes and rows). Every depth; palette and resolutions go with it.
#pragma once
#include <cstdint>

#include "recognizer/image/bitmapcache.h"

// A new image: the source turned clockwise by degrees (0, 90, 180 or 270;
// 0 a copy). 9019 for another angle or a handle without bitmap; 9011 when
// no memory. On failure out is 0 and nothing is left behind.
Status TurnImageExactly(BitmapHandle source, int32_t degrees, BitmapHandle* out);
