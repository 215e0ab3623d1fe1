/*
 * Sums the values named by eight forward and eight backward offset lists and combines the eight
 * differences into one number. The real version works on floats; the other carries two counters in
 * each 32-bit word and handles both at once with the lane helpers.
 */
#include "recognizer/framework/rowcounts.h"

#include <cstring>

namespace {

// A negative k steps backward: at row 1 a step is 4 bytes, so list -3 starts 12 bytes before the
// centre.
const int16_t* ListAt(const int16_t* centre, int32_t k, int32_t row) {
  const char* base = reinterpret_cast<const char*>(centre);
  return reinterpret_cast<const int16_t*>(base + static_cast<int64_t>(k) * (row + 1) * 2);
}

// Copied bytewise because a byte offset need not be aligned for T.
template <class T>
T ValueAt(const T* values, int16_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(values) + offset, sizeof v);
  return v;
}

constexpr uint32_t kBit15 = 0x8000;

// Lane arithmetic: bit 15 guards the low lane against carries and borrows.
uint32_t LaneAdd(uint32_t a, uint32_t b) { return (a + b) & ~kBit15; }
// The set bit 15 is there to be borrowed from: 0 - 3 gives 0x7FFD, and the high lane keeps its
// value.
uint32_t LaneSub(uint32_t a, uint32_t b) { return ((a | kBit15) - b) & ~kBit15; }
// The shift moves the high lane's lowest bit into bit 15, where it is cleared; bit 13 is then
// copied to bit 14 to keep the low lane's sign. So 0x7FFD (-3) becomes 0x3FFE, then 0x7FFE (-2).
uint32_t LaneHalf(uint32_t a) {
  uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(a) >> 1) & ~kBit15;
  return (x & ~0x4000u) | ((x & 0x2000u) << 1);
}

}  // namespace

void CombineRowCountsReal(const float* values, const int16_t* centre, float* out, int32_t row) {
  float s[9] = {};
  for (int32_t k = 1; k <= 8; ++k) {
    const int16_t* fwd = ListAt(centre, k, row);
    const int16_t* back = ListAt(centre, -k, row);
    for (int16_t i = 0; i < fwd[0]; ++i) s[k] += ValueAt(values, fwd[1 + i]);
    for (int16_t i = 0; i < back[0]; ++i) s[k] -= ValueAt(values, back[1 + i]);
  }
  float e = s[5] - s[7] + s[1] + s[3];
  float g = s[3] + s[6] + s[2];
  float h = s[5] + s[6] + s[4];
  float c = s[7] + s[8];
  *out = ((2 * c + h) * 2 + g) * 2 + e;
}

int32_t CombineRowCounts(const int32_t* counters, const int16_t* centre, int32_t row, int32_t bias) {
  uint32_t s[9] = {};
  for (int32_t k = 1; k <= 8; ++k) {
    const int16_t* fwd = ListAt(centre, k, row);
    const int16_t* back = ListAt(centre, -k, row);
    for (int16_t i = 0; i < fwd[0]; ++i) s[k] = LaneAdd(s[k], static_cast<uint32_t>(ValueAt(counters, fwd[1 + i])));
    for (int16_t i = 0; i < back[0]; ++i) s[k] = LaneSub(s[k], static_cast<uint32_t>(ValueAt(counters, back[1 + i])));
  }
  uint32_t e = LaneAdd(LaneAdd(LaneSub(s[5], s[7]), s[1]), s[3]);
  uint32_t g = LaneAdd(LaneAdd(s[3], s[6]), s[2]);
  uint32_t h = LaneAdd(LaneAdd(s[5], s[6]), s[4]);
  uint32_t c = LaneAdd(s[7], s[8]);
  // Each halving rounds down before the next sum is added: s3 = 3 alone goes 3, 1, 4, 2, 1.
  uint32_t r = LaneHalf(e);
  r = LaneHalf(LaneAdd(r, g));
  r = LaneHalf(LaneAdd(r, h));
  r = LaneAdd(LaneAdd(r, c), static_cast<uint32_t>(bias) & ~kBit15);
  // Copies the low lane's sign from bit 14 to bit 15, so the low 16 bits read as an int16: 0x7FF8
  // becomes 0xFFF8, -8.
  r = (r & ~kBit15) | ((r & 0x4000u) << 1);
  return static_cast<int32_t>(r);
}
