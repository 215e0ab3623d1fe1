// Tests of the image stage chain: the chain each kind of image gets, its output rows, budgets and joined bands.
#include "pdfout/images/imagestages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/images/samplememory.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// Runs whole stage chains over small hand-made bands and compares the bytes that come out. A test
// fills a record with Record, then sets its flags, Decode array or resampling, and hands it with
// the source planes to Run, which derives the output size, builds and runs the chain and reads the
// rows back from the last layout. The colour spaces and the image memory budget are shared through
// the fixture. Record clears the whole record, so settings made before it are lost.
class ImageStages : public OutputTest {
 protected:
  PDFColorSpaceRecord gray{}, rgb{}, cmyk{}, indexedRGB{}, indexedGray{};
  // Read as RGB this is four entries of three bytes; read as gray each byte is an entry, so
  // indices 0, 1 and 2 give 10, 20 and 30.
  uint8_t palette[4 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

  void SetUp() override {
    OutputTest::SetUp();
    gray.family = kFamilyDeviceGray;
    gray.components = 1;
    rgb.family = kFamilyDeviceRGB;
    rgb.components = 3;
    cmyk.family = kFamilyDeviceCMYK;
    cmyk.components = 4;
    // The indexed spaces start as copies of their base, so the base must be filled first;
    // components stays that of the base, not the one index per pixel.
    indexedRGB = rgb;
    indexedRGB.flags = kColorSpaceIndexed | kColorSpaceStaysIndexed;
    indexedRGB.hival = 3;
    indexedRGB.palette = palette;
    indexedGray = gray;
    indexedGray.flags = kColorSpaceIndexed | kColorSpaceIndexedGray;
    indexedGray.hival = 2;
    indexedGray.palette = palette;
    Budget("100000");
  }
  void TearDown() override {
    // The stream is closed while its index is still known: FreeImageMemory sets the index to -1,
    // after which ResetImageTempStream would close nothing.
    ResetImageTempStream();
    FreeImageMemory(true);
    OutputTest::TearDown();
  }
  // Drops the state of the previous budget, so no block may be in use. The parameter is set before
  // the stream is opened because the opening reads it, once after each reset.
  void Budget(const std::string& value) {
    ResetImageTempStream();
    FreeImageMemory(true);
    SetWriterParam("ImageMemory", value);
    OpenImageTempStream();
  }
  // comps counts the samples stored for a pixel, which can differ from the components of the
  // colour space: an indexed image stores 1 where RGB has 3.
  static void Record(PDFImageRecord* r, PDFColorSpaceRecord* cs, int32_t width, int32_t rows, int32_t comps,
                     int32_t bits, int32_t planes, int32_t outBits) {
    std::memset(r, 0, sizeof *r);
    r->colorSpace = cs;
    r->components = cs->components;
    SampleLayout& l = r->layouts[0];
    l.samplesPerRow = width;
    l.rows = rows;
    l.components = comps;
    l.bitsPerComponent = bits;
    l.planes = planes;
    // A planar row holds one component, a chunky row all of them, rounded up to whole bytes: one
    // 12-bit RGB pixel is 36 bits, so 5 bytes.
    l.bytesPerRow = int32_t((int64_t(width) * bits * (planes == 1 ? comps : 1) + 7) / 8);
    // The high half counts source samples and the low half target samples, so this is 1:1 and (2
    // << 16) | 1 is 2:1.
    r->xResampling = r->yResampling = 0x10001u;
    r->bits = outBits;
  }
  // Sets the output template as the record set-up does and runs the chain.
  static std::vector<uint8_t> Run(PDFImageRecord* r, const uint8_t* const* planes, int32_t outComps) {
    r->outputWidth = ImageOutputWidth(r, r->layouts[0].samplesPerRow);
    r->outputRows = ImageBandOutputRows(r, r->layouts[0].rows);
    SampleLayout& t = r->outputTemplate;
    t.samplesPerRow = r->outputWidth;
    t.rows = r->outputRows;
    t.components = outComps;
    t.bitsPerComponent = r->bits;
    t.planes = 1;
    t.bytesPerRow = (r->bits * r->outputWidth * outComps + 7) / 8;
    EXPECT_EQ(BuildImageStages(r, planes), 1);
    EXPECT_EQ(RunImageStages(r), 1);
    // layouts[0] is the source and each stage fills the next layout, so the result is at index
    // stageCount.
    SampleLayout& last = r->layouts[r->stageCount];
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(size_t(last.bytesPerRow));
    for (int32_t y = 0; y < last.rows; ++y) {
      // A spilled row lands in buffer, which the next read overwrites, so each row is copied out
      // at once.
      const uint8_t* row = GetSampleBlockRow(last.block, uint32_t(last.bytesPerRow), uint32_t(y), buffer.data());
      out.insert(out.end(), row, row + last.bytesPerRow);
    }
    ReleaseSampleBlock(last.block);
    last.block = nullptr;
    return out;
  }
};

TEST_F(ImageStages, ChainsTable) {
  PDFImageRecord r;
  // 8-bit gray inverted by Decode [1 0]: one depth stage complements the bytes.
  const uint8_t g[] = {0, 100, 255, 7};
  const uint8_t* gp[1] = {g};
  Record(&r, &gray, 2, 2, 1, 8, 1, 8);
  r.flags = kImageInvert;
  EXPECT_EQ(Run(&r, gp, 1), (std::vector<uint8_t>{255, 155, 0, 248}));
  EXPECT_EQ(r.stageCount, 1);
  EXPECT_EQ(r.flags & kImageInvert, kImageInvert) << "restored after the chain";
  // 12-bit RGB: one pixel 0xABC 0x123 0x456 to 8 bits.
  const uint8_t twelve[] = {0xAB, 0xC1, 0x23, 0x45, 0x60};
  const uint8_t* tp[1] = {twelve};
  Record(&r, &rgb, 1, 1, 3, 12, 1, 8);
  EXPECT_EQ(Run(&r, tp, 3), (std::vector<uint8_t>{0xAB, 0x12, 0x45}));
  // Planar CMYK: four planes interleaved.
  const uint8_t c[] = {1, 2}, m[] = {3, 4}, y[] = {5, 6}, k[] = {7, 8};
  const uint8_t* cp[4] = {c, m, y, k};
  Record(&r, &cmyk, 2, 1, 4, 8, 4, 8);
  EXPECT_EQ(Run(&r, cp, 4), (std::vector<uint8_t>{1, 3, 5, 7, 2, 4, 6, 8}));
  // Indexed over RGB keeps its indices at their depth (the last nibble cleared).
  const uint8_t idx[] = {0x31, 0x2F};
  const uint8_t* ip[1] = {idx};
  Record(&r, &indexedRGB, 3, 1, 1, 4, 1, 4);
  EXPECT_EQ(Run(&r, ip, 1), (std::vector<uint8_t>{0x31, 0x20}));
  // Indexed over gray is expanded; an index above hival takes entry hival.
  Record(&r, &indexedGray, 3, 1, 1, 4, 1, 8);
  // The indices are 3, 1 and 2; with hival 2 the 3 is taken as 2, giving 30, 20, 30.
  EXPECT_EQ(Run(&r, ip, 1), (std::vector<uint8_t>{30, 20, 30}));
  EXPECT_EQ(r.components, 1);
  // A Decode array that is neither default nor inverse maps every sample.
  float decode[2] = {0.2f, 0.8f};
  Record(&r, &gray, 4, 1, 1, 8, 1, 8);
  r.decode = decode;
  const uint8_t ramp[] = {0, 255, 128, 64};
  const uint8_t* rp[1] = {ramp};
  // A sample s becomes 51 + 0.6 * s, rounded: 128 gives 127.8 and so 128, 64 gives 89.4 and so 89.
  EXPECT_EQ(Run(&r, rp, 1), (std::vector<uint8_t>{51, 204, 128, 89}));
  EXPECT_EQ(r.decode, decode);
  // 8 bits to 1 with inversion.
  Record(&r, &gray, 4, 1, 1, 8, 1, 1);
  r.flags = kImageInvert;
  // The samples give the bits 0, 1, 1, 0, so 0x60 with the padding; its complement is 0x9F.
  EXPECT_EQ(Run(&r, rp, 1), (std::vector<uint8_t>{0x9F})) << "every bit complemented, the padding too";
}

TEST_F(ImageStages, ResamplingStages) {
  PDFImageRecord r;
  // 4 x 4 gray averaged 2:1 both ways.
  const uint8_t src[] = {10, 30, 50, 70, 30, 50, 70, 90, 100, 100, 0, 0, 100, 100, 0, 0};
  const uint8_t* sp[1] = {src};
  Record(&r, &gray, 4, 4, 1, 8, 1, 8);
  r.xResampling = r.yResampling = (2u << 16) | 1u;
  r.downsampleType = 0;
  EXPECT_EQ(Run(&r, sp, 1), (std::vector<uint8_t>{30, 70, 100, 0}));
  EXPECT_EQ(r.rowCounters[0], 4);
  EXPECT_EQ(r.rowCounters[1], 2);
  ReleaseImageAccumulators(&r);
  // Subsampled: the centre samples (pixel 1 and 3 of rows 1 and 3).
  Record(&r, &gray, 4, 4, 1, 8, 1, 8);
  r.xResampling = r.yResampling = (2u << 16) | 1u;
  r.downsampleType = 1;
  EXPECT_EQ(Run(&r, sp, 1), (std::vector<uint8_t>{50, 90, 100, 0}));
  // Subsampling width 9 to 8 skips pixel 4.
  Record(&r, &gray, 9, 1, 1, 8, 1, 8);
  r.xResampling = (9u << 16) | 8u;
  r.yResampling = (2u << 16) | 1u;
  r.downsampleType = 1;
  EXPECT_EQ(ImageOutputWidth(&r, 9), 8);
  EXPECT_EQ(ImageBandOutputRows(&r, 1), 0) << "the centre of the first target row is source row 1";
  EXPECT_EQ(ImageBandOutputRows(&r, 2), 1);
  // Four full groups of nine give 32 pixels and the one left over is kept, which makes 33.
  EXPECT_EQ(ImageOutputWidth(&r, 37), 33);
}

TEST_F(ImageStages, BudgetZeroGivesTheSameSamples) {
  std::vector<uint8_t> src(16 * 16);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + i / 16);
  const uint8_t* sp[1] = {src.data()};
  std::vector<uint8_t> results[2];
  const char* budgets[2] = {"1000000", "0"};
  for (int b = 0; b < 2; ++b) {
    Budget(budgets[b]);
    PDFImageRecord r;
    Record(&r, &gray, 16, 16, 1, 8, 1, 4);
    r.xResampling = r.yResampling = (3u << 16) | 2u;
    r.flags = kImageInvert;
    results[b] = Run(&r, sp, 1);
    ReleaseImageAccumulators(&r);
    EXPECT_EQ(GetImageMemoryState().spilledBlocks, 0) << "everything released";
  }
  // 16 samples at 3:2 round up to 11 each way, and 11 samples of 4 bits fill 6 bytes.
  EXPECT_EQ(results[0].size(), size_t(11 * 6));
  EXPECT_EQ(results[0], results[1]);
}

TEST_F(ImageStages, JoinedBandsCarryTheAveragingPhase) {
  // Six rows at 1:2 vertically, as one band and as two bands of three.
  std::vector<uint8_t> src(4 * 6);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(20 * (i / 4) + 3 * (i % 4));
  const uint8_t* whole[1] = {src.data()};
  PDFImageRecord one;
  Record(&one, &gray, 4, 6, 1, 8, 1, 8);
  one.xResampling = one.yResampling = (2u << 16) | 1u;
  std::vector<uint8_t> expected = Run(&one, whole, 1);
  ReleaseImageAccumulators(&one);
  ASSERT_EQ(expected.size(), 6u);

  PDFImageRecord a, b;
  Record(&a, &gray, 4, 3, 1, 8, 1, 8);
  a.xResampling = a.yResampling = (2u << 16) | 1u;
  const uint8_t* top[1] = {src.data()};
  a.outputTemplate.samplesPerRow = 2;
  ASSERT_EQ(EnsureImageAccumulators(&a), 1);
  std::vector<uint8_t> first = Run(&a, top, 1);
  EXPECT_EQ(a.outputRows, 2) << "the second row is partial";
  ImageBand band{2, 2, nullptr, nullptr};
  a.bands = a.lastBand = &band;

  Record(&b, &gray, 4, 3, 1, 8, 1, 8);
  b.outputTemplate.samplesPerRow = 2;
  // Must come before b runs: source row 2 is still waiting for row 3. Without the inherited phase
  // b would average row 3 with row 4.
  InheritImagePhase(&b, &a);
  EXPECT_EQ(a.outputRows, 1) << "the partial row is withdrawn";
  EXPECT_EQ(band.rows, 1);
  const uint8_t* bottom[1] = {src.data() + 12};
  std::vector<uint8_t> second = Run(&b, bottom, 1);
  EXPECT_EQ(b.outputRows, 2);
  // Only the first output row of a counts; the source row behind its second one goes into the
  // first row of b.
  std::vector<uint8_t> joined(first.begin(), first.begin() + 2);
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(joined, expected);
  ReleaseImageAccumulators(&b);
  ReleaseImageAccumulators(&a);
}

}  // namespace

namespace {

// Adds nothing to the fixture; the test below gets the same colour spaces, budget and Run under a
// suite name of its own.
class ImageStagesMapped : public ImageStages {};

TEST_F(ImageStagesMapped, SeparationTablesAndMappedResampling) {
  PDFImageRecord r;
  // A Separation converted to its CMYK alternate through the sampled tint transform.
  PDFColorSpaceRecord sep = cmyk;
  sep.flags = kColorSpaceToAlternate;
  // A tint t gives 0.5t, t, 0, 0 for C, M, Y and K, so tint 255 becomes 128, 255, 0, 0.
  sep.tintTransform = ProcFromText("dup 0.5 mul exch 0 0");
  const uint8_t tints[] = {0, 255};
  const uint8_t* tp[1] = {tints};
  Record(&r, &sep, 2, 1, 1, 8, 1, 8);
  EXPECT_EQ(Run(&r, tp, 4), (std::vector<uint8_t>{0, 0, 0, 0, 128, 255, 0, 0}));
  EXPECT_EQ(r.components, 4);
  // Inverted (Decode [1 0]): the table runs from 1 down to 0.
  Record(&r, &sep, 2, 1, 1, 8, 1, 8);
  r.flags = kImageInvert;
  EXPECT_EQ(Run(&r, tp, 4), (std::vector<uint8_t>{128, 255, 0, 0, 0, 0, 0, 0}));
  // Averaging with a Decode array maps each sample before it is summed.
  float decode[2] = {1.0f, 0.0f};
  const uint8_t src[] = {0, 0, 255, 255, 0, 0, 255, 255};
  const uint8_t* sp[1] = {src};
  Record(&r, &gray, 4, 2, 1, 8, 1, 8);
  r.decode = decode;
  r.xResampling = r.yResampling = (2u << 16) | 1u;
  ASSERT_TRUE(ImageNeedsMapping(&r));
  EXPECT_EQ(Run(&r, sp, 1), (std::vector<uint8_t>{255, 0}));
  ReleaseImageAccumulators(&r);
  // Subsampling the same way takes mapped centre samples.
  Record(&r, &gray, 4, 2, 1, 8, 1, 8);
  r.decode = decode;
  r.xResampling = r.yResampling = (2u << 16) | 1u;
  r.downsampleType = 1;
  EXPECT_EQ(Run(&r, sp, 1), (std::vector<uint8_t>{255, 0}));
}

}  // namespace
