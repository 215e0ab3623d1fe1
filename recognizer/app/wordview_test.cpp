/*
 * Runs the word and character window against the headless window system and checks what it laid
 * out, drew and did with the pointer. The drawing tests go through the same steps: build an
 * object, call Layout, Create the window, clear the recorded calls, then Invalidate and read the
 * calls back. Layout comes first because scale, size and title come from it. The expected
 * coordinates follow from the scale, which is 150 divided by the content height unless the width
 * has to fit the screen. The closing tests call ShowWordOrCharWindow instead, with a scripted user
 * or with none.
 */
#include "recognizer/app/wordview.h"

#include <string>
#include <vector>

#include "recognizer/app/fonttable.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/charclass.h"
#include "recognizer/framework/blob.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/charresult.h"
#include "recognizer/testks/recenv.h"
#include "tests/recordedcall.h"

namespace {

class WordViewTest : public RecTest {
 protected:
  // The base class sets up first, then the brushes are made that painting needs. A failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
  }
  // Blackboard objects made in the tests come from the pools.
  static void UsePools() {
    // The pools must exist before the two assignments, which make objects and results share the
    // blackboard pool.
    CreatePools();
    PoolGlobals().bboPool = PoolGlobals().bbPool;
    PoolGlobals().ksPool = PoolGlobals().bbPool;
  }
  // The black fills drawn since the last ClearDrawn.
  static std::vector<std::string> InkDrawn() {
    std::vector<std::string> ink;
    for (const std::string& line : HeadlessWindows().Drawn()) {
      // Drops the first word of the record, up to the space, so that the call itself can be
      // compared.
      const std::string call = line.substr(line.find(' ') + 1);
      // The colour is the last word of a fill, so a suffix of seven characters, the space
      // included, picks out black.
      if (call.rfind("FillRect", 0) == 0 && call.size() > 7 && call.compare(call.size() - 7, 7, " 000000") == 0)
        ink.push_back(call);
    }
    return ink;
  }
};

// Rows 100 to 110 make a height of 10, and 150 / 10 gives the scale of 15.
TEST_F(WordViewTest, ACharacterTenPixelsHighIsDrawn150High) {
  kwBBO ch(BBO_CHAR, kwRect(100, 110, 40, 47));
  kwWordView view(nullptr, &ch, false);
  view.Layout();
  EXPECT_FLOAT_EQ(view.Scale(), 15.0f);
  ASSERT_EQ(view.Create(true), kStatusOk);
  // Forgets what creating the window drew, so that only the repaint below is examined.
  HeadlessWindows().ClearDrawn();
  view.Invalidate(true);
  // The character's box framed from 5 to 5 + 150.
  bool found = false;
  for (const std::string& line : HeadlessWindows().Drawn()) {
    if (line.find("LineTo") == std::string::npos) continue;
    // The leading word is cut off first, or its digits would count among the numbers. Two numbers
    // remain, x and y, and a y of 155 is the lower edge of the frame.
    std::vector<int32_t> n = RecordedNumbers(line.substr(line.find(' ') + 1));
    if (n.size() == 2 && n[1] == 155) found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_STREQ(HeadlessWindows().Find(view.GetHandle())->title.c_str(), "Char image");
}

TEST_F(WordViewTest, TheObjectsInkIsDrawnBlackPixelByPixelScaledUp) {
  UsePools();
  // A character 10 rows high over a blob: a bar two columns wide on rows
  // 100-109 and a foot three columns wide on row 109.
  std::vector<kwRunRecord> runs;
  // A run holds its row, its first column and the column after its last: 42 to 44 is two pixels
  // wide.
  for (int16_t row = 100; row < 109; ++row) runs.push_back(kwRunRecord{{row, 42, nullptr}, 44});
  runs.push_back(kwRunRecord{{109, 41, nullptr}, 44});
  // The runs are linked only once the vector is full, since a push_back could move them and leave
  // the pointers dangling. The last run keeps its null next and ends the list.
  for (size_t i = 0; i + 1 < runs.size(); ++i) runs[i].next = &runs[i + 1];
  kwBBO* ch = new kwBBO(BBO_CHAR, kwRect(100, 110, 40, 47));
  kwBlob* blob = new kwBlob(BBO_BLOB, kwRect(100, 110, 41, 44));
  ASSERT_EQ(blob->SetRunsFromRunList(&runs[0]), kStatusOk);
  ASSERT_TRUE(ch->GetChildren().Add(*blob));
  {
    kwWordView view(nullptr, ch, false);
    view.Layout();
    ASSERT_EQ(view.Create(true), kStatusOk);
    HeadlessWindows().ClearDrawn();
    view.Invalidate(true);
    // Scale 15 from (5, 5): the bar from x 35 to 65 on each row, the foot from 20.
    const std::vector<std::string> ink = InkDrawn();
    // One fill for each of the ten runs. With the character's left edge at 40, column 42 lands at
    // 5 + 2 * 15 = 35, and row 108 at 5 + 8 * 15 = 125.
    ASSERT_EQ(ink.size(), 10u);
    EXPECT_EQ(ink[0], "FillRect 35 5 65 20 000000");
    EXPECT_EQ(ink[8], "FillRect 35 125 65 140 000000");
    EXPECT_EQ(ink[9], "FillRect 20 140 65 155 000000");
  }
  // The inner block has ended by now, so the view is destroyed before the state it used is reset.
  ResetRecognizerState();
}

// A sample picture of 4 x 3 pixels, the middle row ink, whatever the sample.
bool FakeSamplePicture(const kwCharPrototype*, kwTemplatePicture* out) {
  // Static, because the picture keeps only a pointer to the rows and is read after this function
  // returns.
  static const uint8_t bits[3] = {0x00, 0xf0, 0x00};
  out->width = 4;
  out->height = 3;
  out->rowBytes = 1;
  out->bits = bits;
  return true;
}

TEST_F(WordViewTest, TemplateModeShowsTheFontsTemplatesOfTheRecognisedCharacter) {
  UsePools();
  SetSamplePictureReader(FakeSamplePicture);
  // The document's font 0 has two samples of "e".
  kwFontRecord* font = nullptr;
  ASSERT_EQ(DocumentFontTable().AddFont(&font), kStatusOk);
  kwFontChar* entry = font->MakeCharEntry('e');
  ASSERT_NE(entry, nullptr);
  // Only the addresses of the markers serve as samples. The fake reader ignores its sample, so
  // nothing may be read through them.
  static int32_t markers[2];
  entry->samples[0] = reinterpret_cast<kwCharPrototype*>(&markers[0]);
  entry->samples[1] = reinterpret_cast<kwCharPrototype*>(&markers[1]);
  entry->sampleCount = 2;
  KW_WORD* word = new KW_WORD(BBO_WORD, kwRect(100, 110, 40, 60));
  // The view reaches the font through the word that is the character's parent, so both this index
  // and SetParent below are needed.
  word->scannedFontID = static_cast<int16_t>(font->index);
  KW_CHAR* ch = new KW_CHAR(kwRect(100, 110, 40, 47));
  ASSERT_TRUE(word->GetChildren().Add(*ch));
  ch->SetParent(word);
  ASSERT_EQ(ch->AddSingleCandidateResult(28, CharToClassIndex('e'), 80), kStatusOk);
  {
    // These checks confirm what the lookup depends on, a best result that reads as one character
    // and a word that leads to the font. Otherwise a missing entry could come from the setup and
    // not from the view.
    auto* best = dynamic_cast<kwCharResult*>(ch->FirstKSEntry());
    ASSERT_NE(best, nullptr);
    const int32_t regular = kPosRegular;
    ASSERT_EQ(best->SetPositionTypes(&regular), kStatusOk);
    ASSERT_EQ(best->GetSingleChar(), 'e');
    ASSERT_EQ(DocumentFontTable().GetFont(word->GetFontId()), font);
    kwWordView view(nullptr, ch, true);
    view.Layout();
    EXPECT_TRUE(view.HasFontEntry());
    EXPECT_EQ(view.TemplateCount(), 2);
    // 30 high at least; 7 + 5, the missing match's 30, each template's 4 + 5.
    EXPECT_EQ(view.ContentHeight(), 30);
    EXPECT_EQ(view.ContentWidth(), 7 + 5 + 30 + 2 * (4 + 5));
    ASSERT_EQ(view.Create(true), kStatusOk);
    EXPECT_STREQ(HeadlessWindows().Find(view.GetHandle())->title.c_str(), "Char | Template | Font Template(s)");
    HeadlessWindows().ClearDrawn();
    // The height of 30 gives 150 / 30 = 5. The first template starts at column 7 + 5 + 30 = 42, so
    // at 210, and the second nine columns on, at 51 * 5 = 255.
    view.Invalidate(true);
    // Scale 5: each template's ink row from its column, one row down.
    EXPECT_EQ(InkDrawn(), (std::vector<std::string>{"FillRect 210 10 230 15 000000", "FillRect 255 10 275 15 000000"}));
  }
  // Without the font's entry: no font templates, the title says so.
  entry->samples[0] = entry->samples[1] = nullptr;
  entry->sampleCount = 0;
  // No font was added under this index, so the lookup finds no entry.
  word->scannedFontID = 7;
  {
    kwWordView view(nullptr, ch, true);
    view.Layout();
    EXPECT_FALSE(view.HasFontEntry());
    EXPECT_EQ(view.ContentWidth(), 7 + 5 + 30);
    ASSERT_EQ(view.Create(true), kStatusOk);
    EXPECT_STREQ(HeadlessWindows().Find(view.GetHandle())->title.c_str(), "Char | Template");
  }
  // The matcher's template of the character's match reference, in its column.
  static int32_t matchMarker;
  // The finder is a plain function pointer, so the lambda may capture nothing, and the marker has
  // to be static to be usable inside it.
  SetMatchingTemplateFinder([](int16_t ref) {
    return ref == 5 ? reinterpret_cast<const kwCharPrototype*>(&matchMarker) : nullptr;
  });
  ch->SetMatchRef(5);
  {
    kwWordView view(nullptr, ch, true);
    view.Layout();
    EXPECT_TRUE(view.HasMatchingTemplate());
    EXPECT_EQ(view.ContentHeight(), 10);  // no room kept for a missing one
    EXPECT_EQ(view.ContentWidth(), 7 + 5 + 4 + 5);
    ASSERT_EQ(view.Create(true), kStatusOk);
    HeadlessWindows().ClearDrawn();
    view.Invalidate(true);
    // With the height back at 10 the scale is 15. The template's column is 7 + 5 = 12, so its ink
    // starts at 180 and is 4 * 15 = 60 wide.
    EXPECT_EQ(InkDrawn(), (std::vector<std::string>{"FillRect 180 30 240 45 000000"}));
  }
  ch->SetMatchRef(6);  // a reference the matcher does not know
  {
    kwWordView view(nullptr, ch, true);
    view.Layout();
    EXPECT_FALSE(view.HasMatchingTemplate());
    // An unknown reference is laid out like a missing one, with the 30 columns kept free again.
    EXPECT_EQ(view.ContentWidth(), 7 + 5 + 30);
  }
  // Both registrations are global and would otherwise carry over into later tests.
  SetMatchingTemplateFinder(nullptr);
  SetSamplePictureReader(nullptr);
  ResetRecognizerState();
}

TEST_F(WordViewTest, AVeryWideWordIsScaledDownToTheScreen) {
  // By height alone the scale would be 150 / 20 = 7.5 and the word 22500 pixels wide, so the
  // screen's width has to decide.
  KW_WORD word(BBO_WORD, kwRect(0, 20, 0, 3000));
  kwWordView view(nullptr, &word, false);
  view.Layout();
  int32_t screenW = 0, screenH = 0;
  WindowSystem().GetScreenSize(&screenW, &screenH);
  EXPECT_LT(view.Scale(), 1.0f);
  EXPECT_GT(view.Scale(), 0.0f);
  EXPECT_LE(view.Rect().right - view.Rect().left, screenW);
  // The lower bound shows that the window fills the screen's width nearly completely and is not
  // merely small enough.
  EXPECT_GT(view.Rect().right - view.Rect().left, screenW - 20);
}

TEST_F(WordViewTest, ALeftClickClosesTheWindowAndFreesThePointer) {
  kwBBO word(BBO_WORD, kwRect(0, 30, 0, 100));
  std::vector<kwHandle> grabbed;
  int32_t steps = 0;
  // The first step sends a right click, which must leave the window open, so that a second step
  // follows. Its left click ends the loop, which is why two steps are expected.
  HeadlessWindows().SetUser([&] {
    ++steps;
    const kwHandle h = WindowFrameworkGlobals().nextHandle - 1;  // the word window
    // Records 0 when the pointer is not held by the word window, which the check on the first
    // entry below would catch.
    grabbed.push_back(HeadlessWindows().PointerGrab() == h ? h : 0);
    kwViewMessage m;
    m.event = steps == 1 ? kwViewEvent::kRightDown : kwViewEvent::kLeftDown;  // a right click does not close it
    HeadlessWindows().Post(h, m);
  });
  EXPECT_EQ(ShowWordOrCharWindow(nullptr, &word, false), kStatusOk);
  // The user function refers to locals of this test and must not outlive them.
  HeadlessWindows().SetUser(nullptr);
  EXPECT_EQ(steps, 2);
  ASSERT_EQ(grabbed.size(), 2u);
  EXPECT_NE(grabbed[0], 0);
  EXPECT_EQ(HeadlessWindows().PointerGrab(), 0);
  EXPECT_EQ(FindWindowByHandle(grabbed[0]), nullptr);

  kwBBO line(BBO_TEXT_LINE, kwRect(0, 30, 0, 100));  // not a word or a character: nothing opens
  const kwHandle before = WindowFrameworkGlobals().nextHandle;
  EXPECT_EQ(ShowWordOrCharWindow(nullptr, &line, false), kStatusOk);
  // An unchanged next handle shows that no window was created, not even one closed again at once.
  EXPECT_EQ(WindowFrameworkGlobals().nextHandle, before);
}

// With no user function to send a click, the call must still return instead of waiting forever.
TEST_F(WordViewTest, WithoutAUserTheLoopEnds) {
  kwBBO word(BBO_WORD, kwRect(0, 30, 0, 100));
  EXPECT_EQ(ShowWordOrCharWindow(nullptr, &word, true), kStatusOk);
}

}  // namespace
