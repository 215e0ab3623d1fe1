// Colour operators in content: PDF colour values of the current colour, the colour-space and colour operators written for them, and the resources they use.
#pragma once
#include <cstdint>

#include "pdfout/content/tokens.h"

struct PDFColorSpaceRecord;
struct StreamRecord;

// The PDF colour value of the current colour; limitcheck when memory is
// short or the conversion fails. A pattern that is no pattern resource of
// the output is written as gray 0.5.
PDFColorValue* MakePDFColorValue();
// Null is ignored.
void FreePDFColorValue(PDFColorValue* value);
// Writes the colour (fill or stroke operators) against the previous value
// (null when none): false and nothing written when they are equal.
bool WritePDFColorValue(StreamRecord* s, const PDFColorValue* value, const PDFColorValue* previous, bool fill);
// "/CS3" for a space written by name, else the family's name ("/DeviceGray"
// ...); one shared buffer, valid until the next call.
const char* ColorSpaceNameText(const PDFColorSpaceRecord* record);
