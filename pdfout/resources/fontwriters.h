// Font resource object writers: the Font dictionaries of simple fonts and the FontDescriptors of their programs.
#pragma once
#include <cstdint>

struct FontProgramRecord;
struct PDFResource;

// BaseFont and FontName: the subset tag when tagged, the name, "+%1d" of a duplicate.
int32_t FontNameText(const FontProgramRecord* program, char* buffer, int32_t size);
// The keys every FontDescriptor carries, in order.
void WriteFontDescriptorKeys(const FontProgramRecord* program);

// The Filter entry of a font file stream: Flate when the writer compressed it, ASCII85 when that is on.
void WriteFontFileFilterEntry(const FontProgramRecord* program);
// Kind 1 (Font, prefix F), and the FontDescriptor of the Type 1 and TrueType programs with their embedded programs.
void WriteSimpleFontResource(PDFResource* r);
void WriteFontProgramResource(PDFResource* r);
// The FontFile2 stream object of a finished TrueType font (the closed
// temporary stream, removed afterwards); length1 is its length before encoding.
void WriteTrueTypeFontFile(const FontProgramRecord* program, int32_t stream, int32_t fileNumber, int32_t length1);
