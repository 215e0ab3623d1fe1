/*
 * Runs PostScript image jobs and checks what reaches the output side. ImageTest installs a fake
 * PDF device whose image procedure, RecordImage, copies the arguments and sample bytes of a call
 * into g_calls; the tests then compare that list with expected chunks, fields and colours. The
 * list is shared by the tests, so SetUp empties it and a test that runs several jobs clears it in
 * between. The last test uses the page fixture instead and swaps in a row procedure on the current
 * device, which fills g_rows.
 */
#include "interp/graphics/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/graphics/transfertables.h"
#include "interp/pdfdevice.h"
#include "tests/pagefixture.h"
#include "tests/psjob.h"

namespace {

// What one call of the PDF output's image procedure received.
struct ImageCall {
  // RecordImage fills this by position, so the order of these fields must match its initializer.
  // The rows and total fields are the procedure's arguments, while first and end come from the
  // record.
  int32_t width, total, rows, first, end, bits, components, mask, polarity, space, atOne, bytesPerRow;
  std::string bytes;
  std::vector<std::array<int, 4>> colors;
};
std::vector<ImageCall> g_calls;

// The gray transfer at full intensity the chunk is handed.
int32_t HandedAtOne(const PDFPaintOperands* paint) {
  // Without a gray table the transfer is the identity, so full intensity stays 255.
  const TransferTables* t = paint->transferTables;
  return t && t->gray ? t->gray[255] : 255;
}

// Has the signature of the PDFImage procedure. It copies bytes instead of keeping pointers,
// because samples->rows points into buffers that FetchImageRows writes.
void RecordImage(PDFDevice*, ImageRecord* r, int32_t total, int32_t rows, const Matrix*,
                 const PDFPaintOperands* paint) {
  const ImageSamples* s = r->samples;
  ImageCall c{r->width, total, rows, r->chunkFirstRow, r->chunkEndRow, s->bits, s->components, r->maskFlag,
              r->polarity, s->spaceKind, HandedAtOne(paint), s->bytesPerRow, {}, {}};
  // Sources are appended one after the other, not interleaved: three sources giving ab, cd and ef
  // are recorded as abcdef.
  for (int32_t i = 0; i < s->sources; ++i) c.bytes.append(reinterpret_cast<const char*>(s->rows[i]), s->sourceBytes[i]);
  if (r->colorFunction)
    for (int32_t v = 0; v < 2; ++v) {
      // Samples 0 and 1 are looked up here, during the call, because the colour functions insist
      // that the image's graphics state is still the current one. The final 0 asks for plain bytes
      // instead of a colour mapped by the device.
      uint8_t b[4];
      r->colorFunction(v, b, r, 0);
      c.colors.push_back({b[0], b[1], b[2], b[3]});
    }
  g_calls.push_back(c);
}

// Answers yes to PDFDeviceIsActive, so that the image code takes the PDF path.
int32_t Active() { return 1; }

// Stands in for a PDFDevice through a reinterpret_cast in SetUp, which relies on the procedures
// being what callers find at the start of the device.
struct FakePDFDevice {
  PDFDeviceProcs procs;
};
FakePDFDevice g_fake{};
PDFDeviceClass g_fakeClass{};

class ImageTest : public PostScriptJobTest {
 protected:
  void SetUp() override {
    PostScriptJobTest::SetUp();
    g_calls.clear();
    // Zeroing the tables first leaves the other procedures null, so a job in these tests may
    // depend on PDFImage and PDFDeviceIsActive alone.
    g_fake.procs = PDFDeviceProcs{};
    g_fake.procs.PDFImage = RecordImage;
    g_fakeClass = PDFDeviceClass{};
    g_fakeClass.PDFDeviceIsActive = Active;
    // Both globals are needed: the class answers whether the PDF output is active and the device
    // carries the image procedure.
    g_pdfDeviceClass = &g_fakeClass;
    g_currentPDFDevice = reinterpret_cast<PDFDevice*>(&g_fake);
  }
  void TearDown() override {
    // The globals are reset before the base class tears down, so that neither its cleanup nor a
    // later test meets the fake device.
    g_pdfDeviceClass = nullptr;
    g_currentPDFDevice = nullptr;
    PostScriptJobTest::TearDown();
  }
};

// Appends whole copies until there are at least n bytes, then cuts to n. With n above zero, s must
// not be empty or the loop would not end. Repeat("abc", 5) gives abcab.
std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  while (out.size() < n) out += s;
  out.resize(n);
  return out;
}

TEST_F(ImageTest, TallImagesComeInStripsOfChunks) {
  // A row is 10 bytes, so a chunk holds 32768 / 10 = 3276 rows. The first strip is 3276 + 3276 +
  // 1640 = 8192 rows; the other 1808 rows fit in one chunk of a second strip, which is announced
  // with its own total.
  ASSERT_EQ(RunForStack("10 10000 8 [10 0 0 10000 0 0] (0123456789) image"), "");
  struct Expected {
    int32_t first, end, rows, total;
  };
  // Chunks of at most 32768 bytes, 8192 rows to a strip, the rows counted
  // within the strip.
  const std::vector<Expected> expected = {
      {0, 3276, 3276, 10000}, {3276, 6552, 6552, 10000}, {6552, 8192, 8192, 10000}, {0, 1808, 1808, 1808}};
  ASSERT_EQ(g_calls.size(), expected.size());
  std::string all;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(g_calls[i].first, expected[i].first) << i;
    EXPECT_EQ(g_calls[i].end, expected[i].end) << i;
    EXPECT_EQ(g_calls[i].rows, expected[i].rows) << i;
    EXPECT_EQ(g_calls[i].total, expected[i].total) << i;
    EXPECT_LE(g_calls[i].bytes.size(), 32768u) << i;
    EXPECT_EQ(g_calls[i].space, -1) << i;
    all += g_calls[i].bytes;
  }
  // The ten-byte source repeats for 10 x 10000 bytes, and the chunks joined together must neither
  // lose nor double a byte where a chunk or strip ends.
  EXPECT_EQ(all, Repeat("0123456789", 100000));
}

TEST_F(ImageTest, OperandsErrorsAndData) {
  struct Case {
    const char* job;
    const char* stack;
    std::vector<std::string> chunks;  // the bytes of each call
  };
  // Built with an explicit length, since a zero byte inside a literal would end the string.
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"0 10 8 [1 0 0 1 0 0] {} image count", "0", {}},
      {"3 1 12 [1 0 0 1 0 0] (abcde) image", "", {"abcde"}},
      {"3 2 8 [1 0 0 1 0 0] (ab) image", "", {"ababab"}},
      {"/s 0 def 4 2 8 [1 0 0 1 0 0] { s 0 eq { /s 1 def (abcd) } { () } ifelse } image", "",
       {"abcd" + nul + nul + nul + nul}},
      {"2 2 8 [1 0 0 1 0 0] (61626364656667>) /ASCIIHexDecode filter image", "", {"abcd"}},
      {"2 3 8 [1 0 0 1 0 0] (616263>) /ASCIIHexDecode filter image", "", {"abc" + nul + nul + nul}},
      {"2 1 8 [1 0 0 1 0 0] {(ab)} {(cd)} {(ef)} true 3 colorimage", "", {"abcdef"}},
      {"1 1 8 [1 0 0 1 0 0] (abc) false 3 colorimage", "", {"abc"}},
      {"8 1 true [1 0 0 1 0 0] (a) imagemask", "", {"a"}},
      {"32001 1 8 [1 0 0 1 0 0] (a) image", "error: limitcheck", {}},
      {"536870912 1 8 [1 0 0 1 0 0] (a) image", "error: limitcheck", {}},
      {"1 1 8 [1 0 0 1 0 0] (a) false 2 colorimage", "error: rangecheck", {}},
      {"1 1 3 [1 0 0 1 0 0] (a) image", "error: rangecheck", {}},
      {"-1 1 8 [1 0 0 1 0 0] (a) image", "error: rangecheck", {}},
      {"1 1 8 [0 0 0 0 0 0] (a) image", "error: undefinedresult", {}},
      {"1 1 8 [1 0 0 1 0 0] 5 image", "error: typecheck", {}},
      {"1 1 8 [1 0 0 1 0 0] {(a)} (b) {(c)} true 3 colorimage", "error: typecheck", {}},
      {"1 1 8 [1 0 0 1 0 0] {5} image", "error: typecheck", {}},
      {"4 2 8 [1 0 0 1 0 0] {1 0 div} image", "error: undefinedresult", {}},
      {"2 1 8 [1 0 0 1 0 0] {(ab)} {(a)} {(ab)} true 3 colorimage", "error: rangecheck", {}},
      {"<< /Width 1 /Height 1 >> image", "error: undefined", {}},
      {"<< /ImageType 2 /Width 1 /Height 1 >> image", "error: rangecheck", {}},
      {"<< /ImageType 1 /Width 1 /Height 1 /BitsPerComponent 8 /ImageMatrix [1 0 0 1 0 0] /DataSource (a) "
       "/Decode [0 1 0 1] >> image",
       "error: rangecheck", {}},
      {"<< /ImageType 1 /Width 8 /Height 1 /BitsPerComponent 2 /ImageMatrix [1 0 0 1 0 0] /DataSource (a) "
       "/Decode [0 1] >> imagemask",
       "error: rangecheck", {}},
      {"<< /ImageType 1 /Width 1 /Height 1 /BitsPerComponent 8 /ImageMatrix [1 0 0 1 0 0] /DataSource (a) "
       "/Decode [0 1] /MultipleDataSources true >> imagemask",
       "error: rangecheck", {}},
      {"/DeviceRGB setcolorspace << /ImageType 1 /Width 1 /Height 1 /BitsPerComponent 8 /ImageMatrix [1 0 0 1 0 0] "
       "/MultipleDataSources true /DataSource [(a) (b) (c)] /Decode [0 1 0 1 0 1] >> image",
       "", {"abc"}},
      {"/DeviceRGB setcolorspace << /ImageType 1 /Width 1 /Height 1 /BitsPerComponent 8 /ImageMatrix [1 0 0 1 0 0] "
       "/MultipleDataSources true /DataSource [(a) (b)] /Decode [0 1 0 1 0 1] >> image",
       "error: rangecheck", {}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    // The chain depth is taken before the job and compared afterwards, in error cases too: an
    // image that fails must not leave a graphics state behind.
    const int32_t depth = g_gstateChain->depth;
    // initgraphics sets the colour space back to DeviceGray, so a case that selects DeviceRGB does
    // not change the ones after it.
    EXPECT_EQ(RunForStack("initgraphics " + std::string(c.job)), c.stack) << c.job;
    EXPECT_EQ(g_gstateChain->depth, depth) << c.job;
    // A wrong count ends the test here, which keeps the indexing below within g_calls.
    ASSERT_EQ(g_calls.size(), c.chunks.size()) << c.job;
    for (size_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(g_calls[i].bytes, c.chunks[i]) << c.job;
  }
}

TEST_F(ImageTest, TheRecordDescribesTheImage) {
  ASSERT_EQ(RunForStack("3 1 12 [1 0 0 1 0 0] (abcde) image"), "");
  ASSERT_EQ(g_calls.size(), 1u);
  // Three samples of 12 bits are 36 bits, rounded up to 5 whole bytes.
  EXPECT_EQ(g_calls[0].bytesPerRow, 5);
  EXPECT_EQ(g_calls[0].bits, 12);
  EXPECT_EQ(g_calls[0].mask, 0);
  g_calls.clear();
  ASSERT_EQ(RunForStack("2 1 8 [1 0 0 1 0 0] (abcdef) false 3 colorimage"), "");
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].components, 3);
  // A colorimage with three components arrives with space -2, where the gray image of the strip
  // test arrives with -1.
  EXPECT_EQ(g_calls[0].space, -2);
  EXPECT_EQ(g_calls[0].bytesPerRow, 6);
  g_calls.clear();
  // One job paints two masks, so both polarities can be compared: Decode [1 0] must act like the
  // operand true, and the operand form is given false.
  ASSERT_EQ(RunForStack("<< /ImageType 1 /Width 8 /Height 1 /BitsPerComponent 1 /ImageMatrix [1 0 0 1 0 0] "
                        "/DataSource (a) /Decode [1 0] >> imagemask 8 1 false [1 0 0 1 0 0] (b) imagemask"),
            "");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].mask, 1);
  EXPECT_EQ(g_calls[0].polarity, 1);
  EXPECT_EQ(g_calls[1].polarity, 0);
  g_calls.clear();
  ASSERT_EQ(RunForStack("{0.5} settransfer 1 1 8 [1 0 0 1 0 0] (a) image {} settransfer 1 1 8 [1 0 0 1 0 0] (a) image"),
            "");
  ASSERT_EQ(g_calls.size(), 2u);
  // The constant transfer 0.5 becomes 0.5 * 255 + 0.5 = 128 in the table. The empty procedure of
  // the second image brings back the identity and 255.
  EXPECT_EQ(g_calls[0].atOne, 128);
  EXPECT_EQ(g_calls[1].atOne, 255);
}

TEST_F(ImageTest, ColourFunctionsOfIndexedAndSeparationSpaces) {
  struct Case {
    const char* space;
    std::vector<std::array<int, 4>> colors;
  };
  // The expected bytes follow ColorToBytes: RGB in the first three, gray in the fourth, CMYK in
  // all four. The third case looks up through a procedure that ignores its index, so both samples
  // give 0.5 0 1 0, that is 128 0 255 0. In the last, tint 1 gives 1 0.5 0, that is 255 128 0.
  const std::vector<Case> cases = {
      {"[/Indexed /DeviceRGB 1 <ff000000ff00>]", {{255, 0, 0, 0}, {0, 255, 0, 0}}},
      {"[/Indexed /DeviceGray 1 <40c0>]", {{0, 0, 0, 64}, {0, 0, 0, 192}}},
      {"[/Indexed /DeviceCMYK 1 {pop 0.5 0 1 0}]", {{128, 0, 255, 0}, {128, 0, 255, 0}}},
      {"[/Separation /Spot /DeviceRGB {dup 0.5 mul 0}]", {{0, 0, 0, 0}, {255, 128, 0, 0}}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    // With one bit per component the possible samples are just 0 and 1, the two values RecordImage
    // asks for.
    const std::string job = "initgraphics " + std::string(c.space) +
                            " setcolorspace << /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 1 /Decode [0 1] "
                            "/ImageMatrix [2 0 0 1 0 0] /DataSource <40> >> image";
    ASSERT_EQ(RunForStack(job), "") << c.space;
    ASSERT_EQ(g_calls.size(), 1u) << c.space;
    EXPECT_EQ(g_calls[0].colors, c.colors) << c.space;
  }
}

TEST_F(ImageTest, AMaskWithANullPatternConsumesItsData) {
  // The mask needs two rows of one byte and the procedure gives one byte at a time, so it must run
  // twice although nothing is painted. The result "0 2" is the operand count followed by the
  // number of runs.
  ASSERT_EQ(RunForStack("initgraphics [/Pattern] setcolorspace null setcolor "
                        "/n 0 def 8 2 true [8 0 0 2 0 0] {/n n 1 add def (a)} imagemask count n"),
            "0 2");
  EXPECT_TRUE(g_calls.empty());
  // A pattern dictionary that makepattern did not make is refused when painted.
  EXPECT_EQ(RunForStack("initgraphics [/Pattern] setcolorspace << /PaintType 1 /Implementation [7 7] >> setcolor "
                        "8 1 true [8 0 0 1 0 0] (a) imagemask"),
            "error: typecheck");
  EXPECT_TRUE(g_calls.empty());
}

// Without the PDF output, a device that reads images row by row gets the
// row before each chunk in front of it: within a strip and at the strip's
// start, where it repeats the last row of the strip before.
struct RowCall {
  // The overlapRows field tells whether the byte before the chunk may be read; overlap is -1 when
  // there is no such row.
  int32_t first, end, overlapRows;
  uint32_t flags;
  int32_t overlap, row;  // the bytes before and at the chunk's first row
};
std::vector<RowCall> g_rows;

// The overlap row lies directly in front of the first row in the same buffer, hence the negative
// index of one row's bytes.
void RecordRows(DeviceRecord*, ImageRecord* r) {
  const ImageSamples* s = r->samples;
  g_rows.push_back(RowCall{r->chunkFirstRow, r->chunkEndRow, s->overlapRows, s->flags,
                           s->overlapRows ? s->rows[0][-s->bytesPerRow] : -1, s->rows[0][0]});
}

// Hands out RecordRows as the row procedure of the image and returns 1 to accept it.
int32_t BeginRows(DeviceRecord*, void*, int32_t, uint32_t*, void** rowProc, void**) {
  *rowProc = reinterpret_cast<void*>(RecordRows);
  return 1;
}

TEST_F(PageJobTest, ARowDeviceGetsTheOverlapRowAcrossStrips) {
  DeviceRecord* device = g_gstate->device;
  const DeviceProcs* old = device->procs;
  // A copy with one procedure replaced keeps the rest of the device working while the job runs.
  DeviceProcs procs = *old;
  procs.imageBegin = BeginRows;
  device->procs = &procs;
  g_rows.clear();
  // Row k of the 10000 holds k mod 251.
  const std::string job =
      "/s 10000 string def 0 1 9999 { s exch dup 251 mod put } for 1 10000 8 [1 0 0 10000 0 0] s image";
  const std::string stack = RunForStack(job);
  // Restored before the first assertion, because a failing ASSERT leaves the function and the
  // device would then point at the local procs.
  device->procs = old;
  ASSERT_EQ(stack, "");
  ASSERT_GE(g_rows.size(), 2u);
  int32_t global = 0, strips = 0;
  for (size_t i = 0; i < g_rows.size(); ++i) {
    const RowCall& c = g_rows[i];
    EXPECT_EQ(c.overlapRows, 1) << i;
    // Row numbers restart at 0 in a strip, so a chunk with first 0 marks a new one.
    if (c.first == 0) ++strips;
    // The continuation flag must be clear on chunks of the first strip and set on those of the
    // second.
    EXPECT_EQ((c.flags & kImageContinuation) != 0, strips > 1) << i;
    EXPECT_EQ(c.row, global % 251) << i;
    // The first chunk is left out, as no image row precedes it. Elsewhere the overlap must be the
    // row just before, counted over the whole image.
    if (i > 0) EXPECT_EQ(c.overlap, (global - 1) % 251) << i << " first " << c.first;
    global += c.end - c.first;
  }
  EXPECT_EQ(global, 10000);
  EXPECT_EQ(strips, 2);
  // The second strip opens on row 8192 with row 8191 (159) before it.
  const auto second = std::find_if(g_rows.begin() + 1, g_rows.end(), [](const RowCall& c) { return c.first == 0; });
  ASSERT_NE(second, g_rows.end());
  EXPECT_EQ(second->row, 160);
  EXPECT_EQ(second->overlap, 159);
}

}  // namespace
