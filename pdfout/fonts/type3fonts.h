// Type 3 fonts: glyph procedures recorded as PDF glyph procedures while the font cache builds them, forwarded single glyphs, one-glyph duplicates and the Type 3 font object.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/pdfdevice.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/fontresources.h"

struct DeviceRecord;
struct GCState;
struct PDFDevice;
struct VMEvent;

// The value of a Type 3 program's glyph table, keyed by the integer code.
struct Type3GlyphEntry {
  GlyphMetrics metrics;  // glyph space, as given to setcachedevice
  int32_t kind;          // 1 procedure, 0 forwarded
  int32_t offset;        // of the glyph's record in the glyph stream
  int32_t length;        // of its procedure
  PDFResource* resource; // forwarded: the other font's resource
  int32_t code;
  int32_t byteCount;
  Matrix matrix;         // the other font's text space to this font's text space
  int32_t lineKind;      // 0 none, 1 a line state, 2 stroked text
  float lineWidth;       // -1 when none
  int32_t objectNumber;  // of its CharProcs stream while the font is written
};

// Resource state bits.
constexpr uint32_t kType3Live = 0x1;
constexpr uint32_t kType3DuplicateTarget = 0x2;
constexpr uint32_t kType3Rescaled = 0x4;
constexpr uint32_t kType3Searched = 0x8;

struct Type3FontResource {
  FontResourceHead font;
  uint32_t type3Flags;  // bit 1: compress the procedures
  PSObject fontDict;
  PSObject encoding;
  int32_t inProgress;
  Matrix rescale;       // FontMatrix times 1000, with kType3Rescaled
  float box[4];
  // Counts are wider than a byte: 256 glyphs must not read as none.
  int32_t lowest;
  int32_t highest;
  int32_t glyphCount;
  int32_t countAtLastUse;
  Type3FontResource* duplicate;
  int32_t streamSize;
  uint32_t state;
  void* glyphInProgress;  // the record of the glyph being written
  PSObject* extraNames;   // 256, by code: names the Encoding lacks, given a code of their own; null until one is
};

// The code at which the font shows a glyph given by name (glyphshow): its
// first code in the Encoding; for a font whose glyphs go by name
// (BuildGlyph), another name gets a code the Encoding leaves empty; a
// BuildChar font shows it as its .notdef. -1 when there is none.
int32_t Type3CodeOfName(PDFResource* resource, const PSObject& name);

// FontType 3: a new resource, null when there is nothing new to register.
PDFResource* MakeType3FontResource(const PSObject& key, const PSObject& font);

// Class slots 11 and 12: the glyph device of a Type 3 glyph procedure, or
// null when the glyph is not recorded.
PDFDevice* BeginPDFType3Glyph(DeviceRecord* cacheDevice, const PDFType3GlyphInfo* glyph);
void EndPDFType3Glyph(PDFDevice* glyph);
// Destruction of a glyph device whose procedure ran to its end: the glyph is recorded.
void FinishPDFType3Glyph(PDFDevice* glyph);

extern const FontTextHandlers kType3TextHandlers;
extern const FontClassTable kType3Class;

// Kind procedures of the resource and of its program.
void RestoreType3Font(PDFResource* r, const VMEvent* event);
void CollectType3Font(PDFResource* r, PDFMarkProc mark, GCState* state);
int32_t ReleaseType3FontAtPageEnd(PDFResource* r, int32_t scope);
void FreeType3Font(PDFResource* r);
int32_t WriteType3FontAtPageEnd(PDFResource* r, int32_t scope);
void WriteType3FontResource(PDFResource* r);
int32_t ReleaseType3ProgramAtPageEnd(PDFResource* r, int32_t scope);
void FreeType3Program(PDFResource* r);
