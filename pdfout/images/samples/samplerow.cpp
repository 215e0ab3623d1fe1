// Rows of image samples: the value-by-value store and the complement.
#include "pdfout/images/samples/samplerow.h"

void PutSample(uint8_t* row, uint32_t index, int32_t depth, uint32_t v8) {
  uint32_t v = (v8 & 255u) >> (8 - depth);
  if (depth == 8) {
    row[index] = uint8_t(v);
    return;
  }
  uint32_t perByte = 8u / uint32_t(depth);
  uint32_t byte = index / perByte;
  uint32_t slot = index % perByte;
  // At depth 2, index 5 falls in byte 1, slot 1, and its value is shifted left by 4.
  uint32_t shift = 8u - uint32_t(depth) * (slot + 1);
  // The first slot clears the byte and later slots are ORed in, so a row must be stored in rising
  // index order.
  if (slot == 0) row[byte] = 0;
  row[byte] = uint8_t(row[byte] | (v << shift));
}

void InvertBytes(uint8_t* row, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) row[i] = uint8_t(~row[i]);
}
