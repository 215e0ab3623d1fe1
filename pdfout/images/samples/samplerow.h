// Rows of image samples: fetching a sample at its depth, widening it to 8 bits and packing values at an output depth.
#pragma once
#include <cstdint>

// The current row of planes 0 to 3; an interleaved row uses plane 0 only.
struct RowPlanes {
  const uint8_t* plane[4];
};

// Sample i of a row packed at D bits (1, 2, 4 and 8 most significant bits
// first; two 12-bit samples in three bytes).
template <int D>
inline uint32_t FetchSample(const uint8_t* row, uint32_t i) {
  if constexpr (D == 1) {
    return (row[i >> 3] >> (7 - (i & 7))) & 1u;
  } else if constexpr (D == 2) {
    return (row[i >> 2] >> (6 - 2 * (i & 3))) & 3u;
  } else if constexpr (D == 4) {
    return (row[i >> 1] >> ((i & 1) ? 0 : 4)) & 15u;
  } else if constexpr (D == 8) {
    return row[i];
  } else {
    static_assert(D == 12);
    const uint8_t* g = row + 3 * (i >> 1);
    return (i & 1) ? (uint32_t(g[1] & 15u) << 8) | g[2] : (uint32_t(g[0]) << 4) | (g[1] >> 4);
  }
}

// A sample of D bits widened to 8 by bit replication, or cut to its top 8 bits.
template <int D>
inline uint32_t Widen8(uint32_t v) {
  if constexpr (D == 1) return v ? 255u : 0u;
  else if constexpr (D == 2) return v * 85u;
  else if constexpr (D == 4) return v * 17u;
  else if constexpr (D == 8) return v;
  else return v >> 4;
}

template <int D>
inline uint32_t Fetch8(const uint8_t* row, uint32_t i) {
  return Widen8<D>(FetchSample<D>(row, i));
}

// Packs values of T bits (1, 2, 4, 8) most significant bits first; the first
// value of a byte sets it, and Finish leaves the bits after the last value 0.
template <int T>
struct SamplePacker {
  uint8_t* out;
  uint32_t acc = 0;
  int32_t count = 0;

  explicit SamplePacker(uint8_t* o) : out(o) {}
  // Stores the top T bits of an 8-bit value.
  inline void Put8(uint32_t v8) { Put(v8 >> (8 - T)); }
  inline void Put(uint32_t v) {
    if constexpr (T == 8) {
      *out++ = uint8_t(v);
    } else {
      acc = (acc << T) | v;
      if (++count == 8 / T) {
        *out++ = uint8_t(acc);
        acc = 0;
        count = 0;
      }
    }
  }
  inline void Finish() {
    if constexpr (T != 8) {
      if (count) *out++ = uint8_t(acc << (8 - count * T));
      acc = 0;
      count = 0;
    }
  }
};

// Stores one 8-bit value at the output depth (its top bits): the value-by-value form of the packer.
void PutSample(uint8_t* row, uint32_t index, int32_t depth, uint32_t v8);
// Complements every byte.
void InvertBytes(uint8_t* row, uint32_t count);
// Bytes of a row of n samples at the depth.
inline uint32_t RowBytesFor(uint32_t samples, int32_t depth) { return uint32_t((uint64_t(samples) * depth + 7) / 8); }
