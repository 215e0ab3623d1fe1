/*
 * Runs the debug frame's menu commands against a small blackboard tree shown in a headless window.
 * The fixture builds one page with a region and two lines whose knowledge source entries differ,
 * so the number of marks tells which entries a command looked at. Tests then send item ids to
 * OnCommand and read the outcome from the view's marks, scale and painted lines, from the checked
 * items, or from the report files. Words and characters are added only by the tests that need a
 * selection.
 */
#include "recognizer/app/debugframe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xdg.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/bbo.h"
#include "recognizer/framework/blackboard.h"
#include "recognizer/framework/ksentry.h"
#include "recognizer/framework/pools.h"
#include "recognizer/framework/word.h"
#include "recognizer/recog/core/character.h"
#include "recognizer/testks/recenv.h"

namespace {

// A view with a window whose Shift key a test holds.
class KeysView : public HeadlessView {
 public:
  bool HasWindow() const override { return true; }
  // Stands in for the keyboard: Shift follows the test's flag and Control is never held.
  void HeldKeys(bool* s, bool* c) const override {
    *s = shift;
    *c = false;
  }
  bool shift = false;
};

class DebugFrameTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    // Makes keys_ the main view, which OnCommand asks for the Shift key when a source is marked.
    SetMainWindowHandle(&keys_);
    CreatePools();
    ASSERT_EQ(TheBlackboard().Setup(), kStatusOk);
    view_ = std::make_unique<kwDebugView>(0);
    view_->SetImageExtent(kwRect(0, 1000, 0, 1000));
    view_->Attach(&window_);
    window_.Open(view_.get());
    // A page with a region and two lines: the region's best result is KS 6,
    // the first line's KS 7 then 6, the second line's KS 6.
    kwBlackboard& bb = TheBlackboard();
    page_ = new kwBBO(BBO_PAGE, kwRect(0, 1000, 0, 1000));
    ASSERT_TRUE(bb.AddRoot(page_));
    kwBBO* region = new kwBBO(BBO_TEXT_REGION, kwRect(0, 500, 0, 1000));
    ASSERT_TRUE(bb.AddChild(region, page_));
    kwBBO* first = new kwBBO(BBO_TEXT_LINE, kwRect(0, 20, 0, 900));
    kwBBO* second = new kwBBO(BBO_TEXT_LINE, kwRect(30, 50, 0, 900));
    ASSERT_TRUE(bb.AddChild(first, region));
    ASSERT_TRUE(bb.AddChild(second, region));
    ASSERT_EQ(region->AddKSEntry(new kwKSTableEntry(6, 90)), kStatusOk);
    // The entry with 90 is this line's best, so KS 6 with 50 is found on it only when all entries
    // are marked.
    ASSERT_EQ(first->AddKSEntry(new kwKSTableEntry(7, 90)), kStatusOk);
    ASSERT_EQ(first->AddKSEntry(new kwKSTableEntry(6, 50)), kStatusOk);
    ASSERT_EQ(second->AddKSEntry(new kwKSTableEntry(6, 80)), kStatusOk);
    frame_ = std::make_unique<kwDebugFrame>(nullptr, view_.get(), page_);
    frame_->SetRect(kwRect(0, 300, 0, 400));
    ASSERT_EQ(frame_->Create(true), kStatusOk);
  }
  void TearDown() override {
    // The frame goes first because it keeps a plain pointer to the view. The main view is unset as
    // well, since it points at a member of this fixture.
    frame_.reset();
    view_.reset();
    SetMainWindowHandle(nullptr);
    RecTest::TearDown();
  }
  int32_t Marks() { return view_->Marks().GetCount(); }
  KeysView keys_;
  HeadlessViewWindow window_{400, 300};
  std::unique_ptr<kwDebugView> view_;
  std::unique_ptr<kwDebugFrame> frame_;
  kwBBO* page_ = nullptr;
};

TEST_F(DebugFrameTest, EveryTypeAndKnowledgeSourceHasItsItem) {
  const std::vector<MenuSpec>& menus = frame_->Menus();
  // An assertion that stops the test, because the helper below indexes the menus by position
  // without a check.
  ASSERT_EQ(menus.size(), 8u);
  auto has = [&](size_t position, int32_t id) {
    for (const MenuItem& item : menus[position].items)
      if (item.id == id) return true;
    return false;
  };
  EXPECT_TRUE(has(kDebugMenuFrame, kFrameItemBase + BBO_COLOR_ZONE));
  EXPECT_TRUE(has(kDebugMenuInfo, kInfoItemBase + BBO_COLOR_ZONE));
  EXPECT_TRUE(has(kDebugMenuMark, kMarkItemBase + 1));
  for (const MenuSpec& m : menus)
    for (const MenuItem& item : m.items)
      if (item.id == kDebugUseImage || item.id == kDebugUseBlobs) EXPECT_FALSE(item.enabled);
}

TEST_F(DebugFrameTest, TheFramedItemAgainTurnsFramingOff) {
  frame_->OnCommand(kFrameItemBase + BBO_WORD);
  EXPECT_EQ(frame_->FramedType(), BBO_WORD);
  // Choosing a second type while one is framed replaces it, so at no time are two frame items
  // checked.
  frame_->OnCommand(kFrameItemBase + BBO_COLOR_ZONE);  // the check moves
  EXPECT_EQ(frame_->FramedType(), BBO_COLOR_ZONE);
  EXPECT_FALSE(frame_->IsChecked(kFrameItemBase + BBO_WORD));
  EXPECT_TRUE(frame_->IsChecked(kFrameItemBase + BBO_COLOR_ZONE));
  frame_->OnCommand(kFrameItemBase + BBO_COLOR_ZONE);
  EXPECT_EQ(frame_->FramedType(), -1);
  EXPECT_FALSE(frame_->IsChecked(kFrameItemBase + BBO_COLOR_ZONE));
}

TEST_F(DebugFrameTest, TheViewPaintsAFrameAroundEveryObjectOfTheFramedTypeItShows) {
  // The outlines' starting corners, in window units.
  auto corners = [this](const dc::Rect* area) {
    // Paint returns its drawing calls as text. Each outline begins with one MoveTo, so keeping
    // only those gives one line per frame, x before y.
    std::vector<std::string> out;
    for (const std::string& line : window_.Paint(area))
      if (line.rfind("MoveTo", 0) == 0) out.push_back(line);
    return out;
  };
  EXPECT_TRUE(corners(nullptr).empty());
  frame_->OnCommand(kFrameItemBase + BBO_TEXT_LINE);
  // The two lines of the fixture have their tops at 0 and 30 and both start at the left edge.
  EXPECT_EQ(corners(nullptr), (std::vector<std::string>{"MoveTo 0 0", "MoveTo 0 30"}));
  // Only what the repainted part shows.
  const dc::Rect lower{0, 28, 400, 60};
  // The repainted strip begins at 28. The first line ends at 20 and is left out; the second spans
  // 30 to 50 and is drawn.
  EXPECT_EQ(corners(&lower), (std::vector<std::string>{"MoveTo 0 30"}));
  frame_->OnCommand(kFrameItemBase + BBO_TEXT_REGION);
  EXPECT_EQ(corners(nullptr), (std::vector<std::string>{"MoveTo 0 0"}));
  frame_->OnCommand(kFrameItemBase + BBO_TEXT_REGION);  // off again
  EXPECT_TRUE(corners(nullptr).empty());
  // A new marking ends the framing too.
  frame_->OnCommand(kFrameItemBase + BBO_TEXT_LINE);
  // No frame item is chosen here: marking a source resets the framed type to -1, and the view must
  // be told of it too.
  frame_->OnCommand(kMarkItemBase + 7);
  EXPECT_EQ(view_->FramedType(), -1);
}

TEST_F(DebugFrameTest, MarkingAKnowledgeSourceAgainClearsItAndShiftMarksEveryEntry) {
  frame_->OnCommand(kMarkItemBase + 6);
  EXPECT_EQ(frame_->MarkedKS(), 6);
  EXPECT_EQ(Marks(), 2);  // the region and the second line: their best entries
  frame_->OnCommand(kMarkItemBase + 6);
  EXPECT_EQ(frame_->MarkedKS(), -1);
  EXPECT_FALSE(frame_->IsChecked(kMarkItemBase + 6));
  EXPECT_EQ(Marks(), 0);

  frame_->OnCommand(kMarkItemBase + 6);
  keys_.shift = true;  // again with Shift: marked anew, with every entry of KS 6
  frame_->OnCommand(kMarkItemBase + 6);
  EXPECT_EQ(frame_->MarkedKS(), 6);
  EXPECT_TRUE(frame_->MarkAllEntries());
  // The third mark is the first line, whose KS 6 entry comes second behind KS 7.
  EXPECT_EQ(Marks(), 3);
  keys_.shift = false;
  frame_->OnCommand(kMarkItemBase + 7);
  // Shift is read afresh for each marking, so this one is back to best entries, and only the first
  // line has KS 7 as its best.
  EXPECT_EQ(Marks(), 1);
  EXPECT_FALSE(frame_->IsChecked(kMarkItemBase + 6));
}

TEST_F(DebugFrameTest, TheThreeReportsAreWrittenAndTheViewerGetsThePathAsOneArgument) {
  // The viewer: a script that notes its arguments, one a line.
  const std::string viewer = DebugReportPath("viewer.sh");
  const std::string seen = DebugReportPath("seen.txt");
  // The lambda captures nothing, which lets it convert to the plain function pointer the writer
  // has to be.
  SetMemoryReportWriter([](std::ostream& out, int32_t style) { out << "memory style " << style << "\n"; });
  ASSERT_TRUE(MakeFolders(viewer.substr(0, viewer.rfind('/')), 0700));
  {
    std::ofstream script(viewer);
    // Each argument is appended on a line of its own, so a path broken up on the way would appear
    // as several lines.
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" << seen << "'; done\n";
  }
  // The script is started as a program and therefore needs its execute bit.
  chmod(viewer.c_str(), 0700);
  ASSERT_EQ(WriteIniString("Misc", "Viewer", viewer.c_str()), kStatusOk);
  frame_->OnCommand(kMiscTiming);
  frame_->OnCommand(kMiscMemory);
  frame_->OnCommand(kMiscMemoryLong);
  // The reports are written before OnCommand returns, so the writer can be withdrawn here, and
  // later tests find none registered.
  SetMemoryReportWriter(nullptr);
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_FALSE(read(DebugReportPath("timing.txt")).empty());
  EXPECT_EQ(read(DebugReportPath("memory.txt")), "memory style 0\n");
  EXPECT_EQ(read(DebugReportPath("memlong.txt")), "memory style 1\n");
  // The log is opened for appending, so the last report stands in it after the earlier ones.
  EXPECT_NE(read(DebugReportPath("debug.log")).find("memory style 1"), std::string::npos);
  // The viewer runs detached: wait for its lines.
  std::string lines;
  for (int32_t i = 0; i < 6000 && std::count(lines.begin(), lines.end(), '\n') < 3; ++i) {  // up to a minute
    usleep(10000);
    lines = read(seen);
  }
  // The three viewers run independently and may finish in any order, so each path is searched for
  // rather than the whole text compared. The newline ensures the argument ends where the path
  // does.
  EXPECT_NE(lines.find(DebugReportPath("memlong.txt") + "\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(DebugReportPath("timing.txt") + "\n"), std::string::npos) << lines;
}

TEST_F(DebugFrameTest, ShowAndInfoActOnTheSelectionOnly) {
  // A window that opens takes the next handle, so an unchanged counter proves that none did.
  const kwHandle before = WindowFrameworkGlobals().nextHandle;
  frame_->OnCommand(kShowWord);  // no WORD selected: nothing opens
  EXPECT_EQ(WindowFrameworkGlobals().nextHandle, before);
  // From the page to its region and on to the region's first line.
  kwBBO* line = page_->GetChildren().ItemAt(0)->GetChildren().ItemAt(0);
  auto* word = new kwBBO(BBO_WORD, kwRect(0, 20, 0, 100));
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  // The mark is what makes this word the selection, as FindSelection looks only through the view's
  // marks.
  ASSERT_EQ(view_->MarkBBO(word, false), kStatusOk);
  EXPECT_EQ(frame_->FindSelection(BBO_WORD), word);
  int32_t clicks = 0;
  HeadlessWindows().SetUser([&] {
    ++clicks;
    kwViewMessage m;
    m.event = kwViewEvent::kLeftDown;
    // The newest window has the handle just below the counter; that is the word's window, and this
    // click closes it.
    HeadlessWindows().Post(WindowFrameworkGlobals().nextHandle - 1, m);
  });
  frame_->OnCommand(kShowWord);
  // The callback holds a reference to the local clicks, so it must not outlive this test.
  HeadlessWindows().SetUser(nullptr);
  EXPECT_EQ(clicks, 1);  // opened, and closed by the click
  frame_->OnCommand(kShowCharacter);  // no CHAR selected
  EXPECT_EQ(clicks, 1);
}

TEST_F(DebugFrameTest, MarkingByAStoredFontIdMarksItsWordsOnly) {
  kwBBO* line = page_->GetChildren().ItemAt(0)->GetChildren().ItemAt(0);
  // These have to be KW_WORD objects: MarkByFontId passes over a plain kwBBO, which has no font.
  auto* a = new KW_WORD(BBO_WORD, kwRect(0, 20, 0, 100));
  auto* b = new KW_WORD(BBO_WORD, kwRect(0, 20, 200, 300));
  a->scannedFontID = 2;
  b->scannedFontID = 3;
  ASSERT_TRUE(TheBlackboard().AddChild(a, line));
  ASSERT_TRUE(TheBlackboard().AddChild(b, line));
  // With computed false the stored scannedFontID is compared, so the document's font table plays
  // no part.
  frame_->MarkByFontId(3, false, page_);
  EXPECT_EQ(Marks(), 1);
  EXPECT_EQ(frame_->FindSelection(BBO_WORD), b);
}

TEST_F(DebugFrameTest, MarkAllCharsInThisTemplateMarksTheSelectedCharactersTemplate) {
  kwBBO* line = page_->GetChildren().ItemAt(0)->GetChildren().ItemAt(0);
  auto* word = new KW_WORD(BBO_WORD, kwRect(0, 20, 0, 300));
  ASSERT_TRUE(TheBlackboard().AddChild(word, line));
  // Characters 0 and 2 share template 5; the other two must stay unmarked.
  const int16_t refs[4] = {5, 9, 5, -1};
  KW_CHAR* chars[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    chars[i] = new KW_CHAR(kwRect(0, 20, static_cast<int16_t>(i * 20), static_cast<int16_t>(i * 20 + 10)));
    chars[i]->SetMatchRef(refs[i]);
    ASSERT_TRUE(TheBlackboard().AddChild(chars[i], word));
  }
  frame_->OnCommand(kMiscMarkAllCharsInTemplate);  // nothing selected: nothing marked
  EXPECT_EQ(Marks(), 0);
  ASSERT_EQ(view_->MarkBBO(chars[2], false), kStatusOk);  // the selection, template 5
  // Framing is turned on only so that the marking has something to end, checked below as -1.
  frame_->OnCommand(kFrameItemBase + BBO_WORD);
  frame_->OnCommand(kMiscMarkAllCharsInTemplate);
  // The selection's own mark is cleared and then set again by the walk, so the count is 2 and not
  // 3.
  EXPECT_EQ(Marks(), 2);
  EXPECT_EQ(frame_->MarkedKS(), -2);
  EXPECT_EQ(frame_->FramedType(), -1);
  std::vector<kwBBO*> marked;
  for (kwKeyedNode* n = view_->Marks().GetHead(); n; n = n->GetNext())
    marked.push_back(reinterpret_cast<kwBBO*>(n->GetKey()));
  // Sorted by address on both sides, so the order in which the marks were added does not matter.
  std::sort(marked.begin(), marked.end());
  std::vector<kwBBO*> expected = {chars[0], chars[2]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(marked, expected);
}

TEST_F(DebugFrameTest, ZoomAndFitItemsSetTheViewsScale) {
  frame_->OnCommand(500);
  EXPECT_FLOAT_EQ(view_->xScale, 0.5f);
  frame_->OnCommand(4000);
  EXPECT_FLOAT_EQ(view_->yScale, 4.0f);
  frame_->OnCommand(kDebugFit);  // 1000 x 1000 into 400 x 300
  // The smaller ratio wins so that the whole page fits: 400 / 1000 is 0.4 and 300 / 1000 is 0.3.
  EXPECT_FLOAT_EQ(view_->xScale, 0.3f);
  // Exit comes last, as it destroys the frame's window and leaves its handle at 0.
  frame_->OnCommand(kDebugExit);
  EXPECT_TRUE(frame_->BeingDestroyed());
  EXPECT_EQ(frame_->GetHandle(), 0);
}

}  // namespace
