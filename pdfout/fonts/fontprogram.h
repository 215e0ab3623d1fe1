// The font program record that the font resources of one font share, its class table and glyph metrics.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

struct ObjHashTable;
struct FontProgramRecord;
struct GCState;
struct VMEvent;

// Advance x, y and box llx lly urx ury in text space (1 = one em).
struct GlyphMetrics {
  float values[6];
};

// Program state bits.
constexpr uint32_t kProgramSymbolic = 0x1;
constexpr uint32_t kProgramDescriptor = 0x2;
constexpr uint32_t kProgramBound = 0x4;
constexpr uint32_t kProgramAlwaysTagged = 0x8;  // TrueType: has GlyphDirectory; Type 1: aliased
constexpr uint32_t kProgramMade = 0x10;
constexpr uint32_t kProgramDatabaseBits = 0x7e0;  // bits 5 to 10
constexpr uint32_t kProgramBoxCopy = 0x800;
constexpr uint32_t kProgramBoxKnown = 0x1000;

// The procedures of one program kind; the glyph slots take the glyph's key
// (its name) and, where it matters, its character code.
struct FontClassTable {
  const char* (*subtype)(const FontProgramRecord* program);
  void (*use)(FontProgramRecord* program, void* device);
  void (*glyphShown)(FontProgramRecord* program, const PSObject& glyphKey, int32_t code);
  void (*prepareGlyphTable)(FontProgramRecord* program);
  bool (*computeMetrics)(FontProgramRecord* program, const PSObject& glyphKey, GlyphMetrics* out);
  bool (*glyphMetrics)(FontProgramRecord* program, const PSObject& glyphKey, GlyphMetrics* out);
  int32_t (*glyphAsText)(FontProgramRecord* program, const PSObject& glyphKey);
};

// Class slot 5 of the kinds with a glyph table: the entry of the key.
bool LookupProgramGlyph(FontProgramRecord* program, const PSObject& glyphKey, GlyphMetrics* out);
// Widens the font box by a glyph's box unless the box came from the font (state bit 11).
void WidenFontBox(FontProgramRecord* program, const GlyphMetrics& metrics);
// A glyph's advance and box in the space of matrix m: the advance moved by
// m, the box the bounds of its four transformed corners.
void TextSpaceMetrics(const Matrix& m, const float advance[2], const float box[4], GlyphMetrics* out);
// Marks the objects the program's glyph table holds, for the collector.
void MarkProgramGlyphs(FontProgramRecord* program, PDFMarkProc mark, GCState* state);

// The common fields of every program kind, after the resource head.
struct FontProgramRecord {
  PDFResource head;
  char* fontName;           // owned
  int32_t subsetStamp;      // 24 bits
  int32_t duplicate;        // written as "+%1d" when non-zero
  int32_t xuidCount;
  int32_t* xuid;            // owned
  int32_t xuidPresent;
  Matrix fontMatrix;
  Matrix inverseMatrix;
  float fontBox[4];
  ObjHashTable* glyphTable;
  int32_t descriptorFlags;
  float stemH, stemV, italicAngle;
  int32_t xHeight, capHeight, descent, ascent;
  int32_t missingWidth;
  void* writer;             // the embedding writer, null when not embedded
  uint32_t state;
  PDFResource* resources;   // chain of font resources
  PDFResource* baseEncoding;
  const FontClassTable* fontClass;
};
