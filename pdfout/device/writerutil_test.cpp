// Tests of the writer utilities: boxes, clip visibility, byte and text helpers, stream copies and ASCII85 blocks.
#include "pdfout/device/writerutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interp/stream/filters/ascii.h"
#include "interp/stream/stream.h"
#include "pdfout/testing/outputtest.h"
#include "tests/filtertools.h"

namespace {

// Checks the writer utilities against small values worked out by hand, and the longer ASCII85
// texts by decoding them again. Sources and sinks held in memory stand at the ends of the stream
// copies, so what was read and written can be compared byte by byte. Tables of rows carry the
// input next to the expected answer, and the failing row's name or value is printed with the
// message. Within the stream test the order of calls matters, because each read goes on where the
// one before stopped.
class WriterUtil : public OutputTest {};

TEST_F(WriterUtil, NextPowerOfTwoAndCompareBytes) {
  // 0 and -7 give 1 because the doubling doesn't start; 256 stays as it is, while 257 must go on
  // to 512.
  const int32_t in[] = {1, 2, 3, 5, 256, 0, -7, 257, 1000};
  const int32_t out[] = {1, 2, 4, 8, 256, 1, 1, 512, 1024};
  for (size_t i = 0; i < sizeof in / sizeof in[0]; ++i) EXPECT_EQ(NextPowerOfTwo(in[i]), out[i]) << in[i];
  // The rows with 0x01 and 0x80 would change sign if the bytes were compared as signed characters.
  struct Row {
    const char* a;
    const char* b;
    int32_t result;
  } rows[] = {{"ab", "ac", 1}, {"ac", "ab", -1}, {"ab", "ab", 0}, {"\x01", "\x80", 1}, {"\x80", "\x01", -1}};
  for (const Row& r : rows)
    EXPECT_EQ(CompareBytes(reinterpret_cast<const uint8_t*>(r.a), reinterpret_cast<const uint8_t*>(r.b), 2), r.result)
        << r.a << " " << r.b;
}

TEST_F(WriterUtil, ClipVisibility) {
  const PDFBox clip{0, 0, 100, 100};
  // The edge row reaches exactly to the half unit allowed around the clip. The covering row has no
  // corner inside and must still not count as invisible.
  struct Row {
    const char* name;
    PDFBox mark;
    bool rectangle;
    int32_t code;
    PDFBox result;
  } rows[] = {
      {"wholly inside a rectangle", {10, 10, 20, 20}, true, 2, {10, 10, 20, 20}},
      {"inside a clip that is no rectangle", {10, 10, 20, 20}, false, 1, {10, 10, 20, 20}},
      {"on the edge counts as inside", {-0.5f, 0, 100.5f, 100}, true, 2, {-0.5f, 0, 100.5f, 100}},
      {"crossing", {50, 50, 150, 150}, true, 1, {50, 50, 100, 100}},
      {"wholly right", {101, 10, 120, 20}, true, 0, {0, 0, 0, 0}},
      {"wholly below", {10, -30, 20, -1}, true, 0, {0, 0, 0, 0}},
      {"covering the clip", {-10, -10, 110, 110}, true, 1, {0, 0, 100, 100}},
  };
  for (const Row& r : rows) {
    PDFCorners corners;
    RectCorners(r.mark, &corners);
    // The nines differ from the expected boxes, so a result that was not written shows up.
    PDFBox result{9, 9, 9, 9};
    EXPECT_EQ(ClipVisibilityOfBox(clip, r.rectangle, &corners, &result, true), r.code) << r.name;
    EXPECT_FLOAT_EQ(result.llx, r.result.llx) << r.name;
    EXPECT_FLOAT_EQ(result.lly, r.result.lly) << r.name;
    EXPECT_FLOAT_EQ(result.urx, r.result.urx) << r.name;
    EXPECT_FLOAT_EQ(result.ury, r.result.ury) << r.name;
    // Without the box asked for (or without a place for it): the same answer, nothing written.
    PDFBox untouched{9, 9, 9, 9};
    EXPECT_EQ(ClipVisibilityOfBox(clip, r.rectangle, &corners, &untouched, false), r.code) << r.name;
    EXPECT_EQ(ClipVisibilityOfBox(clip, r.rectangle, &corners, nullptr, true), r.code) << r.name;
    EXPECT_FLOAT_EQ(untouched.llx, 9) << r.name;
    EXPECT_FLOAT_EQ(untouched.ury, 9) << r.name;
  }
  PDFBox result;
  // Without corners the answer is 1 even for a rectangular clip, and the box is the clip's own.
  EXPECT_EQ(ClipVisibilityOfBox(clip, true, nullptr, &result, true), 1);
  EXPECT_FLOAT_EQ(result.urx, 100);
}

TEST_F(WriterUtil, BoxesAndMatrices) {
  PDFCorners c;
  // The matrix maps (x, y) to (10 - y, x), so a box 2 wide and 1 high becomes 1 wide and 2 high,
  // from x = 9 to 10.
  Matrix rotate{0, 1, -1, 0, 10, 0};
  TransformedBBox(PDFBox{0, 0, 2, 1}, &c, &rotate);
  PDFBox box;
  CornersBBox(c, &box);
  EXPECT_FLOAT_EQ(box.llx, 9);
  EXPECT_FLOAT_EQ(box.lly, 0);
  EXPECT_FLOAT_EQ(box.urx, 10);
  EXPECT_FLOAT_EQ(box.ury, 2);
  PDFBox u, i;
  UnionBBox(&u, PDFBox{0, 0, 1, 1}, PDFBox{2, -1, 3, 0.5f});
  IntersectBBox(&i, PDFBox{0, 0, 2, 2}, PDFBox{1, 1, 3, 3});
  EXPECT_FLOAT_EQ(u.lly, -1);
  EXPECT_FLOAT_EQ(u.urx, 3);
  EXPECT_FLOAT_EQ(i.llx, 1);
  EXPECT_FLOAT_EQ(i.ury, 2);
  // Negative zero equals zero in floating-point comparison, so this must pass as the identity.
  Matrix negativeZero{1, -0.0f, -0.0f, 1, 0, -0.0f};
  EXPECT_TRUE(IsIdentityMatrix(&negativeZero));
  // There is no tolerance: a shift of a thousandth already makes the matrix something else.
  Matrix shifted{1, 0, 0, 1, 0.001f, 0};
  EXPECT_FALSE(IsIdentityMatrix(&shifted));
  Matrix scale{2, 0, 0, 2, 5, 5};
  EXPECT_FLOAT_EQ(MatrixScaleFactor(&scale), 2.0f);
}

TEST_F(WriterUtil, TextsAndStreams) {
  const char* text = "%%BoundingBox: 0 0";
  // The "Bo" at offset 2 matches two characters and then fails on "u", so the search must go on to
  // offset 10.
  EXPECT_EQ(FindSubstring(text, "Box:"), text + 10);
  EXPECT_EQ(FindSubstring(text, "box"), nullptr);
  char buffer[8];
  // The whole text "12-abcdefgh" has 11 characters; 7 of them and the NUL fill the buffer.
  EXPECT_EQ(PDFSPrintf(buffer, sizeof buffer, "%d-%s", 12, "abcdefgh"), 7);
  EXPECT_STREQ(buffer, "12-abcd");

  // The explicit length is needed because the text holds a NUL, at which a plain C string would
  // end.
  std::string data("one\0two", 7);
  ByteSource src;
  OpenByteSource(&src, data);
  char word[16];
  ASSERT_NE(ReadCString(word, sizeof word, src.stream), nullptr);
  EXPECT_EQ(std::string(word, 4), std::string("one\0", 4));
  // A size of 3 leaves room for two bytes, so "two" is cut and its "o" waits for the next call.
  ASSERT_NE(ReadCString(word, 3, src.stream), nullptr);
  EXPECT_STREQ(word, "tw");
  ASSERT_NE(ReadCString(word, sizeof word, src.stream), nullptr);
  EXPECT_STREQ(word, "o");
  EXPECT_EQ(ReadCString(word, sizeof word, src.stream), nullptr);

  // Exact copies; a short source is an ioerror.
  std::string big = RandomBytes(5000, 7);
  ByteSource from;
  OpenByteSource(&from, big);
  ByteSink to;
  OpenByteSink(&to);
  CopyStreamBytes(from.stream, to.stream, 3000);
  // 2000 bytes are left, one fewer than asked for. A first block of 1024 is still copied before
  // the next one, wanting 977, comes up short.
  EXPECT_EQ(RaisedErrorName([&] { CopyStreamBytes(from.stream, to.stream, 2001); }), "ioerror");
  // Flushed first, so that bytes still held by the stream reach the sink before the comparison.
  // The comparison stops at 3000 because the failed copy may have added more.
  to.stream->procs->Flush(to.stream);
  EXPECT_EQ(to.bytes.substr(0, 3000), big.substr(0, 3000));
  ByteSource again;
  OpenByteSource(&again, big);
  ByteSink all;
  OpenByteSink(&all);
  CopyStreamData(again.stream, all.stream);
  all.stream->procs->Flush(all.stream);
  EXPECT_EQ(all.bytes, big);
}

TEST_F(WriterUtil, ASCII85Blocks) {
  char out[64];
  EXPECT_EQ(EncodeASCII85Block(reinterpret_cast<const uint8_t*>("\0\0\0\0"), 4, 4, out), 5);
  EXPECT_STREQ(out, "z~>\r\n");
  // The published example: "Man " and "sure".
  EXPECT_EQ(EncodeASCII85Block(reinterpret_cast<const uint8_t*>("Man sure"), 8, 8, out), 14);
  EXPECT_STREQ(out, "9jqo^F*2M7~>\r\n");
  // Bytes past the count up to the padded count are zero; a partial group gives k + 1 characters.
  EncodeASCII85Block(reinterpret_cast<const uint8_t*>("Ma"), 2, 3, out);
  EXPECT_STREQ(out, "9jn#~>\r\n");
  // Longer blocks: lines of 64 to 68 characters, and the text decodes to the padded bytes.
  for (int32_t n : {1, 3, 64, 100, 257, 1000}) {
    std::string bytes = RandomBytes(static_cast<size_t>(n), static_cast<uint32_t>(n));
    // Offset 40 is a multiple of four, so the eight zeros form two whole groups and become "zz".
    // The first line then runs 50, 52, 57, 62, 67 characters instead of the usual 65.
    if (n == 100) bytes.replace(40, 8, std::string(8, '\0'));
    // The padded sizes are 2, 3, 65, 101, 259 and 1001, which leave last groups of one, two and
    // three bytes.
    int32_t padded = n + (n % 3);
    std::string text(static_cast<size_t>(ASCII85BlockRoom(padded)), '\0');
    int32_t length = EncodeASCII85Block(reinterpret_cast<const uint8_t*>(bytes.data()), n, padded, text.data());
    text.resize(static_cast<size_t>(length));
    // Strictly less, since the room also counts the NUL that the length leaves out.
    ASSERT_LT(length, ASCII85BlockRoom(padded));
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      // The last line holds the end mark and may be short, so the limits don't apply to it.
      if (end + 2 == text.size()) break;
      EXPECT_GE(end - start, 64u) << n;
      EXPECT_LE(end - start, 68u) << n;
    }
    ReadResult decoded = DecodeThrough([](const FilterLink& l) { return OpenASCII85Decode(l); }, text);
    EXPECT_EQ(decoded.bytes, bytes + std::string(static_cast<size_t>(padded - n), '\0')) << n;
  }
}

TEST_F(WriterUtil, SaturatingConversion) {
  EXPECT_EQ(PDFFloatToInt(2.9), 2);
  // Rounding down would give -3 here; truncation toward zero gives -2.
  EXPECT_EQ(PDFFloatToInt(-2.9), -2);
  EXPECT_EQ(PDFFloatToInt(1e20), INT32_MAX);
  EXPECT_EQ(PDFFloatToInt(-1e20), INT32_MIN);
  EXPECT_EQ(PDFFloatToInt(std::nan("")), 0);
}

}  // namespace
