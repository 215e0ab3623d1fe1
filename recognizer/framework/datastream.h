// The data stream that stored forms go through: elements of a given size,
// written and read whole, little-endian field by field. The mapped data file
// implements it; tests use a memory stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include "recognizer/framework/status.h"

class kwDataStream {
 public:
  virtual ~kwDataStream() = default;
  // Every byte of count elements of elementSize bytes, or a status other than -100.
  virtual Status Read(void* buffer, size_t elementSize, size_t count) = 0;
  virtual Status Write(const void* buffer, size_t elementSize, size_t count) = 0;
  // Passes over bytes that a stored form leaves out (a relative seek); 9016
  // where the stream cannot.
  virtual Status Skip(int32_t bytes) {
    (void)bytes;
    return 9016;
  }
  // The path of the file behind the stream; empty for none.
  virtual const char* StreamPath() { return ""; }
};

inline Status WriteInt16(kwDataStream& s, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  unsigned char b[2] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8)};
  return s.Write(b, 2, 1);
}
inline Status ReadInt16(kwDataStream& s, int16_t* v) {
  unsigned char b[2];
  Status st = s.Read(b, 2, 1);
  if (st == kStatusOk) *v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
  return st;
}
inline Status WriteInt32(kwDataStream& s, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
  return s.Write(b, 4, 1);
}
inline Status ReadInt32(kwDataStream& s, int32_t* v) {
  unsigned char b[4];
  Status st = s.Read(b, 4, 1);
  if (st != kStatusOk) return st;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
  *v = static_cast<int32_t>(u);
  return st;
}
