// Font identities: the FID of a font, its record in the font-ID table, and how a checked dictionary gets one.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/memref.h"
#include "interp/base/objects.h"
#include "interp/initreason.h"

struct ReadyFont;

constexpr uint32_t kFontIDBuckets = 23;
constexpr uint32_t kMaxXUIDLength = 16;

struct FontIDRecord {
  FontIDRecord* link;
  uint32_t fid;
  Matrix baseMatrix;
  uint32_t dictRefs;   // font dictionaries that carry this FID
  uint32_t cacheRefs;  // made and ready fonts built on it
  uint32_t hints;      // BitmapWidths, ExactSize, InBetweenSize, TransformedChar in bytes 0-3
  ReadyFont* permanentReady;
  int32_t identityCount;  // 0 serial, -1 UniqueID, n XUID
  uint32_t words[1];      // 1 or n identity words follow
};

struct FontIDTable {
  uint32_t nextFID;
  uint32_t nextSerial;
  bool startupFinished;
  FontIDRecord* buckets[kFontIDBuckets];
};

FontIDTable* FontIDs();
FontIDRecord* FindFontIDRecord(uint32_t fid);
void AddFontDictRef(FontIDRecord* r);
void AddFontCacheRef(FontIDRecord* r);
void DropFontDictRef(FontIDRecord* r);
void DropFontCacheRef(FontIDRecord* r);
void FreeFontIDRecord(FontIDRecord* r);
// The number of identities in the table.
uint32_t FontIDCount();

// Gives a checked dictionary its identity, FID, ScaleMatrix and OrigFont and
// makes it a read-only font.
void MakeFontObject(const PSObject& dict, int32_t fontType);
// The font-dictionary event procedure.
void FontDictEvent(uint32_t tag, Ref record, uint32_t reason);
// The FID entry's identity (invalidfont when missing or not a fontID).
FontIDRecord* FontIdentityOf(const PSObject& dict);
// Sets the font flag of a dictionary (with undo).
void MarkFontDict(const PSObject& dict);
void ClearFontFlag(const PSObject& dict);
// Reads a FontMatrix (six numbers; invalidfont when missing, typecheck when bad).
void ReadFontMatrix(const PSObject& dict, Matrix* out);
// A new six-element array of the matrix in the current allocation VM.
PSObject MatrixArrayObject(const Matrix& m);

// Stage 0: the table made with next FID 1 and the event procedure
// registered; stage 2: start-up finished.
void InitFontIDs(InitReason reason);
