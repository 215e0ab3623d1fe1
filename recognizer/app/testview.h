// Test helper: a view with a window that keeps the text of every message box and its busy changes.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/memorydialog.h"
#include "platform/ui.h"

class BoxRecordingView : public ShellView {
 public:
  void ShowInfo(const std::string& text) override { boxes.push_back(text); }
  bool Ask(const std::string&, bool answer) override { return answer; }
  bool HasWindow() const override { return true; }
  int32_t CaptionedBox(const std::string&, const std::string& text, BoxButtons, BoxIcon, int32_t answer) override {
    boxes.push_back(text);
    return answer;
  }
  void SetBusy(bool busy) override { busyChanges.push_back(busy); }
  std::vector<std::string> boxes;
  std::vector<bool> busyChanges;
};

// Test helper: a view whose dialogs a script answers as a user would; a
// dialog the script leaves open ends as Cancel.
class ScriptedDialogView : public HeadlessView {
 public:
  bool HasWindow() const override { return true; }
  int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) override {
    ++runs;
    MemoryDialog dialog(spec, proc);
    dialog.Start();
    if (script) script(dialog);
    return dialog.Ended() ? dialog.Result() : kDialogCancel;
  }
  std::function<void(MemoryDialog&)> script;
  int32_t runs = 0;
};
