// Colour operators in content: PDF colour values of the current colour, the colour-space and colour operators written for them, and the resources they use.
#pragma once
#include <cstdint>

#include "pdfout/content/tokens.h"

struct ColorRecord;
struct PDFColorSpaceRecord;
struct PDFDevice;
struct PDFPaintOperands;
struct StreamRecord;
struct TransferTables;

// What the PDF colour value of a mark's colour is made from: the colour
// space (its record and identifier: a space parsed anew gets a new one),
// the components, index and tint (as bits), the rendered transfer and the
// serial of the colour writer parameters. Equal keys make equal values, so
// an unchanged colour costs a comparison, not a new value. A pattern
// colour has no key (whether its pattern is a resource yet can change):
// it is always made again.
struct PDFColorKey {
  const void* space;
  uint32_t spaceId;
  uint32_t components[4];
  int32_t index;
  uint32_t tint;
  int32_t transferId;
  const TransferTables* tables;
  uint32_t paramsSerial;
  int32_t valid;  // 0: no key
};
void ReadPDFColorKey(const PDFPaintOperands* paint, PDFColorKey* out);
// Whether the key is valid and the mark's colour has it.
bool PDFColorKeyCurrent(const PDFColorKey& key, const PDFPaintOperands* paint);

// The PDF colour value of a mark's colour; limitcheck when memory is short
// or the conversion fails.
PDFColorValue* MakePDFColorValue(PDFDevice* device, const ColorRecord* color);
// Whether the mark's colour is a pattern colour with no pattern resource to
// name (a null pattern; a pattern painted inside its own cell): such a mark
// paints nothing and is not written.
bool PDFColorPaintsNothing(const PDFPaintOperands* paint);
// Null is ignored.
void FreePDFColorValue(PDFColorValue* value);
// Writes the colour (fill or stroke operators) against the previous value
// (null when none): false and nothing written when they are equal, or for
// a pattern colour without a pattern resource.
bool WritePDFColorValue(StreamRecord* s, const PDFColorValue* value, const PDFColorValue* previous, bool fill);
// The same into the device's content stream.
bool WritePDFColor(PDFDevice* device, const PDFColorValue* value, const PDFColorValue* previous, bool fill);
// Marks what the colour needs (its space, tint function, pattern) as used
// by the device; null passes.
void MarkResourceUsedHere(PDFDevice* device, const PDFColorValue* value);
// "/CS3" for a space written by name, else the family's name ("/DeviceGray"
// ...); one shared buffer, valid until the next call.
const char* ColorSpaceNameText(const PDFColorSpaceRecord* record);
