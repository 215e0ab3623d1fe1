// Encoding resources: one record per different Encoding array of the simple fonts, the standard encodings the output defines at start-up, and their definition operator.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "pdfout/resources/pools.h"

struct ObjHashTable;
struct GCState;

// Encoding flags.
constexpr uint32_t kEncodingByName = 0x1;       // written by its predefined name
constexpr uint32_t kEncodingStandard = 0x2;     // the standard encoding
constexpr uint32_t kEncodingNonSymbolic = 0x4;  // described against the standard encoding
constexpr uint32_t kEncodingSpecialCodes = 0x8; // a glyph other than .notdef at 0, 9, 10, 13, 127 or 128
constexpr uint32_t kEncodingPrivate = 0x10;     // one font's own, grown as it shows glyphs: never shared

struct EncodingResource {
  PDFResource head;
  PSObject array;           // a copy in global VM
  ObjHashTable* nameIndex;  // glyph name to its last index; made on demand
  char* predefinedName;     // owned, for the encodings defined at start-up
  uint8_t firstCode;        // 255 and 0 until computed
  uint8_t lastCode;
  uint8_t rangeKnown;
  uint32_t encodingFlags;
  EncodingResource* base;
};

// An existing record equal to the array under that base and flag, or null.
EncodingResource* FindContentResource(const PSObject& array, EncodingResource* base, bool nonSymbolic);
// A new record; null when the array cannot be copied or the pool is exhausted.
EncodingResource* MakeContentResource(const PSObject& array, EncodingResource* base, bool nonSymbolic);
// The name index (made on first use); null when it cannot be made.
ObjHashTable* IndexArrayItems(EncodingResource* e);
// The first and last index whose item is not .notdef (0 and 0 when none).
void EncodingCodeRange(EncodingResource* e, int32_t* first, int32_t* last);
// The predefined name (index -1), or the resource's index for an Encoding
// object, or no name and -1 for the font's built-in encoding.
void EncodingForFont(const EncodingResource* e, int32_t* index, const char** name);
// Whether a Font dictionary refers to an Encoding object for it.
bool EncodingNeedsObject(const EncodingResource* e);
void MarkContentResourceUsed(PDFDevice* device, EncodingResource* e);
// The same object, or equal item by item.
bool EncodingArrayEquals(const EncodingResource* e, const PSObject& array);
// A private record (never found by FindContentResource) that starts as a
// copy of another's array; null when it cannot be made.
EncodingResource* MakePrivateEncoding(const EncodingResource* from, EncodingResource* base, bool nonSymbolic);
// Puts the name at a code of a private record that holds no glyph (from
// 255 down); answers the code, or -1 when every code holds one.
int32_t AddEncodingName(EncodingResource* e, const PSObject& name);
// Puts the name at the code of a private record, whatever the code held;
// false for a record that is not private or a code beyond 0 to 255.
bool PutEncodingName(EncodingResource* e, int32_t code, const PSObject& name);
// The glyph name at a code (a null object beyond the array).
PSObject EncodingItem(const EncodingResource* e, int32_t code);

// The encodings the start-up data defined (null until then).
EncodingResource* StandardEncodingResource();
EncodingResource* WinAnsiEncodingResource();
EncodingResource* MacRomanEncodingResource();
EncodingResource* StandardGlyphSetEncodingResource();
// A new run of the interpreter: none are defined.
void ForgetDefinedEncodings();

// name array writtenByName nonSymbolic definepdfencoding -
void DefinePDFEncodingOperator();

// The kind procedures.
void CollectEncodingResource(PDFResource* r, PDFMarkProc mark, GCState* state);
void FreeEncodingResource(PDFResource* r);
void WriteEncodingResource(PDFResource* r);
