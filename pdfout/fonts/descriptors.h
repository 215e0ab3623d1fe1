// Font descriptor values: flags, stems, angle, box and heights gathered from the font dictionary and its glyphs, and the font-name tests the font writers share.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct FontProgramRecord;
struct GlyphMapRequest;
struct GlyphMetrics;
struct PDFDevice;

// Descriptor flag bits.
constexpr int32_t kFlagSerif = 0x2;
constexpr int32_t kFlagSymbolic = 0x4;
constexpr int32_t kFlagNonsymbolic = 0x20;
constexpr int32_t kFlagItalic = 0x40;
constexpr int32_t kFlagForceBold = 0x40000;
constexpr int32_t kDescriptorFlagMask = 0x7006F;

// FontMatrix and its inverse (identity pair when missing or singular).
void FontMatricesFromDict(const PSObject& font, Matrix* matrix, Matrix* inverse);
// The font box in text space from FontBBox (or the database box, in 1/1000 em).
void FontBoxFromDict(const PSObject& font, FontProgramRecord* program, const int32_t* databaseBox);
// Completes flags, stems, angle and heights from the font dictionary.
void MergeDescriptorMetrics(FontProgramRecord* program, const PSObject& font);

// The corner counter over one outline: more than 4 corners means serif.
struct CornerCounter {
  int32_t state;  // 0 idle, 1 after moveto, 2 after lineto, 3 after curveto, 4 after closepath
  int32_t corners;
  int32_t drawn;
  FloatPoint current;
  FloatPoint previous;
  FloatPoint firstStart;
  FloatPoint firstEnd;
};
void CornerCounterBegin(CornerCounter* c);
void CornerCounterMoveTo(CornerCounter* c, FloatPoint p);
void CornerCounterLineTo(CornerCounter* c, FloatPoint p);
void CornerCounterCurveTo(CornerCounter* c, FloatPoint c1, FloatPoint c2, FloatPoint end);
void CornerCounterClose(CornerCounter* c);
// Whether (x1,y1)-(x2,y2) and (x2,y2)-(x3,y3) go on in one direction.
bool ContinuesDirection(FloatPoint a, FloatPoint b, FloatPoint c);

// Name tests on NUL-terminated texts.
bool IsItalicName(const char* name);
bool IsSansName(const char* name);
bool IsSerifName(const char* name);
bool IsMacSystemFontName(const char* name);
bool EmbedAllFontsSet();
// The name (or its base after a leading "_" up to the next "_") is a key
// of the AlwaysEmbed or NeverEmbed dictionary.
bool InEmbedList(const PSObject& name, bool always);
// The object is no name, or a name not in the writer parameters' list of
// the base fonts.
bool NotInNameList(const PSObject& name);
// A leading subset prefix (six letters A to P of one case and "+").
bool HasSubsetPrefix(const char* name, int32_t length);
// Into buffer (size bytes); answers the length. Design values are appended
// with "-" (separator 0) or "_" (separator 1).
int32_t NormalizeFontName(const PSObject& name, const int32_t* designValues, int32_t count, int32_t separator,
                          int32_t* subset, bool cut, char* buffer, int32_t size);
// CharStrings of more than 114 and fewer than 230 entries, every key a name
// of the standard glyph list.
bool IsStandardGlyphSet(const PSObject& charStrings);

// Class slot 1 of the Type 1 and substituted kinds.
void ProgramUse(PDFDevice* device, FontProgramRecord* program);
// The common part of every program free procedure.
void FreeFontWriterState(FontProgramRecord* program);
// The metrics of the glyph in a request (the resource's handler, then the
// program's measuring slot), or null.
const GlyphMetrics* LookupGlyphMetrics(GlyphMapRequest* request);
