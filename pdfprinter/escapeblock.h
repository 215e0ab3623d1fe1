// The driver's private escapes: the 4313 block (output file, settings, options) read field by field, and the 4-byte switches 4314 and 4315.
#pragma once
#include <cstdint>
#include <string>

namespace pdfprinter {

constexpr int32_t kEscapeBlock = 4313;
constexpr int32_t kEscapeHiddenText = 4314;  // int32 0: hidden text follows; 1: it ends
constexpr int32_t kEscapePriming = 4315;     // int32 1: nothing drawn until 0
constexpr int32_t kBlockSize = 2062;
constexpr int32_t kShortBlockSize = 2052;  // the block without its last ten bytes
constexpr int32_t kPathField = 256;

// The answers to a block: accepted, refused (a block this driver does not
// read), the output file's folder cannot be written.
constexpr int32_t kBlockAccepted = 0;
constexpr int32_t kBlockRefused = 4;
constexpr int32_t kBlockNoFolder = 15;

enum BlockKind : int32_t { kKindOutputFile = 9, kKindSettings = 10, kKindOptions = 14 };

struct DriverBlock {
  int32_t kind = 0;
  // Kind 9: the file to write (empty: keep the one named before).
  std::string path;
  int16_t value1 = 0, value2 = 0;
  // Kind 10.
  int16_t readable = 0;
  int16_t lowResolution = 0;
  int16_t monoResolution = 0;
  int16_t colourResolution = 0;
  // Kind 14, in block order.
  int16_t option1 = 0, option2 = 0;
  int32_t option3 = 0;
  int16_t option4 = 0;
  int32_t option5 = 0, option6 = 0;
};

// Reads the block of inSize bytes: kBlockAccepted with *out filled, or
// kBlockRefused for a size other than the two block sizes, a major version
// other than 1, a kind not read here, or a path without its terminating
// zero inside its 256 bytes.
int32_t ReadDriverBlock(const void* in, int32_t inSize, DriverBlock* out);

// The int32 of a 4-byte switch; false for another size.
bool ReadSwitch(const void* in, int32_t inSize, int32_t* value);

}  // namespace pdfprinter
