// Every kind of page image a scanner or a user's tool writes, read through
// the image input and compared pixel for pixel with what it must read as;
// misnamed files read by their content; what is no page image refused as
// what it is; the JPEG plug-in present, missing and of another ABI.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recognizer/framework/messageargs.h"
#include "recognizer/image/imagetests.h"

namespace {

class ImageKindsTest : public PageImageTest {
 protected:
  // The table is made once for the program; each case reads a copy of its own.
  static void SetUpTestSuite() {
    table_ = new TempFolder;
    tableMade_ = PictureScript::Run({"kinds", table_->path});
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  void SetUp() override {
    PageImageTest::SetUp();
    for (const char* plugin : {"png", "jpeg"})
      ASSERT_TRUE(Sh("cp " + Quote(BuildDir() + "/plugins/" + plugin + ".8bi") + " " +
                     Quote(At(std::string("plugins/") + plugin + ".8bi"))));
    ASSERT_EQ(StartImageInput(), kStatusOk);
    ASSERT_EQ(tableMade_, "");
    std::error_code error;
    std::filesystem::copy(table_->path, At("kinds"), std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
  }
  std::string Kind(const std::string& name) const { return At("kinds/" + name); }
  Status Open(const std::string& name, int16_t page = 0) {
    kwInputImageRequest r = Request(Kind(name), page);
    Status s = OpenInputImage(r);
    last_ = r.bitmap;
    return s;
  }
  // The stored grey value of each pixel (4- and 8-bit pages, 0 as black).
  static std::vector<uint8_t> GreyValuesOf(BitmapHandle h) {
    std::vector<uint8_t> out;
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return out;
    int32_t width = info.rect.right - info.rect.left;
    for (int32_t y = info.rect.top; y < info.rect.bottom; ++y) {
      const uint8_t* row = BGetWindowRow(h, y);
      if (!row) break;
      for (int32_t x = 0; x < width; ++x)
        out.push_back(info.depth == 4 ? static_cast<uint8_t>(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4) : row[x]);
    }
    BUnlock(h);
    return out;
  }
  BitmapHandle last_ = 0;
  static inline TempFolder* table_ = nullptr;
  static inline std::string tableMade_;
};

// Each kind with the depth it reads at and how far it may be from its
// reference: 0 for every lossless kind; a JPEG against libjpeg's own
// decoding of the file as PIL gives it; CMYK by 1 for the rounding of the
// ink product. Grey pages of every file kind are judged by their stored
// values (their palette is the kit's ramp), the others by their colours.
TEST_F(ImageKindsTest, EveryKindReadsAsItsReference) {
  struct Case {
    const char* name;
    int depth;
    bool values;
    int tolerance;
    int16_t page;
  } cases[] = {
      // TIFF, bilevel: every compression, strips and tiles, both polarities.
      {"tif-bits-none.tif", 1, false, 0, 0},
      {"tif-bits-lzw.tif", 1, false, 0, 0},
      {"tif-bits-zip.tif", 1, false, 0, 0},
      {"tif-bits-packbits.tif", 1, false, 0, 0},
      {"tif-bits-g3.tif", 1, false, 0, 0},
      {"tif-bits-g3-2d.tif", 1, false, 0, 0},
      {"tif-bits-g4.tif", 1, false, 0, 0},
      {"tif-bits-tiles.tif", 1, false, 0, 0},
      {"tif-bits-tiles-g4.tif", 1, false, 0, 0},
      {"tif-bits-strips1.tif", 1, false, 0, 0},
      {"tif-bits-miniswhite.tif", 1, false, 0, 0},
      {"tif-bits-minisblack.tif", 1, false, 0, 0},
      // TIFF, grey: compressions, tiles, polarity, 2, 4 and 16 bits, alpha.
      {"tif-grey-none.tif", 8, true, 0, 0},
      {"tif-grey-lzw.tif", 8, true, 0, 0},
      {"tif-grey-zip.tif", 8, true, 0, 0},
      {"tif-grey-packbits.tif", 8, true, 0, 0},
      {"tif-grey-tiles.tif", 8, true, 0, 0},
      {"tif-grey-jpeg.tif", 8, true, 1, 0},
      {"tif-grey-miniswhite.tif", 8, true, 0, 0},
      {"tif-grey-4bit.tif", 4, true, 0, 0},
      {"tif-grey-2bit.tif", 8, true, 0, 0},
      {"tif-grey-16bit.tif", 8, true, 0, 0},
      {"tif-grey-alpha.tif", 8, false, 1, 0},
      // TIFF, colour: compressions, tiles, planes, JPEG, 16 bits, CMYK, palettes, alpha.
      {"tif-rgb-none.tif", 24, false, 0, 0},
      {"tif-rgb-lzw.tif", 24, false, 0, 0},
      {"tif-rgb-zip.tif", 24, false, 0, 0},
      {"tif-rgb-packbits.tif", 24, false, 0, 0},
      {"tif-rgb-tiles.tif", 24, false, 0, 0},
      {"tif-rgb-separate.tif", 24, false, 0, 0},
      {"tif-rgb-tiles-separate.tif", 24, false, 0, 0},
      {"tif-rgb-jpeg.tif", 24, false, 3, 0},
      {"tif-rgb-jpeg-tiles.tif", 24, false, 3, 0},
      {"tif-rgb-16bit.tif", 24, false, 0, 0},
      {"tif-cmyk.tif", 24, false, 1, 0},
      {"tif-cmyk-lzw.tif", 24, false, 1, 0},
      {"tif-palette-8bit.tif", 8, false, 0, 0},
      {"tif-palette-4bit.tif", 4, false, 0, 0},
      {"tif-palette-1bit.tif", 1, false, 0, 0},
      {"tif-rgb-alpha.tif", 24, false, 1, 0},
      {"tif-pages.tif", 24, false, 0, 1},
      // PNG: every depth and colour type, alpha and transparency on white, interlaced.
      {"png-grey-1bit.png", 1, false, 0, 0},
      {"png-grey-2bit.png", 8, true, 0, 0},
      {"png-grey-4bit.png", 8, true, 0, 0},
      {"png-grey-8bit.png", 8, true, 0, 0},
      {"png-grey-16bit.png", 8, true, 0, 0},
      {"png-palette-1bit.png", 8, false, 0, 0},
      {"png-palette-2bit.png", 8, false, 0, 0},
      {"png-palette-4bit.png", 8, false, 0, 0},
      {"png-palette-8bit.png", 8, false, 0, 0},
      {"png-rgb-8bit.png", 24, false, 0, 0},
      {"png-rgb-16bit.png", 24, false, 0, 0},
      {"png-grey-alpha.png", 8, true, 0, 0},
      {"png-rgb-alpha.png", 24, false, 0, 0},
      {"png-rgb-alpha-16bit.png", 24, false, 0, 0},
      {"png-palette-trns.png", 8, false, 0, 0},
      {"png-grey-trns.png", 8, true, 0, 0},
      {"png-rgb-interlaced.png", 24, false, 0, 0},
      {"png-palette-interlaced.png", 8, false, 0, 0},
      // JPEG: 4:2:0 and 4:4:4 colour, grey, progressive, Adobe CMYK; EXIF resolution, orientation kept.
      {"jpeg-rgb.jpg", 24, false, 2, 0},
      {"jpeg-rgb-444.jpg", 24, false, 2, 0},
      {"jpeg-grey.jpg", 8, true, 0, 0},
      {"jpeg-progressive.jpg", 24, false, 2, 0},
      {"jpeg-cmyk.jpg", 24, false, 1, 0},
      {"jpeg-exif.jpg", 24, false, 2, 0},
      // Misnamed: read by what they are.
      {"misnamed-tiff.png", 1, false, 0, 0},
      {"misnamed-png.tif", 24, false, 0, 0},
      {"misnamed-jpeg.tiff", 8, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(c.name, c.page), kStatusOk) << GetErrorMessageArg(1);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
    EXPECT_EQ(info.depth, c.depth);
    EXPECT_EQ(info.rect.right - info.rect.left, 48);
    EXPECT_EQ(info.rect.bottom - info.rect.top, 32);
    EXPECT_EQ(BGetXRes(last_), 300);
    EXPECT_EQ(BGetYRes(last_), 300);
    if (c.values)
      EXPECT_LE(MaxDifference(GreyValuesOf(last_), FileBytes(Kind(std::string(c.name) + ".values.ref"))), c.tolerance);
    else
      EXPECT_LE(MaxDifference(RGBOf(last_), FileBytes(Kind(std::string(c.name) + ".ref"))), c.tolerance);
    BFree(last_);
  }
  EXPECT_EQ(BGetBitmap(256), nullptr);
}

// The same grey pixels read alike whatever file kind holds them: the grey
// TIFF page and the 8- and 16-bit PNG of that picture give one set of
// stored values and one set of colours, so that the page's binarization
// sees the same page.
TEST_F(ImageKindsTest, SameGreyPixelsReadAlikeInEveryFileKind) {
  ASSERT_EQ(Open("tif-grey-none.tif"), kStatusOk);
  const std::vector<uint8_t> values = GreyValuesOf(last_), colours = RGBOf(last_);
  BFree(last_);
  for (const char* name : {"png-grey-8bit.png", "png-grey-16bit.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Open(name), kStatusOk);
    EXPECT_EQ(GreyValuesOf(last_), values);
    EXPECT_EQ(MaxDifference(RGBOf(last_), colours), 0);
    BFree(last_);
  }
}

// A bilevel page stored as a PNG with a palette of black and white (as
// image tools often write one) is a bitmap, as a 1-bit palette TIFF is: it
// keeps the bilevel road and the bilevel resolution limit (810, not 410 dpi).
TEST_F(ImageKindsTest, BlackAndWhitePalettesReadAsBitmaps) {
  for (const char* name : {"png-palette-bw.png", "png-palette-wb.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Open(name), kStatusOk);
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
    EXPECT_EQ(info.depth, 1);
    EXPECT_EQ(BGetXRes(last_), 600);
    EXPECT_FALSE(BIsBlackZero(last_));
    EXPECT_EQ(MaxDifference(RGBOf(last_), FileBytes(Kind(std::string(name) + ".ref"))), 0);
    BFree(last_);
  }
}

// A JPEG cut short fails (the library would fill the missing rows with
// grey); headers claiming 30000 x 30000 pixels over a small picture's data
// fail without a bitmap (the progressive JPEG's coefficients alone would
// need 5 GB).
TEST_F(ImageKindsTest, DamagedFilesFailWithoutABitmap) {
  struct Case {
    const char* name;
    Status status;
  } cases[] = {{"damaged-cut.jpg", kStatusReadFailed},
               {"damaged-huge-baseline.jpg", kStatusPageTooLarge},
               {"damaged-huge-progressive.jpg", kStatusReadFailed},
               {"damaged-huge.png", kStatusReadFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(c.name), c.status);
    EXPECT_EQ(last_, 0);
  }
  EXPECT_EQ(BGetBitmap(256), nullptr);
}

// Whatever the name says, a file is read by its first bytes: a TIFF named
// .png never reaches the PNG plug-in. Pages are counted by content too.
TEST_F(ImageKindsTest, MisnamedFilesCountAndReadByContent) {
  EXPECT_EQ(SelectReadFormat(Kind("misnamed-tiff.png").c_str(), -1), 1);
  EXPECT_EQ(SelectReadFormat(Kind("tif-pages.tif").c_str(), -1), 2);
  ASSERT_TRUE(Sh("cp " + Quote(Kind("tif-pages.tif")) + " " + Quote(Kind("pages.png"))));
  EXPECT_EQ(SelectReadFormat(Kind("pages.png").c_str(), -1), 2);
  ASSERT_EQ(Open("pages.png", 1), kStatusOk);
  EXPECT_EQ(MaxDifference(RGBOf(last_), FileBytes(Kind("tif-pages.tif.ref"))), 0);
  BFree(last_);
  EXPECT_EQ(SelectReadFormat(Kind("misnamed-png.tif").c_str(), -1), 1);
  EXPECT_EQ(SelectReadFormat(Kind("misnamed-jpeg.tiff").c_str(), -1), 1);
  // Named with no extension at all.
  ASSERT_TRUE(Sh("cp " + Quote(Kind("jpeg-grey.jpg")) + " " + Quote(Kind("scan"))));
  ASSERT_EQ(Open("scan"), kStatusOk);
  BFree(last_);
}

// What is no page image is refused as what it is, with the path and the
// kind as the message's arguments, and counts no pages; a pipe is never
// waited on.
TEST_F(ImageKindsTest, WhatIsNoPageImageIsRefusedAsWhatItIs) {
  ASSERT_EQ(mkfifo(Kind("pipe.tif").c_str(), 0600), 0);
  home_.MakeFolder("kinds/folder.tif");
  struct Case {
    const char* name;
    Status status;
    const char* what;
  } cases[] = {
      {"no-pdf.tif", kStatusNotAPageImage, "a PDF document"},
      {"no-text.png", kStatusNotAPageImage, "a text file"},
      {"no-empty.jpg", kStatusNotAPageImage, "an empty file"},
      {"no-gif.tif", kStatusNotAPageImage, "a GIF image"},
      {"no-bmp.png", kStatusNotAPageImage, "a BMP image"},
      {"no-other.jpg", kStatusNotAPageImage, "a file of unknown kind"},
      {"pipe.tif", kStatusNotAPageImage, "a folder, a pipe or a device"},
      {"folder.tif", kStatusNotAPageImage, "a folder, a pipe or a device"},
      {"refused-bits-alpha.tif", kStatusNoPageImageReader,
       "a TIFF image of photometric 1, 2 samples of 1 bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(c.name), c.status);
    EXPECT_LE(last_, 0);
    EXPECT_STREQ(GetErrorMessageArg(0), Kind(c.name).c_str());
    EXPECT_STREQ(GetErrorMessageArg(1), c.what);
    if (c.status == kStatusNotAPageImage) {
      EXPECT_EQ(SelectReadFormat(Kind(c.name).c_str(), -1), 0);
    }
  }
  EXPECT_EQ(BGetBitmap(256), nullptr);
}

// The JPEG plug-in from the plugins folder: listed when present; when
// missing, of another ABI or no module at all, a JPEG is refused as a page
// image no reader of the installation takes, and the other kinds still read.
TEST_F(ImageKindsTest, JpegPluginPresentMissingOrOfAnotherAbi) {
  char** readable = nullptr;
  ASSERT_EQ(GetImportFormatList(&readable), kStatusOk);
  std::vector<std::string> titles;
  for (int i = 0; readable[2 * i]; ++i) titles.push_back(readable[2 * i]);
  EXPECT_EQ(titles, (std::vector<std::string>{"All Formats", "JPEG File (*.jpg;*.jpe;)", "PNG File (*.png;)",
                                              "TIFF File"}));
  EXPECT_STREQ(readable[1], "*.jpg;*.jpe;*.png;*.tif;");
  ASSERT_EQ(Open("jpeg-grey.jpg"), kStatusOk);
  BFree(last_);
  struct Case {
    const char* how;
    std::string command;
  } cases[] = {
      {"missing", "rm " + Quote(At("plugins/jpeg.8bi"))},
      {"another ABI", "cp " + Quote(BuildDir() + "/tests/plugins/badabi.8bi") + " " + Quote(At("plugins/jpeg.8bi"))},
      {"no module", "echo 'no module' > " + Quote(At("plugins/jpeg.8bi"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(Sh(c.command));
    ASSERT_EQ(BuildImageFormatLists(), kStatusOk);
    // A copy, so that the page read before is not found in the cache.
    ASSERT_TRUE(Sh("cp " + Quote(Kind("jpeg-grey.jpg")) + " " + Quote(Kind(std::string("grey-") + c.how[0] + ".jpg"))));
    EXPECT_EQ(Open(std::string("grey-") + c.how[0] + ".jpg"), kStatusNoPageImageReader);
    EXPECT_STREQ(GetErrorMessageArg(1), "a JPEG image");
    EXPECT_EQ(SelectReadFormat(Kind("jpeg-grey.jpg").c_str(), -1), 0);
    ASSERT_EQ(Open("png-rgb-8bit.png"), kStatusOk);
    BFree(last_);
    ASSERT_EQ(Open("tif-bits-g4.tif"), kStatusOk);
    BFree(last_);
  }
}

}  // namespace
