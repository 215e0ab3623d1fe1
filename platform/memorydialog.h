// A dialog without a window: control states in memory, driven by calls
// that stand for what a user does. Tests run dialog procedures with it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"

class MemoryDialog : public DialogControls {
 public:
  MemoryDialog(const DialogSpec& spec, DialogProc& proc);
  // Makes the controls (and the first page's) and runs OnInit.
  void Start();
  bool Ended() const { return ended_; }
  int32_t Result() const { return result_; }

  // A user's actions; a disabled or absent control takes none.
  // Clicking toggles a check, checks a radio (and clears its set).
  bool Click(int32_t id);
  // Replaces an edit's text (cut to maxChars), reports kChanged.
  bool Type(int32_t id, const std::string& text);
  // Reports kFocusLost for an edit.
  bool Leave(int32_t id);
  bool ChooseItem(int32_t id, int32_t index);
  bool SelectRows(int32_t id, const std::vector<int32_t>& rows);
  bool DoubleClick(int32_t id, int32_t row);
  // Chooses a tab as a user does.
  bool SwitchPage(int32_t page);
  // Escape / the close button.
  void Close();
  bool Exists(int32_t id) const { return controls_.count(id) != 0; }
  ControlType Kind(int32_t id) const;

  void SetText(int32_t id, const std::string& text) override;
  std::string Text(int32_t id) const override;
  void SetChecked(int32_t id, bool checked) override;
  bool Checked(int32_t id) const override;
  void Enable(int32_t id, bool enabled) override;
  bool Enabled(int32_t id) const override;
  void ShowItem(int32_t id, bool shown) override;
  bool ItemShown(int32_t id) const override;
  void SetItems(int32_t id, const std::vector<std::string>& items) override;
  std::vector<std::string> Items(int32_t id) const override;
  void Choose(int32_t id, int32_t index) override;
  int32_t Chosen(int32_t id) const override;
  void SetSelection(int32_t id, const std::vector<int32_t>& rows) override;
  std::vector<int32_t> Selection(int32_t id) const override;
  void Focus(int32_t id) override { focus_ = id; }
  int32_t Page() const override { return page_; }
  void ShowPage(int32_t page) override;
  void SetBusy(bool busy) override { busy_ = busy; }
  void End(int32_t result) override;
  int32_t Focused() const { return focus_; }
  bool Busy() const { return busy_; }

 private:
  struct State {
    ControlSpec spec;
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool shown = true;
    std::vector<std::string> items;
    std::vector<int32_t> selection;
    int32_t chosen = -1;
    int32_t radioSet = 0;
  };
  void MakeControls(const std::vector<ControlSpec>& controls);
  void DropPage();
  State* Live(int32_t id);
  const State* Find(int32_t id) const;

  DialogSpec spec_;
  DialogProc& proc_;
  std::map<int32_t, State> controls_;
  int32_t page_ = -1;
  int32_t focus_ = 0;
  int32_t nextRadioSet_ = 1;
  bool busy_ = false;
  bool ended_ = false;
  int32_t result_ = 0;
};
