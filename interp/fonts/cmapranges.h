// CMap code ranges: range lists with their merging, the packed code map in VM strings, its lookup and unpacking.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"

// Node flags.
constexpr uint32_t kRangeSpanMask = 0xFF;
constexpr uint32_t kRangePassShift = 8;
constexpr uint32_t kRangeCodeBytesShift = 16;
constexpr uint32_t kRangeValueBytesShift = 19;
constexpr uint32_t kRangeKindShift = 22;
constexpr uint32_t kRangeEndOfRun = 1u << 24;
// Kinds: every code the one value, a string value; others advance with the code.
constexpr uint32_t kRangeKindAdvance = 0;
constexpr uint32_t kRangeKindSingle = 2;
constexpr uint32_t kRangeKindString = 3;

constexpr uint32_t kCMapLists = 3;  // 0 mappings, 1 notdef ranges, 2 code space
constexpr uint32_t kRangeNodeBytes = 20;

struct RangeNode {
  RangeNode* link;
  uint32_t low;   // left-aligned
  uint32_t high;  // left-aligned, the low bits filled
  uint32_t value;
  uint32_t flags;
};

inline uint32_t RangeCodeBytes(uint32_t flags) { return (flags >> kRangeCodeBytesShift) & 7; }
inline uint32_t RangeKind(uint32_t flags) { return (flags >> kRangeKindShift) & 3; }
inline uint32_t RangeFlags(uint32_t span, uint32_t pass, uint32_t codeBytes, uint32_t valueBytes, uint32_t kind) {
  return (span & 0xFF) | ((pass & 0xFF) << kRangePassShift) | ((codeBytes & 7) << kRangeCodeBytesShift) |
         ((valueBytes & 7) << kRangeValueBytesShift) | ((kind & 3) << kRangeKindShift);
}
// A code of n bytes, left-aligned; the low bits filled for a last code.
uint32_t AlignCode(uint32_t code, uint32_t n, bool fill);

using RangeNodeAlloc = RangeNode* (*)(void* data);
using RangeNodeFree = void (*)(RangeNode* node, void* data);

struct RangeList {
  RangeNode* head;
  RangeNode* tail;
  RangeNode* runStart;
  int32_t count;  // -1 when empty
  RangeNodeAlloc alloc;
  RangeNodeFree release;
  void* data;
};

void InitRangeList(RangeList* list, RangeNodeAlloc alloc, RangeNodeFree release, void* data);
void FreeRangeList(RangeList* list);
void AppendRange(RangeList* list, RangeNode* node);

// Packs the three lists into a new array of strings (the current allocation
// VM), the string data (length byte + bytes entries) after the range blocks.
// Answers 0, or 2 when a node or a block could not be had; the lists are emptied.
int32_t PackRangeLists(RangeList lists[kCMapLists], const uint8_t* strings, uint32_t stringBytes,
                       uint32_t blockSize, PSObject* out);

struct CMapLookup {
  uint32_t code;
  uint32_t codeBytes;
  uint32_t passByte;
  uint32_t kind;
  uint32_t destination;  // CID or value
  const uint8_t* string;  // kind 3: the bytes and their count
  uint32_t stringLength;
  uint32_t valueBytes;
};
int32_t LookupCMapCode(const PSObject& packed, uint8_t first, const uint8_t* following, uint32_t count,
                       bool notdefOnly, CMapLookup* out);
// Every entry becomes a node again; a string value goes through the
// procedure, which answers the value the node takes. 0, or 2 without memory.
using RangeStringProc = uint32_t (*)(const uint8_t* bytes, uint32_t length, void* data);
int32_t UnpackRanges(const PSObject& packed, RangeList lists[kCMapLists], RangeStringProc proc, void* data);
