// Type 1 font programs: the program records of Type 1 fonts, Multiple Master instances and snapshots, and their glyph metrics.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/fontprogram.h"
#include "pdfout/fonts/mminstance.h"
#include "pdfout/fonts/type1/charstrings.h"

// Instance word bits.
constexpr uint32_t kInstanceMM = 0x1;
constexpr uint32_t kInstanceSnapshotMM = 0x2;
constexpr uint32_t kInstanceSnapshotFaux = 0x4;
constexpr uint32_t kInstanceWeights = 0x8;   // the vector holds weights, not design coordinates
constexpr uint32_t kInstanceTrueType = 0x10; // written with Subtype TrueType

// A recorded (font dictionary, CharStrings) pair.
struct FontPair {
  PSObject font;
  PSObject charStrings;
};

// A FontType 1 program (kind 10).
struct Type1Program {
  FontProgramRecord common;
  FontPair* pairs;                 // owned
  int32_t pairCount;
  int32_t* instance;               // owned instance vector
  int32_t instanceCount;
  uint32_t instanceWord;
  int32_t uniqueID;                // -1 when absent
  CharStringContext charStrings;   // set up on first measurement
};

// "Type1", "MMType1" or "TrueType" as the program is written.
const char* Type1ProgramSubtype(const FontProgramRecord* program);

// Advance and box (in text space, through FontMatrix) of a glyph name
// through the charstring processor with the program's context; false when
// the glyph cannot be measured.
bool Type1GlyphMetrics(const PSObject& font, Type1Program* program, const PSObject& glyphName, GlyphMetrics* out);

// Finds or makes the program of a FontType 1 font.
Type1Program* MakeType1Program(const PSObject& name, const PSObject& font);
extern const FontClassTable kType1Class;

// The kind's pool procedures.
void RestoreType1Program(PDFResource* r, const VMEvent* event);
void CollectType1Program(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeType1Program(PDFResource* r);

// The class slots: every glyph of Encoding measured and entered; one glyph
// measured and entered (false when it cannot be).
void SeedType1GlyphTable(FontProgramRecord* program);
bool AddType1GlyphMetrics(FontProgramRecord* program, const PSObject& glyphName, GlyphMetrics* out);
