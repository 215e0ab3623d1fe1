// Tests of the CCITT fax coder: round trips in every form, the end-of-block sequence, damaged rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codecs/ccitt_decode.h"
#include "codecs/ccitt_encode.h"

namespace codecs {
namespace {

// Rows of the width with their padding bits clear.
std::vector<uint8_t> Rows(int32_t width, int32_t rows, uint32_t seed) {
  // The fixed seed gives the same rows on every run.
  std::mt19937 rng(seed);
  size_t rowBytes = static_cast<size_t>(width + 7) / 8;
  std::vector<uint8_t> out(rowBytes * static_cast<size_t>(rows));
  for (int32_t y = 0; y < rows; ++y) {
    uint32_t kind = rng() % 4;
    bool on = false;
    for (int32_t x = 0; x < width; ++x) {
      // Kind 0 is noise with short runs, kind 1 long runs that flip about once in 40 pixels, kind
      // 2 stripes 9 wide that shift from row to row, and kind 3 stays white.
      if (kind == 0) on = rng() % 2;
      if (kind == 1 && rng() % 40 == 0) on = !on;
      if (kind == 2) on = (x / 9 + y) % 3 == 0;
      if (on) out[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return out;
}

std::vector<uint8_t> Encode(const CCITTParams& p, const std::vector<uint8_t>& rows) {
  VectorSink sink;
  CCITTFaxEncoder e(&sink, p);
  EXPECT_TRUE(e.started());
  EncodeAll(e, rows);
  return sink.bytes;
}

TEST(CCITTFax, RoundTripsInEveryForm) {
  // K of 1 writes tag bits but no two-dimensional rows, since K - 1 leaves room for none; 4 mixes
  // both kinds.
  for (int32_t k : {-1, 0, 1, 4}) {
    for (int32_t eol = 0; eol < 2; ++eol) {
      for (int32_t align = 0; align < 2; ++align) {
        for (int32_t eob = 0; eob < 2; ++eob) {
          // 7 and 8 lie on either side of a full byte, 63 and 64 on either side of the first
          // make-up code, and a white row of 2561 needs 2560 plus 1.
          for (int32_t width : {1, 7, 8, 63, 64, 1728, 2561}) {
            SCOPED_TRACE(testing::Message() << "K " << k << " EOL " << eol << " align " << align << " EOB " << eob
                                            << " width " << width);
            CCITTParams p;
            p.k = k;
            p.endOfLine = eol;
            p.encodedByteAlign = align;
            p.endOfBlock = eob;
            p.columns = width;
            p.blackIs1 = (width & 1);
            std::vector<uint8_t> rows = Rows(width, 9, static_cast<uint32_t>(width + k));
            std::vector<uint8_t> coded = Encode(p, rows);
            // Foreign bytes after the data must still be in the source at the end, which checks
            // that the decoder gives back what it read ahead.
            if (eob) coded.insert(coded.end(), {0xAB, 0xCD});
            MemorySource src(coded, width % 3 == 0 ? 0 : SIZE_MAX);
            CCITTFaxDecoder d(&src, p);
            ASSERT_TRUE(d.started());
            EXPECT_EQ(DecodeAll(d), rows);
            if (eob) EXPECT_EQ(src.Left(), 2u);  // the end-of-block sequence ends the data
          }
        }
      }
    }
  }
}

// With K > 0 and no alignment the tagged end-of-line codes of the end end
// the last byte; the decoder reads them as the end at every width.
TEST(CCITTFax, TwoDimensionalEndOfBlockEndsTheLastByte) {
  // Many widths make the rows end at different bit positions, so the fill before the end codes
  // varies.
  for (int32_t width = 1; width <= 300; ++width) {
    CCITTParams p;
    p.k = 2;
    p.endOfLine = 1;
    p.columns = width;
    std::vector<uint8_t> coded = Encode(p, Rows(width, 4, static_cast<uint32_t>(width)));
    // Six codes of 13 bits are 78 bits, which need 10 bytes.
    ASSERT_GE(coded.size(), 10u);
    // The last 78 bits: six end-of-line codes, each with the tag bit 1.
    uint64_t last = 0;
    for (size_t i = coded.size() - 8; i < coded.size(); ++i) last = last << 8 | coded[i];
    // The low 13 bits are eleven zeros, the 1 of the end-of-line code and its tag bit 1, hence
    // 0x3.
    EXPECT_EQ(last & 0x1FFF, 0x3u) << width;
    MemorySource src(coded);
    CCITTFaxDecoder d(&src, p);
    EXPECT_EQ(DecodeAll(d).size(), static_cast<size_t>(4 * ((width + 7) / 8)));
    EXPECT_EQ(src.Left(), 0u);
  }
}

TEST(CCITTFax, RowsStopsTheDecoderAndTheEncoder) {
  CCITTParams p;
  p.k = -1;
  p.columns = 40;
  std::vector<uint8_t> rows = Rows(40, 6, 3);
  std::vector<uint8_t> coded = Encode(p, rows);
  // Set only after the first encoding, so that stream holds six rows and it is the decoder that
  // must stop.
  p.rows = 2;
  MemorySource src(coded);
  CCITTFaxDecoder d(&src, p);
  // 40 columns are 5 bytes, so two rows are 10.
  EXPECT_EQ(DecodeAll(d), std::vector<uint8_t>(rows.begin(), rows.begin() + 10));
  // Here the encoder gets all six rows and must drop the last four.
  std::vector<uint8_t> two = Encode(p, rows);
  MemorySource twoSource(two);
  CCITTFaxDecoder all(&twoSource, p);
  EXPECT_EQ(DecodeAll(all), std::vector<uint8_t>(rows.begin(), rows.begin() + 10));
}

TEST(CCITTFax, DamagedRowsAndPartRows) {
  CCITTParams p;
  p.k = 0;
  p.endOfLine = 1;
  p.columns = 64;
  std::vector<uint8_t> rows = Rows(64, 5, 9);
  std::vector<uint8_t> coded = Encode(p, rows);
  // Flips four bits in each of three bytes in the middle, so that rows before the damage can still
  // be read.
  for (size_t i = coded.size() / 2; i < coded.size() / 2 + 3; ++i) coded[i] ^= 0x5A;
  MemorySource src(coded);
  CCITTFaxDecoder d(&src, p);
  EXPECT_THROW(DecodeAll(d), Error);
  EXPECT_EQ(d.error().kind(), ErrorKind::kData);
  // The same with tolerance: a replacement row stands for each damaged one.
  p.damagedRowsBeforeError = 10;
  MemorySource again(coded);
  CCITTFaxDecoder tolerant(&again, p);
  // Rows are 8 bytes, so this asks only for whole rows. Their number is left open, since damage
  // may also hit an end-of-line code and merge rows.
  EXPECT_EQ(DecodeAll(tolerant).size() % 8, 0u);

  VectorSink sink;
  CCITTFaxEncoder e(&sink, p);
  // 12 bytes are one row and half of the next: Write accepts them, and Finish reports the part
  // row.
  EXPECT_TRUE(e.Write(rows.data(), 12));
  EXPECT_FALSE(e.Finish());
  CCITTParams wide;
  // A width out of range must be refused by the constructor, before any row is written.
  wide.columns = 62001;
  CCITTFaxEncoder refused(&sink, wide);
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(refused.error().kind(), ErrorKind::kRange);
}

}  // namespace
}  // namespace codecs
