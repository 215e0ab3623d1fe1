// Base fonts: the program record of FontType 4 fonts, whose glyphs are drawn by other fonts, and the table that tells which font and code show each glyph.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/fontresources.h"

struct GlyphRef;
struct ObjHashTable;

// The program record of FontType 4 fonts.
struct BaseFontRecord {
  FontProgramRecord common;
  ObjHashTable* glyphNames;  // glyph key to BaseFontGlyph, made on first use
};

// Which font resource and code show a glyph of the base font.
struct BaseFontGlyph {
  PDFResource* resource;  // null when that font is not shown as text
  PSObject font;
  int32_t code;
};

// The resource of a FontType 4 font.
struct Type4FontResource {
  FontResourceHead font;
};

// The program of the font the dictionary was derived from (OrigFont) when
// that is a base font, else a new record; limitcheck when none can be made.
FontProgramRecord* MakeBaseFontRecord(const PSObject& key, const PSObject& font);
PDFResource* MakeType4FontResource(const PSObject& key, const PSObject& font);

// Device slot 9: the glyph of a FontType 4 font is shown by code of font.
void PDFShowNamedGlyph(PDFDevice* device, const GlyphRef* glyph, const PSObject& font, int32_t code);
// The same by objects: the FontType 4 font, the glyph's key, the drawing font and its code.
void EnterNamedGlyph(const PSObject& baseFont, const PSObject& glyphKey, const PSObject& font, int32_t code);

// Kind procedures.
void RestoreBaseFontRecord(PDFResource* r, const VMEvent* event);
void CollectBaseFontRecord(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeBaseFontRecord(PDFResource* r);
void FreeType4FontResource(PDFResource* r);

extern const FontTextHandlers kType4TextHandlers;
