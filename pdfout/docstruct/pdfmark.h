// pdfmark's dispatch by kind, the object-editing kinds, the page and document settings and the link annotations.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// pdfmark's two dispatchers: the gathered operands (a dictionary of the
// pairs, or an array for the positional kinds) and the kind name.
void DispatchPdfmark(const PSObject& operands, const PSObject& kind);
void DispatchPdfmarkArray(const PSObject& operands, const PSObject& kind);
// The DOCVIEW open action and page mode in the Catalog.
void WriteDocViewEntries();
// The document crop box set by the PAGES pdfmark; false when none.
bool PdfmarkDocumentCropBox(int32_t box[4]);
// pdfmark's per-file state is forgotten.
void ResetPdfmarkState();

// Normalises a crop box: lower left first, not below 0, width and height 72 to 3240.
void NormaliseCropBox(int32_t box[4]);
// The /Rect of a pdfmark: corners through the CTM and the inverse default
// matrix, lower left first, rounded.
void ReadRect(const PSObject& dict, int32_t rect[4]);
