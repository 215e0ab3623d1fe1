// The dump routines.
#include "recognizer/framework/dumproutines.h"

#include <iomanip>

namespace {

// This is a minimum width, so a longer label is written whole and pushes the value right.
constexpr int32_t kLabelColumns = 15;

// Writes what the body writes with the stream's flags and fill put back.
template <class Body>
void Keeping(std::ostream& out, Body body) {
  // Only flags and fill need saving, because the width set by setw falls back to 0 after the next
  // formatted output.
  std::ios::fmtflags flags = out.flags();
  char fill = out.fill();
  body();
  out.flags(flags);
  out.fill(fill);
}

}  // namespace

void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width) {
  for (int32_t i = 0; i < tabs; ++i) out << '\t';
  // A null label counts as empty, so its columns are still filled and the value stays aligned.
  Keeping(out, [&] { out << std::left << std::setw(width) << (label ? label : ""); });
}

void DumpInt(std::ostream& out, int32_t value, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, kLabelColumns);
  Keeping(out, [&] { out << std::right << std::setw(8) << value << '\n'; });
}

void DumpFloat(std::ostream& out, double value, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, kLabelColumns);
  Keeping(out, [&] { out << std::right << std::setw(8) << value << '\n'; });
}

void DumpBool(std::ostream& out, bool flag, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, kLabelColumns);
  // The line end is part of the padded text, so 9 columns leave 8 visible, matching the numbers.
  Keeping(out, [&] { out << std::right << std::setw(9) << (flag ? "TRUE\n" : "FALSE\n"); });
}

void DumpString(std::ostream& out, const char* text, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, kLabelColumns);
  out << "     \"" << (text ? text : "") << "\"\n";
}
