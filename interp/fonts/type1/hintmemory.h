// Stem records and stem links of the hint prepass in growable blocks; records and links name each other by index, so a block that moves needs no fix-up.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

// Stem record flags.
constexpr uint32_t kStemHorizontal = 0x1;
constexpr uint32_t kStemPositioned = 0x2;
constexpr uint32_t kStemActive = 0x4;
constexpr uint32_t kStemSnapped = 0x8;
constexpr uint32_t kStemFinalFit = 0x10;
constexpr uint32_t kStemTopGhost = 0x20;
constexpr uint32_t kStemBottomGhost = 0x40;
constexpr uint32_t kStemZone = 0x80;  // placed by an alignment zone

constexpr int32_t kNoIndex = -1;
constexpr Fixed kExtentStart = 0x3E800000;  // 16000.0

struct StemRecord {
  int32_t next;  // next record of the stem list
  Fixed width;   // device width used for fitting
  Fixed lo, hi;  // character edges
  Fixed devLo, devHi;
  Fixed extentMin, extentMax;  // along the stem
  Fixed fitLo, fitHi;
  Fixed devWidth;   // before snapping
  Fixed halfWidth;  // character units
  int32_t prevLink, nextLink;
  uint32_t flags;
  int16_t depth;
  int16_t index;
};
static_assert(sizeof(StemRecord) == 64);

// 1 for a horizontal stem, 0 for a vertical one.
inline int32_t StemAxis(const StemRecord* r) { return (r->flags & kStemHorizontal) ? 1 : 0; }
inline bool StemPositioned(const StemRecord* r) { return (r->flags & kStemPositioned) != 0; }
inline bool StemGhost(const StemRecord* r) { return (r->flags & (kStemTopGhost | kStemBottomGhost)) != 0; }

struct StemLink {
  int32_t next;
  Fixed gap;  // upper.devLo - lower.devHi
  int32_t upper, lower;
  Fixed boundLo, boundHi;
  Fixed pixels;
  uint32_t group;  // low byte group number, second byte group flags
};
static_assert(sizeof(StemLink) == 32);

struct HintMemory {
  WorkBuffer* links;
  WorkBuffer* stems;
  WorkBuffer* values;
  FontProgramCallbacks* callbacks;
  int32_t stemCount;
  int32_t linkCount;
  int32_t firstStem, lastStem;
  int32_t firstLink;  // newest first
  int32_t valueCount;
  bool failure;  // out of hint memory: the glyph goes direct
};

extern HintMemory g_hintMemory;

void InitHintMemory(WorkBuffer* links, WorkBuffer* stems, WorkBuffer* values, FontProgramCallbacks* callbacks);
// A new record (appended to the stem list) or link (pushed on the link
// list); kNoIndex and the failure flag when the block cannot grow.
int32_t AllocStemRecord();
int32_t AllocStemLink();
StemRecord* Stem(int32_t index);
StemLink* Link(int32_t index);

// Counter-control values appended to the value block (3200 bytes asked
// for before the first); false when the block is refused. Values beyond
// the first 1200 bytes set the failure flag.
bool PushCounterValues(const Fixed* values, int32_t count);
const Fixed* CounterValues();

// The record of an axis (1 horizontal) whose edges both lie within 2.0 units; kNoIndex.
int32_t FindStem(Fixed lo, Fixed hi, int32_t axis);
// Records a stem (or marks the matching one active): 1, or 0 for a ghost in
// the prepass or when memory ran out.
int32_t AddStemRecord(Fixed lo, Fixed hi, int32_t axis, Fixed raw);
// Moves a stem's start and end onto recorded edges within 2.0 units.
void SnapStemEnds(Fixed* start, Fixed* delta, int32_t axis);
// A straight outline segment: nearly horizontal or vertical ones widen the
// extent of the nearest active stem within 3.0 units.
void TrackStemExtent(Fixed x1, Fixed y1, Fixed x2, Fixed y2);
