/*
 * Exercises kwBitmap objects directly, without handles or the cache. The fixture replaces the disk
 * free-space query with two settable numbers, so a test decides whether a pixel store becomes a
 * temporary file or a heap block. Images are built, their construction status is taken, and rows
 * are then reached between Lock and Unlock. The checks cover row sizes, default palettes, store
 * placement, mapped row windows, refused sizes and what a template passes on.
 */
#include "recognizer/image/bitmap.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/testks/recenv.h"

namespace {

uint64_t gWorkFree = 0;
uint64_t gTempFree = 0;
// A path other than the work folder gets the figure for the system temporary folder.
uint64_t FakeFree(const char* path) {
  return std::strcmp(path, GetWorkTempFolder()) == 0 ? gWorkFree : gTempFree;
}

// The "qsb*.tmp" files in the folder.
int CountTempFiles(const std::string& folder) {
  // A folder that cannot be opened counts as holding no files.
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // The prefix and suffix take 7 characters, so a longer name has at least one character
      // between them.
      if (name.rfind("qsb", 0) == 0 && name.size() > 7 && name.substr(name.size() - 4) == ".tmp") ++n;
    }
    closedir(d);
  }
  return n;
}

class BitmapTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // Set again before each test, so the small figures of the placement test do not carry over;
    // with unlimited space the stores go to files.
    gWorkFree = gTempFree = UINT64_MAX;
    SetDiskFreeQuery(FakeFree);
  }
};

TEST_F(BitmapTest, RowSizesPaletteAndZeroPixels) {
  struct Case {
    uint16_t width;
    uint8_t depth;
    uint32_t rowBytes, rowBytes16, stride;
    uint16_t paletteCount;
    // Row bytes round up to whole bytes, then to 2 and to 4: 10 pixels at 4 bits give 5, 6 and 8.
    // White is index 0 where there is a palette, and the value 255 at 24 bits.
    uint8_t white;
  } cases[] = {{10, 1, 2, 2, 4, 2, 0}, {10, 4, 5, 6, 8, 16, 0}, {3, 8, 3, 4, 4, 256, 0}, {5, 24, 15, 16, 16, 0, 255}};
  for (const Case& c : cases) {
    kwBitmap b(c.width, 5, c.depth, nullptr);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    EXPECT_EQ(b.RowBytes(), c.rowBytes) << int(c.depth);
    EXPECT_EQ(uint32_t(b.RowBytes16()), c.rowBytes16) << int(c.depth);
    EXPECT_EQ(b.Stride(), c.stride) << int(c.depth);
    EXPECT_EQ(b.ImageBytes(), c.stride * 5);
    EXPECT_EQ(b.PaletteCount(), c.paletteCount);
    EXPECT_EQ(b.GetWhiteIndex(), c.white);
    EXPECT_EQ(b.GetPalette() == nullptr, c.depth == 24);
    ASSERT_EQ(b.Lock(false), kStatusOk);
    for (uint32_t r = 0; r < 5; ++r) {
      const uint8_t* row = b.GetRowAddress(r);
      ASSERT_NE(row, nullptr);
      for (uint32_t i = 0; i < c.stride; ++i) ASSERT_EQ(row[i], 0);
    }
    EXPECT_EQ(b.GetRowAddress(5), nullptr);
    b.Unlock();
  }
  kwBitmap one(10, 1, 1, nullptr);
  TakeConstructionStatus();
  const BitmapPalette* p = one.GetPalette();
  EXPECT_EQ(p->rgb[0][0], 255);
  EXPECT_EQ(p->rgb[1][0], 0);
  kwBitmap grey4(1, 1, 4, nullptr);
  // Default greys fall from white: 255 - 16 = 239 at index 1 and 255 - 14 * 16 = 31 at index 14.
  // With 8 bits the step is 1, so black is index 255.
  EXPECT_EQ(grey4.GetPalette()->rgb[1][0], 239);
  EXPECT_EQ(grey4.GetPalette()->rgb[14][0], 31);
  kwBitmap grey8(1, 1, 8, nullptr);
  EXPECT_EQ(grey8.GetPalette()->rgb[1][0], 254);
  EXPECT_EQ(grey8.GetPalette()->rgb[254][0], 1);
  uint8_t black[3] = {0, 0, 0}, mid[3] = {254, 254, 254}, odd[3] = {1, 2, 3};
  EXPECT_EQ(grey8.FindPaletteIndex(black), 255);
  EXPECT_EQ(grey8.FindPaletteIndex(mid), 1);
  // Only an exact colour match counts; the nearest grey is not taken.
  EXPECT_EQ(grey8.FindPaletteIndex(odd), -1);
}

TEST_F(BitmapTest, StorePlacedByFreeSpace) {
  std::string work = GetWorkTempFolder();
  std::string temp = GetTempFolder();
  ASSERT_FALSE(work.empty());
  const uint32_t bytes = 2000 * 100;
  struct Case {
    uint64_t workFree, tempFree;
    bool inWork, inTemp;
  } cases[] = {
      {bytes * 5 / 4 + 1, 0, true, false},
      {bytes * 5 / 4, uint64_t{bytes} * 3 + 1, false, true},
      {bytes, uint64_t{bytes} * 3, false, false},
  };
  for (const Case& c : cases) {
    gWorkFree = c.workFree;
    gTempFree = c.tempFree;
    {
      // The bitmap lives only in this inner block, so its destructor has run before the files are
      // counted again.
      kwBitmap b(2000, 100, 8, nullptr);
      ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
      EXPECT_EQ(b.IsFileBacked(), c.inWork || c.inTemp);
      EXPECT_EQ(CountTempFiles(work), c.inWork ? 1 : 0);
      EXPECT_EQ(CountTempFiles(temp), c.inTemp ? 1 : 0);
      if (b.IsFileBacked()) {
        struct stat sb;
        ASSERT_EQ(stat(b.FileMap()->FileName(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
        EXPECT_EQ(sb.st_size, bytes);
      }
    }
    EXPECT_EQ(CountTempFiles(work) + CountTempFiles(temp), 0) << "the temporary file goes with the image";
  }
}

TEST_F(BitmapTest, WindowedRowsOfAFileBackedImage) {
  kwBitmap b(2000, 100, 8, nullptr);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_TRUE(b.IsFileBacked());
  ASSERT_EQ(b.Lock(false), kStatusOk);
  for (uint32_t r = 0; r < 100; ++r) {
    uint8_t* row = b.GetRowAddress(r);
    ASSERT_NE(row, nullptr);
    // Each row gets its own non-zero value, 1 to 100, so a row mapped at the wrong offset or never
    // written shows up.
    std::memset(row, static_cast<int>(r + 1), 2000);
    if (r <= 64) {
      // A window of 131072 bytes holds 65 whole rows of 2000, so rows 0 to 64 share the view that
      // ends at 130000.
      EXPECT_EQ(b.FileMap()->ViewStart(), 0) << r;
      EXPECT_EQ(b.FileMap()->ViewEnd(), 130000) << r;
    }
    // Row 65 starts at byte 130000, which rounded down to a multiple of 65536 gives this view
    // start.
    if (r == 65) EXPECT_EQ(b.FileMap()->ViewStart(), 65536);
  }
  // Back to an early row, then the whole image at once.
  EXPECT_EQ(b.GetRowAddress(3)[1999], 4);
  // This lock nests in the first one, so two Unlock calls are needed before the image is unlocked
  // and its row table gone.
  ASSERT_EQ(b.Lock(true), kStatusOk);
  EXPECT_TRUE(b.HasRowTable());
  for (uint32_t r = 0; r < 100; ++r) ASSERT_EQ(b.GetRowAddress(r)[r * 7 % 2000], r + 1) << r;
  b.Unlock();
  EXPECT_TRUE(b.IsLocked());
  b.Unlock();
  EXPECT_FALSE(b.IsLocked());
  EXPECT_FALSE(b.HasRowTable());

  // Copying maps both stores for a while; neither may stay mapped afterwards, as no lock is held.
  kwBitmap copy(b);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_FALSE(copy.FileMap()->IsMapped());
  EXPECT_FALSE(b.FileMap()->IsMapped());
  ASSERT_EQ(copy.Lock(true), kStatusOk);
  for (uint32_t r = 0; r < 100; ++r) ASSERT_EQ(copy.GetRowAddress(r)[1000], r + 1);
  copy.Unlock();
}

TEST_F(BitmapTest, OversizedImagesAreRefused) {
  // A row takes 196608 bytes, so the image needs about 12.9 billion, above kBitmapMaxBytes
  // (4294967296), and is refused despite unlimited free space.
  kwBitmap huge(65535, 65535, 24, nullptr);
  EXPECT_EQ(TakeConstructionStatus(), kStatusNoMemory);
  kwBitmap bad(10, 10, 2, nullptr);
  EXPECT_EQ(TakeConstructionStatus(), kStatusWrongObject);
}

TEST_F(BitmapTest, TemplatePaletteAndResolution) {
  kwBitmap a(4, 4, 8, nullptr);
  a.SetXResolution(300);
  a.SetYResolution(200);
  BitmapPalette p = *a.GetPalette();
  // The default here is 248, so this one change tells the palette from that of a fresh 8-bit
  // image.
  p.rgb[7][0] = 9;
  ASSERT_EQ(a.SetPalette(p), kStatusOk);
  BitmapPalette small;
  small.count = 2;
  // A palette must have as many entries as the depth calls for, here 256.
  EXPECT_EQ(a.SetPalette(small), kStatusWrongObject);
  kwBitmap b(8, 8, 8, &a);
  EXPECT_EQ(TakeConstructionStatus(), kStatusOk);
  EXPECT_EQ(b.XResolution(), 300);
  EXPECT_EQ(b.YResolution(), 200);
  EXPECT_TRUE(b.HasPaletteOf(&a));
  kwBitmap c(8, 8, 8, nullptr);
  EXPECT_FALSE(c.HasPaletteOf(&a));
  kwBitmap d(8, 8, 24, nullptr), e(1, 1, 24, nullptr);
  // Two images without a palette count as having the same one; an image with and one without do
  // not.
  EXPECT_TRUE(d.HasPaletteOf(&e));
  EXPECT_FALSE(d.HasPaletteOf(&a));
}

}  // namespace
