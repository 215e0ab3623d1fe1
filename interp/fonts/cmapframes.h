// CMap building: the records of CMaps under definition, one per cid_begincmap on a per-context stack, their range lists and name tables, and the internal CMap operators.
#pragma once
#include <cstdint>

#include "interp/fonts/cmapranges.h"
#include "interp/initreason.h"
#include "interp/vm/save.h"

constexpr uint32_t kCMapRangeTables = kCMapLists;
constexpr uint32_t kCMapNameBlockBytes = 2000;
constexpr uint32_t kCMapPackLimit = 16000;

// Pushes a building record for a CMap under definition, recording the
// current local save level: the static record when free, else one from the
// default allocator (limitcheck when it cannot be had).
void PushCMapFrame();
// Appends a range node to one of the top record's three lists (nodes from
// the machinery's pool; limitcheck when none can be had).
void AddCMapRange(uint32_t table, uint32_t low, uint32_t high, uint32_t value);
// A block of the top record's name table (from the default allocator).
void* AddCMapBlock(uint32_t bytes);
// Ends the top build: its lists empty, its blocks freed, the previous record
// becomes the top; the static record is only marked free again.
void PopCMapFrame();

// Records on the current context's stack, and the level recorded by the top one.
uint32_t CMapFrameDepth();
uint32_t TopCMapFrameLevel();
// Range nodes and name blocks held by all records.
uint32_t CMapRangeCount();

// A code range of the top build (codes as big-endian numbers of length
// bytes; kind 0 character code, 1 CID, 2 code space, 3 glyph name).
void AddCodeRange(uint32_t low, uint32_t high, uint32_t length, uint32_t value, uint32_t destinationLength,
                  uint32_t kind, uint32_t list);
// The offset of a glyph name in the top build's name table (entered when new).
uint32_t InternName(const uint8_t* bytes, uint32_t length);

// The internal operators.
void CIDBeginCMapOperator();
void CIDEndCMapOperator();
void CIDUseCMapOperator();
void CIDUseFontOperator();
void CIDCodespaceOperator();
void CIDBfRangeOperator();
void CIDRangeOperator();
void CIDNotdefOperator();

// The restore notification (event 0, level L): ends every build begun above L.
void DiscardCMapFramesOnRestore(VMEventReason reason, const VMEvent* event);
// The statics notification: a new context's stack is empty.
void ResetCMapFrame(uint32_t reason);

// Reason 0 makes the node pool and registers the per-context top pointer;
// 1 registers the restore notification; 2 defines the operators in the
// CIDInit procedure set.
void InitCMapFrames(InitReason reason);
