/*
 * Draws and prints bitmaps of computed pixels and checks what reaches the device context. Most
 * tests use a recording context and compare its lines, which hold the numbers of each transfer in
 * call order, so they clear it between drawings. The last test prints through the PDF printer and
 * reads the pixels back with command-line tools. Filling and checking share one pixel formula, so
 * no expected images are stored.
 */
#include "recognizer/image/bitmapdraw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pdfprinter/printercontext.h"
#include "platform/recordingcontext.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/testks/recenv.h"
#include "tests/recordedcall.h"
#include "tests/tiffread.h"

namespace {

// Pixels that tell their place: 1 bit a seeded pattern, 8 bits a ramp, 24 bits three ramps.
uint8_t Sample(int32_t x, int32_t y, int32_t channel) {
  // The product term keeps rows from being plain shifts of one another, and each channel is offset
  // by 71. For x 2, y 3, channel 0 this is 14 + 39 + 6 = 59.
  return static_cast<uint8_t>((x * 7 + y * 13 + channel * 71 + (x * y) % 11) & 0xFF);
}

class BitmapDrawTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    BStartup();
  }
  void TearDown() override {
    // Frees the bitmaps the tests leave behind while the cache is still started.
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
  // A bitmap of the size and depth filled with Sample.
  BitmapHandle Make(uint16_t w, uint16_t h, uint8_t depth, uint16_t dpi = 300) {
    // Returns the bitmap unlocked, which the tests that expect a lock count of 0 rely on. The
    // checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    BitmapHandle handle = 0;
    EXPECT_EQ(BCreate(w, h, depth, &handle), kStatusOk);
    kwBitmap* b = BGetBitmap(handle);
    b->SetXResolution(dpi);
    b->SetYResolution(dpi);
    EXPECT_EQ(b->Lock(true), kStatusOk);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = b->GetRowAddress(static_cast<uint32_t>(y));
      for (int32_t x = 0; x < w; ++x) {
        if (depth == 1) {
          // Sets a bit where the sample divides by 3, leftmost pixel in the highest bit: x 10 is
          // 0x20 of byte 1. Bits are only ever set, so the row has to start as zeros.
          if (Sample(x, y, 0) % 3 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (depth == 4) {
          // Even columns take the high half of the byte, odd ones the low half, and the
          // neighbour's half is kept. The cast drops what the shift pushes out: 0x3B becomes 0xB0.
          row[x / 2] = static_cast<uint8_t>(x % 2 ? (row[x / 2] & 0xF0) | (Sample(x, y, 0) & 15)
                                                  : (row[x / 2] & 0x0F) | Sample(x, y, 0) << 4);
        } else if (depth == 8) {
          row[x] = Sample(x, y, 0);
        } else {
          // Channel 0 comes first in the store; CopyRow reverses the three bytes for the band.
          for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = Sample(x, y, c);
        }
      }
    }
    b->Unlock();
    return handle;
  }
  // Unless a test sets a display technology, drawings on this context take the printer path in
  // bands.
  dc::RecordingContext context_;
};

TEST_F(BitmapDrawTest, SameSizeAndStretchedTransfersInBands) {
  // kwRect takes top, bottom, left, right, while the recorded lines give x before y: the
  // destination below appears as 20 50.
  BitmapHandle h = Make(1000, 100, 8);
  // Same size: rows of 1000 bytes, 32 to a band.
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 100, 0, 1000), kwRect(50, 150, 20, 1020)), kStatusOk);
  // 32767 / 1000 gives 32 rows, so 100 rows make three full bands and one of 4. The source
  // position stays 0 0 because each band starts its own buffer.
  EXPECT_EQ(context_.Lines(), (std::vector<std::string>{
                                  "SetDIBitsToDevice 20 50 1000 32 0 0 band 1000x32x8",
                                  "SetDIBitsToDevice 20 82 1000 32 0 0 band 1000x32x8",
                                  "SetDIBitsToDevice 20 114 1000 32 0 0 band 1000x32x8",
                                  "SetDIBitsToDevice 20 146 1000 4 0 0 band 1000x4x8"}));
  // Twice the size: the stretched transfer, each band's height doubled.
  context_.Clear();
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 100, 0, 1000), kwRect(0, 200, 0, 2000)), kStatusOk);
  // The numbers are x, y, width and height of the destination, then the same four of the source.
  EXPECT_EQ(context_.Lines(), (std::vector<std::string>{
                                  "StretchDIBits 0 0 2000 64 0 0 1000 32 band 1000x32x8",
                                  "StretchDIBits 0 64 2000 64 0 0 1000 32 band 1000x32x8",
                                  "StretchDIBits 0 128 2000 64 0 0 1000 32 band 1000x32x8",
                                  "StretchDIBits 0 192 2000 8 0 0 1000 4 band 1000x4x8"}));
  // The bands together fill the destination: each reaches down to where its
  // last row falls. A band whose part is less than a unit high is passed
  // over: the first 32 rows at 0.03 are 0.96 of a unit.
  context_.Clear();
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 100, 0, 1000), kwRect(0, 3, 0, 100)), kStatusOk);
  // The bands' lower edges are 32 x 3 / 100 = 0, 64 x 3 / 100 = 1, 96 x 3 / 100 = 2 and finally 3.
  // The first band has no height, so three transfers remain.
  EXPECT_EQ(context_.Lines(), (std::vector<std::string>{"StretchDIBits 0 0 100 1 0 0 1000 32 band 1000x32x8",
                                                         "StretchDIBits 0 1 100 1 0 0 1000 32 band 1000x32x8",
                                                         "StretchDIBits 0 2 100 1 0 0 1000 4 band 1000x4x8"}));
  // 1.5 times: bands of 226 and 227 units, no row lost (each band cut to 226 would end at 3293).
  context_.Clear();
  // A row of 1700 bits takes 216 bytes, so 151 rows fit a band. Their lower edge is 226.5 cut to
  // 226; after 302 rows it is 453, so the second band is 227 high.
  BitmapHandle page = Make(1700, 2200, 1, 200);
  ASSERT_EQ(BDraw(page, 0, &context_, kwRect(0, 2200, 0, 1700), kwRect(0, 3300, 0, 2550)), kStatusOk);
  int32_t y = 0, rows = 0;
  for (const std::string& line : context_.Lines()) {
    std::vector<int32_t> n = RecordedNumbers(line);
    // Each band must start where the one before ended. Number 7 is the band's source rows, and
    // their running sum gives the expected lower edge.
    EXPECT_EQ(n[1], y) << line;
    rows += n[7];
    EXPECT_EQ(n[3], (rows * 3 / 2) - y) << line;
    y += n[3];
  }
  EXPECT_EQ(y, 3300);
  EXPECT_EQ(rows, 2200);
}

TEST_F(BitmapDrawTest, OneBitPartsGoInWholeBytes) {
  BitmapHandle h = Make(40, 10, 1);
  // x 5 to 12: the band holds 0 to 16 and the transfer starts 5 pixels in.
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 10, 5, 12), kwRect(0, 10, 100, 107)), kStatusOk);
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"SetDIBitsToDevice 100 0 7 10 5 0 band 16x10x1"});
  context_.Clear();
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 10, 5, 12), kwRect(0, 20, 0, 14)), kStatusOk);
  // Stretching changes only the destination: the source still starts 5 pixels in and is 7 wide.
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"StretchDIBits 0 0 14 20 5 0 7 10 band 16x10x1"});
  // At the bitmap's right edge the band stops at the edge.
  context_.Clear();
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, 10, 33, 40), kwRect(0, 10, 0, 7)), kStatusOk);
  // Column 33 rounds down to 32, so the band covers 32 to 40 and the transfer starts 1 pixel in.
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"SetDIBitsToDevice 0 0 7 10 1 0 band 8x10x1"});
}

TEST_F(BitmapDrawTest, NoBandCarriesMoreThan32767Bytes) {
  // rowBytes is the length of a band's row, rounded up to 4 bytes: 2550 pixels of 24 bits are 7650
  // bytes, so 7652. The 4-bit case counts a byte per pixel, as its band is sent with 8 bits: 999
  // becomes 1000.
  struct Case {
    uint16_t width, height;
    uint8_t depth;
    int32_t rowBytes;
  } cases[] = {{2550, 3300, 1, 320}, {2550, 400, 8, 2552}, {2550, 100, 24, 7652}, {5000, 10, 24, 15000},
               {10000, 7, 24, 30000}, {999, 300, 4, 1000}};
  for (const Case& c : cases) {
    context_.Clear();
    BitmapHandle h = Make(c.width, c.height, c.depth);
    ASSERT_EQ(BDraw(h, 0, &context_, kwRect(0, c.height, 0, c.width), kwRect(0, c.height, 0, c.width)), kStatusOk);
    int32_t rows = 0, bands = 0;
    for (const std::string& line : context_.Lines()) {
      std::vector<int32_t> n = RecordedNumbers(line);
      // Six numbers mean the same-size transfer; the band's own dimensions at the end of the line
      // are not among them.
      ASSERT_EQ(n.size(), 6u) << line;
      EXPECT_LE(static_cast<int64_t>(n[3]) * c.rowBytes, 32767) << line;
      EXPECT_EQ(n[1], rows) << line;  // bands follow one another down the page
      rows += n[3];
      ++bands;
    }
    EXPECT_EQ(rows, c.height);
    // Rows divided by rows per band, rounded up. For the first case 102 rows fit, and (3300 + 101)
    // / 102 gives 33 bands.
    EXPECT_EQ(bands, (c.height + 32767 / c.rowBytes - 1) / (32767 / c.rowBytes)) << c.width << "x" << c.depth;
    BFree(h);
  }
}

TEST_F(BitmapDrawTest, SourcesOutsideTheBitmap) {
  BitmapHandle h = Make(100, 50, 8);
  ASSERT_EQ(BSetOrigin(h, 10, 20), kStatusOk);  // bounds from x 10, y 20
  // Refused in turn: a start left of x 10, a start above y 20, no height, no width, and a handle
  // without a bitmap. None may reach the context.
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(20, 30, 9, 30), kwRect(0, 10, 0, 21)), kStatusWrongObject);
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(19, 30, 10, 30), kwRect(0, 11, 0, 20)), kStatusWrongObject);
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(20, 20, 10, 30), kwRect(0, 10, 0, 20)), kStatusWrongObject);
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(20, 30, 30, 30), kwRect(0, 10, 0, 20)), kStatusWrongObject);
  EXPECT_EQ(BDraw(999, 0, &context_, kwRect(20, 30, 10, 30), kwRect(0, 10, 0, 20)), kStatusWrongObject);
  EXPECT_TRUE(context_.Lines().empty());
  // Past the right and bottom edges: clipped, the destination in proportion.
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(60, 80, 90, 120), kwRect(0, 40, 0, 60)), kStatusOk);
  // In the bitmap's own coordinates the source is x 80 to 110 and y 40 to 60, of which 20 by 10
  // pixels exist. The scale of 2 comes from the unclipped sizes, so the destination becomes 40 by
  // 20.
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"StretchDIBits 0 0 40 20 0 0 20 10 band 20x10x8"});
  context_.Clear();
  // Starting at or past an edge: nothing to draw.
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(20, 30, 110, 130), kwRect(0, 10, 0, 20)), kStatusOk);
  // Page row 70 is bitmap row 50, one past the last.
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(70, 90, 10, 30), kwRect(0, 20, 0, 20)), kStatusOk);
  EXPECT_TRUE(context_.Lines().empty());
  // A failed transfer.
  context_.Script("SetDIBitsToDevice", 3);
  // The context reports 3 rows drawn where 10 were sent; a positive result below the band's rows
  // counts as failure too.
  EXPECT_EQ(BDraw(h, 0, &context_, kwRect(20, 30, 10, 30), kwRect(0, 10, 0, 20)), kStatusTransferFailed);
  EXPECT_EQ(BGetBitmap(h)->LockCount(), 0);  // unlocked on every way out
}

TEST_F(BitmapDrawTest, DisplaysTakeOneScaledPaint) {
  // The reported technology alone decides between the single scaled paint and the printer's bands.
  context_.SetTechnology(dc::kRasterDisplay);
  BitmapHandle h = Make(300, 200, 1);
  ASSERT_EQ(StartImageRender(), kStatusOk);
  ASSERT_EQ(BDraw(h, 0, &context_, kwRect(10, 110, 5, 205), kwRect(3, 53, 7, 107)), kStatusOk);
  // Positions and scales are in 1/65536 units: 7 x 65536 = 458752, 3 x 65536 = 196608, and 100 /
  // 200 = 0.5 is 32768. Column 5 rounds down to 0, so the band is 205 wide and the part starts at
  // 5.
  EXPECT_EQ(context_.Lines(), std::vector<std::string>{"PaintImage 5 200 100 458752 196608 32768 32768 band 205x100x1"});
  StopImageRender();
  // The last stop brings the count to 0 and releases the shared colour table.
  EXPECT_EQ(ImageRenderGlobals().starts, 0);
  EXPECT_EQ(ImageRenderGlobals().colourTable, nullptr);
}

TEST_F(BitmapDrawTest, PrintingAPage) {
  BitmapHandle h = Make(600, 300, 1, 150);  // 4 by 2 inches
  ASSERT_EQ(BPrintPage(h, &context_, true), kStatusOk);
  std::vector<std::string> lines = context_.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "StartDoc Quorinth Scrivan");
  EXPECT_EQ(lines[1], "StartPage");
  EXPECT_EQ(lines[lines.size() - 2], "EndPage");
  EXPECT_EQ(lines.back(), "EndDoc");
  int32_t height = 0;
  // Leaves out the two opening and the two closing lines, so only transfers are looked at.
  for (size_t i = 2; i + 2 < lines.size(); ++i) {
    std::vector<int32_t> n = RecordedNumbers(lines[i]);
    ASSERT_EQ(lines[i].rfind("StretchDIBits 0 ", 0), 0u) << lines[i];
    EXPECT_EQ(n[1], height);
    EXPECT_EQ(n[2], 1200);
    // The context's resolution is twice the bitmap's 150, so each band is drawn twice as high as
    // its rows.
    EXPECT_EQ(n[3], 2 * n[7]);
    height += n[3];
  }
  EXPECT_EQ(height, 600);
  // In another's document: only the page.
  context_.Clear();
  ASSERT_EQ(BPrintPage(h, &context_, false), kStatusOk);
  EXPECT_EQ(context_.LinesOf("StartDoc").size(), 0u);
  EXPECT_EQ(context_.LinesOf("EndDoc").size(), 0u);
  EXPECT_EQ(context_.LinesOf("StartPage").size(), 1u);
  // Refusals.
  context_.Script("StartDoc", 0);
  // Refused before a page is begun.
  EXPECT_EQ(BPrintPage(h, &context_, true), kStatusTransferFailed);
  context_.Script("EndPage", 0);
  // Clears only the recorded lines: the scripted refusal of EndPage has to outlast it for the next
  // print to fail.
  context_.Clear();
  EXPECT_EQ(BPrintPage(h, &context_, true), kStatusTransferFailed);
  // A failure after the document was started aborts it, so nothing follows AbortDoc.
  EXPECT_EQ(context_.Lines().back(), "AbortDoc");
  context_.Script("EndDoc", 0);
  EXPECT_EQ(BPrintPage(h, &context_, true), kStatusTransferFailed);
  EXPECT_EQ(BPrintPage(4321, &context_, true), kStatusWrongObject);
  // Each refusal above must have given its locks back.
  EXPECT_EQ(BGetBitmap(h)->LockCount(), 0);
}

// --- through the PDF printer -----------------------------------------------------------------

std::string Output(const std::string& command) {
  // Collects the command's standard output. The result is also empty when the command cannot be
  // started, which the caller's row count then shows.
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}
bool Have(const char* program) {
  // The shell's own lookup: exit status 0 means the program was found.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The output file's 4313 block, as the server sends it.
void NameTheFile(dc::DeviceContext& context, const std::string& path) {
  std::vector<uint8_t> block(2062, 0);
  // Stores a 16-bit number low byte first.
  auto put16 = [&](size_t at, int32_t v) {
    block[at] = static_cast<uint8_t>(v);
    block[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, 3);
  put16(2, 1);
  put16(4, 2062);
  put16(6, 9);
  // The path lies between byte 10 and the field at 2060, so it must be shorter than 2050 bytes;
  // the zeros already in the block end it.
  std::memcpy(&block[10], path.c_str(), path.size());
  put16(2060, 2062);
  ASSERT_EQ(context.ExtEscape(4313, 2062, block.data(), 0, nullptr), 0);
}

TEST_F(BitmapDrawTest, APrintedPageIsOneImageWithThePagesPixels) {
  if (!Have("qpdf") || !Have("pdfimages") || !Have("tiffcp")) GTEST_SKIP() << "qpdf, poppler-utils or libtiff-tools missing";
  struct Case {
    uint16_t width, height;
    uint8_t depth;
    const char* colour;
    const char* encoding;
    bool inputRamp;  // a grey page as the image input gives it
  } cases[] = {{2550, 3300, 1, "gray", "ccitt", false}, {600, 500, 8, "gray", "image", false},
               {600, 500, 8, "gray", "image", true}, {400, 300, 24, "rgb", "image", false}};
  for (const Case& c : cases) {
    // Keeps the two 8-bit cases apart, so that the second does not overwrite the files of the
    // first.
    const std::string name = std::to_string(c.depth) + (c.inputRamp ? "ramp" : "");
    std::string pdf = home_.At("page" + name + ".pdf");
    BitmapHandle h = Make(c.width, c.height, c.depth);
    // Changes the palette, not the pixels. In such a ramp of 256 entries, entry 100 holds 25500 /
    // 256 cut to 99; the drawing recognizes the ramp and sends 100, which is why the sample itself
    // is expected below.
    if (c.inputRamp) ASSERT_EQ(SetGreyRamp(h), kStatusOk);
    {
      // The printer lives only in this block, so it is gone before the tools open its file.
      pdfprinter::PrinterContext printer("Quorinth Scribex PDF");
      NameTheFile(printer, pdf);
      ASSERT_EQ(BPrintPage(h, &printer, true), kStatusOk);
    }
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
    // One image: the bands made one picture.
    std::istringstream list(Output("pdfimages -list '" + pdf + "'"));
    std::string line;
    std::vector<std::string> rows;
    // The listing starts with two heading lines, which are skipped.
    for (int i = 0; std::getline(list, line); ++i)
      if (i >= 2 && !line.empty()) rows.push_back(line);
    ASSERT_EQ(rows.size(), 1u) << Output("pdfimages -list '" + pdf + "'");
    std::istringstream fields(rows[0]);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // Fields are counted from 0. The object column prints two numbers, 10 and 11, so the
    // horizontal resolution is field 12.
    EXPECT_EQ(f[3], std::to_string(c.width));
    EXPECT_EQ(f[4], std::to_string(c.height));
    EXPECT_EQ(f[5], c.colour);
    EXPECT_EQ(f[8], c.encoding);
    EXPECT_EQ(f[12], "300");
    // Its pixels are the bitmap's.
    std::string stem = home_.At("img" + name);
    ASSERT_EQ(std::system(("pdfimages -tiff '" + pdf + "' '" + stem + "'").c_str()), 0);
    PlainTiff t;
    ASSERT_TRUE(ReadPlainTiff(stem + "-000.tif", &t));
    ASSERT_EQ(t.width, c.width);
    ASSERT_EQ(t.height, c.height);
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        if (c.depth == 1) {
          // Rows start on whole bytes, 319 of them for 2550 pixels, with the leftmost pixel in the
          // highest bit.
          bool one = t.data[static_cast<size_t>((t.width + 7) / 8) * y + x / 8] >> (7 - x % 8) & 1;
          // In TIFF, photometric 0 means that zero is white, so a set bit is ink; otherwise it is
          // the other way round.
          bool ink = t.photometric == 0 ? one : !one;
          wrong += ink != (Sample(x, y, 0) % 3 == 0);
        } else if (c.depth == 8) {
          // The grey of the pixel's palette entry; under the input's ramp
          // the grey level the page's file holds.
          const uint8_t grey = c.inputRamp ? Sample(x, y, 0) : BGetPalette(h)->rgb[Sample(x, y, 0)][0];
          wrong += static_cast<uint8_t>(t.data[static_cast<size_t>(y) * t.width + x]) != grey;
        } else {
          // Channels come back in the store's order, so this also proves that the reversal in the
          // band was undone on the way.
          for (int32_t ch = 0; ch < 3; ++ch)
            wrong += static_cast<uint8_t>(t.data[(static_cast<size_t>(y) * t.width + x) * 3 + ch]) != Sample(x, y, ch);
        }
      }
    }
    // Mismatches are counted and checked once a page, since the largest has over 8 million pixels.
    EXPECT_EQ(wrong, 0) << "page " << name;
    BFree(h);
  }
}

}  // namespace
