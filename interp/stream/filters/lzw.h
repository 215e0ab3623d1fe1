// LZW filters and the TIFF and PNG predictors.
#pragma once
#include <cstdint>

#include "interp/stream/filters/framework.h"

// --- predictors ----------------------------------------------------------------------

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

// --- LZW -----------------------------------------------------------------------------------

struct LZWParams {
  int32_t earlyChange;  // 0 or 1
  int32_t keepFullTable;
  int32_t predictor;    // 1 or 2
  int32_t bitsPerComponent;
  int32_t colors;
  int32_t columns;
  const uint8_t* initialTable;  // preset code table, or null
  int32_t initialTableLength;
};
void DefaultLZWParams(LZWParams* p);
// 0 when the parameters are acceptable, else the internal error code
// (kErrRangeCheck).
int32_t CheckLZWParams(const LZWParams* p);

// Null when memory is exhausted or the parameters are not acceptable.
StreamRecord* OpenLZWDecode(const FilterLink& source, const LZWParams* params);
StreamRecord* OpenLZWEncode(const FilterLink& target, const LZWParams* params);
