// Tests of images through whole jobs: what pdfimages finds for each kind of image, decodable streams, joined and repeated bands, inline images and the memory budget.
#include "pdfout/images/imagepipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pdfout/testing/outputtest.h"
#include "tests/filtertools.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"

namespace {
namespace QUOR_UNITY_ID {

// A 600 x 600 gray picture that changes slowly (photo-like) and its row procedure.
const char kPhoto[] =
    "/W 600 def /H 600 def /row W string def /y 0 def\n"
    "/photo { 0 1 W 1 sub { dup 3 idiv y 2 idiv add 255 and row 3 1 roll put } for /y y 1 add def row } def\n";

// Each string holds 32 bytes, one row of one plane, so a call to each of the four procedures
// supplies one row of pixels. Cyan climbs from 0 to 248 while magenta falls from 255 to 7; yellow
// stays at 128 and black at 0. The true operand tells colorimage that the planes come from
// separate sources.
const char kCMYKPlanes[] =
    "/c 32 string def /m 32 string def /yy 32 string def /k 32 string def\n"
    "0 1 31 { /i exch def c i i 8 mul put m i 255 i 8 mul sub put yy i 128 put k i 0 put } for\n"
    "72 72 translate 100 100 scale 32 32 8 [32 0 0 -32 0 32] { c } { m } { yy } { k } true 4 colorimage\n";

// The tint procedure turns a tint t into 0.5t cyan, t magenta and no yellow or black. The data
// procedure returns a new 64-byte string, which PostScript fills with zeros, so each call gives
// one row of tint 0.
const char kSeparation[] =
    "[/Separation /Spot /DeviceCMYK { dup 0.5 mul exch 0 0 } ] setcolorspace 72 72 translate 100 100 scale\n"
    "<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [64 0 0 -64 0 64]\n"
    "   /DataSource { 64 string } >> image\n";

// This spells the Lab formulas out as a CIEBasedABC space. DecodeABC gives (L + 16) / 116, a / 500
// and b / 200; the matrix forms A + B, A and A - C; DecodeLMN cubes values from 0.206897 up, uses
// the straight line below that, and scales by the white point. One row is 32 x 3 = 96 zero bytes,
// which Decode maps to L 0, a -128, b -128.
const char kLab[] =
    "[/CIEBasedABC << /RangeABC [0 100 -128 127 -128 127] /DecodeABC [{16 add 116 div} bind {500 div} bind {200 div} bind]\n"
    "  /MatrixABC [1 1 1 1 0 0 0 0 -1]\n"
    "  /DecodeLMN [{dup 0.206897 ge {dup dup mul mul} {0.137931 sub 0.128419 mul} ifelse 0.9505 mul} bind\n"
    "              {dup 0.206897 ge {dup dup mul mul} {0.137931 sub 0.128419 mul} ifelse} bind\n"
    "              {dup 0.206897 ge {dup dup mul mul} {0.137931 sub 0.128419 mul} ifelse 1.089 mul} bind]\n"
    "  /WhitePoint [0.9505 1 1.089] >>] setcolorspace 72 72 translate 100 100 scale\n"
    "<< /ImageType 1 /Width 32 /Height 32 /BitsPerComponent 8 /Decode [0 100 -128 127 -128 127]\n"
    "   /ImageMatrix [32 0 0 -32 0 32] /DataSource { 96 string } >> image\n";

// Serves both as a parsed row and as the expected result in the case table. The table fills it by
// position, so reordering the members would shift its values.
struct Listed {
  int32_t width, height;
  // The words are those pdfimages prints, with "-" for a stencil mask, which has no colour space
  // of its own.
  std::string color;
  int32_t comp, bpc;
  // pdfimages prints "image" for data without an image codec, so Flate streams show up under that
  // word beside "jpeg" and "ccitt".
  std::string enc;
};

// The rows of pdfimages -list.
std::vector<Listed> ListImages(const std::string& pdf) {
  std::string out;
  std::vector<Listed> rows;
  // A failing tool yields an empty list, which the callers' row count checks then report.
  if (RunCapture("pdfimages -list " + pdf, &out) != 0) return rows;
  std::istringstream lines(out);
  std::string line;
  // The first two lines are the column titles and the dashed rule.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    int32_t page, num;
    std::string type;
    Listed l;
    // Reading stops at the encoding, so the later columns of the line are ignored. A line that
    // does not parse up to that point is dropped.
    if (f >> page >> num >> type >> l.width >> l.height >> l.color >> l.comp >> l.bpc >> l.enc) rows.push_back(l);
  }
  return rows;
}

// Gives each test its own temporary folder and turns a PostScript job into a PDF that qpdf has
// accepted. The tests then look at the returned file with pdfimages or as bytes.
class ImageJobs : public ::testing::Test {
 protected:
  TempFolder temp;
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies can rely on both tools.
    if (!HaveProgram("pdfimages") || !HaveProgram("qpdf")) GTEST_SKIP() << "pdfimages or qpdf is missing";
  }
  // Adds the closing showpage itself, so jobs passed in leave it out. The result is named after
  // the job: a second run under the same name replaces the first file, whose bytes must be read
  // before then.
  std::string Run(const std::string& name, const std::string& job, const std::string& options = "") {
    std::string out;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After
    // a failure the path is still returned and the caller goes on.
    EXPECT_EQ(RunJobToPDF(temp.path, name, job + "showpage\n", &out, options), 0) << name << ": " << out;
    std::string check;
    const std::string pdf = temp.path + "/" + name + ".pdf";
    EXPECT_EQ(RunCapture("qpdf --check " + pdf, &check), 0) << name << ": " << check;
    return pdf;
  }
};

// Each case draws one image and compares its row in the listing with the expected size, colour
// space, depth and encoding.
TEST_F(ImageJobs, WhatEachImageBecomes) {
  struct Case {
    const char* name;
    std::string job;
    // Handed to the job runner apart from the job text; here just the 1.1 compatibility case uses
    // it.
    std::string options;
    Listed expected;
  };
  // 600 samples over 144 points, which is 2 inches, make 300 dpi.
  const std::string photoAt300 = std::string(kPhoto) + "72 72 translate 144 144 scale W H 8 [W 0 0 H neg 0 H] /photo load image\n";
  const std::string level11 = "<< /CompatibilityLevel 1.1 >> setvaprillerparams\n";
  // 300 bytes hold 600 samples of 4 bits, so the string is one full row and the same row is sent
  // 600 times.
  const std::string gray4At300 =
      "72 72 translate 144 144 scale /g 300 string def 0 1 299 { g exch dup 17 mul 255 and put } for\n"
      "600 600 4 [600 0 0 -600 0 600] { g } image\n";
  // The pair of targets 150 and 151 pins the threshold for reduction: 300 dpi is exactly twice 150
  // and is halved to 300 x 300, but is less than twice 151 and stays at 600 x 600. In the 12-bit
  // case a row takes 48 x 3 x 12 / 8 = 216 bytes.
  const Case cases[] = {
      {"a 1-bit mask", "72 72 translate 100 100 scale 64 64 true [64 0 0 -64 0 64] { (\\252\\125\\252\\125\\252\\125\\252\\125) } imagemask\n",
       "", {64, 64, "-", 1, 1, "image"}},
      {"300 dpi gray averaged to 150",
       "<< /GrayImageResolution 150 /GrayImageDownsampleType /Average >> setvaprillerparams\n" + photoAt300, "",
       {300, 300, "gray", 1, 8, "jpeg"}},
      {"300 dpi gray subsampled to 150",
       "<< /GrayImageResolution 150 /GrayImageDownsampleType /Subsample >> setvaprillerparams\n" + photoAt300, "",
       {300, 300, "gray", 1, 8, "jpeg"}},
      {"a target of 151 keeps 300 dpi", "<< /GrayImageResolution 151 >> setvaprillerparams\n" + photoAt300, "",
       {600, 600, "gray", 1, 8, "jpeg"}},
      {"12-bit RGB is written at 8 bits",
       "72 72 translate 100 100 scale /s 48 3 mul 12 mul 8 idiv string def 0 1 s length 1 sub { s exch dup 5 mul 255 and put } for\n"
       "48 48 12 [48 0 0 -48 0 48] { s } false 3 colorimage\n",
       "", {48, 48, "rgb", 3, 8, "jpeg"}},
      {"planar CMYK", std::string("<< /ConvertCMYKImagesToRGB false >> setvaprillerparams\n") + kCMYKPlanes, "",
       {32, 32, "cmyk", 4, 8, "jpeg"}},
      {"planar CMYK converted to RGB", kCMYKPlanes, "", {32, 32, "rgb", 3, 8, "image"}},
      {"Indexed kept",
       "[/Indexed /DeviceRGB 3 <ff000000ff000000ffffffff>] setcolorspace 72 72 translate 100 100 scale\n"
       "<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 255] /ImageMatrix [64 0 0 -64 0 64]\n"
       "   /DataSource { (\\000\\001\\002\\003\\000\\001\\002\\003) } >> image\n",
       "", {64, 64, "index", 1, 8, "image"}},
      {"Indexed over gray expanded",
       "[/Indexed /DeviceGray 3 <004080ff>] setcolorspace 72 72 translate 100 100 scale\n"
       "<< /ImageType 1 /Width 64 /Height 64 /BitsPerComponent 8 /Decode [0 255] /ImageMatrix [64 0 0 -64 0 64]\n"
       "   /DataSource { (\\000\\001\\002\\003\\000\\001\\002\\003) } >> image\n",
       "", {64, 64, "gray", 1, 8, "jpeg"}},
      {"Separation at 1.2", kSeparation, "", {64, 64, "sep", 1, 8, "jpeg"}},
      {"Separation at 1.1", kSeparation, level11, {64, 64, "sep", 1, 8, "jpeg"}},
      {"a CIE image as Lab", kLab, "", {32, 32, "lab", 3, 8, "image"}},
      {"line art gets Flate",
       "72 72 translate 100 100 scale /a 64 string def 0 1 63 { a exch dup 8 idiv 2 mod 255 mul put } for\n"
       "64 64 8 [64 0 0 -64 0 64] { a } image\n",
       "", {64, 64, "gray", 1, 8, "image"}},
      // A higher depth than the source's only with the class's raise switch, and only when downsampled.
      {"4-bit gray downsampled keeps 4 bits", "<< /GrayImageResolution 150 /GrayImageDepth 8 >> setvaprillerparams\n" + gray4At300,
       "", {300, 300, "gray", 1, 4, "image"}},
      {"4-bit gray downsampled is raised to 8 bits",
       "<< /GrayImageResolution 150 /GrayImageDepth 8 /RaiseGrayImageDepth true >> setvaprillerparams\n" + gray4At300, "",
       {300, 300, "gray", 1, 8, "jpeg"}},
      {"mono gets CCITT",
       "72 72 translate 300 300 scale /a 128 string def 0 1 127 { a exch dup 3 mod 0 eq { 255 } { 0 } ifelse put } for\n"
       "1024 1024 1 [1024 0 0 -1024 0 1024] { a } image\n",
       "", {1024, 1024, "gray", 1, 1, "ccitt"}},
  };
  // Numbers the output files, since the case labels contain spaces and would not do as file names
  // in a shell command.
  int32_t n = 0;
  for (const Case& c : cases) {
    const std::string pdf = Run("case" + std::to_string(n++), c.job, c.options);
    std::vector<Listed> rows = ListImages(pdf);
    // Fatal, because rows[0] is read next; a wrong count therefore ends the test before the
    // remaining cases.
    ASSERT_EQ(rows.size(), 1u) << c.name;
    const Listed& l = rows[0];
    EXPECT_EQ(l.width, c.expected.width) << c.name;
    EXPECT_EQ(l.height, c.expected.height) << c.name;
    EXPECT_EQ(l.color, c.expected.color) << c.name;
    EXPECT_EQ(l.comp, c.expected.comp) << c.name;
    EXPECT_EQ(l.bpc, c.expected.bpc) << c.name;
    EXPECT_EQ(l.enc, c.expected.enc) << c.name;
  }
}

// The JPEG of a DCT image restarts at every MCU row: the interval is the
// row's MCUs, 16 pixels wide with the 2 x 2 sampling of the finer qualities
// and 8 with 1 x 1. djpeg decodes the extracted file whole and without a
// warning.
TEST_F(ImageJobs, DCTImagesRestartAtEveryMCURow) {
  if (!HaveProgram("djpeg")) GTEST_SKIP() << "djpeg is missing";
  const struct {
    const char* name;
    const char* dict;
    // A restart marker stands between MCU rows and not after the last one, so the count is one
    // less than the rows: 40 pixels make 3 rows of 16 with 2 markers, or 5 rows of 8 with 4.
    int32_t interval, restarts;  // 100 x 40 pixels: 7 or 13 MCUs a row, 3 or 5 rows
  } cases[] = {
      {"2 x 2 sampling", "<< /QFactor 0.5 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>", 7, 2},
      {"1 x 1 sampling", "<< /QFactor 0.25 /HSamples [1 1 1 1] /VSamples [1 1 1 1] >>", 13, 4},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "restart" + std::to_string(n++);
    // Automatic filter choice is switched off so that DCT and the sampling factors of the case
    // apply. The string's 300 bytes are one row of 100 RGB pixels, repeated for the 40 rows.
    const std::string pdf =
        Run(name, std::string("<< /EncodeColorImages true /AutoFilterColorImages false /ColorImageFilter /DCTEncode "
                              "/ColorImageDict ") +
                      c.dict +
                      " >> setvaprillerparams\n"
                      "/s 300 string def 0 1 299 { s exch dup 7 mul 255 and put } for\n"
                      "72 72 translate 100 40 scale 100 40 8 [100 0 0 -40 0 40] { s } false 3 colorimage\n");
    std::vector<Listed> rows = ListImages(pdf);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].enc, "jpeg");
    std::string out;
    // With -j the JPEG stream is copied out as it stands, so its markers can be examined; the
    // first image gets the suffix -000.
    ASSERT_EQ(RunCapture("pdfimages -j " + pdf + " " + temp.path + "/" + name, &out), 0) << out;
    const std::string jpeg = ReadFileBytes(temp.path + "/" + name + "-000.jpg");
    // FF DD is the DRI marker. Two bytes of segment length follow it, then the interval as two
    // bytes.
    const size_t dri = jpeg.find("\xff\xdd");
    ASSERT_NE(dri, std::string::npos) << "no restart interval";
    ASSERT_LT(dri + 6, jpeg.size());
    // The length counts its own two bytes and the two of the interval, hence 4. The explicit size
    // of 2 is needed because the literal starts with a NUL.
    EXPECT_EQ(jpeg.substr(dri + 2, 2), std::string("\x00\x04", 2));
    // The interval is stored high byte first, so 00 0D reads as 13. The casts keep bytes above 127
    // from turning negative where char is signed.
    EXPECT_EQ((uint8_t(jpeg[dri + 4]) << 8) | uint8_t(jpeg[dri + 5]), c.interval);
    int32_t restarts = 0;
    // Counting starts at the SOS marker, FF DA. In the coded data that follows, a data byte FF is
    // stuffed with 00, so FF followed by D0 to D7 can be nothing but a restart marker; the mask F8
    // accepts just those eight values.
    for (size_t i = jpeg.find("\xff\xda"); i + 1 < jpeg.size(); ++i)
      if (uint8_t(jpeg[i]) == 0xff && (uint8_t(jpeg[i + 1]) & 0xf8) == 0xd0) {
        // Restart markers are numbered 0 to 7 in turn, so a lost or repeated one breaks the
        // sequence even if the total happens to fit.
        EXPECT_EQ(uint8_t(jpeg[i + 1]) - 0xd0, restarts % 8);
        ++restarts;
      }
    EXPECT_EQ(restarts, c.restarts);
    const std::string pnm = temp.path + "/" + name + ".pnm";
    // djpeg's warnings go to stderr, which is joined to the captured output so that the next check
    // can require it to be empty.
    ASSERT_EQ(RunCapture("djpeg -pnm -outfile " + pnm + " " + temp.path + "/" + name + "-000.jpg 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "") << "djpeg warned";
    EXPECT_EQ(ReadFileBytes(pnm).substr(0, 10), "P6\n100 40\n");
  }
}

// Pulls the compressed streams out unchanged and gives them to independent decoders, which shows
// that the filter parameters agree with the data.
TEST_F(ImageJobs, ExtractedStreamsDecode) {
  // The photo and the 1-bit image are drawn in the same 2-inch square, in that order, so they are
  // extracted as x-000 and x-001.
  const std::string pdf = Run("streams",
                              std::string(kPhoto) +
                                  "72 72 translate 144 144 scale W H 8 [W 0 0 H neg 0 H] /photo load image\n"
                                  "/a 128 string def 0 1 127 { a exch dup 3 mod 0 eq { 255 } { 0 } ifelse put } for\n"
                                  "1024 1024 1 [1024 0 0 -1024 0 1024] { a } image\n");
  std::string out;
  ASSERT_EQ(RunCapture("pdfimages -j -ccitt " + pdf + " " + temp.path + "/x", &out), 0) << out;
  if (HaveProgram("djpeg")) {
    EXPECT_EQ(RunCapture("djpeg -pnm -outfile " + temp.path + "/x.pnm " + temp.path + "/x-000.jpg", &out), 0) << out;
    // P5 is binary gray. The job sets no resolution, and the 600 x 600 photo comes out as 144 x
    // 144, which is 72 dpi over 2 inches.
    EXPECT_EQ(ReadFileBytes(temp.path + "/x.pnm").substr(0, 11), "P5\n144 144\n");
  }
  if (HaveProgram("fax2tiff")) {
    // pdfimages writes the CCITT parameters beside the stream.
    std::string params = ReadFileBytes(temp.path + "/x-001.params");
    while (!params.empty() && (params.back() == '\n' || params.back() == '\r')) params.pop_back();
    // The text becomes part of the fax2tiff command line, which is why its trailing line breaks
    // were removed: one of them would end the command early.
    ASSERT_FALSE(params.empty());
    EXPECT_EQ(RunCapture("fax2tiff " + params + " -o " + temp.path + "/x.tif " + temp.path + "/x-001.ccitt", &out), 0)
        << params << out;
    if (HaveProgram("tiffinfo")) {
      RunCapture("tiffinfo " + temp.path + "/x.tif", &out);
      // The length is matched by its leading digits alone, so a decoder result of 1020 to 1029
      // rows passes, while the width must be exactly 1024.
      EXPECT_NE(out.find("Image Width: 1024 Image Length: 102"), std::string::npos) << out;
    }
  }
}

// Covers three outcomes that depend on size and placement: adjoining bands become one image, a
// second drawing at the same place adds no image, and a small image goes into the page content.
TEST_F(ImageJobs, BandsJoinRepeatsAreWrittenOnceSmallImagesAreInline) {
  // Four bands of 16 rows, each drawn just below the one before.
  std::string job = std::string(kPhoto) +
                    "/band { gsave 72 exch 72 mul 700 exch sub translate 600 96 scale 600 16 8 [600 0 0 -16 0 16] "
                    "/photo load image grestore } def\n"
                    "0 band 1.3333333 band 2.6666667 band 4 band\n";
  // The number before "band" is a multiple of 72 points: 1.3333333 x 72 is 96, the height of one
  // band, so each top edge meets the bottom edge above it to within rounding.
  std::vector<Listed> rows = ListImages(Run("bands", job));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].height, 64) << "one image, its rows the sum of the bands'";
  EXPECT_EQ(rows[0].width, 600);

  // grestore brings back the matrix but not y, so the second drawing continues the ramp with rows
  // 40 to 79. The two images agree in place and size, not in their samples.
  const std::string twice = std::string(kPhoto) +
                            "2 { gsave 72 72 translate 144 144 scale W 40 8 [W 0 0 -40 0 40] /photo load image grestore } repeat\n";
  const std::string pdf = Run("twice", twice);
  EXPECT_EQ(ListImages(pdf).size(), 1u) << "drawn twice at one place, written once";
  EXPECT_EQ(CountOf(UncompressedPDF(pdf), "/Subtype /Image"), 1);

  // 1000 bytes of samples: inline.
  const std::string small = Run("small", "72 72 translate 100 100 scale 40 25 8 [40 0 0 -25 0 25] { 40 string } image\n");
  // The search runs over the whole expanded file, so the counts hold only while no other text in
  // it contains these letters. /W and /H are the short keys of inline images; the dictionary of an
  // XObject would say /Width and /Height.
  std::string text = UncompressedPDF(small);
  EXPECT_EQ(CountOf(text, "BI"), 1);
  EXPECT_EQ(CountOf(text, "/W 40"), 1);
  EXPECT_EQ(CountOf(text, "/H 25"), 1);
  EXPECT_EQ(CountOf(text, "EI"), 1);
  EXPECT_EQ(CountOf(text, "/Subtype /Image"), 0);
}

// The memory budget may change how the samples are stored on the way, but not a byte of the
// result.
TEST_F(ImageJobs, ABudgetOfZeroGivesTheSameFile) {
  std::string job = std::string(kPhoto) + "72 72 translate 144 144 scale W H 8 [W 0 0 H neg 0 H] /photo load image\n" +
                    kCMYKPlanes;
  // One job name for both runs, so that only the budget differs.
  const std::string ba = ReadFileBytes(Run("job", "<< /ImageMemory 10000000 >> setvaprillerparams\n" + job));
  // This run overwrites job.pdf, whose earlier contents are already held in ba.
  const std::string bb = ReadFileBytes(Run("job", "<< /ImageMemory 0 >> setvaprillerparams\n" + job));
  // Guards the comparison: two missing or empty files would also be equal.
  ASSERT_GT(ba.size(), 1000u);
  EXPECT_TRUE(ba == bb) << "the same bytes whatever the budget";
}

// The samples of the one image of a PDF, written by pdfimages as a binary
// PPM: width, height and the RGB bytes (empty when it failed).
struct Picture {
  int32_t width = 0, height = 0;
  // Rows from the top, three bytes a pixel, without padding.
  std::string rgb;
  // Returns the red byte alone, which is enough for a picture whose three components are equal.
  // The position is not checked, so x and y must lie inside the picture.
  uint8_t At(int32_t x, int32_t y) const { return uint8_t(rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]); }
};

// Without -j pdfimages decodes the image and writes prefix-000.ppm, so the result is in plain
// samples whatever filter the PDF uses.
Picture ExtractPicture(const std::string& pdf, const std::string& prefix) {
  Picture p;
  std::string out;
  if (RunCapture("pdfimages " + pdf + " " + prefix, &out) != 0) return p;
  const std::string ppm = ReadFileBytes(prefix + "-000.ppm");
  std::istringstream head(ppm);
  std::string magic;
  int32_t maxValue = 0;
  // Returns a new Picture rather than p, whose width and height may already have been set when a
  // later field fails.
  if (!(head >> magic >> p.width >> p.height >> maxValue) || magic != "P6" || maxValue != 255) return Picture{};
  // The stream stands just after the maximum value, and exactly one whitespace byte separates it
  // from the samples. Skipping more would lose samples that happen to look like spaces.
  const size_t data = size_t(head.tellg()) + 1;
  // An exact size match guarantees that At stays inside the string for positions within width and
  // height.
  if (ppm.size() != data + size_t(p.width) * size_t(p.height) * 3) return Picture{};
  p.rgb = ppm.substr(data);
  return p;
}

// A tall image comes from the interpreter a few rows at a time (rows of
// 12000 bytes); at 720 dpi reduced to 100 every band ends inside an output
// row, which the next band completes. The image written is the one the
// whole picture gives: averaged rows are the area-weighted means of their
// source rows (the last one of what it covers), subsampled rows the centre
// source row, and neither depends on the memory budget.
TEST_F(ImageJobs, ATallImageInBandsOfAFewRowsIsReducedAsAWhole) {
  if (!HaveProgram("pdfimages")) GTEST_SKIP() << "pdfimages is missing";
  const int32_t kRows = 700;
  // Must stay the same formula as in the PostScript procedure below. The step of 37 makes
  // neighbouring rows clearly different, so a row taken or weighted wrongly shows up: rows 0, 1
  // and 7 are 0, 37 and 3.
  auto value = [](int32_t y) { return (y * 37) % 256; };
  // 4000 pixels over 400 points and 700 rows over 70 points both give 720 dpi. All 12000 bytes of
  // a row have one value, so only the vertical reduction affects the result.
  const std::string image =
      "/row 12000 string def /y 0 def\n"
      "/next { /v y 37 mul 256 mod def 0 1 11999 { row exch v put } for /y y 1 add def row } def\n"
      "36 36 translate 400 70 scale 4000 700 8 [4000 0 0 -700 0 700] /next load false 3 colorimage\n";
  struct Case {
    const char* name;
    const char* params;
  };
  // The order matters: the code below takes the first two cases as averaged and the last two as
  // subsampled, and compares the files within each pair.
  const Case cases[] = {
      {"average", "/ColorImageDownsampleType /Average"},
      {"average, nothing in memory", "/ColorImageDownsampleType /Average /ImageMemory 0"},
      {"subsample", "/ColorImageDownsampleType /Subsample"},
      {"subsample, nothing in memory", "/ColorImageDownsampleType /Subsample /ImageMemory 0"},
  };
  std::string bytes[4];
  for (int32_t n = 0; n < 4; ++n) {
    const Case& c = cases[n];
    const std::string name = "tall" + std::to_string(n);
    // Encoding is off so that the samples can be compared with computed values without JPEG loss.
    const std::string pdf = Run(name, std::string("<< /ColorImageResolution 100 /EncodeColorImages false ") +
                                          c.params + " >> setvaprillerparams\n" + image);
    bytes[n] = ReadFileBytes(pdf);
    Picture p = ExtractPicture(pdf, temp.path + "/" + name);
    // Averaging gives (4000 x 100 - 1) div 720 + 1 = 556 columns. Subsampling gives the same: the
    // centre of column 555 is at 1111 x 3.6 = 3999.6, still inside. For rows the two differ, as
    // the centre of row 97 falls at 195 x 3.6 = 702, beyond the 700 there are.
    ASSERT_EQ(p.width, 556) << c.name;
    // Averaged: (700 x 100 - 1) div 720 + 1 rows; subsampled: the rows whose centre row is inside.
    ASSERT_EQ(p.height, n < 2 ? 98 : 97) << c.name;
    for (int32_t k = 0; k < p.height; ++k) {
      double expected;
      if (n < 2) {
        // Source rows are 100 units high, target rows 720.
        double sum = 0, area = 0;
        for (int32_t y = 0; y < kRows; ++y) {
          // The overlap of source row y with target row k. Target row 0 covers 0 to 720: source
          // rows 0 to 6 whole and 20 units of row 7, so its mean is (100 x 777 + 20 x 3) / 720 =
          // 108.
          const double lo = std::max(double(y) * 100, double(k) * 720), hi = std::min(double(y + 1) * 100, double(k + 1) * 720);
          if (hi > lo) {
            sum += value(y) * (hi - lo);
            area += hi - lo;
          }
        }
        // Divides by the area actually covered. The last target row starts at 69840 and the source
        // ends at 70000, so its divisor is 160, not 720.
        expected = sum / area;
      } else {
        // Whole-number division picks the source row containing the centre: row 3 for k = 0, row
        // 10 for k = 1 and row 694 for k = 96.
        expected = value((2 * k + 1) * 720 / 200);
      }
      // Both edges and the middle; any column must show the same value, since the source rows are
      // uniform.
      for (int32_t x : {0, 1, 277, 554, 555}) {
        // The tolerance leaves room for rounding in the averages. Subsampling copies a source row,
        // so there the match must be exact.
        if (n < 2) EXPECT_NEAR(p.At(x, k), expected, 2.0) << c.name << " row " << k << " column " << x;
        else EXPECT_EQ(p.At(x, k), expected) << c.name << " row " << k << " column " << x;
      }
    }
  }
  EXPECT_TRUE(bytes[0] == bytes[1]) << "averaged: the same bytes whatever the budget";
  EXPECT_TRUE(bytes[2] == bytes[3]) << "subsampled: the same bytes whatever the budget";
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// The sample EPS images (sent with a page of their bounding box) render
// alike in poppler and mupdf, with the image kept as CCITT or JPEG.
TEST(CorpusImages, RenderAlikeInBothRenderers) {
  for (const char* tool : {"pdftoppm", "mutool", "pnmpsnr", "pdfimages"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
  struct Case {
    const char* file;
    int32_t width, height;
    const char* enc;
    double minimumPSNR;  // lumina, dB
    size_t maximumBytes;  // of the whole PDF
  };
  // The width check below requires the samples to be kept as they are: at one pixel a point they
  // are at 72 dpi.
  const Case cases[] = {{"im-mono-fax.eps", 300, 200, "ccitt", 20.0, 4096},
                        {"im-plasma-eps2.eps", 400, 300, "jpeg", 35.0, 40960}};
  TempFolder temp;
  for (const Case& c : cases) {
    const std::string eps = ReadFileBytes(CorpusDir() + "/" + c.file);
    ASSERT_FALSE(eps.empty()) << "tests/corpus/ps has no " << c.file;
    // The page size is set ahead of the EPS text so that the page is exactly the picture and both
    // renderers give images of equal size, which pnmpsnr needs.
    const std::string job = "<< /PageSize [" + std::to_string(c.width) + " " + std::to_string(c.height) +
                            "] >> setpagedevice\n" + eps + "\nshowpage\n";
    const std::string name = std::string(c.file).substr(0, std::string(c.file).find('.'));
    std::string out;
    ASSERT_EQ(RunJobToPDF(temp.path, name, job, &out), 0) << c.file << ": " << out;
    const std::string pdf = temp.path + "/" + name + ".pdf";
    EXPECT_LE(ReadFileBytes(pdf).size(), c.maximumBytes) << c.file;
    std::vector<Listed> rows = ListImages(pdf);
    ASSERT_EQ(rows.size(), 1u) << c.file;
    EXPECT_EQ(rows[0].enc, c.enc) << c.file;
    EXPECT_EQ(rows[0].width, c.width) << c.file;
    // With -singlefile no page number is added to the name, so the output is exactly name-p.pgm.
    ASSERT_EQ(RunCapture("pdftoppm -r 72 -gray -singlefile " + pdf + " " + temp.path + "/" + name + "-p", &out), 0) << out;
    ASSERT_EQ(RunCapture("mutool draw -q -r 72 -c gray -o " + temp.path + "/" + name + "-m.pgm " + pdf, &out), 0) << out;
    ASSERT_EQ(RunCapture("pnmpsnr " + temp.path + "/" + name + "-p.pgm " + temp.path + "/" + name + "-m.pgm", &out), 0)
        << out;
    const size_t at = out.find("lumina");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string value = out.substr(at + 6);
    // For identical images the tool prints words instead of a number; 100 dB stands for that case
    // and lies above both minimums.
    const double psnr = value.find("doesn't differ") != std::string::npos ? 100.0 : std::atof(value.c_str());
    EXPECT_GE(psnr, c.minimumPSNR) << c.file << ": " << out;
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// Indexed reduction on the finished samples, asked for by the job.
TEST(IndexedReduction, FewColoursBecomeIndexed) {
  if (!HaveProgram("pdfimages")) GTEST_SKIP() << "pdfimages is missing";
  struct Case {
    const char* name;
    int32_t width, height;
    const char* row;  // the procedure giving each row
    const char* color;
  };
  // Rows of three colours; of 257 colours (a ramp of red and green).
  const Case cases[] = {
      {"31 pixels are never reduced", 31, 1, "{ s3 }", "rgb"},
      {"32 pixels of 3 colours", 8, 4, "{ s3 }", "index"},
      {"257 colours are not reduced", 257, 1, "{ s257 }", "rgb"},
      {"256 colours are", 256, 1, "{ s257 }", "index"},
  };
  TempFolder temp;
  int32_t n = 0;
  for (const Case& c : cases) {
    // s3 cycles through pure red, green and blue. In s257 pixel i has red i and 255 and green i
    // div 256, so pixels 0 to 255 are distinct and pixel 256, (0, 1, 0), is the 257th colour; an
    // image 256 wide stops just before it. The strings may be longer than a row: the 8 x 4 image
    // takes its 96 bytes from one call.
    const std::string job =
        "<< /ConvertImagesToIndexed true /EncodeColorImages false >> setvaprillerparams\n"
        "/s3 300 3 mul string def 0 3 s3 length 3 sub { dup 3 idiv 3 mod 0 eq { s3 exch 255 put } "
        "{ dup 3 idiv 3 mod 1 eq { s3 exch 1 add 255 put } { s3 exch 2 add 255 put } ifelse } ifelse } for\n"
        "/s257 257 3 mul string def 0 1 256 { /i exch def s257 i 3 mul i 255 and put s257 i 3 mul 1 add i -8 bitshift put } for\n"
        "72 72 translate 100 100 scale " +
        std::to_string(c.width) + " " + std::to_string(c.height) + " 8 [" + std::to_string(c.width) + " 0 0 -" +
        std::to_string(c.height) + " 0 " + std::to_string(c.height) + "] " + c.row + " false 3 colorimage showpage\n";
    const std::string name = "reduce" + std::to_string(n++);
    std::string out;
    ASSERT_EQ(RunJobToPDF(temp.path, name, job, &out), 0) << c.name << ": " << out;
    std::vector<Listed> rows = ListImages(temp.path + "/" + name + ".pdf");
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].color, c.color) << c.name;
    if (std::string(c.color) == "index") {
      // Three colours would fit in 2 bits, but the indexes are written at 8.
      EXPECT_EQ(rows[0].bpc, 8) << c.name;
    }
  }
}

}  // namespace QUOR_UNITY_ID
}  // namespace

namespace {
namespace QUOR_UNITY_ID {

// An inline image never carries DCT: the automatic choice becomes Flate there.
TEST(InlineImages, NeverCarryDCT) {
  if (!HaveProgram("pdftoppm")) GTEST_SKIP() << "pdftoppm is missing";
  TempFolder temp;
  // The value at column x, row y is 2x + y, at most 78 + 39 = 117, so the "255 and" never wraps
  // here. The 1600 bytes of samples are few enough for an inline image.
  const std::string job =
      "/row 40 string def /y 0 def\n"
      "/photo { 0 1 39 { dup 2 mul y add 255 and row 3 1 roll put } for /y y 1 add def row } def\n"
      "72 72 translate 100 100 scale 40 40 8 [40 0 0 -40 0 40] /photo load image showpage\n";
  std::string out;
  // Page compression is turned off so that the inline dictionary can be found as plain text in the
  // file.
  ASSERT_EQ(RunJobToPDF(temp.path, "inline", job, &out, "<< /CompressPages false >> setvaprillerparams\n"), 0) << out;
  const std::string bytes = ReadFileBytes(temp.path + "/inline.pdf");
  EXPECT_NE(bytes.find("BI\r\n/W 40\r\n/H 40\r\n/BPC 8\r\n/CS /DeviceGray\r\n/F /Fl\r\nID "), std::string::npos);
  EXPECT_EQ(bytes.find("DCT"), std::string::npos);
  // The picture is where it was drawn (36 dpi: columns 36 to 86, rows 310 to
  // 360): sample (column 3, row 28) at its left, (35, 28) at its right.
  ASSERT_EQ(RunCapture("pdftoppm -r 36 -gray -singlefile " + temp.path + "/inline.pdf " + temp.path + "/i", &out), 0);
  const std::string pgm = ReadFileBytes(temp.path + "/i.pgm");
  // The maximum value ends the PGM header; the samples begin 4 bytes after this position.
  const size_t data = pgm.find("255\n");
  ASSERT_NE(data, std::string::npos);
  // A page 612 points wide is 306 pixels at 36 dpi, with one byte a pixel and row 0 at the top.
  auto at = [&](int x, int y) { return uint8_t(pgm[data + 4 + size_t(y) * 306 + size_t(x)]); };
  // The image's 50 output pixels carry 40 samples, so column 40 is (40 - 36) x 0.8 = 3.2, sample
  // 3, and row 346 is 36 x 0.8 = 28.8, sample row 28. The expected value is 34, with a margin for
  // the renderer's resampling.
  EXPECT_NEAR(at(40, 346), 3 * 2 + 28, 4);
  EXPECT_NEAR(at(80, 346), 35 * 2 + 28, 4);
  EXPECT_EQ(at(10, 10), 255) << "outside the image";
}

}  // namespace QUOR_UNITY_ID
}  // namespace
