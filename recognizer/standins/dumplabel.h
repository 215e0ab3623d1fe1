// DumpLabel of the dump routines, kept here until that module exists.
#pragma once
#include <cstdint>
#include <ostream>

// The tabs, then the label left-justified in a field of the width.
void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width);
