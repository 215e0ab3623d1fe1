// Tests of the RunLength filters.
#include "interp/stream/filters/runlength.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Checks the RunLength filters in three ways: encoder and decoder against each other, the encoder
// against coded bytes worked out by hand, and the decoder on boundary and damaged input. Data goes
// through helpers that open the filter, run a string through it and hand back bytes, error state
// and what the source still holds. The fixture starts the test memory before each test opens a
// filter.
struct RunLengthTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

// Binds the record size by value, so the opener has the one-argument form the helpers take and
// stays valid after this call returns.
OpenFilterProc EncodeWithRecords(int32_t r) {
  return [r](const FilterLink& l) { return OpenRunLengthEncode(l, r); };
}

TEST_F(RunLengthTest, RoundTrips) {
  for (int32_t record : {0, 1, 3, 200}) {
    for (const NamedBytes& in : RoundTripInputs()) {
      SCOPED_TRACE(in.name + ", record size " + std::to_string(record));
      int32_t closed = 0;
      std::string coded = EncodeThrough(EncodeWithRecords(record), in.bytes, &closed);
      EXPECT_EQ(closed, 0);
      std::string rest;
      // The bytes after the coded data must still be in the source afterwards, which shows that
      // the decoder stops reading exactly at the end mark.
      ReadResult r = DecodeThrough(OpenRunLengthDecode, coded + "after", &rest);
      EXPECT_EQ(r.bytes, in.bytes);
      EXPECT_FALSE(r.error);
      EXPECT_EQ(rest, "after");
    }
  }
}

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(RunLengthTest, EncodedForms) {
  struct Row {
    const char* name;
    int32_t record;
    std::string input, expected;
  };
  const Row rows[] = {
      {"300 equal bytes", 0, std::string(300, 'a'),
       Bytes({129, 'a', 129, 'a', 213, 'a', 128})},
      {"record size 3", 3, "aaaa", Bytes({254, 'a', 0, 'a', 128})},
      {"literal then run", 0, "abccc", Bytes({1, 'a', 'b', 254, 'c', 128})},
      {"a run of two", 0, "xxy", Bytes({255, 'x', 0, 'y', 128})},
      {"single byte", 0, "q", Bytes({0, 'q', 128})},
      {"empty", 0, "", Bytes({128})},
      {"records cut literals", 2, "abcd", Bytes({1, 'a', 'b', 1, 'c', 'd', 128})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodeThrough(EncodeWithRecords(row.record), row.input), row.expected);
  }
  // Literals never exceed 128 bytes.
  std::string coded = EncodeThrough(EncodeWithRecords(0), RandomBytes(1000, 5));
  // Walks from one length byte to the next. A length below 128 is followed by length + 1 literals,
  // so 2 skips 4 bytes; one above 128 is followed by a single repeated byte. The last byte is left
  // out because it is the end mark 128.
  for (size_t i = 0; i < coded.size() - 1;) {
    uint8_t l = static_cast<uint8_t>(coded[i]);
    ASSERT_NE(l, 128);
    i += l < 128 ? l + 2 : 2;
  }
  // 65536 is one past the largest record size, so the encoder must be refused.
  EXPECT_EQ(OpenRunLengthEncode(LinkToStream(nullptr), 65536), nullptr);
}

TEST_F(RunLengthTest, DecodingByHand) {
  struct Row {
    const char* name;
    std::string input, expected;
    bool error;
    std::string rest;
  };
  std::string literal128 = RandomBytes(128, 4);
  // A run length byte stands for 257 minus its value: 253 gives 4 copies and 129 gives 128. Data
  // that stops between records ends without error, while data that stops inside a record is an
  // error, though the literals read so far are still delivered.
  const Row rows[] = {
      {"literal and run", Bytes({2, 'a', 'b', 'c', 253, 'z', 128}) + "next", "abczzzz", false, "next"},
      {"no end mark", Bytes({0, 'a'}), "a", false, ""},
      {"truncated literal", Bytes({5, 'a', 'b'}), "ab", true, ""},
      {"truncated run", Bytes({200}), "", true, ""},
      {"longest literal", Bytes({127}) + literal128 + Bytes({128}), literal128, false, ""},
      {"longest run", Bytes({129, 7, 128}), std::string(128, '\7'), false, ""},
      // The third record does not fit the buffer's room and waits for the next fill.
      {"literal past the buffer", Bytes({129, 1, 129, 1, 3, 'w', 'x', 'y', 'z', 128}),
       std::string(256, '\1') + "wxyz", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string rest;
    ReadResult r = DecodeThrough(OpenRunLengthDecode, row.input, &rest);
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_EQ(r.error, row.error);
    EXPECT_EQ(rest, row.rest);
  }
}

}  // namespace
