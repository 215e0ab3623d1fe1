// The dump routines (DumpLabel, DumpInt, DumpBool), kept here until that module exists.
#pragma once
#include <cstdint>
#include <ostream>

// The tabs, then the label left-justified in a field of the width.
void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width);
// The tabs, the label in 15 columns, the value right-justified in 8, a line end.
void DumpInt(std::ostream& out, int32_t value, const char* label, int32_t tabs);
// The tabs, the label in 15 columns, "TRUE\n" or "FALSE\n" right-justified in 9.
void DumpBool(std::ostream& out, bool flag, const char* label, int32_t tabs);
