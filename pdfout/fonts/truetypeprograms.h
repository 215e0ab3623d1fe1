// TrueType font programs: the program records of Type 42 fonts, their code tables, control-code remapping and companions.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/fontprogram.h"

// A FontType 42 program (kind 12).
struct TrueTypeProgram {
  FontProgramRecord common;
  PSObject font;                   // recorded while bound
  PSObject sfnts;
  int16_t* glyphs;                 // 256 entries: code to glyph index, 0 for none (owned)
  uint8_t* codeMap;                // owned, codeMapLength entries (32 or 256), or null
  int32_t codeMapLength;
  TrueTypeProgram* companion;      // takes codes 0 to 31
  int32_t isCompanion;
  int32_t winCharSet, winCharSetPresent;
  int32_t macScript, macScriptPresent;
  int32_t encodingChoice;          // 0, 1 or 2
  PDFResource* alternativeEncoding;
  int32_t uniqueID;                // -1
};

// Entry i: CharStrings' integer for Encoding[i]; 0 when missing, not an
// integer or outside 0 to 65535, and beyond the array.
void BuildCodeToGlyphTable(const PSObject& encoding, const PSObject& charStrings, int16_t table[256]);

// The PDF font name of name object n and font: charset suffix, subset
// prefix or leading "_" dropped, spaces removed. Out: the owned name text
// (PDFFree), whether a subset prefix was dropped, the charset and script
// present flags, their value and whether the charset is plain.
struct FontResourceName {
  char* text;
  int32_t subsetPrefix;
  int32_t winCharSetPresent;
  int32_t macScriptPresent;
  int32_t value;
  int32_t plainCharSet;
};
void BuildFontResourceName(const PSObject& name, const PSObject& font, FontResourceName* out);

// Codes 0 to 31 of a symbolic font moved to free codes above 31 (code map
// of 32); answers whether a code found no place (a conflict).
bool RemapControlCodes(TrueTypeProgram* program);
// Codes of a standard glyph set moved to the standard codes (code map of 256).
void RemapToStandardCodes(TrueTypeProgram* program, const PSObject& encoding, const PSObject& charStrings,
                          const PSObject& standardCodes);
// A companion program takes codes 0 to 31 as 32 to 63.
void SplitControlCodeFont(TrueTypeProgram* program);

// The code a TrueType program's code map writes for code; code itself
// outside the map and for any other program.
int32_t TrueTypeWrittenCode(const FontProgramRecord* program, int32_t code);

// Finds or makes the program of a FontType 42 font.
TrueTypeProgram* MakeTrueTypeProgram(const PSObject& name, const PSObject& font);
extern const FontClassTable kTrueTypeClass;

// The kind's pool procedures.
void RestoreTrueTypeProgram(PDFResource* r, const VMEvent* event);
void CollectTrueTypeProgram(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeTrueTypeProgram(PDFResource* r);

// The class slots: the glyph table entered from Encoding up to the first
// glyph measured; one glyph measured and entered (false when it cannot be);
// a glyph shown.
void SeedTrueTypeGlyphTable(FontProgramRecord* program);
bool AddTrueTypeGlyphMetrics(FontProgramRecord* program, const PSObject& glyphName, GlyphMetrics* out);
void TrueTypeGlyphShown(FontProgramRecord* program, const PSObject& glyphName, int32_t code);
