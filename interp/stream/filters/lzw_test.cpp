// Tests of the LZW filters.
#include "interp/stream/filters/lzw.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "interp/base/errors.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// Tests the LZW filters from both sides: round trips, hand-packed code streams with known results,
// damaged data, parameter checks, and data exchanged with outside tools. Small helpers build
// parameters and openers, which EncodeThrough and DecodeThrough then run over strings; others pack
// codes into bytes and lay out preset tables. The tests that need outside commands are skipped
// when those are missing.
struct LZWTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

LZWParams Params(int32_t early = 1) {
  LZWParams p;
  DefaultLZWParams(&p);
  p.earlyChange = early;
  return p;
}

// The lambda keeps its own copy of the parameters, but a preset table is copied only as a pointer,
// so its bytes must outlive the opener.
OpenFilterProc Encoder(const LZWParams& p) {
  return [p](const FilterLink& l) { return OpenLZWEncode(l, &p); };
}
OpenFilterProc Decoder(const LZWParams& p) {
  return [p](const FilterLink& l) { return OpenLZWDecode(l, &p); };
}

// Codes packed most significant bit first, each with its width.
std::string PackCodes(const std::vector<std::pair<int, int>>& codes) {
  // For example, {256, 9} and {257, 9} give the bits 100000000 100000001, packed as 0x80 0x40 0x40
  // with six zero bits of padding.
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    // Bits already written stay in acc and drop out at the top. At most 7 bits are pending here,
    // so a 10-bit code fits easily, and the cast to char keeps just the low eight.
    acc = acc << width | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits));
    }
  }
  if (bits) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

std::string Preset(const std::vector<std::pair<int, int>>& entries) {
  // The count covers the 258 codes that need no entry and is stored high byte first; three bytes
  // follow per entry, two for the prefix and one for the suffix. {{'a', 'b'}} gives 259 and the
  // bytes 01 03 00 61 62.
  int n = 258 + static_cast<int>(entries.size());
  std::string t = {static_cast<char>(n >> 8), static_cast<char>(n)};
  for (auto [prefix, suffix] : entries) {
    t.push_back(static_cast<char>(prefix >> 8));
    t.push_back(static_cast<char>(prefix));
    t.push_back(static_cast<char>(suffix));
  }
  return t;
}

TEST_F(LZWTest, RoundTrips) {
  // Entry 258 is "th" and entry 259 extends it to "the", so the table holds a chain as well as
  // separate pairs.
  std::string preset = Preset({{'t', 'h'}, {258, 'e'}, {' ', 'q'}});
  struct Variant {
    const char* name;
    LZWParams params;
  };
  std::vector<Variant> variants;
  variants.push_back({"early change 1", Params(1)});
  variants.push_back({"early change 0", Params(0)});
  LZWParams keep = Params(1);
  keep.keepFullTable = 1;
  variants.push_back({"keep full table", keep});
  LZWParams keep0 = Params(0);
  keep0.keepFullTable = 1;
  variants.push_back({"keep full table, early change 0", keep0});
  LZWParams pred = Params(1);
  pred.predictor = 2;
  pred.colors = 3;
  pred.columns = 7;
  variants.push_back({"TIFF predictor", pred});
  LZWParams pred4 = pred;
  pred4.bitsPerComponent = 4;
  // Five samples of 4 bits make 20 bits, so a row fills two and a half bytes.
  pred4.colors = 1;
  pred4.columns = 5;  // rows end mid-byte
  variants.push_back({"TIFF predictor, 4 bits", pred4});
  LZWParams withPreset = Params(1);
  // The variants share this pointer into preset, which must stay alive and unchanged until the
  // loop below is done.
  withPreset.initialTable = reinterpret_cast<const uint8_t*>(preset.data());
  withPreset.initialTableLength = static_cast<int32_t>(preset.size());
  variants.push_back({"preset table", withPreset});
  for (const Variant& v : variants) {
    for (const NamedBytes& in : RoundTripInputs()) {
      SCOPED_TRACE(std::string(v.name) + ": " + in.name);
      int32_t closed = 0;
      std::string coded = EncodeThrough(Encoder(v.params), in.bytes, &closed);
      EXPECT_EQ(closed, 0);
      std::string rest;
      // The extra text shows that decoding stops at the end code and leaves the following bytes in
      // the source.
      ReadResult r = DecodeThrough(Decoder(v.params), coded + "after", &rest);
      EXPECT_EQ(r.bytes, in.bytes);
      EXPECT_FALSE(r.error);
      EXPECT_EQ(rest, "after");
    }
  }
}

TEST_F(LZWTest, CodeStreams) {
  // 254 single-byte codes fill the table up to entry 510 (EarlyChange 1) or
  // 255 codes up to entry 511 (EarlyChange 0); the next code is 10 bits wide.
  auto widening = [](int early) {
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    std::string bytes;
    // The first code after Clear adds no entry. So 254 codes add 253 entries, 258 to 510, and 255
    // codes add 254 entries, 258 to 511.
    int nine = early ? 254 : 255;
    for (int i = 0; i < nine; ++i) {
      // A single-byte code is valid even where the table already holds a longer match, so the
      // table grows by one entry per code whatever the data is.
      codes.push_back({i & 1 ? 'a' : 'b', 9});
      bytes.push_back(i & 1 ? 'a' : 'b');
    }
    codes.push_back({'z', 10});
    codes.push_back({257, 10});
    return std::make_pair(PackCodes(codes), bytes + "z");
  };
  struct Row {
    const char* name;
    int early;
    std::string input, expected;
    bool error;
  };
  auto [w1, out1] = widening(1);
  auto [w0, out0] = widening(0);
  // In the KwKwK row code 258 arrives while it is still being defined: it stands for the previous
  // string plus that string's first byte, "aa", which makes "aaa" in total. Right after Clear
  // there is no previous string, so the same code is an error. After the Clear in the middle, 258
  // is built anew from 'c' and gives "cc".
  const Row rows[] = {
      {"widens after entry 510", 1, w1, out1, false},
      {"widens after entry 511", 0, w0, out0, false},
      {"KwKwK code", 1, PackCodes({{256, 9}, {'a', 9}, {258, 9}, {257, 9}}), "aaa", false},
      {"no end code", 1, PackCodes({{256, 9}, {'a', 9}, {'b', 9}}), "ab", true},
      {"258 right after Clear", 1, PackCodes({{256, 9}, {258, 9}, {257, 9}}), "", true},
      {"code above the next free one", 1, PackCodes({{256, 9}, {'a', 9}, {300, 9}, {257, 9}}), "a", true},
      {"no Clear code first", 1, PackCodes({{'h', 9}, {'i', 9}, {257, 9}}), "hi", false},
      {"Clear in the middle", 1, PackCodes({{256, 9}, {'a', 9}, {'b', 9}, {256, 9}, {'c', 9}, {258, 9}, {257, 9}}),
       "abccc", false},
      {"empty", 1, PackCodes({{256, 9}, {257, 9}}), "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReadResult r = DecodeThrough(Decoder(Params(row.early)), row.input);
    // The bytes are compared in the error rows too: what was decoded before the fault must still
    // arrive.
    EXPECT_EQ(r.bytes, row.expected);
    EXPECT_EQ(r.error, row.error);
  }
}

TEST_F(LZWTest, EncodedForms) {
  // Empty input gives the end code alone: 257 is 100000001 in nine bits, padded to 0x80 0x80. A
  // leading Clear would have made it three bytes.
  EXPECT_EQ(EncodeThrough(Encoder(Params()), ""), "\x80\x80");
  // N = 258: like no table, without the leading Clear code.
  std::string preset = Preset({});
  LZWParams p = Params();
  p.initialTable = reinterpret_cast<const uint8_t*>(preset.data());
  // Two bytes are the count field alone, with no entries after it.
  p.initialTableLength = 2;
  EXPECT_EQ(EncodeThrough(Encoder(p), "ab"), PackCodes({{'a', 9}, {'b', 9}, {257, 9}}));
  EXPECT_EQ(EncodeThrough(Encoder(Params()), "ab"), PackCodes({{256, 9}, {'a', 9}, {'b', 9}, {257, 9}}));
}

TEST_F(LZWTest, EncoderKeepsStepWithTheDecoderAtEveryWidth) {
  // Random data over long inputs crosses every width change and table reset.
  for (int early = 0; early < 2; ++early) {
    SCOPED_TRACE(early);
    std::string data = RandomBytes(300000, 11);
    for (size_t i = 0; i < data.size(); i += 3) data[i] = 'k';  // some repetition
    std::string coded = EncodeThrough(Encoder(Params(early)), data);
    // Encoder and decoder each work out the code width from their own table, so a change of width
    // one code too early or too late garbles what follows.
    EXPECT_EQ(DecodeThrough(Decoder(Params(early)), coded).bytes, data);
  }
}

TEST_F(LZWTest, DamagedDataGivesAnErrorAfterTheGoodBytes) {
  std::string data = RandomBytes(5000, 21);
  std::string coded = EncodeThrough(Encoder(Params()), data);
  // One byte cannot hold a nine-bit code, and three bytes hold just two of them. Dropping the last
  // byte cuts into the end code, so even that cut has to be reported.
  for (size_t cut : {size_t(1), size_t(3), coded.size() / 2, coded.size() - 1}) {
    SCOPED_TRACE(cut);
    ReadResult r = DecodeThrough(Decoder(Params()), coded.substr(0, cut));
    EXPECT_TRUE(r.error);
    // How much comes out depends on the cut, so the result is only required to be a prefix of the
    // data.
    EXPECT_EQ(r.bytes, data.substr(0, r.bytes.size()));
  }
  for (uint32_t seed = 0; seed < 40; ++seed) {
    ReadResult r = DecodeThrough(Decoder(Params(seed & 1)), RandomBytes(3000, seed));
    // 3000 bytes hold at most 2666 nine-bit codes, and with codes of up to 12 bits no string
    // reaches 4096 bytes, so the bound leaves slack. Random input must also come to an end, with
    // either early change setting.
    EXPECT_LT(r.bytes.size(), 3000u * 4096u);
  }
}

TEST_F(LZWTest, Parameters) {
  struct Row {
    const char* name;
    void (*change)(LZWParams*);
    int32_t expected;
  };
  // The tables are static because the lambdas below must convert to plain function pointers: they
  // can't capture, but they can use static locals.
  static std::string good = Preset({{'a', 'b'}});
  // Entry 258 names 259 as its prefix, which is only defined after it.
  static std::string forward = Preset({{259, 'b'}, {'a', 'c'}});
  // Code 256 is Clear and stands for no string, so there is nothing for an entry to extend.
  static std::string clearPrefix = Preset({{256, 'b'}});
  const Row rows[] = {
      {"defaults", [](LZWParams*) {}, 0},
      {"3 bits per component", [](LZWParams* p) { p->bitsPerComponent = 3; }, kErrRangeCheck},
      {"predictor 12", [](LZWParams* p) { p->predictor = 12; }, kErrRangeCheck},
      {"early change 2", [](LZWParams* p) { p->earlyChange = 2; }, kErrRangeCheck},
      {"5 colors", [](LZWParams* p) { p->colors = 5; }, kErrRangeCheck},
      {"25001 columns", [](LZWParams* p) { p->columns = 25001; }, kErrRangeCheck},
      {"preset table",
       [](LZWParams* p) {
         p->initialTable = reinterpret_cast<const uint8_t*>(good.data());
         p->initialTableLength = static_cast<int32_t>(good.size());
       },
       0},
      {"preset table too short",
       [](LZWParams* p) {
         p->initialTable = reinterpret_cast<const uint8_t*>(good.data());
         // The count still says 259, but only four of the five bytes are offered.
         p->initialTableLength = static_cast<int32_t>(good.size()) - 1;
       },
       kErrRangeCheck},
      {"preset entry refers forward",
       [](LZWParams* p) {
         p->initialTable = reinterpret_cast<const uint8_t*>(forward.data());
         p->initialTableLength = static_cast<int32_t>(forward.size());
       },
       kErrRangeCheck},
      {"preset entry extends Clear",
       [](LZWParams* p) {
         p->initialTable = reinterpret_cast<const uint8_t*>(clearPrefix.data());
         p->initialTableLength = static_cast<int32_t>(clearPrefix.size());
       },
       kErrRangeCheck},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting again from the defaults keeps one row's change out of the next row.
    LZWParams p = Params();
    row.change(&p);
    EXPECT_EQ(CheckLZWParams(&p), row.expected);
  }
}

// --- data made by libtiff and by an independent encoder --------------------------------------

std::string Tool() { return TiffToolCommand(); }

TEST_F(LZWTest, DecodesStripsMadeByLibtiff) {
  if (!HaveCommand("raw2tiff") || Tool().empty()) GTEST_SKIP() << "raw2tiff or python3 missing";
  std::string dir = MakeTempFolder();
  struct Row {
    const char* name;
    int width, height, bands;
    const char* compression;
    int predictor;
  };
  const Row rows[] = {
      {"gray", 97, 40, 1, "lzw", 1},
      {"rgb", 61, 50, 3, "lzw", 1},
      {"gray, horizontal differencing", 97, 40, 1, "lzw:2", 2},
      {"rgb, horizontal differencing", 61, 50, 3, "lzw:2", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string raw;
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width * row.bands; ++x) raw.push_back(static_cast<char>((x * 3 + y * 5) ^ (x * y)));
    WriteFileBytes(dir + "/in.raw", raw);
    // Rows per strip (-r) equals the height, so the image becomes one strip and a single decode
    // returns the whole of it.
    std::string cmd = "raw2tiff -M -w " + std::to_string(row.width) + " -l " + std::to_string(row.height) + " -b " +
                      std::to_string(row.bands) + " -r " + std::to_string(row.height) + " -c " + row.compression +
                      " " + dir + "/in.raw " + dir + "/out.tif >/dev/null 2>&1";
    ASSERT_EQ(RunCommand(cmd), 0);
    ASSERT_EQ(RunCommand(Tool() + " strip " + dir + "/out.tif " + dir + "/strip.bin"), 0);
    LZWParams p = Params(1);
    p.predictor = row.predictor;
    // Differences are taken between samples of the same band. With three bands a sample is paired
    // with the one three places before it, so a wrong value here would mix the colours.
    p.colors = row.bands;
    p.columns = row.width;
    std::string rest;
    // The text added after the strip must be left over, which shows that the decoder stops at
    // libtiff's own end code.
    ReadResult r = DecodeThrough(Decoder(p), ReadFileBytes(dir + "/strip.bin") + "%%EOF", &rest);
    EXPECT_EQ(r.bytes, raw);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(rest, "%%EOF");
  }
  RunCommand("rm -rf " + dir);
}

TEST_F(LZWTest, AgreesWithAnIndependentCodec) {
  if (Tool().empty()) GTEST_SKIP() << "python3 missing";
  std::string dir = MakeTempFolder();
  // The run of 2000 equal bytes builds long strings, while the random parts on both sides give
  // mostly short matches.
  std::string data = RandomBytes(3000, 5) + std::string(2000, 'r') + RandomBytes(6000, 6);
  WriteFileBytes(dir + "/in.bin", data);
  // EarlyChange 0 made by the independent encoder.
  ASSERT_EQ(RunCommand(Tool() + " lzw0 " + dir + "/in.bin " + dir + "/out.bin"), 0);
  ReadResult r = DecodeThrough(Decoder(Params(0)), ReadFileBytes(dir + "/out.bin"));
  EXPECT_EQ(r.bytes, data);
  EXPECT_FALSE(r.error);
  // Our encodings, read by the independent decoder.
  for (int early = 0; early < 2; ++early) {
    SCOPED_TRACE(early);
    WriteFileBytes(dir + "/ours.bin", EncodeThrough(Encoder(Params(early)), data));
    // The stream itself doesn't record its early change setting, so the tool has to be told the
    // value used for encoding.
    ASSERT_EQ(RunCommand(Tool() + " unlzw " + std::to_string(early) + " " + dir + "/ours.bin " + dir + "/back.bin"), 0);
    EXPECT_EQ(ReadFileBytes(dir + "/back.bin"), data);
  }
  RunCommand("rm -rf " + dir);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
