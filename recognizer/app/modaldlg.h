// Modal dialogs of the server: a template by name (the language library's
// first, then the program's own) run by the program's view, its control
// events turned into the dialog's virtual operations. Cancel always ends
// the dialog with 2; another control ends it with its id unless OnControl
// answers 1.
#pragma once
#include <cstdint>
#include <string>

#include "platform/dialog.h"
#include "recognizer/app/window.h"

// The template of a name in the language library (none: the program's own
// templates) or in the program; none when it has no such template.
const DialogSpec* FindDialogTemplate(const char* name, bool languageLibrary);

class kwModalDlg : public kwWinBase, private DialogProc {
 public:
  explicit kwModalDlg(kwWinBase* parent);
  ~kwModalDlg() override;
  kwModalDlg(const kwModalDlg&) = delete;
  kwModalDlg& operator=(const kwModalDlg&) = delete;

  // Runs the dialog; its result, 9021 without an owner window, -1 when
  // neither the language library nor the program has the template.
  virtual int32_t Execute();
  virtual bool OnInitDialog() { return true; }
  // A combo box's or list's choice changed.
  virtual bool OnNotify(int32_t id) { return true; }
  // 1 keeps the dialog open.
  virtual int32_t OnControl(int32_t id) = 0;
  virtual bool OnEditChange(int32_t id) { return true; }
  virtual const char* GetTemplateName() = 0;
  virtual void EndDialog(int32_t result);

  void SetItemFocus(int32_t id);
  void EnableItem(int32_t id, bool enabled);
  void ShowItem(int32_t id, bool shown);
  void SetItemText(int32_t id, const char* text);
  // The control's text, at most `chars` characters.
  std::string GetItemText(int32_t id, size_t chars) const;
  bool IsRunning() const { return controls_ != nullptr; }

 protected:
  // The running dialog's controls; none when it does not run.
  DialogControls* Controls() const { return controls_; }

 private:
  void OnInit(DialogControls& controls) override;
  void OnEvent(DialogControls& controls, int32_t id, ControlEvent event) override;
  DialogControls* controls_ = nullptr;
  const DialogSpec* spec_ = nullptr;
};
