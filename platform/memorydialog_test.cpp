// The in-memory dialog: what a user's actions reach the procedure as.
#include "platform/memorydialog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the in-memory dialog with a procedure that writes down what it is told. Recorder logs
// events and page changes and ends the dialog on OK or Cancel, while Spec describes two pages with
// radios, a multi-list and edits. The tests act as a user and then compare the control states and
// the page log.
struct Recorder : DialogProc {
  std::vector<std::pair<int32_t, ControlEvent>> events;
  std::vector<std::string> pages;
  // Control 30 is on the first page, so this works only because Start makes that page before
  // OnInit.
  void OnInit(DialogControls& c) override { c.SetItems(30, {"a", "b", "c"}); }
  void OnEvent(DialogControls& c, int32_t id, ControlEvent e) override {
    events.push_back({id, e});
    if (id == kDialogOk || id == kDialogCancel) c.End(id);
  }
  void OnPageShown(DialogControls& c, int32_t page) override { pages.push_back("show " + std::to_string(page)); }
  void OnPageLeaving(DialogControls& c, int32_t page) override {
    // Reading edit 100 here shows that a page's controls are still alive while it is being left.
    // The second page has no such control, so its entry ends with a space and no text.
    pages.push_back("leave " + std::to_string(page) + " " + c.Text(100));
  }
};

// The label with id 0 splits the radios into 20 and 21 on one side and 22 on the other. Edit 100
// ends with its length limit of 4.
DialogSpec Spec() {
  DialogSpec s;
  s.caption = "Test";
  s.controls = {{kDialogOk, ControlType::kDefaultButton, "OK"},
                {kDialogCancel, ControlType::kButton, "Cancel"}};
  DialogPage one{"One", {{10, ControlType::kCheck, "Box"},
                         {20, ControlType::kRadio, "A"},
                         {21, ControlType::kRadio, "B"},
                         {0, ControlType::kLabel, "between"},
                         {22, ControlType::kRadio, "C"},
                         {30, ControlType::kMultiList},
                         {100, ControlType::kEdit, "x", 0, 0, 1, 4}}};
  DialogPage two{"Two", {{200, ControlType::kEdit, "two"}}};
  s.pages = {one, two};
  return s;
}

TEST(MemoryDialog, ControlsActAsAUserSeesThem) {
  Recorder r;
  MemoryDialog d(Spec(), r);
  d.Start();
  EXPECT_EQ(d.Page(), 0);
  EXPECT_TRUE(d.Click(10));
  EXPECT_TRUE(d.Checked(10));
  d.Click(10);
  EXPECT_FALSE(d.Checked(10));
  // Radios next to each other form one set; a control between starts a new one.
  d.Click(20);
  d.Click(22);
  // Clicking 21 clears 20 in its own set but leaves 22 checked.
  d.Click(21);
  EXPECT_FALSE(d.Checked(20));
  EXPECT_TRUE(d.Checked(21));
  EXPECT_TRUE(d.Checked(22));
  // Edits keep at most their length; disabled controls take nothing.
  d.Type(100, "123456");
  EXPECT_EQ(d.Text(100), "1234");
  d.Enable(10, false);
  EXPECT_FALSE(d.Click(10));
  // The multi-list has three items, so row 7 is dropped, and the repeated 2 is kept once.
  d.SelectRows(30, {2, 0, 2, 7});
  EXPECT_EQ(d.Selection(30), (std::vector<int32_t>{0, 2}));
}

TEST(MemoryDialog, PagesLiveOnlyWhileShownAndCloseIsCancel) {
  Recorder r;
  MemoryDialog d(Spec(), r);
  d.Start();
  d.Type(100, "ab");
  EXPECT_TRUE(d.SwitchPage(1));
  EXPECT_FALSE(d.Exists(100));
  EXPECT_TRUE(d.Exists(200));
  // Page 1 is already shown, so nothing happens and the page log gains no entry.
  EXPECT_FALSE(d.SwitchPage(1));
  d.SwitchPage(0);
  EXPECT_EQ(d.Text(100), "x");  // made again from its description
  EXPECT_EQ(r.pages, (std::vector<std::string>{"show 0", "leave 0 ab", "show 1", "leave 1 ", "show 0"}));
  d.Close();
  EXPECT_TRUE(d.Ended());
  EXPECT_EQ(d.Result(), kDialogCancel);
  // Once the dialog has ended, no control takes a click.
  EXPECT_FALSE(d.Click(kDialogOk));
}

}  // namespace
