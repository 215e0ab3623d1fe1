// Modal dialogs by template name: the language library's templates first,
// then the program's, and the job dialogs that only the library holds.
#include "recognizer/app/modaldlg.h"

#include <string>

#include "recognizer/app/appservices.h"
#include "recognizer/app/testview.h"
#include "recognizer/framework/resstring.h"
#include "recognizer/testks/recenv.h"

namespace {

class NamedDlg : public kwModalDlg {
 public:
  NamedDlg(kwWinBase* parent, const char* name) : kwModalDlg(parent), name_(name) {}
  int32_t OnControl(int32_t) override { return 0; }
  const char* GetTemplateName() override { return name_; }

 private:
  const char* name_;
};

class Owner : public kwWinBase {
 public:
  Owner() : kwWinBase(nullptr) { handle_ = 99; }
};

// Keeps the caption of the dialog it last ran.
class CaptionView : public ScriptedDialogView {
 public:
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    caption = spec.caption;
    return ScriptedDialogView::RunDialog(spec, proc);
  }
  std::string caption;
};

class ModalDlgTest : public RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    AppServiceGlobals().mainView = &view_;
  }
  void TearDown() override {
    AppServiceGlobals().mainView = nullptr;
    RecTest::TearDown();
  }
  void LoadLibrary(const std::string& text) {
    home_.Write("test.lng", text);
    ASSERT_EQ(LoadLanguageLibrary(home_.At("test.lng").c_str()), kStatusOk);
  }
  CaptionView view_;
};

TEST_F(ModalDlgTest, TheJobDialogsComeFromTheLanguageLibraryOnly) {
  Owner owner_;  // its texts live in the pools this test's state owns
  EXPECT_EQ(FindDialogTemplate("AbortDlg", false), nullptr);
  EXPECT_EQ(FindDialogTemplate("ProcErrDlg", false), nullptr);
  const DialogSpec* abort = FindDialogTemplate("abortdlg", true);
  ASSERT_NE(abort, nullptr);
  EXPECT_EQ(abort->caption, "Stop Recognition");
  std::vector<int32_t> ids;
  for (const ControlSpec& c : abort->controls) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{3060, 3061, 3062, 3063, 3064, 5000}));
  const DialogSpec* errors = FindDialogTemplate("ProcErrDlg", true);
  ASSERT_NE(errors, nullptr);
  ASSERT_EQ(errors->controls.size(), 4u);
  EXPECT_EQ(errors->controls[1].id, 3080);
  EXPECT_EQ(errors->controls[1].kind, ControlType::kEdit);
  EXPECT_EQ(errors->controls[1].width, 480);
  EXPECT_EQ(errors->controls[1].height, 240);
  EXPECT_EQ(errors->controls[1].text, "");
  EXPECT_EQ(errors->controls[2].kind, ControlType::kDefaultButton);
  // Run as a user would: the dialog ends with the button clicked.
  view_.script = [](MemoryDialog& d) { d.Click(3063); };
  NamedDlg dlg(&owner_, "AbortDlg");
  EXPECT_EQ(dlg.Execute(), 3063);
  EXPECT_EQ(view_.runs, 1);
}

TEST_F(ModalDlgTest, TheLibrarysTemplateOfANameComesBeforeTheProgramsAndABrokenOneIsNotUsed) {
  LoadLibrary(
      "DIALOG\tValueDlg\n"
      "CAPTION\tValeur\n"
      "CONTROL\t5050\tedit\t0\t0\t1\t0\t0\t7\t\n"
      "CONTROL\t1\tdefault\t1\t0\t1\t0\t0\t0\tOK\n"
      "END\n"
      "DIALOG\tShow_BBO_Info\n"
      "CONTROL\t5060\tslider\t0\t0\t1\t0\t0\t0\tx\n"
      "END\n"
      "DIALOG\tAbortDlg\n"
      "CONTROL\t3060\tbutton\t0\t0\t0\t0\t0\t0\tspan 0\n"
      "END\n");
  Owner owner_;
  view_.script = [&](MemoryDialog& d) { d.Click(1); };
  NamedDlg value(&owner_, "ValueDlg");
  EXPECT_EQ(value.Execute(), 1);
  EXPECT_EQ(view_.caption, "Valeur");
  // A kind it does not know: the program's own template serves.
  NamedDlg info(&owner_, "Show_BBO_Info");
  info.Execute();
  EXPECT_EQ(view_.caption, "Show BBO Information");
  // Neither has a usable one: -1 and nothing shown.
  const int32_t runs = view_.runs;
  NamedDlg abort(&owner_, "AbortDlg");
  EXPECT_EQ(abort.Execute(), -1);
  EXPECT_EQ(view_.runs, runs);
  EXPECT_NE(State("kwlog.txt").find("dialog template of the language library not used"), std::string::npos);
}

}  // namespace
