// Made fonts: one font at one scale, kept in the make-font cache; makefont, scalefont and the graphics state's font references.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/fonts/fixedcache.h"
#include "interp/initreason.h"
#include "interp/vm/save.h"

struct EncodingEntry;
struct FontTechnology;
struct GState;
struct MadeFont;

constexpr uint32_t kMadeFontBytes = 76;
constexpr uint32_t kCompositeRecordBytes = 24;

struct CompositeRecord {
  MadeFont** descendants;  // the one descendant's slot when count is 1, else an array
  MadeFont* single;
  uint32_t count;
  PSObject fdepVector;
  PSObject mapObject;  // SubsVector (FMapType 6) or the CMap's code map (9)
  uint8_t byteA, byteB;
  MadeFont** Slots() { return count == 1 ? &single : descendants; }
};

struct MadeFontKey {
  Matrix scale;
  uint32_t fid;
  uint32_t vm;
  PSObject root;
};

struct MadeFont {
  void* link;
  CompositeRecord* composite;
  EncodingEntry* encoding;
  MadeFontKey key;
  PSObject madeDict;
  uint16_t stateRefs;
  uint16_t selectRefs;
  uint16_t parentRefs;
  FontTechnology* technology;
  uint32_t flags;  // byte 0 FMapType, byte 1 WMode
};

// Release modes.
constexpr intptr_t kMadeReclaim = 0;
constexpr intptr_t kMadeForced = 1;
constexpr intptr_t kMadeError = 2;
constexpr intptr_t kMadeRestore = 3;
constexpr intptr_t kMadeEncodingPurge = 4;

// F must be a plain font dictionary (invalidfont otherwise).
MadeFont* MakeFont(const PSObject& font, const Matrix& m, PSObject* out);
MadeFont* FindMadeFont(const PSObject& font, const Matrix& m);
MadeFont* FindMadeFontOfFont(const PSObject& font);
// Runs proc with the made font current in the graphics state.
int32_t RunWithMadeFont(MadeFont* made, int32_t (*proc)(void* data), void* data);
// 0 adds the state's font references, 1 drops both and clears them, 2 drops
// the ready font and clears it.
void UpdateGStateFontRefs(GState* state, int32_t mode);
void PurgeMadeFontsOfEncoding(EncodingEntry* e);
// Makes a made font the graphics state's current font (references moved).
void SetCurrentMadeFont(MadeFont* made);
void AddMadeFontStateRef(MadeFont* m);
void DropMadeFontStateRef(MadeFont* m);
int32_t ReleaseMadeFont(void* record, intptr_t mode);

int32_t SetMakeFontCacheLimits(uint32_t capacity, uint32_t reclaimCount, uint32_t chainLength);
void MakeFontCacheStatus(uint32_t* records, uint32_t* limit);
void MakeFontCacheMemory(uint32_t* used, uint32_t* limit);
FixedRecordCache* MakeFontCacheForTest();
// The made-font cache's VM events (restore and collection).
void MadeFontVMEvent(VMEventReason reason, const VMEvent* event);

void MakeFontOperator();
void ScaleFontOperator();
void SetFontOperator();
void CurrentFontOperator();
void RootFontOperator();

void InitMakeFontCache(InitReason reason);
