/*
 * Checks the stored form of kwString byte by byte, using an in-memory stream whose contents can be
 * set or inspected directly. Good texts are written and read back, while damaged input must leave
 * the string empty and report a status. Limiting the number of writes the stream accepts shows
 * where WriteTo stops.
 */
#include <string>

#include "recognizer/framework/kwstring.h"
#include "recognizer/testks/memstream.h"
#include "recognizer/testks/recenv.h"

namespace {

class StringStreamTest : public RecTest {};

TEST_F(StringStreamTest, RoundTripInTheStoredForm) {
  MemoryStream s;
  kwString a("Page 12");
  kwString empty;
  ASSERT_EQ(a.WriteTo(s), kStatusOk);
  ASSERT_EQ(empty.WriteTo(s), kStatusOk);
  // The low byte of the length comes first. The explicit size 11 (2 + 7 + 2) is needed because the
  // expected bytes contain zeros, at which a plain C string would end.
  EXPECT_EQ(s.bytes, std::string("\x07\x00Page 12\x00\x00", 11));
  kwString b("old"), c("old");
  ASSERT_EQ(b.ReadFrom(s), kStatusOk);
  ASSERT_EQ(c.ReadFrom(s), kStatusOk);
  EXPECT_STREQ(b.GetText(), "Page 12");
  EXPECT_EQ(b.GetLength(), 7);
  EXPECT_TRUE(c.IsEmpty());
  kwString d;
  d.AssignFrom(b);
  EXPECT_STREQ(d.GetText(), "Page 12");
}

TEST_F(StringStreamTest, LongestStoredLengthAndFailures) {
  kwString s("keep");
  MemoryStream ok;
  // 0xff 0x07 is 0x07ff, or 2047, the largest length that is accepted.
  ok.bytes = std::string("\xff\x07", 2) + std::string(2047, 'q');
  ASSERT_EQ(s.ReadFrom(ok), kStatusOk);
  EXPECT_EQ(s.GetLength(), 2047);

  // The bytes ff ff read as -1. In "short text" the length promises 5 characters but 3 follow; its
  // literal is split because "abc" would otherwise be read as part of the hex escape.
  struct Case {
    const char* what;
    std::string bytes;
    Status want;
  } cases[] = {
      {"length 2048", std::string("\x00\x08", 2) + std::string(2048, 'q'), kStatusLimit},
      {"negative length", std::string("\xff\xff", 2), kStatusLimit},
      {"short text", std::string("\x05\x00" "abc", 5), 9017},
      {"no length", std::string("\x05", 1), 9017},
  };
  for (const Case& c : cases) {
    MemoryStream m;
    m.bytes = c.bytes;
    kwString t("keep");
    EXPECT_EQ(t.ReadFrom(m), c.want) << c.what;
    EXPECT_TRUE(t.IsEmpty()) << c.what;
    if (c.want == kStatusLimit) EXPECT_EQ(m.at, 2u) << c.what << ": nothing read past the length";
  }

  // Only what can be read back is written: 2047 characters, not 2048.
  MemoryStream longest;
  ASSERT_EQ(kwString(std::string(2047, 'w').c_str()).WriteTo(longest), kStatusOk);
  kwString back;
  ASSERT_EQ(back.ReadFrom(longest), kStatusOk);
  EXPECT_EQ(back.GetLength(), 2047);
  MemoryStream tooLong;
  // The length is checked before anything is written, so not even the two length bytes reach the
  // stream.
  EXPECT_EQ(kwString(std::string(2048, 'w').c_str()).WriteTo(tooLong), kStatusLimit);
  EXPECT_TRUE(tooLong.bytes.empty());

  // The first failing write is returned and nothing follows it.
  MemoryStream w;
  w.writesLeft = 0;
  EXPECT_EQ(kwString("abc").WriteTo(w), 9016);
  MemoryStream w1;
  // One write lets the length through and the characters fail, so the stream is left with a length
  // and no text.
  w1.writesLeft = 1;
  EXPECT_EQ(kwString("abc").WriteTo(w1), 9016);
  EXPECT_EQ(w1.bytes, std::string("\x03\x00", 2));
}

}  // namespace
