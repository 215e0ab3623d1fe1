// The image operators: image, imagemask and colorimage in both forms, the image record and sample description handed to the PDF output, and the driver that delivers strips in chunks of rows.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/graphics/colorspace.h"

struct GState;
struct ImageRecord;
struct TransferTables;

constexpr int32_t kMaxImageBytesPerRow = 32000;
constexpr int32_t kMaxImageStripRows = 8192;
constexpr int32_t kImageChunkBytes = 32768;
constexpr int32_t kMaxImageSources = 4;

// Bits of ImageSamples::flags.
constexpr uint32_t kImageInterleaved = 0x1;  // one source, several components
constexpr uint32_t kImageInterpolate = 0x2;
constexpr uint32_t kImageContinuation = 0x4;  // a strip after the first
constexpr uint32_t kImageMoreRows = 0x8;      // more rows follow this chunk
constexpr uint32_t kImageDeviceSpace = 0x40;  // DeviceCMYK or a device colorant

// The rows of the current chunk and how to read them.
struct ImageSamples {
  uint8_t* rows[kMaxImageSources];  // one buffer per source
  int32_t sources;
  const float* decode;              // two per component (dictionary form), else null
  int32_t components;
  uint16_t serial;
  int32_t bytesPerRow;  // per source
  int32_t chunkRows;
  int32_t width;
  int32_t overlapRows;
  uint8_t bits;
  uint32_t flags;
  int32_t sourceBytes[kMaxImageSources];  // bytes of each buffer in this chunk
  int32_t spaceKind;
  CIEParams cie;
};

// Colour of one sample value as four bytes (to-device: the device's colour).
using ImageColorFunction = void (*)(int32_t sample, uint8_t* destination, const ImageRecord* image, int32_t toDevice);

struct ImageRecord {
  const Matrix* deviceToImage;
  uint16_t firstColumn;
  int32_t width;  // 32 bits: a 1-bit image may be 256000 samples wide
  uint16_t chunkFirstRow;
  uint16_t chunkEndRow;
  float reserved;
  int32_t chunkFirstRowWord;
  uint8_t maskFlag;
  uint8_t polarity;  // a mask paints its 1 bits
  uint16_t value;
  const TransferTables* transferTables;
  ImageSamples* samples;
  const void* colorRendering;
  ImageColorFunction colorFunction;
  const GState* gstate;
};

void ImageOperator();
void ImageMaskOperator();
void ColorImageOperator();

// The per-sample colour functions of Indexed and Separation spaces.
void SeparationSampleColor(int32_t sample, uint8_t* destination, const ImageRecord* image, int32_t toDevice);
void IndexedSampleColor(int32_t sample, uint8_t* destination, const ImageRecord* image, int32_t toDevice);
// Components to four bytes by the space's kind.
void ColorToBytes(int32_t kind, const float* components, uint8_t* destination);

// Bytes per row for a width, bits and components (64-bit arithmetic); -1
// beyond kMaxImageBytesPerRow.
int32_t ImageBytesPerRow(int32_t width, int32_t bits, int32_t components);
