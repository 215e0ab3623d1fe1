/*
 * Draws small documents into a view that writes its calls down as lines of text, and compares
 * those lines with expected ones. The fixture gathers the lines through a callback, while a second
 * view that records nothing serves for layout and selection. Most expectations are written out or
 * computed in the tests themselves. The last test instead loads whole documents from disk and
 * compares their drawings with stored call lists, which it can also renew.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognizer/image/docdrawview.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/docpage.h"

namespace {

// Has the form the recording view calls back with: the first argument is the vector handed to the
// view, the second one recorded line.
void Collect(void* lines, const char* line) { static_cast<std::vector<std::string>*>(lines)->push_back(line); }

class DocDrawTest : public LetterPageTest {
 protected:
  // Each call gets its own vector and view, so lines from one drawing cannot mix with another's. A
  // failed drawing is noted by EXPECT_EQ and the lines recorded up to then are still returned.
  std::vector<std::string> Draw(kwDocObj* object, const kwDocViewMode& mode) {
    std::vector<std::string> lines;
    kwRecordingDocView view(&metrics_, mode, Collect, &lines);
    EXPECT_EQ(object->Draw(&view), kStatusOk);
    return lines;
  }
  // Asks for words as text, so that the tests see Text calls with scale and colour instead of
  // pieces of image. The other switches keep their defaults.
  static kwDocViewMode Text(bool marking = false) {
    kwDocViewMode mode;
    mode.wordsAsText = true;
    mode.marking = marking;
    return mode;
  }
  // Stands before quiet_ because that view holds its address: members are built in this order and
  // destroyed in reverse.
  kwFakeFontMetrics metrics_;
  // A view for selecting and laying out, which records nothing.
  kwRecordingDocView quiet_{&metrics_, Text(true), nullptr, nullptr};
};

TEST_F(DocDrawTest, CharactersOfPositionTypesAreDrawnAloneAtTheirSizeAndHeight) {
  // Rects are given as top, bottom, left, right, so this frame is 2000 high and 5000 wide.
  kwTxtFrame* frame = AddFrame(page_, kwRect(0, 2000, 0, 5000));
  kwDocTextLine* line = AddLine(frame, kwRect(800, 1040, 0, 3000), 1000);
  kwWord* word = AddWord(line, "xabc", kwRect(800, 1040, 0, 400));
  ASSERT_EQ(line->MakeSpaces(), kStatusOk);
  // This flag sends kwWord::DrawSelf down its character by character way; without it the character
  // flags below would have no effect on the drawing.
  word->SetFlags(kWordFlagPositionTypes);
  const int16_t flags[] = {0, kCharFlagSmallCapital, kCharFlagSubscript, kCharFlagSuperscript};
  int i = 0;
  // There is one entry for each letter of "xabc"; a longer word would read past the array.
  for (kwDocObj* c = word->Children().First(); c; c = c->GetNext()) c->SetFlags(flags[i++]);
  // In a layer the overlay pass would do the layout. Here the line is drawn directly, so it has to
  // be laid out beforehand.
  ASSERT_EQ(line->Layout(&quiet_), kStatusOk);
  std::vector<std::string> lines = Draw(line, Text());
  // One dense word: (3000 - 4 x 83) / 3 = 889 between letters. The ascent is 132: a subscript
  // 26 lower, a superscript 66 higher.
  std::vector<std::string> expected = {
      "Text 0,1000 font -1 scale 1.000 1.000 none mode 1 \"x\"",
      "Text 972,1000 font -1 scale 0.750 0.750 none mode 1 \"a\"",
      "Text 1944,1026 font -1 scale 0.500 0.500 none mode 1 \"b\"",
      "Text 2916,934 font -1 scale 0.500 0.500 none mode 1 \"c\"",
  };
  // Each letter starts 83 + 889 = 972 after the one before, and the last ends at 2916 + 83 = 2999,
  // just inside the line. The smaller scales do not change these steps.
  EXPECT_EQ(lines, expected);
}

TEST_F(DocDrawTest, PicturesRulingsAndColourAreas) {
  // One row is one object in a layer of its own making. The picture rect is used for pictures
  // alone and the thickness for rulings alone; an empty expected list means that nothing may be
  // drawn.
  struct Row {
    const char* name;
    int32_t type;
    kwRect picture;  // picture rect in pixels for pictures
    int16_t thickness;
    bool selected, largeImages;
    std::vector<std::string> expected;
  } rows[] = {
      {"a 1000 x 1000 picture is too large", kDocTypeImageRect, kwRect(0, 1000, 0, 1000), 0, false, false, {}},
      {"unless the view draws large images", kDocTypeImageRect, kwRect(0, 1000, 0, 1000), 0, false, true,
       {"FillRect 100 200 300 400 C0C0C0", "ObjectDrawn picture 100 200 300 400"}},
      {"a 900 x 900 picture always", kDocTypeImageRect, kwRect(0, 900, 0, 900), 0, false, false,
       {"FillRect 100 200 300 400 C0C0C0", "ObjectDrawn picture 100 200 300 400"}},
      {"a ruling of thickness 0 has width 0", kDocTypeGraphicLine, kwRect(), 0, false, false,
       {"DrawLine 300,150 400,150 width 0 style 0 none"}},
      {"a selected ruling has handles", kDocTypeGraphicLine, kwRect(), 3, true, false,
       {"DrawLine 300,150 400,150 width 3 style 0 none", "DrawHandles 149 151 299 401 1 1 6"}},
      {"a colour area", kDocTypeColorRect, kwRect(), 0, false, false,
       {"FillRect 100 200 300 400 none", "ObjectDrawn colour 100 200 300 400"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kwDocObj* made = nullptr;
    ASSERT_EQ(page_->GetLayer(1)->CreateChildOfType(row.type, &made), kStatusOk);
    // The object must be in the layer so that the search for its page succeeds. The page has no
    // open image, which is why the pictures appear as a grey fill.
    ASSERT_TRUE(page_->GetLayer(1)->AppendChild(made));
    made->CopyRect(kwRect(100, 200, 300, 400));
    // The limit is tested on this pixel rect, not on the 100 x 100 place in the document: 1000 x
    // 1000 is above 810000, 900 x 900 is exactly that.
    if (row.type == kDocTypeImageRect) static_cast<kwImageRect*>(made)->SetPictureRect(row.picture);
    if (row.type == kDocTypeGraphicLine) {
      auto* rule = static_cast<kwGraphicLine*>(made);
      // Points are given as y, x but recorded as x,y, so these two ends appear as 300,150 and
      // 400,150.
      rule->SetEndPoints(kwPoint(150, 300), kwPoint(150, 400));
      rule->SetThickness(row.thickness);
    }
    // Selecting goes through the quiet view, so that nothing it might draw gets into the compared
    // lines.
    made->SetSelected(&quiet_, row.selected);
    kwDocViewMode mode;
    mode.largeImages = row.largeImages;
    EXPECT_EQ(Draw(made, mode), row.expected);
    // Taken out again so that the next row starts with the layer as it was.
    page_->GetLayer(1)->RemoveChild(made);
  }
}

TEST_F(DocDrawTest, TheReadingOrderJoinsFramesWithArrowsAndNumbersThem) {
  // The frames are 1000 high and 2000 wide, so their centres lie at x 1000 and y 500, 1700 and
  // 2900. These are the ends of the arrows.
  AddFrame(page_, kwRect(0, 1000, 0, 2000));
  AddFrame(page_, kwRect(1200, 2200, 0, 2000));
  AddFrame(page_, kwRect(2400, 3400, 0, 2000));
  kwDocViewMode mode;
  mode.readingOrder = true;
  // The whole layer is drawn, which fixes the order as well: first the overlay calls of the three
  // frames, then the arrows and number boxes.
  std::vector<std::string> lines = Draw(page_->GetLayer(3), mode);
  // Number boxes: "1" measures 6 x 12 pixels, with 4 and 2 added 10 x 14: a square of side 14.
  std::vector<std::string> expected = {
      "ObjectDrawn frame 0 1000 0 2000",
      "ObjectDrawn frame 1200 2200 0 2000",
      "ObjectDrawn frame 2400 3400 0 2000",
      "DrawLine 1000,500 1000,1700 width 2 style 1 FF0000",
      "FrameRect 493 507 993 1007 kind 2",
      "DrawHandles 493 507 993 1007 1 1 10",
      "DrawText 493 507 993 1007 \"1\" 1 10",
      "DrawLine 1000,1700 1000,2900 width 2 style 1 FF0000",
      "FrameRect 1693 1707 993 1007 kind 2",
      "DrawHandles 1693 1707 993 1007 1 1 10",
      "DrawText 1693 1707 993 1007 \"2\" 1 10",
      "FrameRect 2893 2907 993 1007 kind 2",
      "DrawHandles 2893 2907 993 1007 1 1 10",
      "DrawText 2893 2907 993 1007 \"3\" 1 10",
  };
  // The boxes follow from the side of 14: (1000 - 14) / 2 = 493 down and (2000 - 14) / 2 = 993
  // across. The third frame has no arrow of its own and gets its number along with the second.
  EXPECT_EQ(lines, expected);
  // Without the switch, the frames only.
  EXPECT_EQ(Draw(page_->GetLayer(3), kwDocViewMode{}).size(), 3u);
}

TEST_F(DocDrawTest, MarkersUnderlinesAndSelection) {
  kwTxtFrame* frame = AddFrame(page_, kwRect(0, 2000, 0, 5000));
  kwDocTextLine* line = AddLine(frame, kwRect(800, 1040, 0, 3000), 1000);
  // The last argument is the confidence; 50 is low enough here for the word to get a marker, while
  // the next word is left at the default.
  kwWord* low = AddWord(line, "ab", kwRect(800, 1040, 0, 400), -1, 50);
  kwWord* chosen = AddWord(line, "cd", kwRect(800, 1040, 600, 1000));
  ASSERT_EQ(line->MakeSpaces(), kStatusOk);
  ASSERT_EQ(line->Layout(&quiet_), kStatusOk);
  chosen->SetFlags(kWordFlagUnderlined);
  // Selecting every character makes the word as a whole selected. That matters for the expected
  // text: a partly selected word would be drawn letter by letter and never as "cd".
  for (kwDocObj* c = chosen->Children().First(); c; c = c->GetNext()) c->SetSelected(&quiet_, true);
  std::vector<std::string> lines;
  kwRecordingDocView view(&metrics_, Text(true), Collect, &lines);
  // Both passes are run by hand in the order kwPageLayer::Draw uses, and both record into the same
  // vector.
  ASSERT_EQ(frame->DrawOverlay(&view), kStatusOk);
  ASSERT_EQ(frame->Draw(&view), kStatusOk);
  // Compares only the beginning of a line, so an expectation can leave out the end of a call it
  // does not care about.
  auto has = [&](const std::string& start) {
    for (const auto& l : lines)
      if (l.rfind(start, 0) == 0) return true;
    return false;
  };
  // The low-confidence word gets its marker, moved in by a twentieth of its height.
  const kwRect& r = low->Rect();
  // Repeats the sum of kwWord::DrawSelfOverlay on the rect as it is after layout, which may differ
  // from the one the word was added with.
  int16_t in = static_cast<int16_t>((r.bottom - r.top) / 20);
  EXPECT_TRUE(has("FrameRect " + std::to_string(r.top + in) + " " + std::to_string(r.bottom - in) + " 0 " +
                  std::to_string(r.right) + " kind 11"));
  // The selected word: its selection frame, white text, and the underline below the baseline.
  EXPECT_TRUE(has("FrameRect " + std::to_string(chosen->GetSelectionRect().top)));
  EXPECT_TRUE(has("Text " + std::to_string(chosen->Rect().left) + ",1000 font -1 scale 1.000 1.000 FFFFFF mode 1 \"cd\""));
  // The same rule as in DrawUnderline: a sixteenth of the height, at least 1, then placed one unit
  // more than that below the baseline of 1000.
  int32_t thickness = std::max(1, (chosen->Rect().bottom - chosen->Rect().top) / 16);
  EXPECT_TRUE(has("DrawLine " + std::to_string(chosen->Rect().left) + "," + std::to_string(1000 + thickness + 1)));
  EXPECT_TRUE(has("LineEndDrawn"));
  // An underlined space outside a line has no baseline: 9019.
  kwDocObj* loose = nullptr;
  // The space has the frame as its parent but is in no text line, so the search for a line finds
  // none. It is not selected, so drawing gets straight to the underline.
  ASSERT_EQ(frame->CreateChildOfType(kDocTypeSpace, &loose), kStatusOk);
  loose->SetFlags(kWordFlagUnderlined);
  EXPECT_EQ(loose->DrawOverlay(&view), kStatusWrongObject);
  // It was never appended to the frame, so the test has to delete it.
  delete loose;
}

}  // namespace

namespace {

// Reads in binary, so comparisons are byte for byte. A file that cannot be opened gives an empty
// string, which then shows up as a mismatch with the expected contents.
std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

// Returns void because ASSERT_NE needs that. A failed open ends this function but not the caller,
// which goes on to its own comparison.
void WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// The documents kwtool doc draw's tests draw, kept in tools/kwtool/testdata
// with their call lists; QUOR_UPDATE_GOLDEN=1 writes them anew.
TEST_F(DocDrawTest, TheTextExportDocumentsDrawAsTheirGoldenCallLists) {
  // The mere presence of the variable counts, whatever its value, so setting it to 0 also rewrites
  // the files.
  const bool update = std::getenv("QUOR_UPDATE_GOLDEN") != nullptr;
  // A relative path: the test has to run in the directory that contains tools.
  const std::string folder = "tools/kwtool/testdata/";
  struct Row {
    const char* name;
    void (*write)(const std::string&);
    int16_t pages;
  } rows[] = {{"twopages", WriteTwoPageDocument, 2}, {"frames", WriteFramesDocument, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string made = home_.At(std::string(row.name) + ".qsd");
    row.write(made);
    std::string kept = folder + row.name + ".qsd";
    // Written before the comparison below, so in an update run that comparison checks the copy
    // just made.
    if (update) WriteFile(kept, ReadFile(made));
    // The kept document is the one the builder makes.
    ASSERT_EQ(ReadFile(kept), ReadFile(made));
    // Pages are numbered from 1. Two documents with two pages each, with and without marks, make
    // eight call lists.
    for (int16_t n = 1; n <= row.pages; ++n) {
      for (bool marks : {false, true}) {
        // The document is opened anew for each drawing, so layout or selection left by one cannot
        // reach the next.
        kwDoc doc(kwFileSpec(made.c_str()), false);
        // A constructor returns no status, so it is collected here before the document is used.
        ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
        ASSERT_EQ(doc.LoadPage(n, false, true, false, false, nullptr), kStatusOk);
        // Unlike in Text(), wordsAsText stays at its default, and the reading order is on for both
        // variants.
        kwDocViewMode mode;
        mode.readingOrder = true;
        mode.marking = marks;
        std::vector<std::string> lines;
        kwRecordingDocView view(&metrics_, mode, Collect, &lines);
        ASSERT_EQ(doc.GetCurrentPage()->Draw(&view), kStatusOk);
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        // Gives names such as twopages-1.txt and twopages-1-marks.txt.
        std::string golden = folder + row.name + "-" + std::to_string(n) + (marks ? "-marks" : "") + ".txt";
        if (update) WriteFile(golden, text);
        EXPECT_EQ(text, ReadFile(golden)) << golden;
      }
    }
  }
}

}  // namespace
