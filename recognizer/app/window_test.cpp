/*
 * Runs the window framework on the headless window system and checks which virtual handlers a view
 * event ends in. A test makes a ProbeWindow, sends events through its surface to the dispatcher
 * and compares the strings the handlers left in calls, in order. Events that no handler takes show
 * up in the defaultCalls counter instead. The fixture sets up the system brushes and a clock that
 * moves only when a test moves it. Rectangles are written as top, bottom, left, right.
 */
#include "recognizer/app/window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/eventloop.h"
#include "platform/settings.h"
#include "recognizer/app/headlesswindows.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/app/w3util.h"
#include "recognizer/testks/recenv.h"

namespace {
namespace QUOR_UNITY_ID {

uint64_t g_now = 0;
uint64_t FakeTick() { return g_now; }

// A window that writes down every handler the dispatcher calls.
class ProbeWindow : public kwWindow {
 public:
  explicit ProbeWindow(kwWinBase* parent = nullptr, int32_t id = 0) : kwWindow(parent, "probe", id) {}
  bool OnSize() override { return Note("size"); }
  bool OnChar(int32_t c, kwModifiers) override { return Note("char " + std::to_string(c)); }
  bool OnButtonDown(kwModifiers, int32_t b, const kwPoint&) override { return Note("down " + std::to_string(b)); }
  bool OnButtonDownAgain(kwModifiers, int32_t b, const kwPoint&) override {
    return Note("again " + std::to_string(b));
  }
  bool OnDoubleClick(kwModifiers, int32_t b, const kwPoint&) override { return Note("double " + std::to_string(b)); }
  bool OnScroll(int32_t dx, int32_t dy) override { return Note("scroll " + std::to_string(dx) + " " + std::to_string(dy)); }
  bool OnScrollTo(int32_t h, int32_t v, bool t) override {
    return Note("to " + std::to_string(h) + " " + std::to_string(v) + (t ? " track" : ""));
  }
  bool Paint(const kwRect& r) override {
    return Note("paint " + std::to_string(r.top) + " " + std::to_string(r.bottom) + " " + std::to_string(r.left) + " " +
                std::to_string(r.right));
  }
  bool OnClose() override { return Note("close"); }
  // Answers true so that the handlers can return it directly and so report their event as handled.
  bool Note(const std::string& what) {
    calls.push_back(what);
    return true;
  }
  std::vector<std::string> calls;
};

class WindowTest : public RecTest {
 protected:
  // The brushes must exist before a window paints its background. The clock is put back to 100000
  // because g_now is a global that keeps the value an earlier test left.
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    g_now = 100000;
    EventLoopSetTick(FakeTick);
  }
  void TearDown() override {
    EventLoopSetTick(nullptr);
    RecTest::TearDown();
  }
  kwHeadlessWindows& Windows() { return HeadlessWindows(); }
  // Goes through the surface instead of calling kwWindowProc directly, and returns the answer that
  // comes back.
  int32_t Send(kwWindow& w, kwViewEvent e, int32_t value = 0) {
    kwViewMessage m;
    m.event = e;
    m.value = value;
    return Windows().Send(w.GetHandle(), m);
  }
  int32_t SendScroll(kwWindow& w, bool vertical, kwScrollCode code, int32_t position = 0) {
    kwViewMessage m;
    m.event = vertical ? kwViewEvent::kVScroll : kwViewEvent::kHScroll;
    m.scroll = code;
    m.position = position;
    return Windows().Send(w.GetHandle(), m);
  }
  // The frame must be set before Create, which makes the surface from it. On failure ASSERT_EQ
  // leaves only this helper, not the test that called it.
  void Make(ProbeWindow& w, const kwRect& frame) {
    w.SetRect(frame);
    ASSERT_EQ(w.Create(true), kStatusOk);
  }
};

TEST_F(WindowTest, EventsWithoutAWindowGoToTheDefaultHandler) {
  kwViewMessage m;
  m.event = kwViewEvent::kChar;
  const int32_t before = WindowFrameworkGlobals().defaultCalls;
  EXPECT_EQ(kwWindowProc(12345, m), 0);
  EXPECT_EQ(WindowFrameworkGlobals().defaultCalls, before + 1);

  // The size event a surface sends while it is being made reaches no handler.
  SetApplicationStarted(true);
  // The program counts as started here, so the size call is missing only because the window is
  // still being made. That event is the second default call.
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  EXPECT_TRUE(w.calls.empty());
  EXPECT_EQ(WindowFrameworkGlobals().defaultCalls, before + 2);
}

TEST_F(WindowTest, NoSizeBeforeTheProgramHasStarted) {
  ProbeWindow w;
  Make(w, kwRect(10, 50, 20, 80));
  ASSERT_TRUE(w.MoveTo(kwRect(10, 60, 20, 100), false));
  EXPECT_TRUE(w.calls.empty());
  EXPECT_TRUE(w.Rect().SameEdges(kwRect(10, 50, 20, 80)));  // the requested frame stays

  SetApplicationStarted(true);
  ASSERT_TRUE(w.MoveTo(kwRect(10, 70, 20, 100), false));
  EXPECT_EQ(w.calls, std::vector<std::string>({"size"}));
  EXPECT_TRUE(w.Rect().SameEdges(kwRect(0, 60, 0, 80)));  // now the client area
}

TEST_F(WindowTest, APressSoonAfterADoubleClickIsAPressAgain) {
  SetDoubleClickTime(400);
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  Send(w, kwViewEvent::kLeftDown);
  Send(w, kwViewEvent::kLeftDouble);
  // The limit is inclusive: 400 ms after the double click a left press is still a press again,
  // while at 401 ms it is a plain press.
  g_now += 400;
  Send(w, kwViewEvent::kLeftDown);
  Send(w, kwViewEvent::kRightDown);  // the right button knows no double clicks
  g_now += 1;
  Send(w, kwViewEvent::kLeftDown);
  EXPECT_EQ(w.calls, std::vector<std::string>({"down 0", "double 0", "again 0", "down 1", "down 0"}));
}

TEST_F(WindowTest, ADisabledWindowBeepsAndTakesNoCharacters) {
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  Send(w, kwViewEvent::kChar, 'a');
  w.SetEnabled(false);
  Send(w, kwViewEvent::kChar, 'b');
  Send(w, kwViewEvent::kLeftDown);
  Send(w, kwViewEvent::kRightDown);
  Send(w, kwViewEvent::kLeftUp);
  EXPECT_EQ(w.calls, std::vector<std::string>({"char 97"}));
  EXPECT_EQ(Windows().Beeps(), 2);
}

TEST_F(WindowTest, PageStepsScrollOneLessAndStayInRange) {
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  // A page of 10 scrolls by 9. From 0 the first page down gives 9; the second would give 18, is
  // held at the maximum of 12 and reports only the 3 actually moved.
  w.SetPageSteps(10, 10);
  WindowSystem().SetScrollRange(w.GetHandle(), true, 0, 12);
  struct Row {
    kwScrollCode code;
    int32_t expectedPosition;
    const char* call;  // none: not handled
  } rows[] = {
      {kwScrollCode::kPageDown, 9, "scroll 0 9"}, {kwScrollCode::kPageDown, 12, "scroll 0 3"},
      {kwScrollCode::kLineDown, 12, nullptr},     {kwScrollCode::kPageUp, 3, "scroll 0 -9"},
      {kwScrollCode::kPageUp, 0, "scroll 0 -3"},  {kwScrollCode::kLineUp, 0, nullptr},
  };
  // The order of the rows matters, since each starts from the position the one before it left. A
  // request that moves nothing goes to the default handler.
  for (const Row& r : rows) {
    w.calls.clear();
    const int32_t defaults = WindowFrameworkGlobals().defaultCalls;
    SendScroll(w, true, r.code);
    EXPECT_EQ(WindowSystem().GetScrollPos(w.GetHandle(), true), r.expectedPosition);
    if (r.call) {
      EXPECT_EQ(w.calls, std::vector<std::string>({r.call}));
    } else {
      EXPECT_TRUE(w.calls.empty());
      EXPECT_EQ(WindowFrameworkGlobals().defaultCalls, defaults + 1);
    }
  }
  w.calls.clear();
  // OnScrollTo takes absolute positions and gets -1 for the direction that does not move, here the
  // vertical one.
  SendScroll(w, false, kwScrollCode::kThumbTrack, 7);
  EXPECT_EQ(w.calls, std::vector<std::string>({"to 7 -1 track"}));
  EXPECT_EQ(WindowSystem().GetScrollPos(w.GetHandle(), false), 7);
}

TEST_F(WindowTest, RestoringThePlacementNeedsAllTenKeys) {
  ProbeWindow w;
  Make(w, kwRect(10, 110, 20, 220));
  ASSERT_EQ(w.SavePlacement(), kStatusOk);
  {
    SettingsFile file(IniFilePath());
    file.Refresh();
    // posFlag is changed to show that the stored flags are not used, posY1 to show that the stored
    // rectangle is: it is the bottom edge, so 110 becomes 300.
    file.Set("Misc", "posFlag", "7");
    file.Set("Misc", "posY1", "300");
    ASSERT_TRUE(file.Save());
  }
  ASSERT_EQ(w.RestorePlacement(), kStatusOk);
  kwPlacement p;
  ASSERT_TRUE(WindowSystem().GetPlacement(w.GetHandle(), &p));
  EXPECT_EQ(p.flags, kPlacementSetMinPosition);  // not what was stored
  EXPECT_TRUE(p.normal.SameEdges(kwRect(10, 300, 20, 220)));
  {
    SettingsFile file(IniFilePath());
    file.Refresh();
    // posY0 is present and different, but with posY1 gone it must not be applied either: the
    // restore takes all the keys or changes nothing.
    file.Set("Misc", "posY0", "50");
    file.Remove("Misc", "posY1");
    ASSERT_TRUE(file.Save());
  }
  EXPECT_EQ(w.RestorePlacement(), kStatusProfileFailed);
  ASSERT_TRUE(WindowSystem().GetPlacement(w.GetHandle(), &p));
  EXPECT_TRUE(p.normal.SameEdges(kwRect(10, 300, 20, 220)));  // unchanged
}

TEST_F(WindowTest, PlacingAChildByItsMinimumSize) {
  ProbeWindow parent;
  Make(parent, kwRect(0, 100, 0, 100));
  ProbeWindow child(&parent);
  Make(child, kwRect(0, 1, 0, 1));
  // Width 50 and height 30. The first container is only 20 high, and centring refuses that when
  // the child must fit.
  child.SetMinSize(50, 30);
  kwRect placed;
  EXPECT_FALSE(PlaceChildWindow(&child, kwRect(0, 20, 0, 100), &placed, 1, 1, true));  // too low
  ASSERT_TRUE(PlaceChildWindow(&child, kwRect(0, 20, 0, 40), &placed, 3, 3, true));    // stretch never refuses
  EXPECT_TRUE(placed.SameEdges(kwRect(0, 20, 0, 40)));
  // Far horizontally puts the width of 50 at the right end, 50 to 100. Vertically the container is
  // 60 high, which leaves 30 spare, half of it above, so the child runs from 10 + 15 = 25 to 55.
  ASSERT_TRUE(PlaceChildWindow(&child, kwRect(10, 70, 0, 100), &placed, 2, 1, true));
  EXPECT_TRUE(placed.SameEdges(kwRect(25, 55, 50, 100)));
  kwRect frame;
  ASSERT_TRUE(WindowSystem().GetSurfaceFrame(child.GetHandle(), &frame));
  EXPECT_TRUE(frame.SameEdges(placed));
  ProbeWindow unmade;
  EXPECT_TRUE(PlaceChildWindow(&unmade, kwRect(0, 1, 0, 1), &placed, 0, 0, true));
}

TEST_F(WindowTest, AHandleIsNeverFoundAfterDestroy) {
  ProbeWindow a;
  Make(a, kwRect(0, 10, 0, 10));
  const kwHandle first = a.GetHandle();
  EXPECT_EQ(FindWindowByHandle(first), &a);
  // Destroy ends the registry entry but not the object, whose handle becomes 0.
  a.Destroy();
  EXPECT_EQ(a.GetHandle(), 0);
  EXPECT_EQ(FindWindowByHandle(first), nullptr);
  ProbeWindow b;
  Make(b, kwRect(0, 10, 0, 10));
  EXPECT_NE(b.GetHandle(), first);
  EXPECT_EQ(FindWindowByHandle(first), nullptr);
  Send(a, kwViewEvent::kChar, 'x');  // handle 0: no window
  EXPECT_TRUE(a.calls.empty());
}

TEST_F(WindowTest, PaintsComeWhenTheQueueIsEmpty) {
  SetApplicationStarted(true);
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  kwRect part(5, 10, 5, 20);
  // Only collects the rectangle. The character is posted later but comes out first, because Pump
  // delivers queued events before it paints.
  w.Invalidate(false, &part);
  kwViewMessage key;
  key.event = kwViewEvent::kChar;
  key.value = 'q';
  Windows().Post(w.GetHandle(), key);
  EXPECT_TRUE(w.calls.empty());
  // Makes the first entry below belong to this Pump. FillRect lists left, top, right, bottom, so
  // the rectangle 5 10 5 20 reads 5 5 20 10 there.
  Windows().ClearDrawn();
  Windows().Pump();
  EXPECT_EQ(w.calls, std::vector<std::string>({"char 113", "paint 5 10 5 20"}));
  // The background brush is filled first, then the window paints.
  ASSERT_FALSE(Windows().Drawn().empty());
  EXPECT_NE(Windows().Drawn()[0].find("FillRect 5 5 20 10"), std::string::npos) << Windows().Drawn()[0];
  w.calls.clear();
  Windows().Pump();
  EXPECT_TRUE(w.calls.empty());  // nothing left to paint
}

// A window whose paint runs a modal loop that asks for a paint at once.
class ModalInPaint : public ProbeWindow {
 public:
  bool Paint(const kwRect& r) override {
    ++depth;
    if (depth > deepest) deepest = depth;
    // If the framework entered Paint again from here, depth would reach 2 and deepest would keep
    // it.
    Invalidate(true);  // the loop's own paint request
    --depth;
    return ProbeWindow::Paint(r);
  }
  int32_t depth = 0, deepest = 0;
};

TEST_F(WindowTest, APaintIsNeverEnteredAgainFromInside) {
  ModalInPaint w;
  w.SetRect(kwRect(0, 40, 0, 60));
  ASSERT_EQ(w.Create(true), kStatusOk);
  w.Invalidate(true);
  EXPECT_EQ(w.deepest, 1);
  // The request made inside waits for the next paint.
  EXPECT_TRUE(HeadlessWindows().Find(w.GetHandle())->invalid);
  // Each paint asks for another one. Two recorded paints therefore mean one from Invalidate and
  // one from this Pump, which does not go on until nothing is invalid.
  HeadlessWindows().Pump();
  EXPECT_EQ(w.deepest, 1);
  EXPECT_EQ(std::count_if(w.calls.begin(), w.calls.end(), [](const std::string& c) { return c.rfind("paint", 0) == 0; }),
            2);
}

TEST_F(WindowTest, ACloseRequestReachesOnCloseOnlyWhenEnabled) {
  ProbeWindow w;
  Make(w, kwRect(0, 40, 0, 60));
  w.SetCloseEnabled(false);
  EXPECT_EQ(Send(w, kwViewEvent::kClose), 0);
  EXPECT_TRUE(w.calls.empty());
  w.SetCloseEnabled(true);
  Send(w, kwViewEvent::kClose);
  EXPECT_EQ(w.calls, std::vector<std::string>({"close"}));
  w.calls.clear();
  // OnQueryShutdown is not overridden, so its default calls OnClose and ignores the answer; allow
  // is left as it was and the result is 1.
  EXPECT_EQ(Send(w, kwViewEvent::kQueryShutdown), 1);  // asked, then allowed
  EXPECT_EQ(w.calls, std::vector<std::string>({"close"}));
}

}  // namespace QUOR_UNITY_ID
}  // namespace
