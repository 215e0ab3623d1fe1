// Downsampling, output depth and compression filter of an image, chosen from the job's image options.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct PDFImageRecord;

// What the choice needs of the band: its source rows (one pointer, or one per plane).
struct ImageBandSource {
  int32_t rows;
  int32_t bytesPerRow;
  int32_t components;
  bool interleaved;
  const uint8_t* const* planes;
};

// n of the class choice: 1 for masks and Separations converted by function,
// else the colour space's component count (its base's for Indexed).
int32_t ImageClassComponents(const PDFImageRecord* record);

bool ImageIsDownsampled(const PDFImageRecord* record);
void NoDownsampling(PDFImageRecord* record);
void ChooseDownsampling(PDFImageRecord* record, const PSObject& params, const Matrix& imageMatrix);
void ChooseImageDepth(PDFImageRecord* record, const PSObject& params);
// The earlier record continues into this one (null when none): its automatic choice is taken over.
void ChooseImageFilter(PDFImageRecord* record, const ImageBandSource& band, const PSObject& params,
                       const PDFImageRecord* continued);
int32_t ChooseAutoFilter(PDFImageRecord* record, const ImageBandSource& band, const PSObject& params,
                         const PDFImageRecord* continued);
int32_t InheritAutoFilter(PDFImageRecord* record, const PDFImageRecord* continued);
// Whether 8-bit samples look continuous-tone (photographs rather than line art).
int32_t LooksContinuousTone(int32_t rows, int32_t rowBytes, int32_t components, bool interleaved,
                            const uint8_t* const* data);
// FlateEncode when UseFlateForStreams, else LZWEncode.
int32_t DefaultImageEncoding();
// The decoding name of an encoding's name-table index ("FlateDecode" ...), null for -1.
const char* ImageDecodeFilterName(int32_t encoding);
// The filter names and count after the choice.
void SetImageFilterNames(PDFImageRecord* record);
