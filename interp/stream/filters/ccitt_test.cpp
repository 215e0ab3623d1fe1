// Tests of the CCITT fax filters: round trips, libtiff's G3 and G4 strips, damaged rows.
#include "interp/stream/filters/ccitt.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"

namespace {

// Exercises the fax filters with three kinds of input: generated images that are coded and decoded
// again, strips coded by libtiff's tool, and short bit strings written by hand. Encoder and
// Decoder bind a parameter set into an open procedure, so that the shared helpers can drive a
// filter without knowing about its parameters. Image gives rows with zero padding, which is also
// what the decoder is expected to deliver. Random data and parameters out of range complete the
// checks of failure.
struct CCITTTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

// In these tests a negative k selects Group 4 coding, 0 one-dimensional rows and a positive k the
// mixed form. Fields not set here keep their defaults.
CCITTParams Params(int32_t k, int32_t columns) {
  CCITTParams p;
  DefaultCCITTParams(&p);
  p.k = k;
  p.columns = columns;
  return p;
}

// The closure holds its own copy of the parameters, so the pointer it passes stays valid even
// after the caller's object is gone. Decoder works likewise.
OpenFilterProc Encoder(const CCITTParams& p) {
  return [p](const FilterLink& l) { return OpenCCITTFaxEncode(l, &p); };
}
OpenFilterProc Decoder(const CCITTParams& p) {
  return [p](const FilterLink& l) { return OpenCCITTFaxDecode(l, &p); };
}

// A bilevel test image: shapes, stripes, noise and long runs; padding bits 0.
std::string Image(int32_t columns, int32_t rows, uint32_t seed) {
  int32_t rowBytes = (columns + 7) / 8;
  std::string img(static_cast<size_t>(rowBytes * rows), '\0');
  std::string noise = RandomBytes(img.size(), seed);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < columns; ++x) {
      bool on;
      // Bands of five rows go through the patterns in turn: 25 rows show all five, 12 rows the
      // first three.
      switch ((y / 5) % 5) {
        case 0: on = (x - columns / 2) * (x - columns / 2) + (y - rows / 2) * (y - rows / 2) < columns * columns / 9; break;
        case 1: on = (x / 3 + y) % 4 == 0; break;
        case 2: on = (noise[static_cast<size_t>(y * rowBytes + x / 8)] >> (x & 7)) & 1; break;
        case 3: on = x > columns / 3; break;
        default: on = false; break;
      }
      // The leftmost pixel is the high bit. Bits beyond the last column stay 0, which lets a
      // decoded image be compared byte for byte.
      if (on) img[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<char>(0x80 >> (x & 7));
    }
  }
  return img;
}

std::string Invert(std::string s, int32_t columns) {
  int32_t rowBytes = (columns + 7) / 8;
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(~s[i]);
  int32_t pad = rowBytes * 8 - columns;
  // Inverting also sets the padding, which must read 0. For 203 columns a row is 26 bytes with 5
  // padding bits, and the mask keeps the top three bits of its last byte.
  if (pad)
    for (size_t i = static_cast<size_t>(rowBytes - 1); i < s.size(); i += static_cast<size_t>(rowBytes))
      s[i] = static_cast<char>(s[i] & (0xFF << pad));
  return s;
}

TEST_F(CCITTTest, RoundTrips) {
  struct Variant {
    const char* name;
    int32_t k, columns, rows;
    bool eol, align, blackIs1, endOfBlock;
  };
  const Variant variants[] = {
      {"K 0", 0, 1728, 30, false, false, false, true},
      {"K 0, end-of-line codes", 0, 200, 30, true, false, true, true},
      {"K 0, aligned", 0, 77, 30, false, true, false, true},
      {"K 0, aligned end-of-line codes", 0, 77, 30, true, true, false, true},
      {"K 4", 4, 300, 40, false, false, false, true},
      {"K 2, end-of-line codes", 2, 300, 40, true, false, true, true},
      {"K 3, aligned", 3, 95, 40, true, true, false, true},
      {"K -1", -1, 1728, 30, false, false, false, true},
      {"K -1, aligned", -1, 61, 30, false, true, true, true},
      {"K -1, no end of block", -1, 64, 25, false, false, false, false},
      {"wide runs", 0, 6000, 12, false, false, false, true},
      {"wide runs, 2D", -1, 6000, 12, false, false, false, true},
      {"one column", -1, 1, 17, false, false, false, true},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    CCITTParams p = Params(v.k, v.columns);
    p.endOfLine = v.eol;
    p.encodedByteAlign = v.align;
    p.blackIs1 = v.blackIs1;
    p.endOfBlock = v.endOfBlock;
    // Without an end-of-block code nothing in the data marks the last row, so the decoder has to
    // be told the number of rows.
    if (!v.endOfBlock) p.rows = v.rows;
    std::string img = Image(v.columns, v.rows, 3);
    int32_t closed = 0;
    std::string coded = EncodeThrough(Encoder(p), img, &closed);
    EXPECT_EQ(closed, 0);
    std::string rest;
    ReadResult r = DecodeThrough(Decoder(p), coded + "after", &rest);
    // Compares to a bool so that a failure prints two sizes and not the whole image.
    EXPECT_EQ(r.bytes == img, true) << r.bytes.size() << " of " << img.size();
    EXPECT_FALSE(r.error);
    if (v.endOfBlock) {
      EXPECT_EQ(rest, "after");
    }
  }
}

TEST_F(CCITTTest, DecodesStripsMadeByLibtiff) {
  std::string tool = TiffToolCommand();
  if (!HaveCommand("tiffcp") || tool.empty()) GTEST_SKIP() << "tiffcp or python3 missing";
  std::string dir = MakeTempFolder();
  const int32_t columns = 203, rows = 60;
  std::string img = Image(columns, rows, 9);  // 1 = black, as in a min-is-white TIFF
  WriteFileBytes(dir + "/in.raw", img);
  ASSERT_EQ(RunCommand(tool + " bilevel 203 60 " + dir + "/in.raw " + dir + "/in.tif"), 0);
  struct Row {
    const char* name;
    const char* compression;
    int32_t k;
    bool eol, align;
  };
  const Row rows_[] = {
      {"G3 1D", "g3:1d", 0, true, false},
      {"G3 1D, byte-aligned", "g3:1d:fill", 0, true, true},
      {"G3 2D", "g3:2d", 4, true, false},
      {"G3 2D, byte-aligned", "g3:2d:fill", 4, true, true},
      {"G4", "g4", -1, false, false},
  };
  for (const Row& row : rows_) {
    SCOPED_TRACE(row.name);
    // The option -r 60 puts the whole image in one strip, so a single strip holds all the coded
    // rows.
    ASSERT_EQ(RunCommand("tiffcp -r 60 -c " + std::string(row.compression) + " " + dir + "/in.tif " + dir +
                         "/out.tif >/dev/null 2>&1"),
              0);
    ASSERT_EQ(RunCommand(tool + " strip " + dir + "/out.tif " + dir + "/strip.bin"), 0);
    std::string strip = ReadFileBytes(dir + "/strip.bin");
    for (int blackIs1 = 0; blackIs1 < 2; ++blackIs1) {
      CCITTParams p = Params(row.k, columns);
      p.endOfLine = row.eol;
      p.encodedByteAlign = row.align;
      p.blackIs1 = blackIs1;
      p.rows = rows;
      ReadResult r = DecodeThrough(Decoder(p), strip);
      EXPECT_FALSE(r.error) << blackIs1;
      // The image has 1 for black, so it is expected unchanged with blackIs1 and inverted without.
      EXPECT_EQ(r.bytes == (blackIs1 ? img : Invert(img, columns)), true) << blackIs1 << ": " << r.bytes.size();
    }
  }
  RunCommand("rm -rf " + dir);
}

// Packs a string of 0s and 1s from the high bit down and fills the last byte with zeros: 10011
// becomes 98 hexadecimal. An empty string gives no bytes.
std::string Bits(const std::string& bits) {
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    std::string b = bits.substr(i, 8);
    b.resize(8, '0');
    out.push_back(static_cast<char>(std::stoi(b, nullptr, 2)));
  }
  return out;
}

const std::string kEOL = "000000000001";

TEST_F(CCITTTest, DecodingEdgeCases) {
  struct Row {
    const char* name;
    CCITTParams p;
    std::string input, expected;
    bool error;
    std::string rest;
  };
  CCITTParams white8 = Params(0, 8);
  CCITTParams white8Black = white8;
  white8Black.blackIs1 = 1;
  CCITTParams g4 = Params(-1, 8);
  CCITTParams rows2 = Params(0, 8);
  rows2.rows = 2;
  CCITTParams eol = Params(0, 8);
  eol.endOfLine = 1;
  CCITTParams tolerant = eol;
  tolerant.damagedRowsBeforeError = 1;
  const std::string w8 = "10011", b8 = "000101";  // white and black runs of 8
  const std::string rtc = kEOL + kEOL + kEOL + kEOL + kEOL + kEOL;
  const std::string v0 = "1";
  // 00110101 is a white run of 0, which lets a row begin with black. 10110011 is white 4 and black
  // 5, so it reaches 9 in a row of 8 and counts as damage. In the case of two rows, 10 bits are
  // used, so two bytes are consumed and the rest starts at the third. The allowance of one damaged
  // row is not renewed by a good row in between, as the case of the second damaged row shows.
  const Row rows[] = {
      {"white row, 0 is black", white8, Bits(w8 + rtc) + "x", "\xff", false, "x"},
      {"white row, 1 is black", white8Black, Bits(w8 + rtc) + "x", std::string(1, '\0'), false, "x"},
      {"black row", white8, Bits("00110101" + b8 + rtc), std::string(1, '\0'), false, ""},
      {"G4 ends at two end-of-line codes", g4, Bits(v0 + v0 + kEOL + kEOL) + "rest", "\xff\xff", false, "rest"},
      {"two rows of more", rows2, Bits(w8 + w8 + w8 + w8), "\xff\xff", false, Bits(w8 + w8 + w8 + w8).substr(2)},
      {"run past the columns", white8, Bits("10110011" + rtc), "", true, "*"},
      {"invalid code", white8, Bits("0000000111111100" + rtc), "", true, "*"},
      {"end-of-line codes required", eol, Bits(w8 + rtc), "", true, "*"},
      {"with end-of-line codes", eol, Bits(kEOL + w8 + kEOL + "00110101" + b8 + rtc), "\xff" + std::string(1, '\0'), false, ""},
      {"damaged row replaced by the one above", tolerant,
       Bits(kEOL + "00110101" + b8 + kEOL + "10110011" + kEOL + w8 + rtc), std::string(2, '\0') + "\xff", false, ""},
      {"second damaged row fails", tolerant,
       Bits(kEOL + w8 + kEOL + "10110011" + kEOL + w8 + kEOL + "10110011" + kEOL + w8 + rtc), "\xff\xff\xff",
       true, "*"},
      {"truncated G4", g4, Bits(v0 + "0001"), "\xff\xff", true, "*"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string rest;
    ReadResult r = DecodeThrough(Decoder(row.p), row.input, &rest);
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_EQ(r.error, row.error);
    if (row.rest != "*") {
      EXPECT_EQ(rest, row.rest);
    }
  }
}

TEST_F(CCITTTest, EncoderChoices) {
  // K = 4: a one-dimensional row (tag 1) at least every fourth row.
  CCITTParams p = Params(4, 64);
  p.endOfLine = 1;
  std::string img(8 * 12, '\0');
  // A row is 8 bytes and the step is 3, so the marks shift from row to row and neighbouring rows
  // differ.
  for (size_t i = 0; i < img.size(); i += 3) img[i] = '\x0f';
  std::string coded = EncodeThrough(Encoder(p), img);
  std::string bits;
  for (char c : coded)
    for (int b = 7; b >= 0; --b) bits.push_back(((c >> b) & 1) ? '1' : '0');
  int sinceOneD = 0;
  int rowsSeen = 0;
  // The tag follows the 12 bits of the code, so the next search starts 13 bits on. The count of
  // rows since the last one-dimensional one may run from 0 to 3.
  for (size_t at = bits.find(kEOL); at != std::string::npos && rowsSeen < 12; at = bits.find(kEOL, at + 13)) {
    char tag = bits[at + 12];
    sinceOneD = tag == '1' ? 0 : sinceOneD + 1;
    EXPECT_LT(sinceOneD, 4);
    ++rowsSeen;
  }
  EXPECT_EQ(rowsSeen, 12);
  // Ten columns take two bytes per row; the six padding bits do not matter.
  CCITTParams ten = Params(0, 10);
  EXPECT_EQ(EncodeThrough(Encoder(ten), "\xff\xff"), EncodeThrough(Encoder(ten), "\xff\xc0"));
  EXPECT_EQ(DecodeThrough(Decoder(ten), EncodeThrough(Encoder(ten), "\xff\xff")).bytes, "\xff\xc0");
  // Closing after half a row fails.
  int32_t closed = 0;
  EncodeThrough(Encoder(ten), "\xff", &closed);
  EXPECT_EQ(closed, -1);
}

TEST_F(CCITTTest, DamagedDataNeverHangs) {
  for (int32_t k : {-1, 0, 3}) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
      CCITTParams p = Params(k, 100 + static_cast<int32_t>(seed));
      p.endOfLine = seed & 1;
      p.damagedRowsBeforeError = seed % 3;
      ReadResult r = DecodeThrough(Decoder(p), RandomBytes(500, seed));
      // 500 bytes are 4000 bits and a row of 100 columns takes 13 bytes, so the limit allows about
      // one row per input bit. A decoder that kept making rows without using input would exceed
      // it.
      EXPECT_LE(r.bytes.size(), 4000u * 13u);
    }
  }
}

TEST_F(CCITTTest, Parameters) {
  struct Row {
    const char* name;
    CCITTParams p;
    int32_t expected;
  };
  // Each set below departs from accepted parameters in a single field, so the range error can come
  // from nothing else.
  CCITTParams wide = Params(0, 62001);
  CCITTParams rows = Params(0, 8);
  rows.rows = 1000001;
  CCITTParams damaged = Params(0, 8);
  damaged.damagedRowsBeforeError = -1;
  const Row table[] = {
      {"defaults", Params(0, 1728), 0},
      {"62001 columns", wide, kErrRangeCheck},
      {"too many rows", rows, kErrRangeCheck},
      {"negative damage count", damaged, kErrRangeCheck},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CheckCCITTParams(&row.p), row.expected);
  }
}

}  // namespace
