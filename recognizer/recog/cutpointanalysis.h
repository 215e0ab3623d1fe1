// The word cutter's cut points: from the word image and the word's blobs,
// the ink runs of every row and column, the outlines of the ink as rings of
// boundary points with their classes, a mark per column telling a good, bad
// or forbidden place to cut, and the cut paths traced from the good places,
// scored, ordered and thinned out. All per-word data lives in the record,
// which the cutter keeps from word to word and releases after each one.
#pragma once
#include <cstdint>

#include "recognizer/framework/status.h"
#include "recognizer/recog/cutfit.h"
#include "recognizer/recog/cutpaths.h"

class KW_WORD;
class kwCharImage;
class kwMakerImage;

// Column marks.
constexpr int16_t kColCandidate = 0x01;
constexpr int16_t kColPinch = 0x02;
constexpr int16_t kColEmpty = 0x04;
constexpr int16_t kColStroke = 0x10;
constexpr int16_t kColBlocked = 0x20;
constexpr int16_t kColProtected = 0x80;
// Written whole: a ramp of the ink profile, inside a trusted character.
constexpr int16_t kColRamp = kColStroke | kColBlocked;
constexpr int16_t kColTrusted = kColProtected | kColBlocked;

// Boundary point flags.
constexpr uint16_t kPtCut = 0x0001;
constexpr uint16_t kPtPinch = 0x0002;
constexpr uint16_t kPtCurved = 0x0004;
constexpr uint16_t kPtStraight = 0x0010;
constexpr uint16_t kPtNoCut = 0x0080;
constexpr uint16_t kPtSharpNotch = 0x1000;
constexpr uint16_t kPtNotch = 0x2000;
constexpr uint16_t kPtTurn = 0x4000;
constexpr uint16_t kPtSmooth = 0x8000;

// One boundary point of an outline ring: clockwise with the ink on the
// right, so a run's top point leads right and its bottom point left.
struct kwOutlinePoint {
  int16_t x = 0;
  int16_t y = 0;
  int16_t ring = 0;  // ring index & 15 in the top four bits, the ring's perimeter below
  int16_t arc = 0;   // city-block length along the ring from its first point
  uint16_t flags = 0;
  kwOutlinePoint* prev = nullptr;
  kwOutlinePoint* next = nullptr;
};

struct kwOutline {
  int16_t count = 0;
  int16_t left = 0;
  int16_t right = 0;
  int16_t perimeter = 0;
  kwOutlinePoint* first = nullptr;
};

// The turn from the outgoing step (dx1, dy1) to the incoming one (dx2, dy2)
// in degrees within -180..180, the steps' lengths and their mean direction.
struct kwTurn {
  int32_t turn = 0;
  int32_t mean = 0;
  int32_t length1 = 0;
  int32_t length2 = 0;
};
kwTurn TurnBetween(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2);

class kwCutPointAnalysis {
 public:
  static constexpr int16_t kFirstCuts = 48;
  static constexpr int32_t kMaxColumnEntries = 20000;

  kwCutPointAnalysis() = default;
  ~kwCutPointAnalysis();
  kwCutPointAnalysis(const kwCutPointAnalysis&) = delete;
  kwCutPointAnalysis& operator=(const kwCutPointAnalysis&) = delete;

  // The word image (rows of 1 bit a pixel, most significant bit first) and its box.
  void SetImage(uint8_t* const* rows, int16_t width, int16_t height, int16_t rowBytes, int16_t wordTop,
                int16_t wordLeft);
  void SetBaseline(int16_t slopeRun, int16_t slopeRise, int16_t x0, int16_t y0);
  int16_t BaselineAt(int32_t x) const;
  int16_t XHeightTopAt(int32_t x) const;

  Status AllocColumnArrays();
  // The row and column runs of the word's blobs and their outlines: -100,
  // 9012 (no blob, too many children, a column of more than 50 edges, no
  // image), 9011, 9020.
  Status BuildColumnRuns(KW_WORD& word);
  // The column runs from images already made (the group image's rows and its
  // column-wise form, both in page coordinates); the same statuses.
  Status BuildRunsFrom(const kwCharImage& group, const kwCharImage& columns);
  // The outlines of the column runs, firstInk set: -100, 9011, 9020.
  Status TraceOutlines();
  void InkProfile();
  // Marks the columns and traces and finishes the cuts: -100, 9011.
  Status FindCuts();
  void Release();

  // The marking steps, in the order FindCuts runs them.
  void MarkOutlineGaps();
  Status MarkValleys();
  void MarkStrongStrokes();
  void MarkByRunThickness();
  void MarkSmallLoops();
  void ClassifyTurns();
  void PromoteNotchPoints();
  void FindPinchPairs();
  void MarkThinRuns();
  void ClassifyStrokeDirection();
  void ResolveMarks();
  Status TraceCuts();
  Status FinishCuts();
  void RouteAroundLoops(int16_t k);
  void CompactCuts();
  void SortAndUntangle();
  // True when a cut was dropped.
  bool PruneCloseCuts();

  // The cut set: room for at least n cuts (kept, new ones cleared). -100, 9011.
  Status GrowCuts(int16_t n);
  // A new cut at the end with its path rows: -100, 9011.
  Status AddCut(int16_t* index);
  kwCutImage Image() const;
  kwRowRuns RowRuns() const;

  // The word image.
  uint8_t* const* rows = nullptr;
  int16_t width = 0;
  int16_t height = 0;
  int16_t rowBytes = 0;
  int16_t wordTop = 0;
  int16_t wordLeft = 0;
  int16_t firstInk = 0;
  int16_t baseY = 0;
  int16_t baseX = 0;
  int16_t slopeRun = 0;
  int16_t slopeRise = 0;
  int16_t xHeight = 0;
  int16_t eWidth = 0;
  int16_t ascender = 0;
  int16_t descender = 0;

  // The cuts: per cut its rows (sides, in-ink bytes, row ink) and its values.
  int16_t cutCount = 0;
  int16_t cutCapacity = 0;
  kwCutRows* cuts = nullptr;
  int16_t* segLeft = nullptr;
  int16_t* segRight = nullptr;
  int16_t* score = nullptr;
  int16_t* cutX = nullptr;

  // Row runs in word x: per row the edge count and the edges.
  int16_t* rowEdgeCount = nullptr;
  int16_t** rowEdges = nullptr;
  // Column runs in word rows: -1, the rows where ink starts and ends, height + 1.
  int16_t* colSize = nullptr;
  int16_t** colEdges = nullptr;
  kwOutlinePoint*** colPoints = nullptr;

  int16_t* ink = nullptr;
  int16_t* stroke = nullptr;
  int16_t* marks = nullptr;

  // The outlines, left to right.
  int16_t outlineCount = 0;
  int32_t pointCount = 0;
  kwOutline* outlines = nullptr;

 private:
  void FreeCuts();
  void FreeRuns();
  void FreeOutlines();
  // Paint costs of the boundary points listed in the window of seed s.
  void PaintCosts(int16_t s, int16_t* paint) const;
  Status SeedCut(int16_t seed, int16_t* x);
  void MoveCut(int16_t from, int16_t to);
  bool ArcBelow(const kwOutlinePoint* a, const kwOutlinePoint* b, int32_t limit) const;

  kwOutlinePoint* pointStore_ = nullptr;
  int16_t* runBlock_ = nullptr;
  int16_t* colBlock_ = nullptr;
  kwOutlinePoint** pointRefBlock_ = nullptr;
  int16_t* paint_ = nullptr;
  kwMakerImage* groupImage_ = nullptr;
  kwCharImage* columnRuns_ = nullptr;
};
