// The main window: its first placement without a stored one, the layout
// without bars, and how a close request asks before the program quits.
#include "recognizer/app/mainwindow.h"

#include <string>
#include <vector>

#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/drawing.h"
#include "recognizer/app/testview.h"
#include "recognizer/app/w3util.h"
#include "recognizer/framework/messages.h"
#include "recognizer/testks/recenv.h"

namespace {

// A main window that asks before quitting and writes down what the close ran.
class AskingWindow : public kwMainWindow {
 public:
  AskingWindow() : kwMainWindow("main") {}
  // Makes ConfirmQuit ask; the base class returns false and would quit without a question.
  bool NeedsQuitConfirmation() override { return true; }
  const char* GetQuitText() override { return "the job"; }
  // Both overrides write to one list, so the tests can check the order of the calls as well as
  // whether they ran.
  Status OnQuitConfirmed() override {
    calls.push_back("confirmed");
    return kStatusOk;
  }
  Status OnQuit() override {
    calls.push_back("quit");
    return kStatusOk;
  }
  std::vector<std::string> calls;
};

// Answers every question with one button.
class AnsweringView : public BoxRecordingView {
 public:
  // Records the question through the base class, so the tests can count the boxes, and then
  // returns the chosen answer without showing anything.
  int32_t CaptionedBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxIcon icon,
                       int32_t) override {
    BoxRecordingView::CaptionedBox(caption, text, buttons, icon, answer);
    return answer;
  }
  int32_t answer = kBoxNo;
};

class MainWindowTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
  }
  // Asks the window system for the frame rather than the window object, so the tests see where the
  // surface really is. A failed lookup is reported as a test failure, but the caller still gets a
  // rectangle.
  kwRect Frame(kwWindow& w) {
    kwRect r;
    EXPECT_TRUE(WindowSystem().GetSurfaceFrame(w.GetHandle(), &r));
    return r;
  }
};

TEST_F(MainWindowTest, WithoutAStoredPlacementItStartsCentredAtItsSizeOrItsMinimum) {
  int32_t screenW = 0, screenH = 0;
  WindowSystem().GetScreenSize(&screenW, &screenH);
  struct Row {
    int16_t minWidth, minHeight;
    int32_t width, height;
  };
  // The first row has no minimum and keeps the built-in size. The other two raise one side each:
  // 800 replaces the width of 647 while 400 stays, and 450 replaces the height of 400 while 647
  // stays.
  for (const Row& row : {Row{0, 0, 647, 400}, Row{800, 300, 800, 400}, Row{320, 450, 647, 450}}) {
    kwMainWindow w("main");
    ASSERT_EQ(w.Create(true), kStatusOk);
    // Set after Create, because CreateChildren puts the minimum back to 0.
    w.SetMinSize(row.minWidth, row.minHeight);
    ASSERT_EQ(w.Start(), kStatusOk);
    const kwRect r = Frame(w);
    EXPECT_EQ(r.right - r.left, row.width) << row.minWidth;
    EXPECT_EQ(r.bottom - r.top, row.height) << row.minWidth;
    // Whole-number division drops the half pixel: a screen 1024 wide would put a width of 647 at
    // 188.
    EXPECT_EQ(r.left, (screenW - row.width) / 2) << row.minWidth;
    EXPECT_EQ(r.top, (screenH - row.height) / 2) << row.minWidth;
    w.Destroy();
  }
}

TEST_F(MainWindowTest, WithoutBarsTheWholeClientIsFreeAndHelpDoesNothing) {
  kwMainWindow w("main");
  ASSERT_EQ(w.Create(true), kStatusOk);
  EXPECT_EQ(w.StatusBar(), nullptr);
  EXPECT_EQ(w.ButtonBar(), nullptr);
  // Top 0, bottom 300, left 0, right 500. No bar takes a strip, so the free area must keep the
  // full bottom and right edges.
  w.SetRect(kwRect(0, 300, 0, 500));
  EXPECT_TRUE(w.OnSize());
  EXPECT_EQ(w.FreeArea().bottom, 300);
  EXPECT_EQ(w.FreeArea().right, 500);
  // Without a status bar ShowHelp returns before it makes the message.
  EXPECT_EQ(w.ShowHelp(2801), kStatusOk);
  // Timers other than the busy cursor's are taken and ignored.
  EXPECT_TRUE(w.OnTimer(7));
  w.Destroy();
}

TEST_F(MainWindowTest, TheQuitQuestionDecidesWhatTheCloseRuns) {
  AnsweringView view;
  SetMainWindowHandle(&view);
  struct Row {
    int32_t answer;
    bool allowed;
    std::vector<std::string> calls;
  };
  // No quits straight away, and Yes runs the confirmed step before the quit step. Cancel returns
  // before OnQuit, so its list stays empty.
  for (const Row& row : {Row{kBoxNo, true, {"quit"}}, Row{kBoxYes, true, {"confirmed", "quit"}},
                         Row{kDialogCancel, false, {}}}) {
    AskingWindow w;
    ASSERT_EQ(w.Create(true), kStatusOk);
    view.answer = row.answer;
    // The rows share one view, so boxes left from the row before would spoil the count of one.
    view.boxes.clear();
    // Starts as the opposite of what is expected, so the check fails if OnQueryShutdown never
    // writes it.
    bool allow = !row.allowed;
    w.OnQueryShutdown(&allow);
    EXPECT_EQ(allow, row.allowed) << row.answer;
    EXPECT_EQ(w.calls, row.calls) << row.answer;
    ASSERT_EQ(view.boxes.size(), 1u) << row.answer;
    // The placement was saved whatever the answer.
    int16_t flag = 0;
    EXPECT_EQ(ReadIniInt("Misc", "posFlag", &flag), kStatusOk) << row.answer;
    w.Destroy();
  }
  // The view is local to the test, so it is unregistered before it goes out of scope.
  SetMainWindowHandle(nullptr);
}

TEST_F(MainWindowTest, AWindowThatNeedsNoQuestionQuitsWithoutAsking) {
  BoxRecordingView view;
  SetMainWindowHandle(&view);
  kwMainWindow w("main");
  ASSERT_EQ(w.Create(true), kStatusOk);
  // 0 differs from kBoxNo, so the check shows that ConfirmQuit wrote the answer even though no box
  // appeared.
  int32_t answer = 0;
  EXPECT_EQ(w.ConfirmQuit(&answer), kStatusOk);
  EXPECT_EQ(answer, kBoxNo);
  EXPECT_TRUE(view.boxes.empty());
  w.Destroy();
  SetMainWindowHandle(nullptr);
}

}  // namespace
