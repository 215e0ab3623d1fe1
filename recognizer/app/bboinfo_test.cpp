/*
 * Checks path stepping and the information dialog against a small blackboard tree built anew for
 * each test. The words are stored in page order, so a walk can be compared with the array index by
 * index. One test uses the bare path, one drives the dialog through a scripted in-memory view, and
 * one reads the dialog's text without ever opening it.
 */
#include "recognizer/app/bboinfo.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "platform/memorydialog.h"
#include "recognizer/app/appservices.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/app/testview.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/pools.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/recog/core/fontsegdata.h"
#include "recognizer/testks/recenv.h"

namespace {

// A page of two regions: the first with lines of two words and of one
// word, the second with one line of one word.
class BBOInfoTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    kwBlackboard& bb = TheBlackboard();
    page_ = new kwBBO(BBO_PAGE, kwRect(0, 1000, 0, 1000));
    ASSERT_TRUE(bb.AddRoot(page_));
    kwBBO* r1 = Add(BBO_TEXT_REGION, kwRect(0, 100, 0, 1000), page_);
    kwBBO* r2 = Add(BBO_TEXT_REGION, kwRect(200, 300, 0, 1000), page_);
    kwBBO* l1 = Add(BBO_TEXT_LINE, kwRect(0, 20, 0, 900), r1);
    kwBBO* l2 = Add(BBO_TEXT_LINE, kwRect(30, 50, 0, 900), r1);
    kwBBO* l3 = Add(BBO_TEXT_LINE, kwRect(200, 220, 0, 900), r2);
    words_[0] = Add(BBO_WORD, kwRect(0, 20, 0, 100), l1);
    words_[1] = Add(BBO_WORD, kwRect(0, 20, 200, 300), l1);
    words_[2] = Add(BBO_WORD, kwRect(30, 50, 0, 100), l2);
    words_[3] = Add(BBO_WORD, kwRect(200, 220, 0, 100), l3);
    // The third word alone gets a character, so the tests see both an empty and a filled level
    // below a word.
    Add(BBO_CHAR, kwRect(30, 50, 0, 10), words_[2]);
  }
  kwBBO* Add(int32_t type, const kwRect& box, kwBBO* parent) {
    kwBBO* b = new kwBBO(type, box);
    // A non-fatal check is needed here, because the ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(TheBlackboard().AddChild(b, parent));
    return b;
  }
  kwBBO* page_ = nullptr;
  kwBBO* words_[4] = {};
};

// Position of words in the page, region, line, word order of the path.
constexpr int32_t kWordLevel = 3;

TEST_F(BBOInfoTest, NextAndPrevCrossLinesAndRegions) {
  kwBBOInfoPath path;
  path.Build(words_[0]);
  ASSERT_EQ(path.current, kWordLevel);
  EXPECT_EQ(path.levels[0].object, page_);
  EXPECT_EQ(path.levels[kWordLevel].index, 0);
  EXPECT_EQ(path.levels[kWordLevel].count, 2);
  EXPECT_EQ(path.levels[kWordLevel + 1].object, nullptr);  // no character below
  // The three steps cover the three cases: word 1 is a sibling, word 2 lies in the next line, and
  // word 3 needs line and region to move as well.
  for (int32_t i = 1; i < 4; ++i) {
    ASSERT_TRUE(path.Next(kWordLevel)) << i;
    EXPECT_EQ(path.levels[kWordLevel].object, words_[i]) << i;
  }
  EXPECT_EQ(path.levels[1].object, page_->GetChildren().ItemAt(1));  // the second region
  // Word, line and region are all the last of their parents, so the recursion reaches the page
  // level and fails with the path unchanged.
  EXPECT_FALSE(path.Next(kWordLevel));  // the last word of the page
  EXPECT_EQ(path.levels[kWordLevel].object, words_[3]);
  ASSERT_TRUE(path.Prev(kWordLevel));
  EXPECT_EQ(path.levels[kWordLevel].object, words_[2]);  // back into the first region
  EXPECT_EQ(path.levels[kWordLevel + 1].type, BBO_CHAR);
  EXPECT_NE(path.levels[kWordLevel + 1].object, nullptr);  // the level below follows
  ASSERT_TRUE(path.Prev(kWordLevel));
  EXPECT_EQ(path.levels[kWordLevel].object, words_[1]);  // the last word of the previous line
  EXPECT_FALSE(path.Next(0));
  EXPECT_FALSE(path.Prev(0));

  kwBBOInfoPath none;
  // A real object of a type outside the six levels, which must give the same empty path as no
  // object.
  kwBBO noise(BBO_NOISE, kwRect(0, 1, 0, 1));
  none.Build(&noise);
  EXPECT_EQ(none.current, -1);
  EXPECT_EQ(none.levels[0].object, nullptr);
}

TEST_F(BBOInfoTest, TheDialogStepsAndFollowsTheChosenLevel) {
  ScriptedDialogView view;
  SetMainWindowHandle(&view);
  auto owner = std::make_unique<kwWindow>(nullptr, "main", 0);
  ASSERT_EQ(owner->Create(true), kStatusOk);
  kwBBOInfoDlg dlg(owner.get(), words_[0], false);
  EXPECT_EQ(GetOpenInfoDialog(), &dlg);
  std::vector<std::string> levels;
  int32_t chosen = -1, afterNext = -1, afterChoice = -1;
  bool stayed = false;
  // The script runs while Execute is active, so it records what it sees in locals and the checks
  // follow after the dialog has closed.
  view.script = [&](MemoryDialog& d) {
    levels = d.Items(kInfoTypeCombo);
    chosen = d.Chosen(kInfoTypeCombo);
    d.Click(kInfoNext);
    afterNext = dlg.Path().levels[kWordLevel].index;
    stayed = !d.Ended();
    // Item 2 is the text line, and the choice must arrive in the path as level 2.
    d.ChooseItem(kInfoTypeCombo, 2);
    afterChoice = dlg.Path().current;
    d.Click(kDialogCancel);
  };
  EXPECT_EQ(dlg.Execute(), kDialogCancel);
  // The view is a local object, so the global handle is cleared before the view goes out of scope.
  SetMainWindowHandle(nullptr);
  EXPECT_EQ(levels, std::vector<std::string>({"PAGE", "TEXT_REGION", "TEXT_LINE", "WORD", "CHAR", "BLOB"}));
  EXPECT_EQ(chosen, kWordLevel);
  EXPECT_EQ(afterNext, 1);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(afterChoice, 2);
}

// The text as the dialog shows it: each line ended by CR LF.
std::string WithCRLF(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return shown;
}

TEST_F(BBOInfoTest, FontSegregationModeShowsTheCharactersOwnRecord) {
  auto* ch = new KW_CHAR(kwRect(30, 50, 20, 30));
  ASSERT_TRUE(TheBlackboard().AddChild(ch, words_[2]));
  auto owner = std::make_unique<kwWindow>(nullptr, "main", 0);
  {
    // The dialog is constructed but not executed: DetailsText needs just the path and the mode.
    // The inner block destroys it before its owner.
    kwBBOInfoDlg dlg(owner.get(), ch, true);
    EXPECT_EQ(dlg.DetailsText(), "No font segregation data was collected for this char\r\n");
    // The record is attached after the dialog was built, which shows that DetailsText reads the
    // character afresh at each call.
    kwFontSegData* data = new (PoolGlobals().bbPool) kwFontSegData();
    ASSERT_NE(data, nullptr);
    data->cachedChar = 'x';
    data->charXHeight = 11;
    data->height = 12;
    ch->SetFontSegData(data);
    std::ostringstream printed;
    data->Print(printed);
    const std::string expected = WithCRLF(printed.str());
    EXPECT_EQ(dlg.DetailsText(), expected);
    // Guards against a comparison of two texts that both lack the record's values.
    EXPECT_NE(expected.find("11"), std::string::npos);
    // Without the mode the character's details show.
    dlg.ShowBBO(ch, false);
    std::ostringstream details;
    ch->PrintDetails(details);
    EXPECT_EQ(dlg.DetailsText(), WithCRLF(details.str()));
  }
}

}  // namespace
