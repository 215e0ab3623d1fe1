// Type 1 font descriptions: what the Type 1 engine reads of a font and its Private dictionary, and the glyph program it runs.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"

struct FontTechnology;
struct FontDataBlock;

// Where the charstring interpreter finds its charstrings. Offset tables hold
// big-endian offsets from their base, 0 for an entry not in the table.
struct Type1GlyphProgram {
  const uint8_t* charstring;
  const uint8_t* subrsBase;
  const uint8_t* subrsOffsets;
  const uint8_t* componentBase;
  const uint8_t* componentOffsets;
  int32_t requested;
  uint16_t subrsWidth;
  uint16_t componentWidth;
};

constexpr uint32_t kMaxStemSnaps = 12;
constexpr uint32_t kMaxZonePairs = 12;
constexpr uint32_t kMaxDesignWeights = 16;

// Hint values of one master, character space, 16.16.
struct Type1HintValues {
  Fixed bbox[4];
  Fixed stdHW, stdVW;
  Fixed metricDefaults[4];
  Fixed stemSnapH[kMaxStemSnaps];
  Fixed stemSnapV[kMaxStemSnaps];
  Fixed blueScale, blueFuzz, blueShift;
  Fixed zones[2 * kMaxZonePairs];  // bottom, top
  Fixed familyZones[2 * kMaxZonePairs];
  uint32_t flags;  // kHintForceBold
};
static_assert(sizeof(Type1HintValues) == 86 * 4);

constexpr uint32_t kHintForceBold = 0x1;

// Flags of the font machinery's part.
constexpr uint32_t kDescNoOffsetTable = 0x1;  // FontType 5, 6: offsets do not increase
constexpr uint32_t kDescOpenLength = 0x2;     // charstring lengths not given: decrypt to the end

struct Type1Description {
  // What the engine reads.
  Frac matrix[4];
  uint32_t further;
  uint32_t zoneMask, familyZoneMask;
  Fixed strokeWidth;
  Fixed expansionFactor;
  Fixed forceBoldThreshold;
  int32_t randomSeed;
  uint16_t subrsCount, paintType, stemSnapHCount, stemSnapVCount, zoneCount, familyZoneCount, hintStyle,
      masterCount, subrsBias, buildCharArrayLength;
  Type1HintValues hints;
  // What the font machinery keeps.
  int32_t fontType;
  int32_t lenIV;
  uint32_t flags;
  int32_t uniqueID;
  int32_t languageGroup;
  Fixed erosion;
  PSObject otherSubrs;  // null: none
  PSObject extraArray;
  Fixed weights[kMaxDesignWeights];
  uint32_t weightCount;
  uint32_t weightGeneration;
  Type1GlyphProgram program;  // the template every build copies
  Matrix elementMatrix;       // a CIDFont element's own FontMatrix, when not the identity
  uint8_t* subrs;             // offset table and copies
  uint32_t subrsSize;
};

// The describe and release procedures of the Type 1 technologies; record:
// the font descriptor.
void DescribeType1Font(FontTechnology* t, void* record);
void ReleaseTechDescription(FontTechnology* t, void* record);
// WeightVector of a font: 0 when absent; at most 16 numbers, as 16.16.
uint32_t ReadWeightVector(const PSObject& font, Fixed* weights);
// Operator of set 771: font array -> (the font's WeightVector replaced).
void SetWeightVectorOperator();
void InitDescriptionHeap();
