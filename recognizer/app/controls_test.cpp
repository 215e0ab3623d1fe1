/*
 * Exercises the buttons, pictures and button bar against headless windows, with no real display.
 * Mouse messages go through a control's window handle, so a test covers the whole path from press
 * and pointer grab to the click that the parent notes down. The remaining tests read frame
 * indexes, sizes and rectangles straight from the controls. Those sizes rest on the "throb" and
 * "stop" pictures that the test environment supplies, while "nothing" names a picture it does not
 * have.
 */
#include "recognizer/app/controls.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "recognizer/app/headlesswindows.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/testks/recenv.h"

namespace {

// Takes the place of the owning window and keeps each click as text: the id, the button number,
// and " ctrl" when Control was held, as in "77 0 ctrl".
class Parent : public kwWindow {
 public:
  Parent() : kwWindow(nullptr, "parent", 0) {}
  bool OnChildClick(int32_t id, int32_t button, kwModifiers m) override {
    clicks.push_back(std::to_string(id) + " " + std::to_string(button) + (m.control ? " ctrl" : ""));
    return true;
  }
  bool OnCommand(int32_t id) override {
    commands.push_back(id);
    return true;
  }
  // Only even ids count as enabled, so id 4 is and id 5 is not.
  bool IsCommandEnabled(int32_t id) override { return id % 2 == 0; }
  std::vector<std::string> clicks;
  std::vector<int32_t> commands;
};

// A button with no picture of its own: kwButton leaves painting to others.
class PlainButton : public kwButton {
 public:
  PlainButton(kwWinBase* parent, int32_t id) : kwButton(parent, "plain", id) {}
};

class ControlsTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    ASSERT_EQ(CreateSystemBrushes(), kStatusOk);
    SetApplicationStarted(true);
    parentObject_ = std::make_unique<Parent>();
    parentObject_->SetRect(kwRect(0, 200, 0, 300));
    ASSERT_EQ(parentObject_->Create(true), kStatusOk);
  }
  void TearDown() override {
    parentObject_.reset();
    RecTest::TearDown();
  }
  // The point is in the control's own client area and is given y first, like kwPoint.
  void Mouse(kwWindow& w, kwViewEvent e, int16_t y, int16_t x, bool control = false) {
    kwViewMessage m;
    m.event = e;
    m.point = kwPoint(y, x);
    m.modifiers.control = control ? 1 : 0;
    HeadlessWindows().Send(w.GetHandle(), m);
  }
  // Made after the recognizer's state is reset, gone before the next reset.
  std::unique_ptr<Parent> parentObject_;
};

TEST_F(ControlsTest, AClickCountsOnlyWhenTheButtonGoesUpInside) {
  Parent& parent_ = *parentObject_;
  PlainButton b(&parent_, 77);
  ASSERT_EQ(b.Create(true), kStatusOk);
  ASSERT_TRUE(b.MoveTo(kwRect(10, 30, 10, 60), false));  // client area 20 x 50
  Mouse(b, kwViewEvent::kLeftDown, 5, 5);
  EXPECT_TRUE(b.IsPressed());
  EXPECT_EQ(HeadlessWindows().PointerGrab(), b.GetHandle());
  // x 80 lies past the width of 50, so the button shows released while it still holds the grab;
  // letting go there frees the pointer and reports nothing.
  Mouse(b, kwViewEvent::kMouseMove, 5, 80);
  EXPECT_FALSE(b.IsPressed());
  Mouse(b, kwViewEvent::kLeftUp, 5, 80);
  EXPECT_TRUE(parent_.clicks.empty());
  EXPECT_EQ(HeadlessWindows().PointerGrab(), 0);

  Mouse(b, kwViewEvent::kLeftDown, 5, 5);
  Mouse(b, kwViewEvent::kMouseMove, 25, 5);  // out below
  // The right and bottom edges are exclusive: in a 20 x 50 area y 19, x 49 is the last point
  // inside, while y 25 was outside.
  Mouse(b, kwViewEvent::kMouseMove, 19, 49);  // back in at the far corner
  EXPECT_TRUE(b.IsPressed());
  Mouse(b, kwViewEvent::kLeftUp, 19, 49, true);
  EXPECT_EQ(parent_.clicks, std::vector<std::string>({"77 0 ctrl"}));

  // The right button follows the same path and reaches the parent as button 1.
  Mouse(b, kwViewEvent::kRightDown, 1, 1);
  EXPECT_TRUE(b.IsPressed());
  EXPECT_EQ(HeadlessWindows().PointerGrab(), b.GetHandle());
  Mouse(b, kwViewEvent::kRightUp, 1, 1);
  EXPECT_FALSE(b.IsPressed());
  EXPECT_EQ(parent_.clicks.back(), "77 1");
}

TEST_F(ControlsTest, TheThrobberCyclesItsFramesAndOneFrameStays) {
  Parent& parent_ = *parentObject_;
  kwAnimatedBmp throb(&parent_, "throb");
  ASSERT_EQ(throb.Create(true), kStatusOk);
  ASSERT_EQ(throb.FrameCount(), 4);
  int16_t w = 0, h = 0;
  throb.GetMinSize(&w, &h);
  EXPECT_EQ(w, 29);
  EXPECT_EQ(h, 11);
  std::vector<int32_t> seen;
  // Five steps over four frames show the wrap: the first step leaves frame 0 for 1, and the fourth
  // comes back to 0.
  for (int32_t i = 0; i < 5; ++i) {
    throb.NextFrame();
    seen.push_back(throb.CurrentIndex());
  }
  EXPECT_EQ(seen, std::vector<int32_t>({1, 2, 3, 0, 1}));
  throb.Stop();
  EXPECT_EQ(throb.CurrentIndex(), 0);

  kwAnimatedBmp stop(&parent_, "stop");
  ASSERT_EQ(stop.FrameCount(), 1);
  for (int32_t i = 0; i < 3; ++i) {
    stop.NextFrame();
    EXPECT_EQ(stop.CurrentIndex(), 0);
  }
  EXPECT_FALSE(stop.SetImage(1));  // a single frame: disabled looks the same

  kwAnimatedBmp none(&parent_, "nothing");
  EXPECT_EQ(none.FrameCount(), 0);
  // The index is an int16_t, so 40000 steps would pass its limit of 32767 if it merely counted up.
  for (int32_t i = 0; i < 40000; ++i) none.NextFrame();  // never steps off the frame list
  EXPECT_EQ(none.CurrentIndex(), -1);
}

TEST_F(ControlsTest, ATallPictureButtonGetsTheWideBevel) {
  Parent& parent_ = *parentObject_;
  struct Row {
    int16_t height;
    int16_t bevel;
  } rows[] = {{34, 1}, {35, 2}};
  // Width, then height, for each row. With the margin at 2, the bevel's step from 1 to 2 takes the
  // inset of both sides from 2 * (1 + 2) = 6 to 2 * (2 + 2) = 8, hence the difference of 2 below.
  int16_t sizes[2][2] = {};
  for (int32_t i = 0; i < 2; ++i) {
    kwTGButton b(&parent_, "stop", 923, 5131, 1);
    b.SetRect(kwRect(0, rows[i].height, 0, 80));
    ASSERT_EQ(b.Create(true), kStatusOk);
    ASSERT_EQ(b.ComputeSize(), kStatusOk);
    EXPECT_EQ(b.GetBevel(), rows[i].bevel);
    b.GetMinSize(&sizes[i][0], &sizes[i][1]);
    int16_t pw = 0, ph = 0;
    b.GetPicture()->GetMinSize(&pw, &ph);
    EXPECT_EQ(pw, 20);
    EXPECT_GT(sizes[i][0], 2 * (rows[i].bevel + 2) + pw);  // the label's width beside the picture
  }
  // Each side grows by twice the bevel and the margin.
  EXPECT_EQ(sizes[1][0] - sizes[0][0], 2);
  EXPECT_EQ(sizes[1][1] - sizes[0][1], 2);
}

TEST_F(ControlsTest, TheLabelLeavesRoomForThePicture) {
  Parent& parent_ = *parentObject_;
  kwTGButton b(&parent_, "stop", 923, 5131, 1);
  b.SetRect(kwRect(0, 30, 0, 120));
  ASSERT_EQ(b.Create(true), kStatusOk);
  ASSERT_TRUE(b.OnSize());
  // Inner area inset by bevel 1 + margin 2; the picture at its left, centred.
  EXPECT_TRUE(b.PictureRect().SameEdges(kwRect(9, 20, 3, 23)));
  // The label starts at 23, where the 20 wide picture ends, and stops 3 short of the right edge,
  // at 117. The picture's 11 rows sit in the 24 between 3 and 27, so its top is 3 + 6 = 9.
  EXPECT_TRUE(b.LabelRect().SameEdges(kwRect(3, 27, 23, 117)));
}

TEST_F(ControlsTest, APushButtonWithoutItsPicturesHasNoSize) {
  Parent& parent_ = *parentObject_;
  kwPushButton missing(&parent_, "nothing", 5, true);
  EXPECT_EQ(missing.GetStatus(), kStatusMissing);  // the last picture missing
  // Starting at 1 shows that GetMinSize really writes the zeros.
  int16_t w = 1, h = 1;
  missing.GetMinSize(&w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(ControlsTest, AButtonBarWithoutItsNumbersFails) {
  Parent& parent_ = *parentObject_;
  kwButtonBar bar(&parent_, "CB");
  // The failure to read the bar's numbers comes out as the result of Create itself.
  EXPECT_EQ(bar.Create(true), kStatusResourceFailed);
}

}  // namespace
