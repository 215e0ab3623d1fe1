/*
 * Exercises the JPEG encoder from outside and from its exposed state. Most tests build a synthetic
 * image, turn it into parameters with ParamsFor, and let Encode run the order a caller must keep:
 * construct, check started(), fill line() and call EncodeLine per row, then Finish. The bytes
 * gathered by Target are split into marker segments for header checks, or decoded by djpeg or the
 * project's own decoder and compared with the source. Tests of sample values drive a DCTEncoder
 * themselves and read its record and component buffers, either while the working block is still
 * alive or from the copy that Memory takes when it is freed.
 */
#include "codecs/dct_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "codecs/dct_decode.h"
#include "tests/jpegtools.h"

namespace codecs {
namespace {
namespace QUOR_UNITY_ID {

// --- Harness --------------------------------------------------------------------

struct Target final : ByteSink {
  std::vector<uint8_t> bytes;
  int32_t status = 0;           // what the sink's status answers
  size_t failAfter = SIZE_MAX;  // write fails once this many bytes are out
  bool Write(const uint8_t* data, size_t n) override {
    // A write is taken whole or refused whole: with failAfter 10 and 8 bytes already out, a write
    // of 3 fails and bytes stays at 8.
    if (bytes.size() + n > failAfter) return false;
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  // The tests use 0 for a working sink, 1 for one at its end and -1 for a broken one; the encoder
  // must report the last two as different error kinds.
  int32_t Status() override { return status; }
};

// Working memory that keeps a copy of the last block freed, so that a test
// can look at the component buffers as they were at the end.
struct Memory final : Allocator {
  // Blocks handed out and not yet freed; it must be back at 0 once an encoder is gone.
  int32_t live = 0;
  // Requests larger than this get null, which plays an allocator that has run out.
  size_t refuseAbove = SIZE_MAX;
  // Free receives only the pointer, so the size needed for copying the block is remembered here
  // from Allocate.
  std::map<void*, size_t> sizes;
  std::vector<uint8_t> lastFreed;
  // The address the block had, kept only to turn old pointers into offsets within lastFreed. The
  // memory behind it is gone, so it must not be read through.
  const uint8_t* lastFreedAt = nullptr;
  void* Allocate(size_t n) override {
    // A refused request returns before live and sizes change, so it leaves nothing to be freed.
    if (n > refuseAbove) return nullptr;
    ++live;
    void* b = malloc(n);
    sizes[b] = n;
    return b;
  }
  void Free(void* block) override {
    --live;
    uint8_t* b = static_cast<uint8_t*>(block);
    // The copy has to come before free, and the size has to be looked up before its map entry is
    // erased.
    lastFreed.assign(b, b + sizes[block]);
    lastFreedAt = b;
    sizes.erase(block);
    free(block);
  }
};

// What one run of Encode gave. setup, lines and finish are 0 for success and -1 for failure. After
// a failed set-up lines and finish keep their 0, so that failure shows in setup alone.
struct Encoded {
  int32_t setup = 0, lines = 0, finish = 0;
  Error error;
  int32_t errorKey = 0;
  std::vector<uint8_t> jpeg;
};

// Only the image's shape is filled in. The rest keeps the defaults of DCTEncodeParams: no
// subsampling, built-in tables, QFactor 1, APP14 written and no restarts. Test cases then change
// single fields on top of this, so their changes must be applied after this call.
DCTEncodeParams ParamsFor(const TestImage& im) {
  DCTEncodeParams p;
  p.colors = im.comps;
  p.rows = im.height;
  p.columns = im.width;
  return p;
}

// Encodes the first `lines` rows of im (all when negative), then finishes.
Encoded Encode(const TestImage& im, const DCTEncodeParams& p, int32_t lines = -1, Memory* mem = nullptr,
               Target* target = nullptr) {
  Encoded r;
  Memory ownMem;
  Target ownTarget;
  // Callers pass their own memory or target only to make it fail or to look at it afterwards;
  // otherwise fresh local ones serve this one run.
  if (!mem) mem = &ownMem;
  if (!target) target = &ownTarget;
  {
    // The enclosing scope destroys the encoder before live is checked below, so a block released
    // only by the destructor counts as released too.
    DCTEncoder e(target, p, mem);
    r.setup = e.started() ? 0 : -1;
    if (r.setup == 0) {
      if (lines < 0) lines = im.height;
      // The first failing line ends the loop, so the error read later is not the result of pushing
      // more lines into a failed encoder.
      for (int32_t y = 0; y < lines && r.lines == 0; ++y) {
        // After the last line was coded line() is null, so the copy is skipped while EncodeLine is
        // still called; that is how a request for 17 lines of a 16-line image reaches the error
        // for surplus data. The modulo keeps the row index inside im.data in such a run.
        if (e.line())
          memcpy(e.line(), &im.data[static_cast<size_t>(y % im.height) * e.lineLength()],
                 static_cast<size_t>(e.lineLength()));
        r.lines = e.EncodeLine() ? 0 : -1;
      }
      // Finish is called even when a line failed, which lets tests check that a failed encoder
      // does not close successfully.
      r.finish = e.Finish() ? 0 : -1;
    }
    // Error and key are copied out while the encoder still exists, and after Finish, so that a
    // premature close is seen here too.
    r.error = e.error();
    r.errorKey = e.errorKey();
  }
  r.jpeg = target->bytes;
  EXPECT_EQ(mem->live, 0);
  return r;
}

// Grows through the whole test run and is never reset, so no two temporary files of one process
// share a name.
int32_t g_fileNumber = 0;

std::string TempPath(const char* suffix) {
  return TestTempDir() + "/e" + std::to_string(g_fileNumber++) + suffix;
}

// False stands for three cases: the input file could not be written, djpeg ended with a nonzero
// status, or its output could not be read as PNM. The options choose the floating-point inverse
// transform and plain replication of subsampled chroma in place of smoothing.
bool Djpeg(const std::vector<uint8_t>& jpeg, TestImage* image) {
  std::string in = TempPath(".jpg"), out = TempPath(".pnm");
  if (!WriteWholeFile(in, jpeg)) return false;
  if (RunShell("djpeg -dct float -nosmooth -outfile " + out + " " + in + " 2>/dev/null") != 0) return false;
  return ReadPNM(out, image);
}

// Decodes with our decoder; answers 0 at EOI or -1 (the message in *text).
int32_t DecodeOurs(const std::vector<uint8_t>& jpeg, const DCTCommonParams& params, std::vector<uint8_t>* samples,
                   int32_t* transform = nullptr, std::string* text = nullptr) {
  // The decoder's output is appended to *samples without clearing it, so a caller that compares
  // the result must pass an empty vector.
  MemorySource src(jpeg, 0);
  Memory mem;
  DCTDecoder d(&src, params, &mem);
  const uint8_t* line;
  int32_t n;
  while ((n = d.ReadLine(&line)) > 0) samples->insert(samples->end(), line, line + n);
  // Read after the loop, because the decoder settles the transform from the headers it meets while
  // reading.
  if (transform) *transform = d.record().transform;
  if (text) *text = d.error().text();
  return n;
}

// A macro and not a function because GTEST_SKIP returns from the function it stands in: it has to
// be the test body itself that is left. Without the tools the test counts as skipped, not as
// failed.
#define REQUIRE_JPEG_TOOLS() \
  if (!HaveJpegTools()) GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed"

// djpeg writes a CMYK image as RGB: R = C K / 255 and so on (it takes CMYK
// JPEG data as inverted, as Adobe writers store it).
TestImage CmykAsRgb(const TestImage& cmyk) {
  TestImage rgb;
  rgb.width = cmyk.width;
  rgb.height = cmyk.height;
  rgb.comps = 3;
  // The bound i + 3 drops an incomplete last pixel instead of reading past the end.
  for (size_t i = 0; i + 3 < cmyk.data.size(); i += 4) {
    double k = cmyk.data[i + 3];
    // Adding 0.5 rounds to nearest: C = 200 with K = 128 gives 100.39 and so 100. K = 255 leaves
    // the colour as it is, and K = 0 makes it black.
    for (int32_t c = 0; c < 3; ++c) rgb.data.push_back(static_cast<uint8_t>(cmyk.data[i + c] * k / 255.0 + 0.5));
  }
  return rgb;
}

// One marker segment; marker holds only the byte after 0xFF, such as 0xDB for DQT.
struct Segment {
  int32_t marker;
  std::vector<uint8_t> body;  // after the length
};

// The marker segments up to and including SOS.
std::vector<Segment> Segments(const std::vector<uint8_t>& j, size_t start = 2) {
  std::vector<Segment> r;
  size_t i = start;
  // Parsing stops quietly at the first byte that is not 0xFF, or when fewer than four bytes
  // remain. Callers therefore notice damaged headers by a segment missing from the result.
  while (i + 3 < j.size() && j[i] == 0xFF) {
    int32_t m = j[i + 1];
    // The big-endian length counts its own two bytes but not the marker. For FF DD 00 04 00 02 it
    // is 4: the body is the two bytes from i + 4 on, and the next segment starts 2 + 4 = 6 bytes
    // further.
    size_t length = static_cast<size_t>(j[i + 2] << 8 | j[i + 3]);
    r.push_back({m, std::vector<uint8_t>(j.begin() + static_cast<ptrdiff_t>(i + 4),
                                         j.begin() + static_cast<ptrdiff_t>(i + 2 + length))});
    i += 2 + length;
    // Entropy-coded data follows SOS, and it has no length by which the walk could go on.
    if (m == 0xDA) break;
  }
  return r;
}

// Gives the first segment with this marker, or null. The pointer leads into segs, so the vector
// must stay alive and unchanged while it is used.
const Segment* Find(const std::vector<Segment>& segs, int32_t marker) {
  for (const Segment& s : segs)
    if (s.marker == marker) return &s;
  return nullptr;
}

// The Annex K.3 and K.5 tables as HuffTables entries.
const std::vector<int32_t> kAnnexDC = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Copies 16 counts and 162 values into int32_t entries, the type DCTHuffSpec points to. The spec
// holds a bare pointer, so callers keep the returned vector in a static variable that outlives the
// encoder's set-up.
std::vector<int32_t> AnnexAC() {
  std::vector<int32_t> t(kDCTBuiltinAC[4], kDCTBuiltinAC[4] + 16 + 162);
  return t;
}

// --- Decodable output -----------------------------------------------------------

struct QualityCase {
  // One encoding to judge by picture quality. set changes the parameters made by ParamsFor, and
  // minPsnr is in dB.
  const char* name;
  int32_t width, height, colors;
  std::function<void(DCTEncodeParams*)> set;
  double minPsnr;
};

// Our output decodes with djpeg close to the original for every colour count
// and parameter set; 4-colour images are compared as djpeg renders CMYK.
// The limits lie 1 dB under what this encoder reaches on the test picture
// (at equal size, cjpeg's own output reaches about the same).
TEST(DCTEncode, DjpegDecodesOutputWell) {
  REQUIRE_JPEG_TOOLS();
  auto none = [](DCTEncodeParams*) {};
  const QualityCase cases[] = {
      {"grey", 64, 48, 1, none, 28},

      {"grey odd size", 37, 23, 1, none, 27},

      {"grey one pixel", 1, 1, 1, none, 60},

      {"grey QFactor 0.1", 64, 48, 1, [](DCTEncodeParams* p) { p->qFactor = 0.1; }, 42},

      {"grey QFactor 0.01", 64, 48, 1, [](DCTEncodeParams* p) { p->qFactor = 0.01; }, 57},

      {"grey QFactor 3", 64, 48, 1, [](DCTEncodeParams* p) { p->qFactor = 3; }, 25},

      {"grey sampled 2x2", 37, 23, 1, [](DCTEncodeParams* p) { p->hSamples[0] = p->vSamples[0] = 2; }, 27},

      {"rgb to ycc", 64, 48, 3, none, 24},

      {"ycc 2x2", 61, 45, 3, [](DCTEncodeParams* p) { p->hSamples[0] = p->vSamples[0] = 2; }, 18},

      {"ycc 2x1", 61, 45, 3, [](DCTEncodeParams* p) { p->hSamples[0] = 2; }, 21},

      {"ycc 1x2", 61, 45, 3, [](DCTEncodeParams* p) { p->vSamples[0] = 2; }, 20},

      {"ycc 4x1", 70, 20, 3, [](DCTEncodeParams* p) { p->hSamples[0] = 4; }, 18},

      {"ycc 1x4", 20, 70, 3, [](DCTEncodeParams* p) { p->vSamples[0] = 4; }, 18},

      {"ycc 3x1 chroma 3x1", 45, 37, 3, [](DCTEncodeParams* p) { p->hSamples[0] = p->hSamples[1] = 3; }, 20},

      {"ycc 2x2 blended", 61, 45, 3, [](DCTEncodeParams* p) { p->hSamples[0] = p->vSamples[0] = 2; p->common.dctFlags = 1; }, 20},

      {"ycc 4x2 blended", 70, 40, 3, [](DCTEncodeParams* p) { p->hSamples[0] = 4; p->vSamples[0] = 2; p->common.dctFlags = 1; }, 18},

      {"ycc QFactor 0.25", 64, 48, 3, [](DCTEncodeParams* p) { p->qFactor = 0.25; }, 31},

      {"ycc QFactor 2", 64, 48, 3, [](DCTEncodeParams* p) { p->qFactor = 2; }, 23},

      {"ycc restart 1", 61, 45, 3, [](DCTEncodeParams* p) { p->restartInterval = 1; p->hSamples[0] = p->vSamples[0] = 2; }, 18},

      {"ycc restart 5", 61, 45, 3, [](DCTEncodeParams* p) { p->restartInterval = 5; }, 25},

      {"rgb kept", 64, 48, 3, [](DCTEncodeParams* p) { p->common.colorTransform = 0; }, 29},

      {"ycc no APP14", 64, 48, 3, [](DCTEncodeParams* p) { p->noAPP14 = true; }, 24},

      {"large image tables", 1300, 16, 3, none, 25},

      {"given quantisers", 64, 48, 3, [](DCTEncodeParams* p) {
         // Only entry 0 is given and quantOf stays all zero, so the three components share it. In
         // zigzag order the quantisers rise from 4 to 4 + 63 / 4 = 19.
         p->quantCount = 1;
         for (int32_t k = 0; k < 64; ++k) p->quantTables[0][k] = 4 + k / 4;
       }, 34},

      {"given Huffman tables", 64, 48, 3, [](DCTEncodeParams* p) {
         // Static because the parameters keep a pointer to its data after this lambda has
         // returned, and the encoder reads it later.
         static const std::vector<int32_t> ac = AnnexAC();
         p->dcCount = p->acCount = 1;
         p->dcTables[0] = {kAnnexDC.data(), static_cast<int32_t>(kAnnexDC.size())};
         p->acTables[0] = {ac.data(), static_cast<int32_t>(ac.size())};
       }, 24},

      {"four Huffman tables, extended", 64, 48, 3, [](DCTEncodeParams* p) {
         static const std::vector<int32_t> ac = AnnexAC();
         // Needed here: three DC tables exceed the baseline limit of two, and SetupErrors shows
         // the same tables refused without it.
         p->common.dctExtended = 1;
         p->dcCount = p->acCount = 3;
         for (int32_t c = 0; c < 3; ++c) {
           p->dcTables[c] = {kAnnexDC.data(), static_cast<int32_t>(kAnnexDC.size())};
           p->acTables[c] = {ac.data(), static_cast<int32_t>(ac.size())};
           // The contents are equal, but each component names its own entry, so entries are told
           // apart by index and not by comparing values.
           p->dcOf[c] = p->acOf[c] = static_cast<uint8_t>(c);
         }
       }, 24},

      {"cmyk", 64, 48, 4, none, 31},

      {"ycck", 64, 48, 4, [](DCTEncodeParams* p) { p->common.colorTransform = 1; }, 28},

      {"ycck 2x2 blended", 61, 45, 4, [](DCTEncodeParams* p) {
         p->common.colorTransform = 2;
         // Channels 0 and 3 at 2x2 and the two between at 1x1 give 4 + 1 + 1 + 4 = 10 blocks in an
         // MCU, exactly the most that is allowed without the extended flag.
         p->hSamples[0] = p->vSamples[0] = p->hSamples[3] = p->vSamples[3] = 2;
         p->common.dctFlags = 1;
       }, 25},
  };
  for (const QualityCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(c.width, c.height, c.colors, 11, 3);
    DCTEncodeParams p = ParamsFor(im);
    c.set(&p);
    Encoded r = Encode(im, p);
    // An ASSERT leaves the whole test, so the remaining cases do not run; the trace above names
    // the case that stopped it. The PSNR check further down is an EXPECT and lets the other cases
    // go on.
    ASSERT_EQ(r.setup, 0) << r.error.text();
    ASSERT_EQ(r.lines, 0) << r.error.text();
    ASSERT_EQ(r.finish, 0) << r.error.text();
    TestImage decoded;
    ASSERT_TRUE(Djpeg(r.jpeg, &decoded));
    // djpeg turns four-channel data into RGB, so the original has to go through the same formula
    // before sizes, channel counts and samples can match.
    TestImage ref = c.colors == 4 ? CmykAsRgb(im) : im;
    ASSERT_EQ(decoded.width, ref.width);
    ASSERT_EQ(decoded.height, ref.height);
    ASSERT_EQ(decoded.comps, ref.comps);
    EXPECT_GE(CompareImages(decoded, ref).psnr, c.minPsnr);
  }
}

// Our decoder reads 4-colour data as djpeg does: untransformed without
// APP14, converted from YCCK with transform 2.
TEST(DCTEncode, FourColourDataDecodeAsDjpegDecodes) {
  REQUIRE_JPEG_TOOLS();
  for (int32_t transform : {0, 2}) {
    SCOPED_TRACE(transform);
    TestImage im = MakeTestImage(45, 30, 4, 5);
    DCTEncodeParams p = ParamsFor(im);
    p.common.colorTransform = transform;
    // Transform 0 is tried with no APP14 at all, so the decoder has to arrive at "untransformed"
    // by its own default; transform 2 is announced in APP14.
    p.noAPP14 = transform == 0;
    Encoded r = Encode(im, p);
    ASSERT_EQ(r.finish, 0) << r.error.text();
    TestImage ref;
    ASSERT_TRUE(Djpeg(r.jpeg, &ref));

    std::vector<uint8_t> samples;
    DCTCommonParams cp;
    // Starts at a value that is neither 0 nor 2, so a transform that was not reported cannot pass
    // for a right one.
    int32_t resolved = -1;
    ASSERT_EQ(DecodeOurs(r.jpeg, cp, &samples, &resolved), 0);
    EXPECT_EQ(resolved, transform);
    TestImage ours{im.width, im.height, 4, samples};
    // Both sides end up as RGB, one through djpeg and one through CmykAsRgb. A difference of up to
    // 2 is allowed, since the two decoders need not round alike.
    EXPECT_LE(CompareImages(CmykAsRgb(ours), ref).maxAbs, 2);
  }
}

// Layouts djpeg cannot read (more than 10 blocks in an MCU, fractional
// sampling ratios) decode with our decoder close to the original.
TEST(DCTEncode, OwnDecoderReadsLayoutsDjpegCannot) {
  struct Case {
    const char* name;
    int32_t h[3], v[3];
    int32_t extended;
    double minPsnr;
  };
  // The first layout has 3 x (2 x 2) = 12 blocks in an MCU and needs the extended flag. The others
  // stay under the limit with 4 + 3 + 1 = 8 and 3 + 2 + 1 = 6, but contain the ratios 4:3 and 3:2.
  const Case cases[] = {
      {"sampling sum 12, extended", {2, 2, 2}, {2, 2, 2}, 1, 24},
      {"vertical 4, 3, 1", {1, 1, 1}, {4, 3, 1}, 0, 19},
      {"horizontal 3, 2, 1", {3, 2, 1}, {1, 1, 1}, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(53, 37, 3, 11, 3);
    DCTEncodeParams p = ParamsFor(im);
    for (int32_t i = 0; i < 3; ++i) {
      p.hSamples[i] = c.h[i];
      p.vSamples[i] = c.v[i];
    }
    p.common.dctExtended = c.extended;
    Encoded r = Encode(im, p);
    ASSERT_EQ(r.finish, 0) << r.error.text();
    // Index 2 is the frame header because APP14 and DQT come before it; with noAPP14 set it would
    // move to index 1.
    EXPECT_EQ(Segments(r.jpeg)[2].marker, c.extended ? 0xC1 : 0xC0);
    DCTCommonParams cp;
    cp.dctExtended = c.extended;
    TestImage ours{im.width, im.height, 3, {}};
    ASSERT_EQ(DecodeOurs(r.jpeg, cp, &ours.data), 0);
    EXPECT_GE(CompareImages(ours, im).psnr, c.minPsnr);
    if (c.extended) {
      // SOF1 alone lets the decoder accept the layout; as SOF0 it is refused.
      std::vector<uint8_t> ignored;
      EXPECT_EQ(DecodeOurs(r.jpeg, DCTCommonParams{}, &ignored), 0);
      // The stream is altered in one respect only, the frame type. Inside entropy-coded data an FF
      // is followed by 00 or by a restart marker, so the search cannot hit an FF C1 there.
      std::vector<uint8_t> baseline = r.jpeg;
      for (size_t i = 0; i + 1 < baseline.size(); ++i)
        if (baseline[i] == 0xFF && baseline[i + 1] == 0xC1) baseline[i + 1] = 0xC0;
      std::string text;
      // Refusal must come from the sum of sampling factors, which the message confirms, and not
      // from some other damage to the stream.
      EXPECT_EQ(DecodeOurs(baseline, DCTCommonParams{}, &ignored, nullptr, &text), -1);
      EXPECT_EQ(text, "Sum(HSamples * VSamples) > 10 limit");
    }
  }
}

// --- Headers --------------------------------------------------------------------

struct HeaderCase {
  // One header layout to check, for an image of 20 x 10 pixels.
  const char* name;
  int32_t colors;
  std::function<void(DCTEncodeParams*)> set;
  int32_t app14Transform;  // -1: no APP14
  // The first flag word of APP14. Only its high byte is carried into the expected segment, the low
  // one is expected as 0: 0x8000 becomes 0x80, 0.
  int32_t app14Flags0;
  int32_t sof;
  bool dri;
};

// SOI, DCTMarkers, APP14, DQT, SOF, DHT, DRI, SOS in this order.
TEST(DCTEncode, MarkerOrderAndApp14) {
  auto none = [](DCTEncodeParams*) {};
  const HeaderCase cases[] = {
      {"grey", 1, none, 0, 0, 0xC0, false},
      {"rgb: YCbCr", 3, none, 1, 0, 0xC0, false},
      {"rgb, ColorTransform 0", 3, [](DCTEncodeParams* p) { p->common.colorTransform = 0; }, 0, 0, 0xC0, false},
      {"cmyk: none", 4, none, 0, 0, 0xC0, false},
      {"cmyk, ColorTransform 1: YCCK", 4, [](DCTEncodeParams* p) { p->common.colorTransform = 1; }, 2, 0, 0xC0, false},
      {"blend flag", 3, [](DCTEncodeParams* p) { p->common.dctFlags = 1; }, 1, 0x8000, 0xC0, false},
      {"no APP14", 3, [](DCTEncodeParams* p) { p->noAPP14 = true; }, -1, 0, 0xC0, false},
      {"restart interval", 3, [](DCTEncodeParams* p) { p->restartInterval = 2; }, 1, 0, 0xC0, true},
      {"extended sampling", 3, [](DCTEncodeParams* p) {
         // The factors sum to 3 x 3 + 2 x 1 + 1 = 12, above 10, which is what turns the frame
         // header into SOF1.
         p->common.dctExtended = 1;
         p->hSamples[0] = p->vSamples[0] = 3;
         p->hSamples[1] = 2;
       }, 1, 0, 0xC1, false},
  };
  // A complete comment segment: the length 5 covers its own two bytes and the three letters. It
  // has to come out unchanged directly after SOI.
  static const uint8_t markers[] = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(20, 10, c.colors, 1);
    DCTEncodeParams p = ParamsFor(im);
    p.markers = markers;
    p.markersLength = sizeof markers;
    c.set(&p);
    Encoded r = Encode(im, p);
    ASSERT_EQ(r.finish, 0) << r.error.text();
    const std::vector<uint8_t>& j = r.jpeg;
    ASSERT_GE(j.size(), 2 + sizeof markers);
    EXPECT_EQ(j[0], 0xFF);
    EXPECT_EQ(j[1], 0xD8);
    EXPECT_EQ(0, memcmp(&j[2], markers, sizeof markers));
    // Starting behind the caller's segment leaves only the segments the encoder makes itself, so
    // the order below need not allow for it.
    std::vector<Segment> segs = Segments(j, 2 + sizeof markers);
    std::vector<int32_t> order;
    for (const Segment& s : segs) order.push_back(s.marker);
    std::vector<int32_t> want;
    if (c.app14Transform >= 0) want.push_back(0xEE);
    // DQT and DHT appear once each, whatever the number of tables: all tables of a kind share one
    // segment.
    want.insert(want.end(), {0xDB, c.sof, 0xC4});
    if (c.dri) want.push_back(0xDD);
    want.push_back(0xDA);
    EXPECT_EQ(order, want);
    if (c.app14Transform >= 0) {
      // Twelve bytes: five letters, a 16-bit 100, two 16-bit flag words of which the second is
      // zero, and the transform code last.
      std::vector<uint8_t> app14 = {'A', 'd', 'o', 'b', 'e', 0, 100, static_cast<uint8_t>(c.app14Flags0 >> 8), 0, 0, 0,
                                    static_cast<uint8_t>(c.app14Transform)};
      EXPECT_EQ(segs[0].body, app14);
    }
    const Segment* sof = Find(segs, c.sof);
    ASSERT_NE(sof, nullptr);
    EXPECT_EQ(sof->body[0], 8);
    // In SOF the height comes before the width, each as two bytes with the high one first.
    EXPECT_EQ(sof->body[1] << 8 | sof->body[2], 10);
    EXPECT_EQ(sof->body[3] << 8 | sof->body[4], 20);
    EXPECT_EQ(sof->body[5], c.colors);
    for (int32_t i = 0; i < c.colors; ++i) {
      // Three bytes per component follow the count at offset 5: the number from 1 up, the two
      // sampling factors in one byte (3x3 gives 0x33) and the quantisation table.
      EXPECT_EQ(sof->body[6 + 3 * i], i + 1);
      EXPECT_EQ(sof->body[7 + 3 * i], p.hSamples[i] << 4 | p.vSamples[i]);
    }
    const Segment* sos = Find(segs, 0xDA);
    ASSERT_NE(sos, nullptr);
    // One count byte, two bytes per component and three closing bytes: 10 bytes for three colours.
    // The closing 0, 63, 0 say that a single scan carries all 64 coefficients at full precision.
    ASSERT_EQ(sos->body.size(), static_cast<size_t>(4 + 2 * c.colors));
    EXPECT_EQ(sos->body[0], c.colors);
    EXPECT_EQ(sos->body[1 + 2 * c.colors], 0);
    EXPECT_EQ(sos->body[2 + 2 * c.colors], 63);
    EXPECT_EQ(sos->body[3 + 2 * c.colors], 0);
    if (c.dri) {
      EXPECT_EQ(Find(segs, 0xDD)->body, (std::vector<uint8_t>{0, 2}));
    }
    // Nothing may follow EOI.
    EXPECT_EQ(j[j.size() - 2], 0xFF);
    EXPECT_EQ(j[j.size() - 1], 0xD9);
  }
}

// Table numbers and the built-in tables chosen: chroma of a subsampled
// image uses table 1 and a subsampled chroma table; more than 1299 columns
// select the large-image tables. The DQT entries shown are worked out by
// hand from Annex K (L1, C1), C3 = 0.75 C1 and the large tables' factor
// 1 + (u + v) / 16, held to 85 and lowered above the floor by 0.75.
TEST(DCTEncode, BuiltinTableSelection) {
  struct Case {
    const char* name;
    int32_t width, colors, h0, v0, colorTransform;
    int32_t luma, chroma;
    std::vector<uint8_t> tables;  // per component, in SOF
    // Read in threes: {1, 0, 13} asks for 13 in table 1 at zigzag index 0.
    std::vector<uint8_t> dqt;     // table, zigzag index, entry ...
  };
  const int32_t u = kColorTransformUnset;
  // The C3 entries follow from C1 by hand: 0.75 x 17 = 12.75 gives 13 and 0.75 x 18 = 13.5 gives
  // 14. The rows with 1299 and 1300 columns stand on the two sides of the switch to the
  // large-image tables.
  const Case cases[] = {
      {"small, 1x1", 64, 3, 1, 1, u, kQuantL1, kQuantC1, {0, 1, 1}, {0, 1, 11, 0, 24, 29, 1, 0, 17, 1, 1, 18}},
      {"small, 2x2", 64, 3, 2, 2, u, kQuantL1, kQuantC3, {0, 1, 1}, {0, 1, 11, 1, 0, 13, 1, 1, 14}},
      {"1300 columns, 1x1", 1300, 3, 1, 1, u, kQuantL2, kQuantC2, {0, 1, 1}, {0, 1, 11, 0, 24, 30, 1, 0, 17, 1, 1, 18}},
      {"1300 columns, 2x2", 1300, 3, 2, 2, u, kQuantL2, kQuantC4, {0, 1, 1}, {0, 24, 30, 1, 0, 13, 1, 1, 15}},
      {"1299 columns", 1299, 1, 1, 1, u, kQuantL1, kQuantC1, {0}, {0, 24, 29}},
      {"no transform, subsampled", 64, 3, 2, 1, 0, kQuantL1, kQuantC3, {0, 1, 1}, {1, 0, 13}},
      {"no transform, full", 64, 3, 1, 1, 0, kQuantL1, kQuantC1, {0, 0, 0}, {0, 0, 16}},
      {"ycck", 64, 4, 1, 1, 1, kQuantL1, kQuantC1, {0, 1, 1, 0}, {1, 0, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(c.width, 8, c.colors, 1);
    DCTEncodeParams p = ParamsFor(im);
    p.hSamples[0] = c.h0;
    p.vSamples[0] = c.v0;
    p.common.colorTransform = c.colorTransform;
    Memory mem;
    Target target;
    DCTEncoder enc(&target, p, &mem);
    ASSERT_TRUE(enc.started()) << enc.error().text();
    // Points at the encoder's live state, so it is valid only while enc exists.
    const DCTEncodeRecord* e = &enc.record();
    EXPECT_EQ(e->lumaTable, c.luma);
    if (c.colors > 1) {
      EXPECT_EQ(e->chromaTable, c.chroma);
    }
    // The image serves only for its dimensions here. The checks read header bytes, on which the
    // content of the lines has no bearing.
    for (int32_t y = 0; y < 8; ++y) ASSERT_TRUE(enc.EncodeLine());
    std::vector<Segment> segs = Segments(target.bytes);
    const Segment* sof = Find(segs, 0xC0);
    ASSERT_NE(sof, nullptr);
    for (size_t i = 0; i < c.tables.size(); ++i) EXPECT_EQ(sof->body[8 + 3 * i], c.tables[i]) << i;
    const Segment* dqt = Find(segs, 0xDB);
    ASSERT_NE(dqt, nullptr);
    // Each table takes 65 bytes: one byte for precision and number, then 64 one-byte entries.
    int32_t count = static_cast<int32_t>(dqt->body.size() / 65);
    int32_t maxTable = 0;
    for (uint8_t t : c.tables) maxTable = t > maxTable ? t : maxTable;
    // Tables are numbered without gaps from 0 and written once each: components using {0, 1, 1}
    // need two tables, {0, 0, 0} just one.
    EXPECT_EQ(count, maxTable + 1);
    for (size_t i = 0; i + 2 < c.dqt.size(); i += 3) {
      int32_t t = c.dqt[i], k = c.dqt[i + 1];
      ASSERT_LT(t, count);
      // The first byte equals the bare table number because its upper half, the precision, is 0
      // for 8-bit entries.
      EXPECT_EQ(dqt->body[65 * t], t);
      EXPECT_EQ(dqt->body[65 * t + 1 + k], c.dqt[i + 2]) << "table " << t << " index " << k;
    }
  }
}

// QFactor 2 with built-in tables: AC entries double, DC grows by half, all
// held to the largest quantiser 85 + 18; above the floor the 0.75 rule
// lowers what DQT carries.
TEST(DCTEncode, QFactorScalesBuiltinTables) {
  TestImage im = MakeTestImage(16, 16, 1, 1);
  DCTEncodeParams p = ParamsFor(im);
  p.qFactor = 2.0;
  Memory mem;
  Target target;
  DCTEncoder enc(&target, p, &mem);
  ASSERT_TRUE(enc.started()) << enc.error().text();
  const DCTEncodeRecord* e = &enc.record();
  EXPECT_EQ(e->maxQuant, 103);
  EXPECT_EQ(e->rawQuant[0][0], 24);    // 16 + 16 / 2
  EXPECT_EQ(e->rawQuant[0][1], 22);    // 2 x 11
  EXPECT_EQ(e->rawQuant[0][5], 20);    // 2 x 10 (zigzag 5 is row 0, column 2)
  EXPECT_EQ(e->rawQuant[0][63], 103);  // 2 x 99, held
  // The three expected values agree with one rule: the larger of round(0.75 x raw) and the floor,
  // but not more than raw. For DC that is 255 held to 24, for index 1 the larger of 17 and 11, for
  // index 63 the larger of 77 and 99.
  EXPECT_EQ(e->effQuant[0][0], 24);    // the DC floor is 255
  EXPECT_EQ(e->effQuant[0][1], 17);    // round(0.75 x 22), above the floor 11
  EXPECT_EQ(e->effQuant[0][63], 99);   // round(0.75 x 103) = 77, below the floor 99
}

// One HuffTables object for every component gives one DC and one AC table.
TEST(DCTEncode, SharedHuffmanTablesAreWrittenOnce) {
  static const std::vector<int32_t> ac = AnnexAC();
  TestImage im = MakeTestImage(16, 16, 3, 1);
  DCTEncodeParams p = ParamsFor(im);
  p.dcCount = p.acCount = 1;
  p.dcTables[0] = {kAnnexDC.data(), static_cast<int32_t>(kAnnexDC.size())};
  p.acTables[0] = {ac.data(), static_cast<int32_t>(ac.size())};
  Encoded r = Encode(im, p);
  ASSERT_EQ(r.finish, 0) << r.error.text();
  std::vector<Segment> segs = Segments(r.jpeg);
  const Segment* dht = Find(segs, 0xC4);
  ASSERT_NE(dht, nullptr);
  // Each table is one byte for class and number, 16 counts and its values: 12 for DC, 162 for AC.
  // A table repeated per component would make the segment longer.
  EXPECT_EQ(dht->body.size(), 17u + 12 + 17 + 162);
  EXPECT_EQ(dht->body[0], 0x00);
  // The second table starts after the 29 bytes of the first. The upper half 1 marks an AC table,
  // the lower half is its number 0.
  EXPECT_EQ(dht->body[17 + 12], 0x10);
  const Segment* sos = Find(segs, 0xDA);
  // DC table in the upper half, AC table in the lower: all three components refer to table 0 of
  // each class.
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(sos->body[2 + 2 * c], 0x00);
}

// With DCTRestartInterval 1, RST0 to RST7 follow each other between MCUs.
TEST(DCTEncode, RestartMarkersCycle) {
  TestImage im = MakeTestImage(80, 40, 3, 2);
  DCTEncodeParams p = ParamsFor(im);
  p.restartInterval = 1;
  Encoded r = Encode(im, p);
  ASSERT_EQ(r.finish, 0) << r.error.text();
  size_t start = 0;
  // Finds where SOS begins. An FF DA cannot turn up in the coded data, where a data byte FF is
  // followed by 00.
  for (size_t i = 0; i + 1 < r.jpeg.size(); ++i)
    if (r.jpeg[i] == 0xFF && r.jpeg[i + 1] == 0xDA) start = i;
  std::vector<int32_t> rst;
  // The SOS segment is 14 bytes long for three components: marker 2, length 2, body 4 + 2 x 3 =
  // 10. The search for restart markers begins at the first coded byte.
  for (size_t i = start + 14; i + 1 < r.jpeg.size(); ++i)
    if (r.jpeg[i] == 0xFF && r.jpeg[i + 1] >= 0xD0 && r.jpeg[i + 1] <= 0xD7) rst.push_back(r.jpeg[i + 1] - 0xD0);
  // Without subsampling an MCU covers 8 x 8 pixels, so 80 x 40 gives 10 x 5 = 50 of them. A marker
  // stands between neighbours and none follows the last, which leaves 49.
  ASSERT_EQ(rst.size(), 10u * 5 - 1);
  for (size_t i = 0; i < rst.size(); ++i) EXPECT_EQ(rst[i], static_cast<int32_t>(i % 8));
}

// --- Edge padding and downsampling ----------------------------------------------

// The component buffers as they were when the block was freed.
const uint8_t* BufferAtEnd(const Memory& mem, const DCTEncodeRecord* e, int32_t c) {
  // The record still holds the pointer into the freed block. Its distance from the block's old
  // start is applied to the copy, so only the address is used. The working block must be the last
  // thing freed through mem.
  return mem.lastFreed.data() + (e->buffer[c] - mem.lastFreedAt);
}

// Partly filled blocks repeat samples by the copy table; block rows below
// the image are zero.
TEST(DCTEncode, PartialBlocksCopyWithinTheBlock) {
  // Row n belongs to a block with n real samples in one direction and gives the source index for
  // each of its 8 positions. Real samples map to themselves. With 3 samples, positions 3 to 7 take
  // samples 0, 0, 2, 1, 0. Row 0 is empty, as such a block has nothing to copy from.
  static const uint8_t kCopy[8][8] = {
      {}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 1, 1, 0}, {0, 1, 2, 0, 0, 2, 1, 0}, {0, 1, 2, 3, 3, 2, 1, 0},
      {0, 1, 2, 3, 4, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 0},
  };
  for (int32_t e1 = 1; e1 < 8; ++e1) {
    for (int32_t e2 = 1; e2 < 8; ++e2) {
      SCOPED_TRACE("columns " + std::to_string(8 + e1) + ", rows " + std::to_string(16 + e2));
      // One component, luma sampled 1x2 so that the last MCU row's second
      // block row lies wholly below the image.
      TestImage im;
      // Widths of 9 to 15 leave the second block partly filled. Heights of 17 to 23 end within the
      // first 8 lines of the second MCU row, which is 16 lines high.
      im.width = 8 + e1;
      im.height = 16 + e2;
      im.comps = 3;
      // Samples grow by 1 per column and 16 per line, so a wrong source shows as a wrong value. As
      // x is at most 14, 1 + x + 16 y is never a multiple of 16, hence never 0 after the mask, and
      // real samples cannot be confused with the zero rows below the image.
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x)
          for (int32_t c = 0; c < 3; ++c) im.data.push_back(static_cast<uint8_t>((1 + x + 16 * y) & 0xFF));
      DCTEncodeParams p = ParamsFor(im);
      // Keeps the channels apart, so the first component's buffer holds the input samples
      // themselves and not a luminance computed from them.
      p.common.colorTransform = 0;
      p.vSamples[0] = 2;
      Memory mem;
      Target target;
      DCTEncoder enc(&target, p, &mem);
      ASSERT_TRUE(enc.started()) << enc.error().text();
      const DCTEncodeRecord* e = &enc.record();
      for (int32_t y = 0; y < im.height; ++y) {
        memcpy(e->line, &im.data[static_cast<size_t>(y) * e->lineLength], static_cast<size_t>(e->lineLength));
        ASSERT_TRUE(enc.EncodeLine());
      }
      // The last line completes the image and frees the working block, which is why the buffer is
      // read from Memory's copy.
      ASSERT_EQ(e->state, kEncodeFinished);
      const uint8_t* b = BufferAtEnd(mem, e, 0);
      int32_t stride = e->stride[0];
      for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
          int32_t want = 0;
          if (y < 8) {
            int32_t sy = y < e2 ? y : kCopy[e2][y];
            // Columns 0 to 7 are a full block and columns up to 8 + e1 are real. Beyond that the
            // copy table applies within the second block: with e1 = 3, x = 12 is position 4 and
            // takes column 8.
            int32_t sx = x < 8 ? x : x - 8 < e1 ? x : 8 + kCopy[e1][x - 8];
            want = (1 + sx + 16 * (16 + sy)) & 0xFF;
          }
          ASSERT_EQ(b[y * stride + x], want) << "at " << x << "," << y;
        }
      }
    }
  }
}

// Vertical downsampling: kept lines, or the blend formulas with DCTFlags.
TEST(DCTEncode, VerticalDownsamplingRules) {
  struct Case {
    int32_t maxV, v;
    std::vector<int32_t> kept, blended;  // per component row, lines r_j = 10 + 20 j
  };
  // For 4 to 1 the lines are 10, 30, 50 and 70: dropping keeps the second, 30, while blending
  // gives 160 / 4 = 40. For 4 to 3 only the middle row is a blend, (30 + 50) / 2 = 40. For 3 to 1
  // both ways happen to give 30.
  const Case cases[] = {
      {2, 1, {10}, {20}},
      {3, 1, {30}, {30}},
      {3, 2, {10, 50}, {15, 45}},
      {4, 1, {30}, {40}},
      {4, 2, {10, 50}, {20, 60}},
      {4, 3, {10, 30, 70}, {10, 40, 70}},
  };
  for (const Case& c : cases) {
    for (int32_t blend = 0; blend < 2; ++blend) {
      SCOPED_TRACE(std::to_string(c.maxV) + " to " + std::to_string(c.v) + (blend ? " blended" : ""));
      TestImage im;
      im.width = 8;
      // Much higher than the 8 x maxV lines fed below, which are at most 32. The encoder thus
      // stops after one whole MCU row with its working block alive, and the buffers can be read in
      // place.
      im.height = 64;
      im.comps = 2;
      // Channel 0 is idle. Channel 1 repeats the same maxV values in every group of lines, so each
      // group must give the same v output rows.
      for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < 8; ++x) {
          im.data.push_back(0);
          im.data.push_back(static_cast<uint8_t>(10 + 20 * (y % c.maxV)));
        }
      DCTEncodeParams p = ParamsFor(im);
      p.vSamples[0] = c.maxV;
      p.vSamples[1] = c.v;
      p.common.dctFlags = blend;
      Memory mem;
      Target target;
      DCTEncoder enc(&target, p, &mem);
      ASSERT_TRUE(enc.started()) << enc.error().text();
      const DCTEncodeRecord* e = &enc.record();
      for (int32_t y = 0; y < 8 * c.maxV; ++y) {
        memcpy(e->line, &im.data[static_cast<size_t>(y) * e->lineLength], static_cast<size_t>(e->lineLength));
        ASSERT_TRUE(enc.EncodeLine());
      }
      const std::vector<int32_t>& want = blend ? c.blended : c.kept;
      // Row r of the buffer is output r % v of its group. Lines are constant across their width,
      // so one column is enough.
      for (int32_t row = 0; row < 8 * c.v; ++row)
        EXPECT_EQ(e->buffer[1][row * e->stride[1] + 3], want[static_cast<size_t>(row % c.v)]) << "row " << row;
    }
  }
}

// Horizontal pairs: the first pixel, or their average with DCTFlags; with
// a colour transform the average goes through the summed tables. Pixels
// alternate (100, 50, 30) and (200, 50, 90).
TEST(DCTEncode, HorizontalDownsampling) {
  // Y and Cr of (R, G, B) by the conversion's definition, truncated.
  auto y = [](double r, double g, double b) { return static_cast<int32_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.5); };
  // Y is rounded by adding 0.5, while Cr gets 128 and is cut off: (100, 50, 30) gives 154.63 and
  // so 154.
  auto cr = [](double r, double g, double b) { return static_cast<int32_t>(0.5 * r - 0.41869 * g - 0.08131 * b + 128); };
  struct Case {
    const char* name;
    int32_t transform, blend, h[3], comp, want;
  };
  // Averaging the two pixels gives R = (100 + 200) / 2 = 150, G = 50 and B = (30 + 90) / 2 = 60,
  // the arguments of the averaged cases. The component looked at is the subsampled one in each
  // case.
  const Case cases[] = {
      {"third channel, first pixel", 0, 0, {2, 1, 1}, 2, 30},
      {"third channel, averaged", 0, 1, {2, 1, 1}, 2, 60},
      {"Cr, first pixel", 1, 0, {2, 1, 1}, 2, cr(100, 50, 30)},
      {"Cr, averaged", 1, 1, {2, 1, 1}, 2, cr(150, 50, 60)},
      {"Y subsampled, first pixel", 1, 0, {1, 2, 2}, 0, y(100, 50, 30)},
      {"Y subsampled, averaged", 1, 1, {1, 2, 2}, 0, y(150, 50, 60)},
      {"ratio 4, first pixel even when blending", 0, 1, {4, 1, 1}, 1, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im;
    im.width = 32;
    im.height = 8;
    im.comps = 3;
    for (int32_t i = 0; i < 32 * 8; ++i) {
      bool odd = i & 1;
      im.data.insert(im.data.end(), {static_cast<uint8_t>(odd ? 200 : 100), static_cast<uint8_t>(odd ? 70 : 50),
                                     static_cast<uint8_t>(odd ? 90 : 30)});
      // Sets G of the pixel just added back to 50, except in the ratio 4 case. There G alternates
      // between 50 and 70, so an average would show as 60 where the first pixel gives 50.
      if (c.h[0] != 4) im.data[im.data.size() - 2] = 50;
    }
    DCTEncodeParams p = ParamsFor(im);
    p.common.colorTransform = c.transform;
    p.common.dctFlags = c.blend;
    for (int32_t k = 0; k < 3; ++k) p.hSamples[k] = c.h[k];
    // Twice the lines that are fed. The 8 lines complete one MCU row, and the image stays open so
    // that its buffers are not freed before the check.
    p.rows = 16;
    Memory mem;
    Target target;
    DCTEncoder enc(&target, p, &mem);
    ASSERT_TRUE(enc.started()) << enc.error().text();
    const DCTEncodeRecord* e = &enc.record();
    for (int32_t row = 0; row < 8; ++row) {
      memcpy(e->line, &im.data[static_cast<size_t>(row) * e->lineLength], static_cast<size_t>(e->lineLength));
      ASSERT_TRUE(enc.EncodeLine());
    }
    // Sample 3 stands for pixels 6 and 7 at ratio 2 and for pixels 12 to 15 at ratio 4; in both
    // cases the first of them is an even pixel.
    EXPECT_EQ(e->buffer[c.comp][3], c.want);
  }
}

// --- Errors ---------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::function<void(DCTEncodeParams*)> set;
  ErrorKind kind;
  const char* message;
  // The value errorKey() must give: the table parameter at fault, or 0 when the error concerns
  // something else.
  int32_t key;
};

TEST(DCTEncode, SetupErrors) {
  static std::vector<int32_t> ac = AnnexAC();
  // Position 1 of the counts means codes of 2 bits: a single code whose value is the category 12.
  static std::vector<int32_t> dc12 = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12};
  // 0x1B is run 1 with size 11, reported in decimal as 27. The largest AC size in 8-bit baseline
  // JPEG is 10.
  static std::vector<int32_t> ac1B = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1B};
  // Thirteen codes of 5 bits would fit the 32 possible ones, so the code lengths themselves are no
  // reason for refusal; 8-bit baseline JPEG has only 12 DC categories.
  static std::vector<int32_t> dc13 = {0, 0, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
  // The counts announce two codes, but only one value follows.
  static std::vector<int32_t> dcShort = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static std::vector<int32_t> dc256 = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256};
  // Two 1-bit codes use up the whole code space and would include the code of all ones, which JPEG
  // keeps unassigned.
  static std::vector<int32_t> dcFull = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  auto huff = [](std::vector<int32_t>* dc, std::vector<int32_t>* acTable) {
    // The inner lambda copies the two pointers, so the vectors must still exist when set is called
    // in the loop below; as static variables they do.
    return [=](DCTEncodeParams* p) {
      p->dcCount = p->acCount = 1;
      p->dcTables[0] = {dc->data(), static_cast<int32_t>(dc->size())};
      p->acTables[0] = {acTable->data(), static_cast<int32_t>(acTable->size())};
    };
  };
  // A copy that is not const, since huff takes pointers to plain vectors.
  static std::vector<int32_t> dcK(kAnnexDC);
  const ErrorCase cases[] = {
      {"colors 5", [](DCTEncodeParams* p) { p->colors = 5; }, ErrorKind::kRange, "", 0},
      {"rows 0", [](DCTEncodeParams* p) { p->rows = 0; }, ErrorKind::kRange, "", 0},
      {"columns 65536", [](DCTEncodeParams* p) { p->columns = 65536; }, ErrorKind::kRange, "", 0},
      {"QFactor negative", [](DCTEncodeParams* p) { p->qFactor = -1; }, ErrorKind::kRange, "", 0},
      {"QFactor NaN", [](DCTEncodeParams* p) { p->qFactor = std::nan(""); }, ErrorKind::kRange, "", 0},
      {"DCTReserved 1", [](DCTEncodeParams* p) { p->reserved = 1; }, ErrorKind::kRange, "", 0},
      {"restart interval 65536", [](DCTEncodeParams* p) { p->restartInterval = 65536; }, ErrorKind::kRange, "", 0},
      {"DCTStrict 2", [](DCTEncodeParams* p) { p->common.dctStrict = 2; }, ErrorKind::kRange, "", 0},
      {"sampling 0", [](DCTEncodeParams* p) { p->hSamples[1] = 0; }, ErrorKind::kRange, "Sampling not [1..4]", 0},
      {"sampling 5", [](DCTEncodeParams* p) { p->vSamples[2] = 5; }, ErrorKind::kRange, "Sampling not [1..4]", 0},
      {"sampling sum 12", [](DCTEncodeParams* p) { p->hSamples[0] = 3; p->vSamples[0] = 3; p->hSamples[1] = 2; },
       ErrorKind::kRange, "Sum(HSamples * VSamples) > 10 limit", 0},
      {"ColorTransform 2 on RGB", [](DCTEncodeParams* p) { p->common.colorTransform = 2; }, ErrorKind::kRange,
       "Unusable ColorTransform=2", 0},
      {"ColorTransform 3", [](DCTEncodeParams* p) { p->common.colorTransform = 3; }, ErrorKind::kRange,
       "Unusable ColorTransform=3", 0},
      {"three DC tables", [](DCTEncodeParams* p) {
         // Three distinct entries without the extended flag; the same set-up with the flag is
         // accepted in DjpegDecodesOutputWell.
         p->dcCount = p->acCount = 3;
         for (int32_t c = 0; c < 3; ++c) {
           p->dcTables[c] = {kAnnexDC.data(), static_cast<int32_t>(kAnnexDC.size())};
           p->acTables[c] = {ac.data(), static_cast<int32_t>(ac.size())};
           p->dcOf[c] = p->acOf[c] = static_cast<uint8_t>(c);
         }
       }, ErrorKind::kRange, "No. DC HuffTables > 2 JPEG Baseline limit", kDCTKeyHuffTables},
      {"DC category 12", huff(&dc12, &ac), ErrorKind::kRange, "Unusable DC codeword mag. cat. >= 12 in HuffTables",
       kDCTKeyHuffTables},
      {"AC size 11", huff(&dcK, &ac1B), ErrorKind::kRange, "Unusable AC codeword 27 in HuffTables", kDCTKeyHuffTables},
      {"13 DC codes", huff(&dc13, &ac), ErrorKind::kRange, "", kDCTKeyHuffTables},
      {"values missing", huff(&dcShort, &ac), ErrorKind::kRange, "", kDCTKeyHuffTables},
      {"value 256", huff(&dc256, &ac), ErrorKind::kRange, "", kDCTKeyHuffTables},
      {"over-committed", huff(&dcFull, &ac), ErrorKind::kRange, "Over-committed Huffman spec.", kDCTKeyHuffTables},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage im = MakeTestImage(16, 16, 3, 1);
    DCTEncodeParams p = ParamsFor(im);
    c.set(&p);
    Encoded r = Encode(im, p);
    EXPECT_EQ(r.setup, -1);
    EXPECT_EQ(r.error.kind(), c.kind);
    EXPECT_STREQ(r.error.text(), c.message);
    EXPECT_EQ(r.errorKey, c.key);
    // A refused set-up must leave the target untouched, since headers go out only with the first
    // line.
    EXPECT_TRUE(r.jpeg.empty());
  }
}

TEST(DCTEncode, RefusedWorkingBlockIsLimitcheck) {
  TestImage im = MakeTestImage(16, 16, 3, 1);
  Memory mem;
  // Far too little for the working block of this image, so the encoder's request is turned down.
  mem.refuseAbove = 64;
  Encoded r = Encode(im, ParamsFor(im), -1, &mem);
  EXPECT_EQ(r.setup, -1);
  EXPECT_EQ(r.error.kind(), ErrorKind::kLimit);
  // Compares the 16 characters of the fixed beginning and leaves the rest of the message open.
  EXPECT_EQ(strncmp(r.error.text(), "Cannot allocate ", 16), 0) << r.error.text();
}

// A given AC table without the end-of-block code cannot code the image.
TEST(DCTEncode, EventWithoutCodeFails) {
  // Two 2-bit codes, for run 0 with sizes 1 and 2. The table is well formed, so set-up accepts it;
  // the gap shows only when a block needs another event, and hence as a failure of EncodeLine.
  static std::vector<int32_t> ac = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02};
  TestImage im = MakeTestImage(16, 16, 1, 1);
  DCTEncodeParams p = ParamsFor(im);
  p.dcCount = p.acCount = 1;
  p.dcTables[0] = {kAnnexDC.data(), static_cast<int32_t>(kAnnexDC.size())};
  p.acTables[0] = {ac.data(), static_cast<int32_t>(ac.size())};
  Encoded r = Encode(im, p);
  EXPECT_EQ(r.setup, 0);
  EXPECT_EQ(r.lines, -1);
  EXPECT_EQ(r.error.kind(), ErrorKind::kData);
  EXPECT_STREQ(r.error.text(), "Event with no Huffcode in the spec");
  EXPECT_EQ(r.finish, -1);
}

// The built-in AC tables that lack symbols are only chosen where the
// built-in quantisers cannot produce those symbols: blocks that push each
// coefficient to its largest magnitude still code.
TEST(DCTEncode, BuiltinTablesCodeExtremeBlocks) {
  const double qfactors[] = {0.75, 1.0, 1.453125, 2.0, 8.0};
  for (double qf : qfactors) {
    // One width on each side of the 1299-column switch, so that both families of built-in tables
    // are used.
    for (int32_t width : {64, 1300}) {
      for (int32_t sampled = 0; sampled < 2; ++sampled) {
        SCOPED_TRACE(std::to_string(qf) + " " + std::to_string(width) + (sampled ? " 2x2" : ""));
        // Every 8x8 block is the sign pattern of one basis function (0 or 255).
        TestImage im;
        im.width = width;
        im.height = 64;
        im.comps = 3;
        for (int32_t y = 0; y < 64; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            // The block row picks the vertical frequency and the block column the horizontal one,
            // so 8 x 8 blocks go through all 64 basis functions.
            int32_t u = (y / 8) % 8, v = (x / 8) % 8;
            double basis = std::cos((2 * (y % 8) + 1) * u * M_PI / 16) * std::cos((2 * (x % 8) + 1) * v * M_PI / 16);
            // Among samples limited to 0 to 255, following the sign of the basis function gives
            // its coefficient the largest possible magnitude.
            uint8_t s = basis >= 0 ? 255 : 0;
            // G runs against R and B so that Cb and Cr swing too; three equal channels would leave
            // both flat at 128.
            im.data.insert(im.data.end(), {s, static_cast<uint8_t>(255 - s), s});
          }
        }
        DCTEncodeParams p = ParamsFor(im);
        p.qFactor = qf;
        if (sampled) p.hSamples[0] = p.vSamples[0] = 2;
        Encoded r = Encode(im, p);
        EXPECT_EQ(r.lines, 0) << r.error.text();
        EXPECT_EQ(r.finish, 0) << r.error.text();
      }
    }
  }
}

// --- Lifecycle ------------------------------------------------------------------

TEST(DCTEncode, PrematureCloseAndWritingAfterTheEnd) {
  TestImage im = MakeTestImage(16, 16, 3, 1);
  // No line at all: not even the headers have gone out, so the target stays empty.
  Encoded none = Encode(im, ParamsFor(im), 0);
  EXPECT_EQ(none.finish, -1);
  EXPECT_STREQ(none.error.text(), "Premature close before EOI");
  EXPECT_TRUE(none.jpeg.empty());

  // Nine lines are one full MCU row and one line of the next. All nine are accepted, and only the
  // close reports what is missing.
  Encoded part = Encode(im, ParamsFor(im), 9);
  EXPECT_EQ(part.lines, 0);
  EXPECT_EQ(part.finish, -1);
  EXPECT_EQ(part.error.kind(), ErrorKind::kData);
  EXPECT_STREQ(part.error.text(), "Premature close before EOI");

  // The seventeenth line comes after the image is complete. It counts as an I/O error, unlike the
  // data error for too few lines, and closing afterwards fails as well.
  Encoded extra = Encode(im, ParamsFor(im), 17);
  EXPECT_EQ(extra.lines, -1);
  EXPECT_EQ(extra.error.kind(), ErrorKind::kIO);
  EXPECT_EQ(extra.finish, -1);
}

TEST(DCTEncode, TargetAtEndOrFailing) {
  TestImage im = MakeTestImage(16, 16, 1, 1);
  Target atEnd;
  // A target at its end is a data error with its own message, whereas the broken one below is an
  // I/O error.
  atEnd.status = 1;
  Encoded r = Encode(im, ParamsFor(im), -1, nullptr, &atEnd);
  EXPECT_EQ(r.lines, -1);
  EXPECT_EQ(r.error.kind(), ErrorKind::kData);
  EXPECT_STREQ(r.error.text(), "Target EOF prevents output");

  Target broken;
  broken.status = -1;
  r = Encode(im, ParamsFor(im), -1, nullptr, &broken);
  EXPECT_EQ(r.lines, -1);
  EXPECT_EQ(r.error.kind(), ErrorKind::kIO);

  Target refusing;
  // Here the status stays good and the write itself fails: the headers alone are longer than 10
  // bytes.
  refusing.failAfter = 10;
  r = Encode(im, ParamsFor(im), -1, nullptr, &refusing);
  EXPECT_EQ(r.lines, -1);
  EXPECT_EQ(r.error.kind(), ErrorKind::kIO);
  EXPECT_STREQ(r.error.text(), "");
}

// Moving the working block between lines changes nothing in the output.
TEST(DCTEncode, RelocatedWorkingBlockKeepsEncoding) {
  TestImage im = MakeTestImage(50, 40, 3, 3);
  DCTEncodeParams p = ParamsFor(im);
  p.hSamples[0] = p.vSamples[0] = 2;
  // Subsampling with blending brings the vertical sums and the scratch row into use, so more
  // pointers into the block have to follow the move.
  p.common.dctFlags = 1;
  Encoded good = Encode(im, p);
  ASSERT_EQ(good.finish, 0);

  Memory mem;
  Target target;
  {
    DCTEncoder e(&target, p, &mem);
    ASSERT_TRUE(e.started());
    for (int32_t y = 0; y < im.height; ++y) {
      if (y == 21) {
        uint8_t* old = e.block();
        uint32_t size = e.blockSize();
        // Noted before the move, because afterwards line() already points into the new block.
        uint8_t* line = e.line();
        // Taken from the encoder's own allocator, since the encoder will free this block itself
        // when it is done.
        uint8_t* fresh = static_cast<uint8_t*>(mem.Allocate(size));
        memcpy(fresh, old, size);
        e.BlockMoved(fresh);
        // Overwritten before it is freed, so that a pointer still leading into the old block would
        // disturb the output and fail the comparison at the end.
        memset(old, 0x55, size);
        mem.Free(old);
        EXPECT_EQ(e.block(), fresh);
        // The current line keeps its distance from the start of the block.
        EXPECT_EQ(e.line(), fresh + (line - old));
      }
      // line() is asked anew for every row, as a pointer kept from before the move would be stale.
      memcpy(e.line(), &im.data[static_cast<size_t>(y) * e.lineLength()], static_cast<size_t>(e.lineLength()));
      ASSERT_TRUE(e.EncodeLine());
    }
    EXPECT_TRUE(e.Finish());
  }
  EXPECT_EQ(target.bytes, good.jpeg);
  EXPECT_EQ(mem.live, 0);
}

// Bytes written in pieces of any size make the same JPEG as whole lines.
TEST(DCTEncode, WrittenBytesMakeTheSameJpeg) {
  TestImage im = MakeTestImage(37, 29, 3, 4);
  DCTEncodeParams p = ParamsFor(im);
  Encoded good = Encode(im, p);
  ASSERT_EQ(good.finish, 0);
  // A line is 37 x 3 = 111 bytes. The pieces are thus single bytes, a size that straddles line
  // ends, exactly one line, and the whole image of 3219 bytes in one call.
  for (size_t piece : {1, 5, 111, 100000}) {
    VectorSink sink;
    DCTEncoder e(&sink, p);
    for (size_t at = 0; at < im.data.size(); at += piece)
      ASSERT_TRUE(e.Write(im.data.data() + at, std::min(piece, im.data.size() - at)));
    EXPECT_TRUE(e.Finish());
    EXPECT_EQ(sink.bytes, good.jpeg) << piece;
  }
  VectorSink sink;
  DCTEncoder e(&sink, p);
  // The shared helper must give the same bytes without a separate Finish here.
  EncodeAll(e, im.data);
  EXPECT_EQ(sink.bytes, good.jpeg);
  VectorSink shortSink;
  DCTEncoder s(&shortSink, p);
  // 100 bytes do not fill even the first line of 111, so the image stays incomplete and the helper
  // reports it by throwing.
  EXPECT_THROW(EncodeAll(s, std::span<const uint8_t>(im.data.data(), 100)), Error);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace codecs
