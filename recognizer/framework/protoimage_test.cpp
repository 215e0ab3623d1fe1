/*
 * Tests the summing of samples into a prototype using small pictures written as text. Picture
 * turns rows of characters into bytes that its kwProtoImage points at, and Rows turns the bytes
 * back into text after AddSample has changed them. The tests cover moves inside and outside the
 * prototype, byte wrap, the weight limit, and samples larger than the prototype. Since refusals
 * also return kStatusOk, the pixels, weight and flag are what tell the outcomes apart.
 */
#include "recognizer/framework/protoimage.h"

#include <string>
#include <vector>

#include "recognizer/testks/recenv.h"

namespace {

class ProtoImageTest : public RecTest {};

// An image of rows of '.' (0) and digits or '#' (200).
struct Picture {
  explicit Picture(std::vector<std::string> rows, int16_t weight = 1) {
    proto.height = static_cast<int16_t>(rows.size());
    // The first row sets the width for the whole picture, so there must be at least one row and
    // all rows must be equally long.
    proto.width = static_cast<int16_t>(rows[0].size());
    proto.weight = weight;
    for (const std::string& r : rows)
      for (char ch : r) bytes.push_back(ch == '.' ? 0 : ch == '#' ? 200 : static_cast<uint8_t>(ch - '0'));
    // Taken only after the last push_back, because growing the vector can move its storage and
    // leave an earlier pointer dangling.
    proto.image = bytes.data();
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (int r = 0; r < proto.height; ++r) {
      std::string row;
      for (int c = 0; c < proto.width; ++c) {
        uint8_t v = bytes[r * proto.width + c];
        // A sum that has no character of its own, such as 201, shows as '?', so tests of such sums
        // look at bytes directly.
        row += v == 0 ? '.' : v < 10 ? static_cast<char>('0' + v) : v == 200 ? '#' : '?';
      }
      out.push_back(row);
    }
    return out;
  }
  std::vector<uint8_t> bytes;
  // Points into this object's own bytes; a copied Picture would still point at the buffer of the
  // one it was copied from.
  kwProtoImage proto;
};

TEST_F(ProtoImageTest, InkBoxMovedIntoThePrototype) {
  Picture sample({"....",
                  ".12.",
                  ".3..",
                  "...."});
  struct Case {
    const char* name;
    int16_t dx, dy;
    bool added;
    std::vector<std::string> after;
  } cases[] = {
      {"in place", 0, 0, true, {"....", ".12.", ".3..", "...."}},
      {"to the corner", -1, -1, true, {"12..", "3...", "....", "...."}},
      {"to the far corner", 1, 1, true, {"....", "....", "..12", "..3."}},
      {"off the left", -2, 0, false, {"....", "....", "....", "...."}},
      {"off the bottom", 0, 2, false, {"....", "....", "....", "...."}},
      {"box plus move too tall", 0, -3, false, {"....", "....", "....", "...."}},
  };
  for (const Case& c : cases) {
    // A fresh prototype for each case keeps sums from carrying over; starting at weight 5, one
    // accepted sample of weight 1 gives 6.
    Picture proto({"....", "....", "....", "...."}, 5);
    EXPECT_EQ(proto.proto.AddSample(sample.proto, c.dx, c.dy), kStatusOk) << c.name;
    EXPECT_EQ(proto.Rows(), c.after) << c.name;
    EXPECT_EQ(proto.proto.weight, c.added ? 6 : 5) << c.name;
    EXPECT_EQ(proto.proto.flag, c.added ? 1 : 0) << c.name;
  }
}

TEST_F(ProtoImageTest, SumsWrapAndWeightStopsAt128) {
  Picture proto({"##", ".."}, 0);
  Picture sample({"#1", ".."}, 100);
  ASSERT_EQ(proto.proto.AddSample(sample.proto, 0, 0), kStatusOk);
  EXPECT_EQ(proto.bytes[0], static_cast<uint8_t>(400 - 256));  // 200 + 200 wraps
  EXPECT_EQ(proto.bytes[1], 201);
  EXPECT_EQ(proto.proto.weight, 100);
  Picture heavy({"1.", ".."}, 28);  // 100 + 28 reaches 128: refused
  ASSERT_EQ(proto.proto.AddSample(heavy.proto, 0, 0), kStatusOk);
  EXPECT_EQ(proto.bytes[0], 144);
  EXPECT_EQ(proto.proto.weight, 100);
  Picture light({"1.", ".."}, 27);
  // The move down by one row puts the ink at row 1, column 0, which is byte 2 in a picture two
  // wide; 100 + 27 = 127 is still below the limit.
  ASSERT_EQ(proto.proto.AddSample(light.proto, 0, 1), kStatusOk);
  EXPECT_EQ(proto.bytes[2], 1);
  EXPECT_EQ(proto.proto.weight, 127);
  // A blank sample adds nothing.
  Picture blank({"..", ".."}, 0);
  Picture other({"..", ".."}, 0);
  ASSERT_EQ(other.proto.AddSample(blank.proto, 0, 0), kStatusOk);
  EXPECT_EQ(other.proto.flag, 0);
}

TEST_F(ProtoImageTest, SampleLargerThanThePrototype) {
  // The ink box fits although the sample's own size does not; the box's
  // size plus the move must fit too.
  Picture sample({"......", "......", "...#..", "...#..", "......"});
  Picture proto({"....", "....", "....", "...."});
  // The ink is one column by two rows at column 3, row 2. Box plus move gives 1 + 3 = 4 and 2 + 2
  // = 4, which just fits.
  ASSERT_EQ(proto.proto.AddSample(sample.proto, -3, -2), kStatusOk);
  EXPECT_EQ(proto.Rows(), (std::vector<std::string>{"#...", "#...", "....", "...."}));
  Picture narrow({"...", "...", "..."});
  // The same move now needs 1 + 3 = 4 columns out of 3, so nothing is added although the ink would
  // land in column 0.
  ASSERT_EQ(narrow.proto.AddSample(sample.proto, -3, -2), kStatusOk);
  EXPECT_EQ(narrow.Rows(), (std::vector<std::string>{"...", "...", "..."}));
  EXPECT_EQ(narrow.proto.flag, 0);
  // The empty middle does not shrink the box: it spans columns 0 to 3, and 4 exceeds the width of
  // 3.
  Picture wide({"#..#"});
  Picture small({"...", "..."});
  ASSERT_EQ(small.proto.AddSample(wide.proto, 0, 0), kStatusOk);
  EXPECT_EQ(small.Rows(), (std::vector<std::string>{"...", "..."}));
}

}  // namespace
