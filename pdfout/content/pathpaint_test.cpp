// Tests of path painting: a fill, a stroke or a rectangle fill paints the path, matrix, clip, colour and line state it is handed, whatever the graphics state holds by then.
#include "pdfout/content/pathpaint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/pdfoperands.h"
#include "interp/paths/strokeparams.h"
#include "interp/pdfdevice.h"
#include "interp/stream/stream.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pagefixture.h"
#include "tests/tempdir.h"
#include "tests/testsupport.h"
#include "tests/pythoncommand.h"

namespace {

class PathPaintTest : public OutputTest {
 protected:
  PDFDevice* page = nullptr;
  DeviceRecord* device = nullptr;  // the test page, the current device
  void SetUp() override {
    OutputTest::SetUp();
    SetWriterParam("CompressPages", "false");
    ASSERT_EQ(RunOutputText("3009292024 internaldict /vaprillerdict get /vaprruntimeinit get exec"), "");
    device = InstallTestPage();
    StartPDFJob(temp.At("job.pdf").c_str());
    page = CreatePDFPageDevice(device);
    ASSERT_NE(page, nullptr);
    device->pdfDevice = page;
    g_currentPDFDevice = page;
  }
  void TearDown() override {
    g_currentPDFDevice = nullptr;
    if (device) device->pdfDevice = nullptr;
    if (page) DestroyPDFDevice(page);
    EndPDFJobOnError();
    OutputTest::TearDown();
  }
  void Run(const std::string& job) { ASSERT_EQ(RunOutputText(job), "") << job; }
  // The page's content once everything pending is written.
  std::string Content() {
    FlushDeviceContent(page);
    int32_t index = PDFDeviceContentStreamIndex(page);
    if (index < 0) return "<no stream>";
    StreamRecord* s = TempStreamStream(index);
    s->procs->Flush(s);
    return ReadHostFile(TempStreamName(index));
  }
  // Shows the page and finishes the file: its path.
  std::string Finish() {
    EXPECT_EQ(RaisedErrorName([&] { page->procs.PDFOutputPage(page, device, 0, 1); }), "");
    g_currentPDFDevice = nullptr;
    EXPECT_EQ(RaisedErrorName([] { EndPDFJobNormally(); }), "");
    return temp.At("job.pdf");
  }
};

// The state a mark is read in is kept below a gsave while the job goes on
// to another path, colour, line, clip and matrix: the mark is then handed
// the kept state and the slot is called in the other one.
const char kMarkState[] =
    "0.5 setgray 3 setlinewidth 1 setlinecap 100 100 80 80 rectclip "
    "100 100 moveto 200 100 lineto 150 200 lineto closepath";
const char kOtherState[] =
    "gsave initclip newpath 1 0 0 setrgbcolor 9 setlinewidth 0 setlinecap 2 2 scale "
    "10 10 moveto 20 10 lineto 20 20 lineto closepath";

TEST_F(PathPaintTest, EachProcedurePaintsWhatItIsHanded) {
  struct Case {
    const char* name;
    void (*paint)(PDFDevice* page, const PDFPaintOperands* paint);
    const char* present[4];
    const char* absent[4];
  } const cases[] = {
      {"fill",
       [](PDFDevice* p, const PDFPaintOperands* o) { p->procs.PDFFill(p, 0, o); },
       {"0.5 g\r\n", "100 100 m\r\n", "150 200 l\r\n", "f\r\n"},
       {"rg", "20 20 m", nullptr, nullptr}},
      {"stroke",
       [](PDFDevice* p, const PDFPaintOperands* o) { p->procs.PDFStroke(p, o); },
       {"0.5 G\r\n", "1 J ", "3 w ", "s\r\n"},
       {"RG", "9 w", "0 J", "20 20 m"}},
      {"rectangle fill",
       [](PDFDevice* p, const PDFPaintOperands* o) { p->procs.PDFRectFill(p, 170, 170, 20, 20, o); },
       {"0.5 g\r\n", "170 170 20 20 re\r\nf\r\n", nullptr, nullptr},
       {"rg", "340", nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Run(kMarkState);
    PDFPaintOperands paint;
    StrokeParams line;
    ReadPDFStrokeOperands(&paint, &line);
    Run(kOtherState);
    c.paint(page, &paint);
    Run("grestore newpath initclip");
    std::string content = Content();
    // The mark crosses the clip it is handed: the kept rectangle.
    EXPECT_NE(content.find("100 100 80 80 re\r\nW n\r\n"), std::string::npos) << content;
    for (const char* p : c.present)
      if (p) EXPECT_NE(content.find(p), std::string::npos) << p << "\n" << content;
    for (const char* a : c.absent)
      if (a) EXPECT_EQ(content.find(a), std::string::npos) << a << "\n" << content;
  }
  std::string path = Finish();
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is missing";
  std::string out;
  EXPECT_EQ(RunCapture("qpdf --check " + path, &out), 0) << out;
}

// --- operator order, judged by qpdf (through pikepdf) and the viewers -----------------------------

// The faults tools/contentcheck.py finds in the PDF files (one line each),
// "" when none; "<skip>" without python3 and pikepdf.
std::string OperatorFaults(const std::vector<std::string>& pdfs) {
  if (!HaveProgram("/usr/bin/python3")) return "<skip>";
  std::string command = PythonCommand() + " " + SourceDir() + "/tools/contentcheck.py";
  for (const std::string& p : pdfs) command += " " + p;
  std::string out;
  int32_t status = RunCapture(command, &out);
  if (status != 0 && out.find("No module named") != std::string::npos) return "<skip>";
  if (status == 0 && !out.empty()) return "exit 0 but: " + out;
  return status == 0 ? "" : out;
}

// What a viewer printed but for mutool's note about its missing ICC support.
std::string ViewerComplaints(const std::string& out) {
  std::string kept;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line != "warning: ICC support is not available") kept += line + "\n";
  return kept;
}

// Strokes that meet end to end are merged into one path element of many
// paths; once 128 segments are written a painting operator ends the path
// and the next path starts anew. Its moveto to the current point (the end
// of the painted path) is kept: without it the lineto after the paint has
// no current point, which every viewer reports. grops draws lines so (one
// moveto, lineto and stroke per segment), with round caps and joins, where
// any such moveto is dropped, and with butt caps, where a collinear one is.
TEST(PathWriter, APathAfterAPaintStartsWithItsMoveto) {
  TempFolder temp;
  // Segment i runs from x = 100 + i to 101 + i; Y takes i to its y.
  const struct {
    const char* name;
    const char* style;
    const char* y;
    const char* last;  // the last segment
  } cases[] = {
      // A zigzag: no two segments in line.
      {"round", "1 setlinecap 1 setlinejoin", "2 mod 5 mul 300 add", "299"},
      // A zigzag to point 64, then straight on: the segment after the first
      // paint is in line with the one before it.
      {"butt", "0 setlinecap 0 setlinejoin", "dup 64 le { 2 mod 5 mul 300 add } { 64 sub -5 mul 300 add } ifelse",
       "99"},
  };
  std::vector<std::string> pdfs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string job = std::string("%!PS\n") + c.style + " 0.5 setlinewidth\n/DL { moveto lineto stroke } def\n" +
                      "/Y { " + c.y + " } def\n" +
                      "0 1 " + c.last + " { /i exch def i 101 add i 1 add Y i 100 add i Y DL } for\nshowpage\n";
    std::string out;
    ASSERT_EQ(RunJobToPDF(temp.path, c.name, job, &out), 0) << out;
    const std::string pdf = temp.path + "/" + c.name + ".pdf";
    pdfs.push_back(pdf);
    std::string plain = UncompressedPDF(pdf);
    if (plain.empty()) GTEST_SKIP() << "qpdf is missing";
    // Over 128 segments: more than one painting operator.
    EXPECT_GE(CountOf(plain, "\nS\r\n") + CountOf(plain, "\nS\n"), 2) << plain;
    if (!HaveProgram("mutool") || !HaveProgram("pdftoppm")) GTEST_SKIP() << "mutool or pdftoppm is missing";
    EXPECT_EQ(RunCapture("mutool draw -q -o " + pdf + ".png " + pdf, &out), 0) << out;
    EXPECT_EQ(ViewerComplaints(out), "");
    EXPECT_EQ(RunCapture("pdftoppm -r 36 " + pdf + " " + pdf, &out), 0) << out;
    EXPECT_EQ(ViewerComplaints(out), "");
  }
  std::string faults = OperatorFaults(pdfs);
  if (faults == "<skip>") GTEST_SKIP() << "python3 with pikepdf is missing";
  EXPECT_EQ(faults, "");
}

// The print files of the corpus, the samples and the fixtures of the EPS
// page and of glyphs: every content stream, form, pattern and Type 3 glyph
// of their PDFs has each operator in its place (no segment without a
// current point, no painting without a path, text operators inside BT/ET,
// q and Q balanced).
TEST(PathWriter, EveryStreamOfTheSampleFilesHasItsOperatorsInPlace) {
  TempFolder temp;
  std::vector<std::string> files;
  for (const char* folder : {"/tests/corpus/ps", "/samples", "/samples/pdf", "/pdfout/docstruct/testdata",
                             "/pdfout/fonts/testdata/glyphs"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + folder, error)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".ps" || ext == ".eps")) files.push_back(entry.path().string());
    }
  }
  ASSERT_GE(files.size(), 10u);
  std::vector<std::string> pdfs;
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    std::stringstream job;
    job << in.rdbuf();
    const std::string name = "job" + std::to_string(i);
    std::string out;
    int32_t status = RunJobToPDF(temp.path, name, job.str(), &out);
    // Jobs that give no page (fonts, hangs cut short) give no PDF.
    if (status == 0) pdfs.push_back(temp.path + "/" + name + ".pdf");
    else EXPECT_EQ(status, 3) << files[i] << "\n" << out;
  }
  ASSERT_GE(pdfs.size(), 10u);
  std::string faults = OperatorFaults(pdfs);
  if (faults == "<skip>") GTEST_SKIP() << "python3 with pikepdf is missing";
  EXPECT_EQ(faults, "");
}

}  // namespace
