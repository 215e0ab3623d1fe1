// Type 1 font descriptions: what the Type 1 engine reads of a font and its Private dictionary, and the glyph program it runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/fonts/type1/description.h"
#include "interp/fonts/type1/glyphprogram.h"

struct FontTechnology;
struct FontDataBlock;

constexpr uint32_t kType1StemSnaps = kMaxStemSnap;
constexpr uint32_t kType1ZonePairs = kMaxZonePairs;
constexpr uint32_t kType1DesignWeights = kMaxDesignWeights;
constexpr uint32_t kType1ForceBold = kHintForceBold;

// Flags of the font machinery's part.
constexpr uint32_t kDescNoOffsetTable = 0x1;  // FontType 5, 6: offsets do not increase
constexpr uint32_t kDescOpenLength = 0x2;     // charstring lengths not given: decrypt to the end

// The technology's record of a font. The engine's part comes first, so the
// descriptor's engine data is the engine's description as well.
struct Type1FontDescription {
  Type1Description engine;  // filled from the fields below once they are read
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
  HintValues hints;
  // What the font machinery keeps.
  int32_t fontType;
  int32_t lenIV;
  uint32_t flags;
  int32_t uniqueID;
  int32_t languageGroup;
  Fixed erosion;
  PSObject otherSubrs;  // null: none
  PSObject extraArray;
  Fixed weights[kType1DesignWeights];
  uint32_t weightCount;
  uint32_t weightGeneration;
  GlyphProgram program;  // the template every build copies
  Matrix elementMatrix;  // a CIDFont element's own FontMatrix, when not the identity
  uint8_t* subrs;        // offset table and copies
  uint32_t subrsSize;
};
static_assert(std::is_standard_layout_v<Type1FontDescription> && offsetof(Type1FontDescription, engine) == 0);

// The describe and release procedures of the Type 1 technologies; record:
// the font descriptor.
void DescribeType1Font(FontTechnology* t, void* record);
void ReleaseTechDescription(FontTechnology* t, void* record);
// WeightVector of a font: 0 when absent; at most 16 numbers, as 16.16.
uint32_t ReadWeightVector(const PSObject& font, Fixed* weights);
// Operator of set 771: font array -> (the font's WeightVector replaced).
void SetWeightVectorOperator();
void InitDescriptionHeap();
