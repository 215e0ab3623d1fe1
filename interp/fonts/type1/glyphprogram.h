// What one Type 1 glyph run is given: the glyph program, the result and metrics records, the mode record.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"

struct Type1Instance;

// Where the charstrings of a glyph are found (bytes already decrypted).
struct GlyphProgram {
  const uint8_t* charString;  // the glyph's own charstring
  uint32_t charStringLength;
  const uint8_t* subrsBase;  // a Subrs offset is added to this
  uint32_t subrsLength;      // bytes from subrsBase that offsets may reach
  const uint8_t* subrsOffsets;  // big-endian, one per Subrs index; null: none
  uint32_t subrsOffsetCount;
  const uint8_t* componentBase;
  uint32_t componentLength;
  const uint8_t* componentOffsets;  // one per standard code (256); null: none
  int32_t requestedIndex;           // written before a fetch callback
  uint16_t subrsOffsetWidth;        // 2, 3 or 4; other values: no table
  uint16_t componentOffsetWidth;
};

// Metrics override kinds.
constexpr int32_t kOverrideNone = 0;
constexpr int32_t kOverrideWidth = 1;
constexpr int32_t kOverrideSidebearingWidth = 2;
constexpr int32_t kOverrideAll = 4;

struct CharMetrics {
  Fixed sbx, sby;  // character space
  Fixed wx, wy;
  int32_t overrideKind;  // the caller's values replace the charstring's
  FixedPoint deviceSidebearing;
  FixedPoint deviceWidth;
};

// The result record a build fills.
struct Type1GlyphResult {
  // The five work buffers of the build: the first holds the edge lists; a
  // hint prepass keeps its stem records in the second, its stem links in the
  // third, counter values in the fourth and the stem array in the fifth.
  WorkBuffer* buffers;
  CharMetrics* metrics;
  Fixed* box;  // x min, y min, x max, y max (device, 16.16)
};

// Seac: accent offset (device) and the two standard codes.
struct SeacRecord {
  Fixed dx, dy;
  int32_t accent;
  int32_t base;
};

// Mode word bits.
constexpr int32_t kModeHintsWanted = 0x1;
constexpr int32_t kModeOutline = 0x2;  // a seac answers 1
constexpr int32_t kModeMetricsOnly = 0x4;
constexpr int32_t kModeSeacBase = 0x8;
constexpr int32_t kModeSeacAccent = 0x10;
constexpr int32_t kModeWrapped = 0x40;
constexpr int32_t kModeSeacMet = 0x80;
constexpr int32_t kModeKeepTransform = 0x400;

struct CharStringMode {
  int32_t mode;
  SeacRecord* seac;
  void* callbackClient;  // given to the callbacks
  void* sinkClient;      // given to the sink
};

// Runs one glyph's charstring: 0 done, 1 a seac in outline mode (seac
// record filled), -1 malformed, -4 no hint memory, -11 charstring missing.
// Defined with the charstring interpreter.
int32_t RunCharString(Type1Instance* instance, FontProgramCallbacks* callbacks, GlyphProgram* program,
                      Type1GlyphResult* result, int32_t zero, const OutlineSink* sink, CharStringMode* mode);
