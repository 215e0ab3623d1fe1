// The Add Font Name dialog of the Font Embedding page: one name and the list it goes to.
#pragma once
#include <string>

#include "platform/dialog.h"

constexpr int32_t kFontNameEdit = 990;
constexpr int32_t kFontNameAlways = 991;
constexpr int32_t kFontNameNever = 992;

DialogSpec FontNameDialogSpec();

// What typing leaves of a name: no control or space characters, nothing
// from code 127 up, none of "[]{}()%<>", and a "/" only in front.
std::string FilterFontNameTyping(const std::string& text);

// Ends with kDialogOk ("Add") or kDialogCancel ("Done").
class AddFontNameDlgProc : public DialogProc {
 public:
  // `last` is shown in the edit; the list chosen last is chosen again.
  explicit AddFontNameDlgProc(const std::string& last) : name_(last) {}
  void OnInit(DialogControls& c) override;
  void OnEvent(DialogControls& c, int32_t id, ControlEvent event) override;
  // After "Add": the name with its leading "/" (at most 40 characters after it).
  const std::string& Name() const { return name_; }
  bool ToNever() const { return toNever_; }
  bool Added() const { return added_; }

 private:
  std::string name_;
  bool toNever_ = false;
  bool added_ = false;
  bool quiet_ = false;
};

// The list "Add" chose last: true for the Never list (the Always list until then).
bool& FontNameChoseNever();
