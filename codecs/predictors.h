// Predictors of the LZW and Flate coders: TIFF horizontal differencing and the PNG row filters.
#pragma once
#include <cstdint>

#include "codecs/io.h"

namespace codecs {

// TIFF horizontal differencing over rows of packed samples; the position in
// the row carries over from one buffer to the next.
struct TIFFPredictor {
  int32_t colors;
  int32_t bitsPerComponent;  // 1, 2, 4 or 8
  int32_t rowBytes;
  int32_t samplesPerRow;
  int32_t position;  // byte within the row
  int32_t sample;    // first sample of that byte
  int32_t colour;    // colour of that sample
  uint32_t* accumulators;  // one per colour
};

// Applies the TIFF predictor in place (encode: sample minus the one before).
void TIFFPredictorRun(uint8_t* data, int32_t length, TIFFPredictor* p, bool encode);
// Row sizes of a predictor: bytes and samples of a row; false when they do not fit.
bool PredictorRow(int32_t colors, int32_t bpc, int32_t columns, int32_t* rowBytes, int32_t* samples);
// A TIFF predictor at the start of a row, with one accumulator per colour.
void TIFFSetup(TIFFPredictor* t, int32_t colors, int32_t bpc, int32_t rowBytes, int32_t samples,
               uint32_t* accumulators);

struct PredictorParams {
  int32_t predictor = 1;         // 1 none, 2 TIFF, 10 to 15 PNG
  int32_t bitsPerComponent = 8;  // power of two, 1 to 16
  int32_t colors = 1;            // 1 to 16384
  int32_t columns = 1;           // 1 to 62000
};

// The predictor of a Flate coder: nothing (1), TIFF (2) or PNG rows (10 to
// 15; encoding tags every row with the predictor's type, 15 with Sub).
class RowPredictor {
 public:
  RowPredictor() = default;
  RowPredictor(const RowPredictor&) = delete;
  RowPredictor& operator=(const RowPredictor&) = delete;
  ~RowPredictor() { Release(); }

  // False when the predictor is not supported (3 to 9, 16 and more; 2 with
  // 16 bits), a parameter is out of range or the working block cannot be
  // had. bufferSize bounds the bytes of one Run.
  bool Setup(bool encode, const PredictorParams& params, int32_t bufferSize, Allocator* memory);
  // Runs the predictor over *length bytes at *data: in place, or for PNG
  // encoding into the predictor's output (then *data points there; it holds
  // bufferSize + bufferSize / rowBytes + 2 bytes). False for a bad PNG row
  // tag; *length then counts the bytes made before it.
  bool Run(uint8_t** data, int32_t* length);
  void Release();

 private:
  int32_t PNGPrediction(int32_t i) const;
  void PNGRowDone();

  Allocator* memory_ = nullptr;
  uint8_t* block_ = nullptr;
  bool encode_ = false;
  int32_t predictor_ = 1;
  int32_t bytesPerPixel_ = 0;
  int32_t rowBytes_ = 0;
  int32_t position_ = 0;  // byte within the row
  int32_t type_ = -1;     // PNG type of the current row, -1 before its tag
  uint8_t* output_ = nullptr;   // PNG encoding's output
  uint8_t* prior_ = nullptr;    // the row above (PNG)
  uint8_t* current_ = nullptr;  // this row (PNG)
  TIFFPredictor tiff_ = {};
};

}  // namespace codecs
