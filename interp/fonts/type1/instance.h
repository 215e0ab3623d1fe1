// A Type 1 font set up at one transformation: normalised matrix, pixel size, snap tables, zones and flags.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/engine.h"
#include "interp/fonts/type1/description.h"

// Flag word bits.
constexpr uint32_t kInstSeparation = 0x10;     // hinting allowed, 6.5 < pixels < 17.5
constexpr uint32_t kInstHintPrepass = 0x20;    // hinting allowed, hint style 1
constexpr uint32_t kInstThinStems = 0x40;      // standard stems round to at most one pixel
constexpr uint32_t kInstForceBold = 0x80;
constexpr uint32_t kInstSwapped = 0x10000;     // axes swapped
constexpr uint32_t kInstNegateX = 0x80000;
constexpr uint32_t kInstNegateY = 0x400000;
constexpr uint32_t kInstXHints = 0x40000000;   // vertical stems
constexpr uint32_t kInstYHints = 0x80000000u;  // horizontal stems
constexpr uint32_t kInstOrientation = kInstSwapped | kInstNegateX | kInstNegateY;

// Instance states.
constexpr int16_t kStateIdle = -14;
constexpr int16_t kStateBusy = -13;
constexpr int16_t kStateDone = 0;

// One entry of a stem-snap table; a marked entry (positive amount) has its
// device width negated.
struct StemSnapEntry {
  Fixed value;   // character units
  Fixed device;  // device width
  Fixed amount;  // device * slope
  Fixed slope;
};

// One alignment zone in character and device space.
struct ZoneEntry {
  Fixed bottom;
  Fixed top;
  Fixed devBottom;
  Fixed devTop;
};

// A count and values (registry arrays of the store and load commands).
struct Registry {
  int32_t count;
  Fixed* values;
};

struct Type1Instance {
  int16_t state;
  void* secondary;  // freed with the instance
  const Type1Description* description;
  // Normalised glyph matrix a, b, c, d, tx, ty (translation zeroed).
  Fixed matrix[6];
  uint32_t flags;
  Fixed emSize;    // em in character units
  Fixed pixelsX;   // transformed length of (em, 0)
  Fixed pixelsY;   // of (0, em)
  Fixed pixels;    // the larger
  uint16_t paintType;
  Fixed strokeWidth;  // paint type 2 only
  uint16_t subrsCount;
  uint16_t subrsBias;
  uint16_t buildCharLength;
  Fixed* buildCharArray;  // allocated on first use
  uint32_t randomSeed;
  int32_t weightCount;
  Fixed weights[kMaxDesignWeights];
  Registry registries[3];  // 0: the design weights
  // Options: width factors, scale class (1, 2 or 4), snapped-stem rounding.
  Fixed widthFactorX;
  Fixed widthFactorY;
  int32_t scaleClass;
  int32_t roundStems;
  // Stem-snap tables: y from StemSnapH and StdHW, x from StemSnapV and StdVW.
  StemSnapEntry snapY[kMaxStemSnap];
  StemSnapEntry snapX[kMaxStemSnap];
  int32_t snapYCount;
  int32_t snapXCount;
  Fixed stdDeviceY;  // standard device widths
  Fixed stdDeviceX;
  Fixed stdRounded;  // rounded standard widths added (halved with both)
  Fixed stdAverage;  // raw device widths added (halved with both)
  Fixed stdLarger;   // the larger raw device width
  ZoneEntry zones[kMaxZonePairs];
  int32_t zoneCount;
  uint32_t zoneKinds;
  Fixed blueScale;
  Fixed blueFuzz;
  Fixed blueShift;
  Fixed expansionFactor;
  int32_t extra;
  Fixed metrics[4];
  Fixed stdHW;  // blended standard widths, character units
  Fixed stdVW;
  // Font box: transformed normalised corners and the device box.
  FixedPoint corners[4];
  Fixed deviceBox[4];
};

// The instance setup; 0, -12 translation outside the class limit, -10
// matrix too large for the em size, -1 bad weight count.
int32_t SetupType1Instance(Type1Instance* inst, const Type1Description* desc, const Fixed* matrix,
                           const Fixed* weights, const int32_t* options);

// The em size from a 2x2 font matrix of 2.30 values (16.16 character units).
Fixed EmSizeOfMatrix(const Frac* m);

// Copies the matrix into the instance, checks and normalises it; 0, -12, or
// 1 when |a|+|b| or |c|+|d| exceeds the limit of the em size.
int32_t NormaliseGlyphMatrix(Type1Instance* inst, const Fixed* matrix, Fixed emSize, int32_t scaleClass);

// Snaps one stem (character width w, device width in out) against a table;
// non-zero when it snapped or rounding applies.
int32_t SnapStemWidth(const Type1Instance* inst, Fixed w, Fixed* device, const StemSnapEntry* table, int32_t count);
