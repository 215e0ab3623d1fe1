// The Type 1 font description an engine instance is set up from: matrix, hint values per master and counts.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"

constexpr int32_t kMaxStemSnap = 12;
constexpr int32_t kMaxZonePairs = 12;
constexpr int32_t kMaxDesignWeights = 16;

// One master's hint values, character space, 16.16 (86 words).
struct HintValues {
  Fixed fontBBox[4];  // x min, y min, x max, y max
  Fixed stdHW;
  Fixed stdVW;
  Fixed metrics[4];  // default metric values
  Fixed stemSnapH[kMaxStemSnap];
  Fixed stemSnapV[kMaxStemSnap];
  Fixed blueScale;
  Fixed blueFuzz;
  Fixed blueShift;
  Fixed zones[2 * kMaxZonePairs];        // BlueValues then OtherBlues, (bottom, top) pairs
  Fixed familyZones[2 * kMaxZonePairs];  // FamilyBlues then FamilyOtherBlues
  uint32_t flags;                        // kHintForceBold
};
static_assert(sizeof(HintValues) == 86 * 4);

constexpr uint32_t kHintForceBold = 0x1;

// Filled by the Type 1 technology when the font is described; read-only to the engine.
struct Type1Description {
  Frac matrix[4];      // 2x2 part of the font matrix, 2.30
  int32_t extra;       // copied to the instance for the stem resolution
  uint32_t zoneKinds;  // bit i: zone i is a bottom zone
  uint32_t familyZoneKinds;
  Fixed strokeWidth;         // used with paint type 2
  Fixed expansionFactor;     // counter-control expansion
  Fixed forceBoldThreshold;  // blended ForceBold limit
  uint32_t randomSeed;
  uint16_t subrsCount;
  uint16_t paintType;
  uint16_t stemSnapHCount;  // at most 12 each
  uint16_t stemSnapVCount;
  uint16_t zoneCount;  // pairs, at most 12 each
  uint16_t familyZoneCount;
  uint16_t hintStyle;    // 1: hint prepass
  uint16_t masterCount;  // 0 or 1 for an ordinary font
  uint16_t subrsBias;
  uint16_t buildCharLength;
  // max(1, masterCount) records.
  const HintValues* hints;
};
