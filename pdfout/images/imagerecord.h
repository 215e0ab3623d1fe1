// The image resource that carries an image through the pipeline to its XObject or inline form.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

struct OPIInfo;
struct PDFColorSpaceRecord;
struct SampleBlock;
struct StreamRecord;
struct PDFImageRecord;

// Image flags.
enum : uint32_t {
  kImageInvert = 1u << 0,
  kImageMask = 1u << 1,
  kImageAutoFilter = 1u << 2,
  kImage12Bit = 1u << 3,
  kImageInterpolates = 1u << 4,
  kImageIndexedReduction = 1u << 5,
  kImageCMYKToRGB = 1u << 6,
  kImageInline = 1u << 7,
  kImageUnnamedColorSpace = 1u << 8,  // written without a named colour-space resource
  kImageOnPage = 1u << 9,
};

struct SampleLayout {
  int32_t bytesPerRow;
  int32_t samplesPerRow;
  int32_t rows;
  int32_t components;
  int32_t planes;
  int32_t bitsPerComponent;
  SampleBlock* block;
};

struct ImageBand {
  int32_t bytesPerRow;
  int32_t rows;
  SampleBlock* block;
  ImageBand* next;
};

struct ImageAccumulator {
  uint32_t* shared;  // the reference count and four per-component arrays
  uint32_t* components[4];
};

using ImageStageProc = int32_t (*)(SampleLayout* in, SampleLayout* out, PDFImageRecord* record);

constexpr int32_t kImageStages = 7;

// Kind 4 ("XObject", names "Im").
struct PDFImageRecord {
  PDFResource head;
  PDFColorSpaceRecord* colorSpace;
  StreamRecord* imageStream;
  Matrix bandPlacement;
  Matrix imageToUser;
  Matrix ctm;
  Matrix userToPage;
  Matrix userToDevice;
  Matrix placement;
  const char* filterNames[2];
  int32_t encoding;        // name table index of the encoding filter, -1 for none
  int32_t dctBlockColumns;
  int32_t dct16Rows;
  float dctQFactor;
  int32_t components;
  PSObject filterParams;
  int32_t filterCount;
  int32_t outputRows;      // the sum over joined bands
  int32_t outputWidth;
  int32_t rowsSoFar;
  int32_t bits;
  int32_t ccittK;          // -1 when absent
  int32_t rowCounters[2];
  int32_t downsampleType;
  ImageBand* bands;
  ImageBand* lastBand;     // the tail of bands, so that a band joins without a walk
  ImageAccumulator accumulators[2];
  uint32_t flags;
  OPIInfo* opi;
  uint32_t xResampling;
  uint32_t yResampling;
  int32_t stageCount;
  SampleLayout layouts[kImageStages];
  SampleLayout outputTemplate;
  ImageStageProc stages[kImageStages];
  int32_t relation;
  float* decode;
  int32_t renderingIntent;  // 0 none, 1 AbsoluteColorimetric, 2 RelativeColorimetric, 3 Saturation, 4 Perceptual
};
