// The TrueType scaler's records: its input and output, the key that holds the current font's state, and the layouts of its work blocks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/truetype/glyphload.h"
#include "interp/fonts/truetype/scanconvert.h"
#include "interp/fonts/truetype/sfnttables.h"

// Scaler codes (0 is success).
constexpr int32_t kScalerNoKey = 257;
constexpr int32_t kScalerNoInput = 258;
constexpr int32_t kScalerNoDispatchTable = 260;
constexpr int32_t kScalerOutOfSequence = 261;
constexpr int32_t kScalerNoOutput = 265;
constexpr int32_t kScalerGlyphOutOfRange = 266;
constexpr int32_t kScalerPanic = 277;
constexpr int32_t kScalerBadMagic = 311;

// The call-sequence state word.
constexpr uint32_t kScalerStarted = 1;
constexpr uint32_t kScalerFontLoaded = 3;
constexpr uint32_t kScalerTransformSet = 7;
constexpr uint32_t kScalerGlyphLoaded = 23;
constexpr uint32_t kScalerBitmapSized = 55;

// Transformation flags beside the rounded ppem in the low byte.
constexpr uint32_t kScalerRotated = 0x400;
constexpr uint32_t kScalerStretched = 0x1000;

constexpr uint32_t kHeadMagic = 0x5F0F3CF5;
constexpr int32_t kDispatchEntries = 256;
constexpr uint32_t kScanPointBufferBytes = 2096;  // 262 x and 262 y values

// The first sixteen 16-bit values of maxp, by index.
enum MaxpIndex : int32_t {
  kMaxpVersionHigh = 0,
  kMaxpVersionLow = 1,
  kMaxpNumGlyphs = 2,
  kMaxpPoints = 3,
  kMaxpContours = 4,
  kMaxpCompositePoints = 5,
  kMaxpCompositeContours = 6,
  kMaxpZones = 7,
  kMaxpTwilightPoints = 8,
  kMaxpStorage = 9,
  kMaxpFunctionDefs = 10,
  kMaxpInstructionDefs = 11,
  kMaxpStackElements = 12,
  kMaxpSizeOfInstructions = 13,
  kMaxpComponentElements = 14,
  kMaxpComponentDepth = 15,
  kMaxpValueCount = 16,
};

struct ScalerKey;
struct GlobalGraphicsState;

// One entry of the instruction dispatch table.
using InstructionProc = void (*)(void* interpreter);
// Character code to glyph index; the extra value goes to the output.
using CharToGlyphProc = int32_t (*)(ScalerKey* key, int32_t code, int32_t* extra);
// Called with the output record after hinting (post-glyph) or during runs (traces).
using ScalerTraceProc = void (*)(void* output);

// The memory bases of the input, in order.
enum ScalerMemory : int32_t {
  kMemKey = 0,
  kMemDispatch = 1,
  kMemScanPoints = 2,
  kMemGlyphWork = 3,
  kMemFontWork = 4,
  kMemBitmap = 5,
  kMemCrossings = 6,
  kMemDropoutCrossings = 7,
  kScalerMemoryCount = 8,
};

struct ScalerInput {
  void* memory[kScalerMemoryCount];
  const uint8_t* directory;  // the sfnt header and table directory
  int32_t directoryLength;
  SfntGetBytes getBytes;
  SfntRelease release;
  void* client;
  CharToGlyphProc charToGlyph;
  // Step parameters.
  struct {
    Fixed pointSize;
    int16_t deviceFactorX, deviceFactorY;
    Fixed meanDeviceFactor;
    const Fixed* matrix;  // nine words in rows, the last 2.30
    ScalerTraceProc fontProgramTrace;
  } transform;
  int32_t glyphRequest;  // a character code, or 0xFFFF: glyphIndex follows
  int32_t glyphIndex;
  ScalerTraceProc postGlyph;
  ScalerTraceProc glyphTrace;
  int16_t bandFirstRow, bandEndRow;
};

struct ScalerOutline {
  Fixed* x;  // 26.6 values, current coordinates
  Fixed* y;
  uint8_t* onCurve;
  int16_t* starts;
  int16_t* ends;
  int32_t contours;
  int32_t hasData;
};

struct ScalerOutput {
  uint32_t fontWorkSize;
  uint32_t glyphWorkSize;
  Fixed largestBound;  // E, 16.16
  int32_t glyphIndex;
  int32_t mappingExtra;
  FixedPoint deviceAdvance;
  FixedPoint deviceSideBearing;
  FixedPoint originShift;
  FixedPoint advance;  // character space
  FixedPoint sideBearing;
  ScalerOutline outline;
  const int32_t* scaledCvt;
  uint8_t* bitmap;
  int32_t rowBytes;
  int32_t bounds[4];  // first row, first column, last row + 1, last column + 1
  uint32_t bitmapSize, crossingsSize, dropoutCrossingsSize;
};

// A zone's arrays at their offsets inside a work block.
struct ZoneLayout {
  uint32_t points, contours;
  uint32_t touch, starts, ends;
  uint32_t originalX, originalY, scaledX, scaledY, currentX, currentY;
  uint32_t onCurve;
  uint32_t end;
};
// n points and c contours from base; the end is rounded up to even.
ZoneLayout LayoutZone(uint32_t n, uint32_t c, uint32_t base);

GlyphZone ZoneAt(uint8_t* block, const ZoneLayout& l);

// The part of the graphics state that glyph programs start from.
struct ParameterBlock {
  int32_t controlValueCutIn;
  int32_t singleWidthCutIn;
  int32_t singleWidthScaled;
  int32_t scanControl;
  int32_t instructionControl;
  int32_t minimumDistance;
  int32_t roundState;  // 0: round to grid
  int32_t superRoundMask, superRound45Period, superRoundPeriod, superRoundPhase, superRoundThreshold;
  int32_t deltaBase;
  int32_t deltaShift;
  int32_t singleWidthUnits;
  int32_t autoFlip;
};

// Font units to 26.6 pixels.
enum class ScalingKind : int32_t { Multiplier, Shift, Division };
struct FontScaling {
  ScalingKind kind;
  Fixed multiplier;
  int32_t numerator;
  int32_t denominator;
  int32_t shift;
};

struct FunctionDef {
  int32_t program, offset, length;
};
struct InstructionDef {
  int32_t program, opcode, offset, length;
};

// One per font, inside the font work block.
struct GlobalGraphicsState {
  int32_t* stackBase;
  int32_t* storage;
  int32_t* scaledCvt;
  int32_t ppem;
  int32_t pointSize;
  Fixed ppemFixed;
  int32_t compensations[4];  // gray, black, white, the fourth (26.6)
  ParameterBlock defaults;
  ParameterBlock current;
  InstructionProc* dispatch;
  FunctionDef* functionDefs;
  InstructionDef* instructionDefs;
  int32_t instructionDefCount;
  FontScaling scaling;
  const uint8_t* preProgram;
  const uint8_t* fontProgram;
  Fixed stretchX, stretchY;
  int32_t identity;
  int32_t orientation;  // GETINFO: bit 0 rotated, bit 1 stretched
  int32_t preProgramRunning;
  int32_t programNumber;  // 0 pre-program and glyphs, 1 font program
};

struct ScalerKey {
  ScalerInput* input;
  SfntAccess sfnt;  // procedures, client data, directory and table positions
  CharToGlyphProc charToGlyph;
  void* memory[kScalerMemoryCount];
  uint32_t state;
  // From head, hhea and maxp.
  uint16_t unitsPerEm;
  uint16_t headFlags;
  uint16_t numberOfHMetrics;
  int16_t headBox[4];
  uint16_t maxp[kMaxpValueCount];
  Fixed largestBound;
  // Areas of the font work block.
  uint32_t storageOffset, functionDefsOffset, instructionDefsOffset, cvtOffset, stateOffset;
  ZoneLayout twilight;
  uint32_t cvtEntries;
  uint32_t fontWorkSize;
  // Areas of the glyph work block.
  uint32_t stackOffset;
  ZoneLayout glyphZone;
  uint32_t glyphWorkSize;
  // Transformation.
  Fixed matrix[9];  // normalised; the last entry 16.16
  Fixed scale;
  Fixed ppem;
  Fixed pointSize;
  Fixed meanDeviceFactor;
  int32_t identity;
  int32_t rotationNudge;
  Fixed stretch[2];        // x, y
  Fixed secondStretch[2];  // x, y
  uint32_t flags;
  // The current glyph.
  int32_t glyphIndex;
  int32_t advanceWidth;
  int32_t leftSideBearing;
  int32_t contourCount;
  GlyphLoader loader;  // the zone and the composite state
  int32_t scanControl;
  ScanBox scanBox;  // from the bitmap-size step
  int32_t fontProgramPending;
  int32_t preProgramPending;
};

// The key's areas once the bases are in place.
GlobalGraphicsState* KeyGraphicsState(ScalerKey* key);
int32_t* KeyScaledCvt(ScalerKey* key);
GlyphZone KeyGlyphZone(ScalerKey* key);
GlyphZone KeyTwilightZone(ScalerKey* key);
