// Tests of the graphics resource writers: each record made as its owner makes it, written into a page that uses it and read back by the checkers.
#include "pdfout/resources/resourcewriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "interp/stream/stream.h"
#include "pdfout/content/properties.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/nametable.h"
#include "pdfout/device/params.h"
#include "pdfout/device/pdfalloc.h"
#include "pdfout/device/pdffile.h"
#include "pdfout/device/syntax.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/docstruct/opi.h"
#include "pdfout/images/colorspaces.h"
#include "pdfout/images/imagerecord.h"
#include "pdfout/resources/gsresources.h"
#include "pdfout/resources/objhash.h"
#include "pdfout/resources/pagetable.h"
#include "pdfout/resources/pools.h"
#include "pdfout/resources/xobjects.h"
#include "pdfout/testing/outputtest.h"
#include "tests/filtertools.h"

namespace {

// Builds resource records by hand, writes each set into a one-page PDF file and checks the result
// in up to three ways: the exact text of the file, a qpdf check and the pixels of a pdftoppm
// rendering. The fixture opens the file and supplies the steps. Records must be complete before
// Page is called, because it writes and finishes the file, and Bytes, Checked and Render are
// useful only after that. Where an outside program is not installed, its checks are skipped and
// the text checks still run.
struct Pixmap {
  int32_t width = 0, height = 0, channels = 0;
  std::string bytes;
  // Rows count from the top while PDF counts from the bottom, hence the 200 - y in the tests. In a
  // colour picture 200 pixels wide, At(50, 150) is byte (150 * 200 + 50) * 3 = 90150, the red
  // value of that pixel.
  const uint8_t* At(int32_t x, int32_t y) const {
    return reinterpret_cast<const uint8_t*>(bytes.data()) + (static_cast<size_t>(y) * width + x) * channels;
  }
};

// Accepts only binary gray (P5) and colour (P6) pictures with a maximum of 255, so that one sample
// is one byte.
bool ReadPNM(const std::string& path, Pixmap* p) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t maxval;
  in >> magic >> p->width >> p->height >> maxval;
  // Exactly one whitespace byte separates the header from the samples. Left unread, it would shift
  // every sample by one.
  in.get();
  p->channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
  if (!p->channels || maxval != 255) return false;
  p->bytes.assign(static_cast<size_t>(p->width) * p->height * p->channels, '\0');
  in.read(p->bytes.data(), static_cast<std::streamsize>(p->bytes.size()));
  // A file with too few samples sets the stream's fail state and gives false.
  return static_cast<bool>(in);
}

// Starts each test with an open output file and page compression off, so that dictionaries and
// page content can be searched as plain text. Tests that need other settings change the parameters
// and read them again.
class ResourceWriters : public OutputTest {
 protected:
  std::string path;
  void SetUp() override {
    OutputTest::SetUp();
    SetWriterParam("CompressPages", "false");
    path = CreateFile();
    g_pdfJob.outputActive = 1;
  }
  // The record comes back zeroed. Fields whose empty value is -1, such as level1Stream and
  // predefinedName, must be set by the test, because zero there means a real stream or name.
  template <class Record>
  Record* Make(const PDFResourceKind* kind) {
    auto* r = reinterpret_cast<Record*>(AllocZeroedPDFResource(kind));
    EXPECT_NE(r, nullptr);
    return r;
  }
  // A closed temporary stream holding the bytes, through the page filters when asked.
  int32_t Stream(char kind, const std::string& bytes, bool filters = false, int32_t* filtered = nullptr) {
    int32_t t = CreateTempStream(kind);
    // The answer of PushStreamFilters goes back through filtered. Tests store it as the record's
    // encoded flag, so that the writer's Length and filter entry agree with the data.
    int32_t f = filters ? PushStreamFilters(t) : 0;
    if (filtered) *filtered = f;
    StreamRecord* s = TempStreamStream(t);
    // An empty text skips the write but still gives a valid closed stream.
    if (!bytes.empty()) {
      EXPECT_EQ(s->procs->WriteBlock(bytes.data(), 1, static_cast<int32_t>(bytes.size()), s),
                static_cast<int32_t>(bytes.size()));
    }
    CloseTempStream(t);
    return t;
  }
  // One page using the resources, then the file's end; answers the checkers' complaints.
  void Page(const std::string& content, std::initializer_list<PDFResource*> used) {
    // The order matters: the content stream is closed first, the page record is reset before
    // resources are added to its name list, and RecordPage needs both. FinishPDFFile then
    // completes the file, so nothing more can be written to it.
    int32_t t = Stream('P', content);
    ResetPageRecord(1);
    g_pdfCurrentPage.width = 200;
    g_pdfCurrentPage.height = 200;
    for (PDFResource* r : used) {
      // The used flag marks the resource as one to be written, and the name list puts it in the
      // page's resources under the name the content calls, such as Fm1.
      r->flags |= kResourceUsed;
      AddResourceToNameList(r, &g_pdfCurrentPage.names);
    }
    RecordPage(t);
    RemoveTempFile(t);
    FinishPDFFile();
  }
  std::string Bytes() { return ReadHostFile(path); }
  // An empty answer means that qpdf found nothing wrong or is not installed. Otherwise the answer
  // is qpdf's own output, which then shows in the failed comparison.
  std::string Checked() {
    std::string out;
    if (HaveProgram("qpdf") && RunCapture("qpdf --check " + path, &out) != 0) return out;
    return "";
  }
  // False makes the callers skip their pixel checks. A missing pdftoppm does so quietly, while a
  // failed run is also recorded as a test failure.
  bool Render(Pixmap* p, bool color) {
    if (!HaveProgram("pdftoppm")) return false;
    std::string out;
    std::string prefix = temp.At("render");
    // At 72 dots per inch one pixel is one PDF unit, so the 200 by 200 page gives a picture of
    // that size and page coordinates can be used directly.
    if (RunCapture(std::string("pdftoppm -r 72 ") + (color ? "" : "-gray ") + path + " " + prefix, &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    // A message from pdftoppm fails the test even when the program ends normally.
    EXPECT_EQ(out, "");
    return ReadPNM(prefix + (color ? "-1.ppm" : "-1.pgm"), p);
  }
  // A sampled function of one input with 256 byte samples y = f(i).
  FunctionResource* Sampled(int32_t outputs, uint8_t (*f)(int32_t i, int32_t k)) {
    // Outputs are limited to four, because the shared range array holds four pairs.
    auto* fn = Make<FunctionResource>(kFunctionKind);
    // The arrays are static because the record keeps pointers to them after this call returns. All
    // sampled functions share them, so a test must not change them through one record.
    static float unit[2] = {0, 1};
    static float units[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    static int32_t size[1] = {256};
    fn->inputs = 1;
    fn->outputs = outputs;
    fn->domain = unit;
    fn->range = units;
    fn->size = size;
    fn->order = 1;
    fn->bitsPerSample = 8;
    // Zero would select a predefined name, and no object would be written.
    fn->predefinedName = -1;
    std::string samples;
    // All outputs of one input value come before the next input value, as PDF orders samples. Four
    // outputs give 1024 bytes.
    for (int32_t i = 0; i < 256; ++i)
      for (int32_t k = 0; k < outputs; ++k) samples += static_cast<char>(f(i, k));
    fn->head.tempStream = Stream('F', samples);
    return fn;
  }
};

TEST_F(ResourceWriters, AFormXObjectIsDrawnWhereItIsUsed) {
  auto* form = Make<FormResource>(kFormKind);
  form->box = PDFBox{0, 0, 100, 100};
  form->matrix = Matrix{1, 0, 0, 1, 0, 0};
  // The zeroed value would name stream 0 as the level 1 data.
  form->level1Stream = -1;
  form->head.tempStream = Stream('O', "4 w 0 0 m 100 100 l S\r\n", true, &form->encoded);
  Page("q 1 0 0 1 50 50 cm /Fm1 Do Q\r\n", {&form->head});
  std::string bytes = Bytes();
  EXPECT_NE(bytes.find("/Subtype /Form\r\n/FormType 1\r\n/BBox [0 0 100 100]\r\n"), std::string::npos) << bytes;
  // The 23 bytes are 21 characters of content and its own CR LF. Nothing is added, because no
  // filter is in use.
  EXPECT_NE(bytes.find("/Matrix [1 0 0 1 0 0]\r\n/Name /Fm1\r\n/Length 23\r\n>>"), std::string::npos) << bytes;
  EXPECT_EQ(Checked(), "");
  Pixmap p;
  if (Render(&p, false)) {
    // The line runs from (0, 0) to (100, 100) in the form and is moved by 50 each way, so it
    // passes through (100, 100) on the page. The point (20, 20) checked next lies outside the form
    // and stays white.
    EXPECT_LT(*p.At(100, 200 - 100), 128) << "the form's line, moved by the cm";
    EXPECT_EQ(*p.At(20, 200 - 20), 255);
  }
}

TEST_F(ResourceWriters, APostScriptXObjectWithItsLevel1StreamAndOPI) {
  SetWriterParam("CompressPages", "true");
  // The changed parameter takes effect only once the parameters are read again, and that must
  // happen before the streams are made.
  ReadPDFFileParams();
  auto* form = Make<FormResource>(kFormKind);
  form->matrix = Matrix{1, 0, 0, 1, 0, 0};
  form->placed = 1;
  form->encoded = 1;
  int32_t filtered = 0;
  form->head.tempStream = Stream('O', "%!PS\n/Helvetica findfont 10 scalefont setfont\n", true, &filtered);
  form->level1Stream = Stream('O', "%!PS level 1\n", true);
  // The encoded flag was set by hand above, so the test stops here if the filters were not really
  // in place.
  ASSERT_EQ(filtered, 1);
  auto* opi = static_cast<OPIInfo*>(PDFAllocZeroed(1, sizeof(OPIInfo)));
  // Only the entries marked here may appear in the dictionary, whatever the other fields hold.
  opi->seen = kOPISeenFileName13 | kOPISeenCropRect13 | kOPISeenPosition | kOPISeenTint | kOPISeenColorType |
              kOPISeenTiffTags13 | kOPISeenGrayMap | kOPISeenDimensions13;
  opi->fileName13 = PDFCopyText("hires.tif", 9);
  for (uint32_t i = 0; i < 4; ++i) opi->cropRect13[i] = i * 10;
  for (int32_t i = 0; i < 8; ++i) opi->position[i] = static_cast<float>(i);
  opi->tint = 0.5f;
  opi->colorType = kOPISeparation;
  opi->dimensions13[0] = 640;
  opi->dimensions13[1] = 480;
  uint16_t gray[2] = {0, 65535};
  // The gray map and the tag live on the stack. That is enough because Page writes the whole file
  // before the test returns.
  opi->grayMap = gray;
  opi->grayMapCount = 2;
  OPITiffTag13 tag{nullptr, 270, PDFCopyText("desc", 4)};
  opi->tiffTags13 = &tag;
  form->opi = opi;
  Page("/Fm1 Do\r\n", {&form->head});
  std::string bytes = Bytes();
  // The form itself is an empty shell that points to the PostScript.
  EXPECT_NE(bytes.find("/Length 0\r\n/Subtype2 /PS\r\n/PS "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/Level1 "), std::string::npos);
  // The entries follow the order in which WriteOPIDict tests them, not the order in which the
  // record was filled. With one tag and two gray values, the text also shows that no space is left
  // before a closing bracket.
  EXPECT_NE(bytes.find("/1.3 <<\r\n/Type /OPI\r\n/Version 1.3\r\n/Tags [270 (desc)]\r\n/ColorType /Separation\r\n"
                       "/CropRect [0 10 20 30]\r\n/Size [640 480]\r\n/F (hires.tif)\r\n/GrayMap [0 65535]\r\n"
                       "/Position [0 1 2 3 4 5 6 7]\r\n/Tint 0.5\r\n>>"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(Checked(), "");
}

TEST_F(ResourceWriters, ImageXObjects) {
  struct Row {
    const char* name;
    bool mask;
    bool ascii85;
  } rows[] = {{"gray", false, false}, {"gray through ASCII85", false, true}, {"mask", true, false}};
  for (const Row& r : rows) {
    // Page finishes the file, so each row sets up the fixture again to get a new one, the first
    // row included.
    SetUp();
    SetWriterParam("ASCII85EncodePages", r.ascii85 ? "true" : "false");
    ReadPDFFileParams();
    static PDFColorSpaceRecord deviceGray{};
    deviceGray.family = kFamilyDeviceGray;
    deviceGray.components = 1;
    auto* image = Make<PDFImageRecord>(kImageKind);
    image->outputWidth = 8;
    image->outputRows = 8;
    image->bits = r.mask ? 1 : 8;
    // The mask row carries the colour space flag and a colour space as well, which checks that
    // ImageMask takes their place.
    image->flags = kImageUnnamedColorSpace | (r.mask ? static_cast<uint32_t>(kImageMask) : 0u);
    image->colorSpace = &deviceGray;
    std::string samples;
    // A mask row is one byte of eight bits, 0x0F. A gray row is eight bytes, four of 0 and four of
    // 255.
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < (r.mask ? 1 : 8); ++x) samples += static_cast<char>(r.mask ? 0x0F : (x < 4 ? 0 : 255));
    int32_t t = CreateTempStream('I');
    // The filter pushed last receives the data first. Samples are therefore compressed and then
    // turned into ASCII85, and the decode names below list ASCII85Decode first.
    if (r.ascii85) PushTempStreamFilter(t, pdfname::ASCII85Encode, nullptr);
    PushTempStreamFilter(t, pdfname::FlateEncode, nullptr);
    StreamRecord* s = TempStreamStream(t);
    s->procs->WriteBlock(samples.data(), 1, static_cast<int32_t>(samples.size()), s);
    CloseTempStream(t);
    image->head.tempStream = t;
    image->filterNames[0] = r.ascii85 ? "ASCII85Decode" : "FlateDecode";
    image->filterNames[1] = "FlateDecode";
    // The second name is filled in for every row, but the count decides whether it is written.
    image->filterCount = r.ascii85 ? 2 : 1;
    Page("q 0 g 100 0 0 100 50 50 cm /Im1 Do Q\r\n", {&image->head});
    std::string bytes = Bytes();
    EXPECT_NE(bytes.find("/Name /Im1\r\n/Width 8\r\n/Height 8\r\n"), std::string::npos) << r.name;
    EXPECT_NE(bytes.find(r.mask ? "/ImageMask true" : "/ColorSpace /DeviceGray"), std::string::npos) << r.name;
    EXPECT_EQ(Checked(), "") << r.name;
    Pixmap p;
    if (Render(&p, false)) {
      // Left half black; the right half white (gray) or unpainted (mask bits 0x0F paint where 0).
      EXPECT_LT(*p.At(60, 200 - 100), 64) << r.name;
      EXPECT_GT(*p.At(140, 200 - 100), 192) << r.name;
    }
  }
}

TEST_F(ResourceWriters, TilingPatterns) {
  auto* pattern = Make<PatternResource>(kPatternKind);
  auto* cell = static_cast<PatternRecord*>(PDFAllocZeroed(1, sizeof(PatternRecord)));
  cell->matrix = Matrix{1, 0, 0, 1, 0, 0};
  cell->paintType = 1;
  cell->tilingType = 1;
  cell->bbox = PDFBox{0, 0, 20, 20};
  cell->xStep = 20;
  cell->yStep = 20;
  pattern->record = cell;
  // The cell paints only its left half black, which gives the pixel checks a black and a white
  // place in each tile.
  pattern->head.tempStream = Stream('A', "0 g 0 0 10 20 re f\r\n", true, &cell->encoded);
  // Both fields name the same stream here. The writer takes the one in the head when it is set.
  cell->contentStream = pattern->head.tempStream;
  Page("/Pattern cs /P1 scn 0 0 200 200 re f\r\n", {&pattern->head});
  std::string bytes = Bytes();
  EXPECT_NE(bytes.find("/Type /Pattern\r\n/PatternType 1\r\n/Resources "), std::string::npos);
  EXPECT_EQ(bytes.find("/Matrix"), std::string::npos) << "an identity matrix is not written";
  EXPECT_EQ(Checked(), "");
  Pixmap p;
  if (Render(&p, false)) {
    EXPECT_LT(*p.At(5, 200 - 5), 64);
    EXPECT_GT(*p.At(15, 200 - 5), 192);
    // The tile repeats every 20 units, so (125, 105) falls on (5, 5) of its cell and must be black
    // like the first point.
    EXPECT_LT(*p.At(125, 200 - 105), 64);
  }
  // The test allocated this record itself and frees it only after the file has been written and
  // checked.
  PDFFree(cell);
}

TEST_F(ResourceWriters, GraphicsStatesWithFunctionsAndHalftones) {
  FunctionResource* bg = Sampled(1, [](int32_t i, int32_t) { return static_cast<uint8_t>(i); });
  FunctionResource* transfer = Sampled(1, [](int32_t i, int32_t) { return static_cast<uint8_t>(255 - i); });
  auto* spot = Make<FunctionResource>(kFunctionKind);
  // This function has no samples and needs none, because it is written by name.
  spot->predefinedName = pdfname::Round;
  auto* screen = Make<HalftoneResource>(kHalftoneKind);
  screen->type = 1;
  screen->first.frequency = 60;
  screen->second.angle = 45;
  screen->spotFunction = spot;
  screen->name = PDFCopyText("Round screen", 12);
  auto* thresholds = Make<HalftoneResource>(kHalftoneKind);
  thresholds->type = 6;
  thresholds->first.width = 4;
  thresholds->second.height = 4;
  // The 16 bytes match the 4 by 4 size. None of them is zero, which matters because the string is
  // built from a plain literal and would end at the first zero.
  thresholds->head.tempStream = Stream('B', std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xA0\xB0\xC0\xD0\xE0\xF0\xFF"));
  auto* combined = Make<HalftoneResource>(kHalftoneKind);
  combined->type = 5;
  // The first entry takes its key from the name table. The second has index -1 and uses its text,
  // whose space must come out as #20.
  HalftoneEntry entries[2] = {{pdfname::Default, nullptr, screen}, {-1, PDFCopyText("Spot Ink", 8), thresholds}};
  combined->first.entryCount = 2;
  combined->second.entries = entries;
  auto* gs = Make<ExtGStateResource>(kExtGStateKind);
  // The OP bit is set while overprint stays zero, so the file must contain /OP false: the bit
  // decides, not the value.
  gs->entries = kExtGStateSA | kExtGStateOP | kExtGStateBG | kExtGStateTR | kExtGStateHT | kExtGStateMade;
  gs->strokeAdjust = 1;
  gs->blackGeneration = bg;
  // All four places share one pointer, which is what selects the single TR entry.
  for (FunctionResource*& f : gs->transfer) f = transfer;
  gs->halftone = combined;
  // Only the graphics state is listed as used. The functions and halftones reach the file because
  // the writers finish what they refer to.
  Page("/GS1 gs 0 0 1 rg 0 0 100 100 re f\r\n", {&gs->head});
  std::string bytes = Bytes();
  EXPECT_NE(bytes.find("/Type /ExtGState\r\n/SA true\r\n/OP false\r\n/BG "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/HalftoneType 5\r\n/Default "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/Spot#20Ink "), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/SpotFunction /Round\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("/HalftoneName (Round screen)"), std::string::npos);
  EXPECT_NE(bytes.find("/FunctionType 0\r\n/Domain [0 1]\r\n/Range [0 1]\r\n/BitsPerSample 8\r\n/Size [256]\r\n"),
            std::string::npos);
  // One TR for four equal transfers; function and threshold samples are always compressed.
  EXPECT_NE(bytes.find("/TR "), std::string::npos);
  EXPECT_EQ(bytes.find("/TR ["), std::string::npos);
  EXPECT_NE(bytes.find("/Width 4\r\n/Height 4\r\n/Length "), std::string::npos);
  EXPECT_NE(bytes.find("/Filter /FlateDecode"), std::string::npos);
  EXPECT_EQ(Checked(), "");
  Pixmap p;
  if (Render(&p, true)) {
    // The transfer function inverts: the blue square comes out yellow.
    EXPECT_GT(p.At(50, 150)[0], 192);
    EXPECT_LT(p.At(50, 150)[2], 64);
  }
}

TEST_F(ResourceWriters, ColourSpaces) {
  auto whitePoint = [](PDFColorSpaceRecord* cs) {
    cs->whitePoint[0] = 0.9505f;
    cs->whitePoint[1] = 1.0f;
    cs->whitePoint[2] = 1.089f;
  };
  auto* indexed = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  indexed->family = kFamilyDeviceRGB;
  indexed->components = 3;
  // Five colours, indexes 0 to 4, match the 15 palette bytes of three components each.
  indexed->hival = 4;
  indexed->flags = kColorSpaceIndexed | kColorSpaceStaysIndexed;
  uint8_t palette[15] = {0, 0, 0, 255, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255};
  indexed->palette = palette;
  auto* calrgb = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  calrgb->family = kFamilyCalRGB;
  whitePoint(calrgb);
  for (float& g : calrgb->gamma) g = 1.8f;
  const float matrix[9] = {0.449673f, 0.24458f, 0.025166f, 0.31632f, 0.672002f, 0.141156f, 0.18454f, 0.083325f, 0.922709f};
  std::memcpy(calrgb->matrix, matrix, sizeof matrix);
  // Negative zero must be treated like zero, so this black point has to be left out of the file.
  calrgb->blackPoint[1] = -0.0f;
  auto* lab = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  lab->family = kFamilyLab;
  whitePoint(lab);
  // Differs from the default of -100 to 100, so Range must be written. The Lab range is kept in
  // the matrix field.
  const float range[4] = {-500, 500, -200, 200};
  std::memcpy(lab->matrix, range, sizeof range);
  auto* separation = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  separation->family = kFamilyDeviceCMYK;
  separation->flags = kColorSpaceSeparation;
  separation->colorant = PDFCopyText("PANTONE 185 C", 13);
  // Only the second of the four outputs follows the input, so a full tint gives pure magenta in
  // CMYK.
  separation->tintFunction = &Sampled(4, [](int32_t i, int32_t k) { return static_cast<uint8_t>(k == 1 ? i : 0); })->head;
  auto* pattern = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  pattern->family = kFamilyDeviceRGB;
  pattern->flags = kColorSpacePattern;
  auto* plain = Make<PDFColorSpaceRecord>(kColorSpaceKind);
  plain->family = kFamilyDeviceGray;
  // The names CS1 to CS5 follow the order of the list passed to Page. The plain gray space is left
  // out of it.
  Page("/CS1 cs 3 sc 0 0 100 100 re f /CS2 cs 0 0 1 sc 100 0 100 100 re f /CS3 cs 50 0 0 sc 0 100 100 100 re f "
       "/CS4 cs 1 sc 100 100 50 50 re f\r\n",
       {&indexed->head, &calrgb->head, &lab->head, &separation->head, &pattern->head});
  std::string bytes = Bytes();
  // Five palette entries give hival 7 and a lookup of 8 entries.
  size_t at = bytes.find("[/Indexed /DeviceRGB 7 ");
  ASSERT_NE(at, std::string::npos) << bytes;
  // Numbers are written with at most three decimals and no trailing zeros: 0.449673 becomes 0.45
  // and 0.9505 becomes 0.951.
  EXPECT_NE(bytes.find("[/CalRGB <<\r\n/Gamma [1.8 1.8 1.8]\r\n/Matrix [0.45 0.245 0.025 0.316 0.672 0.141 0.185 0.083 0.923]\r\n"
                       "/WhitePoint [0.951 1 1.089]\r\n>>]"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(bytes.find("/BlackPoint"), std::string::npos) << "a zero black point (also -0) is not written";
  EXPECT_NE(bytes.find("[/Lab <<\r\n/Range [-500 500 -200 200]\r\n/WhitePoint"), std::string::npos);
  EXPECT_NE(bytes.find("[/Separation /PANTONE#20185#20C /DeviceCMYK "), std::string::npos);
  EXPECT_NE(bytes.find("[/Pattern /DeviceRGB]"), std::string::npos);
  EXPECT_EQ(ResourceObjectNumber(&plain->head, false), 0) << "a device space needs no object";
  size_t lookup = bytes.find("/Filter /ASCII85Decode\r\n/Length ");
  ASSERT_NE(lookup, std::string::npos);
  // The 8 is the length of the word stream with its CR LF, so the text starts at the first data
  // byte.
  size_t data = bytes.find("stream\r\n", lookup) + 8;
  std::string text = bytes.substr(data, bytes.find("endstream", data) - data);
  // Eight entries of three bytes make 24: the 15 palette bytes followed by 9 zeros.
  EXPECT_EQ(UnASCII85Bytes(text), std::string(reinterpret_cast<char*>(palette), 15) + std::string(9, '\0'));
  EXPECT_EQ(Checked(), "");
  Pixmap p;
  if (Render(&p, true)) {
    // Index 3 of the palette is 255, 0, 0, and this point lies in the first square.
    const uint8_t* red = p.At(50, 150);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    EXPECT_LT(red[2], 60);
    // This point is (125, 125) on the page, inside the square painted with the separation colour.
    const uint8_t* spot = p.At(125, 75);
    EXPECT_LT(spot[1], 100) << "full tint: magenta";
    EXPECT_GT(spot[0], 150);
  }
}

TEST_F(ResourceWriters, PropertyListsCMapsAndPdfmarkStreams) {
  auto* properties = Make<PropertiesResource>(kPropertiesKind);
  // The table is left empty, so the property list must come out as an empty dictionary that the
  // page still refers to.
  properties->entries = ObjHashCreate(8, 12);
  auto* cmap = Make<PDFResource>(kCMapKind);
  int32_t streamObject = AllocPDFObjectNumber();
  int32_t data = Stream('G', "pdfmark stream data");
  BeginPDFObject(streamObject);
  // The stream was already closed by the helper and is closed again inside, so this also depends
  // on a second close doing no harm.
  WritePdfmarkStreamBody(data, nullptr);
  EndPDFObject();
  EXPECT_EQ(TempStreamAt(data), nullptr) << "the data's stream is removed once copied";
  int32_t emptyObject = AllocPDFObjectNumber();
  BeginPDFObject(emptyObject);
  WritePdfmarkStreamBody(-1, nullptr);
  EndPDFObject();
  Page("/Span /MC1 BDC EMC\r\n", {&properties->head, cmap});
  // The writer reads the table while Page runs, so it can be freed only afterwards.
  ObjHashFree(properties->entries);
  std::string bytes = Bytes();
  EXPECT_NE(bytes.find("/Properties <<\r\n/MC1 "), std::string::npos);
  EXPECT_NE(bytes.find("<<\r\n/Type /CMap\r\n>>"), std::string::npos);
  // With no data the object is still a complete stream, with Length 0 and no filter entry.
  EXPECT_NE(bytes.find(std::to_string(emptyObject) + " 0 obj\r\n<<\r\n/Length 0\r\n>>\r\nstream\r\nendstream\r\nendobj"),
            std::string::npos);
  size_t at = bytes.find(std::to_string(streamObject) + " 0 obj\r\n<<\r\n/Length ");
  ASSERT_NE(at, std::string::npos);
  size_t body = bytes.find("stream\r\n", at) + 8;
  // The CR LF before endstream is cut off, since it was added after the compressed data.
  std::string encoded = bytes.substr(body, bytes.find("\r\nendstream", body) - body);
  // The data is compressed although CompressPages is false, so that setting does not govern
  // pdfmark streams.
  EXPECT_EQ(InflateBytes(encoded), "pdfmark stream data");
  EXPECT_EQ(Checked(), "");
}

TEST_F(ResourceWriters, AFunctionWithAPredefinedNameWritesNothing) {
  auto* identity = Make<FunctionResource>(kFunctionKind);
  identity->predefinedName = pdfname::Identity;
  // Marked as used so that the missing object comes from the predefined name and not from the
  // function being unused.
  identity->head.flags |= kResourceUsed;
  FinishPDFResource(&identity->head);
  // Passing false asks for the number without reserving one, so 0 shows that none was taken.
  EXPECT_EQ(ResourceObjectNumber(&identity->head, false), 0);
  // The file has no page, so it is dropped instead of being finished.
  AbortPDFFile();
}

}  // namespace
