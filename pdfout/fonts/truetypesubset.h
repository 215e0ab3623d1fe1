// TrueType subsets: the glyphs a job shows, with .notdef and the parts of composites, written as a new TrueType font with rebuilt glyf, loca, cmap, post, name and checksums.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/fonts/embedding.h"
#include "pdfout/fonts/truetypetables.h"

struct FontProgramRecord;
struct ObjHashTable;

// A table of the new font: written at once into the table stream (copied)
// or when the font is written.
struct SubsetTableEntry {
  uint32_t tag;
  uint32_t checksum;
  uint32_t position;  // in its stream
  uint32_t length;
  int32_t copied;
};

// The tables written when the font is written, by slot.
enum SubsetLateTable : int32_t {
  kLateLoca,
  kLateGlyf,
  kLateCmap,
  kLatePost,
  kLateName,
  kLateMaxp,
  kLateHead,
  kLateOS2,  // only when made up
  kLateTableCount,
};

// One per embedded TrueType program, owned by it.
struct TrueTypeWriter {
  EmbeddingWriterHead head;  // flags: loaded, subset, compressed
  int32_t fontLength;        // of the written font: Length1
  int32_t tableStream;       // the copied tables, -1 when none
  int32_t tableStreamLength;
  ObjHashTable* glyphs;      // glyph index (integer) to FontBlock
  int64_t glyphBytes;
  int32_t lowGlyph, highGlyph;  // of the glyphs other than 0; 1 and 0 when none
  uint8_t sfntVersion[4];
  int32_t tableCount, searchRange, entrySelector, rangeShift;
  uint8_t headCopy[54];
  uint8_t maxpCopy[32];
  SubsetTableEntry* directory;  // tableCount entries (owned)
  int32_t late[kLateTableCount];  // directory entry, -1 for none
  SubsetGlyphMap map;
  int32_t currentCode;  // set before each glyph; -1 enters no code
  int32_t presenceCount, subsetLimit, added, addingAll;
  // A CIDFontType 2 program's writer: shown glyphs are CIDs, which the
  // font's CIDMap turns into glyph indexes; the CIDToGIDMap of the CIDs shown.
  int32_t cid;
  uint16_t* cidToGlyph;  // cidCount entries, 0 for a CID not shown (owned)
  int32_t cidCount, cidCapacity;
  int32_t cidMapObject;  // the CIDToGIDMap stream's object number once given, else 0
};

// A zeroed writer with its handler table; limitcheck without memory.
TrueTypeWriter* NewTrueTypeWriter();
// The same for a CIDFontType 2 program.
TrueTypeWriter* NewCIDTrueTypeWriter();
extern const EmbeddingWriter kTrueTypeWriterProcs;
// The TrueType writer of a program, or null.
TrueTypeWriter* TrueTypeWriterOf(const FontProgramRecord* program);

// Adds a shown glyph of the font (its sfnts, or GlyphDirectory): an
// integer glyph index, or a name looked up in CharStrings (a name not there
// is ignored). The glyph is entered in the cmap at the writer's current
// code. An error discards the writer and goes on.
void AddTrueTypeGlyph(FontProgramRecord* program, const PSObject& font, const PSObject& glyph);
// The finished font file: a closed temporary stream (-1 when no glyph was
// added); the font's length before encoding is the writer's fontLength. An
// error discards the writer and goes on.
int32_t WriteTrueTypeFont(FontProgramRecord* program);
