// The 4313 block read field by field: the three kinds, the two input sizes, and the blocks refused.
#include "pdfprinter/escapeblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pdfprinter {
namespace {

// Builds blocks in memory and checks what ReadDriverBlock makes of them. Block lays down a header
// that the reader accepts, with zeros in the fields, and the tests then write over it with Put16
// and Put32, low byte first, at the offsets the reader uses. The first test reads the three kinds
// into one DriverBlock, the second takes the path field to its limit, and the third spoils one
// property of a good block at a time.
void Put16(std::vector<uint8_t>& b, size_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

std::vector<uint8_t> Block(int32_t kind, int32_t minor = 3) {
  std::vector<uint8_t> b(kBlockSize, 0);
  Put16(b, 0, minor);
  Put16(b, 2, 1);
  Put16(b, 4, kBlockSize);
  Put16(b, 6, kind);
  // With minor 3 the block size stands again in the last two bytes, 2060 and 2061. ReadDriverBlock
  // does not look at them, so both forms pass.
  Put16(b, 2060, minor == 3 ? kBlockSize : 0);
  return b;
}

TEST(EscapeBlock, ReadsEachKindAtItsOffsets) {
  std::vector<uint8_t> nine = Block(kKindOutputFile);
  std::memcpy(&nine[10], "/tmp/out/Scan7.pdf", 18);
  // Stored as FE FF, this must come back as -2 and not 65534, which shows that the field is read
  // as signed.
  Put16(nine, 266, -2);
  Put16(nine, 268, 7);
  DriverBlock b;
  ASSERT_EQ(ReadDriverBlock(nine.data(), kBlockSize, &b), kBlockAccepted);
  EXPECT_EQ(b.kind, 9);
  EXPECT_EQ(b.path, "/tmp/out/Scan7.pdf");
  EXPECT_EQ(b.value1, -2);
  EXPECT_EQ(b.value2, 7);

  std::vector<uint8_t> ten = Block(kKindSettings);
  // Offset 12 is not read for this kind. The 5 would turn up in readable if the reader were two
  // bytes off.
  Put16(ten, 12, 5);
  Put16(ten, 14, 1);
  Put16(ten, 18, 1);
  Put16(ten, 20, 199);
  Put16(ten, 22, 149);
  ASSERT_EQ(ReadDriverBlock(ten.data(), kBlockSize, &b), kBlockAccepted);
  EXPECT_EQ(b.readable, 1);
  EXPECT_EQ(b.lowResolution, 1);
  EXPECT_EQ(b.monoResolution, 199);
  EXPECT_EQ(b.colourResolution, 149);

  // The link module's form: minor 0, 2052 bytes given, no trailing size.
  std::vector<uint8_t> fourteen = Block(kKindOptions, 0);
  Put16(fourteen, 12, 100);
  // Four different bytes, so a wrong byte order in I32 would change the value.
  Put32(fourteen, 14, 0x12345678);
  Put16(fourteen, 18, -3);
  Put32(fourteen, 22, -1);
  Put32(fourteen, 26, -1);
  ASSERT_EQ(ReadDriverBlock(fourteen.data(), kShortBlockSize, &b), kBlockAccepted);
  EXPECT_EQ(b.kind, 14);
  EXPECT_EQ(b.option2, 100);
  EXPECT_EQ(b.option3, 0x12345678);
  EXPECT_EQ(b.option4, -3);
  EXPECT_EQ(b.option5, -1);
  EXPECT_EQ(b.option6, -1);
}

TEST(EscapeBlock, PathUpTo255BytesAndNoneLonger) {
  std::vector<uint8_t> b = Block(kKindOutputFile);
  std::string longest(255, 'a');
  std::memcpy(&b[10], longest.data(), longest.size());
  DriverBlock out;
  ASSERT_EQ(ReadDriverBlock(b.data(), kBlockSize, &out), kBlockAccepted);
  EXPECT_EQ(out.path, longest);
  // 256 bytes without their zero: refused, never a cut name.
  b[10 + 255] = 'a';
  EXPECT_EQ(ReadDriverBlock(b.data(), kBlockSize, &out), kBlockRefused);
  // Empty: accepted as empty (the file named before stays).
  std::vector<uint8_t> empty = Block(kKindOutputFile);
  ASSERT_EQ(ReadDriverBlock(empty.data(), kBlockSize, &out), kBlockAccepted);
  EXPECT_TRUE(out.path.empty());
}

TEST(EscapeBlock, RefusesOtherKindsSizesAndVersions) {
  struct Case {
    const char* what;
    int32_t kind, inSize, major, size;
  } cases[] = {
      {"kind 0", 0, kBlockSize, 1, kBlockSize},       {"kind 8", 8, kBlockSize, 1, kBlockSize},
      {"kind 11", 11, kBlockSize, 1, kBlockSize},     {"kind 13", 13, kBlockSize, 1, kBlockSize},
      {"kind 15", 15, kBlockSize, 1, kBlockSize},     {"kind 0xFFFF", 0xFFFF, kBlockSize, 1, kBlockSize},
      {"input 2061", 9, 2061, 1, kBlockSize},         {"input 2051", 9, 2051, 1, kBlockSize},
      {"input 4", 9, 4, 1, kBlockSize},               {"major 0", 9, kBlockSize, 0, kBlockSize},
      {"major 2", 9, kBlockSize, 2, kBlockSize},      {"size field 2052", 9, kBlockSize, 1, 2052},
  };
  for (const Case& c : cases) {
    // Kind 9 with a zeroed path field is otherwise accepted as an empty path, so in the size and
    // version rows only the changed value can cause the refusal.
    std::vector<uint8_t> b = Block(c.kind);
    Put16(b, 2, c.major);
    Put16(b, 4, c.size);
    DriverBlock out;
    EXPECT_EQ(ReadDriverBlock(b.data(), c.inSize, &out), kBlockRefused) << c.what;
  }
  DriverBlock out;
  EXPECT_EQ(ReadDriverBlock(nullptr, kBlockSize, &out), kBlockRefused);
}

}  // namespace
}  // namespace pdfprinter
