// Type 1 embedding: the glyphs a job shows (or the whole font) with their Subrs and seac parts, written as an eexec-encrypted Type 1 font file.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/embedding.h"

struct FontProgramRecord;
struct ObjHashTable;
struct StreamRecord;

constexpr uint32_t kType1WholeFont = 0x4;

// One per embedded Type 1 program, owned by it.
struct Type1EmbedState {
  EmbeddingWriterHead head;  // flags: loaded, subset, whole font, compressed
  int32_t lenIV;
  int32_t glyphCount;
  ObjHashTable* glyphs;      // glyph name to FontBlock (plain charstring)
  // Value words of glyph names the table holds, each at a few bits of its
  // word: a glyph shown again is known held without a probe. Cleared with
  // the table.
  uint32_t heldNames[256];
  int32_t subrCount;
  FontBlock* subrs;          // null without Subrs
  int32_t subrsOnDemand;
  int32_t programStream;     // the head and Private text, -1 when none
  int32_t headOffset;        // just after "/FontType 1 def"
  int32_t eexecOffset;       // just after "currentfile eexec"
  int32_t headLength;
  int32_t length1;
  int32_t length2;
  char* charSet;             // owned; "/name" per glyph but .notdef
  int32_t charSetLength;
  int32_t cff;               // 1 when the finished file is the compact form
  int32_t charStringsCount;  // CharStrings entries when the program was made
  // The collect-metrics switch and its record: while the switch is on, adding the glyph named
  // records the advance and box (character space) that the charstring processor gives for it.
  int32_t collectMetrics;
  PSObject metricsGlyph;     // only while the switch is on
  int32_t metricsTaken;      // 1 recorded, 2 an accented (seac) glyph, 0 none
  float metricsWidth;
  float metricsBox[4];
};

// A zeroed state with its handler table; limitcheck without memory. The
// count is that of the font's CharStrings now.
Type1EmbedState* NewType1EmbedState(int32_t charStringsCount);
extern const EmbeddingWriter kType1EmbedProcs;

// Measures a glyph that the writer does not hold yet by adding it to the writer (as a glyph
// shown: seac parts, the whole font past MaxSubsetPct) with the collect-metrics switch on; the
// advance and box in character space. False when the writer holds the glyph already, the font
// lacks it, the writer gives up, and for an accented (seac) glyph, whose own charstring draws
// nothing: it is added, but its box, the join of its parts, is the caller's to measure.
bool AddType1GlyphMeasured(FontProgramRecord* program, const PSObject& font, const PSObject& glyphName, float* width,
                           float box[4]);

// Handler slots.
void NoteType1GlyphUsed(FontProgramRecord* program, const PSObject& font, const PSObject& glyphName);
int32_t WriteType1FontProgram(FontProgramRecord* program);
void FreeType1CharSet(FontProgramRecord* program);
void ResetType1EmbedState(FontProgramRecord* program);
void DestroyType1EmbedState(FontProgramRecord* program);
void SpillType1EmbedData(FontProgramRecord* program);

// For the other font writers: a "/key value def" line of a font dictionary's
// entry (reals with six decimals), a value as such text, and the published
// OtherSubrs 0 to 3 after their comment lines and "/OtherSubrs [".
void WriteFontKeyLine(StreamRecord* s, const PSObject& dict, const char* key);
void WriteFontValueText(StreamRecord* s, const PSObject& value);
void WritePublishedOtherSubrs(StreamRecord* s, bool hintReplacementOnly);

// The Type 1 state of a program's writer, or null.
Type1EmbedState* Type1WriterOf(const FontProgramRecord* program);
