// The dump routines.
#include "recognizer/standins/dumplabel.h"

#include <iomanip>

void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width) {
  for (int32_t i = 0; i < tabs; ++i) out << '\t';
  std::ios::fmtflags flags = out.flags();
  // The width applies to this one output and only pads, so a longer label is written whole; the
  // left adjustment would persist, hence the restored flags.
  out << std::left << std::setw(width) << (label ? label : "");
  out.flags(flags);
}

void DumpInt(std::ostream& out, int32_t value, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, 15);
  std::ios::fmtflags flags = out.flags();
  out << std::right << std::setw(8) << value << "\n";
  out.flags(flags);
}

void DumpBool(std::ostream& out, bool flag, const char* label, int32_t tabs) {
  DumpLabel(out, label, tabs, 15);
  std::ios::fmtflags flags = out.flags();
  // The line end counts in the 9 columns, so the word ends in column 8, in line with DumpInt's
  // numbers.
  out << std::right << std::setw(9) << (flag ? "TRUE\n" : "FALSE\n");
  out.flags(flags);
}
