// Tests of the PDF device: the display list's writing out, suppressed marks, selection and redirection.
#include "pdfout/device/outputdevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/stream/stream.h"
#include "pdfout/content/contentstate.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/jobstate.h"
#include "pdfout/device/subdevices.h"
#include "pdfout/device/tempstreams.h"
#include "interp/dictstack.h"
#include "interp/names.h"
#include "pdfout/resources/formresources.h"
#include "pdfout/resources/pools.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pagefixture.h"

namespace {

// A page device of the output, current, in a job whose file goes to the
// test's folder.
class PDFDeviceTest : public OutputTest {
 protected:
  PDFDevice* page = nullptr;
  void SetUp() override {
    OutputTest::SetUp();
    SetWriterParam("CompressPages", "false");
    InstallTestPage();
    StartPDFJob(temp.At("job.pdf").c_str());
    page = CreatePDFPageDevice(GetGStateDevice());
    ASSERT_NE(page, nullptr);
    GetGStateDevice()->pdfDevice = page;
    g_currentPDFDevice = page;
  }
  void TearDown() override {
    g_currentPDFDevice = nullptr;
    GetGStateDevice()->pdfDevice = nullptr;
    if (page) DestroyPDFDevice(page);
    EndPDFJobOnError();
    OutputTest::TearDown();
  }
  // What the page's content stream holds so far.
  std::string Written() {
    int32_t index = PDFDeviceContentStreamIndex(page);
    if (index < 0) return "<no stream>";
    StreamRecord* s = TempStreamStream(index);
    s->procs->Flush(s);
    return ReadHostFile(TempStreamName(index));
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // n fills of different triangles.
  static std::string Fills(int n, int first = 0) {
    std::string job;
    for (int i = first; i < first + n; ++i) {
      std::string x = std::to_string(i * 20);
      job += x + " 0 moveto " + x + " 10 lineto " + std::to_string(i * 20 + 10) + " 0 lineto fill ";
    }
    return job;
  }
};

TEST_F(PDFDeviceTest, TheEleventhMarkWritesTheOlderFiveAndThePageEndTheRest) {
  ASSERT_EQ(RunOutputText(Fills(10)), "");
  EXPECT_EQ(Count(Written(), "f\r\n"), 0u);
  EXPECT_EQ(PDFDeviceContentState(page)->pendingCount, 10);
  ASSERT_EQ(RunOutputText(Fills(1, 10)), "");
  std::string w = Written();
  EXPECT_EQ(Count(w, "f\r\n"), 5u) << w;
  EXPECT_NE(w.find("80 0 m\r\n"), std::string::npos);   // the fifth
  EXPECT_EQ(w.find("100 0 m\r\n"), std::string::npos);  // not the sixth
  EXPECT_EQ(PDFDeviceContentState(page)->pendingCount, 6);
  FlushDeviceContent(page);
  EXPECT_EQ(Count(Written(), "f\r\n"), 11u);
  EXPECT_EQ(PDFDeviceContentState(page)->pendingCount, 0);
}

TEST_F(PDFDeviceTest, SuppressedMarksLeaveNoTrace) {
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  EXPECT_EQ(PDFSuppressMarks(page), page);
  ASSERT_EQ(RunOutputText(Fills(3, 5) + " 0 0 moveto 5 5 lineto stroke 50 50 10 10 rectfill"), "");
  PDFResumeMarks(page);
  ASSERT_EQ(RunOutputText("20 20 10 10 rectfill"), "");
  FlushDeviceContent(page);
  EXPECT_EQ(Written(), "0 g\r\n/GS1 gs\r\n0 0 10 10 re\r\nf\r\n20 20 10 10 re\r\nf\r\n");
  EXPECT_EQ(PDFSuppressMarks(nullptr), nullptr);
}

TEST_F(PDFDeviceTest, ADeviceKeepsTheNextLinkOfItsFirstSelection) {
  DeviceRecord* d = GetGStateDevice();
  PDFDevice* kept = d->pdfDevice;
  PDFDevice* second = CreatePDFPageDevice(d);
  ASSERT_NE(second, nullptr);
  d->pdfDevice = second;
  SelectPDFDevice(d);  // under the page
  EXPECT_EQ(second->next, page);
  g_currentPDFDevice = nullptr;
  SelectPDFDevice(d);
  EXPECT_EQ(second->next, page);
  EXPECT_EQ(CurrentPDFDevice(), second);
  ClearCurrentPDFDevice(d);
  EXPECT_EQ(CurrentPDFDevice(), nullptr);
  d->pdfDevice = kept;
  DestroyPDFDevice(second);
  g_currentPDFDevice = page;
  // Inactive output: no page device is made.
  g_pdfJob.outputActive = 0;
  EXPECT_EQ(CreatePDFPageDevice(d), nullptr);
  g_pdfJob.outputActive = 1;
}

TEST_F(PDFDeviceTest, ARedirectionCollectsMarksInAStreamOfItsOwn) {
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  int32_t pageStream = PDFDeviceContentStreamIndex(page);
  PDFPageContentState* pageState = PDFDeviceContentState(page);
  ASSERT_EQ(BeginPDFRedirect(page, 0, nullptr, nullptr), page);
  EXPECT_NE(PDFDeviceContentStreamIndex(page), pageStream);
  ASSERT_EQ(RunOutputText("30 30 5 5 rectfill"), "");
  PDFNameList names;
  int32_t index = -1, filtered = -1;
  ASSERT_EQ(EndPDFRedirect(page, &names, &index, &filtered), page);
  FreePDFNameList(&names);
  ASSERT_GE(index, 0);
  EXPECT_EQ(filtered, 0);
  EXPECT_EQ(ReadHostFile(TempStreamName(index)), "0 g\r\n/GS1 gs\r\n30 30 5 5 re\r\nf\r\n");
  RemoveTempFile(index);
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), pageStream);
  EXPECT_EQ(PDFDeviceContentState(page), pageState);
  EXPECT_EQ(PDFDeviceSaved(page), nullptr);
  FlushDeviceContent(page);
  EXPECT_EQ(Written(), "0 g\r\n/GS1 gs\r\n0 0 10 10 re\r\nf\r\n");
  EXPECT_EQ(EndPDFRedirect(page, &names, &index, &filtered), nullptr);
  EXPECT_EQ(BeginPDFRedirect(nullptr, 0, nullptr, nullptr), nullptr);
}

TEST_F(PDFDeviceTest, ARedirectionRefusedDuringBeginPage) {
  PDFEnterBeginPage(page);
  EXPECT_EQ(BeginPDFRedirect(page, 1, nullptr, nullptr), nullptr);
  PDFLeaveBeginPage(page);
  EXPECT_EQ(g_pdfJob.pageBegun, 1);
}

// A redirection that cannot make its stream leaves the device as it was,
// with no new temporary stream, and the page goes on.
TEST_F(PDFDeviceTest, AFailedRedirectionRestoresTheDevice) {
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  int32_t pageStream = PDFDeviceContentStreamIndex(page);
  PDFPageContentState* pageState = PDFDeviceContentState(page);
  int32_t slots = TempStreamSlotsUsed();
  SetTempStreamFolder(temp.At("no-such-folder").c_str());
  std::string error = RaisedErrorName([&] { BeginPDFRedirect(page, 0, nullptr, nullptr); });
  SetTempStreamFolder(temp.path.c_str());
  EXPECT_NE(error, "");
  EXPECT_EQ(PDFDeviceSaved(page), nullptr);
  EXPECT_EQ(PDFDeviceContentState(page), pageState);
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), pageStream);
  EXPECT_EQ(page->procs.PDFFill, kPDFPageTemplate.PDFFill);
  EXPECT_EQ(TempStreamSlotsUsed(), slots);
  ASSERT_EQ(RunOutputText("20 20 10 10 rectfill"), "");
  FlushDeviceContent(page);
  EXPECT_EQ(Written(), "0 g\r\n/GS1 gs\r\n0 0 10 10 re\r\nf\r\n20 20 10 10 re\r\nf\r\n");
}

// The same when the failure comes after the new stream and content state
// were made (the page filters cannot be read): both go again.
TEST_F(PDFDeviceTest, ARedirectionFailingAtItsFiltersRemovesItsStream) {
  SetWriterParam("CompressPages", "true");
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  int32_t pageStream = PDFDeviceContentStreamIndex(page);
  PDFPageContentState* pageState = PDFDeviceContentState(page);
  int32_t slots = TempStreamSlotsUsed();
  // Streams made before the redirection (the page's, a halftone's) stay.
  std::vector<bool> before(size_t(TempStreamCapacity()), false);
  for (int32_t i = 0; i < TempStreamCapacity(); ++i) before[size_t(i)] = TempStreamAt(i) != nullptr;
  SetWriterParam("FlateCompression", "1");
  EXPECT_EQ(RaisedErrorName([&] { BeginPDFRedirect(page, 0, nullptr, nullptr); }), "typecheck");
  SetWriterParam("FlateCompression", "true");
  EXPECT_EQ(PDFDeviceSaved(page), nullptr);
  EXPECT_EQ(PDFDeviceContentState(page), pageState);
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), pageStream);
  EXPECT_EQ(page->contentActive, 1);
  for (int32_t i = 0; i < TempStreamCapacity(); ++i)
    EXPECT_TRUE(i == pageStream || before[size_t(i)] || TempStreamAt(i) == nullptr) << "stream " << i << " left";
  EXPECT_LE(TempStreamSlotsUsed(), slots + 1);
  ASSERT_EQ(RunOutputText("20 20 10 10 rectfill"), "");
  EXPECT_EQ(PDFDeviceContentState(page)->pendingCount, 2);
}

// An ignoring redirection drops the marks; a page output ends it first.
TEST_F(PDFDeviceTest, AnIgnoringRedirectionEndsAtThePageOutput) {
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  int released = 0;
  static int* counter;
  counter = &released;
  int object = 0;
  ASSERT_EQ(BeginPDFRedirect(page, 1, &object, [](void*) { ++*counter; }), page);
  EXPECT_EQ(page->procs.PDFFill, nullptr);
  ASSERT_EQ(RunOutputText("30 30 5 5 rectfill"), "");
  int32_t pageStream = PDFDeviceContentStreamIndex(page);
  std::string before = Written();
  ASSERT_NE(page->procs.PDFOutputPage, nullptr);
  PDFNameList names;
  int32_t index = -1, filtered = 0;
  EndPDFRedirect(page, &names, &index, &filtered);
  FreePDFNameList(&names);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), pageStream);
  FlushDeviceContent(page);
  EXPECT_EQ(Written(), "0 g\r\n/GS1 gs\r\n0 0 10 10 re\r\nf\r\n");
  EXPECT_EQ(before, "");
}

// A device that outlives its job (a gstate object in global VM keeps it)
// loses its content at the job's end, before the job's temporary streams go.
TEST_F(PDFDeviceTest, TheJobEndEndsTheContentOfDevicesThatOutliveIt) {
  ASSERT_EQ(RunOutputText("0 0 10 10 rectfill"), "");
  int32_t index = PDFDeviceContentStreamIndex(page);
  ASSERT_GE(index, 0);
  std::string name = TempStreamName(index);
  // Still current: the normal end refuses before it touches anything.
  EXPECT_EQ(RaisedErrorName([] { EndPDFJobNormally(); }), "undefined");
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), index);
  // The job's restore selects the device from before the job.
  g_currentPDFDevice = nullptr;
  EndPDFJobNormally();
  EXPECT_EQ(page->contentActive, 0);
  EXPECT_EQ(PDFDeviceContentStreamIndex(page), -1);
  EXPECT_EQ(PDFDeviceContentState(page), nullptr);
  EXPECT_EQ(TempStreamAt(index), nullptr);
  EXPECT_FALSE(temp.Exists(name.substr(temp.path.size() + 1)));
  EXPECT_FALSE(temp.Exists("job.pdf"));
  // A stream of the next job may take the slot; destroying the old device leaves it alone.
  StartPDFJob(temp.At("job2.pdf").c_str());
  int32_t next = CreateTempStream('P');
  int32_t live = LivePDFDeviceCount();
  g_currentPDFDevice = nullptr;
  GetGStateDevice()->pdfDevice = nullptr;
  DestroyPDFDevice(page);
  page = nullptr;
  EXPECT_EQ(LivePDFDeviceCount(), live - 1);
  EXPECT_NE(TempStreamAt(next), nullptr);
}

// A form or pattern device the job ends under (its job ends while its
// procedure runs) is on the job-end list as page devices are: its content
// and stream go at the job's end, and its end, abort and destruction later,
// in the next job, neither write a resource nor remove the new job's stream.
TEST_F(PDFDeviceTest, TheJobEndReachesFormAndPatternDevices) {
  struct Case {
    const char* name;
    bool pattern;
    bool abort;
  } cases[] = {{"form ended", false, false}, {"form aborted", false, true},
               {"pattern ended", true, false}, {"pattern aborted", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!g_pdfJob.jobRunning) {
      StartPDFJob(temp.At("again.pdf").c_str());
      g_currentPDFDevice = page;
    }
    ASSERT_EQ(RunOutputText(std::string("/testdict ") + (c.pattern ? "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                                        "/XStep 10 /YStep 10 /PaintProc {} >>"
                                      : "<< /FormType 1 /BBox [0 0 10 10] /Matrix [1 0 0 1 0 0] /PaintProc {} >>") +
                                " def"),
              "");
    PSObject dict;
    ASSERT_TRUE(LookupName(LiteralNameFromText("testdict"), &dict));
    Matrix m;
    SetIdentityMatrix(&m);
    const int32_t live = LivePDFDeviceCount();
    PDFDevice* sub = nullptr;
    ASSERT_EQ(RaisedErrorName([&] { sub = c.pattern ? BeginPDFPattern(dict, &m, &m) : BeginPDFForm(dict, &m); }), "");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(LivePDFDeviceCount(), live + 1);
    g_currentPDFDevice = sub;
    ASSERT_EQ(RunOutputText("0 0 5 5 rectfill"), "");
    const int32_t index = PDFDeviceContentStreamIndex(sub);
    ASSERT_GE(index, 0);
    const std::string name = TempStreamName(index);
    g_currentPDFDevice = nullptr;
    ASSERT_EQ(RaisedErrorName([] { EndPDFJobOnError(); }), "");
    EXPECT_EQ(sub->contentActive, 0);
    EXPECT_EQ(PDFDeviceContentStreamIndex(sub), -1);
    EXPECT_EQ(PDFDeviceContentState(sub), nullptr);
    EXPECT_EQ(PDFDeviceResources(sub), nullptr);
    EXPECT_EQ(TempStreamAt(index), nullptr);
    EXPECT_FALSE(temp.Exists(name.substr(temp.path.size() + 1)));
    // The next job's first stream takes the slot.
    StartPDFJob(temp.At("next.pdf").c_str());
    const int32_t next = CreateTempStream('P');
    ASSERT_EQ(RaisedErrorName([&] {
    if (c.abort) {
      c.pattern ? AbortPDFPattern(sub) : AbortPDFForm(sub);
    } else if (c.pattern) {
      EXPECT_EQ(EndPDFPattern(sub, dict), nullptr);
    } else {
      EXPECT_EQ(EndPDFForm(sub, dict), nullptr);
    }
    DestroyPDFDevice(sub);
    }), "");
    EXPECT_EQ(LivePDFDeviceCount(), live);
    EXPECT_NE(TempStreamAt(next), nullptr);
    EXPECT_EQ(FindPDFResource(c.pattern ? kPatternKind : kFormKind, [](const PDFResource*, const void*) { return true; },
                              nullptr),
              nullptr);
    RemoveTempFile(next);
    EndPDFJobOnError();
  }
  StartPDFJob(temp.At("last.pdf").c_str());
  g_currentPDFDevice = page;
}

}  // namespace
