// The 4313 blocks the server sends the PDF printer driver.
#include "recognizer/app/driverblocks.h"

#include <cstring>

#include "recognizer/app/appstatus.h"
#include "recognizer/app/escapes.h"
#include "recognizer/framework/pools.h"

namespace {

// Writes the low 16 bits, low byte first, whatever the host's byte order: 2062 (0x080E) becomes 0E
// 08.
void Put16(uint8_t* at, int32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
// Shifts an unsigned copy, so that negative values keep their bit pattern.
void Put32(uint8_t* at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> 8 * i);
}

// Null when the pool has no memory. Otherwise the caller owns the block until it hands it to Send.
uint8_t* NewBlock(int32_t kind) {
  uint8_t* block = static_cast<uint8_t*>(PoolAlloc(kDriverBlockBytes, 0, GetDefaultPool()));
  if (block) FillDriverBlockHead(block, kind);
  return block;
}

// Frees the block whatever the answer, so callers must not touch it afterwards.
int32_t Send(dc::DeviceContext* context, uint8_t* block) {
  int32_t result = SendPrivateEscape(context, kEscapeDriverBlock, kDriverBlockBytes, block);
  PoolFree(block);
  return result < 0 ? 1 : result;
}

}  // namespace

void FillDriverBlockHead(uint8_t* block, int32_t kind) {
  // Clearing first gives the unset fields their zeros and the path its terminator.
  std::memset(block, 0, kDriverBlockBytes);
  Put16(block + 0, 3);
  Put16(block + 2, 1);
  Put16(block + 4, kDriverBlockBytes);
  Put16(block + 6, kind);
  Put16(block + 2060, kDriverBlockBytes);
}

int32_t SendDriverTextBlock(dc::DeviceContext* context, const char* text, int16_t value1, int16_t value2) {
  size_t length = text ? std::strlen(text) : 0;
  // The longest path is 255 characters; the field fills bytes 10 to 265, just before value1. A
  // null text sends an empty path.
  if (length >= static_cast<size_t>(kDriverPathBytes)) return 4;
  uint8_t* block = NewBlock(kDriverBlockFile);
  if (!block) return 2;
  if (length) std::memcpy(block + 10, text, length);
  Put16(block + 266, value1);
  Put16(block + 268, value2);
  return Send(context, block);
}

int32_t SendDriverValuesBlock(dc::DeviceContext* context, int16_t a1, int16_t a2, int16_t a3, int16_t a4, int16_t a5,
                              int16_t a6, int16_t a7) {
  uint8_t* block = NewBlock(kDriverBlockValues);
  if (!block) return 2;
  Put16(block + 14, a1);
  Put16(block + 16, a2);
  Put16(block + 18, a3);
  Put16(block + 20, a4);
  // The last two arguments come first in the block, at 10 and 12, before a1 to a5.
  Put16(block + 22, a5);
  Put16(block + 10, a6);
  Put16(block + 12, a7);
  return Send(context, block);
}

int32_t SendDriverOptionsBlock(dc::DeviceContext* context, int16_t b1, int16_t b2, int32_t b3, int16_t b4, int32_t b5,
                               int32_t b6) {
  uint8_t* block = NewBlock(kDriverBlockOptions);
  if (!block) return 2;
  Put16(block + 10, b1);
  Put16(block + 12, b2);
  Put32(block + 14, b3);
  Put16(block + 18, b4);
  // Bytes 20 and 21 stay zero between b4 and b5.
  Put32(block + 22, b5);
  Put32(block + 26, b6);
  return Send(context, block);
}

Status DriverAnswerStatus(int32_t answer) {
  if (answer == 0) return kStatusOk;
  // A path refused by the sender itself also answers 4; a block that could not be had answers 2
  // and counts as a failed print.
  return answer == 4 || answer == 15 ? kStatusEscapeRefused : kStatusPrintFailed;
}
