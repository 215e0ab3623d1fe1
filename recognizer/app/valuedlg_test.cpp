/*
 * These tests run the modal dialogs without a display. The fixture makes ScriptedView the main
 * window and creates a real owner window for the dialogs. A test stores a script and calls
 * Execute, which reaches RunDialog; there the script types and clicks on a MemoryDialog as a user
 * would. The result travels back through Execute, while the captions the view recorded show
 * whether a dialog was opened at all.
 */
#include "recognizer/app/valuedlg.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/memorydialog.h"
#include "platform/ui.h"
#include "recognizer/app/appservices.h"
#include "recognizer/app/appstatus.h"
#include "recognizer/testks/recenv.h"

namespace {

// A view whose dialogs a script answers as a user would.
class ScriptedView : public HeadlessView {
 public:
  bool HasWindow() const override { return true; }
  // The dialog is started before the script runs, so the script sees the texts OnInitDialog has
  // set. A script that leaves the dialog open, or no script at all, counts as Cancel.
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    captions.push_back(spec.caption);
    MemoryDialog dialog(spec, proc);
    dialog.Start();
    if (script) script(dialog);
    return dialog.Ended() ? dialog.Result() : kDialogCancel;
  }
  std::function<void(MemoryDialog&)> script;
  std::vector<std::string> captions;
};

// A dialog that never lets a control close it.
class Stubborn : public kwModalDlg {
 public:
  explicit Stubborn(kwWinBase* parent) : kwModalDlg(parent) {}
  int32_t OnControl(int32_t) override {
    ++asked;
    return 1;
  }
  const char* GetTemplateName() override { return "VALUEDLG"; }
  int32_t asked = 0;
};

class Missing : public kwModalDlg {
 public:
  explicit Missing(kwWinBase* parent) : kwModalDlg(parent) {}
  int32_t OnControl(int32_t) override { return 0; }
  const char* GetTemplateName() override { return "NoSuchDialog"; }
};

class ValueDlgTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    SetMainWindowHandle(&view_);
    ownerObject_.reset(new kwWindow(nullptr, "owner", 0));
    ownerObject_->SetRect(kwRect(0, 100, 0, 100));
    ASSERT_EQ(ownerObject_->Create(true), kStatusOk);
  }
  // The view is taken out of use before the owner window goes; view_ itself lives until the
  // fixture does.
  void TearDown() override {
    SetMainWindowHandle(nullptr);
    ownerObject_.reset();
    RecTest::TearDown();
  }
  ScriptedView view_;
  std::unique_ptr<kwWindow> ownerObject_;
};

TEST_F(ValueDlgTest, RefusesSignsLettersAndOutOfRangeAndStaysOpen) {
  ValueDlg dlg(ownerObject_.get(), 5, 0, 10);
  std::vector<bool> endedAfter;
  std::string prompt, initial;
  view_.script = [&](MemoryDialog& d) {
    prompt = d.Text(5051);
    initial = d.Text(5050);
    // The range is 0 to 10, so "11" fails by one and "" has no digits. Each refused OK leaves the
    // same dialog open for the next text, hence four times false.
    for (const char* typed : {"-5", "12a", "11", ""}) {
      d.Type(5050, typed);
      d.Click(kDialogOk);
      endedAfter.push_back(d.Ended());
    }
    d.Type(5050, "7");
    d.Click(kDialogOk);
  };
  EXPECT_EQ(dlg.Execute(), kDialogOk);
  EXPECT_EQ(prompt, "Enter a number from 0 to 10:");
  EXPECT_EQ(initial, "5");
  EXPECT_EQ(endedAfter, std::vector<bool>({false, false, false, false}));
  EXPECT_EQ(dlg.GetResult(), 7);
  // The template is only the program's: it still opened.
  EXPECT_EQ(FindDialogTemplate("VALUEDLG", true), nullptr);
  EXPECT_EQ(view_.captions, std::vector<std::string>({"Get Integer Value"}));
}

TEST_F(ValueDlgTest, CancelEndsWithTwoWhateverOnControlSays) {
  Stubborn dlg(ownerObject_.get());
  view_.script = [](MemoryDialog& d) {
    d.Click(kDialogOk);  // kept open
    d.Click(kDialogCancel);
  };
  EXPECT_EQ(dlg.Execute(), kDialogCancel);
  EXPECT_EQ(dlg.asked, 1);  // Cancel never asked OnControl
  view_.script = [](MemoryDialog& d) { d.Close(); };  // Escape is Cancel too
  EXPECT_EQ(dlg.Execute(), kDialogCancel);
}

// Both calls fail before the view is asked to run a dialog, which the empty caption list proves.
TEST_F(ValueDlgTest, WithoutOwnerOrTemplateNothingRuns) {
  ValueDlg orphan(nullptr, 1, 0, 2);
  EXPECT_EQ(orphan.Execute(), kStatusNoDrawingContext);
  Missing missing(ownerObject_.get());
  EXPECT_EQ(missing.Execute(), -1);
  EXPECT_TRUE(view_.captions.empty());
}

TEST_F(ValueDlgTest, ThePromptIsNeverTakenAsAFormat) {
  char out[64];
  // The prompt has three "%ld" for two numbers: -3 and 12 fill the first two, the third stays as
  // text, and "%%" becomes a single "%".
  FillRangePrompt("%s %n from %ld to %ld, %ld %%", -3, 12, out, sizeof out);
  EXPECT_STREQ(out, "%s %n from -3 to 12, %ld %");
}

}  // namespace
