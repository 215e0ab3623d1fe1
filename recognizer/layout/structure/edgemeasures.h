// The measures the edge-line search of a block takes before it cuts rules
// and borders off the block's edges: how dense the block's own text lines
// are, and on which sides the block reaches the page's ink border.
//
// Both routines read one line-entry array of the block (MeasureLineEdges the
// lines, MeasureColumnEdges the columns) and answer 3 measured, or 5 when
// the array is empty (measure 0, no hints).
#pragma once
#include <cstdint>

class kwLayoutBlock;
struct ProfilePeak;

// Entry kinds that may stand at a block's edge as a rule or border: dense
// objects (8), solid bands (11) and solid or irregular objects (12).
bool IsEdgeEntryKind(int32_t kind);

// Over one entry array; centre is the ink box's centre in the array's
// direction, in the same coordinates as origin (where entry position 0 lies).
// measure: the mean peak value of the entries of text (every kind but the
// edge kinds and faint 9) in the run of such entries that holds the centre,
// or, when the centre falls on an edge entry, of all text entries; 0 without
// any. hintFirst: the first entry lying wholly before the centre that
// touches the page's ink border, hintLast the last lying wholly after it;
// -1 when there is none.
int32_t MeasureEntryEdges(const ProfilePeak* entries, int16_t count, int16_t origin, int16_t centre,
                          int16_t* measure, int16_t* hintFirst, int16_t* hintLast);

// The block's lines (first array) from the ink box's vertical centre.
int32_t MeasureLineEdges(kwLayoutBlock* block, int16_t centre, int16_t* measure, int16_t* hintFirst,
                         int16_t* hintLast);
// The block's columns (second array) from the ink box's horizontal centre.
int32_t MeasureColumnEdges(kwLayoutBlock* block, int16_t centre, int16_t* measure, int16_t* hintFirst,
                           int16_t* hintLast);
