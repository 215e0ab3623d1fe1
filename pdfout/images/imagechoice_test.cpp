// Tests of the downsampling, depth and filter choice against the job's image options.
#include "pdfout/images/imagechoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/stacks.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfnames.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pstext.h"

namespace {

// The default options of the VM image, with the test's changes.
const char kBase[] =
    "/DownsampleGrayImages true /GrayImageResolution 150 /GrayImageDownsampleType /Average "
    "/DownsampleColorImages true /ColorImageResolution 150 /ColorImageDownsampleType /Subsample "
    "/DownsampleMonoImages true /MonoImageResolution 300 /MonoImageDownsampleType /Average "
    "/GrayImageDepth -1 /ColorImageDepth -1 /MonoImageDepth -1 "
    "/EncodeGrayImages true /EncodeColorImages true /EncodeMonoImages true "
    "/AutoFilterGrayImages true /AutoFilterColorImages true "
    "/GrayImageFilter /DCTEncode /ColorImageFilter /DCTEncode /MonoImageFilter /CCITTFaxEncode "
    "/GrayImageDict << /QFactor 0.9 /VSamples [1 1 1 1] >> /ColorImageDict << /VSamples [2 1 1 2] >> "
    "/GrayACSImageDict << /QFactor 0.25 /VSamples [2 1 1 2] >> /ColorACSImageDict << /VSamples [1 1 1 1] >> "
    "/MonoImageDict << /K -1 >> ";

// Checks how image records are reduced, given a depth and compressed, with option dictionaries
// written as PostScript text. A test fills the record with Image, supplies sample bytes, then
// calls Choose with a few options that win over the defaults in kBase. Choose runs the three steps
// in order on the shared record r and returns the name of a raised error, empty when there was
// none. The samples must be in place before Choose, since Band points straight into them. The tone
// verdict is also tested directly on small hand-made arrays.
class ImageChoice : public OutputTest {
 protected:
  PDFImageRecord r;
  PDFColorSpaceRecord gray, rgb, indexed, separation;
  std::vector<uint8_t> samples;
  const uint8_t* planes[4] = {};

  void SetUp() override {
    OutputTest::SetUp();
    std::memset(&r, 0, sizeof r);
    for (PDFColorSpaceRecord* cs : {&gray, &rgb, &indexed, &separation}) std::memset(cs, 0, sizeof *cs);
    gray.family = kFamilyDeviceGray;
    gray.components = 1;
    rgb.family = kFamilyDeviceRGB;
    rgb.components = 3;
    indexed.family = kFamilyDeviceRGB;
    indexed.components = 3;
    indexed.flags = kColorSpaceIndexed | kColorSpaceStaysIndexed;
    separation.family = kFamilyDeviceCMYK;
    separation.components = 4;
    // The flag makes the 4 components count as one in the class and filter choice, so the gray
    // options apply.
    separation.flags = kColorSpaceSeparation;
    // Level 1.2 together with FlateCompression makes Flate the default filter that the tables
    // expect.
    SetWriterParam("CompatibilityLevel", "1.2");
    SetWriterParam("FlateCompression", "true");
  }
  PSObject Params(const std::string& extra) {
    // Pairs are stored from the top of the stack down: the first of two equal keys holds.
    EXPECT_EQ(RunText(("<< " + extra + " " + std::string(kBase) + " >>").c_str()), 0);
    return PopOperand();
  }
  // A width x rows image of the source depth at dpi on the page.
  void Image(PDFColorSpaceRecord* cs, int32_t bits, int32_t width, int32_t rows, float dpi, uint32_t flags = kImageOnPage) {
    r.colorSpace = cs;
    r.flags = flags;
    SampleLayout& l = r.layouts[0];
    l.samplesPerRow = width;
    l.rows = rows;
    l.components = ((flags & kImageMask) || (cs->flags & kColorSpaceSeparation)) ? 1 : cs->components;
    l.bitsPerComponent = bits;
    // Rows are packed and rounded up to whole bytes: 64 samples of 4 bits take 32 bytes, 300
    // samples of 12 bits take 450.
    l.bytesPerRow = int32_t((int64_t(width) * bits * l.components + 7) / 8);
    l.planes = 1;
    r.bits = bits == 12 ? 8 : bits;
    // Together with the matrix below, one sample covers 72 / dpi page units, so ChooseDownsampling
    // arrives at dpi as the source resolution. The rotated and skewed cases replace this matrix
    // after calling Image.
    r.userToPage = {72, 0, 0, 72, 0, 0};
    matrix = {dpi, 0, 0, dpi, 0, 0};
    r.outputWidth = width;
  }
  Matrix matrix{};
  ImageBandSource Band() {
    const SampleLayout& l = r.layouts[0];
    planes[0] = samples.data();
    return ImageBandSource{l.rows, l.bytesPerRow, l.components, true, planes};
  }
  std::string Choose(const std::string& extra) {
    PSObject p = Params(extra);
    return RaisedErrorName([&] {
      // The depth choice reads the resampling words and the filter choice reads the depth, so this
      // order matters. The null record means that nothing is inherited from an earlier image.
      ChooseDownsampling(&r, p, matrix);
      ChooseImageDepth(&r, p);
      ChooseImageFilter(&r, Band(), p, nullptr);
    });
  }
};

TEST_F(ImageChoice, DownsamplingByResolution) {
  struct Case {
    const char* name;
    float dpi;
    const char* extra;
    uint32_t x;  // the x resampling word
  };
  // 0x10001 is the neutral 1:1 word. The target of 151 fails because 2 * 151 = 302 exceeds 300.
  const Case cases[] = {
      {"300 dpi with a target of 150 is halved", 300, "", (300u << 16) | 150u},
      {"a target of 151 is not reached", 300, "/GrayImageResolution 151", 0x10001u},
      {"the switch off", 300, "/DownsampleGrayImages false", 0x10001u},
      {"a null resolution", 300, "/GrayImageResolution null", 0x10001u},
      {"600 dpi to 150", 600, "", (600u << 16) | 150u},
  };
  for (const Case& c : cases) {
    Image(&gray, 8, 300, 300, c.dpi);
    samples.assign(300 * 300, 0);
    ASSERT_EQ(Choose(c.extra), "") << c.name;
    EXPECT_EQ(r.xResampling, c.x) << c.name;
    EXPECT_EQ(r.yResampling, c.x) << c.name;
  }
  // Subsample type; a rotated image is recognised; a skewed one takes the common resolution.
  Image(&rgb, 8, 400, 400, 400);
  // A quarter turn: both angles of the first pair come to 90 degrees, so the resolution stays 400.
  // The translation of 300 plays no part.
  r.userToPage = {0, 72, -72, 0, 300, 0};
  samples.assign(400 * 1200, 0);
  ASSERT_EQ(Choose(""), "");
  EXPECT_EQ(r.xResampling, (400u << 16) | 150u);
  EXPECT_EQ(r.downsampleType, 1);
  Image(&gray, 8, 400, 400, 400);
  // The shear of 36 makes no angle pair agree. One diagonal is stretched most, giving 313 in place
  // of 400 for both directions.
  r.userToPage = {72, 0, 36, 72, 0, 0};
  ASSERT_EQ(Choose(""), "");
  EXPECT_EQ(r.xResampling >> 16, r.yResampling >> 16);
  EXPECT_LT(r.xResampling >> 16, 400u);
  // Off the page, or a band too short to shrink: nothing.
  Image(&gray, 8, 300, 300, 300, 0);
  ASSERT_EQ(Choose(""), "");
  EXPECT_FALSE(ImageIsDownsampled(&r));
  Image(&gray, 8, 1, 300, 300);
  samples.assign(300, 0);
  // (150 * 1 - 1) / 300 + 1 is 1, not less than the single column there is, so the width test
  // refuses.
  ASSERT_EQ(Choose(""), "");
  EXPECT_FALSE(ImageIsDownsampled(&r)) << "one column cannot be halved";
}

TEST_F(ImageChoice, DownsamplingParameterErrors) {
  // The 300 dpi image below matters for the last two cases: the type is looked at only after the
  // resolution test has passed, so at 72 dpi they would raise nothing.
  const struct {
    const char* extra;
    const char* error;
  } cases[] = {
      {"/GrayImageResolution 0", "rangecheck"},
      {"/GrayImageResolution 150.5", "typecheck"},
      {"/DownsampleGrayImages 1", "typecheck"},
      {"/GrayImageDownsampleType /Bicubic", "typecheck"},
      {"/GrayImageDownsampleType (Average)", "typecheck"},
  };
  for (const auto& c : cases) {
    Image(&gray, 8, 300, 300, 300);
    samples.assign(300 * 300, 0);
    EXPECT_EQ(Choose(c.extra), c.error) << c.extra;
  }
  // The three keys must be present.
  Image(&gray, 8, 300, 300, 300);
  // The dictionary is built without Params, which would add the missing type key from kBase.
  ASSERT_EQ(RunText("<< /DownsampleGrayImages true /GrayImageResolution 150 >>"), 0);
  PSObject missing = PopOperand();
  EXPECT_EQ(RaisedErrorName([&] { ChooseDownsampling(&r, missing, matrix); }), "undefined");
}

TEST_F(ImageChoice, DepthTable) {
  struct Case {
    const char* name;
    int32_t sourceBits;
    float dpi;
    const char* extra;
    int32_t bits;
  };
  // At 72 dpi the image is not reduced to the target of 150, so the raise switch has no effect; at
  // 300 dpi it is halved and 4 bits may become 8.
  const Case cases[] = {
      {"-1 keeps the source depth", 8, 72, "", 8},
      {"a lower depth is taken", 8, 72, "/GrayImageDepth 4", 4},
      {"12-bit sources start at 8", 12, 72, "/GrayImageDepth 2", 2},
      {"a higher depth needs the raise switch", 4, 72, "/GrayImageDepth 8", 4},
      {"raised only when downsampled", 4, 72, "/GrayImageDepth 8 /RaiseGrayImageDepth true", 4},
      {"raised and downsampled", 4, 300, "/GrayImageDepth 8 /RaiseGrayImageDepth true", 8},
      {"a real changes nothing", 8, 72, "/GrayImageDepth 4.0", 8},
      {"3 is no depth", 8, 72, "/GrayImageDepth 3", 8},
  };
  for (const Case& c : cases) {
    Image(&gray, c.sourceBits, 300, 300, c.dpi);
    samples.assign(300 * 450, 0);
    ASSERT_EQ(Choose(c.extra), "") << c.name;
    EXPECT_EQ(r.bits, c.bits) << c.name;
  }
  Image(&gray, 8, 300, 300, 72);
  EXPECT_EQ(Choose("/GrayImageDepth (4)"), "typecheck");
  // A mask keeps its depth; an Indexed space that stays Indexed keeps its own.
  Image(&gray, 1, 64, 64, 72, kImageOnPage | kImageMask);
  samples.assign(8 * 64, 0);
  ASSERT_EQ(Choose("/MonoImageDepth 8"), "");
  EXPECT_EQ(r.bits, 1);
}

// Rows of a smooth gradient with a little texture, and rows of hard-edged line art.
std::vector<uint8_t> Photo(int32_t width, int32_t rows, int32_t components) {
  // In the sizes used here no value wraps past 255, and neighbours of one component differ by 1 or
  // 4, far under the limit of 51 for the mean difference.
  std::vector<uint8_t> v(size_t(width * rows * components));
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t c = 0; c < components; ++c)
        v[size_t((y * width + x) * components + c)] = uint8_t((x * 2 + y + c * 30 + ((x * 7 + y * 3) % 5)) & 255);
  return v;
}
// A checkerboard of 4 by 4 squares. Equal neighbours are not counted, so each counted difference
// is 255 and the mean is far over the limit.
std::vector<uint8_t> LineArt(int32_t width, int32_t rows, int32_t components) {
  std::vector<uint8_t> v(size_t(width * rows * components), 255);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x)
      if ((x / 4 + y / 4) % 2) for (int32_t c = 0; c < components; ++c) v[size_t((y * width + x) * components + c)] = 0;
  return v;
}

TEST_F(ImageChoice, FilterTable) {
  struct Case {
    const char* name;
    PDFColorSpaceRecord* cs;
    int32_t bits, width, rows;
    bool photo;
    const char* extra;
    int32_t encoding;
    bool automatic;
  };
  const int32_t kDCT = pdfname::DCTEncode, kFlate = pdfname::FlateEncode, kCCITT = pdfname::CCITTFaxEncode;
  // The 32 by 32 gray band has exactly the 1024 bytes the automatic DCT choice asks for; 30 by 20
  // has 600. Without the gray dictionary DCT gives way to the default filter, while CCITT without
  // one leaves the image uncompressed.
  const Case cases[] = {
      {"photo-like gray of 1024 bytes", &gray, 8, 32, 32, true, "", kDCT, true},
      {"line art gray", &gray, 8, 32, 32, false, "", kFlate, true},
      {"a 600-byte band never gets DCT", &gray, 8, 30, 20, true, "", kFlate, true},
      {"photo-like colour", &rgb, 8, 32, 32, true, "", kDCT, true},
      {"auto off: the class's DCT with its dictionary", &gray, 8, 32, 32, false, "/AutoFilterGrayImages false", kDCT, false},
      {"auto off, DCT without a dictionary", &gray, 8, 32, 32, false, "/AutoFilterGrayImages false /GrayImageDict 5", kFlate, false},
      {"4-bit gray never gets DCT", &gray, 4, 64, 64, true, "", kFlate, false},
      {"DCT asked for 4-bit colour falls back", &rgb, 4, 64, 64, true, "/AutoFilterColorImages false", kFlate, false},
      {"colour encoding off", &rgb, 8, 32, 32, true, "/EncodeColorImages false", -1, false},
      {"mono CCITT", &gray, 1, 64, 64, false, "", kCCITT, false},
      {"mono CCITT without a dictionary is not compressed", &gray, 1, 64, 64, false, "/MonoImageDict null", -1, false},
      {"mono run length", &gray, 1, 64, 64, false, "/MonoImageFilter /RunLengthEncode", pdfname::RunLengthEncode, false},
      {"mono other filter", &gray, 1, 64, 64, false, "/MonoImageFilter /FlateEncode", kFlate, false},
      {"Indexed kept", &indexed, 8, 64, 64, true, "", kFlate, false},
      {"Separation by function is one component", &separation, 8, 32, 32, true, "", kDCT, true},
  };
  for (const Case& c : cases) {
    // 72 dpi keeps downsampling out of the way, so the tone verdict rests on the samples alone.
    Image(c.cs, c.bits, c.width, c.rows, 72);
    int32_t comps = r.layouts[0].components;
    samples = c.photo ? Photo(c.width, c.rows, comps) : LineArt(c.width, c.rows, comps);
    // The generators write one byte per sample; here the buffer is cut to the packed size, as the
    // content plays no part in the cases below 8 bits.
    if (c.bits != 8) samples.resize(size_t(r.layouts[0].bytesPerRow * c.rows), 0x5A);
    ASSERT_EQ(Choose(c.extra), "") << c.name;
    EXPECT_EQ(r.encoding, c.encoding) << c.name;
    EXPECT_EQ((r.flags & kImageAutoFilter) != 0, c.automatic) << c.name;
  }
  // At 1.1 the default filter is LZW even when FlateCompression is true.
  SetWriterParam("CompatibilityLevel", "1.1");
  Image(&gray, 4, 64, 64, 72);
  samples.assign(32 * 64, 0);
  ASSERT_EQ(Choose(""), "");
  EXPECT_EQ(r.encoding, pdfname::LZWEncode);
}

TEST_F(ImageChoice, FilterParametersAndNames) {
  // 33 * 40 = 1320 bytes pass the 1024 limit, so the photo gets DCT with GrayACSImageDict.
  Image(&gray, 8, 33, 40, 72);
  samples = Photo(33, 40, 1);
  ASSERT_EQ(Choose(""), "");
  ASSERT_EQ(r.encoding, pdfname::DCTEncode);
  EXPECT_EQ(r.dct16Rows, 1) << "GrayACSImageDict's VSamples start with 2";
  // (33 + 15) / 16 = 3 blocks of 16 columns.
  EXPECT_EQ(r.dctBlockColumns, 3);
  EXPECT_FLOAT_EQ(r.dctQFactor, 0.25f);
  Image(&gray, 8, 33, 40, 72);
  ASSERT_EQ(Choose("/AutoFilterGrayImages false"), "");
  EXPECT_EQ(r.dct16Rows, 0);
  // The VSamples of GrayImageDict start with 1, so the blocks have 8 columns: (33 + 7) / 8 = 5.
  EXPECT_EQ(r.dctBlockColumns, 5);
  EXPECT_FLOAT_EQ(r.dctQFactor, 0.9f);
  Image(&gray, 8, 33, 40, 72);
  // An empty VSamples fails the length test; in the next case the key is missing altogether.
  EXPECT_EQ(Choose("/AutoFilterGrayImages false /GrayImageDict << /VSamples [] >>"), "typecheck");
  Image(&gray, 8, 33, 40, 72);
  EXPECT_EQ(Choose("/AutoFilterGrayImages false /GrayImageDict << /QFactor 1 >>"), "typecheck");
  Image(&gray, 1, 64, 64, 72);
  samples.assign(8 * 64, 0);
  ASSERT_EQ(Choose("/MonoImageDict << /K 4 >>"), "");
  EXPECT_EQ(r.ccittK, 4);
  ASSERT_EQ(Choose("/MonoImageDict << /K 4.5 >>"), "");
  // A real K is passed over without an error, and the -1 shows that the 4 of the run before was
  // reset.
  EXPECT_EQ(r.ccittK, -1);
  EXPECT_EQ(Choose("/MonoImageFilter (CCITTFaxEncode)"), "typecheck");

  // This flag is global, so it is restored at the end. The checks in between are EXPECTs, which do
  // not leave the test early as a failed ASSERT would.
  const bool saved = g_pdfFileParams.ascii85;
  g_pdfFileParams.ascii85 = true;
  r.encoding = pdfname::FlateEncode;
  SetImageFilterNames(&r);
  EXPECT_EQ(r.filterCount, 2);
  EXPECT_STREQ(r.filterNames[0], "ASCII85Decode");
  EXPECT_STREQ(r.filterNames[1], "FlateDecode");
  r.encoding = -1;
  SetImageFilterNames(&r);
  EXPECT_EQ(r.filterCount, 1);
  g_pdfFileParams.ascii85 = false;
  SetImageFilterNames(&r);
  EXPECT_EQ(r.filterCount, 0);
  r.encoding = pdfname::CCITTFaxEncode;
  SetImageFilterNames(&r);
  EXPECT_EQ(r.filterCount, 1);
  EXPECT_STREQ(r.filterNames[0], "CCITTFaxDecode");
  g_pdfFileParams.ascii85 = saved;
}

TEST(ContinuousTone, Verdicts) {
  std::vector<uint8_t> flat(64, 77), gradient(64), art(64);
  // The gradient differs by 3 along a row and by 24 between rows, a mean of 13.5. In the other
  // array the differences that count are 255.
  for (int i = 0; i < 64; ++i) {
    gradient[size_t(i)] = uint8_t(i * 3);
    art[size_t(i)] = (i / 2) % 2 ? 255 : 0;
  }
  const uint8_t* f[1] = {flat.data()};
  const uint8_t* g[1] = {gradient.data()};
  const uint8_t* a[1] = {art.data()};
  EXPECT_EQ(LooksContinuousTone(8, 8, 1, true, f), 1) << "no differences at all";
  EXPECT_EQ(LooksContinuousTone(8, 8, 1, true, g), 1);
  EXPECT_EQ(LooksContinuousTone(8, 8, 1, true, a), 0);
  // Three planes: two continuous-tone components are enough.
  const uint8_t* mixed[3] = {gradient.data(), art.data(), flat.data()};
  EXPECT_EQ(LooksContinuousTone(8, 8, 3, false, mixed), 1);
  // One continuous plane of three is not enough.
  const uint8_t* mostlyArt[3] = {gradient.data(), art.data(), art.data()};
  EXPECT_EQ(LooksContinuousTone(8, 8, 3, false, mostlyArt), 0);
}

}  // namespace
