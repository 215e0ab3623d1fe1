// DumpLabel.
#include "recognizer/standins/dumplabel.h"

#include <iomanip>

void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width) {
  for (int32_t i = 0; i < tabs; ++i) out << '\t';
  std::ios::fmtflags flags = out.flags();
  out << std::left << std::setw(width) << (label ? label : "");
  out.flags(flags);
}
