/*
 * Checks the stored bytes of a pair in both directions and what remains after a write or read
 * fails halfway.
 */
#include "recognizer/framework/shortpair.h"

#include <string>

#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class ShortPairTest : public RecTest {};

TEST_F(ShortPairTest, DefaultAndStoredForm) {
  kwShortPair pair;
  pair.InitDefault();
  EXPECT_EQ(pair.first, 245);
  EXPECT_EQ(pair.second, 95);
  MemoryStream out;
  ASSERT_EQ(WriteShortPair(out, pair), kStatusOk);
  // 245 is 0xF5 and 95 is 0x5F, low byte first; the explicit length 4 keeps the zero bytes from
  // ending the string.
  EXPECT_EQ(out.bytes, std::string("\xF5\x00\x5F\x00", 4));

  MemoryStream in;
  in.bytes = std::string("\xFE\xFF\x34\x12", 4);
  kwShortPair back;
  ASSERT_EQ(ReadShortPair(in, &back), kStatusOk);
  // Bytes FE FF give 0xFFFE, which is -2 as a signed 16-bit value.
  EXPECT_EQ(back.first, -2);
  EXPECT_EQ(back.second, 0x1234);
}

TEST_F(ShortPairTest, FailuresStopAndAreReturned) {
  kwShortPair pair;
  pair.InitDefault();
  // With ok writes allowed, 0 or 2 bytes get out before the failure.
  for (int ok = 0; ok < 2; ++ok) {
    MemoryStream out;
    out.writesLeft = ok;
    EXPECT_EQ(WriteShortPair(out, pair), 9016) << ok;
    EXPECT_EQ(out.bytes.size(), 2u * ok);
  }
  MemoryStream cut;
  cut.bytes = std::string("\x01\x00\x02", 3);  // the second value cut short
  kwShortPair back;
  back.InitDefault();
  EXPECT_EQ(ReadShortPair(cut, &back), 9017);
  EXPECT_EQ(back.first, 245);
  EXPECT_EQ(back.second, 95);
}

}  // namespace
