// pdfmark's dispatch by kind, the object-editing kinds, the page and document settings and the link annotations.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Normalises a crop box: lower left first, not below 0, width and height 72 to 3240.
void NormaliseCropBox(int32_t box[4]);
// The /Rect of a pdfmark: corners through the CTM and the inverse default
// matrix, lower left first, rounded.
void ReadRect(const PSObject& dict, int32_t rect[4]);
