// CID-keyed font programs: the program records of CIDFontType 0 and 2 fonts, their CIDSystemInfo and Windows character sets, the Type0 font resources over them and the glyph widths of their W arrays.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/fontresources.h"
#include "pdfout/fonts/type1/charstrings.h"

// A CID-keyed program (kind 14).
struct CIDProgram {
  FontProgramRecord common;
  int32_t cidFontType;           // 0 (FontType 9) or 2 (FontType 11)
  char* registry;                // owned
  char* ordering;                // owned
  int32_t supplement;
  int32_t charSet;               // Windows character set, 0 when none
  int32_t fdCount;
  CharStringContext* fdContexts; // owned, one per FDArray entry
  PSObject font;                 // recorded while bound
};

// A Type0 font over one CIDFont (kind 3): variant 0 horizontal, 1 vertical.
struct CIDFontResource {
  FontResourceHead font;
  CIDFontResource* vertical;     // the vertical variant of a horizontal one, made on first need
};

// The character-set class of a Windows character set: 0 Shift-JIS (128),
// 1 Hangeul (129), 2 GB 2312 (134), 3 Big5 (136), 4 any other.
int32_t CharSetClass(int32_t charSet);
// The CMap name of a class below 4 ("-H" or "-V" by vertical), else null.
const char* CharSetCMapName(int32_t charSetClass, bool vertical);

// FontType 9 and 11: the program (found by XUID or made) and its horizontal resource.
PDFResource* MakeCIDFontResource(const PSObject& key, const PSObject& font, int32_t fontType);
// A CIDFont resource whose text codes are CIDs (not a character set's codes).
bool CIDResourceShowsCIDs(const PDFResource* r);
// The vertical variant of a horizontal resource (made now when missing).
PDFResource* AddCIDFontDescendant(PDFResource* resource);

extern const FontClassTable kCIDFontClass;

// The glyph index of a CID of a CIDFontType 2 font through its CIDMap (0
// for a CID at or past CIDCount; every CID for GDBytes 0): undefined without
// CIDCount, CIDMap or GDBytes, rangecheck for GDBytes above 2 or a string
// too short, invalidfont past the last string of an array.
int32_t CIDType2GlyphIndex(const PSObject& font, int32_t cid);

// The kinds' pool procedures.
void RestoreCIDProgram(PDFResource* r, const VMEvent* event);
void CollectCIDProgram(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeCIDProgram(PDFResource* r);
void FreeCIDFontResource(PDFResource* r);

