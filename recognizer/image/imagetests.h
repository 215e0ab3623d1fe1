// Helpers of the image-input tests: the fixture (bitmaps started, the
// plugins folder one of the test's own), pictures made with PIL, netpbm and
// libtiff-tools, and the pixels of a bitmap or of PIL's reading of a file.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recognizer/image/bitmapcache.h"
#include "recognizer/image/imageformats.h"
#include "recognizer/image/imageinput.h"
#include "recognizer/testks/recenv.h"

// The Python with PIL, and the pictures' script (the tests run in the source tree).
inline const char* kTestPython = "/usr/bin/python3";
inline const char* kTestImages = "recognizer/image/testimages.py";

inline std::string BuildDir() {
  const char* b = std::getenv("QUOR_BUILD_DIR");
  return b ? b : "build";
}
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
// Runs a shell command line; true when it exits 0.
inline bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

class PageImageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(BStartup(), kStatusOk);
    home_.MakeFolder("plugins");
    SetImagePluginsFolder(home_.At("plugins").c_str());
  }
  void TearDown() override {
    while (ImageInputGlobals().startCount > 0) StopImageInput();
    BFreeAll(0);
    while (BStartCount() > 0) BShutdown();
    RecTest::TearDown();
  }
  std::string At(const std::string& name) const { return home_.At(name); }
  // A picture from the script ("pnm KIND W H" or "pil KIND W H") in the test's folder, with a dpi for "pil".
  std::string Picture(const std::string& args, const std::string& name, int dpi = 0) {
    std::string out = At(name);
    std::string command = std::string(kTestPython) + " " + kTestImages + " " + args + " " + Quote(out);
    if (dpi) command += " " + std::to_string(dpi);
    EXPECT_TRUE(Sh(command)) << command;
    return out;
  }
  // PIL's reading of a file: RGB bytes row by row.
  std::vector<uint8_t> PilRGB(const std::string& path) {
    std::string out = path + ".rgb";
    EXPECT_TRUE(Sh(std::string(kTestPython) + " " + kTestImages + " rgb " + Quote(path) + " " + Quote(out)));
    return FileBytes(out);
  }
  // A request for a file with the defaults.
  static kwInputImageRequest Request(const std::string& path, int16_t page = 0) {
    kwInputImageRequest r;
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    r.page = page;
    return r;
  }
  // The bitmap's colours, RGB bytes row by row.
  static std::vector<uint8_t> RGBOf(BitmapHandle h) {
    std::vector<uint8_t> out;
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return out;
    int32_t width = info.rect.right - info.rect.left;
    for (int32_t y = info.rect.top; y < info.rect.bottom; ++y) {
      const uint8_t* row = BGetRow(h, y);
      if (!row) break;
      out.insert(out.end(), row, row + 3 * width);
    }
    BUnlock(h);
    return out;
  }
  // The stored values, each row's bytes.
  static std::vector<uint8_t> ValuesOf(BitmapHandle h) {
    std::vector<uint8_t> out;
    kwBitmapInfo info;
    if (BGetInfo(h, &info) != kStatusOk || BLock(h, false) != kStatusOk) return out;
    for (int32_t y = info.rect.top; y < info.rect.bottom; ++y) {
      const uint8_t* row = BGetWindowRow(h, y);
      if (!row) break;
      out.insert(out.end(), row, row + info.rowBytes);
    }
    BUnlock(h);
    return out;
  }
  // The largest difference of two byte strings of one length; 256 when the lengths differ.
  static int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int{a[i]} - int{b[i]}));
    return most;
  }
};

// A white bilevel page of width x height pixels with a black block over
// columns left..right-1 and rows top..bottom-1; 0 when it cannot be made.
inline BitmapHandle MakeBlockPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom) {
  BitmapHandle page = 0;
  if (BCreate(width, height, 1, &page) != kStatusOk) return 0;
  kwBitmap* b = BGetBitmap(page);
  if (b->Lock(true) != kStatusOk) return page;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = b->GetRowAddress(static_cast<uint32_t>(y));
    for (int32_t x = left; x < right; ++x) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  b->Unlock();
  return page;
}
