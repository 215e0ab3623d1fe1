// One stem on the pixel grid: its centre, its drawn width, alignment zones and ghost edges; the hint state of the build.
#pragma once
#include <cstdint>

#include "interp/base/arith.h"
#include "interp/fonts/type1/edgelist.h"

struct Type1Instance;

// Hint modes.
constexpr int32_t kHintPrepass = 0;
constexpr int32_t kHintDirect = 2;
constexpr int32_t kHintLock = 3;

// Current map kinds.
constexpr int32_t kMapNone = 0;
constexpr int32_t kMapScale = 1;
constexpr int32_t kMapGeneral = 2;

// Raw widths of ghost stems.
constexpr Fixed kGhostTop = -20 * kFixedOne;
constexpr Fixed kGhostBottom = -21 * kFixedOne;

// Per build, global to the rasterizer (one build at a time).
struct HintState {
  const Type1Instance* inst;
  EdgeList* xList;
  EdgeList* yList;
  int32_t mode;
  int32_t currentMap;
  bool separationAllowed;
  bool mapChanged;  // the separation pass moved a stem
  bool stroked;
  bool oddStroke;
  Fixed bottom;  // the current stem's start and raw width
  Fixed rawWidth;
};

extern HintState g_hints;

// Starts a build's hinting: both lists reset, no current map.
void StartHints(const Type1Instance* inst, void* memory, bool stroked);
void ResetEdgeLists();
// Inserts a stem's edges into the x or y list (lists reset first when the
// map is in use).
void AddXEdges(Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2);
void AddYEdges(Fixed x1, Fixed y1, uint32_t flags, Fixed x2, Fixed y2);

// Axis conversions of the current transform: axis 1 horizontal stems (y), 0 vertical (x).
Fixed DevicePosition(Fixed v, int32_t axis);
Fixed DeviceLength(Fixed v, int32_t axis);
Fixed CharPosition(Fixed d, int32_t axis);
Fixed CharLength(Fixed d, int32_t axis);

// Rounds to a multiple of the scale class's cell.
Fixed RoundG(Fixed v, int32_t g);
// The width factor's correction, about (e - 1) * 0.302 pixels.
Fixed WidthCorrection(Fixed e);

Fixed CentreStem(Fixed bottom, Fixed raw, Fixed width, Fixed centre);
Fixed StemHalfWidth(Fixed charHalf, Fixed deviceWidth, Fixed snapped, int32_t axis);
Fixed GhostOffset(int32_t axis);

// A horizontal stem with the alignment zones: without a record (kNoIndex)
// its edges go into the y list, with one the fitted edges go into the record.
void FitHStem(Fixed lo, Fixed hi, Fixed raw, int32_t record = -1);
// One stem without zones: the half width; hinted and character centres.
Fixed FitStemDirect(Fixed lo, Fixed hi, int32_t axis, Fixed* hinted, Fixed* centre);
// A vertical ghost stem's edge pair on the nearest pixel boundary.
void FitVGhost(Fixed lo, Fixed hi, Fixed raw);

// Records: fitted by their centre alone; placed with a device shift; placed
// with their centre at c (and marked positioned).
void FitStemRecord(int32_t record);
void PlaceStem(int32_t record, Fixed shift);
void PlaceStemAt(int32_t record, Fixed centre);
