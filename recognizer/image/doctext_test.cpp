/*
 * Exercises the line and word code on a page built in memory with no document above it, so the
 * suspect tests run with the default settings until one test attaches a document. Each test adds
 * lines and words to the fixture's text frame, calls an operation on the model, and reads the
 * result back from the object tree. Layout is not run: rectangles are assigned by hand and the
 * laid-out flag is set directly. Views are passed as null except where repainting or the text mode
 * matters. Rectangles are given as top, bottom, left, right.
 */
#include "recognizer/image/doctext.h"

#include <string>
#include <vector>

#include "recognizer/framework/object.h"
#include "recognizer/image/docfixture.h"
#include "recognizer/image/docgraphic.h"
#include "recognizer/image/docview.h"

namespace {

// Keeps repaint requests in call order with repeats, so a test can count them, and drops
// whole-view repaints. The inherited drawing defaults stay in place.
class NoteView : public kwDocView {
 public:
  void InvalidateObject(kwDocObj* object) override { invalidated.push_back(object); }
  void InvalidateAll() override {}
  bool ShowsWordsAsText() const override { return textMode; }
  std::vector<kwDocObj*> invalidated;
  bool textMode = false;
};

class DocTextTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // With no parent the page belongs to no document, which is what makes its words fall back to
    // flags 245 and threshold 95.
    page_ = new kwPage(nullptr);
    ASSERT_EQ(page_->MakeLayers(), kStatusOk);
    frame_ = AddFrame(page_, kwRect(0, 5000, 0, 9000));
  }
  void TearDown() override {
    // The page goes before the base fixture's teardown runs; frame_ is not deleted separately
    // here.
    delete page_;
    DocTest::TearDown();
  }
  // The line's children as text: words in quotes, spaces as _ and their width, line end as |.
  static std::string Children(kwDocTextLine* line) {
    std::string out;
    for (kwDocObj* c = line->Children().First(); c; c = c->GetNext()) {
      // GetText hands out one shared buffer that the next call overwrites, so the text is copied
      // into the result at once.
      if (c->GetType() == kDocTypeWord) out += std::string("\"") + static_cast<kwWord*>(c)->GetText() + "\"";
      if (c->GetType() == kDocTypeSpace) out += "_" + std::to_string(static_cast<kwSpace*>(c)->GetWidth());
      if (c->GetType() == kDocTypeLineEnd) out += "|";
    }
    return out;
  }
  kwPage* page_ = nullptr;
  kwTxtFrame* frame_ = nullptr;
};

TEST_F(DocTextTest, SpacesGoBetweenWordsWithTheGapsSharedOut) {
  kwDocTextLine* one = AddLine(frame_, kwRect(0, 300, 0, 2000), 250);
  AddWord(one, "alone", kwRect(0, 300, 0, 1000));
  ASSERT_EQ(one->MakeSpaces(), kStatusOk);
  EXPECT_EQ(Children(one), "\"alone\"|");
  EXPECT_EQ(one->GetSpaceWidth(), 100) << "a third of the line's height";
  EXPECT_TRUE(one->AreSpacesMade());
  kwDocObj* end = one->Children().Last();
  // The line end takes the line's top and bottom, 0 and 300, and has no width: left and right are
  // both 0.
  EXPECT_TRUE(end->Rect().SameEdges(kwRect(0, 300, 0, 0)));

  kwDocTextLine* three = AddLine(frame_, kwRect(400, 500, 100, 800), 480);
  AddWord(three, "w1", kwRect(400, 500, 100, 300));
  AddWord(three, "w2", kwRect(400, 500, 350, 550));
  AddWord(three, "w3", kwRect(400, 500, 600, 800));
  ASSERT_EQ(three->MakeSpaces(), kStatusOk);
  // The line runs from 100 to 800 and each word is 200 wide, so 101 / 2 truncates to 50 for both
  // spaces.
  EXPECT_EQ(Children(three), "\"w1\"_50\"w2\"_50\"w3\"|") << "(700 - 600 + 1) / 2";
  // A new space takes its colour from the word before it.
  EXPECT_EQ(three->Children().First()->GetNext()->GetColor(), three->Children().First()->GetColor());
  // Made once: a second call only shares the gaps out again.
  ASSERT_EQ(three->MakeSpaces(), kStatusOk);
  EXPECT_EQ(Children(three), "\"w1\"_50\"w2\"_50\"w3\"|");
}

TEST_F(DocTextTest, ASpaceOrLineEndThatCannotBeHadGivesNoMemoryAndTheLineGoesOn) {
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 2000), 250);
  AddWord(line, "a", kwRect(0, 300, 0, 500));
  AddWord(line, "b", kwRect(0, 300, 600, 900));
  AddWord(line, "c", kwRect(0, 300, 1000, 1500));
  // Armed after the words exist, so that the allocation that fails is the one for the first space.
  PoolFailNthAllocation(PoolGlobals().docPool, 1);
  EXPECT_EQ(line->MakeSpaces(), kStatusNoMemory);
  // Only the space after "a" is lost. The width still divides by the gaps between words, not by
  // the spaces present: (2000 - 1300 + 1) / 2 = 350.
  EXPECT_EQ(Children(line), "\"a\"\"b\"_350\"c\"|");
}

TEST_F(DocTextTest, RemovingASpaceMergesTheWordsAndRemovingTheLastCharacterTheWord) {
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  AddWord(line, "ab", kwRect(0, 300, 0, 500), 3, 40);
  AddWord(line, "cd", kwRect(0, 300, 600, 900), 5, 60);
  AddWord(line, "e", kwRect(0, 300, 1000, 1500), 5, 70);
  ASSERT_EQ(line->MakeSpaces(), kStatusOk);
  EXPECT_EQ(line->GetDominantFont(), -1) << "found only when read";
  line->SetDominantFont();
  EXPECT_EQ(line->GetDominantFont(), 5);
  page_->SetModified(false);
  // The counter is global and runs on across objects, so later checks compare against this
  // starting value.
  int32_t wordsGone = ObjectGlobals().destroyed[kCountWord];

  kwWord* first = static_cast<kwWord*>(line->Children().First());
  line->RemoveChild(first->GetNext());
  // 850 is still the width from MakeSpaces, (3000 - 1300 + 1) / 2; merging two words does not
  // share the gaps out again.
  EXPECT_EQ(Children(line), "\"abcd\"_850\"e\"|");
  EXPECT_EQ(ObjectGlobals().destroyed[kCountWord], wordsGone + 1);
  // Neither old confidence, 40 or 60, survives the merge, because the joined word counts as
  // verified.
  EXPECT_EQ(first->GetConfidence(), 100);
  EXPECT_TRUE(first->IsVerified());
  EXPECT_TRUE(page_->IsModified());
  // Characters that move to another word must point to it as their parent, since removing a
  // character later works through its word.
  for (kwDocObj* c = first->Children().First(); c; c = c->GetNext()) EXPECT_EQ(c->GetParent(), first);
  // Nobody calls SetDominantFont after the merge, so this also shows that RemoveChild recounts the
  // fonts.
  EXPECT_EQ(line->GetDominantFont(), 3) << "3 and 5 once each: the first";

  // A character of a word with more: the word stays, verified.
  kwWord* last = static_cast<kwWord*>(line->Children().First()->GetNext()->GetNext());
  last->SetConfidence(30);
  // The line accepts a grandchild here: it finds the character's word and removes the character
  // from that.
  line->RemoveChild(first->Children().First());
  EXPECT_EQ(Children(line), "\"bcd\"_850\"e\"|");
  // The only character: the word goes, the space before it stays.
  line->RemoveChild(last->Children().First());
  EXPECT_EQ(Children(line), "\"bcd\"_850|");
  EXPECT_EQ(ObjectGlobals().destroyed[kCountWord], wordsGone + 2);
  // A space without a word after it goes alone.
  line->RemoveChild(line->Children().First()->GetNext());
  EXPECT_EQ(Children(line), "\"bcd\"|");
}

TEST_F(DocTextTest, RemovalFromALaidOutLineHasItLaidOutAgain) {
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  kwWord* word = AddWord(line, "xyz", kwRect(0, 300, 0, 500));
  line->SetLaidOut(true);
  page_->SetModified(false);
  // Called on the word and not on the line, so the word has to pass the change up to its line for
  // the checks below to hold.
  word->RemoveChild(word->Children().First());
  EXPECT_FALSE(line->IsLaidOut());
  // The qualified call runs kwDocObj's own version for the line, bypassing any override in a
  // derived class.
  EXPECT_TRUE(line->kwDocObj::IsModified());
  EXPECT_TRUE(word->IsVerified());
  EXPECT_STREQ(word->GetText(), "yz");
  // Not a child of the word: nothing happens.
  kwChar stranger(nullptr);
  word->RemoveChild(&stranger);
  EXPECT_STREQ(word->GetText(), "yz");
}

TEST_F(DocTextTest, TextIsTheCharactersCodesUpToAThousand) {
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  std::string long1200(1200, 'x');
  // Cycling through the alphabet makes a shifted or wrongly cut text differ, which a run of one
  // letter would hide.
  for (size_t i = 0; i < long1200.size(); ++i) long1200[i] = static_cast<char>('a' + i % 26);
  kwWord* word = AddWord(line, long1200, kwRect(0, 300, 0, 500));
  EXPECT_EQ(std::string(word->GetText()), long1200.substr(0, 1000));
  EXPECT_STREQ(AddWord(line, "", kwRect(0, 300, 0, 500))->GetText(), "");
}

// Index -1 is counted like any other font, so {-1, 4, -1} gives -1 by majority, while an empty
// line gives -1 because nothing was counted.
TEST_F(DocTextTest, DominantFontCountsResolvedFontsAndTiesGoToTheFirst) {
  struct Case {
    std::vector<int16_t> fonts;
    int16_t dominant;
  } cases[] = {
      {{3, 5, 5}, 5}, {{3, 5}, 3}, {{-1, 4, -1}, -1}, {{}, -1}, {{7, 7, 2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
    for (int16_t f : c.fonts) AddWord(line, "w", kwRect(0, 300, 0, 100), f);
    line->SetDominantFont();
    EXPECT_EQ(line->GetDominantFont(), c.dominant) << ::testing::PrintToString(c.fonts);
  }
  // More than 20 fonts: the 21st is not counted.
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  for (int16_t f = 0; f < 20; ++f) AddWord(line, "w", kwRect(0, 300, 0, 100), f);
  // Font 99 would win with three words if it were counted. As it is not, the twenty others tie at
  // one each and font 0, the first, is chosen.
  for (int i = 0; i < 3; ++i) AddWord(line, "w", kwRect(0, 300, 0, 100), 99);
  line->SetDominantFont();
  EXPECT_EQ(line->GetDominantFont(), 0);
}

// The signs $ and % count on the digit side: "$x" and "Z%" mix, while "%" alone has no letter to
// mix with. The point in "3.14" does not count as a letter.
TEST_F(DocTextTest, DigitsMixWithLetters) {
  struct Case {
    const char* text;
    bool mixes;
  } cases[] = {
      {"1a", true}, {"a1", true}, {"3.14", false}, {"word", false}, {"$x", true}, {"%", false}, {"Z%", true}, {"", false},
  };
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  for (const Case& c : cases) EXPECT_EQ(AddWord(line, c.text, kwRect())->MixesDigitsAndLetters(), c.mixes) << c.text;
}

// The default 245 is 1 + 4 + 16 + 32 + 64 + 128: low confidence and flagged fonts show as images,
// and all four marker bits are set. The image bits for suspect (2) and mixed words (8) are clear.
TEST_F(DocTextTest, SuspectWordsShowAsTheirImage) {
  NoteView view;
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  kwWord* unflagged = AddWord(line, "plain", kwRect(0, 300, 0, 500), 5, 99);
  EXPECT_FALSE(unflagged->IsShownAsImage(nullptr));
  int16_t kind = 0, style = 0;
  EXPECT_FALSE(unflagged->GetMarker(nullptr, &kind, &style));
  // The kind is written even when there is no marker, so callers must go by the return value.
  EXPECT_EQ(kind, 7);

  // No font counts as flagged; the default flags (245) show such words as images.
  kwWord* noFont = AddWord(line, "plain", kwRect(0, 300, 0, 500), -1, 99);
  EXPECT_TRUE(noFont->IsShownAsImage(nullptr));
  view.textMode = true;
  EXPECT_FALSE(noFont->IsShownAsImage(&view));
  view.textMode = false;
  EXPECT_TRUE(noFont->GetMarker(nullptr, &kind, &style));
  EXPECT_EQ(style, 3);

  // Confidence 20 is below the threshold of 95, which gives style 1 and its own frame kind; the
  // words at 99 pass this test.
  kwWord* low = AddWord(line, "low", kwRect(0, 300, 0, 500), 5, 20);
  EXPECT_TRUE(low->IsShownAsImage(nullptr));
  EXPECT_TRUE(low->GetMarker(nullptr, &kind, &style));
  EXPECT_EQ(kind, 11);
  EXPECT_EQ(style, 1);
  low->SetConfidence(100);
  EXPECT_FALSE(low->IsShownAsImage(nullptr)) << "verified";
  EXPECT_FALSE(low->GetMarker(nullptr, &kind, &style));

  // Without an image rect the word cannot show as its image.
  kwWord* bare = AddWord(line, "low", kwRect(), 5, 20);
  EXPECT_FALSE(bare->IsShownAsImage(nullptr));
  EXPECT_TRUE(bare->IsShownAsImageWithoutImageRect(nullptr));
  // This word has an image rect and is verified by now, so it fails on both counts.
  EXPECT_FALSE(low->IsShownAsImageWithoutImageRect(nullptr));

  // The suspect bit marks a word; it shows it as its image, when the
  // document's settings ask for that, only with more than one character.
  kwWord* one = AddWord(line, "a", kwRect(0, 300, 0, 500), 5, 99);
  kwWord* two = AddWord(line, "ab", kwRect(0, 300, 0, 500), 5, 99);
  one->SetFlags(static_cast<int16_t>(one->GetFlags() | kWordFlagSuspect));
  two->SetFlags(static_cast<int16_t>(two->GetFlags() | kWordFlagSuspect));
  // The marker test ignores length, so a single character is marked although it would not be shown
  // as its image.
  EXPECT_TRUE(one->GetMarker(nullptr, &kind, &style));
  EXPECT_EQ(style, 2);
  EXPECT_FALSE(two->IsShownAsImage(nullptr)) << "245 leaves bit 1 clear";
  kwDoc doc(FileNamed("suspect.qsd"), false);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  // Only the image bit for suspect words is set, so no word gets a marker and the other image
  // tests are off.
  doc.SetSuspectSettings(kSuspectImageSuspect, 95);
  page_->SetParent(&doc);
  EXPECT_FALSE(one->IsShownAsImage(nullptr));
  EXPECT_TRUE(two->IsShownAsImage(nullptr));
  EXPECT_FALSE(noFont->IsShownAsImage(nullptr)) << "bit 2 clear";
  EXPECT_FALSE(low->GetMarker(nullptr, &kind, &style));
  // The document is local and dies at the end of this test, while the page lives until TearDown;
  // it must not keep a pointer to a destroyed parent.
  page_->SetParent(nullptr);
}

TEST_F(DocTextTest, SelectingCharactersGivesTheWordItsSelectionExtent) {
  NoteView view;
  kwDocTextLine* line = AddLine(frame_, kwRect(0, 300, 0, 3000), 250);
  kwWord* word = AddWord(line, "abc", kwRect(0, 300, 0, 300));
  int16_t left = 0;
  // Gives the characters adjoining cells of 100 units, so "b" and "c" together span 100 to 300.
  for (kwDocObj* c = word->Children().First(); c; c = c->GetNext(), left = static_cast<int16_t>(left + 100))
    c->CopyRect(kwRect(0, 300, left, static_cast<int16_t>(left + 100)));
  kwDocObj* a = word->Children().First();
  kwDocObj* b = a->GetNext();
  b->SetSelected(&view, true);
  b->GetNext()->SetSelected(&view, true);
  EXPECT_TRUE(word->IsPartlySelected());
  EXPECT_FALSE(word->IsSelected());
  EXPECT_TRUE(word->GetSelectionRect().SameEdges(kwRect(0, 300, 100, 300)));
  a->SetSelected(&view, true);
  // Once every character is selected the word itself becomes selected and the partial state is
  // cleared.
  EXPECT_TRUE(word->IsSelected());
  EXPECT_FALSE(word->IsPartlySelected());
  // Each change repaints the character and its word.
  EXPECT_EQ(view.invalidated.size(), 6u);
}

TEST_F(DocTextTest, FramesAndLinesSortInReadingOrder) {
  kwDocObjParent* frame = frame_;
  auto line = [&](int16_t top, int16_t left) {
    kwDocObj* l = nullptr;
    EXPECT_EQ(frame->CreateChildOfType(kDocTypeLine, &l), kStatusOk);
    // The rectangle must be set before InsertSorted, which needs it to find the line's place.
    l->CopyRect(kwRect(top, static_cast<int16_t>(top + 100), left, static_cast<int16_t>(left + 300)));
    EXPECT_TRUE(frame->Children().InsertSorted(l));
    l->SetParent(frame);
  };
  line(500, 0);
  line(100, 0);
  line(120, 400) /* beside the line at 100, to its right */;
  line(900, 0);
  // It covers 110 to 210 and so overlaps the line at 100 to 200 vertically; such lines go left to
  // right, which puts -300 first despite its lower top.
  line(110, -300);
  std::string order;
  for (kwDocObj* o = frame->Children().First(); o; o = o->GetNext())
    order += std::to_string(o->Rect().top) + "/" + std::to_string(o->Rect().left) + " ";
  EXPECT_EQ(order, "110/-300 100/0 120/400 500/0 900/0 ");
}

TEST_F(DocTextTest, ARulingLineRunsAlongTheMiddleOfItsRectangle) {
  kwGraphicLine* line = Make<kwGraphicLine>(page_->GetLayer(2), kDocTypeGraphicLine);
  // Wider than tall, so the line is horizontal: the height 4 is its thickness and it runs at y =
  // 102.
  ASSERT_EQ(line->SetRect(nullptr, kwRect(100, 104, 10, 110)), kStatusOk);
  int16_t x1, y1, x2, y2;
  line->GetEndPoints(&x1, &y1, &x2, &y2);
  EXPECT_EQ(line->GetThickness(), 4);
  EXPECT_EQ(std::vector<int16_t>({x1, y1, x2, y2}), std::vector<int16_t>({10, 102, 110, 102}));
  ASSERT_EQ(line->SetRect(nullptr, kwRect(0, 50, 20, 27)), kStatusOk);
  line->GetEndPoints(&x1, &y1, &x2, &y2);
  EXPECT_EQ(line->GetThickness(), 7);
  // Taller than wide, so it is vertical; the middle of 20 and 27 is 23.5 and comes out as 24.
  EXPECT_EQ(std::vector<int16_t>({x1, y1, x2, y2}), std::vector<int16_t>({24, 0, 24, 50}));
}

}  // namespace
