// The callbacks as the host calls them: start-up, the information answers
// and the set-up dialog.
#include "linkmodule/callbacks.h"

#include <gtest/gtest.h>

#include "linkmodule/linkfixture.h"
#include "platform/memorydialog.h"

namespace linktest {
namespace {

// A view with a window whose dialog a script works as a user would.
class ScriptedView : public HeadlessView {
 public:
  bool HasWindow() const override { return true; }
  // Only the text is kept, and the answer passed in is given back, so no box holds up a test.
  int32_t CaptionedBox(const std::string&, const std::string& text, BoxButtons, BoxIcon, int32_t answer) override {
    boxes.push_back(text);
    return answer;
  }
  // The dialog stays in the member after the run, so a test can look at its controls. Since the
  // script does all its work at once, a dialog it leaves open gives -1 instead of waiting.
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    dialog = std::make_unique<MemoryDialog>(spec, proc);
    dialog->Start();
    if (script) script(*dialog);
    return dialog->Ended() ? dialog->Result() : -1;
  }
  std::function<void(MemoryDialog&)> script;
  std::unique_ptr<MemoryDialog> dialog;
  std::vector<std::string> boxes;
};

using CallbackTest = LinkTest;

TEST_F(CallbackTest, StartUpAsksTheHostInOrder) {
  BindAndStart();
  std::vector<std::string> calls;
  // The gate and registration calls come from binding, not from the start-up under test.
  for (const std::string& c : paxhost::Calls())
    if (c != "Gate" && c.rfind("Register", 0) != 0) calls.push_back(c);
  // DC gets the handle the host returned for 40: 16448 is 0x4040. Changing the order of the calls
  // in LinkInitCallback changes this list.
  EXPECT_EQ((std::vector<std::string>{"3C 8192", "50 11", "AC", "C4 12", "40", "DC 16448 1"}), calls);
  ASSERT_NE(nullptr, paxhost::ModuleRecord());
  EXPECT_EQ(0x4040, paxhost::ModuleRecord()[pax::kRecHandle]);
  EXPECT_EQ(1, paxhost::ModuleRecord()[pax::kRecDisplayIcon]);
  paxhost::CallTerm();
  // TearDown would otherwise run the termination again.
  started = false;
  // Termination releases the handle before the record that holds it.
  EXPECT_EQ((std::vector<std::string>{"90", "44 16448", "CC"}),
            std::vector<std::string>(paxhost::Calls().end() - 3, paxhost::Calls().end()));
}

TEST_F(CallbackTest, StartUpFailures) {
  // No product: neither the server nor the viewer.
  Setting("Viewer", dir.At("no-viewer"));
  // Binding does not look for products, so it succeeds; the start is what fails.
  ASSERT_EQ(0, Bind());
  EXPECT_EQ(2, Start());
  EXPECT_EQ(1u, paxhost::CallsOf("90").size());  // the termination ran
  // A host that gives no handle for the record.
  Setting("Viewer", "true");  // found on PATH
  // Drops the calls of the first start, so the counts below belong to the second.
  paxhost::Calls().clear();
  paxhost::Options().handle40 = 0;
  EXPECT_EQ(2, Start());
  // The record was already given when the handle failed, so it goes back once, with no handle to
  // release and no DC call.
  EXPECT_EQ(1u, paxhost::CallsOf("CC").size());
  EXPECT_TRUE(paxhost::CallsOf("44").empty());
  EXPECT_TRUE(paxhost::CallsOf("DC").empty());
}

TEST_F(CallbackTest, InformationAnswers) {
  // Has to come before the start, which copies DisplayIcon into the record; 0 there gives 351.
  Setting("DisplayIcon", "0");
  BindAndStart();
  struct Case {
    int32_t type;
    pax::Slot number;    // the answer stored, or
    const char* text;    // the text it points to
  };
  const Case cases[] = {
      {256, 131, nullptr}, {8, 129, nullptr}, {16, 130, nullptr}, {2048, 134, nullptr}, {4096, 133, nullptr},
      {2, 0, "Sending to Tessaly Qourinth Quillet"}, {4, 0, "Tessaly Quorinth Quillet - 32"},
      {1, -7, nullptr}, {512, -7, nullptr},  // nothing stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // None of the expected answers is -7 where something is stored, so finding it again shows that
    // nothing was.
    pax::Slot answer = -7;
    EXPECT_EQ(351, paxhost::CallInfo(c.type, &answer));
    if (c.text)
      EXPECT_STREQ(c.text, reinterpret_cast<const char*>(answer));
    else
      EXPECT_EQ(c.number, answer);
  }
  // The answer follows the record itself, so writing there changes it at once to 383 without a new
  // start.
  paxhost::ModuleRecord()[pax::kRecDisplayIcon] = 1;
  pax::Slot answer = 0;
  EXPECT_EQ(383, paxhost::CallInfo(256, &answer));
  EXPECT_EQ(131, answer);
}

TEST_F(CallbackTest, MissingFolderKeepsTheDialogOpen) {
  BindAndStart();
  ScriptedView view;
  view.script = [&](MemoryDialog& d) {
    d.Type(1003, dir.At("no/such/folder"));
    d.Click(1);
  };
  EXPECT_EQ(-1, paxhost::RunSetup(view));
  EXPECT_FALSE(view.dialog->Ended());
  EXPECT_EQ(1003, view.dialog->Focused());
  EXPECT_EQ(std::vector<std::string>{"Directory does not exist."}, view.boxes);
  // The folder is tested before the first write: the format is still absent and the path is the
  // fixture's.
  EXPECT_EQ("<absent>", ReadSetting("Output_Format"));
  EXPECT_EQ(dir.At("out"), ReadSetting("Output_Path"));
}

TEST_F(CallbackTest, WithoutTheServerOnlyTheImageChoiceIsOpen) {
  BindAndStart();
  ScriptedView view;
  paxhost::RunSetup(view);
  MemoryDialog& d = *view.dialog;
  for (int32_t id : {1001, 1002, 1007, 1008, 1009}) EXPECT_FALSE(d.Enabled(id)) << id;
  for (int32_t id : {1000, 1003, 1004}) EXPECT_TRUE(d.Enabled(id)) << id;
  EXPECT_TRUE(d.Checked(1000));
  EXPECT_EQ("PDF Image Only", d.Text(1000));
  EXPECT_EQ(dir.At("out"), d.Text(1003));
  EXPECT_TRUE(d.Checked(1004));
  EXPECT_TRUE(d.Checked(1007));  // Rotation_Mode's default in the dialog

  // Without Output_Path the temporary folder is shown.
  RemoveSetting("Output_Path");
  ScriptedView again;
  paxhost::RunSetup(again);
  // The fixture points TMPDIR at this folder.
  EXPECT_EQ(dir.At("tmp"), again.dialog->Text(1003));
}

TEST_F(CallbackTest, OkWritesTheSettings) {
  // Written before the start, since presence is looked up once, there, and the dialog uses the
  // stored result.
  WriteServiceFile("/bin/sh -c true");
  Setting("Output_Format", "2");
  BindAndStart();
  struct Case {
    int32_t radio;
    bool icon, rotation, imageOnly;
    const char *format, *iconText, *rotationText, *imageOnlyText;
  };
  const Case cases[] = {
      {1000, true, true, false, "0", "1", "1", "0"},
      {1001, false, true, true, "1", "0", "1", "1"},
      {1002, true, false, false, "2", "1", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio);
    ScriptedView view;
    view.script = [&](MemoryDialog& d) {
      // The server is there: the format read selects its radio.
      EXPECT_TRUE(d.Enabled(1001));
      d.Click(c.radio);
      // A click toggles, so a box is clicked only when it differs from what the case wants. What
      // it shows at first depends on the case before, whose settings the dialog reads.
      if (d.Checked(1004) != c.icon) d.Click(1004);
      if (d.Checked(1007) != c.rotation) d.Click(1007);
      if (d.Checked(1009) != c.imageOnly) d.Click(1009);
      d.Type(1003, dir.At("tmp"));
      d.Click(1);
    };
    EXPECT_EQ(kDialogOk, paxhost::RunSetup(view));
    EXPECT_EQ(c.format, ReadSetting("Output_Format"));
    EXPECT_EQ(c.iconText, ReadSetting("DisplayIcon"));
    EXPECT_EQ(c.rotationText, ReadSetting("Rotation_Mode"));
    EXPECT_EQ(c.imageOnlyText, ReadSetting("ImageOnly_Mode"));
    EXPECT_EQ(dir.At("tmp"), ReadSetting("Output_Path"));
    EXPECT_EQ(c.icon ? 1 : 0, paxhost::ModuleRecord()[pax::kRecDisplayIcon]);
  }
  // The last format written selects its radio next time.
  ScriptedView view;
  paxhost::RunSetup(view);
  // The last case wrote format 2, which selects 1000 + 2.
  EXPECT_TRUE(view.dialog->Checked(1002));
  EXPECT_FALSE(view.dialog->Checked(1000));
}

TEST_F(CallbackTest, ServerWithoutViewerLabelsTheImageChoice) {
  WriteServiceFile("/bin/sh");
  Setting("Viewer", dir.At("no-viewer"));
  BindAndStart();
  ScriptedView view;
  view.script = [](MemoryDialog& d) { d.Click(2); };
  EXPECT_EQ(kDialogCancel, paxhost::RunSetup(view));
  // Checked though ImageOnly_Mode is absent and reads as 0: without a viewer the dialog forces it.
  EXPECT_TRUE(view.dialog->Checked(1009));
  EXPECT_EQ("PDF Image Only (Scrivand)", view.dialog->Text(1000));
  EXPECT_EQ("<absent>", ReadSetting("ImageOnly_Mode"));  // Cancel writes nothing
}

TEST_F(CallbackTest, ServerPresenceNeedsTheProgramOfItsServiceFile) {
  struct Case {
    std::string exec;
    bool present;
  };
  const Case cases[] = {
      {"/bin/sh --automation", true},
      {"\"/bin/sh\" --automation", true},
      {dir.At("nowhere/scrivserve") + " --automation", false},
      {"sh --automation", false},  // the bus runs only full paths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    WriteServiceFile(c.exec);
    // No binding is needed: the check reads the service file from disk at each call.
    EXPECT_EQ(c.present, quillet::IsScrivanServerInstalled());
  }
  RemoveServiceFile();
  EXPECT_FALSE(quillet::IsScrivanServerInstalled());
}

}  // namespace
}  // namespace linktest
