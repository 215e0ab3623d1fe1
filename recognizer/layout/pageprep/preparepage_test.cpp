/*
 * Runs page preparation on drawn pages and checks what it leaves on the page, in the shared
 * globals and in the debug folder. The deskew limit and decision, the rescaling of line statistics
 * and the debug file stems are checked from tables of cases, without a page. The page tests draw a
 * picture, wrap it through the fixture's MakeBitmap and Page, set the parameters and then call
 * RunOnBBO. Parameters and the job type in RecognitionJobGlobals have to be set before that call,
 * because the run works from them.
 */
#include "recognizer/layout/pageprep/preparepage.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "recognizer/framework/driver/recognitionjob.h"
#include "recognizer/framework/userstop.h"
#include "recognizer/image/colorgeometry.h"
#include "recognizer/layout/lines/linesks.h"
#include "recognizer/layout/pageprep/prepdebug.h"
#include "recognizer/layout/pageprep/prepfixture.h"
#include "recognizer/framework/ks.h"

namespace {

class PreparePageTest : public PrepTest {
 protected:
  // Lines of word-like bars across a 300 dpi page, 40 pixels apart.
  static BitPicture TextPage() {
    BitPicture p(1200, 1000);
    for (int line = 0; line < 18; ++line) {
      int top = 80 + line * 45;
      for (int x = 100; x + 60 < 1100; x += 80) p.Fill(x, top, x + 60, top + 22);
    }
    return p;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string DebugFolder() const { return home_.At("state/quorinth/scrivserve/debug"); }
};

TEST_F(PreparePageTest, ParametersAreStoredByTheirRules) {
  struct Case {
    int32_t id, value;
    Status status;
    const char* what;
  } cases[] = {
      {kParamBwThreshLevel, 300, kStatusOk, "above 254: 0"},
      {kParamBwThreshLevel, -254, kStatusOk, "-254 kept"},
      {kParamBwThreshLevel, 254, kStatusOk, "254 kept"},
      {kParamBwThreshLevel, -255, kStatusOk, "below -254: 0"},
      {kParamCharsPerRegion, 0, kStatusOk, "0 would divide by zero: 1"},
      {kParamCharsPerRegion, -7, kStatusOk, "negative: 1"},
      {kParamCharsPerRegion, 40, kStatusOk, "40"},
      {kParamDeskewThreshold, 450, kStatusOk, "kept"},
      {kParamProcessColor, 0, kStatusOk, "kept"},
      {kParamSaveProcImage, 5, kStatusOk, "on"},
      {kParamSaveDistrFunc, 1, kStatusOk, "on"},
      {8, 3, kStatusOk, "SPEED: the base's"},
      {11, 3, kStatusWrongObject, "not a parameter of the page preparation"},
  };
  for (const Case& c : cases) {
    KW_PreparingPage ks;
    EXPECT_EQ(ks.SetParameter(c.id, c.value), c.status) << c.what;
  }
  // The loop above looks at status codes alone; the stored values are checked here. -254 is stored
  // between the two levels out of range, so the second 0 cannot be left over from the first.
  KW_PreparingPage ks;
  ks.SetParameter(kParamBwThreshLevel, 300);
  EXPECT_EQ(ks.bwThreshLevel, 0);
  ks.SetParameter(kParamBwThreshLevel, -254);
  EXPECT_EQ(ks.bwThreshLevel, -254);
  ks.SetParameter(kParamBwThreshLevel, -255);
  EXPECT_EQ(ks.bwThreshLevel, 0);
  ks.SetParameter(kParamCharsPerRegion, 0);
  EXPECT_EQ(PagePrepGlobals().charsPerRegion, 1);
  ks.SetParameter(kParamCharsPerRegion, 40);
  EXPECT_EQ(PagePrepGlobals().charsPerRegion, 40);
  // charsPerRegion lives in the shared globals, so making a second object turns the 40 just stored
  // into 100 while ks still exists.
  KW_PreparingPage another;
  EXPECT_EQ(PagePrepGlobals().charsPerRegion, 100) << "every construction sets the shared value to 100";
  EXPECT_EQ(another.processColor, 2);
  EXPECT_EQ(another.deskewThreshold, 0);
  EXPECT_FALSE(another.saveProcImage || another.saveDistrFunc);
  EXPECT_STREQ(another.GetClassName(), "KW_PreparingPage");
}

TEST_F(PreparePageTest, DeskewLimitAndDecision) {
  // Threshold 999 leaves the choice to the job type: n + 2 for types 0 to 4, and 0 for others.
  // Threshold 0 becomes 1000, and values such as 450 and 3 come back as they are.
  struct Limit {
    int32_t threshold, jobType, limit;
  } limits[] = {{0, 2, 1000}, {999, 0, 2}, {999, 1, 3}, {999, 2, 4}, {999, 3, 5},
                {999, 4, 6},  {999, 5, 0}, {999, -1, 0}, {450, 2, 450}, {3, 4, 3}};
  for (const Limit& l : limits)
    EXPECT_EQ(DeskewLimit(l.threshold, l.jobType), l.limit) << l.threshold << " job type " << l.jobType;

  // Rise over a run of 1000: 9 is 0.5 degrees, 7 is 0.4, 5 is 0.3 (as FormatDegrees rounds).
  struct Decision {
    // The limit is in tenths of a degree and the angle must be above it, in either direction: a
    // rise of 1000 is 45.0 degrees, or 450, which passes 449. Limit 0 turns deskewing off instead
    // of letting the 31 degrees of a rise of 600 through.
    int32_t limit;
    int16_t rise;
    bool measured, deskew;
    const char* what;
  } decisions[] = {
      {4, 9, true, true, "job type 2: 0.5 degrees"},
      {4, -9, true, true, "and -0.5"},
      {4, 7, true, false, "0.4 is not above 0.4"},
      {4, 5, true, false, "0.3"},
      {4, 9, false, false, "no valid measurement"},
      {1000, 600, true, false, "threshold 0 never"},
      {450, 600, true, false, "450 never"},
      {449, 1000, true, true, "449 below 45 degrees"},
      {0, 600, true, false, "limit 0 (999 with an unknown job type)"},
  };
  for (const Decision& d : decisions) {
    kwSlope s;
    s.run = 1000;
    s.rise = d.rise;
    EXPECT_EQ(ShouldDeskew(d.limit, d.measured, s), d.deskew) << d.what;
  }
}

TEST_F(PreparePageTest, StatisticsFollowTheFactorRoundedRatio) {
  // scale is oldFactor / newFactor rounded to a whole number, halves going up: 24 / 16 is 1.5 and
  // gives 2, 8 / 16 is 0.5 and gives 1.
  struct Case {
    int32_t oldFactor, newFactor, scale;
  } cases[] = {{16, 8, 2}, {8, 8, 1}, {24, 16, 2}, {16, 24, 1}, {32, 16, 2}, {24, 8, 3}, {8, 16, 1}};
  for (const Case& c : cases) {
    kwRasterStatistics s = {};
    for (int16_t i = 0; i < 9; ++i) s.lines[i] = int16_t(10 + i);
    s.heights[5] = 33;
    s.firstCounts[7] = 44;
    RescaleLineStatistics(&s, c.oldFactor, c.newFactor);
    for (int16_t i = 0; i < 8; ++i) EXPECT_EQ(s.lines[i], (10 + i) * c.scale) << c.oldFactor << " to " << c.newFactor;
    EXPECT_EQ(s.lines[8], 18) << "the line density stays";
    EXPECT_EQ(s.heights[5], 33);
    EXPECT_EQ(s.firstCounts[7], 44);
  }
}

TEST_F(PreparePageTest, DebugFileStems) {
  // Both stems start after the last slash, backslash or colon and end at the first dot; the
  // tables' stem also ends at a space. An empty name becomes temp, but a name with nothing between
  // the separator and the dot is refused, as is a tables' stem that would begin with a space.
  struct Case {
    const char* name;
    const char* tables;  // null: refused
    const char* image;
  } cases[] = {
      {"C:\\scans\\page one.tif", "page", "page one"},
      {"/home/u/scans/a.b.tif", "a", "a"},
      {"D:letter.tiff", "letter", "letter"},
      {"", "temp", "temp"},
      {".hidden", nullptr, nullptr},
      {"/scans/", nullptr, nullptr},
      {"x:y\\z/w.tif", "w", "w"},
      {" lead.tif", nullptr, " lead"},
  };
  for (const Case& c : cases) {
    char out[256] = "unchanged";
    bool ok = RasterTablesStem(c.name, out, sizeof out);
    EXPECT_EQ(ok, c.tables != nullptr) << c.name;
    if (ok && c.tables) EXPECT_STREQ(out, c.tables) << c.name;
    ok = ProcessedImageStem(c.name, out, sizeof out);
    EXPECT_EQ(ok, c.image != nullptr) << c.name;
    if (ok && c.image) EXPECT_STREQ(out, c.image) << c.name;
  }
  char small[4];
  EXPECT_FALSE(RasterTablesStem("longname.tif", small, sizeof small)) << "a stem that does not fit";
}

TEST_F(PreparePageTest, TextPageIsMeasuredAndItsTablesWritten) {
  BitmapHandle image = MakeBitmap(TextPage());
  kwPageBBO* page = Page(image);
  KW_PreparingPage ks;
  // Both saving options are on, yet the checks at the end expect temp.blw and no temp.tif, because
  // the page keeps its source image.
  ks.SetParameter(kParamSaveDistrFunc, 1);
  ks.SetParameter(kParamSaveProcImage, 1);
  ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);
  EXPECT_EQ(page->GetResolution(kWorkImage), image) << "a 1-bit page that needed nothing keeps its image";
  ASSERT_NE(page->BlackRaster(), nullptr);
  EXPECT_EQ(page->BlackRaster()->factor, 8);
  EXPECT_GT(page->BlackRaster()->statistics.lines[2], 0) << "the typical text height";
  EXPECT_EQ(ks.work, nullptr) << "the work objects go with the run";
  EXPECT_EQ(ks.skewDetector, nullptr);
  EXPECT_EQ(page->Position().right, 1200);

  // The tables: the slant's run and rise (little-endian int16), then the raster's own form.
  std::string blw = ReadFile(DebugFolder() + "/temp.blw");
  std::string body;
  {
    // The expected bytes come from the raster itself: WriteTo fills a temporary file, ftell gives
    // the length written, and the contents are read back to compare with the saved tables.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(page->BlackRaster()->WriteTo(f), kStatusOk);
    long n = std::ftell(f);
    std::rewind(f);
    body.resize(size_t(n));
    ASSERT_EQ(std::fread(body.data(), 1, body.size(), f), body.size());
    std::fclose(f);
  }
  ASSERT_EQ(blw.size(), 4 + body.size());
  const kwSlope& slant = page->Slant();
  // The casts to uint8_t keep a char with its high bit set from being sign-extended over the other
  // byte.
  EXPECT_EQ(int16_t(uint8_t(blw[0]) | uint8_t(blw[1]) << 8), slant.run);
  EXPECT_EQ(int16_t(uint8_t(blw[2]) | uint8_t(blw[3]) << 8), slant.rise);
  EXPECT_EQ(blw.substr(4), body);
  struct stat st;
  EXPECT_NE(stat((DebugFolder() + "/temp.tif").c_str(), &st), 0) << "no processed image for an unchanged page";
  EXPECT_NE(stat((DebugFolder() + "/temp.blw.part").c_str(), &st), 0);
}

TEST_F(PreparePageTest, BlankPageIsFinishedUnchanged) {
  BitmapHandle image = MakeBitmap(BitPicture(800, 600));
  kwPageBBO* page = Page(image);
  KW_PreparingPage ks;
  // With threshold 1 an angle of 0.2 degrees would already be deskewed, so the unrotated result
  // shows that a blank page yields no angle to correct.
  ks.SetParameter(kParamDeskewThreshold, 1);
  ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);
  EXPECT_EQ(page->GetResolution(kWorkImage), image);
  EXPECT_EQ(page->Slant().run, 1);
  EXPECT_EQ(page->Slant().rise, 0);
  EXPECT_TRUE(page->Transform().noRotation);
  EXPECT_EQ(page->Position().bottom, 600);
}

// A colour page under PROCESS_COLOR 0: dark red text on a yellow area and
// black text on white both come out black; the cluster lists a run leaves
// (no region finder took them) are freed by the next run, once.
TEST_F(PreparePageTest, ColourPageThroughTheClusterBinarizer) {
  const int w = 1200, h = 800;
  BitmapHandle image = -1;
  ASSERT_EQ(BCreate(w, h, 24, &image), kStatusOk);
  BSetXRes(image, 300);
  BSetYRes(image, 300);
  ASSERT_EQ(BLock(image, false), kStatusOk);
  // Bars are 60 pixels wide in 80 and 22 high in 45, tied to page coordinates, so the same
  // function draws the text and later tells where ink is due.
  auto bar = [](int x, int y) { return (y % 45) < 22 && (x % 80) < 60 && x >= 100 && x < 1100; };
  std::vector<uint8_t> row(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3] = {255, 255, 255};
      bool area = y >= 90 && y < 290 && x >= 80 && x < 1120;
      if (area) rgb[1] = 232, rgb[2] = 160;
      // The red text keeps to rows 112 to 269 of an area that covers rows 90 to 289, which leaves
      // plain yellow above and below it.
      if (area && y >= 112 && y < 270 && bar(x, y)) rgb[0] = 150, rgb[1] = 20, rgb[2] = 20;
      if (y >= 380 && y < 760 && bar(x, y)) rgb[0] = rgb[1] = rgb[2] = 0;
      std::copy(rgb, rgb + 3, row.begin() + x * 3);
    }
    ASSERT_EQ(BPutRow(image, y, row.data()), kStatusOk);
  }
  BUnlock(image);
  KW_PreparingPage ks;
  ASSERT_EQ(ks.SetParameter(kParamProcessColor, 0), kStatusOk);
  // Pool block counts after two runs of the same object. Cluster lists that were not freed by the
  // second run would make its count the larger one.
  int32_t blocks[2] = {0, 0};
  for (int32_t& count : blocks) {
    kwPageBBO* page = Page(image);
    ASSERT_EQ(ks.RunOnBBO(page), kStatusOk);
    count = PoolBlockCount(PoolGlobals().ksPool);
    EXPECT_NE(TheColorAnalysis().twoColourClusters, nullptr);
    BitmapHandle work = page->GetResolution(kWorkImage);
    ASSERT_NE(work, image);
    BitPicture bits = Read(work);
    // redInk and blackInk count the pixels drawn as bars; red and black count those of them that
    // came out black. Nine tenths have to match.
    int64_t red = 0, redInk = 0, black = 0, blackInk = 0, area = 0;
    for (int y = 112; y < 270; ++y)
      for (int x = 100; x < 1100; ++x) {
        redInk += bar(x, y);
        red += bar(x, y) && bits.at(x, y);
      }
    for (int y = 380; y < 760; ++y)
      for (int x = 100; x < 1100; ++x) {
        blackInk += bar(x, y);
        black += bar(x, y) && bits.at(x, y);
      }
    // Rows 100 and 280 lie in the yellow strips outside the red text, where no pixel may turn
    // black.
    for (int x = 300; x < 900; ++x) area += bits.at(x, 100) + bits.at(x, 280);
    EXPECT_GE(red, redInk * 9 / 10);
    EXPECT_GE(black, blackInk * 9 / 10);
    EXPECT_EQ(area, 0);
  }
  EXPECT_EQ(blocks[1], blocks[0]);
}

// The values for the knowledge sources after it, set by each run from the job type.
TEST_F(PreparePageTest, SampleValuesFollowTheJobType) {
  // The order of the cases matters: job type 4 does not set sampleRegions, so the second case
  // shows the 2 left by type 3 and the fifth the 4 left by type 0.
  struct Case {
    int32_t jobType, regions, limit;
  } cases[] = {{3, 2, 1450}, {4, 2, 650}, {2, 3, 1450}, {0, 4, 2600}, {4, 4, 650}, {1, 4, 1450}, {5, 4, 1450}};
  KW_PreparingPage ks;
  for (const Case& c : cases) {
    RecognitionJobGlobals().jobType = c.jobType;
    ASSERT_EQ(ks.RunOnBBO(Page(MakeBitmap(BitPicture(400, 300)))), kStatusOk);
    EXPECT_EQ(PagePrepGlobals().sampleRegions, c.regions) << "job type " << c.jobType << " (4 keeps the last)";
    EXPECT_EQ(PagePrepGlobals().colourSampleLimit, c.limit) << "job type " << c.jobType;
    EXPECT_EQ(ks.coarseReduction, c.jobType == 3 || c.jobType == 4);
  }
}

TEST_F(PreparePageTest, FailuresOfTheDebugFileAndStops) {
  // The tables' file cannot be made: 9017, and the work objects still go.
  ASSERT_EQ(mkdir(home_.At("state/quorinth").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home_.At("state/quorinth/scrivserve").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(DebugFolder().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((DebugFolder() + "/temp.blw.part").c_str(), 0700), 0);
  BitmapHandle image = MakeBitmap(TextPage());
  KW_PreparingPage ks;
  ks.SetParameter(kParamSaveDistrFunc, 1);
  EXPECT_EQ(ks.RunOnBBO(Page(image)), kStatusDebugFile);
  EXPECT_EQ(ks.work, nullptr);

  // A stop at the first question of the run.
  KW_PreparingPage stopped;
  image = MakeBitmap(TextPage());
  // The first stop check of the run is answered with a stop. The run must still release its work
  // object, and the request must be used up so that it does not end a later run.
  SetUserStopAfter(1);
  EXPECT_EQ(stopped.RunOnBBO(Page(image)), kStatusUserStop);
  EXPECT_EQ(stopped.work, nullptr);
  EXPECT_FALSE(CheckUserStop(false)) << "one stop, taken";
}

TEST_F(PreparePageTest, MakerIsRegisteredForKnowledgeSourceOne) {
  ASSERT_TRUE(RegisterPreparePageKS());
  // CreateKS needs the maker registered first, and the object it returns belongs to the caller,
  // hence the delete.
  kwKS* ks = CreateKS(kPreparePageKS);
  ASSERT_NE(ks, nullptr);
  EXPECT_STREQ(ks->GetClassName(), "KW_PreparingPage");
  EXPECT_EQ(ks->GetId(), 1);
  delete ks;
}

}  // namespace
