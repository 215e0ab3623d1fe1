// The page driver page after page, as the job controller calls it: the page
// object over a real bitmap with the job's zones, the strategy's statuses,
// the work image written as a TIFF file (read back with libtiff and compared
// with the page turned), exceptions that leave the next page running, and
// pools that come back to the same counts every page.
#include "recognizer/framework/driver/recognitionjob.h"

#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recognizer/app/job/jobinfo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/filetables.h"
#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/framework/page.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategyrun.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/debugview.h"
#include "recognizer/layout/structure/objects/region.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// Odd sizes, so that a turn that moves the picture by the row padding shows.
constexpr uint16_t kWidth = 301;
constexpr uint16_t kHeight = 203;

// Ink where the picture tells its corners apart: a block near the top left
// and a slanted line.
bool Ink(uint32_t x, uint32_t y) { return (x < 40 && y < 25) || (x == 2 * y % kWidth) || (y == 150 && x > 200); }

class RecognitionJobTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BuildFileTables(), kStatusOk);
    ASSERT_EQ(FillFileKindTable(), kStatusOk);
    ASSERT_EQ(BStartup(), kStatusOk);
    ASSERT_EQ(BCreate(kWidth, kHeight, 1, &scan_), kStatusOk);
    ASSERT_EQ(BSetXRes(scan_, 300), kStatusOk);
    ASSERT_EQ(BSetYRes(scan_, 200), kStatusOk);
    kwBitmap* b = nullptr;
    ASSERT_EQ(BBeginWrite(scan_, &b), kStatusOk);
    ASSERT_EQ(b->Lock(true), kStatusOk);
    for (uint32_t y = 0; y < kHeight; ++y) {
      uint8_t* row = b->GetRowAddress(y);
      for (uint32_t x = 0; x < kWidth; ++x)
        if (Ink(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
    }
    b->Unlock();
    folder_ = home_.At("out");
    home_.MakeFolder("out");
    job_ = new kwJobInfo();
    job_->inputPage.bitmap = scan_;
    job_->inputPage.pageRect = kwRect(0, kHeight, 0, kWidth);
    job_->documentFile.Set("abcdefg", 4, 0, folder_.c_str());
    job_->documentPageNumber = 7;
  }
  void TearDown() override {
    ResetBlackboard();
    ClearBlackboardForJob();
    delete job_;
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  // The strategy text as the job's strategy file.
  void UseStrategy(const std::string& text) {
    home_.Write("strategies/test.kwx", text);
    job_->strategyFile.Set("test", kStrategyFileKind, 0, home_.At("strategies").c_str());
  }
  // One page as the job controller runs it, the blackboard left for the caller to look at.
  Status Page() {
    Status s = StartRecognitionJob(job_, controller_);
    return s == kStatusOk ? RecognizePage(job_) : s;
  }
  kwPageBBO* ThePage() {
    kwBBOList* roots = TheBlackboard().GetRootList();
    return roots && roots->Count() > 0 ? dynamic_cast<kwPageBBO*>(roots->ItemAt(0)) : nullptr;
  }

  kwJobInfo* job_ = nullptr;
  // The job's controller as the driver sees it: a pointer it hands back
  // through the registered status handler.
  int32_t controllerMarker_ = 0;
  kwJobController* const controller_ = reinterpret_cast<kwJobController*>(&controllerMarker_);
  BitmapHandle scan_ = 0;
  std::string folder_;
};

// The pixels of a 1-bit TIFF file's directory, or nothing when it does not read.
struct TiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, photometric = 0;
  float xres = 0, yres = 0;
  std::vector<std::vector<uint8_t>> rows;
  bool Black(uint32_t x, uint32_t y) const { return rows[y][x / 8] & (0x80 >> x % 8); }
};

std::vector<TiffPage> ReadTiff(const std::string& path) {
  std::vector<TiffPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return pages;
  do {
    TiffPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
    tmsize_t size = TIFFScanlineSize(tif);
    for (uint32_t y = 0; y < p.height; ++y) {
      std::vector<uint8_t> row(static_cast<size_t>(size));
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0) break;
      p.rows.push_back(row);
    }
    pages.push_back(p);
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

// The written page is the scanned page turned by degrees clockwise: every pixel.
void ExpectTurned(const TiffPage& p, int32_t degrees) {
  bool quarter = degrees == 90 || degrees == 270;
  ASSERT_EQ(p.width, quarter ? kHeight : kWidth);
  ASSERT_EQ(p.height, quarter ? kWidth : kHeight);
  ASSERT_EQ(p.rows.size(), p.height);
  EXPECT_EQ(p.bits, 1);
  EXPECT_EQ(p.photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(p.xres, quarter ? 200 : 300);
  int32_t wrong = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint32_t tx = x, ty = y;
      if (degrees == 90) tx = kHeight - 1 - y, ty = x;
      if (degrees == 180) tx = kWidth - 1 - x, ty = kHeight - 1 - y;
      if (degrees == 270) tx = y, ty = kWidth - 1 - x;
      if (p.Black(tx, ty) != Ink(x, y)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << degrees;
}

const char* const kWorkImageStrategy = "procedure page {\n  run PREPARE_PAGE this PAGE\n}\n";

TEST_F(RecognitionJobTest, ThePageHoldsItsImageAndTheZonesComeFirst) {
  ASSERT_EQ(job_->AddZone(100, 150, 10, 120), kStatusOk);
  ASSERT_EQ(job_->AddZone(20, 60, 10, 290), kStatusOk);
  ASSERT_EQ(job_->AddZone(70, 90, 150, 290), kStatusOk);
  // The regions are there when the first knowledge source runs on them.
  UseStrategy("procedure page {\n  run TEXT_LINE_FINDER component TEXT_REGION\n}\n");
  ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=trace"));
  job_->graphicFeedback = 0;
  kwDebugView view(0);
  job_->spyView = &view;
  ASSERT_EQ(Page(), kStatusOk);
  EXPECT_EQ(FakeTrace(), "TEXT_LINE_FINDER TEXT_REGION 2\nTEXT_LINE_FINDER TEXT_REGION 3\n"
                         "TEXT_LINE_FINDER TEXT_REGION 4\n");
  kwPageBBO* page = ThePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetType(), BBO_PAGE);
  EXPECT_TRUE(page->Position().SameEdges(kwRect(0, kHeight, 0, kWidth)));
  EXPECT_EQ(page->GetResolution(kScannedImage), scan_);
  EXPECT_EQ(page->GetResolution(kWorkImage), scan_);
  EXPECT_EQ(page->XResolution(), 300);
  EXPECT_EQ(page->YResolution(), 200);
  ASSERT_EQ(page->GetChildren().Count(), 3);
  const int16_t tops[] = {20, 70, 100};
  for (int16_t i = 0; i < 3; ++i) {
    auto* region = dynamic_cast<kwRegion*>(page->GetChildren().ItemAt(i));
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->GetType(), BBO_TEXT_REGION);
    EXPECT_EQ(region->Position().top, tops[i]);
    EXPECT_EQ(region->GetZoneNumber(), i);
    EXPECT_EQ(region->GetRegionImage() & ~0xFF, scan_);
    EXPECT_NE(region->GetRegionImage(), scan_);
  }
  // What the page handed the strategy run, and what it forgot again.
  EXPECT_FALSE(StrategyRunGlobals().graphicFeedback);
  EXPECT_EQ(StrategyRunGlobals().markView, &view);
  EXPECT_EQ(StrategyRunGlobals().pageCounter, 1);
  EXPECT_EQ(RecognitionJobGlobals().job, nullptr);
  EXPECT_EQ(RecognitionJobGlobals().controller, controller_);
  EXPECT_EQ(RecognitionJobGlobals().languageId, job_->languageId);
  EXPECT_EQ(RecognitionJobGlobals().jobType, job_->jobType);
  static kwJobController* updated = nullptr;
  static int32_t value = 0;
  SetJobStatusHandler([](kwJobController* c, int32_t v) {
    updated = c;
    value = v;
  });
  UpdateJobStatus(42);
  SetJobStatusHandler(nullptr);
  EXPECT_EQ(updated, controller_);
  EXPECT_EQ(value, 42);
  // Without a work image nothing is written.
  EXPECT_FALSE(home_.Exists("out/abcde007.qsi"));
}

TEST_F(RecognitionJobTest, StrategiesThatCannotRunStopTheStart) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    Status status;
  };
  const Case cases[] = {
      {"missing", nullptr, kStatusMissing},
      {"no procedure", "confidence thresholds { WORD = 3 }\n", kStatusMissing},
      {"NULL_KS", "procedure page {\n  run NULL_KS this PAGE\n}\n", kStatusNoMemory},
      {"no maker", "procedure page {\n  run TEXT_LINE_FINDER this PAGE\n}\n", kStatusNoMemory},
  };
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=make:TEXT_REGION*2"));
  for (const Case& c : cases) {
    if (c.text)
      UseStrategy(c.text);
    else
      job_->strategyFile.Set("absent", kStrategyFileKind, 0, home_.At("strategies").c_str());
    FakeTrace().clear();
    EXPECT_EQ(StartRecognitionJob(job_, controller_), c.status) << c.name;
    // A page run anyway finds no strategy and runs nothing.
    EXPECT_NE(RecognizePage(job_), kStatusOk) << c.name;
    EXPECT_EQ(FakeTrace(), "") << c.name;
    EXPECT_EQ(ResetBlackboard(), kStatusOk) << c.name;
  }
}

// Whatever the strategy answers, its status is the page's; the work image
// is kept only after a strategy that ran through.
TEST_F(RecognitionJobTest, AStatusOfTheStrategyEndsThePage) {
  UseStrategy("procedure page {\n  run PREPARE_PAGE this PAGE\n  run TEXT_LINE_FINDER this PAGE\n}\n");
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:180"));
  struct Case {
    const char* fake;
    Status status;
    bool written;
  };
  const Case cases[] = {{"fail:9013", 9013, false}, {"stop", kStatusUserStop, false}, {"trace", kStatusOk, true}};
  for (const Case& c : cases) {
    ASSERT_TRUE(RegisterFakeKSArgument(std::string("TEXT_LINE_FINDER=") + c.fake));
    EXPECT_EQ(Page(), c.status) << c.fake;
    EXPECT_EQ(home_.Exists("out/abcde007.qsi"), c.written) << c.fake;
    EXPECT_EQ(RecognitionJobGlobals().job, nullptr);
    ResetBlackboard();
  }
}

TEST_F(RecognitionJobTest, TheWorkImageIsWrittenTurnedUnderItsName) {
  UseStrategy(kWorkImageStrategy);
  struct Case {
    int32_t degrees;
    uint8_t append;
    const char* output;  // the output file's stem
    const char* document;
    int16_t page;
    const char* file;
  };
  const Case cases[] = {
      {180, 0, "abcdefg", "doc", 7, "abcde007.qsi"}, {90, 0, "", "docname", 12, "docna012.qsi"},
      {270, 0, "ab", "doc", 3, "ab003.qsi"},         {0, 0, "x", "doc", 1234, "x1234.qsi"},
      {180, 1, "abcdefg", "doc", 7, "abcdefg.qsi"},  {90, 1, "", "whole", 2, "whole.qsi"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:" + std::to_string(c.degrees)));
    job_->outBaseName.AssignText(c.output);
    job_->outPath.AssignText("/nowhere");
    job_->documentFile.Set(c.document, 4, 0, folder_.c_str());
    job_->appendPages = c.append;
    job_->documentPageNumber = c.page;
    job_->savedImage.pending = 1;
    ASSERT_EQ(Page(), kStatusOk) << c.file;
    std::string path = folder_ + "/" + c.file;
    std::vector<TiffPage> pages = ReadTiff(path);
    ASSERT_EQ(pages.size(), 1u) << c.file;
    ExpectTurned(pages[0], c.degrees);
    EXPECT_EQ(std::string(job_->savedImage.texts[0]), path);
    EXPECT_EQ(job_->savedImage.pending, 0);
    EXPECT_EQ(job_->savedImage.value2, c.append);
    // The work image goes with the page, the scanned image stays the job's.
    BitmapHandle work = ThePage()->GetResolution(kWorkImage);
    ResetBlackboard();
    EXPECT_EQ(BGetBitmap(work), nullptr) << c.file;
    EXPECT_NE(BGetBitmap(scan_), nullptr);
  }
}

TEST_F(RecognitionJobTest, AppendedPagesMakeOneFile) {
  UseStrategy(kWorkImageStrategy);
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:180"));
  job_->outBaseName.AssignText("abcdefg");
  job_->appendPages = 1;
  for (int16_t n = 1; n <= 3; ++n) {
    job_->documentPageNumber = n;
    ASSERT_EQ(Page(), kStatusOk) << n;
    ResetBlackboard();
  }
  std::vector<TiffPage> pages = ReadTiff(folder_ + "/abcdefg.qsi");
  ASSERT_EQ(pages.size(), 3u);
  for (const TiffPage& p : pages) ExpectTurned(p, 180);
  EXPECT_FALSE(home_.Exists("out/abcde001.qsi"));
}

// A page whose file cannot be written: the write's status, and no record.
TEST_F(RecognitionJobTest, AWorkImageThatCannotBeWritten) {
  UseStrategy(kWorkImageStrategy);
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:0"));
  job_->documentFile.Set("abcdefg", 4, 0, home_.At("no/such/folder").c_str());
  job_->savedImage.pending = 1;
  Status s = Page();
  EXPECT_NE(s, kStatusOk);
  EXPECT_EQ(job_->savedImage.pending, 1);
  EXPECT_STREQ(job_->savedImage.texts[0], "");
  ResetBlackboard();
  // A path longer than an image request holds (a folder of 4,090 bytes and
  // the image's name) is refused, not cut.
  std::string deep = folder_;
  while (deep.size() + 251 < 4090) deep += "/" + std::string(250, 'd');
  deep += "/" + std::string(4090 - deep.size() - 1, 'e');
  ASSERT_EQ(deep.size(), 4090u);
  std::filesystem::create_directories(deep);
  job_->documentFile.Set("abcdefg", 4, 0, deep.c_str());
  EXPECT_EQ(Page(), kStatusWrongObject);
  EXPECT_TRUE(std::filesystem::is_empty(deep));
}

// A knowledge source that raises on page 2 of 3: the exception reaches the
// caller with its page; the caller resets the blackboard and page 3 runs.
TEST_F(RecognitionJobTest, AnExceptionLeavesTheNextPageRunning) {
  ASSERT_EQ(job_->AddZone(20, 60, 10, 290), kStatusOk);
  UseStrategy("procedure page {\n  run PREPARE_PAGE this PAGE\n  run TEXT_LINE_FINDER component TEXT_REGION\n}\n");
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:180"));
  job_->outBaseName.AssignText("abcdefg");
  int32_t exceptions = 0;
  for (int16_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(RegisterFakeKSArgument(n == 2 ? "TEXT_LINE_FINDER=throw" : "TEXT_LINE_FINDER=trace"));
    job_->documentPageNumber = n;
    FakeTrace().clear();
    try {
      EXPECT_EQ(Page(), kStatusOk) << n;
    } catch (const BlackboardException& e) {
      ++exceptions;
      EXPECT_EQ(n, 2);
      EXPECT_EQ(e.PageNumber(), 2);
      EXPECT_STREQ(e.KSName(), "TEXT_LINE_FINDER");
      // The page stays on the blackboard until the reset.
      ASSERT_NE(ThePage(), nullptr);
    }
    EXPECT_EQ(ResetBlackboard(), kStatusOk);
    EXPECT_EQ(ThePage(), nullptr);
    if (n == 3) {
      EXPECT_EQ(FakeTrace(), "PREPARE_PAGE PAGE 1\nTEXT_LINE_FINDER TEXT_REGION 2\n");
    }
  }
  EXPECT_EQ(exceptions, 1);
  EXPECT_TRUE(home_.Exists("out/abcde001.qsi"));
  EXPECT_FALSE(home_.Exists("out/abcde002.qsi"));
  EXPECT_TRUE(home_.Exists("out/abcde003.qsi"));
  EXPECT_EQ(StrategyRunGlobals().pageCounter, 3);
}

// Processor faults inside a knowledge source are exceptions of the same kind;
// the next page runs after them too.
TEST_F(RecognitionJobTest, AFaultLeavesTheNextPageRunning) {
  UseStrategy("procedure page {\n  run TEXT_LINE_FINDER this PAGE\n}\n");
  for (const char* kind : {"nullwrite", "divide"}) {
    ASSERT_TRUE(RegisterFakeKSArgument(std::string("TEXT_LINE_FINDER=") + kind));
    EXPECT_THROW(Page(), BlackboardException) << kind;
    EXPECT_EQ(ResetBlackboard(), kStatusOk);
    ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=trace"));
    EXPECT_EQ(Page(), kStatusOk) << kind;
    EXPECT_EQ(ResetBlackboard(), kStatusOk);
  }
}

// Twenty pages with objects, results and work images: after each page the
// pools hold what they held after the first, and the reset leaves the
// blackboard pool with the root list alone.
TEST_F(RecognitionJobTest, TwentyPagesLeaveThePoolsAsTheFirst) {
  ASSERT_EQ(job_->AddZone(20, 60, 10, 290), kStatusOk);
  ASSERT_EQ(job_->AddZone(70, 90, 150, 290), kStatusOk);
  UseStrategy(
      "procedure page {\n  run PREPARE_PAGE this PAGE\n  do region component TEXT_REGION\n}\n"
      "procedure region {\n  run TEXT_LINE_FINDER this TEXT_REGION\n  run WORD_MAKER unsolved component TEXT_LINE\n"
      "}\n");
  ASSERT_TRUE(RegisterFakeKSArgument("PREPARE_PAGE=workimage:90"));
  ASSERT_TRUE(RegisterFakeKSArgument("TEXT_LINE_FINDER=make:TEXT_LINE*5"));
  ASSERT_TRUE(RegisterFakeKSArgument("WORD_MAKER=result:95"));
  job_->outBaseName.AssignText("pages");
  int32_t util = -1, bb = -1, point = -1, empty = -1;
  for (int16_t n = 1; n <= 20; ++n) {
    job_->documentPageNumber = n;
    ASSERT_EQ(Page(), kStatusOk) << n;
    PoolState& pools = PoolGlobals();
    EXPECT_EQ(pools.bboPool, pools.bbPool);
    EXPECT_EQ(ThePage()->CountChildrenOfType(BBO_TEXT_REGION), 2);
    if (n == 1) {
      util = PoolBlockCount(pools.utilPool);
      bb = PoolBlockCount(pools.bbPool);
      point = PoolBlockCount(pools.pointPool);
    }
    EXPECT_EQ(PoolBlockCount(pools.utilPool), util) << n;
    EXPECT_EQ(PoolBlockCount(pools.bbPool), bb) << n;
    EXPECT_EQ(PoolBlockCount(pools.pointPool), point) << n;
    ASSERT_EQ(ResetBlackboard(), kStatusOk);
    if (n == 1) empty = PoolBlockCount(pools.bbPool);
    EXPECT_EQ(PoolBlockCount(pools.bbPool), empty) << n;
    EXPECT_EQ(std::string(FindPoolName(PoolOfBlock(TheBlackboard().GetRootList()))), "bbPool");
  }
  EXPECT_GT(bb, empty);
  EXPECT_EQ(StrategyRunGlobals().pageCounter, 20);
  for (const char* file : {"out/pages001.qsi", "out/pages020.qsi"}) EXPECT_TRUE(home_.Exists(file)) << file;
}

}  // namespace
