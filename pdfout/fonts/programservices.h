// What the font program records need of the font descriptors, font names and encoding resources.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct FontProgramRecord;
struct PDFResource;
struct PDFDevice;

// Name tests on a font name text.
bool IsMacSystemFontName(const char* name);
bool EmbedAllFontsSet();
// listKey: the writer parameter AlwaysEmbed or NeverEmbed (name-table index).
bool InEmbedList(const char* name, int32_t listKey);
// The object is no name, or a name not in the writer parameters' list of the base fonts (descriptors.cpp).
bool NotInNameList(const PSObject& name);
// More than 114 and fewer than 230 CharStrings, every key a standard glyph name (descriptors.cpp).
bool IsStandardGlyphSet(const PSObject& charStrings, const PSObject* fontData);

// The name of a substituted or Multiple Master program into buffer (size
// bytes): subset prefix or leading "_" dropped (subset flag), spaces
// removed, each design value appended after "-" (separator 0) or "_"; the
// cut choice cuts at the first "_" that a digit follows.
void NormalizeFontName(const PSObject& name, const int32_t* designValues, int32_t count, int32_t separator,
                       int32_t* subsetFlag, int32_t cut, char* buffer, int32_t size);

// The descriptor values from the font database; false when the name is not there.
bool DescriptorFromFontDB(FontProgramRecord* program, int32_t box[4]);
void FontMatricesFromDict(const PSObject& font, Matrix* matrix, Matrix* inverse);
// FontBBox through FontMatrix, or the database box (1/1000 em); state bits 11 and 12.
void FontBoxFromDict(const PSObject& font, FontProgramRecord* program, const int32_t* databaseBox);
// Class slot 1: marks the program used when it writes a FontDescriptor.
void ProgramUse(FontProgramRecord* program, void* device);
// The common part of every program free procedure.
void FreeFontWriterState(FontProgramRecord* program);

// The program of a registered font's resource; null when it has none.
FontProgramRecord* RegisteredFontProgram(const PSObject& font);

// The content-level Encoding resource of an encoding array (found or made); null without one.
PDFResource* FindOrMakeBaseEncoding(const PSObject& encoding, bool nonSymbolic);
// The named encoding resources a TrueType program may choose (encodings.cpp).
enum class NamedEncoding { WinAnsi, MacRoman, StandardGlyphSet };
PDFResource* NamedEncodingResource(NamedEncoding which);
