// Predictors of the LZW and Flate filters: TIFF horizontal differencing and the PNG row filters.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"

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
  int32_t predictor;         // 1, 2, 10 to 15
  int32_t bitsPerComponent;  // power of two, 1 to 16
  int32_t colors;
  int32_t columns;
};
void DefaultPredictorParams(PredictorParams* p);

// The Flate filters' predictor record (one block of the filter).
struct FlatePredictor {
  int32_t encode;
  int32_t predictor;
  int32_t bytesPerPixel;
  int32_t rowBytes;
  int32_t position;  // byte within the row
  int32_t type;      // PNG type of the current row, -1 before its tag
  uint8_t* output;   // PNG encoding's output
  uint8_t* prior;    // the row above (PNG)
  uint8_t* current;  // this row (PNG)
  TIFFPredictor tiff;
};

// The record for the parameters, or null when the predictor is not
// supported (3 to 9, 16 and more; 2 with 16 bits), a parameter is out of
// range or the block cannot be had. bufferSize bounds one PredictorRun.
FlatePredictor* PredictorSetup(StreamRecord* s, bool encode, const PredictorParams* params, int32_t bufferSize);
// Runs the predictor over *length bytes at *data: in place, or for PNG
// encoding into the record's output (then *data points there). -1 for a bad
// PNG row tag; *length then counts the bytes made before it.
int32_t PredictorRun(uint8_t** data, int32_t* length, FlatePredictor* p);
