// The driver's private escape blocks.
#include "pdfprinter/escapeblock.h"

#include <cstring>

namespace pdfprinter {
namespace {

// Decodes the sender's little-endian blocks byte by byte, so neither the alignment of the input
// nor the byte order of the host matters. ReadDriverBlock checks the size and header first, fills
// a local DriverBlock with the fields of one kind, and hands it over only at the end, so a refusal
// leaves *out untouched. ReadSwitch takes a single int32 through the same I32.
int16_t I16(const uint8_t* p, int32_t at) { return static_cast<int16_t>(p[at] | p[at + 1] << 8); }
uint16_t U16(const uint8_t* p, int32_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
int32_t I32(const uint8_t* p, int32_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
                              static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24);
}

}  // namespace

int32_t ReadDriverBlock(const void* in, int32_t inSize, DriverBlock* out) {
  if (!in || (inSize != kBlockSize && inSize != kShortBlockSize)) return kBlockRefused;
  const uint8_t* p = static_cast<const uint8_t*>(in);
  // Offset 0 holds the sender's minor version (either is read alike).
  if (U16(p, 2) != 1 || U16(p, 4) != kBlockSize) return kBlockRefused;
  DriverBlock b;
  b.kind = U16(p, 6);
  switch (b.kind) {
    case kKindOutputFile: {
      // The search covers bytes 10 to 265, right up to value1 at 266, so the longest path is 255
      // bytes. The shorter block size still holds the whole field.
      const void* end = std::memchr(p + 10, 0, kPathField);
      if (!end) return kBlockRefused;
      b.path.assign(reinterpret_cast<const char*>(p + 10), static_cast<const uint8_t*>(end) - (p + 10));
      b.value1 = I16(p, 266);
      b.value2 = I16(p, 268);
      break;
    }
    case kKindSettings:
      b.readable = I16(p, 14);
      b.lowResolution = I16(p, 18);
      b.monoResolution = I16(p, 20);
      b.colourResolution = I16(p, 22);
      break;
    case kKindOptions:
      b.option1 = I16(p, 10);
      b.option2 = I16(p, 12);
      b.option3 = I32(p, 14);
      b.option4 = I16(p, 18);
      b.option5 = I32(p, 22);
      b.option6 = I32(p, 26);
      break;
    default:
      return kBlockRefused;
  }
  *out = std::move(b);
  return kBlockAccepted;
}

bool ReadSwitch(const void* in, int32_t inSize, int32_t* value) {
  if (!in || inSize != 4) return false;
  *value = I32(static_cast<const uint8_t*>(in), 0);
  return true;
}

}  // namespace pdfprinter
