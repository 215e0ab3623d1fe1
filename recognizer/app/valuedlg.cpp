/*
 * Asks the user for a whole number within a range. OnInitDialog shows the starting value and the
 * range in the prompt; OnControl accepts OK only when GetValue finds a valid number, while Cancel
 * leaves result_ as it was.
 */
#include "recognizer/app/valuedlg.h"

#include <cstdio>
#include <cstring>
#include <string>

constexpr int32_t kPromptId = 5051, kEditId = 5050;

void FillRangePrompt(const char* prompt, int32_t first, int32_t second, char* out, size_t size) {
  if (size == 0) return;
  std::string text;
  const int32_t numbers[2] = {first, second};
  int32_t used = 0;
  for (const char* p = prompt ? prompt : ""; *p; ++p) {
    // The first two %ld take the bounds and %% gives one percent sign: "%ld to %ld%%" with 5 and
    // 90 becomes "5 to 90%". A third %ld is copied as it stands.
    if (p[0] == '%' && p[1] == 'l' && p[2] == 'd' && used < 2) {
      text += std::to_string(numbers[used++]);
      p += 2;
    } else if (p[0] == '%' && p[1] == '%') {
      text += '%';
      ++p;
    } else {
      text += *p;
    }
  }
  std::snprintf(out, size, "%s", text.c_str());
}

ValueDlg::ValueDlg(kwWinBase* parent, int32_t initial, int32_t minimum, int32_t maximum)
    : kwModalDlg(parent), value_(initial), result_(initial), minimum_(minimum), maximum_(maximum) {}

bool ValueDlg::OnInitDialog() {
  // The template is read from the prompt item before the filled text replaces it there.
  if (!format_[0]) std::snprintf(format_, sizeof format_, "%s", GetItemText(kPromptId, 255).c_str());
  SetItemText(kEditId, std::to_string(value_).c_str());
  char prompt[512];
  FillRangePrompt(format_, minimum_, maximum_, prompt, sizeof prompt);
  SetItemText(kPromptId, prompt);
  EnableItem(kEditId, true);
  return true;
}

bool ValueDlg::GetValue(int32_t* out) {
  const std::string text = GetItemText(kEditId, 7);
  // An empty edit holds no number.
  if (text.empty()) return false;
  int32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // Kept even when the range check then fails; out is written only for a number in range.
  value_ = number;
  if (number < minimum_ || number > maximum_) return false;
  *out = number;
  return true;
}

int32_t ValueDlg::OnControl(int32_t id) {
  if (id == kDialogOk) return GetValue(&result_) ? 0 : 1;
  if (id == kDialogCancel) return 0;
  return 1;
}
