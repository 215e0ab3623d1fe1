// PDF colour-space records: the PDF colour space of a colour or an image, kept as resources of kind 8.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

// Families.
enum : int32_t {
  kFamilyPattern = 1,
  kFamilyDeviceGray = 2,
  kFamilyDeviceRGB = 3,
  kFamilyDeviceCMYK = 4,
  kFamilyLab = 5,
  kFamilyCalGray = 6,
  kFamilyCalRGB = 7,
  kFamilyCalCMYK = 8,
};

// Flags.
enum : uint32_t {
  kColorSpacePattern = 1u << 0,          // a Pattern space (level 1.2 or later)
  kColorSpaceIndexed = 1u << 1,
  kColorSpaceSeparation = 1u << 2,       // written as Separation with a tint function
  kColorSpaceToAlternate = 1u << 3,      // a Separation converted to its alternate (below 1.2)
  kColorSpaceIndexedGray = 1u << 4,      // Indexed over DeviceGray or CalGray
  kColorSpaceIndexedLarge = 1u << 5,     // hival above 255
  kColorSpaceStaysIndexed = 1u << 6,
  kColorSpaceTransfers = 1u << 7,        // transfer functions are applied to colours
  kColorSpaceKeepsIndexed = 1u << 8,
  kColorSpaceInvisible = 1u << 9,        // Separation "None" below 1.2
};

struct PDFColorSpaceRecord;
struct PDFColorValue;

// Kind 8 ("ColorSpace", names "CS"); the four device records have the same
// layout but are no resources.
struct PDFColorSpaceRecord {
  PDFResource head;
  PDFResource* tintFunction;  // Separation at 1.2: the function resource of the tint transform
  int32_t family;
  int32_t idCount;
  int32_t ids[8];             // ring of the PostScript colour-space ids mapping here
  uint8_t components;         // of the space (of the base for Indexed; 0 for Pattern)
  uint16_t hival;
  uint8_t* palette;           // (hival + 1) x components bytes
  char* colorant;             // Separation: owned, NUL-terminated
  PSObject tintTransform;
  PSObject* tintTransformRef; // null when none is kept
  uint16_t tintSampleCount;   // 257 when sampled
  float* tintSamples;         // components x 257
  float whitePoint[3];
  float blackPoint[3];
  float gamma[3];
  float matrix[9];            // CalRGB Matrix; Lab: the first four hold the Range
  int32_t (*colorConverter)(const void* colour, float* out);
  void (*sampleConverter)(const void* colour, int32_t count, const uint8_t* in, uint8_t* out);
  uint32_t flags;
  PDFColorSpaceRecord* previous;
  PDFColorSpaceRecord* next;
};

// The family's name as written ("/DeviceGray" ...); "" for Pattern.
const char* ColorSpaceFamilyText(const PDFColorSpaceRecord* record);
