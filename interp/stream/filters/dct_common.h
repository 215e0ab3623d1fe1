// JPEG (DCT) codec: what the decoder and the encoder share.
#pragma once
#include <cstdint>

// --- Errors -------------------------------------------------------------------
// A failed codec call leaves a code and a message in its DCTError. The code is
// kDCTErrorName (raise the filter package's DCT error name) or one of the
// internal codes of interp/errors.h (kErrRangeCheck, kErrLimitCheck,
// kErrIOError...). An empty text means the failure has no message of its own
// (a failed source or target: the file operator's ioerror is enough).
constexpr int32_t kDCTErrorName = 1;

struct DCTError {
  int32_t code;
  char text[160];
};

// --- Parameters read by both filters ------------------------------------------
constexpr int32_t kColorTransformUnset = 16383;
// DCTFlags value that asks for a restart marker before the first MCU.
constexpr int32_t kDCTFlagsRestartFirst = 0x4000;

struct DCTCommonParams {
  int32_t colorTransform = kColorTransformUnset;  // 0..16383
  int32_t dctFlags = 0;                           // 0..65535
  int32_t dctExtended = 0;                        // 0..2
  int32_t dctStrict = 0;                          // 0..1
};

// Answers 0, or -1 with a rangecheck in err when a value is out of range.
int32_t CheckDCTCommonParams(const DCTCommonParams* p, DCTError* err);

// --- Byte source, byte sink, working memory -----------------------------------
// getByte answers the next byte (0..255), or -1 at the end or on an error of
// the source. On well-formed data the decoder reads nothing beyond EOI.
// window, when given, answers how many bytes can be read at once without
// refilling (0 or more) and sets *bytes to them; take then reads n of them.
// The decoder reads the same bytes either way.
struct DCTByteSource {
  int32_t (*getByte)(void* user);
  void* user;
  int32_t (*window)(void* user, const uint8_t** bytes) = nullptr;
  void (*take)(void* user, int32_t n) = nullptr;
};

// write answers n, or -1 when the target failed. status answers 0 when the
// target can take data, 1 at its end of file, -1 when it is in error.
struct DCTByteSink {
  int32_t (*write)(void* user, const uint8_t* data, int32_t n);
  int32_t (*status)(void* user);
  void* user;
};

// The "Filter:DCT" memory client: alloc answers null when refused.
struct DCTMemory {
  void* (*alloc)(void* user, uint32_t bytes);
  void (*free)(void* user, void* block);
  void* user;
};

// The head of both codec records: the working block and how to move it.
// The block's first word points back to this holder; shift adds delta to
// every pointer the codec keeps into the block. callerPointers name pointers
// held outside the record (the stream's cursor and buffer start, which point
// into the line buffer); they are moved as well.
struct DCTBlockHolder {
  DCTMemory memory;
  uint8_t* block;
  uint32_t blockSize;
  void (*shift)(DCTBlockHolder* h, intptr_t delta);
  uint8_t** callerPointers[2];
};

// Allocates the working block (its first word set to h); null when refused.
uint8_t* AllocDCTBlock(DCTBlockHolder* h, uint32_t bytes);
void FreeDCTBlock(DCTBlockHolder* h);

// The relocation procedure of the "Filter:DCT" memory client, called as the
// callback allocator's adapter calls it: request 1 (may the block move?)
// answers 0; request 2 moves the block of size bytes from oldBlock to
// newBlock and adjusts every pointer into it; requests 5 to 7 answer 0; any
// other request is a fatal system error.
int32_t DCTRelocate(int32_t request, void* oldBlock, uint32_t size, void* newBlock, void* userData);

// --- Tables -------------------------------------------------------------------
// Natural (row-major) position of each zigzag index.
extern const uint8_t kDCTNatural[64];

// Built-in quantisation tables, natural order: luma L1 and L2 (large images),
// chroma C1 and C2, subsampled chroma C3 and C4.
enum DCTBuiltinQuant : int32_t { kQuantL1 = 0, kQuantL2, kQuantC1, kQuantC2, kQuantC3, kQuantC4, kBuiltinQuantCount };
extern const uint8_t kDCTBuiltinQuant[kBuiltinQuantCount][64];
// Floor tables (natural order): the 0.75 reduction never goes below them.
extern const uint8_t kDCTLumaFloor[64];
extern const uint8_t kDCTChromaFloor[64];

// Built-in Huffman tables: 16 counts, then the values. DC tables code
// categories 0..11; AC tables 4..9 code all 162 symbols, 0..3 fewer.
constexpr int32_t kBuiltinDCCount = 8;
constexpr int32_t kBuiltinACCount = 10;
extern const uint8_t kDCTBuiltinDC[kBuiltinDCCount][28];
extern const uint8_t kDCTBuiltinAC[kBuiltinACCount][178];

// The largest quantiser of the built-in tables at a quality factor.
int32_t DCTMaxQuantiser(double qFactor);
// Raw entry of a built-in table at zigzag index k.
int32_t DCTBuiltinRawEntry(int32_t table, int32_t k, double qFactor, int32_t maxQuant);
// Effective entry from the raw one: reduced by scale above the floor entry.
int32_t DCTEffectiveEntry(int32_t raw, int32_t k, double scale, bool chroma);

// Code assignment (T.81 Annex C) from 16 counts: fills codes and sizes, in
// value order, for as many values as the counts add up to. Answers false when the counts over-commit the code
// space (the all-ones code of some length would be used).
bool DCTHuffmanCodes(const uint8_t counts[16], uint16_t* codes, uint8_t* sizes);

// The argument type of the messages' %ld conversions.
inline long DCTArg(int64_t v) { return static_cast<long>(v); }

// Formats a message into err (snprintf rules) and sets its code.
void SetDCTError(DCTError* err, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
