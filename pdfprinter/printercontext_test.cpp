// The PDF printer judged by outside tools: band pictures as one image (pdfimages, qpdf, pdfinfo), pixels exact (pdfimages -tiff, tiffcp), reduced pictures as JPEG (djpeg), hidden text (pdftotext -bbox, pdftoppm), the blocks' answers, repeatable bytes and no half-written files.
#include "pdfprinter/printercontext.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdfprinter/escapeblock.h"
#include "pdfprinter/printers.h"
#include "tests/jpegtools.h"
#include "tests/tiffread.h"

namespace pdfprinter {
namespace {
namespace QUOR_UNITY_ID {

constexpr const char* kDefaultName = kDefaultPrinterName;

// --- the sender's side ------------------------------------------------------------------

void Put16(std::vector<uint8_t>& b, size_t at, int32_t v) {
  // Low byte first, as the block's fields are laid out: 300 (0x012C) is stored as 2C 01. Anything
  // above 16 bits is dropped, and the caller must leave room for two bytes at the offset.
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The value is made unsigned before it is shifted, so a negative one goes out as its two's
// complement bytes: -1 becomes four bytes of FF.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
// The size stands in the block twice, at 4 and again at 2060, so kBlockSize has to be at least
// 2062. Zero filling matters too: it ends the strings copied in later and gives every field a
// sender doesn't set a known value.
std::vector<uint8_t> Block(int32_t kind) {
  std::vector<uint8_t> b(kBlockSize, 0);
  Put16(b, 0, 3);
  Put16(b, 2, 1);
  Put16(b, 4, kBlockSize);
  Put16(b, 6, kind);
  Put16(b, 2060, kBlockSize);
  return b;
}
// The path field begins at byte 10 and holds 256 bytes. A shorter path is ended by the block's own
// zeros, and an empty one leaves the field zero, which the context takes as "keep the path you
// have". The buffer is always built in full; inSize is just what the context is told, so the short
// form of the block can be sent from the same bytes.
int32_t SendPath(dc::DeviceContext& dc, const std::string& path, int32_t inSize = kBlockSize) {
  std::vector<uint8_t> b = Block(kKindOutputFile);
  std::memcpy(&b[10], path.data(), std::min<size_t>(path.size(), 256));
  return dc.ExtEscape(kEscapeBlock, inSize, b.data(), 0, nullptr);
}
// The three arguments land in neighbouring 16-bit fields at 18, 20 and 22. The resolutions are
// sent even when lowRes is 0, so a test can switch reduction on without choosing any.
int32_t SendSettings(dc::DeviceContext& dc, int32_t lowRes, int32_t mono = 199, int32_t colour = 149) {
  std::vector<uint8_t> b = Block(kKindSettings);
  Put16(b, 12, 5);
  Put16(b, 18, lowRes);
  Put16(b, 20, mono);
  Put16(b, 22, colour);
  return dc.ExtEscape(kEscapeBlock, kBlockSize, b.data(), 0, nullptr);
}
// The two -1 values fill the eight bytes from 22 to 29 with FF. As with the path, inSize may
// announce the short block while the whole one is in memory.
int32_t SendOptions(dc::DeviceContext& dc, int32_t inSize = kBlockSize) {
  std::vector<uint8_t> b = Block(kKindOptions);
  Put16(b, 12, 100);
  Put32(b, 22, -1);
  Put32(b, 26, -1);
  return dc.ExtEscape(kEscapeBlock, inSize, b.data(), 0, nullptr);
}
// The switch escapes take their value as a 4-byte integer passed by address; the length 4 is part
// of the call, since a shorter input is answered with -1.
int32_t Switch(dc::DeviceContext& dc, int32_t escape, int32_t value) {
  return dc.ExtEscape(escape, 4, &value, 0, nullptr);
}
// Sizes are in tenths of a millimetre, so 2159 x 2794 is 8.5 x 11 inches. They must fit in 16
// bits, that is up to 32767. The new size counts from the next StartPage, so tests call this
// between pages.
bool Paper(dc::DeviceContext& dc, int32_t width, int32_t length) {
  dc::DevMode m;
  m.fields = dc::kDmOrientation | dc::kDmPaperSize | dc::kDmPaperLength | dc::kDmPaperWidth | dc::kDmScale;
  m.paperWidth = static_cast<int16_t>(width);
  m.paperLength = static_cast<int16_t>(length);
  return dc.ResetDC(m);
}
// The document's start as the server sends it.
void Open(PrinterContext& dc, const std::string& path, int32_t lowRes = 0) {
  // The path has to come before StartDoc, which fails while no file is named. A failed ASSERT
  // leaves this helper but not the test that called it, so the test's own checks on StartPage and
  // later calls still matter.
  ASSERT_EQ(SendPath(dc, path), 0);
  ASSERT_EQ(SendSettings(dc, lowRes), 0);
  ASSERT_EQ(SendOptions(dc), 0);
  ASSERT_GT(dc.StartDoc(""), 0);
}

// A picture in memory, rows top-down, DIB rows (whole 32-bit words).
struct Picture {
  // rowBytes is derived from width and depth in the constructor, and the pixel code in the tests
  // relies on the two agreeing. The palette stays empty for 24 bits, where the pixels carry their
  // own colour.
  int32_t width = 0, height = 0, depth = 1, rowBytes = 0;
  std::vector<uint8_t> bits;
  std::vector<dc::Colour> palette;
  Picture(int32_t w, int32_t h, int32_t d) : width(w), height(h), depth(d) {
    // Rounds the row up to whole 32-bit words: 203 pixels of 1 bit give 234 / 32 = 7 words or 28
    // bytes, and 301 pixels of 24 bits give 904 bytes, one more than the 903 used.
    rowBytes = (w * d + 31) / 32 * 4;
    bits.assign(static_cast<size_t>(rowBytes) * h, 0);
    if (d == 1) palette = {0xFFFFFF, 0};  // white first: 1 bits are black
    if (d == 8)
      for (uint32_t i = 0; i < 256; ++i) palette.push_back(dc::Rgb(i, i, i));
  }
  // The band's bits point into this picture, so the picture must outlive the call that uses the
  // band. Row 0 of the band is row `first` here, which is why senders of whole bands pass a source
  // y of 0. The range is not checked against the height.
  dc::Band Rows(int32_t first, int32_t count) const {
    dc::Band b;
    b.width = width;
    b.height = count;
    b.depth = depth;
    b.rowBytes = rowBytes;
    b.bits = bits.data() + static_cast<size_t>(rowBytes) * first;
    b.palette = palette;
    return b;
  }
  // Answers the raw bit, leftmost pixel in the highest bit: x 10 is bit 5 of byte 1. It means
  // black only with the constructor's white-first palette; with the palette reversed the caller
  // has to turn the answer round.
  bool Black(int32_t x, int32_t y) const {
    return bits[static_cast<size_t>(rowBytes) * y + x / 8] >> (7 - x % 8) & 1;
  }
};

// A page of "text": word blocks, rules and noise, 1 bit.
Picture TextPage(int32_t w, int32_t h, uint32_t seed) {
  Picture p(w, h, 1);
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same page on every
  // platform, which the repeatable-bytes test needs.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = p.bits.data() + static_cast<size_t>(p.rowBytes) * y;
    for (int32_t x = 0; x < w; ++x) {
      // Ink comes in the upper 30 of every 60 rows, in two of every three 37-pixel columns,
      // thinned to three pixels in five along the diagonals. A rule crosses every 701st row. The
      // random term adds about one pixel in a hundred; because of the short circuit a number is
      // drawn only where the first two terms gave no ink, so reordering the terms changes the
      // page.
      bool ink = (y % 60 < 30 && (x / 37) % 3 != 2 && (x + y) % 5 < 3) || y % 701 == 0 || rng() % 97 == 0;
      if (ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return p;
}

// Sends the picture in bands of at most 32,767 bytes, each at its place.
int32_t SendBands(dc::DeviceContext& dc, const Picture& p, int32_t x = 0, int32_t y = 0) {
  // A row must fit in 32,767 bytes, or `per` is 0 and the loop does not advance. A 2550-pixel
  // bilevel row takes 320 bytes, so a band holds 102 rows.
  int32_t per = 32767 / p.rowBytes, bands = 0;
  for (int32_t at = 0; at < p.height; at += per, ++bands) {
    int32_t rows = std::min(per, p.height - at);
    // EXPECT rather than ASSERT, because this function returns the band count and ASSERT works
    // only in functions returning void. The expected answer is the number of rows taken.
    EXPECT_EQ(dc.SetDIBitsToDevice(x, y + at, p.width, rows, 0, 0, p.Rows(at, rows)), rows);
  }
  return bands;
}

// --- the judges ------------------------------------------------------------------------------

std::string Output(const std::string& command) {
  // Collects standard output only. The exit status is dropped and a pipe that can't be opened
  // gives an empty string, so a tool that failed shows up as text the test can't find.
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}
bool Have(const char* program) { return RunShell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }
// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define REQUIRE_TOOLS()                                                                         \
  if (!Have("qpdf") || !Have("pdfimages") || !Have("pdfinfo") || !Have("pdftotext") ||          \
      !Have("pdftoppm") || !Have("tiffcp") || !Have("djpeg"))                                     \
  GTEST_SKIP() << "qpdf, poppler-utils, libtiff-tools or libjpeg-turbo-progs not installed"

// The folder is emptied first, so loops that reuse one name for several cases can't read an
// img-000.tif left by the case before. The quotes in the command mean the path may not hold a
// single quote.
std::string Folder(const std::string& name) {
  std::string dir = TestTempDir() + "/" + name;
  RunShell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
  return dir;
}
// Hidden names are listed as well, so a leftover temporary .part file would be seen here. Sorting
// makes the result comparable, since readdir promises no order. A folder that can't be opened
// gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> b = ReadWholeFile(path);
  return std::string(b.begin(), b.end());
}

// The rows of `pdfimages -list` below its two heading lines.
std::vector<std::vector<std::string>> ImageList(const std::string& pdf) {
  // Splits at white space, so the heading "object ID" stands for two cells; that is why x-ppi is
  // cell 12. If pdfimages fails the list is empty, and the tests check the size before they index
  // into it.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(Output("pdfimages -list '" + pdf + "'"));
  std::string line;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 2) continue;
    std::istringstream fields(line);
    std::vector<std::string> row;
    std::string f;
    while (fields >> f) row.push_back(f);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}
// Columns of the list: page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio.
enum { kWidth = 3, kHeight = 4, kColour = 5, kBpc = 7, kEnc = 8, kXppi = 12, kYppi = 13 };

// A TIFF of pdfimages -tiff read through tiffcp as one uncompressed strip:
// samples per pixel, bits, photometric and the rows.
struct Tiff : PlainTiff {
  // Rows here are padded to whole bytes, not to the 32-bit words of a DIB: 2550 pixels take 319
  // bytes instead of 320. Photometric 0 means that zero is white, so a set bit is ink; otherwise
  // the bit is turned round.
  bool Ink(int32_t x, int32_t y) const {  // 1 bit: a black pixel
    size_t row = static_cast<size_t>((width + 7) / 8) * y;
    bool one = data[row + x / 8] >> (7 - x % 8) & 1;
    return photometric == 0 ? one : !one;
  }
};

// The variable is cleared on both sides of a test: before, so that a value inherited from the
// build's environment can't fix the identifiers that one test expects to differ; after, so that a
// test which sets it and fails halfway doesn't pass it on.
class Printer : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("SOURCE_DATE_EPOCH"); }
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
};

// --- bands into one picture ------------------------------------------------------------------

TEST_F(Printer, ThirtyThreeBandsOfALetterPageMakeOneExactFaxImage) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("letter"), pdf = dir + "/page.pdf";
  const Picture page = TextPage(2550, 3300, 7);
  {
    // The inner scope ends the context before the output is examined, so what is judged below is
    // the finished file with nothing still open on it.
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_TRUE(Paper(dc, 2159, 2794));
    // The paper in device units: 2159 / 254 inches at 300 units an inch is 2550, and 2794 / 254
    // gives 3300, exactly the picture's size.
    EXPECT_EQ(dc.GetDeviceCaps(dc::kPhysicalWidth), 2550);
    EXPECT_EQ(dc.GetDeviceCaps(dc::kPhysicalHeight), 3300);
    ASSERT_GT(dc.StartPage(), 0);
    // 32 full bands of 102 rows make 3264 rows, and a last one of 36 completes the 3300.
    EXPECT_EQ(SendBands(dc, page), 33);
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  // The temporary file has been renamed, not copied, so the folder holds a single name.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"page.pdf"});
  EXPECT_EQ(ReadText(pdf).compare(0, 8, "%PDF-1.2"), 0);
  EXPECT_EQ(RunShell("qpdf --check '" + pdf + "' >/dev/null"), 0);
  const std::string info = Output("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       612 x 792 pts"), std::string::npos) << info;
  auto images = ImageList(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0][kWidth], "2550");
  EXPECT_EQ(images[0][kHeight], "3300");
  EXPECT_EQ(images[0][kBpc], "1");
  EXPECT_EQ(images[0][kEnc], "ccitt");
  EXPECT_EQ(images[0][kXppi], "300");
  EXPECT_EQ(images[0][kYppi], "300");
  ASSERT_EQ(RunShell("pdfimages -tiff '" + pdf + "' '" + dir + "/img'"), 0);
  Tiff t;
  ASSERT_TRUE(ReadPlainTiff(dir + "/img-000.tif", &t));
  ASSERT_EQ(t.width, 2550);
  ASSERT_EQ(t.height, 3300);
  ASSERT_EQ(t.bits, 1);
  // `ink` guards the comparison: two blank pages would also agree in every pixel. About a fifth of
  // the 8.4 million pixels are black, far above the bound tested.
  int64_t wrong = 0, ink = 0;
  for (int32_t y = 0; y < 3300; ++y)
    for (int32_t x = 0; x < 2550; ++x) {
      ink += page.Black(x, y);
      wrong += t.Ink(x, y) != page.Black(x, y);
    }
  EXPECT_GT(ink, 100000);
  EXPECT_EQ(wrong, 0);
}

// Either palette order, any source left edge: black stays black.
TEST_F(Printer, BilevelPolarityAndOffsetsKeepThePixels) {
  REQUIRE_TOOLS();
  // Offset 5 starts inside the first byte and 13 inside the second, so the rows have to be shifted
  // by bits as well as moved by bytes.
  struct Case {
    const char* what;
    bool blackFirst;
    int32_t srcX;
  } cases[] = {{"white first", false, 0}, {"black first", true, 0}, {"from x 5", false, 5}, {"black first from 13", true, 13}};
  for (const Case& c : cases) {
    const std::string dir = Folder("polarity"), pdf = dir + "/p.pdf";
    Picture src = TextPage(203, 90, 3);
    if (c.blackFirst) {
      src.palette = {0, 0xFFFFFF};
      // Complementing bits and palette together leaves the visible picture alone. The padding bits
      // flip too, but the width sent stops seven pixels short of the right edge and never reaches
      // them.
      for (uint8_t& b : src.bits) b = static_cast<uint8_t>(~b);  // the same picture
    }
    // Gives 196, 191 or 183 pixels for the offsets 0, 5 and 13, so the right edge falls at
    // different places inside a byte.
    const int32_t w = 203 - c.srcX - 7;
    {
      PrinterContext dc(kDefaultName);
      Open(dc, pdf);
      ASSERT_GT(dc.StartPage(), 0);
      EXPECT_EQ(dc.SetDIBitsToDevice(100, 100, w, 50, c.srcX, 0, src.Rows(0, 50)), 50);
      // The second band starts at source row 10 of rows 40 to 89, that is at picture row 50, just
      // where the first band stopped. It is placed at 150 = 100 + 50, so the two touch and should
      // be joined into 90 rows.
      EXPECT_EQ(dc.SetDIBitsToDevice(100, 150, w, 40, c.srcX, 10, src.Rows(40, 50)), 40);
      ASSERT_GT(dc.EndPage(), 0);
      ASSERT_GT(dc.EndDoc(), 0);
    }
    ASSERT_EQ(ImageList(pdf).size(), 1u) << c.what;
    ASSERT_EQ(RunShell("pdfimages -tiff '" + pdf + "' '" + dir + "/img'"), 0);
    Tiff t;
    ASSERT_TRUE(ReadPlainTiff(dir + "/img-000.tif", &t)) << c.what;
    ASSERT_EQ(t.width, w);
    ASSERT_EQ(t.height, 90);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 90; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int32_t sy = y < 50 ? y : y - 50 + 50;  // rows 0-49, then 50-89
        // Black() gives the stored bit. With the palette reversed ink is stored as 0, and
        // comparing with blackFirst turns the answer round for that case alone.
        bool black = src.Black(c.srcX + x, sy) != c.blackFirst;
        wrong += t.Ink(x, y) != black;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

TEST_F(Printer, GreyAndColourAreExactFlateImages) {
  REQUIRE_TOOLS();
  struct Case {
    const char* what;
    int32_t depth;
    bool colourPalette;
    const char* colour;
  } cases[] = {{"grey", 8, false, "gray"}, {"rgb", 24, false, "rgb"}, {"8-bit colours", 8, true, "rgb"}};
  for (const Case& c : cases) {
    const std::string dir = Folder("flate"), pdf = dir + "/c.pdf";
    // 301 is odd on purpose: both depths then have padding at the row's end, 3 bytes for 8 bits
    // and 1 for 24, which must not get into the image. The bands number 3 at 8 bits (107 rows
    // each) and 8 at 24 bits (36 rows each).
    Picture p(301, 257, c.depth);
    TestImage pattern = MakeTestImage(301, 257, 3, 11);
    if (c.colourPalette) {
      p.palette.clear();
      // No entry is grey, as i and 255 - i are never equal for a whole i. The picture can
      // therefore be told from a grey one and has to come out as rgb.
      for (uint32_t i = 0; i < 256; ++i) p.palette.push_back(dc::Rgb(i, 255 - i, (i * 7) & 255));
    }
    for (int32_t y = 0; y < 257; ++y)
      for (int32_t x = 0; x < 301; ++x) {
        const uint8_t* s = &pattern.data[(static_cast<size_t>(y) * 301 + x) * 3];
        uint8_t* d = &p.bits[static_cast<size_t>(p.rowBytes) * y];
        if (c.depth == 8) d[x] = s[0];
        else for (int k = 0; k < 3; ++k) d[3 * x + k] = s[k];  // blue, green, red
      }
    {
      PrinterContext dc(kDefaultName);
      Open(dc, pdf);
      ASSERT_GT(dc.StartPage(), 0);
      EXPECT_GT(SendBands(dc, p, 30, 40), 1) << c.what;
      ASSERT_GT(dc.EndPage(), 0);
      ASSERT_GT(dc.EndDoc(), 0);
    }
    EXPECT_EQ(RunShell("qpdf --check '" + pdf + "' >/dev/null"), 0);
    auto images = ImageList(pdf);
    ASSERT_EQ(images.size(), 1u) << c.what;
    EXPECT_EQ(images[0][kColour], c.colour);
    EXPECT_EQ(images[0][kEnc], "image");  // Flate
    EXPECT_EQ(images[0][kXppi], "300");
    ASSERT_EQ(RunShell("pdfimages -tiff '" + pdf + "' '" + dir + "/img'"), 0);
    Tiff t;
    ASSERT_TRUE(ReadPlainTiff(dir + "/img-000.tif", &t));
    ASSERT_EQ(t.width, 301);
    ASSERT_EQ(t.height, 257);
    int64_t wrong = 0;
    for (int32_t y = 0; y < 257; ++y)
      for (int32_t x = 0; x < 301; ++x) {
        const uint8_t* s = &p.bits[static_cast<size_t>(p.rowBytes) * y];
        uint8_t want[3];
        // A DIB stores blue first and the TIFF red first, so the expected samples are taken in
        // reverse.
        if (c.depth == 24) want[0] = s[3 * x + 2], want[1] = s[3 * x + 1], want[2] = s[3 * x];
        else {
          dc::Colour col = p.palette[s[x]];
          want[0] = static_cast<uint8_t>(dc::Red(col));
          want[1] = static_cast<uint8_t>(dc::Green(col));
          want[2] = static_cast<uint8_t>(dc::Blue(col));
        }
        // The TIFF's rows follow each other without padding, hence the plain product with the
        // width, while the source row is found through rowBytes. A grey image has one sample, and
        // comparing just want[0] is enough there because its palette entries have equal parts.
        const uint8_t* got = &t.data[(static_cast<size_t>(y) * 301 + x) * t.samples];
        for (int k = 0; k < t.samples; ++k) wrong += got[k] != want[k];
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

TEST_F(Printer, LowResolutionReducesToTheBlocksResolutions) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("lowres"), pdf = dir + "/low.pdf";
  // Two inches square each: a checker page of 1 bit, a grey and a colour picture.
  Picture mono(600, 600, 1);
  // Rows 0 to 299 hold a checker of 30-pixel squares, and the rest a single dot in every 3 x 3
  // pixels. The first shows that solid areas survive the reduction, the second that thin detail is
  // neither lost nor thickened.
  for (int32_t y = 0; y < 600; ++y)
    for (int32_t x = 0; x < 600; ++x)
      if (y < 300 ? (x / 30 + y / 30) % 2 == 1 : x % 3 == 0 && y % 3 == 0)
        mono.bits[static_cast<size_t>(mono.rowBytes) * y + x / 8] |= 0x80 >> (x % 8);
  Picture grey(600, 600, 8), rgb(600, 600, 24);
  TestImage pattern = MakeTestImage(600, 600, 3, 5);
  for (int32_t y = 0; y < 600; ++y)
    for (int32_t x = 0; x < 600; ++x) {
      grey.bits[static_cast<size_t>(grey.rowBytes) * y + x] = pattern.data[(static_cast<size_t>(y) * 600 + x) * 3];
      for (int k = 0; k < 3; ++k)
        rgb.bits[static_cast<size_t>(rgb.rowBytes) * y + 3 * x + k] = pattern.data[(static_cast<size_t>(y) * 600 + x) * 3 + k];
    }
  {
    PrinterContext dc(kDefaultName);
    Open(dc, pdf, 1);
    ASSERT_GT(dc.StartPage(), 0);
    // The 600-unit squares lie 300 units apart, so none can be joined to another. They are listed
    // in the order they were sent, which the indexes 0, 1 and 2 below depend on.
    SendBands(dc, mono, 0, 0);
    SendBands(dc, grey, 900, 0);
    SendBands(dc, rgb, 0, 900);
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  EXPECT_EQ(RunShell("qpdf --check '" + pdf + "' >/dev/null"), 0);
  auto images = ImageList(pdf);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0][kEnc], "ccitt");
  // Two inches at 199 pixels an inch make 398; for the other two pictures, two inches at 149 make
  // 298.
  EXPECT_EQ(images[0][kWidth], "398");
  EXPECT_EQ(images[0][kXppi], "199");
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(images[i][kEnc], "jpeg");
    EXPECT_EQ(images[i][kWidth], "298");
    EXPECT_EQ(images[i][kXppi], "149");
  }
  EXPECT_EQ(images[1][kColour], "gray");
  EXPECT_EQ(images[2][kColour], "rgb");
  // With both options JPEG data is written out as it stands in the PDF and the rest as TIFF, so
  // the numbers run on while the extensions change: img-000.tif, then img-001.jpg and img-002.jpg.
  ASSERT_EQ(RunShell("pdfimages -j -tiff '" + pdf + "' '" + dir + "/img'"), 0);
  EXPECT_EQ(RunShell("djpeg -pnm '" + dir + "/img-001.jpg' > '" + dir + "/g.pnm'"), 0);
  EXPECT_EQ(RunShell("djpeg -pnm '" + dir + "/img-002.jpg' > '" + dir + "/c.pnm'"), 0);
  TestImage decoded;
  ASSERT_TRUE(ReadPNM(dir + "/c.pnm", &decoded));
  EXPECT_EQ(decoded.width, 298);
  EXPECT_EQ(decoded.comps, 3);
  // At 199 in 300 an output pixel takes 1 or 2 source pixels each way and
  // is black where at least half of them are. Squares of 30 pixels (top
  // half): half the area stays black, the squares' middles keep their
  // colour. A dot every 3 pixels each way (bottom half, 1/9 of the area):
  // a 2 x 2 box never holds two, so about 14 % stays black (a pixel black
  // wherever it touches a dot would give 25 %).
  Tiff t;
  ASSERT_TRUE(ReadPlainTiff(dir + "/img-000.tif", &t));
  ASSERT_EQ(t.height, 398);
  int64_t squaresInk = 0, dotsInk = 0, wrong = 0;
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x) {
      (y < 199 ? squaresInk : dotsInk) += t.Ink(x, y);
      // Finds a source pixel near the middle of the box that output pixel x covers. The added 1
      // stays in range: x 397 gives 238200 / 398 = 598, plus 1 is 599, the last column.
      int32_t sx = x * 600 / t.width + 1, sy = y * 600 / t.height + 1;
      // Keeps clear of the squares' edges, where a box takes in both colours and either answer
      // would be right.
      if (sy < 300 && sx % 30 > 3 && sx % 30 < 27 && sy % 30 > 3 && sy % 30 < 27)
        wrong += t.Ink(x, y) != mono.Black(sx, sy);
    }
  EXPECT_NEAR(static_cast<double>(squaresInk) / (t.width * 199), 0.5, 0.03);
  // Of the 398 boxes along a side 202 are two pixels wide and 196 one. A box of 1 x 1 or 1 x 2
  // with a dot is at least half black and stays; one of 2 x 2 with a dot is a quarter black and
  // turns white. The shares kept are about 0.027 and 0.111, together 0.138.
  EXPECT_NEAR(static_cast<double>(dotsInk) / (t.width * 199), 0.14, 0.03);
  EXPECT_EQ(wrong, 0);
}

// Scaled bands (a 200 dpi picture on the 300 unit device) whose cut heights
// leave no gap are still one picture, placed on the whole page.
TEST_F(Printer, StretchedBandsOfTheLinkModuleMakeOneImage) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("stretch"), pdf = dir + "/s.pdf";
  const Picture page = TextPage(1700, 2200, 9);
  {
    PrinterContext dc(kDefaultName);
    // Path and options go in the short form of the block, and no settings block is sent, so the
    // pictures are written with the context's initial image settings.
    ASSERT_EQ(SendPath(dc, pdf, kShortBlockSize), 0);
    ASSERT_EQ(SendOptions(dc, kShortBlockSize), 0);
    ASSERT_GT(dc.StartDoc(""), 0);
    // At 200 dots an inch the picture measures 2159 x 2794 tenths of a millimetre, a page 3300
    // units high, which makes the scale below 1.5.
    ASSERT_TRUE(Paper(dc, 1700 * 254 / 200, 2200 * 254 / 200));
    ASSERT_GT(dc.StartPage(), 0);
    const float scale = static_cast<float>(dc.GetDeviceCaps(dc::kPhysicalHeight)) / 2200;
    const int32_t per = 32767 / page.rowBytes;
    for (int32_t y = 0; y < 2200; y += per) {
      int32_t rows = std::min(per, 2200 - y);
      // A band's bottom is computed by the same expression as the next one's top, so rounding
      // leaves no gap or overlap. With 151 rows to a band the cuts fall at 226 (from 226.5) and
      // 453, so heights of 226 and 227 units occur for the same number of rows, and the joining
      // has to allow for that.
      int32_t top = static_cast<int32_t>(y * scale), bottom = static_cast<int32_t>((y + rows) * scale);
      EXPECT_EQ(dc.StretchDIBits(0, top, static_cast<int32_t>(1700 * scale), bottom - top, 0, 0, 1700, rows,
                                 page.Rows(y, rows), dc::kSrcCopy),
                rows);
    }
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  auto images = ImageList(pdf);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0][kWidth], "1700");
  EXPECT_EQ(images[0][kHeight], "2200");
  // 1700 pixels across 8.5 inches: the rows are kept at their own resolution and stretched by the
  // page, not resampled to 300.
  EXPECT_EQ(images[0][kXppi], "200");
  EXPECT_EQ(images[0][kYppi], "200");
}

// --- text ------------------------------------------------------------------------------

void HiddenTextPage(const std::string& pdf, int32_t hide, const char* words, dc::Size* extent) {
  // Null words give the page with its picture alone, the reference for the comparison. The text is
  // placed inside the picture, which covers 150 to 1350 across and 300 to 900 down, so any paint
  // it left would change visible pixels.
  PrinterContext dc(kDefaultName);
  Open(dc, pdf);
  ASSERT_GT(dc.StartPage(), 0);
  SendBands(dc, TextPage(1200, 600, 4), 150, 300);
  if (words) {
    // The escape's value runs against the parameter: 0 hides the text and 1 shows it. It is set
    // back to 1 after the words, before the page ends.
    ASSERT_EQ(Switch(dc, kEscapeHiddenText, hide ? 0 : 1), 1);
    dc::LogFont lf;
    lf.face = "Helvetica";
    lf.height = -50;  // 12 points
    dc::FontHandle f = dc.CreateFontIndirect(lf);
    ASSERT_NE(f, 0);
    dc.SelectFont(f);
    // The context starts out opaque. Transparent keeps a background box from being painted behind
    // the words, which would make the shown page differ for a reason other than its letters.
    dc.SetBkMode(dc::kTransparent);
    dc.SetTextAlign(dc::kTaBaseline);
    // Measured with the same font and settings the words are drawn with; selecting the font later
    // would make the extent belong to another one.
    dc.GetTextExtentPoint(words, extent);
    ASSERT_TRUE(dc.TextOut(300, 600, words));
    ASSERT_EQ(Switch(dc, kEscapeHiddenText, 1), 1);
  }
  ASSERT_GT(dc.EndPage(), 0);
  ASSERT_GT(dc.EndDoc(), 0);
}

TEST_F(Printer, HiddenTextIsFoundAtItsPlaceAndShowsNothing) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("hidden");
  dc::Size extent;
  HiddenTextPage(dir + "/plain.pdf", 1, nullptr, &extent);
  HiddenTextPage(dir + "/hidden.pdf", 1, "Findme quickly", &extent);
  HiddenTextPage(dir + "/shown.pdf", 0, "Findme quickly", &extent);
  EXPECT_EQ(RunShell("qpdf --check '" + dir + "/hidden.pdf' >/dev/null"), 0);
  EXPECT_NE(Output("pdffonts '" + dir + "/hidden.pdf'").find("Helvetica"), std::string::npos);
  const std::string bbox = Output("pdftotext -bbox '" + dir + "/hidden.pdf' -");
  size_t at = bbox.find(">Findme<");
  ASSERT_NE(at, std::string::npos) << bbox;
  // The coordinates are attributes of the element and stand before its text, so the search goes
  // back from the word to the "<word" that opens it.
  size_t begin = bbox.rfind("<word", at);
  double xMin, yMin, xMax, yMax;
  ASSERT_EQ(std::sscanf(bbox.c_str() + begin, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &xMin, &yMin,
                        &xMax, &yMax),
            4);
  // One device unit is 72 / 300 = 0.24 points, so the text's origin of 300, 600 is at 72, 144.
  // With baseline alignment the box must start above 144 and reach at least close to it.
  EXPECT_NEAR(xMin, 300 * 0.24, 0.5);
  EXPECT_LT(yMin, 600 * 0.24);
  EXPECT_GT(yMax, 600 * 0.24 - 1);
  size_t second = bbox.find(">quickly<");
  ASSERT_NE(second, std::string::npos);
  begin = bbox.rfind("<word", second);
  double qxMin, qyMin, qxMax, qyMax;
  ASSERT_EQ(std::sscanf(bbox.c_str() + begin, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &qxMin,
                        &qyMin, &qxMax, &qyMax),
            4);
  // The measured extent is where the viewer ends the words.
  EXPECT_NEAR(qxMax, (300 + extent.cx) * 0.24, 1.0);
  for (const char* name : {"plain", "hidden", "shown"})
    ASSERT_EQ(RunShell("pdftoppm -r 75 -gray '" + dir + "/" + name + ".pdf' '" + dir + "/" + name + "'"), 0);
  // Equal rasters show that the hidden words paint nothing. The unequal pair after it proves that
  // the comparison could have noticed them at 75 dots an inch.
  EXPECT_EQ(ReadWholeFile(dir + "/plain-1.pgm"), ReadWholeFile(dir + "/hidden-1.pgm"));
  EXPECT_NE(ReadWholeFile(dir + "/plain-1.pgm"), ReadWholeFile(dir + "/shown-1.pgm"));
}

// Quotes and bullets of cp1252 are found as the characters they show.
TEST_F(Printer, TextIsInUnembeddedStandardFontsThatExtractAsCp1252) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("standard"), pdf = dir + "/t.pdf";
  const char* faces[] = {"Nimbus Roman", "URW Gothic", "Nimbus Mono PS"};
  {
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_GT(dc.StartPage(), 0);
    dc.SetBkMode(dc::kTransparent);
    int32_t y = 300;
    for (const char* face : faces) {
      dc::LogFont lf;
      lf.face = face;
      lf.height = -50;
      dc::FontHandle f = dc.CreateFontIndirect(lf);
      ASSERT_NE(f, 0);
      dc.SelectFont(f);
      // A \x escape swallows every hexadecimal digit that follows, so each of these is followed by
      // a space or by a letter outside a to f. A word such as "bold" right after \x93 would change
      // the character.
      ASSERT_TRUE(dc.TextOut(200, y, std::string(face) + " \x93quoted\x94 \x91single\x92 \x95 bullet \x96 dash"));
      y += 200;
    }
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  EXPECT_EQ(RunShell("qpdf --check '" + pdf + "' >/dev/null"), 0);
  std::istringstream fonts(Output("pdffonts '" + pdf + "'"));
  std::string line;
  std::vector<std::string> names;
  while (std::getline(fonts, line)) {
    std::istringstream cells(line);
    std::string name, type1, type2, encoding, embedded;
    // The type "Type 1" is printed as two words and so takes two cells; with one variable for it
    // the encoding would be read a column too early.
    cells >> name >> type1 >> type2 >> encoding >> embedded;
    if (line.rfind("name", 0) == 0 || line.rfind("---", 0) == 0) continue;
    names.push_back(name);
    EXPECT_EQ(type1 + " " + type2, "Type 1") << line;
    EXPECT_EQ(encoding, "WinAnsi") << line;
    EXPECT_EQ(embedded, "no") << line;
  }
  std::sort(names.begin(), names.end());
  // Three requested faces end up as three different standard fonts. The names are sorted, because
  // the order in which pdffonts lists them is not what is tested.
  EXPECT_EQ(names, (std::vector<std::string>{"Courier", "Helvetica", "Times-Roman"}));
  const std::string text = Output("pdftotext -layout '" + pdf + "' -");
  for (const char* face : faces)
    EXPECT_NE(text.find(std::string(face) + " \u201Cquoted\u201D \u2018single\u2019 \u2022 bullet \u2013 dash"),
              std::string::npos)
        << text;
}

TEST_F(Printer, JustificationExtraAndNarrowingLandWhereMeasured) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("justify"), pdf = dir + "/j.pdf";
  struct Line {
    // The first line is the plain case; the next three add justification, character extra and a
    // requested font width one at a time, and the last combines them, since the width applies to
    // the glyphs and the two spacings come on top.
    int32_t y, width, justify, extra;
  } lines[] = {{400, 0, 0, 0}, {700, 0, 120, 0}, {1000, 0, 0, 6}, {1300, 30, 0, 0}, {1600, 30, 90, 4}};
  std::vector<int32_t> ends;
  {
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_GT(dc.StartPage(), 0);
    dc.SetBkMode(dc::kTransparent);
    dc.SetTextAlign(dc::kTaBaseline);
    for (const Line& l : lines) {
      dc::LogFont lf;
      lf.face = "Times New Roman";
      lf.height = -60;
      lf.width = l.width;
      dc::FontHandle f = dc.CreateFontIndirect(lf);
      dc.SelectFont(f);
      // The text has three spaces, so 120 units over 3 breaks widen each by 40. Without
      // justification both values are 0, which also clears what the line before had set.
      dc.SetTextJustification(l.justify, l.justify ? 3 : 0);
      dc.SetTextCharacterExtra(l.extra);
      dc::Size s;
      dc.GetTextExtentPoint("one two three four", &s);
      ASSERT_TRUE(dc.TextOut(200, l.y, "one two three four"));
      ends.push_back(200 + s.cx);
    }
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  const std::string bbox = Output("pdftotext -bbox '" + pdf + "' -");
  size_t at = 0;
  for (size_t i = 0; i < ends.size(); ++i) {
    // Every line ends in the same word, so the search moves on from the last hit. This depends on
    // the lines being reported from top to bottom, the order in which their y values grow.
    at = bbox.find(">four<", at + 1);
    ASSERT_NE(at, std::string::npos) << i;
    double xMin, yMin, xMax, yMax;
    std::sscanf(bbox.c_str() + bbox.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                &xMin, &yMin, &xMax, &yMax);
    // The last letter ends where the measure says (its character extra after it aside).
    EXPECT_NEAR(xMax, (ends[i] - lines[i].extra) * 0.24, 0.6) << i;
  }
}

// Nothing is drawn and no file is named: fonts, metrics and extents work without a document, so
// this test needs none of the outside tools.
TEST_F(Printer, AFontAskedAtItsOwnAverageWidthIsNotNarrowed) {
  PrinterContext dc(kDefaultName);
  struct Case {
    const char* face;
    int32_t height;
  } cases[] = {{"Nimbus Roman", -41}, {"Nimbus Sans", -36}, {"Nimbus Mono PS", -50}, {"URW Gothic", -37}};
  for (const Case& c : cases) {
    dc::LogFont lf;
    lf.face = c.face;
    lf.height = c.height;
    dc.SelectFont(dc.CreateFontIndirect(lf));
    // The metrics are those of the selected font, so the font of natural width has to be selected
    // before its average is read. That average is then asked for as a width and must give a scale
    // of exactly 1.
    dc::TextMetrics m;
    ASSERT_TRUE(dc.GetTextMetrics(&m));
    dc::Size own{}, asked{}, narrow{};
    dc.GetTextExtentPoint("The quick brown fox", &own);
    lf.width = m.aveCharWidth;
    dc.SelectFont(dc.CreateFontIndirect(lf));
    dc.GetTextExtentPoint("The quick brown fox", &asked);
    EXPECT_EQ(asked.cx, own.cx) << c.face;
    lf.width = m.aveCharWidth / 2;
    dc.SelectFont(dc.CreateFontIndirect(lf));
    dc.GetTextExtentPoint("The quick brown fox", &narrow);
    // The tolerance covers the whole-number halving above: an average of 17, for instance, would
    // ask for 8, which is 47 % of the width and not 50 %.
    EXPECT_NEAR(narrow.cx, own.cx / 2.0, own.cx * 0.06) << c.face;
  }
}

TEST_F(Printer, JustificationRemaindersGoToTheFirstBreaksInDeviceUnits) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("remainder"), pdf = dir + "/r.pdf";
  const std::vector<std::string> words = {"one", "two", "three", "four"};
  struct Row {
    int32_t y, extra;
  } rows[] = {{400, 120}, {700, 121}, {1000, 122}, {1300, -5}, {1600, 200}};
  std::vector<std::vector<double>> starts;  // device units, each word's left
  {
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_GT(dc.StartPage(), 0);
    dc.SetBkMode(dc::kTransparent);
    dc.SetTextAlign(dc::kTaBaseline);
    dc::LogFont lf;
    lf.face = "Nimbus Sans";
    lf.height = -60;
    dc.SelectFont(dc.CreateFontIndirect(lf));
    for (const Row& r : rows) {
      // Where GDI puts the words: extra / 3 a break, one unit more for the first (extra mod 3).
      std::vector<double> at;
      std::string prefix;
      for (size_t k = 0; k < words.size(); ++k) {
        dc::Size s{};
        // The prefix includes the space before the word and is measured without justification,
        // which every turn of the loop leaves reset. For the first word it is empty.
        dc.GetTextExtentPoint(prefix, &s);
        const int32_t k32 = static_cast<int32_t>(k);
        // Division rounds toward zero and the remainder keeps the sign: -5 over 3 gives -1 a break
        // and -2 left over, so the words move by 0, -2, -4 and -5. For 122 it is 40 and 2 left
        // over, moving them by 0, 41, 82 and 122. Taking the sign out lets one min() serve both
        // directions.
        const int32_t rest = r.extra % 3, sign = rest < 0 ? -1 : 1;
        at.push_back(200 + s.cx + k32 * (r.extra / 3) + sign * std::min(k32, sign * rest));
        prefix += words[k] + " ";
      }
      starts.push_back(at);
      dc.SetTextJustification(r.extra, 3);
      dc::Size whole{};
      dc.GetTextExtentPoint("one two three four", &whole);
      dc.SetTextJustification(0, 0);
      dc::Size plain{};
      dc.GetTextExtentPoint("one two three four", &plain);
      // However the remainder is shared out, the measured width must grow by the whole extra, not
      // by three times its rounded third.
      EXPECT_EQ(whole.cx, plain.cx + r.extra) << r.extra;
      dc.SetTextJustification(r.extra, 3);
      ASSERT_TRUE(dc.TextOut(200, r.y, "one two three four"));
      dc.SetTextJustification(0, 0);
    }
    ASSERT_GT(dc.EndPage(), 0);
    ASSERT_GT(dc.EndDoc(), 0);
  }
  const std::string bbox = Output("pdftotext -bbox '" + pdf + "' -");
  size_t at = 0;
  // Comparing rows with each other and not with absolute places cancels what they share: the
  // widths of the words, rounded to whole units in the measure, and the viewer's own idea of where
  // a box begins.
  std::vector<std::vector<double>> found(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    for (size_t k = 0; k < words.size(); ++k) {
      at = bbox.find(">" + words[k] + "<", at + 1);
      ASSERT_NE(at, std::string::npos) << i << " " << words[k];
      double xMin = 0;
      std::sscanf(bbox.c_str() + bbox.rfind("<word", at), "<word xMin=\"%lf\"", &xMin);
      found[i].push_back(xMin);
    }
  }
  // Against the evenly spread row (120 over 3 breaks), each word moved by
  // what GDI gives its breaks, to a tenth of a device unit.
  for (size_t i = 1; i < starts.size(); ++i)
    for (size_t k = 0; k < words.size(); ++k)
      EXPECT_NEAR(found[i][k] - found[0][k], (starts[i][k] - starts[0][k]) * 0.24, 0.024)
          << "row " << i << " word " << words[k];
}

// --- the job --------------------------------------------------------------------------------

// The server's order over two pages; priming text draws nothing, each page
// takes its own paper.
TEST_F(Printer, TwoPagesInTheServersOrder) {
  REQUIRE_TOOLS();
  const std::string dir = Folder("twopages"), pdf = dir + "/two.pdf";
  {
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    // Letter and A4 in tenths of a millimetre; 2100 / 254 x 72 is 595.276 points and 2970 / 254 x
    // 72 is 841.89.
    const int32_t papers[2][2] = {{2159, 2794}, {2100, 2970}};
    for (int page = 0; page < 2; ++page) {
      ASSERT_TRUE(Paper(dc, papers[page][0], papers[page][1]));
      ASSERT_EQ(SendSettings(dc, 0), 0);
      ASSERT_EQ(SendOptions(dc), 0);
      // An empty path in the middle of an open document must be accepted and leave the running
      // file alone.
      ASSERT_EQ(SendPath(dc, ""), 0);
      ASSERT_GT(dc.StartPage(), 0);
      if (page == 0) {
        // While priming is on, drawing calls succeed but add nothing to the page. It has to be
        // switched off again before the bands, or they would vanish in the same way.
        Switch(dc, kEscapePriming, 1);
        dc::LogFont lf;
        lf.face = "Times";
        lf.height = -(300 * 100 / 72);
        dc::FontHandle f = dc.CreateFontIndirect(lf);
        dc::FontHandle old = dc.SelectFont(f);
        ASSERT_TRUE(dc.TextOut(0, 0, "Hack"));
        // The earlier font is selected again before this one is deleted, following the GDI rule
        // that an object in use is not deleted.
        dc.SelectFont(old);
        dc.DeleteFont(f);
        Switch(dc, kEscapePriming, 0);
      }
      SendBands(dc, TextPage(800, 400, page), 100, 100);
      dc::LogFont lf;
      lf.face = "Courier";
      lf.height = -42;
      dc.SelectFont(dc.CreateFontIndirect(lf));
      dc.SetTextAlign(dc::kTaBaseline);
      ASSERT_TRUE(dc.TextOut(100, 700, page ? "page two" : "page one"));
      ASSERT_GT(dc.EndPage(), 0);
    }
    ASSERT_GT(dc.EndDoc(), 0);
  }
  EXPECT_EQ(RunShell("qpdf --check '" + pdf + "' >/dev/null"), 0);
  const std::string info = Output("pdfinfo -f 1 -l 2 '" + pdf + "'");
  EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  595.276 x 841.89 pts"), std::string::npos) << info;
  const std::string text = Output("pdftotext '" + pdf + "' -");
  EXPECT_EQ(text.find("Hack"), std::string::npos) << text;
  size_t one = text.find("page one"), two = text.find("page two");
  EXPECT_NE(one, std::string::npos) << text;
  EXPECT_NE(two, std::string::npos) << text;
  EXPECT_LT(one, two);
  EXPECT_EQ(ImageList(pdf).size(), 2u);
}

TEST_F(Printer, BlocksAnswerAsTheSenderExpects) {
  const std::string dir = Folder("blocks");
  PrinterContext dc(kDefaultName);
  EXPECT_LE(dc.StartDoc(""), 0) << "no file named";
  std::vector<uint8_t> other = Block(11);
  // The block is complete apart from its kind, so the refusal is due to the kind alone.
  EXPECT_EQ(dc.ExtEscape(kEscapeBlock, kBlockSize, other.data(), 0, nullptr), kBlockRefused);
  std::vector<uint8_t> unended = Block(kKindOutputFile);
  // Fills the whole path field, leaving no zero inside it to end the name.
  std::memset(&unended[10], 'x', 256);
  EXPECT_EQ(dc.ExtEscape(kEscapeBlock, kBlockSize, unended.data(), 0, nullptr), kBlockRefused);
  EXPECT_EQ(SendPath(dc, dir + "/missing/out.pdf"), kBlockNoFolder);
  RunShell("touch '" + dir + "/afile'");
  EXPECT_EQ(SendPath(dc, dir + "/afile/out.pdf"), kBlockNoFolder);
  EXPECT_EQ(SendPath(dc, dir), kBlockNoFolder) << "a folder is no file";
  EXPECT_TRUE(dc.OutputPath().empty());
  EXPECT_EQ(SendPath(dc, dir + "/first.pdf"), kBlockAccepted);
  // After a good path an empty one keeps it. The refused paths further up had left the stored path
  // empty, so a refusal stores nothing.
  EXPECT_EQ(SendPath(dc, ""), kBlockAccepted);
  EXPECT_EQ(dc.OutputPath(), dir + "/first.pdf");
  EXPECT_EQ(SendSettings(dc, 1, 199, 149), kBlockAccepted);
  EXPECT_TRUE(dc.Images().lowResolution);
  EXPECT_EQ(dc.Images().monoResolution, 199);
  EXPECT_EQ(Switch(dc, kEscapeHiddenText, 2), -1);
  // Two bytes are too few for the switch's 4-byte value, so the length is checked before the value
  // is read.
  EXPECT_EQ(dc.ExtEscape(kEscapeHiddenText, 2, "\0\0", 0, nullptr), -1);
  // The query takes the number of the escape asked about as its input and answers 1 or 0.
  int32_t asked = kEscapeBlock;
  EXPECT_EQ(dc.ExtEscape(dc::kQueryEscSupport, 4, &asked, 0, nullptr), 1);
  asked = 4316;
  EXPECT_EQ(dc.ExtEscape(dc::kQueryEscSupport, 4, &asked, 0, nullptr), 0);
  // Accepting first.pdf has created nothing: the output file begins with StartDoc, and whatever
  // was tried out to check the folder is gone again.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"afile"}) << "the probes leave nothing";
}

// Uses EXPECT because it returns a value. The file can be read while the context still exists,
// since EndDoc has already moved it into place.
std::vector<uint8_t> SmallJob(const std::string& pdf) {
  PrinterContext dc(kDefaultName);
  Open(dc, pdf);
  EXPECT_GT(dc.StartPage(), 0);
  SendBands(dc, TextPage(300, 200, 1), 10, 10);
  dc::LogFont lf;
  lf.face = "Arial";
  dc.SelectFont(dc.CreateFontIndirect(lf));
  dc.TextOut(50, 500, "same bytes");
  EXPECT_GT(dc.EndPage(), 0);
  EXPECT_GT(dc.EndDoc(), 0);
  return ReadWholeFile(pdf);
}

TEST_F(Printer, SourceDateEpochGivesTheSameBytes) {
  REQUIRE_TOOLS();
  const std::string a = Folder("epoch-a"), b = Folder("epoch-b");
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  std::vector<uint8_t> first = SmallJob(a + "/job.pdf"), second = SmallJob(b + "/job.pdf");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // Also under another name, as a file written under a temporary name and moved.
  EXPECT_EQ(SmallJob(b + "/ace1x2y3z.tmp"), first);
  EXPECT_NE(Output("pdfinfo '" + a + "/job.pdf'").find("CreationDate:    Tue Nov 14 22:13:20 2023 UTC"), std::string::npos)
      << Output("pdfinfo '" + a + "/job.pdf'");
  unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_NE(SmallJob(a + "/job.pdf"), SmallJob(b + "/job.pdf")) << "identifiers differ without it";
}

TEST_F(Printer, AFailedOrAbortedJobLeavesNoFileAndKeepsTheOldOne) {
  const std::string dir = Folder("nohalf"), pdf = dir + "/kept.pdf";
  {
    std::ofstream old(pdf);
    old << "the earlier file";
  }
  {  // aborted
    // Opening the job and sending bands must not touch the earlier file, because the new one is
    // written beside it and replaces it only in EndDoc.
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_GT(dc.StartPage(), 0);
    SendBands(dc, TextPage(300, 300, 2));
    EXPECT_GT(dc.AbortDoc(), 0);
  }
  {  // never ended
    // The page ends but the document doesn't, so it is the context's destructor, at the end of
    // this block, that has to remove the temporary file.
    PrinterContext dc(kDefaultName);
    Open(dc, pdf);
    ASSERT_GT(dc.StartPage(), 0);
    SendBands(dc, TextPage(300, 300, 2));
    EXPECT_GT(dc.EndPage(), 0);
  }
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"kept.pdf"});
  EXPECT_EQ(ReadText(pdf), "the earlier file");

  // A full disk: the file may grow to 64 KB only; the noisy page needs more.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error code, as on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    PrinterContext dc(kDefaultName);
    // The steps are written out and end in _exit with a code of their own, as Open's assertions
    // would record a failure in the child's memory, where the parent never sees it. 3 stands for
    // the path or StartDoc, 4 for StartPage and 5 for a failure that was not reported.
    std::vector<uint8_t> b = Block(kKindOutputFile);
    std::memcpy(&b[10], pdf.data(), pdf.size());
    if (dc.ExtEscape(kEscapeBlock, kBlockSize, b.data(), 0, nullptr) != 0 || dc.StartDoc("") <= 0) _exit(3);
    Picture noise(2000, 2000, 8);
    std::mt19937 rng(1);
    // Random bytes don't compress, so the 4,000,000 bytes of this picture stay far above the limit
    // whatever the encoder does.
    for (uint8_t& v : noise.bits) v = static_cast<uint8_t>(rng());
    if (dc.StartPage() <= 0) _exit(4);
    int32_t per = 32767 / noise.rowBytes;
    for (int32_t y = 0; y < 2000; y += per)
      dc.SetDIBitsToDevice(0, y, 2000, std::min(per, 2000 - y), 0, 0, noise.Rows(y, std::min(per, 2000 - y)));
    // Both calls have to answer failure, whichever write was the first to fail. The bands' own
    // answers are not looked at, because the data may still be gathered in memory at that point.
    int32_t endPage = dc.EndPage(), endDoc = dc.EndDoc();
    // _exit runs no destructors, so the context never gets to tidy up at the end of its life. That
    // the folder holds just the old file afterwards shows that the failing job removed its
    // temporary file itself.
    _exit(endPage <= 0 && endDoc <= 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal would have no exit code to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the full disk was not reported";
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"kept.pdf"});
  EXPECT_EQ(ReadText(pdf), "the earlier file");
}

}  // namespace QUOR_UNITY_ID
}  // namespace
}  // namespace pdfprinter
