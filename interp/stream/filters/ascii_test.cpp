// Tests of the ASCIIHex and ASCII85 filters.
#include "interp/stream/filters/ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Checks both ASCII codings from outside, through helpers that run data through a filter and hand
// back the bytes, the error flag and what the decoder left unread in its source. Round trips prove
// that the two directions agree, while tables pin the exact coded text and the treatment of odd
// endings and damage. Repeat builds inputs long enough to cross the filters' 64-byte buffer.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

struct AsciiTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

TEST_F(AsciiTest, EveryEncoderRoundTrips) {
  struct Codec {
    const char* name;
    OpenFilterProc encode, decode;
  };
  const Codec codecs[] = {
      {"ASCIIHex", OpenASCIIHexEncode, OpenASCIIHexDecode},
      {"ASCII85", OpenASCII85Encode, OpenASCII85Decode},
  };
  for (const Codec& c : codecs) {
    for (const NamedBytes& in : RoundTripInputs()) {
      SCOPED_TRACE(std::string(c.name) + ": " + in.name);
      int32_t closed = 0;
      std::string coded = EncodeThrough(c.encode, in.bytes, &closed);
      EXPECT_EQ(closed, 0);
      std::string rest;
      ReadResult r = DecodeThrough(c.decode, coded + "after", &rest);
      EXPECT_EQ(r.bytes, in.bytes);
      EXPECT_FALSE(r.error);
      EXPECT_EQ(rest, "after");
    }
  }
}

TEST_F(AsciiTest, EncodedForms) {
  struct Row {
    const char* name;
    OpenFilterProc encode;
    std::string input, expected;
  };
  // 40 bytes make 80 digits, a line of 64 and one of 16. The 32 bytes below fill a line exactly,
  // and its line feed still comes before the mark.
  std::string forty(40, '\x5a');
  std::string thirtytwo(32, '\x01');
  // A final group of n bytes gives n + 1 digits. Ma is padded to 4D610000, whose first three
  // base-85 digits are 24, 73 and 77; adding 33 to each gives 9jn. Seven zeros give z for the full
  // group and four ! for the three bytes left over.
  const Row rows[] = {
      {"hex of 40 bytes", OpenASCIIHexEncode, forty, Repeat("5A", 32) + "\n" + Repeat("5A", 8) + ">"},
      {"hex of 32 bytes ends with a line feed", OpenASCIIHexEncode, thirtytwo, Repeat("01", 32) + "\n>"},
      {"hex empty", OpenASCIIHexEncode, "", ">"},
      {"85 of four zeros", OpenASCII85Encode, std::string(4, '\0'), "z~>"},
      {"85 of one zero", OpenASCII85Encode, std::string(1, '\0'), "!!~>"},
      {"85 final zeros never z", OpenASCII85Encode, std::string(7, '\0'), "z!!!!~>"},
      {"85 of Man ", OpenASCII85Encode, "Man ", "9jqo^~>"},
      {"85 of Ma", OpenASCII85Encode, "Ma", "9jn~>"},
      {"85 empty", OpenASCII85Encode, "", "~>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodeThrough(row.encode, row.input), row.expected);
  }
}

TEST_F(AsciiTest, ASCII85LinesBreakBeforeAGroupPastSixtyFourCharacters) {
  std::string data = RandomBytes(400, 9);
  // A group of four zeros would shrink to a single z and upset the line length. Without zeros the
  // 400 bytes give 100 groups of five, and 13 groups make a line of 65.
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] == 0) data[i] = 1;  // no z groups
  std::string coded = EncodeThrough(OpenASCII85Encode, data);
  size_t start = 0;
  for (size_t nl; (nl = coded.find('\n', start)) != std::string::npos; start = nl + 1) EXPECT_EQ(nl - start, 65u);
  EXPECT_EQ(coded.substr(coded.size() - 2), "~>");
}

TEST_F(AsciiTest, DecodingEdgeCases) {
  struct Row {
    const char* name;
    OpenFilterProc decode;
    std::string input, expected;
    bool error;
    std::string rest;
  };
  // Rows around 64 bytes aim at the decoder's buffer: 128 digits fill it exactly, so the mark
  // comes after a full buffer, and with 127 the lone digit takes the last place as 70. The largest
  // group, s8W-!, is 2^32 - 1; raising its last digit by one gives 2^32, which no longer fits four
  // bytes. A lone base-85 digit cannot make a byte.
  const Row rows[] = {
      {"hex odd final digit", OpenASCIIHexDecode, "4a 4B7>tail", "\x4a\x4b\x70", false, "tail"},
      {"hex bad character", OpenASCIIHexDecode, "4g", "\x40", true, ""},
      {"hex without mark", OpenASCIIHexDecode, "41 42\n43", "ABC", false, ""},
      {"hex white space", OpenASCIIHexDecode, std::string("4\0001\t4\r\n2\f>", 10), "AB", false, ""},
      {"hex vertical tab is bad", OpenASCIIHexDecode, "41\v42>", "A", true, "42>"},
      {"hex 64 bytes then mark", OpenASCIIHexDecode, std::string(128, '7') + ">x", std::string(64, '\x77'), false, "x"},
      {"hex 63 bytes and a digit then mark", OpenASCIIHexDecode, std::string(127, '7') + ">x",
       std::string(63, '\x77') + "\x70", false, "x"},
      {"85 z", OpenASCII85Decode, "z~>", std::string(4, '\0'), false, ""},
      {"85 z inside a group", OpenASCII85Decode, "9jz~>", "M", true, "~>"},
      {"85 one digit", OpenASCII85Decode, "9~>", "", true, ""},
      {"85 partial groups", OpenASCII85Decode, "9jqo^9jn~>", "Man Ma", false, ""},
      {"85 white space", OpenASCII85Decode, "9j\bq\no\r ^~>rest", "Man ", false, "rest"},
      {"85 end of source", OpenASCII85Decode, "9jqo^", "Man ", false, ""},
      {"85 bad mark", OpenASCII85Decode, "9jqo^~x", "Man ", true, ""},
      {"85 invalid byte", OpenASCII85Decode, std::string("9jqo^\0", 6), "Man ", true, ""},
      {"85 group above 2^32 - 1 is damage", OpenASCII85Decode, "9jqo^uuuuu~>", "Man ", true, "~>"},
      {"85 2^32 is damage", OpenASCII85Decode, "s8W-\"~>", "", true, "~>"},
      {"85 largest group", OpenASCII85Decode, "s8W-!~>", "\xff\xff\xff\xff", false, ""},
      {"85 damage after a full buffer", OpenASCII85Decode, Repeat("9jqo^", 20) + "{", Repeat("Man ", 20), true, ""},
      {"hex damage after a full buffer", OpenASCIIHexDecode, Repeat("41", 70) + "x", Repeat("A", 70), true, ""},
      {"85 empty", OpenASCII85Decode, "~>", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string rest;
    ReadResult r = DecodeThrough(row.decode, row.input, &rest);
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_EQ(r.error, row.error);
    EXPECT_EQ(rest, row.rest);
  }
}

// The bytes next to the digit ranges are damage wherever they stand in a
// run of digits; every digit of either case decodes.
TEST_F(AsciiTest, HexDigitsAndTheirNeighbours) {
  // 42 digits make 21 bytes, so five repeats give 105 bytes and cross the 64-byte buffer.
  std::string all = "0123456789abcdefABCDEF0a1B2c3D4e5F6a7b8c9d";
  std::string bytes = "\x01\x23\x45\x67\x89\xab\xcd\xef\xab\xcd\xef\x0a\x1b\x2c\x3d\x4e\x5f\x6a\x7b\x8c\x9d";
  EXPECT_EQ(DecodeThrough(OpenASCIIHexDecode, Repeat(all, 5) + ">").bytes, Repeat(bytes, 5));
  // The first six stand just outside the ranges 0-9, A-F and a-f. C1 and E6 are A and f with the
  // high bit set, and must not pass for them.
  for (char bad : std::string("/:@G`g\x80\xc1\xe6")) {
    for (size_t at = 0; at < 16; ++at) {
      SCOPED_TRACE(std::string("byte ") + std::to_string(static_cast<uint8_t>(bad)) + " at " + std::to_string(at));
      std::string text(16, '4');
      text[at] = bad;
      ReadResult r = DecodeThrough(OpenASCIIHexDecode, text + "4444>");
      // With the bad byte at 5, four digits give two bytes of 44 and the fifth is left alone as
      // 40.
      std::string good(at / 2, '\x44');
      if (at % 2) good += '\x40';
      EXPECT_EQ(r.bytes, good);
      EXPECT_TRUE(r.error);
    }
  }
}

TEST_F(AsciiTest, EncoderFailsWithItsTarget) {
  for (OpenFilterProc open : {OpenFilterProc(OpenASCIIHexEncode), OpenFilterProc(OpenASCII85Encode)}) {
    ByteSink sink;
    OpenByteSink(&sink, 8);
    sink.failAfter = true;
    // Both codings of 1000 bytes are far longer than 40, so the target fails during the write and
    // the error shows before Close.
    sink.limit = 40;
    StreamRecord* f = open(LinkToStream(sink.stream));
    std::string data = RandomBytes(1000, 3);
    f->procs->WriteBlock(data.data(), 1, 1000, f);
    EXPECT_TRUE(f->flags & kStreamError);
    EXPECT_EQ(f->procs->Close(f), -1);
  }
}

}  // namespace
