// JPEG (DCT) encoder core: 8-bit lines to sequential Huffman JPEG.
#pragma once
#include <cstdint>

#include "interp/stream/filters/dct_common.h"

// A Huffman table given by the caller: 16 counts, then the values.
struct DCTHuffSpec {
  const int32_t* data;
  int32_t length;
};

// The encoder's parameters as read from the parameter dictionary. Tables that
// are the same object share one entry: quantOf, dcOf and acOf give each
// component's entry.
struct DCTEncodeParams {
  DCTCommonParams common;
  int32_t colors = 0;    // 1..4
  int32_t rows = 0;      // 1..65535
  int32_t columns = 0;   // 1..65535
  double qFactor = 1.0;  // 0..983040
  int32_t hSamples[4] = {1, 1, 1, 1};
  int32_t vSamples[4] = {1, 1, 1, 1};
  int32_t quantCount = 0;  // QuantTables given (zigzag order); 0: built-in
  double quantTables[4][64] = {};
  uint8_t quantOf[4] = {};
  int32_t dcCount = 0, acCount = 0;  // HuffTables given; 0: built-in
  DCTHuffSpec dcTables[4] = {};
  DCTHuffSpec acTables[4] = {};
  uint8_t dcOf[4] = {}, acOf[4] = {};
  const uint8_t* markers = nullptr;  // DCTMarkers (copied at set-up)
  int32_t markersLength = 0;
  bool noAPP14 = false;        // DCTNoAPP14
  int32_t restartInterval = 0; // DCTRestartInterval, 0..65535
  int32_t reserved = 0;        // DCTReserved: only 0
};

// The parameter a set-up error concerns (the extra object of the raise).
enum DCTEncodeKey : int32_t { kDCTKeyNone = 0, kDCTKeyQuantTables = 1, kDCTKeyHuffTables = 2 };

struct DCTHuffEncode {
  uint16_t code[256];
  uint8_t size[256];  // 0: the value has no code
  uint8_t counts[16];
  uint8_t values[162];
  int32_t total;
};

enum DCTEncodeState : int32_t { kEncodeStart = 0, kEncodeCoding = 1, kEncodeFinished = 2, kEncodeFailed = 3 };

// The encoder state: embedded in the filter record.
struct DCTEncoder {
  DCTBlockHolder holder;
  DCTCommonParams params;
  DCTByteSink sink;
  DCTError error;
  int32_t errorKey;
  int32_t state;

  int32_t colors, rows, columns;
  int32_t sofH[4], sofV[4];  // sampling written in SOF
  int32_t h[4], v[4];        // sampling used for coding (1 x 1 for one component)
  int32_t maxH, maxV;
  int32_t compWidth[4], compHeight[4], stride[4];
  int32_t mcusPerRow, mcuRows, mcuRow;
  int32_t lineInGroup, blockRow, linesWritten;
  int32_t transform;  // 0 none, 1 YCbCr, 2 YCCK
  bool blend;         // DCTFlags nonzero: averaged chroma
  bool sof1;
  bool noAPP14;
  int32_t quantOf[4], dcOf[4], acOf[4];
  int32_t quantCount, dcCount, acCount;
  uint8_t rawQuant[4][64], effQuant[4][64];  // zigzag order
  int32_t maxQuant;
  double scale;  // 0.75 for built-in tables, 1.0 for given ones
  int32_t lumaTable, chromaTable, dcPair, acPair;
  int32_t restartInterval, restartCountdown, restartNumber;
  int32_t predictor[4];
  uint64_t bitBuffer;
  int32_t bitCount;
  int32_t outCount;
  uint8_t out[4096];
  DCTHuffEncode dc[4], ac[4];
  // Working block pointers.
  uint8_t* line;  // the caller writes one line of lineLength bytes here
  int32_t lineLength;
  uint8_t* buffer[4];       // one MCU row per component
  uint16_t* blendRows[4];   // vertical sums while blending
  uint8_t* scratch;         // one converted row while blending
  int32_t* scaledRaw[4];    // half quantisers in transform scale, zigzag
  int32_t* scaledEff[4];
  int32_t* scaledRawNatural[4];  // scaledRaw in natural order
  uint64_t* divideEff[4];        // reciprocals of 2 x scaledEff (see Quantise)
  uint8_t* planes;          // the line's first three channels apart, or null
  int32_t planeStride;
  int32_t* convert;         // [component][channel][256] conversion tables
  int32_t* convertSum;      // [component][channel][511] tables of pixel-pair sums
  uint8_t* markers;
  int32_t markersLength;
};

// Checks the parameters and prepares the tables and the working block.
// Answers 0, or -1 with e->error set (code kErrRangeCheck, kErrLimitCheck
// or kErrUndefined) and e->errorKey naming the table parameter concerned.
int32_t DCTEncodeSetup(DCTEncoder* e, const DCTEncodeParams* p, DCTByteSink sink, const DCTMemory* mem);

// Codes the line the caller put at e->line (the headers go out with the
// first one; EOI after the last, when the working block is freed and
// e->line becomes null). Answers 0, or -1 when the encoder failed: then and
// later e->error holds why.
int32_t DCTEncodeLine(DCTEncoder* e);

// The end of the data (FinishWrite): fails with "Premature close before EOI"
// when fewer than Rows lines came. Frees the working block. 0 or -1.
int32_t DCTEncodeFinish(DCTEncoder* e);

// Frees the working block (Close).
void DCTEncodeRelease(DCTEncoder* e);
