// Test helper: a job controller under a main window, as the server makes
// them, with bilevel TIFF files to read and a test strategy of fakes.
#pragma once
#include <tiffio.h>

#include <memory>
#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/job/jobinfo.h"
#include "recognizer/app/server/jobcontroller.h"
#include "recognizer/app/window.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/pools.h"
#include "recognizer/image/doc.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

// A bilevel TIFF file of `pages` pages, 200 × 120 at 200 dpi (or the
// resolutions given), a bar on each.
inline void WriteBarTiff(const std::string& path, int pages, float xdpi = 200.0f, float ydpi = 200.0f) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 200);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 120);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, xdpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, ydpi);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 120);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, p, pages);
    uint8_t row[25];
    for (uint32_t y = 0; y < 120; ++y) {
      for (uint8_t& b : row) b = (y > 40 + 10 * p && y < 60 + 10 * p) ? 0xFF : 0x00;
      TIFFWriteScanline(t, row, y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

// The controller of a job over in/three.tif (3 pages), in/one.tif and
// in/notes.txt (no image), writing out/letter.*, its strategy
// strategies/test.kwx of fakes.
class JobControllerTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    SetApplicationStarted(true);
    main_.reset(new kwWindow(nullptr, "main", 0));
    main_->SetRect(kwRect(0, 400, 0, 647));
    ASSERT_EQ(main_->Create(true), kStatusOk);
    SetMainWindow(main_.get());
    controller_.reset(new kwJobController());
    TakeConstructionStatus();
    home_.MakeFolder("in");
    home_.MakeFolder("out");
    home_.MakeFolder("strategies");
    WriteBarTiff(home_.At("in/three.tif"), 3);
    WriteBarTiff(home_.At("in/one.tif"), 1);
    home_.Write("in/notes.txt", "not an image\n");
    kwJobInfo& job = controller_->Job();
    job.outPath.AssignText(home_.At("out").c_str());
    job.outBaseName.AssignText("letter");
    UseStrategy("trace");
  }
  void TearDown() override {
    controller_.reset();
    SetMainWindow(nullptr);
    main_.reset();
    RecTest::TearDown();
  }
  // PREPARE_PAGE as the fake, then the runs in `more`.
  void UseStrategy(const std::string& fake, const char* more = "") {
    home_.Write("strategies/test.kwx", std::string("procedure page {\n  run PREPARE_PAGE this PAGE\n") + more + "}\n");
    controller_->Job().strategyFile.Set("test", kStrategyFileKind, 0, home_.At("strategies").c_str());
    ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=" + fake));
    FakeTrace().clear();
  }
  // The pages of the job's document file; -1 when there is none.
  int DocumentPages() {
    kwFileSpec& file = controller_->Job().documentFile;
    if (!file.Exists()) return -1;
    kwDoc doc(file, false);
    if (TakeConstructionStatus() != kStatusOk) return -2;
    return doc.GetPageCount();
  }
  std::unique_ptr<kwWindow> main_;
  std::unique_ptr<kwJobController> controller_;
};
