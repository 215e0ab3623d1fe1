// The TrueType data of a Type 42 font: bytes and tables of its sfnts strings, the font box and glyph metrics.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

struct FontProgramRecord;

// The strings of sfnts form one byte sequence; the last byte of an
// odd-length string is padding. The byte at offset, with the bytes that follow it in
// the same string (*available, at least 1), or null past the end.
const uint8_t* SfntsByteAt(const PSObject& sfnts, uint32_t offset, uint32_t* available = nullptr);
// Tag as four big-endian bytes ('head' = 0x68656164): the table's offset, or -1.
int64_t SfntsTableOffset(const PSObject& sfnts, uint32_t tag);
// The table's first byte and the bytes after it in its string, or null.
const uint8_t* SfntsTable(const PSObject& sfnts, uint32_t tag, uint32_t* available = nullptr);
// need bytes at offset from one string: a pointer, else invalidfont.
const uint8_t* SfntsBytes(const PSObject& sfnts, uint32_t offset, uint32_t need);

// The program's font box: the database box (1/1000 em) when given, else the
// head table's box over unitsPerEm; state bits 11 and 12 follow it.
void SetFontBBoxFromHead(const PSObject& font, FontProgramRecord* program, const int32_t* databaseBox);

// Advance (x, y) and box (llx lly urx ury) in em units of glyph index g;
// false when the font's tables do not give them. Short or malformed tables
// are invalidfont.
bool TrueTypeGlyphMetrics(const PSObject& font, int32_t glyph, float advance[2], float box[4]);
// The same for a glyph name through CharStrings; false when it gives no integer.
bool TrueTypeNamedGlyphMetrics(const PSObject& font, const PSObject& name, float advance[2], float box[4]);
