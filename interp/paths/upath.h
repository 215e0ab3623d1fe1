// User paths: checking an array or encoded user path, its device bounding box, and walking it in reals or 16.16 into callbacks or the current path.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/base/objects.h"
#include "interp/packed.h"
#include "interp/paths/stroker.h"

// Flag bits of a user path's state.
enum : uint32_t {
  kUPathDropTrailingMove = 1u << 0,
  kUPathFlattenFixed = 1u << 1,
  kUPathEncoded = 1u << 2,
  kUPathFixedOption = 1u << 3,
  kUPathFixedPoints = 1u << 4,  // points go out as 16.16 pairs
  kUPathPacked = 1u << 5,
  kUPathUCache = 1u << 6,
  kUPathMovedInAppend = 1u << 11,
};

// Walk states.
enum : int32_t {
  kUPathMovePending = 0,
  kUPathSubpathOpen = 1,
  kUPathNoPoint = 2,
  kUPathAppend = 3,
};

struct UserPathState {
  PSObject path;       // the elements after ucache and, once read, after setbbox
  int32_t state;
  float deviceBox[4];  // xmin, ymin, xmax, ymax
  float userBox[4];    // llx, lly, urx, ury
  FloatPoint start, current;
  StrokeWalkCallbacks procs;
  float flatness;
  uint32_t flags;
  Matrix matrix;       // the current matrix, its translation rounded
  int32_t matrixClass; // 0 translation, 1 flipped y, 2 scaled, 3 swapped axes, 4 general
  Fixed fixedBox[4];   // the device box in 16.16 with room for rounding
  FixedPoint fixedStart, fixedCurrent;
  bool fixedWalk;
  // Encoded user paths.
  PSObject numberSource;
  NumberSequenceCursor numbers;
  PSObject operators;      // the operator string
  uint32_t operatorStart;  // its first byte after ucache and, once read, after setbbox
};

// Pops and classifies the user path (typecheck, invalidaccess).
void PopUserPath(UserPathState* s);
// Takes the matrix, checks the operators against the numbers and reads the
// setbbox box into the user and device boxes (typecheck, rangecheck).
void ReadUserPathBBox(UserPathState* s);
// Readies a walk; callbacks is null for a walk that appends to the current
// path.
void SetUpUserPathWalk(UserPathState* s, const StrokeWalkCallbacks* callbacks, int32_t dropTrailingMoveTo,
                       float flatness, int32_t fixedPoints, int32_t fixedOption);
void WalkUserPath(UserPathState* s);
void WalkUserPathFixed(UserPathState* s);
// Whether the 16.16 walk gives the real walk's points (it sets up the
// fixed matrix and box).
bool UserPathHasFixedForm(UserPathState* s);
// The span filler's choice for the user path.
bool IsSimpleUserPath(const UserPathState* s, int32_t considerCurves);
// Whether the path is one moveto and one lineto or rlineto; the two device
// points under the current matrix.
bool UserPathAsLine(const UserPathState* s, FloatPoint* first, FloatPoint* second);
// Whether the top operand is an array of six numbers.
bool HasMatrixOperand();
