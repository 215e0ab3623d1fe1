// The TIFF writer judged by libtiff-tools (tiffinfo, tiffdump, tiffcmp),
// netpbm's pnmtotiff and libtiff's own RGBA reader.
#include "recognizer/image/tiffwriter.h"

#include <sys/wait.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/kwstring.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imagewriter.h"
#include "recognizer/framework/messageargs.h"
#include "recognizer/testks/recenv.h"

namespace {

// A command's standard output (and error) and its exit status.
int RunTool(const std::string& command, std::string* out = nullptr, bool withErrors = true) {
  // The redirection is added after the whole command. When a command already sends its output to a
  // file, as NetpbmTwin's does, 2>&1 would put the messages into that file, so such a caller
  // passes withErrors as false.
  std::FILE* p = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (out) *out = text;
  // A tool killed by a signal gives -1, just as a failed popen does, so a comparison with 0
  // catches both.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one character after the last match, so overlapping matches count too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Colours of a directory of a TIFF file as libtiff reads them (red | green << 8 | blue << 16), top row first.
std::vector<uint32_t> ColoursOf(const std::string& path, int directory, uint32_t* w, uint32_t* h) {
  // If the file or the directory cannot be opened, the result is empty and w and h keep what the
  // caller had in them.
  std::vector<uint32_t> out;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return out;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, h);
    std::vector<uint32_t> raster(size_t(*w) * *h);
    // libtiff puts the bottom row first unless told otherwise, hence the explicit orientation. Its
    // pixels hold red in the lowest byte and alpha in the highest, and the mask drops the alpha.
    if (TIFFReadRGBAImageOriented(tif, *w, *h, raster.data(), ORIENTATION_TOPLEFT, 0))
      for (uint32_t p : raster) out.push_back(p & 0xFFFFFF);
  }
  TIFFClose(tif);
  return out;
}

// The colours of a bitmap, as BGetPixelRGB reports them.
std::vector<uint32_t> ColoursOf(BitmapHandle h) {
  std::vector<uint32_t> out;
  kwBitmapInfo info;
  BGetInfo(h, &info);
  BLock(h, false);
  for (int y = info.rect.top; y < info.rect.bottom; ++y)
    for (int x = 0; x < info.rect.right - info.rect.left; ++x) out.push_back(BGetPixelRGB(h, x, y));
  BUnlock(h);
  return out;
}

// The stored rows of one directory as libtiff's scanlines give them.
std::vector<std::vector<uint8_t>> ScanlinesOf(const std::string& path, int directory) {
  std::vector<std::vector<uint8_t>> rows;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return rows;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(directory))) {
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    for (uint32_t r = 0; r < h; ++r) {
      // Scanlines come packed: 37 pixels take 5 bytes at 1 bit and 19 bytes at 4 bits, so the
      // caller has to pick the samples out itself.
      std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
      // A decoding error ends the list early, which a caller notices by the number of rows.
      if (TIFFReadScanline(tif, row.data(), r, 0) < 0) break;
      rows.push_back(row);
    }
  }
  TIFFClose(tif);
  return rows;
}

// A seeded picture: depth 1, 4 and 8 get palette indexes, 24 colours.
void Fill(BitmapHandle h, uint32_t seed) {
  kwBitmapInfo info;
  BGetInfo(h, &info);
  int w = info.rect.right - info.rect.left;
  // Three bytes a pixel cover the widest case, depth 24; the smaller depths use only the front of
  // the row.
  std::vector<uint8_t> row(size_t(w) * 3 + 8);
  BLock(h, false);
  uint32_t s = seed;
  for (int y = 0; y < info.rect.bottom; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < w; ++x) {
      // A linear congruential step that wraps at 32 bits, so the same seed gives the same picture.
      // The low bits of such a generator repeat after a short cycle, which is why the nine lowest
      // are dropped.
      s = s * 1103515245u + 12345u;
      uint32_t v = s >> 9;
      switch (info.depth) {
        // Bits fill a byte from the top: x = 10 goes to bit 5 of byte 1. The row must start out as
        // zeros because the bits are only ORed in.
        case 1: row[x / 8] |= uint8_t(((v >> 3) % 3 == 0) << (7 - x % 8)); break;
        // The even pixel of a pair takes the high four bits, the odd one the low four.
        case 4: row[x / 2] |= uint8_t(x % 2 ? v % 16 : (v % 16) << 4); break;
        case 8: row[x] = uint8_t(v); break;
        default: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
      }
    }
    BPutMaskedRow(h, y, row.data());
  }
  BUnlock(h);
}

// A PPM (or PBM at 1 bit) of the bitmap's colours made into a TIFF by pnmtotiff.
std::string NetpbmTwin(BitmapHandle h, const std::string& stem, bool bilevel) {
  kwBitmapInfo info;
  BGetInfo(h, &info);
  int w = info.rect.right - info.rect.left, hgt = info.rect.bottom - info.rect.top;
  std::vector<uint32_t> colours = ColoursOf(h);
  std::string pnm = stem + (bilevel ? ".pbm" : ".ppm");
  std::FILE* f = std::fopen(pnm.c_str(), "wb");
  std::fprintf(f, bilevel ? "P1\n%d %d\n" : "P3\n%d %d\n255\n", w, hgt);
  for (uint32_t c : colours) {
    // A plain PBM writes black as 1, so a colour without red becomes 1. One channel is enough
    // because a bilevel picture is taken to be black and white.
    if (bilevel)
      std::fprintf(f, "%d\n", (c & 0xFF) == 0 ? 1 : 0);
    else
      std::fprintf(f, "%u %u %u\n", c & 0xFF, (c >> 8) & 0xFF, c >> 16);
  }
  std::fclose(f);
  std::string tif = stem + "-netpbm.tif";
  // With -miniswhite the twin stores its bits in the same sense as the writer's bilevel files.
  // With -truecolor it stores RGB samples whatever the number of colours.
  std::string options = bilevel ? "-miniswhite -lzw" : "-truecolor -lzw";
  EXPECT_EQ(RunTool("pnmtotiff " + options + " '" + pnm + "' > '" + tif + "'", nullptr, false), 0);
  return tif;
}

// The message callback is a plain function without a context argument, so the percentages gather
// in a global that SetUp empties before each test.
std::vector<int32_t> gProgress;
void RecordProgress(Status code, const char* text) {
  // Progress reports are the messages whose text is "$", and their code is the percentage. Other
  // messages are passed over.
  if (text && std::strcmp(text, "$") == 0) gProgress.push_back(code);
}
void StopHalfWay(Status code, const char* text) {
  RecordProgress(code, text);
  // With the steps that ProgressAndStop expects (6, 11, 16 and so on), the first report to get
  // here is 41.
  if (code >= 40) RequestUserStop();
}

// Puts the bitmap layer between the base fixture's setup and teardown: it starts after RecTest is
// up and shuts down before RecTest goes. Several tests leave their bitmaps to the BFreeAll in
// TearDown.
class TIFFWriterTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
    gProgress.clear();
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  BitmapHandle Make(int w, int h, int depth, uint32_t seed, int xdpi = 300, int ydpi = 300) {
    BitmapHandle handle = 0;
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and this
    // function has to return the handle.
    EXPECT_EQ(BCreate(uint16_t(w), uint16_t(h), uint8_t(depth), &handle), kStatusOk);
    EXPECT_EQ(BSetXRes(handle, uint16_t(xdpi)), kStatusOk);
    EXPECT_EQ(BSetYRes(handle, uint16_t(ydpi)), kStatusOk);
    Fill(handle, seed);
    return handle;
  }
  // Fields not set here keep the request's defaults, which ProgressAndStop relies on to get
  // progress reports.
  Status Write(BitmapHandle h, const std::string& path, bool append = false) {
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    r.bitmap = h;
    r.appendPage = append;
    return WriteImageFile(r);
  }
};

TEST_F(TIFFWriterTest, EveryDepthCarriesTheTagsAndReadsBackTheSame) {
  struct Case {
    const char* name;
    int depth;
    bool colourPalette;
    const char* photometric;
    // Three values for each palette entry: 3 * 16 = 48 at depth 4 and 3 * 256 = 768 at depth 8. 0
    // means that the file must have no colour map at all.
    int colourMapValues;
  } cases[] = {{"bilevel", 1, false, "min-is-white", 0},
               {"sixteen", 4, false, "palette color", 48},
               {"grey", 8, false, "palette color", 768},
               {"palette", 8, true, "palette color", 768},
               {"colour", 24, false, "RGB color", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Odd sizes: rows of 1 and 4 bits end inside a byte.
    BitmapHandle h = Make(37, 23, c.depth, uint32_t(c.depth * 7 + c.colourPalette), 300, 297);
    if (c.colourPalette) {
      // Works on a copy, and only after Make has filled the bitmap: the stored indexes stay and
      // just their colours change. The third channel wraps at 256, so entry 40 gets 280 - 256 =
      // 24.
      BitmapPalette pal = *BGetPalette(h);
      for (int i = 0; i < 256; ++i) {
        pal.rgb[i][0] = uint8_t(i);
        pal.rgb[i][1] = uint8_t(255 - i);
        pal.rgb[i][2] = uint8_t(i * 7);
      }
      ASSERT_EQ(BSetPalette(h, pal), kStatusOk);
    }
    std::string path = home_.At(std::string(c.name) + ".tif");
    ASSERT_EQ(Write(h, path), kStatusOk);

    std::string info;
    ASSERT_EQ(RunTool("tiffinfo '" + path + "'", &info), 0) << info;
    EXPECT_TRUE(Has(info, "Software: Tessaly Quorinth Scrivan")) << info;
    EXPECT_TRUE(Has(info, "Compression Scheme: LZW")) << info;
    EXPECT_TRUE(Has(info, std::string("Photometric Interpretation: ") + c.photometric)) << info;
    // The two resolutions differ so that a swap of x and y would show.
    EXPECT_TRUE(Has(info, "Resolution: 300, 297 pixels/inch")) << info;
    EXPECT_TRUE(Has(info, "Image Width: 37 Image Length: 23")) << info;
    EXPECT_TRUE(Has(info, c.depth == 24 ? "Bits/Sample: 8" : "Bits/Sample: " + std::to_string(c.depth))) << info;
    EXPECT_TRUE(Has(info, c.depth == 24 ? "Samples/Pixel: 3" : "Samples/Pixel: 1")) << info;
    EXPECT_TRUE(Has(info, "Planar Configuration: single image plane")) << info;
    EXPECT_TRUE(Has(info, "Tag 1687: 1")) << info;
    // The one warning a reader may give: it does not know our private tag.
    std::string rest = info;
    // Cuts out each line that names the tag, from the line break before it up to the one after it.
    // Each pass removes the match it found, so the loop ends, and any other "Unknown" left in the
    // text still fails the check below.
    for (size_t at; (at = rest.find("Unknown field with tag 1687")) != std::string::npos;) {
      size_t start = rest.rfind('\n', at);
      start = start == std::string::npos ? 0 : start;
      rest.erase(start, rest.find('\n', at) - start);
    }
    EXPECT_FALSE(Has(rest, "Warning") || Has(rest, "Error") || Has(rest, "Unknown")) << info;
    std::string dump;
    ASSERT_EQ(RunTool("tiffdump '" + path + "'", &dump), 0) << dump;
    if (c.colourMapValues)
      EXPECT_TRUE(Has(dump, "Colormap (320) SHORT (3) " + std::to_string(c.colourMapValues) + "<")) << dump;
    else
      EXPECT_FALSE(Has(dump, "Colormap (320)")) << dump;
    EXPECT_TRUE(Has(dump, "1687 (0x697) LONG (4) 1<1>")) << dump;

    // The colours libtiff reads are the bitmap's; so are those of netpbm's file of the same colours.
    uint32_t w = 0, hgt = 0;
    std::vector<uint32_t> written = ColoursOf(path, 0, &w, &hgt);
    EXPECT_EQ(written, ColoursOf(h));
    std::string twin = NetpbmTwin(h, home_.At(c.name), c.depth == 1);
    uint32_t tw = 0, th = 0;
    EXPECT_EQ(ColoursOf(twin, 0, &tw, &th), written);
    // Depths 4 and 8 are left out because their twin holds RGB samples while the writer stores
    // palette indexes, so only the colours can agree.
    if (c.depth == 1 || c.depth == 24) {
      // Stored samples alike too (tags apart).
      std::string cmp;
      EXPECT_EQ(RunTool("tiffcmp -t '" + path + "' '" + twin + "'", &cmp), 0) << cmp;
      EXPECT_FALSE(Has(cmp, "Scanline")) << cmp;
    }
    if (c.depth != 24) {
      // The colour map holds the palette in high bytes, and the samples are the palette indexes.
      TIFF* tif = TIFFOpen(path.c_str(), "r");
      ASSERT_NE(tif, nullptr);
      // libtiff lends these arrays and owns them, so they must be read before TIFFClose.
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (c.colourMapValues) {
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b));
        const BitmapPalette* pal = BGetPalette(h);
        for (int i = 0; i < (1 << c.depth); ++i) {
          // Colour map entries have 16 bits, so a palette value of 0xFF is expected as 0xFF00.
          EXPECT_EQ(r[i], pal->rgb[i][0] << 8) << i;
          EXPECT_EQ(g[i], pal->rgb[i][1] << 8) << i;
          EXPECT_EQ(b[i], pal->rgb[i][2] << 8) << i;
        }
      }
      TIFFClose(tif);
      std::vector<std::vector<uint8_t>> rows = ScanlinesOf(path, 0);
      ASSERT_EQ(rows.size(), 23u);
      BLock(h, false);
      for (int y = 0; y < 23; ++y) {
        // The bitmap's row has one byte for each pixel, while the file's row is packed as its
        // depth demands.
        const uint8_t* values = BGetRowPixels(h, y);
        for (int x = 0; x < 37; ++x) {
          // At depth 4, x = 5 is the low half of byte 2; at depth 1, x = 10 is bit 5 of byte 1.
          int v = c.depth == 1   ? (rows[y][x / 8] >> (7 - x % 8)) & 1
                  : c.depth == 4 ? (x % 2 ? rows[y][x / 2] & 15 : rows[y][x / 2] >> 4)
                                 : rows[y][x];
          ASSERT_EQ(v, values[x]) << x << "," << y;
        }
      }
      BUnlock(h);
    }
    BFree(h);
  }
}

TEST_F(TIFFWriterTest, BilevelWithBlackFirstIsWrittenWhiteAsZero) {
  BitmapHandle h = Make(19, 5, 1, 3);
  std::vector<uint32_t> colours = ColoursOf(h);
  // The palette becomes [black, white] and every bit flips: the same picture, stored the other way round.
  BitmapPalette pal = *BGetPalette(h);
  std::swap(pal.rgb[0], pal.rgb[1]);
  ASSERT_EQ(BSetPalette(h, pal), kStatusOk);
  BLock(h, false);
  for (int y = 0; y < 5; ++y) {
    // The row is copied before it is changed and put back. 19 pixels at 1 bit take 3 bytes.
    std::vector<uint8_t> row(BGetWindowRow(h, y), BGetWindowRow(h, y) + 3);
    for (uint8_t& b : row) b = uint8_t(~b);
    BPutMaskedRow(h, y, row.data());
  }
  BUnlock(h);
  // Proves that the two changes cancel out, so a difference found further down comes from the
  // writing and not from this setup.
  ASSERT_EQ(ColoursOf(h), colours);
  std::string path = home_.At("black-first.tif");
  ASSERT_EQ(Write(h, path), kStatusOk);
  uint32_t w, hgt;
  EXPECT_EQ(ColoursOf(path, 0, &w, &hgt), colours);
}

TEST_F(TIFFWriterTest, AppendAddsADirectory) {
  std::string path = home_.At("pages.tif");
  BitmapHandle first = Make(40, 30, 1, 1);
  // Size, depth and resolution all differ from the first page, so a tag carried over from one
  // directory to the other would show.
  BitmapHandle second = Make(21, 17, 24, 2, 200, 200);
  ASSERT_EQ(Write(first, path), kStatusOk);
  ASSERT_EQ(Write(second, path, true), kStatusOk);
  std::string info;
  ASSERT_EQ(RunTool("tiffinfo '" + path + "'", &info), 0) << info;
  EXPECT_EQ(Count(info, "TIFF Directory at offset"), 2) << info;
  EXPECT_EQ(Count(info, "Software: Tessaly Quorinth Scrivan"), 2) << info;
  EXPECT_EQ(Count(info, "Tag 1687: 1"), 2) << info;
  uint32_t w, hgt;
  EXPECT_EQ(ColoursOf(path, 0, &w, &hgt), ColoursOf(first));
  EXPECT_EQ(w, 40u);
  EXPECT_EQ(ColoursOf(path, 1, &w, &hgt), ColoursOf(second));
  EXPECT_EQ(w, 21u);
  // Without append the file is replaced: one directory again.
  ASSERT_EQ(Write(second, path), kStatusOk);
  ASSERT_EQ(RunTool("tiffinfo '" + path + "'", &info), 0) << info;
  EXPECT_EQ(Count(info, "TIFF Directory at offset"), 1) << info;
  // Appending to a file that is not there makes it.
  std::string fresh = home_.At("fresh.tif");
  ASSERT_EQ(Write(first, fresh, true), kStatusOk);
  EXPECT_EQ(ColoursOf(fresh, 0, &w, &hgt), ColoursOf(first));
}

TEST_F(TIFFWriterTest, AppendingToDamagedDataLeavesItAndLogsLibtiffsError) {
  // The debug log is on.
  kwString one("1");
  ASSERT_EQ(one.WriteProfile("Tessaly", "Log"), kStatusOk);
  ASSERT_EQ(one.WriteProfile("Tessaly", "LogLevel"), kStatusOk);
  BitmapHandle h = Make(16, 4, 8, 5);
  // The first file has no TIFF header. The second has a valid little-endian one whose directory
  // offset, 0x40 = 64, lies beyond the file's 28 bytes. The third ends before the 8 header bytes
  // do. Explicit lengths keep the zero bytes in the strings.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"text.tif", "this is no picture at all\n"},
               {"header.tif", std::string("II*\0\x40\0\0\0", 8) + std::string(20, '\xEE')},
               {"short.tif", std::string("MM\0", 3)}};
  for (const Case& c : cases) {
    home_.Write(c.name, c.bytes);
    EXPECT_EQ(Write(h, home_.At(c.name), true), 9065) << c.name;
    // The refused append must leave the file byte for byte as it was.
    EXPECT_EQ(home_.Read(c.name), c.bytes) << c.name;
  }
  std::string log = State("scrivserve-debug.log");
  EXPECT_TRUE(Has(log, "libtiff error")) << log;
  std::string left;
  RunTool("ls -A '" + home_.path + "'", &left);
  // The pattern finds names that go on after ".tif", and ls -A lists names with a leading dot as
  // well.
  EXPECT_EQ(Count(left, ".tif."), 0) << "no temporary file is left: " << left;
}

TEST_F(TIFFWriterTest, ProgressAndStop) {
  BitmapHandle h = Make(64, 200, 8, 9);
  SetMessageCallback(RecordProgress);
  std::string path = home_.At("p.tif");
  ASSERT_EQ(Write(h, path), kStatusOk);
  // 0, then each time a step of five is passed, then 100.
  ASSERT_GE(gProgress.size(), 3u);
  EXPECT_EQ(gProgress.front(), 0);
  EXPECT_EQ(gProgress.back(), 100);
  EXPECT_EQ(gProgress[1], 6);
  // Each report is one past the next multiple of five: after 6 comes (6 / 5 + 1) * 5 + 1 = 11,
  // then 16. The last entry is left out because it is the closing 100.
  for (size_t i = 2; i + 1 < gProgress.size(); ++i) EXPECT_EQ(gProgress[i], (gProgress[i - 1] / 5 + 1) * 5 + 1);

  // A stop half way: 9026, the old file as it was, nothing left beside it.
  std::string before = home_.Read("p.tif");
  gProgress.clear();
  SetMessageCallback(StopHalfWay);
  // The request is built here rather than by Write because its progress and stop settings are
  // changed for the last part.
  kwInputImageRequest r;
  std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
  r.bitmap = h;
  EXPECT_EQ(WriteImageFile(r), kStatusUserStop);
  EXPECT_EQ(home_.Read("p.tif"), before);
  EXPECT_LT(gProgress.back(), 100);
  std::string left;
  RunTool("ls -A '" + home_.path + "'", &left);
  EXPECT_EQ(Count(left, ".tif."), 0) << left;

  // Without progress and stop polling, a pending stop is not seen.
  SetMessageCallback(nullptr);
  // The request is made before the writing starts, so a single poll during the writing would be
  // enough to end it.
  RequestUserStop();
  r.showProgress = 0;
  r.allowStop = 0;
  EXPECT_EQ(WriteImageFile(r), kStatusOk);
  EXPECT_TRUE(CheckUserStop(false)) << "the request is still there";
}

}  // namespace
