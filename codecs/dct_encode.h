// JPEG (DCT) encoding: 8-bit lines to sequential Huffman JPEG.
#pragma once
#include <cstdint>

#include "codecs/coder.h"
#include "codecs/dct_common.h"

namespace codecs {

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

// The encoder's state.
struct DCTEncodeRecord {
  DCTWorkBlock block;
  DCTCommonParams params;
  ByteSink* sink;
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

// Set-up failures are kRange (a parameter, with errorKey() naming the table
// parameter concerned), kLimit (the working block refused); later ones kIO
// (the sink failed, or bytes came after the last line) or kData (the
// encoder's own limits, the sink at its end, a close before the last line).
class DCTEncoder final : public StreamEncoder {
 public:
  DCTEncoder(ByteSink* sink, const DCTEncodeParams& params, Allocator* memory = nullptr);
  ~DCTEncoder() override;
  DCTEncoder(const DCTEncoder&) = delete;
  DCTEncoder& operator=(const DCTEncoder&) = delete;
  // The set-up succeeded (else error() tells why).
  bool started() const { return started_; }
  int32_t errorKey() const { return e_.errorKey; }

  // Where the caller puts the next line (lineLength() bytes, pixel after
  // pixel); null once the last line was coded.
  uint8_t* line() const { return e_.line; }
  int32_t lineLength() const { return e_.lineLength; }
  // Codes the line put at line(): the headers go out with the first one,
  // EOI after the last (when the working block is freed).
  bool EncodeLine();
  // Bytes gathered into lines.
  bool Write(const uint8_t* bytes, size_t n) override;
  // Fails with "Premature close before EOI" when fewer than Rows lines came.
  // Frees the working block.
  bool Finish() override;

  // The working block (null once freed) and its size.
  uint8_t* block() const { return e_.block.bytes; }
  uint32_t blockSize() const { return e_.block.size; }
  // The block's bytes now lie at newBlock: every pointer into it follows.
  void BlockMoved(uint8_t* newBlock);
  // Frees the working block at once.
  void Release();
  // The coder's state, for inspection.
  const DCTEncodeRecord& record() const { return e_; }

 private:
  DCTEncodeRecord e_;
  bool started_ = false;
  int32_t lineFill_ = 0;
};

}  // namespace codecs
