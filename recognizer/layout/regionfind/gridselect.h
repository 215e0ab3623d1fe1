// The grid window search: a grid of equal cells, aligned to row 0 and
// column 0 of the page, laid over an area; the cells that lie in the area
// and pass the caller's test are united into a new area.
#pragma once
#include <cstdint>

#include "recognizer/framework/rect.h"
#include "recognizer/framework/rectset.h"
#include "recognizer/framework/status.h"

// The cell test: the cell rectangle (inclusive edges); true selects it.
using GridCellTest = bool (*)(const kwRect& cell, void* context);

// Cells a high and b wide. 9019 when a or b is 0; 9011 out of memory (no
// area left); else -100 with *result the new area (null when no cell was
// selected; the area's own edge convention) and *singleRun true when no
// band holds two separate runs of selected cells.
Status GridSelectArea(kwRectSet& area, int16_t a, int16_t b, GridCellTest test, void* context, kwRectSet** result,
                      bool* singleRun);
