// The dialog that asks for a whole number within a range.
#pragma once
#include <cstdint>

#include "recognizer/app/modaldlg.h"

class ValueDlg : public kwModalDlg {
 public:
  ValueDlg(kwWinBase* parent, int32_t initial, int32_t minimum, int32_t maximum);
  bool OnInitDialog() override;
  int32_t OnControl(int32_t id) override;
  const char* GetTemplateName() override { return "ValueDlg"; }
  // The edit's number: digits only (no sign), within the range.
  bool GetValue(int32_t* out);
  int32_t GetResult() const { return result_; }

 private:
  int32_t value_;
  int32_t result_;
  char format_[256] = {};
  int32_t minimum_, maximum_;
};

// The prompt with each "%ld" replaced by the next of the two numbers, the
// prompt itself never taken as a format.
void FillRangePrompt(const char* prompt, int32_t first, int32_t second, char* out, size_t size);
