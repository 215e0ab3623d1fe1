// pdfmark's dispatch by kind, the object-editing kinds, the page and document settings and the link annotations.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Normalises a crop box: lower left first, not below 0, width and height 72 to 3240.
void NormaliseCropBox(int32_t box[4]);
