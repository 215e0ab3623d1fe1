// Tests of the image memory across jobs: each job starts with no image temporary stream and no blocks.
#include <gtest/gtest.h>

#include <string>

#include "interp/graphics/device.h"
#include "interp/graphics/gstate.h"
#include "interp/pdfdevice.h"
#include "pdfout/device/joblife.h"
#include "pdfout/device/outputdevice.h"
#include "pdfout/device/tempstreams.h"
#include "pdfout/images/samplememory.h"
#include "pdfout/testing/outputtest.h"
#include "tests/pagefixture.h"

namespace {

// Runs two jobs in a row in one process to see that image memory does not carry over from the
// first into the second. StartJob opens a job and makes its page device the current one, EndJob
// takes both down again, and a budget of 0 makes the image band use the temporary stream. TearDown
// ends a job that the test leaves open.
class ImageMemoryJobs : public OutputTest {
 protected:
  PDFDevice* page = nullptr;
  void StartJob(const std::string& name) {
    StartPDFJob(temp.At(name).c_str());
    page = CreatePDFPageDevice(GetGStateDevice());
    ASSERT_NE(page, nullptr);
    GetGStateDevice()->pdfDevice = page;
    g_currentPDFDevice = page;
  }
  void EndJob() {
    // Both references go before the device is destroyed, so neither points at it afterwards.
    g_currentPDFDevice = nullptr;
    GetGStateDevice()->pdfDevice = nullptr;
    if (page) DestroyPDFDevice(page);
    page = nullptr;
    EndPDFJobOnError();
  }
  void SetUp() override {
    OutputTest::SetUp();
    SetWriterParam("ImageMemory", "0");
    InstallTestPage();
  }
  void TearDown() override {
    if (page) EndJob();
    OutputTest::TearDown();
  }
};

TEST_F(ImageMemoryJobs, TheNextJobMakesItsOwnImageStream) {
  const std::string image = "10 10 translate 100 100 scale 64 64 8 [64 0 0 -64 0 64] { 64 string } image";
  StartJob("one.pdf");
  ASSERT_EQ(RunOutputText(image), "");
  EXPECT_GE(ImageTempStreamIndex(), 0);
  EXPECT_GT(GetImageMemoryState().spilledBlocks, 0) << "a budget of 0 spills the band";
  EndJob();
  EXPECT_EQ(ImageTempStreamIndex(), -1);
  EXPECT_EQ(GetImageMemoryState().spilledBlocks, 0);
  // A stream of the next job may take the old image stream's slot.
  StartJob("two.pdf");
  // Made before the image is drawn, so that an image index left from the first job could name this
  // stream.
  const int32_t other = CreateTempStream('P');
  ASSERT_EQ(RunOutputText(image), "");
  EXPECT_NE(ImageTempStreamIndex(), other);
  EXPECT_EQ(TempStreamLength(other), -1) << "the other stream is untouched and still open";
  RemoveTempFile(other);
}

}  // namespace
