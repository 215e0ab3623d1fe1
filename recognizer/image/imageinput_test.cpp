#include "recognizer/image/imageinput.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/imagetests.h"
#include "recognizer/framework/messageargs.h"

namespace {

class TiffInputTest : public PageImageTest {
 protected:
  // A TIFF made by pnmtotiff from a picture of the script.
  std::string Tiff(const std::string& kind, int w, int h, const std::string& options, const std::string& name) {
    std::string ext = kind == "1" ? ".pbm" : kind == "RGB" ? ".ppm" : ".pgm";
    std::string pnm = Picture("pnm " + kind + " " + std::to_string(w) + " " + std::to_string(h), name + ext);
    std::string out = At(name);
    EXPECT_TRUE(Sh("pnmtotiff " + options + " " + Quote(pnm) + " > " + Quote(out) + " 2>/dev/null"));
    return out;
  }
  Status Open(const std::string& path, kwInputImageRequest* r = nullptr) {
    kwInputImageRequest own = Request(path);
    kwInputImageRequest& req = r ? *r : own;
    if (r) std::snprintf(req.path, sizeof req.path, "%s", path.c_str());
    Status s = OpenInputImage(req);
    last_ = req.bitmap;
    return s;
  }
  BitmapHandle last_ = -1;
};

// The checks of size and resolution, each on a file made with the tag values named.
TEST_F(TiffInputTest, ResolutionAndSizeChecks) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Case {
    const char* name;
    const char* kind;
    int w, h;
    const char* options;
    Status want;
    int xdpi;
  } cases[] = {
      {"cm118", "1", 200, 40, "-resolutionunit centimeter -xresolution 118 -yresolution 118", kStatusOk, 299},
      // 20 cm wide at 118 per cm: 7.9 inches (refused when the unit is applied after the size test).
      {"cm20wide", "1", 2360, 30, "-resolutionunit centimeter -xresolution 118 -yresolution 118", kStatusOk, 299},
      {"x300y330", "1", 100, 40, "-xresolution 300 -yresolution 330", kStatusOk, 300},
      {"x300y331", "1", 100, 40, "-xresolution 300 -yresolution 331", kStatusResolutionsDiffer, 0},
      {"bit810", "1", 100, 40, "-xresolution 810 -yresolution 810", kStatusOk, 810},
      {"bit811", "1", 100, 40, "-xresolution 811 -yresolution 811", kStatusBadResolution, 0},
      {"grey410", "L", 100, 40, "-xresolution 410 -yresolution 410", kStatusOk, 410},
      {"grey411", "L", 100, 40, "-xresolution 411 -yresolution 411", kStatusBadResolution, 0},
      {"bit199", "1", 100, 40, "-xresolution 199 -yresolution 199", kStatusBadResolution, 0},
      {"grey199", "L", 100, 40, "-xresolution 199 -yresolution 199", kStatusBadResolution, 0},
      {"bit200", "1", 100, 40, "-xresolution 200 -yresolution 200", kStatusOk, 200},
      {"nores", "1", 100, 40, "", kStatusBadResolution, 0},
      {"inch15", "1", 4500, 10, "-xresolution 300 -yresolution 300", kStatusOk, 300},
      {"inch16", "1", 4800, 10, "-xresolution 300 -yresolution 300", kStatusPageTooLarge, 0},
      {"inch16tall", "1", 10, 4800, "-xresolution 300 -yresolution 300", kStatusPageTooLarge, 0},
  };
  for (const Case& c : cases) {
    std::string path = Tiff(c.kind, c.w, c.h, c.options, std::string(c.name) + ".tif");
    EXPECT_EQ(Open(path), c.want) << c.name;
    if (c.want == kStatusOk) {
      EXPECT_EQ(BGetXRes(last_), c.xdpi) << c.name;
      kwBitmapInfo info;
      ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
      EXPECT_EQ(info.rect.right - info.rect.left, c.w) << c.name;
      EXPECT_EQ(info.rect.bottom - info.rect.top, c.h) << c.name;
      BFree(last_);
    } else {
      EXPECT_EQ(last_, -1) << c.name;
    }
  }
  // Without limits the page without resolution tags is read at 72 dpi.
  kwInputImageRequest r = Request(At("nores.tif"));
  r.minResolution = -1;
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(BGetXRes(r.bitmap), 72);
  EXPECT_EQ(BGetYRes(r.bitmap), 72);
}

// Every refusal of a resolution says what the page has and what was
// asked: the resolution and the request's range, the two resolutions that
// differ, the page's size; a page without a resolution says so, before its
// size at a guessed 72 dpi is judged.
TEST_F(TiffInputTest, RefusalsNameTheirValues) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Case {
    const char* name;
    const char* kind;
    int w, h;
    const char* options;
    bool jobRange;
    Status want;
    const char* arg0;
    const char* arg1;
    bool withoutResolution;
  } cases[] = {
      {"r199", "1", 100, 40, "-xresolution 199 -yresolution 199", false, kStatusBadResolution, "199 dpi",
       "200 to 810 dpi", false},
      {"r411", "L", 100, 40, "-xresolution 411 -yresolution 411", false, kStatusBadResolution, "411 dpi",
       "200 to 410 dpi", false},
      {"r96", "L", 100, 40, "-xresolution 96 -yresolution 96", true, kStatusBadResolution, "96 dpi",
       "100 to 810 dpi", false},
      {"r811", "1", 100, 40, "-xresolution 811 -yresolution 811", true, kStatusBadResolution, "811 dpi",
       "100 to 810 dpi", false},
      {"x300y331", "1", 100, 40, "-xresolution 300 -yresolution 331", true, kStatusResolutionsDiffer, "300", "331",
       false},
      // 2550 pixels are 35 inches at 72 dpi: the missing resolution is the cause, not the size.
      {"nores-wide", "1", 2550, 20, "", true, kStatusBadResolution, "none in the file, read as 72 dpi",
       "100 to 810 dpi", true},
      {"inch16", "1", 4800, 10, "-xresolution 300 -yresolution 300", true, kStatusPageTooLarge,
       "16.0 by 0.0 inches", "", false},
      // A camera's 72 or 96 dpi on a page that would measure feet is no
      // refusal: the page is measured (textresolution_test.cpp).
  };
  for (const Case& c : cases) {
    std::string path = Tiff(c.kind, c.w, c.h, c.options, std::string(c.name) + ".tif");
    kwInputImageRequest r = Request(path);
    if (c.jobRange) SetJobResolutionRange(r);
    EXPECT_EQ(OpenInputImage(r), c.want) << c.name;
    EXPECT_EQ(r.bitmap, -1) << c.name;
    EXPECT_STREQ(GetErrorMessageArg(0), c.arg0) << c.name;
    EXPECT_STREQ(GetErrorMessageArg(1), c.arg1) << c.name;
    EXPECT_EQ(ImageInputGlobals().pageWithoutResolution, c.withoutResolution) << c.name;
  }
}

// A page whose file gives no resolution takes the one given for such pages;
// a page with its own keeps it.
TEST_F(TiffInputTest, GivenResolutionForPagesWithoutOne) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  std::string none = Tiff("1", 2550, 20, "", "given-none.tif");
  std::string own = Tiff("1", 100, 20, "-xresolution 200 -yresolution 200", "given-own.tif");
  std::string photo = Tiff("L", 2400, 20, "-xresolution 72 -yresolution 72", "given-photo.tif");
  SetGivenResolution(300);
  for (bool job : {false, true}) {
    kwInputImageRequest r = Request(photo);
    if (job) SetJobResolutionRange(r);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << job;
    EXPECT_EQ(BGetXRes(r.bitmap), 300);
    BFree(r.bitmap);
    r = Request(none);
    if (job) SetJobResolutionRange(r);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << job;
    EXPECT_EQ(BGetXRes(r.bitmap), 300);
    EXPECT_EQ(BGetYRes(r.bitmap), 300);
    BFree(r.bitmap);
  }
  kwInputImageRequest r = Request(own);
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(BGetXRes(r.bitmap), 200);
  BFree(r.bitmap);
  SetGivenResolution(0);
  r = Request(none);
  EXPECT_EQ(OpenInputImage(r), kStatusBadResolution);
}

// A standard-resolution fax (twice as fine across as down) has each row
// twice and the fine fax's resolution; on its side (twice as fine down as
// across) each column twice; a fine fax and a square page read as they are.
TEST_F(TiffInputTest, StandardFaxRowsDoubled) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Case {
    const char* name;
    const char* kind;
    const char* options;
    int columns, rows, xdpi, ydpi;
    bool rowsDoubled, columnsDoubled;
  } cases[] = {
      {"fax204x98", "1", "-g4 -xresolution 204 -yresolution 98", 61, 74, 204, 196, true, false},
      {"fax200x100", "1", "-g3 -xresolution 200 -yresolution 100", 61, 74, 200, 200, true, false},
      {"fax204x196", "1", "-g4 -xresolution 204 -yresolution 196", 61, 37, 204, 196, false, false},
      {"fax204x204", "1", "-xresolution 204 -yresolution 204", 61, 37, 204, 204, false, false},
      {"fax98x204", "1", "-g4 -xresolution 98 -yresolution 204", 122, 37, 196, 204, false, true},
      {"grey98x204", "L", "-xresolution 98 -yresolution 204", 122, 37, 196, 204, false, true},
  };
  for (const Case& c : cases) {
    std::string path = Tiff(c.kind, 61, 37, c.options, std::string(c.name) + ".tif");
    kwInputImageRequest r = Request(path);
    SetJobResolutionRange(r);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << c.name;
    EXPECT_EQ(r.rowsDoubled != 0, c.rowsDoubled) << c.name;
    EXPECT_EQ(r.columnsDoubled != 0, c.columnsDoubled) << c.name;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(r.bitmap, &info), kStatusOk);
    EXPECT_EQ(info.rect.right - info.rect.left, c.columns) << c.name;
    EXPECT_EQ(info.rect.bottom - info.rect.top, c.rows) << c.name;
    EXPECT_EQ(info.xResolution, c.xdpi) << c.name;
    EXPECT_EQ(info.yResolution, c.ydpi) << c.name;
    if (c.rowsDoubled || c.columnsDoubled) {
      // Pixel (x, y) is the file's (x / 2, y) or (x, y / 2), as the same
      // picture at a square resolution reads (PIL's for 1 bit).
      std::string square = Tiff(c.kind, 61, 37, "-xresolution 204 -yresolution 204", std::string(c.name) + "-sq.tif");
      kwInputImageRequest twin = Request(square);
      SetJobResolutionRange(twin);
      ASSERT_EQ(OpenInputImage(twin), kStatusOk) << c.name;
      std::vector<uint8_t> pil = RGBOf(twin.bitmap);
      BFree(twin.bitmap);
      if (std::string(c.kind) == "1") EXPECT_EQ(pil, PilRGB(square)) << c.name;
      std::vector<uint8_t> rgb = RGBOf(r.bitmap);
      ASSERT_EQ(rgb.size(), 2 * pil.size()) << c.name;
      for (int y = 0; y < c.rows; ++y)
        for (int x = 0; x < c.columns; ++x) {
          const size_t own = (size_t(y) * c.columns + x) * 3;
          const size_t file = (size_t(c.rowsDoubled ? y / 2 : y) * 61 + (c.columnsDoubled ? x / 2 : x)) * 3;
          ASSERT_TRUE(std::equal(pil.begin() + file, pil.begin() + file + 3, rgb.begin() + own))
              << c.name << " at " << x << "," << y;
        }
    }
    BFree(r.bitmap);
    // Released, the page is parked and found again by the next read of its
    // file: it says the same of its rows and columns as when it was read.
    ASSERT_NE(BParkedHandle(), 0) << c.name;
    kwInputImageRequest again = Request(path);
    SetJobResolutionRange(again);
    ASSERT_EQ(OpenInputImage(again), kStatusOk) << c.name;
    EXPECT_EQ(BParkedHandle(), 0) << c.name << ": not read from the cache";
    EXPECT_EQ(again.rowsDoubled != 0, c.rowsDoubled) << c.name << " found again";
    EXPECT_EQ(again.columnsDoubled != 0, c.columnsDoubled) << c.name << " found again";
    BFree(again.bitmap);
  }
  // Doubled past 32767 rows the page is too large.
  std::string tall = Tiff("1", 8, 16500, "-xresolution 2200 -yresolution 1100", "fax-tall.tif");
  kwInputImageRequest r = Request(tall);
  r.maxResolution1Bit = -1;
  EXPECT_EQ(OpenInputImage(r), kStatusPageTooLarge);
}

// Min-is-white and min-is-black files of one picture read to the same
// pixels, PIL's; 1 bit stores 1 as black, grey 0 as black with the ramp.
TEST_F(TiffInputTest, PolarityTwinsReadAlike) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Twin {
    const char* kind;
    const char* compression;
  } twins[] = {{"1", "-g4"}, {"1", "-none"}, {"L", "-none"}, {"L", "-lzw"}};
  for (const Twin& t : twins) {
    std::string tag = std::string(t.kind) + t.compression;
    std::string res = " -xresolution 300 -yresolution 300";
    std::string white = Tiff(t.kind, 61, 37, std::string(t.compression) + " -miniswhite" + res, tag + "w.tif");
    std::string black = Tiff(t.kind, 61, 37, std::string(t.compression) + " -minisblack" + res, tag + "b.tif");
    ASSERT_EQ(Open(white), kStatusOk) << tag;
    BitmapHandle w = last_;
    ASSERT_EQ(Open(black), kStatusOk) << tag;
    BitmapHandle b = last_;
    std::vector<uint8_t> pixels = RGBOf(w);
    EXPECT_EQ(pixels, RGBOf(b)) << tag;
    EXPECT_EQ(ValuesOf(w), ValuesOf(b)) << tag;
    // PIL's pixels; grey through the ramp, whose entry i is trunc(i x 255 / 256).
    std::vector<uint8_t> pil = PilRGB(white);
    if (t.kind[0] == 'L')
      for (uint8_t& v : pil) v = v == 255 ? 255 : static_cast<uint8_t>(v * 255 / 256);
    EXPECT_EQ(MaxDifference(pixels, pil), 0) << tag;
    const BitmapPalette* p = BGetPalette(w);
    ASSERT_NE(p, nullptr);
    if (t.kind[0] == '1') {
      // 1 is black: the default palette, and the top left pixel (on the diagonal) is 1.
      EXPECT_EQ(p->rgb[0][0], 255);
      EXPECT_EQ(p->rgb[1][0], 0);
      EXPECT_EQ(ValuesOf(w)[0] & 0x80, 0x80);
    } else {
      EXPECT_EQ(p->rgb[0][0], 0);
      EXPECT_EQ(p->rgb[255][0], 255);
    }
    BFree(w);
    BFree(b);
  }
}

// The 8-bit ramp: trunc(i x 255 / 256), the last entry white.
TEST_F(TiffInputTest, GreyRamp) {
  std::string path = Tiff("L", 20, 10, "-xresolution 300 -yresolution 300", "ramp.tif");
  ASSERT_EQ(Open(path), kStatusOk);
  const BitmapPalette* p = BGetPalette(last_);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 256);
  const uint8_t want[] = {0, 0, 1, 2, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p->rgb[i][0], want[i]) << i;
  EXPECT_EQ(p->rgb[128][1], 127);
  EXPECT_EQ(p->rgb[254][2], 253);
  EXPECT_EQ(p->rgb[255][0], 255);
  // 16 greys: 4 bits with the same rule, the stored values the picture's levels.
  std::string pgm = Picture("pnm 4 20 10", "grey4.pgm");
  std::string grey4 = At("grey4.tif");
  ASSERT_TRUE(Sh("pamdepth 15 " + Quote(pgm) + " | pnmtotiff -xresolution 300 -yresolution 300 > " + Quote(grey4) +
                 " 2>/dev/null"));
  ASSERT_EQ(Open(grey4), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
  EXPECT_EQ(info.depth, 4);
  p = BGetPalette(last_);
  EXPECT_EQ(p->rgb[1][0], 15);
  EXPECT_EQ(p->rgb[15][0], 255);
  // The picture's first pixels: black rectangle rows below, the gradient (x * 7) % 16 on row 0.
  std::vector<uint8_t> v = ValuesOf(last_);
  EXPECT_EQ(v[0], (0 << 4) | 7);
  EXPECT_EQ(v[1], (14 << 4) | 5);
}

// Palette, RGB, JPEG, YCbCr, tiled and planar files read to PIL's pixels;
// CMYK and 16-bit grey are refused; colour only when accepted.
TEST_F(TiffInputTest, ColourFormsAndLayouts) {
  std::string palette = Picture("pil tif-palette 50 30", "palette.tif", 300);
  std::string rgb = Picture("pil tif-rgb 50 30", "rgb.tif", 300);
  std::string jpeg = Picture("pil tif-jpeg 50 30", "jpeg.tif", 300);
  std::string ycbcr = At("ycbcr.tif"), tiled = At("tiled.tif"), planar = At("planar.tif");
  std::string tiledBits = At("tiledbits.tif"), tiledPlanar = At("tiledplanar.tif");
  ASSERT_TRUE(Sh("tiffcp -c jpeg " + Quote(rgb) + " " + Quote(ycbcr)));
  ASSERT_TRUE(Sh("tiffcp -t -w 16 -l 16 " + Quote(rgb) + " " + Quote(tiled)));
  ASSERT_TRUE(Sh("tiffcp -p separate -r 7 " + Quote(rgb) + " " + Quote(planar)));
  ASSERT_TRUE(Sh("tiffcp -t -w 16 -l 16 -p separate " + Quote(rgb) + " " + Quote(tiledPlanar)));
  std::string bits = Tiff("1", 70, 45, "-g4 -xresolution 300 -yresolution 300", "bits.tif");
  ASSERT_TRUE(Sh("tiffcp -t -w 32 -l 16 " + Quote(bits) + " " + Quote(tiledBits)));
  struct Case {
    std::string path;
    int depth;
    int tolerance;
  } cases[] = {{palette, 8, 0}, {rgb, 24, 0},   {jpeg, 24, 2},        {ycbcr, 24, 3},
               {tiled, 24, 0},  {planar, 24, 0}, {tiledPlanar, 24, 0}, {tiledBits, 1, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.path), kStatusOk) << c.path;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
    EXPECT_EQ(info.depth, c.depth) << c.path;
    EXPECT_EQ(BGetXRes(last_), 300);
    std::vector<uint8_t> want = PilRGB(c.path == tiled || c.path == planar || c.path == tiledPlanar ? rgb : c.path);
    EXPECT_LE(MaxDifference(RGBOf(last_), want), c.tolerance) << c.path;
    BFree(last_);
  }
  // The colour map's high bytes: PIL writes each component v as v x 257.
  ASSERT_EQ(Open(palette), kStatusOk);
  const BitmapPalette* p = BGetPalette(last_);
  EXPECT_EQ(p->rgb[1][0], 37);
  EXPECT_EQ(p->rgb[1][1], 102);
  EXPECT_EQ(p->rgb[1][2], 60);
  BFree(last_);
  kwInputImageRequest r;
  r.acceptColor = 0;
  EXPECT_EQ(Open(rgb, &r), kStatusColourRefused);
  EXPECT_EQ(r.bitmap, -1);
  r.Reset();
  r.acceptColor = 0;
  EXPECT_EQ(Open(palette, &r), kStatusColourRefused);
  // A grey palette passes without colour.
  std::string greyPalette = Picture("pil tif-greypalette 30 20", "greypalette.tif", 300);
  r.Reset();
  r.acceptColor = 0;
  EXPECT_EQ(Open(greyPalette, &r), kStatusOk);
  EXPECT_EQ(MaxDifference(RGBOf(r.bitmap), PilRGB(greyPalette)), 0);

  std::string pgm = Picture("pnm L 30 20", "grey.pgm");
  // CMYK and 16-bit grey read (the kinds' table judges their pixels); CMYK is colour.
  std::string cmyk = Picture("pil tif-cmyk 30 20", "cmyk.tif", 300);
  ASSERT_EQ(Open(cmyk), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
  EXPECT_EQ(info.depth, 24);
  BFree(last_);
  r.Reset();
  r.acceptColor = 0;
  ASSERT_TRUE(Sh("cp " + Quote(cmyk) + " " + Quote(At("cmyk2.tif"))));  // not the cached page
  EXPECT_EQ(Open(At("cmyk2.tif"), &r), kStatusColourRefused);
  // 16-bit grey stores the values an 8-bit page of the same picture stores.
  std::string deep = At("grey16.tif"), grey8 = At("grey8.tif");
  ASSERT_TRUE(Sh("pamdepth 65535 " + Quote(pgm) + " | pnmtotiff -xresolution 300 -yresolution 300 > " + Quote(deep) +
                 " 2>/dev/null"));
  ASSERT_TRUE(Sh("pnmtotiff -xresolution 300 -yresolution 300 " + Quote(pgm) + " > " + Quote(grey8) + " 2>/dev/null"));
  ASSERT_EQ(Open(grey8), kStatusOk);
  std::vector<uint8_t> want = ValuesOf(last_);
  BFree(last_);
  ASSERT_EQ(Open(deep), kStatusOk);
  EXPECT_EQ(ValuesOf(last_), want);
  BFree(last_);
}

// Damaged and missing files, unknown extensions, pages.
TEST_F(TiffInputTest, FailuresAndPages) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  // Cut in half: the directory at the end is gone, or the strip data of a directory at the front.
  std::string whole = Tiff("L", 80, 60, "-none -xresolution 300 -yresolution 300", "whole.tif");
  std::string front = Picture("pil tif-grey 80 60", "front.tif", 300);
  for (const std::string& source : {whole, front}) {
    std::vector<uint8_t> bytes = FileBytes(source);
    std::string cut = source + ".cut.tif";
    home_.Write(cut.substr(home_.path.size() + 1), std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
    EXPECT_EQ(Open(cut), kStatusReadFailed) << source;
    EXPECT_EQ(last_, -1);
  }
  // A G4 page whose coded data is cut short.
  std::string g4 = Tiff("1", 300, 200, "-g4 -xresolution 300 -yresolution 300", "g4.tif");
  std::vector<uint8_t> bytes = FileBytes(g4);
  ASSERT_GT(bytes.size(), 100u);
  home_.Write("g4cut.tif", std::string(bytes.begin(), bytes.begin() + 40));
  EXPECT_EQ(Open(At("g4cut.tif")), kStatusReadFailed);
  // Not an image at all, whatever its name: refused as what it is.
  home_.Write("text.tif", "this is no image\n");
  EXPECT_EQ(Open(At("text.tif")), kStatusNotAPageImage);
  EXPECT_STREQ(GetErrorMessageArg(1), "a text file");
  // Missing: 9040 with the path as the message's argument.
  EXPECT_EQ(Open(At("missing.tif")), kStatusFileMissing);
  EXPECT_STREQ(GetErrorMessageArg(0), At("missing.tif").c_str());
  // A path that fills the request without its end is refused, not cut to another file's name.
  kwInputImageRequest unended = Request(At("whole.tif"));
  std::memset(unended.path, 'a', sizeof unended.path);
  EXPECT_EQ(OpenInputImage(unended), kStatusWrongObject);
  EXPECT_EQ(unended.bitmap, -1);
  // No format for the content nor the extension.
  home_.Write("picture.xyz", std::string("\x01\x02" "data", 6));
  EXPECT_EQ(Open(At("picture.xyz")), kStatusNotAPageImage);
  EXPECT_STREQ(GetErrorMessageArg(1), "a file of unknown kind");
  EXPECT_EQ(SelectReadFormat(At("picture.xyz").c_str(), -1), 0);

  // Two pages: the count, each page, a page past the end.
  std::string one = Tiff("1", 40, 20, "-xresolution 300 -yresolution 300", "one.tif");
  std::string two = Tiff("L", 30, 10, "-xresolution 300 -yresolution 300", "two.tif");
  std::string both = At("both.tif");
  ASSERT_TRUE(Sh("tiffcp " + Quote(one) + " " + Quote(two) + " " + Quote(both)));
  EXPECT_EQ(SelectReadFormat(both.c_str(), -1), 2);
  EXPECT_EQ(SelectReadFormat(one.c_str(), 0), 1);
  EXPECT_EQ(SelectReadFormat(one.c_str(), 1), 1);
  EXPECT_EQ(SelectReadFormat(one.c_str(), 2), 0);
  kwInputImageRequest r = Request(both, 1);
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(r.bitmap, &info), kStatusOk);
  EXPECT_EQ(info.depth, 8);
  EXPECT_EQ(info.rect.right, 30);
  r = Request(both, 2);
  EXPECT_EQ(OpenInputImage(r), kStatusReadFailed);
  // The temporary images' extension reads as TIFF; format number 1 is TIFF whatever the name.
  std::string qsi = At("page.qsi");
  ASSERT_TRUE(Sh("cp " + Quote(one) + " " + Quote(qsi)));
  EXPECT_EQ(Open(qsi), kStatusOk);
  std::string odd = At("page.dat");
  ASSERT_TRUE(Sh("cp " + Quote(one) + " " + Quote(odd)));
  r = Request(odd);
  r.formatNumber = 1;
  EXPECT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(r.formatNumber, 0);  // turned into the list index in place
}

// A second open of a file page is the cached bitmap: the file is not read again.
TEST_F(TiffInputTest, SecondOpenIsCached) {
  std::string path = Tiff("1", 64, 32, "-g4 -xresolution 300 -yresolution 300", "cached.tif");
  kwInputImageRequest first = Request(path);
  ASSERT_EQ(OpenInputImage(first), kStatusOk);
  EXPECT_STREQ(BGetFileName(first.bitmap), path.c_str());
  std::vector<uint8_t> pixels = ValuesOf(first.bitmap);
  ASSERT_EQ(unlink(path.c_str()), 0);
  kwInputImageRequest second = Request(path);
  ASSERT_EQ(OpenInputImage(second), kStatusOk);
  EXPECT_NE(second.bitmap, first.bitmap);
  EXPECT_EQ(second.bitmap & 0xFF00, first.bitmap & 0xFF00);  // a handle of the same image
  EXPECT_EQ(ValuesOf(second.bitmap), pixels);
  // Another page of the same file is not the cached one.
  kwInputImageRequest other = Request(path, 1);
  EXPECT_EQ(OpenInputImage(other), kStatusFileMissing);
}

// Progress as kind 12, thinned, from 0 to 100; a stop ends the read with
// 9026 and leaves no bitmap; without progress and stop nothing is polled.
std::vector<int> reports;
bool stopAt40 = false;
void Record(Status code, const char*) {
  reports.push_back(code);
  if (stopAt40 && code >= 40) RequestUserStop();
}

TEST_F(TiffInputTest, ProgressAndStop) {
  std::string path = Tiff("L", 40, 500, "-none -rowsperstrip 5 -xresolution 300 -yresolution 300", "tall.tif");
  SetMessageCallback(Record);
  reports.clear();
  ASSERT_EQ(Open(path), kStatusOk);
  ASSERT_GE(reports.size(), 10u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  for (size_t i = 2; i < reports.size(); ++i) EXPECT_GE(reports[i], reports[i - 1] + 2) << i;
  BFree(last_);
  BFreeAll(0);

  reports.clear();
  stopAt40 = true;
  EXPECT_EQ(Open(path), kStatusUserStop);
  stopAt40 = false;
  EXPECT_EQ(last_, -1);
  EXPECT_EQ(BGetBitmap(256), nullptr);
  EXPECT_LT(reports.back(), 100);

  // Neither progress nor stop: nothing reported, a pending stop is left alone.
  reports.clear();
  RequestUserStop();
  kwInputImageRequest r;
  r.showProgress = 0;
  r.allowStop = 0;
  EXPECT_EQ(Open(path, &r), kStatusOk);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(CheckUserStop(false));
  SetMessageCallback(nullptr);
}

// The starts are counted; the lists live from the first start to the last stop.
TEST_F(TiffInputTest, StartsAreCounted) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  ASSERT_EQ(StartImageInput(), kStatusOk);
  EXPECT_EQ(ImageInputGlobals().startCount, 2);
  EXPECT_TRUE(ImageInputGlobals().tiffHandlers);
  EXPECT_EQ(ImageFormatGlobals().readable.GetCount(), 1);
  EXPECT_EQ(StopImageInput(), kStatusOk);
  EXPECT_TRUE(ImageInputGlobals().tiffHandlers);
  EXPECT_EQ(StopImageInput(), 0);
  EXPECT_FALSE(ImageInputGlobals().tiffHandlers);
  EXPECT_EQ(ImageFormatGlobals().readable.GetCount(), 0);
  EXPECT_EQ(ImageFormatGlobals().readableArray, nullptr);
  // A read outside a start builds the lists itself.
  std::string path = Tiff("1", 16, 16, "-xresolution 300 -yresolution 300", "alone.tif");
  EXPECT_EQ(Open(path), kStatusOk);
}

TEST(KitVersion, OlderThan1181IsRefused) {
  struct Case {
    const char* text;
    Status want;
  } cases[] = {{"", kStatusOk},
               {"ISIS Toolkit 1.180", kStatusKitTooOld},
               {"ISIS Toolkit 1.181", kStatusOk},
               {"2.0", kStatusOk},
               {"LIBTIFF, Version 4.5.0", kStatusOk},
               {"1.5", kStatusKitTooOld},
               {"1", kStatusKitTooOld}};
  for (const Case& c : cases) EXPECT_EQ(CheckKitVersion(c.text), c.want) << c.text;
}

}  // namespace
