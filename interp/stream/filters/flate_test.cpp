// Tests of the Flate filters against Python's zlib, with and without predictors.
#include "interp/stream/filters/flate.h"

#include <gtest/gtest.h>

#include <string>

#include "interp/base/errors.h"
#include "interp/stream/filters/ascii.h"
#include "interp/stream/filters/predictors.h"
#include "tests/filtertools.h"
#include "tests/memtest.h"
#include "tests/testsupport.h"

namespace {

// Checks the Flate filters by round trips, by exchange with a Python tool in both directions, and
// by feeding them damaged data, failing targets and bad parameters. Most tests wrap the open
// functions in Encoder or Decoder, which EncodeThrough and DecodeThrough use to open a filter on a
// link of their own; the others open filters directly to watch the source, the target or the close
// result. Test memory is started again before each test, since the filter records are allocated
// from it.
struct FlateTest : ::testing::Test {
  void SetUp() override { StartTestMemory(); }
};

// The arguments come in another order than the fields of PredictorParams: Pred(2, 3, 7) is
// predictor 2 with 3 colours, 7 columns and 8 bits, so rows of 21 bytes.
PredictorParams Pred(int32_t predictor = 1, int32_t colors = 1, int32_t columns = 1, int32_t bpc = 8) {
  return {predictor, bpc, colors, columns};
}

// The parameters are captured by value, so the pointer passed on opening is to the lambda's own
// copy and the caller's temporary may be gone by then.
OpenFilterProc Encoder(PredictorParams p, int32_t effort = -1) {
  return [p, effort](const FilterLink& l) { return OpenFlateEncode(l, &p, effort); };
}
OpenFilterProc Decoder(PredictorParams p) {
  return [p](const FilterLink& l) { return OpenFlateDecode(l, &p); };
}

std::string Tool() { return TiffToolCommand(); }

TEST_F(FlateTest, RoundTrips) {
  struct Variant {
    const char* name;
    PredictorParams p;
    int32_t effort;
  };
  // Row lengths vary on purpose of coverage: 13 columns of 1 bit fill 2 bytes with 3 bits over,
  // and 5 columns of 2 colours at 16 bits make 20 bytes.
  const Variant variants[] = {
      {"default", Pred(), -1},       {"effort 0", Pred(), 0},
      {"effort 9", Pred(), 9},       {"TIFF predictor", Pred(2, 3, 7), -1},
      {"TIFF, 1 bit", Pred(2, 1, 13, 1), 5},
      {"PNG none", Pred(10, 2, 5), -1}, {"PNG sub", Pred(11, 2, 5), -1},
      {"PNG up", Pred(12, 1, 9), -1}, {"PNG average", Pred(13, 3, 4), -1},
      {"PNG paeth", Pred(14, 4, 3), -1}, {"PNG optimum", Pred(15, 1, 100), 1},
      {"PNG 16 bits", Pred(14, 2, 5, 16), 7},
  };
  for (const Variant& v : variants) {
    for (const NamedBytes& in : RoundTripInputs()) {
      SCOPED_TRACE(std::string(v.name) + ": " + in.name);
      int32_t closed = 0;
      std::string coded = EncodeThrough(Encoder(v.p, v.effort), in.bytes, &closed);
      EXPECT_EQ(closed, 0);
      std::string rest;
      // The text after the compressed data must still be in the source once the decoder has met
      // its end.
      ReadResult r = DecodeThrough(Decoder(v.p), coded + "after", &rest);
      EXPECT_EQ(r.bytes, in.bytes);
      EXPECT_FALSE(r.error);
      EXPECT_EQ(rest, "after");
    }
  }
}

TEST_F(FlateTest, AgreesWithPythonsZlib) {
  if (Tool().empty()) GTEST_SKIP() << "python3 missing";
  std::string dir = MakeTempFolder();
  struct Row {
    const char* name;
    int32_t predictor, columns, colors;
  };
  // Columns stand before colours here, in the order of the tool's arguments; the call of Pred
  // below swaps them.
  const Row rows[] = {
      {"plain", 1, 1, 1},        {"TIFF", 2, 10, 3},  {"PNG none", 10, 16, 1},
      {"PNG up", 12, 33, 2},     {"PNG tags of every row", 15, 16, 3},
  };
  std::string data;
  // The 4800 bytes are 160 whole rows for TIFF (10 x 3 bytes), but with 33 x 2 = 66 bytes a row
  // \"PNG up\" gets 72 rows and a last one of only 48 bytes.
  for (int i = 0; i < 4800; ++i) data.push_back(static_cast<char>((i * i / 7) ^ (i / 48)));
  WriteFileBytes(dir + "/in.bin", data);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string args = std::to_string(row.predictor) + " " + std::to_string(row.columns) + " " +
                       std::to_string(row.colors) + " ";
    ASSERT_EQ(RunCommand(Tool() + " deflate " + args + dir + "/in.bin " + dir + "/z.bin"), 0);
    PredictorParams p = Pred(row.predictor, row.colors, row.columns);
    std::string rest;
    ReadResult r = DecodeThrough(Decoder(p), ReadFileBytes(dir + "/z.bin") + "showpage\n", &rest);
    EXPECT_EQ(r.bytes, data);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(rest, "showpage\n");
    // The other direction: the tool must restore the data from our output, whatever the effort.
    for (int32_t effort : {-1, 0, 9}) {
      SCOPED_TRACE(effort);
      WriteFileBytes(dir + "/ours.bin", EncodeThrough(Encoder(p, effort), data));
      ASSERT_EQ(RunCommand(Tool() + " inflate " + args + dir + "/ours.bin " + dir + "/back.bin"), 0);
      EXPECT_EQ(ReadFileBytes(dir + "/back.bin"), data);
    }
  }
  RunCommand("rm -rf " + dir);
}

TEST_F(FlateTest, EncodedForms) {
  // Effort 0 writes stored blocks with a 10-bit window; the default a 12-bit one.
  std::string stored = EncodeThrough(Encoder(Pred(), 0), "abcabcabc");
  ASSERT_GE(stored.size(), 2u);
  // In the first byte of a zlib stream the low four bits are the method, 8 for deflate, and the
  // high four the window bits less 8: 0x28 gives 2 + 8 = 10, and 0x48 below gives 4 + 8 = 12.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x28);
  EXPECT_NE(stored.find("abcabcabc"), std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(EncodeThrough(Encoder(Pred()), "x")[0]), 0x48);
  // Rows carry the tag of the predictor, Sub for 15; our decoder reads them back.
  for (int32_t predictor : {12, 15}) {
    SCOPED_TRACE(predictor);
    std::string coded = EncodeThrough(Encoder(Pred(predictor, 1, 4)), std::string(12, 'q'));
    // Decoding without a predictor leaves the row tags in: 12 bytes in rows of 4 make 3 rows of 5,
    // with tags at 0, 5 and 10.
    std::string raw = DecodeThrough(Decoder(Pred()), coded).bytes;
    ASSERT_EQ(raw.size(), 15u);
    for (size_t i = 0; i < raw.size(); i += 5) EXPECT_EQ(raw[i], predictor == 15 ? 1 : 2);
  }
}

TEST_F(FlateTest, EmptyTruncatedAndDamagedStreams) {
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  const std::string empty("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  ReadResult e = DecodeThrough(Decoder(Pred()), empty);
  EXPECT_EQ(e.bytes, "");
  EXPECT_FALSE(e.error);
  EXPECT_TRUE(e.eof);

  std::string data = RandomBytes(20000, 8) + std::string(20000, 'w');
  std::string coded = EncodeThrough(Encoder(Pred()), data);
  // The cuts fall before and inside the two-byte header, in the data, and in the four-byte
  // checksum at the end. Even with only the checksum short the read must fail, and a source with
  // no bytes at all is an error, unlike the empty stream above.
  for (size_t cut : {size_t(0), size_t(1), size_t(2), coded.size() / 3, coded.size() - 4, coded.size() - 1}) {
    SCOPED_TRACE(cut);
    ReadResult r = DecodeThrough(Decoder(Pred()), coded.substr(0, cut));
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.bytes, data.substr(0, r.bytes.size()));
  }
  for (size_t at : {size_t(0), size_t(5), coded.size() / 2, coded.size() - 2}) {
    SCOPED_TRACE(at);
    std::string bad = coded;
    // The mask is not zero, so the byte surely changes. The bytes read are not compared, as wrong
    // ones may go out before the checksum tells.
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    ReadResult r = DecodeThrough(Decoder(Pred()), bad);
    EXPECT_TRUE(r.error);
  }
  for (uint32_t seed = 0; seed < 30; ++seed) {
    ReadResult r = DecodeThrough(Decoder(Pred(seed % 2 ? 15 : 1, 1, 7)), RandomBytes(2000, seed));
    EXPECT_TRUE(r.error) << seed;
  }
  // A bad PNG row tag fails after the rows before it.
  std::string tags = EncodeThrough(Encoder(Pred()), std::string("\0abc\x01\x01\x01\x01\x07xyz", 12));
  // Rows are a tag and 3 bytes. Tag 0 leaves abc as it is; tag 1 adds the byte to the left, so 1 1
  // 1 becomes 1, 1+1=2, 1+2=3; tag 7 is unknown and stops the decoder with 6 good bytes out.
  ReadResult r = DecodeThrough(Decoder(Pred(10, 1, 3)), tags);
  EXPECT_EQ(r.bytes, "abc\x01\x02\x03");
  EXPECT_TRUE(r.error);
}

TEST_F(FlateTest, SourceStopsRightAfterTheCompressedBytes) {
  std::string data = RandomBytes(9000, 3) + "tail of the data";
  std::string coded = EncodeThrough(Encoder(Pred()), data);
  for (bool ones : {false, true}) {
    SCOPED_TRACE(ones);
    DribbleSource src;
    OpenDribbleSource(&src, coded + "%%Trailer", ones);
    PredictorParams p = Pred();
    StreamRecord* f = OpenFlateDecode(LinkToStream(src.stream), &p);
    ReadResult r = ReadToEnd(f);
    EXPECT_EQ(r.bytes, data);
    EXPECT_FALSE(r.error);
    // The filter does not own a stream linked directly, so closing it leaves the source open for
    // the trailer to be read.
    f->procs->Close(f);
    EXPECT_EQ(RestOf(src.stream), "%%Trailer");
    src.stream->procs->Close(src.stream);
  }
  // Through another filter: hexadecimal text of the compressed bytes.
  std::string hex = EncodeThrough(OpenASCIIHexEncode, coded);
  hex.pop_back();  // no closing mark: the text goes on
  // Two more bytes for the hexadecimal filter, 0x7A being z; they must come out of it after the
  // Flate filter has finished.
  std::string more = "7A7A";
  ByteSource src;
  OpenByteSource(&src, hex + more + ">");
  StreamRecord* h = OpenASCIIHexDecode(LinkToStream(src.stream));
  PredictorParams p = Pred();
  StreamRecord* f = OpenFlateDecode(LinkToStream(h), &p);
  EXPECT_EQ(ReadToEnd(f).bytes, data);
  f->procs->Close(f);
  EXPECT_EQ(RestOf(h), "zz");
  h->procs->Close(h);
}

TEST_F(FlateTest, EncoderFailsWithItsTarget) {
  ByteSink sink;
  OpenByteSink(&sink, 16);
  sink.failAfter = true;
  sink.limit = 50;
  PredictorParams p = Pred();
  // Effort 0 stores the bytes uncompressed, so 20000 of them go far beyond the sink's limit of 50.
  // The write's own result is not looked at; the close must report the failure.
  StreamRecord* f = OpenFlateEncode(LinkToStream(sink.stream), &p, 0);
  std::string data = RandomBytes(20000, 2);
  f->procs->WriteBlock(data.data(), 1, 20000, f);
  EXPECT_EQ(f->procs->Close(f), -1);
}

TEST_F(FlateTest, Parameters) {
  struct Row {
    const char* name;
    PredictorParams p;
    int32_t effort;
    int32_t check;
    bool opens;
  };
  // Rows with check 0 that do not open show what the range check lets through: an effort over 9,
  // and predictor settings with which the coder does not start.
  const Row rows[] = {
      {"defaults", Pred(), -1, 0, true},
      {"effort 10", Pred(), 10, 0, false},
      {"predictor 3", Pred(3), -1, 0, false},
      {"predictor 21", Pred(21), -1, kErrRangeCheck, false},
      {"3 bits", Pred(10, 1, 1, 3), -1, kErrRangeCheck, false},
      {"TIFF with 16 bits", Pred(2, 1, 1, 16), -1, 0, false},
      {"62001 columns", Pred(10, 1, 62001), -1, kErrRangeCheck, false},
      {"16385 colours", Pred(10, 16385, 1), -1, kErrRangeCheck, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CheckFlateParams(&row.p), row.check);
    ByteSink sink;
    OpenByteSink(&sink);
    StreamRecord* f = OpenFlateEncode(LinkToStream(sink.stream), &row.p, row.effort);
    EXPECT_EQ(f != nullptr, row.opens);
    if (f) f->procs->Close(f);
  }
}

}  // namespace
