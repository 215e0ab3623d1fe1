// The TrueType instruction interpreter: runs font, control value and glyph programs over the zones.
#pragma once
#include <cstdint>

#include "interp/fonts/truetype/scalerkey.h"

// One zone as a run sees it: arrays start at the zone's point 0.
struct InstructionZone {
  GlyphZone arrays;
  int32_t points;       // phantom points included
  int32_t contours;
  int32_t contourBias;  // subtracted from the contour end numbers
};

enum class ProgramKind : int32_t { Font, Pre, Glyph };

// Everything one run works on, with the limits it is checked against.
struct InstructionRun {
  GlobalGraphicsState* gs;
  ProgramKind kind;
  InstructionZone zones[2];  // 0 twilight, 1 glyph
  int32_t* stack;
  int32_t stackElements;
  int32_t* storage;
  int32_t storageCount;
  int32_t* cvt;
  int32_t cvtCount;
  FunctionDef* functions;
  int32_t functionCount;
  InstructionDef* instructionDefs;
  int32_t instructionDefCapacity;
  const uint8_t* programs[2];  // bodies of definitions: 0 pre-program, 1 font program
  int32_t programLengths[2];
  int64_t instructionLimit;  // per run, against endless loops
  InstructionProc* dispatch;  // null: the graphics state's table
};

constexpr int64_t kDefaultInstructionLimit = 5000000;
constexpr int32_t kMaxCallDepth = 64;

// Fills the 256 entries of the dispatch table.
void FillDispatchTable(InstructionProc* table);
// Runs a program; 0 or 277. The font program first clears the definitions and storage.
int32_t RunProgram(const InstructionRun& run, const uint8_t* program, int32_t length);
// Runs a program over the key's zones: the font program and the pre-program
// with an empty glyph zone (glyph null), a glyph program over the loader's
// current glyph. 0 or a scaler code.
int32_t RunInstructions(ScalerKey* key, const uint8_t* program, int32_t length, const GlyphLoader* glyph);
// The rounding procedures by round state, for tests and callers: value v,
// compensation c.
int32_t RoundByState(const ParameterBlock& pb, int32_t v, int32_t c);

// Round states kept in the parameter block.
enum RoundStateCode : int32_t {
  kRoundToGrid = 0,
  kRoundToHalfGrid = 1,
  kRoundToDoubleGrid = 2,
  kRoundDownToGrid = 3,
  kRoundUpToGrid = 4,
  kRoundOff = 5,
  kRoundSuper = 6,
  kRoundSuper45 = 7,
};
