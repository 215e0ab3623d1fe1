// The CIDFontType 0 font-file writer: the CIDs a job shows, collected with their charstrings as stored, written as a CID-keyed font file (text part, CIDMap, Subrs maps, Subrs and charstrings) and its CIDSet.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "pdfout/fonts/embedding.h"

struct FontProgramRecord;
struct ObjHashTable;

// The bounds of what the file's 16-bit fields hold.
constexpr int32_t kMaxCIDCount = 32767;

struct CIDFDInfo {
  int32_t subrCount;
  int32_t sdBytes;
  int32_t mapOffsetAt;  // where the SubrMapOffset value goes in the text part
  FontBlock map;        // the Subrs map as stored in the font
  FontBlock data;       // the Subrs it points to
};

// One per embedded CIDFontType 0 program, owned by it.
struct CIDWriterRecord {
  EmbeddingWriterHead head;  // flags: loaded, subset, compressed
  uint8_t* cidSet;           // owned; bit 1 << (CID & 7) of byte CID / 8
  int32_t cidSetBytes;
  int32_t cidCount;
  int32_t fdBytes;
  int32_t gdBytes;
  ObjHashTable* glyphs;      // CID to FontBlock: 4-byte FD index, then the charstring as stored
  int32_t fdCount;
  CIDFDInfo* fds;            // owned, fdCount entries
  int32_t sameSDBytes;
  int32_t subrMapTotal;
  int32_t subrsTotal;
  int32_t headerStream;      // the text part, -1 when none
  int32_t headerEnd;
  int32_t headerSplit;       // where FontBBox goes
  int32_t glyphCount;
  Matrix boxToGlyphs;        // text space to the charstrings' space (FD 0)
};

// A cleared record (not loaded) with the CID handlers; null without memory.
CIDWriterRecord* CreateCIDFontRecord();
extern const EmbeddingWriter kCIDWriterProcs;
// The CID writer of a program, or null.
CIDWriterRecord* CIDWriterOf(const FontProgramRecord* program);

// Handler slots.
void NoteCIDGlyphUsed(FontProgramRecord* program, const PSObject& font, const PSObject& cid);
int32_t WriteCIDFontFile(FontProgramRecord* program);
// The CIDSet of the CIDs collected, in a new closed temporary stream (through
// ASCII85 when that is on); -1 when nothing was collected.
int32_t WriteFontProgramStream(FontProgramRecord* program);
