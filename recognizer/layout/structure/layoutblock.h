// The layout block of the region engine: one candidate region while regions
// are found, measured and classified, with its area in working-raster cells,
// its line entries, type percentages, line statistics and list links; and
// the state that the layout routines share with the engine.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/layout/structure/layouttables.h"
#include "recognizer/layout/structure/profilepeak.h"
#include "recognizer/layout/structure/objects/slope.h"

class kwPageRaster;
class kwLayoutBlock;

// A line entry of a block: one band of a projection profile.
using LineEntry = ProfilePeak;

// A node of a block's list of sub-areas: a rectangle and an owned area.
struct kwSubArea {
  kwSubArea* next = nullptr;
  kwSubArea* prev = nullptr;
  kwRect* rect = nullptr;
  kwRectSet* area = nullptr;
};

// The line analyses that fill a block's two line-entry arrays live above this
// library and register here. Each fills the block's array (entries from the
// knowledge-source pool) and answers 3 done, 5 no lines, 6 out of memory.
struct kwLineAnalysers {
  int32_t (*zoneLines)(kwLayoutBlock* block, int32_t mode) = nullptr;
  int32_t (*blockLines)(kwLayoutBlock* block, int32_t mode) = nullptr;
};

// The block parameters a part cut from a block takes over from it.
struct kwBlockParams {
  int16_t number = 0;
  int32_t type = 0;
  int16_t confidence = 100;
  uint8_t isText = 0;
  int16_t rasterAttribute = 0;
  int32_t vertical = 0;
  kwSlope slant;
  int16_t textHeight = 0;
  int32_t pendingTests = 15;
  int16_t widenGaps = 0;
  int16_t widenGapsLess = 0;
  int32_t lineClass = 1;
  int16_t countPassG = 0;
  int16_t countB = 0;
  int32_t massG = 0;
  int32_t massB = 0;
  int16_t countH = 0;
  int16_t heightH = 0;
  int16_t firstH = -1;
  int16_t bandPitch = -3;
  int16_t lineExtent = 0;
  int16_t bandExtent = 0;
  int32_t originCode = 15;
  int16_t parentNumber = 0;
  int16_t parentAttribute = 0;
  int32_t parentClass = 0;
  int16_t parentTextHeight = 0;
  int16_t parentHeightH = 0;
  int16_t parentCountB = 0;
  int16_t frameGroup = -1;
  uint8_t cellBetweenRules = 0;
  uint8_t framedBox = 0;
  uint8_t framedTable = 0;
  int16_t percent[12] = {};
};

// The region engine's steps that the block cuts call, registered by the
// engine (which stands above this library). Each answers 3 done, 5 nothing
// found, 6 out of memory unless said otherwise. Without a registration the
// cuts use the plain forms noted beside each.
struct kwLayoutEngineHooks {
  // The block's box (through its slant when withSlant) into box, thickness
  // and length. Unregistered: the area's bounding box, with withSlant
  // deskewed by the page transform.
  void (*computeBlockExtent)(kwLayoutBlock* block, bool withSlant) = nullptr;
  // Separates the block into one block per connected part, chained as
  // siblings after it. Unregistered: nothing is separated (3).
  int32_t (*separateBlockComponents)(kwLayoutBlock* block) = nullptr;
  // The block's projection profile in a direction (1 across the lines, 0
  // along them for horizontal lines): values (knowledge-source pool, the
  // caller frees them), their count and the page position of the first.
  // Unregistered: the profile of black cells of the page raster.
  int32_t (*blockProfile)(kwLayoutBlock* block, int32_t direction, int16_t** values, int16_t* count,
                          int16_t* origin) = nullptr;
  // The new block takes the old one's place in its list; the old one is
  // the caller's. Unregistered: relinked along the list's next links.
  void (*replaceBlock)(kwLayoutBlock** list, kwLayoutBlock* old, kwLayoutBlock* fresh) = nullptr;
  // The areas of the pending list's blocks taken out of the block; changed
  // tells whether that took anything. Unregistered: each block of the list.
  int32_t (*subtractListAreas)(kwLayoutBlock* block, kwLayoutBlock* list, bool* changed) = nullptr;
  // The block's rectangles without black pixels removed. Unregistered: by
  // the page raster.
  int32_t (*trimEmptyBlockRects)(kwLayoutBlock* block, bool* changed) = nullptr;
  // The block (split into its connected parts) enters the main list with
  // the pending tests, origin code and type; on 6 it keeps nothing.
  // Unregistered: the block, typed, goes to the front of the
  // done list.
  int32_t (*splitBlockIntoParts)(kwLayoutBlock* block, int32_t pendingTests, int32_t originCode,
                                 int32_t type) = nullptr;
  // The step table of any slope in the second slot (kind 1): 3, or 6.
  // Unregistered: PrepareSlopeSteps.
  int32_t (*prepareTransformTables)(int32_t kind, const kwSlope& slope) = nullptr;
  // A rectangle's box in deskewed rows and columns. Unregistered:
  // DeskewedBox under the page slope's step table.
  void (*transformRect)(const kwRect& rect, kwRect* out) = nullptr;
  // Whether a band of the block is dense enough to be solid, by its fill
  // and mass, judged on the profile along the lines with its mean ink per
  // inked position; may settle the band's kind (12, 11 or 13) and its rule
  // width. Unregistered: its fill reaches the dense limit.
  bool (*isDenseBand)(kwLayoutBlock* block, int16_t band, const int16_t* profile, int16_t extent) = nullptr;
  // Whether the line analysis judges the block to hold text.
  // Unregistered: its line class is 3.
  bool (*blockHoldsText)(kwLayoutBlock* block) = nullptr;
  // The width a rule band occupies. Unregistered: its core width.
  int16_t (*ruleBandWidth)(kwLayoutBlock* block, int16_t band) = nullptr;
  // The occupied extent of a profile: the mean ink per inked position.
  // Unregistered: the block's black count over the positions above 1
  // between the first and last inked one.
  int16_t (*profileExtent)(const kwLayoutBlock* block, const int16_t* values, int16_t count) = nullptr;
  // Joins the rule blocks of the done list that touch. Unregistered:
  // nothing joined (3).
  int32_t (*joinTouchingRuleBlocks)() = nullptr;
  // The block enters the list with the pending tests, origin code and type
  // (0 keeps its percentages). Unregistered: at the front of the list.
  void (*insertBlock)(kwLayoutBlock** list, kwLayoutBlock* block, int32_t pendingTests, int32_t originCode,
                      int32_t type) = nullptr;
  // The bands of one column strip: 3 with bands, 4 without, 6.
  // Unregistered: the strip's lines analysed.
  int32_t (*analyseStrip)(int16_t strip) = nullptr;
  // The black count of the block's area per position along a separator
  // (rows when alongRows) inside the width range from..to (page
  // coordinates), over the block box's extent: values (knowledge-source
  // pool), count and the first position. Unregistered: by the page raster.
  int32_t (*windowProfile)(kwLayoutBlock* block, bool alongRows, int16_t from, int16_t to, int16_t** values,
                           int16_t* count, int16_t* origin) = nullptr;
};

// What the layout routines share with the region engine for one run: the
// engine fills the page part; SetLayoutDirection the direction part; the
// block cuts the cutting part.
struct kwLayoutRoutineState {
  // Set by the engine.
  kwSlope pageSlope;
  int32_t textDirection = 0;
  const kwPageRaster* raster = nullptr;
  const int16_t* explicitSteps = nullptr;
  int16_t explicitStepCount = 0;
  // The engine's list of finished blocks.
  kwLayoutBlock* doneList = nullptr;
  // Set by SetLayoutDirection.
  int32_t lineDirection = 0;
  const int16_t* steps = nullptr;
  int16_t stepCount = 0;
  int16_t slantSign = 0;
  // The parameters SaveParams keeps for FinishCutPiece.
  kwBlockParams saved;
  kwLineAnalysers analysers;
  // The reading-order indices of the last relation step (knowledge-source pool).
  int16_t* relationOrder = nullptr;
  int16_t relationCount = 0;
  // The page transform's step table is explicitSteps (the first slot); the
  // second slot holds the table of another slope (PrepareSlopeSteps, owned
  // here when made by it). The tables cover positions 0 to stepExtent - 1.
  int16_t* slopeSteps = nullptr;
  int16_t slopeStepCount = 0;
  // The second slot as the engine's registered step prepares it (the
  // engine's table, not owned here); used in place of slopeSteps while set.
  const int16_t* engineSlopeSteps = nullptr;
  int16_t engineSlopeStepCount = 0;
  kwSlope slopeStepsSlope;
  int16_t stepExtent = 4096;
  // A page step table made by SetPageTransform (owned here).
  int16_t* ownPageSteps = nullptr;
  // The cutting state of the block cuts and the deskewed cuts: 1 when the
  // cut line is a deskewed column, 0 a deskewed row; the sign of the
  // block's slant; the step table in use and its length.
  uint8_t CutAlongColumns = 0;
  int16_t CutSlopeSign = 0;
  const int16_t* CutStepTable = nullptr;
  int16_t CutStepCount = 0;
  // The block parameters SaveSplitParams keeps for RestoreSplitParams.
  kwBlockParams savedSplit;
  // The engine's current frame number and typical text height (cuts of
  // rule portions), and its pending list (margin trimming).
  int16_t frameNumber = -1;
  int16_t typicalTextHeight = 0;
  kwLayoutBlock* pendingList = nullptr;
  // The connectivity buffer of the block cuts (knowledge-source pool).
  int16_t* cutScratch = nullptr;
  int32_t cutScratchCapacity = 0;
  kwLayoutEngineHooks engine;
  // The engine's measures for the band and cut rules.
  kwBandLimits limits;
  // The profile extent and gap threshold last found in each direction (0
  // along the lines, 1 across them).
  int16_t profileExtent[2] = {};
  int16_t gapThreshold[2] = {};
  // The measured values the rule tables name, set before each match: the
  // gap height of a column break; the row threshold before refinement and
  // the minimum break gap of a row break.
  int16_t breakGapHeight = 0;
  int16_t rowThresholdBefore = 0;
  int16_t rowMinBreakGap = 0;
  // The white gaps and column gutters of the last gutter pass.
  Gap gaps[kGapCapacity];
  int16_t gapCount = 0;
  Gutter gutters[kGutterCapacity];
  int16_t gutterCount = 0;
  int16_t maxGapWidth = 0;
  // The cut candidates of one block, at rows and at columns.
  CutCandidate rowCuts[kCutCandidateCapacity];
  int16_t rowCutCount = 0;
  CutCandidate columnCuts[kCutCandidateCapacity];
  int16_t columnCutCount = 0;
  // The separator candidates of one block's structure (index 1 rows, 0 columns).
  SeparatorCandidate separators[2][kSeparatorCapacity];
  int16_t separatorCount[2] = {};
  // The column table's count before the gap separator search added to it.
  int16_t separatorBase = 0;
  // The gap separator search: its density limit, its white runs beside a
  // separator, and the block's column strips (the engine's).
  int16_t minGapDensity = 0;
  int16_t whiteRuns[20] = {};
  kwColumnStrips columnStrips;
  // The width of the block whose cells are being cut.
  int16_t cellBlockWidth = 0;
  // The reading order's result of each mode (knowledge-source pool, kept
  // after the call until the caller frees it); relationOrder names the last.
  int16_t* orderResult[2] = {};
};
kwLayoutRoutineState& LayoutRoutines();
void ResetLayoutRoutineState();
// Frees what the routines hold from the knowledge-source pool (separator
// areas, the cut scratch, their own step tables, reading-order results), as
// the region engine does at the end of its run, before that pool goes.
void FreeLayoutRunStorage();

class kwLayoutBlock {
 public:
  // An empty block with an empty inclusive area from the knowledge-source
  // pool (status 3, or 6 when the area cannot be had).
  kwLayoutBlock();
  ~kwLayoutBlock();
  kwLayoutBlock(const kwLayoutBlock&) = delete;
  kwLayoutBlock& operator=(const kwLayoutBlock&) = delete;

  // Fills the missing line-entry arrays (the second unless firstOnly): 3 when
  // those asked for exist and are not empty, 5 no lines, 6 out of memory.
  static int32_t AnalyseLines(kwLayoutBlock* block, int32_t mode, bool firstOnly);
  static int32_t ReanalyseLines(kwLayoutBlock* block, int32_t mode);
  static void FreeLineEntries(kwLayoutBlock* block);
  // Moves one percentage by amount percent and rescales the rest to 100;
  // the new layout type. A type above 11 changes nothing.
  static int32_t AdjustPercent(kwLayoutBlock* block, int32_t type, int32_t amount);
  // A copy of the rectangle into the area. -100, or 9011.
  static Status AddRect(kwLayoutBlock* block, const kwRect& rect);
  static void SaveParams(const kwLayoutBlock* block);
  // The saved parameters into a part cut from the saved block, then its
  // density and lines measured again: 3, or 6.
  static int32_t FinishCutPiece(kwLayoutBlock* piece) { return InheritSavedParams(piece); }
  // Cells to pixels: the area's edges (an inclusive bottom and right as
  // edge + 1; the area becomes exclusive-edged), the text height by
  // yFactor, the baseline points, and the band pitch by xFactor (an unset
  // -3 becoming 0). 16-bit arithmetic. -100, or 9011 from the area.
  static Status Scale(kwLayoutBlock* block, int16_t xFactor, int16_t yFactor);
  static Status ScaleUniform(kwLayoutBlock* block, int16_t factor) { return Scale(block, factor, factor); }
  static Status Scale(kwLayoutBlock* block, int16_t factor) { return ScaleUniform(block, factor); }
  // The parameters into the first save slot, and from it into every block
  // of the sibling chain (each one with rectangles measured again: density,
  // box and extents).
  static void RestoreParams(kwLayoutBlock* chain);
  // The same with the second slot, which the profile split uses.
  static void SaveSplitParams(const kwLayoutBlock* block);
  static void RestoreSplitParams(kwLayoutBlock* chain);
  // The first slot's parameters into a block made from the saved one, the
  // parent fields from it, then its density and lines measured: 3, or 6.
  static int32_t InheritSavedParams(kwLayoutBlock* block);

  int16_t number = 0;
  kwLayoutBlock* next = nullptr;
  int32_t status = 3;
  int32_t type = 0;
  kwLayoutBlock* nextSibling = nullptr;
  kwLayoutBlock* prevSibling = nullptr;
  int16_t confidence = 100;
  uint8_t isText = 0;
  int16_t rasterAttribute = 0;
  kwRectSet* area = nullptr;
  int16_t lineCount = 0;
  int16_t bandCount = 0;
  ProfilePeak* lines = nullptr;
  ProfilePeak* bands = nullptr;
  int32_t vertical = 0;
  kwSlope slant;
  int16_t textHeight = 0;
  int16_t baselineCount = 0;
  kwPoint* baselinePoints = nullptr;
  // Rectangles with areas of their own; released with the block.
  kwSubArea* subAreas = nullptr;
  int16_t readingOrder = -1;
  kwRect box;
  int16_t thickness = 0;
  int16_t length = 0;
  int32_t pendingTests = 15;
  int32_t areaPixels = 0;
  int32_t blackPixels = 0;
  int16_t blackPercent = 0;
  uint8_t profileSplitDone = 0;
  uint8_t engineFlag = 0;
  int16_t widenGaps = 0;
  int16_t widenGapsLess = 0;
  int32_t lineClass = 1;
  uint8_t pictureFound = 0;
  uint8_t pictureTested = 0;
  int16_t countG = 0;
  int16_t countH = 0;
  int16_t heightH = 0;
  int16_t firstH = -1;
  int16_t bandPitch = -3;
  int32_t sideFlags = 0;
  int16_t reservedGroup = -1;
  int16_t frameGroup = -1;
  uint8_t linesTried = 0;
  uint8_t headGroupFlag = 0;
  uint8_t cellBetweenRules = 0;
  uint8_t framedBox = 0;
  uint8_t framedTable = 0;
  uint8_t hasColour = 0;
  uint32_t colour = 0xffffff;
  uint32_t foreColour = 0;
  int32_t originCode = 15;
  int16_t parentNumber = 0;
  int16_t parentAttribute = 0;
  int32_t parentClass = 0;
  int16_t parentTextHeight = 0;
  int16_t parentHeightH = 0;
  int16_t parentCountB = 0;
  // The number of the block whose text was cut out by strips into this one (-1 none).
  int16_t stripSource = -1;
  int16_t lineExtent = 0;
  int16_t bandExtent = 0;
  int16_t minStartValue = 0;
  int16_t lineStatA = 0;
  int16_t meanStartValue = 0;
  int16_t lineStatB = 0;
  int16_t countPassG = 0;
  int16_t countB = 0;
  int16_t countGapBefore = 0;
  int32_t massG = 0;
  int32_t massB = 0;
  int16_t maxLinePeak = 0;
  int16_t maxBandPeak = 0;
  int16_t percent[12] = {0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The page box of the layout rules: the engine's, or the working raster's
// extent while the engine has set none.
kwRect LayoutPageBox();
// The block enters the list through the engine's step (or at its front),
// its sibling links cleared.
void InsertLayoutBlock(kwLayoutBlock** list, kwLayoutBlock* block, int32_t pendingTests, int32_t originCode,
                       int32_t type);
// Unlinks the block from the list; false when it is not in it.
bool UnlinkLayoutBlock(kwLayoutBlock** list, kwLayoutBlock* block);

// The layout routines' line direction (the block's when which is 1, the
// other when 0), the engine's explicit step table and the sign of the
// block's slant (+1 same signs, -1 different, 0 when either is 0), under
// both the routines' names and the cutting state's.
void SetLayoutDirection(const kwLayoutBlock* block, int32_t which);
// A copy of the rectangle, rows and columns swapped under text direction 1.
void OrientRect(const kwRect& source, kwRect* result);
// The block's box (its area's, when it has one) as OrientRect turns it.
kwRect OrientedBox(const kwLayoutBlock* block);
// The coordinate less the box's left edge (orientation 0) or top edge
// (orientation 1); flag set, or vertical lines, take the other edge (both
// together the first again).
int16_t ToBoxOffset(const kwLayoutBlock* block, int32_t orientation, int32_t flag, int16_t coordinate);
// The black cells of the working raster inside the block's area.
int32_t CountAreaInk(const kwLayoutBlock* block);
// Arrays of points from the knowledge-source pool, as a block's baseline
// end points are kept; null when out of memory.
kwPoint* NewPointArray(int32_t count);
void FreePointArray(kwPoint* points, int32_t count);
// The block's area size, black count and density from its area.
void MeasureBlockDensity(kwLayoutBlock* block);
// The block's box, thickness and length: the engine's step when
// registered, else the area's bounding box (edges inclusive), with
// withSlant in deskewed rows and columns.
void MeasureBlockExtent(kwLayoutBlock* block, bool withSlant);
// Of the block's lines (GetLinePeakStats) or bands (GetBandPeakStats):
// whether the first starts before limit at the edge, whether the last ends
// beyond it at the edge (both left as they are without entries), and the
// mean peak value without the largest (0 for one entry or none).
void GetLinePeakStats(const kwLayoutBlock* block, int16_t limit, int16_t* mean, bool* firstAtEdge, bool* lastAtEdge);
void GetBandPeakStats(const kwLayoutBlock* block, int16_t limit, int16_t* mean, bool* firstAtEdge, bool* lastAtEdge);
