// Test fixture of the page-image tests: the recognizer's fixture with pools
// and bitmaps started, pixel grids put into bitmaps and read back, and test
// pages made by tools/mkpages.py and turned by netpbm (tifftopnm, pamdepth,
// pgmtoppm) into the forms a test needs.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognizer/framework/pools.h"
#include "recognizer/image/bitmapcache.h"
#include "recognizer/testks/recenv.h"

// Pixels row by row: one value (1-bit: 1 black; 8-bit: the palette index
// or grey) or three (red, green, blue) a pixel.
struct Grid {
  int w = 0, h = 0, channels = 1;
  std::vector<uint8_t> v;
  Grid() = default;
  Grid(int width, int height, int ch, uint8_t fill = 0)
      : w(width), h(height), channels(ch), v(size_t(width) * height * ch, fill) {}
  uint8_t& at(int x, int y, int c = 0) { return v[(size_t(y) * w + x) * channels + c]; }
  uint8_t at(int x, int y, int c = 0) const { return v[(size_t(y) * w + x) * channels + c]; }
};

// A grey palette: entry i is (i, i, i).
inline BitmapPalette GreyPalette() {
  BitmapPalette p;
  p.count = 256;
  for (int i = 0; i < 256; ++i) p.rgb[i][0] = p.rgb[i][1] = p.rgb[i][2] = uint8_t(i);
  return p;
}

// A bitmap of the grid at the depth (1, 8 or 24) and resolution; 8-bit
// bitmaps take the palette when one is given.
inline BitmapHandle MakeBitmap(const Grid& g, int depth, int dpi, const BitmapPalette* palette = nullptr) {
  BitmapHandle h = 0;
  EXPECT_EQ(BCreate(uint16_t(g.w), uint16_t(g.h), uint8_t(depth), &h), kStatusOk);
  if (h == 0) return 0;
  EXPECT_EQ(BSetXRes(h, uint16_t(dpi)), kStatusOk);
  EXPECT_EQ(BSetYRes(h, uint16_t(dpi)), kStatusOk);
  if (palette) {
    EXPECT_EQ(BSetPalette(h, *palette), kStatusOk);
  }
  EXPECT_EQ(BLock(h, false), kStatusOk);
  std::vector<uint8_t> row(size_t(g.w) * 3 + 8);
  for (int y = 0; y < g.h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < g.w; ++x) {
      if (depth == 1)
        row[x / 8] |= uint8_t((g.at(x, y) ? 1 : 0) << (7 - x % 8));
      else if (depth == 8)
        row[x] = g.at(x, y);
      else
        for (int c = 0; c < 3; ++c) row[3 * x + c] = g.at(x, y, c);
    }
    EXPECT_EQ(BPutMaskedRow(h, y, row.data()), kStatusOk);
  }
  BUnlock(h);
  return h;
}

// The bitmap's values (24-bit: three a pixel) over its bounds.
inline Grid ReadBitmap(BitmapHandle h) {
  kwBitmapInfo info;
  EXPECT_EQ(BGetInfo(h, &info), kStatusOk);
  int ch = info.depth == 24 ? 3 : 1;
  Grid g(info.rect.right - info.rect.left, info.rect.bottom - info.rect.top, ch);
  EXPECT_EQ(BLock(h, false), kStatusOk);
  kwRect whole = info.rect;
  EXPECT_EQ(BSetWindow(h, &whole, false, true), kStatusOk);
  for (int y = 0; y < g.h; ++y) {
    const uint8_t* r = BGetRowPixels(h, info.rect.top + y);
    EXPECT_NE(r, nullptr);
    if (!r) break;
    std::copy(r, r + size_t(g.w) * ch, g.v.begin() + ptrdiff_t(size_t(y) * g.w * ch));
  }
  BUnlock(h);
  return g;
}

// The number of pixels where two one-value grids differ (all when their sizes do).
inline long Mismatches(const Grid& a, const Grid& b) {
  if (a.w != b.w || a.h != b.h || a.channels != b.channels) return long(a.v.size()) + 1;
  long n = 0;
  for (size_t i = 0; i < a.v.size(); ++i) n += a.v[i] != b.v[i];
  return n;
}

inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// A binary PBM (1 black), PGM or PPM of maxval 255; an empty grid when unreadable.
inline Grid ReadPNM(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  auto number = [&in]() {
    int n = -1;
    while (in >> std::ws && in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
    }
    in >> n;
    return n;
  };
  int w = number(), h = number();
  int maxval = magic == "P4" ? 1 : number();
  in.get();
  if (!in || w <= 0 || h <= 0 || (magic != "P4" && maxval != 255)) return Grid();
  Grid g(w, h, magic == "P6" ? 3 : 1);
  if (magic == "P4") {
    std::vector<char> row(size_t(w + 7) / 8);
    for (int y = 0; y < h; ++y) {
      in.read(row.data(), std::streamsize(row.size()));
      for (int x = 0; x < w; ++x) g.at(x, y) = (uint8_t(row[x / 8]) >> (7 - x % 8)) & 1;
    }
  } else {
    in.read(reinterpret_cast<char*>(g.v.data()), std::streamsize(g.v.size()));
  }
  return in ? g : Grid();
}

// The repository's root with a final "/": the working folder, where the
// tests run, or else the one this header's path names.
inline std::string SourceRoot() {
  std::error_code ec;
  if (std::filesystem::exists("tools/mkpages.py", ec)) return std::filesystem::current_path().string() + "/";
  std::string here = std::filesystem::absolute(__FILE__, ec).string();
  return here.substr(0, here.size() - std::string("recognizer/image/pagefixture.h").size());
}

// The temporary folder of the process's start, before a test moves TMPDIR.
inline const std::string kStartTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";

// Test pages made once per test program (in a folder that outlives the
// tests' own): a 1-bit text page from mkpages.py and its netpbm forms.
class TestPages {
 public:
  static TestPages& Get() {
    static TestPages pages;
    return pages;
  }
  TestPages(const TestPages&) = delete;
  TestPages& operator=(const TestPages&) = delete;
  // NAME.pbm of the 1-bit page made with the mkpages arguments (once).
  std::string Page(const std::string& name, const std::string& arguments) {
    std::string tif = At(name + ".tif"), pbm = At(name + ".pbm");
    if (!Exists(pbm)) {
      std::string make = "/usr/bin/python3 " + SourceRoot() + "tools/mkpages.py --text " + SourceRoot() +
                         "tests/pages/text/gettysburg.txt " + arguments + " " + tif + " >/dev/null";
      EXPECT_TRUE(RunCommand(make)) << make;
      EXPECT_TRUE(RunCommand("tifftopnm -quiet " + tif + " > " + pbm));
    }
    return pbm;
  }
  // A netpbm pipeline over the file, kept as NAME.
  std::string Convert(const std::string& from, const std::string& pipeline, const std::string& name) {
    std::string out = At(name);
    if (!Exists(out)) {
      EXPECT_TRUE(RunCommand("( " + pipeline + " ) < " + from + " > " + out)) << pipeline;
    }
    return out;
  }

 private:
  TestPages() {
    std::string pattern = kStartTmp + "/quorpages-XXXXXX";
    if (mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~TestPages() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  std::string At(const std::string& name) const { return folder_ + "/" + name; }
  static bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
  }
  std::string folder_;
};

class PageTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(BStartup(), kStatusOk);
  }
  void TearDown() override {
    BFreeAll(0);
    BShutdown();
    RecTest::TearDown();
  }
};
