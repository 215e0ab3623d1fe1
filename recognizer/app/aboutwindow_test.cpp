/*
 * Drives the splash window on the headless window system, first through a full show and wait, then
 * after a failed construction. The fixture makes the brushes and marks the application as started
 * before a window is built. The first test reads back the pointer grab, the frame and the drawn
 * calls, then lets a scripted user end the wait.
 */
#include "recognizer/app/aboutwindow.h"

#include <memory>

#include "recognizer/app/headlesswindows.h"
#include "recognizer/testks/recenv.h"

namespace {

class AboutWindowTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
  }
};

TEST_F(AboutWindowTest, AClickClosesItAndItsPictureIsDrawnCentred) {
  kwAboutWindow about(nullptr);
  ASSERT_EQ(about.Create(true), kStatusOk);
  HeadlessWindows().ClearDrawn();
  about.ShowSplash(false);
  ASSERT_TRUE(about.IsShowing());
  EXPECT_EQ(HeadlessWindows().PointerGrab(), about.GetHandle());
  kwRect frame;
  ASSERT_TRUE(WindowSystem().GetSurfaceFrame(about.GetHandle(), &frame));
  EXPECT_EQ(frame.right - frame.left, 200);  // the picture's size
  // On a screen 1024 wide this is 412, which leaves 412 free on the right as well.
  EXPECT_EQ(frame.left, (1024 - 200) / 2);
  bool drawn = false;
  for (const std::string& line : HeadlessWindows().Drawn())
    if (line.find("SetDIBitsToDevice 0 0 200 80") != std::string::npos) drawn = true;
  EXPECT_TRUE(drawn);
  int32_t steps = 0;
  // Nothing else runs on this thread while WaitSplash waits, so the click has to come from this
  // callback, which starts posting it on its third call.
  HeadlessWindows().SetUser([&] {
    if (++steps < 3) return;  // the user waits two steps, then clicks
    kwViewMessage m;
    m.event = kwViewEvent::kLeftDown;
    HeadlessWindows().Post(about.GetHandle(), m);
  });
  about.ShowSplash(true);
  EXPECT_TRUE(about.HasTimer());
  about.WaitSplash();
  HeadlessWindows().SetUser(nullptr);
  EXPECT_TRUE(about.IsDone());
  EXPECT_FALSE(about.HasTimer());
  EXPECT_EQ(HeadlessWindows().PointerGrab(), 0);
}

TEST_F(AboutWindowTest, WithoutItsPictureNothingIsShown) {
  // A window made while a construction failed: the splash is not shown and waiting returns.
  kwAboutWindow about(nullptr);
  // The failure is planted by hand; ShowSplash has to take it up and put the status back to ok.
  ConstructionStatus() = kStatusResourceFailed;
  about.ShowSplash(true);
  EXPECT_FALSE(about.IsShowing());
  EXPECT_EQ(ConstructionStatus(), kStatusOk);
  about.WaitSplash();
  EXPECT_FALSE(about.IsDone());
}

}  // namespace
