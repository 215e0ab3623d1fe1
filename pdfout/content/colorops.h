// Colour operators in content: the PDF colour value of the current colour, its writer and the resources it needs.
#pragma once
#include <cstdint>

#include "pdfout/content/tokens.h"

struct PDFDevice;

// The value of the current colour (limitcheck when memory is short).
PDFColorValue* MakePDFColorValue(PDFDevice* device);
// Null passes.
void FreePDFColorValue(PDFColorValue* value);
// Writes the colour with the fill or stroke operators; false and nothing
// written when it equals the previous value.
bool WritePDFColor(PDFDevice* device, const PDFColorValue* value, const PDFColorValue* previous, bool fill);
// Marks what the colour needs (its space, tint function, pattern) as used.
void MarkResourceUsedHere(PDFDevice* device, const PDFColorValue* value);
