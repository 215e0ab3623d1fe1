// Tests of the page writers: compressed content streams that the checkers draw, Resources dictionaries and the stream forms.
#include "pdfout/resources/pagewriters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "interp/stream/stream.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pools.h"
#include "pdfout/testing/outputtest.h"

namespace {

// A gray picture, one byte per pixel, in rows from the top. At does not check its coordinates,
// while DarkestNear skips those outside. The cast to uint8_t keeps white at 255 where char is
// signed.
struct Gray {
  int32_t width = 0, height = 0;
  std::string pixels;
  int32_t At(int32_t x, int32_t y) const { return static_cast<uint8_t>(pixels[static_cast<size_t>(y * width + x)]); }
  // The darkest pixel in a square around (x, y).
  int32_t DarkestNear(int32_t x, int32_t y, int32_t r) const {
    // Starting from white means that a square wholly outside the picture reads as 255.
    int32_t d = 255;
    for (int32_t j = y - r; j <= y + r; ++j)
      for (int32_t i = x - r; i <= x + r; ++i)
        if (i >= 0 && j >= 0 && i < width && j < height && At(i, j) < d) d = At(i, j);
    return d;
  }
};

// Reads a binary PGM with 8-bit samples; any other magic or maximum, or too few pixel bytes,
// answers false.
bool ReadPGM(const std::string& path, Gray* g) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t maxval;
  in >> magic >> g->width >> g->height >> maxval;
  // Exactly one white-space byte separates the header from the pixels; left unread, it would shift
  // the whole picture by one pixel.
  in.get();
  if (magic != "P5" || maxval != 255) return false;
  g->pixels.assign(static_cast<size_t>(g->width * g->height), '\0');
  in.read(g->pixels.data(), static_cast<std::streamsize>(g->pixels.size()));
  return static_cast<bool>(in);
}

// mutool's note about its own build, which says nothing about the file.
std::string WithoutBuildWarnings(std::string out) {
  const std::string icc = "warning: ICC support is not available\n";
  // Searches again after each removal until no copy of the note is left, so any other warning
  // still fails the test.
  for (size_t at; (at = out.find(icc)) != std::string::npos;) out.erase(at, icc.size());
  return out;
}

// Makes one-page files whose content goes through the page filters, to be read back by other
// programs.
class PageWriters : public OutputTest {
 protected:
  // One page whose content is the text, through the page filters.
  std::string PageFile(const std::string& content, const std::string& name) {
    std::string path = CreateFile(name);
    int32_t t = CreateTempStream('P');
    // The filters go on before any text is written, so that all of it passes through them. The
    // answer is kept for the page's filtered flag, which must be set after ResetPageRecord because
    // that clears it.
    int32_t filtered = PushStreamFilters(t);
    StreamPutString(content.c_str(), TempStreamStream(t));
    CloseTempStream(t);
    ResetPageRecord(1);
    g_pdfCurrentPage.width = 612;
    g_pdfCurrentPage.height = 792;
    g_pdfCurrentPage.filtered = filtered;
    RecordPage(t);
    RemoveTempFile(t);
    FinishPDFFile();
    return path;
  }
};

TEST_F(PageWriters, ALineUnderEachFilterIsDrawnByTheCheckers) {
  struct Row {
    const char* name;
    const char* level;
    const char* ascii85;
    const char* filter;  // the Filter entry written
  } rows[] = {
      {"lzw", "1.1", "false", "/Filter /LZWDecode"},
      {"flate", "1.2", "false", "/Filter /FlateDecode"},
      {"a85flate", "1.2", "true", "/Filter [/ASCII85Decode /FlateDecode]"},
      {"a85lzw", "1.1", "true", "/Filter [/ASCII85Decode /LZWDecode]"},
  };
  for (const Row& r : rows) {
    // The parameters are set before the file and its streams are made. Level 1.1 leads to LZW and
    // level 1.2 to Flate, each with and without ASCII85.
    SetWriterParam("CompatibilityLevel", r.level);
    SetWriterParam("ASCII85EncodePages", r.ascii85);
    std::string path = PageFile("0 0 m 100 100 l S\r\n", std::string(r.name) + ".pdf");
    std::string bytes = ReadHostFile(path);
    EXPECT_NE(bytes.find(r.filter), std::string::npos) << r.name;
    std::string out;
    if (HaveProgram("qpdf")) {
      EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << r.name << out;
      EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << r.name << out;
    }
    if (HaveProgram("pdftoppm")) {
      std::string prefix = temp.At(std::string(r.name) + "-poppler");
      ASSERT_EQ(RunCapture("pdftoppm -gray -r 72 " + path + " " + prefix, &out), 0) << out;
      // Any output counts as a complaint about the file, even when the program succeeds.
      EXPECT_EQ(out, "") << r.name;
      Gray g;
      ASSERT_TRUE(ReadPGM(prefix + "-1.pgm", &g)) << r.name;
      // At 72 dots per inch a pixel is a point, so the line from 0 0 to 100 100 crosses (50, 50),
      // which is row 742 counted from the top. The radius of 1 allows for differences in rounding
      // between renderers.
      EXPECT_LT(g.DarkestNear(50, 792 - 50, 1), 128) << r.name << ": the line";
      // A point well off the line has to stay pure white, so a page painted dark all over does not
      // pass.
      EXPECT_EQ(g.DarkestNear(300, 300, 3), 255) << r.name << ": white elsewhere";
    }
    if (HaveProgram("mutool")) {
      std::string pgm = temp.At(std::string(r.name) + "-mupdf.pgm");
      ASSERT_EQ(RunCapture("mutool draw -q -r 72 -c gray -o " + pgm + " " + path + " 1", &out), 0) << out;
      EXPECT_EQ(WithoutBuildWarnings(out), "") << r.name << ": mutool warned";
      Gray g;
      ASSERT_TRUE(ReadPGM(pgm, &g)) << r.name;
      EXPECT_LT(g.DarkestNear(50, 792 - 50, 1), 128) << r.name << ": the line";
    }
  }
}

TEST_F(PageWriters, ResourcesDictionaries) {
  std::string path = CreateFile();
  struct Row {
    const char* name;
    int32_t flags;
    const char* expected;
  } rows[] = {
      {"empty", 0, "<<\r\n/ProcSet [/PDF ]\r\n>>\r\n"},
      {"text and images", 1 | 2 | 8, "<<\r\n/ProcSet [/PDF /Text /ImageB /ImageI]\r\n>>\r\n"},
      {"all", 15, "<<\r\n/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]\r\n>>\r\n"},
  };
  for (const Row& r : rows) {
    PDFNameList list{};
    list.flags = r.flags;
    int32_t number = AllocPDFObjectNumber();
    StreamRecord* s = PDFOutputStream();
    // Flushed before the size is taken, so that it marks where the new object starts; the second
    // flush brings the object itself into the file.
    s->procs->Flush(s);
    size_t before = ReadHostFile(path).size();
    WriteResourcesDict(number, &list);
    s->procs->Flush(s);
    std::string text = ReadHostFile(path).substr(before);
    EXPECT_EQ(text, std::to_string(number) + " 0 obj\r\n" + r.expected + "endobj\r\n") << r.name;
    // Each row has its own list, with flags but no items, so the dictionary holds nothing but
    // ProcSet.
    FreePDFNameList(&list);
  }
  AbortPDFFile();
}

TEST_F(PageWriters, ResourcesOfRecordsInOneXObjectDictionary) {
  std::string path = CreateFile();
  // The flag is on while the form and image are made and off for the font. In the expected text
  // the first two have positive indexes, Fm1 and Im1, and the font a negative one, F-1.
  g_pdfJob.outputActive = 1;
  PDFResource* form = AllocZeroedPDFResource(kFormKind);
  PDFResource* image = AllocZeroedPDFResource(kImageKind);
  g_pdfJob.outputActive = 0;
  PDFResource* font = AllocZeroedPDFResource(kFontKind);
  PDFNameList list{};
  AddResourceToNameList(font, &list);
  // The image and the form are added one after the other, so their shared category is opened once,
  // with Im1 before Fm1 as added.
  AddResourceToNameList(image, &list);
  AddResourceToNameList(form, &list);
  int32_t number = AllocPDFObjectNumber();
  WriteResourcesDict(number, &list);
  int32_t f = ResourceObjectNumber(form, false), i = ResourceObjectNumber(image, false), p = ResourceObjectNumber(font, false);
  std::string expected = std::to_string(number) + " 0 obj\r\n<<\r\n/ProcSet [/PDF ]\r\n/Font <<\r\n/F-1 " + std::to_string(p) +
                         " 0 R\r\n>>\r\n/XObject <<\r\n/Im1 " + std::to_string(i) + " 0 R\r\n/Fm1 " + std::to_string(f) +
                         " 0 R\r\n>>\r\n>>\r\nendobj\r\n";
  StreamRecord* s = PDFOutputStream();
  s->procs->Flush(s);
  EXPECT_NE(ReadHostFile(path).find(expected), std::string::npos) << ReadHostFile(path);
  FreePDFNameList(&list);
  AbortPDFFile();
}

// The rows take one rule each: a box left as it is, swapped corners, clipping to the page, the
// smallest side and the largest side.
TEST_F(PageWriters, ConsistentCropBoxes) {
  struct Row {
    int32_t in[4];
    bool clip;
    int32_t out[4];
  } rows[] = {
      {{10, 20, 300, 400}, true, {10, 20, 300, 400}},
      {{300, 400, 10, 20}, true, {10, 20, 300, 400}},
      {{-5, -5, 700, 900}, true, {0, 0, 612, 792}},
      {{100, 100, 110, 120}, true, {100, 100, 172, 172}},
      {{0, 0, 5000, 5000}, false, {0, 0, 3240, 3240}},
  };
  for (const Row& r : rows) {
    int32_t out[4];
    // All rows get the same page size, but the last has clip off, so its 5000 is cut to 3240 and
    // not to 612 or 792.
    ConsistentCropBox(r.in, r.clip, 612, 792, out);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(out[k], r.out[k]) << r.in[0] << " " << r.in[1] << " " << k;
  }
}

}  // namespace
