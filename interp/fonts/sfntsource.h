// The sfnt data of a Type 42 or CIDFontType 2 font as strings: byte ranges served from them and glyph indices read from a CIDMap.
#pragma once
#include <cstdint>

// One string of the data: its usable length (odd lengths lose their pad byte) and bytes.
struct SfntString {
  uint32_t length;
  const uint8_t* bytes;
};

// The usable length of an sfnts string.
inline uint32_t SfntUsableLength(uint32_t length) { return length & ~1u; }
// The sum of the usable lengths.
uint32_t SfntTotal(const SfntString* strings, int32_t count);

// The bytes offset..offset+length: straight from the strings when they
// lie inside one (or in strings that follow each other in memory) and
// begin at an even address, else copied into a block from newBlock (which
// may answer null). Null when the range passes the total or length is 0.
// *copied tells which.
using SfntBlockProc = uint8_t* (*)(uint32_t length, void* client);
const uint8_t* ServeSfntRange(const SfntString* strings, int32_t count, uint32_t offset, uint32_t length,
                              SfntBlockProc newBlock, void* client, bool* copied);

// The glyph index of cid from a CIDMap of strings (whole lengths), as a
// big-endian number of gdBytes bytes at cid x gdBytes; gdBytes 0 gives 0.
// Raises invalidfont when the strings run out or the number would cross
// the end of the string that holds it.
int32_t ReadCIDMapGlyph(const SfntString* strings, int32_t count, uint32_t cid, int32_t gdBytes);
