// ASCIIHex coding: digit pairs decoded eight and sixteen at a time, the encoder's digits and line feeds.
#include "codecs/asciihex.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codecs {

namespace {

constexpr int32_t kHexLineLength = 64;
constexpr size_t kHexEncodeChunk = 64;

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

// Whole digit pairs at p, at most `pairs` of them, into out; answers how
// many were decoded (up to the first pair that is not two digits).
size_t DecodePairs(const uint8_t* p, size_t pairs, uint8_t* out) {
  size_t k = 0;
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
    memcpy(x, p + 2 * k, 16);
    if (!EightHexDigits(x[0]) || !EightHexDigits(x[1])) break;
    uint64_t b = FourBytesOfHex(x[0]) | static_cast<uint64_t>(FourBytesOfHex(x[1])) << 32;
    memcpy(out + k, &b, 8);
  }
  for (; k + 4 <= pairs; k += 4) {
    uint64_t x;
    memcpy(&x, p + 2 * k, 8);
    if (!EightHexDigits(x)) break;
    uint32_t b = FourBytesOfHex(x);
    memcpy(out + k, &b, 4);
  }
  for (; k < pairs; ++k) {
    int32_t a = kHex.v[p[2 * k]], b = kHex.v[p[2 * k + 1]];
    if ((a | b) < 0) break;
    out[k] = static_cast<uint8_t>(a << 4 | b);
  }
  return k;
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

size_t ASCIIHexDecoder::Read(uint8_t* out, size_t capacity) {
  if (ended_ || Failed()) return 0;
  size_t n = 0;
  int32_t high = -1;
  int32_t stop = -1;  // the byte that ended the digits
  // One digit: the high half of a byte, or the low half that completes it.
  auto takeDigit = [&](int32_t d) {
    if (high < 0) {
      high = d;
    } else {
      out[n++] = static_cast<uint8_t>(high << 4 | d);
      high = -1;
    }
  };
  while (n < capacity) {
    // Straight from the source's window; a refill only when it is empty.
    std::span<const uint8_t> w = source_->Window();
    if (w.empty()) {
      int32_t c = source_->Next();
      if (c < 0) break;
      int32_t d = kHex.v[c];
      if (d == -2) {
        stop = c;
        break;
      }
      if (d >= 0) takeDigit(d);
      continue;
    }
    const uint8_t* p = w.data();
    const uint8_t* end = p + w.size();
    while (p < end && n < capacity) {
      // Runs of digit pairs, the common case, make bytes at once.
      if (high < 0) {
        size_t pairs = static_cast<size_t>(end - p) / 2;
        if (pairs > capacity - n) pairs = capacity - n;
        size_t k = DecodePairs(p, pairs, out + n);
        n += k;
        p += 2 * k;
        if (p == end || n == capacity) break;
      }
      int32_t d = kHex.v[*p];
      if (d >= 0) {
        takeDigit(d);
      } else if (d == -2) {
        break;
      }
      ++p;
    }
    source_->Take(static_cast<size_t>(p - w.data()));
    if (p < end && n < capacity) {
      stop = *p;
      source_->Take(1);
      break;
    }
  }
  if (high >= 0 && n < capacity) out[n++] = static_cast<uint8_t>(high << 4);
  if (n < capacity) {
    int32_t next = stop >= 0 ? stop : source_->Next();
    if (next >= 0 ? next != '>' : source_->Failed()) error_ = Error(ErrorKind::kData, "%s", "");
    ended_ = true;
  } else if (stop >= 0) {
    uint8_t b = static_cast<uint8_t>(stop);
    if (source_->Unread(&b, 1) != 1) {
      error_ = Error(ErrorKind::kIO, "%s", "");
      ended_ = true;
    }
  }
  return n;
}

bool ASCIIHexEncoder::Write(const uint8_t* bytes, size_t n) {
  if (error_.failed()) return false;
  if (finished_) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  uint8_t out[3 * kHexEncodeChunk];
  while (n > 0) {
    size_t chunk = n < kHexEncodeChunk ? n : kHexEncodeChunk;
    size_t k = 0;
    for (size_t i = 0; i < chunk; ++i) {
      for (int32_t shift = 4; shift >= 0; shift -= 4) {
        out[k++] = static_cast<uint8_t>(kHexDigits[(bytes[i] >> shift) & 15]);
        if (++lineCount_ >= kHexLineLength) {
          out[k++] = 10;
          lineCount_ = 0;
        }
      }
    }
    if (!sink_->Write(out, k)) {
      error_ = Error(ErrorKind::kIO, "%s", "");
      return false;
    }
    bytes += chunk;
    n -= chunk;
  }
  return true;
}

bool ASCIIHexEncoder::Finish() {
  if (error_.failed() || finished_) return !error_.failed();
  finished_ = true;
  uint8_t end = '>';
  if (!sink_->Write(&end, 1)) {
    error_ = Error(ErrorKind::kIO, "%s", "");
    return false;
  }
  return true;
}

}  // namespace codecs
