// JPEG (DCT) coding: what the decoder and the encoder share.
#pragma once
#include <cstdint>

#include "codecs/error.h"
#include "codecs/io.h"

namespace codecs {

// --- Parameters read by both coders -------------------------------------------
constexpr int32_t kColorTransformUnset = 16383;
// DCTFlags value that asks for a restart marker before the first MCU.
constexpr int32_t kDCTFlagsRestartFirst = 0x4000;

struct DCTCommonParams {
  int32_t colorTransform = kColorTransformUnset;  // 0..16383
  int32_t dctFlags = 0;                           // 0..65535
  int32_t dctExtended = 0;                        // 0..2
  int32_t dctStrict = 0;                          // 0..1
};

bool DCTCommonParamsInRange(const DCTCommonParams& p);

// --- Markers ------------------------------------------------------------------
// The second byte of each JPEG marker either coder reads or writes.
enum DCTMarker : int32_t {
  kSOF0 = 0xC0,
  kSOF1 = 0xC1,
  kDHT = 0xC4,
  kRST0 = 0xD0,
  kRST7 = 0xD7,
  kSOI = 0xD8,
  kEOI = 0xD9,
  kSOS = 0xDA,
  kDQT = 0xDB,
  kDRI = 0xDD,
  kAPP0 = 0xE0,
  kAPP14 = 0xEE,
  kAPP15 = 0xEF,
  kCOM = 0xFE,
};

// --- Working block ------------------------------------------------------------
// Each coder keeps its working memory in one block. A caller whose memory
// moves blocks copies the block and tells the coder (BlockMoved), which then
// adjusts every pointer it keeps into it.
struct DCTWorkBlock {
  Allocator* memory;
  uint8_t* bytes;
  uint32_t size;
};

// Allocates the (zeroed) working block in place of the one held; null when refused.
uint8_t* AllocDCTBlock(DCTWorkBlock* b, uint32_t bytes);
void FreeDCTBlock(DCTWorkBlock* b);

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

// a / b rounded up, for positive a and b (sizes in samples, blocks and MCUs).
inline int32_t DCTCeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// n rounded up to a multiple of 8: the offsets of the parts of a working block.
inline uint32_t DCTAlign8(uint64_t n) { return static_cast<uint32_t>((n + 7) & ~uint64_t{7}); }

// Adds delta to a pointer into a moved block (null stays null).
template <class T>
inline void ShiftDCTPointer(T*& p, intptr_t delta) {
  if (p) p = reinterpret_cast<T*>(reinterpret_cast<intptr_t>(p) + delta);
}

}  // namespace codecs
