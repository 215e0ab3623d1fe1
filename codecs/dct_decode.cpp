// JPEG (DCT) decoding: markers, entropy decoding, inverse DCT, colour.
#include "codecs/dct_decode.h"

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/dct_simd.h"

namespace codecs {


// Dequantisation scale of the inverse DCT: round(2^15 / (s_u * s_v)) with
// s_0 = 1 and s_k = sqrt(2) * cos(k * pi / 16), natural order.
static const int32_t kIDCTScale[64] = {
    32768,  23624, 25080, 27867,  32768,  41706,  60547,  118768,
    23624,  17032, 18081, 20091,  23624,  30068,  43652,  85627,
    25080,  18081, 19195, 21328,  25080,  31920,  46341,  90901,
    27867,  20091, 21328, 23699,  27867,  35468,  51491,  101004,
    32768,  23624, 25080, 27867,  32768,  41706,  60547,  118768,
    41706,  30068, 31920, 35468,  41706,  53081,  77062,  151163,
    60547,  43652, 46341, 51491,  60547,  77062,  111877, 219455,
    118768, 85627, 90901, 101004, 118768, 151163, 219455, 430476,
};

// Butterfly constants of the inverse transform, 16 fractional bits.
constexpr int32_t kC4 = 46341;   // cos(pi/4)
constexpr int32_t kC6 = 25080;   // 0.382683433
constexpr int32_t kC26 = 35468;  // 0.541196100
constexpr int32_t kC2p6 = 85627; // 1.306562965

// Samples leave the transform with 18 fractional bits.
constexpr int32_t kIDCTShift = 18;
constexpr int64_t kDCOffset = (int64_t{128} << kIDCTShift) + (int64_t{1} << (kIDCTShift - 1));
// Bound on a dequantised coefficient: real data stay below 2^30.
constexpr int64_t kCoefLimit = int64_t{1} << 30;

[[noreturn]] __attribute__((format(printf, 2, 3))) static void Fail(DCTDecodeRecord*, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Error e = Error::FromList(ErrorKind::kData, format, ap);
  va_end(ap);
  throw e;
}

static int32_t ReadByte(DCTDecodeRecord* d) { return d->source->Next(); }

static auto BlockNumber(const DCTDecodeRecord* d) { return ErrorArg(d->blockCount); }

// --- Markers and segments -------------------------------------------------------

// The next marker code: skips to a 0xFF, then over fill bytes.
static int32_t NextMarker(DCTDecodeRecord* d) {
  if (d->pendingMarker >= 0) {
    int32_t m = d->pendingMarker;
    d->pendingMarker = -1;
    return m;
  }
  if (d->sourceEnded) Fail(d, "Source EOF before marker");
  int32_t b = ReadByte(d);
  while (b != 0xFF) {
    if (b < 0) Fail(d, "Source EOF before marker");
    if (d->params.dctStrict) Fail(d, "Missing marker before 8x8 block no. %ld", BlockNumber(d));
    b = ReadByte(d);
  }
  do b = ReadByte(d);
  while (b == 0xFF);
  if (b < 0) Fail(d, "Source EOF before marker");
  return b;
}

struct Segment {
  int32_t marker;
  int32_t left;  // bytes of the segment not read yet
};

static int32_t SegmentByte(DCTDecodeRecord* d, Segment* s) {
  if (s->left <= 0) Fail(d, "%ld marker segment length is too short", ErrorArg(s->marker));
  --s->left;
  int32_t b = ReadByte(d);
  if (b < 0) Fail(d, "Source EOF during marker");
  return b;
}

static int32_t SegmentWord(DCTDecodeRecord* d, Segment* s) {
  int32_t hi = SegmentByte(d, s);
  return hi << 8 | SegmentByte(d, s);
}

static float SegmentFloat(DCTDecodeRecord* d, Segment* s) {
  uint32_t bits = static_cast<uint32_t>(SegmentWord(d, s)) << 16;
  bits |= static_cast<uint32_t>(SegmentWord(d, s));
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

static Segment BeginSegment(DCTDecodeRecord* d, int32_t marker) {
  Segment s{marker, 2};
  int32_t length = SegmentWord(d, &s);
  if (length < 2) Fail(d, "%ld marker segment length is too short", ErrorArg(marker));
  s.left = length - 2;
  return s;
}

// Skips what is left of a segment; leftovers are an error with DCTStrict
// unless the segment is always skipped whole.
static void EndSegment(DCTDecodeRecord* d, Segment* s, bool skipWhole) {
  if (s->left > 0 && d->params.dctStrict && !skipWhole)
    Fail(d, "%ld marker segment too big", ErrorArg(s->marker));
  while (s->left > 0) SegmentByte(d, s);
}

// --- Tables -------------------------------------------------------------------

// Codes up to this length are found by one table lookup.
constexpr int32_t kLookupBits = 9;

static void BuildHuffDecode(DCTDecodeRecord* d, DCTHuffDecode* t, const uint8_t counts[16], const uint8_t* values) {
  uint16_t codes[256];
  uint8_t sizes[256];
  if (!DCTHuffmanCodes(counts, codes, sizes)) Fail(d, "Over-committed Huffman spec.");
  memset(t, 0, sizeof *t);
  int32_t k = 0;
  for (int32_t len = 1; len <= 16; ++len) {
    int32_t n = counts[len - 1];
    if (n == 0) {
      t->maxCode[len] = -1;
      continue;
    }
    t->valueIndex[len] = k - codes[k];
    k += n;
    t->maxCode[len] = codes[k - 1];
  }
  memcpy(t->values, values, static_cast<size_t>(k));
  for (int32_t i = 0; i < k; ++i) {
    if (sizes[i] > kLookupBits) break;
    int32_t shift = kLookupBits - sizes[i];
    uint16_t entry = static_cast<uint16_t>(sizes[i] << 8 | values[i]);
    for (int32_t j = 0; j < (1 << shift); ++j) t->lookup[(codes[i] << shift) + j] = entry;
  }
}

// Checks the values of a DC or AC table.
static void CheckHuffValues(DCTDecodeRecord* d, bool isAC, const uint8_t* values, int32_t total) {
  for (int32_t i = 0; i < total; ++i) {
    int32_t v = values[i];
    if (!isAC) {
      if (v > 11) Fail(d, "DC HuffTable unusable mag. category >= %ld", ErrorArg(12));
    } else if ((v & 15) > 10 || ((v & 15) == 0 && v != 0x00 && v != 0xF0)) {
      Fail(d, "AC HuffTable unusable value %ld", ErrorArg(v));
    }
  }
}

static void ParseDHT(DCTDecodeRecord* d) {
  Segment s = BeginSegment(d, kDHT);
  while (s.left > 0) {
    int32_t tc = SegmentByte(d, &s);
    if (tc & 0xEC) Fail(d, "Bad DHT table no.");
    int32_t number = tc & 3;
    bool isAC = (tc & 0x10) != 0;
    if (number >= 2 && !d->extended) Fail(d, "Non-Baseline DHT table no. >= 2");
    uint8_t counts[16];
    int32_t total = 0;
    for (uint8_t& c : counts) {
      c = static_cast<uint8_t>(SegmentByte(d, &s));
      total += c;
    }
    int32_t limit = isAC ? 162 : 12;
    if (total > limit) Fail(d, "Code table over %ld entries", ErrorArg(limit));
    uint8_t values[162];
    for (int32_t i = 0; i < total; ++i) values[i] = static_cast<uint8_t>(SegmentByte(d, &s));
    CheckHuffValues(d, isAC, values, total);
    BuildHuffDecode(d, isAC ? &d->ac[number] : &d->dc[number], counts, values);
  }
  d->seenDHT = true;
  EndSegment(d, &s, false);
}

static void ParseDQT(DCTDecodeRecord* d) {
  Segment s = BeginSegment(d, kDQT);
  while (s.left > 0) {
    int32_t pq = SegmentByte(d, &s);
    int32_t precision = pq >> 4;
    int32_t number = pq & 15;
    if (precision != 0 && !(precision == 1 && d->extended && !d->params.dctStrict))
      Fail(d, "DQT segment precision Pm=%ld but must be 0.", ErrorArg(precision));
    if (number > 3) Fail(d, "DQT segment QTable no. >= 4");
    for (int32_t k = 0; k < 64; ++k) {
      int32_t q = precision ? SegmentWord(d, &s) : SegmentByte(d, &s);
      if (q == 0) Fail(d, "DQT seg. ill. quantizer 0");
      d->quant[number][k] = static_cast<uint16_t>(q);
    }
    d->quantDefined |= static_cast<uint8_t>(1 << number);
  }
  d->seenDQT = true;
  EndSegment(d, &s, false);
}

static void ParseFrame(DCTDecodeRecord* d, int32_t marker) {
  if (marker == kSOF1) d->extended = true;
  if (d->seenFrame) Fail(d, "Second SOF marker not allowed");
  Segment s = BeginSegment(d, marker);
  d->precision = SegmentByte(d, &s);
  d->height = SegmentWord(d, &s);
  d->width = SegmentWord(d, &s);
  d->compCount = SegmentByte(d, &s);
  if (d->precision != 8) Fail(d, "Frame spec precision not 8");
  if (d->width == 0) Fail(d, "0 width image");
  if (d->height == 0) Fail(d, "0 length image (DNL markers not supported)");
  if (d->compCount < 1 || d->compCount > 4)
    Fail(d, "Frame no. colors==%ld not [1..4]", ErrorArg(d->compCount));
  for (int32_t i = 0; i < d->compCount; ++i) {
    DCTFrameComponent* c = &d->comps[i];
    c->id = SegmentByte(d, &s);
    int32_t hv = SegmentByte(d, &s);
    c->h = hv >> 4;
    c->v = hv & 15;
    c->table = SegmentByte(d, &s);
  }
  d->seenFrame = true;
  EndSegment(d, &s, false);
}

static void ResetRestarts(DCTDecodeRecord* d) {
  d->restartCountdown = d->params.dctFlags == kDCTFlagsRestartFirst ? 0 : d->restartInterval + 1;
  d->nextRestart = 0;
}

static void ParseDRI(DCTDecodeRecord* d) {
  Segment s = BeginSegment(d, kDRI);
  d->restartInterval = SegmentWord(d, &s);
  ResetRestarts(d);
  EndSegment(d, &s, false);
}

// Records after the fixed fields of the APP14 segment: quantisation (type 1)
// and Huffman (type 2) tables by reference to the built-in ones.
static void ParseApp14Records(DCTDecodeRecord* d, Segment* s) {
  while (s->left > 0) {
    int32_t type = SegmentByte(d, s);
    if (type != 1 && type != 2) return;
    if (!d->seenSOI) Fail(d, "APPE before SOI marker");
    int32_t count = SegmentByte(d, s);
    if (type == 1) {
      int32_t maxValue = SegmentByte(d, s);
      float qFactor = SegmentFloat(d, s);
      float scale = SegmentFloat(d, s);
      if (!(qFactor >= 0 && qFactor <= 983040) || !(scale >= 0 && scale <= 255))
        Fail(d, "DQT seg. ill. quantizer 0");
      for (int32_t i = 0; i < count; ++i) {
        int32_t b = SegmentByte(d, s);
        int32_t table = b & 15;
        int32_t number = b >> 4;
        if (number > 3) Fail(d, "DQT segment QTable no. >= 4");
        if (table >= kBuiltinQuantCount) Fail(d, "DQT seg. ill. quantizer 0");
        for (int32_t k = 0; k < 64; ++k) {
          int32_t raw = DCTBuiltinRawEntry(table, k, qFactor, maxValue);
          d->quant[number][k] = static_cast<uint16_t>(DCTEffectiveEntry(raw, k, scale, number != 0));
        }
        d->quantDefined |= static_cast<uint8_t>(1 << number);
        d->seenDQT = true;
      }
    } else {
      for (int32_t i = 0; i < count; ++i) {
        int32_t b = SegmentByte(d, s);
        bool isAC = (b & 4) != 0;
        int32_t number = b & 3;
        int32_t index = (b >> 4) * 2 + (number & 1);
        if (number >= 2 && !d->extended) Fail(d, "Non-Baseline DHT table no. >= 2");
        if (index >= (isAC ? kBuiltinACCount : kBuiltinDCCount)) Fail(d, "Bad DHT table no.");
        const uint8_t* spec = isAC ? kDCTBuiltinAC[index] : kDCTBuiltinDC[index];
        BuildHuffDecode(d, isAC ? &d->ac[number] : &d->dc[number], spec, spec + 16);
        d->seenDHT = true;
      }
    }
  }
}

static void ParseApp14(DCTDecodeRecord* d) {
  Segment s = BeginSegment(d, kAPP14);
  if (s.left >= 12) {
    uint8_t id[5];
    for (uint8_t& c : id) c = static_cast<uint8_t>(SegmentByte(d, &s));
    if (memcmp(id, "Adobe", 5) == 0) {
      d->app14Version = SegmentWord(d, &s);
      d->app14Flags0 = SegmentWord(d, &s);
      d->app14Flags1 = SegmentWord(d, &s);
      d->app14Transform = SegmentByte(d, &s);
      if (d->params.dctStrict && d->app14Flags1 != 0)
        Fail(d, "Unknown flags in Tessaly APPE marker=%ld",
             ErrorArg(static_cast<uint32_t>(d->app14Flags0) << 16 | static_cast<uint32_t>(d->app14Flags1)));
      if (d->params.dctStrict && d->app14Transform > 2)
        Fail(d, "Unknown color transform=%ld in Tessaly APPE marker", ErrorArg(d->app14Transform));
      d->app14Seen = true;
      ParseApp14Records(d, &s);
    }
  }
  EndSegment(d, &s, true);
}

static void SkipSegment(DCTDecodeRecord* d, int32_t marker) {
  Segment s = BeginSegment(d, marker);
  EndSegment(d, &s, true);
}

// --- Scan set-up --------------------------------------------------------------

static void ResolveTransform(DCTDecodeRecord* d) {
  int32_t t = d->app14Seen ? d->app14Transform : d->params.colorTransform;
  int32_t n = d->scanCount;
  if (t == kColorTransformUnset) {
    t = (n == 3 && d->compCount == 3) ? 1 : 0;
  } else if (t == 1) {
    if (n == 4) t = 2;
    else if (n < 3) t = 0;
  }
  if ((t != 0 && t != 1 && t != 2) || (t == 2 && n != 4)) Fail(d, "Unusable ColorTransform=%ld", ErrorArg(t));
  d->transform = t;
}

static void CheckSampling(DCTDecodeRecord* d) {
  for (int32_t i = 0; i < d->compCount; ++i) {
    const DCTFrameComponent* c = &d->comps[i];
    if (c->h < 1 || c->h > 4 || c->v < 1 || c->v > 4) Fail(d, "Sampling not [1..4]");
  }
  int32_t sum = 0;
  for (int32_t i = 0; i < d->scanCount; ++i) sum += d->scan[i].h * d->scan[i].v;
  if (sum > 10 && !d->extended) Fail(d, "Sum(HSamples * VSamples) > 10 limit");
}

// Fast AC entries: bits 0..3 the bits taken (0: not fast), bits 4..7 the
// zero run, bit 8 the end of block, bits 16..31 the signed coefficient.
constexpr int32_t kFastEnd = 1 << 8;

static void BuildFastAC(const DCTHuffDecode* t, int32_t* fast) {
  for (int32_t j = 0; j < 512; ++j) {
    uint32_t entry = t->lookup[j];
    fast[j] = 0;
    if (!entry) continue;
    int32_t length = static_cast<int32_t>(entry >> 8);
    int32_t rs = static_cast<int32_t>(entry & 0xFF);
    int32_t run = rs >> 4, s = rs & 15;
    if (s == 0) {
      if (rs == 0) fast[j] = kFastEnd | length;
      continue;
    }
    if (length + s > 9) continue;
    int32_t mask = (1 << s) - 1;
    int32_t v = (j >> (9 - length - s)) & mask;
    v -= ((v >> (s - 1)) - 1) & mask;
    fast[j] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16) | run << 4 | (length + s);
  }
}

// Lays out and allocates the working block of a scan.
#ifdef DCT_SIMD
// round(c x) for the table constants c, as c = n + m 2^(k-17):
// n x + ((x 2^k * m) >> 16 + 1) >> 1, with x the sample less 128.
static inline __m128i RoundMul(__m128i x, int32_t n, int32_t k, int32_t m) {
  __m128i hi = _mm_mulhi_epi16(_mm_slli_epi16(x, k), _mm_set1_epi16(static_cast<int16_t>(m)));
  __m128i half = _mm_srai_epi16(_mm_add_epi16(hi, _mm_set1_epi16(1)), 1);
  return n ? _mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(static_cast<int16_t>(n))), half) : half;
}

// The four table offsets for eight chroma pairs (samples less 128): R and
// B, and the two G parts before they are summed and shifted.
struct ChromaOffsets {
  __m128i r, b, gcb, gcr;
};

static inline ChromaOffsets VectorOffsets(__m128i xcb, __m128i xcr) {
  ChromaOffsets o;
  o.r = RoundMul(xcr, 0, 5, 5743);
  // 1.772 x ties at x = 125, where the rounded product falls one short.
  o.b = _mm_sub_epi16(RoundMul(xcb, 0, 6, 3629), _mm_cmpeq_epi16(xcb, _mm_set1_epi16(125)));
  o.gcb = _mm_add_epi16(RoundMul(xcb, -90, 8, 973), _mm_set1_epi16(128));
  o.gcr = RoundMul(xcr, -184, 6, 2417);
  return o;
}

// (gcb + gcr) >> 8 without leaving 16 bits.
static inline __m128i GreenOffset(const ChromaOffsets& o) {
  __m128i carry = _mm_and_si128(_mm_and_si128(o.gcb, o.gcr), _mm_set1_epi16(1));
  __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(o.gcb, 1), _mm_srai_epi16(o.gcr, 1)), carry);
  return _mm_srai_epi16(sum, 7);
}

// Whether VectorOffsets gives every entry of the tables.
static bool VectorOffsetsMatch(const int16_t* cr, const int16_t* cb) {
  for (int32_t i = 0; i < 256; i += 8) {
    __m128i x = _mm_setr_epi16(static_cast<int16_t>(i - 128), static_cast<int16_t>(i - 127),
                               static_cast<int16_t>(i - 126), static_cast<int16_t>(i - 125),
                               static_cast<int16_t>(i - 124), static_cast<int16_t>(i - 123),
                               static_cast<int16_t>(i - 122), static_cast<int16_t>(i - 121));
    ChromaOffsets o = VectorOffsets(x, x);
    alignas(16) int16_t r[8], b[8], gcb[8], gcr[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(r), o.r);
    _mm_store_si128(reinterpret_cast<__m128i*>(b), o.b);
    _mm_store_si128(reinterpret_cast<__m128i*>(gcb), o.gcb);
    _mm_store_si128(reinterpret_cast<__m128i*>(gcr), o.gcr);
    for (int32_t j = 0; j < 8; ++j) {
      int32_t e = i + j;
      if (r[j] != cr[2 * e] || gcr[j] != cr[2 * e + 1] || b[j] != cb[2 * e] || gcb[j] != cb[2 * e + 1])
        return false;
    }
  }
  return true;
}
#endif

static void SetUpScan(DCTDecodeRecord* d) {
  d->maxH = d->maxV = 1;
  for (int32_t i = 0; i < d->compCount; ++i) {
    if (d->comps[i].h > d->maxH) d->maxH = d->comps[i].h;
    if (d->comps[i].v > d->maxV) d->maxV = d->comps[i].v;
  }
  if (d->scanCount == 1) {
    DCTScanComponent* sc = &d->scan[0];
    int32_t compWidth = DCTCeilDiv(d->width * sc->h, d->maxH);
    int32_t compHeight = DCTCeilDiv(d->height * sc->v, d->maxV);
    d->mcusPerRow = DCTCeilDiv(compWidth, 8);
    d->rowsTotal = DCTCeilDiv(compHeight, 8);
    sc->blocksH = sc->blocksV = 1;
  } else {
    d->mcusPerRow = DCTCeilDiv(d->width, 8 * d->maxH);
    d->rowsTotal = DCTCeilDiv(d->height, 8 * d->maxV);
    for (int32_t i = 0; i < d->scanCount; ++i) {
      d->scan[i].blocksH = d->scan[i].h;
      d->scan[i].blocksV = d->scan[i].v;
    }
  }
  d->lineLength = d->width * d->scanCount;

  uint64_t size = 0;
  uint64_t dequantAt = size;
  size += 4 * 256;
  uint64_t bufferAt[4], expandedAt[4];
  for (int32_t i = 0; i < d->scanCount; ++i) {
    DCTScanComponent* sc = &d->scan[i];
    sc->stride = d->mcusPerRow * sc->blocksH * 8;
    sc->bufferRows = sc->blocksV * 8;
    bufferAt[i] = size;
    size = DCTAlign8(size + static_cast<uint64_t>(sc->stride) * static_cast<uint64_t>(sc->bufferRows));
    expandedAt[i] = 0;
    if (sc->h != d->maxH) {
      expandedAt[i] = size;
      size = DCTAlign8(size + static_cast<uint64_t>(d->width));
    }
  }
  uint64_t lineAt = size + 8;
  size = DCTAlign8(lineAt + static_cast<uint64_t>(d->lineLength));
  uint64_t fastAt = size;
  size += 4 * 512 * sizeof(int32_t);
  uint64_t tablesAt = size;
  if (d->transform) size += 2 * 1024;
  if (size > 0xFFFFFFFFu) Fail(d, "Cannot allocate %ld bytes", ErrorArg(size));
  uint8_t* b = AllocDCTBlock(&d->block, static_cast<uint32_t>(size));
  if (!b) Fail(d, "Cannot allocate %ld bytes", ErrorArg(size));

  for (int32_t t = 0; t < 4; ++t) {
    d->dequant[t] = reinterpret_cast<int32_t*>(b + dequantAt) + 64 * t;
    for (int32_t k = 0; k < 64; ++k) {
      int64_t m = int64_t{d->quant[t][k]} * kIDCTScale[kDCTNatural[k]];
      d->dequant[t][k] = m > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m);
    }
  }
  for (int32_t t = 0; t < 4; ++t) {
    d->fastAC[t] = reinterpret_cast<int32_t*>(b + fastAt) + 512 * t;
    BuildFastAC(&d->ac[t], d->fastAC[t]);
  }
  for (int32_t i = 0; i < d->scanCount; ++i) {
    DCTScanComponent* sc = &d->scan[i];
    sc->buffer = b + bufferAt[i];
    sc->expanded = expandedAt[i] ? b + expandedAt[i] : nullptr;
    sc->dequant = d->dequant[d->comps[sc->frameIndex].table];
    sc->rowBase = -sc->bufferRows;
    sc->predictor = 0;
  }
  d->line = b + lineAt;
  d->crTable = d->cbTable = nullptr;
  if (d->transform) {
    d->crTable = reinterpret_cast<int16_t*>(b + tablesAt);
    d->cbTable = d->crTable + 512;
    for (int32_t i = 0; i < 256; ++i) {
      double x = i - 128;
      d->crTable[2 * i] = static_cast<int16_t>(std::floor(1.402 * x + 0.5));
      d->crTable[2 * i + 1] = static_cast<int16_t>(std::floor(-0.71414 * x * 256 + 0.5));
      d->cbTable[2 * i] = static_cast<int16_t>(std::floor(1.772 * x + 0.5));
      d->cbTable[2 * i + 1] = static_cast<int16_t>(std::floor(-0.34414 * x * 256 + 0.5) + 128);
    }
  }
  d->vectorColour = false;
#ifdef DCT_SIMD
  if (d->transform) d->vectorColour = VectorOffsetsMatch(d->crTable, d->cbTable);
#endif
}

static void ParseSOS(DCTDecodeRecord* d) {
  if (!d->seenFrame || !d->seenDQT || !d->seenDHT) Fail(d, "JPEG SOFn, DQT, or DHT marker missing before SOS");
  Segment s = BeginSegment(d, kSOS);
  int32_t n = SegmentByte(d, &s);
  if (n < 1 || n > d->compCount) Fail(d, "Invalid no. scan components");
  d->scanCount = n;
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = SegmentByte(d, &s);
    int32_t tables = SegmentByte(d, &s);
    int32_t f = 0;
    while (f < d->compCount && d->comps[f].id != id) ++f;
    if (f == d->compCount) Fail(d, "No frame comp. ID equal to a scan component ID");
    int32_t q = d->comps[f].table;
    if (q > 3 || !(d->quantDefined >> q & 1)) Fail(d, "SOF specified a QTable >= no. QTables");
    DCTScanComponent* sc = &d->scan[i];
    sc->frameIndex = f;
    sc->dcTable = tables >> 4;
    sc->acTable = tables & 15;
    if (sc->dcTable > 3 || sc->acTable > 3) Fail(d, "Bad DHT table no.");
    sc->h = d->comps[f].h;
    sc->v = d->comps[f].v;
  }
  for (int32_t i = 0; i < 3; ++i) SegmentByte(d, &s);  // spectral selection, approximation
  EndSegment(d, &s, false);
  CheckSampling(d);
  ResolveTransform(d);
  SetUpScan(d);
  d->bitBuffer = 0;
  d->bitCount = 0;
  ResetRestarts(d);
  d->rowsDecoded = 0;
  d->linesDelivered = 0;
  d->scanActive = true;
  d->fillState = kDecodeRow;
}

// Parses markers until a scan starts or the data end.
static void ParseMarkers(DCTDecodeRecord* d) {
  for (;;) {
    int32_t m = NextMarker(d);
    if (!d->seenSOI && (m == kDHT || m == kDQT || m == kSOS || m == kEOI))
      Fail(d, "SOS, DHT, DQT, or EOI marker before SOI marker");
    switch (m) {
      case kSOI:
        d->seenSOI = true;
        d->restartInterval = 0;
        ResetRestarts(d);
        break;
      case kEOI:
        d->fillState = kDecodeEnded;
        return;
      case kSOF0:
      case kSOF1:
        ParseFrame(d, m);
        break;
      case kDHT:
        ParseDHT(d);
        break;
      case kDQT:
        ParseDQT(d);
        break;
      case kDRI:
        ParseDRI(d);
        break;
      case kSOS:
        ParseSOS(d);
        return;
      case kAPP14:
        ParseApp14(d);
        break;
      default:
        if ((m >= kAPP0 && m <= kAPP15) || m == kCOM) {
          SkipSegment(d, m);
          break;
        }
        Fail(d, "Non-baseline or invalid marker code = %ld", ErrorArg(m));
    }
  }
}

// --- Entropy decoding ---------------------------------------------------------

// Tops the bit buffer up to more than 56 bits, stopping at a marker or at the
// source's end.
static void FillBits(DCTDecodeRecord* d) {
  // The bytes before a 0xFF straight from the source's window.
  if (d->bitCount <= 56 && d->pendingMarker < 0 && !d->sourceEnded) {
    std::span<const uint8_t> w = d->source->Window();
    const uint8_t* bytes = w.data();
    size_t n = w.size();
    size_t i = 0;
    for (; i < n && d->bitCount <= 56 && bytes[i] != 0xFF; ++i) {
      d->bitBuffer = d->bitBuffer << 8 | bytes[i];
      d->bitCount += 8;
    }
    if (i > 0) d->source->Take(i);
  }
  while (d->bitCount <= 56 && d->pendingMarker < 0 && !d->sourceEnded) {
    int32_t b = ReadByte(d);
    if (b < 0) {
      d->sourceEnded = true;
      return;
    }
    if (b == 0xFF) {
      int32_t c;
      do c = ReadByte(d);
      while (c == 0xFF);
      if (c < 0) {
        d->sourceEnded = true;
        return;
      }
      if (c != 0) {
        d->pendingMarker = c;
        return;
      }
    }
    d->bitBuffer = d->bitBuffer << 8 | static_cast<uint32_t>(b);
    d->bitCount += 8;
  }
}

// The bits of the block ran out: a marker or the source's end came first.
[[noreturn]] static void FailMissingBits(DCTDecodeRecord* d) {
  int32_t m = d->pendingMarker;
  if (m >= kRST0 && m <= kRST7) Fail(d, "Unexpected JPEG RST%d marker in MCU", m - kRST0);
  if (m >= 0) Fail(d, "Illegal JPEG marker 0x%2X in MCU", m);
  Fail(d, "Source EOF in 8x8 block no. %ld", BlockNumber(d));
}

// The next 16 bits, padded with zero bits past the data.
static uint32_t Peek16(const DCTDecodeRecord* d) {
  if (d->bitCount >= 16) return static_cast<uint32_t>(d->bitBuffer >> (d->bitCount - 16)) & 0xFFFF;
  return static_cast<uint32_t>(d->bitBuffer << (16 - d->bitCount)) & 0xFFFF;
}

static void SkipBits(DCTDecodeRecord* d, int32_t n) {
  if (n > d->bitCount) FailMissingBits(d);
  d->bitCount -= n;
}

[[gnu::always_inline]] static inline int32_t DecodeSymbol(DCTDecodeRecord* d, const DCTHuffDecode* t) {
  if (d->bitCount < 16) FillBits(d);
  uint32_t bits = Peek16(d);
  uint32_t entry = t->lookup[bits >> (16 - kLookupBits)];
  if (entry) {
    SkipBits(d, static_cast<int32_t>(entry >> 8));
    return static_cast<int32_t>(entry & 0xFF);
  }
  for (int32_t len = kLookupBits + 1; len <= 16; ++len) {
    int32_t code = static_cast<int32_t>(bits >> (16 - len));
    if (code <= t->maxCode[len]) {
      SkipBits(d, len);
      return t->values[(code + t->valueIndex[len]) & 0xFF];
    }
  }
  Fail(d, "Bad Huffcodes in 8x8 block no. %ld", BlockNumber(d));
}

// Reads s magnitude bits (s 1..15) and extends them to a signed value.
[[gnu::always_inline]] static inline int32_t ReceiveExtend(DCTDecodeRecord* d, int32_t s) {
  if (d->bitCount < s) {
    FillBits(d);
    if (d->bitCount < s) FailMissingBits(d);
  }
  d->bitCount -= s;
  int32_t mask = (1 << s) - 1;
  int32_t v = static_cast<int32_t>(d->bitBuffer >> d->bitCount) & mask;
  // Without a branch: a clear top bit means v - 2^s + 1.
  return v - (((v >> (s - 1)) - 1) & mask);
}

static int32_t Dequantise(int32_t v, int32_t m) {
  int64_t x = int64_t{v} * m;
  if (x > kCoefLimit) return static_cast<int32_t>(kCoefLimit);
  if (x < -kCoefLimit) return static_cast<int32_t>(-kCoefLimit);
  return static_cast<int32_t>(x);
}

// Every value of the inverse transform stays within 32 bits while the AC
// coefficients' magnitudes add up to less than this bound, whatever the DC
// coefficient (at most kCoefLimit: it is only ever added). Each value is the
// DC term plus the offset plus a sum of AC coefficients with weights below
// 3.71 (1.924 per pass), plus rounding: 2^30 + 3.71 x 2^28 + 2^25 < 2^31.
constexpr uint64_t kNarrowSum = uint64_t{1} << 28;

// An AC coefficient, dequantised; its magnitude is added to *sum.
static inline int32_t DequantiseAC(int32_t v, int32_t m, uint64_t* sum) {
  int32_t c = Dequantise(v, m);
  *sum += static_cast<uint64_t>(c < 0 ? -int64_t{c} : int64_t{c});
  return c;
}

// Decodes one block into coef (natural order, zeroed by the caller); answers
// the largest row and column index of a nonzero coefficient (with the vector
// transform, 7 and 7 for any nonzero AC coefficient), and whether the AC
// magnitudes add up to kNarrowSum.
static void DecodeBlock(DCTDecodeRecord* d, DCTScanComponent* sc, int32_t* coef, int32_t* maxRow, int32_t* maxCol,
                        bool* wide) {
  const DCTHuffDecode* ac = &d->ac[sc->acTable];
  const int32_t* fast = d->fastAC[sc->acTable];
  int32_t s = DecodeSymbol(d, &d->dc[sc->dcTable]);
  int32_t diff = s ? ReceiveExtend(d, s) : 0;
  sc->predictor = static_cast<int16_t>(static_cast<uint16_t>(sc->predictor + diff));
  coef[0] = Dequantise(sc->predictor, sc->dequant[0]);
  uint64_t sum = 0;
  int32_t rows = 0, cols = 0;
  for (int32_t k = 1; k < 64;) {
    // A short code with its magnitude bits, or the end of block, in one
    // step, when all its bits are there; anything else the long way.
    if (d->bitCount < 16) FillBits(d);
    int32_t f = fast[Peek16(d) >> (16 - kLookupBits)];
    int32_t taken = f & 15;
    if (taken && taken <= d->bitCount) {
      d->bitCount -= taken;
      if (f & kFastEnd) break;
      k += (f >> 4) & 15;
      if (k > 63) {
        if (d->params.dctStrict) Fail(d, "Zero-runs beyond block end on block %ld", BlockNumber(d));
        break;
      }
      int32_t pos = kDCTNatural[k];
      coef[pos] = DequantiseAC(f >> 16, sc->dequant[k], &sum);
#ifdef DCT_SIMD
      rows = cols = 7;
#else
      if ((pos >> 3) > rows) rows = pos >> 3;
      if ((pos & 7) > cols) cols = pos & 7;
#endif
      ++k;
      continue;
    }
    int32_t rs = DecodeSymbol(d, ac);
    int32_t run = rs >> 4;
    s = rs & 15;
    if (s == 0) {
      if (run != 15) break;  // end of block
      if (k + 15 > 63) {
        if (d->params.dctStrict) Fail(d, "Zero-runs beyond block end on block %ld", BlockNumber(d));
        break;
      }
      k += 16;
      continue;
    }
    k += run;
    int32_t v = ReceiveExtend(d, s);
    if (k > 63) {
      if (d->params.dctStrict) Fail(d, "Zero-runs beyond block end on block %ld", BlockNumber(d));
      break;
    }
    int32_t pos = kDCTNatural[k];
    coef[pos] = DequantiseAC(v, sc->dequant[k], &sum);
#ifdef DCT_SIMD
    rows = cols = 7;
#else
    if ((pos >> 3) > rows) rows = pos >> 3;
    if ((pos & 7) > cols) cols = pos & 7;
#endif
    ++k;
  }
  ++d->blockCount;
  *maxRow = rows;
  *maxCol = cols;
  *wide = sum >= kNarrowSum;
}

// --- Inverse DCT ----------------------------------------------------------------

static inline int64_t Scale(int64_t x, int32_t k) { return (x * k) >> 16; }

// One-dimensional scaled inverse transform (the transpose of the
// Arai-Agui-Nakajima forward flow graph): reads in[0], in[step]...; put(i, v)
// takes output i. Written out whole so that the results stay in registers.
// With kLowHalf, in[4..7] are known to be zero and are not read.
template <bool kLowHalf = false, class T, class Put>
static inline void Inverse8(const T* in, int32_t step, int64_t add0, Put put) {
  int64_t i0 = in[0] + add0, i1 = in[step], i2 = in[2 * step], i3 = in[3 * step];
  int64_t i4 = 0, i5 = 0, i6 = 0, i7 = 0;
  if (!kLowHalf) i4 = in[4 * step], i5 = in[5 * step], i6 = in[6 * step], i7 = in[7 * step];
  int64_t e12 = Scale(i2 - i6, kC4);
  int64_t e13 = i2 + i6 + e12;
  int64_t e10 = i0 + i4;
  int64_t e11 = i0 - i4;
  int64_t t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;

  int64_t z13 = i5 + i3, z2 = i5 - i3;
  int64_t z11 = i1 + i7, z4 = i1 - i7;
  int64_t p11 = Scale(z11 - z13, kC4);
  int64_t a5 = Scale(z2 + z4, kC6);
  int64_t p10 = Scale(z2, kC26) + a5;
  int64_t p12 = Scale(z4, kC2p6) - a5;
  int64_t t4 = p10, t5 = p10 + p11, t6 = p11 + p12, t7 = z11 + z13 + p12;

  put(0, t0 + t7);
  put(1, t1 + t6);
  put(2, t2 + t5);
  put(3, t3 + t4);
  put(4, t3 - t4);
  put(5, t2 - t5);
  put(6, t1 - t6);
  put(7, t0 - t7);
}

// Branch-free: samples at the limits are common and unpredictable.
static inline uint8_t ClampSample(int64_t v) {
  v &= ~(v >> 63);
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

#ifdef DCT_SIMD
// Inverse8 on four lanes at once; in[k] holds input k.
[[gnu::always_inline]] static inline void Inverse8x4(const __m128i* in, __m128i add0, __m128i* out) {
  // Short multipliers; the one above 2^16 as x + (x (kC2p6 - 2^16)) >> 16, the same integers.
  const DCTShortConst c4 = MakeDCTShortConst(kC4), c6 = MakeDCTShortConst(kC6);
  const DCTShortConst c26 = MakeDCTShortConst(kC26), c2p6 = MakeDCTShortConst(kC2p6 - 65536);
  __m128i i0 = _mm_add_epi32(in[0], add0), i1 = in[1], i2 = in[2], i3 = in[3];
  __m128i i4 = in[4], i5 = in[5], i6 = in[6], i7 = in[7];
  __m128i e12 = MulShift16Short(_mm_sub_epi32(i2, i6), c4);
  __m128i e13 = _mm_add_epi32(_mm_add_epi32(i2, i6), e12);
  __m128i e10 = _mm_add_epi32(i0, i4);
  __m128i e11 = _mm_sub_epi32(i0, i4);
  __m128i t0 = _mm_add_epi32(e10, e13), t3 = _mm_sub_epi32(e10, e13);
  __m128i t1 = _mm_add_epi32(e11, e12), t2 = _mm_sub_epi32(e11, e12);

  __m128i z13 = _mm_add_epi32(i5, i3), z2 = _mm_sub_epi32(i5, i3);
  __m128i z11 = _mm_add_epi32(i1, i7), z4 = _mm_sub_epi32(i1, i7);
  __m128i p11 = MulShift16Short(_mm_sub_epi32(z11, z13), c4);
  __m128i a5 = MulShift16Short(_mm_add_epi32(z2, z4), c6);
  __m128i p10 = _mm_add_epi32(MulShift16Short(z2, c26), a5);
  __m128i p12 = _mm_sub_epi32(_mm_add_epi32(z4, MulShift16Short(z4, c2p6)), a5);
  __m128i t4 = p10, t5 = _mm_add_epi32(p10, p11), t6 = _mm_add_epi32(p11, p12);
  __m128i t7 = _mm_add_epi32(_mm_add_epi32(z11, z13), p12);

  out[0] = _mm_add_epi32(t0, t7);
  out[1] = _mm_add_epi32(t1, t6);
  out[2] = _mm_add_epi32(t2, t5);
  out[3] = _mm_add_epi32(t3, t4);
  out[4] = _mm_sub_epi32(t3, t4);
  out[5] = _mm_sub_epi32(t2, t5);
  out[6] = _mm_sub_epi32(t1, t6);
  out[7] = _mm_sub_epi32(t0, t7);
}

// The whole inverse transform in 32-bit lanes: the same integers as the
// 64-bit passes below while the AC magnitudes add up to less than kNarrowSum.
static void InverseDCTNarrow(const int32_t* coef, uint8_t* out, int32_t stride) {
  __m128i lo[8], hi[8];
  for (int32_t k = 0; k < 8; ++k) {
    lo[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * k));
    hi[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * k + 4));
  }
  // Columns: lo[y] and hi[y] become row y of the column pass's results.
  Inverse8x4(lo, _mm_set_epi32(0, 0, 0, static_cast<int32_t>(kDCOffset)), lo);
  Inverse8x4(hi, _mm_setzero_si128(), hi);
  Transpose8(lo, hi);
  // Rows: lo[x] and hi[x] become column x of rows 0..3 and 4..7.
  Inverse8x4(lo, _mm_setzero_si128(), lo);
  Inverse8x4(hi, _mm_setzero_si128(), hi);
  Transpose8(lo, hi);
  for (int32_t y = 0; y < 8; ++y, out += stride) {
    __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo[y], kIDCTShift), _mm_srai_epi32(hi[y], kIDCTShift));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
  }
}
#endif

// Transforms a block into 8x8 samples at out; coefficients beyond maxRow
// and maxCol are zero; wide when the AC magnitudes add up to kNarrowSum.
static void InverseDCT(const int32_t* coef, int32_t maxRow, int32_t maxCol, bool wide, uint8_t* out,
                       int32_t stride) {
  if (maxRow == 0 && maxCol == 0) {
    uint8_t flat = ClampSample((coef[0] + kDCOffset) >> kIDCTShift);
    for (int32_t y = 0; y < 8; ++y, out += stride) memset(out, flat, 8);
    return;
  }
#ifdef DCT_SIMD
  if (!wide) {
    InverseDCTNarrow(coef, out, stride);
    return;
  }
#else
  (void)wide;
#endif
  int64_t work[64];
  // The row pass reads columns 4 to 7 only when one of them is nonzero.
  int32_t columns = maxCol < 4 ? 4 : 8;
  for (int32_t v = 0; v < columns; ++v) {
    int64_t* column = work + v;
    if (v > maxCol) {
      for (int32_t y = 0; y < 8; ++y) column[y * 8] = 0;
      continue;
    }
    int64_t add0 = v == 0 ? kDCOffset : 0;
    if (maxRow == 0) {
      for (int32_t y = 0; y < 8; ++y) column[y * 8] = coef[v] + add0;
      continue;
    }
    auto put = [column](int32_t y, int64_t r) { column[y * 8] = r; };
    if (maxRow < 4) Inverse8<true>(coef + v, 8, add0, put);
    else Inverse8(coef + v, 8, add0, put);
  }
  for (int32_t y = 0; y < 8; ++y, out += stride) {
    const int64_t* row = work + y * 8;
    if (maxCol == 0) {
      memset(out, ClampSample(row[0] >> kIDCTShift), 8);
      continue;
    }
    auto put = [out](int32_t x, int64_t r) { out[x] = ClampSample(r >> kIDCTShift); };
    if (maxCol < 4) Inverse8<true>(row, 1, 0, put);
    else Inverse8(row, 1, 0, put);
  }
}

// --- Rows and lines -------------------------------------------------------------

static void ProcessRestart(DCTDecodeRecord* d) {
  if (d->params.dctStrict && d->bitCount >= 8) Fail(d, "Missing marker before 8x8 block no. %ld", BlockNumber(d));
  d->bitBuffer = 0;
  d->bitCount = 0;
  int32_t m = NextMarker(d);
  if (d->params.dctStrict && m != kRST0 + d->nextRestart)
    Fail(d, "Marker 0x%X when RST%X expected", static_cast<unsigned>(m), static_cast<unsigned>(d->nextRestart));
  d->nextRestart = (d->nextRestart + 1) & 7;
  for (int32_t i = 0; i < d->scanCount; ++i) d->scan[i].predictor = 0;
}

// Decodes the next MCU row into the component buffers.
static void DecodeRow(DCTDecodeRecord* d) {
  alignas(16) int32_t coef[64] = {};
  for (int32_t m = 0; m < d->mcusPerRow; ++m) {
    if (d->restartInterval && --d->restartCountdown <= 0) {
      ProcessRestart(d);
      d->restartCountdown = d->restartInterval;
    }
    for (int32_t i = 0; i < d->scanCount; ++i) {
      DCTScanComponent* sc = &d->scan[i];
      for (int32_t by = 0; by < sc->blocksV; ++by) {
        for (int32_t bx = 0; bx < sc->blocksH; ++bx) {
          int32_t maxRow, maxCol;
          bool wide;
          DecodeBlock(d, sc, coef, &maxRow, &maxCol, &wide);
          uint8_t* out = sc->buffer + by * 8 * sc->stride + (m * sc->blocksH + bx) * 8;
          InverseDCT(coef, maxRow, maxCol, wide, out, sc->stride);
          // Back to zero: only the rows that held nonzero values.
          for (int32_t u = 0; u <= maxRow; ++u) memset(coef + u * 8, 0, 8 * sizeof *coef);
        }
      }
    }
  }
  ++d->rowsDecoded;
  for (int32_t i = 0; i < d->scanCount; ++i) d->scan[i].rowBase += d->scan[i].bufferRows;
}

// The component row that frame line y shows.
static int32_t ComponentRow(const DCTDecodeRecord* d, const DCTScanComponent* sc, int32_t y) {
  return y * sc->v / d->maxV;
}

static bool NeedRow(const DCTDecodeRecord* d) {
  const DCTScanComponent* sc = &d->scan[0];
  return ComponentRow(d, sc, d->linesDelivered) >= sc->rowBase + sc->bufferRows;
}

// Upsamples a component row to the frame width by replication.
static void ExpandRow(const uint8_t* row, uint8_t* out, int32_t width, int32_t h, int32_t maxH) {
  if (maxH % h == 0) {
    int32_t r = maxH / h;
    int32_t n = DCTCeilDiv(width, r);
    if (r == 2) {
      for (int32_t x = 0; x < n; ++x) out[2 * x] = out[2 * x + 1] = row[x];
    } else {
      for (int32_t x = 0; x < n; ++x)
        for (int32_t j = 0; j < r; ++j) out[x * r + j] = row[x];
    }
    return;
  }
  for (int32_t x = 0; x < width; ++x) out[x] = row[x * h / maxH];
}


// Clamps v in -256..511 to a sample: kClamp[256 + v].
static constexpr auto kClamp = [] {
  std::array<uint8_t, 768> t{};
  for (int32_t i = 0; i < 768; ++i) t[i] = static_cast<uint8_t>(i < 256 ? 0 : i > 511 ? 255 : i - 256);
  return t;
}();

#ifdef DCT_SIMD
// R, G and B bytes of 16 pixels from their Y (bytes) and chroma offsets
// (16-bit lanes, pixels 0..7 in lo, 8..15 in hi).
struct PixelBytes {
  __m128i r, g, b;
};

static inline PixelBytes AddOffsets(__m128i y, const __m128i ro[2], const __m128i go[2], const __m128i bo[2]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i ylo = _mm_unpacklo_epi8(y, zero), yhi = _mm_unpackhi_epi8(y, zero);
  return {_mm_packus_epi16(_mm_add_epi16(ylo, ro[0]), _mm_add_epi16(yhi, ro[1])),
          _mm_packus_epi16(_mm_add_epi16(ylo, go[0]), _mm_add_epi16(yhi, go[1])),
          _mm_packus_epi16(_mm_add_epi16(ylo, bo[0]), _mm_add_epi16(yhi, bo[1]))};
}

// Chroma samples (eight bytes in the low half) less 128, as 16-bit lanes.
static inline __m128i CenteredLanes(__m128i v) {
  return _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// 16 pixels with full chroma.
static inline PixelBytes Convert16(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
  __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
  __m128i ro[2], go[2], bo[2];
  for (int32_t h = 0; h < 2; ++h) {
    ChromaOffsets o = VectorOffsets(CenteredLanes(vcb), CenteredLanes(vcr));
    ro[h] = o.r;
    go[h] = GreenOffset(o);
    bo[h] = o.b;
    vcb = _mm_srli_si128(vcb, 8);
    vcr = _mm_srli_si128(vcr, 8);
  }
  return AddOffsets(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), ro, go, bo);
}

// 16 pixels whose chroma rows are at half width: 8 chroma pairs.
static inline PixelBytes ConvertHalf16(const uint8_t* y, const uint8_t* cb, const uint8_t* cr) {
  __m128i vcb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
  __m128i vcr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
  ChromaOffsets o = VectorOffsets(CenteredLanes(vcb), CenteredLanes(vcr));
  __m128i g = GreenOffset(o);
  __m128i ro[2] = {_mm_unpacklo_epi16(o.r, o.r), _mm_unpackhi_epi16(o.r, o.r)};
  __m128i go[2] = {_mm_unpacklo_epi16(g, g), _mm_unpackhi_epi16(g, g)};
  __m128i bo[2] = {_mm_unpacklo_epi16(o.b, o.b), _mm_unpackhi_epi16(o.b, o.b)};
  return AddOffsets(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)), ro, go, bo);
}

// Interleaves 16 pixels as r, g, b, a in four vectors.
static inline void Interleave4(const PixelBytes& p, __m128i a, __m128i q[4]) {
  __m128i rg0 = _mm_unpacklo_epi8(p.r, p.g), rg1 = _mm_unpackhi_epi8(p.r, p.g);
  __m128i ba0 = _mm_unpacklo_epi8(p.b, a), ba1 = _mm_unpackhi_epi8(p.b, a);
  q[0] = _mm_unpacklo_epi16(rg0, ba0);
  q[1] = _mm_unpackhi_epi16(rg0, ba0);
  q[2] = _mm_unpacklo_epi16(rg1, ba1);
  q[3] = _mm_unpackhi_epi16(rg1, ba1);
}

// Writes 16 RGB pixels: 48 bytes, and one more that the next pixel's
// bytes replace.
static inline void StoreRGB(const PixelBytes& p, uint8_t* out) {
  alignas(16) uint8_t t[64];
  __m128i q[4];
  Interleave4(p, _mm_setzero_si128(), q);
  for (int32_t i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(t + 16 * i), q[i]);
  for (int32_t i = 0; i < 16; ++i) memcpy(out + 3 * i, t + 4 * i, 4);
}

// Writes 16 CMYK pixels from the inverted R, G, B and the K bytes at k.
static inline void StoreCMYK(const PixelBytes& p, const uint8_t* k, uint8_t* out) {
  const __m128i ones = _mm_set1_epi8(-1);
  PixelBytes inv = {_mm_xor_si128(p.r, ones), _mm_xor_si128(p.g, ones), _mm_xor_si128(p.b, ones)};
  __m128i q[4];
  Interleave4(inv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k)), q);
  for (int32_t i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), q[i]);
}
#endif

static void ProduceLine(DCTDecodeRecord* d) {
  const uint8_t* src[4] = {};
  int32_t y = d->linesDelivered;
  int32_t n = d->scanCount;
  int32_t w = d->width;
  // YCbCr with both chroma components at half width: each chroma pair of
  // offsets serves two pixels, without expanding the rows.
  bool halfChroma = d->transform == 1 && d->scan[0].h == d->maxH && d->scan[1].h * 2 == d->maxH &&
                    d->scan[2].h * 2 == d->maxH;
  for (int32_t i = 0; i < n; ++i) {
    DCTScanComponent* sc = &d->scan[i];
    const uint8_t* row = sc->buffer + (ComponentRow(d, sc, y) - sc->rowBase) * sc->stride;
    if (sc->h == d->maxH || halfChroma) {
      src[i] = row;
    } else {
      ExpandRow(row, sc->expanded, w, sc->h, d->maxH);
      src[i] = sc->expanded;
    }
  }
  uint8_t* out = d->line;
  if (d->transform) {
    const int16_t* cr = d->crTable;
    const int16_t* cb = d->cbTable;
    const uint8_t *s0 = src[0], *s1 = src[1], *s2 = src[2];
    // The offsets stay within -228..227: the sums index kClamp.
    const uint8_t* clamp = kClamp.data() + 256;
    int32_t x0 = 0;
#ifdef DCT_SIMD
    // Whole groups of 16 while a pixel stays after them (StoreRGB's spare byte).
    if (d->vectorColour) {
      if (halfChroma) {
        for (; x0 + 16 < w; x0 += 16, out += 48) StoreRGB(ConvertHalf16(s0 + x0, s1 + x0 / 2, s2 + x0 / 2), out);
      } else if (d->transform == 1) {
        for (; x0 + 16 < w; x0 += 16, out += 48) StoreRGB(Convert16(s0 + x0, s1 + x0, s2 + x0), out);
      } else {
        for (; x0 + 16 <= w; x0 += 16, out += 64) StoreCMYK(Convert16(s0 + x0, s1 + x0, s2 + x0), src[3] + x0, out);
      }
    }
#endif
    if (halfChroma) {
      for (int32_t x = x0; x < w; x += 2, out += 6) {
        int32_t b = s1[x >> 1], r = s2[x >> 1];
        int32_t ro = cr[2 * r], go = (cb[2 * b + 1] + cr[2 * r + 1]) >> 8, bo = cb[2 * b];
        int32_t y0 = s0[x];
        out[0] = clamp[y0 + ro];
        out[1] = clamp[y0 + go];
        out[2] = clamp[y0 + bo];
        if (x + 1 == w) break;
        int32_t y1 = s0[x + 1];
        out[3] = clamp[y1 + ro];
        out[4] = clamp[y1 + go];
        out[5] = clamp[y1 + bo];
      }
    } else if (d->transform == 1) {
      for (int32_t x = x0; x < w; ++x, out += 3) {
        int32_t yy = s0[x], b = s1[x], r = s2[x];
        out[0] = clamp[yy + cr[2 * r]];
        out[1] = clamp[yy + ((cb[2 * b + 1] + cr[2 * r + 1]) >> 8)];
        out[2] = clamp[yy + cb[2 * b]];
      }
    } else {
      const uint8_t* s3 = src[3];
      for (int32_t x = x0; x < w; ++x, out += 4) {
        int32_t yy = s0[x], b = s1[x], r = s2[x];
        out[0] = static_cast<uint8_t>(255 - clamp[yy + cr[2 * r]]);
        out[1] = static_cast<uint8_t>(255 - clamp[yy + ((cb[2 * b + 1] + cr[2 * r + 1]) >> 8)]);
        out[2] = static_cast<uint8_t>(255 - clamp[yy + cb[2 * b]]);
        out[3] = s3[x];
      }
    }
    return;
  }
  if (n == 1) {
    memcpy(out, src[0], static_cast<size_t>(w));
    return;
  }
  for (int32_t x = 0; x < w; ++x)
    for (int32_t i = 0; i < n; ++i) *out++ = src[i][x];
}

// Ends a scan whose lines are all delivered: rows of a component scan that
// no line showed are still decoded, so that its data are used up.
static void FinishScan(DCTDecodeRecord* d) {
  while (d->rowsDecoded < d->rowsTotal) DecodeRow(d);
  if (d->params.dctStrict && d->bitCount >= 8) Fail(d, "Missing marker before 8x8 block no. %ld", BlockNumber(d));
  d->bitBuffer = 0;
  d->bitCount = 0;
  d->scanActive = false;
}

static int32_t Step(DCTDecodeRecord* d) {
  for (;;) {
    switch (d->fillState) {
      case kDecodeStart:
        d->fillState = kDecodeMarkers;
        break;
      case kDecodeMarkers:
        if (d->scanActive) FinishScan(d);
        FreeDCTBlock(&d->block);
        ParseMarkers(d);
        if (d->fillState == kDecodeEnded) return 0;
        break;
      case kDecodeRow:
        DecodeRow(d);
        d->fillState = kDecodeLines;
        break;
      case kDecodeLines:
        if (NeedRow(d)) {
          d->fillState = kDecodeRow;
          break;
        }
        ProduceLine(d);
        if (++d->linesDelivered == d->height) d->fillState = kDecodeMarkers;
        return d->lineLength;
      default:
        return d->fillState == kDecodeEnded ? 0 : -1;
    }
  }
}

// --- Interface ------------------------------------------------------------------

DCTDecoder::DCTDecoder(ByteSource* source, const DCTCommonParams& params, Allocator* memory) {
  d_ = DCTDecodeRecord{};
  d_.block.memory = memory;
  d_.params = params;
  d_.source = source;
  d_.pendingMarker = -1;
  d_.fillState = kDecodeStart;
  if (!DCTCommonParamsInRange(params)) {
    error_ = Error(ErrorKind::kRange, "%s", "");
    d_.fillState = kDecodeFailed;
    return;
  }
  d_.extended = params.dctExtended != 0;
}

DCTDecoder::~DCTDecoder() { Release(); }

void DCTDecoder::Release() { FreeDCTBlock(&d_.block); }

void DCTDecoder::BlockMoved(uint8_t* newBlock) {
  intptr_t delta = reinterpret_cast<intptr_t>(newBlock) - reinterpret_cast<intptr_t>(d_.block.bytes);
  d_.block.bytes = newBlock;
  ShiftDCTPointer(d_.line, delta);
  ShiftDCTPointer(d_.crTable, delta);
  ShiftDCTPointer(d_.cbTable, delta);
  for (int32_t*& q : d_.dequant) ShiftDCTPointer(q, delta);
  for (int32_t*& q : d_.fastAC) ShiftDCTPointer(q, delta);
  for (DCTScanComponent& sc : d_.scan) {
    ShiftDCTPointer(sc.buffer, delta);
    ShiftDCTPointer(sc.expanded, delta);
    ShiftDCTPointer(sc.dequant, delta);
  }
  ShiftDCTPointer(lineAt_, delta);
}

int32_t DCTDecoder::ReadLine(const uint8_t** line) {
  if (d_.fillState == kDecodeEnded) return 0;
  if (d_.fillState == kDecodeFailed) return -1;
  int32_t n = 0;
  try {
    n = Step(&d_);
  } catch (const Error& e) {
    error_ = e;
    d_.fillState = kDecodeFailed;
    return -1;
  }
  if (n == 0) ended_ = true;
  if (n > 0) *line = d_.line;
  return n;
}

size_t DCTDecoder::Read(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (lineLeft_ == 0) {
      const uint8_t* line = nullptr;
      int32_t k = ReadLine(&line);
      if (k <= 0) break;
      lineAt_ = line;
      lineLeft_ = k;
    }
    size_t k = static_cast<size_t>(lineLeft_) < n - done ? static_cast<size_t>(lineLeft_) : n - done;
    memcpy(out + done, lineAt_, k);
    lineAt_ += k;
    lineLeft_ -= static_cast<int32_t>(k);
    done += k;
  }
  return done;
}

}  // namespace codecs
