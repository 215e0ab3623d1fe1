// The Add Font Name dialog.
#include "converter/fontnamedialog.h"

#include <cstring>

#include "converter/joboptions.h"

// Lays out the dialog and handles its events. Each change of the edit is filtered and written back
// only if something was dropped, and "Add" filters once more before it stores the name and the
// list. The chosen list outlives the dialog in FontNameChoseNever, from which OnInit sets the
// radio button.
DialogSpec FontNameDialogSpec() {
  DialogSpec s;
  s.caption = "Quorinth Vapriller - Add Font Name";
  s.controls = {
      {0, ControlType::kLabel, "Add the font", 0, 0},
      {kFontNameEdit, ControlType::kEdit, "", 0, 1, 2, kFontNameMax + 1, 240},
      {0, ControlType::kLabel, "to the", 1, 0},
      {kFontNameAlways, ControlType::kRadio, "Always Embed list.", 1, 1},
      {kFontNameNever, ControlType::kRadio, "Never Embed list.", 2, 1},
      {kDialogOk, ControlType::kDefaultButton, "Add", 0, 3},
      {kDialogCancel, ControlType::kButton, "Done", 1, 3},
  };
  return s;
}

bool& FontNameChoseNever() {
  static bool never = false;
  return never;
}

std::string FilterFontNameTyping(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Code 0 is caught by the first test; strchr would otherwise match it against the string's own
    // terminator.
    if (c <= 32 || c >= 127 || std::strchr("[]{}()%<>", c)) continue;
    // Looks at what was kept, not at the position typed: " /a" gives "/a", and "a/b" gives "ab".
    if (c == '/' && !out.empty()) continue;
    out.push_back(ch);
  }
  return out;
}

void AddFontNameDlgProc::OnInit(DialogControls& c) {
  quiet_ = true;
  c.SetText(kFontNameEdit, name_);
  quiet_ = false;
  c.SetChecked(FontNameChoseNever() ? kFontNameNever : kFontNameAlways, true);
  c.Focus(kFontNameEdit);
}

void AddFontNameDlgProc::OnEvent(DialogControls& c, int32_t id, ControlEvent event) {
  if (quiet_) return;
  if (id == kFontNameEdit && event == ControlEvent::kChanged) {
    std::string t = c.Text(kFontNameEdit);
    std::string kept = FilterFontNameTyping(t);
    if (kept != t) {
      // Keeps a change event raised by SetText itself from entering the filter again.
      quiet_ = true;
      c.SetText(kFontNameEdit, kept);
      quiet_ = false;
    }
    return;
  }
  if (event != ControlEvent::kClicked) return;
  if (id == kDialogOk) {
    std::string n = FilterFontNameTyping(c.Text(kFontNameEdit));
    // Dropping a typed slash before adding one makes "Foo" and "/Foo" the same name, and the
    // length limit then counts only the characters after it.
    if (!n.empty() && n[0] == '/') n.erase(0, 1);
    if (n.size() > static_cast<size_t>(kFontNameMax)) n.resize(kFontNameMax);
    name_ = "/" + n;
    toNever_ = c.Checked(kFontNameNever);
    FontNameChoseNever() = toNever_;
    added_ = true;
    c.End(kDialogOk);
  } else if (id == kDialogCancel) {
    c.End(kDialogCancel);
  }
}
