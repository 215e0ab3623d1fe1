// JPEG (DCT) encoding: tables, headers, colour, forward DCT, coding.
#include "codecs/dct_encode.h"

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/dct_simd.h"

namespace codecs {

// Forward transform constants, 16.16 fixed point.
constexpr int32_t kF4 = 46336;     // cos(pi/4)
constexpr int32_t kF6 = 25080;     // 0.382683433
// This is cos(pi/8) - cos(3 pi/8), 0.9239 - 0.3827, and kF2p6 below is their sum. With kF6 they
// let Forward8 do a rotation in three multiplications instead of four.
constexpr int32_t kF26 = 35464;    // 0.541196100
// The one constant here above 2^16, so the vector code multiplies by kF2p6 - 65536 and adds the
// operand back. A changed constant changes the scalar and vector forms alike, and they have to
// keep giving the same integers.
constexpr int32_t kF2p6 = 85632;   // 1.306562965
// Level shift of the DC term: 128 x 64 samples in 16.16.
constexpr int32_t kDCLevel = 1 << 29;

// s_0 = 1, s_k = sqrt(2) cos(k pi / 16): the transform's output scale.
static const double kAANScale[8] = {
    1.0, 1.3870398453221475, 1.3065629648763766, 1.1758756024193588,
    1.0, 0.7856949583871023, 0.5411961001461971, 0.2758993792829431,
};

// Which samples a partly filled row or column of a block repeats: with e
// valid samples, position i takes sample kEdgeCopy[e][i].
static const uint8_t kEdgeCopy[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 2, 0, 0, 2, 1, 0},
    {0, 1, 2, 3, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 0},
};

// Vertical downsampling of a group of maxV lines to a component's V rows.
// Without blending, row k is line kKeptLine[maxV][V][k]; with blending it is
// (sum of weight x line + add) >> shift.
static const int8_t kKeptLine[5][5][3] = {
    {}, {}, {{}, {0}}, {{}, {1}, {0, 2}}, {{}, {1}, {0, 2}, {0, 1, 3}},
};
// Entry weight[k][j] is the share of line j of the group in output row k. The weights of a row add
// up to 1 << shift, so a flat area keeps its value; the largest sum, 4 x 255 plus the rounding
// term, fits the 16-bit running sums of ConvertLine.
struct BlendRule {
  uint8_t weight[3][4];
  uint8_t add[3];
  uint8_t shift[3];
};
// Indexed [maxV][V] and filled for V below maxV, since a component with V equal to maxV is written
// straight to its buffer. For maxV 3 and V 2, lines of 10, 20 and 30 give (3 x 10 + 20 + 2) >> 2 =
// 13 and (20 + 3 x 30 + 2) >> 2 = 28.
static const BlendRule kBlendRule[5][5] = {
    {},
    {},
    {{}, {{{1, 1}}, {1}, {1}}},
    {{}, {{{1, 2, 1}}, {2}, {2}}, {{{3, 1, 0}, {0, 1, 3}}, {2, 2}, {2, 2}}},
    {{},
     {{{1, 1, 1, 1}}, {2}, {2}},
     {{{1, 1, 0, 0}, {0, 0, 1, 1}}, {1, 1}, {1, 1}},
     {{{1, 0, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}}, {0, 1, 0}, {0, 1, 0}}},
};

// Colour conversion coefficients (16.16): rows Y, Cb, Cr; columns R, G, B.
static const int32_t kRGBToYCC[3][3] = {
    {19595, 38470, 7471},
    {-11059, -21709, 32768},
    {32768, -27439, -5329},
};
// Y gets half a unit for rounding, Cb and Cr the 128 bias and no rounding. The Y coefficients add
// up to 65536 and those of Cb and of Cr to 0, so white gives Y 255 and any grey gives exactly 128
// for both chroma values.
static const int32_t kYCCOffset[3] = {32768, 128 << 16, 128 << 16};

// Leaves by throwing, from however deep in the coding; the constructor and EncodeLine catch the
// Error and turn it into the failed state. The helpers therefore return no status, and code after
// a Fail call may rely on the check having passed.
[[noreturn]] __attribute__((format(printf, 3, 4))) static void Fail(DCTEncodeRecord*, ErrorKind kind,
                                                                    const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Error e = Error::FromList(kind, format, ap);
  va_end(ap);
  throw e;
}

// --- Output -------------------------------------------------------------------

static void FlushOutput(DCTEncodeRecord* e) {
  if (e->outCount == 0) return;
  int32_t n = e->outCount;
  // The count is cleared before the write, so that a failed write drops these bytes instead of
  // leaving them to be sent again by a later flush.
  e->outCount = 0;
  if (!e->sink->Write(e->out, static_cast<size_t>(n))) Fail(e, ErrorKind::kIO, "%s", "");
}

// There is no room check before the store: the buffer is flushed the moment it fills, so on entry
// outCount is below the buffer size. Any other code that adds to out has to keep that invariant.
static inline void PutByte(DCTEncodeRecord* e, uint8_t b) {
  e->out[e->outCount++] = b;
  if (e->outCount == static_cast<int32_t>(sizeof e->out)) FlushOutput(e);
}

// High byte first, as JPEG wants its 16-bit fields. Bits above the low 16 are dropped, so callers
// keep w within 0..65535.
static void PutWord(DCTEncodeRecord* e, int32_t w) {
  PutByte(e, static_cast<uint8_t>(w >> 8));
  PutByte(e, static_cast<uint8_t>(w));
}

// Markers bypass the bit buffer and get no stuffed zero. Inside or after entropy-coded data
// PadBits has to run first, or pending bits would come out behind the marker.
static void PutMarker(DCTEncodeRecord* e, uint8_t m) {
  PutByte(e, 0xFF);
  PutByte(e, m);
}

// Entropy-coded bits, most significant first, 0xFF followed by 0x00.
static inline void PutBits(DCTEncodeRecord* e, uint32_t bits, int32_t n) {
  // Only the low n bits of bits may be set, as higher ones would spoil bits that are already
  // queued. Bits already sent stay above bitCount and are cut off by the cast to a byte, so they
  // need no clearing.
  e->bitBuffer = e->bitBuffer << n | bits;
  e->bitCount += n;
  // Leaves 0 to 7 bits pending, which carry over to the next call and also from one MCU row to the
  // next.
  while (e->bitCount >= 8) {
    e->bitCount -= 8;
    uint8_t b = static_cast<uint8_t>(e->bitBuffer >> e->bitCount);
    PutByte(e, b);
    if (b == 0xFF) PutByte(e, 0);
  }
}

// Fills the last byte with one bits: with 3 bits pending it adds 5 bits of value 31. Going through
// PutBits means that a byte that becomes 0xFF is still followed by its zero. On a byte boundary it
// adds nothing.
static void PadBits(DCTEncodeRecord* e) {
  if (e->bitCount > 0) PutBits(e, (1u << (8 - e->bitCount)) - 1, 8 - e->bitCount);
}

// The code of value followed by n more bits (n below 12), in one go.
static inline void PutCodeAndBits(DCTEncodeRecord* e, const DCTHuffEncode* t, int32_t value, uint32_t bits, int32_t n) {
  int32_t size = t->size[value];
  // BuildHuffEncode leaves size 0 for a symbol missing from the table. Tables given by the caller
  // may omit symbols, which shows only here, when the image first needs one.
  if (size == 0) Fail(e, ErrorKind::kData, "Event with no Huffcode in the spec");
  // For example code 101 of size 3 followed by the two bits 10 goes out as 5 << 2 | 2 = 22 in 5
  // bits.
  PutBits(e, static_cast<uint32_t>(t->code[value]) << n | bits, size + n);
}

static inline void PutCode(DCTEncodeRecord* e, const DCTHuffEncode* t, int32_t value) { PutCodeAndBits(e, t, value, 0, 0); }

// --- Set-up -------------------------------------------------------------------

static void CheckParams(DCTEncodeRecord* e, const DCTEncodeParams* p) {
  // Huffman tables have to be given for both classes or for neither; SetUpHuffman looks at dcCount
  // alone to tell the two cases apart. The table counts are limited to the four destinations a
  // JPEG header can name.
  bool ok = p->colors >= 1 && p->colors <= 4 && p->rows >= 1 && p->rows <= 65535 && p->columns >= 1 &&
            p->columns <= 65535 && p->qFactor >= 0 && p->qFactor <= 983040 && p->restartInterval >= 0 &&
            p->restartInterval <= 65535 && p->reserved == 0 && p->markersLength >= 0 &&
            (p->markersLength == 0 || p->markers) && p->quantCount >= 0 && p->quantCount <= 4 &&
            p->dcCount >= 0 && p->dcCount <= 4 && p->acCount >= 0 && p->acCount <= 4 &&
            (p->dcCount == 0) == (p->acCount == 0);
  // Runs only when the counts above are in range, so c stays within the per-component arrays. The
  // table numbers matter only when tables were given; otherwise DefaultTable picks them.
  for (int32_t c = 0; ok && c < p->colors; ++c) {
    if (p->quantCount && p->quantOf[c] >= p->quantCount) ok = false;
    if (p->dcCount && (p->dcOf[c] >= p->dcCount || p->acOf[c] >= p->acCount)) ok = false;
  }
  if (!ok || !DCTCommonParamsInRange(p->common)) Fail(e, ErrorKind::kRange, "%s", "");
}

// Needs e->colors, and settles the sampling factors, their maxima and the colour transform that
// DefaultTable and the later set-up steps read.
static void SetUpSampling(DCTEncodeRecord* e, const DCTEncodeParams* p) {
  int32_t sum = 0;
  e->maxH = e->maxV = 1;
  for (int32_t c = 0; c < e->colors; ++c) {
    int32_t h = p->hSamples[c], v = p->vSamples[c];
    if (h < 1 || h > 4 || v < 1 || v > 4) Fail(e, ErrorKind::kRange, "Sampling not [1..4]");
    e->sofH[c] = h;
    e->sofV[c] = v;
    sum += h * v;
    if (h > e->maxH) e->maxH = h;
    if (v > e->maxV) e->maxV = v;
  }
  // An interleaved MCU may hold at most 10 blocks: 2x2 luma with two 1x1 chroma components makes
  // 6. A larger sum is accepted only with dctExtended and then has the header written as SOF1
  // instead of SOF0.
  if (sum > 10) {
    if (!e->params.dctExtended) Fail(e, ErrorKind::kRange, "Sum(HSamples * VSamples) > 10 limit");
    e->sof1 = true;
  }
  int32_t t = e->params.colorTransform;
  // Unset means 1 for three colours and 0 otherwise. A requested 1 becomes 2 (YCCK) for four
  // colours and 0 below three.
  if (t == kColorTransformUnset) {
    t = e->colors == 3 ? 1 : 0;
  } else if (t == 1) {
    if (e->colors == 4) t = 2;
    else if (e->colors < 3) t = 0;
  }
  if ((t != 0 && t != 1 && t != 2) || (t == 2 && e->colors != 4))
    Fail(e, ErrorKind::kRange, "Unusable ColorTransform=%ld", ErrorArg(t));
  // From here on transform 1 implies three colours and transform 2 implies four. The conversion
  // code relies on this when it reads three channels of each pixel without checking.
  e->transform = t;
}

// The default table number of a component.
static int32_t DefaultTable(const DCTEncodeRecord* e, int32_t c) {
  // With a transform the two chroma components share table 1, and Y and a fourth component use
  // table 0. Without one, a component sampled below the maximum in either direction counts as
  // chroma.
  if (e->transform) return (c == 1 || c == 2) ? 1 : 0;
  return (e->sofH[c] < e->maxH || e->sofV[c] < e->maxV) ? 1 : 0;
}

// Keeps two views of the table: counts and values in header order for WriteHeaders, and code and
// size indexed by symbol for the coder. If a value is listed twice, the later code is the one
// used.
static void BuildHuffEncode(DCTEncodeRecord* e, DCTHuffEncode* t, const uint8_t counts[16], const uint8_t* values) {
  memset(t, 0, sizeof *t);
  memcpy(t->counts, counts, 16);
  for (int32_t i = 0; i < 16; ++i) t->total += counts[i];
  memcpy(t->values, values, static_cast<size_t>(t->total));
  uint16_t codes[256];
  uint8_t sizes[256];
  if (!DCTHuffmanCodes(counts, codes, sizes)) Fail(e, ErrorKind::kRange, "Over-committed Huffman spec.");
  for (int32_t i = 0; i < t->total; ++i) {
    t->code[values[i]] = codes[i];
    t->size[values[i]] = sizes[i];
  }
}

// A HuffTables entry: 16 counts, then the values they add up to.
static void SetUpGivenHuff(DCTEncodeRecord* e, DCTHuffEncode* t, const DCTHuffSpec* spec, bool isAC) {
  // The 16 counts must be there before they can be read; the values are checked against the length
  // once their number is known. Entries beyond 16 + total are ignored.
  if (spec->length < 16 || !spec->data) Fail(e, ErrorKind::kRange, "%s", "");
  uint8_t counts[16];
  uint8_t values[162];
  int32_t total = 0;
  for (int32_t i = 0; i < 16; ++i) {
    int32_t n = spec->data[i];
    if (n < 0 || n > 255) Fail(e, ErrorKind::kRange, "%s", "");
    counts[i] = static_cast<uint8_t>(n);
    total += n;
  }
  // This check has to come before the copy loop: it bounds total by the size of values and by the
  // entries the caller supplied.
  if (total > (isAC ? 162 : 12) || spec->length < 16 + total) Fail(e, ErrorKind::kRange, "%s", "");
  for (int32_t i = 0; i < total; ++i) {
    int32_t v = spec->data[16 + i];
    if (v < 0 || v > 255) Fail(e, ErrorKind::kRange, "%s", "");
    if (!isAC && v > 11) Fail(e, ErrorKind::kRange, "Unusable DC codeword mag. cat. >= %ld in HuffTables", ErrorArg(12));
    // An AC symbol is run << 4 | size. Size is 1..10, and size 0 is allowed just for 0x00 (end of
    // block) and 0xF0 (sixteen zeros). So 0x3B, with size 11, and 0x30 are both refused.
    if (isAC && ((v & 15) > 10 || ((v & 15) == 0 && v != 0x00 && v != 0xF0)))
      Fail(e, ErrorKind::kRange, "Unusable AC codeword %ld in HuffTables", ErrorArg(v));
    values[i] = static_cast<uint8_t>(v);
  }
  BuildHuffEncode(e, t, counts, values);
}

static void SetUpHuffman(DCTEncodeRecord* e, const DCTEncodeParams* p) {
  if (p->dcCount) {
    // Names the parameter at fault while its tables are being checked. A Fail leaves it set; it is
    // reset once all of them have passed.
    e->errorKey = kDCTKeyHuffTables;
    for (int32_t cls = 0; cls < 2; ++cls) {
      int32_t count = cls ? p->acCount : p->dcCount;
      // Baseline allows two tables per class. More need dctExtended and, like a large sampling
      // sum, switch the header to SOF1.
      if (count > 2) {
        if (!e->params.dctExtended) Fail(e, ErrorKind::kRange, "No. %s HuffTables > 2 JPEG Baseline limit", cls ? "AC" : "DC");
        e->sof1 = true;
      }
    }
    for (int32_t i = 0; i < p->dcCount; ++i) SetUpGivenHuff(e, &e->dc[i], &p->dcTables[i], false);
    for (int32_t i = 0; i < p->acCount; ++i) SetUpGivenHuff(e, &e->ac[i], &p->acTables[i], true);
    e->dcCount = p->dcCount;
    e->acCount = p->acCount;
    for (int32_t c = 0; c < e->colors; ++c) {
      e->dcOf[c] = p->dcOf[c];
      e->acOf[c] = p->acOf[c];
    }
    e->errorKey = kDCTKeyNone;
    return;
  }
  double q = p->qFactor;
  // The built-in tables lie in pairs, the even entry for table 0 and the next for table 1. A
  // smaller factor, meaning finer quantisation, selects a later pair: 1.0 gives 2, and 0.125
  // exactly gives 4.
  e->dcPair = q < 0.125 ? 6 : q < 0.75 ? 4 : q < 1.453125 ? 2 : 0;
  e->acPair = q < 0.03125 ? 8 : e->dcPair;
  // With quantisers from the caller qFactor alone says little about the coefficients, so the AC
  // pair is at least 4: a factor of 1.0 gives DC pair 2 and AC pair 4.
  if (p->quantCount && e->acPair < 4) e->acPair = 4;
  int32_t used = 0;
  for (int32_t c = 0; c < e->colors; ++c) {
    e->dcOf[c] = e->acOf[c] = DefaultTable(e, c);
    used |= 1 << e->dcOf[c];
  }
  // Table 0 is kept even if no component uses it, so that an index is also the table number in the
  // header. Components sampled 2x1 and 1x2 without a transform, for example, both use table 1.
  e->dcCount = e->acCount = (used & 2) ? 2 : 1;
  for (int32_t t = 0; t < e->dcCount; ++t) {
    const uint8_t* dc = kDCTBuiltinDC[e->dcPair + t];
    const uint8_t* ac = kDCTBuiltinAC[e->acPair + t];
    BuildHuffEncode(e, &e->dc[t], dc, dc + 16);
    BuildHuffEncode(e, &e->ac[t], ac, ac + 16);
  }
}

static void SetUpQuant(DCTEncodeRecord* e, const DCTEncodeParams* p) {
  double qf = p->qFactor;
  if (p->quantCount) {
    e->errorKey = kDCTKeyQuantTables;
    e->scale = 1.0;
    e->quantCount = p->quantCount;
    for (int32_t t = 0; t < p->quantCount; ++t) {
      for (int32_t k = 0; k < 64; ++k) {
        // Rounds to nearest and then limits to 1..255, as a quantiser of 0 cannot be divided by
        // and the header has 8-bit entries. An entry of 5 with factor 0.5 gives 3; with factor
        // 0.05 it gives 0, raised to 1.
        double v = std::trunc(qf * p->quantTables[t][k] + 0.5);
        int32_t q = !(v >= 1) ? 1 : v > 255 ? 255 : static_cast<int32_t>(v);
        // With given tables the raw and effective entries are equal, so the threshold test in
        // Candidates passes exactly the coefficients that do not round to zero.
        e->rawQuant[t][k] = e->effQuant[t][k] = static_cast<uint8_t>(q);
      }
    }
    for (int32_t c = 0; c < e->colors; ++c) e->quantOf[c] = p->quantOf[c];
    e->errorKey = kDCTKeyNone;
    return;
  }
  bool large = e->columns > 1299 || e->rows > 1299;
  // True as soon as any sampling factor exceeds 1, even if all components share it.
  bool subsampled = e->maxH + e->maxV > 2;
  e->lumaTable = large ? kQuantL2 : kQuantL1;
  e->chromaTable = subsampled ? (large ? kQuantC4 : kQuantC3) : (large ? kQuantC2 : kQuantC1);
  e->maxQuant = DCTMaxQuantiser(qf);
  e->scale = 0.75;
  int32_t used = 0;
  for (int32_t c = 0; c < e->colors; ++c) {
    e->quantOf[c] = DefaultTable(e, c);
    used |= 1 << e->quantOf[c];
  }
  e->quantCount = (used & 2) ? 2 : 1;
  for (int32_t t = 0; t < e->quantCount; ++t) {
    int32_t table = t ? e->chromaTable : e->lumaTable;
    for (int32_t k = 0; k < 64; ++k) {
      int32_t raw = DCTBuiltinRawEntry(table, k, qf, e->maxQuant);
      // The two entries have different jobs: the raw one sets the threshold below which an AC
      // coefficient is dropped, the effective one is the divisor and the value written to the
      // header.
      e->rawQuant[t][k] = static_cast<uint8_t>(raw);
      e->effQuant[t][k] = static_cast<uint8_t>(DCTEffectiveEntry(raw, k, e->scale, t != 0));
    }
  }
}

// Runs after the quantiser and Huffman set-up. For a single component the MCU is one block
// whatever its sampling factors, so h, v and the maxima become 1, while sofH and sofV keep the
// requested factors for the header.
static void SetUpGeometry(DCTEncodeRecord* e) {
  int32_t n = e->colors;
  for (int32_t c = 0; c < n; ++c) {
    e->h[c] = n == 1 ? 1 : e->sofH[c];
    e->v[c] = n == 1 ? 1 : e->sofV[c];
  }
  int32_t mh = n == 1 ? 1 : e->maxH, mv = n == 1 ? 1 : e->maxV;
  e->maxH = mh;
  e->maxV = mv;
  // With 100 columns and maxH 2 there are ceil(100 / 16) = 7 MCUs. A component with h 1 then has
  // width 50 and stride 56; one with h 2 has width 100 and stride 112.
  e->mcusPerRow = DCTCeilDiv(e->columns, 8 * mh);
  e->mcuRows = DCTCeilDiv(e->rows, 8 * mv);
  for (int32_t c = 0; c < n; ++c) {
    e->compWidth[c] = DCTCeilDiv(e->columns * e->h[c], mh);
    e->compHeight[c] = DCTCeilDiv(e->rows * e->v[c], mv);
    e->stride[c] = e->mcusPerRow * e->h[c] * 8;
  }
  e->lineLength = e->columns * n;
}

// Works in two passes: offsets are added up in 64 bits first, then one allocation is made and the
// pointers are set from the offsets. The conditions that reserve a part and those that set its
// pointer must stay in step.
static void AllocateBlock(DCTEncodeRecord* e, const DCTEncodeParams* p) {
  int32_t n = e->colors;
  uint64_t size = 0;
  uint64_t lineAt = size;
  // Three pixels of room beyond the line, which ProcessLine fills with copies of the last pixel.
  // The pair average in ComponentRow reads one of them when the width is odd.
  size = DCTAlign8(size + static_cast<uint64_t>(e->lineLength) + 3 * static_cast<uint64_t>(n));
  uint64_t bufferAt[4], blendAt[4];
  for (int32_t c = 0; c < n; ++c) {
    bufferAt[c] = size;
    size = DCTAlign8(size + static_cast<uint64_t>(e->stride[c]) * 8 * static_cast<uint64_t>(e->v[c]));
    // Offset 0 stands for no blend rows. It cannot be a real one, because the line buffer lies
    // there.
    blendAt[c] = 0;
    if (e->blend && e->v[c] < e->maxV) {
      blendAt[c] = size;
      size = DCTAlign8(size + 2 * static_cast<uint64_t>(e->stride[c]) * static_cast<uint64_t>(e->v[c]));
    }
  }
  uint64_t scratchAt = size;
  if (e->blend) size = DCTAlign8(size + static_cast<uint64_t>(e->columns) + 8);
  uint64_t quantAt = size;
  // Each table takes three arrays of 64 int32_t and one of 64 uint64_t, 1280 bytes. The offset is
  // a multiple of 8 here and 1280 keeps it so, which the 64-bit entries need.
  size += static_cast<uint64_t>(e->quantCount) * (3 * 256 + 64 * 8);
  uint64_t convertAt = size;
  if (e->transform) size += 9 * 256 * 4;
  uint64_t sumAt = size;
  // The sum of two bytes runs from 0 to 510, hence 511 entries per table.
  if (e->transform && e->blend) size += 9 * 511 * 4;
  uint64_t planesAt = size;
#ifdef DCT_SIMD
  // Room for the vector reads past the line's end.
  int32_t planeStride = e->columns + 32;
  if (e->transform) size = DCTAlign8(size + 3 * static_cast<uint64_t>(planeStride));
#endif
  uint64_t markersAt = size;
  size = DCTAlign8(size + static_cast<uint64_t>(p->markersLength));
  // The size is passed on as 32 bits, so a larger total has to be refused before the cast could
  // cut it short.
  if (size > 0xFFFFFFFFu) Fail(e, ErrorKind::kLimit, "Cannot allocate %ld bytes", ErrorArg(static_cast<int64_t>(size)));
  uint8_t* b = AllocDCTBlock(&e->block, static_cast<uint32_t>(size));
  if (!b) Fail(e, ErrorKind::kLimit, "Cannot allocate %ld bytes", ErrorArg(static_cast<int64_t>(size)));

  // Any pointer set into the block here also needs a line in BlockMoved, or it would go on
  // pointing at the old place when the block moves.
  e->line = b + lineAt;
  for (int32_t c = 0; c < n; ++c) {
    e->buffer[c] = b + bufferAt[c];
    e->blendRows[c] = blendAt[c] ? reinterpret_cast<uint16_t*>(b + blendAt[c]) : nullptr;
  }
  e->scratch = e->blend ? b + scratchAt : nullptr;
  for (int32_t t = 0; t < e->quantCount; ++t) {
    uint8_t* tables = b + quantAt + (3 * 256 + 64 * 8) * t;
    e->scaledRaw[t] = reinterpret_cast<int32_t*>(tables);
    e->scaledEff[t] = e->scaledRaw[t] + 64;
    e->scaledRawNatural[t] = e->scaledRaw[t] + 128;
    e->divideEff[t] = reinterpret_cast<uint64_t*>(tables + 3 * 256);
  }
  e->convert = e->transform ? reinterpret_cast<int32_t*>(b + convertAt) : nullptr;
  e->convertSum = e->transform && e->blend ? reinterpret_cast<int32_t*>(b + sumAt) : nullptr;
  e->planes = nullptr;
  e->planeStride = 0;
#ifdef DCT_SIMD
  if (e->transform) {
    e->planes = b + planesAt;
    e->planeStride = planeStride;
  }
#else
  (void)planesAt;
#endif
  e->markers = b + markersAt;
  e->markersLength = p->markersLength;
  // Copied because the headers are not written until the first line is coded, when the caller's
  // buffer may be gone.
  if (p->markersLength) memcpy(e->markers, p->markers, static_cast<size_t>(p->markersLength));
}

// Conversion tables indexed by the input byte (by the sum of two bytes for the
// blended chroma); YCCK inverts the first three channels first.
static void BuildConversion(DCTEncodeRecord* e) {
  if (!e->transform) return;
  bool invert = e->transform == 2;
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      int32_t* t = e->convert + (k * 3 + ch) * 256;
      for (int32_t i = 0; i < 256; ++i) {
        int32_t x = invert ? 255 - i : i;
        // The offset sits in the table of the third channel alone, so adding up one entry from
        // each of the three tables counts it once.
        t[i] = kRGBToYCC[k][ch] * x + (ch == 2 ? kYCCOffset[k] : 0);
      }
    }
  }
  if (!e->convertSum) return;
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      int32_t* t = e->convertSum + (k * 3 + ch) * 511;
      for (int32_t s = 0; s < 511; ++s) {
        // 510 - s is (255 - a) + (255 - b) for a sum s = a + b, so inverting the sum is the same
        // as inverting both samples.
        int32_t x = invert ? 510 - s : s;
        // The shift by one makes an average of the sum: s = 510 gives the entry that byte 255 has
        // in the other tables.
        t[s] = (kRGBToYCC[k][ch] * x >> 1) + (ch == 2 ? kYCCOffset[k] : 0);
      }
    }
  }
}

// Quantisers in the forward transform's scale: half of q x 8 s_u s_v x 2^16.
static void ScaleQuant(DCTEncodeRecord* e) {
  for (int32_t t = 0; t < e->quantCount; ++t) {
    for (int32_t k = 0; k < 64; ++k) {
      int32_t pos = kDCTNatural[k];
      // The factor is 4 rather than 8 because half a quantiser step is stored. This half serves
      // both as the threshold for rounding to zero and as the rounding term in Quantise, which
      // doubles it for the divisor.
      double f = 4.0 * kAANScale[pos >> 3] * kAANScale[pos & 7] * 65536.0;
      e->scaledRaw[t][k] = static_cast<int32_t>(std::floor(e->rawQuant[t][k] * f + 0.5));
      // The same thresholds again in natural order, so that the vector form of Candidates can
      // compare them with the coefficients as they lie in memory.
      e->scaledRawNatural[t][pos] = e->scaledRaw[t][k];
      e->scaledEff[t][k] = static_cast<int32_t>(std::floor(e->effQuant[t][k] * f + 0.5));
      // floor((2^64 - 1) / d) + 1: exact quotients for dividends below 2^32.
      uint64_t d = 2 * static_cast<uint64_t>(e->scaledEff[t][k]);
      // The reciprocal lets Quantise divide by one multiplication. A divisor of 0 would get
      // reciprocal 0 and so quotient 0.
      e->divideEff[t][k] = d ? ~uint64_t{0} / d + 1 : 0;
    }
  }
}

// --- Headers ------------------------------------------------------------------

static void WriteHeaders(DCTEncodeRecord* e) {
  int32_t n = e->colors;
  PutMarker(e, kSOI);
  // The caller's markers go out byte for byte, directly after SOI and with nothing added, so they
  // must already be complete segments.
  for (int32_t i = 0; i < e->markersLength; ++i) PutByte(e, e->markers[i]);
  if (!e->noAPP14) {
    PutMarker(e, kAPP14);
    // The length counts itself: 2 + 5 letters + three words + the transform byte = 14. That last
    // byte tells a decoder which colour transform to undo.
    PutWord(e, 14);
    for (const char* c = "Adobe"; *c; ++c) PutByte(e, static_cast<uint8_t>(*c));
    PutWord(e, 100);
    PutWord(e, e->blend ? 0x8000 : 0);
    PutWord(e, 0);
    PutByte(e, static_cast<uint8_t>(e->transform));
  }
  PutMarker(e, kDQT);
  // Each table is one number byte and 64 entries, so two tables give 132. The zero high half of
  // the number byte announces 8-bit entries, and the entries go out in zigzag order, the order in
  // which effQuant is kept.
  PutWord(e, 2 + 65 * e->quantCount);
  for (int32_t t = 0; t < e->quantCount; ++t) {
    PutByte(e, static_cast<uint8_t>(t));
    for (int32_t k = 0; k < 64; ++k) PutByte(e, e->effQuant[t][k]);
  }
  PutMarker(e, e->sof1 ? kSOF1 : kSOF0);
  PutWord(e, 8 + 3 * n);
  PutByte(e, 8);
  PutWord(e, e->rows);
  PutWord(e, e->columns);
  PutByte(e, static_cast<uint8_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    // Component numbers start at 1, and the scan header below must repeat the same ones.
    PutByte(e, static_cast<uint8_t>(c + 1));
    PutByte(e, static_cast<uint8_t>(e->sofH[c] << 4 | e->sofV[c]));
    PutByte(e, static_cast<uint8_t>(e->quantOf[c]));
  }
  int32_t length = 2;
  // Per table 17 bytes, for the class and number byte and the 16 counts, plus its values. All
  // tables share one DHT segment, so the length has to be known before the first table is written.
  for (int32_t t = 0; t < e->dcCount; ++t) length += 17 + e->dc[t].total;
  for (int32_t t = 0; t < e->acCount; ++t) length += 17 + e->ac[t].total;
  PutMarker(e, kDHT);
  PutWord(e, length);
  for (int32_t cls = 0; cls < 2; ++cls) {
    int32_t count = cls ? e->acCount : e->dcCount;
    for (int32_t t = 0; t < count; ++t) {
      const DCTHuffEncode* h = cls ? &e->ac[t] : &e->dc[t];
      PutByte(e, static_cast<uint8_t>(cls << 4 | t));
      for (uint8_t c : h->counts) PutByte(e, c);
      for (int32_t i = 0; i < h->total; ++i) PutByte(e, h->values[i]);
    }
  }
  if (e->restartInterval) {
    PutMarker(e, kDRI);
    PutWord(e, 4);
    PutWord(e, e->restartInterval);
  }
  PutMarker(e, kSOS);
  PutWord(e, 6 + 2 * n);
  PutByte(e, static_cast<uint8_t>(n));
  for (int32_t c = 0; c < n; ++c) {
    PutByte(e, static_cast<uint8_t>(c + 1));
    PutByte(e, static_cast<uint8_t>(e->dcOf[c] << 4 | e->acOf[c]));
  }
  // The scan covers coefficients 0 to 63 in full precision, which is what a sequential JPEG states
  // here.
  PutByte(e, 0);
  PutByte(e, 63);
  PutByte(e, 0);
  FlushOutput(e);
  // Must be done before the first CodeBlock. This function runs once, on the first line, ahead of
  // any coding.
  ScaleQuant(e);
  // One more than the interval, since CodeRow counts down before each MCU. With interval 4 the
  // count 5 reaches 0 at the fifth MCU, after four have been coded. Later resets use 4, because
  // the MCU that triggers them is the first of the new interval.
  e->restartCountdown = e->restartInterval + 1;
  e->restartNumber = 0;
}

// --- Lines --------------------------------------------------------------------

#ifdef DCT_SIMD
// dst[x] = (base + k[0] r + k[1] g + k[2] b) >> 16, with r, g, b the planes'
// samples at x * step (step 1 or 2), for whole groups of 16 of the n
// samples; answers how many were done. The exact 32-bit sums of the scalar
// form: products of |k| (below 2^16) by a byte, added or taken off by the
// sign of k. The colour transforms' sums stay within 0..255 x 2^16, where
// the packing saturates nothing.
static int32_t ConvertPlanes(const uint8_t* planes, int32_t planeStride, int32_t step, int32_t n, int32_t base,
                             const int32_t k[3], uint8_t* dst) {
  __m128i magnitude[3];
  bool negative[3];
  for (int32_t c = 0; c < 3; ++c) {
    int32_t a = k[c] < 0 ? -k[c] : k[c];
    // The magnitude has to fit an unsigned 16-bit lane. Answering 0 leaves the whole row to the
    // caller's scalar loop.
    if (a > 0xFFFF) return 0;
    magnitude[c] = _mm_set1_epi16(static_cast<int16_t>(a));
    negative[c] = k[c] < 0;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i evenBytes = _mm_set1_epi16(0xFF);
  const __m128i start = _mm_set1_epi32(base);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i sum[4] = {start, start, start, start};
    for (int32_t c = 0; c < 3; ++c) {
      const uint8_t* plane = planes + c * planeStride + x * step;
      __m128i half[2];
      if (step == 1) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
        half[0] = _mm_unpacklo_epi8(v, zero);
        half[1] = _mm_unpackhi_epi8(v, zero);
      } else {
        // For step 2 the 32 bytes loaded hold 16 wanted samples at the even offsets. The mask
        // drops the odd ones and leaves 16-bit lanes in one go.
        half[0] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane)), evenBytes);
        half[1] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 16)), evenBytes);
      }
      for (int32_t h = 0; h < 2; ++h) {
        // The low and high halves of the unsigned 16 x 16 bit products, interleaved below to whole
        // 32-bit products in pixel order.
        __m128i lo = _mm_mullo_epi16(half[h], magnitude[c]);
        __m128i hi = _mm_mulhi_epu16(half[h], magnitude[c]);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        if (negative[c]) {
          sum[2 * h] = _mm_sub_epi32(sum[2 * h], p0);
          sum[2 * h + 1] = _mm_sub_epi32(sum[2 * h + 1], p1);
        } else {
          sum[2 * h] = _mm_add_epi32(sum[2 * h], p0);
          sum[2 * h + 1] = _mm_add_epi32(sum[2 * h + 1], p1);
        }
      }
    }
    __m128i w0 = _mm_packs_epi32(_mm_srai_epi32(sum[0], 16), _mm_srai_epi32(sum[1], 16));
    __m128i w1 = _mm_packs_epi32(_mm_srai_epi32(sum[2], 16), _mm_srai_epi32(sum[3], 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(w0, w1));
  }
  return x;
}

// One round of the three-channel byte deinterleave: four rounds take 16
// pixels of three bytes to 16 bytes of each channel.
static inline void DeinterleaveRound(__m128i& a, __m128i& b, __m128i& c) {
  // One round interleaves the first 24 of the 48 bytes with the last 24, which moves byte p to 2p
  // mod 47 (the last byte stays). Four rounds move it to 16p mod 47, so byte 3j + ch of pixel j
  // lands at 16 ch + j, which is channel ch in order.
  __m128i t0 = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
  __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
  __m128i t2 = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
  a = t0;
  b = t1;
  c = t2;
}

// A component's weights for the channel pairs (0, 1), (1, 2) and (0, 2),
// for _mm_madd_epi16: each channel is in two pairs, with half of its
// coefficient in each, so that every weight fits in 16 bits. Answers false
// for a coefficient too large for that.
struct PairWeights {
  __m128i w01, w12, w02;
};

static bool SplitIntoPairs(const int32_t k[3], PairWeights* w) {
  int32_t first[3], second[3];
  for (int32_t ch = 0; ch < 3; ++ch) {
    // The range is uneven because of how the halves round: 65534 splits into 32767 twice and
    // -65535 into -32767 and -32768, but 65535 would leave 32768, which a signed 16-bit weight
    // cannot hold.
    if (k[ch] < -65535 || k[ch] > 65534) return false;
    first[ch] = k[ch] / 2;
    second[ch] = k[ch] - first[ch];
  }
  // The halves are placed so that each channel's first and second half each occur once over the
  // three pairs; the three products then add up to the full coefficient. For -11059 the halves are
  // -5529 and -5530.
  w->w01 = MaddWeights(first[0], first[1]);
  w->w12 = MaddWeights(second[1], first[2]);
  w->w02 = MaddWeights(second[0], second[2]);
  return true;
}

// One component's (start + k . pixel) >> 16 for four pixels, from their pairs.
[[gnu::always_inline]] static inline __m128i PairSums(const PairWeights& w, __m128i start, __m128i p01, __m128i p12,
                                                      __m128i p02) {
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(p01, w.w01), _mm_madd_epi16(p12, w.w12));
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(start, sum), _mm_madd_epi16(p02, w.w02)), 16);
}

// The three components' converted 16-bit words of eight pixels.
[[gnu::always_inline]] static inline void ConvertEight(__m128i wr, __m128i wg, __m128i wb, const PairWeights& w0,
                                                       const PairWeights& w1, const PairWeights& w2,
                                                       const __m128i start[3], __m128i out[3]) {
  // The interleaved pairs depend on the pixels alone, so they are built once and used for all
  // three components: p for pixels 0 to 3, q for 4 to 7.
  __m128i p01 = _mm_unpacklo_epi16(wr, wg), p12 = _mm_unpacklo_epi16(wg, wb), p02 = _mm_unpacklo_epi16(wr, wb);
  __m128i q01 = _mm_unpackhi_epi16(wr, wg), q12 = _mm_unpackhi_epi16(wg, wb), q02 = _mm_unpackhi_epi16(wr, wb);
  out[0] = _mm_packs_epi32(PairSums(w0, start[0], p01, p12, p02), PairSums(w0, start[0], q01, q12, q02));
  out[1] = _mm_packs_epi32(PairSums(w1, start[1], p01, p12, p02), PairSums(w1, start[1], q01, q12, q02));
  out[2] = _mm_packs_epi32(PairSums(w2, start[2], p01, p12, p02), PairSums(w2, start[2], q01, q12, q02));
}

// All three converted components of one line at full width, from the
// planes: dst[c][x] = (base[c] + k[c] . pixel x) >> 16, the exact sums of
// the scalar form, for whole groups of 16 samples; answers how many were
// done (0 when a coefficient is too large for the pairs).
static int32_t ConvertPlanes3(const uint8_t* planes, int32_t planeStride, int32_t n, const int32_t base[3],
                              const int32_t k[3][3], uint8_t* const dst[3]) {
  PairWeights w0, w1, w2;
  if (!SplitIntoPairs(k[0], &w0) || !SplitIntoPairs(k[1], &w1) || !SplitIntoPairs(k[2], &w2)) return 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i start[3] = {_mm_set1_epi32(base[0]), _mm_set1_epi32(base[1]), _mm_set1_epi32(base[2])};
  const uint8_t* r = planes;
  const uint8_t* g = r + planeStride;
  const uint8_t* b = g + planeStride;
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x));
    __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    __m128i low[3], high[3];
    ConvertEight(_mm_unpacklo_epi8(vr, zero), _mm_unpacklo_epi8(vg, zero), _mm_unpacklo_epi8(vb, zero), w0, w1, w2,
                 start, low);
    ConvertEight(_mm_unpackhi_epi8(vr, zero), _mm_unpackhi_epi8(vg, zero), _mm_unpackhi_epi8(vb, zero), w0, w1, w2,
                 start, high);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + x), _mm_packus_epi16(low[0], high[0]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + x), _mm_packus_epi16(low[1], high[1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + x), _mm_packus_epi16(low[2], high[2]));
  }
  return x;
}

// Splits the line's first three channels into the planes.
static void SplitLine(DCTEncodeRecord* e) {
  const uint8_t* p = e->line;
  int32_t n = e->colors;
  uint8_t* r = e->planes;
  uint8_t* g = r + e->planeStride;
  uint8_t* b = g + e->planeStride;
  int32_t x = 0;
  // Only three-byte pixels suit the 48-byte deinterleave. With four colours the loop below does
  // the whole line and steps over the fourth channel.
  if (n == 3) {
    for (; x + 16 <= e->columns; x += 16, p += 48) {
      __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      DeinterleaveRound(v0, v1, v2);
      DeinterleaveRound(v0, v1, v2);
      DeinterleaveRound(v0, v1, v2);
      DeinterleaveRound(v0, v1, v2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(g + x), v1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + x), v2);
    }
  }
  // Planes are filled up to columns and no further. With an odd width the step 2 form of
  // ConvertPlanes loads one byte beyond that, at an odd offset, and masks it away.
  for (; x < e->columns; ++x, p += n) {
    r[x] = p[0];
    g[x] = p[1];
    b[x] = p[2];
  }
}
#endif

// The tables are linear in the byte: the sum of component c's three entries
// is base + k[0] p[0] + k[1] p[1] + k[2] p[2].
static void LinearConversion(const DCTEncodeRecord* e, int32_t c, int32_t* base, int32_t k[3]) {
  // Recovering the line from the tables covers the inverted case too. For Y, transform 1 gives
  // base 32768 and positive coefficients; transform 2 gives base 255 x 65536 + 32768 and the same
  // coefficients negated.
  const int32_t* t = e->convert + c * 3 * 256;
  *base = t[0] + t[256] + t[512];
  for (int32_t ch = 0; ch < 3; ++ch) k[ch] = t[256 * ch + 1] - t[256 * ch];
}

// One row of component c from the current line: converted and, where the
// component is subsampled, one sample per horizontal group (the average of
// a pair when blending).
static void ComponentRow(const DCTEncodeRecord* e, int32_t c, uint8_t* dst) {
  const uint8_t* px = e->line;
  int32_t n = e->colors;
  int32_t w = e->compWidth[c];
  int32_t hc = e->h[c], mh = e->maxH;
  // Averaging applies to an exact 2:1 ratio. Other ratios, 4:1 included, take single samples even
  // when blending.
  bool pairs = e->blend && mh == 2 * hc;
  // The fourth component of YCCK is not part of the transform and is copied as it is.
  bool convert = e->transform && c < 3;
  if (!convert) {
    if (hc == mh) {
      for (int32_t x = 0; x < w; ++x) dst[x] = px[x * n + c];
    } else if (pairs) {
      // The average rounds down: 10 and 13 give 11. At an odd width the second sample of the last
      // pair is the copy placed beyond the line by ProcessLine.
      for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>((px[2 * x * n + c] + px[(2 * x + 1) * n + c]) >> 1);
    } else {
      // Covers uneven ratios: with mh 3 and hc 2, samples 0, 1, 2, 3 come from pixels 0, 1, 3, 4.
      for (int32_t x = 0; x < w; ++x) dst[x] = px[(x * mh / hc) * n + c];
    }
    return;
  }
  if (pairs) {
    const int32_t* t = e->convertSum + c * 3 * 511;
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = px + 2 * x * n;
      const uint8_t* q = p + n;
      dst[x] = static_cast<uint8_t>((t[p[0] + q[0]] + t[511 + p[1] + q[1]] + t[1022 + p[2] + q[2]]) >> 16);
    }
    return;
  }
  int32_t base, kc[3];
  LinearConversion(e, c, &base, kc);
  const int32_t k0 = kc[0], k1 = kc[1], k2 = kc[2];
  auto sample = [=](const uint8_t* p) { return static_cast<uint8_t>((base + k0 * p[0] + k1 * p[1] + k2 * p[2]) >> 16); };
#ifdef DCT_SIMD
  // The planes must already hold this line, which is why ConvertLine calls SplitLine first. The
  // scalar loop finishes what is left after the last group of 16.
  if (e->planes && (hc == mh || mh == 2 * hc)) {
    const int32_t k[3] = {k0, k1, k2};
    int32_t step = mh / hc;
    int32_t done = ConvertPlanes(e->planes, e->planeStride, step, w, base, k, dst);
    for (int32_t x = done; x < w; ++x) dst[x] = sample(px + x * step * n);
    return;
  }
#endif
  if (hc == mh) {
    if (n == 3) {
      for (int32_t x = 0; x < w; ++x) dst[x] = sample(px + 3 * x);
    } else {
      for (int32_t x = 0; x < w; ++x) dst[x] = sample(px + x * n);
    }
  } else if (mh == 2 * hc) {
    for (int32_t x = 0; x < w; ++x) dst[x] = sample(px + 2 * x * n);
  } else {
    for (int32_t x = 0; x < w; ++x) dst[x] = sample(px + (x * mh / hc) * n);
  }
}

// Puts the current line (line j of vertical group g) into the buffers.
static void ConvertLine(DCTEncodeRecord* e) {
#ifdef DCT_SIMD
  if (e->planes) SplitLine(e);
#endif
  int32_t j = e->lineInGroup, g = e->blockRow, mv = e->maxV;
  int32_t first = 0;
#ifdef DCT_SIMD
  // Three full-size converted components: together, sharing the pairs.
  if (e->planes && e->h[0] == e->maxH && e->h[1] == e->maxH && e->h[2] == e->maxH && e->v[0] == mv &&
      e->v[1] == mv && e->v[2] == mv) {
    int32_t base[3], k[3][3];
    uint8_t* dst[3];
    for (int32_t c = 0; c < 3; ++c) {
      LinearConversion(e, c, &base[c], k[c]);
      // Here v equals maxV for all three, so every input line has its own row: line j of group g
      // goes to row g * mv + j.
      dst[c] = e->buffer[c] + (g * mv + j) * e->stride[c];
    }
    int32_t done = ConvertPlanes3(e->planes, e->planeStride, e->columns, base, k, dst);
    // Nothing is done for lines under 16 pixels or coefficients too large for the pairs; first
    // then stays 0 and the general loop below takes all components.
    if (done > 0) {
      const uint8_t* px = e->line;
      int32_t n = e->colors;
      for (int32_t c = 0; c < 3; ++c)
        for (int32_t x = done; x < e->columns; ++x) {
          const uint8_t* p = px + x * n;
          dst[c][x] = static_cast<uint8_t>((base[c] + k[c][0] * p[0] + k[c][1] * p[1] + k[c][2] * p[2]) >> 16);
        }
      first = 3;
    }
  }
#endif
  // After the joint conversion this loop starts at 3, so it handles just the fourth component, if
  // there is one.
  for (int32_t c = first; c < e->colors; ++c) {
    int32_t vc = e->v[c];
    int32_t stride = e->stride[c];
    if (vc == mv) {
      ComponentRow(e, c, e->buffer[c] + (g * vc + j) * stride);
      continue;
    }
    if (!e->blend) {
      for (int32_t k = 0; k < vc; ++k)
        if (kKeptLine[mv][vc][k] == j) ComponentRow(e, c, e->buffer[c] + (g * vc + k) * stride);
      continue;
    }
    const BlendRule* rule = &kBlendRule[mv][vc];
    int32_t w = e->compWidth[c];
    // The line is converted and reduced horizontally once, then added into each output row with
    // that row's weight.
    ComponentRow(e, c, e->scratch);
    for (int32_t k = 0; k < vc; ++k) {
      uint16_t* sum = e->blendRows[c] + k * stride;
      int32_t weight = rule->weight[k][j];
      // The first line of a group assigns instead of adding, which clears the sums of the previous
      // group. It must do so even for weight 0, as in the second row of the 3 to 2 rule.
      if (j == 0)
        for (int32_t x = 0; x < w; ++x) sum[x] = static_cast<uint16_t>(weight * e->scratch[x]);
      else if (weight)
        for (int32_t x = 0; x < w; ++x) sum[x] = static_cast<uint16_t>(sum[x] + weight * e->scratch[x]);
      // Rows are rounded and stored on the last line of the group. ProcessLine repeats the final
      // image line until the group is full, so every group gets here.
      if (j == mv - 1) {
        uint8_t* dst = e->buffer[c] + (g * vc + k) * stride;
        for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>((sum[x] + rule->add[k]) >> rule->shift[k]);
      }
    }
  }
}

// Fills the partly valid blocks of component rows at the right and bottom
// edges by copying within the block; block rows wholly below are zero.
static void PadEdges(DCTEncodeRecord* e) {
  for (int32_t c = 0; c < e->colors; ++c) {
    int32_t stride = e->stride[c];
    int32_t rows = 8 * e->v[c];
    // The rows of this MCU row that hold image data. mcuRow must still be the number of the row
    // being coded, so CodeRow raises it at its end.
    int32_t valid = e->compHeight[c] - e->mcuRow * rows;
    if (valid > rows) valid = rows;
    uint8_t* buf = e->buffer[c];
    int32_t w = e->compWidth[c];
    int32_t edge = w & 7;
    // The right edge is filled before the bottom, so the rows copied further down already carry
    // their filled samples.
    if (edge) {
      for (int32_t y = 0; y < valid; ++y) {
        uint8_t* p = buf + y * stride + (w & ~7);
        // With width 50 the last block starts at 48 and has 2 samples; positions 2 to 7 repeat
        // samples 1, 0, 0, 1, 1, 0. The table names only valid samples for these positions, so the
        // fill order does not matter.
        for (int32_t i = edge; i < 8; ++i) p[i] = p[kEdgeCopy[edge][i]];
      }
    }
    if (valid < rows) {
      // With 16 rows and 10 valid, last is 8 and part is 2: rows 10 to 15 are copied from rows 9,
      // 8, 8, 9, 9, 8. With 5 valid, rows 5 to 7 are copied and rows 8 to 15 set to zero.
      int32_t last = valid & ~7;
      int32_t part = valid & 7;
      if (part) {
        for (int32_t i = part; i < 8; ++i)
          memcpy(buf + (last + i) * stride, buf + (last + kEdgeCopy[part][i]) * stride, static_cast<size_t>(stride));
        last += 8;
      }
      if (last < rows) memset(buf + last * stride, 0, static_cast<size_t>((rows - last) * stride));
    }
  }
}

// The product needs 64 bits, as x alone can take up about 30. The shift rounds towards minus
// infinity, and the vector forms have to round the same way.
static inline int32_t FMul(int32_t x, int32_t k) { return static_cast<int32_t>((int64_t{x} * k) >> 16); }

// One-dimensional Arai-Agui-Nakajima forward transform, in place.
static inline void Forward8(int32_t* d, int32_t step) {
  // All eight inputs are read into the sums and differences before the first store, which is what
  // makes working in place possible. A step of 1 does a row and 8 a column.
  int32_t t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
  int32_t t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
  int32_t t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
  int32_t t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];

  int32_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
  // Each output k still carries its factor s_k; ScaleQuant builds it into the quantisers, so no
  // multiplication is spent on it here. The largest sum over both passes, 64 x 255 x 2^16, stays
  // below 2^31.
  d[0] = e10 + e11;
  d[4 * step] = e10 - e11;
  int32_t z1 = FMul(e12 + e13, kF4);
  d[2 * step] = e13 + z1;
  d[6 * step] = e13 - z1;

  int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  // z5 is shared by z2 and z4. Expanded, z2 is o10 cos(pi/8) - o12 cos(3 pi/8), and z4 is o10
  // cos(3 pi/8) + o12 cos(pi/8).
  int32_t z5 = FMul(o10 - o12, kF6);
  int32_t z2 = FMul(o10, kF26) + z5;
  int32_t z4 = FMul(o12, kF2p6) + z5;
  int32_t z3 = FMul(o11, kF4);
  int32_t z11 = t7 + z3, z13 = t7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

#ifdef DCT_SIMD
// Forward8 on four lanes at once, in place. The multiplier above 2^16 is
// taken as x + (x (kF2p6 - 2^16)) >> 16, the same integers.
[[gnu::always_inline]] static inline void Forward8x4(__m128i* d) {
  const DCTShortConst f4 = MakeDCTShortConst(kF4), f6 = MakeDCTShortConst(kF6);
  // The rest is 20096. As x times 65536 shifts back to exactly x, taking it out of the product
  // changes no rounding.
  const DCTShortConst f26 = MakeDCTShortConst(kF26), f2p6 = MakeDCTShortConst(kF2p6 - 65536);
  __m128i t0 = _mm_add_epi32(d[0], d[7]), t7 = _mm_sub_epi32(d[0], d[7]);
  __m128i t1 = _mm_add_epi32(d[1], d[6]), t6 = _mm_sub_epi32(d[1], d[6]);
  __m128i t2 = _mm_add_epi32(d[2], d[5]), t5 = _mm_sub_epi32(d[2], d[5]);
  __m128i t3 = _mm_add_epi32(d[3], d[4]), t4 = _mm_sub_epi32(d[3], d[4]);

  __m128i e10 = _mm_add_epi32(t0, t3), e13 = _mm_sub_epi32(t0, t3);
  __m128i e11 = _mm_add_epi32(t1, t2), e12 = _mm_sub_epi32(t1, t2);
  d[0] = _mm_add_epi32(e10, e11);
  d[4] = _mm_sub_epi32(e10, e11);
  __m128i z1 = MulShift16Short(_mm_add_epi32(e12, e13), f4);
  d[2] = _mm_add_epi32(e13, z1);
  d[6] = _mm_sub_epi32(e13, z1);

  __m128i o10 = _mm_add_epi32(t4, t5), o11 = _mm_add_epi32(t5, t6), o12 = _mm_add_epi32(t6, t7);
  __m128i z5 = MulShift16Short(_mm_sub_epi32(o10, o12), f6);
  __m128i z2 = _mm_add_epi32(MulShift16Short(o10, f26), z5);
  __m128i z4 = _mm_add_epi32(_mm_add_epi32(o12, MulShift16Short(o12, f2p6)), z5);
  __m128i z3 = MulShift16Short(o11, f4);
  __m128i z11 = _mm_add_epi32(t7, z3), z13 = _mm_sub_epi32(t7, z3);
  d[5] = _mm_add_epi32(z13, z2);
  d[3] = _mm_sub_epi32(z13, z2);
  d[1] = _mm_add_epi32(z11, z4);
  d[7] = _mm_sub_epi32(z11, z4);
}

// A 16-bit value v in eight lanes as the 32-bit v << 16: rows 0..3 in lo,
// 4..7 in hi.
[[gnu::always_inline]] static inline void Widen(__m128i v, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  lo = _mm_unpacklo_epi16(zero, v);
  hi = _mm_unpackhi_epi16(zero, v);
}

// a ka + b kb in 32 bits from 16-bit a and b in eight lanes, as Widen
// splits them; weights holds ka in its low and kb in its high halves.
[[gnu::always_inline]] static inline void PairProduct(__m128i a, __m128i b, __m128i weights, __m128i& lo, __m128i& hi) {
  lo = _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights);
  hi = _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights);
}

// The row pass of Forward8 on all eight rows. Its inputs are samples << 16,
// where every multiplication is exact: (x 2^16 k) >> 16 = x k. So the sums
// before the multiplications are taken on the samples in 16-bit lanes, and
// each product as 16-bit pairs: a multiplier too large for 16 bits is taken
// as two halves, or as 2^16 (the widened value) and the short rest. Answers
// coefficient u of rows 0..3 in lo[u] and of rows 4..7 in hi[u], the
// integers of Forward8.
[[gnu::always_inline]] static inline void ForwardRows(const uint8_t* src, int32_t stride, __m128i lo[8],
                                                      __m128i hi[8]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i r[8];
  for (int32_t y = 0; y < 8; ++y, src += stride)
    r[y] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), zero);
  // Transposed: column x of rows 0..7 in c[x].
  __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  __m128i c0 = _mm_unpacklo_epi64(b0, b4), c1 = _mm_unpackhi_epi64(b0, b4);
  __m128i c2 = _mm_unpacklo_epi64(b1, b5), c3 = _mm_unpackhi_epi64(b1, b5);
  __m128i c4 = _mm_unpacklo_epi64(b2, b6), c5 = _mm_unpackhi_epi64(b2, b6);
  __m128i c6 = _mm_unpacklo_epi64(b3, b7), c7 = _mm_unpackhi_epi64(b3, b7);

  // Sums of eight bytes reach at most 2040 and the differences stay smaller still, so 16-bit lanes
  // cannot overflow in this part.
  __m128i t0 = _mm_add_epi16(c0, c7), t7 = _mm_sub_epi16(c0, c7);
  __m128i t1 = _mm_add_epi16(c1, c6), t6 = _mm_sub_epi16(c1, c6);
  __m128i t2 = _mm_add_epi16(c2, c5), t5 = _mm_sub_epi16(c2, c5);
  __m128i t3 = _mm_add_epi16(c3, c4), t4 = _mm_sub_epi16(c3, c4);
  __m128i e10 = _mm_add_epi16(t0, t3), e13 = _mm_sub_epi16(t0, t3);
  __m128i e11 = _mm_add_epi16(t1, t2), e12 = _mm_sub_epi16(t1, t2);
  Widen(_mm_add_epi16(e10, e11), lo[0], hi[0]);
  Widen(_mm_sub_epi16(e10, e11), lo[4], hi[4]);
  // 46336 does not fit a signed 16-bit weight, so the value is paired with itself and multiplied
  // by 23168 twice.
  const __m128i halfF4 = MaddWeights(kF4 / 2, kF4 - kF4 / 2);
  __m128i z1lo, z1hi, e13lo, e13hi;
  __m128i sum = _mm_add_epi16(e12, e13);
  PairProduct(sum, sum, halfF4, z1lo, z1hi);
  Widen(e13, e13lo, e13hi);
  lo[2] = _mm_add_epi32(e13lo, z1lo);
  hi[2] = _mm_add_epi32(e13hi, z1hi);
  lo[6] = _mm_sub_epi32(e13lo, z1lo);
  hi[6] = _mm_sub_epi32(e13hi, z1hi);

  __m128i o10 = _mm_add_epi16(t4, t5), o11 = _mm_add_epi16(t5, t6), o12 = _mm_add_epi16(t6, t7);
  __m128i w = _mm_sub_epi16(o10, o12);
  // z2 = o10 kF26 + w kF6, z4 = o12 kF2p6 + w kF6, z3 = o11 kF4.
  __m128i z2lo, z2hi, z4lo, z4hi, z3lo, z3hi, widelo, widehi;
  // kF26 - 65536 is -30072; adding the widened o10 afterwards makes it o10 x 35464 again. The same
  // step for o12 uses the rest 20096.
  PairProduct(o10, w, MaddWeights(kF26 - 65536, kF6), z2lo, z2hi);
  Widen(o10, widelo, widehi);
  z2lo = _mm_add_epi32(z2lo, widelo);
  z2hi = _mm_add_epi32(z2hi, widehi);
  PairProduct(o12, w, MaddWeights(kF2p6 - 65536, kF6), z4lo, z4hi);
  Widen(o12, widelo, widehi);
  z4lo = _mm_add_epi32(z4lo, widelo);
  z4hi = _mm_add_epi32(z4hi, widehi);
  PairProduct(o11, o11, halfF4, z3lo, z3hi);
  __m128i t7lo, t7hi;
  Widen(t7, t7lo, t7hi);
  __m128i z11lo = _mm_add_epi32(t7lo, z3lo), z13lo = _mm_sub_epi32(t7lo, z3lo);
  __m128i z11hi = _mm_add_epi32(t7hi, z3hi), z13hi = _mm_sub_epi32(t7hi, z3hi);
  lo[5] = _mm_add_epi32(z13lo, z2lo);
  hi[5] = _mm_add_epi32(z13hi, z2hi);
  lo[3] = _mm_sub_epi32(z13lo, z2lo);
  hi[3] = _mm_sub_epi32(z13hi, z2hi);
  lo[1] = _mm_add_epi32(z11lo, z4lo);
  hi[1] = _mm_add_epi32(z11hi, z4hi);
  lo[7] = _mm_sub_epi32(z11lo, z4lo);
  hi[7] = _mm_sub_epi32(z11hi, z4hi);
}

static void ForwardDCT(const uint8_t* src, int32_t stride, int32_t* out) {
  __m128i lo[8], hi[8];
  ForwardRows(src, stride, lo, hi);
  // Columns.
  Transpose8(lo, hi);
  // After the transposition lo holds columns 0 to 3 and hi columns 4 to 7, one vector per row, so
  // four columns are transformed at a time.
  Forward8x4(lo);
  Forward8x4(hi);
  for (int32_t v = 0; v < 8; ++v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), lo[v]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v + 4), hi[v]);
  }
  // A constant in all samples affects the DC term alone, so taking 128 off every sample comes down
  // to this one subtraction, and the transform can work on unsigned samples.
  out[0] -= kDCLevel;
}
#else
static void ForwardDCT(const uint8_t* src, int32_t stride, int32_t* out) {
  for (int32_t y = 0; y < 8; ++y, src += stride)
    for (int32_t x = 0; x < 8; ++x) out[y * 8 + x] = static_cast<int32_t>(src[x]) << 16;
  for (int32_t y = 0; y < 8; ++y) Forward8(out + y * 8, 1);
  for (int32_t x = 0; x < 8; ++x) Forward8(out + x, 8);
  out[0] -= kDCLevel;
}
#endif

// The magnitude category: the bit length of |v|.
static inline int32_t Magnitude(int32_t v) {
  // 0 has category 0, 1 and -1 have 1, and 5 and -5 have 3.
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(v < 0 ? -v : v)));
}

// Negative values are sent as v - 1 cut to size bits, which is the complement of the bits of |v|:
// 5 goes out as 101 and -5 as 010. The leading bit tells a decoder the sign.
static inline uint32_t MagnitudeBits(int32_t v, int32_t size) {
  return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1);
}

// (x + sign(x) q) / 2q, truncating: rounds halves away from zero.
// The division is a multiplication by reciprocal, the divideEff entry of q.
static inline int32_t Quantise(int32_t x, int32_t q, uint64_t reciprocal) {
  // Flat samples of 200 give a DC term of 64 x 72 x 2^16 = 301989888. With quantiser 16 the half
  // step is 4194304, so a is 306184192, and divided by 8388608 that is 36. Working on the
  // magnitude makes rounding symmetrical for negative values.
  uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x) + static_cast<uint32_t>(q);
  int32_t v = static_cast<int32_t>((static_cast<unsigned __int128>(a) * reciprocal) >> 64);
  return x < 0 ? -v : v;
}

// Bit k: AC coefficient k (zigzag) is not below its threshold raw[k]
// (natural: the thresholds in natural order). Found without branches:
// most are below.
static inline uint64_t Candidates(const int32_t* coef, const int32_t* raw, const int32_t* natural) {
#ifdef DCT_SIMD
  (void)raw;
  uint64_t found = 0;
  for (int32_t i = 0; i < 4; ++i) {
    __m128i below[4];
    for (int32_t j = 0; j < 4; ++j) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 16 * i + 4 * j));
      __m128i sign = _mm_srai_epi32(x, 31);
      __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
      __m128i threshold = _mm_loadu_si128(reinterpret_cast<const __m128i*>(natural + 16 * i + 4 * j));
      below[j] = _mm_cmplt_epi32(magnitude, threshold);
    }
    // The masks of 16 positions, narrowed to one byte each.
    __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(below[0], below[1]), _mm_packs_epi32(below[2], below[3]));
    found |= static_cast<uint64_t>(~_mm_movemask_epi8(bytes) & 0xFFFF) << (16 * i);
  }
  // Position 0 is the DC term, which CodeBlock codes by itself whatever its size.
  found &= ~uint64_t{1};
  // From natural to zigzag positions.
  static const uint8_t kZigzag[64] = {
      0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
      41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
      46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
  };
  uint64_t candidates = 0;
  while (found) {
    candidates |= uint64_t{1} << kZigzag[std::countr_zero(found)];
    // Clears the lowest set bit, so the loop runs once per coefficient found and not once per
    // position.
    found &= found - 1;
  }
  return candidates;
#else
  (void)natural;
  uint64_t candidates = 0;
  for (int32_t k = 1; k < 64; ++k) {
    int32_t x = coef[kDCTNatural[k]];
    candidates |= static_cast<uint64_t>((x < 0 ? -x : x) >= raw[k]) << k;
  }
  return candidates;
#endif
}

static void CodeBlock(DCTEncodeRecord* e, int32_t c, const int32_t* coef) {
  int32_t t = e->quantOf[c];
  const int32_t* raw = e->scaledRaw[t];
  const int32_t* eff = e->scaledEff[t];
  const DCTHuffEncode* dc = &e->dc[e->dcOf[c]];
  const DCTHuffEncode* ac = &e->ac[e->acOf[c]];
  const uint64_t* divide = e->divideEff[t];
  // DC is rounded with the effective quantiser and no threshold test. What is coded is its
  // difference from the previous block of the same component.
  int32_t value = Quantise(coef[0], eff[0], divide[0]);
  int32_t diff = value - e->predictor[c];
  e->predictor[c] = value;
  int32_t size = Magnitude(diff);
  PutCodeAndBits(e, dc, size, size ? MagnitudeBits(diff, size) : 0, size);
  uint64_t candidates = Candidates(coef, raw, e->scaledRawNatural[t]);
  int32_t last = 0;  // the last coded position
  while (candidates) {
    int32_t k = std::countr_zero(candidates);
    candidates &= candidates - 1;
    // A candidate passed the raw threshold, but where the effective quantiser is larger it can
    // still round to zero; such a value simply joins the run of zeros.
    int32_t v = Quantise(coef[kDCTNatural[k]], eff[k], divide[k]);
    if (v == 0) continue;
    int32_t run = k - last - 1;
    // With last 0 and k 20 the run is 19: one 0xF0 stands for 16 zeros and 3 remain. A value of -5
    // then gives symbol 0x33 and the bits 010. The long-run code is sent only ahead of a non-zero
    // value, never for trailing zeros.
    for (; run > 15; run -= 16) PutCode(e, ac, 0xF0);
    size = Magnitude(v);
    PutCodeAndBits(e, ac, run << 4 | size, MagnitudeBits(v, size), size);
    last = k;
  }
  // A block whose last coefficient is coded is already complete, and an end-of-block code after it
  // would be read as part of the next block.
  if (last != 63) PutCode(e, ac, 0x00);
}

// A block wholly right of the image: flat at the DC predictor.
static void CodeFlatBlock(DCTEncodeRecord* e, int32_t c) {
  // A difference of 0 and an immediate end of block. The predictor is left alone, as the decoder's
  // does not change either.
  PutCode(e, &e->dc[e->dcOf[c]], 0);
  PutCode(e, &e->ac[e->acOf[c]], 0x00);
}

static void CodeRow(DCTEncodeRecord* e) {
  // The sink is asked before any work on the row: a negative status is an error, a positive one
  // the end of the target.
  int32_t status = e->sink->Status();
  if (status < 0) Fail(e, ErrorKind::kIO, "%s", "");
  if (status > 0) Fail(e, ErrorKind::kData, "Target EOF prevents output");
  // Must precede the transforms, which read whole blocks including the samples beyond the image.
  PadEdges(e);
  int32_t coef[64];
  for (int32_t m = 0; m < e->mcusPerRow; ++m) {
    if (e->restartInterval && --e->restartCountdown == 0) {
      // A restart begins on a byte boundary with all predictors at 0, because the decoder resets
      // its own at the marker.
      PadBits(e);
      PutMarker(e, static_cast<uint8_t>(kRST0 + e->restartNumber));
      e->restartNumber = (e->restartNumber + 1) & 7;
      for (int32_t& p : e->predictor) p = 0;
      e->restartCountdown = e->restartInterval;
    }
    for (int32_t c = 0; c < e->colors; ++c) {
      // Within an MCU the blocks go component by component, row by row and left to right. The DC
      // prediction follows the same order, so the loops cannot be exchanged.
      for (int32_t by = 0; by < e->v[c]; ++by) {
        for (int32_t bx = 0; bx < e->h[c]; ++bx) {
          int32_t blockX = m * e->h[c] + bx;
          // With 100 columns and h 2 there are 14 blocks in a row; block 13 starts at sample 104,
          // beyond the image, and is coded flat without reading the buffer.
          if (blockX * 8 >= e->compWidth[c]) {
            CodeFlatBlock(e, c);
            continue;
          }
          ForwardDCT(e->buffer[c] + by * 8 * e->stride[c] + blockX * 8, e->stride[c], coef);
          CodeBlock(e, c, coef);
        }
      }
    }
  }
  // Whole bytes go to the sink after each MCU row; up to 7 bits stay in the bit buffer for the
  // next.
  FlushOutput(e);
  ++e->mcuRow;
}

// Moves on by one line of the vertical group; codes a completed MCU row.
static void AdvanceLine(DCTEncodeRecord* e) {
  // An MCU row is complete after eight groups of maxV lines, which is eight sample rows per block
  // row for each component.
  if (++e->lineInGroup < e->maxV) return;
  e->lineInGroup = 0;
  if (++e->blockRow < 8) return;
  e->blockRow = 0;
  CodeRow(e);
}

static void FreeEncoderBlock(DCTEncodeRecord* e);

static void ProcessLine(DCTEncodeRecord* e) {
  // Headers wait for the first full line, so constructing an encoder writes nothing to the sink.
  if (e->state == kEncodeStart) {
    WriteHeaders(e);
    e->state = kEncodeCoding;
  }
  uint8_t* end = e->line + e->lineLength;
  // Repeats the last pixel three times. Reading one pixel back lets the later copies come from the
  // earlier ones, so the loop has to run upwards.
  for (int32_t i = 0; i < 3 * e->colors; ++i) end[i] = end[i - e->colors];
  ConvertLine(e);
  AdvanceLine(e);
  if (++e->linesWritten < e->rows) return;
  // The last line: finish its vertical group with copies of it, code the
  // last MCU row, end the data.
  while (e->lineInGroup != 0) {
    // The line and its extra pixels are still in place, so converting again adds a copy of it. If
    // this fills the eighth group, AdvanceLine codes the row itself and blockRow is 0 afterwards.
    // With 17 rows and maxV 2, one copy completes the group and the call below codes the row.
    ConvertLine(e);
    AdvanceLine(e);
  }
  if (e->blockRow != 0) CodeRow(e);
  PadBits(e);
  PutMarker(e, kEOI);
  FlushOutput(e);
  // The memory goes back as soon as the image is complete, without waiting for Finish.
  FreeEncoderBlock(e);
  e->state = kEncodeFinished;
}

// --- Interface ------------------------------------------------------------------

static void FreeEncoderBlock(DCTEncodeRecord* e) {
  FreeDCTBlock(&e->block);
  // A null line is how Write recognises that there is no block left. This can run several times
  // for one encoder, at the last line, in Finish and in the destructor.
  e->line = nullptr;
}

DCTEncoder::DCTEncoder(ByteSink* sink, const DCTEncodeParams& params, Allocator* memory) {
  e_ = DCTEncodeRecord{};
  // The allocator has to be in place before AllocateBlock, and before the failure path frees the
  // block.
  e_.block.memory = memory;
  e_.sink = sink;
  e_.params = params.common;
  DCTEncodeRecord* e = &e_;
  const DCTEncodeParams* p = &params;
  try {
    CheckParams(e, p);
    e->colors = p->colors;
    e->rows = p->rows;
    e->columns = p->columns;
    e->blend = p->common.dctFlags != 0;
    e->noAPP14 = p->noAPP14;
    e->restartInterval = p->restartInterval;
    // The order matters: the sampling step sets the transform and maxima behind the default table
    // choice, geometry may then reduce those maxima, allocation needs the strides and table count,
    // and the conversion tables are written into the allocated block.
    SetUpSampling(e, p);
    SetUpHuffman(e, p);
    SetUpQuant(e, p);
    SetUpGeometry(e);
    AllocateBlock(e, p);
    BuildConversion(e);
  } catch (const Error& failure) {
    // An Error does not leave the constructor. It is kept in error_, the state becomes failed and
    // started_ is not set, so a caller has to look at these before relying on the encoder.
    error_ = failure;
    e_.state = kEncodeFailed;
    FreeEncoderBlock(e);
    return;
  }
  started_ = true;
}

DCTEncoder::~DCTEncoder() { Release(); }

void DCTEncoder::Release() { FreeEncoderBlock(&e_); }

void DCTEncoder::BlockMoved(uint8_t* newBlock) {
  // Taken from the old address, so it has to be computed before the block's own pointer is
  // replaced.
  intptr_t delta = reinterpret_cast<intptr_t>(newBlock) - reinterpret_cast<intptr_t>(e_.block.bytes);
  e_.block.bytes = newBlock;
  DCTEncodeRecord* e = &e_;
  ShiftDCTPointer(e->line, delta);
  ShiftDCTPointer(e->scratch, delta);
  ShiftDCTPointer(e->planes, delta);
  ShiftDCTPointer(e->convert, delta);
  ShiftDCTPointer(e->convertSum, delta);
  ShiftDCTPointer(e->markers, delta);
  // Goes over all four slots whatever the number of components or tables in use.
  for (int32_t c = 0; c < 4; ++c) {
    ShiftDCTPointer(e->buffer[c], delta);
    ShiftDCTPointer(e->blendRows[c], delta);
    ShiftDCTPointer(e->scaledRaw[c], delta);
    ShiftDCTPointer(e->scaledRawNatural[c], delta);
    ShiftDCTPointer(e->divideEff[c], delta);
    ShiftDCTPointer(e->scaledEff[c], delta);
  }
}

// Codes whatever e_.line holds, so the line must be complete. Failure is final: later calls answer
// false and leave the first error in place.
bool DCTEncoder::EncodeLine() {
  if (e_.state == kEncodeFailed) return false;
  // All rows have been written by now, so one more line is an error and also turns the finished
  // state into a failed one.
  if (e_.state == kEncodeFinished) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    e_.state = kEncodeFailed;
    return false;
  }
  try {
    ProcessLine(&e_);
  } catch (const Error& failure) {
    error_ = failure;
    e_.state = kEncodeFailed;
    return false;
  }
  return true;
}

// Accepts pieces of any size and collects them in the line buffer. With 30-byte lines, 50 bytes
// code one line and leave 20 waiting in lineFill_ for the next call.
bool DCTEncoder::Write(const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (e_.state == kEncodeFailed) return false;
    // Checked on each pass, because coding the last line frees the buffer in the middle of a call;
    // bytes beyond the image then end up here.
    if (!e_.line) {
      error_ = Error(ErrorKind::kIO, "%s", "");
      e_.state = kEncodeFailed;
      return false;
    }
    size_t k = static_cast<size_t>(e_.lineLength - lineFill_);
    if (k > n) k = n;
    memcpy(e_.line + lineFill_, bytes, k);
    lineFill_ += static_cast<int32_t>(k);
    bytes += k;
    n -= k;
    if (lineFill_ == e_.lineLength) {
      // Reset before coding, so the next pass starts at the beginning of the line.
      lineFill_ = 0;
      if (!EncodeLine()) return false;
    }
  }
  return e_.state != kEncodeFailed;
}

bool DCTEncoder::Finish() {
  bool ok = true;
  if (e_.state == kEncodeFailed) {
    // An earlier failure keeps its own error instead of being reported as a premature close.
    ok = false;
  } else if (e_.state != kEncodeFinished) {
    // Fewer rows than announced have arrived, a partly filled line included. No end marker is
    // written for such an image.
    error_ = Error(ErrorKind::kData, "Premature close before EOI");
    e_.state = kEncodeFailed;
    ok = false;
  }
  // Frees the block on every path. Calling Finish again gives the same answer, since a finished or
  // failed state stays as it is.
  FreeEncoderBlock(&e_);
  return ok;
}

}  // namespace codecs
