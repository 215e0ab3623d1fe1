// Tests of the Flate coder: Python's zlib inflates what the encoder writes and the decoder reads what zlib deflates; predictors; the source left right after the data.
#include "codecs/flate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/jpegtools.h"

namespace codecs {
namespace {
namespace QUOR_UNITY_ID {

// Exercises the Flate coder both ways: against Python's zlib as an independent partner, and
// against itself with predictors, small windows and damaged data. Inputs yields repeatable data
// from a seed, so expected bytes are regenerated rather than kept. Deflate is the shared path to
// coded bytes and itself expects the encoder to start, accept each piece and finish.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Inputs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  // Each 3000 bytes hold 1000 random ones, which hardly compress, then 2000 slowly rising ones,
  // which do: index 1700 gives 100 + 0.
  for (size_t i = 0; i < n; ++i) out[i] = i % 3000 < 1000 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(i / 17 + (i & 3));
  return out;
}

// The C heap, counting the blocks held.
struct Counting final : Allocator {
  // live must return to 0 once a coder is gone; made shows that the allocator was used at all,
  // without which live being 0 would prove nothing.
  int32_t live = 0, made = 0;
  void* Allocate(size_t n) override {
    ++live;
    ++made;
    return malloc(n);
  }
  void Free(void* b) override {
    --live;
    free(b);
  }
};

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& in, const PredictorParams& p = {}, int32_t effort = -1,
                             size_t piece = 1000) {
  VectorSink sink;
  FlateEncoder e(&sink, p, effort);
  EXPECT_TRUE(e.started()) << e.error().text();
  // Empty input never enters this loop, so Finish alone has to produce a complete stream.
  for (size_t at = 0; at < in.size(); at += piece) EXPECT_TRUE(e.Write(in.data() + at, std::min(piece, in.size() - at)));
  EXPECT_TRUE(e.Finish());
  return sink.bytes;
}

TEST(Flate, PythonsZlibInflatesWhatTheEncoderWrites) {
  if (RunShell("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  std::string dir = TestTempDir();
  const size_t sizes[] = {0, 1, 100, 70000};
  std::string args;
  for (size_t n : sizes) {
    for (int32_t effort : {-1, 0, 9}) {
      // Adding 1 turns efforts -1, 0 and 9 into 0, 1 and 10, keeping a minus sign out of the file
      // names.
      std::string base = dir + "/flate" + std::to_string(n) + "_" + std::to_string(effort + 1);
      ASSERT_TRUE(WriteWholeFile(base + ".z", Deflate(Inputs(n, 3), {}, effort)));
      args += " " + base;
    }
  }
  std::string script =
      "import sys, zlib\n"
      "for base in sys.argv[1:]:\n"
      "    open(base + '.out', 'wb').write(zlib.decompress(open(base + '.z', 'rb').read()))\n"
      "    open(base + '.py.z', 'wb').write(zlib.compress(open(base + '.out', 'rb').read(), 6))\n";
  ASSERT_TRUE(WriteWholeFile(dir + "/flate.py", Bytes(script)));
  // The script leaves two files per case: .out, what Python inflated from the encoder's data, and
  // .py.z, the same bytes compressed by Python for the decoder.
  ASSERT_EQ(RunShell("python3 " + dir + "/flate.py" + args), 0);
  for (size_t n : sizes) {
    for (int32_t effort : {-1, 0, 9}) {
      SCOPED_TRACE(testing::Message() << n << " bytes, effort " << effort);
      std::string base = dir + "/flate" + std::to_string(n) + "_" + std::to_string(effort + 1);
      EXPECT_EQ(ReadWholeFile(base + ".out"), Inputs(n, 3));
      // And the decoder reads zlib's own data.
      std::vector<uint8_t> theirs = ReadWholeFile(base + ".py.z");
      MemorySource src(theirs);
      FlateDecoder d(&src);
      EXPECT_EQ(DecodeAll(d), Inputs(n, 3));
    }
  }
}

TEST(Flate, PredictorsRoundTrip) {
  struct Case {
    const char* name;
    PredictorParams p;
  };
  const Case cases[] = {{"TIFF", {2, 8, 3, 7}},     {"TIFF 1 bit", {2, 1, 1, 13}}, {"PNG none", {10, 8, 2, 5}},
                        {"PNG sub", {11, 8, 2, 5}}, {"PNG up", {12, 8, 1, 9}},     {"PNG average", {13, 8, 3, 4}},
                        {"PNG paeth", {14, 8, 4, 3}}, {"PNG optimum", {15, 8, 1, 100}}, {"PNG 16 bits", {14, 16, 2, 5}}};
  // 6000 is not a multiple of every row length: the first case has rows of 21 bytes, so 285 rows
  // leave 15 bytes over, and a partial last row must survive too.
  std::vector<uint8_t> in = Inputs(6000, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pieces of 333 bytes and a source window of 17 make rows straddle the calls on both sides.
    std::vector<uint8_t> coded = Deflate(in, c.p, 6, 333);
    MemorySource src(coded, 17);
    FlateDecoder d(&src, c.p);
    ASSERT_TRUE(d.started());
    EXPECT_EQ(DecodeAll(d), in);
  }
}

TEST(Flate, DecoderStopsRightAfterTheCompressedBytes) {
  std::vector<uint8_t> in = Inputs(20000, 8);
  std::vector<uint8_t> coded = Deflate(in);
  coded.insert(coded.end(), {'n', 'e', 'x', 't'});
  // Window 0 forces every byte through the one-byte path; SIZE_MAX shows zlib the trailing bytes
  // along with the data, so the decoder must take only what was consumed.
  for (size_t window : {size_t{0}, size_t{1}, size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(window);
    MemorySource src(coded, window);
    Counting memory;
    {
      // The inner scope destroys the decoder before the blocks still held are counted.
      FlateDecoder d(&src, {}, &memory);
      EXPECT_EQ(DecodeAll(d), in);
      EXPECT_TRUE(d.AtEnd());
    }
    // Exactly the four bytes of "next" remain unread.
    EXPECT_EQ(src.Left(), 4u);
    EXPECT_GT(memory.made, 0);
    EXPECT_EQ(memory.live, 0);
  }
}

TEST(Flate, DamageAndParameters) {
  std::vector<uint8_t> coded = Deflate(Inputs(5000, 2));
  // Half a stream is valid as far as it goes, so the failure comes from the source ending before
  // zlib sees the end.
  std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(coded.size() / 2));
  MemorySource cutSource(cut);
  FlateDecoder truncated(&cutSource);
  EXPECT_THROW(DecodeAll(truncated), Error);
  std::vector<uint8_t> junk = Bytes("this is not zlib");
  MemorySource junkSource(junk);
  FlateDecoder damaged(&junkSource);
  EXPECT_THROW(DecodeAll(damaged), Error);
  EXPECT_EQ(damaged.error().kind(), ErrorKind::kData);

  MemorySource none(junk);
  // Predictor 3 lies within the checked range of 1 to 20 and is turned down later, by the
  // predictor's setup; 16385 colours, one above the limit, already fail the range check.
  FlateDecoder badPredictor(&none, PredictorParams{3, 8, 1, 1});
  EXPECT_FALSE(badPredictor.started());
  FlateDecoder badColours(&none, PredictorParams{10, 8, 16385, 1});
  EXPECT_FALSE(badColours.started());
  EXPECT_EQ(badColours.error().kind(), ErrorKind::kRange);
  VectorSink sink;
  // Effort 10 must be refused before it is used as an index, as the encoder's tables end at 9.
  FlateEncoder badEffort(&sink, {}, 10);
  EXPECT_FALSE(badEffort.started());
  EXPECT_EQ(badEffort.error().kind(), ErrorKind::kRange);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace codecs
