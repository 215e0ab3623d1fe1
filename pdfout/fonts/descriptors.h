// Font descriptor values: flags, stems, angle, box and heights gathered from the font dictionary and its glyphs, and the font-name tests the font writers share.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/fonts/programservices.h"

struct FontProgramRecord;
struct GlyphMapRequest;
struct GlyphMetrics;
struct PDFDevice;

// Descriptor flag bits.
constexpr int32_t kFlagFixedPitch = 0x1;
constexpr int32_t kFlagSerif = 0x2;
constexpr int32_t kFlagSymbolic = 0x4;
constexpr int32_t kFlagScript = 0x8;
constexpr int32_t kFlagNonsymbolic = 0x20;
constexpr int32_t kFlagItalic = 0x40;
constexpr int32_t kFlagForceBold = 0x40000;
constexpr int32_t kDescriptorFlagMask = 0x7006F;

// Program state bits of the descriptor values.
constexpr uint32_t kProgramComplete = 0x20;
constexpr uint32_t kProgramFlagsComputed = 0x40;
constexpr uint32_t kProgramXHeight = 0x80;
constexpr uint32_t kProgramCapHeight = 0x100;
constexpr uint32_t kProgramAscent = 0x200;
constexpr uint32_t kProgramDescent = 0x400;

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

// Name tests on NUL-terminated texts (the others are in programservices.h).
bool IsItalicName(const char* name);
bool IsSansName(const char* name);
bool IsSerifName(const char* name);
// A leading subset prefix (six letters A to P of one case and "+").
bool HasSubsetPrefix(const char* name, int32_t length);

// The metrics of the glyph in a request: the resource's handler, the
// program's measuring slot, and for a font the processor cannot read, the
// glyph built without being shown. False when there are none.
bool LookupGlyphMetrics(GlyphMapRequest* request, GlyphMetrics* out);
