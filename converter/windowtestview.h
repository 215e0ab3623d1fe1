// Test helper: a window view that records what it was asked and answers from scripts.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "converter/shell.h"
#include "platform/memorydialog.h"
#include "platform/ui.h"

// Stands in for the real window so that shell code can run without a toolkit. Calls that show
// something append to the record vectors, which a test reads afterwards. Questions are answered
// from values the test sets beforehand: choosers take from a queue, message boxes return one fixed
// answer, and dialogs run in memory under a script.
struct WindowView : ShellView {
  struct Chooser {
    std::string kind, folder, name;
    bool dialogFlag = false;
    int32_t activity = 0;
  };
  std::vector<std::string> infos;
  std::vector<std::string> boxes;
  std::vector<Chooser> choosers;
  std::deque<std::string> answers;  // chooser answers; "" cancels
  int32_t boxAnswer = kBoxNo;
  bool shiftHeld = false, ctrlHeld = false;
  int32_t presents = 0;
  std::vector<PanelState> panels;
  std::vector<bool> busy;
  // One script per dialog in order; once they are used up `script` runs every dialog.
  std::deque<std::function<void(MemoryDialog&)>> scripts;
  std::function<void(MemoryDialog&)> script;
  std::string dialogCaption;
  std::vector<std::string> captions;

  bool HasWindow() const override { return true; }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  // Takes the default offered and leaves no record, unlike MessageBox.
  bool Ask(const std::string&, bool d) override { return d; }
  int32_t MessageBox(const std::string& text, BoxButtons, BoxIcon, int32_t) override {
    boxes.push_back(text);
    return boxAnswer;
  }
  bool Answer(const std::string& kind, const std::string& folder, const std::string& name, std::string* path) {
    // The shell's dialog flag and activity are captured during the call, so a test can check what
    // the shell had set while the chooser was open.
    choosers.push_back({kind, folder, name, Shell().fileDialogOpen, Shell().activity});
    // An empty queue cancels and leaves *path alone. With answers {"", "/a"}, the first chooser
    // cancels and the second returns /a.
    if (answers.empty()) return false;
    *path = answers.front();
    answers.pop_front();
    return !path->empty();
  }
  bool ChooseOpenFile(const std::string& folder, std::string* path) override {
    return Answer("open", folder, "", path);
  }
  bool ChooseSaveFile(const std::string& folder, const std::string& name, std::string* path) override {
    return Answer("save", folder, name, path);
  }
  bool ChooseFolder(const std::string& folder, std::string* path) override {
    return Answer("folder", folder, "", path);
  }
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    dialogCaption = spec.caption;
    captions.push_back(spec.caption);
    MemoryDialog d(spec, proc);
    d.Start();
    // The script is copied and taken off the queue before it runs, so a dialog opened from inside
    // it gets the next one.
    std::function<void(MemoryDialog&)> run = script;
    if (!scripts.empty()) {
      run = scripts.front();
      scripts.pop_front();
    }
    if (run) run(d);
    // A dialog that its script leaves open, or that has no script, counts as cancelled.
    return d.Ended() ? d.Result() : kDialogCancel;
  }
  void ShowPanel(const PanelState& panel) override { panels.push_back(panel); }
  void SetBusy(bool on) override { busy.push_back(on); }
  void Present() override { ++presents; }
  void HeldKeys(bool* shift, bool* ctrl) const override {
    *shift = shiftHeld;
    *ctrl = ctrlHeld;
  }
};

