#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/imagetests.h"
#include "recognizer/framework/messageargs.h"

namespace {
namespace QUOR_UNITY_ID {

class PluginHostTest : public PageImageTest {
 protected:
  void SetUp() override {
    PageImageTest::SetUp();
    png_ = BuildDir() + "/plugins/png.8bi";
    fake_ = BuildDir() + "/tests/plugins/fake.8bi";
    ASSERT_TRUE(Sh("cp " + Quote(png_) + " " + Quote(At("plugins/png.8bi"))));
    ASSERT_EQ(StartImageInput(), kStatusOk);
  }
  Status Read(const std::string& module, const std::string& path, kwInputImageRequest* request = nullptr) {
    kwInputImageRequest own = Request(path);
    kwInputImageRequest& r = request ? *request : own;
    last_ = 5;
    Status s = ReadThroughPlugin(module.c_str(), path.c_str(), &last_, r);
    return s;
  }
  // The fake's "image file": its settings.
  std::string Fake(const std::string& settings, const std::string& name) {
    home_.Write(name, settings);
    return At(name);
  }
  std::string png_, fake_;
  BitmapHandle last_ = 0;
};

// PIL's RGB bytes of a grey picture as the grey ramp of every grey page shows
// them: trunc(v x 255 / 256), white kept.
std::vector<uint8_t> ThroughGreyRamp(std::vector<uint8_t> rgb) {
  for (uint8_t& v : rgb) v = v == 255 ? 255 : static_cast<uint8_t>(v * 255 / 256);
  return rgb;
}

// PNG files of each kind through OpenInputImage: PIL's pixels (grey ones
// through the grey ramp), the depth, the dpi of pHYs.
TEST_F(PluginHostTest, PngKindsRead) {
  struct Case {
    const char* kind;
    int depth;
    bool grey;
  } cases[] = {{"png-1", 1, false},   {"png-L", 8, true},     {"png-L16", 8, true},     {"png-P", 8, false},
               {"png-P4", 8, false},  {"png-RGB", 24, false}, {"png-RGBA", 24, false}, {"png-LA", 8, true}};
  for (const Case& c : cases) {
    std::string path = Picture(std::string("pil ") + c.kind + " 53 29", std::string(c.kind) + ".png", 300);
    kwInputImageRequest r = Request(path);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << c.kind;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(r.bitmap, &info), kStatusOk);
    EXPECT_EQ(info.depth, c.depth) << c.kind;
    EXPECT_EQ(info.rect.right, 53);
    EXPECT_EQ(info.rect.bottom, 29);
    EXPECT_EQ(BGetXRes(r.bitmap), 300) << c.kind;
    EXPECT_EQ(BGetYRes(r.bitmap), 300) << c.kind;
    std::vector<uint8_t> pil = c.grey ? ThroughGreyRamp(PilRGB(path)) : PilRGB(path);
    EXPECT_EQ(MaxDifference(RGBOf(r.bitmap), pil), 0) << c.kind;
    BFree(r.bitmap);
  }
  // 1 bit has 1 as black; netpbm's 4-bit grey and an interlaced file read as PIL reads them.
  std::string pgm = Picture("pnm 4 45 21", "g4.pgm");
  std::string g4 = At("g4.png"), interlaced = At("interlaced.png");
  ASSERT_TRUE(Sh("pamdepth 15 " + Quote(pgm) + " | pnmtopng -size '11811 11811 1' > " + Quote(g4) + " 2>/dev/null"));
  std::string ppm = Picture("pnm RGB 45 21", "rgb.ppm");
  ASSERT_TRUE(Sh("pnmtopng -interlace -size '11811 11811 1' " + Quote(ppm) + " > " + Quote(interlaced) + " 2>/dev/null"));
  for (const std::string& path : {g4, interlaced}) {
    kwInputImageRequest r = Request(path);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << path;
    std::vector<uint8_t> pil = path == g4 ? ThroughGreyRamp(PilRGB(path)) : PilRGB(path);
    EXPECT_EQ(MaxDifference(RGBOf(r.bitmap), pil), 0) << path;
    BFree(r.bitmap);
  }
  std::string bits = Picture("pil png-1 16 4", "bits.png", 300);
  kwInputImageRequest r = Request(bits);
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(ValuesOf(r.bitmap)[0] & 0x80, 0x80);  // the diagonal's first pixel, black
  EXPECT_EQ(BGetPalette(r.bitmap)->rgb[0][0], 255);
}

// Without pHYs the resolution is 72 dpi: refused by the default minimum.
TEST_F(PluginHostTest, PngWithoutResolution) {
  std::string path = Picture("pil png-L 20 10", "nodpi.png");
  kwInputImageRequest r = Request(path);
  EXPECT_EQ(OpenInputImage(r), kStatusBadResolution);
  EXPECT_EQ(r.bitmap, 0);
  r = Request(path);
  r.minResolution = -1;
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  EXPECT_EQ(BGetXRes(r.bitmap), 72);
  BFree(r.bitmap);
  // Only page 0 of a plug-in format.
  r = Request(path, 1);
  r.minResolution = -1;
  EXPECT_EQ(OpenInputImage(r), kStatusWrongObject);
  // Damaged: not a PNG (refused as what it is), or cut short.
  home_.Write("bad.png", "no png here");
  r = Request(At("bad.png"));
  EXPECT_EQ(OpenInputImage(r), kStatusNotAPageImage);
  std::string rgb = Picture("pil png-RGB 200 100", "cut.png", 300);
  std::vector<uint8_t> bytes = FileBytes(rgb);
  home_.Write("cut2.png", std::string(bytes.begin(), bytes.begin() + bytes.size() / 2));
  r = Request(At("cut2.png"));
  EXPECT_EQ(OpenInputImage(r), kStatusReadFailed);
  EXPECT_EQ(BGetBitmap(256), nullptr);
}

// Written through the plug-in, a page reads back in PIL with the pixels it
// had: PNG of each kind, and the TIFF pages (whose grey has 0 as black).
TEST_F(PluginHostTest, WrittenPngReadsBackAlike) {
  std::vector<std::string> sources;
  for (const char* kind : {"png-1", "png-L", "png-P", "png-P4", "png-RGB"})
    sources.push_back(Picture(std::string("pil ") + kind + " 41 23", std::string(kind) + ".png", 300));
  for (const char* kind : {"tif-grey", "tif-palette", "tif-rgb"})
    sources.push_back(Picture(std::string("pil ") + kind + " 41 23", std::string(kind) + ".tif", 300));
  std::string pbm = Picture("pnm 1 41 23", "bits.pbm");
  sources.push_back(At("white.tif"));
  ASSERT_TRUE(Sh("pnmtotiff -g4 -minisblack -xresolution 300 -yresolution 300 " + Quote(pbm) + " > " +
                 Quote(sources.back()) + " 2>/dev/null"));
  int n = 0;
  for (const std::string& source : sources) {
    kwInputImageRequest r = Request(source);
    ASSERT_EQ(OpenInputImage(r), kStatusOk) << source;
    std::string out = At("out" + std::to_string(n++) + ".png");
    kwInputImageRequest w = Request(out);
    w.bitmap = r.bitmap;
    ImageFormatEntry* entry = FindWritableFormat(out.c_str(), -1);
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(IsBuiltInFormat(entry));
    ASSERT_EQ(WritePluginImage(w, *entry), kStatusOk) << source;
    EXPECT_EQ(MaxDifference(PilRGB(out), PilRGB(source)), 0) << source;
    // And through the reader again, with the resolution kept.
    kwInputImageRequest again = Request(out);
    ASSERT_EQ(OpenInputImage(again), kStatusOk) << out;
    EXPECT_EQ(BGetXRes(again.bitmap), 300);
    EXPECT_EQ(ValuesOf(again.bitmap), ValuesOf(r.bitmap)) << source;
  }
}

// The image file output over the lists: a PNG through the plug-in, a TIFF
// through the built-in writer, an unknown extension refused.
TEST_F(PluginHostTest, ImageFileOutputThroughTheLists) {
  std::string source = Picture("pil png-P 37 19", "source.png", 300);
  kwInputImageRequest r = Request(source);
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  for (const char* name : {"out.png", "out.tif"}) {
    kwInputImageRequest w = Request(At(name));
    w.bitmap = r.bitmap;
    ASSERT_EQ(WriteImageFile(w), kStatusOk) << name;
    EXPECT_EQ(MaxDifference(PilRGB(At(name)), PilRGB(source)), 0) << name;
  }
  EXPECT_EQ(FileBytes(At("out.png"))[1], 'P');
  EXPECT_EQ(FileBytes(At("out.tif"))[0], 'I');
  kwInputImageRequest w = Request(At("out.xyz"));
  w.bitmap = r.bitmap;
  EXPECT_EQ(WriteImageFile(w), kStatusWrongObject);
  // By number: 0 is "PNG File", whatever the name.
  w = Request(At("numbered.out"));
  w.bitmap = r.bitmap;
  w.formatNumber = 0;
  ASSERT_EQ(WriteImageFile(w), kStatusOk);
  EXPECT_EQ(FileBytes(At("numbered.out"))[1], 'P');
}

// The host's checks of what the plug-in describes.
TEST_F(PluginHostTest, DescriptionChecks) {
  struct Case {
    const char* settings;
    Status want;
    uint8_t acceptColor;
  } cases[] = {
      {"mode=1\n", kStatusOk, 1},
      {"mode=4\n", kStatusColourRefused, 1},
      {"mode=3\nplanes=3\ndepth=8\n", kStatusOk, 1},
      {"mode=3\nplanes=3\ndepth=8\n", kStatusColourRefused, 0},
      {"hres=0\nvres=0\n", kStatusBadResolution, 1},
      {"hres=199\nvres=199\n", kStatusBadResolution, 1},
      {"hres=411\nvres=411\n", kStatusBadResolution, 1},
      {"mode=0\ndepth=1\nhres=810\nvres=810\n", kStatusOk, 1},
      {"mode=0\ndepth=1\nhres=811\nvres=811\n", kStatusBadResolution, 1},
      {"hres=300\nvres=330\n", kStatusOk, 1},
      {"hres=300\nvres=331\n", kStatusResolutionsDiffer, 1},
      {"hfixed=-65536\nvfixed=-65536\n", kStatusReadFailed, 1},
      {"width=4800\n", kStatusPageTooLarge, 1},
      {"height=4800\n", kStatusPageTooLarge, 1},
      {"planes=2\n", kStatusReadFailed, 1},
      {"mode=2\npalette=1\n", kStatusOk, 1},
      {"mode=2\npalette=1\n", kStatusColourRefused, 0},
      {"mode=2\npalette=0\n", kStatusOk, 0},
      {"narrow=1\n", kStatusNoMemory, 1},
      {"fail=1\n", kStatusReadFailed, 1},
      {"fail=2\n", kStatusReadFailed, 1},
      {"fail=3\n", kStatusReadFailed, 1},
      {"fail=4\n", kStatusReadFailed, 1},
      {"leave=1\n", kStatusOk, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = Fake(c.settings, "case" + std::to_string(n++) + ".pcx");
    kwInputImageRequest r = Request(path);
    r.acceptColor = c.acceptColor;
    EXPECT_EQ(Read(fake_, path, &r), c.want) << c.settings;
    if (c.want == kStatusOk) {
      EXPECT_GT(last_, 0) << c.settings;
      BFree(last_);
    } else {
      EXPECT_EQ(last_, 0) << c.settings;
    }
  }
  EXPECT_EQ(BGetBitmap(256), nullptr);
  // An image without a resolution, 2400 pixels wide (33 inches at 72 dpi):
  // refused as without one, or read at the resolution given for such images.
  std::string none = Fake("hres=0\nvres=0\nwidth=2400\n", "none.pcx");
  kwInputImageRequest unresolved = Request(none);
  EXPECT_EQ(Read(fake_, none, &unresolved), kStatusBadResolution);
  EXPECT_TRUE(ImageInputGlobals().pageWithoutResolution);
  EXPECT_STREQ(GetErrorMessageArg(0), "none in the file, read as 72 dpi");
  EXPECT_STREQ(GetErrorMessageArg(1), "200 to 410 dpi");
  SetGivenResolution(300);
  unresolved = Request(none);
  ASSERT_EQ(Read(fake_, none, &unresolved), kStatusOk);
  EXPECT_EQ(BGetXRes(last_), 300);
  EXPECT_EQ(BGetYRes(last_), 300);
  BFree(last_);
  // A camera's 72 dpi on a photograph of that width is no resolution
  // either: read at the given one, or without one at 300, as unknown, and
  // no larger than 15 inches at it, for the page to be measured.
  std::string photo = Fake("hres=72\nvres=72\nwidth=2400\n", "photo.pcx");
  for (int16_t given : {200, 0}) {
    SetGivenResolution(given);
    kwInputImageRequest camera = Request(photo);
    ASSERT_EQ(Read(fake_, photo, &camera), kStatusOk) << given;
    EXPECT_EQ(BGetXRes(last_), given ? given : 300);
    EXPECT_EQ(camera.resolutionUnknown, 1);
    BFree(last_);
  }
  SetGivenResolution(300);
  std::string own = Fake("hres=250\nvres=250\n", "own.pcx");
  kwInputImageRequest resolved = Request(own);
  ASSERT_EQ(Read(fake_, own, &resolved), kStatusOk);
  EXPECT_EQ(BGetXRes(last_), 250);
  BFree(last_);
  SetGivenResolution(0);
  // A module that does not load, or has no entry.
  kwInputImageRequest r = Request(At("case0.pcx"));
  EXPECT_EQ(Read(At("nomodule.8bi"), At("case0.pcx"), &r), kStatusNoMemory);
  // ldconfig is in sbin, which a user's PATH may lack.
  ASSERT_TRUE(Sh("cp \"$(PATH=\"$PATH:/usr/sbin:/sbin\" ldconfig -p | sed -n 's/.*libz.so.1 (libc6,x86-64) => //p' | head -1)\" " +
                 Quote(At("zlib.8bi"))));
  EXPECT_EQ(Read(At("zlib.8bi"), At("case0.pcx"), &r), kStatusNoMemory);
  // A file that does not open.
  EXPECT_EQ(Read(fake_, At("missing.pcx"), &r), kStatusFileUnreadable);
}

// The pixels of each mode as the fake hands them, palettes by mode, and the
// module's data word kept from one read to the next.
TEST_F(PluginHostTest, ModesPalettesAndDataWord) {
  std::string grey = Fake("mode=1\nwidth=20\nheight=6\n", "grey.pcx");
  ASSERT_EQ(Read(fake_, grey), kStatusOk);
  const BitmapPalette* p = BGetPalette(last_);
  EXPECT_EQ(p->rgb[0][0], 0);  // grey from a plug-in has 0 as black
  EXPECT_EQ(p->rgb[255][0], 255);
  std::vector<uint8_t> v = ValuesOf(last_);
  EXPECT_EQ(v[5], 5);
  EXPECT_EQ(v[2 * 20 + 1], 7);  // row 2 (rows padded to 20 bytes), column 1: 1 + 3 x 2
  BFree(last_);
  std::string indexed = Fake("mode=2\nwidth=4\nheight=2\npalette=1\n", "indexed.pcx");
  ASSERT_EQ(Read(fake_, indexed), kStatusOk);
  p = BGetPalette(last_);
  EXPECT_EQ(p->rgb[3][0], 3);
  EXPECT_EQ(p->rgb[3][1], 252);
  EXPECT_EQ(p->rgb[3][2], 252);
  BFree(last_);
  // RGB interleaved and one plane at a time give the same image.
  std::string whole = Fake("mode=3\nplanes=3\nwidth=9\nheight=5\n", "whole.pcx");
  std::string planes = Fake("mode=3\nplanes=3\nwidth=9\nheight=5\nchannels=1\n", "planes.pcx");
  ASSERT_EQ(Read(fake_, whole), kStatusOk);
  std::vector<uint8_t> a = RGBOf(last_);
  ASSERT_EQ(Read(fake_, planes), kStatusOk);
  EXPECT_EQ(RGBOf(last_), a);
  ASSERT_EQ(a.size(), 9u * 5 * 3);
  EXPECT_EQ(a[3 * (2 * 9 + 4) + 0], 4);
  EXPECT_EQ(a[3 * (2 * 9 + 4) + 1], 2);
  EXPECT_EQ(a[3 * (2 * 9 + 4) + 2], 6);
  // The data word counts this module's reads: it survives the module's unloading.
  std::string counter = Fake("counter=1\n", "counter.pcx");
  ASSERT_EQ(Read(fake_, counter), kStatusOk);
  uint8_t first = ValuesOf(last_)[0];
  ASSERT_EQ(Read(fake_, counter), kStatusOk);
  EXPECT_EQ(ValuesOf(last_)[0], first + 1);
  EXPECT_EQ(first, 5);  // four reads of this module before in this test
}

std::vector<int> reports;
int stopAt = -1;
void Record(Status code, const char*) {
  reports.push_back(code);
  if (stopAt >= 0 && code >= stopAt) RequestUserStop();
}

// Progress from 0 to 100; a stop during the transfer gives 9026 and no bitmap.
TEST_F(PluginHostTest, ProgressAndStop) {
  std::string tall = Fake("width=10\nheight=200\n", "tall.pcx");
  SetMessageCallback(Record);
  reports.clear();
  ASSERT_EQ(Read(fake_, tall), kStatusOk);
  ASSERT_GE(reports.size(), 10u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  BFree(last_);
  reports.clear();
  stopAt = 50;
  EXPECT_EQ(Read(fake_, tall), kStatusUserStop);
  stopAt = -1;
  EXPECT_EQ(last_, 0);
  EXPECT_EQ(BGetBitmap(256), nullptr);
  // A stop while writing removes the partial file.
  std::string png = Picture("pil png-RGB 400 300", "tall.png", 300);
  kwInputImageRequest r = Request(png);
  ASSERT_EQ(OpenInputImage(r), kStatusOk);
  reports.clear();
  stopAt = 30;
  std::string out = At("stopped.png");
  kwInputImageRequest w = Request(out);
  EXPECT_EQ(WriteThroughPlugin(png_.c_str(), out.c_str(), r.bitmap, w), kStatusUserStop);
  stopAt = -1;
  EXPECT_FALSE(home_.Exists("stopped.png"));
  SetMessageCallback(nullptr);
}

// What the host hands a plug-in that writes: the description, the
// selectors in order, every row (1 bit with 1 as black, grey with 0 as black).
TEST_F(PluginHostTest, WriteProtocol) {
  std::string grey = Fake("mode=1\nwidth=6\nheight=3\n", "grey.pcx");
  ASSERT_EQ(Read(fake_, grey), kStatusOk);
  BitmapHandle image = last_;
  std::string out = At("written.pcx");
  kwInputImageRequest w = Request(out);
  ASSERT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), image, w), kStatusOk);
  EXPECT_EQ(home_.Read("written.pcx"),
            "sel 5\nsel 6\nsel 7\nsel 8\nsel 9\nsel 10\nsel 11\nsel 12\nsel 13\nsel 14\n"
            "image mode=1 depth=8 planes=1 width=6 height=3 hres=300 vres=300 lut=0,0,0\n"
            "sel 15\nrow 0 00 01 02 03 04 05\nrow 1 03 04 05 06 07 08\nsel 15\nrow 2 06 07 08 09 0a 0b\nsel 16\n");
  // A grey image stored as darkness (0 white) is handed over with 0 as black.
  BitmapHandle dark = 0;
  ASSERT_EQ(BCreate(3, 1, 8, &dark), kStatusOk);
  ASSERT_EQ(BLock(dark, false), kStatusOk);
  const uint8_t row[4] = {0, 255, 10, 0};
  ASSERT_EQ(BPutMaskedRow(dark, 0, row), kStatusOk);
  BUnlock(dark);
  BSetXRes(dark, 200);
  BSetYRes(dark, 200);
  ASSERT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), dark, w), kStatusOk);
  EXPECT_NE(home_.Read("written.pcx").find("row 0 ff 00 f5\n"), std::string::npos) << home_.Read("written.pcx");
  // A 1-bit image whose palette starts with black is handed over with 1 as black.
  BitmapHandle bits = 0;
  ASSERT_EQ(BCreate(8, 1, 1, &bits), kStatusOk);
  BitmapPalette blackFirst = *BGetPalette(bits);
  std::swap(blackFirst.rgb[0], blackFirst.rgb[1]);
  ASSERT_EQ(BSetPalette(bits, blackFirst), kStatusOk);
  ASSERT_EQ(BLock(bits, false), kStatusOk);
  const uint8_t bitRow[4] = {0x0F, 0, 0, 0};
  ASSERT_EQ(BPutMaskedRow(bits, 0, bitRow), kStatusOk);
  BUnlock(bits);
  ASSERT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), bits, w), kStatusOk);
  EXPECT_NE(home_.Read("written.pcx").find("image mode=0 depth=1"), std::string::npos);
  EXPECT_NE(home_.Read("written.pcx").find("row 0 f0\n"), std::string::npos) << home_.Read("written.pcx");
  // A plug-in error: 9016, the selectors after it skipped but the finish, no file left.
  setenv("FAKE_PLUGIN_FAIL", "14", 1);
  EXPECT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), image, w), kStatusFileFailed);
  unsetenv("FAKE_PLUGIN_FAIL");
  EXPECT_FALSE(home_.Exists("written.pcx"));
  setenv("FAKE_PLUGIN_FAIL", "9", 1);
  EXPECT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), image, w), kStatusFileFailed);
  unsetenv("FAKE_PLUGIN_FAIL");
  // No bitmap: 9019.
  EXPECT_EQ(WriteThroughPlugin(fake_.c_str(), out.c_str(), 12800, w), kStatusWrongObject);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
