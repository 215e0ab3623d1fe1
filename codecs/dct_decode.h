// JPEG (DCT) decoding: sequential Huffman JPEG to 8-bit lines.
#pragma once
#include <cstdint>

#include "codecs/coder.h"
#include "codecs/dct_common.h"

namespace codecs {

// Huffman decoding table.
struct DCTHuffDecode {
  uint8_t values[256];
  int32_t maxCode[17];    // largest code of each length 1..16, -1 when none
  int32_t valueIndex[17]; // index into values = code + valueIndex[length]
  uint16_t lookup[512];   // by the next 9 bits: length << 8 | value, 0 when longer
};

struct DCTFrameComponent {
  int32_t id;
  int32_t h, v;     // sampling factors
  int32_t table;    // quantisation table number
};

struct DCTScanComponent {
  int32_t frameIndex;
  int32_t dcTable, acTable;
  int32_t h, v;             // sampling of the frame component
  int32_t blocksH, blocksV; // blocks per MCU (1 and 1 in a one-component scan)
  int32_t stride;           // bytes per buffer row
  int32_t bufferRows;       // sample rows in the buffer
  int32_t rowBase;          // first component row held in the buffer
  int32_t predictor;        // DC predictor (16-bit)
  uint8_t* buffer;          // one MCU row of samples (working block)
  uint8_t* expanded;        // a horizontally upsampled row (working block), or null
  int32_t* dequant;         // dequantisation table in IDCT scale (working block)
};

// Fill states.
enum DCTDecodeState : int32_t {
  kDecodeStart = 0,
  kDecodeMarkers = 1,
  kDecodeEnded = 2,
  kDecodeFailed = 3,
  kDecodeRow = 4,
  kDecodeLines = 5,
};

// The decoder's state.
struct DCTDecodeRecord {
  DCTWorkBlock block;
  DCTCommonParams params;
  ByteSource* source;
  int32_t fillState;

  // Markers seen.
  bool seenSOI, seenFrame, seenDQT, seenDHT;
  bool extended;        // DCTExtended or SOF1
  bool scanActive;      // a scan's lines are being delivered
  // Frame.
  int32_t precision, height, width, compCount;
  DCTFrameComponent comps[4];
  int32_t maxH, maxV;
  // Scan.
  int32_t scanCount;
  DCTScanComponent scan[4];
  int32_t mcusPerRow;     // MCUs (blocks, for one component) per row
  int32_t rowsTotal;      // MCU rows of the scan
  int32_t rowsDecoded;
  int32_t restartInterval, restartCountdown, nextRestart;
  int32_t transform;      // resolved colour transform: 0, 1 (YCbCr), 2 (YCCK)
  int32_t lineLength, linesDelivered;
  int64_t blockCount;
  // Tables.
  uint16_t quant[4][64];  // as read, zigzag order
  uint8_t quantDefined;   // bit per table number
  DCTHuffDecode dc[4], ac[4];
  // APP14 colour-transform segment.
  bool app14Seen;
  int32_t app14Version, app14Flags0, app14Flags1, app14Transform;
  // Entropy bits and the marker that ended them.
  uint64_t bitBuffer;
  int32_t bitCount;
  int32_t pendingMarker;  // marker code met in entropy data, -1 none
  bool sourceEnded;
  // Working block pointers.
  uint8_t* line;          // the output line (eight bytes of room before it)
  int16_t* crTable;       // {R, G} offsets by Cr, when transforming
  int16_t* cbTable;       // {B, G} offsets by Cb
  bool vectorColour;      // the vector colour conversion gives the tables' offsets
  int32_t* dequant[4];
  // By the next 9 bits, for each AC table: a whole coefficient (code and
  // magnitude bits) or the end of block, 0 when longer (see DecodeBlock).
  int32_t* fastAC[4];
};

// A decoder's failures are kData with a message (a parameter out of range
// is kRange without one); on well-formed data it reads nothing beyond EOI.
class DCTDecoder final : public StreamDecoder {
 public:
  DCTDecoder(ByteSource* source, const DCTCommonParams& params = {}, Allocator* memory = nullptr);
  ~DCTDecoder() override;
  DCTDecoder(const DCTDecoder&) = delete;
  DCTDecoder& operator=(const DCTDecoder&) = delete;

  // Decodes the next line: answers its length and sets *line (the byte
  // before *line may be overwritten by the caller); 0 at the end of the data
  // (EOI); -1 when decoding failed (and at every later call).
  int32_t ReadLine(const uint8_t** line);
  // Lines as bytes; a line that does not fit in out goes on in the next call.
  size_t Read(uint8_t* out, size_t n) override;

  // The frame, once its first line was read: samples per line and lines,
  // samples per pixel of the current scan.
  int32_t width() const { return d_.width; }
  int32_t height() const { return d_.height; }
  int32_t lineLength() const { return d_.lineLength; }
  bool vectorColour() const { return d_.vectorColour; }

  // The working block (null between scans) and its size.
  uint8_t* block() const { return d_.block.bytes; }
  uint32_t blockSize() const { return d_.block.size; }
  // The block's bytes now lie at newBlock: every pointer into it follows.
  void BlockMoved(uint8_t* newBlock);
  // Frees the working block at once.
  void Release();
  // The coder's state, for inspection.
  const DCTDecodeRecord& record() const { return d_; }

 private:
  DCTDecodeRecord d_;
  const uint8_t* lineAt_ = nullptr;  // Read's line
  int32_t lineLeft_ = 0;
};

}  // namespace codecs
