// Font resource object writers: the Font dictionaries of simple fonts and the FontDescriptors of their programs.
#pragma once
#include <cstdint>

struct FontProgramRecord;
struct PDFResource;

// BaseFont and FontName: the subset tag when tagged, the name, "+%1d" of a duplicate.
int32_t FontNameText(const FontProgramRecord* program, char* buffer, int32_t size);
// The keys every FontDescriptor carries, in order.
void WriteFontDescriptorKeys(const FontProgramRecord* program);

// Kind 1 (Font, prefix F) and kind 10 (the Type 1 program's FontDescriptor).
void WriteSimpleFontResource(PDFResource* r);
void WriteType1ProgramResource(PDFResource* r);
