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
  kColorSpaceSeparation = 1u << 2,       // written as Separation with a tint function (in BX/EX below 1.2)
  kColorSpaceToAlternate = 1u << 3,      // a Separation converted to its alternate ("None" below 1.2)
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

struct ColorRecord;
struct GCState;
struct PDFDevice;
struct VMEvent;

// The default CIE values of records made here.
extern const float kDefaultWhitePoint[3];
extern const float kDefaultCalRGBMatrix[9];
extern const float kDefaultLabRange[4];
constexpr float kDefaultGamma = 1.8f;

// The record of the current colour; keepsIndexed: images 1, colours whether
// the level is above 1.15. limitcheck for a strategy of -1 or short memory;
// errors of sampled procedures pass on.
PDFColorSpaceRecord* ColorSpaceRecordOfCurrent(PDFColorSpaceRecord** out, int32_t keepsIndexed);
PDFColorSpaceRecord* MakePDFColorSpaceRecord(const ColorRecord* colour, PDFColorSpaceRecord** out, int32_t keepsIndexed);
// The plain converter: the component count (0 for a coloured pattern, -1 on
// failure) and the components.
int32_t PDFColorComponents(const ColorRecord* colour, float* out);
// The same for the current colour, through the transfer tables when they apply.
int32_t CurrentPDFColorComponents(float* out);
// The components of a colour as the record writes them: its colour
// converter, then the transfer tables when its flag says so.
int32_t ConvertPDFColor(const PDFColorSpaceRecord* record, const ColorRecord* colour, float* out);
// The same for the current colour.
int32_t ConvertCurrentColor(const PDFColorSpaceRecord* record, float* out);
// Whether a written colour value is what the current colour would give.
bool ColorValueMatchesCurrent(const PDFColorValue* value);
// The first other record of the cache equal to this one (it takes the new
// record's first id; the new one is freed with freeNew), else the record.
PDFColorSpaceRecord* FindEqualPDFColorSpace(PDFColorSpaceRecord* record, int32_t freeNew);
// A new record with every field copied and an empty id ring.
PDFColorSpaceRecord* CopyPDFColorSpaceRecord(const PDFColorSpaceRecord* record);
// Whether the record is written by name (a resource) rather than implicitly.
bool ColorSpaceWrittenByName(const PDFColorSpaceRecord* record);
// The static device records (families 2, 3, 4 and 1).
const PDFColorSpaceRecord* StaticColorSpaceRecord(int32_t family);

// 0, or 1 AbsoluteColorimetric, 2 RelativeColorimetric, 3 Saturation, 4 Perceptual.
void ImageRenderingIntent(int32_t* out);
// The intent's name; a null object for 0.
PSObject RenderingIntentName(int32_t code);

// Kind procedures.
void FreePDFColorSpaceRecord(PDFResource* r);
void RestorePDFColorSpace(PDFResource* r, const VMEvent* event);
void UsePDFColorSpace(PDFResource* r, PDFDevice* device);
void CollectPDFColorSpace(PDFResource* r, PDFMarkProc mark, GCState* state);
// Job end: the cache is empty (its records go with the pools).
void ResetPDFColorSpaceCache();

// Matrix and decode tests (tolerance 0.001).
bool IsIdentityMatrixN(int32_t n, const float* m);
void MultiplyMatrixN(int32_t n, const float* a, const float* b, float* out);
bool AllNearOne(int32_t n, const float* v);
bool RangesEqual(int32_t n, const float* a, const float* b);
bool FitGamma(int32_t n, const float* xs, const float* ys, float* out);
bool IsLabDecodeABC(int32_t i, int32_t n, const float* xs, const float* ys);
bool IsLabDecodeLMN(int32_t n, const float* xs, const float* ys, float white);
bool IsLabRangeL(const float* range);
bool IsLabMatrixABC(const float* m);
