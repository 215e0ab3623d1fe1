// ASCIIHex and ASCII85 filters: hexadecimal and base-85 text.
#include "interp/stream/filters/ascii.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interp/base/bytes.h"
#include "interp/memory/heaps.h"

namespace {

constexpr int32_t kAsciiBuffer = 64;
constexpr int32_t kLineLength = 64;

struct AsciiDecodeState {
  int32_t errorBit;
  uint8_t room;  // the byte of room before the buffer
  uint8_t buffer[kAsciiBuffer];
};

struct AsciiEncodeState {
  int32_t lineCount;  // characters on the current output line
  uint8_t buffer[kAsciiBuffer];
};

int32_t AsciiEnded(StreamRecord* s) {
  AsciiDecodeState* st = FilterState<AsciiDecodeState>(s);
  if (st->errorBit) s->flags |= kStreamError;
  s->flags |= kStreamEOF;
  s->base = st->buffer;
  s->count = 0;
  return FilterDeliver(s);
}

int32_t AsciiEncodeReset(StreamRecord* s) {
  AsciiEncodeState* st = FilterState<AsciiEncodeState>(s);
  s->base = s->cursor = st->buffer;
  s->count = kAsciiBuffer;
  st->lineCount = 0;
  return 0;
}

// --- ASCIIHex ------------------------------------------------------------------------

// Hex digit values; -1 for white space, -2 for any other byte.
struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int32_t c = 0; c < 256; ++c) v[c] = -2;
    for (int32_t c = '0'; c <= '9'; ++c) v[c] = static_cast<int8_t>(c - '0');
    for (int32_t c = 'A'; c <= 'F'; ++c) v[c] = static_cast<int8_t>(c - 'A' + 10);
    for (int32_t c = 'a'; c <= 'f'; ++c) v[c] = static_cast<int8_t>(c - 'a' + 10);
    v[0] = v[9] = v[10] = v[12] = v[13] = v[32] = -1;
  }
};
constexpr HexTable kHex;

static_assert(std::endian::native == std::endian::little, "the word-wise hex decoding reads little-endian words");

// Eight characters at a time (bytes in memory order, little-endian words):
// true when every one is a hex digit.
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = 0x8080808080808080u;
// The high bit of each byte of x (all below 128) set when it lies strictly between m and n.
inline uint64_t BytesBetween(uint64_t x, uint64_t m, uint64_t n) {
  return ((kOnes * (127 + n) - x) & ~x & (x + kOnes * (127 - m))) & kHigh;
}
inline bool EightHexDigits(uint64_t x) {
  if (x & kHigh) return false;
  uint64_t digits = BytesBetween(x, '0' - 1, '9' + 1);
  uint64_t letters = BytesBetween(x | (kOnes * 0x20), 'a' - 1, 'f' + 1);
  return (digits | letters) == kHigh;
}
// The four bytes the eight digits stand for, first digit high.
inline uint32_t FourBytesOfHex(uint64_t x) {
  uint64_t v = (x & (kOnes * 0x0F)) + ((x >> 6) & kOnes) * 9;  // each digit's value
  uint64_t pairs = ((v & 0x000F000F000F000Fu) << 4) | ((v >> 8) & 0x000F000F000F000Fu);
  pairs = (pairs | (pairs >> 8)) & 0x0000FFFF0000FFFFu;
  pairs = (pairs | (pairs >> 16)) & 0xFFFFFFFFu;
  return static_cast<uint32_t>(pairs);
}

#if defined(__SSE2__)
// Sixteen characters: true when every one is a hex digit, and then *pairs
// holds the eight bytes they stand for, one in each 16-bit lane.
inline bool SixteenHexDigits(__m128i x, __m128i& pairs) {
  __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
  __m128i y = _mm_or_si128(x, _mm_set1_epi8(0x20));
  __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(y, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(y, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(digits, letters)) != 0xFFFF) return false;
  __m128i v = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0F)), _mm_and_si128(letters, _mm_set1_epi8(9)));
  pairs = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 4), _mm_set1_epi16(0x00F0)), _mm_srli_epi16(v, 8));
  return true;
}
#endif

// Damage found at the end of the data fails the read after the good bytes:
// the error flag set now is deferred by the delivery to the next fill.
int32_t AsciiDeliver(StreamRecord* s, AsciiDecodeState* st, int32_t n) {
  s->base = st->buffer;
  s->count = n;
  if (st->errorBit && FilterOf(s)->endOfData) s->flags |= kStreamError;
  return FilterDeliver(s);
}

int32_t HexDecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  AsciiDecodeState* st = FilterState<AsciiDecodeState>(s);
  if (f->endOfData) return AsciiEnded(s);
  StreamRecord* src = FilterSource(s);
  int32_t n = 0;
  int32_t high = -1;
  int32_t stop = -1;  // the byte that ended the digits
  // One digit: the high half of a byte, or the low half that completes it.
  auto takeDigit = [&](int32_t d) {
    if (high < 0) {
      high = d;
    } else {
      st->buffer[n++] = static_cast<uint8_t>(high << 4 | d);
      high = -1;
    }
  };
  while (n < kAsciiBuffer) {
    // Straight from the source's window; a fill only when it is empty. The
    // byte a fill answers need not lie in the window: it is taken alone.
    if (src->count <= 0) {
      int32_t c = StreamGetChar(src);
      if (c < 0) break;
      int32_t d = kHex.v[c];
      if (d == -2) {
        stop = c;
        break;
      }
      if (d >= 0) takeDigit(d);
      continue;
    }
    const uint8_t* p = src->cursor;
    const uint8_t* end = p + src->count;
    while (p < end && n < kAsciiBuffer) {
      // Runs of digit pairs, the common case, make bytes at once.
      if (high < 0) {
        int32_t pairs = static_cast<int32_t>((end - p) / 2);
        if (pairs > kAsciiBuffer - n) pairs = kAsciiBuffer - n;
        uint8_t* out = st->buffer + n;
        int32_t k = 0;
#if defined(__SSE2__)
        for (; k + 16 <= pairs; k += 16) {
          __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
          __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k + 16));
          __m128i va, vb;
          if (!SixteenHexDigits(a, va) || !SixteenHexDigits(b, vb)) break;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(va, vb));
        }
#endif
        for (; k + 8 <= pairs; k += 8) {
          uint64_t x[2];
          std::memcpy(x, p + 2 * k, 16);
          if (!EightHexDigits(x[0]) || !EightHexDigits(x[1])) break;
          uint64_t b = FourBytesOfHex(x[0]) | static_cast<uint64_t>(FourBytesOfHex(x[1])) << 32;
          std::memcpy(out + k, &b, 8);
        }
        for (; k + 4 <= pairs; k += 4) {
          uint64_t x;
          std::memcpy(&x, p + 2 * k, 8);
          if (!EightHexDigits(x)) break;
          uint32_t b = FourBytesOfHex(x);
          std::memcpy(out + k, &b, 4);
        }
        for (; k < pairs; ++k) {
          int32_t a = kHex.v[p[2 * k]], b = kHex.v[p[2 * k + 1]];
          if ((a | b) < 0) break;
          out[k] = static_cast<uint8_t>(a << 4 | b);
        }
        n += k;
        p += 2 * k;
        if (p == end || n == kAsciiBuffer) break;
      }
      int32_t d = kHex.v[*p];
      if (d >= 0) {
        takeDigit(d);
      } else if (d == -2) {
        break;
      }
      ++p;
    }
    src->count -= static_cast<int32_t>(p - src->cursor);
    src->cursor = const_cast<uint8_t*>(p);
    if (p < end && n < kAsciiBuffer) {
      stop = *p;
      src->cursor++;
      src->count--;
      break;
    }
  }
  if (high >= 0 && n < kAsciiBuffer) st->buffer[n++] = static_cast<uint8_t>(high << 4);
  if (n < kAsciiBuffer) {
    int32_t next = stop >= 0 ? stop : StreamGetChar(src);
    if (next >= 0 ? next != '>' : (src->flags & kStreamError) != 0) st->errorBit = 1;
    f->endOfData = 1;
  } else if (stop >= 0 && src->procs->UngetChar(stop, src) < 0) {
    st->errorBit = 1;
    f->endOfData = 1;
  }
  return AsciiDeliver(s, st, n);
}

const char kHexDigits[] = "0123456789ABCDEF";

int32_t HexEncodeOut(StreamRecord* s) {
  AsciiEncodeState* st = FilterState<AsciiEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  uint8_t out[3 * kAsciiBuffer];
  int32_t k = 0;
  for (uint8_t* p = s->base; p < s->cursor; ++p) {
    for (int32_t shift = 4; shift >= 0; shift -= 4) {
      out[k++] = static_cast<uint8_t>(kHexDigits[(*p >> shift) & 15]);
      if (++st->lineCount >= kLineLength) {
        out[k++] = 10;
        st->lineCount = 0;
      }
    }
  }
  if (FilterWrite(s, out, k) < 0) return StreamFailError(s);
  s->cursor = s->base = st->buffer;
  s->count = kAsciiBuffer;
  return 0;
}

int32_t HexEncodeOverflow(int32_t byte, StreamRecord* s) {
  if (HexEncodeOut(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t HexEncodeFinish(StreamRecord* s) {
  if (HexEncodeOut(s) == 0) FilterPut(s, '>');
  return FilterFinishResult(s);
}

const StreamProcs kHexDecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = HexDecodeFill,
        .name = "!ASCIIHexDecodeFilter",
    },
    kDecodeFilterProcs);

const StreamProcs kHexEncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = HexEncodeOverflow,
        .Reset = AsciiEncodeReset,
        .FinishWrite = HexEncodeFinish,
        .name = "!ASCIIHexEncodeFilter",
    },
    kEncodeFilterProcs);

// --- ASCII85 ---------------------------------------------------------------------------

enum : int8_t { kA85Invalid = -1, kA85Space = -2, kA85Zero = -3, kA85Tilde = -4 };

int32_t A85Class(int32_t c) {
  if (c >= 33 && c <= 117) return c - 33;
  if ((c >= 8 && c <= 13) || c == 32) return kA85Space;
  if (c == 'z') return kA85Zero;
  if (c == '~') return kA85Tilde;
  return kA85Invalid;
}

void PutWord(uint8_t* p, uint32_t v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

int32_t A85DecodeFill(StreamRecord* s) {
  FilterCommon* f = FilterOf(s);
  AsciiDecodeState* st = FilterState<AsciiDecodeState>(s);
  if (f->endOfData) return AsciiEnded(s);
  StreamRecord* src = FilterSource(s);
  int32_t n = 0;
  int32_t digits = 0;
  uint32_t value = 0;
  while (n < kAsciiBuffer) {
    int32_t c = StreamGetChar(src);
    if (c < 0) {
      if (src->flags & kStreamError) st->errorBit = 1;
      f->endOfData = 1;
      break;
    }
    int32_t k = A85Class(c);
    if (k >= 0) {
      uint64_t wide = static_cast<uint64_t>(value) * 85u + static_cast<uint32_t>(k);
      if (wide > 0xFFFFFFFFu) {
        // A group above 2^32 - 1 is damage, not a wrapped value.
        st->errorBit = 1;
        f->endOfData = 1;
        digits = 0;
        break;
      }
      value = static_cast<uint32_t>(wide);
      if (++digits == 5) {
        PutWord(st->buffer + n, value, 4);
        n += 4;
        digits = 0;
        value = 0;
      }
    } else if (k == kA85Space) {
      continue;
    } else if (k == kA85Zero && digits == 0) {
      PutWord(st->buffer + n, 0, 4);
      n += 4;
    } else {
      if (k == kA85Tilde) {
        if (StreamGetChar(src) != '>') st->errorBit = 1;
      } else {
        st->errorBit = 1;
      }
      f->endOfData = 1;
      break;
    }
  }
  if (f->endOfData && digits > 0) {
    if (digits == 1) {
      st->errorBit = 1;
    } else {
      uint32_t c = value + 1u;
      for (int32_t i = digits; i < 5; ++i) c *= 85u;
      PutWord(st->buffer + n, c, digits - 1);
      n += digits - 1;
    }
  }
  if (n == 0) return AsciiEnded(s);
  return AsciiDeliver(s, st, n);
}

// Writes the five digits of v (the first `keep` of them).
int32_t A85Digits(uint8_t* out, uint32_t v, int32_t keep) {
  uint8_t d[5];
  for (int32_t i = 4; i >= 0; --i) {
    d[i] = static_cast<uint8_t>(v % 85u + 33u);
    v /= 85u;
  }
  for (int32_t i = 0; i < keep; ++i) out[i] = d[i];
  return keep;
}

uint32_t GetWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Encodes the whole groups buffered; the 0 to 3 bytes left move to the front.
int32_t A85EncodeGroups(StreamRecord* s) {
  AsciiEncodeState* st = FilterState<AsciiEncodeState>(s);
  if (!FilterCanWrite(s)) return StreamFailError(s);
  uint8_t out[2 * kAsciiBuffer];
  int32_t k = 0;
  uint8_t* p = st->buffer;
  for (; s->cursor - p >= 4; p += 4) {
    if (st->lineCount >= kLineLength) {
      out[k++] = 10;
      st->lineCount = 0;
    }
    uint32_t v = GetWord(p);
    if (v == 0) {
      out[k++] = 'z';
      st->lineCount += 1;
    } else {
      k += A85Digits(out + k, v, 5);
      st->lineCount += 5;
    }
  }
  if (FilterWrite(s, out, k) < 0) return StreamFailError(s);
  int32_t left = static_cast<int32_t>(s->cursor - p);
  MoveBytes(p, st->buffer, left);
  s->base = st->buffer;
  s->cursor = st->buffer + left;
  s->count = kAsciiBuffer - left;
  return 0;
}

int32_t A85EncodeOverflow(int32_t byte, StreamRecord* s) {
  if (A85EncodeGroups(s) < 0) return -1;
  return FilterStoreByte(byte, s);
}

int32_t A85EncodeFinish(StreamRecord* s) {
  AsciiEncodeState* st = FilterState<AsciiEncodeState>(s);
  if (A85EncodeGroups(s) == 0) {
    uint8_t out[8];
    int32_t k = 0;
    int32_t left = static_cast<int32_t>(s->cursor - st->buffer);
    if (left > 0) {
      uint8_t group[4] = {0, 0, 0, 0};
      MoveBytes(st->buffer, group, left);
      k += A85Digits(out, GetWord(group), left + 1);
    }
    out[k++] = '~';
    out[k++] = '>';
    FilterWrite(s, out, k);
  }
  return FilterFinishResult(s);
}

const StreamProcs kA85DecodeProcs = WithDefaultProcs(
    {
        .FillBuffer = A85DecodeFill,
        .BytesAvailable = FilterNoBytesAvailable,
        .name = "!ASCII85DecodeFilter",
    },
    kDecodeFilterProcs);

const StreamProcs kA85EncodeProcs = WithDefaultProcs(
    {
        .FlushBuffer = A85EncodeOverflow,
        .Reset = AsciiEncodeReset,
        .FinishWrite = A85EncodeFinish,
        .name = "!ASCII85EncodeFilter",
    },
    kEncodeFilterProcs);

StreamRecord* OpenDecoder(const StreamProcs* procs, const FilterLink& source, bool withPool) {
  StreamRecord* s = nullptr;
  if (withPool) {
    s = CreateFilter(procs, sizeof(AsciiDecodeState), source);
  } else {
    InitStorageClasses(nullptr);
    s = NewFilterStream(procs, sizeof(AsciiDecodeState), GetStorageClassAllocator(kFilterStorageClass), nullptr);
    if (s) AttachFilterSource(s, source);
  }
  if (!s) return nullptr;
  s->base = s->cursor = FilterState<AsciiDecodeState>(s)->buffer;
  s->flags = kStreamReadable;
  return s;
}

StreamRecord* OpenEncoder(const StreamProcs* procs, const FilterLink& target, bool withPool) {
  StreamRecord* s = nullptr;
  if (withPool) {
    s = CreateFilter(procs, sizeof(AsciiEncodeState), target);
  } else {
    InitStorageClasses(nullptr);
    s = NewFilterStream(procs, sizeof(AsciiEncodeState), GetStorageClassAllocator(kFilterStorageClass), nullptr);
    if (s) AttachFilterSource(s, target);
  }
  if (!s) return nullptr;
  s->flags = kStreamWritable;
  AsciiEncodeReset(s);
  return s;
}

}  // namespace

StreamRecord* OpenASCIIHexDecode(const FilterLink& source) { return OpenDecoder(&kHexDecodeProcs, source, true); }
StreamRecord* OpenASCIIHexEncode(const FilterLink& target) { return OpenEncoder(&kHexEncodeProcs, target, true); }
StreamRecord* OpenASCII85Decode(const FilterLink& source) { return OpenDecoder(&kA85DecodeProcs, source, false); }
StreamRecord* OpenASCII85Encode(const FilterLink& target) { return OpenEncoder(&kA85EncodeProcs, target, false); }
