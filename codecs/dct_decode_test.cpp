/*
 * Tests the JPEG decoder from end to end. Most tests make a picture, have cjpeg or the project's
 * own encoder turn it into a JPEG, sometimes edit the bytes, and run them through Decode, which
 * pulls lines until the end or a failure and gathers the outcome in a Decoded. The samples are
 * then compared with djpeg's output, with another decoding of the same data or with a formula;
 * damaged data is judged by status, error kind and message. Tests that need the command-line tools
 * skip themselves first, because SmallJpeg and Cjpeg depend on them. The shared state is a counter
 * for temporary file names and the cached small JPEG.
 */
#include "codecs/dct_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/dct_encode.h"
#include "tests/jpegtools.h"

namespace codecs {
namespace {
namespace QUOR_UNITY_ID {

// --- Harness --------------------------------------------------------------------

// The C heap, counting the blocks held and refusing big ones when asked.
struct Allocations final : Allocator {
  // Rises with each block handed out and falls with each Free, so 0 after the decoder or encoder
  // is gone means that every block was given back exactly once.
  int32_t live = 0;
  // The largest request that is granted. At SIZE_MAX the test n > refuseAbove can't be true, so by
  // default nothing is refused.
  size_t refuseAbove = SIZE_MAX;
  void* Allocate(size_t n) override {
    // A refusal returns before the count goes up, as the caller then holds no block to free.
    if (n > refuseAbove) return nullptr;
    ++live;
    return malloc(n);
  }
  void Free(void* block) override {
    --live;
    free(block);
  }
};

// What one run of the decoder left behind, copied out so that it outlives the decoder, its source
// and its allocator.
struct Decoded {
  int32_t status = 0;  // 0: ended at EOI; -1: failed
  Error error;
  std::vector<int32_t> lineLengths;
  std::vector<uint8_t> samples;
  size_t sourceLeft = 0;  // bytes after the point where decoding stopped
  // Pixels per line, while lineLengths counts samples: a line of 40 pixels with 3 components has
  // length 120.
  int32_t width = 0;
  bool vectorColour = false;
};

// window: 0 reads byte by byte; more offers windows of that many bytes.
Decoded Decode(const std::vector<uint8_t>& jpeg, const DCTCommonParams& params = DCTCommonParams{},
               int32_t window = 0) {
  Decoded r;
  MemorySource src(jpeg, static_cast<size_t>(window));
  Allocations allocs;
  {
    // The decoder has a scope of its own so that its destructor has run before the blocks still
    // held are counted below.
    DCTDecoder d(&src, params, &allocs);
    for (;;) {
      const uint8_t* line = nullptr;
      // A positive result is the number of samples in the line, 0 is the end of the data and -1 a
      // failure. The last two end the loop and become the status.
      int32_t n = d.ReadLine(&line);
      if (n <= 0) {
        r.status = n;
        break;
      }
      r.lineLengths.push_back(n);
      // The line is copied at once because it points into the decoder's working block, which the
      // next call may fill again.
      r.samples.insert(r.samples.end(), line, line + n);
    }
    // The two state queries have to agree with the last ReadLine result in every run, whichever
    // test started it.
    EXPECT_EQ(d.AtEnd(), r.status == 0);
    EXPECT_EQ(d.Failed(), r.status == -1);
    r.error = d.error();
    r.width = d.width();
    r.vectorColour = d.vectorColour();
    r.sourceLeft = src.Left();
  }
  EXPECT_EQ(allocs.live, 0);
  return r;
}

// The decoded data as one image (every line of the same length).
TestImage AsImage(const Decoded& r) {
  // The component count follows from the line length: 120 samples at width 40 give 3. When a file
  // delivers its components in separate scans, the lines of all scans are stacked, so comps is 1
  // and height is the sum over the scans. A failed run without lines or width gives comps 0
  // instead of dividing by zero.
  TestImage im;
  im.width = r.width;
  im.height = static_cast<int32_t>(r.lineLengths.size());
  im.comps = r.width && !r.lineLengths.empty() ? r.lineLengths[0] / r.width : 0;
  im.data = r.samples;
  return im;
}

// Counts up for the whole process and is never reset, so no two temporary files of a run share a
// name.
int32_t g_fileNumber = 0;

// Each call gives a new name, even for the same suffix. A caller that needs the path twice must
// keep the string.
std::string TempPath(const char* suffix) {
  return TestTempDir() + "/f" + std::to_string(g_fileNumber++) + suffix;
}

// Compresses the picture with cjpeg through temporary files. Gives false if writing the input
// fails, the command fails or the output is empty; the options go into the shell command unquoted,
// so one string can hold several.
bool Cjpeg(const TestImage& im, const std::string& options, std::vector<uint8_t>* jpeg) {
  std::string in = TempPath(im.comps == 1 ? ".pgm" : ".ppm"), out = TempPath(".jpg");
  if (!WritePNM(in, im)) return false;
  if (RunShell("cjpeg " + options + " -outfile " + out + " " + in) != 0) return false;
  *jpeg = ReadWholeFile(out);
  return !jpeg->empty();
}

// djpeg with the options closest to our decoder: the floating-point form of
// the same scaled inverse DCT and upsampling by replication.
bool Djpeg(const std::vector<uint8_t>& jpeg, const std::string& options, TestImage* image) {
  // The warnings of djpeg are hidden, but they still count: it exits with a nonzero code after a
  // warning, and that makes this function give false.
  std::string in = TempPath(".jpg"), out = TempPath(".pnm");
  if (!WriteWholeFile(in, jpeg)) return false;
  if (RunShell("djpeg -dct float -nosmooth " + options + " -outfile " + out + " " + in + " 2>/dev/null") != 0)
    return false;
  return ReadPNM(out, image);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// end the test itself. It has to come before the first use of the tools.
#define REQUIRE_JPEG_TOOLS() \
  if (!HaveJpegTools()) GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed"

// Offset of the first marker m at segment level (the 0xFF), or -1.
int64_t FindMarker(const std::vector<uint8_t>& j, int32_t m) {
  // Starts behind the two bytes of SOI, which has no length field.
  size_t i = 2;
  while (i + 3 < j.size()) {
    // Segments follow each other without gaps here, so anything but 0xFF means that the walk has
    // lost its place.
    if (j[i] != 0xFF) return -1;
    int32_t code = j[i + 1];
    if (code == m) return static_cast<int64_t>(i);
    // Behind SOS comes entropy-coded data that can't be walked by lengths. The match is tested
    // first, so a search for 0xDA itself still succeeds.
    if (code == 0xD9 || code == 0xDA) return -1;
    // The length field counts its own two bytes but not the marker: a DRI segment with length 4
    // takes up 6 bytes.
    i += 2 + (j[i + 2] << 8 | j[i + 3]);
  }
  return -1;
}

// Takes the data by value and returns the changed copy, so edits can be nested and the cached
// SmallJpeg stays as it is. The position must not lie beyond the end.
std::vector<uint8_t> Insert(std::vector<uint8_t> j, size_t at, const std::vector<uint8_t>& bytes) {
  j.insert(j.begin() + static_cast<ptrdiff_t>(at), bytes.begin(), bytes.end());
  return j;
}

// Like Insert, works on a copy; at + n must not exceed the size.
std::vector<uint8_t> Erase(std::vector<uint8_t> j, size_t at, size_t n) {
  j.erase(j.begin() + static_cast<ptrdiff_t>(at), j.begin() + static_cast<ptrdiff_t>(at + n));
  return j;
}

// Removes the whole segment of the first marker m.
std::vector<uint8_t> EraseSegment(const std::vector<uint8_t>& j, int32_t m) {
  // Data without the marker comes back unchanged, so a test that relies on the removal has to
  // check that the segment was there.
  int64_t at = FindMarker(j, m);
  if (at < 0) return j;
  size_t length = static_cast<size_t>(j[at + 2] << 8 | j[at + 3]);
  return Erase(j, static_cast<size_t>(at), 2 + length);
}

// A complete APP14 segment of 16 bytes. Its length 0x0E is 14, the two length bytes plus 12 bytes
// of payload, and the transform is the last byte. Tests that append records must raise the length
// in byte 3 to match.
std::vector<uint8_t> App14(int32_t transform) {
  return {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00,
          static_cast<uint8_t>(transform)};
}

// A small YCbCr JPEG from cjpeg, for tests that edit one.
const std::vector<uint8_t>& SmallJpeg() {
  // Made on first use and then kept for all tests. If cjpeg fails it stays empty and the next call
  // tries again.
  static std::vector<uint8_t> j;
  if (j.empty()) Cjpeg(MakeTestImage(40, 24, 3, 7), "-quality 80", &j);
  return j;
}

// --- Against djpeg --------------------------------------------------------------

struct DjpegCase {
  const char* name;
  int32_t width, height, comps;
  const char* cjpegOptions;
  // Passed to the decoder only; cjpeg and djpeg don't see it.
  int32_t colorTransform;
};

// Our output and djpeg's agree within 2 per sample (1 in the inverse DCT,
// amplified by the colour conversion). On average they agree within 1/100
// on most images; a chroma block that lands on a rounding edge can shift a
// whole MCU of a small image by 1, hence the looser mean bound.
constexpr int32_t kMaxDiff = 2;
constexpr double kMaxMeanDiff = 0.06;

// Each case goes through cjpeg once, and the same bytes are then decoded by djpeg and by our
// decoder. The reference is djpeg's picture and not the original one, so the loss of the
// compression doesn't count as a difference.
TEST(DCTDecode, MatchesDjpeg) {
  REQUIRE_JPEG_TOOLS();
  // The odd sizes make the last MCUs stick out of the picture. With 2x2 sampling an MCU is 16x16
  // pixels, so 61x45 is coded as 4 by 3 MCUs, 64x48 pixels, of which 3 columns and 3 rows must be
  // cut off. A plain number after -restart counts MCU rows, a number with B counts MCUs.
  const DjpegCase cases[] = {
      {"grey q75", 64, 48, 1, "-grayscale -quality 75", kColorTransformUnset},
      {"grey q5", 64, 48, 1, "-grayscale -quality 5 -baseline", kColorTransformUnset},
      {"grey q100", 64, 48, 1, "-grayscale -quality 100", kColorTransformUnset},
      {"grey odd size", 37, 23, 1, "-grayscale -quality 90", kColorTransformUnset},
      {"grey one pixel", 1, 1, 1, "-grayscale", kColorTransformUnset},
      {"ycc 2x2 q75", 64, 48, 3, "-quality 75", kColorTransformUnset},
      {"ycc 2x2 q30", 61, 45, 3, "-quality 30", kColorTransformUnset},
      {"ycc 2x2 q95", 64, 48, 3, "-quality 95", kColorTransformUnset},
      {"ycc 2x2 q100", 33, 17, 3, "-quality 100", kColorTransformUnset},
      {"ycc 2x1", 50, 31, 3, "-sample 2x1,1x1,1x1", kColorTransformUnset},
      {"ycc 1x1", 50, 31, 3, "-sample 1x1,1x1,1x1", kColorTransformUnset},
      {"ycc 1x2", 50, 31, 3, "-sample 1x2,1x1,1x1", kColorTransformUnset},
      {"ycc 4x1", 70, 20, 3, "-sample 4x1,1x1,1x1", kColorTransformUnset},
      {"ycc 1x4", 20, 70, 3, "-sample 1x4,1x1,1x1", kColorTransformUnset},
      {"ycc 4x2", 70, 40, 3, "-sample 4x2,1x1,1x1", kColorTransformUnset},
      {"ycc 2x2 2x1 chroma", 45, 37, 3, "-sample 2x2,2x1,1x1", kColorTransformUnset},
      {"ycc 3x1 chroma 3x1", 45, 37, 3, "-sample 3x1,3x1,1x1", kColorTransformUnset},
      {"ycc restart every row", 64, 48, 3, "-restart 1", kColorTransformUnset},
      {"ycc restart 3 blocks", 61, 45, 3, "-restart 3B", kColorTransformUnset},
      {"grey restart 1 block", 37, 23, 1, "-grayscale -restart 1B", kColorTransformUnset},
      {"ycc optimized tables", 64, 48, 3, "-optimize -quality 85", kColorTransformUnset},
      {"rgb, ColorTransform 0", 50, 31, 3, "-rgb", 0},
      {"wide thin", 300, 7, 3, "-quality 60", kColorTransformUnset},
      {"tall thin", 5, 200, 3, "-quality 60 -sample 1x2,1x1,1x1", kColorTransformUnset},
  };
  for (const DjpegCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(c.width, c.height, c.comps, 3);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(Cjpeg(im, c.cjpegOptions, &jpeg));
    TestImage ref;
    ASSERT_TRUE(Djpeg(jpeg, "", &ref));
    DCTCommonParams params;
    params.colorTransform = c.colorTransform;
    Decoded ours = Decode(jpeg, params);
    ASSERT_EQ(ours.status, 0) << ours.error.text();
    // EOI is the last thing in the file, so a decoder that stops right behind it has consumed
    // everything.
    EXPECT_EQ(ours.sourceLeft, 0u);
    TestImage got = AsImage(ours);
    // The shapes are compared with fatal checks, so a wrong size is reported as such and not as a
    // difference between samples.
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.comps, ref.comps);
    ImageDiff diff = CompareImages(got, ref);
    EXPECT_LE(diff.maxAbs, kMaxDiff);
    EXPECT_LE(diff.meanAbs, kMaxMeanDiff);
  }
}

// Runs 12 seeds with 6 option sets each. The sizes grow with the seed from 16x9 to 93x64, so the
// picture edge falls at changing places within the MCU.
TEST(DCTDecode, ManyImagesMatchDjpeg) {
  REQUIRE_JPEG_TOOLS();
  const char* options[] = {"-quality 10 -baseline", "-quality 50", "-quality 90", "-sample 1x1,1x1,1x1 -quality 70",
                           "-sample 2x1,1x1,1x1 -quality 97", "-grayscale -quality 40"};
  for (uint32_t seed = 0; seed < 12; ++seed) {
    for (const char* opt : options) {
      SCOPED_TRACE(std::string(opt) + " seed " + std::to_string(seed));
      // The greyscale option gets a picture of one component, which Cjpeg then writes as a .pgm
      // file.
      int32_t comps = strstr(opt, "grayscale") ? 1 : 3;
      TestImage im = MakeTestImage(16 + static_cast<int32_t>(seed) * 7, 9 + static_cast<int32_t>(seed) * 5, comps, seed);
      std::vector<uint8_t> jpeg;
      ASSERT_TRUE(Cjpeg(im, opt, &jpeg));
      TestImage ref;
      ASSERT_TRUE(Djpeg(jpeg, "", &ref));
      Decoded ours = Decode(jpeg);
      ASSERT_EQ(ours.status, 0) << ours.error.text();
      ImageDiff diff = CompareImages(AsImage(ours), ref);
      EXPECT_LE(diff.maxAbs, kMaxDiff);
      EXPECT_LE(diff.meanAbs, kMaxMeanDiff);
    }
  }
}

// cjpeg -rgb marks its output with an APP14 segment, transform 0. Without
// that segment and without ColorTransform the three components are taken as
// YCbCr; ColorTransform 0 makes them RGB again.
TEST(DCTDecode, RgbJpegTransformComesFromApp14OrParameter) {
  REQUIRE_JPEG_TOOLS();
  TestImage im = MakeTestImage(40, 24, 3, 5);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(im, "-rgb", &jpeg));
  // Without this check the removal below could do nothing, and the test would lose its point.
  ASSERT_GE(FindMarker(jpeg, 0xEE), 0);
  TestImage ref;
  ASSERT_TRUE(Djpeg(jpeg, "", &ref));
  Decoded tagged = Decode(jpeg);
  ASSERT_EQ(tagged.status, 0) << tagged.error.text();
  EXPECT_LE(CompareImages(AsImage(tagged), ref).maxAbs, kMaxDiff);

  std::vector<uint8_t> bare = EraseSegment(jpeg, 0xEE);
  // Here a large difference is wanted: RGB samples taken for YCbCr give wrong colours. The bound
  // of 20 is far above the tolerance of 2, so rounding alone can't satisfy it.
  EXPECT_GT(CompareImages(AsImage(Decode(bare)), ref).maxAbs, 20);
  DCTCommonParams params;
  params.colorTransform = 0;
  EXPECT_LE(CompareImages(AsImage(Decode(bare, params)), ref).maxAbs, kMaxDiff);
}

// Quality 5 needs 16-bit quantisers: cjpeg writes them in a DQT segment
// before its SOF1, so they are refused unless DCTExtended is given.
TEST(DCTDecode, SixteenBitQuantisersNeedDCTExtended) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(64, 48, 3, 5), "-quality 3", &jpeg));
  // Makes sure that cjpeg really produced the extended frame header, as the rest of the test
  // depends on it.
  ASSERT_GE(FindMarker(jpeg, 0xC1), 0);
  Decoded plain = Decode(jpeg);
  EXPECT_EQ(plain.status, -1);
  EXPECT_STREQ(plain.error.text(), "DQT segment precision Pm=1 but must be 0.");
  DCTCommonParams params;
  params.dctExtended = 1;
  Decoded r = Decode(jpeg, params);
  ASSERT_EQ(r.status, 0) << r.error.text();
  TestImage ref;
  ASSERT_TRUE(Djpeg(jpeg, "", &ref));
  EXPECT_LE(CompareImages(AsImage(r), ref).maxAbs, kMaxDiff);
  // With DCTStrict the same file fails again, although DCTExtended is still 1.
  params.dctStrict = 1;
  EXPECT_EQ(Decode(jpeg, params).status, -1);
}

// ColorTransform 0 delivers a YCbCr image as YCbCr.
TEST(DCTDecode, ColorTransformZeroDeliversYCbCr) {
  REQUIRE_JPEG_TOOLS();
  TestImage im = MakeTestImage(48, 32, 3, 9);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(im, "-sample 1x1,1x1,1x1 -quality 90", &jpeg));
  TestImage ref;
  ASSERT_TRUE(Djpeg(jpeg, "", &ref));
  DCTCommonParams params;
  params.colorTransform = 0;
  // The samples come out as stored, three per pixel in the order Y, Cb, Cr.
  TestImage ycc = AsImage(Decode(jpeg, params));
  ASSERT_EQ(ycc.data.size(), ref.data.size());
  TestImage rgb = ycc;
  for (size_t i = 0; i < ycc.data.size(); i += 3) {
    double y = ycc.data[i], cb = ycc.data[i + 1] - 128.0, cr = ycc.data[i + 2] - 128.0;
    // The usual JFIF conversion to RGB in floating point. With Y = 100 and Cr = 228 the red value
    // is 100 + 1.402 * 100 = 240.2, stored as 240; values outside 0 to 255 are clamped before
    // rounding.
    double v[3] = {y + 1.402 * cr, y - 0.34414 * cb - 0.71414 * cr, y + 1.772 * cb};
    for (int32_t c = 0; c < 3; ++c) rgb.data[i + c] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v[c]))));
  }
  // Shows that the decoder left the colours alone; if it had converted them, this difference would
  // be small.
  EXPECT_GT(CompareImages(ycc, ref).maxAbs, 20);
  // One more than the usual tolerance, as the conversion above rounds in its own way.
  EXPECT_LE(CompareImages(rgb, ref).maxAbs, kMaxDiff + 1);
}

// Sequential scans of one component each: each is delivered in turn, its
// lines holding that component.
TEST(DCTDecode, ComponentScansAreDeliveredInTurn) {
  REQUIRE_JPEG_TOOLS();
  std::string script = TempPath(".txt");
  // A cjpeg scan script with one component per line, which gives three scans that aren't
  // interleaved.
  ASSERT_TRUE(WriteWholeFile(script, {'0', ';', '\n', '1', ';', '\n', '2', ';', '\n'}));
  TestImage im = MakeTestImage(45, 29, 3, 2);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(im, "-scans " + script, &jpeg));
  TestImage grey;
  // For a YCbCr file the greyscale output of djpeg is the Y component alone, the counterpart of
  // our first scan.
  ASSERT_TRUE(Djpeg(jpeg, "-grayscale", &grey));
  Decoded ours = Decode(jpeg);
  ASSERT_EQ(ours.status, 0) << ours.error.text();
  // Three scans of 29 lines each, 87 lines in all, every one 45 samples long as it holds a single
  // component.
  ASSERT_EQ(ours.lineLengths.size(), 3u * 29);
  for (int32_t n : ours.lineLengths) EXPECT_EQ(n, 45);
  // AsImage sees a picture of 87 lines with one component. Cutting it to 29 lines, 45 * 29 = 1305
  // samples, leaves the Y scan.
  TestImage y = AsImage(ours);
  y.height = 29;
  y.comps = 1;
  y.data.resize(45 * 29);
  EXPECT_LE(CompareImages(y, grey).maxAbs, kMaxDiff);
}

// Our encoder's JPEG of the picture.
void EncodeOurs(const TestImage& im, const DCTEncodeParams& p, std::vector<uint8_t>* jpeg) {
  // The function returns void because the ASSERT macros need that. A fatal failure only leaves
  // this function and doesn't set *jpeg, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  VectorSink sink;
  Allocations allocs;
  {
    DCTEncoder e(&sink, p, &allocs);
    ASSERT_TRUE(e.started()) << e.error().text();
    for (int32_t y = 0; y < im.height; ++y) {
      // The encoder owns the line buffer: the caller fills it and EncodeLine then takes its
      // contents, so the copy must come before the call.
      memcpy(e.line(), &im.data[static_cast<size_t>(y) * e.lineLength()], static_cast<size_t>(e.lineLength()));
      ASSERT_TRUE(e.EncodeLine());
    }
    // Finish has to come before the bytes are taken from the sink, so that the JPEG is complete.
    EXPECT_TRUE(e.Finish());
  }
  EXPECT_EQ(allocs.live, 0);
  *jpeg = sink.bytes;
}

// The round trip: JPEGs of our encoder decode with our decoder to what
// djpeg makes of them, within the tolerance above.
TEST(DCTDecode, OurEncodersJpegsDecodeAsDjpegDecodesThem) {
  REQUIRE_JPEG_TOOLS();
  struct Case {
    int32_t width, height, comps, h, v;
    double qFactor;
    int32_t restart;
  };
  // Each entry gives width, height, components, the horizontal and vertical sampling of component
  // 0, QFactor and restart interval. The 1x1 picture and the thin ones need far more padding than
  // picture.
  const Case cases[] = {{64, 48, 1, 1, 1, 1.0, 0},  {37, 23, 1, 1, 1, 0.3, 0},  {64, 48, 3, 2, 2, 1.0, 0},
                        {61, 45, 3, 2, 2, 2.5, 2},  {50, 31, 3, 1, 1, 1.0, 0},  {50, 31, 3, 2, 1, 0.5, 0},
                        {300, 7, 3, 2, 2, 1.0, 1},  {5, 200, 3, 1, 2, 1.0, 0},  {1, 1, 1, 1, 1, 1.0, 0},
                        {203, 101, 3, 2, 2, 0.75, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " comps " << c.comps << " sampling " << c.h
                                    << "x" << c.v << " QFactor " << c.qFactor);
    TestImage im = MakeTestImage(c.width, c.height, c.comps, static_cast<uint32_t>(c.width));
    DCTEncodeParams p;
    p.colors = c.comps;
    p.rows = c.height;
    p.columns = c.width;
    // Only component 0 gets sampling factors; the others keep their defaults.
    p.hSamples[0] = c.h;
    p.vSamples[0] = c.v;
    p.qFactor = c.qFactor;
    p.restartInterval = c.restart;
    std::vector<uint8_t> jpeg;
    ASSERT_NO_FATAL_FAILURE(EncodeOurs(im, p, &jpeg));
    TestImage ref;
    ASSERT_TRUE(Djpeg(jpeg, "", &ref));
    Decoded ours = Decode(jpeg);
    ASSERT_EQ(ours.status, 0) << ours.error.text();
    EXPECT_EQ(ours.sourceLeft, 0u);
    TestImage got = AsImage(ours);
    ASSERT_EQ(got.width, ref.width);
    ASSERT_EQ(got.height, ref.height);
    ASSERT_EQ(got.comps, ref.comps);
    ImageDiff diff = CompareImages(got, ref);
    EXPECT_LE(diff.maxAbs, kMaxDiff);
    EXPECT_LE(diff.meanAbs, kMaxMeanDiff);
  }
}

// Component scans of a frame with sampling 1x4, 1x3, 1x1 (our encoder
// makes the frame, jpegtran splits it into three scans): each scan shows its
// component as the interleaved frame does, and the rows of the 1x3 scan that
// no line shows are still read.
TEST(DCTDecode, ComponentScansWithFractionalSampling) {
  REQUIRE_JPEG_TOOLS();
  if (RunShell("command -v jpegtran >/dev/null 2>&1") != 0) GTEST_SKIP() << "jpegtran not installed";
  TestImage im = MakeTestImage(21, 11, 3, 11, 3);
  DCTEncodeParams p;
  p.colors = 3;
  p.rows = im.height;
  p.columns = im.width;
  // Component 1 has 3 sample rows for every 4 lines. For 11 lines that makes 11 * 3 / 4 rounded
  // up, 9 rows, so its own scan has a second row of 8x8 blocks that holds only the ninth.
  p.vSamples[0] = 4;
  p.vSamples[1] = 3;
  p.noAPP14 = true;
  std::vector<uint8_t> frame;
  ASSERT_NO_FATAL_FAILURE(EncodeOurs(im, p, &frame));
  std::string script = TempPath(".txt"), in = TempPath(".jpg"), out = TempPath(".jpg");
  ASSERT_TRUE(WriteWholeFile(script, {'0', ';', '\n', '1', ';', '\n', '2', ';', '\n'}));
  ASSERT_TRUE(WriteWholeFile(in, frame));
  // jpegtran rearranges the coefficients without quantising them again, which is why the samples
  // can be compared for equality further down.
  ASSERT_EQ(RunShell("jpegtran -scans " + script + " -outfile " + out + " " + in), 0);
  std::vector<uint8_t> scans = ReadWholeFile(out);

  DCTCommonParams params;
  // Without the colour conversion each sample of the whole frame belongs to one component and can
  // be matched with that component's scan.
  params.colorTransform = 0;
  Decoded whole = Decode(frame, params);
  ASSERT_EQ(whole.status, 0) << whole.error.text();
  DCTCommonParams strict;
  strict.dctStrict = 1;
  Decoded parts = Decode(scans, strict);
  ASSERT_EQ(parts.status, 0) << parts.error.text();
  ASSERT_EQ(parts.samples.size(), whole.samples.size());
  // The separate scans are stored one after another, the frame pixel by pixel. With a plane of 21
  // * 11 = 231 samples, pixel 2 of component 1 is sample 233 of the parts and sample 7 of the
  // whole.
  size_t plane = static_cast<size_t>(im.width) * im.height;
  for (size_t i = 0; i < plane; ++i)
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(parts.samples[c * plane + i], whole.samples[3 * i + c]) << i << " " << c;
}

TEST(DCTDecode, ProgressiveFailsWithMarkerCode) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(32, 32, 3, 1), "-progressive", &jpeg));
  Decoded r = Decode(jpeg);
  EXPECT_EQ(r.status, -1);
  // The frame header is refused before any line is given. The 194 in the message is 0xC2, the
  // marker of a progressive frame.
  EXPECT_TRUE(r.lineLengths.empty());
  EXPECT_EQ(r.error.kind(), ErrorKind::kData);
  EXPECT_STREQ(r.error.text(), "Non-baseline or invalid marker code = 194");
}

// --- Damaged data ---------------------------------------------------------------

struct Damage {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  std::vector<uint8_t> (*edit)(const std::vector<uint8_t>& j);
  const char* message;  // expected text; a trailing '*' matches any rest
  // The value for DCTStrict. Cases with 1 expect an error that depends on it.
  int32_t strict;
};

// The offset counts from the 0xFF of the marker. In SOF0, 4 is the precision, 5 and 6 the height,
// 7 and 8 the width, 9 the component count, and 11 and 12 the sampling and table number of the
// first component. Offset 1 changes the marker code itself. Data without the marker comes back
// unchanged.
std::vector<uint8_t> SetByte(const std::vector<uint8_t>& j, int32_t marker, size_t offset, uint8_t value) {
  std::vector<uint8_t> r = j;
  int64_t at = FindMarker(j, marker);
  if (at >= 0) r[static_cast<size_t>(at) + offset] = value;
  return r;
}

// The first byte of entropy-coded data, right behind the SOS header. The data must contain an SOS
// segment that FindMarker can reach.
size_t ScanDataStart(const std::vector<uint8_t>& j) {
  int64_t at = FindMarker(j, 0xDA);
  return static_cast<size_t>(at) + 2 + static_cast<size_t>(j[at + 2] << 8 | j[at + 3]);
}

// Builds a DHT segment with one table. There must be 16 counts, one per code length, that add up
// to the number of values. The high half of tc is the class, 0 for DC and 1 for AC, the low half
// the table number. Only the low length byte is set, so the segment must stay short: with 2 values
// it has 23 bytes and length 21.
std::vector<uint8_t> DHTWith(std::vector<uint8_t> counts, std::vector<uint8_t> values, uint8_t tc) {
  std::vector<uint8_t> seg = {0xFF, 0xC4, 0, 0, tc};
  seg.insert(seg.end(), counts.begin(), counts.end());
  seg.insert(seg.end(), values.begin(), values.end());
  seg[3] = static_cast<uint8_t>(seg.size() - 2);
  return seg;
}

bool MessageMatches(const char* got, const char* want) {
  // The length is tested before want[n - 1] is read, so an empty pattern matches only an empty
  // text.
  size_t n = strlen(want);
  if (n && want[n - 1] == '*') return strncmp(got, want, n - 1) == 0;
  return strcmp(got, want) == 0;
}

TEST(DCTDecode, DamagedDataFailsWithItsMessage) {
  REQUIRE_JPEG_TOOLS();
  ASSERT_FALSE(SmallJpeg().empty());
  // Each edit starts from the intact small JPEG and breaks one thing, so the message shows which
  // check caught it. For "sampling sum 14" the first two components become 3x3 and 2x2, and with
  // the third at 1x1 the sum is 9 + 4 + 1 = 14.
  const Damage cases[] = {
      {"empty", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; }, "Source EOF before marker", 0},
      {"no SOI", [](const std::vector<uint8_t>& j) { return Erase(j, 0, 2); },
       "SOS, DHT, DQT, or EOI marker before SOI marker", 0},
      {"stray bytes, strict", [](const std::vector<uint8_t>& j) { return Insert(j, 0, {0x12}); },
       "Missing marker before 8x8 block no. 0", 1},
      {"truncated in a segment", [](const std::vector<uint8_t>& j) {
         // Keeps 7 bytes of the SOF0 segment: marker, length, precision and height. The data ends
         // where the width should follow.
         return std::vector<uint8_t>(j.begin(), j.begin() + FindMarker(j, 0xC0) + 7); },
       "Source EOF during marker", 0},
      {"truncated in the scan", [](const std::vector<uint8_t>& j) {
         return std::vector<uint8_t>(j.begin(), j.begin() + static_cast<ptrdiff_t>(ScanDataStart(j) + 40)); },
       "Source EOF in 8x8 block no. *", 0},
      {"EOI inside the scan", [](const std::vector<uint8_t>& j) {
         // The scan is cut after 40 bytes and closed with a proper EOI, so the decoder meets a
         // marker where it still needs blocks, not the end of the source.
         std::vector<uint8_t> r(j.begin(), j.begin() + static_cast<ptrdiff_t>(ScanDataStart(j) + 40));
         r.push_back(0xFF);
         r.push_back(0xD9);
         return r; },
       "Illegal JPEG marker 0xD9 in MCU", 0},
      {"RST inside the scan", [](const std::vector<uint8_t>& j) { return Insert(j, ScanDataStart(j) + 30, {0xFF, 0xD5}); },
       "Unexpected JPEG RST5 marker in MCU", 0},
      {"precision 12", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC0, 4, 12); }, "Frame spec precision not 8", 0},
      {"height 0", [](const std::vector<uint8_t>& j) { return SetByte(SetByte(j, 0xC0, 5, 0), 0xC0, 6, 0); },
       "0 length image (DNL markers not supported)", 0},
      {"width 0", [](const std::vector<uint8_t>& j) { return SetByte(SetByte(j, 0xC0, 7, 0), 0xC0, 8, 0); },
       "0 width image", 0},
      {"5 components", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC0, 9, 5); }, "Frame no. colors==5 not [1..4]", 0},
      {"second SOF", [](const std::vector<uint8_t>& j) {
         int64_t at = FindMarker(j, 0xC0);
         size_t n = 2 + static_cast<size_t>(j[at + 2] << 8 | j[at + 3]);
         // Copies the whole SOF0 segment in front of itself, which gives two identical and valid
         // headers in a row.
         return Insert(j, static_cast<size_t>(at), std::vector<uint8_t>(j.begin() + at, j.begin() + at + static_cast<ptrdiff_t>(n))); },
       "Second SOF marker not allowed", 0},
      {"SOF3", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC0, 1, 0xC3); }, "Non-baseline or invalid marker code = 195", 0},
      {"sampling 5", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC0, 11, 0x51); }, "Sampling not [1..4]", 0},
      {"sampling sum 14", [](const std::vector<uint8_t>& j) { return SetByte(SetByte(j, 0xC0, 11, 0x33), 0xC0, 14, 0x22); },
       "Sum(HSamples * VSamples) > 10 limit", 0},
      {"DHT class 2", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC4, 4, 0x20); }, "Bad DHT table no.", 0},
      {"DHT table 2", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC4, 4, 0x02); }, "Non-Baseline DHT table no. >= 2", 0},
      {"DHT over-committed", [](const std::vector<uint8_t>& j) {
         // Two codes of length 1 would use up the whole code space, including the code of all ones
         // that JPEG keeps free.
         return Insert(j, 2, DHTWith({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1}, 0x00)); },
       "Over-committed Huffman spec.", 0},
      {"DHT DC category 12", [](const std::vector<uint8_t>& j) {
         // A single code of length 2 with the value 12; the DC categories of 8-bit baseline data
         // end at 11.
         return Insert(j, 2, DHTWith({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {12}, 0x00)); },
       "DC HuffTable unusable mag. category >= 12", 0},
      {"DHT AC size 11", [](const std::vector<uint8_t>& j) {
         // 0x1B is 27, a run of 1 with size 11, while baseline AC sizes end at 10.
         return Insert(j, 2, DHTWith({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x1B}, 0x10)); },
       "AC HuffTable unusable value 27", 0},
      {"DHT AC run without size", [](const std::vector<uint8_t>& j) {
         // 0x30 is 48, a run of 3 with size 0. Among baseline AC values only 0x00 and 0xF0 have
         // size 0.
         return Insert(j, 2, DHTWith({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x30}, 0x10)); },
       "AC HuffTable unusable value 48", 0},
      {"DHT 13 DC codes", [](const std::vector<uint8_t>& j) {
         // Thirteen codes of length 5 fit easily among the 32 possible ones, and each value is a
         // legal category. Only the number of entries is wrong.
         return Insert(j, 2, DHTWith({0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0}, 0x00)); },
       "Code table over 12 entries", 0},
      {"DQT zero", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDB, 10, 0); }, "DQT seg. ill. quantizer 0", 0},
      {"DQT 16-bit", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDB, 4, 0x10); },
       "DQT segment precision Pm=1 but must be 0.", 0},
      {"DQT table 4", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDB, 4, 0x04); }, "DQT segment QTable no. >= 4", 0},
      {"no DHT", [](const std::vector<uint8_t>& j) {
         // The tables may be spread over several DHT segments, so segments are removed until none
         // is found.
         std::vector<uint8_t> r = j;
         while (FindMarker(r, 0xC4) >= 0) r = EraseSegment(r, 0xC4);
         return r; },
       "JPEG SOFn, DQT, or DHT marker missing before SOS", 0},
      {"undefined quantisation table", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xC0, 12, 3); },
       "SOF specified a QTable >= no. QTables", 0},
      {"scan component unknown", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDA, 5, 9); },
       "No frame comp. ID equal to a scan component ID", 0},
      {"5 scan components", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDA, 4, 5); }, "Invalid no. scan components", 0},
      {"scan table 5", [](const std::vector<uint8_t>& j) { return SetByte(j, 0xDA, 6, 0x50); }, "Bad DHT table no.", 0},
      {"DRI too short", [](const std::vector<uint8_t>& j) { return Insert(j, 2, {0xFF, 0xDD, 0x00, 0x03, 0x00}); },
       "221 marker segment length is too short", 0},
      {"DRI too big, strict", [](const std::vector<uint8_t>& j) { return Insert(j, 2, {0xFF, 0xDD, 0x00, 0x06, 0, 0, 0, 0}); },
       "221 marker segment too big", 1},
      {"length 1", [](const std::vector<uint8_t>& j) { return Insert(j, 2, {0xFF, 0xFE, 0x00, 0x01}); },
       "254 marker segment length is too short", 0},
      {"APP14 transform 2 on 3 components", [](const std::vector<uint8_t>& j) { return Insert(j, 2, App14(2)); },
       "Unusable ColorTransform=2", 0},
      {"APP14 transform 3, strict", [](const std::vector<uint8_t>& j) { return Insert(j, 2, App14(3)); },
       "Unknown color transform=3 in Tessaly APPE marker", 1},
      {"APP14 flags, strict", [](const std::vector<uint8_t>& j) {
         std::vector<uint8_t> a = App14(1);
         // These are the first and last of the four flag bytes. Read as one big-endian number they
         // give 0x80000001, the 2147483649 of the message.
         a[11] = 0x80;
         a[14] = 0x01;
         return Insert(j, 2, a); },
       "Unknown flags in Tessaly APPE marker=2147483649", 1},
      {"APP14 record before SOI", [](const std::vector<uint8_t>& j) {
         std::vector<uint8_t> a = App14(1);
         // The length becomes 16 to take in the two bytes appended below, a record that starts
         // behind the transform byte. Inserted at 0, the segment stands before SOI.
         a[3] = 0x10;
         a.insert(a.end(), {2, 0});
         return Insert(j, 0, a); },
       "APPE before SOI marker", 0},
      {"garbage after SOI", [](const std::vector<uint8_t>& j) { return Insert(j, 2, {0xFF, 0x00}); },
       "Non-baseline or invalid marker code = 0", 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    DCTCommonParams params;
    params.dctStrict = c.strict;
    Decoded r = Decode(c.edit(SmallJpeg()), params);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error.kind(), ErrorKind::kData);
    EXPECT_TRUE(MessageMatches(r.error.text(), c.message)) << r.error.text();
  }
}

// The same damage passes without DCTStrict.
TEST(DCTDecode, LenientWithoutStrict) {
  REQUIRE_JPEG_TOOLS();
  Decoded good = Decode(SmallJpeg());
  ASSERT_EQ(good.status, 0);
  // The second edit is a DRI segment with interval 0 and two surplus bytes, so it must not switch
  // restarts on. The third names transform 1, which three components get without any APP14 segment
  // too.
  const std::vector<uint8_t> edits[] = {
      Insert(SmallJpeg(), 0, {0x12, 0x34}),
      Insert(SmallJpeg(), 2, {0xFF, 0xDD, 0x00, 0x06, 0, 0, 0, 0}),
      Insert(SmallJpeg(), 2, App14(1)),
  };
  for (const std::vector<uint8_t>& j : edits) {
    Decoded r = Decode(j);
    ASSERT_EQ(r.status, 0) << r.error.text();
    // The samples must be equal to the byte: the extra data is skipped and has no effect on the
    // picture.
    EXPECT_EQ(r.samples, good.samples);
  }
}

// Every truncation and many byte changes end in an error or an end, never a
// crash or a read past the data.
TEST(DCTDecode, TruncationsAndCorruptionsEndCleanly) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(37, 29, 3, 4), "-restart 1 -quality 60", &jpeg));
  // Stops one byte short of the full size, so even the longest piece lacks the end of EOI and
  // every one must fail.
  for (size_t n = 0; n < jpeg.size(); ++n) {
    Decoded r = Decode(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n)));
    ASSERT_EQ(r.status, -1) << "truncated at " << n;
  }
  // A simple generator with a fixed start, so a failing trial can be repeated exactly.
  uint32_t state = 1;
  for (int32_t trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> j = jpeg;
    int32_t changes = 1 + trial % 4;
    for (int32_t i = 0; i < changes; ++i) {
      state = state * 1103515245u + 12345u;
      // The lowest bits are shifted out, as they repeat after a few steps in a generator of this
      // kind.
      size_t at = (state >> 8) % j.size();
      state = state * 1103515245u + 12345u;
      // Every third trial writes 0xFF, which tends to form markers in places where none belong.
      j[at] = static_cast<uint8_t>(trial % 3 == 0 ? 0xFF : state >> 16);
    }
    DCTCommonParams params;
    // Bits 0 and 1 of the trial number drive the two parameters, so any four trials in a row cover
    // all their combinations.
    params.dctStrict = trial & 1;
    params.dctExtended = (trial >> 1) & 1;
    Decoded r = Decode(j, params);
    // A changed file may still decode to its end, which is fine. If it fails, there must be a
    // message.
    if (r.status == -1) {
      EXPECT_NE(r.error.text()[0], 0);
    }
  }
}

TEST(DCTDecode, WindowedSourceReadsTheSameBytes) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> restarts, grey, large;
  ASSERT_TRUE(Cjpeg(MakeTestImage(37, 29, 3, 4), "-restart 1 -quality 60", &restarts));
  ASSERT_TRUE(Cjpeg(MakeTestImage(64, 48, 1, 5), "-quality 100", &grey));
  ASSERT_TRUE(Cjpeg(MakeTestImage(203, 101, 3, 6), "-quality 90 -sample 1x1", &large));
  std::vector<std::vector<uint8_t>> inputs = {restarts, grey, large};
  // Cut short, with bytes changed (0xFF among them), and with data after EOI.
  inputs.emplace_back(large.begin(), large.begin() + static_cast<ptrdiff_t>(large.size() / 2));
  uint32_t state = 7;
  for (int32_t trial = 0; trial < 60; ++trial) {
    // Odd trials change the file with restart markers, even ones the large file.
    std::vector<uint8_t> j = trial % 2 ? restarts : large;
    for (int32_t i = 0; i < 1 + trial % 3; ++i) {
      state = state * 1103515245u + 12345u;
      size_t at = (state >> 8) % j.size();
      j[at] = static_cast<uint8_t>(trial % 3 == 0 ? 0xFF : state >> 16);
    }
    inputs.push_back(j);
  }
  std::vector<uint8_t> after = grey;
  // Four bytes behind EOI, with another EOI among them. A windowed source has already offered them
  // to the decoder, yet sourceLeft must not differ from that of the run byte by byte.
  after.insert(after.end(), {1, 2, 0xFF, 0xD9});
  inputs.push_back(after);
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Reading byte by byte is the reference, for failing inputs too: the same message and the same
    // stopping point are required.
    Decoded plain = Decode(inputs[i]);
    // Windows of 1, 3 and 8 bytes make markers, segment headers and codes straddle window ends;
    // the big one offers long stretches at once.
    for (int32_t window : {1, 3, 8, 100000}) {
      SCOPED_TRACE("input " + std::to_string(i) + ", window " + std::to_string(window));
      Decoded r = Decode(inputs[i], DCTCommonParams{}, window);
      EXPECT_EQ(r.status, plain.status);
      EXPECT_STREQ(r.error.text(), plain.error.text());
      EXPECT_EQ(r.samples, plain.samples);
      EXPECT_EQ(r.sourceLeft, plain.sourceLeft);
    }
  }
}

// --- Restarts -------------------------------------------------------------------

TEST(DCTDecode, RestartNumbersAreCheckedOnlyWhenStrict) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(64, 48, 3, 6), "-restart 1", &jpeg));
  Decoded good = Decode(jpeg);
  ASSERT_EQ(good.status, 0);
  std::vector<uint8_t> j = jpeg;
  // The search starts in the scan data, where a data byte 0xFF is followed by 0x00, so 0xFF 0xD1
  // can only be the marker RST1. It is there: 48 lines make 3 MCU rows, with RST0 and RST1 between
  // them.
  size_t at = ScanDataStart(j);
  while (!(j[at] == 0xFF && j[at + 1] == 0xD1)) ++at;
  j[at + 1] = 0xD6;
  Decoded lenient = Decode(j);
  ASSERT_EQ(lenient.status, 0) << lenient.error.text();
  // Without DCTStrict a wrong number has no effect at all on the samples.
  EXPECT_EQ(lenient.samples, good.samples);
  DCTCommonParams strict;
  strict.dctStrict = 1;
  Decoded r = Decode(j, strict);
  EXPECT_EQ(r.status, -1);
  EXPECT_STREQ(r.error.text(), "Marker 0xD6 when RST1 expected");
}

// DCTFlags 16384: a restart marker comes before the first MCU.
TEST(DCTDecode, RestartBeforeFirstMcuWithDCTFlags) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(64, 48, 3, 6), "-restart 1", &jpeg));
  Decoded good = Decode(jpeg);
  // The file's own markers still begin with RST0, so the scan now has RST0, RST0, RST1. That
  // passes because the numbers are checked only under DCTStrict.
  std::vector<uint8_t> j = Insert(jpeg, ScanDataStart(jpeg), {0xFF, 0xD0});
  DCTCommonParams params;
  params.dctFlags = kDCTFlagsRestartFirst;
  Decoded r = Decode(j, params);
  ASSERT_EQ(r.status, 0) << r.error.text();
  EXPECT_EQ(r.samples, good.samples);
  // Without the flag the same marker stands where the data of the first MCU is expected.
  Decoded without = Decode(j);
  EXPECT_EQ(without.status, -1);
  EXPECT_STREQ(without.error.text(), "Unexpected JPEG RST0 marker in MCU");
}

// --- Tables by reference in APP14 -------------------------------------------------

// An APP14 segment whose records name the built-in tables replaces the DQT
// and DHT segments that our encoder writes for the same tables.
TEST(DCTDecode, App14RecordsDefineBuiltinTables) {
  TestImage im = MakeTestImage(40, 32, 3, 8);
  DCTEncodeParams p;
  p.colors = 3;
  p.rows = im.height;
  p.columns = im.width;
  p.hSamples[0] = p.vSamples[0] = 2;
  // The encoder writes no APP14 of its own, so the one inserted below is the only one in the file.
  p.noAPP14 = true;
  std::vector<uint8_t> jpeg;
  ASSERT_NO_FATAL_FAILURE(EncodeOurs(im, p, &jpeg));
  Decoded good = Decode(jpeg);
  ASSERT_EQ(good.status, 0) << good.error.text();

  // QFactor 1.0 and scale 0.75 as big-endian floats; L1 as table 0, C3 as 1;
  // Huffman set 1 (pair 2) for DC and AC, tables 0 and 1.
  std::vector<uint8_t> app14 = App14(1);
  app14.insert(app14.end(), {1, 2, 85, 0x3F, 0x80, 0, 0, 0x3F, 0x40, 0, 0, 0x00, 0x14,
                             2, 4, 0x10, 0x11, 0x14, 0x15});
  // The segment now has 16 + 13 + 6 = 35 bytes, so its length field becomes 33.
  app14[3] = static_cast<uint8_t>(app14.size() - 2);
  std::vector<uint8_t> j = EraseSegment(EraseSegment(jpeg, 0xDB), 0xC4);
  // Shows that the removal took something out; otherwise the tables could still come from the old
  // segments.
  ASSERT_LT(j.size(), jpeg.size());
  j = Insert(j, 2, app14);
  Decoded r = Decode(j);
  ASSERT_EQ(r.status, 0) << r.error.text();
  EXPECT_EQ(r.samples, good.samples);
}

// --- Memory ---------------------------------------------------------------------

TEST(DCTDecode, RefusedWorkingBlockFails) {
  REQUIRE_JPEG_TOOLS();
  MemorySource src(SmallJpeg(), 0);
  Allocations allocs;
  // Requests over 100 bytes are refused, the decoder's working block among them.
  allocs.refuseAbove = 100;
  DCTDecoder d(&src, DCTCommonParams{}, &allocs);
  const uint8_t* line;
  EXPECT_EQ(d.ReadLine(&line), -1);
  EXPECT_EQ(d.error().kind(), ErrorKind::kData);
  EXPECT_TRUE(MessageMatches(d.error().text(), "Cannot allocate *")) << d.error().text();
  // A failure lasts: asking again gives -1 once more.
  EXPECT_EQ(d.ReadLine(&line), -1);
}

// Moving the working block in the middle of the image keeps the decoder
// working; the line it gave moves with the block.
TEST(DCTDecode, RelocatedWorkingBlockKeepsDecoding) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(Cjpeg(MakeTestImage(77, 53, 3, 2), "-quality 85", &jpeg));
  Decoded good = Decode(jpeg);
  ASSERT_EQ(good.status, 0);

  MemorySource src(jpeg, 0);
  Allocations allocs;
  {
    DCTDecoder d(&src, DCTCommonParams{}, &allocs);
    std::vector<uint8_t> samples;
    int32_t n;
    const uint8_t* line;
    // n is declared outside the loop, as its last value tells the end from a failure afterwards.
    for (int32_t y = 0; (n = d.ReadLine(&line)) > 0; ++y) {
      if (y == 20) {
        uint8_t* old = d.block();
        uint32_t size = d.blockSize();
        ASSERT_NE(old, nullptr);
        uint8_t* fresh = static_cast<uint8_t*>(allocs.Allocate(size));
        memcpy(fresh, old, size);
        d.BlockMoved(fresh);
        // The old block is overwritten before it is freed, so that a pointer the decoder still
        // kept into it would show up as wrong samples.
        memset(old, 0xAA, size);
        allocs.Free(old);
        EXPECT_EQ(d.block(), fresh);
        line = fresh + (line - old);
      }
      samples.insert(samples.end(), line, line + n);
    }
    EXPECT_EQ(n, 0);
    EXPECT_EQ(samples, good.samples);
  }
  EXPECT_EQ(allocs.live, 0);
}

// Reading bytes gives the lines one after another, whatever the sizes asked.
TEST(DCTDecode, ReadGivesTheLinesAsBytes) {
  REQUIRE_JPEG_TOOLS();
  Decoded good = Decode(SmallJpeg());
  ASSERT_EQ(good.status, 0);
  // A line of the small JPEG has 120 samples: 1 and 7 split lines, 120 asks for exactly one, and
  // 100000 is more than the whole picture of 2880.
  for (size_t ask : {1, 7, 120, 100000}) {
    MemorySource src(SmallJpeg());
    DCTDecoder d(&src);
    std::vector<uint8_t> got, buf(ask);
    size_t n;
    while ((n = d.Read(buf.data(), ask)) > 0) got.insert(got.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_TRUE(d.AtEnd());
    EXPECT_EQ(got, good.samples) << ask;
  }
  MemorySource src(SmallJpeg());
  DCTDecoder d(&src);
  EXPECT_EQ(DecodeAll(d), good.samples);
  std::vector<uint8_t> cut(SmallJpeg().begin(), SmallJpeg().begin() + 200);
  MemorySource cutSource(cut);
  DCTDecoder e(&cutSource);
  // Where ReadLine reports a failure by -1, DecodeAll throws the Error.
  EXPECT_THROW(DecodeAll(e), Error);
}

TEST(DCTDecode, ParametersOutOfRange) {
  std::vector<uint8_t> none;
  // Each pass spoils one field and leaves the others at their defaults. The source is empty, which
  // alone would give an error of kind kData, so kRange shows that the parameters are checked
  // before any data is read.
  for (int32_t field = 0; field < 4; ++field) {
    SCOPED_TRACE(field);
    DCTCommonParams p;
    if (field == 0) p.colorTransform = 16384;
    if (field == 1) p.dctFlags = 65536;
    if (field == 2) p.dctExtended = 3;
    if (field == 3) p.dctStrict = -1;
    Decoded r = Decode(none, p);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.error.kind(), ErrorKind::kRange);
  }
}

// Reading after the end keeps answering the end; EOI ends the data without
// reading further.
TEST(DCTDecode, StopsAtEOI) {
  REQUIRE_JPEG_TOOLS();
  std::vector<uint8_t> j = SmallJpeg();
  j.insert(j.end(), {'t', 'a', 'i', 'l'});
  Decoded r = Decode(j);
  EXPECT_EQ(r.status, 0);
  // The four bytes added behind EOI must still be in the source.
  EXPECT_EQ(r.sourceLeft, 4u);
}

// The colour conversion's offsets as the decoder's tables define them.
int32_t Offset(double k, int32_t sample) { return static_cast<int32_t>(std::floor(k * (sample - 128) + 0.5)); }

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Pictures of random colour, decoded with the colour transform, give to the
// byte the table formula applied to their YCbCr (or YCbCrK) samples: every
// chroma value, widths around the vector groups, full and half chroma.
TEST(DCTDecode, ColourConversionMatchesTheTableFormula) {
  struct Case {
    // hChroma is how many times finer components 0 and 3 are sampled than the chroma, both across
    // and down.
    int32_t colors, width, height, hChroma;
  };
  const Case cases[] = {{3, 1, 3, 1},   {3, 16, 4, 1},  {3, 17, 5, 1},  {3, 33, 7, 1},  {3, 250, 40, 1},
                        {3, 2, 3, 2},   {3, 16, 4, 2},  {3, 17, 9, 2},  {3, 34, 16, 2}, {3, 251, 40, 2},
                        {4, 15, 3, 1},  {4, 16, 3, 1},  {4, 49, 8, 1},  {4, 250, 30, 2}};
  // The fixed seed gives the same pictures in every run.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.colors << " colours, " << c.width << "x" << c.height << ", h " << c.hChroma);
    TestImage im;
    im.width = c.width;
    im.height = c.height;
    im.comps = c.colors;
    im.data.resize(static_cast<size_t>(c.width) * c.height * c.colors);
    for (uint8_t& v : im.data) v = static_cast<uint8_t>(rng());
    DCTEncodeParams p;
    p.colors = c.colors;
    p.rows = c.height;
    p.columns = c.width;
    p.hSamples[0] = c.hChroma;
    p.vSamples[0] = c.hChroma;
    // The fourth component keeps the full resolution of the first; only the two chroma components
    // are reduced.
    if (c.colors == 4) p.hSamples[3] = p.vSamples[3] = c.hChroma;
    p.qFactor = 0.2;
    // With no transform named in the file, the decode parameter decides, and the same bytes can be
    // decoded with and without the conversion.
    p.noAPP14 = true;
    p.common.colorTransform = 1;
    std::vector<uint8_t> jpeg;
    ASSERT_NO_FATAL_FAILURE(EncodeOurs(im, p, &jpeg));
    DCTCommonParams raw;
    raw.colorTransform = 0;
    // Both runs share everything up to the colour conversion, so the difference between their
    // outputs is the conversion alone and can be checked without a tolerance.
    Decoded ycc = Decode(jpeg, raw);
    ASSERT_EQ(ycc.status, 0) << ycc.error.text();
    DCTCommonParams transform;
    transform.colorTransform = 1;
    Decoded out = Decode(jpeg, transform);
    ASSERT_EQ(out.status, 0) << out.error.text();
#ifdef __SSE2__
    // Builds with SSE2 must have taken the vector path, or the loop below would check only the
    // plain one.
    EXPECT_TRUE(out.vectorColour);
#endif
    ASSERT_EQ(out.samples.size(), ycc.samples.size());
    for (size_t i = 0; i < ycc.samples.size(); i += c.colors) {
      int32_t y = ycc.samples[i], cb = ycc.samples[i + 1], cr = ycc.samples[i + 2];
      // Green is summed with 8 fraction bits and rounded once, by the 128 in the first term. For
      // Cb = Cr = 228 the terms are -8810 + 128 and -18282; their sum -26964 shifted right by 8
      // gives -106, and the exact value is about -105.55.
      int32_t g = (static_cast<int32_t>(std::floor(-0.34414 * (cb - 128) * 256 + 0.5) + 128) +
                   static_cast<int32_t>(std::floor(-0.71414 * (cr - 128) * 256 + 0.5))) >> 8;
      uint8_t want[4] = {Clamp(y + Offset(1.402, cr)), Clamp(y + g), Clamp(y + Offset(1.772, cb)), 0};
      if (c.colors == 4) {
        // With four colours the converted values are inverted, while the fourth component passes
        // through unchanged.
        for (int32_t k = 0; k < 3; ++k) want[k] = static_cast<uint8_t>(255 - want[k]);
        want[3] = ycc.samples[i + 3];
      }
      for (int32_t k = 0; k < c.colors; ++k) ASSERT_EQ(out.samples[i + k], want[k]) << "pixel " << i / c.colors;
    }
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace codecs
