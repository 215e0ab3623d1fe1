// Big-endian numbers in font data: table tags, 16- and 32-bit reads and writes.
#pragma once
#include <cstdint>
#include <vector>

namespace bigendian {

// 'head' = 0x68656164.
constexpr uint32_t Tag(const char (&t)[5]) {
  // Each character goes through uint8_t first; where char is signed, a value of 0x80 or more would
  // otherwise spread its sign over the higher bytes.
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint8_t>(t[3]);
}

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
// Reads the same two bytes as two's complement: FF FE gives -2.
inline int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
inline uint32_t U32(const uint8_t* p) {
  // Widening before the shift keeps a first byte of 0x80 or more out of the sign bit of int.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
         p[3];
}

// Bits above the low 16 are dropped without notice: 0x12345 is stored as 23 45.
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v & 0xffff);
}

// Appending to a growing buffer.
inline void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v >> 8));
  b->push_back(static_cast<uint8_t>(v));
}
inline void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xffff);
}

}  // namespace bigendian
