// Tests of path painting: a fill, a stroke or a rectangle fill paints the path, matrix, clip, colour and line state it is handed, whatever the graphics state holds by then.
#include "pdfout/content/pathpaint.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
