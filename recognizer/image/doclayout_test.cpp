#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognizer/image/docdrawview.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/docpage.h"

namespace {

// The fake metrics at the default font (10 points): an em of 166 units,
// every character 83 wide, ascent 132, descent 33.
class DocLayoutTest : public LetterPageTest {
 protected:
  void SetUp() override {
    LetterPageTest::SetUp();
    frame_ = AddFrame(page_, kwRect(0, 5000, 0, 9000));
  }
  // A line of width 1000 at baseline 1000 with words at the rects' lefts.
  kwDocTextLine* Line(const std::vector<std::pair<std::string, int16_t>>& words, int16_t width = 1000) {
    kwDocTextLine* line = AddLine(frame_, kwRect(800, 1040, 0, width), 1000);
    for (const auto& [text, left] : words) AddWord(line, text, kwRect(800, 1040, left, static_cast<int16_t>(left + 300)));
    EXPECT_EQ(line->MakeSpaces(), kStatusOk);
    return line;
  }
  std::string Places(kwDocTextLine* line) {
    std::string out;
    for (kwDocObj* c = line->Children().First(); c; c = c->GetNext()) {
      const kwRect& r = c->Rect();
      if (c->GetType() == kDocTypeWord) out += "w";
      if (c->GetType() == kDocTypeSpace) out += "s";
      if (c->GetType() == kDocTypeLineEnd) out += "e";
      out += std::to_string(r.left) + "-" + std::to_string(r.right) + " ";
    }
    return out;
  }
  // Words of the default font would show as their images: the view shows text.
  static kwDocViewMode TextMode() {
    kwDocViewMode mode;
    mode.wordsAsText = true;
    return mode;
  }
  kwFakeFontMetrics metrics_;
  kwRecordingDocView view_{&metrics_, TextMode(), nullptr, nullptr};
  kwTxtFrame* frame_ = nullptr;
};

TEST_F(DocLayoutTest, LinesFitTheirWordsByScaleSpacesAndLetterSpacing) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, int16_t>> words;  // text, left edge (image gaps follow the lefts)
    int16_t width;
    double scale;
    int16_t letterSpacing;
    const char* places;
  } rows[] = {
      // W 996 + h 83 > 1000: scale (1000 - 83) / 996; the words measure 305 whole, their
      // characters 76 each; the rest, 85, is shared by the two spaces.
      {"too wide: the scale shrinks", {{"aaaa", 0}, {"bbbb", 320}, {"cccc", 640}}, 1000, 917.0 / 996, 0,
       "w0-304 s304-346 w346-650 s650-692 w692-996 e996-996 "},
      // One word, dense: rem 502 over its 5 gaps between characters.
      {"one dense word: letter spacing", {{"abcdef", 0}}, 1000, 1.0, 100, "w0-998 e998-998 "},
      // Image gaps of 124 pixels against 150 of words: the spaces take the room.
      {"sparse: the spaces widen", {{"ab", 0}, {"cd", 800}}, 1000, 1.0, 0, "w0-166 s166-834 w834-1000 e1000-1000 "},
      // Dense with room: t = 83 x 6 x 1.1 = 547; (2336 - 547) / 7 = 255 a gap, the space 2336 - 6 x 255.
      {"dense with spaces: both", {{"abcd", 0}, {"efgh", 320}}, 3000, 1.0, 255, "w0-1097 s1097-1903 w1903-3000 e3000-3000 "},
      // Room but too little for the letters: all into the space.
      {"dense, little room", {{"abcd", 0}, {"efgh", 320}}, 800, 1.0, 0, "w0-332 s332-468 w468-800 e800-800 "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwDocTextLine* line = Line(row.words, row.width);
    ASSERT_EQ(line->Layout(&view_), kStatusOk);
    EXPECT_TRUE(line->IsLaidOut());
    EXPECT_NEAR(line->GetScale(), row.scale, 1e-9);
    EXPECT_EQ(line->GetLetterSpacing(), row.letterSpacing);
    EXPECT_EQ(Places(line), row.places);
    frame_->RemoveChild(line);
  }
}

TEST_F(DocLayoutTest, TheVerticalExtentComesFromTheFonts) {
  kwDocTextLine* empty = AddLine(frame_, kwRect(800, 1040, 0, 1000), 1000);
  ASSERT_EQ(empty->MakeSpaces(), kStatusOk);
  ASSERT_EQ(empty->Layout(&view_), kStatusOk);
  EXPECT_EQ(empty->Rect().top, 990);
  EXPECT_EQ(empty->Rect().bottom, 1005);
  kwDocTextLine* words = Line({{"ab", 0}});
  ASSERT_EQ(words->Layout(&view_), kStatusOk);
  EXPECT_EQ(words->Rect().top, 1000 - 132);
  EXPECT_EQ(words->Rect().bottom, 1000 + 33);
  // Near the top edge and the page's bottom the extent stops there.
  kwDocTextLine* top = AddLine(frame_, kwRect(0, 100, 0, 1000), 50);
  AddWord(top, "x", kwRect(0, 100, 0, 100));
  ASSERT_EQ(top->MakeSpaces(), kStatusOk);
  ASSERT_EQ(top->Layout(&view_), kStatusOk);
  EXPECT_EQ(top->Rect().top, 0);
  kwDocTextLine* bottom = AddLine(frame_, kwRect(13100, 13200, 0, 1000), 13190);
  AddWord(bottom, "x", kwRect(13100, 13200, 0, 100));
  ASSERT_EQ(bottom->MakeSpaces(), kStatusOk);
  ASSERT_EQ(bottom->Layout(&view_), kStatusOk);
  EXPECT_EQ(bottom->Rect().bottom, 13200);
}

TEST_F(DocLayoutTest, ALineIsLaidOutOnceUntilAnEditAndAFailedMeasureLeavesItForLater) {
  kwDocTextLine* line = Line({{"ab", 0}, {"cd", 600}});
  kwDocView* none = nullptr;
  // A view that cannot measure: nothing is placed, laidOut stays clear.
  class Blind : public kwDocView {
   public:
    void InvalidateObject(kwDocObj*) override {}
    void InvalidateAll() override {}
    bool ShowsWordsAsText() const override { return false; }
  } blind;
  std::string before = Places(line);
  EXPECT_EQ(line->Layout(&blind), kStatusNoDrawingSurface);
  EXPECT_FALSE(line->IsLaidOut());
  EXPECT_EQ(Places(line), before);
  ASSERT_EQ(line->Layout(&view_), kStatusOk);
  std::string after = Places(line);
  // Moving a word by hand stays until laidOut is cleared.
  kwDocObj* first = line->Children().First();
  first->CopyRect(kwRect(800, 1040, 5, 50));
  ASSERT_EQ(line->Layout(&view_), kStatusOk);
  EXPECT_EQ(first->Rect().left, 5);
  line->Relayout(none);
  ASSERT_EQ(line->Layout(&view_), kStatusOk);
  EXPECT_EQ(Places(line), after);
}

TEST_F(DocLayoutTest, AWordLongerThanTheWidthsOnHandIsPlacedToo) {
  std::string long_(60, 'm');
  kwDocTextLine* line = Line({{long_, 0}}, 6000);
  ASSERT_EQ(line->Layout(&view_), kStatusOk);
  // rem = 6000 - 60 x 83 = 1020 over 59 gaps: 17 each.
  EXPECT_EQ(line->GetLetterSpacing(), 17);
  kwDocObj* word = line->Children().First();
  EXPECT_EQ(word->Rect().right, 60 * 83 + 59 * 17);
  std::vector<std::string> lines;
  kwRecordingDocView recorder(&metrics_, TextMode(), [](void* a, const char* l) {
    static_cast<std::vector<std::string>*>(a)->push_back(l);
  }, &lines);
  ASSERT_EQ(word->Draw(&recorder), kStatusOk);
  ASSERT_EQ(lines.size(), 1u);
  // Sixty widths: 100 for all but the last, 83.
  EXPECT_NE(lines[0].find(" widths 100 100 "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 7), " 100 83");
}

}  // namespace
