#include "recognizer/recog/segmentimage.h"

#include <gtest/gtest.h>

#include <vector>

#include "recognizer/framework/recstate.h"

namespace {

TEST(SegmentImageTest, MarginsCountTheRowsWithoutInkBetweenTwoCuts) {
  ResetRecognizerState();
  struct Case {
    std::vector<int16_t> rowInk;
    int16_t top, bottom;
  };
  const Case cases[] = {{{0, 0, 3, 4, 0}, 2, 1}, {{1, 0, 0, 0, 1}, 0, 0}, {{0, 0, 0}, 3, 3}, {{0, 5, 0}, 1, 1}};
  for (const Case& c : cases) {
    kwCutSides sides;
    sides.rowInk = c.rowInk.data();
    int16_t top = -1, bottom = -1;
    SegmentMargins(sides, static_cast<int16_t>(c.rowInk.size()), &top, &bottom);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(bottom, c.bottom);
  }
}

TEST(SegmentImageTest, TheSegmentBetweenTwoCutsStartsAtItsFirstBit) {
  ResetRecognizerState();
  // Six rows of 24 ink columns (3 bytes a row, a fourth byte beyond the width).
  std::vector<std::vector<uint8_t>> bits(6, std::vector<uint8_t>{0xff, 0xff, 0xff});
  std::vector<const uint8_t*> rows;
  for (const auto& b : bits) rows.push_back(b.data());
  const kwCutImage image{rows.data(), 24, 6};
  std::vector<int16_t> aRight(6, 4), aLeft(6, 4), bLeft(6, 15), bRight(6, 15);
  aRight[2] = 6;  // the left cut's corridor reaches further right in row 2
  bLeft[3] = 3;   // the right cut lies left of the segment in row 3
  const kwCutSides a{aLeft.data(), aRight.data(), nullptr}, b{bLeft.data(), bRight.data(), nullptr};

  const kwSegmentBox box = SegmentBox(4, 15, 1, 0, 6);
  ASSERT_TRUE(box.image);
  EXPECT_EQ(box.rows, 5);
  EXPECT_EQ(box.width, 10);
  EXPECT_EQ(box.rowBytes, 4);
  std::vector<uint8_t> out(static_cast<size_t>(box.rowBytes * box.rows), 0xaa);
  RenderSegment(image, 3, box, 4, a, b, out.data());
  const std::vector<uint8_t> expected = {
      0xff, 0xc0, 0, 0,  // row 1
      0x3f, 0xc0, 0, 0,  // row 2: columns 5 and 6 behind the left cut
      0,    0,    0, 0,  // row 3
      0xff, 0xc0, 0, 0,  // row 4
      0xff, 0xc0, 0, 0,  // row 5
  };
  EXPECT_EQ(out, expected);

  // Two rows or two columns make no image; the rows are still reported.
  const kwSegmentBox flat = SegmentBox(4, 15, 2, 2, 6);
  EXPECT_FALSE(flat.image);
  EXPECT_EQ(flat.rows, 2);
  EXPECT_FALSE(SegmentBox(4, 7, 0, 0, 6).image);
  EXPECT_TRUE(SegmentBox(4, 8, 0, 0, 6).image);
}

}  // namespace
