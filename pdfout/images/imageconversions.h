// Conversions of an image's finished samples: Indexed reduction, CMYK to RGB, and the colour space a stage leaves.
#pragma once
#include <cstdint>

struct PDFImageRecord;

// An image of at most 256 colours becomes Indexed with 8-bit indices; 1
// when reduced, 0 when it stays as it is.
int32_t ReduceToIndexed(PDFImageRecord* record);
// A DeviceCMYK image (or the palette of an Indexed one over DeviceCMYK)
// becomes DeviceRGB; 1 when converted.
int32_t ConvertCMYKImageToRGB(PDFImageRecord* record);
// After an Indexed expansion: the colour space without its palette; after a
// Separation conversion: without colorant and tint transform.
void DropExpandedIndexed(PDFImageRecord* record);
void DropConvertedSeparation(PDFImageRecord* record);
