// The dump routines: one labelled value per line on a text stream, for the
// debugging and statistics dumps of blackboard objects, tables and counters.
// Each first writes its count of tabs; the label is left-justified and the
// stream's adjustment is put back afterwards.
#pragma once
#include <cstdint>
#include <ostream>

// The tabs, then the label left-justified in a field of the width.
void DumpLabel(std::ostream& out, const char* label, int32_t tabs, int32_t width);
// The label in 15 columns, the value right-justified in 8, a line end.
void DumpInt(std::ostream& out, int32_t value, const char* label, int32_t tabs);
// The same with a real in the stream's default real format.
void DumpFloat(std::ostream& out, double value, const char* label, int32_t tabs);
// The label in 15 columns, then "TRUE\n" or "FALSE\n" right-justified in 9.
void DumpBool(std::ostream& out, bool flag, const char* label, int32_t tabs);
// The label in 15 columns, five spaces and the text in quotation marks, a line end.
void DumpString(std::ostream& out, const char* text, const char* label, int32_t tabs);
