// Substituted font programs: the program record of a faux font or of a Type 3 font with a substitute master, written as a referenced font.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/fontprogram.h"

struct GCState;
struct VMEvent;

// A substituted program (kind 13).
struct SubstProgram {
  FontProgramRecord common;
  int32_t faux;    // 1 with VaprillerFauxFont
  int32_t fauxID;  // FauxFontID, -1 otherwise
  PSObject font;
  FontProgramRecord* master;
  PSObject designValue;  // null: none
  PSObject widths;       // the widths dictionary (InfoDict)
  Matrix widthMatrix;
  int32_t trueType;
};

// Whether a FontType 3 font stands for a substituted font.
bool IsSubstituteFont(const PSObject& font);
// Finds or makes the program (undefined without SubstMaster or InfoDict or
// with a FauxFontID that is no integer; invalidfont when SubstMaster is not registered).
SubstProgram* MakeSubstProgram(const PSObject& key, const PSObject& font);
// Enters a glyph's metrics (text space of the 1000-unit glyph space) and widens the box.
void AddFauxGlyphMetrics(FontProgramRecord* program, const PSObject& glyphName, const float values[6]);

extern const FontClassTable kSubstClass;
void RestoreSubstProgram(PDFResource* r, const VMEvent* event);
void CollectSubstProgram(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeSubstProgram(PDFResource* r);
