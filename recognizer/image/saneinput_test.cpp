// Scanner pages on SANE's test backend, judged against scanimage's TIFF of
// the same options read through the TIFF path.
#include <cstdlib>
#include <string>
#include <vector>

#include "recognizer/framework/userstop.h"
#include "recognizer/image/imagetests.h"
#include "recognizer/framework/messageargs.h"

namespace {
namespace QUOR_UNITY_ID {

class SaneScannerTest : public PageImageTest {
 protected:
  void SetUp() override {
    PageImageTest::SetUp();
    // SANE's configuration: only the test backend.
    home_.Write("sane/dll.conf", "test\n");
    setenv("SANE_CONFIG_DIR", At("sane").c_str(), 1);
  }
  void TearDown() override {
    PageImageTest::TearDown();
    unsetenv("SANE_CONFIG_DIR");
  }
  Status Scan(const std::string& path, kwInputImageRequest* request = nullptr) {
    kwInputImageRequest own = Request(path);
    kwInputImageRequest& r = request ? *request : own;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    Status s = OpenInputImage(r);
    last_ = r.bitmap;
    return s;
  }
  // scanimage's page as TIFF, read through the TIFF path.
  BitmapHandle Reference(const std::string& options, const std::string& name) {
    std::string tif = At(name);
    EXPECT_TRUE(Sh("SANE_CONFIG_DIR=" + Quote(At("sane")) + " scanimage -d test:0 " + options + " --format=tiff > " +
                   Quote(tif)));
    kwInputImageRequest r = Request(tif);
    EXPECT_EQ(OpenInputImage(r), kStatusOk) << options;
    return r.bitmap;
  }
  BitmapHandle last_ = -1;
};

TEST_F(SaneScannerTest, GreyOneBitPageIsScanimagesPage) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  const std::string page = "sane:test:0?mode=Gray&depth=1&resolution=300&test-picture=Grid";
  EXPECT_EQ(SelectReadFormat(page.c_str(), -1), 1);
  ASSERT_EQ(Scan(page), kStatusOk);
  kwBitmapInfo info;
  ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
  EXPECT_EQ(info.rect.right - info.rect.left, 944);
  EXPECT_EQ(info.rect.bottom - info.rect.top, 1181);
  EXPECT_EQ(info.depth, 1);
  EXPECT_EQ(BGetXRes(last_), 300);
  EXPECT_EQ(BGetYRes(last_), 300);
  BitmapHandle reference = Reference("--mode Gray --depth 1 --resolution 300 --test-picture Grid", "grid1.tif");
  std::vector<uint8_t> pixels = ValuesOf(last_);
  EXPECT_EQ(pixels, ValuesOf(reference));
  // The grid has both colours; 1 is black.
  size_t black = 0;
  for (uint8_t b : pixels) black += static_cast<size_t>(__builtin_popcount(b));
  EXPECT_GT(black, 1000u);
  EXPECT_LT(black, pixels.size() * 8 / 2);
  EXPECT_EQ(BGetPalette(last_)->rgb[1][0], 0);
  // A scanner page is never cached: a second scan is a new image.
  BitmapHandle first = last_;
  ASSERT_EQ(Scan(page), kStatusOk);
  EXPECT_NE(last_ & 0xFF00, first & 0xFF00);
  EXPECT_STREQ(BGetFileName(last_), "");
}

// Grey at 8 bits and colour, each the same as scanimage's, also without a start.
TEST_F(SaneScannerTest, GreyAndColourPages) {
  struct Case {
    const char* query;
    const char* options;
    int depth;
  } cases[] = {
      {"mode=Gray&depth=8&resolution=200&test-picture=Color+pattern", "--mode Gray --depth 8 --resolution 200 "
                                                                     "--test-picture 'Color pattern'", 8},
      {"mode=Color&resolution=300&test-picture=Color%20pattern", "--mode Color --resolution 300 "
                                                                 "--test-picture 'Color pattern'", 24},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(Scan(std::string("sane:test:0?") + c.query), kStatusOk) << c.query;
    kwBitmapInfo info;
    ASSERT_EQ(BGetInfo(last_, &info), kStatusOk);
    EXPECT_EQ(info.depth, c.depth) << c.query;
    BitmapHandle reference = Reference(c.options, "page" + std::to_string(n++) + ".tif");
    EXPECT_EQ(RGBOf(last_), RGBOf(reference)) << c.query;
    EXPECT_EQ(ValuesOf(last_), ValuesOf(reference)) << c.query;
  }
}

// Each refusal comes before the scan starts. (A frame of unknown length and
// the backend's injected read errors are left out: the test backend cancels
// its reader thread asynchronously, and one cancelled just after the start
// can die holding the allocator's lock and hang the process.)
TEST_F(SaneScannerTest, Refusals) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  struct Case {
    const char* path;
    Status want;
  } cases[] = {
      {"sane:test:0?mode=Gray&depth=16&resolution=300", kStatusBadFormat},
      {"sane:test:0?mode=Gray&depth=8&resolution=150", kStatusBadResolution},
      {"sane:test:0?mode=Gray&depth=1&resolution=1000", kStatusBadResolution},
      {"sane:test:0?mode=Color&three-pass=yes&resolution=300", kStatusBadFormat},
      {"sane:test:0?mode=Gray&resolution=300&br-x=200&br-y=50", kStatusOk},
      {"sane:none:0", kStatusFileMissing},
      {"sane:", kStatusFileMissing},
      {"sane:test:0?no-such-option=1", kStatusReadFailed},
      {"sane:test:0?depth=seven", kStatusReadFailed},
      {"sane:test:0?mode=Blue", kStatusReadFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.path), c.want) << c.path;
    if (c.want != kStatusOk) {
      EXPECT_EQ(last_, -1) << c.path;
    }
  }
  // The option refused is the message's argument.
  EXPECT_EQ(Scan("sane:test:0?mode=Gray&depth=seven"), kStatusReadFailed);
  EXPECT_STREQ(GetErrorMessageArg(0), "depth");
  kwInputImageRequest r;
  r.acceptColor = 0;
  EXPECT_EQ(Scan("sane:test:0?mode=Color&resolution=300", &r), kStatusColourRefused);
  r.Reset();
  r.minResolution = -1;
  EXPECT_EQ(Scan("sane:test:0?mode=Gray&resolution=150", &r), kStatusOk);
  EXPECT_EQ(BGetXRes(r.bitmap), 150);
}

std::vector<int> reports;
void StopAtHalf(Status code, const char*) {
  reports.push_back(code);
  if (code >= 50) RequestUserStop();
}

// A stop during the scan cancels it: 9026, no bitmap, and the next scan works.
TEST_F(SaneScannerTest, StopCancelsTheScan) {
  ASSERT_EQ(StartImageInput(), kStatusOk);
  const std::string page = "sane:test:0?mode=Gray&depth=8&resolution=300";
  SetMessageCallback(StopAtHalf);
  reports.clear();
  EXPECT_EQ(Scan(page), kStatusUserStop);
  SetMessageCallback(nullptr);
  EXPECT_EQ(last_, -1);
  EXPECT_EQ(BGetBitmap(256), nullptr);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), 0);
  EXPECT_LT(reports.back(), 100);
  ASSERT_EQ(Scan(page), kStatusOk);
}

}  // namespace QUOR_UNITY_ID
}  // namespace
