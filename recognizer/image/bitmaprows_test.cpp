/*
 * Exercises copying a bitmap's window into a flat byte block and storing such a block into a
 * bitmap. The helpers write and read pixels straight in the row store, so the expected values do
 * not depend on the copy calls under test. A test locks the bitmap, fills it, narrows it by a
 * window or mask, asks for the sizes with a null block, then allocates and copies. The sizes
 * record ties both directions together: a record that disagrees with the bitmap must be refused
 * with nothing written.
 */
#include <cstring>
#include <vector>

#include "recognizer/framework/hostservices/hostservices.h"
#include "recognizer/image/bitmap.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

// The answer to the free-space query. It has to be set before a bitmap is constructed: 0 gives a
// memory-backed image, UINT64_MAX a file-backed one.
uint64_t gFree = 0;
uint64_t FakeFree(const char*) { return gFree; }

class BitmapWindowCopyTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // Memory-backed unless a test asks for files.
    gFree = 0;
    SetDiskFreeQuery(FakeFree);
  }
};

// A value of pixel (x, y) that fits the depth.
uint32_t Pattern(int x, int y, uint8_t depth) {
  // The last term breaks regularity: without it the 1-bit pattern would be a plain checkerboard.
  // Pixel (8, 10) gives 56 + 130 + 0 = 186, which is 186 at 8 bits, 10 at 4 bits and 0 at 1 bit.
  uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + (x * y) % 5);
  // The odd multiplier spreads small sums over all three bytes, so swapped or lost channels show
  // up; the unsigned product wraps harmlessly.
  if (depth == 24) return (v * 2654435761u) & 0xFFFFFF;
  return v % (1u << depth);
}

// Stores pixel (x, y) straight into the pixel store.
void PutPixel(kwBitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.GetRowAddress(static_cast<uint32_t>(y));
  switch (b.Depth()) {
    case 1:
      // The leftmost pixel is the high bit: x = 10 changes mask 0x20 of byte 1 and keeps the other
      // seven pixels.
      row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(0x80 >> (x % 8))) | (v ? 0x80 >> (x % 8) : 0));
      break;
    case 4:
      // Even x takes the high nibble. For odd x a value above 15 would spill into the neighbour,
      // which Pattern rules out.
      row[x / 2] = static_cast<uint8_t>(x % 2 ? (row[x / 2] & 0xF0) | v : (row[x / 2] & 0x0F) | (v << 4));
      break;
    case 8:
      row[x] = static_cast<uint8_t>(v);
      break;
    default:
      row[3 * x] = static_cast<uint8_t>(v >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v);
  }
}

uint32_t GetPixel(kwBitmap& b, int x, int y) {
  const uint8_t* row = b.GetRowAddress(static_cast<uint32_t>(y));
  switch (b.Depth()) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    case 8:
      return row[x];
    default:
      return (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
  }
}

void Fill(kwBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) PutPixel(b, x, y, Pattern(x, y, b.Depth()));
}

TEST_F(BitmapWindowCopyTest, AWindowCopiedOutAndPutIntoANewImageKeepsEveryPixel) {
  struct Case {
    uint8_t depth;
    bool fileBacked;
    // Expected bytes per copied row, without padding: 16 pixels times the depth over 8, so 2, 8,
    // 16 or 48.
    uint32_t rowLength;
    uint16_t width, height;
    int16_t top;
  } cases[] = {
      {1, false, 2, 40, 30, 10},  {4, false, 8, 40, 30, 10}, {8, false, 16, 40, 30, 10},
      {24, false, 48, 40, 30, 10}, {24, true, 48, 40, 30, 10}, {1, true, 2, 40, 30, 10},
      // Rows 60-69 of 2,000 bytes: the rows come from two mapped windows (rows 0-64, then from byte 65,536).
      {8, true, 16, 2000, 100, 60},
  };
  for (const Case& c : cases) {
    gFree = c.fileBacked ? UINT64_MAX : 0;
    kwBitmap src(c.width, c.height, c.depth, nullptr);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_EQ(src.IsFileBacked(), c.fileBacked);
    ASSERT_EQ(src.Lock(false), kStatusOk);
    Fill(src);
    // The order is top, bottom, left, right with exclusive ends: ten rows and columns 8 to 23.
    // Column 8 starts on a byte at every depth used here.
    kwRect window(c.top, static_cast<int16_t>(c.top + 10), 8, 24);
    ASSERT_EQ(src.SetWindow(&window, false, true), kStatusOk);
    kwWindowCopyInfo info;
    ASSERT_EQ(src.CopyWindowTo(nullptr, &info), kStatusOk);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.rows, 10);
    EXPECT_EQ(info.rowLength, c.rowLength);
    EXPECT_EQ(info.total, uint64_t{c.rowLength} * 10);
    EXPECT_EQ(info.depth, c.depth);
    // One byte more than needed serves as a sentinel against overruns.
    std::vector<uint8_t> block(info.total + 1, 0xEE);
    ASSERT_EQ(src.CopyWindowTo(block.data(), &info), kStatusOk);
    EXPECT_EQ(block.back(), 0xEE) << "nothing written past the block";

    kwBitmap dup(static_cast<uint16_t>(info.width), static_cast<uint16_t>(info.rows), c.depth, &src);
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
    ASSERT_EQ(dup.Lock(false), kStatusOk);
    ASSERT_EQ(dup.PutRows(block.data(), info), kStatusOk);
    // The duplicate's origin is source pixel (8, top), so a copy taken from the wrong place fails.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(GetPixel(dup, x, y), Pattern(x + 8, y + c.top, c.depth))
            << int{c.depth} << " bits, file " << c.fileBacked << " at " << x << "," << y;
    dup.Unlock();
    src.Unlock();
  }
}

TEST_F(BitmapWindowCopyTest, UnalignedWindowsAndMasksGiveTheRowsTheReadsGive) {
  kwBitmap b(100, 6, 1, nullptr);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(b.Lock(false), kStatusOk);
  Fill(b);
  // Rows 1 to 4 and columns 3 to 49; both side edges fall inside a byte.
  kwRect window(1, 5, 3, 50);
  for (bool shift : {true, false}) {
    // SetWindow receives a pointer, so each pass hands it a fresh copy of the rectangle.
    kwRect w = window;
    ASSERT_EQ(b.SetWindow(&w, true, shift), kStatusOk);
    kwWindowCopyInfo info;
    ASSERT_EQ(b.CopyWindowTo(nullptr, &info), kStatusOk);
    // Shifted: the 47 pixels from 3 on; widened: bytes 0-6, pixels 0-55.
    EXPECT_EQ(info.width, shift ? 47 : 56);
    EXPECT_EQ(info.rowLength, shift ? 6u : 7u);
    EXPECT_EQ(info.rows, 4);
    std::vector<uint8_t> block(info.total);
    ASSERT_EQ(b.CopyWindowTo(block.data(), &info), kStatusOk);
    int first = shift ? 3 : 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < info.width; ++x)
        ASSERT_EQ((block[y * info.rowLength + x / 8] >> (7 - x % 8)) & 1u, Pattern(x + first, y + 1, 1))
            << shift << " " << x << "," << y;
  }

  // Two mask rectangles: the pixels between them come out as 0.
  kwRectSet set;
  set.AddNew(0, 6, 0, 16);
  set.AddNew(0, 6, 32, 48);
  ASSERT_EQ(b.SetMaskRects(set, false, true), kStatusOk);
  kwWindowCopyInfo info;
  ASSERT_EQ(b.CopyWindowTo(nullptr, &info), kStatusOk);
  EXPECT_EQ(info.width, 48);
  std::vector<uint8_t> block(info.total);
  ASSERT_EQ(b.CopyWindowTo(block.data(), &info), kStatusOk);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 48; ++x) {
      uint32_t want = (x < 16 || x >= 32) ? Pattern(x, y, 1) : 0;
      ASSERT_EQ((block[y * 6 + x / 8] >> (7 - x % 8)) & 1u, want) << x << "," << y;
    }
  b.Unlock();
}

TEST_F(BitmapWindowCopyTest, RecordsThatDoNotFitAreRefused) {
  kwBitmap b(32, 8, 8, nullptr);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  ASSERT_EQ(b.Lock(false), kStatusOk);
  Fill(b);
  kwWindowCopyInfo info;
  ASSERT_EQ(b.CopyWindowTo(nullptr, &info), kStatusOk);
  std::vector<uint8_t> block(info.total, 0xEE);
  // Each pass spoils one field and leaves the rest right, so a single mismatch must be enough for
  // refusal.
  for (int field = 0; field < 5; ++field) {
    kwWindowCopyInfo wrong = info;
    if (field == 0) wrong.width -= 1;
    if (field == 1) wrong.rows += 1;
    if (field == 2) wrong.rowLength -= 1;
    if (field == 3) wrong.total += 1;
    if (field == 4) wrong.depth = 1;
    EXPECT_EQ(b.CopyWindowTo(block.data(), &wrong), kStatusWrongObject) << field;
    // Pixel (0, 0) holds 0, so a copied first byte would replace the 0xEE.
    EXPECT_EQ(block[0], 0xEE) << field;
  }
  // Not locked: no rows to copy.
  b.Unlock();
  EXPECT_EQ(b.CopyWindowTo(block.data(), &info), kStatusWrongObject);
  ASSERT_EQ(b.Lock(false), kStatusOk);

  // Fewer rows than the window, a short block or a row longer than a work row: nothing is written.
  std::vector<uint8_t> ones(32 * 8 * 4, 1);
  kwWindowCopyInfo fewer = info;
  fewer.rows = 7;
  EXPECT_EQ(b.PutRows(ones.data(), fewer), kStatusWrongObject);
  kwWindowCopyInfo shortBlock = info;
  shortBlock.total = info.total - 1;
  EXPECT_EQ(b.PutRows(ones.data(), shortBlock), kStatusWrongObject);
  kwWindowCopyInfo wide = info;
  wide.rowLength = 32 * 3 + 9;
  // The total is made to match, leaving the row length as the sole fault.
  wide.total = uint64_t{wide.rowLength} * 8;
  EXPECT_EQ(b.PutRows(ones.data(), wide), kStatusWrongObject);
  EXPECT_EQ(b.PutRows(nullptr, info), kStatusWrongObject);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(GetPixel(b, x, y), Pattern(x, y, 8));

  // Inside a mask the rows land only in its rectangles.
  kwRectSet set;
  set.AddNew(2, 4, 0, 8);
  set.AddNew(2, 4, 16, 24);
  ASSERT_EQ(b.SetMaskRects(set, false, true), kStatusOk);
  // The earlier record describes the whole image, so the sizes are asked for again under the mask.
  ASSERT_EQ(b.CopyWindowTo(nullptr, &info), kStatusOk);
  ASSERT_EQ(b.PutRows(ones.data(), info), kStatusOk);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x) {
      // Columns 8 to 15 lie between the two rectangles and must keep their old pixels.
      bool inside = y >= 2 && y < 4 && (x < 8 || (x >= 16 && x < 24));
      ASSERT_EQ(GetPixel(b, x, y), inside ? 1u : Pattern(x, y, 8)) << x << "," << y;
    }
  b.Unlock();
}

}  // namespace QUOR_UNITY_ID
}  // namespace
