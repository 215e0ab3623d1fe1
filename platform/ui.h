// The shell's view: what the program shows a person. The headless view
// writes information to stderr and answers every question with its default;
// the window view (platform/gtk) shows the main window and real dialogs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

enum class BoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class BoxIcon { kInformation, kWarning, kQuestion };
// Answers of a message box besides kDialogOk and kDialogCancel.
constexpr int32_t kBoxYes = 6;
constexpr int32_t kBoxNo = 7;

// A menu entry: text with "&" before the mnemonic and "\t" before the key
// ("&Open...\tCtrl+O"); an empty text is a separator.
struct MenuItem {
  int32_t id = 0;
  std::string text;
  bool enabled = true;  // a grey item cannot be chosen
};
struct MenuSpec {
  std::string title;
  std::vector<MenuItem> items;
};
// The item at the position, separators counted; false when there is none.
bool EnableMenuItemAt(MenuSpec& menu, size_t position, bool enabled);
// Every item of the id; false when none has it.
bool EnableMenuItemById(MenuSpec& menu, int32_t id, bool enabled);

// The status panel as the window shows it.
struct PanelState {
  std::string status;
  std::string size;
  std::string source;
  std::string pageText;
  std::string percentText;
  double progress = 0;  // 0..1
  bool cancelEnabled = false;
  std::string pauseText;
  std::vector<std::string> list;  // the message list's rows
};

// What the window reports to the program.
class ShellCommands {
 public:
  virtual ~ShellCommands() = default;
  // Menu commands and the panel's buttons, by id.
  virtual void OnCommand(int32_t id) = 0;
  // Dropped files (native paths) with the keys held at the drop.
  virtual void OnDrop(const std::vector<std::string>& paths, bool shift, bool ctrl) = 0;
  // The window's close button.
  virtual void OnCloseRequest() = 0;
  // The desktop session is about to end: true lets it end; a refusal may say why.
  virtual bool OnSessionEndQuery(std::string* reason) { return true; }
  // The desktop session ends: the program saves what it must and ends.
  virtual void OnSessionEnd() {}
};

class ShellView {
 public:
  virtual ~ShellView() = default;
  // An information box.
  virtual void ShowInfo(const std::string& text) = 0;
  // A Yes/No or OK/Cancel question; the answer.
  virtual bool Ask(const std::string& text, bool defaultAnswer) = 0;
  // A line of the message list (without its line feed).
  virtual void ListLine(const std::string& line) {}
  // The status line.
  virtual void Status(const std::string& text) {}

  // True for a view with a window; the calls below do something only there.
  virtual bool HasWindow() const { return false; }
  // A message box (caption "Vapriller"); without a window, the default answer.
  virtual int32_t MessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon, int32_t defaultAnswer) {
    return defaultAnswer;
  }
  // A message box with the program's own caption; a view that has one caption
  // for every box shows the text under it.
  virtual int32_t CaptionedBox(const std::string& caption, const std::string& text, BoxButtons buttons, BoxIcon icon,
                               int32_t defaultAnswer) {
    return MessageBox(text, buttons, icon, defaultAnswer);
  }
  // A modal dialog; without a window kDialogCancel and the procedure never runs.
  virtual int32_t RunDialog(const DialogSpec& spec, DialogProc& proc) { return kDialogCancel; }
  // The splash: a dialog shown without waiting while the program starts, up
  // until CloseSplash; the procedure outlives it.
  virtual void ShowSplash(const DialogSpec& spec, DialogProc& proc) {}
  virtual void CloseSplash() {}
  // File choosers starting in `folder`; false when cancelled or without a window.
  virtual bool ChooseOpenFile(const std::string& folder, std::string* path) { return false; }
  virtual bool ChooseSaveFile(const std::string& folder, const std::string& name, std::string* path) { return false; }
  virtual bool ChooseFolder(const std::string& folder, std::string* path) { return false; }
  // The whole panel as it is now.
  virtual void ShowPanel(const PanelState& panel) {}
  // The busy cursor during jobs.
  virtual void SetBusy(bool busy) {}
  // Whether Shift and Ctrl are held now; without a window neither is.
  virtual void HeldKeys(bool* shift, bool* ctrl) const {
    *shift = false;
    *ctrl = false;
  }
  // Brings the main window to the front.
  virtual void Present() {}
  // Closes the main window.
  virtual void CloseWindow() {}
};

class HeadlessView : public ShellView {
 public:
  // With `showList`, the message list's lines go to stderr as they come.
  explicit HeadlessView(bool showList = false) : showList_(showList) {}
  void ShowInfo(const std::string& text) override;
  bool Ask(const std::string& text, bool defaultAnswer) override { return defaultAnswer; }
  void ListLine(const std::string& line) override;

 private:
  bool showList_;
};
