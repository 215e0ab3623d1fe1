/*
 * Checks where the status bar's pane lands and how message text, temporary help text and the
 * default message replace one another. The fixture creates and shows a bar 24 high and 300 wide
 * before each test; the tests then drive it through StatusBarMessageCallback or directly and read
 * back the pane's text.
 */
#include "recognizer/app/statusbar.h"

#include <memory>

#include "recognizer/app/headlesswindows.h"
#include "recognizer/testks/recenv.h"

namespace {

class StatusBarTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
    bar_ = std::make_unique<kwStatusBar>(nullptr, 0);
    ASSERT_EQ(bar_->Create(true), kStatusOk);
    ASSERT_TRUE(bar_->MoveTo(kwRect(0, 24, 0, 300), false));
    bar_->ShowWindow();
    ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  }
  void TearDown() override {
    // The bar goes first, while the environment that RecTest set up still stands.
    bar_.reset();
    RecTest::TearDown();
  }
  const char* Shown() const { return bar_->Pane()->Text().GetText(); }
  std::unique_ptr<kwStatusBar> bar_;
};

TEST_F(StatusBarTest, ThePaneSitsInsideTheBarBelowItsSeparator) {
  EXPECT_EQ(GetCurrentStatusBar(), bar_.get());
  kwRect frame;
  ASSERT_TRUE(WindowSystem().GetSurfaceFrame(bar_->Pane()->GetHandle(), &frame));
  EXPECT_TRUE(frame.SameEdges(kwRect(4, 22, 2, 298)));
  // kwRect takes top, bottom, left, right. The pane is 18 high and 296 wide, so its text rect, in
  // the pane's own coordinates, is inset by 2 above and below and by 4 at each side.
  EXPECT_TRUE(bar_->Pane()->TextRect().SameEdges(kwRect(2, 16, 4, 292)));
}

TEST_F(StatusBarTest, ATemporaryTextGivesWayToTheSavedOne) {
  MakeMessageSev1 opening(2615, "a.tif");
  StatusBarMessageCallback(&opening);
  EXPECT_STREQ(Shown(), "Opening a.tif...");
  EXPECT_EQ(bar_->Kind(), 1);
  MakeMessageSev0 help(2617);
  EXPECT_EQ(bar_->ShowTemporaryText(help), kStatusOk);
  EXPECT_STREQ(Shown(), "Loading page...");
  EXPECT_EQ(bar_->Pane()->Colour(), 1);
  bar_->RestoreText();
  EXPECT_STREQ(Shown(), "Opening a.tif...");

  // A message comes while a temporary text shows: the saved text first, then the new one.
  bar_->ShowTemporaryText(help);
  MakeMessageSev4 failed(9011);
  ASSERT_EQ(TakeConstructionStatus(), kStatusOk);
  StatusBarMessageCallback(&failed);
  EXPECT_STREQ(Shown(), "Out of memory.");
  EXPECT_FALSE(bar_->ShowsTemporaryText());
  EXPECT_EQ(bar_->ShowTemporaryText(help), kStatusBadArgument);  // not over a failure
  EXPECT_STREQ(Shown(), "Out of memory.");

  bar_->ResetText();  // the default message: no text
  EXPECT_STREQ(Shown(), "");
  EXPECT_EQ(bar_->Kind(), 1);
}

}  // namespace
