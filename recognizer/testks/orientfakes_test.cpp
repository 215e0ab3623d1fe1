// The orientation fakes: glyphs scaled into 32 x 32, templates read and
// matched within the distance, and words made from a line's blobs.
#include "recognizer/testks/orientfakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "recognizer/framework/bbolist.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/ks.h"
#include "recognizer/testks/fakeks.h"
#include "recognizer/testks/recenv.h"

namespace {

// Makes the pools after the base set-up, which resets the recognizer's state; the objects of the
// tests are allocated from them.
class OrientFakesTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    PoolGlobals().lastPool = PoolGlobals().bbPool;
  }
  // Reads a cell back by the packing NormaliseGlyph writes: x = 9, y = 1 is byte 5, shifted right
  // by 6.
  static bool Cell(const uint8_t* g, int x, int y) { return (g[y * 4 + x / 8] >> (7 - x % 8)) & 1; }
  std::string Write(const std::string& text) {
    const std::string path = home_.At("templates.txt");
    std::ofstream(path) << text;
    return path;
  }
  // Writes the 128 bytes as 256 lower-case digits, high half first, the length LoadGlyphTemplates
  // insists on.
  static std::string Hex(const uint8_t* g) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 128; ++i) {
      out += digits[g[i] >> 4];
      out += digits[g[i] & 15];
    }
    return out;
  }
};

TEST_F(OrientFakesTest, GlyphsScaleIntoTheCellsWithTheirProportions) {
  // A bar 2 wide and 4 high: 16 columns in the middle, every row.
  const std::vector<uint8_t> bar(8, 1);
  uint8_t g[128];
  NormaliseGlyph(bar.data(), 2, 4, g);
  int ink = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      ink += Cell(g, x, y);
      EXPECT_EQ(Cell(g, x, y), x >= 8 && x < 24) << x << "," << y;
    }
  EXPECT_EQ(ink, 16 * 32);
  // The left half of a 4 x 4 square: columns 0-15.
  const std::vector<uint8_t> half = {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
  NormaliseGlyph(half.data(), 4, 4, g);
  // Column 15 samples source column 31 * 4 / 64 = 1, still ink; column 16 samples 33 * 4 / 64 = 2,
  // which is blank.
  EXPECT_TRUE(Cell(g, 15, 31));
  EXPECT_FALSE(Cell(g, 16, 0));
  // With a size of 0 the pixels are not touched, so a null pointer will do; the output is cleared
  // all the same.
  NormaliseGlyph(nullptr, 0, 0, g);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(g[i], 0);
}

TEST_F(OrientFakesTest, TemplatesAreReadAndMatchedWithinTheDistance) {
  const std::vector<uint8_t> bar(8, 1);
  uint8_t g[128];
  NormaliseGlyph(bar.data(), 2, 4, g);
  EXPECT_FALSE(LoadGlyphTemplates(home_.At("none.txt")));
  // Three digits in place of 256.
  EXPECT_FALSE(LoadGlyphTemplates(Write("108 abc\n")));
  // The bitmap is good here, but the code lies above 255.
  EXPECT_FALSE(LoadGlyphTemplates(Write("300 " + Hex(g) + "\n")));
  // The second line break leaves a blank line, which the loader skips.
  ASSERT_TRUE(LoadGlyphTemplates(Write("108 " + Hex(g) + "\n\n")));
  EXPECT_EQ(MatchGlyph(g), 108);
  // kTemplateMatchDistance cells more still match; one more does not.
  uint8_t near[128];
  std::copy(g, g + 128, near);
  int flipped = 0;
  // Whole blank bytes turn to ink, 8 cells at a time, so the loop first passes 100 at 13 bytes, or
  // 104 cells.
  for (int i = 0; i < 128 && flipped < kTemplateMatchDistance; ++i)
    if (near[i] == 0) {
      near[i] = 0xff;
      flipped += 8;
    }
  ASSERT_EQ(flipped, kTemplateMatchDistance + 4);
  EXPECT_EQ(MatchGlyph(near), -1);
  uint8_t within[128];
  std::copy(g, g + 128, within);
  // Half bytes add 4 cells each, so 25 of them land exactly on 100, the largest distance that
  // matches. The bar leaves two blank bytes in each row, more than enough for the loop to finish.
  for (int i = 0, n = 0; n < kTemplateMatchDistance; ++i)
    if (within[i] == 0) {
      within[i] = 0xf0;
      n += 4;
    }
  EXPECT_EQ(MatchGlyph(within), 108);
  // Through the --fake texts.
  AddOrientationFakes();
  // This reads the last file written above, the valid one.
  EXPECT_TRUE(RegisterFakeKSArgument("CHAR_REC_RR=templates:" + home_.At("templates.txt")));
  EXPECT_FALSE(RegisterFakeKSArgument("CHAR_REC_RR=templates:" + home_.At("none.txt")));
  EXPECT_TRUE(RegisterFakeKSArgument("WORD_CHAR_FINDER=wordchars"));
  // The text is known, but it belongs to the other stage's id, so Register turns it down.
  EXPECT_FALSE(RegisterFakeKSArgument("CHAR_REC_RR=wordchars"));
}

TEST_F(OrientFakesTest, OneWordPerGapGroupOneCharacterPerBlob) {
  AddOrientationFakes();
  ASSERT_TRUE(RegisterFakeKS(kWordCharFinderId, "wordchars"));
  kwKS* finder = CreateKS(kWordCharFinderId);
  ASSERT_NE(finder, nullptr);
  // The rectangle's order is top, bottom, left, right: this line is 20 high and 100 wide.
  auto* line = new (PoolGlobals().bbPool) kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 100));
  // Gaps of 2 within a word; 32 between the words (a fifth of the height is 4).
  for (int16_t left : {70, 0, 10, 20, 60})
    ASSERT_TRUE(TheBlackboard().AddChild(new (PoolGlobals().bbPool) kwBBO(BBO_BLOB, kwRect(2, 18, left, left + 8)), line));
  ASSERT_EQ(finder->RunOnBBO(line), kStatusOk);
  std::vector<std::pair<int, int>> words;  // (left, characters)
  for (const kwBBOList::Node* n = line->ChildList()->FirstNode(); n != kwBBOList::EndNode(); n = n->forward[0])
    if (n->object->GetType() == BBO_WORD)
      words.push_back({n->object->Position().left, n->object->GetChildren().Count()});
  // Sorting frees the comparison from the order in which the line holds its words.
  std::sort(words.begin(), words.end());
  EXPECT_EQ(words, (std::vector<std::pair<int, int>>{{0, 3}, {60, 2}}));
  // Other objects are passed over.
  kwBBO word(BBO_WORD, kwRect(0, 10, 0, 10));
  EXPECT_EQ(finder->RunOnBBO(&word), kStatusOk);
  EXPECT_EQ(finder->RunOnBBO(nullptr), kStatusOk);
  delete finder;
  delete line;
}

}  // namespace
